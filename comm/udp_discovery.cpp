#include "comm/udp_discovery.h"

#include "foundation/heaps.h"

// Not built yet: there is no discovery state to reset.
void udp_init() {}

namespace {
// The discovery records live in heap 2: clearing it sets discovery up anew.
[[maybe_unused]] const bool g_heapHooked = MU_setClearHook(2, udp_init);
} // namespace

// Not built yet: no search is ever started until the discovery lands.
void udp_search() {}
