// CODESYS V3 paint-command interpreter: runs one batch of paint records into the view (the
// foreground) or into the background surface, through the engine's drawing layer. This source
// holds the record reader, the command table, clipping and the background model, and the shape
// and state commands; texts, measuring, pictures and controls are cds3_texts.cpp.
//
// A record is a 32-bit size, a 32-bit command code and its arguments, in the server's byte
// order. Every read is bounded by the record: a record shorter than 8 bytes or reaching past the
// batch ends the batch, a read past its record's end gives 0, and counts are cut to what the
// record holds.
#include "codesys/cds3_internal.h"

#include "foundation/builtin_pages.h"
#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/strings.h"
#include "foundation/textconv.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "graphics/view.h"
#include "painters/oval.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// ---- Reader ---------------------------------------------------------------------------------------------

namespace {

// Padding is counted from the record's start, not from the batch or memory address. With 10 bytes
// read, a 4-byte value gets (4 - 10 % 4) % 4 = 2 bytes of padding; with 8 read, the outer % 4
// turns 4 into 0. The cut at end keeps pos <= end, which the unsigned subtractions elsewhere rely
// on.
void alignTo(CDS3_Reader *r, uint32_t a) {
    const uint32_t count = r->pos - r->start;
    const uint32_t pad = (a - count % a) % a;
    r->pos = std::min(r->pos + pad, r->end);
}

// A failed check sets overrun and leaves pos where it is. The flag is never cleared within a
// record, so a handler can read all its arguments first and test overrun once before it changes
// any state.
bool has(CDS3_Reader *r, uint32_t n) {
    if (r->end - r->pos >= n) return true;
    r->overrun = 1;
    return false;
}

} // namespace

uint32_t CDS3_remaining(const CDS3_Reader *r) {
    return r->end - r->pos;
}

// Stops at the record's end without setting overrun, unlike the read functions.
void CDS3_skip(CDS3_Reader *r, uint32_t n) {
    r->pos += std::min(n, CDS3_remaining(r));
}

uint8_t CDS3_read8(CDS3_Reader *r) {
    if (!has(r, 1)) return 0;
    return r->data[r->pos++];
}

