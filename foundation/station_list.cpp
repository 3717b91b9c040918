// Station list.
#include "foundation/station_list.h"

// Not built yet: there is no station count to raise until the station list lands.
void STN_raiseCount(int) {}
// Not built yet: no station list is read until the station-list module lands.
int STN_init() {
    return 0;
}
