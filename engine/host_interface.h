// The host interface's side of the engine thread: navigation asked for by the host and the
// conversion job's progress reports.
#pragma once

int HI_serveHostRequests(); // engine thread: URL jump, view jump and back step of the host; 1 when one ran
void HI_convertProgress(int code, const char *text, int arg); // to the active conversion job's callback
int HI_isConverting();                                         // the running conversion's action, 0 none
