// Draw commands.
#include "painters/draw_commands.h"

#include "engine/action_exec.h"
#include "engine/colour_texts.h"
#include "engine/conditions.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/painter_lists.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "painters/oval.h"
#include "painters/painter_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlack = 0x000000;

// Loop passes of the draw under way: nested loops share one budget, so that no page can make
// a draw take longer than DRW_LOOP_MAX_PASSES passes (engine thread only).
int32_t g_passes = 0;

struct Box {
    int32_t x, y, w, h;
};

Box boxOf(int32_t position, int32_t size) {
    return {static_cast<int16_t>(position & 0xFFFF), static_cast<int16_t>(static_cast<uint32_t>(position) >> 16),
            static_cast<int16_t>(size & 0xFFFF), static_cast<int16_t>(static_cast<uint32_t>(size) >> 16)};
}

bool tracing(const OB_Object *ob) {
    const bool on = (QP_Settings.debug_level & 0xFF) >= 2 || QP_Settings.export_en == 10;
    return on && OB_repaintCount(ob) % 40 == 5;
}

// p percent of an axis of `size` pixels: of size - 1, the product truncated before the division.
int32_t percentOf(double p, int32_t size) {
    const double product = std::trunc(p * (size - 1));
    if (!(product == product) || std::fabs(product) > 2e9) return 0;
    return static_cast<int32_t>(product) / 100;
}

// A coordinate along an axis of `size` pixels: "px" whole pixels, else a percent.
int32_t coordOf(const char *t, int32_t size) {
    if (std::strstr(t, "px")) return static_cast<int32_t>(std::strtol(t, nullptr, 10));
    return percentOf(std::atof(t), size);
}

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// The arguments of one command, counted from 1; a missing one reads as the empty text.
class Args {
  public:
    Args(const ACT_Record *r, Box box) : r_(r), box_(box), texts_(static_cast<size_t>(count()), nullptr) {}
    int32_t count() const { return r_->extra ? r_->extraCount : 0; }
    const SRC_Operand *operand(int i) const { return i >= 1 && i <= count() ? &r_->extra[i - 1] : nullptr; }
    // Each value is looked up once per command (a command reads most of its arguments twice);
    // language texts come from a ring of shared buffers and are read afresh.
    const char *text(int i) const {
        const SRC_Operand *op = operand(i);
        if (!op || op->kind == SRC_KIND_LANG) return DRW_argText(op);
        const char *&t = texts_[static_cast<size_t>(i - 1)];
        if (!t) t = DRW_argText(op);
        return t;
    }
    bool has(int i) const { return text(i)[0] != '\0'; }
    int32_t x(int i) const { return box_.x + coordOf(text(i), box_.w); }
    int32_t y(int i) const { return box_.y + coordOf(text(i), box_.h); }
    int32_t dx(int i) const { return coordOf(text(i), box_.w); }
    int32_t dy(int i) const { return coordOf(text(i), box_.h); }
    int32_t integer(int i, int32_t fallback) const { return has(i) ? std::atoi(text(i)) : fallback; }
    // A colour argument sets the colour and its own alpha (255 when it names none); false when
    // absent or no colour.
    bool colour(int i, uint32_t *c, uint8_t *a) const {
        const SRC_Operand *op = operand(i);
        uint8_t own = 255;
        if (!op || !SRC_getColor(op, c, &own)) return false;
        *a = own;
        return true;
    }
    void alpha(int i, uint8_t *a) const {
        if (has(i)) *a = static_cast<uint8_t>(std::clamp(std::atoi(text(i)), 0, 255));
    }
    // The rotation tail from argument i on, around (cx, cy) unless it names a centre.
    bool rotation(int i, SHP_Rotation *rot, int32_t cx, int32_t cy) const {
        if (i > count()) return false;
        return DRW_readRotation(count() - i + 1, &r_->extra[i - 1], rot, static_cast<int32_t>(GW_packXY(box_.x, box_.y)),
                                static_cast<int32_t>(GW_packXY(box_.w, box_.h)), cx, cy) != 0;
    }

