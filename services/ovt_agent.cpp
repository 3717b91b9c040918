#include "services/ovt_agent.h"

// Not built yet: the remote-access agent is not part of this build until the network services land.
int OvtAgent_isAvailable() {
    return 0;
}
int OvtAgent_main(const char *) {
    return -1;
}
int OvtAgent_isRunning() {
    return 0;
}
void OvtAgent_stop() {}
int OvtAgent_readSetting(const char *, char *out, int size) {
    if (out && size > 0) out[0] = 0;
    return 0;
}
int OvtAgent_writeSetting(const char *, const char *) {
    return 0;
}
int OvtAgent_updateFromStationFile(const char *) {
    return 0;
}
