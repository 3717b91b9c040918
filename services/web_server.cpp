// The web server's outer machine: the thread, the IPv4 and IPv6 listeners, the ring of client
// slots and the loop that serves one ready request at a time.
//
// Every slot keeps its own socket, peer address, receive buffer and the reply on its way. A
// request (head and body) is gathered without blocking, over as many passes as the client needs,
// so a slow client holds only its own slot; a client that keeps a request unfinished past the
// socket layer's receive time-out ("soc_rcvtimeo_ms") is answered 408 and loses its slot.
//
// The number of slots is the setting "httpd_max_conns". A client that finds every slot busy is
// never dropped: the kernel's listen queue holds it until a slot frees. For each client waiting
// there one reply ends its connection, so that the slots pass from client to client, or a kept
// connection idle without a request is closed to make room. Only a client that waited past the
// receive time-out is answered 503 with Retry-After.
//
// Nothing a client does holds the others: a body is gathered in the slot without blocking before
// its request runs, and a reply (head, then the file by sendfile, a piece per turn) goes out as
// far as the client takes it; the rest waits in the slot for the client to read on or for its
// next turn. A client that takes nothing of its reply for the send time-out ("soc_sndtimeo_ms")
// loses its slot.
#include "services/web_server.h"

#include "comm/sockets.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "services/web_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDefaultSlots = 256;
constexpr int kMaxSlots = 4096;
constexpr int kMiniSleepMs = 10;
constexpr uint32_t kIdleLimitMs = 120000;
// A kept connection idle this long with nothing sent may be closed for a waiting client; a
// shorter pause is a client between its reply and its next request.
constexpr uint32_t kIdleGraceMs = 500;
// A slot's buffer: a head (at most WEB_HEAD_SIZE) and a small body; it grows for a larger body
// (up to the largest any request takes), which is gathered in it without blocking as well.
constexpr int kSlotBuffer = 16384;
// A file goes out by sendfile in pieces of this size, one per client and turn, so that one large
// file does not keep the others waiting for a whole pass.
constexpr int64_t kFilePiece = 256 * 1024;
// Each client's send buffer (the kernel doubles it for its own accounting).
constexpr int kSendBuffer = 512 * 1024;

struct Slot {
    int socket = -1;
    uint32_t lastAccess = 0;
    uint32_t headSince = 0; // first byte of the unfinished head (0: none)
    int requests = 0;
    char peer[64] = "";
    std::vector<char> in; // kSlotBuffer, more while a larger body is gathered
    int inCount = 0;
    bool continueSent = false; // the interim reply of the request being gathered went out
    bool inputEnded = false;   // the client ended its side after a whole request
    // The reply still on its way: out from outAt, then fileLeft bytes of fileFd from fileAt.
    std::string out;
    size_t outAt = 0;
    int fileFd = -1;
    int64_t fileAt = 0, fileLeft = 0;
    bool sending = false;
    bool closeAfter = false;  // the connection ends once the reply is out
    uint32_t sendProgress = 0; // the last time the client took bytes of its reply
    uint32_t fileStarted = 0;
    char path[WEB_PATH_SIZE] = ""; // the file on its way, for the transfer-time statistics
};

std::vector<Slot> g_slots; // "httpd_max_conns" of them, made when the thread starts

// A client taken from the listen queue while every slot was busy. It waits here unread until a
// slot frees, or is answered 503 once it has waited past the receive time-out; meanwhile the
// listeners are not asked for more, so the others stay in the kernel's queue in their order.
struct Held {
    int socket = -1;
    uint32_t since = 0; // when it reached the server (its connect, or its request)
    char peer[64] = "";
    bool roomAsked = false; // the next reply ends its connection to free a slot for it
};
Held g_held;
int g_rotating = 0;
constexpr uint32_t kAcceptPauseMs = 100;
uint32_t g_acceptPausedUntil = 0; // tick until which the listeners rest (0: they do not)
std::atomic<int> g_runState{0};
std::atomic<int> g_quit{0};
// Wakes the server's wait when a quit is asked: an idle server sleeps until a client, a time limit
// of a slot or the quit, never on a timer of its own. Made once, never closed.
std::atomic<int> g_wakeFd{-1};

void wakeServer() {
    const int fd = g_wakeFd.load();
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
        // A counter that cannot overflow here; the quit flag is set anyway.
    }
}
std::mutex g_threadMutex; // start and stop from host threads

// Statistics of the server thread, logged when a new maximum is reached (debug level 1 and
// above) and, for the socket counters, every 50th served request at "httpd_debug_level" 3.
struct Statistics {
    uint32_t lastPass = 0;      // tick of the previous loop pass
    uint32_t maxBetweenMs = 0;  // longest time between two passes
    int passes = 0;             // passes in the running cycle (one per slot make a cycle)
    uint32_t cycleStart = 0;
    uint32_t maxCycleMs = 0;
    uint32_t maxClients = 0;
    int maxSendSeconds = 0; // longest file transfer
    int served = 0;         // requests since the counters were last logged
    unsigned long rcv = 0, rcvLucky = 0, rcvFailed = 0;           // receives, those with data, errors
    unsigned long snd = 0, sndLucky = 0, sndFailed = 0, sndLoop = 0; // sends, whole at once, errors, waits
};
Statistics g_stats;

