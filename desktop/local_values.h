// The desktop program's own value service: it has no host application, so the values that the
// library asks of a host's data server (the web server's value requests, and process values in
// value-access modes 0 and 2) are answered from a table of named texts, loaded from
// "init_ppo.ini" and grown by new names. On top of it a small function service: a web client
// writes a function name and its arguments into "Param_0" ... "Param_9" and reads
// "QPLib.GetFncResult" through the service call, which runs the function and answers an
// item-list document.
//
// Threads: the engine thread and the web-server thread both use the table; one mutex guards it,
// and it holds at most LDS_MAX_ENTRIES names. Reads from the web server never add names.
#pragma once

constexpr int LDS_VALUE_SIZE = 256;     // a value: at most 255 bytes kept
constexpr int LDS_MAX_ENTRIES = 10000;  // the table's cap: further names are not kept
constexpr int LDS_RESULT_SIZE = 4096;   // the function service's reply
constexpr const char *LDS_FILE_NAME = "init_ppo.ini";

void LDS_registerServer(); // answers the engine's data-server calls from now on; loads the table
void LDS_initTables();     // empties the table, loads "init_ppo.ini" (working folder), clears the slots
void LDS_loadFile(const char *path);
int LDS_find(const char *name, char *out); // 1 and the value (256 bytes) when the name is there
int LDS_add(const char *value, const char *name); // 1 added, 0 the table is full
int LDS_count();
// The value into out (256 bytes); a name not in the table answers "0" and is added with "0"
// (only where adding is allowed: not for the web server's reads). 0 while not initialised.
int LDS_get(const char *name, char *out);
int LDS_set(const char *name, const char *value); // null value only makes sure the name is there
int LDS_readValue(char *out, const char *name);                          // the plain read (256 bytes)
int LDS_readNamed(const char *name, char *out, int size);                // with the special names
int LDS_writeNamed(const char *peerAddress, const char *value, const char *name); // null peer: not the web
char *LDS_readValueRotating(const char *name); // process values: one of two buffers in turn

// The function service.
int QPLib_getFncResult(char *out, int size); // 1 with the reply document, 0 none
int QPLib_callFunction();                    // result pairs of the function named by "Param_0"; 0 unsupported
