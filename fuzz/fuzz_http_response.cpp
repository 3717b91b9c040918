// Responses come from any web server: feed the head parser, the chunk decoder and the inflater
// arbitrary bytes, whole and cut into two receives at a place the input chooses.
#include "comm/http.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t cut = data[0] % (size + 1);
    data++;
    size--;
    // An exact-size copy without a terminator, so a read past the end is caught.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);

    HttpRange range{-1, -1, -1};
    HttpResponseInfo record{};
    record.range = &range;
    HTTP_HeadFacts facts{};
    int head = HTTP_parseHead(bytes.get(), int(size), &record, &facts, 1);
    size_t bodyAt = head > 0 ? size_t(head) : 0;

    // The body as a chunked stream in two receives, decoded in place.
    std::vector<char> body(bytes.get() + bodyAt, bytes.get() + size);
    HTTP_ChunkState state;
    HTTP_chunkReset(&state);
    size_t first = cut < body.size() ? cut : body.size();
    int out = HTTP_chunkDecode(&state, body.data(), int(first), nullptr);
    if (out < 0 || size_t(out) > first) __builtin_trap();
    int consumed = 0;
    int more = HTTP_chunkDecode(&state, body.data() + first, int(body.size() - first), &consumed);
    if (more < 0 || size_t(more) > body.size() - first) __builtin_trap();

    // And as a compressed body in a buffer twice its size.
    std::vector<char> packed(bytes.get() + bodyAt, bytes.get() + size);
    packed.resize(packed.size() * 2 + 16);
    int n = HTTP_inflate(packed.data(), int(size - bodyAt), int(packed.size()));
    if (n > int(packed.size())) __builtin_trap();
    return 0;
}
