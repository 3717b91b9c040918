// Alarm lists.
#include "hmi/alarms.h"

// Not built yet: there are no alarm macros until the alarm lists land.
int ALR_dispatchMacro(const char *, char *, int) {
    return 0;
}
