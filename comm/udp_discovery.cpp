#include "comm/udp_discovery.h"

// Not built yet: there is no discovery state to reset.
void udp_init() {}
// Not built yet: no search is ever started until the discovery lands.
void udp_search() {}
