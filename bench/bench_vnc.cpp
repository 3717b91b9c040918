// Full-screen (1280 x 1024) framebuffer updates decoded per second, Raw and Hextile, by the
// engine's VNC client and, side by side, by Debian's libvncclient receiving the same bytes from
// the same in-process server over loopback TCP. The ratio of the two rates is the figure to read.
#include "comm/vnc_client.h"
#include "port/raster/raster.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef QP_HAVE_LIBVNC
#include <rfb/rfbclient.h>
#endif

namespace {

// Builds one complete framebuffer update per encoding in memory and measures how fast a client
// takes it in. A Server thread performs the handshake and then sends the same bytes without pause,
// while the benchmark thread reads one server message per iteration. Both clients run against this
// Server with the same cached updates, so the sending side is equal for them. Sizes and pixel
// layout are shared: the server announces what the builders write.
constexpr int kW = 1280, kH = 1024;
using Bytes = std::vector<uint8_t>;

void be16(Bytes &b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void be32(Bytes &b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
void px(Bytes &b, uint32_t v) { // 32 bpp little endian, red shift 0 (both clients' format)
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// Sixteen bytes: message type and padding, a count of one rectangle, its position and size (the
// whole screen), then the encoding. A raw update is therefore 16 + 1280 * 1024 * 4 = 5,242,896
// bytes.
Bytes updateHead(int encoding) {
    Bytes b{0, 0};
    be16(b, 1);
    be16(b, 0), be16(b, 0), be16(b, kW), be16(b, kH);
    be32(b, uint32_t(encoding));
    return b;
}

Bytes rawUpdate() {
    Bytes b = updateHead(0);
    b.reserve(b.size() + size_t(kW) * kH * 4);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) px(b, uint32_t(x * 7 + y * 13) * 2654435761u);
    return b;
}

// A desktop-like mix: a third of the tiles raw, a third plain, a third with a few subrectangles.
Bytes hextileUpdate() {
    // Both sides are multiples of 16, so 80 * 64 = 5120 tiles are written with no narrower ones at
    // the edges. A raw tile takes 1025 bytes, a plain one 5 and one with subrectangles 30, which
    // makes 1,809,406 bytes with the head.
    Bytes b = updateHead(5);
    int n = 0;
    for (int ty = 0; ty < kH; ty += 16)
        for (int tx = 0; tx < kW; tx += 16, n++) {
            switch (n % 3) {
            case 0:
                b.push_back(1);
                for (int i = 0; i < 256; i++) px(b, uint32_t(n * 31 + i) * 2654435761u);
                break;
            case 1:
                b.push_back(2);
                px(b, uint32_t(n) * 40503u);
                break;
            default:
                // The flags say that a background colour follows, then a subrectangle count, and
                // that each subrectangle carries its own colour.
                b.push_back(2 | 8 | 16);
                px(b, 0xC0C0C0);
                b.push_back(4);
                for (int i = 0; i < 4; i++) {
                    px(b, uint32_t(i) * 0x3F3F3Fu);
                    // Position with x in the high four bits: i = 3 gives x 9, y 6. The next byte
                    // holds width and height less one, so 0x52 is 6 x 3 and the last subrectangle
                    // still ends inside the tile.
                    b.push_back(uint8_t(i * 3 << 4 | i * 2));
                    b.push_back(0x52);
                }
            }
        }
    return b;
}

bool sendAll(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return; otherwise SIGPIPE would end the whole benchmark.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}
bool recvAll(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// One client: the RFB 3.8 handshake without security, then the same update over and over.
class Server {
  public:
    explicit Server(const Bytes &update) : update_(update) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the system picks a free one and getsockname reads it
        // back for port().
        bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listen_, 1);
        thread_ = std::thread([this] { run(); });
    }
    ~Server() {
        stop_ = true;
        // Shutting down the sockets wakes calls blocked in the threads. They are closed only after
        // the joins, and thread_ is joined before drain_ is looked at because run() is what
        // assigns drain_.
        if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        if (drain_.joinable()) drain_.join();
        if (conn_ >= 0) close(conn_);
        close(listen_);
    }
    int port() const { return port_; }

  private:
    void run() {
        int c = accept(listen_, nullptr, nullptr);
        if (c < 0) return;
        conn_ = c;
        uint8_t buf[64];
        const char *version = "RFB 003.008\n";
        Bytes init;
        be16(init, kW), be16(init, kH);
        // 32 bits per pixel, depth 24, little endian, true colour, maxima of 255 and shifts 0, 8
        // and 16: the layout px() writes.
        const uint8_t format[16] = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 0, 8, 16, 0, 0, 0};
        init.insert(init.end(), format, format + 16);
        be32(init, 5);
        init.insert(init.end(), {'b', 'e', 'n', 'c', 'h'});
        const uint8_t security[2] = {1, 1}, ok[4] = {0, 0, 0, 0};
        if (!sendAll(c, reinterpret_cast<const uint8_t *>(version), 12) || !recvAll(c, buf, 12) ||
            !sendAll(c, security, 2) || !recvAll(c, buf, 1) || !sendAll(c, ok, 4) || !recvAll(c, buf, 1) ||
            !sendAll(c, init.data(), init.size()))
            return;
        // What the client sends from now on (format, encodings, requests) is read and dropped.
        drain_ = std::thread([c] {
            uint8_t sink[4096];
            while (recv(c, sink, sizeof sink, 0) > 0) {
            }
        });
        // No request is waited for. Once the buffers are full, send blocks until the client reads,
        // so the client sets the pace.
        while (!stop_ && sendAll(c, update_.data(), update_.size())) {
        }
    }

    // Held by reference: the bytes must outlive the Server, as the static ones from raw() and
    // hextile() do.
    const Bytes &update_;
    int listen_ = -1, port_ = 0;
    std::atomic<int> conn_{-1};
    std::atomic<bool> stop_{false};
    std::thread thread_, drain_;
};

void ownClient(benchmark::State &state, const Bytes &update) {
    Server server(update);
    VNC_Client *c = new VNC_Client;
    vnc_clientInit(c);
    std::string address = "127.0.0.1:" + std::to_string(server.port());
    std::snprintf(c->address, sizeof c->address, "%s", address.c_str());
    c->urlDepth = 32;
    RS_Surface *view = RS_createSurface(kW, kH);
    c->view = view;
    c->viewW = kW, c->viewH = kH;
    // The steps mirror Server::run() and stop at the first failure. Their success values differ,
    // so each has its own comparison.
    if (vnc_connect(c) < 0 || vnc_exchangeVersion(c) != 0 || vnc_negotiateSecurity(c) != 1 ||
        vnc_readSecurityResult(c) != 0 || vnc_init(c) != 0) {
        state.SkipWithError("handshake failed");
    } else {
        c->state = VNC_STATE_RUNNING;
        for (auto _ : state)
            if (vnc_readServerMessage(c) != 1) state.SkipWithError("update not decoded");
        // One item is one full-screen update.
        state.SetItemsProcessed(state.iterations());
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(update.size()));
    }
    vnc_clientFree(c);
    delete c;
    RS_freeSurface(view);
}

