// Bar graph and circular gauge painter.
#include "painters/gauge.h"

#include "comm/target.h"
#include "engine/action_exec.h"
#include "engine/colour_texts.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "painters/draw_commands.h"
#include "painters/frames3d.h"
#include "painters/oval.h"
#include "painters/painter_common.h"
#include "painters/text_look.h"
#include "values/value_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The tank state: level bounds and the three colours of the last drawing.
struct BG_Synoptic {
    // These fields are set afresh from the repaint records by drawSynoptic each time it draws.
    // holds[i] tells whether the condition of the i-th interior colour record held.
    int32_t lower, upper;
    uint32_t colour[3];
    uint8_t holds[3];
};

namespace {

// Also the number of bytes copied into the object's text buffer, which must therefore be at least
// this large.
constexpr int kSignatureSize = 256;
constexpr double kMaxTicks = 3600; // more ticks than this (a tiny step) draw none
// The face of a bar, gauge or tank whose value the controller did not answer: grey, with no bar,
// needle or level, so that a lost value never reads as a reading (an empty bar, a needle at 0).
constexpr uint32_t kLostFace = 0xC0C0C0;

// The cast relies on IBarGraphP_load, which asks for sizeof(BG_Object) bytes when the object is
// created.
BG_Object *gaugeOf(OB_Object *ob) { return reinterpret_cast<BG_Object *>(ob); }

// What the repaint records of one drawing set.
struct Look {
    // The values here stand when no record that holds replaces them. A record index of -1 means
    // there is none, and a label count of 0 means no labels.
    double minimum = 0, maximum = 100, low = 20, high = 80, step = 10;
    int32_t valueRecord = -1, cornerRecord = -1;
    bool filled = false, framed = false;
    int32_t frameWidth = 1, style = 0;
    uint32_t track = 0, line = 0, bar = 0;
    uint8_t trackAlpha = 255, lineAlpha = 255, barAlpha = 255, alpha = 255;
    // barRecord tells that a bar colour record exists, barOn that it also holds. The track needs
    // the first, the bar's own colour the second.
    bool barRecord = false, barOn = false;
    const FC_Font *font = nullptr;
    int32_t labelCount = 0, labelWidth = 30;
    int32_t start = 0, end = 0;
    bool gauge = false, lowLine = false, highLine = false, horizontal = false, scale = false, reversed = false;
    bool sunken = false, otherSide = false, inside = false, moved = false;
    int32_t blocked[3] = {-1, -1, -1}; // records of track colour, line colour, font while blocked
    char signature[kSignatureSize] = "";
};

// Returns an empty string instead of null, so the callers can measure, scan and compare the result
// directly. Colour and font operands have their text ignored.
const char *textOf(const SRC_Operand *op) {
    const char *v = PT_valueOf(op);
    if (v) return v;
    return op && op->kind != SRC_KIND_COLOR && op->kind != SRC_KIND_FONT && op->text ? op->text : "";
}

// Adds "+text" to the signature, so limits 0 and 100 give "+0+100". A text that does not fit is
// left out whole rather than cut, and the signature stays terminated.
void sign(Look *k, const SRC_Operand *op) {
    const size_t have = std::strlen(k->signature);
    const char *t = textOf(op);
    if (have + 1 + std::strlen(t) < kSignatureSize) std::snprintf(k->signature + have, kSignatureSize - have, "+%s", t);
}

// Brings negative angles into 0 to 359: -90 becomes 270 and -450 also 270. The second modulo turns
// -360 into 0 instead of 360. Angles from 0 up pass unchanged, even above 359.
int32_t normaliseAngle(int32_t a) { return a < 0 ? ((a % 360) + 360) % 360 : a; }

// The records walked once; the type of a hide record that holds, else 0.
int16_t readRecords(ACT_List *list, Look *k, int16_t geo[4], bool bound) {
    // The walk gets the low half of list->runtime as its mask. IBarGraphP_draw takes a copy before
    // this call and compares it afterwards to see whether a full drawing is needed. Records are
    // handled in order, so a later one of the same type replaces an earlier one.
    return PT_walkRepaints(list, 15, reinterpret_cast<uint16_t *>(&list->runtime), [&](int32_t i, RP_Record *rp, bool holds) {
        SRC_Operand *op = &rp->op;
        // filled and framed start from the object's draw flags, so an interior or outline record
        // whose condition fails must switch them off. A bar colour record counts as present even
        // then, because drawBarLook paints the track only when there is one.
        if (!holds) {
            if (rp->type == RP_INTERIOR) k->filled = false;
            else if (rp->type == RP_OUTLINE) k->framed = false;
            else if (rp->type == RP_BAR_COLOUR) k->barRecord = true;
            return;
        }
        int32_t n;
        switch (rp->type) {
        // The index is kept instead of the number: the draw needs the text to detect a lost value,
        // and synopticShape tests the position of the record.
        case RP_VALUE: k->valueRecord = i; break;
        case RP_MINIMUM: PT_readDouble(op, &k->minimum); break;
        case RP_MAXIMUM: PT_readDouble(op, &k->maximum); break;
        case RP_LOW_LIMIT: PT_readDouble(op, &k->low); break;
        case RP_HIGH_LIMIT: PT_readDouble(op, &k->high); break;
        case RP_SCALE_STEP: PT_readDouble(op, &k->step); break;
        case RP_LOW_LINE: k->lowLine = true; break;
        case RP_HIGH_LINE: k->highLine = true; break;
        case RP_HORIZONTAL: k->horizontal = true; break;
        case RP_SCALE: k->scale = true; break;
        case RP_REVERSED: k->reversed = true; break;
        case RP_GAUGE: k->gauge = true; break;
        case RP_START_ANGLE:
        case RP_END_ANGLE:
            // Giving either angle is enough to choose the circular look. The %i format also takes
            // hexadecimal and octal forms, so "0x5A" reads as 90 and "010" as 8; a text that is no
            // number leaves the angle as it was.
            k->gauge = true;
            if (const char *v = PT_valueOf(op); v && std::sscanf(v, "%i", &n) == 1)
                (rp->type == RP_START_ANGLE ? k->start : k->end) = n;
            break;
        case RP_OUTLINE_COLOUR: SRC_getColor(op, &k->line, &k->lineAlpha); break;
        case RP_INTERIOR_COLOUR: SRC_getColor(op, &k->track, &k->trackAlpha); break;
        case RP_OUTLINE: k->framed = true; break;
        case RP_INTERIOR: k->filled = true; break;
        case RP_FONT:
            if (const FC_Font *f = SRC_getFont(op)) k->font = f;
            break;
        case RP_BEVEL: k->sunken = true; break;
        case RP_CORNER: k->cornerRecord = i; break;
        case RP_BAR_COLOUR:
            k->barRecord = k->barOn = true;
            SRC_getColor(op, &k->bar, &k->barAlpha);
            break;
        case RP_OTHER_SIDE: k->otherSide = true; break;
        case RP_LABEL_COUNT:
            // The record alone asks for two labels, and a readable number replaces that count.
            // Counts other than 2, 3, 6 and 11 are sorted out later by the draw.
            k->labelCount = 2;
            if (const char *v = PT_valueOf(op)) std::sscanf(v, "%i", &k->labelCount);
            break;
        case RP_LINE_WIDTH:
            // In Codesys page mode a width below 1 becomes 1; otherwise it stays, and the draw
            // then switches the frame off.
            if (PT_readInt(op, &n)) k->frameWidth = CodesysPageMode && n < 1 ? 1 : n;
            break;
        case RP_INSIDE_FRAME: k->inside = true; break;
        case RP_LABEL_WIDTH:
            if (const char *v = PT_valueOf(op)) std::sscanf(v, "%d", &k->labelWidth);
            break;
        case RP_LINE_STYLE: PT_readInt(op, &k->style); break;
        case RP_ALPHA: PT_readAlpha(op, &k->alpha); break;
        case RP_DISABLED_INTERIOR:
        case RP_DISABLED_OUTLINE:
        // The subtraction needs the three disabled types to have consecutive values in the order
        // interior, outline, font, matching the slots of blocked. The operands are read later, if
        // the object turns out to be blocked.
        case RP_DISABLED_FONT: k->blocked[rp->type - RP_DISABLED_INTERIOR] = i; break;
        case RP_MOVE_X:
        case RP_MOVE_Y:
        case RP_MOVE_WIDTH:
        case RP_MOVE_HEIGHT:
            // The move goes into the caller's geo array; the object itself changes after the whole
            // walk, and not at all when a hide record holds.
            RP_applyPosition(rp, geo);
            k->moved = true;
            break;
        default: break;
        }
        // These texts decide whether a redraw-if-changed has work to do, so a record that affects
        // the scale must be signed here. They are added in record order; the draw appends the
        // value last.
        if (!bound && (rp->type == RP_MINIMUM || rp->type == RP_MAXIMUM || rp->type == RP_LOW_LIMIT ||
                       rp->type == RP_HIGH_LIMIT || rp->type == RP_SCALE_STEP || rp->type == RP_START_ANGLE ||
                       rp->type == RP_END_ANGLE))
            sign(k, op);
    });
}

// ---- Bar look --------------------------------------------------------------------------------------------

struct Bar {
    // The whole object including the scale band, already turned so that w and h are positive.
    int32_t x, y, w, h;
    int32_t fw;        // frame width used
    // 0 without a scale or labels, 8 with ticks alone, 8 plus labelSize with labels.
    int32_t band;      // scale band on the scale side (ticks and labels)
    int32_t corner;
    bool labels;
    // Line height of the font for a horizontal bar, label width for an upright one. It is set just
    // when labels are asked for.
    int32_t labelSize;
};

// The bar's span along its axis (from, to pixel offsets from the minimum end) for two values.
void drawBar(BG_Object *g, const Look &k, const Bar &b, double value) {
    double minimum = k.minimum, maximum = k.maximum;
    // An empty range would divide by zero below.
    if (maximum - minimum == 0) return;
    // Reversal mirrors the range by negation, so the rest of the calculation needs no special
    // case. Value 30 in 20 to 80 becomes -30 in -80 to -20, which lies 50 units from the lower end
    // instead of 10.
    if (k.reversed) {
        value = -value;
        const double m = minimum;
        minimum = -maximum;
        maximum = -m;
    }
    const int32_t thick = k.horizontal ? b.h : b.w;
    const double axis = (k.horizontal ? b.w : b.h) - 2 * b.fw;
    const double ppu = axis / (maximum - minimum);
    // The bar grows from zero, or from the nearer end when zero lies outside the range. For -50 to
    // 150 over 200 pixels, zero sits at 50 and a value of -20 at 30, so the bar covers 30 to 50.
    const double zero = std::clamp(0.0, minimum, maximum), v = std::clamp(value, minimum, maximum);
    const double a = (zero - minimum) * ppu, e = (v - minimum) * ppu;
    // The bar gives up the frame on both sides and the band on one. With w = 40, fw = 1 and band =
    // 8 the bar is 30 thick and starts at offset 1, or at 10 when the scale is on the other side.
    int32_t th = thick - 2 * b.fw - b.band, off = k.otherSide && b.band ? b.fw + b.band + 1 : b.fw;
    // When nothing is left between frame and band, the bar takes the full thickness.
    if (th < 1) th = thick, off = 0;
    if (k.horizontal) {
        const int32_t l = std::lround(b.x + b.fw + std::min(a, e)), r = std::lround(b.x + b.fw + std::max(a, e));
        DR_fillRoundRectAlpha(l, b.y + off, r - l, th, b.corner, k.bar, k.barAlpha);
    } else {
        // Screen y grows downwards, so offsets from the minimum end are subtracted from the
        // bottom, and the larger offset gives the top edge.
        const double base = b.y + b.h - b.fw;
        const int32_t t = std::lround(base - std::max(a, e)), bo = std::lround(base - std::min(a, e));
        DR_fillRoundRectAlpha(b.x + off, t, th, bo - t, b.corner, k.bar, k.barAlpha);
    }
    // The value is stored unclamped, with the sign change of the reversal undone.
    g->lastValue = k.reversed ? -value : value;
}

void drawTicks(const Look &k, const Bar &b) {
    const double range = k.maximum - k.minimum;
    const int32_t axis = (k.horizontal ? b.w : b.h) - 2 * b.fw;
    const uint32_t c = k.line;
    const uint8_t al = k.lineAlpha;
    if (k.horizontal) {
        // The two-pixel scale line lies just inside the band. A long tick of 10 crosses that line
        // and the 8 tick pixels of the band; a short one of 4 starts beside the line. On the other
        // side the ticks point upwards, hence the different tops.
        const int32_t base = k.otherSide ? b.y + b.band : b.y + b.h - b.band - 2;
        DR_fillRectAlpha(b.x + b.fw, base, axis, 2, c, al);
        const int32_t longTop = k.otherSide ? base + 2 - 10 : base, shortTop = k.otherSide ? base - 4 : base + 2;
        DR_fillRectAlpha(b.x + b.fw, longTop, 2, 10, c, al);
        // The limit is tested on the quotient before the loop, so a tiny step cannot cause a huge
        // number of draws. The scale line and the tick at the minimum end are already there.
        if (range <= 0 || k.step <= 0 || range / k.step > kMaxTicks) return;
        const double px = k.step * axis / range;
        const int32_t far = b.x + b.w - b.fw;
        // Each position is rounded from i * px, so errors do not add up along the scale. With
        // range 100, step 10 and an axis of 200, px is 20: tick 5 is a long one at 100, and tick
        // 10 would start on the far edge, so it is moved back one pixel and made one pixel wide.
        for (int i = 1; i * px <= axis; ++i) {
            int32_t tx = b.x + b.fw + std::lround(i * px), tw = 2;
            if (tx + 2 > far) tx = far - 1, tw = 1; // never across the far edge
            DR_fillRectAlpha(tx, i % 5 == 0 ? longTop : shortTop, tw, i % 5 == 0 ? 10 : 4, c, al);
        }
    } else {
        // The same layout turned by a quarter: the line stands beside the band and the ticks reach
        // sideways into it.
        const int32_t base = k.otherSide ? b.x + b.band : b.x + b.w - b.band - 2;
        DR_fillRectAlpha(base, b.y + b.fw, 2, axis, c, al);
        const int32_t longLeft = k.otherSide ? base + 2 - 10 : base, shortLeft = k.otherSide ? base - 4 : base + 2;
        const int32_t bottom = b.y + b.h - b.fw;
        DR_fillRectAlpha(longLeft, bottom - 2, 10, 2, c, al);
        if (range <= 0 || k.step <= 0 || range / k.step > kMaxTicks) return;
        const double px = k.step * axis / range;
        const int32_t far = b.y + b.fw;
        for (int i = 1; i * px <= axis; ++i) {
            // Ticks are counted up from the bottom, and the 2 taken off makes a tick end at its
            // position. One that would pass the top edge is cut to a single row there.
            int32_t ty = bottom - std::lround(i * px) - 2, tht = 2;
            if (ty < far) ty = far, tht = 1;
            DR_fillRectAlpha(i % 5 == 0 ? longLeft : shortLeft, ty, i % 5 == 0 ? 10 : 4, tht, c, al);
        }
    }
}

void drawLabels(const Look &k, const Bar &b) {
    char texts[11][32];
    // A count that is not supported or an empty range gives 0 here, and then both loops do
    // nothing.
    const int count = BG_labelTexts(k.minimum, k.maximum, k.labelCount, texts);
    int tenths[11];
    // Positions in tenths of the axis: three labels give 0, 5, 10 and six give 0, 2, 4, 6, 8, 10.
    // They must follow the same rule as the values in BG_labelTexts, or texts and places drift
    // apart.
    for (int i = 0; i < count; ++i) tenths[i] = count == 2 ? i * 10 : i * 10 / (count - 1);
    DR_selectFont(k.font);
    const int32_t lineH = FC_lineHeight(k.font);
    for (int i = 0; i < count; ++i) {
        const char *text = texts[i];
        const int32_t tw = GW_textWidth(text, 10000);
        // Reversal moves the labels and leaves their texts alone, so the minimum goes to the right
        // or top end.
        const int pos = k.reversed ? 10 - tenths[i] : tenths[i]; // tenths of the way from the left or bottom
        int32_t lx, ly;
        if (k.horizontal) {
            ly = k.otherSide ? b.y : b.y + b.h - lineH;
            // The end labels lie flush with the ends so that they stay inside the object; those
            // between are centred on their position.
            if (pos == 0) lx = b.x;
            else if (pos == 10) lx = b.x + b.w - tw;
            else lx = b.x + b.w * pos / 10 - tw / 2;
        } else {
            // Labels sit at the outer part of the band, leaving the 8 pixels next to the scale
            // line to the ticks. On the left they are aligned right, so that they end at the
            // ticks.
            lx = k.otherSide ? b.x + k.labelWidth - tw : b.x + b.w - k.labelWidth;
            if (pos == 0) ly = b.y + b.h - lineH;
            else if (pos == 10) ly = b.y;
            else ly = b.y + b.h - b.h * pos / 10 - lineH / 2;
        }
        DR_drawTextAlpha(text, lx, ly, tw, lineH, 0, k.line, k.lineAlpha);
    }
}

void drawLimit(const Look &k, const Bar &b, double limit) {
    double minimum = k.minimum, maximum = k.maximum;
    if (maximum - minimum == 0) return;
    // A limit outside the range is drawn at the nearer end instead of being dropped.
    limit = std::clamp(limit, minimum, maximum);
    double frac = (limit - minimum) / (maximum - minimum);
    if (k.reversed) frac = 1 - frac;
    const int32_t axis = (k.horizontal ? b.w : b.h) - 2 * b.fw;
    const int32_t thick = (k.horizontal ? b.h : b.w) - b.band, off = k.otherSide ? b.band : 0;
    const int32_t p = std::lround(frac * axis);
    // The line is two pixels wide and is pulled back at the far end. With no frame and an axis of
    // 100, a limit at the maximum gives p = 100 but is drawn at x + 98. The upright case holds it
    // at the top edge in the same way.
    if (k.horizontal) DR_fillRectAlpha(std::min(b.x + b.fw + p, b.x + b.w - b.fw - 2), b.y + off, 2, thick, k.line, k.lineAlpha);
    else DR_fillRectAlpha(b.x + off, std::max(b.y + b.h - b.fw - p - 2, b.y + b.fw), thick, 2, k.line, k.lineAlpha);
}

// The object's rectangle less the scale band (and one pixel beside a band).
void lessBand(const Look &k, const Bar &b, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    *x = b.x, *y = b.y, *w = b.w, *h = b.h;
    if (!b.band) return;
    // With the extra pixel, the frame's edge falls on the first pixel row or column of the
    // two-pixel scale line.
    const int32_t cut = b.band + 1;
    if (k.horizontal) {
        *h -= cut;
        if (k.otherSide) *y += cut;
    } else {
        *w -= cut;
        if (k.otherSide) *x += cut;
    }
}

// The parts are painted from back to front: track, bar, ticks, labels, limit lines, bevel, frame.
// Without a value record, track and bar are left out while the scale and the frame still appear.
void drawBarLook(OB_Object *ob, BG_Object *g, const Look &k, const Bar &b, double value, bool hasValue, bool lost) {
    if (hasValue) {
        // A lost value gets its grey face even when the interior is switched off, because the
        // missing bar alone would look like an empty reading.
        if (lost || (k.filled && k.barRecord)) {
            int32_t tx = b.x, ty = b.y, tw = b.w, th = b.h;
            // By default the face covers the whole object, scale band included. With inside set it
            // is kept within the frame and clear of the band, using the same cut as lessBand.
            if (k.inside) {
                tx += b.fw, ty += b.fw, tw -= 2 * b.fw, th -= 2 * b.fw;
                if (b.band) {
                    const int32_t cut = b.band + 1;
                    if (k.horizontal) {
                        th -= cut;
                        if (k.otherSide) ty += cut;
                    } else {
                        tw -= cut;
                        if (k.otherSide) tx += cut;
                    }
                }
            }
            if (lost) DR_fillRoundRectAlpha(tx, ty, tw, th, b.corner, kLostFace, k.alpha);
            else DR_fillRoundRectAlpha(tx, ty, tw, th, b.corner, k.track, k.trackAlpha);
        }
        if (!lost) drawBar(g, k, b, value);
    }
    if (k.scale && b.band && k.maximum - k.minimum != 0) drawTicks(k, b);
    if (b.labels) drawLabels(k, b);
    if (k.lowLine) drawLimit(k, b, k.low);
    if (k.highLine) drawLimit(k, b, k.high);
    int32_t fx, fy, fw, fh;
    lessBand(k, b, &fx, &fy, &fw, &fh);
    if (k.sunken) {
        // From list flag value 8 upwards the bevel moves in by the frame width less one: a frame
        // of 3 insets it by 2 at each side.
        const int32_t i = ob->listFlags >= 8 ? std::max(b.fw - 1, 0) : 0;
        PT_drawBevel(fx + i, fy + i, fw - 2 * i, fh - 2 * i, k.alpha);
    }
    if (k.framed && b.fw >= 1) {
        // A styled frame is drawn without corner rounding and without the line's alpha; these
        // apply to the plain style 0.
        if (k.style != 0) DR_drawRectStyledChecked(fx, fy, fw, fh, k.line, k.style, b.fw);
        else DR_drawRoundRectAlpha(fx, fy, fw, fh, b.corner, k.line, k.lineAlpha, b.fw);
    }
}

// ---- Gauge look -------------------------------------------------------------------------------------------

void pointAt(int32_t cx, int32_t cy, double r, double degrees, int32_t *x, int32_t *y) {
    // Angles run anticlockwise from the right, as in mathematics, so the sine is subtracted from
    // y. With r = 50, 90 degrees gives the point 50 pixels above the centre.
    const double a = degrees * M_PI / 180.0;
    *x = cx + std::lround(std::cos(a) * r);
    *y = cy - std::lround(std::sin(a) * r);
}

void drawNeedle(int32_t cx, int32_t cy, int32_t r, int32_t angle, int32_t width, uint32_t colour) {
    int32_t ex, ey;
    pointAt(cx, cy, r, angle, &ex, &ey);
    // A thick needle is made of parallel lines shifted across its main direction. Shifting along
    // that direction would lay them over each other and leave the needle thin.
    const bool nearHorizontal = std::abs(ex - cx) >= std::abs(ey - cy);
    for (int i = 0; i < width; ++i) {
        // Centres the lines: width 3 gives offsets -1, 0 and 1, width 2 gives 0 and 1.
        const int32_t o = i - (width - 1) / 2;
        if (nearHorizontal) DR_drawLine(cx, cy + o, ex, ey + o, colour);
        else DR_drawLine(cx + o, cy, ex + o, ey, colour);
    }
}

void drawGaugeLook(OB_Object *ob, const Look &k, int32_t x, int32_t y, int32_t w, int32_t h, double value, bool lost) {
    const int32_t start = normaliseAngle(k.start), end = normaliseAngle(k.end);
    // On a dial with a gap the needle stops at the ends. When start and end coincide the dial is a
    // full circle and the value may run past it: 125 on 0 to 100 turns an anticlockwise needle by
    // 450 degrees.
    if ((end - start) % 360 != 0) value = std::clamp(value, k.minimum, k.maximum);
    const int32_t sweep = BG_sweep(start, end, k.reversed);
    const int32_t needle = BG_needleAngle(start, sweep, value, k.minimum, k.maximum);
    const int32_t r = std::min(w, h) / 2, cx = x + w / 2, cy = y + h / 2;
    if (lost) DR_fillEllipseAlpha(x, y, w, h, kLostFace, k.alpha);
    else if (k.filled && needle != start)
        SHP_drawPie(GW_packXY(x, y), GW_packXY(w, h), k.reversed ? start : needle, k.reversed ? needle : start, k.bar,
                    k.barAlpha, k.line, k.lineAlpha, nullptr, 0, 0, 4);
    if (k.framed) DR_drawEllipse(x, y, w, h, ob->outlineColour);
    if (k.frameWidth >= 1 && !lost) {
        drawNeedle(cx, cy, r, needle, k.frameWidth, k.line);
        // A second line at the start angle closes the filled sector with the needle's width.
        if (k.filled) drawNeedle(cx, cy, r, start, k.frameWidth, k.line);
    }
    const double range = k.maximum - k.minimum;
    if (!k.scale || k.step <= 0 || range <= 0 || range / k.step > kMaxTicks) return;
    // Ticks take the outer tenth of the radius, at least 2 pixels: a radius of 50 gives ticks from
    // 45 to 50.
    const int32_t inner = r - std::max(2, r / 10);
    // The small tolerance keeps the last tick when the product rounds up. For 0 to 0.3 in steps of
    // 0.1, three steps come out slightly above 0.3 and would otherwise be lost.
    for (int i = 0; k.minimum + i * k.step <= k.maximum + k.step * 1e-9; ++i) {
        const double a = start + sweep * (i * k.step) / range;
        int32_t x1, y1, x2, y2;
        pointAt(cx, cy, r, a, &x1, &y1);
        pointAt(cx, cy, inner, a, &x2, &y2);
        DR_drawLineAlpha(x1, y1, x2, y2, k.line, k.lineAlpha, 1);
    }
}

// ---- Tank shapes ----------------------------------------------------------------------------------------------

struct Segment {
    // One horizontal run of pixels, relative to the tank's corner, with both ends included.
    int16_t y, from, to;
};
struct Level {
    // Two points of the surface line in the same coordinates. side 0 gives the pixels left of the
    // line the first colour, side 1 the second.
    int16_t x1, y1, x2, y2, side;
};

// The horizontal tank: the three inlets of the top row, then the body in two halves per row.
constexpr Segment kLeftShape[33] = {
    {2, 22, 39},   {2, 42, 54},   {2, 58, 68},   {2, 72, 100},  {2, 104, 120}, {3, 10, 70},   {3, 71, 131},
    {4, 6, 70},    {4, 71, 135},  {5, 5, 70},    {5, 71, 136},  {6, 4, 70},    {6, 71, 137},  {7, 4, 70},
    {7, 71, 137},  {8, 4, 70},    {8, 71, 137},  {9, 4, 70},    {9, 71, 137},  {10, 4, 70},   {10, 71, 137},
    {11, 4, 70},   {11, 71, 137}, {12, 4, 70},   {12, 71, 137}, {13, 4, 70},   {13, 71, 137}, {14, 5, 70},
    {14, 71, 136}, {15, 6, 70},   {15, 71, 135}, {16, 10, 70},  {16, 71, 131},
};
// The upright tank: a domed top over a straight body.
constexpr Segment kRightShape[43] = {
    {14, 24, 27}, {15, 20, 31}, {16, 15, 34}, {17, 10, 40}, {18, 8, 48},  {19, 7, 56},  {20, 6, 64},  {21, 6, 72},
    {22, 6, 72},  {23, 6, 72},  {24, 6, 72},  {25, 6, 72},  {26, 6, 72},  {27, 6, 72},  {28, 6, 72},  {29, 6, 72},
    {30, 6, 72},  {31, 6, 72},  {32, 6, 72},  {33, 6, 72},  {34, 6, 72},  {35, 6, 72},  {36, 6, 72},  {37, 6, 72},
    {38, 6, 72},  {39, 6, 72},  {40, 6, 72},  {41, 6, 72},  {42, 6, 72},  {43, 6, 72},  {44, 6, 72},  {45, 6, 72},
    {46, 6, 72},  {47, 6, 72},  {48, 6, 72},  {49, 6, 72},  {50, 6, 72},  {51, 6, 72},  {52, 6, 72},  {53, 7, 71},
    {54, 8, 70},  {55, 10, 68}, {56, 13, 65},
};
// The surface lines at levels 0, 50 and 100; the levels between lie on straight paths.
constexpr Level kLeftKeys[3] = {{1, 3, 14, 8, 0}, {71, 1, 71, 9, 0}, {121, 18, 142, 12, 0}};
// The side changes from 0 to 1 between the first two keys as the surface line tilts the other way.
constexpr Level kRightKeys[3] = {{8, 18, 26, 13, 0}, {32, 37, 74, 41, 1}, {1, 46, 30, 57, 1}};

// Interpolates between the two neighbouring keys in whole numbers. Level 25 of the left tank gives
// the points (36, 2) and (42, 8). Level 50 falls into the second pair with t = 0 and hits the
// middle key exactly. The side cannot be mixed, so it switches halfway.
Level levelOf(const Level keys[3], int32_t level) {
    const Level &a = keys[level < 50 ? 0 : 1], &b = keys[level < 50 ? 1 : 2];
    const int32_t t = level < 50 ? level : level - 50;
    auto mix = [t](int16_t p, int16_t q) { return static_cast<int16_t>(p + (q - p) * t / 50); };
    return {mix(a.x1, b.x1), mix(a.y1, b.y1), mix(a.x2, b.x2), mix(a.y2, b.y2), t < 25 ? a.side : b.side};
}

void drawSynoptic(BG_Object *g, ACT_List *list, const Look &k, const char *shape, int32_t x, int32_t y, double value,
                  bool lost) {
    const bool left = std::strcmp(shape, "SynoptL.csv") == 0;
    if (!left && std::strcmp(shape, "SynoptR.csv") != 0) return;
    // Allocated at the first tank drawing and kept with the object. If the allocation fails, this
    // drawing is skipped and the next one tries again.
    if (!g->synoptic) {
        g->synoptic = static_cast<BG_Synoptic *>(MU_allocHeap1(88));
        if (!g->synoptic) {
            LOG_printStr(0, "%s", "MU_alloc(88) failed !\n");
            return;
        }
    }
    BG_Synoptic *s = g->synoptic;
    *s = BG_Synoptic{0, 100, {0x4080FF, 0x00CC00, 0x0000CC}, {0, 0, 0}};
    // The records are walked again because readRecords keeps one interior colour, while the tank
    // needs the first three of them together with their conditions.
    int colours = 0;
    for (int32_t i = 0; i < list->repaintCount; ++i) {
        RP_Record *rp = &list->repaints[i];
        if (rp->type == RP_MINIMUM || rp->type == RP_MAXIMUM) {
            int32_t n;
            if (OB_evalCondition(&rp->cond) && PT_readInt(&rp->op, &n))
                (rp->type == RP_MINIMUM ? s->lower : s->upper) = n;
        } else if (rp->type == RP_INTERIOR_COLOUR && colours < 3) {
            uint8_t alpha;
            // The colour is read even when the condition fails, since the choice below may still
            // use it. The alpha is dropped: the tank is drawn opaque.
            SRC_getColor(&rp->op, &s->colour[colours], &alpha);
            s->holds[colours++] = OB_evalCondition(&rp->cond) != 0;
        }
    }
    // The limits may come in either order, and std::clamp needs the lower one first. They just
    // bound the level and do not rescale it: with limits 0 to 50 a value of 50 is still level 50.
    // Fractions are cut off.
    int32_t level = std::clamp(static_cast<int32_t>(value), std::min(s->lower, s->upper), std::max(s->lower, s->upper));
    level = std::clamp(level, 0, 100); // the table has 101 levels
    // When the first condition holds, the colours are the first and third; otherwise they are the
    // second and first.
    uint32_t a = s->holds[0] ? s->colour[0] : s->colour[1], b = s->holds[0] ? s->colour[2] : s->colour[0];
    // Reversal swaps the colours and mirrors the level, so 30 is drawn as 70.
    if (k.reversed) std::swap(a, b), level = 100 - level;
    // With both colours equal the level disappears and the whole tank shows the grey face.
    if (lost) a = b = kLostFace;
    const Level l = levelOf(left ? kLeftKeys : kRightKeys, level);
    const Segment *segs = left ? kLeftShape : kRightShape;
    const int n = left ? 33 : 43;
    for (int i = 0; i < n; ++i) {
        const Segment &sg = segs[i];
        int32_t cross = l.x1;
        // Finds where the surface line meets this row, extended beyond its two points if needed.
        // For (36, 2) to (42, 8), row 5 gives 39: the run 5 to 70 changes colour after 39, and the
        // run 71 to 136 lies wholly behind it. The test before keeps the divisor from being zero.
        if (l.x1 != l.x2 && l.y1 != l.y2) cross = l.x1 + (sg.y - l.y1) * (l.x2 - l.x1) / (l.y2 - l.y1);
        const uint32_t before = l.side == 0 ? a : b, after = l.side == 0 ? b : a;
        const int32_t yy = y + sg.y;
        // The crossing pixel belongs to the part before the line, so a run is split only if at
        // least one pixel remains after it.
        if (cross < sg.from) DR_drawLine(x + sg.from, yy, x + sg.to, yy, after);
        else if (cross >= sg.to) DR_drawLine(x + sg.from, yy, x + sg.to, yy, before);
        else {
            DR_drawLine(x + sg.from, yy, x + cross, yy, before);
            DR_drawLine(x + cross + 1, yy, x + sg.to, yy, after);
        }
    }
}

const char *synopticShape(const ACT_List *list, const Look &k) {
    // A tank needs the value in record 1 and a string starting with "@FILE_" in record 0. The
    // result points into that operand's text, so it lives no longer than the list.
    if (k.valueRecord != 1 || !list->repaints || list->repaintCount < 2) return nullptr;
    const SRC_Operand &op = list->repaints[0].op;
    if (op.kind != SRC_KIND_STRING || !op.text || std::strncmp(op.text, "@FILE_", 6) != 0) return nullptr;
    return op.text + 6;
}

} // namespace