uint16_t CDS3_read16(CDS3_Reader *r) {
    // Alignment comes before the bounds check, because the padding itself may use up the last
    // bytes of the record.
    alignTo(r, 2);
    if (!has(r, 2)) return 0;
    const uint8_t *p = r->data + r->pos;
    r->pos += 2;
    return r->bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

// The 16 bits are taken as two's complement, so 0xFFFF becomes -1 and coordinates left of or above
// the page survive.
int16_t CDS3_readCoord(CDS3_Reader *r) {
    return int16_t(CDS3_read16(r));
}

uint32_t CDS3_read32(CDS3_Reader *r) {
    alignTo(r, 4);
    if (!has(r, 4)) return 0;
    const uint8_t *p = r->data + r->pos;
    r->pos += 4;
    return r->bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                        : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

float CDS3_readF32(CDS3_Reader *r) {
    const uint32_t bits = CDS3_read32(r);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int16_t CDS3_readF32Coord(CDS3_Reader *r) {
    const float f = CDS3_readF32(r);
    // NaN and infinities have no integer value and become 0. The clamp comes before the cast
    // because converting a float outside the int16_t range is undefined; the cast then drops the
    // fraction, so 12.9 gives 12.
    if (!std::isfinite(f)) return 0;
    return int16_t(std::clamp(f, -32768.0f, 32767.0f));
}

// Swaps red and blue for the drawing layer: 0xFF112233 comes back as 0x332211, with the alpha
// handed out separately. Until the session's colourAlpha is set, the alpha byte is ignored and
// every colour counts as opaque. alpha may be null.
uint32_t CDS3_readColour(CDS3_Reader *r, uint8_t *alpha) {
    const uint32_t v = CDS3_read32(r); // 0xAARRGGBB
    if (alpha) *alpha = CDS3_session().colourAlpha ? uint8_t(v >> 24) : 255;
    return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
}

// Bytes of a text as UTF-8 (as they are when the session says so, else from Windows-1252).
static int storeText(const uint8_t *bytes, uint32_t n, char *out, int size) {
    if (size <= 0) return 0;
    std::string raw(reinterpret_cast<const char *>(bytes), n);
    raw.resize(std::strlen(raw.c_str())); // a text ends at its first zero byte
    if (CDS3_session().textUtf8) return STR_copyUtf8(out, raw.c_str(), size);
    int codePage = 1252;
    return SYS_convertCodePage(out, raw.c_str(), size, &codePage);
}

// The length prefix is cut to what the record holds. The reader moves on by that whole length even
// when the text was cut to fit out or ended early at a zero byte, so the next argument is read
// from its proper place.
int CDS3_readString8(CDS3_Reader *r, char *out, int size) {
    const uint32_t length = std::min<uint32_t>(CDS3_read16(r), CDS3_remaining(r));
    const int n = storeText(r->data + r->pos, length, out, size);
    r->pos += length;
    return n;
}

int CDS3_readString16(CDS3_Reader *r, char *out, int size) {
    if (size <= 0) return 0;
    // Counts are in 16-bit units, so the remaining bytes are halved. A count that is too large is
    // cut here and does not set overrun.
    const uint32_t count = std::min<uint32_t>(CDS3_read16(r), CDS3_remaining(r) / 2);
    int n = 0;
    out[0] = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t unit = CDS3_read16(r);
        // For example 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high half
        // followed by anything but a low half consumes both units and gives one replacement
        // character; a half standing alone, or last in the text, gives one too.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) { // a surrogate pair is one character
            const uint32_t low = CDS3_read16(r);
            ++i;
            unit = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD;
        }
        char utf8[4];
        const int k = STR_utf8Encode(unit, utf8);
        // Zero units are dropped and do not end the text. The loop goes on after a character that
        // does not fit, so all units are consumed and the reader ends behind the text; a shorter
        // character later on may still be added.
        if (unit == 0 || n + k >= size) continue; // kept while the text stays below the buffer size
        std::memcpy(out + n, utf8, size_t(k));
        n += k;
        out[n] = 0;
    }
    return n;
}

void CDS3_readPoints(CDS3_Reader *r, CDS3_Points *p) {
    for (int i = 0; i < 4; ++i) {
        p->x[i] = CDS3_readCoord(r);
        p->y[i] = CDS3_readCoord(r);
    }
}

// Points 0 and 1 form the first edge. The figure counts as upright only when that edge is level
// and has some length, so a first edge with equal x values is treated as rotated.
int CDS3_isRotated(const CDS3_Points *p) {
    return p->x[0] == p->x[1] || p->y[1] != p->y[0];
}

// Uses the opposite corners 0 and 2, in either order. Both corners belong to the box, hence the +
// 1: x values 10 and 19 give a width of 10.
void CDS3_boxOf(const CDS3_Points *p, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    *x = std::min(p->x[0], p->x[2]);
    *y = std::min(p->y[0], p->y[2]);
    *w = std::abs(p->x[2] - p->x[0]) + 1;
    *h = std::abs(p->y[2] - p->y[0]) + 1;
}

// ---- Trace ----------------------------------------------------------------------------------------------

int CDS3_traceOn() {
    return (OEM_debugFlags() & 0x40000) != 0;
}

void CDS3_traceCommand(uint32_t code, const char *name) {
    if (!CDS3_traceOn()) return;
    LOG_printInt(0, "  %#.2x: ", int(code));
    LOG_printStr(0, "%s\n", name);
}

// ---- Page, clip lists, background ------------------------------------------------------------------------

int CDS3_pageWidth() {
    int32_t w = 0;
    DR_getTeqSize(&w, nullptr);
    return w;
}
int CDS3_pageHeight() {
    int32_t h = 0;
    DR_getTeqSize(nullptr, &h);
    return h;
}

// Listed rectangles include their right edge at x + w, so a result with x1 == x2 is still one
// pixel wide and is kept. A listed x = 10, w = 20 and a box from 25 to 40 meet in 25 to 30. The
// loop walks one list while CDS3_addRect may remove from the other, so the two must be different
// lists.
void CDS3_addIntersections(LST_List *to, const LST_List *from, CDS3_Rect box) {
    LST_Iter it;
    LST_first(from, &it);
    while (LST_hasNext(&it)) {
        const auto *r = static_cast<const GW_Rect16 *>(LST_next(&it));
        const CDS3_Rect i{std::max<int32_t>(r->x, box.x1), std::max<int32_t>(r->y, box.y1),
                          std::min<int32_t>(r->x + r->w, box.x2), std::min<int32_t>(r->y + r->h, box.y2)};
        if (i.x1 <= i.x2 && i.y1 <= i.y2) CDS3_addRect(to, i);
    }
}

// The list head, its nodes and its rectangles all live in heap 3, so removing a node frees nothing
// and MU_clearHeap3 drops everything at once. No pointer to such a list may be used after that
// call. Returns null when the heap is full.
LST_List *CDS3_newRectList() {
    auto *list = static_cast<LST_List *>(MU_allocHeap3(sizeof(LST_List)));
    if (!list) return nullptr;
    LST_init(list);
    LST_setAllocator(list, MU_allocHeap3, SYS_nop);
    return list;
}

namespace {
constexpr int kDisjointUpTo = 512; // listed rectangles; past them a new one is appended as it is

// What of r lies outside cut, in at most four rectangles, appended to out.
void subtract(const CDS3_Rect &r, const CDS3_Rect &cut, std::vector<CDS3_Rect> &out) {
    // Corners are inclusive, so rectangles that share only an edge row or column do overlap and
    // are cut; the strict comparisons let only truly separate ones through whole.
    if (cut.x1 > r.x2 || cut.x2 < r.x1 || cut.y1 > r.y2 || cut.y2 < r.y1) {
        out.push_back(r);
        return;
    }
    // The strips above and below take the full width, and the side strips only the rows between,
    // so the pieces never overlap. Cutting 3..5 by 3..5 out of 0..9 by 0..9 leaves 30 + 40 + 9 +
    // 12 = 91 pixels, which is 100 less the 9 cut out.
    if (r.y1 < cut.y1) out.push_back({r.x1, r.y1, r.x2, cut.y1 - 1});
    if (r.y2 > cut.y2) out.push_back({r.x1, cut.y2 + 1, r.x2, r.y2});
    const int32_t top = std::max(r.y1, cut.y1), bottom = std::min(r.y2, cut.y2);
    if (r.x1 < cut.x1) out.push_back({r.x1, top, cut.x1 - 1, bottom});
    if (r.x2 > cut.x2) out.push_back({cut.x2 + 1, top, r.x2, bottom});
}

void append(LST_List *list, const CDS3_Rect &r) {
    auto *element = static_cast<GW_Rect16 *>(MU_allocHeap3(sizeof(GW_Rect16)));
    // With the heap full the rectangle is left out, so that area is not drawn in this batch.
    if (!element) return;
    // The drawing layer's clip rectangles hold their right and bottom edge: width and height are
    // the distance between the corners, so the list covers exactly the rectangle's pixels.
    *element = GW_Rect16{int16_t(r.x1), int16_t(r.y1), int16_t(r.x2 - r.x1), int16_t(r.y2 - r.y1)};
    LST_append(list, element);
}
} // namespace

void CDS3_addRect(LST_List *list, CDS3_Rect r) {
    if (!list || r.x2 < r.x1 || r.y2 < r.y1) return;
    // GW_Rect16 holds 16-bit values. Clamping the corners alone is not enough: from -32768 to
    // 32767 the distance is 65535, so the two lines below also limit width and height to 32767.
    r.x1 = std::clamp(r.x1, -32768, 32767), r.x2 = std::clamp(r.x2, -32768, 32767);
    r.y1 = std::clamp(r.y1, -32768, 32767), r.y2 = std::clamp(r.y2, -32768, 32767);
    if (r.x2 - r.x1 > 32767) r.x2 = r.x1 + 32767;
    if (r.y2 - r.y1 > 32767) r.y2 = r.y1 + 32767;
    if (LST_count(list) >= kDisjointUpTo) {
        append(list, r);
        return;
    }
    // Every primitive is drawn once per clip rectangle, so the list's rectangles never overlap: a
    // translucent fill would blend twice where they did. Listed ones inside r go; r is cut into
    // what no other listed one covers.
    // Kept for their capacity; never destroyed, as the engine thread may draw while the process exits.
    static std::vector<CDS3_Rect> &parts = *new std::vector<CDS3_Rect>, &cut = *new std::vector<CDS3_Rect>;
    // parts is what remains of r after each listed rectangle has been cut out. When it runs empty,
    // r is already covered, so the loop stops and nothing is appended. With 0..9 listed, a new
    // 5..14 on the same rows adds only 10..14.
    parts.assign(1, r);
    LST_Iter it;
    LST_first(list, &it);
    while (LST_hasNext(&it) && !parts.empty()) {
        auto *listed = static_cast<GW_Rect16 *>(LST_next(&it));
        const CDS3_Rect l{listed->x, listed->y, listed->x + listed->w, listed->y + listed->h};
        // The test is against the whole of r, not the pieces. Listed rectangles do not overlap one
        // another, so no earlier cut can have taken this one's pixels out of parts, and the pieces
        // appended at the end cover it.
        if (l.x1 >= r.x1 && l.y1 >= r.y1 && l.x2 <= r.x2 && l.y2 <= r.y2) {
            LST_remove(list, listed);
            continue;
        }
        cut.clear();
        for (const CDS3_Rect &p : parts) subtract(p, l, cut);
        parts.swap(cut);
    }
    for (const CDS3_Rect &p : parts) append(list, p);
}

namespace {

constexpr int kShapeClipFrom = 5; // fewer clip rectangles are cheaper to repeat over than to sort out
// One shared list and node store serves every shape, so only one narrowed clip can exist at a
// time; g_shapeListActive guards that.
LST_List g_shapeList;
std::vector<LST_Node> g_shapeNodes;
size_t g_shapeNodesUsed = 0;
bool g_shapeListActive = false;

// Stands in as the list's allocator and hands out nodes from the vector, ignoring the requested
// size. The vector must not grow while nodes are linked, since growing would move them.
void *shapeNode(size_t) {
    return g_shapeNodesUsed < g_shapeNodes.size() ? &g_shapeNodes[g_shapeNodesUsed++] : nullptr;
}

} // namespace

// Primitives are drawn once per clip rectangle, so for the life of this object the clip list is
// narrowed to the rectangles the shape can touch. pad widens the box for the outline, which may
// reach outside the shape's corners.
CDS3_ShapeClip::CDS3_ShapeClip(int32_t x, int32_t y, int32_t w, int32_t h, int32_t pad) {
    saved_ = GW_getClipList();
    // Without a clip list (as on the background), inside another narrowed clip, or with fewer than
    // five rectangles, the current list stays in place.
    if (!saved_ || g_shapeListActive || LST_count(saved_) < kShapeClipFrom) return;
    // Callers may pass a box drawn from right to left: x = 50, w = -20 becomes x = 30, w = 20. x
    // has to be moved before w changes sign.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    // 64-bit sums, so that adding size and padding cannot overflow.
    const int64_t x1 = int64_t(x) - pad, y1 = int64_t(y) - pad, x2 = int64_t(x) + w + pad, y2 = int64_t(y) + h + pad;
    // Resized only here, before any node is handed out, to one node per clip rectangle; shapeNode
    // therefore cannot run out in the loop below.
    if (g_shapeNodes.size() < size_t(LST_count(saved_))) g_shapeNodes.resize(size_t(LST_count(saved_)));
    g_shapeNodesUsed = 0;
    LST_init(&g_shapeList);
    LST_setAllocator(&g_shapeList, shapeNode, SYS_nop);
    LST_Iter it;
    LST_first(saved_, &it);
    while (LST_hasNext(&it)) {
        auto *r = static_cast<GW_Rect16 *>(LST_next(&it));
        // The comparisons include the edges, so a rectangle that just touches the padded box is
        // kept. The list links to the same rectangle elements as the saved list and does not copy
        // them.
        if (r && r->x <= x2 && r->y <= y2 && int64_t(r->x) + r->w >= x1 && int64_t(r->y) + r->h >= y1)
            LST_append(&g_shapeList, r);
    }
    // Nothing of the shape is visible. Callers test skip() before they draw, while the saved list
    // still comes back in the destructor.
    skip_ = LST_count(&g_shapeList) == 0;
    active_ = g_shapeListActive = true;
    GW_setClipList(&g_shapeList);
}

// Puts the saved list back, so the object must be a named local that lives until the shape has
// been drawn.
CDS3_ShapeClip::~CDS3_ShapeClip() {
    if (!active_) return;
    GW_setClipList(saved_);
    g_shapeListActive = false;
}

namespace {

CDS3_Session &S() {
    return CDS3_session();
}
// The foreground and the background each have their own colours, line, font and gradient; which
// one a command changes depends on the render location at that moment.
CDS3_DrawState &D() {
    return *CDS3_session().current;
}

// Drawing goes to the background surface (render location 1) or to the view.
void enterLocation() {
    CDS3_Session &s = S();
    // Without a background surface, drawing meant for the background goes to the view.
    // leaveLocation repeats this very test, so that each begin is matched by one end.
    if (s.renderLocation == 1 && s.backgroundSurface) {
        s.current = &s.background;
        GW_beginBitmapDraw(s.backgroundSurface); // no clip list: the background is drawn whole
    } else {
        s.current = &s.foreground;
        GW_setClipList(s.invalidated);
    }
}

void leaveLocation() {
    CDS3_Session &s = S();
    // Chooses by the current renderLocation, so it has to run before that field is changed.
    if (s.renderLocation == 1 && s.backgroundSurface) GW_endBitmapDraw(s.backgroundSurface, 0);
}

// Copies part of the background surface into the current target. Empty or negative sizes and a
// missing surface do nothing, so callers need not check for them.
void blit(int32_t x, int32_t y, int32_t w, int32_t h) {
    const GW_Image *bg = S().backgroundSurface;
    if (!bg || !bg->bitmap || w <= 0 || h <= 0) return;
    GW_restoreRect(bg->bitmap, x, y, w, h);
}

// ---- Shapes -------------------------------------------------------------------------------------------

bool hasGradient(const CDS3_DrawState &d) {
    // Kinds 0 to 2 are gradients; any other value, usually 255, means there is none.
    return d.gradient.kind <= 2;
}
uint8_t fillAlphaOf(const CDS3_DrawState &d) {
    return d.fillOn ? d.fillAlpha : 0;
}
// Style 5 and width 0 both mean no line. Folding them into an alpha of 0 lets the drawing
// functions decide by one value: 255 opaque, 0 nothing, blended in between.
uint8_t lineAlphaOf(const CDS3_DrawState &d) {
    return d.lineStyle == 5 || d.lineWidth == 0 ? 0 : d.lineAlpha;
}
// Halfway between the two gradient colours, each component, and the mean of their alphas.
uint32_t middleColour(const GRAD_Gradient &g, uint8_t *alpha) {
    // Polygons are filled with one colour, so a gradient is reduced to its middle. Each component
    // is averaged on its own and rounded down: 0x10 and 0x31 give 0x20.
    uint32_t c = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        c |= (((g.colour1 >> shift & 0xFF) + (g.colour2 >> shift & 0xFF)) / 2) << shift;
    *alpha = uint8_t((g.alpha1 + g.alpha2) / 2);
    return c;
}
void endShape() {
    D().gradient.kind = 255; // a gradient fills the next shape only
}

// A box cut to the page: the part left of or above the page is cut off, and neither side is
// longer than the page. False when nothing is left.
bool clampBox(int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    // The size has to shrink before the position is reset: x = -5, w = 20 becomes x = 0, w = 15.
    // Returning false covers a box that lies wholly left of or above the page.
    if (*x < 0) *w += *x, *x = 0;
    if (*y < 0) *h += *y, *y = 0;
    const int pw = CDS3_pageWidth(), ph = CDS3_pageHeight();
    // Limits the length only, not the right edge: on a page 800 wide, x = 700 with w = 900 keeps w
    // = 800 and still reaches past the page. A page size of 0 sets no limit.
    if (pw > 0) *w = std::min(*w, pw);
    if (ph > 0) *h = std::min(*h, ph);
    return *w > 0 && *h > 0;
}

// An unrotated rectangle with the draw state: fill (gradient, opaque or blended), then frame.
void drawBox(int32_t x, int32_t y, int32_t w, int32_t h) {
    const CDS3_DrawState &d = D();
    const uint8_t fa = fillAlphaOf(d), la = lineAlphaOf(d);
    // A pending gradient wins over the plain fill, even when filling is switched off.
    if (hasGradient(d)) {
        GRAD_fillRect(x, y, w, h, &d.gradient);
    } else if (fa == 255) {
        DR_fillRect(x, y, w, h, d.fillColour);
    } else if (fa) {
        DR_fillRectAlpha(x, y, w, h, d.fillColour, fa);
    }
    if (!la) return;
    // Only a solid frame (style 0) is blended; other styles are drawn by the styled call, which
    // takes no alpha.
    if (la == 255 || d.lineStyle != 0) DR_drawRectStyled(x, y, w, h, d.lineColour, d.lineStyle, d.lineWidth);
    else DR_drawFrameAlpha(x, y, w, h, d.lineColour, la, d.lineWidth);
}

// A closed figure of n points: fill like a rotated rectangle, then its outline.
void drawFigure(const int16_t *xs, const int16_t *ys, int32_t n) {
    const CDS3_DrawState &d = D();
    uint8_t fa = fillAlphaOf(d);
    uint32_t fill = d.fillColour;
    // Replaces both the colour and the alpha, so the gradient's mean alpha decides below between
    // the opaque and the blended fill.
    if (hasGradient(d)) fill = middleColour(d.gradient, &fa);
    if (fa == 255) DR_fillPolygon(xs, ys, n, 0, 0, fill);
    else if (fa) DR_fillPolygonAlpha(xs, ys, n, 0, 0, fill, fa);
    const uint8_t la = lineAlphaOf(d);
    if (la == 255) DR_drawPolygonStyled(xs, ys, n, 0, 0, d.lineColour, d.lineStyle, d.lineWidth);
    else if (la) DR_drawPolylineAlpha(xs, ys, n, 0, 0, d.lineColour, la, d.lineWidth, d.lineStyle | 0x80);
}

void drawOpenLine(const int16_t *xs, const int16_t *ys, int32_t n) {
    const CDS3_DrawState &d = D();
    const uint8_t la = lineAlphaOf(d);
    if (la == 255) DR_drawPolylineStyled(xs, ys, n, 0, 0, d.lineColour, d.lineStyle, d.lineWidth, 0);
    else if (la) DR_drawPolylineAlpha(xs, ys, n, 0, 0, d.lineColour, la, d.lineWidth, d.lineStyle);
}

void drawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    const CDS3_DrawState &d = D();
    // Dividing first keeps the diameter even: a shorter side of 30 gives 30 / 4 = 7, times 2 = 14,
    // so a radius of 7, about a quarter of the side. Sides under 4 pixels get square corners.
    const int32_t corner = std::min(w, h) / 4 * 2; // the drawing layer takes the corner's diameter
    const uint8_t fa = fillAlphaOf(d), la = lineAlphaOf(d);
    if (hasGradient(d)) GRAD_fillRoundRect(x, y, w - 1, h - 1, corner, &d.gradient);
    else if (fa == 255) DR_fillRoundRect(x, y, w, h, corner, d.fillColour);
    else if (fa) DR_fillRoundRectAlpha(x, y, w, h, corner, d.fillColour, fa);
    if (la == 255) DR_drawRoundRectStyled(x, y, w, h, corner, d.lineColour, d.lineStyle, d.lineWidth);
    else if (la) DR_drawRoundRectAlpha(x, y, w, h, corner, d.lineColour, la, d.lineWidth);
}

void drawEllipse(int32_t x, int32_t y, int32_t w, int32_t h) {
    const CDS3_DrawState &d = D();
    const uint8_t fa = fillAlphaOf(d), la = lineAlphaOf(d);
    const int32_t half = d.lineWidth / 2; // a styled outline is centred on the ellipse's edge
    auto styledOutline = [&] {
        DR_drawEllipseStyled(x - half, y - half, w + 2 * half, h + 2 * half, d.lineColour, d.lineStyle, d.lineWidth);
    };
    if (hasGradient(d)) {
        GRAD_fillEllipse(x, y, w, h, &d.gradient);
        if (la == 255) styledOutline();
        else if (la) DR_drawEllipseAlpha(x, y, w, h, 0, 0, d.lineColour, la, d.lineWidth);
        return;
    }
    // An opaque outline has to go through the styled call to keep its line style, so fill and
    // outline are drawn separately, fill first. A blended or absent outline is drawn together with
    // the fill in one call.
    if (la == 255 && fa == 255) {
        DR_fillEllipse(x, y, w, h, d.fillColour);
        styledOutline();
    } else if (la == 255) {
        // The zero line colour, alpha and width make this call draw the fill alone; the styled
        // outline follows on top.
        DR_drawEllipseAlpha(x, y, w, h, d.fillColour, fa, 0, 0, 0);
        styledOutline();
    } else {
        DR_drawEllipseAlpha(x, y, w, h, d.fillColour, fa, d.lineColour, la, d.lineWidth);
    }
}

void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const CDS3_DrawState &d = D();
    const uint8_t la = lineAlphaOf(d);
    if (la == 255) DR_drawLineStyled(x1, y1, x2, y2, d.lineColour, d.lineStyle, d.lineWidth, 0);
    else if (la) DR_drawLineAlpha(x1, y1, x2, y2, d.lineColour, la, d.lineWidth);
}

