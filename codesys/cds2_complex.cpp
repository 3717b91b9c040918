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

// Not built yet: the scroll bar's track, arrows, slider and step containers; until then an
// empty group.
const CDS2_SubHandler *CDS2_scrollBarHandler() {
    return &kNothing;
}

// Not built yet: the array table's cells, headers and offsets; until then an empty group.
const CDS2_SubHandler *CDS2_arrayTableHandler() {
    return &kNothing;
}

// Not built yet: the trend element's macros, grid, labels and trend graph; until then an empty
// group.
const CDS2_SubHandler *CDS2_trendHandler() {
    return &kNothing;
}

// Not built yet: the table column pre-parser (symbol entries by address stride); until then
// the table's tags are skipped in the pre-parse.
const CDS2_SubHandler *CDS2_tableColumnPreparser() {
    return &kNothing;
}
