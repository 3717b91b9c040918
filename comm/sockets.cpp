#include "comm/sockets.h"

#include <atomic>

namespace {
// Written by the settings loader, read by every connecting thread.
std::atomic<int> g_connectMs{10000}, g_receiveMs{10000}, g_sendMs{10000};
} // namespace

// Not built yet: the time-outs are only kept until the socket layer lands.
void SOC_setTimeouts(int connectMs, int receiveMs, int sendMs) {
    g_connectMs = connectMs;
    g_receiveMs = receiveMs;
    g_sendMs = sendMs;
}

void SOC_getTimeouts(int *connectMs, int *receiveMs, int *sendMs) {
    if (connectMs) *connectMs = g_connectMs;
    if (receiveMs) *receiveMs = g_receiveMs;
    if (sendMs) *sendMs = g_sendMs;
}