// ---- Commands -----------------------------------------------------------------------------------------

void skipCommand(CDS3_Reader *, uint32_t code, uint32_t) {
    // Need not read the arguments: eachRecord moves on by the record's size, whatever a handler
    // has consumed.
    CDS3_traceCommand(code, "SkipCommand");
}

constexpr const char *kRectKinds[] = {"rectangle: ", "rounded-rectangle: ", "ellipse: ", "line: ", "line2: "};

void drawRect(CDS3_Reader *r, uint32_t code, uint32_t) {
    const uint16_t kind = CDS3_read16(r);
    CDS3_Points p;
    // Code 60 carries the same record with 32-bit float coordinates; the draw state and kinds are
    // shared with code 1.
    if (code == 60) {
        for (int i = 0; i < 4; ++i) {
            p.x[i] = CDS3_readF32Coord(r);
            p.y[i] = CDS3_readF32Coord(r);
        }
    } else {
        CDS3_readPoints(r, &p);
    }
    if (r->overrun) return; // a record too short for its arguments draws nothing
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: DrawRectCommand: ", int(code));
        if (kind < 5) LOG_printStr(0, "%s", kRectKinds[kind]);
        for (int i = 0; i < 4; ++i) {
            LOG_printInt(0, "%d, ", p.x[i]);
            LOG_printInt(0, "%d, ", p.y[i]);
        }
        LOG_printStr(0, "\n", nullptr);
    }
    int32_t x, y, w, h;
    CDS3_boxOf(&p, &x, &y, &w, &h);
    const bool rotated = CDS3_isRotated(&p);
    const int32_t pad = D().lineWidth + 2;
    // Only plain rectangles can be turned. The other kinds are drawn in the upright box of corners
    // 0 and 2 whatever the remaining points say.
    if (kind == 0 && rotated) {
        const auto [minX, maxX] = std::minmax({p.x[0], p.x[1], p.x[2], p.x[3]});
        const auto [minY, maxY] = std::minmax({p.y[0], p.y[1], p.y[2], p.y[3]});
        const CDS3_ShapeClip clip(minX, minY, maxX - minX, maxY - minY, pad);
        if (!clip.skip()) drawFigure(p.x, p.y, 4);
    } else if (kind <= 4 && clampBox(&x, &y, &w, &h)) {
        const CDS3_ShapeClip clip(x, y, w, h, pad);
        if (!clip.skip()) switch (kind) {
        case 0: drawBox(x, y, w, h); break;
        case 1: drawRoundRect(x, y, w, h); break;
        case 2: drawEllipse(x, y, w, h); break;
        // Kind 3 rises from bottom left to top right, kind 4 falls from top left to bottom right.
        // The box counts both end pixels, so - 1 leads back to the corner: x = 10, w = 10 ends at
        // 19.
        case 3: drawLine(x, y + h - 1, x + w - 1, y); break;
        case 4: drawLine(x, y, x + w - 1, y + h - 1); break;
        default: break;
        }
    }
    endShape();
}

