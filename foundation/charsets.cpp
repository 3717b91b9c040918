#include "foundation/charsets.h"

#include "foundation/settings.h"

// Not built yet: no language texts are held; the size is the configured one.
unsigned LR_heapUsed() {
    return 0;
}
unsigned LR_heapSize() {
    unsigned kb = QP_Settings.mem_lrheap_kb ? QP_Settings.mem_lrheap_kb : 2048u;
    return kb * 1024u;
}
