// Pictures made and read by an independent codec (Python's PIL, python3-pil) for the
// decoders' tests, and the pixels a decoder left in a picture record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GW_Image;

namespace qpt {

// Runs a Python 3 script with Debian's interpreter (the one python3-pil serves) in the test's
// folder; its standard output, or "" when it failed.
std::string python(const std::string &script);

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> argb; // 0xAARRGGBB, top row first
    uint32_t at(int x, int y) const { return argb[size_t(y) * size_t(w) + size_t(x)]; }
};

// PIL's decoding of a file (converted to RGBA); w 0 when PIL cannot read it.
Picture pilDecode(const std::string &path);
std::vector<Picture> pilDecode(const std::vector<std::string> &paths); // several in one run

// A start page whose main page is the named TEQ page (period 100 ms).
std::string startPage(const std::string &mainTeq);

// The pixels of a record's bitmap as 0xFFRRGGBB; w 0 without bitmap.
Picture pixelsOf(const GW_Image *image);

} // namespace qpt
