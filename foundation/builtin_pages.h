// Built-in pages kept in the engine and written onto the RAM disk when first opened.
#pragma once

int BIP_write(const char *name); // 1 when name is a built-in page (then it is on the RAM disk), else 0
