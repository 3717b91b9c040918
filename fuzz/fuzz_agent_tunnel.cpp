// Lines on the agent's tunnel come from the portal: run the tunnel's line loop over arbitrary
// bytes, read in pieces of a size the input chooses. The local target has no host, so a relayed
// request is answered without a connection; every answer must stay inside its framing.
#include "services/ovt_agent.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

int sinkWrite(void *user, const char *, int n) {
    *static_cast<size_t *>(user) += static_cast<size_t>(n);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The loop names unknown lines on standard output.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    Feed feed{data + 1, size - 1, 0, static_cast<size_t>(data[0] % 64) + 1};
    static OvtAgent_Settings settings = [] {
        OvtAgent_Settings s;
        std::strcpy(s.localTarget, "http:///");
        s.debug = 0;
        return s;
    }();
    char in[OVT_READER_SIZE], out[OVT_WRITER_SIZE];
    size_t written = 0;
    AGT_Reader r;
    AGT_Writer w;
    AGT_readerInit(&r, &feed, feedRead, in, sizeof in);
    AGT_writerInit(&w, &written, sinkWrite, out, sizeof out);
    OvtAgent_setEnabled(1);
    OvtAgent_tunnelLoop(&r, &w, settings);
    AGT_flush(&w);
    if (feed.pos > feed.size) __builtin_trap();
    return 0;
}
