#include "comm/http.h"
#include "foundation/strings.h"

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
// Not built yet: no file is chosen or uploaded until the HTTP client's uploads land.
int WI_uploadChosenFile(const char *) {
    return 0;
}

namespace {
char g_host[128];
char g_path[1024];
char g_pagePassword[64];
} // namespace

// Not built yet: keeps the host text without resolving it until the HTTP client lands.
int HTTP_setTargetHost(const char *host) {
    STR_copy(g_host, host ? host : "", sizeof g_host);
    return g_host[0] ? 1 : 0;
}

// Not built yet: the host text kept by HTTP_setTargetHost.
const char *HTTP_targetHost() {
    return g_host;
}

// Not built yet: kept until the HTTP client lands.
void HTTP_setTargetPath(const char *path) {
    STR_copy(g_path, path ? path : "", sizeof g_path);
}

// Not built yet: kept in memory until the HTTP client sends it.
void HTTP_setPagePassword(const char *pwd) {
    STR_copy(g_pagePassword, pwd ? pwd : "", sizeof g_pagePassword);
}

// Not built yet: no request is sent until the HTTP client lands, so no credentials are kept.
int HTTP_basicAuth(int, const char *, const char *) {
    return 1;
}
