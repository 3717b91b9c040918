#include "foundation/oem.h"

// Not built yet: answers the switches' initial values (0) until the OEM file reader lands.
unsigned OEM_debugFlags() {
    return 0;
}
unsigned OEM_debugBoxLevel() {
    return 0;
}