  private:
    const ACT_Record *r_;
    Box box_;
    mutable std::vector<const char *> texts_;
};

// Colours of a filled and outlined command with their defaults.
struct Paint {
    uint32_t interior = kBlack, outline = kBlack;
    uint8_t interiorAlpha = 255, outlineAlpha = 255;
    int32_t width = 0, style = 0;
    bool styled = false;
};

// Reads interior colour, interior alpha, outline colour, outline alpha, width and style from
// argument `first` on. An outline colour makes the default width 1.
Paint readPaint(const Args &a, int first, Paint p, uint8_t objectAlpha) {
    a.colour(first, &p.interior, &p.interiorAlpha);
    a.alpha(first + 1, &p.interiorAlpha);
    if (a.colour(first + 2, &p.outline, &p.outlineAlpha) && p.width == 0) p.width = 1;
    a.alpha(first + 3, &p.outlineAlpha);
    p.width = a.integer(first + 4, p.width);
    p.styled = a.has(first + 5);
    p.style = a.integer(first + 5, 0);
    if (objectAlpha != 255) {
        DR_mulAlpha(&p.interiorAlpha, objectAlpha);
        DR_mulAlpha(&p.outlineAlpha, objectAlpha);
    }
    return p;
}

void rect(const Args &a, const Box &, uint8_t objectAlpha) {
    if (a.count() < 3) return;
    int32_t x = a.x(1), y = a.y(2), w = a.dx(3), h = a.dy(4);
    // Corner: "px" is a radius (twice gives the rounding ellipse), else a percent of the smaller side.
    const int32_t side = std::min(std::abs(w), std::abs(h));
    int32_t corner = 0;
    if (a.has(5)) {
        const char *t = a.text(5);
        corner = std::strstr(t, "px") ? 2 * std::atoi(t) : std::min(side, static_cast<int32_t>(side * std::atof(t) / 50));
    }
    const Paint p = readPaint(a, 6, Paint{}, objectAlpha);
    SHP_Rotation rot{};
    if (a.rotation(12, &rot, x + w / 2, y + h / 2)) {
        int16_t xs[4] = {clamp16(x), clamp16(int64_t{x} + w), clamp16(int64_t{x} + w), clamp16(x)};
        int16_t ys[4] = {clamp16(y), clamp16(y), clamp16(int64_t{y} + h), clamp16(int64_t{y} + h)};
        SHP_rotatePoints(xs, ys, 4, &rot);
        DR_fillPolygonAlpha(xs, ys, 4, 0, 0, p.interior, p.interiorAlpha);
        if (p.outlineAlpha == 0 || p.width <= 0) return;
        if (p.styled) DR_drawPolygonStyled(xs, ys, 4, 0, 0, p.outline, p.style, p.width);
        else DR_drawPolylineAlpha(xs, ys, 4, 0, 0, p.outline, p.outlineAlpha, p.width, 0x80);
        return;
    }
    DR_fillRoundRectAlpha(x, y, w, h, corner, p.interior, p.interiorAlpha);
    if (p.outlineAlpha == 0 || p.width <= 0) return;
    if (p.styled) DR_drawRoundRectStyled(x, y, w, h, corner, p.outline, p.style, p.width);
    else DR_drawRoundRectAlpha(x, y, w, h, corner, p.outline, p.outlineAlpha, p.width);
}

