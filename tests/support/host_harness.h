// Host harness: drives the engine the way a library host does, through the
// QPL_ interface only. It starts the engine in a folder of its own with a
// settings file, polls QPL_update, paints into its own surface, reads pixels,
// posts pointer input and shuts the engine down. One engine per test process.
#pragma once

#include "pictures.h"
#include "qplib.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qpt {

// A project in folder (created when missing): the page bytes as "Main.teq" and startHtml as
// "Start.html"; false when a file could not be written.
bool writeProjectFolder(const std::string &folder, const std::vector<uint8_t> &mainTeq,
                        const std::string &startHtml = startPage("Main.teq"));

struct HostOptions {
    std::map<std::string, std::string> settings; // settings-file keys (element name -> text)
    std::string url;                             // QPL_setURL before QPL_start ("" : none)
    int statusVersion = 20;                      // version of the status block
    int width = 800, height = 600;               // the host surface
    unsigned initFlags = 0;
};

class Host {
  public:
    explicit Host(HostOptions options = {});
    ~Host(); // shuts the engine down when the test did not
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // The engine's folder (settings file, log); ends with '/'.
    const std::string &folder() const { return folder_; }
    // Writes the settings file anew: the options' settings with these changed (the engine reads
    // it at its next settings load); false when it could not be written.
    bool rewriteSettings(const std::map<std::string, std::string> &changes);
    std::string logText() const; // the engine's log file as it stands

    // A project in the engine's folder: the page bytes as "Main.teq" and a start page "Start.html"
    // that opens it with a period of 100 ms; false when a file could not be written.
    bool writeProject(const std::vector<uint8_t> &mainTeq);

    int init();   // QPL_setWorkingDir, QPL_init
    void start(); // QPL_setURL when asked, QPL_start
    int update(); // one QPL_update; the code (also kept in codes())
    QPL_Status &status() { return status_; }
    const std::vector<int> &codes() const { return codes_; }

    // Polls QPL_update every 20 ms until pred(code) holds or timeoutMs passed;
    // the code that satisfied it, or -1.
    int pollUntil(const std::function<bool(int)> &pred, int timeoutMs = 10000);
    int pollForCode(int code, int timeoutMs = 10000) {
        return pollUntil([code](int c) { return c == code; }, timeoutMs);
    }

    int paint();                        // QPL_paint into the host surface; its result
    uint32_t pixel(int x, int y) const; // 0x00RRGGBB of the host surface
    // Updates and paints until the pixel has the colour or the time is up; the last pixel seen.
    uint32_t waitForPixel(int x, int y, uint32_t want, int timeoutMs = 10000);
    // Updates and paints every 20 ms until pred holds or timeoutMs passed; whether it held.
    bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 10000);
    void fill(uint32_t pixel);          // the host surface, before a paint
    int countPixels(uint32_t pixel) const;
    bool writePng(const std::string &path) const;
    const std::vector<uint32_t> &pixels() const { return pixels_; }
    QPL_Surface surface();

    void mouseDown(int x, int y) { QPL_mouseDown(x, y); }
    void mouseUp(int x, int y) { QPL_mouseUp(x, y); }
    void click(int x, int y) {
        mouseDown(x, y);
        mouseUp(x, y);
    }

    void shutdown(); // QPL_setWndHandle(0), QPL_close, a short pause, QPL_uninit
    bool isShutDown() const { return shutDown_; }

  private:
    HostOptions options_;
    std::string folder_;
    QPL_Status status_{};
    std::vector<int> codes_;
    std::vector<uint32_t> pixels_;
    bool initialised_ = false, shutDown_ = false;
};

} // namespace qpt
