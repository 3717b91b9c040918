// The control's link to the engine library: the status block it polls with and the life-cycle
// and pointer calls that take more than one QPL_ call. Every other engine call the control makes
// is the QPL_ function itself.
//
// libqplib.so holds one engine per process, so whether it is initialised is the process's, not
// a control's: every control shares the engine, and shutting it down is done once.
#pragma once

#include "qplib.h"

struct EngineLink {
    QPL_Status status; // the control's own block, version 20
    int pressed;       // between a forwarded left press and its release
};

constexpr int EL_STATUS_VERSION = 20;

// Clears the status block and gives it version 20, then QPL_init(0); 1 when the engine is ready.
int EL_init(EngineLink *link);
int EL_isInitialised(); // 1 between a successful EL_init and EL_shutdown
// When the engine is initialised: QPL_setWndHandle(0), QPL_close, a 20 ms pause, QPL_uninit.
int EL_shutdown();
void EL_start(const char *url); // QPL_setURL when url is not null, then QPL_start

void EL_mouseDown(EngineLink *link, int x, int y);
void EL_mouseUp(EngineLink *link, int x, int y);
void EL_mouseDrag(EngineLink *link, int x, int y); // only while pressed
