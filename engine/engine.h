// Engine start-up, engine thread and shutdown.
#pragma once

int ENG_state();        // 0-2 cleared, 3 page requested, 4 loaded, 5 drawn, 100 running with values
int ENG_isStopping();   // 1 while the engine thread is told to stop
int ENG_isConverting(); // 1 while a page conversion of the host runs
