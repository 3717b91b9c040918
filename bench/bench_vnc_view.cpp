// A remote screen that changes 30 times a second, shown by the engine (a "vnc:" address, QPL_
// calls) on each road a deliverable takes to the screen, and in the same rounds by a small viewer
// built on Debian's libvncclient. Each reports the distinct frames the viewer showed per second
// (a marker tile changes colour with every change) and the CPU the viewer's process spent per
// second (the server runs in a process of its own). With GTK the engine is compiled in, as the
// desktop program has it, so that its frame publisher is one of the roads; without, the program
// is a host of libqplib.so.
//
// The server is this program started with --rfb-server: RFB 3.8 without security, 1280 x 1024,
// 32 bits per pixel in the format the client sets, Hextile only. A 320 x 240 area changes every
// 33 ms (raw, plain and subrectangle tiles, as a desktop's moving parts); an incremental request
// is answered with that area once it changed, a full one with the whole screen.
#include "road_host.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#ifdef QP_HAVE_LIBVNC
#include <rfb/rfbclient.h>
#endif
#ifdef QP_VNC_VIEW_DESKTOP
#include "desktop/frame_publisher.h"
#include "graphics/view.h"

#include <cairo.h>
#include <glib.h>
#endif

extern char **environ;

namespace {

constexpr int kW = 1280, kH = 1024;
constexpr int kAreaX = 480, kAreaY = 384, kAreaW = 320, kAreaH = 240; // multiples of 16
// QP_VNC_VIEW_ROUNDS and QP_VNC_VIEW_ONLY=engine|libvnc narrow a run (profiling).
const int kRounds = std::getenv("QP_VNC_VIEW_ROUNDS") ? std::atoi(std::getenv("QP_VNC_VIEW_ROUNDS")) : 5;
// QP_VNC_VIEW_SECONDS: a longer measuring window (a profile of the steady state).
const double kWindowS = std::getenv("QP_VNC_VIEW_SECONDS") ? std::atof(std::getenv("QP_VNC_VIEW_SECONDS")) : 3.0;
constexpr double kWarmS = 1.0;
// The host's poll interval (QP_VNC_VIEW_POLL_MS): 5 ms by default, more often than a display shows.
const int kPollMs = std::getenv("QP_VNC_VIEW_POLL_MS") ? std::atoi(std::getenv("QP_VNC_VIEW_POLL_MS")) : 5;

// ---- The server ----------------------------------------------------------------------------------
using Bytes = std::vector<uint8_t>;

struct Format {
    int rs = 16, gs = 8, bs = 0;
};

void be16(Bytes &b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void be32(Bytes &b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
void px(Bytes &b, const Format &f, uint32_t rgb) {
    const uint32_t v = ((rgb >> 16) & 255) << f.rs | ((rgb >> 8) & 255) << f.gs | (rgb & 255) << f.bs;
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
uint32_t hashColour(uint32_t a, uint32_t b) {
    return ((a * 2654435761u) ^ (b * 40503u + 0x9E3779B9u)) & 0xFFFFFF;
}

// One 16 x 16 tile of the changing area, or of the still background.
void tile(Bytes &b, const Format &f, int tx, int ty, uint32_t frame) {
    const bool area = tx >= kAreaX && tx < kAreaX + kAreaW && ty >= kAreaY && ty < kAreaY + kAreaH;
    if (!area) {
        b.push_back(2);
        px(b, f, 0x3A6EA5);
        return;
    }
    const uint32_t n = uint32_t((ty / 16) * 1000 + tx / 16);
    if (tx == kAreaX && ty == kAreaY) { // the marker: one colour per change
        b.push_back(2);
        px(b, f, hashColour(frame, 7) | 0x010101);
        return;
    }
    switch ((n + frame) % 3) {
    case 0:
        b.push_back(1);
        for (int i = 0; i < 256; i++) px(b, f, hashColour(n * 256 + uint32_t(i), frame));
        break;
    case 1:
        b.push_back(2);
        px(b, f, hashColour(n, frame));
        break;
    default:
        b.push_back(2 | 8 | 16);
        px(b, f, 0xC0C0C0);
        b.push_back(4);
        for (int i = 0; i < 4; i++) {
            px(b, f, hashColour(n + uint32_t(i), frame));
            b.push_back(uint8_t((i * 3) << 4 | (i * 2)));
            b.push_back(0x52);
        }
    }
}

Bytes update(const Format &f, int x, int y, int w, int h, uint32_t frame) {
    Bytes b{0, 0};
    be16(b, 1);
    be16(b, unsigned(x)), be16(b, unsigned(y)), be16(b, unsigned(w)), be16(b, unsigned(h));
    be32(b, 5);
    for (int ty = y; ty < y + h; ty += 16)
        for (int tx = x; tx < x + w; tx += 16) tile(b, f, tx, ty, frame);
    return b;
}

bool sendAll(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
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

void serveClient(int c) {
    const int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t buf[64];
    Bytes init;
    be16(init, kW), be16(init, kH);
    const uint8_t format[16] = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    init.insert(init.end(), format, format + 16);
    be32(init, 5);
    init.insert(init.end(), {'b', 'e', 'n', 'c', 'h'});
    const uint8_t security[2] = {1, 1}, ok[4] = {0, 0, 0, 0};
    if (!sendAll(c, reinterpret_cast<const uint8_t *>("RFB 003.008\n"), 12) || !recvAll(c, buf, 12) ||
        !sendAll(c, security, 2) || !recvAll(c, buf, 1) || !sendAll(c, ok, 4) || !recvAll(c, buf, 1) ||
        !sendAll(c, init.data(), init.size()))
        return;
    Format f;
    Bytes in;
    bool wantFull = false, wantChange = false;
    uint32_t frame = 0, sent = ~0u;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frame = uint32_t(t * 30.0);
        const double next = (frame + 1) / 30.0;
        pollfd p{c, POLLIN, 0};
        const int ms = std::max(0, int((next - t) * 1000.0) + 1);
        if (poll(&p, 1, wantFull || (wantChange && sent != frame) ? 0 : ms) < 0) return;
        if (p.revents & POLLIN) {
            uint8_t chunk[4096];
            ssize_t r = recv(c, chunk, sizeof chunk, 0);
            if (r <= 0) return;
            in.insert(in.end(), chunk, chunk + r);
            // Whole client messages only; a part waits for its rest.
            size_t pos = 0;
            for (;;) {
                const size_t left = in.size() - pos;
                if (left < 1) break;
                const uint8_t *m = in.data() + pos;
                size_t len = 0;
                switch (m[0]) {
                case 0: len = 20; break;
                case 2: len = left >= 4 ? 4 + 4 * size_t(m[2] << 8 | m[3]) : 4; break;
                case 3: len = 10; break;
                case 4: len = 8; break;
                case 5: len = 6; break;
                case 6: len = left >= 8 ? 8 + (size_t(m[4]) << 24 | size_t(m[5]) << 16 | size_t(m[6]) << 8 | m[7]) : 8; break;
                default: return; // nothing else is spoken here
                }
                if (left < len) break;
                if (m[0] == 0) f = Format{m[14], m[15], m[16]};
                if (m[0] == 3) (m[1] ? wantChange : wantFull) = true;
                pos += len;
            }
            in.erase(in.begin(), in.begin() + long(pos));
        }
        Bytes out;
        if (wantFull) {
            out = update(f, 0, 0, kW, kH, frame);
            wantFull = wantChange = false;
            sent = frame;
        } else if (wantChange && sent != frame) {
            out = update(f, kAreaX, kAreaY, kAreaW, kAreaH, frame);
            wantChange = false;
            sent = frame;
        }
        if (!out.empty() && !sendAll(c, out.data(), out.size())) return;
    }
}

int runServer() {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(l, 4) != 0) return 1;
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr *>(&a), &len);
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    for (;;) {
        int c = accept(l, nullptr, nullptr);
        if (c < 0) return 0;
        serveClient(c);
        close(c);
    }
}

// The server process: started once, ended by its id.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    bool start() {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        char self[] = "/proc/self/exe", flag[] = "--rfb-server";
        char *argv[] = {self, flag, nullptr};
        const int rc = posix_spawn(&pid, self, &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            return false;
        }
        char line[32] = {};
        const ssize_t n = read(out[0], line, sizeof line - 1);
        close(out[0]);
        port = n > 0 ? std::atoi(line) : 0;
        return port > 0;
    }
    ~ServerProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// ---- The two viewers --------------------------------------------------------------------------------
struct Round {
    double framesPerS = 0, cpuMsPerS = 0;
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The roads by which the deliverables take the engine's frames.
enum class Road {
    Poll,      // a host asking QPL_update every kPollMs (5 ms by default), surface version 2
    Control,   // the control: QPL_update every 20 ms into the image it keeps, between
               // QPL_onBeginDrawing and QPL_onEndDrawing
    Publisher, // the desktop program: the engine's present hook copies the frame into the window
               // image and wakes the main loop, which paints it (as its draw handler does)
};
constexpr const char *kRoadNames[] = {"poll", "control", "desktop"};

// Starts the engine on the server's screen.
void startEngine(int port, const std::string &folder) {
    QPL_setWorkingDir(folder.c_str());
    QPL_init(0);
    QPL_setURL(("vnc://127.0.0.1:" + std::to_string(port) + "/32").c_str());
    QPL_start();
}
void stopEngine(const std::string &folder) {
    QPL_close();
    QPL_uninit();
    std::filesystem::remove_all(folder);
}

// The measuring window: a warm-up, then frames and CPU over kWindowS.
struct Window {
    double begin = now(), t0 = 0, cpu0 = 0;
    bool measuring = false;
    int changes = 0;
    uint32_t last = 0;
    void marker(uint32_t m) {
        m &= 0xFFFFFF;
        if (m != last) ++changes, last = m;
    }
    // false once the window is over (r filled).
    bool tick(Round &r) {
        const double t = now();
        if (!measuring && t - begin >= kWarmS) {
            measuring = true;
            changes = 0;
            cpu0 = road::processCpuMs();
            t0 = t;
        }
        if (measuring && t - t0 >= kWindowS) {
            r.framesPerS = changes / (t - t0);
            r.cpuMsPerS = (road::processCpuMs() - cpu0) / (t - t0);
            return false;
        }
        return true;
    }
};

// A host polling QPL_update: the bench's own fast poll or the control's timer. Both paint into an
// image they keep (surface version 2: only what changed is copied, as the peer's viewer copies
// only the updated rectangles into its window).
Round pollingRound(int port, Road road) {
    Round r;
    const std::string folder = road::scratchFolder();
    std::vector<uint32_t> pixels(size_t(kW) * kH);
    QPL_Status status{};
    status.version = 20;
    startEngine(port, folder);
    const bool control = road == Road::Control;
    const int pollMs = control ? 20 : kPollMs;
    Window win;
    while (win.tick(r)) {
        const int code = QPL_update(&status);
        if (code == QPL_UPDATE_PAINT || code == QPL_UPDATE_RESIZE) {
            QPL_Surface s{2, kW, kH, kW * 4, pixels.data()};
            if (control) QPL_onBeginDrawing();
            if (QPL_paint(&s, kW, kH)) win.marker(pixels[size_t(kAreaY + 4) * kW + kAreaX + 4]);
            if (control) QPL_onEndDrawing();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    stopEngine(folder);
    return r;
}

#ifdef QP_VNC_VIEW_DESKTOP
// The desktop program's road without a display: the frame publisher bound without a widget, its
// present hook wrapped so that each frame wakes this thread's main loop as the widget's redraw
// would, and the draw handler's FP_draw painting into an image of the view's size (GTK's window
// buffer stands in).
std::atomic<int> g_drawPending{0};
struct DesktopDraw {
    cairo_surface_t *target = nullptr;
    cairo_t *cr = nullptr;
    Window *win = nullptr;
};
DesktopDraw g_desktop;

gboolean drawOnMain(gpointer) {
    g_drawPending = 0;
    // As the widget's redraw: a new size draws everything, a frame only the part that changed
    // (GTK clips the draw handler to the area asked for).
    int x = 0, y = 0, w = 0, h = 0;
    const bool resized = FP_takeSize(&w, &h);
    const bool part = !resized && FP_takeDamage(&x, &y, &w, &h);
    int iw = 0, ih = 0;
    FP_size(&iw, &ih);
    if (iw != kW || ih != kH) return G_SOURCE_REMOVE;
    if (!g_desktop.cr) {
        g_desktop.target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, iw, ih);
        g_desktop.cr = cairo_create(g_desktop.target);
    }
    cairo_save(g_desktop.cr);
    if (part) {
        cairo_rectangle(g_desktop.cr, x, y, w, h);
        cairo_clip(g_desktop.cr);
    }
    const int drawn = FP_draw(g_desktop.cr, 0xFFFFFF);
    cairo_restore(g_desktop.cr);
    if (drawn) {
        cairo_surface_flush(g_desktop.target);
        const auto *px = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(g_desktop.target));
        const size_t stride = size_t(cairo_image_surface_get_stride(g_desktop.target)) / 4;
        g_desktop.win->marker(px[size_t(kAreaY + 4) * stride + kAreaX + 4]);
    }
    return G_SOURCE_REMOVE;
}

void presentAndWake() {
    FP_present();
    if (!g_drawPending.exchange(1)) g_idle_add_full(G_PRIORITY_DEFAULT, drawOnMain, nullptr, nullptr);
}

Round publisherRound(int port) {
    Round r;
    const std::string folder = road::scratchFolder();
    Window win;
    g_desktop.win = &win;
    FP_bind(nullptr);
    GW_setPresentHook(presentAndWake);
    startEngine(port, folder);
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    struct Check {
        Window *win;
        Round *r;
        GMainLoop *loop;
    } check{&win, &r, loop};
    g_timeout_add(100, [](gpointer p) -> gboolean {
        auto *c = static_cast<Check *>(p);
        if (c->win->tick(*c->r)) return G_SOURCE_CONTINUE;
        g_main_loop_quit(c->loop);
        return G_SOURCE_REMOVE;
    }, &check);
    g_main_loop_run(loop);
    FP_unbind();
    stopEngine(folder);
    while (g_main_context_iteration(nullptr, FALSE)) {} // a wake-up still queued
    g_main_loop_unref(loop);
    if (g_desktop.cr) cairo_destroy(g_desktop.cr), cairo_surface_destroy(g_desktop.target);
    g_desktop = DesktopDraw{};
    return r;
}
#endif

Round engineRound(int port, Road road) {
#ifdef QP_VNC_VIEW_DESKTOP
    if (road == Road::Publisher) return publisherRound(port);
#endif
    return pollingRound(port, road);
}

#ifdef QP_HAVE_LIBVNC
void quiet(const char *, ...) {}

// The window of the libvncclient viewer: each updated rectangle is copied there, as a viewer
// hands it to its display.
std::vector<uint32_t> g_window(size_t(kW) * kH);
Window *g_peerWin = nullptr;

void gotUpdate(rfbClient *client, int x, int y, int w, int h) {
    const uint32_t *fb = reinterpret_cast<const uint32_t *>(client->frameBuffer);
    for (int row = y; row < y + h; row++)
        std::memcpy(&g_window[size_t(row) * kW + x], fb + size_t(row) * client->width + x, size_t(w) * 4);
}
void finishedUpdate(rfbClient *) {
    g_peerWin->marker(g_window[size_t(kAreaY + 4) * kW + kAreaX + 4]);
}

Round libvncRound(int port) {
    Round r;
    rfbClientLog = rfbClientErr = quiet;
    rfbClient *client = rfbGetClient(8, 3, 4);
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = port;
    client->appData.encodingsString = strdup("hextile raw");
    client->GotFrameBufferUpdate = gotUpdate;
    client->FinishedFrameBufferUpdate = finishedUpdate;
    int argc = 0;
    if (!rfbInitClient(client, &argc, nullptr)) return r; // it frees the client itself
    Window win;
    g_peerWin = &win;
    while (win.tick(r)) {
        const int n = WaitForMessage(client, 50000);
        if (n < 0 || (n > 0 && !HandleRFBServerMessage(client))) break;
    }
    rfbClientCleanup(client);
    return r;
}
#endif

// Each round runs every road and then the peer, one after the other; QP_VNC_VIEW_ONLY names one
// road (poll, control, desktop; engine for all three) or libvnc.
void BM_RemoteScreen30PerSecond(benchmark::State &state) {
    ServerProcess server;
    if (!server.start()) {
        state.SkipWithError("the RFB server did not start");
        return;
    }
    const char *only = std::getenv("QP_VNC_VIEW_ONLY");
    auto chosen = [only](const char *name, bool engine) {
        return !only || std::strcmp(only, name) == 0 || (engine && std::strcmp(only, "engine") == 0);
    };
    std::vector<Road> roads{Road::Poll, Road::Control};
#ifdef QP_VNC_VIEW_DESKTOP
    roads.push_back(Road::Publisher);
#endif
    std::vector<double> ownF[3], ownC[3], peerF, peerC;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; i++) {
            for (Road road : roads) {
                const int k = int(road);
                if (!chosen(kRoadNames[k], true)) continue;
                const Round o = engineRound(server.port, road);
                ownF[k].push_back(o.framesPerS), ownC[k].push_back(o.cpuMsPerS);
            }
#ifdef QP_HAVE_LIBVNC
            if (chosen("libvnc", false)) {
                const Round p = libvncRound(server.port);
                peerF.push_back(p.framesPerS), peerC.push_back(p.cpuMsPerS);
            }
#endif
        }
    }
    const double peer = road::median(peerC);
    for (Road road : roads) {
        const int k = int(road);
        if (ownC[k].empty()) continue;
        const std::string name = kRoadNames[k];
        state.counters[name + "_frames_per_s"] = road::median(ownF[k]);
        state.counters[name + "_cpu_ms_per_s"] = road::median(ownC[k]);
        if (!peerC.empty()) state.counters[name + "_cpu_ratio"] = road::median(ownC[k]) / std::max(peer, 1e-9);
    }
    if (!peerF.empty()) {
        state.counters["libvnc_frames_per_s"] = road::median(peerF);
        state.counters["libvnc_cpu_ms_per_s"] = peer;
    }
}
BENCHMARK(BM_RemoteScreen30PerSecond)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--rfb-server") == 0) return runServer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
