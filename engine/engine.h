// Engine start-up, the engine thread and its process-wide locks.
#pragma once

// Paint mutex: lock 1 waits (no time-out), lock 0 releases. Recursive, like
// the operating-system mutex it stands for. Returns 1 on success.
int ENG_paintLock(int lock);

// 1 when the host asked at initialisation for the screen size to follow the page size.
int ENG_screenFollowsPage();

void ENG_setEngineEnded(); // the engine ended by itself: the host hears it once (QPL_update code 9)
int ENG_takeEngineEnded(); // 1 once after ENG_setEngineEnded, then 0

// Platform accessors of the system-variable table kept with the engine's start-up state.
void SV_emptyText(char *destination); // "QP_SerNumber", "QP_DeviceName": an empty text
int SV_getCursorHide();               // "QP_CursorHide": stored, no other effect
void SV_setCursorHide(int value);

int ENG_state();        // 0-2 cleared, 3 page requested, 4 loaded, 5 drawn, 100 running with values
int ENG_isStopping();   // 1 while the engine thread is told to stop
int ENG_isConverting(); // 1 while a page conversion of the host runs
