// Work that only GTK's main thread may do, asked for by another thread (the engine's message
// boxes, prompt and window requests): handed over through the main loop while the caller waits
// for the answer, with a bound, and never past shutdown.
#pragma once

#include <functional>

void MAIN_markMainThread(); // the thread that runs GTK (once, at start)
int MAIN_isMainThread();
// The main thread has its window and runs its loop: calls asked for before run from now on.
void MAIN_setReady();

// Runs work on the main thread and returns its result (inline on the main thread). Another
// thread waits at most boundMs (negative: until it is done) and never past MAIN_shutdown; it
// then answers fallback, and the work, should it still run, finds its data alive.
int MAIN_call(std::function<int()> work, int boundMs, int fallback);

void MAIN_shutdown();  // from now on waiting and later calls answer their fallback at once
