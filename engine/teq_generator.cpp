// TEQ generator exports: a host writes TEQ pages through the engine's page writer. Each
// object export fills the writer's element record from the host's object record.
#include "codesys/teq_writer.h"
#include "comm/file_cache.h"
#include "engine/operands.h"
#include "foundation/log.h"
#include "qplib.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

// Each object export pairs the host's record with one writer function and a text input mode and
// hands them to emitObject. That rebuilds a single static element through fill and passes its
// record to the writer. The page header takes a shorter way, as a plain byte copy. No call carries
// a page handle, so the page being written is state of the writer, shared by the exports between
// open and close.
static_assert(sizeof(QPL_TeqGenHeader) == sizeof(TEQ_HeaderRecord), "header records differ");
// The header is copied as raw bytes, so equal size is not enough: a field moved in one record
// alone must stop the build.
static_assert(offsetof(QPL_TeqGenHeader, fontName) == offsetof(TEQ_HeaderRecord, fontName));
static_assert(offsetof(QPL_TeqGenHeader, fontStyle) == offsetof(TEQ_HeaderRecord, fontStyle));
static_assert(offsetof(QPL_TeqGenHeader, lineStyle) == offsetof(TEQ_HeaderRecord, lineStyle));

namespace {

// Host text fields are fixed arrays that a host may fill to the last byte.
template <size_t N, size_t M> void copyText(char (&dst)[N], const char (&src)[M]) {
    static_assert(N > M, "room for the terminator");
    // The scan stops at M, so a full 128-byte field without a terminator gives n = 128 and the
    // zero lands in dst[128], which N > M guarantees.
    size_t n = strnlen(src, M);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

void copyCondition(TEQ_RecordCondition &c, uint8_t op, uint8_t leftKind, const char (&left)[128],
                   uint8_t rightKind, const char (&right)[128]) {
    c.op = op;
    c.leftKind = leftKind;
    copyText(c.left, left);
    c.rightKind = rightKind;
    copyText(c.right, right);
}

void copyEvent(TEQ_ElementAction &a, const QPL_TeqGenEvent &e) {
    a.kind = e.kind;
    copyText(a.destination, e.destination);
    copyText(a.source, e.source);
    a.destinationKind = e.destinationKind;
    a.sourceKind = e.sourceKind;
    a.event = e.event;
}

// The element record of one host object, with the actions it points to.
struct Element {
    TEQ_EmitRecord rec;
    // rec.actions points into this array, so a copied Element would still refer to the actions of
    // the one it came from.
    TEQ_ElementAction actions[2];
};

// Host alignment bits as the writer's: it writes bit 1 as the vertical centre, 2 as the horizontal
// centre, 4 as right and 8 as bottom (the repaint records 6, 7, 8 and 30 of a text).
constexpr struct {
    uint8_t host, writer;
} kAlignment[] = {
    {QPL_TEQGEN_ALIGN_RIGHT, 4},
    {QPL_TEQGEN_ALIGN_MIDDLE, 1},
    {QPL_TEQGEN_ALIGN_CENTRE, 2},
    {QPL_TEQGEN_ALIGN_BOTTOM, 8},
};
// Translates bit by bit: right with bottom gives 4 | 8 = 12. Host bits without a table row are
// dropped.
uint8_t writerAlignment(uint8_t alignment) {
    uint8_t bits = 0;
    for (const auto &a : kAlignment)
        if (alignment & a.host) bits |= a.writer;
    return bits;
}

void fill(Element &el, const QPL_TeqGenObject &o, int inputMode) {
    // The element is reused, and several fields below are set only on a condition; without the
    // reset they would keep the previous object's values.
    el = Element{};
    TEQ_EmitRecord &r = el.rec;
    r.x = (int16_t)o.x;
    r.y = (int16_t)o.y;
    r.width = (int16_t)o.width;
    r.height = (int16_t)o.height;
    r.lineStyle = o.lineStyle;
    r.lineWidth = o.lineWidth;
    // Interior takes bits 0-1 and outline bits 2-3: interior 1 with outline 2 gives 1 | 8 = 9.
    // This assigns, so it must precede every later change of the flags.
    r.flags = (uint32_t)(o.interior & 3) | (uint32_t)(o.outline & 3) << 2;
    std::memcpy(r.fill, o.interiorColor, 3);
    std::memcpy(r.frameColour, o.outlineColor, 3);
    if (o.text1Kind != 0) {
        r.textKind1 = o.text1Kind;
        copyText(r.text1, o.text1);
    }
    if (o.text2Kind != 0) {
        r.textKind2 = o.text2Kind;
        copyText(r.text2, o.text2);
    }
    copyText(r.fontName, o.fontName);
    r.fontStyle = o.fontStyle;
    r.fontSize = o.fontSize;
    r.alignment = writerAlignment(o.alignment);
    if (o.flag & 1) r.flags |= TEQ_F_FONT_COLOUR;
    std::memcpy(r.font, o.thirdColor, 3);
    copyCondition(r.inputCondition, o.inputOp, o.inputLeftKind, o.inputLeft, o.inputRightKind, o.inputRight);
    copyCondition(r.visibilityCondition, o.visibleOp, o.visibleLeftKind, o.visibleLeft, o.visibleRightKind,
                  o.visibleRight);
    // Events are packed: if only event2 has a kind, it becomes actions[0] and the count is 1.
    int n = 0;
    for (const QPL_TeqGenEvent *e : {&o.event1, &o.event2})
        if (e->kind != 0) copyEvent(el.actions[n++], *e);
    r.actionCount = n;
    r.actions = n ? el.actions : nullptr;
    r.flags |= (uint32_t)(inputMode & 3) << TEQ_F_TEXT_INPUT_SHIFT;
    // Must follow the text copies above, since the picture's name replaces whatever text2
    // received.
    if (o.contentKind == SRC_KIND_FILE) {
        // A picture: shown stretched over the object.
        copyText(r.text2, o.content);
        // Cleared first, because OR-ing 1 onto an earlier 2 would give 3.
        r.flags &= ~(uint32_t)TEQ_F_FRAME_MODE_MASK;
        r.flags |= 1u << TEQ_F_FRAME_MODE_SHIFT;
        if (r.textKind1 == SRC_KIND_UNDEFINED) r.textKind1 = SRC_KIND_FILE;
    } else if (o.content[0] != 0 && r.textKind1 == SRC_KIND_UNDEFINED) {
        // The content becomes a literal first text only as a fallback; a kind set from text1 wins.
        r.textKind1 = SRC_KIND_STRING;
        copyText(r.text1, o.content);
    }
}

using Emitter = int (*)(TEQ_EmitRecord *);

// Returns 0 for a null object and turns any nonzero writer result into 1. The next call overwrites
// the record, so its address is good for one object only.
int emitObject(const QPL_TeqGenObject *obj, Emitter emit, int inputMode) {
    if (obj == nullptr) return 0;
    static Element el; // large; the exports are called from the host's one thread
    fill(el, *obj, inputMode);
    return emit(&el.rec) ? 1 : 0;
}

} // namespace

extern "C" {

// Failure is -1 here, not 0, so a host must not test for nonzero.
QPL_API int QPL_TEQGEN_openTeq(const char *path) {
    return CODESYSTEQWRITER_openTeq(path) ? 1 : -1;
}

QPL_API int QPL_TEQGEN_closeTeq(void) {
    return CODESYSTEQWRITER_closeTeq();
}

QPL_API int QPL_TEQGEN_emitTeqHeader(const QPL_TeqGenHeader *header) {
    if (header == nullptr) return 0;
    TEQ_HeaderRecord rec;
    std::memcpy(&rec, header, sizeof rec);
    return CODESYSTEQWRITER_emitTeqHeader(&rec);
}

QPL_API int QPL_TEQGEN_emitLayerTeq(const char *name, int kind) {
    return CODESYSTEQWRITER_emitLayer(name, kind);
}

QPL_API int QPL_TEQGEN_emitPainterStaticText(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitTextfield, 0);
}

QPL_API int QPL_TEQGEN_emitPainterMultiLine(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitTextfield, 0);
}

