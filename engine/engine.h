// Start-up, the engine thread and shutdown.
#pragma once

void ENG_setEngineEnded(); // the engine ended by itself: the host hears it once (QPL_update code 9)
int ENG_takeEngineEnded(); // 1 once after ENG_setEngineEnded, then 0