// Bezier runs: every three further points make a cubic segment of 11 points (t = 0, 0.1 ... 1),
// neighbouring segments sharing their end point; points left over are taken as they are.
void bezier(const std::vector<int16_t> &xs, const std::vector<int16_t> &ys, std::vector<int16_t> *ox,
            std::vector<int16_t> *oy) {
    const size_t n = xs.size();
    // A cubic segment needs four points; with fewer, the points are joined by straight lines.
    if (n < 4) {
        *ox = xs;
        *oy = ys;
        return;
    }
    // The first segment takes four points and each further one three: 7 points make 2 segments,
    // and so do 9, with points 7 and 8 left over for the last loop.
    const size_t segments = (n - 1) / 3;
    for (size_t s = 0; s < segments; ++s) {
        const size_t b = 3 * s;
        // Later segments start at step 1, because step 0 would repeat the end point of the one
        // before. Two segments thus give 11 + 10 = 21 points.
        for (int step = s == 0 ? 0 : 1; step <= 10; ++step) {
            const double t = step / 10.0;
            double px[4], py[4];
            for (int i = 0; i < 4; ++i) px[i] = xs[b + size_t(i)], py[i] = ys[b + size_t(i)];
            // De Casteljau's method in place: each level mixes neighbours until px[0], py[0] hold
            // the curve point. Going upwards in i is needed, as entry i + 1 must still hold the
            // previous level's value. For 0, 0, 100, 100 at t = 0.5 the levels are 0, 50, 100,
            // then 25, 75, then 50.
            for (int level = 3; level > 0; --level)
                for (int i = 0; i < level; ++i) {
                    px[i] += (px[i + 1] - px[i]) * t;
                    py[i] += (py[i + 1] - py[i]) * t;
                }
            ox->push_back(int16_t(std::lround(px[0])));
            oy->push_back(int16_t(std::lround(py[0])));
        }
    }
    for (size_t i = 3 * segments + 1; i < n; ++i) {
        ox->push_back(xs[i]);
        oy->push_back(ys[i]);
    }
}

