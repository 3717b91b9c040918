// The host interface's side of the engine thread: navigation asked for by the host.
#pragma once

int HI_serveHostRequests(); // engine thread: URL jump, view jump and back step of the host; 1 when one ran
int HI_serveWrites();       // engine thread: sends the host's queued writes in order; 1 when one was sent
int HI_navigationPending(); // 1 while a URL jump, view jump or back step of the host waits
void HI_forgetRequests();   // a fresh QPL_init: jumps and writes an earlier run left are dropped
