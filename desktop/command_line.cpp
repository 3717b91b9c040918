// Command line and document routing.
#include "desktop/command_line.h"

#include "foundation/log.h"
#include "foundation/strings.h"
#include "qpl_addresses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kShortcutBytes = 8192; // far more than a shortcut holds
constexpr size_t kShortcutLine = 1024;  // the longest line read whole

// None also stands for an option that takes no value, so after "v" the next argument is read
// afresh.
enum class Pending { None, HttpPort, AppDir, Instance };

struct Option {
    const char *name;
    Pending takes; // the option's value is the next argument
};
// Names stand here without their prefix; CMD_parse strips the '-' or '/' before it looks them up.
constexpr Option kOptions[] = {
    {"http_port", Pending::HttpPort}, {"appDir", Pending::AppDir}, {"i", Pending::Instance}, {"v", Pending::None}};

const Option *optionOf(const char *word) {
    for (const Option &o : kOptions)
        if (std::strcmp(word, o.name) == 0) return &o;
    return nullptr;
}

bool endsWithNoCase(const std::string &s, const char *tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && STR_equalNoCase(s.c_str() + s.size() - n, tail);
}

// The bound is written i + n <= size because size - n would wrap around when s is shorter than
// what.
size_t findNoCase(const std::string &s, const char *what) {
    const size_t n = std::strlen(what);
    for (size_t i = 0; i + n <= s.size(); ++i)
        if (STR_equalNNoCase(s.c_str() + i, what, static_cast<int>(n))) return i;
    return std::string::npos;
}

} // namespace

// One pass over the arguments, with pending carrying an option over to the word after it. For
// "-http_port 8090 /hmi/a.html" the first word sets pending, the second fills httpPort, and the
// third matches no option name and becomes the document. An option left without its value at the
// end changes nothing.
void CMD_parse(int argc, const char *const *argv, CMD_Line *out) {
    if (!out) return;
    *out = CMD_Line{};
    out->argCount = argc;
    Pending pending = Pending::None;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i] ? argv[i] : "";
        // The word after a value option is consumed whatever it looks like: in "-i -v" the "-v" is
        // read as the number 0, and verbose stays 0.
        if (pending != Pending::None) {
            // strtol yields 0 for a word without digits, which the port's range refuses and the
            // instance's accepts. A number out of range leaves the field as it was, yet the word
            // is still used up.
            const long n = std::strtol(arg, nullptr, 10);
            if (pending == Pending::HttpPort && n > 0 && n < 65536) out->httpPort = static_cast<int>(n);
            if (pending == Pending::Instance && n >= 0 && n < 1000000) out->instance = static_cast<int>(n);
            if (pending == Pending::AppDir) STR_copy(out->appDir, arg, sizeof out->appDir);
            pending = Pending::None;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            out->help = 1;
            continue;
        }
        if (std::strcmp(arg, "--version") == 0) {
            out->version = 1;
            continue;
        }
        const Option *option = nullptr;
        // A lone "-" is no option and goes on to be taken as a plain argument.
        if (arg[0] == '-' && arg[1]) {
            option = optionOf(arg + 1);
            if (!option) continue; // another program's flag: not ours to act on
        } else if (arg[0] == '/') {
            // "/v" is the option, while "/var/a.url" finds none and, unlike an unknown '-' word,
            // falls through to the document.
            option = optionOf(arg + 1);
        }
        if (option) {
            if (std::strcmp(option->name, "v") == 0) out->verbose = 1;
            pending = option->takes;
            continue;
        }
        // Later plain arguments are ignored; an empty one leaves the document free for the next.
        if (!out->document[0]) STR_copy(out->document, arg, sizeof out->document);
    }
}

void CMD_printUsage(const char *program, const char *version) {
    std::printf("Usage: %s [OPTION]... [ADDRESS]\n"
                "Quillpane %s: shows the operator screens of industrial controllers.\n"
                "\n"
                "ADDRESS is the start page: a controller's address (http://, https://, vnc:), a .url\n"
                "shortcut file or an HTML start page. Without one the start page of the settings\n"
                "(uQuill.xml in the working folder) is shown.\n"
                "\n"
                "  -http_port N     the web server's port (when the settings start it)\n"
                "  -appDir FOLDER   the working folder: settings, log and kept values\n"
                "  -i N             instance N: keeps a window placement of its own\n"
                "  -v               log lines also on standard output\n"
                "  -h, --help       this text\n"
                "      --version    the program's version\n",
                program && program[0] ? program : "quillpane", version ? version : "");
}

