// Controller value protocols and the start-page layer: what the value modules call.
// Declared elsewhere too: CGI_ also in values/value_access.h; PPO_ also in engine/teq_reader.h,
// values/process_points.h, values/value_access.h.
#pragma once

#include "comm/http.h"
#include "comm/start_page.h"
#include "comm/target.h"

#include <cstdint>

struct SLIST_List; // the process-point list

extern int CGI_encodingUtf8; // received values are UTF-8 (else Windows-1252)

int ILR_getServerInfo(const char *target);          // fetch the server's capabilities once
int ILR_serverInfoFetched();                        // 1 when that succeeded
int ILR_poll(const char *target, SLIST_List *list); // item-list poll (types 10, 20); non-zero on success

// Order string of the own CGI (and its kin); 0 on failure.
int PPO_orderValues(const char *target, const char *order, char *reply, int size, SLIST_List *list);
// Reads all values of the list by the target type and stores them; non-zero on success.
int PPO_readValues(const char *target, const char *clientId, char *buffer, int size, SLIST_List *list);
// Writes one process value by the target type; non-zero on success.
int CGI_writeValue(const char *target, const char *name, const char *text, int flag);
// One request of the own CGI programs with an action number; > 0 on success.
int CGI_request(const char *target, int action, const char *name, char *buffer, int size);
int CGI_sendLocal(const char *method, const char *command); // the second HTTP path
void CGI_resetReadLog();    // log the first ten value-read requests after a change again
void CGI_clearAsyncState(); // forget a pending asynchronous reply and its list generation
