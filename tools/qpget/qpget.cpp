// qpget: fetches a URL through the engine's own HTTP client and prints the status, the response
// head and the body length: the first thing to run to see whether a controller answers.
//
//   qpget [-v] [-I] [-u user[:password]] [-n count] [-o file] [-1] http://host[:port]/path
//
// -v echoes the engine's log (requests, connects) on standard error, -I sends HEAD, -u gives
// credentials for a Basic or Digest challenge (asked for on the terminal when the password is
// left out; a user part of the address gives them alike when -u does not), -n repeats the request on the kept connection, -o writes the body to a file,
// -1 speaks HTTP/1.0 without keep-alive. An https:// address is refused: this client never
// sends it in clear.
#include "comm/http.h"
#include "comm/sockets.h"
#include "engine/urls.h"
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
                "  -u user[:password]  credentials for a protected page (Basic or Digest); without\n"
                "                      -u, those of the address's user part (http://user:pw@host/)\n"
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

// Why a request got no status, in the words of the client's failure and the socket's last error.
std::string failure(int status, const char *host) {
    const int err = SOCK_lastError();
    std::string why;
    switch (status) {
    case HTTP_ERR_CONNECT:
        switch (err) {
        case SOCK_ERR_CONNREFUSED: why = std::string("connection refused: nothing listens at ") + host; break;
        case SOCK_ERR_TIMEDOUT: why = std::string("no answer from ") + host + " within the connect time-out"; break;
        case SOCK_ERR_RESOLVE: why = std::string("the host name of ") + host + " could not be resolved"; break;
        case SOCK_ERR_NETUNREACH: why = "the network is unreachable"; break;
        case SOCK_ERR_HOSTUNREACH: why = std::string(host) + " is unreachable"; break;
        case SOCK_ERR_PROXY:
            why = "a proxy is set (http_proxy), which this client does not use; the viewer's setting "
                  "mfc_http_en 3 goes through it";
            break;
        default: why = std::string("no connection to ") + host + " (error " + std::to_string(err) + ")"; break;
        }
        break;
    case HTTP_ERR_SEND: why = "the request could not be sent"; break;
    case HTTP_ERR_SHORT: why = "the body was shorter than announced, or stopped arriving"; break;
    case HTTP_ERR_TOO_LARGE: why = "the reply is larger than the client's buffer, or has no end"; break;
    case HTTP_ERR_REFUSED: why = "the request was not sent: it does not fit"; break;
    case HTTP_ERR_NO_STATUS: why = "the reply has no status line"; break;
    default: why = "the connection broke, or no reply came within the receive time-out"; break;
    }
    return why + " (" + std::to_string(status) + ")";
}

// Whether the host the client read from url (the engine's one reading of an authority) may be
// named and connected to: not where it may be a part of a password ("adm:pw" of
// "http://adm:pw/x@plc/").
bool hostMayBeNamed(const char *url) {
    URL_Authority parts;
    return URL_splitAuthority(url, &parts) && URL_hostMayBeNamed(url, parts.host, parts.hostEnd) != 0;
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
    // A user part of the address gives the credentials as -u would (-u wins).
    std::string fromUrl;
    URL_Authority parts;
    if (!credentials && STR_startsWithNoCase("http://", url) && URL_splitAuthority(url, &parts) && parts.user) {
        fromUrl.assign(url + parts.start, parts.host - 1 - parts.start);
        credentials = fromUrl.c_str();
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
        std::fill(c.begin(), c.end(), '\0');
        std::fill(fromUrl.begin(), fromUrl.end(), '\0');
    }

    char host[128], path[2048];
    int kind = HTTP_splitUrl(url, host, sizeof host, path, sizeof path);
    if (kind == HTTP_ERR_HTTPS) {
        std::fprintf(stderr, "qpget: https:// is not sent by the own client (it never sends https in clear)\n");
        return 3;
    }
    // Lines name the address as the one rule of what may be shown has it.
    char shownUrl[2100];
    LOG_redactUrl(url, shownUrl, sizeof shownUrl);
    if (kind != 1) {
        std::fprintf(stderr, "qpget: not an http:// URL: %s\n", shownUrl);
        return 2;
    }
    if (!hostMayBeNamed(url)) {
        std::fprintf(stderr, "qpget: no host to connect to in %s\n", shownUrl);
        return 4;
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
        std::fprintf(stderr, "qpget: request failed: %s\n", failure(status, host).c_str());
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