QPL_API int QPL_TEQGEN_emitPainterEditBox(const QPL_TeqGenObject *obj) {
    // An edit box never goes out with mode 0: modes 0 and 4 both mask to 0 and become 1, while 2
    // stays 2. The null check is needed because obj is read before emitObject tests it.
    int mode = obj ? obj->inputMode & 3 : 0;
    return emitObject(obj, CODESYSTEQWRITER_emitTextfield, mode ? mode : 1);
}

QPL_API int QPL_TEQGEN_emitPainterLine(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitLine, 0);
}

QPL_API int QPL_TEQGEN_emitPainterPolyline(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitPolyline, 0);
}

QPL_API int QPL_TEQGEN_emitPainterRectangle(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitRectangle, 0);
}

QPL_API int QPL_TEQGEN_emitPainterEllipse(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitOval, 0);
}

QPL_API int QPL_TEQGEN_emitPainterPolygon(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitPolygon, 0);
}

// Shares the button's writer function; whether a picture is shown depends on contentKind in fill,
// not on the export called.
QPL_API int QPL_TEQGEN_emitPainterImage(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitButton, 0);
}

QPL_API int QPL_TEQGEN_emitPainterButton(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitButton, 0);
}

QPL_API int QPL_TEQGEN_emitPainterFileViewer(const QPL_TeqGenObject *obj) {
    return emitObject(obj, CODESYSTEQWRITER_emitFileviewer, 0);
}

QPL_API int QPL_TEQGEN_emitPainterEventForValueInit(const char *destination, int unused, const char *source) {
    (void)unused;
    // The value goes between the event's start and endActions; if the start fails, neither later
    // call is made.
    if (!CODESYSTEQWRITER_emitEventP(1, 0, 0, 0)) return 0;
    CODESYSTEQWRITER_emitValueInit(destination ? destination : "", source ? source : "");
    return CODESYSTEQWRITER_endActions();
}

QPL_API int QPL_TEQGEN_exportFile(const char *name) {
    // The page the writer left on the RAM disk goes into the cache folder under its own name.
    if (!name || !*name) return -1;
    // Here 0 means success, the reverse of the object exports.
    const int r = CACHE_storeRamDiskFile(name, name);
    if (r != 0) LOG_error(0, "TEQ generator: export of \"%s\" failed\n", name);
    return r;
}

} // extern "C"
