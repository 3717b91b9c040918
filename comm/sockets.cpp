// Stream socket primitives over POSIX sockets.
#include "comm/sockets.h"

#include "engine/engine.h"
#include "engine/engine_close.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr int kDefaultMs = 10000;
constexpr int kSendBuffer = 2800000;
constexpr int kDrainMs = 1000;          // a graceful close waits this long for the peer at most
constexpr int kDrainBytes = 256 * 1024; // and drops this much at most
constexpr int kClosingWaitMs = 500; // the longest wait of a cancellable thread while the engine closes

// Written by the settings loader, read by every connecting thread.
std::atomic<int> g_connectMs{kDefaultMs}, g_receiveMs{kDefaultMs}, g_sendMs{kDefaultMs};

thread_local int t_lastError = 0, t_lastRecvError = 0, t_lastSendError = 0;
// Time-outs of the calling thread that replace the settings' (0: the settings'); the VNC session
// waits less than the HTTP client and must not change the web server thread's waits.
thread_local int t_connectMs = 0, t_receiveMs = 0, t_sendMs = 0;
thread_local bool t_hasDeadline = false;
thread_local uint32_t t_deadline = 0;
// The engine thread: every wait of its own listens to the cancel, whatever socket it is on.
thread_local bool t_cancellable = false;

int connectMs() {
    return t_connectMs > 0 ? t_connectMs : g_connectMs.load();
}
int receiveMs() {
    return t_receiveMs > 0 ? t_receiveMs : g_receiveMs.load();
}
int sendMs() {
    return t_sendMs > 0 ? t_sendMs : g_sendMs.load();
}

// The wait that the host thread may cancel: the engine's transfer, or any wait of the engine
// thread. Other threads' sockets never hear it, so a cancel left standing after a stop cannot
// fail their connects. The canceller only raises the flag and wakes the waiter through an
// eventfd; closing the socket stays with the thread that owns it, so no descriptor is closed
// under a waiting poll(). The flag stays raised until the engine starts anew (SOCK_clearAbort):
// a fetch that retries, reconnects or moves to another socket after the cancel fails at once
// rather than starting its time-outs again.
struct Pending {
    std::mutex lock;
    int transferSock = -1; // socket of the engine's transfer
    bool abort = false;
    int wake = -1;
};
Pending g_pending;

int wakeFd() {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    if (g_pending.wake < 0) g_pending.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return g_pending.wake;
}

void drainWake(int fd) {
    uint64_t v;
    while (fd >= 0 && read(fd, &v, sizeof v) > 0) {
    }
}

bool listens(int sock) {
    return t_cancellable || sock == g_pending.transferSock;
}

// Whether sock's waits listen to the cancel (and the eventfd to listen on, else -1).
int cancelFdFor(int sock) {
    int fd = wakeFd();
    std::lock_guard<std::mutex> hold(g_pending.lock);
    return listens(sock) ? fd : -1;
}

bool takeAbort(int sock) {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    return g_pending.abort && listens(sock);
}

// While the engine closes, a cancellable wait gets a short while at most: the logout that
// follows a cancelled fetch reaches a server that answers, a silent one does not hold the close.
int closingBound(int sock, int ms) {
    if (ENG_closeRequested() && ms > kClosingWaitMs) {
        std::lock_guard<std::mutex> hold(g_pending.lock);
        if (listens(sock)) return kClosingWaitMs;
    }
    return ms;
}

// Statistics (relaxed atomics: the engine and the web server count at the same time).
struct Stats {
    std::atomic<unsigned> recvCalls{0}, recvAtOnce{0}, recvFailed{0};
    std::atomic<unsigned> sendCalls{0}, sendAtOnce{0}, sendLoops{0}, sendFailed{0};
    std::atomic<int> onceFlags{7};
    std::atomic<int> selectErrors{0};
};
Stats g_stats;