// Gives the signed turn from start to end, positive for anticlockwise. 90 to 0 is 270
// anticlockwise and -90 clockwise. Equal angles mean a full turn of 360 or -360, not none. A
// difference that already has the right sign is kept, even beyond a full turn.
int32_t BG_sweep(int32_t start, int32_t end, int clockwise) {
    int32_t d = end - start;
    if (!clockwise) {
        if (d < 0) d = 359 - ((-d - 1) % 360);
        if (d == 0) d = 360;
    } else {
        if (d > 0) d = ((d - 1) % 360) - 359;
        if (d == 0) d = -360;
    }
    return d;
}

int BG_labelTexts(double minimum, double maximum, int count, char out[11][32]) {
    if ((count != 2 && count != 3 && count != 6 && count != 11) || maximum - minimum == 0) return 0;
    double values[11];
    const int n = count == 2 ? 2 : count;
    for (int i = 0; i < n; ++i) {
        // The accepted counts divide ten tenths evenly, so this whole division loses nothing.
        const int tenth = n == 2 ? i * 10 : i * 10 / (n - 1);
        values[i] = minimum + (maximum - minimum) * tenth / 10;
    }
    // One format serves the whole scale: a single fraction puts all labels into the general one,
    // as 0, 0.5 and 1 do. The 2e9 bound keeps the conversion to int within range.
    bool whole = true;
    for (int i = 0; i < n; ++i) whole = whole && values[i] == std::trunc(values[i]) && std::fabs(values[i]) < 2e9;
    for (int i = 0; i < n; ++i) {
        if (whole) std::snprintf(out[i], 32, "%d", static_cast<int>(values[i]));
        else {
            std::snprintf(out[i], 32, "%lG", values[i]);
            FMT_trimExponent(out[i]);
        }
    }
    return n;
}

