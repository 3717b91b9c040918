// The desktop program's optional plug-in libraries: a data-server library and a web-server
// library that are not part of this system. The program only loads them, checks their exports,
// starts and stops them; when one is missing the program runs as before.
//
// Both are taken only from the program's own folder, by absolute path ("libDataServ.so",
// "libMirellWebServ.so"): never from the working folder or the loader's search path.
#pragma once

constexpr const char *DS_LIBRARY = "libDataServ.so";
constexpr const char *WS_LIBRARY = "libMirellWebServ.so";

void DS_loadPlugin(); // loads and initialises the data-server library ("init", "readVal", "writeVal")
void WS_loadPlugin(); // loads, configures and starts the web-server library ("init" required)
// 0 when a TCP socket can be bound to port on all IPv4 addresses (closed again at once), the
// error number when the bind fails, -1 when no socket can be made.
int WS_isPortFree(int port);
// The engine's shutdown frees both through these (registered by PLG_registerHost).
void DS_freePlugin();
void WS_freePlugin(); // "stop" first, when the library has it
void PLG_registerHost();

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
// Where the libraries are looked for: null or "" is the program's folder, which the tests share.
void PLG_setFolderForTest(const char *folder);
