// Stream socket primitives: time-outs, cancel, closed peers, IPv4 and IPv6.
#include "comm/sockets.h"

#include "http_servers.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int elapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

sockaddr_in v4(const char *addr, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, addr, &a.sin_addr);
    return a;
}

// A listener on 127.0.0.1; its port through the out parameter.
int listener(int *port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = v4("127.0.0.1", 0);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(s, 4);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

class Sockets : public ::testing::Test {
  protected:
    void TearDown() override { SOC_setTimeouts(0, 0, 0); }
};

TEST_F(Sockets, ZeroTimeoutsStandForTenSeconds) {
    SOC_setTimeouts(0, 0, 0);
    int c, r, s;
    SOC_getTimeouts(&c, &r, &s);
    EXPECT_EQ(c, 10000);
    EXPECT_EQ(r, 10000);
    EXPECT_EQ(s, 10000);
}

// IPv4 and IPv6 connects to an address nothing answers end after the connect time-out, 10060.
TEST_F(Sockets, ConnectToSilentAddressTimesOut) {
    int r = qpt::inNetns([] {
        SOC_setTimeouts(300, 0, 0);
        auto start = Clock::now();
        int s4 = OpenSocket(inet_addr("10.9.0.2"), 80);
        int e4 = SOCK_lastError();
        int t4 = elapsedMs(start);
        sockaddr_in6 a6{};
        inet_pton(AF_INET6, "2001:db8::2", &a6.sin6_addr);
        start = Clock::now();
        int s6 = OpenSocket6("[2001:db8::2]", &a6, 80);
        int e6 = SOCK_lastError();
        int t6 = elapsedMs(start);
        if (s4 != -1 || e4 != SOCK_ERR_TIMEDOUT) return 1;
        if (s6 != -1 || e6 != SOCK_ERR_TIMEDOUT) return 2;
        if (t4 < 250 || t6 < 250) return 3;
        return 0;
    }, {.routes = qpt::NetnsRoutes::Silent6});
    QPT_SKIP_WITHOUT_NETNS(r);
    EXPECT_EQ(r, 0) << "1: IPv4 result, 2: IPv6 result, 3: ended before the time-out";
}

// The host thread's cancel wakes the engine thread's waiting connect at once, IPv4 and IPv6
// alike; the cancel left standing after it never fails another thread's connect.
TEST_F(Sockets, CancelEndsAWaitingConnect) {
    int r = qpt::inNetns([] {
        SOC_setTimeouts(5000, 0, 0);
        SOCK_setCancellableThread(1); // this thread stands for the engine's
        for (int family : {4, 6}) {
            SOCK_clearAbort();
            std::thread canceller([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                SOCK_cancelConnect();
            });
            auto start = Clock::now();
            int s;
            if (family == 4) {
                s = OpenSocket(inet_addr("10.9.0.2"), 80);
            } else {
                sockaddr_in6 a6{};
                inet_pton(AF_INET6, "2001:db8::2", &a6.sin6_addr);
                s = OpenSocket6("[2001:db8::2]", &a6, 80);
            }
            int err = SOCK_lastError();
            int took = elapsedMs(start);
            canceller.join();
            if (s != -1 || err != SOCK_ERR_FAILED) return family;
            if (took > 3000) return 10 + family;
        }
        // The cancel still stands (until the engine starts again): another thread connects.
        int port = 0;
        const int l = listener(&port);
        int other = -2;
        std::thread([&] { other = OpenSocket(inet_addr("127.0.0.1"), uint16_t(port)); }).join();
        SOCK_setCancellableThread(0);
        SOCK_clearAbort();
        if (l >= 0) close(l);
        if (other < 0) return 20;
        close(other);
        return 0;
    }, {.routes = qpt::NetnsRoutes::Silent6});
    QPT_SKIP_WITHOUT_NETNS(r);
    EXPECT_EQ(r, 0) << "4/6: wrong result, 14/16: the cancel did not wake the connect, 20: a standing cancel "
                       "failed another thread's connect";
}

// A receive on a connection the peer closed gives 0 without error; a send there fails with an
// error (never a SIGPIPE that would end the process).
TEST_F(Sockets, ClosedPeer) {
    int port;
    int l = listener(&port);
    int c = OpenSocket(inet_addr("127.0.0.1"), uint16_t(port));
    ASSERT_GE(c, 0);
    int a = accept(l, nullptr, nullptr);
    ASSERT_GE(a, 0);
    close(a);
    char buf[16];
    int err = -7;
    EXPECT_EQ(SOCK_recvWait(c, buf, sizeof buf, 0, &err), 0);
    EXPECT_EQ(err, 0);
    int sent = 1;
    for (int i = 0; i < 50 && sent > 0; i++) sent = SOCK_sendWait(c, "x", 1, 0, &err);
    EXPECT_EQ(sent, -1);
    EXPECT_TRUE(err == SOCK_ERR_PIPE || err == SOCK_ERR_CONNRESET) << err;
    EXPECT_EQ(SOCK_closeGraceful(c), 1);
    close(l);
}

// A receive waits for data within the receive time-out and reports 10060 when none comes.
TEST_F(Sockets, ReceiveTimesOutThenReadsWhatArrives) {
    SOC_setTimeouts(0, 200, 0);
    int port;
    int l = listener(&port);
    int c = OpenSocket(inet_addr("127.0.0.1"), uint16_t(port));
    int a = accept(l, nullptr, nullptr);
    char buf[16];
    int err = 0;
    auto start = Clock::now();
    EXPECT_EQ(SOCK_recvWait(c, buf, sizeof buf, 0, &err), 0);
    EXPECT_EQ(err, SOCK_ERR_TIMEDOUT);
    EXPECT_GE(elapsedMs(start), 150);
    std::thread late([a] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)!write(a, "hello", 5);
    });
    EXPECT_EQ(SOCK_recvWait(c, buf, sizeof buf, 0, &err), 5);
    late.join();
    close(a);
    SOCK_closeGraceful(c);
    close(l);
}

// A graceful close of a connection whose peer keeps sending ends within its bound.
TEST_F(Sockets, GracefulCloseIsBoundedAgainstATalkingPeer) {
    qpt::ScriptedPeer peer(R"([{"pieces": ["HTTP/1.1 200 OK\r\n\r\n"], "then": "endless"}])");
    ASSERT_TRUE(peer.ok());
    int c = OpenSocket(inet_addr("127.0.0.1"), uint16_t(peer.port()));
    ASSERT_GE(c, 0);
    const char req[] = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(SOCK_send(c, req, int(sizeof req - 1), 0), int(sizeof req - 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = Clock::now();
    EXPECT_EQ(SOCK_closeGraceful(c), 1);
    EXPECT_LT(elapsedMs(start), 5000) << "the close waited past its bound";
}

TEST_F(Sockets, ErrnoMapsToWinsockNumbers) {
    const struct {
        int err, want;
    } cases[] = {{ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {EAGAIN, 10035}, {EINPROGRESS, 10036},
                 {ECONNRESET, 10054}, {EHOSTUNREACH, 10065}, {EPIPE, 32}, {0, 0}};
    for (const auto &c : cases) EXPECT_EQ(SOCK_mapError(c.err), c.want) << c.err;
}

} // namespace
