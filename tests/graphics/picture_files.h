// Small picture files for the image tests, written byte by byte: 24-bit BMP files of one
// colour or of a colour per pixel.
#pragma once

#include "test_env.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qpt {

// A bottom-up 24-bit BMP of w x h; colour(x, y) gives 0x00RRGGBB.
inline bool writeBmp(const std::string &name, int w, int h, const std::function<uint32_t(int, int)> &colour) {
    const int stride = (w * 3 + 3) / 4 * 4;
    auto le = [](std::string &s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += char(i < 4 ? v >> (8 * i) & 0xff : 0);
    };
    std::string f = "BM";
    le(f, 54 + uint32_t(stride * h), 4);
    le(f, 0, 4);
    le(f, 54, 4);
    le(f, 40, 4);
    le(f, uint32_t(w), 4);
    le(f, uint32_t(h), 4);
    le(f, 1, 2);
    le(f, 24, 2);
    le(f, 0, 4);
    le(f, uint32_t(stride * h), 4);
    le(f, 0, 16);
    for (int y = h - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < w; ++x) le(row, colour(x, y), 3);
        row.resize(size_t(stride), '\0');
        f += row;
    }
    return writeFile(testDir() + "/" + name, f);
}

inline bool writeBmp(const std::string &name, int w, int h, uint32_t rgb) {
    return writeBmp(name, w, h, [rgb](int, int) { return rgb; });
}

} // namespace qpt
