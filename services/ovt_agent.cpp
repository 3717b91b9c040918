#include "services/ovt_agent.h"

// Not built yet: the remote-access agent is not part of this build until the network services land.
int OvtAgent_isAvailable() {
    return 0;
}
int OvtAgent_main(const char *) {
    return -1;
}
