#include "comm/relay.h"

// Not built yet: remote files come with the page fetch through the cache; until then every open fails.
int RLY_FileOpen(const char *, const char *) {
    return -1;
}
int RLY_FileClose(int, int, int) {
    return 0;
}
int RLY_fileSize(int) {
    return 0;
}
int RLY_localHandle(int) {
    return -1;
}

// Not built yet: the remote-access agent has no portal login until the agent lands.
int RLY_checkRemoteUrl(const char *) {
    return 0;
}
