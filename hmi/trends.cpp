#include "hmi/trends.h"

// Not built yet: there are no trends, so nothing holds records in heaps 3 and 4.
int EM_releaseHeap3Records() {
    return 0;
}
int EM_releaseHeap4Records() {
    return 0;
}

// Not built yet: there are no trend macros until the trend viewer lands.
int EM_readVariable(const char *, char *) {
    return 0;
}
int EM_writeVariable(const char *, const char *) {
    return 0;
}
// Not built yet: there are no trends to sample until the trend viewer lands.
void EM_sampleAll() {}
// Not built yet: there are no trend data to clear until the trend viewer lands.
void EM_clearAll() {}
void EM_clearView() {}
