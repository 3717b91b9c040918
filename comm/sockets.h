// Socket layer: the time-outs every controller connection uses.
#pragma once

void SOC_setTimeouts(int connectMs, int receiveMs, int sendMs); // from the settings at each load
void SOC_getTimeouts(int *connectMs, int *receiveMs, int *sendMs);