void line(const Args &a, const Box &, uint8_t objectAlpha) {
    if (a.count() < 4) return;
    int16_t xs[2] = {clamp16(a.x(1)), clamp16(a.x(3))}, ys[2] = {clamp16(a.y(2)), clamp16(a.y(4))};
    uint32_t colour = kBlack;
    uint8_t alpha = 255;
    a.colour(5, &colour, &alpha);
    a.alpha(6, &alpha);
    const int32_t width = a.integer(7, 1);
    if (objectAlpha != 255) DR_mulAlpha(&alpha, objectAlpha);
    SHP_Rotation rot{};
    if (a.rotation(9, &rot, (xs[0] + xs[1]) / 2, (ys[0] + ys[1]) / 2)) SHP_rotatePoints(xs, ys, 2, &rot);
    if (alpha == 0 || width <= 0) return;
    if (a.has(8)) DR_drawLineStyled(xs[0], ys[0], xs[1], ys[1], colour, a.integer(8, 0), width, 0);
    else DR_drawLineAlpha(xs[0], ys[0], xs[1], ys[1], colour, alpha, width);
}

// One point "x y" of a polygon: two whole pixels, or two percents.
bool readPoint(const char *t, bool pixels, const Box &box, int16_t *x, int16_t *y) {
    if (pixels) {
        char *end = nullptr;
        const long px = std::strtol(t, &end, 10);
        if (end == t) return false;
        while (*end && (*end == 'p' || *end == 'x' || *end == ' ' || *end == '\t' || *end == ',')) ++end;
        const char *second = end;
        const long py = std::strtol(second, &end, 10);
        if (end == second) return false;
        *x = clamp16(int64_t{box.x} + px);
        *y = clamp16(int64_t{box.y} + py);
        return true;
    }
    double px, py;
    if (std::sscanf(t, "%lf %lf", &px, &py) != 2) return false;
    *x = clamp16(int64_t{box.x} + percentOf(px, box.w));
    *y = clamp16(int64_t{box.y} + percentOf(py, box.h));
    return true;
}

void polygon(const Args &a, const Box &box, uint8_t objectAlpha) {
    if (a.count() < 8) return;
    Paint p = readPaint(a, 1, Paint{}, objectAlpha);
    const int32_t flags = a.integer(6, 0);
    const double angle = std::atof(a.text(7));
    const int32_t skipped = std::max(0, a.integer(8, 0));
    const int first = 9 + skipped;
    std::vector<int16_t> xs, ys;
    const bool pixels = std::strstr(a.text(first), "px") != nullptr;
    for (int i = first; i <= a.count(); ++i) {
        int16_t x, y;
        if (!readPoint(a.text(i), pixels, box, &x, &y)) break;
        xs.push_back(x);
        ys.push_back(y);
    }
    const int32_t n = static_cast<int32_t>(xs.size());
    if (n == 0) return;
    if (angle != 0) {
        SHP_Rotation rot{static_cast<float>(angle), DRW_middle(n, xs.data()), DRW_middle(n, ys.data()), 0};
        SHP_rotatePoints(xs.data(), ys.data(), n, &rot);
    }
    DR_fillPolygonAlpha(xs.data(), ys.data(), n, 0, 0, p.interior, p.interiorAlpha);
    if (p.outlineAlpha == 0 || p.width <= 0) return;
    const int32_t open = flags & 0x100;
    DR_drawPolylineAlpha(xs.data(), ys.data(), n, 0, 0, p.outline, p.outlineAlpha, p.width,
                         (flags & ~0x100) | (open ? 0 : 0x80));
}

void ellipse(const Args &a, const Box &, uint8_t objectAlpha) {
    if (a.count() < 3) return;
    const int32_t cx = a.x(1), cy = a.y(2), rx = a.dx(3), ry = a.has(4) ? a.dy(4) : rx;
    const Paint p = readPaint(a, 5, Paint{}, objectAlpha);
    DR_drawEllipseAlpha(cx - rx, cy - ry, 2 * rx, 2 * ry, p.interior, p.interiorAlpha, 0, 0, 0);
    if (p.outlineAlpha == 0 || p.width <= 0) return;
    // The outline is centred on the ellipse: its box grows by half the width on every side.
    const int32_t g = p.width / 2, w = (2 * rx + p.width) & ~1, h = (2 * ry + p.width) & ~1;
    if (p.styled) DR_drawEllipseStyled(cx - rx - g, cy - ry - g, w, h, p.outline, p.style, p.width);
    else DR_drawEllipseAlpha(cx - rx - g, cy - ry - g, w, h, p.interior, 0, p.outline, p.outlineAlpha, p.width);
}