// The thread is joined at the latest when the program ends, so that a host that never stopped
// the server does not end with a running thread. A host that calls exit() from its data server's
// callback ends the program on this very thread, which cannot join itself: it is let go.
struct ServerThread {
    std::thread thread;
    ~ServerThread() {
        g_quit = 1;
        wakeServer();
        if (!thread.joinable()) return;
        if (SYS_isWebServerThread()) thread.detach();
        else thread.join();
    }
};
ServerThread g_server;

uint32_t now() {
    return SYS_tickCount();
}

// How long a client may take to send the rest of its request, or to take the next bytes of its
// reply: the socket layer's time-outs, which bound every slow peer of the engine alike.
uint32_t sendDeadlineMs() {
    int ms = 0;
    SOC_getTimeouts(nullptr, nullptr, &ms);
    return static_cast<uint32_t>(ms);
}

void setNonBlocking(int s) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags >= 0) fcntl(s, F_SETFL, flags | O_NONBLOCK);
}

void closeClient(int s, bool graceful) {
    if (graceful) {
        // Bounded drain: what the client still has in flight, never a wait for more.
        shutdown(s, SHUT_WR);
        char sink[4096];
        for (int i = 0; i < 16 && recv(s, sink, sizeof sink, MSG_DONTWAIT) > 0; i++) {
        }
    } else {
        shutdown(s, SHUT_RDWR);
    }
    close(s);
}

void endReply(Slot &slot) {
    if (slot.fileFd >= 0) close(slot.fileFd);
    slot.fileFd = -1;
    slot.fileLeft = 0;
    slot.out.clear();
    slot.outAt = 0;
    slot.sending = false;
    slot.closeAfter = false;
}

void closeSlot(Slot &slot, bool graceful) {
    if (slot.socket < 0) return;
    closeClient(slot.socket, graceful);
    endReply(slot);
    slot.socket = -1;
    slot.inCount = 0;
    slot.headSince = 0;
    slot.requests = 0;
    slot.continueSent = false;
    slot.inputEnded = false;
    slot.peer[0] = 0;
    if (slot.in.size() > static_cast<size_t>(kSlotBuffer)) {
        slot.in.resize(kSlotBuffer);
        slot.in.shrink_to_fit();
    }
}

void peerText(const sockaddr_storage &a, char *out, int size) {
    out[0] = 0;
    if (a.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, out, size);
    } else if (a.ss_family == AF_INET6) {
        const in6_addr &v6 = reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            inet_ntop(AF_INET, v6.s6_addr + 12, out, size);
        else
            inet_ntop(AF_INET6, &v6, out, size);
    }
}

bool sendAll(int s, const char *bytes, size_t n, uint32_t deadline);

int slotCount() {
    return static_cast<int>(g_slots.size());
}

// The first free slot from the rotating index on, or -1.
int freeSlot() {
    for (int i = 0; i < slotCount(); i++) {
        int k = (g_rotating + i) % slotCount();
        if (g_slots[k].socket < 0) return k;
    }
    return -1;
}

// A kept connection that may make room for a waiting client: nothing of a request received, idle
// past the grace, and nothing waiting in its socket (a request on its way is never cut off).
// The longest idle one, or -1.
int idleSlot() {
    const uint32_t t = now();
    int best = -1;
    for (int i = 0; i < slotCount(); i++) {
        const Slot &slot = g_slots[i];
        if (slot.socket < 0 || slot.inCount || slot.sending || t - slot.lastAccess < kIdleGraceMs) continue;
        char probe;
        ssize_t r = recv(slot.socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r > 0) continue;
        if (best < 0 || t - slot.lastAccess > t - g_slots[best].lastAccess) best = i;
    }
    return best;
}

// A slot for a new client: a free one, else one whose kept connection is closed for it; -1 when
// every slot serves a request.
int slotForClient() {
    int k = freeSlot();
    if (k >= 0) return k;
    k = idleSlot();
    if (k < 0) return -1;
    if (WEB_settings().debug_level >= 1 && LOG_repeatAllowed("CAROUSEL_SOCKS_EN: ring buffer is full")) {
        LOG_errorInt(0, "CAROUSEL_SOCKS_EN: ring buffer is full (%d)!\n", slotCount());
        LOG_printInt(0, "CAROUSEL_SOCKS_EN: free and use socket %d", k);
        LOG_printInt(0, " (last access time %d ms)\n", static_cast<int>(now() - g_slots[k].lastAccess));
    }
    closeSlot(g_slots[k], true);
    return k;
}

void placeClient(int k, int s, const char *peer) {
    Slot &slot = g_slots[k];
    slot.socket = s;
    slot.lastAccess = now();
    slot.requests = 0;
    slot.inCount = 0;
    slot.headSince = 0;
    slot.continueSent = false;
    slot.inputEnded = false;
    if (slot.in.size() < static_cast<size_t>(kSlotBuffer)) slot.in.resize(kSlotBuffer);
    STR_copy(slot.peer, peer, sizeof slot.peer);
    g_rotating = (g_rotating + 1) % slotCount();
}

// How long ago the client's last bytes (its request, or its connect) reached this host.
uint32_t waitedMs(int s) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
    return info.tcpi_last_data_recv;
}

// The held client, once it has waited past the receive time-out: its request read off (so that
// closing does not reset the connection before the reply is read), 503 with Retry-After, closed.
// true when it was refused.
bool refuseHeldIfLate() {
    if (g_held.socket < 0 || now() - g_held.since < static_cast<uint32_t>(WEB_requestDeadlineMs())) return false;
    char sink[4096];
    for (int i = 0; i < 16 && recv(g_held.socket, sink, sizeof sink, MSG_DONTWAIT) > 0; i++) {
    }
    WEB_Connection c;
    c.socket = g_held.socket;
    c.deadline = now() + 1000;
    WEB_errorReply(c, 503);
    sendAll(c.socket, c.reply.data(), c.reply.size(), c.deadline);
    closeClient(g_held.socket, true);
    g_held.socket = -1;
    return true;
}

