/*
 * Plays the engine's host on the calling thread, with one settings file, one pixel buffer and one
 * status block per Host. The constructor creates the folder and writes the settings, so both exist
 * before init hands the folder to the engine; start, updates and paints follow, and shutdown comes
 * last. The three waiting loops call update themselves, so status_ and codes_ advance while a test
 * waits. Painting fills pixels_, which the pixel queries and writePng then read without calling
 * the engine.
 */
#include "host_harness.h"

#include "pictures.h"
#include "png_writer.h"
#include "test_env.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace qpt {

namespace {

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string settingsXml(const std::map<std::string, std::string> &settings) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<uQuill>\r\n"
                      "  <version>148</version>\r\n";
    for (const auto &[key, value] : settings)
        xml += "  <" + key + ">" + value + "</" + key + ">\r\n";
    return xml + "</uQuill>\r\n";
}

} // namespace

Host::Host(HostOptions options) : options_(std::move(options)) {
    folder_ = testDir() + "/engine/";
    std::filesystem::create_directories(folder_);
    rewriteSettings({});
    pixels_.assign(static_cast<size_t>(options_.width) * static_cast<size_t>(options_.height), 0);
    status_.version = options_.statusVersion;
}

bool Host::rewriteSettings(const std::map<std::string, std::string> &changes) {
    // Three layers, the later one winning: these defaults, the options, then changes. With
    // debug_level "3" in the options and "5" in changes, "5" is written. Changes are not stored,
    // so the next call starts from the options again.
    std::map<std::string, std::string> settings = {{"debug_level", "1"}, {"log_file", "qplib_log.txt"}};
    for (const auto &[key, value] : options_.settings)
        settings[key] = value;
    for (const auto &[key, value] : changes)
        settings[key] = value;
    // Whole or not at all: the engine may read it at any moment.
    const std::string tmp = folder_ + "qplib.xml.new";
    // The temporary file sits in the same folder because rename cannot cross file systems. When
    // the write fails, the rename is skipped and the previous settings stay in place.
    return writeFile(tmp, settingsXml(settings)) && std::rename(tmp.c_str(), (folder_ + "qplib.xml").c_str()) == 0;
}

Host::~Host() {
    if (initialised_ && !shutDown_) shutdown();
}

std::string Host::logText() const {
    return readFile(folder_ + "qplib_log.txt");
}

bool writeProjectFolder(const std::string &folder, const std::vector<uint8_t> &mainTeq, const std::string &startHtml) {
    std::error_code ec;
    // With ec given, a failure here does not throw; it shows up as a failed write below.
    std::filesystem::create_directories(folder, ec);
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return writeFile(dir + "Main.teq", std::string(mainTeq.begin(), mainTeq.end())) &&
           writeFile(dir + "Start.html", startHtml);
}

bool Host::writeProject(const std::vector<uint8_t> &mainTeq) {
    return writeProjectFolder(folder_, mainTeq);
}

int Host::init() {
    QPL_setWorkingDir(folder_.c_str());
    // Set before QPL_init returns, so the destructor also shuts down after an init that failed.
    initialised_ = true;
    return QPL_init(options_.initFlags);
}

void Host::start() {
    if (!options_.url.empty()) QPL_setURL(options_.url.c_str());
    QPL_start();
}

int Host::update() {
    const int code = QPL_update(&status_);
    codes_.push_back(code);
    return code;
}

uint32_t Host::waitForPixel(int x, int y, uint32_t want, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Also the result when the time is up before the first pass, the same value pixel() gives
    // outside the surface.
    uint32_t seen = 0xFFFFFFFF;
    while (std::chrono::steady_clock::now() < end) {
        update();
        paint();
        if ((seen = pixel(x, y)) == want) break;
        sleepMs(20);
    }
    return seen;
}

bool Host::waitUntil(const std::function<bool()> &pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        update();
        paint();
        if (pred()) return true;
        sleepMs(20);
    }
    return false;
}

int Host::pollUntil(const std::function<bool(int)> &pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The update comes before the time check, so even a timeout of 0 polls once.
        const int code = update();
        if (pred(code)) return code;
        if (std::chrono::steady_clock::now() >= end) return -1;
        sleepMs(20);
    }
}

QPL_Surface Host::surface() {
    QPL_Surface s{};
    s.version = 1;
    s.width = options_.width;
    s.height = options_.height;
    // In bytes: a width of 800 gives 3200.
    s.stride = options_.width * 4;
    // Points into the Host's own buffer, which keeps its size after construction; the surface must
    // not outlive the Host.
    s.pixels = pixels_.data();
    return s;
}

int Host::paint() {
    QPL_Surface s = surface();
    return QPL_paint(&s, options_.width, options_.height);
}

uint32_t Host::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= options_.width || y >= options_.height) return 0xFFFFFFFFu;
    // Rows lie one after another without padding: at width 800, pixel (10, 2) is element 2 * 800 +
    // 10 = 1610.
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(options_.width) + static_cast<size_t>(x)];
}

void Host::fill(uint32_t pixel) {
    std::fill(pixels_.begin(), pixels_.end(), pixel);
}

int Host::countPixels(uint32_t pixel) const {
    return static_cast<int>(std::count(pixels_.begin(), pixels_.end(), pixel));
}

bool Host::writePng(const std::string &path) const {
    return qpt::writePng(path, pixels_.data(), options_.width, options_.height, options_.width);
}

void Host::shutdown() {
    // An explicit call is followed by the destructor's check, so a repeated shutdown must do
    // nothing.
    if (shutDown_) return;
    QPL_setWndHandle(0);
    QPL_close();
    sleepMs(20);
    QPL_uninit();
    shutDown_ = true;
}

} // namespace qpt
