// CODESYS V2 complex elements: their sub-handlers.
#include "codesys/cds2_complex.h"

#include "codesys/cds2_import.h"

#include <cstring>

namespace {

bool isElement(const char *tag) {
    return std::strncmp(tag, "element", 7) == 0 && (tag[7] == 0 || tag[7] == ' ');
}

// Takes every tag of the element and ends it with its own "element" end tag.
int g_nested = 0; // elements open inside it
int swallowStart(XR_Reader *, const char *tag) {
    if (isElement(tag)) g_nested++;
    return 0;
}
int swallowText(XR_Reader *, const char *) {
    return 0;
}
int endOfElement(XR_Reader *, const char *tag) {
    if (!isElement(tag)) return 0;
    if (g_nested > 0) {
        g_nested--;
        return 0;
    }
    return 2;
}
constexpr CDS2_SubHandler kNothing = {swallowStart, swallowText, endOfElement};

} // namespace

// Not built yet: the alarm table's columns, rows, status line and scroll bars; until then an
// alarm table is an empty group.
const CDS2_SubHandler *CDS2_alarmTableHandler() {
    return &kNothing;
}
