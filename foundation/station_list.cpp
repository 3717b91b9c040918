// Station list.
#include "foundation/station_list.h"

// Not built yet: there is no station count to raise until the station list lands.
void STN_raiseCount(int) {}
