// CODESYS WebVisu V2 value client.
#pragma once

void CDS_createSession();               // a new session for a CODESYS V2 start page
void CDS_setEncoding(const char *name); // the session code page by its name ("ENCODINGSTRING")
