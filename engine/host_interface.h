// The host interface's side of the engine thread: navigation and writes asked for by the host.
#pragma once

int HI_serveHostRequests(); // engine thread: URL jump, view jump and back step of the host; 1 when one ran
int HI_navigationPending(); // 1 while a URL jump, view jump or back step of the host waits
// The host's writes that wait for the engine thread: those it sends to a controller (QPL_write
// answered 1) and those it did not take in time (QPL_WRITE_QUEUED), in one queue, in order.
int HI_serveWrites();    // engine thread, in its loop: sends them; 1 when one was sent
int HI_writesWaiting();  // 1 while one waits
void HI_sendLastWrites(); // engine thread, closing: sends them, logs each one not sent
void HI_dropWrites();    // forgets them, each logged as not sent
void HI_forgetRequests(); // a fresh QPL_init: jumps and writes an earlier run left are dropped