// poll() on sock for events, and on the cancel eventfd when sock's wait is cancellable.
// 1 ready, 0 time-out, -1 poll failure, -2 cancelled. revents receives sock's events.
int waitFor(int sock, short events, int timeoutMs, short *revents) {
    int cancel = cancelFdFor(sock);
    timeoutMs = closingBound(sock, timeoutMs);
    pollfd fds[2] = {{sock, events, 0}, {cancel, POLLIN, 0}};
    uint32_t start = SYS_tickCount();
    for (;;) {
        if (cancel >= 0 && takeAbort(sock)) return -2;
        int elapsed = int(SYS_tickCount() - start);
        int left = SOCK_deadlineLeftMs(timeoutMs - elapsed);
        int r = poll(fds, cancel >= 0 ? 2 : 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (cancel >= 0 && (fds[1].revents & POLLIN)) {
            drainWake(cancel);
            if (takeAbort(sock)) return -2;
            if (!(fds[0].revents)) continue; // a stale wake of an earlier wait
        }
        if (r == 0) return 0;
        *revents = fds[0].revents;
        return 1;
    }
}

void logSystemError(int err) {
    if (err == 0 || err == SOCK_ERR_WOULDBLOCK) return;
    if (err > 10000 || err == SOCK_ERR_PIPE) {
        // The system's own text of the errno behind the number.
        int sys = err == SOCK_ERR_TIMEDOUT     ? ETIMEDOUT
                  : err == SOCK_ERR_CONNREFUSED ? ECONNREFUSED
                  : err == SOCK_ERR_CONNRESET   ? ECONNRESET
                  : err == SOCK_ERR_HOSTUNREACH ? EHOSTUNREACH
                  : err == SOCK_ERR_NETUNREACH  ? ENETUNREACH
                  : err == SOCK_ERR_PIPE        ? EPIPE
                  : err > 10000                 ? err - 10000
                                                : 0;
        if (sys > 0) LOG_printStr(0, "%s\n", std::strerror(sys));
    }
    LOG_errorInt(0, "Socket error: %d\n", err);
}

int setNonBlocking(int sock) {
    int flags = fcntl(sock, F_GETFL, 0);
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

int SOCK_mapError(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return SOCK_ERR_INTR;
    case EAGAIN: return SOCK_ERR_WOULDBLOCK;
    case EINPROGRESS: return SOCK_ERR_INPROGRESS;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return SOCK_ERR_NETUNREACH;
    case ECONNABORTED: return SOCK_ERR_CONNABORTED;
    case ECONNRESET: return SOCK_ERR_CONNRESET;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return SOCK_ERR_NOTCONN;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return SOCK_ERR_TIMEDOUT;
    case ECONNREFUSED: return SOCK_ERR_CONNREFUSED;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return SOCK_ERR_HOSTUNREACH;
    case EPIPE: return SOCK_ERR_PIPE;
    default: return 10000 + err;
    }
}

// ---- Time-outs ------------------------------------------------------------------------------------

void SOC_setTimeouts(int connectMs, int receiveMs, int sendMs) {
    g_connectMs = connectMs > 0 ? connectMs : kDefaultMs;
    g_receiveMs = receiveMs > 0 ? receiveMs : kDefaultMs;
    g_sendMs = sendMs > 0 ? sendMs : kDefaultMs;
}

void SOC_setThreadTimeouts(int connectMs, int receiveMs, int sendMs) {
    t_connectMs = connectMs > 0 ? connectMs : 0;
    t_receiveMs = receiveMs > 0 ? receiveMs : 0;
    t_sendMs = sendMs > 0 ? sendMs : 0;
}

namespace {
// The time-outs come from the settings file when it is read.
[[maybe_unused]] const bool g_timeoutsHooked = (CFG_setTimeoutsHook(SOC_setTimeouts), true);
} // namespace

void SOCK_setWaitDeadline(uint32_t tick) {
    t_hasDeadline = tick != 0;
    t_deadline = tick;
}

int SOCK_hasWaitDeadline() {
    return t_hasDeadline ? 1 : 0;
}

int SOCK_deadlineLeftMs(int ms) {
    if (ms < 0) ms = 0;
    if (!t_hasDeadline) return ms;
    const int32_t left = int32_t(t_deadline - SYS_tickCount());
    if (left <= 0) return 0;
    return left < ms ? int(left) : ms;
}

int SOCK_deadlinePassed() {
    return t_hasDeadline && int32_t(t_deadline - SYS_tickCount()) <= 0 ? 1 : 0;
}

void SOC_getTimeouts(int *connectMs, int *receiveMs, int *sendMs) {
    if (connectMs) *connectMs = g_connectMs;
    if (receiveMs) *receiveMs = g_receiveMs;
    if (sendMs) *sendMs = g_sendMs;
}

int SOCK_setTimeouts(int sock, int receiveMs, int sendMs) {
    int ok = 1;
    const struct {
        int option, ms;
        const char *name;
    } opts[] = {{SO_RCVTIMEO, receiveMs, "SO_RCVTIMEO"}, {SO_SNDTIMEO, sendMs, "SO_SNDTIMEO"}};
    for (const auto &o : opts) {
        if (o.ms == 0) continue;
        timeval tv{o.ms / 1000, (o.ms % 1000) * 1000};
        if (setsockopt(sock, SOL_SOCKET, o.option, &tv, sizeof tv) != 0) {
            LOG_printStr(0, "Failed to set socket option %s\n", o.name);
            ok = 0;
            continue;
        }
        timeval back{};
        socklen_t len = sizeof back;
        if (getsockopt(sock, SOL_SOCKET, o.option, &back, &len) != 0) {
            LOG_printStr(0, "Failed to get socket option %s\n", o.name);
            ok = 0;
        } else if (len != sizeof back) {
            LOG_printStr(0, "Failed to set socket option %s!\n Option length argument does not match!\n", o.name);
            ok = 0;
        } else if (back.tv_sec * 1000 + back.tv_usec / 1000 < o.ms - 10) {
            // The kernel rounds to its clock tick; only a clearly different value is a mismatch.
            LOG_printStr(0, "Failed to set or get socket option %s!\n Values do not match!\n", o.name);
            ok = 0;
        }
    }
    return ok;
}

int SOCK_lastError() {
    return t_lastError;
}
void SOCK_setLastError(int err) {
    t_lastError = err;
}
int SOCK_lastRecvError() {
    return t_lastRecvError;
}
int SOCK_lastSendError() {
    return t_lastSendError;
}

// ---- Connect ---------------------------------------------------------------------------------------

int SOCK_connect(int sock, const sockaddr *address, socklen_t length) {
    t_lastError = 0;
    if (!setNonBlocking(sock)) {
        t_lastError = SOCK_mapError(errno);
        return -1;
    }
    if (connect(sock, address, length) == 0) return 0;
    int err = SOCK_mapError(errno);
    if (err != SOCK_ERR_WOULDBLOCK && err != SOCK_ERR_INPROGRESS) {
        t_lastError = err;
        logSystemError(err);
        return -1;
    }
    int fd = wakeFd();
    {
        std::lock_guard<std::mutex> hold(g_pending.lock);
        if (!g_pending.abort) drainWake(fd);
    }
    // While the engine closes, waitFor gives the connect (its logout) a short while only.
    short revents = 0;
    int r = waitFor(sock, POLLOUT | POLLIN, connectMs(), &revents);
    int result = -1;
    if (r == -2) {
        t_lastError = SOCK_ERR_FAILED;
    } else if (r == 0) {
        t_lastError = SOCK_ERR_TIMEDOUT;
    } else if (r < 0) {
        t_lastError = SOCK_mapError(errno);
    } else {
        int soErr = 0;
        socklen_t len = sizeof soErr;
        getsockopt(sock, SOL_SOCKET, SO_ERROR, &soErr, &len);
        if (soErr != 0) {
            t_lastError = SOCK_mapError(soErr);
        } else if ((revents & (POLLERR | POLLNVAL)) && !(revents & POLLOUT)) {
            t_lastError = SOCK_ERR_FAILED;
        } else {
            result = 0;
        }
    }
    if (result != 0) logSystemError(t_lastError);
    return result;
}

void SOCK_cancelConnect() {
    int fd = wakeFd();
    std::lock_guard<std::mutex> hold(g_pending.lock);
    g_pending.abort = true;
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
        // The counter cannot overflow here; a failed write leaves the flag, seen by the next wait.
    }
}

