// System variables: the fixed table and the engine clock.
#pragma once

int SV_getText(const char *name, char *out, int size); // the variable's value as text; 1 when it exists