void drawPolygon(CDS3_Reader *r, uint32_t code, uint32_t) {
    const uint16_t kind = CDS3_read16(r);
    const bool floats = code == 59;
    const uint32_t pointBytes = floats ? 8 : 4;
    // The kind and the count fill four bytes after the header, so float points start aligned and
    // no padding upsets this division. A count above what the record holds is cut to the whole
    // points present.
    const uint32_t count = std::min<uint32_t>(CDS3_read16(r), CDS3_remaining(r) / pointBytes);
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: DrawPolygonCommand: ", int(code));
        LOG_printInt(0, kind == 0 ? "polygon: N: %d\n" : kind == 1 ? "polyline N: %d\n" : "bezier N: %d\n", int(count));
    }
    std::vector<int16_t> xs, ys;
    xs.reserve(count);
    ys.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        xs.push_back(floats ? CDS3_readF32Coord(r) : CDS3_readCoord(r));
        ys.push_back(floats ? CDS3_readF32Coord(r) : CDS3_readCoord(r));
    }
    // min_element on an empty vector gives end(), which must not be dereferenced, so no points
    // give an empty box at 0, 0; the count test below then draws nothing.
    const auto [minX, maxX] = xs.empty() ? std::pair<int16_t, int16_t>{0, 0} : std::pair{*std::min_element(xs.begin(), xs.end()), *std::max_element(xs.begin(), xs.end())};
    const auto [minY, maxY] = ys.empty() ? std::pair<int16_t, int16_t>{0, 0} : std::pair{*std::min_element(ys.begin(), ys.end()), *std::max_element(ys.begin(), ys.end())};
    const CDS3_ShapeClip clip(minX, minY, maxX - minX, maxY - minY, D().lineWidth + 2); // a curve stays inside its points' box
    if (count > 0 && !r->overrun && !clip.skip()) {
        if (kind == 0) {
            drawFigure(xs.data(), ys.data(), int32_t(count));
        } else if (kind == 1) {
            drawOpenLine(xs.data(), ys.data(), int32_t(count));
        } else if (kind == 2) {
            std::vector<int16_t> bx, by;
            bezier(xs, ys, &bx, &by);
            drawOpenLine(bx.data(), by.data(), int32_t(bx.size()));
        }
    }
    endShape();
}

void setFill(CDS3_Reader *r, uint32_t code, uint32_t) {
    const uint32_t flags = CDS3_read32(r);
    uint8_t alpha;
    const uint32_t colour = CDS3_readColour(r, &alpha);
    // All arguments are read before anything is stored, so a record that is too short leaves the
    // earlier fill as it was.
    if (r->overrun) return;
    CDS3_DrawState &d = D();
    d.fillOn = flags == 0;
    d.fillColour = colour;
    d.fillAlpha = alpha;
    // A plain fill cancels a gradient that was set but not yet used; otherwise the next shape
    // would still show the gradient.
    d.gradient.kind = 255;
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: SetFillCommand: ", int(code));
        LOG_printStr(0, "%s", d.fillOn ? "enabled" : "disabled");
        LOG_printInt(0, ", color: 0x%.6X\n", int(d.fillColour));
    }
}

void setLine(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_DrawState &d = D();
    uint32_t style = CDS3_read32(r);
    uint8_t alpha;
    const uint32_t colour = CDS3_readColour(r, &alpha);
    const uint16_t width = CDS3_read16(r);
    if (r->overrun) return;
    d.lineColour = colour;
    d.lineAlpha = alpha;
    // Styles 3 and 4 are drawn as style 1.
    if (style == 3 || style == 4) style = 1;
    d.lineStyle = uint8_t(std::min<uint32_t>(style, 255));
    // Cut to 255 before narrowing, because a plain cast would wrap a width of 300 to 44.
    d.lineWidth = uint8_t(std::min<uint16_t>(width, 255));
    if (width == 0 && style != 0) d.lineColour = 0;
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: SetLineCommand: ", int(code));
        LOG_printInt(0, "style: %d, ", d.lineStyle);
        LOG_printInt(0, "width: %d, ", d.lineWidth);
        LOG_printInt(0, "color: 0x%.6X\n", int(d.lineColour));
    }
}

