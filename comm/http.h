// HTTP client: the current target host and the page password.
#pragma once

// Resolves and stores the target host ("name", "name:port", "[v6]:port"). Empty host: the client
// forgets its target and returns 0; an unresolvable host also returns 0.
int HTTP_setTargetHost(const char *host);
const char *HTTP_targetHost();              // the host as given ("" when none)
void HTTP_setTargetPath(const char *path);  // path part of the new target
void HTTP_setPagePassword(const char *pwd); // the "pwd=" value taken out of a page URL (secret)
