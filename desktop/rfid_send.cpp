// quillpane-rfid: hands a text to the running viewer, as an RFID reader service does.
//   quillpane-rfid [-i N] [--] TEXT
#include "desktop/rfid_socket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void usage(FILE *to) {
    std::fprintf(to,
                 "Usage: quillpane-rfid [-i INSTANCE] [--] TEXT\n"
                 "Hands TEXT (1 to %d bytes) to the running viewer (instance 0 unless given) and waits\n"
                 "until it took it. A TEXT that begins with '-' follows \"--\".\n"
                 "\n"
                 "  -i INSTANCE   the viewer started with \"-i INSTANCE\"\n"
                 "  -h, --help    this text\n",
                 RFID_MAX_TEXT);
}

} // namespace

int main(int argc, char **argv) {
    int instance = 0;
    int at = 1;
    // Options first; a text is never taken for one after "--".
    while (at < argc && argv[at][0] == '-') {
        if (std::strcmp(argv[at], "--") == 0) {
            ++at;
            break;
        }
        if (std::strcmp(argv[at], "--help") == 0 || std::strcmp(argv[at], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[at], "-i") == 0 && at + 1 < argc) {
            instance = std::atoi(argv[at + 1]);
            at += 2;
            continue;
        }
        std::fprintf(stderr, "quillpane-rfid: unknown option %s\n", argv[at]);
        usage(stderr);
        return 2;
    }
    if (at + 1 != argc || !argv[at][0]) {
        usage(stderr);
        return 2;
    }
    // A text over the socket's limit is refused here, before any viewer is asked: the viewer
    // would close the connection unread, and the cause would look like a viewer that is missing.
    const size_t length = std::strlen(argv[at]);
    if (length > static_cast<size_t>(RFID_MAX_TEXT)) {
        std::fprintf(stderr, "quillpane-rfid: the text is %zu bytes, more than the %d a viewer takes; nothing sent\n",
                     length, RFID_MAX_TEXT);
        return 1;
    }
    if (!RFID_send(instance, argv[at], 60000)) {
        std::fprintf(stderr, "quillpane-rfid: no viewer took the text\n");
        return 1;
    }
    return 0;
}