int32_t BG_needleAngle(int32_t start, int32_t sweep, double value, double minimum, double maximum) {
    // An empty range or a value that is not finite leaves the needle at the start.
    if (maximum - minimum == 0 || !std::isfinite(value)) return start;
    const double a = sweep * (value - minimum) / (maximum - minimum);
    // The clamp keeps the conversion to int defined for values far outside the range; the fraction
    // is cut towards zero. With start 225 and sweep -270, a value of 50 on 0 to 100 gives 225 -
    // 135 = 90.
    return start + static_cast<int32_t>(std::clamp(a, -1e6, 1e6));
}

OB_Object *IBarGraphP_load(RES_Handle h, OB_Object *templ) {
    OB_Object *ob = PT_loadObject(h, templ, sizeof(BG_Object), 1);
    if (!ob) return nullptr;
    BG_Object *g = gaugeOf(ob);
    g->lastValue = 0;
    // The buffer holds the signature of the last drawing. Loading fails without it.
    g->text = PT_loadTextBuffer(ob);
    if (!g->text) return nullptr;
    ob->notify = IBarGraphP_onMessage;
    ob->state |= OB_STATE_VALUES_ONLY;
    return ob;
}

// Both kinds share one loader and one painter, since the records read at draw time decide between
// bar and dial.
OB_Object *CircularGaugeP_load(RES_Handle h, OB_Object *templ) { return IBarGraphP_load(h, templ); }