void serveSlot(int k, bool readable);

// Accepts pending clients of a listener while slots can take them; the first that finds none is
// held (and refused at once when it already waited past the receive time-out in the queue). Transient
// failures (a reset before accept, no file descriptors left) are logged and the server goes on.
void acceptClients(int listener) {
    WEB_fileCacheDistrust(); // the clients accepted here may have come after the wait
    while (g_held.socket < 0) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        int s = accept4(listener, reinterpret_cast<sockaddr *>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            if (errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The clients waiting stay in the backlog; the listeners rest a moment so that
                // the loop does not spin on them until descriptors free up.
                if (!g_acceptPausedUntil && LOG_repeatAllowed("WEB: accept"))
                    LOG_printStr(0, "WEB: accept: %s\n", std::strerror(errno));
                g_acceptPausedUntil = now() + kAcceptPauseMs;
                if (!g_acceptPausedUntil) g_acceptPausedUntil = 1;
                return;
            }
            LOG_error(0, "WEB: Unexpected error on listen socket!\n", nullptr);
            return;
        }
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char peer[64];
        peerText(a, peer, sizeof peer);
        int k = slotForClient();
        if (k >= 0) {
            placeClient(k, s, peer);
            // A client writes its request right after it connects: it is often here already, and
            // is served now rather than a whole pass of the loop later.
            serveSlot(k, true);
            continue;
        }
        g_held.socket = s;
        g_held.roomAsked = true;
        g_held.since = now() - waitedMs(s);
        STR_copy(g_held.peer, peer, sizeof g_held.peer);
        refuseHeldIfLate(); // a late one makes room for the next in the queue
    }
}

// Once per pass: the held client takes a slot that freed, or is refused once it is late.
void seatHeldClient() {
    if (g_held.socket < 0) return;
    int k = slotForClient();
    if (k >= 0) {
        placeClient(k, g_held.socket, g_held.peer);
        g_held.socket = -1;
        return;
    }
    refuseHeldIfLate();
}

// Where the head ends in buf (index after the blank line), or 0 while it is incomplete.
int headEnd(const char *buf, int n) {
    if (n > WEB_HEAD_SIZE) n = WEB_HEAD_SIZE;
    for (int i = 0; i < n; i++) {
        if (buf[i] != '\n') continue;
        if (i + 1 < n && buf[i + 1] == '\n') return i + 2;
        if (i + 2 < n && buf[i + 1] == '\r' && buf[i + 2] == '\n') return i + 3;
    }
    return 0;
}

void countReceive(ssize_t n) {
    g_stats.rcv++;
    if (n > 0) g_stats.rcvLucky++;
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) g_stats.rcvFailed++;
}

bool sendAll(int s, const char *bytes, size_t n, uint32_t deadline) {
    g_stats.snd++;
    bool whole = true;
    while (n > 0) {
        ssize_t k = send(s, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            bytes += k;
            n -= static_cast<size_t>(k);
            if (n > 0) whole = false;
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            g_stats.sndFailed++;
            return false;
        }
        whole = false;
        g_stats.sndLoop++;
        int left = static_cast<int>(deadline - now());
        if (left <= 0 || g_quit) return false;
        pollfd p{s, POLLOUT, 0};
        poll(&p, 1, left < 100 ? left : 100);
    }
    if (whole) g_stats.sndLucky++;
    return true;
}

// A file transfer of whole seconds: a new longest one (or one of 9 s and more) is logged with
// the file's path (its query left out).
void noteFileTime(int seconds, const char *path) {
    if (seconds <= g_stats.maxSendSeconds && seconds < 9) return;
    g_stats.maxSendSeconds = seconds;
    char name[256];
    STR_copy(name, path, sizeof name);
    name[std::strcspn(name, "?")] = 0;
    LOG_printInt(1, "WEB: Max time to send a file reached %d sec", seconds);
    LOG_printStr(0, ", for: %s\n", name);
}

// Every 50th served request, at "httpd_debug_level" 3 and above: the socket counters.
void noteServed() {
    if (++g_stats.served < 50) return;
    g_stats.served = 0;
    if (WEB_settings().httpd_debug_level < 3) return;
    char line[200];
    std::snprintf(line, sizeof line, "rcv: %lu, lucky: %lu, failed: %lu", g_stats.rcv, g_stats.rcvLucky,
                  g_stats.rcvFailed);
    LOG_printStr(0, "%s\n", line);
    std::snprintf(line, sizeof line, "snd: %lu, lucky: %lu, failed: %lu, loop: %lu", g_stats.snd, g_stats.sndLucky,
                  g_stats.sndFailed, g_stats.sndLoop);
    LOG_printStr(0, "%s\n", line);
}

// Sends the reply built for c (and its file) while the connection is still the caller's: the
// short replies of refusals, sent before their slot is closed. false when the connection broke.
bool sendReply(WEB_Connection &c) {
    bool ok = sendAll(c.socket, c.reply.data(), c.reply.size(), c.deadline);
    if (c.fileFd >= 0) close(c.fileFd), c.fileFd = -1;
    return ok;
}

