// Fuzz input as the byte source of a picture decoder (JPEG_Stream, PNG_Stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

struct Bytes {
    const uint8_t *data;
    size_t left;
};

inline int readBytes(void *context, uint8_t *buffer, int count) {
    auto *b = static_cast<Bytes *>(context);
    const size_t n = b->left < size_t(count) ? b->left : size_t(count);
    std::memcpy(buffer, b->data, n);
    b->data += n;
    b->left -= n;
    return int(n);
}

// The largest picture decoded whole: bigger ones are only measured, so runs stay fast.
constexpr int32_t kMaxPixels = 1 << 20;

} // namespace fuzz
