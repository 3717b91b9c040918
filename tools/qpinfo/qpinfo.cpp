// qpinfo: a small program that starts the engine's foundation (settings block,
// log, heaps) and prints what it found; scripts/demo runs it until the page
// demo exists. Options: -v echoes the log on standard output, -d N sets the
// log level (default 1; 0 writes no log).
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/version.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int main(int argc, char **argv) {
    int level = 1;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-v") == 0) {
            LOG_setVerbose(1);
        } else if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [-v] [-d level]\n", argv[0]);
            return 2;
        }
    }

    // Until the settings file is read, the block holds what start-up sets first.
    if (QP_Settings.mark != CFG_SETTINGS_MARK) {
        QP_Settings = CFG_Settings{};
        QP_Settings.mark = CFG_SETTINGS_MARK;
    }
    std::snprintf(QP_Settings.log_file, sizeof QP_Settings.log_file, "%s", "qplib_log.txt");
    QP_Settings.debug_level = level;

    LOG_setStarted(1);
    if (level != 0) LOG_restart();
    MU_printHeapSizes();
    MU_initHeap1();
    MU_initHeap2();
    MU_initUtilHeap();

    std::printf("%s %s (built %s)\n", VER_engineName(), VER_versionText(), VER_buildDate());
    char path[PATH_MAX];
    if (level == 0) {
        std::printf("Log: off (debug_level 0)\n");
    } else if (realpath(QP_Settings.log_file, path)) {
        std::printf("Log: %s\n", path);
    } else {
        std::printf("Log: %s (not written)\n", QP_Settings.log_file);
    }
    for (int n : {1, 2, 3, 4, 6}) {
        std::printf("Heap %d: %u KB configured, %u bytes in use\n", n,
                    MU_heapSize(n) ? MU_heapSize(n) / 1024 : MU_defaultHeapKb(n), MU_heapUsed(n));
    }
    LOG_stop();
    return 0;
}
