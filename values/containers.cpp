#include "values/containers.h"

// Not built yet: there is no container store, so every write fails.
int CO_writeValue(const char *, const char *) {
    return 0;
}