// Sends what the slot's client takes now of its reply, of a file one piece at most: every other
// client whose socket takes more gets its piece before this one gets the next. 1 when the reply
// is out, 0 while the client has yet to read on or the turn is over, -1 when the connection broke
// (or the file shrank under it).
//
// One piece a turn rather than all the socket takes: the congestion control may pace each
// connection (BBR does), and what lies queued beyond the pacing goes out from a timer of the
// connection's own, each firing paid for on this thread's core. A megabyte queued in one go armed
// some seven of those timers, a piece a turn about two: the other clients' turns pass the time the
// pacing asks for.
int flushSlot(Slot &slot) {
    int64_t turn = kFilePiece; // file bytes this turn may still send
    for (;;) {
        while (slot.outAt < slot.out.size()) {
            const int more = slot.fileLeft > 0 ? MSG_MORE : 0; // the head and the file's first bytes together
            ssize_t k = send(slot.socket, slot.out.data() + slot.outAt, slot.out.size() - slot.outAt,
                             MSG_NOSIGNAL | MSG_DONTWAIT | more);
            g_stats.snd++;
            if (k > 0) {
                slot.outAt += static_cast<size_t>(k);
                slot.sendProgress = now();
                continue;
            }
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                g_stats.sndLoop++;
                return 0;
            }
            g_stats.sndFailed++;
            return -1;
        }
        if (slot.fileLeft <= 0) break;
        if (turn <= 0) return 0;
        off_t at = static_cast<off_t>(slot.fileAt);
        const size_t piece = static_cast<size_t>(slot.fileLeft < turn ? slot.fileLeft : turn);
        ssize_t k = sendfile(slot.socket, slot.fileFd, &at, piece);
        if (k > 0) {
            slot.fileAt += k;
            slot.fileLeft -= k;
            slot.sendProgress = now();
            // Less than asked: the socket's buffer is full, and a call now would only say so.
            if (static_cast<size_t>(k) < piece && slot.fileLeft > 0) return 0;
            turn -= k;
            continue;
        }
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            g_stats.sndLoop++;
            return 0;
        }
        if (k < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file the kernel cannot send from: its next bytes through the reply buffer.
            char buf[16384];
            ssize_t r = pread(slot.fileFd, buf, piece < sizeof buf ? piece : sizeof buf, at);
            if (r > 0) {
                slot.out.assign(buf, static_cast<size_t>(r));
                slot.outAt = 0;
                slot.fileAt += r;
                slot.fileLeft -= r;
                turn -= r;
                continue;
            }
        }
        g_stats.sndFailed++;
        return -1; // the file shrank: the length promised cannot be kept
    }
    if (slot.fileFd >= 0) {
        noteFileTime(static_cast<int>((now() - slot.fileStarted) / 1000), slot.path);
        close(slot.fileFd);
        slot.fileFd = -1;
    }
    g_stats.sndLucky++;
    return 1;
}

// The largest body gathered before its request runs: the largest any request may bring. A body
// announced larger runs its request at once (which refuses it unread).
int64_t bodyCap() {
    int64_t cap = WEB_XML_LIMIT;
    const int64_t uploads = static_cast<int64_t>(WEB_settings().httpd_upload_max_kb) * 1024;
    if (WEB_settings().httpd_upload_en && uploads > cap) cap = uploads;
    return cap;
}

bool asksContinue(const char *head, int end) {
    for (int i = 0; i + 8 < end; i++)
        if (head[i] == '\n' && STR_equalNNoCase(head + i + 1, "expect:", 7)) {
            const char *p = head + i + 8;
            while (*p == ' ' || *p == '\t') p++;
            return std::atoi(p) == 100;
        }
    return false;
}

// A POST without a length whose body ends at a mark.
bool markedBody(const char *head, int end) {
    if (end < 5 || std::memcmp(head, "POST ", 5) != 0) return false;
    int64_t length = -1;
    if (!WEB_announcedLength(head, end, &length) || length >= 0) return false;
    const char *lineEnd = static_cast<const char *>(std::memchr(head, '\n', static_cast<size_t>(end)));
    const char *targetEnd = static_cast<const char *>(std::memchr(head + 5, ' ', static_cast<size_t>(lineEnd - head - 5)));
    if (!targetEnd || targetEnd - head - 5 >= WEB_VALUE_SIZE) return false;
    char target[WEB_VALUE_SIZE];
    std::memcpy(target, head + 5, static_cast<size_t>(targetEnd - head - 5));
    target[targetEnd - head - 5] = 0;
    return WEB_bodyEndsAtMark(target) != 0;
}