// Arc (start and sweep) or pie (two angles). Without an interior colour the figure is an open
// arc in a one-pixel black outline; with one it is a closed sector.
void pie(const Args &a, bool arc, uint8_t objectAlpha) {
    if (a.count() < 3) return;
    const int32_t cx = a.x(1), cy = a.y(2), rx = a.dx(3), ry = a.has(4) ? a.dy(4) : rx;
    const int32_t start = static_cast<int32_t>(std::atof(a.text(5)));
    const int32_t other = a.has(6) ? static_cast<int32_t>(std::atof(a.text(6))) : 360;
    Paint p;
    p.interiorAlpha = 0; // no interior until a colour or alpha asks for one
    p.width = 1;
    p = readPaint(a, 7, p, objectAlpha);
    int32_t first = start, second = other;
    if (arc) {
        // A positive sweep runs counter-clockwise from the start, a negative one clockwise.
        if (other > 0) first = start, second = start - other;
        else first = start - other, second = start;
    }
    SHP_Rotation rot{};
    const bool rotated = a.rotation(13, &rot, cx, cy);
    SHP_drawPie(GW_packXY(cx - rx, cy - ry), GW_packXY(2 * rx, 2 * ry), first, second, p.interior, p.interiorAlpha,
                p.outline, p.outlineAlpha, rotated ? &rot : nullptr, p.width, p.style, p.interiorAlpha != 0 ? 4 : 0);
}

int32_t alignmentOf(const char *t) {
    static constexpr struct {
        const char *word;
        int32_t flags;
    } kWords[] = {{"top-left", 0},    {"top", 1},    {"top-right", 2},     {"middle-left", 4}, {"middle", 5},
                  {"middle-right", 6}, {"bottom-left", 8}, {"bottom", 9}, {"bottom-right", 10}};
    if (*t >= '0' && *t <= '9') {
        const int32_t v = std::atoi(t);
        return v >= 0 && v <= 10 ? v : 0;
    }
    for (const auto &w : kWords)
        if (STR_equalNoCase(t, w.word)) return w.flags;
    return 0;
}

void text(const Args &a, const Box &box, uint8_t objectAlpha) {
    if (a.count() < 3 || !a.has(1)) return;
    const std::string t = a.text(1); // the value may live in a buffer that the next read reuses
    int32_t x = a.x(2), y = a.y(3);
    const int32_t align = alignmentOf(a.text(4));
    uint32_t colour = kBlack;
    uint8_t alpha = 255;
    a.colour(5, &colour, &alpha);
    a.alpha(6, &alpha);
    if (objectAlpha != 255) DR_mulAlpha(&alpha, objectAlpha);
    const SRC_Operand *font = a.operand(7);
    DR_selectFont(font ? SRC_getFont(font) : nullptr);
    const int32_t w = GW_textWidth(t.c_str(), box.w);
    const int32_t h = std::min(box.h, FC_lineHeight(DR_getFont()));
    if (align & 1) x -= w / 2;
    if (align & 2) x -= w;
    if (align & 4) y -= h / 2;
    if (align & 8) y -= h;
    SHP_Rotation rot{};
    if (!a.rotation(8, &rot, x + w / 2, y + h / 2)) {
        DR_drawTextAlpha(t.c_str(), x, y, w, h, 5, colour, alpha);
        return;
    }
    // The text turns about its own centre, which turns about the rotation centre.
    int16_t cx[1] = {clamp16(x + w / 2)}, cy[1] = {clamp16(y + h / 2)};
    SHP_rotatePoints(cx, cy, 1, &rot);
    DR_drawTextAngle(t.c_str(), cx[0] - w / 2, cy[0] - h / 2, w, h, 5, colour, alpha, rot.mode ? -rot.angle : rot.angle);
}