void IBarGraphP_draw(OB_Object *ob, int32_t full) {
    BG_Object *g = gaugeOf(ob);
    ACT_List *list = OB_listOf(ob);
    PT_DrawStateScope keep;
    // The reset must come before the look and geo are taken from the object, because earlier draws
    // wrote moved positions into it. The hidden and disabled bits are likewise cleared and worked
    // out again.
    PT_resetToBase(ob);
    ob->state &= ~(OB_STATE_HIDDEN | OB_STATE_DISABLED);
    Look k;
    k.filled = ob->drawFlags & OB_DRAW_INTERIOR;
    k.framed = ob->drawFlags & OB_DRAW_OUTLINE;
    k.frameWidth = ob->lineWidth;
    k.style = ob->lineStyle;
    k.track = ob->interiorColour;
    k.line = ob->outlineColour;
    k.font = ob->font;
    const bool bound = (ob->drawFlags & 0x08) != 0;
    // Must be taken before readRecords, which hands this same half of runtime to the walk.
    const uint16_t lastMask = static_cast<uint16_t>(list->runtime);
    int16_t geo[4] = {ob->x, ob->y, ob->width, ob->height};
    if (const int16_t hidden = readRecords(list, &k, geo, bound)) {
        ob->state |= OB_STATE_HIDDEN | (hidden == RP_HIDE_AND_DISABLE ? OB_STATE_DISABLED : 0);
        return;
    }
    if (k.moved) ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
    // A changed mask or a moved object can alter parts that the signature does not cover, so it
    // forces a full drawing.
    if (static_cast<uint16_t>(list->runtime) != lastMask || k.moved) full = 1;
    if (k.sunken) ob->drawFlags |= 0x20;
    else ob->drawFlags &= ~0x20;

    const bool anyBlocked = k.blocked[0] >= 0 || k.blocked[1] >= 0 || k.blocked[2] >= 0;
    // The disabled colours and font replace the normal ones when such a record holds and the
    // object's event is blocked. The object then also counts as disabled.
    if (anyBlocked && ACT_isEventBlocked(ob, list)) {
        ob->state |= OB_STATE_DISABLED;
        if (k.blocked[0] >= 0) SRC_getColor(&list->repaints[k.blocked[0]].op, &k.track, &k.trackAlpha);
        if (k.blocked[1] >= 0) SRC_getColor(&list->repaints[k.blocked[1]].op, &k.line, &k.lineAlpha);
        if (k.blocked[2] >= 0)
            if (const FC_Font *f = SRC_getFont(&list->repaints[k.blocked[2]].op)) k.font = f;
    }
    // Comes after the disabled colours so that a bar without its own colour follows them, and
    // before the common alpha so that this is multiplied in once.
    if (!k.barOn) k.bar = k.track, k.barAlpha = k.trackAlpha;
    if (k.alpha == 0) return;
    if (k.alpha != 255) {
        DR_mulAlpha(&k.trackAlpha, k.alpha);
        DR_mulAlpha(&k.lineAlpha, k.alpha);
        DR_mulAlpha(&k.barAlpha, k.alpha);
    }
    // Switches off just the frame. frameWidth stays as it is, since the gauge also uses it for its
    // needle.
    if (k.lineAlpha == 0 || k.frameWidth < 1) k.framed = false;
    // Swapped limits are put in order here, because std::clamp in the looks below needs the lower
    // one first.
    if (k.maximum < k.minimum) std::swap(k.minimum, k.maximum);
    // Texts such as "inf" or "nan" read as numbers: a range that is not finite is empty.
    if (!std::isfinite(k.minimum) || !std::isfinite(k.maximum) || !std::isfinite(k.maximum - k.minimum))
        k.minimum = k.maximum = 0;
    if (!std::isfinite(k.low)) k.lowLine = false;
    if (!std::isfinite(k.high)) k.highLine = false;

    Bar b;
    b.x = ob->x, b.y = ob->y, b.w = ob->width, b.h = ob->height;
    // A negative size extends to the left or upwards; the rectangle is turned so that the looks
    // can count on positive sizes.
    if (b.w < 0) b.x += b.w, b.w = -b.w;
    if (b.h < 0) b.y += b.h, b.h = -b.h;
    if (b.w == 0 || b.h == 0) return;
    const int32_t thick = k.horizontal ? b.h : b.w;
    // The frame is dropped when it would leave less than one pixel of bar: width 3 needs a
    // thickness of at least 7.
    b.fw = thick < 2 * k.frameWidth + 1 ? 0 : std::max(k.frameWidth, 0);
    g->frameWidth = b.fw;
    b.corner = k.cornerRecord >= 0 ? PT_getCornerSize(&list->repaints[k.cornerRecord].op, std::min(b.w, b.h)) : 0;
    const bool labelsAsked = k.labelCount == 2 || k.labelCount == 3 || k.labelCount == 6 || k.labelCount == 11;
    b.band = 0;
    b.labels = false;
    // The tick band needs more than 9 pixels beside the frame, so with fw = 1 the thickness must
    // be at least 12.
    if ((k.scale || labelsAsked) && thick > 2 * b.fw + 9) {
        b.band = 8;
        if (labelsAsked) {
            b.labelSize = k.horizontal ? FC_lineHeight(k.font) : k.labelWidth;
            // Labels must still leave one pixel for the bar. With thickness 60, fw = 1 and labels
            // of 30, 20 pixels remain and the band becomes 38. If they do not fit, the band stays
            // at 8 for the ticks.
            if (b.labelSize >= 3 && thick - 2 * b.fw - 8 - b.labelSize >= 1) {
                b.band += b.labelSize;
                b.labels = true;
            }
        }
    } else {
        // This also removes the ticks of a gauge, which tests the same flag.
        k.scale = false;
    }
    double value = 0;
    const bool hasValue = k.valueRecord >= 0;
    bool lost = false;
    if (hasValue) {
        const SRC_Operand *op = &list->repaints[k.valueRecord].op;
        lost = VAL_isLost(textOf(op)) != 0;
        // A text that is no finite number counts as 0. Whether the value is lost is kept
        // separately, so the looks can tell it from a true 0.
        if (!STR_scanDouble(textOf(op), &value) || !std::isfinite(value)) value = 0;
        if (!bound) sign(&k, op);
    }
    // A redraw-if-changed with an unchanged signature draws nothing; a changed one draws the
    // whole look, so that a falling value leaves no trace of the longer bar.
    if (!bound && g->text) {
        // A call that is not full stops here when the signature is the same. Otherwise the new one
        // is stored before drawing, for the next comparison.
        if (!full && std::strcmp(g->text, k.signature) == 0) return;
        std::memcpy(g->text, k.signature, kSignatureSize);
    } else if (!full) {
        // Without a signature to compare there is no sign of a change, so a redraw-if-changed
        // draws nothing unless full was forced above.
        return;
    }
    // The tank look goes first, then the gauge, and the bar is what remains.
    if (const char *shape = synopticShape(list, k)) {
        drawSynoptic(g, list, k, shape, b.x, b.y, value, lost);
    } else if (k.gauge) {
        drawGaugeLook(ob, k, b.x, b.y, b.w, b.h, value, lost);
    } else {
        drawBarLook(ob, g, k, b, value, hasValue, lost);
    }
    // Called last, so what it draws lies on top of the look. It gets the turned rectangle with
    // positive sizes.
    if (ob->state & OB_STATE_DRAW_FN) DRW_callDraw(ob, list, GW_packXY(b.x, b.y), GW_packXY(b.w, b.h), 255);
}

// Returns the object's id for the messages handled here and -1 when the id names no object; the
// rest goes to the default handler.
int16_t IBarGraphP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
        // One painter serves both draw messages; its full argument tells a complete drawing from a
        // redraw-if-changed.
        PT_drawOnMessage(ob, message, IBarGraphP_draw);
        return id;
    case OB_MSG_GAINED_EVENT:
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_RESERVED_201:
    case OB_MSG_GAINED_FOCUS: return id;
    case OB_MSG_INPUT_KIND: return OB_INPUT_GAUGE;
    case OB_MSG_RESCALED:
        // The next draw begins with PT_resetToBase, so the base has to be stored again after
        // rescaling.
        PT_storeBase(ob);
        return id;
    default: return OB_defaultNotify(id, message, argument, data);
    }
}
