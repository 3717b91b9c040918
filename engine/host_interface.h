// The host interface's side of the engine thread: navigation and writes asked for by the host.
#pragma once

// Engine thread: URL jump, view jump and back step of the host; 1 when one ran. A view jump, and a
// URL jump relative to the controller's folder, asked before the start page has loaded (or while
// another is asked for or loading, a QPL_start not yet taken among them) waits until it has: they
// name a page against its base. Bound: the start page's own load, failure screens and retries; the
// newest jump of a kind replaces the one that waits, and a later QPL_start or QPL_init anew drops
// it. The host's thread never waits for it.
int HI_serveHostRequests();
void HI_postUrlJump(const char *url); // any thread: the host's URL jump into the mailbox, served as above
// The desktop program's mouse wheel: steps (> 0 down, < 0 up) at a point of the host's window,
// queued for the object under it (a list scrolls). Not part of the library's interface.
void HI_mouseWheel(int steps, int x, int y);
int HI_serveWaitingJumps(); // engine thread: only the jumps that waited, once the start page came
// 1 while a URL jump, view jump or back step of the host waits to be served, one that would wait
// for the start page's base not counted (it does not replace the start page).
int HI_navigationPending();
// The host's writes that wait for the engine thread: those it sends to a controller (QPL_write
// answered 1) and those it did not take in time (QPL_WRITE_QUEUED), in one queue, in order.
int HI_serveWrites();    // engine thread, in its loop: sends them; 1 when one was sent
int HI_writesWaiting();  // 1 while one waits
void HI_sendLastWrites(); // engine thread, closing: sends them, logs each one not sent
void HI_dropWrites();    // forgets them, each logged as not sent
void HI_forgetRequests(); // a fresh QPL_init: jumps and writes an earlier run left are dropped
// A later QPL_start: the jumps asked before it, waiting or not yet served, are dropped (also one
// the engine thread is taking: it is not kept for the new start page).
void HI_forgetJumps();
