// Embedded HTTP server: serves the panel's web root, its values and pages filled with values
// to browsers and to other viewers, on a thread of its own.
//
// One thread serves every client in turn from a ring of client slots ("httpd_max_conns"), never
// waiting on any one of them. Reads of files, pages
// and values are open to every client; writes (values, uploads, deletes, item-list writes, the
// service call) need a client inside the "httpd_allow" list (default: the loopback only) or the
// account of "httpd_user"/"httpd_pass" (HTTP Digest). Files come from the web root
// ("httpd_root", never the working folder) and from the server's own RAM-disk namespace.
#pragma once

// The server's own files on the RAM disk (value lists, uploads) have names beginning so.
constexpr const char *WEB_RAM_FOLDER = "httpd/";

int WEB_isAvailable();        // 1 when this build contains the web server
int WEB_isRunning();          // 1 while the server thread serves
// Starts the server thread on port and waits until it listens or failed; 1 when it listens,
// 0 when it runs already or could not listen.
int WEB_start(int port);
int WEB_run(int port);        // the server thread's body; returns when the server quits
void WEB_requestQuit();       // raises the quit flag the accept loop watches (kept until a start)
void WEB_stop();              // quit and wait for the thread (engine shutdown); on it: quit only
