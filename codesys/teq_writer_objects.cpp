// TEQ writer: the object emitters (common frame, points of polygons and lines, images)
// and event objects.
#include "codesys/teq_writer_internal.h"
#include "engine/repaint_types.h"

#include <algorithm>

namespace {

// Selects what follows the object body: kNoPoints writes nothing, not even a count, kPointList
// writes the record's own points, and kLinePoints writes two corners computed from the box.
enum PointsMode { kNoPoints, kPointList, kLinePoints };

void traceObject(const char *what, const TEQ_EmitRecord *rec) {
    if (!TEQW_trace()) return;
    TEQW_log("  CODESYSTEQWRITER: emit %s, source: %s\n", what, rec->text1);
    TEQW_log("                    x: %d    y: %d    w: %d    h: %d\n", rec->x, rec->y, rec->width,
             rec->height);
    TEQW_log("                    actions: %d\n", rec->actionCount);
}

// Writes the points after the body; the count is the number of points written.
void putPointList(const TEQ_EmitRecord *rec) {
    // A null points pointer or a negative count still writes a count of 0, so the count and the
    // loop below agree.
    int n = rec->points ? std::max(rec->pointCount, 0) : 0;
    CODESYSTEQWRITER_putVarint(n);
    for (int i = 0; i < n; ++i)
        CODESYSTEQWRITER_putPoint(rec->points[i].x, rec->points[i].y);
}

// The frame shared by every painter: view check, drawing state, header, body, points.
int emitPainter(TEQ_EmitRecord *rec, const char *what, int classId, int plcId, PointsMode points,
                int lineCase = 0) {
    TEQW_Call call;
    if (!TEQW_beginElement()) return 0;
    // The element is already open here, so a rejected object has to be discarded before returning,
    // or it would stay open.
    if (!CODESYSTEQWRITER_checkInView(rec)) {
        TEQW_discardElement();
        return 0;
    }
    traceObject(what, rec);
    // The style is written inside the element, so if the element is dropped later, the drawing
    // state saved before it is restored too.
    CODESYSTEQWRITER_emitStyle(rec);
    CODESYSTEQWRITER_putObjectHeader(classId, plcId, rec->x, rec->y, rec->width, rec->height,
                                     rec->extraHeader);
    CODESYSTEQWRITER_emitObjectBody(rec);
    if (points == kPointList) {
        putPointList(rec);
    } else if (points == kLinePoints) {
        const int x = rec->x, y = rec->y, w = rec->width, h = rec->height;
        CODESYSTEQWRITER_putVarint(2);
        // Cases 0 and 3 write the same two corners in opposite order, and so do cases 1 and 2.
        switch (lineCase) {
        case 0:
            CODESYSTEQWRITER_putPoint(x + w, y);
            CODESYSTEQWRITER_putPoint(x, y + h);
            break;
        case 1:
            CODESYSTEQWRITER_putPoint(x, y);
            CODESYSTEQWRITER_putPoint(x + w, y + h);
            break;
        case 2:
            CODESYSTEQWRITER_putPoint(x + w, y + h);
            CODESYSTEQWRITER_putPoint(x, y);
            break;
        default:
            CODESYSTEQWRITER_putPoint(x, y + h);
            CODESYSTEQWRITER_putPoint(x + w, y);
            break;
        }
    }
    // Returns 0 when the element was dropped, for example because a value could not be encoded, so
    // the emitters report that just like an object out of view.
    return TEQW_endElement();
}

} // namespace

// Classes 5 and 15 qualify whatever their text kinds. Class 3 qualifies unless both kinds are 4,
// so kinds 4 and 1 give 1, while 4 and 4 give 0.
int CODESYSTEQWRITER_hasValueText(const TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    if (rec->classByte == 5 || rec->classByte == 15) return 1;
    return rec->classByte == 3 && !(rec->textKind1 == 4 && rec->textKind2 == 4);
}

