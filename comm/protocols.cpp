// Controller value protocols.
//
// Not built yet: there is no controller connection until the communication modules land.
// Every request reports "not connected" (0), so a controller refresh counts as failed and
// writes to the controller are refused; values from the host's data server work fully.
#include "comm/protocols.h"

int CGI_encodingUtf8 = 0;

int ILR_getServerInfo(const char *) {
    return 0;
}
int ILR_serverInfoFetched() {
    return 0;
}
int ILR_poll(const char *, SLIST_List *) {
    return 0;
}
int PPO_orderValues(const char *, const char *, char *, int, SLIST_List *) {
    return 0;
}
int PPO_readValues(const char *, const char *, char *, int, SLIST_List *) {
    return 0;
}
int CGI_writeValue(const char *, const char *, const char *, int) {
    return 0;
}
int CGI_request(const char *, int, const char *, char *, int) {
    return 0;
}
int CGI_sendLocal(const char *, const char *) {
    return 0;
}
void CGI_resetReadLog() {}
void CGI_clearAsyncState() {}
