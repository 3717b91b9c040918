// The host's data server: values read and written through the callbacks a host registers.
//
// The engine keeps its own copy of the known members of the host's record. Calls into the
// host are made without the engine lock (a host may block in them).
#pragma once

#include "qpl_types.h"

// A program that answers the values itself (the desktop program's value table) in place of a
// host's callbacks: while it is set, every call below goes to it. Each member is required.
struct EXTDS_Server {
    int (*read)(const char *name, char *out, int size);      // EXTDS_readVal (256 bytes)
    int (*readSized)(const char *name, char *out, int size); // EXTDS_readValSized (the service call's)
    char *(*readAlternating)(const char *name);              // EXTDS_readValAlternating; never null
    int (*write)(const char *name, const char *value, const char *peerAddress); // null peer: not the web
};
void EXTDS_setServer(const EXTDS_Server *server); // a static record; null: the host's callbacks again

int EXTDS_setCallbacks(const QPL_DataservCallbacks *callbacks); // 0; -7 version below 100; null forgets
int EXTDS_readVal(const char *name, char *out);   // the host's result, 0 without callback; out 256 bytes
// The same into a buffer of size bytes, emptied first (the service call's result: 4096).
int EXTDS_readValSized(const char *name, char *out, int size);
char *EXTDS_readValAlternating(const char *name); // one of two 256-byte buffers in turn; never null
// The host's result (0 without callback). peerAddress: the web-server client, or null.
int EXTDS_writeVal(const char *name, const char *text, const char *peerAddress);
