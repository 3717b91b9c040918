// qphost: a plain host of libqplib.so. It runs the engine on an address,
// answers the engine's value reads from a name=value table (and prints its
// writes), polls QPL_update every 20 ms as the control does, paints into its
// own surface and writes the view as a PNG once the page has shown its first
// frame and the given number of further polls have passed. A page that does
// not load is reported with the engine's error code and its reason (the
// headline and detail of its failed-load screen), and the picture shows that
// screen.
//
//   qphost [options] ADDRESS        (qphost --help lists them)
//
// Exit codes: 0 the page was shown; 1 it did not load (or no frame came in
// time); 2 a wrong argument; 3 the picture could not be written; 128 + the
// signal after SIGINT or SIGTERM (the picture is written first).
#include "foundation/address_mask.h"
#include "foundation/url_authority.h"
#include "qpl_addresses.h"
#include "qplib.h"

#include <fontconfig/fontconfig.h>
#include <png.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine calls the value callbacks on its own thread.
std::mutex g_valuesMutex;
std::map<std::string, std::string> g_values;

int readVal(const char *name, char *value, int size) {
    if (!name || !value || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    auto it = g_values.find(name);
    if (it == g_values.end()) return 0;
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}

int writeVal(const char *name, const char *value) {
    if (!name || !value) return 0;
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    g_values[name] = value;
    std::printf("write %s=%s\n", name, value);
    std::fflush(stdout);
    return 1;
}

bool loadValues(const std::string &path) {
    std::ifstream in(path);
    if (!in) return false;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Values from the file replace those of the same name; the engine's writes of other
    // names stay.
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    for (auto &[name, value] : values) g_values[name] = value;
    return true;
}

// The values file is read again when its modification time or size changes, so that a
// script can change values while the engine runs.
struct FileStamp {
    struct timespec mtime {};
    off_t size = -1;
    bool operator!=(const FileStamp &o) const {
        return mtime.tv_sec != o.mtime.tv_sec || mtime.tv_nsec != o.mtime.tv_nsec || size != o.size;
    }
};
FileStamp stampOf(const std::string &path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        s.mtime = st.st_mtim;
        s.size = st.st_size;
    }
    return s;
}

bool writePng(const std::string &path, const std::vector<uint32_t> &pixels, int width, int height) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p =
                pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// ---- Arguments -------------------------------------------------------------------------------------------

constexpr int kPollMs = 20;
constexpr long kMaxCycles = 180000;   // one hour of polls
constexpr long kMaxTimeout = 3600;    // seconds
constexpr int kExitNotLoaded = 1, kExitUsage = 2, kExitPicture = 3, kExitWriteNotThrough = 4;
constexpr long kScreenPolls = 500;    // the wait for the failed-load screen after the failure

void printUsage(FILE *out) {
    std::fprintf(out,
                 "usage: qphost [options] ADDRESS\n"
                 "Opens ADDRESS with the Quillpane engine (libqplib.so) and writes the view as PNG.\n"
                 "\n"
                 "  --size WxH     host surface, 1x1 to 16384x16384 (default: the size of the view\n"
                 "                 the page or remote screen has, 800x600 until it is known)\n"
                 "  --values FILE  name=value lines the engine reads as process values (read again\n"
                 "                 when the file changes); the engine's writes are printed\n"
                 "  --png OUT      the picture (default view.png)\n"
                 "  --cycles N     polls of %d ms after the first frame before the picture is\n"
                 "                 taken, 1 to %ld (default 100)\n"
                 "  --click X,Y    a click at the half-way poll\n"
                 "  --timeout S    seconds to wait for the first frame, 1 to %ld (default 30)\n"
                 "  --verbose      echo the engine's log on standard output\n"
                 "  --version      the library's version\n"
                 "  --help         this text\n"
                 "\n"
                 "Addresses this build opens:\n",
                 kPollMs, kMaxCycles, kMaxTimeout);
    for (const QPL_AddressKind &k : QPL_ADDRESS_KINDS)
        if (k.served) std::fprintf(out, "  %-46s %s\n", k.example, k.what);
    bool header = false;
    for (const QPL_AddressKind &k : QPL_ADDRESS_KINDS) {
        if (k.served) continue;
        if (!header) std::fprintf(out, "Not served by this build yet:\n");
        header = true;
        std::fprintf(out, "  %-46s %s\n", k.example, k.what);
    }
    std::fprintf(out,
                 "\n"
                 "Exit codes: 0 the page was shown, 1 it did not load, 2 a wrong argument, 3 the\n"
                 "picture could not be written, 4 the page was shown but a write to the controller\n"
                 "(the click's) did not get through: refused, not sent, or sent and not answered.\n"
                 "The engine keeps its settings in qplib.xml in the current folder; while its\n"
                 "debug_level is not 0 it logs into qplib_log.txt there.\n");
}

