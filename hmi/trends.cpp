#include "hmi/trends.h"

// Not built yet: there are no trends, so nothing holds records in heaps 3 and 4.
int EM_releaseHeap3Records() {
    return 0;
}
int EM_releaseHeap4Records() {
    return 0;
}
