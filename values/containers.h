// Containers: named text values of the engine.
#pragma once

int CO_writeValue(const char *name, const char *text); // 1 handled, 0 failed
