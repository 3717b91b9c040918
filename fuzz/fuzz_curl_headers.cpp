// Header lines of the libcurl path come from any web server: feed each line of the input to the
// header taker, and the last location made absolute against a request URL the input names.
#include "comm/http_curl.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy without a terminator, so a read past the end is caught.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);
    HttpRange range{-1, -1, -1};
    HttpResponseInfo record{};
    record.range = &range;
    int64_t length = -1;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && bytes[end] != '\n') end++;
        if (end < size) end++;
        WI_takeHeaderLine(&record, &length, bytes.get() + at, int(end - at));
        at = end;
    }
    if (record.range != &range || length < -1) __builtin_trap();
    for (const char *request : {"http://plc:8080/dir/page.htm?x=1", "https://[::1]/", "http://h"}) {
        char out[300];
        if (WI_absoluteLocation(out, sizeof out, request, record.location) && std::strlen(out) >= sizeof out)
            __builtin_trap();
    }
    return 0;
}
