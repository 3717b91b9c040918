// Configuration values: the "QP_Config" items and the file "qp_config.ini".
//
// A panel's own configuration page keeps its values as items named "QP_Config." plus a key
// (start URL, network, credentials, scale, colours); pages read and write them like system
// variables, and they are saved to and loaded from a line-oriented file ("name=value", or
// "name;value" for a ".csv" file name). "QP_Config_" plus a word are control variables that
// drive loading, saving and the start-URL countdown. Names are compared by their key (the
// text after "QP_Config." or "QP_Config_") without regard to case. Items live in heap 2 and
// are read again at every reset of the container store.
//
// Passwords ("WWW_pass", "Proxy_pass", "S7_pass") are never logged and read back through
// pages only as "1" (set) or "0"; the file is written owner-only through a temporary.
#pragma once

void CONF_load();                                  // engine start and every reset of the container store
int CONF_loadFile(const char *path);               // items from a file; the pairs taken (0 when none)
int CONF_save();                                   // 1 when the file was written
void CONF_service();                               // engine-cycle step: a requested save or reload
void CONF_checkStartUrl();                         // once per second from the engine clock
void CONF_checkBacklightTimeout(unsigned minutes); // when the minutes without input change
void CONF_setReady(int value);                     // also the start-up URL prompt's answer

// Through the dynamic system variables, for names that begin with "QP_Config":
const char *CONF_readValue(const char *name);          // text, or null (not loaded, no key, no memory)
int CONF_onWrite(const char *name, const char *value); // 0 only when not loaded and not loadable, or no key

// For other subsystems (the Simatic login reads "S7_user" and "S7_pass"): the item's text
// into out (size bytes); 1 when the item exists.
int CONF_copyItem(const char *key, char *out, int size);
