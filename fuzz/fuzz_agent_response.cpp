// Response heads and bodies the agent relays come from any target: read a head and then the
// body (chunked, by length, or to the end) from arbitrary bytes in pieces the input chooses.
#include "services/agent_transport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Feed {
    const uint8_t *data;
    size_t size, pos, piece;
};

int feedRead(void *user, char *buffer, int size) {
    auto *f = static_cast<Feed *>(user);
    size_t n = std::min({static_cast<size_t>(size), f->piece, f->size - f->pos});
    std::memcpy(buffer, f->data + f->pos, n);
    f->pos += n;
    return static_cast<int>(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    Feed feed{data + 2, size - 2, 0, static_cast<size_t>(data[0]) + 1};
    const int headSize = data[1] % 2 ? 16384 : 64;
    char in[2047]; // the agent's reader size for targets
    static char head[16384];
    AGT_Reader r;
    AGT_readerInit(&r, &feed, feedRead, in, sizeof in);
    int status = 0, count = 0;
    const char *body = nullptr;
    int n = AGT_readResponseHead(&r, head, headSize, &status, &body, &count);
    if (n < -1 || n >= headSize || count < 0 || count > static_cast<int>(sizeof in)) __builtin_trap();
    char block[1000];
    int64_t total = 0;
    int got;
    while ((got = AGT_readSome(&r, block, sizeof block)) > 0) {
        if (got > static_cast<int>(sizeof block)) __builtin_trap();
        total += got;
    }
    if (total > static_cast<int64_t>(size)) __builtin_trap();
    return 0;
}
