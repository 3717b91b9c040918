// A small library host for the image plug-in test: it runs in a folder of its own, so that
// the plug-in beside it (or not) is the only one it may find. Shows the start page "Start.html" of
// the working folder given as its argument and prints a pixel of its picture as "%06x",
// once the picture painter has drawn (or "none" after five seconds).
#include "qplib.h"
#include "test_painter.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const std::string folder = std::string(argv[1]) + "/";
    if (FILE *f = std::fopen((folder + "qplib.xml").c_str(), "w")) {
        std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<uQuill>\r\n  <version>148</version>\r\n"
                   "  <debug_level>2</debug_level>\r\n  <log_file>qplib_log.txt</log_file>\r\n</uQuill>\r\n",
                   f);
        std::fclose(f);
    }
    TP_registerPicture();
    QPL_setWorkingDir(folder.c_str());
    QPL_init(0);
    QPL_setURL((folder + "Start.html").c_str());
    QPL_start();
    // The picture lies at (200, 150), clear of the statistics box that a debug level of 2 shows.
    constexpr int kW = 320, kH = 240, kAt = 154 * kW + 204;
    std::vector<uint32_t> pixels(size_t(kW) * kH, 0);
    QPL_Surface s{1, kW, kH, kW * 4, pixels.data()};
    QPL_Status status{};
    status.version = 20;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < end) {
        QPL_update(&status);
        QPL_paint(&s, kW, kH);
        shown = pixels[kAt] != 0 && pixels[kAt] != 0xFFFFFF;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (shown)
        std::printf("%06x\n", pixels[kAt]);
    else
        std::printf("none\n");
    QPL_setWndHandle(0);
    QPL_close();
    QPL_uninit();
    return 0;
}
