// quillpane-rfid: hands a text to the running viewer, as an RFID reader service does.
//   quillpane-rfid [-i N] TEXT
#include "desktop/rfid_socket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    int instance = 0;
    int at = 1;
    if (at + 1 < argc && std::strcmp(argv[at], "-i") == 0) {
        instance = std::atoi(argv[at + 1]);
        at += 2;
    }
    if (at + 1 != argc || !argv[at][0]) {
        std::fprintf(stderr, "usage: quillpane-rfid [-i INSTANCE] TEXT\n"
                             "Hands TEXT (1 to %d bytes) to the running viewer (instance 0 unless given).\n",
                     RFID_MAX_TEXT);
        return 2;
    }
    if (!RFID_send(instance, argv[at], 60000)) {
        std::fprintf(stderr, "quillpane-rfid: no viewer took the text\n");
        return 1;
    }
    return 0;
}