void setFont(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_DrawState &d = D();
    uint8_t alpha;
    const uint32_t colour = CDS3_readColour(r, &alpha);
    uint32_t style = CDS3_read32(r);
    const uint16_t size = CDS3_read16(r);
    const uint16_t n = CDS3_read16(r);
    if (r->overrun) return;
    d.textColour = colour;
    d.textAlpha = alpha;
    char name[64] = "";
    // The last 16-bit value means different things: for code 6 it is the length of the one name,
    // for code 117 the number of names, each with its own length. Only the first of those is used.
    if (code == 6) {
        const uint32_t length = std::min<uint32_t>(n, CDS3_remaining(r));
        storeText(r->data + r->pos, length, name, sizeof name);
        CDS3_skip(r, length);
    } else if (n > 0) {
        CDS3_readString8(r, name, sizeof name); // the further names are read over with the record
    }
    // The server's bold and italic bits are the other way round.
    if (style == 1) style = 2;
    else if (style == 2) style = 1;
    // An empty name keeps the font chosen before and changes only its style, size and colour.
    if (name[0]) STR_copy(d.fontName, name, sizeof d.fontName);
    d.fontStyle = int16_t(style & 0x0F);
    d.fontSize = int16_t(std::clamp<int>(size, 1, 1000));
    CDS3_traceCommand(code, "SetFontCommand");
}

void collectInvalidated(CDS3_Reader *r) {
    // Each declarator is finished before the next begins, so the coordinates are read in record
    // order; as arguments of one function call their order would not be fixed.
    int32_t x1 = std::max<int32_t>(CDS3_readCoord(r), 0), y1 = std::max<int32_t>(CDS3_readCoord(r), 0);
    int32_t x2 = std::max<int32_t>(CDS3_readCoord(r), 0), y2 = std::max<int32_t>(CDS3_readCoord(r), 0);
    const int pw = CDS3_pageWidth(), ph = CDS3_pageHeight();
    // The first corner may reach pw while the second stops at pw - 1. A rectangle wholly right of
    // the page so ends up with x1 > x2, and CDS3_addRect drops it; the same holds below the page.
    x1 = std::min(x1, pw), y1 = std::min(y1, ph);
    x2 = std::min(x2, pw - 1), y2 = std::min(y2, ph - 1);
    CDS3_addRect(S().invalidated, CDS3_Rect{x1, y1, x2, y2});
}

void invalidateRect(CDS3_Reader *r, uint32_t code, uint32_t) {
    int32_t c[4];
    for (int &v : c) v = std::max<int32_t>(CDS3_readCoord(r), 0);
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: InvalidateRectCommand: coord: ", int(code));
        for (int v : c) LOG_printInt(0, "%d, ", v);
        LOG_printStr(0, "\n", nullptr);
    }
    // Copying the background back makes sense only in the view. The rectangle itself was already
    // gathered by collectInvalidated in the first pass over the batch.
    if (S().renderLocation != 0) return;
    const int pw = CDS3_pageWidth(), ph = CDS3_pageHeight();
    const int32_t x1 = std::min(c[0], pw - 1), x2 = std::min(c[2], pw - 1);
    const int32_t y1 = std::min(c[1], ph - 1), y2 = std::min(c[3], ph - 1);
    blit(x1, y1, x2 - x1 + 1, y2 - y1 + 1); // the background shows where the server repaints
}

// The background is drawn whole; the view within the given list.
void useClip(LST_List *foreground) {
    CDS3_Session &s = S();
    if (s.renderLocation == 1) {
        s.current = &s.background;
        GW_setClipList(nullptr);
    } else {
        s.current = &s.foreground;
        GW_setClipList(foreground);
    }
}

void setClipRect(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    const int32_t x1 = CDS3_readCoord(r), y1 = CDS3_readCoord(r), x2 = CDS3_readCoord(r), y2 = CDS3_readCoord(r);
    CDS3_traceCommand(code, "SetClipRectCommand");
    LST_List *clips = CDS3_newRectList();
    s.clipRects = clips ? clips : s.clipRects;
    // drawRectRelative adds its vertical offset to this origin, so the corner is stored as it was
    // sent, before any clipping.
    s.clipOriginX = int16_t(x1);
    s.clipOriginY = int16_t(y1);
    // The clip is cut to the invalidated area, so a clip rectangle can narrow what is repainted
    // but never widen it.
    CDS3_addIntersections(s.clipRects, s.invalidated, CDS3_Rect{x1, y1, x2, y2});
    useClip(s.clipRects);
}

// The coordinates are read but not used. Clips do not stack: this returns to the whole invalidated
// area, not to a clip rectangle set earlier.
void unClipRect(CDS3_Reader *r, uint32_t code, uint32_t) {
    for (int i = 0; i < 4; ++i) CDS3_readCoord(r);
    CDS3_traceCommand(code, "UnClipRectCommand");
    useClip(S().invalidated);
}

void setRenderLocation(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    // Every value other than 1 selects the view.
    const uint16_t location = CDS3_read16(r) == 1 ? 1 : 0;
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: SetRenderLocationCommand: ", int(code));
        LOG_printStr(0, "%s", location ? "BACKGROUND\n" : "FOREGROUND\n");
    }
    // Staying in the same location keeps the clip rectangle in force; a real change to the view
    // starts again with the whole invalidated area.
    if (location == s.renderLocation) return;
    // Both helpers choose by renderLocation, so the old target has to be closed before the field
    // changes and the new one opened after.
    leaveLocation();
    s.renderLocation = uint8_t(location);
    enterLocation();
}

void drawButtonOnClient(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Points p;
    CDS3_readPoints(r, &p);
    const uint8_t flat = CDS3_read8(r), mode = CDS3_read8(r);
    CDS3_traceCommand(code, "DrawButtonOnClientCommand");
    if (r->overrun) return;
    const int32_t x = p.x[0], y = p.y[0], w = p.x[2] - p.x[0], h = p.y[2] - p.y[0];
    const CDS3_DrawState &d = D();
    const CDS3_ShapeClip clip(x, y, w, h, 2);
    if (clip.skip()) {
        endShape();
        return;
    }
    // The arguments that follow depend on the mode and are read only here. Returning early above
    // is fine, as the next record is found by this one's size.
    if (mode == 1 || mode == 3) {
        const int n = CDS3_read16(r);
        uint8_t a;
        const uint32_t c = CDS3_readColour(r, &a);
        DR_fillRectAlpha(x, y, w, h, c, a);
        DR_drawFrame(x, y, w, h, flat ? c : 0);
        if (!flat && n > 0) {
            DR_fillRectAlpha(x, y, w, h, c, a);
            for (int i = 0; i < n; ++i) {
                uint32_t dark = 0, light = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const uint8_t comp = uint8_t(c >> shift);
                    // Ring i of the bevel moves from black or white at the edge towards the
                    // button's colour. For a component of 200 and n = 4 the dark sides take 0, 50,
                    // 100, 150 and the light ones 255, 242, 229, 216, since 55 / 4 is rounded down
                    // to 13.
                    dark |= uint32_t(uint8_t(i * (comp / n))) << shift;
                    light |= uint32_t(uint8_t(255 - i * ((255 - comp) / n))) << shift;
                }
                DR_drawLine(x + i, y + h - i, x + w - i, y + h - i, dark);
                DR_drawLine(x + w - i, y + i, x + w - i, y + h - i, dark);
                DR_drawLine(x + i, y + i, x + w - i, y + i, light);
                DR_drawLine(x + i, y + i, x + i, y + h - i, light);
            }
        }
    } else if (mode == 2 || mode == 4) {
        uint8_t aa, ab, ac;
        const uint32_t a = CDS3_readColour(r, &aa), b = CDS3_readColour(r, &ab), c = CDS3_readColour(r, &ac);
        if (hasGradient(d)) GRAD_fillRect(x, y, w, h, &d.gradient);
        else DR_fillRectAlpha(x, y, w, h, a, aa);
        DR_drawFrame(x, y, w, h, flat ? c : 0);
        // A raised button gets colour b along the top and left and colour c just inside the bottom
        // and right edges; a flat one has only its frame, in colour c.
        if (!flat) {
            DR_drawLine(x, y, x + w - 2, y, b);
            DR_drawLine(x, y, x, y + h - 2, b);
            DR_drawLine(x + 1, y + h - 2, x + w - 2, y + h - 2, c);
            DR_drawLine(x + w - 2, y + 1, x + w - 2, y + h - 2, c);
        }
    }
    endShape();
}

