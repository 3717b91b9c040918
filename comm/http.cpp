#include "comm/http.h"

namespace {
HttpResponseInfo g_last;
}

// Not built yet: no request is ever made, so the last response stays empty.
HttpResponseInfo *HTTP_lastResponse() {
    return &g_last;
}
void HTTP_resetState() {
    g_last = HttpResponseInfo{};
}
int HTTP_loadFile(const char *, const char *, const char *, const char *, int) {
    return -1;
}
int WI_downloadToFile(const char *, const char *) {
    return -1;
}
