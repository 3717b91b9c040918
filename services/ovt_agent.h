// Remote-access agent: relays the panel through the remote-access portal on a thread of its own.
#pragma once

int OvtAgent_isAvailable();              // 1 when this build contains the agent
int OvtAgent_main(const char *startUrl); // the agent thread's body; returns when the agent stops
