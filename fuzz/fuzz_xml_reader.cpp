// The streaming XML reader reads station lists and controller files: feed it arbitrary
// bytes with callbacks that look at every text they get, and unescape what it reports.
#include "foundation/xml_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
struct Input {
    const uint8_t *data;
    size_t size, at;
};
int nextByte(XR_Reader *r) {
    Input *in = static_cast<Input *>(r->source);
    return in->at < in->size ? in->data[in->at++] : -1;
}
void touch(XR_Reader *r, const char *text) {
    r->itemCount += static_cast<int>(std::strlen(text)) & 1;
    char buf[64] = "";
    XML_escape(buf, sizeof buf, text);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size, 0};
    static XR_Reader reader; // large: kept off the stack, cleared for every input
    static char text[256];
    XR_init(&reader);
    reader.source = &in;
    reader.next = nextByte;
    reader.text = text;
    reader.textCapacity = sizeof text;
    reader.onStart = touch;
    reader.onEnd = touch;
    reader.onText = touch;
    XR_run(&reader);
    // Unescape a copy of the raw bytes too.
    static char copy[4096];
    size_t n = size < sizeof copy - 1 ? size : sizeof copy - 1;
    std::memcpy(copy, data, n);
    copy[n] = 0;
    unsigned length = static_cast<unsigned>(strlen(copy));
    XML_unescape(copy, &length);
    return 0;
}