// The counter of a loop record: its destination container, or (as the action walks read loop
// records) its source container.
const SRC_Operand *counterOf(const ACT_Record *r) {
    if (r->dst.kind == SRC_KIND_CO && r->dst.text) return &r->dst;
    if (r->src.kind == SRC_KIND_CO && r->src.text) return &r->src;
    return nullptr;
}

bool counterValue(const SRC_Operand *c, int32_t *v) {
    const char *t = SRC_getValue(c->text, c->kind);
    if (!t) return false;
    *v = std::atoi(t);
    return true;
}

void reportLoop(OB_Object *ob, const SRC_Operand *counter, const char *why) {
    if (!ob || (ob->state & OB_STATE_DRAW_LOOP_LOGGED)) return;
    ob->state |= OB_STATE_DRAW_LOOP_LOGGED;
    char line[160];
    std::snprintf(line, sizeof line, "Draw commands of object %d: loop of \"%%s\" stopped, %s\n", ob->id, why);
    LOG_printStr(1, line, counter->text);
}

void trace(const ACT_Record *r, int32_t index, const char *name) {
    char line[96];
    std::snprintf(line, sizeof line, " [%u] %.20s[%hu] = {", static_cast<unsigned>(index), name, r->extraCount);
    LOG_printStr(0, line, nullptr);
    for (int i = 0; r->extra && i < r->extraCount; ++i) LOG_printStr(0, "%s, ", DRW_argText(&r->extra[i]));
    LOG_printStr(0, "}\n", nullptr);
}

} // namespace

const char *DRW_argText(const SRC_Operand *op) {
    if (!op || op->kind == SRC_KIND_COLOR || op->kind == SRC_KIND_FONT || !op->text) return "";
    const char *v = SRC_getValue(op->text, op->kind);
    return v ? v : "";
}

int16_t DRW_middle(int32_t count, const int16_t *values) {
    if (count <= 0 || !values) return 0;
    const auto [lo, hi] = std::minmax_element(values, values + count);
    return static_cast<int16_t>((int32_t{*lo} + *hi) / 2);
}

int DRW_readRotation(int32_t count, const SRC_Operand *operands, SHP_Rotation *rotation, int32_t position,
                     int32_t size, int32_t cx, int32_t cy) {
    if (count < 1 || !operands || !rotation) return 0;
    const char *t = DRW_argText(&operands[0]);
    if (!*t) return 0;
    const double angle = std::fmod(std::atof(t), 360.0);
    if (!(angle == angle) || std::trunc(angle) == 0) return 0;
    const Box box = boxOf(position, size);
    rotation->angle = static_cast<float>(angle);
    rotation->cx = cx;
    rotation->cy = cy;
    if (count >= 2 && *DRW_argText(&operands[1])) rotation->cx = box.x + coordOf(DRW_argText(&operands[1]), box.w);
    if (count >= 3 && *DRW_argText(&operands[2])) rotation->cy = box.y + coordOf(DRW_argText(&operands[2]), box.h);
    rotation->mode = count >= 4 && std::atoi(DRW_argText(&operands[3])) == 1 ? 1 : 0;
    return 1;
}

void DRW_execute(const char *name, ACT_Record *record, int32_t position, int32_t size, uint8_t alpha) {
    if (!name || !record) return;
    const Box box = boxOf(position, size);
    const Args a(record, box);
    if (STR_equal(name, "Rect")) rect(a, box, alpha);
    else if (STR_equal(name, "Line")) line(a, box, alpha);
    else if (STR_equal(name, "Polygon") || STR_equal(name, "Polygone")) polygon(a, box, alpha);
    else if (STR_equal(name, "Ellipse")) ellipse(a, box, alpha);
    else if (STR_equal(name, "Arc")) pie(a, true, alpha);
    else if (STR_equal(name, "Pie")) pie(a, false, alpha);
    else if (STR_equal(name, "Text")) text(a, box, alpha);
}

