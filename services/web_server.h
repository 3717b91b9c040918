// Embedded HTTP server: serves the panel's files and values on a thread of its own.
#pragma once

int WEB_isAvailable();        // 1 when this build contains the web server
int WEB_isRunning();          // 1 while the server thread serves
int WEB_threadMain(int port); // the server thread's body; returns when the server quits