int CODESYSTEQWRITER_emitRectangle(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    // A class of 81 stays in the record, but the object header carries class 1 either way.
    if (rec->classByte != 1 && rec->classByte != 81) rec->classByte = 1;
    return emitPainter(rec, "rectangle", 1, 20, kNoPoints);
}

int CODESYSTEQWRITER_emitTextfield(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    rec->classByte = 5;
    // One set bit within the text input mask is enough to select id 24; the class stays 5 in both
    // cases.
    int plcId = (rec->flags & TEQ_F_TEXT_INPUT_MASK) ? 24 : 26;
    return emitPainter(rec, "textfield", 5, plcId, kNoPoints);
}

int CODESYSTEQWRITER_emitButton(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    rec->classByte = 3;
    return emitPainter(rec, "button", 3, 22, kNoPoints);
}

int CODESYSTEQWRITER_emitOval(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    // As with rectangles, 82 survives only in the record; the header gets class 7.
    if (rec->classByte != 7 && rec->classByte != 82) rec->classByte = 7;
    return emitPainter(rec, "oval", 7, 29, kNoPoints);
}

int CODESYSTEQWRITER_emitPolygon(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    rec->classByte = 8;
    // Only a zero size is raised, and the change stays in the caller's record; the points are
    // written unchanged.
    if (rec->width == 0) rec->width = 1;
    if (rec->height == 0) rec->height = 1;
    return emitPainter(rec, "polygon", 8, 30, kPointList);
}

int CODESYSTEQWRITER_emitPolyline(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    rec->classByte = 13;
    // Clears the interior bits in the caller's record before the style is written from it.
    rec->flags &= ~(uint32_t)TEQ_F_INTERIOR_MASK;
    if (rec->width == 0) rec->width = 1;
    if (rec->height == 0) rec->height = 1;
    return emitPainter(rec, "polyline", 13, 34, kPointList);
}

int CODESYSTEQWRITER_emitLine(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    rec->classByte = 13;
    rec->flags &= ~(uint32_t)TEQ_F_INTERIOR_MASK;
    // Bit 2 records a negative width and bit 1 a negative height, since the box itself is made
    // positive. With x 50 and width -30 the record becomes x 20, width 30, and bit 2 is set. The
    // signs are then gone from the record, so the caller must fill it again before emitting it a
    // second time.
    int lineCase = 0;
    if (rec->width < 0) {
        rec->x = (int16_t)(rec->x + rec->width);
        rec->width = (int16_t)-rec->width;
        lineCase |= 2;
    }
    if (rec->height < 0) {
        rec->y = (int16_t)(rec->y + rec->height);
        rec->height = (int16_t)-rec->height;
        lineCase |= 1;
    }
    return emitPainter(rec, "line", 13, 34, kLinePoints, lineCase);
}

int CODESYSTEQWRITER_emitIGraphic(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    rec->classByte = 10;
    return emitPainter(rec, "trend graph", 10, 31, kNoPoints);
}

int CODESYSTEQWRITER_emitDropdown(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    // With class 15, CODESYSTEQWRITER_hasValueText answers 1 for this record whatever its text
    // kinds.
    rec->classByte = 15;
    return emitPainter(rec, "dropdown", 15, 36, kNoPoints);
}

int CODESYSTEQWRITER_emitFileviewer(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    rec->classByte = 9;
    return emitPainter(rec, "fileviewer", 9, 28, kNoPoints);
}

