// The host interface's side of the engine thread: navigation asked for by the host.
#pragma once

int HI_serveHostRequests(); // engine thread: URL jump, view jump and back step of the host; 1 when one ran
