// A private X server for a test: Xvfb on a display number it picks itself, with DISPLAY
// pointing at it while the object lives. Bare Xvfb runs no window manager.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qpt {

class Xvfb {
  public:
    Xvfb() = default;
    ~Xvfb(); // stops the server and restores DISPLAY
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    // Starts "Xvfb -screen 0 <screen>" and waits until it accepts connections (at most
    // 10 seconds). False when Xvfb is missing or did not come up; why() tells.
    bool start(const std::string &screen = "640x480x24");
    // Another X server that takes -displayfd (Xvnc): program and its arguments.
    bool startServer(std::vector<std::string> args);
    void stop();
    const std::string &display() const { return display_; } // ":N"
    const std::string &why() const { return why_; }

  private:
    pid_t pid_ = 0;
    std::string display_, why_, savedDisplay_;
    bool hadDisplay_ = false;
};

// On the display of DISPLAY: a blue (0x3366CC) screen with an orange (0xCC3300) bar at
// (40, 30, 50 x 20); a pixel of the screen (0x00RRGGBB); where the pointer is.
bool paintTestScreen();
uint32_t screenPixel(int x, int y);
bool pointerAt(int *x, int *y);

// Runs a test body only where Xvfb exists; with CI=true a missing Xvfb fails (scripts/setup
// installs it), elsewhere the test is skipped with the reason.
#define QPT_START_XVFB(server)                                                                               \
    do {                                                                                                     \
        if (!(server).start()) {                                                                             \
            const char *ci = std::getenv("CI");                                                              \
            if (ci && std::string(ci) == "true") FAIL() << (server).why();                                   \
            GTEST_SKIP() << (server).why();                                                                  \
        }                                                                                                    \
    } while (0)

// The same with a screen of the given size ("1280x1024x24").
#define QPT_START_XVFB_SCREEN(server, screen)                                                                \
    do {                                                                                                     \
        if (!(server).start(screen)) {                                                                       \
            const char *ci = std::getenv("CI");                                                              \
            if (ci && std::string(ci) == "true") FAIL() << (server).why();                                   \
            GTEST_SKIP() << (server).why();                                                                  \
        }                                                                                                    \
    } while (0)

} // namespace qpt
