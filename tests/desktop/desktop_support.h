// The desktop program as a user runs it, for its tests: a private X server (and a window
// manager where one matters), the program started in a project folder, X tools (xdotool) to
// click and type, and the screen read back as pixels.
#pragma once

#include "xvfb.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qpd {

// Runs a program (no shell) and waits at most timeoutMs; its standard output, or "" on failure.
std::string run(const std::vector<std::string> &argv, int timeoutMs = 10000, int *status = nullptr);

// The screen of DISPLAY as 0x00RRGGBB words.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};
Screen grab();
// Paints the screen of DISPLAY one colour with a rectangle of another (0x00RRGGBB); kept by the
// server as the root window's picture.
bool paintScreen(uint32_t background, int x, int y, int w, int h, uint32_t colour);
void savePng(const Screen &s, const std::string &name); // into the test pictures folder

// A picture found on the screen: the top-left corner where every pixel of the picture (rgba,
// alpha ignored) matches within the search box, or (-1, -1).
struct Found {
    int x = -1, y = -1;
};
Found findPicture(const Screen &s, const std::vector<uint8_t> &rgba, int w, int h, int fromX, int fromY, int toX, int toY);
// Pixels of the picture that differ on the screen at (x, y).
int differences(const Screen &s, const std::vector<uint8_t> &rgba, int w, int h, int x, int y);

// A simulated controller of tests/peers/controllers (Python) serving root on 127.0.0.1.
class Peer {
  public:
    ~Peer();
    // script: its file name in tests/peers/controllers; values: NAME=VALUE lines. The port, 0 failed.
    int start(const std::string &script, const std::string &root, const std::string &values);
    // The controller of tests/peers/controller (its own CGI programs) on port (0: a free one).
    int startController(const std::string &root, const std::string &values, int port = 0);
  private:
    pid_t pid_ = 0;
};

class WindowManager {
  public:
    ~WindowManager();
    bool start(); // openbox on DISPLAY
  private:
    pid_t pid_ = 0;
};

// The program in a folder of the test.
class Quillpane {
  public:
    explicit Quillpane(std::string folder);
    ~Quillpane();
    // Starts it with these arguments (in the folder, as its current folder) and waits until its
    // main window is mapped (at most 60 s).
    bool start(const std::vector<std::string> &args = {});
    bool launch(const std::vector<std::string> &args = {}); // started; no wait for its window
    // Alt+X to the window, then the exit code (-1 when it did not end within 60 s: killed).
    int close();
    int waitExit(int timeoutMs); // the exit code, or -1 when it still runs
    bool running();
    const std::string &window() const { return window_; } // its X window id, decimal
    // The window's client rectangle on the screen.
    bool geometry(int *x, int *y, int *w, int *h);
    std::string output(); // what it printed (standard output and error)
    const std::string &folder() const { return folder_; }
    pid_t pid() const { return pid_; }
    // The program's environment differs from the test's in this variable (nullopt: without it).
    void setEnvironment(const std::string &name, std::optional<std::string> value) { env_[name] = std::move(value); }
  private:
    std::string folder_, window_;
    std::map<std::string, std::optional<std::string>> env_;
    pid_t pid_ = 0;
    int exit_ = -1;
};

// Writes the settings file of the program ("uQuill.xml") with these keys.
bool writeSettings(const std::string &folder, const std::map<std::string, std::string> &settings);
// The registry value of the program (its registry file under $XDG_CONFIG_HOME), or "".
std::string registryValue(const std::string &name);
// Writes one value into the program's registry file (its [Settings] section, or another).
bool writeRegistryValue(const std::string &name, const std::string &value,
                        const std::string &section = "Settings");
std::string registryText(); // the whole registry file
// The placement record a user's last window left ("WP" value text) for a normal window.
std::string placementText(int left, int top, int right, int bottom);

// Polls fn every 50 ms for at most timeoutMs; true when it returned true.
template <typename F> bool waitFor(F fn, int timeoutMs = 30000);

// The demo project with values from "init_ppo.ini" in a folder of the test (default settings).
std::string demoFolder(const std::string &name);
// An HTTP GET to 127.0.0.1:port; the body, or "" (status written when given).
std::string httpGet(int port, const std::string &path, int *status = nullptr);
std::string httpPost(int port, const std::string &path, const std::string &body, int *status = nullptr);

} // namespace qpd

#include <chrono>
#include <thread>

template <typename F> bool qpd::waitFor(F fn, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (fn()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fn();
}
