// HTTP clients: the own socket client and the second path over libcurl.
#pragma once

#include <cstdint>

struct HttpResponseInfo {
    int32_t status; // HTTP status code of the last response; 0 before any
};

HttpResponseInfo *HTTP_lastResponse(); // the shared record of the last response
void HTTP_resetState();                // clear the last response, connection slots and relay table
// Fetch a file into the cache; host and base null take the current target's. 0, or an error code.
int HTTP_loadFile(const char *host, const char *baseUrl, const char *path, const char *cacheName, int flag);
int WI_downloadToFile(const char *url, const char *path); // 0 when status 200 and the body was written
// The user picks a file that is uploaded to target (a controller path; null: the default). 1 uploaded.
int WI_uploadChosenFile(const char *target);

// Resolves and stores the target host ("name", "name:port", "[v6]:port"). Empty host: the client
// forgets its target and returns 0; an unresolvable host also returns 0.
int HTTP_setTargetHost(const char *host);
const char *HTTP_targetHost();              // the host as given ("" when none)
void HTTP_setTargetPath(const char *path);  // path part of the new target
void HTTP_setPagePassword(const char *pwd); // the "pwd=" value taken out of a page URL (secret)
// Resets the server's (proxy 0) or proxy's (1) credential record and stores Basic credentials.
int HTTP_basicAuth(int proxy, const char *user, const char *password);