// A request whose head and body are all in the slot's buffer; 0 while more is to come. The
// buffer grows for a body that does not fit, and a client that waits for the interim reply
// before it sends its body gets it.
int requestReady(Slot &slot) {
    int end = headEnd(slot.in.data(), slot.inCount);
    if (!end) return 0;
    const int64_t cap = bodyCap();
    // A malformed length runs the request at once: its parser refuses it.
    int64_t body = -1;
    if (!WEB_announcedLength(slot.in.data(), end, &body)) return end;
    if (body < 0 && !slot.inputEnded && markedBody(slot.in.data(), end)) {
        // A body without a length, up to its end mark: gathered like any other, within the cap.
        static constexpr char kMark[] = "</body>";
        if (memmem(slot.in.data() + end, static_cast<size_t>(slot.inCount - end), kMark, sizeof kMark - 1)) return end;
        // One byte past the XML limit is enough to refuse it: the service answers 413 at once
        // instead of waiting for more.
        const int64_t markCap = WEB_XML_LIMIT + 1;
        if (slot.inCount < static_cast<int>(slot.in.size())) return 0;
        if (static_cast<int64_t>(slot.in.size()) >= end + markCap) return end;
        slot.in.resize(std::min<size_t>(slot.in.size() * 2, static_cast<size_t>(end + markCap)));
        return 0;
    }
    if (body <= 0 || body > cap || slot.inCount >= end + body) return end;
    // The buffer grows as the body arrives, never on the length a client merely announces.
    const size_t need = static_cast<size_t>(end + body);
    if (slot.in.size() < need && slot.inCount == static_cast<int>(slot.in.size()))
        slot.in.resize(std::min(need, slot.in.size() * 2));
    if (!slot.continueSent && asksContinue(slot.in.data(), end)) {
        slot.continueSent = true;
        WEB_Connection c;
        c.socket = slot.socket;
        c.expect = 100;
        c.contentLength = body;
        WEB_sendContinue(c);
    }
    return 0;
}

// Serves the one complete request at the front of the slot's buffer: its reply is handed to the
// slot and sent as far as the client takes it. false: close the slot.
bool WEB_serveConnection(Slot &slot, int end) {
    WEB_Connection c;
    c.socket = slot.socket;
    STR_copy(c.peer, slot.peer, sizeof c.peer);
    c.deadline = now() + WEB_requestDeadlineMs();
    c.pending = slot.in.data() + end;
    c.pendingCount = slot.inCount - end;
    // A client waits for a slot: this reply ends its connection to make room, so that the
    // slots pass from client to client (one reply per waiting client; the others stay kept).
    if (g_held.socket >= 0 && g_held.roomAsked) {
        c.closeAfter = true;
        g_held.roomAsked = false;
    }
    if (WEB_parseHead(c, slot.in.data(), end)) WEB_handleRequest(c);
    // A body left unread is no request of its own: the connection ends after the reply.
    if (c.contentLength > 0 && !c.bodyRead) c.closeAfter = true;
    if (c.status) WEB_errorReply(c, c.status);
    // What of the body was not consumed stays for the next request; a body refused unread
    // closes the connection (its bytes are not a request).
    int consumed = slot.inCount - c.pendingCount;
    std::memmove(slot.in.data(), slot.in.data() + consumed, static_cast<size_t>(c.pendingCount));
    slot.inCount = c.pendingCount;
    slot.continueSent = false;
    if (slot.in.size() > static_cast<size_t>(kSlotBuffer) && slot.inCount <= kSlotBuffer) {
        slot.in.resize(kSlotBuffer);
        slot.in.shrink_to_fit();
    }
    noteServed();
    slot.requests++;
    slot.lastAccess = now();
    if (WEB_settings().httpd_debug_level > 1) LOG_printStr(0, "WEB: [%s]\n", c.path);
    slot.out.swap(c.reply);
    slot.outAt = 0;
    if (c.fileFd >= 0 && c.method != WEB_HEAD && c.fileSize > 0) {
        slot.fileFd = c.fileFd;
        slot.fileAt = 0;
        slot.fileLeft = c.fileSize;
        slot.fileStarted = now();
        STR_copy(slot.path, c.path, sizeof slot.path);
    } else if (c.fileFd >= 0) {
        close(c.fileFd);
    }
    c.fileFd = -1;
    slot.closeAfter = c.closeAfter || !WEB_settings().keep_alive;
    slot.sending = true;
    slot.sendProgress = now();
    return true;
}

// The reply on its way goes on; once it is out the connection ends or waits for its next request.
// false: the slot was closed.
bool sendOn(Slot &slot) {
    const int r = flushSlot(slot);
    if (r == 0) return true;
    const bool closeAfter = slot.closeAfter;
    endReply(slot);
    if (r < 0) {
        closeSlot(slot, false);
        return false;
    }
    slot.lastAccess = now();
    if (closeAfter) {
        closeSlot(slot, true);
        return false;
    }
    return true;
}

// Receives what a slot's client sent and serves its requests: one at a time, each once the reply
// before it is out.
void serveSlot(int k, bool readable) {
    Slot &slot = g_slots[k];
    if (slot.sending && !sendOn(slot)) return;
    if (slot.sending) return; // the client reads its reply first
    if (readable && !slot.inputEnded && slot.inCount < static_cast<int>(slot.in.size())) {
        ssize_t n = recv(slot.socket, slot.in.data() + slot.inCount, slot.in.size() - static_cast<size_t>(slot.inCount),
                         MSG_DONTWAIT);
        countReceive(n);
        if (n == 0) {
            // A client that ends its side after a whole request is answered, then closed.
            slot.inputEnded = true;
            if (slot.inCount == 0 || !requestReady(slot)) {
                closeSlot(slot, false);
                return;
            }
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closeSlot(slot, false);
            return;
        }
        if (n > 0) {
            if (slot.inCount == 0) slot.headSince = now();
            slot.inCount += static_cast<int>(n);
            slot.lastAccess = now();
        }
    }
    // Pipelined requests are served while their replies go out at once.
    for (int served = 0; slot.inCount > 0 && served < 16; served++) {
        int end = requestReady(slot);
        if (!end && headEnd(slot.in.data(), slot.inCount)) return; // more of a body to come
        if (!end) {
            if (slot.inCount < WEB_HEAD_SIZE) return; // more of the head to come
            // A head that does not fit: the request line alone (414) or its header lines (431).
            WEB_Connection c;
            c.socket = slot.socket;
            c.closeAfter = true;
            c.deadline = now() + 1000;
            WEB_errorReply(c, std::memchr(slot.in.data(), '\n', static_cast<size_t>(slot.inCount)) ? 431 : 414);
            sendReply(c);
            closeSlot(slot, true);
            return;
        }
        WEB_serveConnection(slot, end);
        if (slot.inputEnded) slot.closeAfter = true;
        slot.headSince = slot.inCount ? now() : 0;
        if (!sendOn(slot) || slot.sending) return;
    }
}

