// Work the main thread hands to the engine thread without waiting for it: a menu command that
// changes page state (refresh, fit to window, the URL prompt, a screen capture) may itself need
// the main thread (a dialog), so the main thread never blocks on it. One worker thread hands the
// jobs over in their order (ENG_callOnEngine) and waits for each.
#pragma once

#include <functional>

void JOB_post(std::function<void()> work); // runs on the engine thread (inline there when none runs)
void JOB_stop();                           // drops what waits, waits for the running job, ends the worker
