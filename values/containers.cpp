#include "values/containers.h"

// Not built yet: there is no container store, so every write fails.
int CO_writeValue(const char *, const char *) {
    return 0;
}

// Not built yet: the initialisation flag is only kept until the container
// store lands with the page loader that sets it.
static int g_initMode = 0;
void CO_setInitMode(int on) { g_initMode = on; }
int CO_isInitMode() { return g_initMode; }
