// Writes a 32-bit surface (0x00RRGGBB words, top row first) as an RGB PNG so
// that a failing pixel test leaves a picture to look at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpt {

// stride in pixels; returns false when the file cannot be written.
bool writePng(const std::string &path, const uint32_t *pixels, int width, int height, int stride);

// Reads any PNG as 8-bit RGBA, straight alpha, rows top first; false when it cannot.
bool readPng(const std::string &path, std::vector<uint8_t> &rgba, int &width, int &height);

// Where tests leave pictures meant to outlive the test's temporary folder:
// $QP_BINARY_DIR/test_pictures (created), else the test's own folder.
std::string pictureDir();

} // namespace qpt
