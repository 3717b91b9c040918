// Picture files for the decoder tests: made at test time by independent encoders (Python PIL,
// cjpeg), decoded by the engine's decoders into a picture record, and reference pixels read
// back from the peers' own output.
#pragma once

#include "graphics/images.h"
#include "pictures.h"
#include "port/raster/raster.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qpt {

// Runs a shell command in the test folder; true when it exited with 0.
inline bool shell(const std::string &command) {
    const std::string cmd = "cd '" + testDir() + "' && " + command;
    return std::system(cmd.c_str()) == 0;
}

// Runs a Python script that writes files in the test folder; true when it ran to its end.
inline bool runPython(const std::string &script) {
    return python(script + "\nprint('written')\n").ends_with("written\n");
}

// A picture as decoded or as a reference gives it: 0x00RRGGBB pixels and one alpha byte each.
struct Decoded {
    int32_t result = -99;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> alpha; // empty when the picture has none
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Decodes the file with a loader (JPEG_load, PNG_load) into a fresh record and copies it out.
template <typename Loader> Decoded decode(Loader load, const std::string &name, uint32_t info = 0) {
    Decoded p;
    GW_PictureRef ref{};
    ref.name = name.c_str();
    ref.info = info;
    p.result = load(&ref);
    p.width = ref.width;
    p.height = ref.height;
    if (GW_Image *image = ref.image) {
        if (image->bitmap) {
            const RS_Surface *s = image->bitmap;
            p.width = s->width;
            p.height = s->height;
            for (int y = 0; y < s->height; ++y)
                for (int x = 0; x < s->width; ++x) p.pixels.push_back(s->pixels[size_t(y) * size_t(s->stride) + size_t(x)]);
        }
        if (image->alphaPlane && image->format == 3)
            p.alpha.assign(image->alphaPlane, image->alphaPlane + size_t(image->width) * size_t(image->height));
        IMG_free(image, 1);
    }
    return p;
}

// A binary PPM (P6) or PGM (P5) file, as djpeg writes it.
inline Decoded readPnm(const std::string &path) {
    Decoded p;
    const std::string bytes = readFile(path);
    int maxval = 0, consumed = 0;
    char magic[3] = {};
    if (std::sscanf(bytes.c_str(), "%2s %d %d %d%n", magic, &p.width, &p.height, &maxval, &consumed) != 4) return p;
    const bool grey = std::string(magic) == "P5";
    const size_t channels = grey ? 1 : 3, start = size_t(consumed) + 1;
    if (bytes.size() < start + size_t(p.width) * size_t(p.height) * channels) return p;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data() + start);
    for (size_t i = 0; i < size_t(p.width) * size_t(p.height); ++i, b += channels)
        p.pixels.push_back(grey ? b[0] * 0x010101u : uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]);
    p.result = 0;
    return p;
}

// Largest difference of one channel between two pictures of one size, and the mean of all.
struct Difference {
    int max = 0;
    double mean = 0;
};
inline Difference difference(const Decoded &a, const Decoded &b) {
    Difference d;
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return {999, 999};
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int e = std::abs(int(a.pixels[i] >> shift & 255) - int(b.pixels[i] >> shift & 255));
            d.max = std::max(d.max, e);
            sum += e;
        }
    d.mean = sum / double(a.pixels.size() * 3);
    return d;
}

} // namespace qpt
