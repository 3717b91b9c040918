// qpget: fetches a URL through the engine's own HTTP client and prints the status, the response
// head and the body length: the first thing to run to see whether a controller answers.
//
//   qpget [-v] [-I] [-u user[:password]] [-n count] [-o file] [-1] http://host[:port]/path
//
// -v echoes the engine's log (requests, connects) on standard error, -I sends HEAD, -u gives
// credentials for a Basic or Digest challenge (asked for on the terminal when the password is
// left out), -n repeats the request on the kept connection, -o writes the body to a file,
// -1 speaks HTTP/1.0 without keep-alive. An https:// address is refused: this client never
// sends it in clear.
#include "comm/http.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int usage(const char *self) {
    std::fprintf(stderr, "usage: %s [-v] [-I] [-u user[:password]] [-n count] [-o file] [-1] http://host[:port]/path\n",
                 self);
    std::fprintf(stderr, "Try '%s --help'.\n", self);
    return 2;
}

int help() {
    std::printf("usage: qpget [options] http://host[:port]/path\n"
                "Fetches the address through the Quillpane engine's own HTTP client and prints the\n"
                "status, the response head and the body's length.\n"
                "\n"
                "  -u user[:password]  credentials for a protected page (Basic or Digest)\n"
                "  -I                  a HEAD request\n"
                "  -n count            the request count times on one kept connection, timed\n"
                "  -o file             the body into file\n"
                "  -1                  HTTP/1.0 without keep-alive\n"
                "  -v                  the client's log on standard output\n"
                "  --help              this text\n"
                "\n"
                "Exit codes: 0 a status of 2xx or 3xx, 1 another status or none, 2 a wrong argument,\n"
                "3 an https:// address (this client never sends one), 4 a host that cannot be resolved.\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const char *url = nullptr, *out = nullptr, *credentials = nullptr;
    bool verbose = false, head = false, old = false;
    int count = 1;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return help();
        else if (!std::strcmp(argv[i], "-v")) verbose = true;
        else if (!std::strcmp(argv[i], "-I")) head = true;
        else if (!std::strcmp(argv[i], "-1")) old = true;
        else if (!std::strcmp(argv[i], "-u") && i + 1 < argc) credentials = argv[++i];
        else if (!std::strcmp(argv[i], "-o") && i + 1 < argc) out = argv[++i];
        else if (!std::strcmp(argv[i], "-n") && i + 1 < argc) count = std::atoi(argv[++i]);
        else if (argv[i][0] != '-' && !url) url = argv[i];
        else return usage(argv[0]);
    }
    if (!url || count < 1) return usage(argv[0]);

    QP_Settings = CFG_Settings{};
    QP_Settings.mark = CFG_SETTINGS_MARK;
    QP_Settings.keep_alive = old ? 0 : 1;
    QP_Settings.http_version = old ? 0 : 1;
    if (verbose) {
        QP_Settings.debug_level = 2;
        LOG_setVerbose(1);
        LOG_setStarted(1);
    }
    if (credentials) {
        std::string c = credentials;
        size_t colon = c.find(':');
        std::string user = c.substr(0, colon), pass;
        if (colon != std::string::npos) {
            pass = c.substr(colon + 1);
        } else {
            const char *typed = getpass("Password: ");
            pass = typed ? typed : "";
        }
        STR_copy(QP_Settings.http_user, user.c_str(), sizeof QP_Settings.http_user);
        STR_copy(QP_Settings.http_pass, pass.c_str(), sizeof QP_Settings.http_pass);
        std::fill(pass.begin(), pass.end(), '\0');
    }

    char host[128], path[2048];
    int kind = HTTP_splitUrl(url, host, sizeof host, path, sizeof path);
    if (kind == HTTP_ERR_HTTPS) {
        std::fprintf(stderr, "qpget: https:// is not sent by the own client (it never sends https in clear)\n");
        return 3;
    }
    if (kind != 1) {
        std::fprintf(stderr, "qpget: not an http:// URL: %s\n", url);
        return 2;
    }
    if (!HTTP_setTargetHost(host)) {
        std::fprintf(stderr, "qpget: cannot resolve %s\n", host);
        return 4;
    }
    int status = 0;
    auto start = std::chrono::steady_clock::now();
    HTTP_Exchange x;
    for (int i = 0; i < count; i++) {
        x = HTTP_Exchange{};
        x.method = head ? "HEAD" : "GET";
        x.path = path;
        status = HTTP_request(&x);
        if (status <= 0) break;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status <= 0) {
        std::fprintf(stderr, "qpget: request failed: %d\n", status);
        return 1;
    }
    // The head as the server sent it: one line per header.
    std::fputs(x.head ? x.head : "", stdout);
    if (x.head && x.headLength > 0 && x.head[std::strlen(x.head) - 1] != '\n') std::fputc('\n', stdout);
    const HttpResponseInfo *r = HTTP_lastResponse();
    std::printf("-- status %d, HTTP/%d.%d, body %d bytes%s, keep-alive %d", status, r->version / 100, r->version % 100,
                x.bodyLength, r->gzip ? " (decoded from gzip)" : "", r->keepAlive);
    if (count > 1) std::printf(", %d requests in %.1f ms", count, ms);
    std::printf("\n");
    if (out) {
        FILE *f = std::fopen(out, "wb");
        if (!f || std::fwrite(x.bodyOut, 1, size_t(x.bodyLength), f) != size_t(x.bodyLength)) {
            std::fprintf(stderr, "qpget: cannot write %s\n", out);
            if (f) std::fclose(f);
            return 1;
        }
        std::fclose(f);
    }
    return status >= 200 && status < 400 ? 0 : 1;
}