// The address as the engine's failed-load screen names it: without a remote screen's password
// (its third part, which the engine takes out of every "vnc:" address it is given), and by the one
// rule of what may be shown (a password of a user part or of the query as "***").
std::string shownAddress(const std::string &address) {
    std::string held = address;
    if (held.size() >= 4 && strncasecmp(held.c_str(), "vnc:", 4) == 0) {
        const size_t password = URL_vncPasswordStart(std::string_view(held).substr(4));
        if (password != std::string_view::npos) held.resize(4 + password - 1);
    }
    return MASK_text(held);
}

// An argument may be an address: it is named as the screen would name it.
int badArgument(const char *what, const char *value) {
    if (value) std::fprintf(stderr, "qphost: %s (got '%s')\n", what, shownAddress(value).c_str());
    else std::fprintf(stderr, "qphost: %s\n", what);
    std::fprintf(stderr, "Try 'qphost --help'.\n");
    return kExitUsage;
}

// A whole decimal number within [lo, hi]; nothing else in the text.
bool parseLong(const char *text, long lo, long hi, long *out) {
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Two whole numbers separated by sep, each within [lo, hi].
bool parsePair(const char *text, char sep, long lo, long hi, long *a, long *b) {
    const char *mid = std::strchr(text, sep);
    if (!mid) return false;
    const std::string first(text, mid);
    return parseLong(first.c_str(), lo, hi, a) && parseLong(mid + 1, lo, hi, b);
}

// Without --size the surface starts at this size and takes the view's once the page has one.
constexpr int kFirstWidth = 800, kFirstHeight = 600;

struct Options {
    int width = 0, height = 0, clickX = -1, clickY = -1; // 0: the view's size
    long cycles = 100, timeout = 30;
    bool verbose = false;
    std::string valuesFile, pngPath = "view.png", address;
};

// 0 when the arguments are good; else the exit code (after --help or --version, 0 through done).
int parseArguments(int argc, char **argv, Options &o, bool &done) {
    done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool takesValue =
            a == "--size" || a == "--values" || a == "--png" || a == "--cycles" || a == "--click" || a == "--timeout";
        if (takesValue && !value) return badArgument((a + " wants a value").c_str(), nullptr);
        if (takesValue) ++i;
        long x = 0, y = 0;
        if (a == "--help" || a == "-h") {
            printUsage(stdout);
            done = true;
            return 0;
        } else if (a == "--version") {
            std::printf("qphost, Quillpane engine libqplib.so version %d\n", QPL_getLibVersion());
            done = true;
            return 0;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else if (a == "--size") {
            if (!parsePair(value, 'x', 1, 16384, &x, &y))
                return badArgument("--size wants WIDTHxHEIGHT, each 1 to 16384", value);
            o.width = int(x), o.height = int(y);
        } else if (a == "--values") {
            struct stat st {};
            if (::stat(value, &st) != 0) return badArgument("--values: no such file", value);
            if (!S_ISREG(st.st_mode)) return badArgument("--values wants a file of name=value lines", value);
            if (::access(value, R_OK) != 0) return badArgument("--values: the file cannot be read", value);
            o.valuesFile = value;
        } else if (a == "--png") {
            if (!*value) return badArgument("--png wants a file name", value);
            std::string dir = value;
            const size_t slash = dir.rfind('/');
            dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
            struct stat st {};
            if (::stat(value, &st) == 0 && S_ISDIR(st.st_mode)) return badArgument("--png names a folder", value);
            if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return badArgument("--png: its folder does not exist", value);
            if (::access(dir.c_str(), W_OK) != 0) return badArgument("--png: its folder cannot be written", value);
            o.pngPath = value;
        } else if (a == "--cycles") {
            if (!parseLong(value, 1, kMaxCycles, &o.cycles))
                return badArgument(("--cycles wants a whole number from 1 to " + std::to_string(kMaxCycles)).c_str(),
                                   value);
        } else if (a == "--timeout") {
            if (!parseLong(value, 1, kMaxTimeout, &o.timeout))
                return badArgument(("--timeout wants seconds from 1 to " + std::to_string(kMaxTimeout)).c_str(),
                                   value);
        } else if (a == "--click") {
            if (!parsePair(value, ',', 0, 16383, &x, &y))
                return badArgument("--click wants X,Y, two whole numbers 0 or more", value);
            o.clickX = int(x), o.clickY = int(y);
        } else if (!a.empty() && a[0] == '-') {
            return badArgument("unknown option", a.c_str());
        } else if (!o.address.empty()) {
            return badArgument(("one address only, and '" + shownAddress(o.address) + "' came first").c_str(),
                               a.c_str());
        } else if (a.empty()) {
            return badArgument("the address is empty", nullptr);
        } else {
            o.address = a;
        }
    }
    if (o.address.empty()) return badArgument("no address given (for example demo-out/Start.html)", nullptr);
    if (o.width && (o.clickX >= o.width || o.clickY >= o.height))
        return badArgument("--click lies outside the surface of --size", nullptr);
    return 0;
}

// ---- Reasons ------------------------------------------------------------------------------------------

// A local address that is a host[:port] by the engine's one check, and no page name.
bool looksLikeHost(const std::string &a) {
    return a.find(".htm") == std::string::npos && URL_isHostPort(a);
}

bool endsWithNoCase(const std::string &a, const char *suffix) {
    const size_t n = std::strlen(suffix);
    if (a.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[a.size() - n + i])) != suffix[i]) return false;
    return true;
}

