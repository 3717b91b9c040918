// Input validation and entry errors.
#include "values/input_checks.h"

// Not built yet: every value is accepted unchanged until the input checks land.
void VAL_checkWrite(const char *, char *, int *) {}