// Repeats the steps of emitPainter but writes the body by hand, because the picture named by text2
// is drawn by a repaint record instead of the common object body.
int CODESYSTEQWRITER_emitImage(TEQ_EmitRecord *rec) {
    TEQW_Call call;
    if (rec == nullptr) return 0;
    rec->classByte = 3;
    if (!TEQW_beginElement()) return 0;
    if (!CODESYSTEQWRITER_checkInView(rec)) {
        TEQW_discardElement();
        return 0;
    }
    traceObject("image", rec);
    CODESYSTEQWRITER_emitStyle(rec);
    CODESYSTEQWRITER_putObjectHeader(3, 25, rec->x, rec->y, rec->width, rec->height, rec->extraHeader);
    const bool stretch = ((rec->flags & TEQ_F_FRAME_MODE_MASK) >> TEQ_F_FRAME_MODE_SHIFT) == 1;
    CODESYSTEQWRITER_putVarint(8);
    CODESYSTEQWRITER_putVarint(0);
    CODESYSTEQWRITER_putVarint(0); // no actions
    TEQW_Buffer repaints;
    // The section's record count precedes its bytes, so the repaints are gathered in a separate
    // buffer until their number is known.
    TEQW_Buffer *element = TEQW_setSink(&repaints);
    CODESYSTEQWRITER_putRepaint(RP_ITEM, 4, rec->text2);
    CODESYSTEQWRITER_putActionHeader(4);
    if (stretch) {
        CODESYSTEQWRITER_putRepaint(RP_PICTURE_FIT, 3, "");
        CODESYSTEQWRITER_putActionHeader(4);
    }
    // The element must be the sink again before the section is written, or the section would go
    // into its own buffer.
    TEQW_setSink(element);
    TEQW_putSection(repaints);
    CODESYSTEQWRITER_putVarint(0); // function keys
    return TEQW_endElement();
}

// ---- Event objects ---------------------------------------------------------------------

int CODESYSTEQWRITER_emitEventP(int actionCount, int x, int y, int extra) {
    TEQW_Call call;
    TEQW_State &w = TEQW_state();
    if (!TEQW_beginElement()) return 0;
    // Keep the 30 x 20 box inside the view.
    x = std::max(0, std::min(std::max(x, 0), w.header.viewWidth - 30));
    // The outer max matters when the view is lower than the box: a viewHeight of 15 gives a limit
    // of -5, and y becomes 0. With a viewHeight of 240, y 235 becomes 220.
    y = std::max(0, std::min(std::max(y, 0), w.header.viewHeight - 20));
    if (TEQW_trace()) {
        TEQW_log("  CODESYSTEQWRITER: emit EventP\n");
        TEQW_log("                    x: %d    y: %d\n", x, y);
        TEQW_log("                    number of actions: %d\n", actionCount);
    }
    CODESYSTEQWRITER_putObjectHeader(6, 27, x, y, 30, 20, extra);
    CODESYSTEQWRITER_putVarint(8);
    CODESYSTEQWRITER_putVarint(0);
    // Removes the bytes, count and refusal mark an earlier event may have left, since this buffer
    // is shared state.
    w.eventActions.clear();
    w.eventOpen = true;
    w.eventAnnounced = actionCount;
    TEQW_setSink(&w.eventActions);
    // On success the element stays open and later actions collect in eventActions;
    // CODESYSTEQWRITER_endActions must follow to write them and close the element.
    return 1;
}

int CODESYSTEQWRITER_endActions(void) {
    TEQW_Call call;
    TEQW_State &w = TEQW_state();
    if (!w.eventOpen) {
        // A body closed by hand: no repaints, no function keys.
        CODESYSTEQWRITER_putVarint(0);
        CODESYSTEQWRITER_putVarint(0);
        return 1;
    }
    // Cleared first, so a second call without a new event takes the branch for bodies closed by
    // hand.
    w.eventOpen = false;
    TEQW_setSink(&w.element);
    // A mismatch is only logged. The section carries the real count: 3 announced and 2 written
    // gives a count of 2.
    if (w.eventActions.records != w.eventAnnounced)
        TEQW_log("TEQ writer: event object announced %d actions and holds %d\n", w.eventAnnounced,
                 w.eventActions.records);
    TEQW_putSection(w.eventActions);
    w.eventActions.clear();
    CODESYSTEQWRITER_putVarint(0);
    CODESYSTEQWRITER_putVarint(0);
    // The event can still be dropped here, so 0 is possible even though
    // CODESYSTEQWRITER_emitEventP returned 1.
    return TEQW_endElement();
}