DOC_Route DOC_route(const char *nameIn) {
    DOC_Route r;
    const std::string name = nameIn ? nameIn : "";
    if (name.empty()) return r;
    if (endsWithNoCase(name, ".url")) {
        r.kind = DOC_Kind::Shortcut;
        STR_copy(r.url, name.c_str(), sizeof r.url);
        return r;
    }
    // The scheme may stand anywhere in the name, and what precedes it is dropped. The list's order
    // counts, not the position in the name. "http:" cannot match inside "https:", since the colon
    // is part of the comparison.
    for (const char *scheme : {"http:", "https:", "vnc:", "rtsp:"}) {
        const size_t at = findNoCase(name, scheme);
        if (at == std::string::npos) continue;
        std::string url = name.substr(at);
        for (char &c : url)
            if (c == '\\') c = '/';
        // "http:/host" gets the second slash it lost.
        const size_t colon = std::strlen(scheme) - 1;
        // For "http:/plc" colon is 4: url[5] is a slash and url[6] is not, so one is inserted at
        // 5. "vnc:plc" has no slash after the colon and stays as it is.
        if (url.size() > colon + 1 && url[colon + 1] == '/' && (url.size() == colon + 2 || url[colon + 2] != '/'))
            url.insert(colon + 1, "/");
        r.kind = DOC_Kind::Url;
        STR_copy(r.url, url.c_str(), sizeof r.url);
        return r;
    }
    // Another scheme's address ("ftp://plc/Start.html") names no local folder: the engine is
    // handed the address and says that it does not open that kind.
    if (!QPL_addressKind(name.c_str())) {
        r.kind = DOC_Kind::Url;
        STR_copy(r.url, name.c_str(), sizeof r.url);
        return r;
    }
    if (endsWithNoCase(name, ".html") || endsWithNoCase(name, ".htm")) {
        r.kind = DOC_Kind::HtmlPage;
        size_t slash = name.find_last_of("/\\");
        if (slash == std::string::npos) {
            STR_copy(r.url, name.c_str(), sizeof r.url);
        } else {
            STR_copy(r.folder, name.substr(0, slash).c_str(), sizeof r.folder);
            STR_copy(r.url, name.substr(slash + 1).c_str(), sizeof r.url);
        }
        return r;
    }
    return r;
}

// url is emptied before anything can fail, so a return of 0 leaves an empty string wherever size
// allows one.
int DOC_readShortcut(const char *path, char *url, int size) {
    if (!url || size <= 0) return 0;
    url[0] = 0;
    if (!path || !path[0]) return 0;
    // A shortcut is a small text file. A named pipe would hold the open until a writer comes and
    // a device ("/dev/zero") would be read without end, on the thread that opens the document:
    // only a regular file is read, opened without waiting, and only its first kShortcutBytes.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    struct stat st {};
    // The check is made on the open descriptor, so it holds for the very file that is read below,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    std::string text;
    char block[1024];
    bool whole = false; // the end of the file was read
    // Each read asks for no more than the room left, so text ends at exactly kShortcutBytes at
    // most. A read error leaves whole false, and an unfinished last line then counts as cut.
    while (text.size() < kShortcutBytes) {
        const ssize_t n = ::read(fd, block, std::min(sizeof block, kShortcutBytes - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        text.append(block, static_cast<size_t>(n));
    }
    // A full buffer does not tell whether the file ended there; one more byte separates a file of
    // exactly 8192 bytes from a longer one.
    if (!whole && text.size() == kShortcutBytes) {
        char more;
        whole = ::read(fd, &more, 1) == 0;
    }
    ::close(fd);
    bool inSection = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Only a last line without its newline can be incomplete; one that ends in a newline was
        // read in full.
        const bool cutByTheFile = end == std::string::npos && !whole;
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!inSection) {
            inSection = line.compare(0, 18, "[InternetShortcut]") == 0;
            continue;
        }
        if (STR_equalNNoCase(line.c_str(), "URL=", 4)) {
            // A cut address would name another page: a URL longer than the line or the caller
            // holds is refused, not shortened.
            const size_t most = std::min(kShortcutLine - 4, static_cast<size_t>(size) - 1);
            if (cutByTheFile || line.size() - 4 > most) {
                char said[SYS_PATH_SIZE + 96];
                std::snprintf(said, sizeof said, "Shortcut %.*s: its URL is longer than %d bytes and is refused",
                              SYS_PATH_SIZE, path, static_cast<int>(most));
                LOG_error(0, "%s\n", said);
                return 0;
            }
            STR_copy(url, line.c_str() + 4, size);
            return 1;
        }
    }
    return 0;
}