// Why the page did not load, as the engine says it: the line its failed-load screen and the
// desktop program's status bar give, "headline detail" (QPL_pageErrorHeadline's headline, then
// the address or the file that failed). Read while the engine runs; "" when it has none.
std::string engineReason() {
    char text[1024];
    if (QPL_read("QP_LOAD_FAILURE", text, sizeof text, 99) != 1) return "";
    return text;
}

// One line that says why the page did not load: the engine's reason (the same headline and
// detail as its screen and the desktop program's status bar), then what qphost adds about the
// address, named as the screen names it. typed: the address as given; said: the engine's reason.
std::string reason(int error, const std::string &typed, const std::string &said) {
    const std::string address = shownAddress(typed);
    auto headline = [](int code, int cause) {
        char text[64];
        return std::string(QPL_pageErrorHeadline(code, cause, text, sizeof text));
    };
    // The headline ends with '!', the detail follows it.
    const size_t mark = said.find("! ");
    const std::string detail = mark == std::string::npos ? "" : said.substr(mark + 2);
    std::string text = said.substr(0, mark == std::string::npos ? said.size() : mark + 1);
    const QPL_AddressKind *kind = QPL_addressKind(typed.c_str());
    if (!kind || !kind->served) {
        if (text.empty()) text = headline(QPL_PAGE_ERROR_INVALID, QPL_INVALID_UNSUPPORTED);
        return text + " " + address + " is not a kind of address this build opens (see --help)";
    }
    if (text.empty()) text = headline(error, 0);
    const bool local = !kind->prefix[0];
    struct stat st {};
    const bool exists = local && ::stat(typed.c_str(), &st) == 0;
    // The engine names the address as it was given (a web address without its credentials);
    // another name is a page that the start page named, which failed.
    const bool page = !detail.empty() && detail != address && detail.find("://") == std::string::npos &&
                      std::strcmp(kind->prefix, "vnc:") != 0;
    if (page && error == QPL_PAGE_ERROR_NOT_FOUND)
        return said + ": the page that the start page " + address + " names is not there";
    if (page && error == QPL_PAGE_ERROR_INVALID)
        return said + ": the start page " + address +
               " was read, but this page of it could not be (empty or damaged; --verbose shows the log)";
    if (error > QPL_PAGE_ERROR_HTTP && error < QPL_PAGE_ERROR_HTTP + 1000)
        return text + " " + address + " answered with that status";
    switch (error) {
    case QPL_PAGE_ERROR_CONNECTION:
        // A connection that timed out and one that broke give the same code: both are said.
        return text + " " + address +
               ": no answer within the time-outs (soc_contimeo_ms, soc_rcvtimeo_ms), or the connection broke "
               "before the page came";
    case QPL_PAGE_ERROR_REFUSED:
        return text + " " + address + ": nothing listens on that port";
    case QPL_PAGE_ERROR_HOST_UNKNOWN:
        return text + " " + address + ": its host name could not be resolved";
    case QPL_PAGE_ERROR_CERTIFICATE:
        // The engine names the address and why: no CA named yet, a CA file it could not read, or a
        // CA that did not sign the certificate.
        if (!detail.empty()) return said;
        return text + " " + address +
               ": name the CA that signed it in the setting https_ca_file, or its public key's pin in https_pin";
    case QPL_PAGE_ERROR_PROXY:
        return text + " " + address +
               ": a proxy is set (http_proxy), which the engine's own HTTP client does not use; the setting "
               "mfc_http_en 3 loads pages through it";
    case QPL_PAGE_ERROR_VNC_AUTH:
        return text + " " + address + " refused the password";
    case QPL_PAGE_ERROR_NOT_FOUND:
        if (local && !exists && looksLikeHost(address))
            return text + " " + address + " is no file here; a controller is opened as http://" + address +
                   "/Start.html";
        return text + " " + address;
    case QPL_PAGE_ERROR_CDS_SSL:
        return text + " " + address;
    case QPL_PAGE_ERROR_INVALID:
    default:
        if (kind->prefix[0] && detail == address && address.size() <= std::strlen(kind->prefix) + 2)
            return text + " " + address + " names no controller (for example http://192.168.0.10/Start.html)";
        if (local && exists && S_ISDIR(st.st_mode))
            return text + " " + address + " is a folder: name the start page in it (an .html file)";
        if (local && exists && endsWithNoCase(address, ".teq"))
            return text + " " + address + " is a TEQ page: open the start page (.html) that names it in MainTEQName";
        if (local && !exists && looksLikeHost(address))
            return text + " " + address + " is no file here; a controller is opened as http://" + address +
                   "/Start.html";
        if (local && !exists)
            return text + " " + address + " is no file here";
        return text + " " + address +
               " is no start page (an HTML page with the ProjectName and MainTEQName parameters)";
    }
}

