#include "codesys/cds2_client.h"

// Not built yet: there is no WebVisu V2 session until the client lands.
void CDS_createSession() {}

// Not built yet: the session code page is chosen once the client lands.
void CDS_setEncoding(const char *) {}
