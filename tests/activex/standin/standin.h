// What the control's tests ask of the scripted stand-in of libqplib.so: it records every QPL_
// call the control makes (QPL_update is only counted) and answers QPL_update from a script.
#pragma once

#include <stdint.h>

extern "C" {
void STANDIN_reset();                 // no calls, no script, init and read succeed, state 0
void STANDIN_setInitResult(int result);
void STANDIN_setReadResult(int result); // of QPL_read("QP_APP_VERSION"), which reads "9.8.7"
void STANDIN_setPaintColour(uint32_t rgb);
// One answer of QPL_update: the code, and the state and error the block holds from then on
// (url and view may be null).
void STANDIN_script(int code, int state, int error, const char *url, const char *view);
int STANDIN_scriptLeft();             // answers not given yet
int STANDIN_updates();                // QPL_update calls so far
int STANDIN_statusVersion();          // the version of the last block polled with
const char *STANDIN_calls();          // the other calls, one a line: "QPL_init(0)\n" ...
}