void setGradientFill(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_DrawState &d = D();
    const uint32_t disable = CDS3_read32(r);
    uint8_t alphaA, alphaB, alphaC;
    const uint32_t a = CDS3_readColour(r, &alphaA), b = CDS3_readColour(r, &alphaB);
    const uint32_t angle = CDS3_read32(r), cx = CDS3_read32(r), cy = CDS3_read32(r), kind = CDS3_read32(r);
    const uint32_t useThird = CDS3_read32(r);
    // This value is not used, but it has to be read to reach the third colour behind it.
    CDS3_read32(r);
    const uint32_t c = CDS3_readColour(r, &alphaC);
    CDS3_traceCommand(code, "SetGradientFillCommand");
    if (r->overrun) return;
    GRAD_Gradient &g = d.gradient;
    // Cut at 255 and not wrapped: a kind of 256 would otherwise turn into 0 and count as a
    // gradient.
    g.kind = uint8_t(std::min<uint32_t>(kind, 255));
    g.centreX = uint8_t(cx);
    g.centreY = uint8_t(cy);
    g.angle = int16_t(uint16_t(angle));
    g.colour1 = a;
    g.alpha1 = alphaA;
    // The drawing layer's gradient has two colours, so the third one, when wanted, takes the place
    // of the second.
    g.colour2 = useThird ? c : b;
    g.alpha2 = useThird ? alphaC : alphaB;
    // Disabling also switches the plain fill off, so later shapes stay unfilled until a fill or
    // gradient is set.
    if (disable) {
        g.kind = 255;
        d.fillOn = 0;
    }
}

void drawRectRelative(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    CDS3_read16(r);
    int32_t w = CDS3_read16(r);
    const int32_t h = CDS3_read16(r);
    const int32_t dx = CDS3_readCoord(r), dy = CDS3_readCoord(r);
    const uint32_t flags = CDS3_read32(r);
    CDS3_traceCommand(code, "DrawRectRelativeCommand");
    if (r->overrun) return;
    const int32_t y = s.clipOriginY + dy;
    int32_t x;
    // With flag 4 the box spans the current run and the width in the record is ignored; otherwise
    // it starts dx behind the run's end. For a run from 40 to 100, flag 4 gives x = 40, w = 60,
    // while dx = 5 without it gives x = 105.
    if (flags & 4) {
        x = s.runX;
        w = s.runEndX - s.runX;
    } else {
        x = s.runEndX + dx;
    }
    const CDS3_ShapeClip clip(x, y, w, h, D().lineWidth + 2);
    if (w > 0 && h > 0 && !clip.skip()) drawBox(x, y, w, h);
    endShape();
}

void drawPie(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Points p;
    CDS3_readPoints(r, &p);
    const int32_t start = CDS3_read16(r), sweep = CDS3_read16(r);
    const bool filled = CDS3_read16(r) != 0;
    CDS3_traceCommand(code, "DrawPieCommand");
    if (r->overrun) return;
    const CDS3_DrawState &d = D();
    // A pie is drawn only when its first edge is level; a turned one is passed over but still ends
    // the gradient.
    if (p.y[0] == p.y[1]) {
        const int32_t w = p.x[1] - p.x[0], h = p.y[2] - p.y[1];
        const CDS3_ShapeClip clip(p.x[0], p.y[0], w, h, d.lineWidth + 2);
        // The angles are mirrored because the drawing layer counts the other way round: start 90
        // with sweep 45 is passed as 270 to 225.
        if (!clip.skip())
            SHP_drawPie(GW_packXY(p.x[0], p.y[0]), GW_packXY(w, h), 360 - start, 360 - start - sweep, d.fillColour,
                    filled ? 255 : 0, d.lineColour, d.lineStyle == 5 ? 0 : 255, nullptr, d.lineWidth, d.lineStyle,
                    filled ? 4 : 0);
    }
    endShape();
}

void setAlphaMode(CDS3_Reader *r, uint32_t code, uint32_t) {
    // Decides whether CDS3_readColour takes the alpha byte from the colours of the records that
    // follow.
    S().colourAlpha = (CDS3_read32(r) & 2) ? 1 : 0;
    CDS3_traceCommand(code, "SetAlphaModeCommand");
}

void drawPoints(CDS3_Reader *r, uint32_t code, uint32_t) {
    const uint32_t count = std::min<uint32_t>(CDS3_read16(r), CDS3_remaining(r) / 4);
    CDS3_traceCommand(code, "DrawPointsCommand");
    // Points take the plain fill colour, whether or not filling is on, and ignore its alpha; each
    // is a fill of one pixel.
    const uint32_t colour = D().fillColour;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t x = CDS3_readCoord(r), y = CDS3_readCoord(r);
        DR_fillRect(x, y, 1, 1, colour);
    }
}

void autoFontScaling(CDS3_Reader *r, uint32_t code, uint32_t) {
    const uint16_t kind = CDS3_read16(r);
    const uint32_t value = CDS3_read32(r);
    if (kind == 4) S().autoFontScaling = 1;
    // From here on storeText takes 8-bit texts as UTF-8 instead of Windows-1252. This command can
    // switch either setting on but not off.
    if (kind == 8 && value) S().textUtf8 = 1;
    CDS3_traceCommand(code, "AutoFontScalingCommand");
}

// ---- The command table -----------------------------------------------------------------------------------

