// Click to controller write, end to end through the library: the simulated controller serves the
// demo project and its values on loopback, a host opens its start page over HTTP and clicks the
// pump's button; the time runs from the click until the controller holds the written value.
// Both request paths (libcurl and the own client). The controller is asked over its control
// address, which adds about a millisecond of its own to each figure.
#include "qplib.h"

#include "bench_net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using qpb::freePort;

namespace {

constexpr int kClicks = 30;

// One GET on a new connection; the body ("" when nothing came).
std::string get(int port, const std::string &path) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string text;
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(s, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
            char buf[4096];
            ssize_t n;
            while ((n = recv(s, buf, sizeof buf, 0)) > 0) text.append(buf, size_t(n));
        }
    }
    close(s);
    const size_t body = text.find("\r\n\r\n");
    return body == std::string::npos ? "" : text.substr(body + 4);
}

std::string controllerValue(int port, const std::string &name) {
    std::string all = "\n", key = "\n";
    all += get(port, "/__control?cmd=values");
    key += name;
    key += '=';
    const size_t at = all.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return all.substr(from, all.find('\n', from) - from);
}

std::string engineValue(const char *name) {
    char out[256] = "";
    QPL_read(name, out, sizeof out, 1);
    return out;
}

// Polls the engine until pred holds or about ten seconds passed.
template <typename Pred> bool waitFor(Pred pred) {
    QPL_Status status{};
    status.version = 20;
    for (int i = 0; i < 20000; i++) {
        QPL_update(&status);
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Clicks the pump's button kClicks times on a fresh engine; prints the latencies. false when a
// click was lost.
bool run(const char *label, const char *mfcHttp, int port, const std::string &dir) {
    const std::string folder = dir + "/" + label;
    std::system(("mkdir -p '" + folder + "'").c_str());
    FILE *f = std::fopen((folder + "/qplib.xml").c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<uQuill>\r\n"
                    "  <version>148</version>\r\n  <mfc_http_en>%s</mfc_http_en>\r\n</uQuill>\r\n", mfcHttp);
    std::fclose(f);
    QPL_setWorkingDir((folder + "/").c_str());
    if (QPL_init(0) != 1) return false;
    QPL_onSize(800, 480);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Start.html";
    QPL_setURL(url.c_str());
    QPL_start();
    std::vector<double> ms;
    for (int i = 0; i < kClicks; i++) {
        get(port, "/__control?cmd=set&name=Pump&value=0");
        if (!waitFor([] { return engineValue("Pump") == "0"; })) break;
        const auto t0 = std::chrono::steady_clock::now();
        QPL_mouseDown(700, 225);
        QPL_mouseUp(700, 225);
        if (!waitFor([port] { return controllerValue(port, "Pump") == "1"; })) break;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // The engine sees its own write come back before the next click.
        waitFor([] { return engineValue("Pump") == "1"; });
    }
    QPL_setWndHandle(0);
    QPL_close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QPL_uninit();
    if (ms.size() != size_t(kClicks)) {
        std::printf("  %-11s %zu of %d clicks reached the controller\n", label, ms.size(), kClicks);
        return false;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-11s click to controller write: median %6.2f ms, fastest %6.2f ms, slowest %6.2f ms\n", label,
                ms[ms.size() / 2], ms.front(), ms.back());
    return true;
}

} // namespace

int main() {
    const std::string source = QP_SOURCE_DIR;
    char dirTemplate[] = "/tmp/qpbench_click.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;
    const int port = freePort();
    std::string script = source + "/tests/peers/controller/controller.py", root = source + "/examples/demo",
                values = root + "/values.txt", portText = std::to_string(port);
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    char *args[] = {const_cast<char *>(python), script.data(), const_cast<char *>("--root"), root.data(),
                    const_cast<char *>("--values"), values.data(), const_cast<char *>("--port"), portText.data(),
                    nullptr};
    pid_t server = -1;
    posix_spawn_file_actions_t quiet; // the port line it prints is not ours to show
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server, python, &quiet, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return 1;
    for (int i = 0; i < 500 && get(port, "/__control?cmd=requests").empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::printf("bench_cgi_click: the demo's pump button, %d clicks per path, page period 200 ms\n", kClicks);
    bool ok = run("libcurl", "3", port, dir) && run("own-client", "0", port, dir);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    return ok ? 0 : 1;
}