int makeListener(int family, const char *bindText, int port) {
    int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        LOG_printStr(0, family == AF_INET ? "WEB: Failed to create SOCK_STREAM socket for AF_INET\n"
                                          : "WEB: Failed to create SOCK_STREAM socket for AF_INET6\n",
                     nullptr);
        return -1;
    }
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bindText && *bindText) inet_pton(AF_INET, bindText, &a.sin_addr);
        rc = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        if (bindText && *bindText) inet_pton(AF_INET6, bindText, &a.sin6_addr);
        rc = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (rc != 0) {
        LOG_printInt(0, family == AF_INET ? "WEB: Unable to bind IPv4 address on port %d\n"
                                          : "WEB: Unable to bind IPv6 address on port %d\n",
                     port);
        close(s);
        return -1;
    }
    int size = 65535;
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        LOG_printStr(0, "Unable set size of receive buffer\n", nullptr);
    // The send buffer is larger than the receive buffer: a file of a megabyte then goes out in one
    // or two sends, not in a dozen rounds each waiting for the client and for this thread, and a
    // client that takes nothing still holds no more than this of its reply.
    if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer) != 0)
        LOG_printStr(0, "Unable set size of send buffer\n", nullptr);
    if (WEB_settings().keep_alive && setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0)
        LOG_printStr(0, "ServerConnectTask: Unable set SO_KEEPALIVE\n", nullptr);
    // Clients beyond the slots wait in this queue; the kernel caps it at its own maximum.
    if (listen(s, SOMAXCONN) != 0) {
        LOG_printStr(0, family == AF_INET ? "WEB: listen socket on IPv4: %s\n" : "WEB: listen socket on IPv6: %s\n",
                     std::strerror(errno));
        close(s);
        return -1;
    }
    setNonBlocking(s);
    return s;
}

// The listeners by "http_bind_ip"; false when the server must not start.
bool openListeners(int port, int &v4, int &v6) {
    v4 = v6 = -1;
    const char *list = WEB_settings().http_bind_ip;
    if (!list[0]) {
        v4 = makeListener(AF_INET, nullptr, port);
        v6 = makeListener(AF_INET6, nullptr, port);
        return v4 >= 0 || v6 >= 0;
    }
    LOG_printStr(0, "WEB: http_bind_ip [%s]\n", list);
    char ip4[64] = "", ip6[64] = "";
    char entry[128];
    for (const char *p = list; *p;) {
        const char *semi = std::strchr(p, ';');
        int n = semi ? static_cast<int>(semi - p) : static_cast<int>(std::strlen(p));
        STR_copy(entry, p, n + 1 < static_cast<int>(sizeof entry) ? n + 1 : static_cast<int>(sizeof entry));
        unsigned char probe[16];
        if (!entry[0]) {
        } else if (inet_pton(AF_INET, entry, probe) == 1) {
            LOG_printStr(0, " IPv4(%s)\n", entry);
            STR_copy(ip4, entry, sizeof ip4);
        } else if (inet_pton(AF_INET6, entry, probe) == 1) {
            LOG_printStr(0, " IPv6(%s)\n", entry);
            STR_copy(ip6, entry, sizeof ip6);
        } else {
            LOG_printStr(0, "WEB: Wrong IP (%s)\n", entry);
        }
        p += n;
        if (*p == ';') p++;
    }
    if (!ip4[0] && !ip6[0]) return false;
    if (ip4[0] && (v4 = makeListener(AF_INET, ip4, port)) < 0) return false;
    if (ip6[0] && (v6 = makeListener(AF_INET6, ip6, port)) < 0) {
        if (v4 >= 0) close(v4);
        v4 = -1;
        return false;
    }
    return true;
}

// Keeps a new maximum; it is logged when it lies above floor.
void noteMaximum(uint32_t value, uint32_t &maximum, uint32_t floor, const char *format) {
    if (value <= maximum) return;
    maximum = value;
    if (value > floor) LOG_printInt(0, format, static_cast<int>(value));
}

// Once per loop pass, at debug level 1 and above: the longest time between two passes (above
// 50 ms), and per cycle of one pass per slot its longest time (above 100 ms) and the most clients
// (above 5). Each is logged when it reaches a new maximum.
// The end of a cycle over the slots: after one pass per slot, or when the server waits with nothing to do.
void noteCycle(uint32_t t) {
    g_stats.passes = 0;
    if (g_stats.cycleStart) noteMaximum(t - g_stats.cycleStart, g_stats.maxCycleMs, 100, "WEB: Cycle done in %u ms\n");
    g_stats.cycleStart = t;
    uint32_t clients = 0;
    for (const Slot &slot : g_slots) clients += slot.socket >= 0;
    noteMaximum(clients, g_stats.maxClients, 5, "WEB: Number of clients: %d\n");
}