int32_t DRW_runCommands(OB_Object *ob, ACT_List *list, ACT_Record *records, int32_t count, int running,
                        ACT_Record *loop, int32_t position, int32_t size, uint8_t alpha) {
    int32_t c = 0;
    while (c < count) {
        ACT_Record *r = records + c;
        if (r->type == ACT_LOOP_END) return c;
        if (r->type == ACT_LOOP_BEGIN) {
            // The body's length: a walk that does not run only counts the records.
            const int32_t body = DRW_runCommands(ob, list, r + 1, count - c - 1, 0, nullptr, position, size, alpha);
            const SRC_Operand *counter = counterOf(r);
            int32_t value = 0;
            if (running && r->event == REPAINT && counter && r->extraCount >= 2 && r->extra &&
                OB_evalCondition(&r->cond) && counterValue(counter, &value)) {
                const int32_t start = std::atoi(DRW_argText(&r->extra[0])), end = std::atoi(DRW_argText(&r->extra[1]));
                char text[16];
                std::snprintf(text, sizeof text, "%d", start);
                DST_setValue(text, counter->text, counter->kind);
                while (counterValue(counter, &value) && value < end) {
                    if (++g_passes > DRW_LOOP_MAX_PASSES) {
                        reportLoop(ob, counter, "after too many passes");
                        break;
                    }
                    DRW_runCommands(ob, list, r + 1, body, 1, r, position, size, alpha);
                    int32_t after = 0;
                    if (counterValue(counter, &after) && after <= value) {
                        reportLoop(ob, counter, "its counter does not advance");
                        break;
                    }
                }
            }
            c += 1 + body;
            if (c < count) ++c; // the closing loop end
            continue;
        }
        if (running && r->event == REPAINT) {
            const char *dst = r->dst.kind == SRC_KIND_COLOR || r->dst.kind == SRC_KIND_FONT ? nullptr : r->dst.text;
            if (r->type == ACT_DRAW_FUNCTION && dst && STR_startsWith("Draw_", dst)) {
                if (OB_evalCondition(&r->cond)) {
                    if (tracing(ob)) trace(r, c, dst + 5);
                    const Box box = boxOf(position, size);
                    const GW_Rect16 clip{static_cast<int16_t>(box.x), static_cast<int16_t>(box.y),
                                         static_cast<int16_t>(box.w), static_cast<int16_t>(box.h)};
                    GW_setClipRect(&clip);
                    DRW_execute(dst + 5, r, position, size, alpha);
                    GW_resetClip();
                }
            } else if (!ACT_isDataRecord(r->type)) {
                int32_t counter = 0;
                if (loop) {
                    // A pass runs a copy whose names are resolved again, so that loop counters
                    // in names take effect while the record keeps its placeholders.
                    ACT_Record copy = *r;
                    ACT_resolveNames(&copy);
                    ACT_runIfTrue(ob, list, &copy, &counter, REPAINT, 1);
                } else {
                    ACT_runIfTrue(ob, list, r, &counter, REPAINT, 0);
                }
            }
        }
        ++c;
    }
    return c;
}

void DRW_callDraw(OB_Object *ob, ACT_List *list, int32_t position, int32_t size, uint8_t alpha) {
    if (!ob || !list || !list->actions) return;
    if (tracing(ob)) {
        const Box b = boxOf(position, size);
        char text[96];
        std::snprintf(text, sizeof text, "%hd (%hd, %hd, %hd, %hd) RMA[%hu]", ob->id, static_cast<int16_t>(b.x),
                      static_cast<int16_t>(b.y), static_cast<int16_t>(b.w), static_cast<int16_t>(b.h), list->actionCount);
        LOG_printStr(0, "CallDraw from ObjId %s\n", text);
    }
    PT_DrawStateScope keep; // a Text command's font and colour stay with the commands
    g_passes = 0;
    DRW_runCommands(ob, list, list->actions, list->actionCount, 1, nullptr, position, size, alpha);
}
