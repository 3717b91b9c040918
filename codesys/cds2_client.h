// CODESYS WebVisu V2 value client.
// Declared elsewhere too: CDS_ also in codesys/cds2.h, codesys/cds2_expressions.h.
#pragma once

void CDS_createSession();               // a new session for a CODESYS V2 start page
void CDS_setEncoding(const char *name); // the session code page by its name ("ENCODINGSTRING")
