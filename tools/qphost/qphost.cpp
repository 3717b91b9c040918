// qphost: a plain host of libqplib.so. It runs the engine on an address,
// answers the engine's value reads from a name=value table (and prints its
// writes), polls QPL_update every 20 ms as the control does, paints into its
// own surface and writes the view as a PNG after the given number of cycles.
//
//   qphost [--size WxH] [--values FILE] [--png OUT] [--cycles N] [--click X,Y] ADDRESS
#include "qplib.h"

#include <png.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine calls the value callbacks on its own thread.
std::mutex g_valuesMutex;
std::map<std::string, std::string> g_values;

int readVal(const char *name, char *value, int size) {
    if (!name || !value || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    auto it = g_values.find(name);
    if (it == g_values.end()) return 0;
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}

int writeVal(const char *name, const char *value) {
    if (!name || !value) return 0;
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    g_values[name] = value;
    std::printf("write %s=%s\n", name, value);
    std::fflush(stdout);
    return 1;
}

bool loadValues(const std::string &path) {
    std::ifstream in(path);
    if (!in) return false;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Values from the file replace those of the same name; the engine's writes of other
    // names stay.
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    for (auto &[name, value] : values) g_values[name] = value;
    return true;
}

// The values file is read again when its modification time or size changes, so that a
// script can change values while the engine runs.
struct FileStamp {
    struct timespec mtime {};
    off_t size = -1;
    bool operator!=(const FileStamp &o) const {
        return mtime.tv_sec != o.mtime.tv_sec || mtime.tv_nsec != o.mtime.tv_nsec || size != o.size;
    }
};
FileStamp stampOf(const std::string &path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        s.mtime = st.st_mtim;
        s.size = st.st_size;
    }
    return s;
}

bool writePng(const std::string &path, const std::vector<uint32_t> &pixels, int width, int height) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p =
                pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

int usage(const char *program) {
    std::fprintf(stderr,
                 "usage: %s [--size WxH] [--values FILE] [--png OUT] [--cycles N] [--click X,Y] ADDRESS\n"
                 "  --size WxH     host surface (default 800x600)\n"
                 "  --values FILE  name=value lines the engine reads (read again when the file\n"
                 "                 changes); writes are printed\n"
                 "  --png OUT      write the view as PNG when done (default view.png)\n"
                 "  --cycles N     polls of 20 ms before the picture is taken (default 300)\n"
                 "  --click X,Y    a click at the half-way poll\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int width = 800, height = 600, cycles = 300, clickX = -1, clickY = -1;
    std::string valuesFile, pngPath = "view.png", address;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 ||
                width > 16384 || height > 16384)
                return usage(argv[0]);
        } else if (a == "--values" && hasValue) {
            valuesFile = argv[++i];
        } else if (a == "--png" && hasValue) {
            pngPath = argv[++i];
        } else if (a == "--cycles" && hasValue) {
            cycles = std::atoi(argv[++i]);
            if (cycles <= 0) return usage(argv[0]);
        } else if (a == "--click" && hasValue) {
            if (std::sscanf(argv[++i], "%d,%d", &clickX, &clickY) != 2) return usage(argv[0]);
        } else if (!a.empty() && a[0] != '-' && address.empty()) {
            address = a;
        } else {
            return usage(argv[0]);
        }
    }
    if (address.empty()) return usage(argv[0]);
    if (!valuesFile.empty() && !loadValues(valuesFile)) {
        std::fprintf(stderr, "qphost: cannot read %s\n", valuesFile.c_str());
        return 1;
    }

    FileStamp valuesStamp = valuesFile.empty() ? FileStamp{} : stampOf(valuesFile);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFF);
    QPL_Surface surface{1, width, height, width * 4, pixels.data()};
    QPL_DataservCallbacks callbacks{100, readVal, writeVal};

    if (QPL_init(0) != 1) {
        std::fprintf(stderr, "qphost: QPL_init failed\n");
        return 1;
    }
    QPL_setDataservCallbacks(&callbacks);
    QPL_setURL(address.c_str());
    QPL_onSize(width, height);
    QPL_start();

    QPL_Status status{};
    status.version = 20;
    int painted = 0, ended = 0;
    for (int cycle = 0; cycle < cycles && !ended; ++cycle) {
        if (!valuesFile.empty()) {
            const FileStamp now = stampOf(valuesFile);
            if (now != valuesStamp && loadValues(valuesFile)) {
                valuesStamp = now;
                std::printf("values re-read from %s\n", valuesFile.c_str());
                std::fflush(stdout);
            }
        }
        const int code = QPL_update(&status);
        switch (code) {
        case QPL_UPDATE_ENDED:
            ended = 1;
            break;
        case QPL_UPDATE_URL_JUMP:
            if (status.url) QPL_confirmUrlJump(status.url);
            break;
        case QPL_UPDATE_VIEW:
            if (status.view) std::printf("view %s\n", status.view);
            break;
        default:
            break;
        }
        // Painted on every poll, not only on code 1: a screen the engine shows
        // before a page is drawn (a failed load) is a frame worth the picture.
        painted += QPL_paint(&surface, width, height);
        if (cycle == cycles / 2 && clickX >= 0) {
            QPL_mouseDown(clickX, clickY);
            QPL_mouseUp(clickX, clickY);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    QPL_setWndHandle(0);
    QPL_close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QPL_uninit();

    std::printf("state %d, view %dx%d, frames painted %d%s\n", status.state, status.viewWidth,
                status.viewHeight, painted, ended ? ", engine ended" : "");
    if (!writePng(pngPath, pixels, width, height)) {
        std::fprintf(stderr, "qphost: cannot write %s\n", pngPath.c_str());
        return 1;
    }
    std::printf("wrote %s\n", pngPath.c_str());
    return 0;
}