const Bytes &raw() {
    // Built on first use and kept, so generating the pixels stays outside the timed loops.
    static const Bytes b = rawUpdate();
    return b;
}
const Bytes &hextile() {
    static const Bytes b = hextileUpdate();
    return b;
}

void BM_OwnClientRaw(benchmark::State &state) {
    ownClient(state, raw());
}
void BM_OwnClientHextile(benchmark::State &state) {
    ownClient(state, hextile());
}
// Wall time is used because an iteration may wait on the socket, which CPU time of this thread
// would not show.
BENCHMARK(BM_OwnClientRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnClientHextile)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QP_HAVE_LIBVNC
void quiet(const char *, ...) {}

void libvncClient(benchmark::State &state, const Bytes &update) {
    Server server(update);
    // Eight bits per sample, three samples and four bytes per pixel, to match the 32-bit pixels
    // sent.
    rfbClient *client = rfbGetClient(8, 3, 4);
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = server.port();
    rfbClientLog = rfbClientErr = quiet;
    int argc = 0;
    if (!rfbInitClient(client, &argc, nullptr)) {
        state.SkipWithError("libvncclient could not connect");
        return;
    }
    for (auto _ : state)
        if (!HandleRFBServerMessage(client)) state.SkipWithError("libvncclient failed");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(update.size()));
    rfbClientCleanup(client);
}
void BM_LibVncClientRaw(benchmark::State &state) {
    libvncClient(state, raw());
}
void BM_LibVncClientHextile(benchmark::State &state) {
    libvncClient(state, hextile());
}
BENCHMARK(BM_LibVncClientRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibVncClientHextile)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
