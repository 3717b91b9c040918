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
    if (!RFID_send(instance, argv[at], 60000)) {
        std::fprintf(stderr, "quillpane-rfid: no viewer took the text\n");
        return 1;
    }
    return 0;
}
