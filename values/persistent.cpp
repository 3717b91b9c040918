// Persistent containers.
#include "values/persistent.h"

// Not built yet: nothing is saved until the persistent containers land.
void PCO_markDirty() {}
// Not built yet: no persistent file is read until the persistent containers land.
void PCO_loadPersistentCO() {}
// Not built yet: nothing is marked dirty, so there is nothing to save.
int PCO_saveIfDirty() {
    return 0;
}
// Not built yet: the PLC value page is not read until the persistent containers land.
int PSC_readPage(const char *, char *, int, SLIST_List *) {
    return 0;
}