void notePass() {
    if (WEB_settings().debug_level < 1) return;
    const uint32_t t = now();
    if (g_stats.lastPass)
        noteMaximum(t - g_stats.lastPass, g_stats.maxBetweenMs, 50, "WEB: Max time between two requests: %u ms\n");
    g_stats.lastPass = t;
    if (++g_stats.passes >= slotCount()) noteCycle(t);
}

void serverLoop(int v4, int v6) {
    std::vector<pollfd> fds(g_slots.size() + 4);
    std::vector<int> index(g_slots.size() + 4);
    while (!g_quit) {
        notePass();
        seatHeldClient();
        int n = 0;
        if (g_wakeFd.load() >= 0) fds[n] = {g_wakeFd.load(), POLLIN, 0}, index[n++] = -3;
        if (g_acceptPausedUntil && static_cast<int32_t>(now() - g_acceptPausedUntil) >= 0) g_acceptPausedUntil = 0;
        // With a client held the others wait in the listen queue: the listeners are not asked.
        if (!g_acceptPausedUntil && g_held.socket < 0) {
            if (v4 >= 0) fds[n] = {v4, POLLIN, 0}, index[n++] = -1;
            if (v6 >= 0) fds[n] = {v6, POLLIN, 0}, index[n++] = -2;
        }
        bool pending = false; // a pipelined request already in a buffer
        uint32_t t = now();
        const uint32_t receiveMs = static_cast<uint32_t>(WEB_requestDeadlineMs()), sendMs = sendDeadlineMs();
        // The wait lasts until the next time limit of a slot or of the listeners' rest (none: until
        // a client or the quit).
        int waitMs = -1;
        auto until = [&](uint32_t due) {
            const int32_t left = static_cast<int32_t>(due - t);
            const int ms = left > 0 ? left : 0;
            if (waitMs < 0 || ms < waitMs) waitMs = ms;
        };
        if (g_acceptPausedUntil) until(g_acceptPausedUntil);
        // A held client waits for a kept connection to pass its grace, or for its own deadline.
        if (g_held.socket >= 0) until(g_held.since + receiveMs + 1);
        for (int i = 0; i < slotCount(); i++) {
            Slot &slot = g_slots[i];
            if (slot.socket < 0) continue;
            if (t - slot.lastAccess > kIdleLimitMs) {
                closeSlot(slot, false);
                continue;
            }
            if (slot.sending) {
                // A client that takes nothing of its reply for the send time-out loses its slot.
                if (t - slot.sendProgress > sendMs) {
                    closeSlot(slot, false);
                    continue;
                }
                until(slot.sendProgress + sendMs + 1);
                fds[n] = {slot.socket, POLLOUT, 0};
                index[n++] = i;
                continue;
            }
            if (slot.headSince && t - slot.headSince > receiveMs) {
                // A request still unfinished at its deadline: told so, and the slot is freed.
                WEB_Connection c;
                c.socket = slot.socket;
                c.closeAfter = true;
                c.deadline = t; // one try, no wait
                WEB_errorReply(c, 408);
                send(slot.socket, c.reply.data(), c.reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                closeSlot(slot, true);
                continue;
            }
            if (slot.inCount && requestReady(slot)) pending = true;
            until(slot.lastAccess + kIdleLimitMs + 1);
            if (g_held.socket >= 0 && !slot.inCount) until(slot.lastAccess + kIdleGraceMs + 1);
            if (slot.headSince) until(slot.headSince + receiveMs + 1);
            fds[n] = {slot.socket, POLLIN, 0};
            index[n++] = i;
        }
        // A wait with nothing to do closes the cycle; the time waited for a client is no delay of
        // the server's, neither between two passes nor in a cycle.
        if (!pending && g_stats.passes > 0 && WEB_settings().debug_level >= 1) noteCycle(now());
        // The kept files' change notices come last: poll looks at its descriptors in order, so a
        // change made before a client's request was sent is seen when that client is.
        const int notices = WEB_fileCacheNotices();
        int noticeAt = -1;
        if (notices >= 0) noticeAt = n, fds[n] = {notices, POLLIN, 0}, index[n++] = -4;
        int ready = poll(fds.data(), static_cast<nfds_t>(n), pending ? 0 : waitMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready < 0)
            WEB_fileCacheDistrust();
        else
            WEB_fileCacheWaited(ready > 0 && noticeAt >= 0 && (fds[noticeAt].revents & POLLIN));
        if (!pending) g_stats.lastPass = g_stats.cycleStart = now();
        for (int i = 0; i < n && !g_quit; i++) {
            if (index[i] == -4) continue; // taken above
            if (index[i] == -3) {
                // Read only when woken: each call costs about as much as a request's send.
                uint64_t count;
                if (fds[i].revents & POLLIN)
                    while (read(fds[i].fd, &count, sizeof count) > 0) {
                    }
                continue;
            }
            if (index[i] < 0) {
                if (fds[i].revents & POLLIN) acceptClients(fds[i].fd);
                continue;
            }
            Slot &slot = g_slots[index[i]];
            if (slot.socket != fds[i].fd) continue; // closed for a client of this pass
            const bool readable = fds[i].revents & (POLLIN | POLLHUP | POLLERR);
            if (slot.sending) {
                if (fds[i].revents) serveSlot(index[i], false);
            } else if (readable || (slot.inCount && requestReady(slot))) {
                serveSlot(index[i], readable);
            }
        }
    }
}

// The server's copy of its settings (server thread) and the generation it was taken at.
WEB_Settings g_cfg;
uint32_t g_cfgGeneration = 0;

void copySettings(const CFG_Settings &s, void *out) {
    WEB_Settings &w = *static_cast<WEB_Settings *>(out);
    w.keep_alive = s.keep_alive;
    // The log may lower the level from any thread (its size guard): read as it writes it.
    w.debug_level = std::atomic_ref<int32_t>(const_cast<int32_t &>(s.debug_level)).load(std::memory_order_relaxed);
    w.httpd_debug_level = s.httpd_debug_level;
    w.httpd_upload_en = s.httpd_upload_en;
    w.httpd_upload_max_kb = s.httpd_upload_max_kb;
    w.httpd_max_conns = s.httpd_max_conns;
    STR_copy(w.http_bind_ip, s.http_bind_ip, sizeof w.http_bind_ip);
    STR_copy(w.httpd_allow, s.httpd_allow, sizeof w.httpd_allow);
    STR_copy(w.httpd_user, s.httpd_user, sizeof w.httpd_user);
    STR_copy(w.httpd_pass, s.httpd_pass, sizeof w.httpd_pass);
    STR_copy(w.httpd_root, s.httpd_root, sizeof w.httpd_root);
    STR_copy(w.log_file, s.log_file, sizeof w.log_file);
    STR_copy(w.perco_file, s.perco_file, sizeof w.perco_file);
    STR_copy(w.config_file, s.config_file, sizeof w.config_file);
}

} // namespace

