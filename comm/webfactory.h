// WebFactory servers: a SOAP 1.1 session at "/wfmobile/MainService.asmx" ("Connect"), all values
// of a page read with "ReadValuesToString", single values written with "WriteValueFromString".
#pragma once

#include <string>

struct SLIST_List;

int WF_connect(const char *host);                                         // 1: a session id is held
int WF_readValues(const char *host, SLIST_List *list);                    // 1 when the read went through
int WF_writeValue(const char *host, const char *signal, const char *value); // 1 on success
void WF_reset();                                                          // forget the session (a new start page)
int WF_hasSession();                                                      // 1 while a session id is held
// "RequestActionFromString" for a tag text (an RFID reader's): 1 with the reply body in reply when
// the server answered; 0 without a session or when nothing came back. Engine thread.
int WF_requestAction(const char *host, const char *tag, std::string &reply);

// ---- Texts (also the fuzz target's) -------------------------------------------------------------------
// The body of an operation ("Connect", "ReadValuesToString" with the list's names,
// "WriteValueFromString" with signal and value, "RequestActionFromString" with the tag as signal); names and values XML-escaped. 0 for another one.
int WF_buildBody(std::string &out, const char *operation, const char *session, SLIST_List *list, const char *signal,
                 const char *value);
// Parses a ReadValuesToString reply into the list; the result code (-1 when it has none).
int WF_parseRead(const char *reply, SLIST_List *list);
// The integer after tag, or fallback when missing.
int WF_resultCode(const char *reply, const char *tag, int fallback);
