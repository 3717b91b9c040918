#include "comm/udp_discovery.h"

// Not built yet: there is no discovery state to reset.
void udp_init() {}
