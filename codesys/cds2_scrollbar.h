// CODESYS V2 scroll bars: a value moved between two bounds by arrow buttons, clicks on the track
// and a dragged slider. The page format has no scroll-bar painter, so a bar is built from a
// track rectangle, two arrow buttons with their triangles, a slider button that drags and an
// event object that keeps the bounds, steps and the slider's place in containers. Scroll-bar
// elements, array tables and alarm tables all build their bars here.
#pragma once

#include <cstdint>

struct TEQ_EmitRecord;
struct TEQ_RecordCondition;

constexpr int CDS2_SB_NAME = 96;

enum : uint32_t {
    CDS2_SB_HORIZONTAL = 1u << 0, // width at least height
    CDS2_SB_INTEGER = 1u << 1,    // the value moves in whole numbers
    CDS2_SB_TABLE = 1u << 2,      // a table's own bar: translucent track, no outline
};

// One bar. Kinds: 1 process value, 3 constant, 5 container.
struct CDS2_ScrollBar {
    char value[CDS2_SB_NAME];
    int32_t valueKind;
    char lower[CDS2_SB_NAME];
    int32_t lowerKind;
    char upper[CDS2_SB_NAME];
    int32_t upperKind;
    int16_t x, y, width, height; // on the page (mapped by the enclosing frame)
    uint32_t flags;              // CDS2_SB_
    const TEQ_RecordCondition *blocked; // the bar takes no input while it holds; null: always takes it
};

// Writes the bar's objects. record is the element the bar belongs to (its object index names the
// containers; a scroll-bar element also has its dynamic properties written). A scroll-bar
// element's rectangle is mapped by the enclosing frame here; a table gives its bars mapped.
void CDS2_buildScrollBar(TEQ_EmitRecord *record, CDS2_ScrollBar *bar);

// The current element's rectangle mapped by the frame it lies in (unset corners count as 0).
void CDS2_mapRect(int16_t *x, int16_t *y, int16_t *width, int16_t *height);
// A copy of record for one part of a complex element: position, colours, font, frame, hiding,
// lock and access levels kept; texts, actions, points, expressions and special writers cleared.
// The copy lives until the next call.
TEQ_EmitRecord *CDS2_partRecord(const TEQ_EmitRecord *record);