void SOCK_watchTransfer(int sock) {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    g_pending.transferSock = sock;
}

void SOCK_clearAbort() {
    int fd = wakeFd();
    std::lock_guard<std::mutex> hold(g_pending.lock);
    g_pending.abort = false;
    drainWake(fd);
}

int SOCK_cancelRaised() {
    if (!t_cancellable) return 0;
    std::lock_guard<std::mutex> hold(g_pending.lock);
    return g_pending.abort ? 1 : 0;
}

void SOCK_setCancellableThread(int on) {
    t_cancellable = on != 0;
}

// ---- Receive and send ------------------------------------------------------------------------------

int SOCK_pendingError(int sock) {
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) return SOCK_mapError(errno);
    return SOCK_mapError(soErr);
}

int SOCK_recvWait(int sock, void *buffer, int size, int flags, int *err) {
    int dummy;
    if (!err) err = &dummy;
    *err = 0;
    if (sock < 0 || !buffer || size <= 0) {
        *err = SOCK_ERR_FAILED;
        return -1;
    }
    g_stats.recvCalls.fetch_add(1, std::memory_order_relaxed);
    // A peer that never lets a read block must not keep a cancelled transfer going.
    if (takeAbort(sock)) {
        *err = SOCK_ERR_FAILED;
        g_stats.recvFailed.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    ssize_t n = recv(sock, buffer, size_t(size), flags | MSG_DONTWAIT);
    if (n >= 0) {
        g_stats.recvAtOnce.fetch_add(1, std::memory_order_relaxed);
        return int(n);
    }
    int e = SOCK_mapError(errno);
    if (e != SOCK_ERR_WOULDBLOCK) {
        *err = e;
        g_stats.recvFailed.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    short revents = 0;
    int r = waitFor(sock, POLLIN, receiveMs(), &revents);
    if (r == 0) {
        *err = SOCK_ERR_TIMEDOUT;
        return 0;
    }
    if (r < 0) {
        *err = r == -2 ? SOCK_ERR_FAILED : SOCK_mapError(errno);
        g_stats.recvFailed.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    if ((revents & (POLLIN | POLLHUP)) == 0 && (revents & (POLLERR | POLLNVAL))) {
        *err = SOCK_ERR_FAILED;
        if (g_stats.selectErrors.fetch_add(1) < 100)
            LOG_printInt(0, " recv() failed in select(), errno: %d\n", SOCK_pendingError(sock));
        g_stats.recvFailed.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    n = recv(sock, buffer, size_t(size), flags | MSG_DONTWAIT);
    if (n < 0) {
        *err = SOCK_mapError(errno);
        g_stats.recvFailed.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    if (int pending = SOCK_pendingError(sock)) {
        *err = pending;
        return -1;
    }
    return int(n);
}

int SOCK_recv(int sock, void *buffer, int size, int flags) {
    return SOCK_recvWait(sock, buffer, size, flags, &t_lastRecvError);
}

int SOCK_sendWait(int sock, const void *bytes, int n, int flags, int *err) {
    int dummy;
    if (!err) err = &dummy;
    *err = 0;
    if (sock < 0 || (!bytes && n > 0) || n < 0) {
        *err = SOCK_ERR_FAILED;
        return -1;
    }
    g_stats.sendCalls.fetch_add(1, std::memory_order_relaxed);
    if (takeAbort(sock)) {
        *err = SOCK_ERR_FAILED;
        g_stats.sendFailed.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    const char *p = static_cast<const char *>(bytes);
    int sent = 0;
    bool first = true;
    while (sent < n) {
        // MSG_NOSIGNAL: a peer that closed gives EPIPE here, never a SIGPIPE for the process.
        ssize_t r = send(sock, p + sent, size_t(n - sent), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += int(r);
            if (sent == n && first) g_stats.sendAtOnce.fetch_add(1, std::memory_order_relaxed);
            first = false;
            continue;
        }
        int e = r < 0 ? SOCK_mapError(errno) : SOCK_ERR_WOULDBLOCK;
        if (e != SOCK_ERR_WOULDBLOCK) {
            *err = e;
            g_stats.sendFailed.fetch_add(1, std::memory_order_relaxed);
            return -1;
        }
        first = false;
        g_stats.sendLoops.fetch_add(1, std::memory_order_relaxed);
        if (int pending = SOCK_pendingError(sock)) {
            *err = pending;
            return sent;
        }
        short revents = 0;
        int w = waitFor(sock, POLLOUT, sendMs(), &revents);
        if (w == 0) {
            *err = SOCK_ERR_TIMEDOUT;
            return 0;
        }
        if (w < 0 || ((revents & (POLLERR | POLLNVAL | POLLHUP)) && !(revents & POLLOUT))) {
            *err = w == -1 ? SOCK_mapError(errno) : SOCK_ERR_FAILED;
            g_stats.sendFailed.fetch_add(1, std::memory_order_relaxed);
            return -1;
        }
    }
    return sent;
}

int SOCK_send(int sock, const void *bytes, int n, int flags) {
    return SOCK_sendWait(sock, bytes, n, flags, &t_lastSendError);
}

int SOCK_closeGraceful(int sock) {
    if (sock < 0) return 0;
    SOCK_logStats();
    if (shutdown(sock, SHUT_WR) != 0) {
        close(sock);
        return 1;
    }
    // Drop what the peer still sends until it closes, bounded in time and bytes so that a peer
    // that keeps talking cannot hold the engine here.
    char scrap[1024];
    int dropped = 0;
    uint32_t start = SYS_tickCount();
    // A cancelled transfer's peer gets no second to hang up: the close is waiting.
    while (dropped < kDrainBytes && !takeAbort(sock)) {
        int left = SOCK_deadlineLeftMs(kDrainMs - int(SYS_tickCount() - start));
        if (left <= 0) break;
        pollfd fd{sock, POLLIN, 0};
        int r = poll(&fd, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = recv(sock, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n <= 0) break;
        dropped += int(n);
    }
    close(sock);
    return 1;
}

// ---- Openers ---------------------------------------------------------------------------------------

void OpenSocket_setOptions(int sock) {
    linger lg{1, 1};
    if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0)
        LOG_printInt(0, "OpenSocket: Unable to set SO_LINGER!\n Error: %d\n", SOCK_mapError(errno));
    if (QP_Settings.keep_alive) {
        int on = 1;
        if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
            LOG_printInt(0, "OpenSocket: Unable to set SO_KEEPALIVE!\n Error: %d\n", SOCK_mapError(errno));
    }
    int size = kSendBuffer;
    if (setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
        LOG_printInt(0, "OpenSocket: Unable to set SO_SNDBUF!\n Error: %d\n", SOCK_mapError(errno));
}

namespace {

// The openers' one road: a stream socket of the family, the options, the connect with its time-out
// and cancel (IPv4 and IPv6 alike). failedLine gets the text naming the peer.
int openConnected(int family, const sockaddr *sa, socklen_t len, const char *createLine, const char *failedLine,
                  const char *peerText) {
    int sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        t_lastError = SOCK_mapError(errno);
        LOG_printStr(0, createLine, std::strerror(errno));
        return -1;
    }
    OpenSocket_setOptions(sock);
    if (SOCK_connect(sock, sa, len) != 0) {
        int err = t_lastError;
        LOG_printStr(0, failedLine, peerText);
        LOG_printInt(0, " Error: %d\n", err);
        // Nothing was sent: a plain close, without waiting for a peer that never answered.
        close(sock);
        t_lastError = err;
        return -1;
    }
    return sock;
}

} // namespace

int OpenSocket(uint32_t ipv4, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = ipv4;
    char addr[INET_ADDRSTRLEN] = "";
    char text[INET_ADDRSTRLEN + 8];
    inet_ntop(AF_INET, &sa.sin_addr, addr, sizeof addr);
    std::snprintf(text, sizeof text, "%s:%hu", addr, port);
    return openConnected(AF_INET, reinterpret_cast<sockaddr *>(&sa), sizeof sa,
                         "OpenSocket: Failed to create a SOCK_STREAM of AF_INET\n%s\n", "Failed to connect on '%s'\n",
                         text);
}

int OpenSocket6(const char *hostText, const sockaddr_in6 *address, uint16_t port) {
    if (!address) return -1;
    sockaddr_in6 sa = *address;
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    return openConnected(AF_INET6, reinterpret_cast<sockaddr *>(&sa), sizeof sa,
                         "OpenSocket6: Failed to create a SOCK_STREAM of AF_INET6\n%s\n",
                         "OpenSocket6: Failed to connect on '%s'\n", hostText ? hostText : "");
}

// ---- Statistics ---------------------------------------------------------------------------------

void SOCK_logStats() {
    if (QP_Settings.debug_level <= 2) return;
    char line[200];
    std::snprintf(line, sizeof line, " recv: %u calls, %u at once, %u failed; send: %u calls, %u at once, %u loops, %u failed\n",
                  g_stats.recvCalls.load(), g_stats.recvAtOnce.load(), g_stats.recvFailed.load(),
                  g_stats.sendCalls.load(), g_stats.sendAtOnce.load(), g_stats.sendLoops.load(),
                  g_stats.sendFailed.load());
    LOG_printStr(0, "%s", line);
}

void SOCK_resetFlags() {
    g_stats.onceFlags = 7;
}