const WEB_Settings &WEB_settings() {
    const uint32_t generation = CFG_generation();
    if (generation != g_cfgGeneration) {
        CFG_readLocked(copySettings, &g_cfg);
        g_cfgGeneration = generation;
    }
    return g_cfg;
}

int WEB_requestDeadlineMs() {
    int ms = 0;
    SOC_getTimeouts(nullptr, &ms, nullptr);
    return ms;
}

int WEB_isAvailable() {
    return 1;
}
int WEB_isRunning() {
    return g_runState == 1 ? 1 : 0;
}
int WEB_run(int port) {
    pthread_setname_np(pthread_self(), "qp-web"); // as tools and the benchmarks find it
    // sendfile has no MSG_NOSIGNAL: a client gone mid-file must end its transfer with EPIPE, never
    // the host's process. Blocked on this thread only; what it raises here stays pending here.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SYS_markWebServerThread();
    // A start takes the settings as they stand, whoever set them last.
    g_cfgGeneration = CFG_generation();
    CFG_readLocked(copySettings, &g_cfg);
    int slots = WEB_settings().httpd_max_conns;
    if (slots <= 0) slots = kDefaultSlots;
    if (slots > kMaxSlots) slots = kMaxSlots;
    g_slots.assign(static_cast<size_t>(slots), Slot{});
    g_held.socket = -1;
    g_rotating = 0;
    g_acceptPausedUntil = 0;
    g_stats = Statistics{};
    if (WEB_settings().debug_level >= 1) {
        LOG_printInt(0, "WEB: MAX_CONNS: %i\n", slotCount());
        LOG_printInt(0, "WEB: srv_mini_sleep: %i\n", kMiniSleepMs);
    }
    int v4, v6;
    if (!openListeners(port, v4, v6)) {
        if (v4 >= 0) close(v4);
        if (v6 >= 0) close(v6);
        LOG_error(0, "WEB: ServerConnectTask: EXIT !\n", nullptr);
        g_runState = -1;
        return -1;
    }
    if (WEB_settings().debug_level >= 1) LOG_printStr(0, "WEB: Init seems successful.\n", nullptr);
    LOG_printInt(0, "WEB: Ready on port %d\n\n", port);
    LOG_flush();
    g_runState = 1;
    serverLoop(v4, v6);
    for (Slot &slot : g_slots) closeSlot(slot, false);
    if (g_held.socket >= 0) closeClient(g_held.socket, false), g_held.socket = -1;
    if (v4 >= 0) close(v4);
    if (v6 >= 0) close(v6);
    g_runState = 0;
    if (WEB_settings().httpd_debug_level >= 2) LOG_printStr(0, "WEB: Quit ServerConnectTask()\n", nullptr);
    LOG_echo("WEB: Exited\n");
    return 0;
}

int WEB_start(int port) {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    if (g_runState == 1) return 0;
    if (g_server.thread.joinable()) g_server.thread.join(); // an earlier run that ended (stopped or failed)
    // The quit flag is cleared here, before the thread exists, so that a stop that follows at
    // once is seen by the loop.
    g_quit = 0;
    g_runState = 0;
    if (g_wakeFd.load() < 0) g_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    try {
        g_server.thread = std::thread(WEB_run, port);
    } catch (...) {
        return 0;
    }
    for (int i = 0; i < 500 && g_runState == 0 && !g_quit; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_runState == 1 ? 1 : 0;
}

void WEB_requestQuit() {
    g_quit = 1;
    wakeServer();
}

void WEB_stop() {
    // Asked on the server's own thread (a host callback that uninitialises or exits): the thread
    // cannot wait for itself, and a host thread may hold the lock while it joins this one. The
    // quit is raised; the loop ends once the callback has returned, and the next start joins it.
    if (SYS_isWebServerThread()) {
        WEB_requestQuit();
        return;
    }
    std::lock_guard<std::mutex> lock(g_threadMutex);
    g_quit = 1;
    wakeServer();
    if (g_server.thread.joinable()) g_server.thread.join();
}