struct Command {
    uint8_t code;
    CDS3_Handler handler;
};
// Several codes share a handler, which is given the code to tell them apart, as drawRect does for
// 1 and 60. Every code here must be below kCodes.
constexpr Command kCommands[] = {
    {0, skipCommand},
    {1, drawRect},
    {2, drawPolygon},
    {3, CDS3_drawTextCommand},
    {4, setFill},
    {5, setLine},
    {6, setFont},
    {7, invalidateRect},
    {8, setClipRect},
    {9, unClipRect},
    {10, CDS3_openEditControlCommand},
    {11, CDS3_drawTextCommand},
    {12, CDS3_editBoxResponseCommand},
    {13, skipCommand},
    {14, CDS3_ignoredCommand},
    {15, CDS3_ignoredCommand},
    {16, skipCommand},
    {17, CDS3_executeCommand},
    {18, setRenderLocation},
    {19, CDS3_drawImageCommand},
    {20, CDS3_ignoredCommand},
    {21, CDS3_ignoredCommand},
    {22, CDS3_ignoredCommand},
    {23, drawButtonOnClient},
    {24, CDS3_ignoredCommand},
    {25, CDS3_openEditControlCommand},
    {26, CDS3_createNativeControlCommand},
    {27, CDS3_callNativeControlCommand},
    {28, CDS3_ignoredCommand},
    {29, CDS3_showNativeControlCommand},
    {30, setGradientFill},
    {31, drawRectRelative},
    {32, CDS3_startMeasureCommand},
    {33, CDS3_measureStringCommand},
    {34, CDS3_measureStringCommand},
    {35, CDS3_endMeasureCommand},
    {36, drawPie},
    {37, CDS3_setVisualizationNameCommand},
    {38, skipCommand},
    {39, skipCommand},
    {40, skipCommand},
    {41, skipCommand},
    {42, setAlphaMode},
    {43, skipCommand},
    {44, drawPoints},
    {49, CDS3_registerImageNamesCommand},
    {50, CDS3_ignoredCommand},
    {51, CDS3_measureCharsCommand},
    {52, CDS3_measureCharsCommand},
    {59, drawPolygon},
    {60, drawRect},
    {66, autoFontScaling},
    {117, setFont},
};
// One more than the highest code in the table, 117; it has to grow when a higher one is added.
constexpr uint32_t kCodes = 118; // codes from here on are unknown commands

// Built at compile time, so a code beyond the array stops the build. Every slot is first set to
// the unknown handler, so gaps such as 45 to 48 need no null test when a command is run.
constexpr std::array<CDS3_Handler, kCodes> kHandlers = [] {
    std::array<CDS3_Handler, kCodes> t{};
    for (auto &h : t) h = CDS3_unknownCommand;
    for (const Command &c : kCommands) t[c.code] = c.handler;
    return t;
}();

// Runs fn on every record of the batch; a record shorter than its header or reaching past the
// batch ends it.
template <class Fn> void eachRecord(const uint8_t *data, uint32_t total, int bigEndian, Fn fn) {
    uint32_t pos = 0;
    // pos never passes total, because a record's size is checked against the rest before it is
    // added; the unsigned subtraction therefore cannot wrap.
    while (total - pos >= 8) {
        // The reader may at first see only the 8 header bytes; its end is moved to the full record
        // once the size has been checked. Its start is this record, so alignment does not depend
        // on the sizes of earlier ones.
        CDS3_Reader r{data, pos, pos + 8, pos, bigEndian, 0};
        const uint32_t size = CDS3_read32(&r), code = CDS3_read32(&r);
        if (size < 8 || size > total - pos) {
            LOG_printInt(0, "CDS3: paint record of %d bytes ends the batch\n", int(std::min<uint32_t>(size, 0x7FFFFFFF)));
            return;
        }
        r.end = pos + size;
        fn(&r, code, size);
        pos += size;
    }
}

} // namespace

void CDS3_executePaintCommands(BB_Buffer *reader, uint32_t total) {
    if (!reader || !reader->data) return;
    CDS3_Session &s = S();
    // Cutting the position to the capacity first keeps the subtraction in the next line from
    // wrapping. The buffer's own position is not moved here.
    const size_t at = std::min(reader->position, reader->capacity);
    total = uint32_t(std::min<size_t>(total, reader->capacity - at));
    const uint8_t *data = reader->data + at;
    const int bigEndian = reader->bigEndian;

    s.measuredStrings.clear();
    s.measuredChars.clear();
    // Both lists lie in heap 3, so the pointers are cleared before the heap is; if the new lists
    // cannot be made, none is left pointing at freed memory.
    s.invalidated = s.clipRects = nullptr;
    MU_clearHeap3(); // every list of the last batch lay there
    s.invalidated = CDS3_newRectList();
    s.clipRects = CDS3_newRectList();
    if (!s.invalidated || !s.clipRects) {
        LOG_printStr(0, "CDS3: no memory for the clip lists of a paint batch\n", nullptr);
        return;
    }
    s.drew = 1;
    // The render location carries over from the last batch, so its target is opened again here.
    // For the view this installs the invalidated list while it is still empty; the pass below
    // fills that same list.
    enterLocation();
    // The repaint area has to be complete before anything is drawn, as a rectangle may come later
    // in the batch than a shape that lies in it. Hence two passes over the same records.
    eachRecord(data, total, bigEndian, [](CDS3_Reader *r, uint32_t code, uint32_t) {
        if (code == 7) collectInvalidated(r);
    });
    const bool trace = CDS3_traceOn();
    eachRecord(data, total, bigEndian, [trace](CDS3_Reader *r, uint32_t code, uint32_t size) {
        // Codes from kCodes on would index past the table, so they go straight to the unknown
        // handler.
        if (trace) LOG_printInt(0, "CDS3: cmd: %d\n", int(std::min<uint32_t>(code, 0x7FFFFFFF)));
        (code < kCodes ? kHandlers[code] : CDS3_unknownCommand)(r, code, size);
    });
    leaveLocation(); // between batches the engine draws into the view
    GW_setClipList(nullptr);
    CDS3_drawNativeControls();
    if (trace) LOG_printStr(0, "CDS3 Commands done.\n", nullptr);
    // The clip lists are gone when the next batch clears heap 3, so the drawing layer must not
    // keep one after this function returns.
    GW_setClipList(nullptr);
}

// Falls back to the default font when the wanted name, style and size cannot be had, so that a
// font is selected in any case.
void CDS3_selectFont(const CDS3_DrawState *d) {
    const FC_Font *font = FC_getFont(d->fontName, d->fontStyle, d->fontSize);
    DR_selectFont(font ? font : FC_defaultFont());
}

// ---- Session start of the drawing state -----------------------------------------------------------------

void CDS3_initSurfaces() {
    CDS3_Session &s = S();
    s.foreground = CDS3_DrawState{};
    s.background = CDS3_DrawState{};
    s.current = &s.foreground;
    s.renderLocation = 0;
    // The surface of an earlier session is freed first, since the page may have another size now
    // and the pointer is about to be replaced.
    CDS3_releaseSurface();
    const int w = CDS3_pageWidth(), h = CDS3_pageHeight();
    if (w > 0 && h > 0 && IMG_sizeAllowed(w, h)) {
        GW_Image *image = IMG_new("cds3_background", 0, 0, w, h);
        if (image) {
            image->width = w;
            image->height = h;
            image->bitmap = RS_createSurface(w, h);
            // An image without pixels is of no use, so it is freed and the pointer stays null;
            // enterLocation then sends background drawing to the view, and blit does nothing.
            if (!image->bitmap) {
                IMG_freeWhole(image);
                image = nullptr;
            }
        }
        s.backgroundSurface = image;
        // Filled with the view's background colour, so that areas copied back before the server
        // has drawn a background show that colour.
        if (image) IMG_clear(image, DR_getBackgroundColor());
    }
    DR_clearView();
}

void CDS3_releaseSurface() {
    CDS3_Session &s = S();
    if (s.backgroundSurface) IMG_freeWhole(s.backgroundSurface);
    // Clearing the pointer makes a second call harmless and tells enterLocation and blit that
    // there is no surface.
    s.backgroundSurface = nullptr;
}