std::atomic<int> g_signal{0};
void onSignal(int sig) {
    g_signal.store(sig);
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    bool done = false;
    if (const int bad = parseArguments(argc, argv, o, done); bad || done) return bad;
    if (!o.valuesFile.empty() && !loadValues(o.valuesFile)) {
        std::fprintf(stderr, "qphost: cannot read %s\n", o.valuesFile.c_str());
        return kExitUsage;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const bool fitView = o.width == 0;
    int width = fitView ? kFirstWidth : o.width, height = fitView ? kFirstHeight : o.height;
    FileStamp valuesStamp = o.valuesFile.empty() ? FileStamp{} : stampOf(o.valuesFile);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFF);
    QPL_Surface surface{1, width, height, width * 4, pixels.data()};
    // The surface takes the view's size (without --size); the engine is told, and the frames
    // count from the first one drawn at that size.
    auto resize = [&](int w, int h) {
        std::vector<uint32_t> next(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFFFFFF);
        for (int y = 0; y < std::min(h, height); ++y)
            std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * width, std::min(w, width),
                        next.begin() + static_cast<ptrdiff_t>(y) * w);
        pixels.swap(next);
        width = w, height = h;
        surface = QPL_Surface{1, w, h, w * 4, pixels.data()};
        QPL_onSize(w, h);
    };
    QPL_DataservCallbacks callbacks{100, readVal, writeVal};

    if (o.verbose) QPL_setVerbose(1);
    if (QPL_init(0) != 1) {
        std::fprintf(stderr, "qphost: the engine did not start (QPL_init failed)\n");
        return kExitNotLoaded;
    }
    QPL_setDataservCallbacks(&callbacks);
    QPL_setURL(o.address.c_str());
    QPL_onSize(width, height);
    QPL_start();

    QPL_Status status{};
    status.version = 20;
    // The picture waits for the page's first frame, or for the screen that says why it failed.
    bool shown = false, ended = false, timedOut = false, clicked = false;
    bool unsizedFrame = false; // a frame was taken before the view's size was told
    int painted = 0, error = 0;
    long after = 0;       // polls since the first frame
    long failedAt = -1;   // poll at which the engine reported the failure
    long screenAt = 0;    // poll of the first frame after it (the failed-load screen)
    std::string said;     // the engine's reason for it
    std::string view;     // the page shown
    std::set<std::string> missed; // the reasons said for pages that did not load after the first frame
    const long limit = o.timeout * 1000 / kPollMs;
    const QPL_AddressKind *kind = QPL_addressKind(o.address.c_str());
    const bool vnc = kind && std::strcmp(kind->prefix, "vnc:") == 0;
    for (long cycle = 0; !ended && !g_signal.load(); ++cycle) {
        if (!o.valuesFile.empty()) {
            const FileStamp now = stampOf(o.valuesFile);
            if (now != valuesStamp && loadValues(o.valuesFile)) {
                valuesStamp = now;
                std::printf("values re-read from %s\n", o.valuesFile.c_str());
                std::fflush(stdout);
            }
        }
        const int code = QPL_update(&status);
        switch (code) {
        case QPL_UPDATE_ENDED:
            ended = true;
            break;
        case QPL_UPDATE_URL_JUMP:
            if (status.url) QPL_confirmUrlJump(status.url);
            break;
        case QPL_UPDATE_HOST_PATH:
            // qphost has no desktop to open it with: it says which link the page handed over.
            if (status.url) std::printf("link %s\n", shownAddress(status.url).c_str());
            std::fflush(stdout);
            break;
        case QPL_UPDATE_VIEW:
            if (status.view) std::printf("view %s\n", status.view);
            if (status.view) view = status.view;
            std::fflush(stdout);
            shown = true;
            break;
        default:
            break;
        }
        // A VNC screen has no page: its frames are the view.
        if (vnc && status.state == 100 && status.error == 0) shown = true;
        // Without --size a frame counts only once the engine has told the view's size: a frame
        // taken before (the loading notice, or a first frame whose size came a poll later) may be
        // of another size than the surface takes.
        const bool sized = !fitView || (status.viewWidth > 0 && status.viewHeight > 0);
        if (fitView && shown && sized && status.viewWidth <= 16384 && status.viewHeight <= 16384 &&
            (status.viewWidth != width || status.viewHeight != height)) {
            resize(status.viewWidth, status.viewHeight);
            after = 0; // the polls count from the first frame at the new size
        } else if (fitView && shown && sized && unsizedFrame) {
            QPL_onSize(width, height); // the surface was already right: the standing frame is offered again
        }
        if (sized) unsizedFrame = false;
        // A remote screen's password is refused only after its session came up: that failure counts
        // whenever it comes.
        if (status.error != 0 && (!shown || vnc) && failedAt < 0) {
            error = status.error;
            failedAt = cycle;
        }
        // A page that the shown page (or the host's jump) asked for did not load: the shown page
        // stays, and qphost says why, once for each page and reason.
        if (shown && !vnc && failedAt < 0 && status.error != 0) {
            const std::string now = engineReason();
            if (!now.empty() && missed.insert(std::to_string(status.error) + ' ' + now).second) {
                std::fprintf(stderr, "qphost: a page did not load: error %d: %s; %s stays shown\n", status.error,
                             now.c_str(), view.empty() ? "the page" : view.c_str());
                std::fflush(stderr);
            }
        }
        // The engine's reason, as its screen gives it: the last one while that error stands.
        if (failedAt >= 0 && status.error == error) {
            const std::string now = engineReason();
            if (!now.empty()) said = now;
        }
        // Painted on every poll, not only on code 1: a screen the engine shows before a page is
        // drawn (a failed load) is a frame worth the picture.
        const int frame = QPL_paint(&surface, width, height);
        painted += frame;
        if (frame && !sized) unsizedFrame = true;
        if (failedAt >= 0) {
            // The failed-load screen is taken once it has been drawn and a few more polls have
            // passed; without one in ten seconds the view is taken as it is.
            if (frame && !screenAt) screenAt = cycle;
            if ((screenAt && cycle - screenAt >= 5) || cycle - failedAt >= kScreenPolls) break;
        } else {
            if (!after && shown && frame && sized) {
                std::printf("first frame after %ld ms\n", (cycle + 1) * kPollMs);
                std::fflush(stdout);
            }
            if (after || (shown && frame && sized)) ++after;
            // One click, at the half-way poll: a later resize starts the count again, not the click.
            if (after && o.clickX >= 0 && !clicked && after >= o.cycles / 2 + 1) {
                QPL_mouseDown(o.clickX, o.clickY);
                QPL_mouseUp(o.clickX, o.clickY);
                clicked = true;
            }
            if (after >= o.cycles) break;
            if (!after && cycle >= limit) {
                timedOut = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }

    QPL_setWndHandle(0);
    QPL_close();
    // A write that did not get through, up to the close's own: the operator of a window would
    // have had it in the error box.
    char notThrough[512] = "";
    QPL_read("QP_WRITE_FAILURE", notThrough, sizeof notThrough, 99);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    QPL_uninit();
    // The library leaves the process's fontconfig to its host; qphost shows no text of its own.
    FcFini();

    std::printf("state %d, error %d, view %dx%d, frames painted %d%s\n", status.state, status.error,
                status.viewWidth, status.viewHeight, painted, ended ? ", engine ended" : "");
    int result = 0;
    if (const int sig = g_signal.load()) {
        std::fprintf(stderr, "qphost: stopped by signal %d; the picture shows the view as it was\n", sig);
        result = 128 + sig;
    } else if (failedAt >= 0) {
        std::fprintf(stderr, "qphost: the page did not load: error %d: %s\n", error,
                     reason(error, o.address, said).c_str());
        result = kExitNotLoaded;
    } else if (timedOut && shown) {
        std::fprintf(stderr,
                     "qphost: no page was shown within %ld s (--timeout): the page was opened, but no frame of it "
                     "at its size (%dx%d) was painted; the picture shows the view as it was\n",
                     o.timeout, width, height);
        result = kExitNotLoaded;
    } else if (timedOut) {
        std::fprintf(stderr,
                     "qphost: no page was shown within %ld s (--timeout): none was opened (the engine is in state "
                     "%d); the picture shows the view as it was\n",
                     o.timeout, status.state);
        result = kExitNotLoaded;
    } else if (ended && !shown) {
        std::fprintf(stderr, "qphost: the engine ended before a page was shown\n");
        result = kExitNotLoaded;
    } else if (notThrough[0]) {
        // One line, as a script reads it: the log's message ends its first line before the name.
        std::string line;
        for (const char *c = notThrough; *c; ++c) {
            if (*c != '\n' && *c != '\r') line += *c;
            else if (!line.empty() && line.back() != ' ') line += ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(stderr, "qphost: a write did not get through: %s\n", line.c_str());
        result = kExitWriteNotThrough;
    }
    if (!writePng(o.pngPath, pixels, width, height)) {
        std::fprintf(stderr, "qphost: cannot write %s\n", o.pngPath.c_str());
        return kExitPicture;
    }
    std::printf("wrote %s\n", o.pngPath.c_str());
    return result;
}
