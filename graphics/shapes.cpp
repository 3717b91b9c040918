// Ellipses and rounded shapes. Opaque plain shapes go to the GW_ layer;
// translucent shapes, bordered ellipses and patterned outlines are drawn row
// by row from spans here.
#include "graphics/shapes.h"

#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kStyleNone = 8;

int32_t i32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x7fffffff, 0x7fffffff)); }

struct Row {
    int64_t y, l, r;
};

// Row that mirrors a row of the upper half into the lower half.
int64_t mirrorRow(const GW_Box &b, int64_t row) { return 2 * b.y + b.h - 1 - row; }

// Upper-half rows (top to middle) of the ellipse with semi-axes (w-1)/2 and
// (h-1)/2 around the box centre; spans rounded half away from zero.
std::vector<Row> realUpperRows(const GW_Box &b) {
    std::vector<Row> rows;
    const double rx = (b.w - 1) / 2.0, ry = (b.h - 1) / 2.0, cx = b.x + rx, cy = b.y + ry;
    for (int64_t row = b.y; row <= mirrorRow(b, row); ++row) {
        double t = ry > 0 ? (row - cy) / ry : 0.0;
        double half = rx * std::sqrt(std::max(0.0, 1.0 - t * t));
        // The right end mirrors the rounded left end, so that spans stay symmetric
        // where cx - half and cx + half fall on halves.
        int64_t l = std::llround(cx - half), r = 2 * b.x + b.w - 1 - l;
        if (l > r) std::swap(l, r); // the two middle pixels of an even width
        rows.push_back({row, l, r});
    }
    return rows;
}

// Inner span of the ellipse shrunk by a border on every side, for one row; false when the row misses it.
bool innerSpan(const GW_Box &b, int64_t border, int64_t row, int64_t &l, int64_t &r) {
    const double rx = (b.w - 1) / 2.0, ry = (b.h - 1) / 2.0, cx = b.x + rx, cy = b.y + ry;
    const double irx = rx - border, iry = ry - border;
    if (irx < 0 || iry < 0 || std::fabs(row - cy) > iry) return false;
    double t = iry > 0 ? (row - cy) / iry : 0.0;
    double half = irx * std::sqrt(std::max(0.0, 1.0 - t * t));
    l = std::llround(cx - half);
    r = 2 * b.x + b.w - 1 - l;
    if (l > r) std::swap(l, r);
    return true;
}

// Upper-half rows of the integer scheme of translucent ellipses: a cap row,
// rows from the top down, and the middle row of an odd height.
std::vector<Row> intUpperRows(const GW_Box &bx) {
    std::vector<Row> rows;
    const int64_t a = bx.h / 2, b = bx.w / 2, e = bx.w % 2 == 0 ? 1 : 0;
    for (int64_t i = 1 - a; i <= -1; ++i) {
        int64_t half = std::llround(b * std::sqrt(1.0 - static_cast<double>(i * i) / static_cast<double>(a * a)));
        if (half != 0) rows.push_back({bx.y + a + i, bx.x + b - half, bx.x + b + half - e});
    }
    if (bx.h % 2 == 1) {
        // The middle row repeats the row above it (the full width when there is none).
        Row mid{bx.y + a, bx.x, bx.x + bx.w - 1};
        if (!rows.empty() && rows.back().y == bx.y + a - 1) mid = {bx.y + a, rows.back().l, rows.back().r};
        rows.push_back(mid);
    }
    // The cap: a short span centred over the row below the top.
    for (const Row &below : rows) {
        if (below.y != bx.y + 1) continue;
        int64_t s = below.r - below.l + 1;
        if (s >= 2) {
            Row cap{bx.y, bx.x + b - s / 4, bx.x + b - s / 4 + 2 * (s / 4) - e};
            if (cap.l <= cap.r) rows.insert(rows.begin(), cap);
        }
        break;
    }
    return rows;
}

void blendSpan(int64_t row, int64_t l, int64_t r, uint32_t colour, uint8_t alpha) {
    if (l > r || alpha == 0) return;
    DR_fillRectAlpha(i32(l), i32(row), i32(r - l + 1), 1, colour, alpha);
}

void opaqueSpan(int64_t row, int64_t l, int64_t r, uint32_t colour) {
    if (l > r) return;
    DR_drawLine(i32(l), i32(row), i32(r), i32(row), colour);
}

// Calls f(row) for a row of the upper half and for its mirror when that differs.
template <class F> void bothHalves(const GW_Box &b, int64_t row, F f) {
    f(row);
    int64_t m = mirrorRow(b, row);
    if (m != row) f(m);
}

// Bordered ellipse from spans: border spans in one colour, the inside (when
// drawFill) in another. span(row, l, r, isBorder) draws one span.
template <class Span> void borderedRows(const GW_Box &b, int64_t border, bool drawFill, Span span) {
    for (const Row &u : realUpperRows(b)) {
        bothHalves(b, u.y, [&](int64_t row) {
            int64_t il, ir;
            if (!innerSpan(b, border, row, il, ir) || il <= u.l || ir >= u.r) {
                span(row, u.l, u.r, true);
                return;
            }
            span(row, u.l, il - 1, true);
            if (drawFill) span(row, il, ir, false);
            span(row, ir + 1, u.r, true);
        });
    }
}

} // namespace

// ---- Mechanical primitives ------------------------------------------------------

void DR_fillRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour) {
    RS_State *t = GW_drawTarget();
    if (!t || w == 0 || h == 0) return;
    GW_Box b = GW_boxOf(x, y, w, h);
    corner = static_cast<int32_t>(std::min<int64_t>(corner, std::min(b.w, b.h)));
    t->textColour = colour; // the current text colour stays set
    GW_fillRectCurrent(x, y, w, h, corner);
}

void DR_drawRoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour, int32_t width) {
    if (width <= 0 || w == 0 || h == 0 || !GW_drawTarget()) return;
    GW_Box b = GW_boxOf(x, y, w, h);
    corner = static_cast<int32_t>(std::min<int64_t>(corner, std::min(b.w, b.h)));
    GW_drawRoundRect(x, y, w, h, corner, colour, width);
}

void DR_drawRoundRectStyled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                            int32_t style, int32_t width) {
    RS_State *t = GW_drawTarget();
    if (!t || style == kStyleNone || w == 0 || h == 0 || width < 1) return;
    if (corner < 1) {
        DR_drawRectStyledChecked(x, y, w, h, colour, style, width);
        return;
    }
    if (style != 0) {
        DR_drawRoundRectPattern(x, y, w, h, corner, colour, style, width);
        return;
    }
    t->textColour = colour;
    DR_drawRoundRect(x, y, w, h, corner, colour, width);
}

void DR_drawEllipse(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (!GW_drawTarget() || w == 0 || h == 0) return;
    GW_Box b = GW_boxOf(x, y, w, h);
    if (b.w > 1 && b.h > 1) GW_drawEllipse(i32(b.x), i32(b.y), i32(b.w), i32(b.h), colour, 0, 1);
    else if (b.h == 1) DR_drawLine(i32(b.x), i32(b.y), i32(b.x + b.w - 1), i32(b.y), colour);
    else DR_drawLine(i32(b.x), i32(b.y), i32(b.x), i32(b.y + b.h - 1), colour);
}

void DR_fillEllipse(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (!GW_drawTarget() || w == 0 || h == 0) return;
    GW_Box b = GW_boxOf(x, y, w, h);
    if (b.w > 1 && b.h > 1) GW_fillEllipse(i32(b.x), i32(b.y), i32(b.w), i32(b.h), colour);
    else if (b.h == 1) DR_drawLine(i32(b.x), i32(b.y), i32(b.x + b.w - 1), i32(b.y), colour);
    else DR_drawLine(i32(b.x), i32(b.y), i32(b.x), i32(b.y + b.h - 1), colour);
}

void DR_drawEllipseStyled(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t style,
                          int32_t width) {
    if (!GW_drawTarget() || style == kStyleNone || w == 0 || h == 0) return;
    if (style != 0 && std::abs(int64_t{w}) < 12 && std::abs(int64_t{h}) < 12) style = 0; // too small for dashes
    if (width <= 0) return;
    if (style != 0) DR_drawEllipsePattern(x, y, w, h, colour, style, width);
    else GW_drawEllipse(x, y, w, h, colour, 0, width);
}

// ---- Rounded rectangle with a pattern ------------------------------------------------

void DR_drawRoundRectPattern(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                             int32_t style, int32_t width) {
    if (style == kStyleNone || w == 0 || h == 0 || width < 1) return;
    if (corner < 2) {
        DR_drawRectStyled(x, y, w, h, colour, style, width);
        return;
    }
    if (style == 0) {
        DR_drawRoundRect(x, y, w, h, corner, colour, width);
        return;
    }
    GW_Box b = GW_boxOf(x, y, w, h);
    const int64_t cn = std::min<int64_t>(corner, std::min(b.w, b.h));
    GW_growForPen(&b, width);
    const int64_t c = cn / 2;
    const DR_Pattern p = DR_patternOf(style, width, std::max(b.w, b.h));
    DR_walkPattern(p, b.x + c, b.x + b.w - c + 1, [&](int64_t pos, int64_t len) {
        GW_fillRect(i32(pos), i32(b.y), i32(len), width, colour);
        GW_fillRect(i32(pos), i32(b.y + b.h - width + 1), i32(len), width, colour);
    });
    DR_walkPattern(p, b.y + c, b.y + b.h - c + 1, [&](int64_t pos, int64_t len) {
        GW_fillRect(i32(b.x), i32(pos), width, i32(len), colour);
        GW_fillRect(i32(b.x + b.w - width + 1), i32(pos), width, i32(len), colour);
    });
    // Solid corners.
    for (int64_t i = 0; i < c; ++i) {
        const int64_t B = static_cast<int64_t>(std::sqrt(static_cast<double>(i * (cn - i))));
        for (int64_t row : {b.y + i, b.y + b.h - i}) {
            DR_drawLine(i32(b.x + c - B), i32(row), i32(b.x + c - B + width), i32(row), colour);
            DR_drawLine(i32(b.x + b.w - c + B - width), i32(row), i32(b.x + b.w - c + B), i32(row), colour);
        }
        for (int64_t col : {b.x + i, b.x + b.w - i}) {
            DR_drawLine(i32(col), i32(b.y + c - B), i32(col), i32(b.y + c - B + width), colour);
            DR_drawLine(i32(col), i32(b.y + b.h - c + B - width), i32(col), i32(b.y + b.h - c + B), colour);
        }
    }
}

// ---- Ellipses from rows --------------------------------------------------------------------

void DR_drawEllipseOutline(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (!GW_drawTarget() || w == 0 || h == 0) return;
    const GW_Box b = GW_boxOf(x, y, w, h);
    std::vector<Row> rows = realUpperRows(b);
    if (rows.empty()) return;
    // The top row is drawn whole, which closes the curve at the top (and, mirrored, at the bottom).
    bothHalves(b, rows[0].y, [&](int64_t row) { opaqueSpan(row, rows[0].l, rows[0].r, colour); });
    for (size_t k = 1; k < rows.size(); ++k) {
        const Row &p = rows[k - 1], &u = rows[k];
        // Ends that moved by at most one pixel are set; longer moves are joined by lines so flat parts have no gaps.
        for (int side = 0; side < 2; ++side) {
            const int64_t prev = side ? p.r : p.l, cur = side ? u.r : u.l;
            if (std::llabs(cur - prev) <= 1) {
                bothHalves(b, u.y, [&](int64_t row) { GW_setPixel(i32(cur), i32(row), colour); });
            } else {
                // The join from the previous end to this one (both ends drawn), and
                // its mirror image pixel by pixel, so that both halves match.
                const int64_t D = std::llabs(cur - prev);
                for (int64_t i = 0; i <= D; ++i) {
                    const int64_t jx = prev + (cur > prev ? i : -i);
                    const int64_t jy = p.y + (2 * i * (u.y - p.y) + D) / (2 * D);
                    bothHalves(b, jy, [&](int64_t row) { GW_setPixel(i32(jx), i32(row), colour); });
                }
            }
        }
    }
}

void DR_drawEllipseBordered(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint32_t border,
                            int32_t borderWidth) {
    if (!GW_drawTarget() || w == 0 || h == 0) return;
    if (borderWidth < 1) {
        DR_fillEllipse(x, y, w, h, fill);
        return;
    }
    if (borderWidth == 1) {
        DR_fillEllipse(x, y, w, h, fill);
        DR_drawEllipse(x, y, w, h, border);
        return;
    }
    borderedRows(GW_boxOf(x, y, w, h), borderWidth, true, [&](int64_t row, int64_t l, int64_t r, bool isBorder) {
        opaqueSpan(row, l, r, isBorder ? border : fill);
    });
}

void DR_fillEllipseAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t alpha) {
    if (!GW_drawTarget() || alpha == 0 || w == 0 || h == 0) return;
    if (alpha == 255) {
        DR_fillEllipse(x, y, w, h, colour);
        return;
    }
    const GW_Box b = GW_boxOf(x, y, w, h);
    if (b.h <= 2 || b.w <= 2) {
        // A blended line as wide as the short side.
        DR_fillRectAlpha(i32(b.x), i32(b.y), i32(b.w), i32(b.h), colour, alpha);
        return;
    }
    for (const Row &u : intUpperRows(b))
        bothHalves(b, u.y, [&](int64_t row) { blendSpan(row, u.l, u.r, colour, alpha); });
}

void DR_drawEllipseAlpha1(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint8_t fillAlpha,
                          uint32_t border, uint8_t borderAlpha) {
    if (!GW_drawTarget() || w == 0 || h == 0) return;
    if (borderAlpha == 0) {
        DR_fillEllipseAlpha(x, y, w, h, fill, fillAlpha);
        return;
    }
    const GW_Box b = GW_boxOf(x, y, w, h);
    if (b.h <= 2 || b.w <= 2) {
        DR_fillRectAlpha(i32(b.x), i32(b.y), i32(b.w), i32(b.h), border, borderAlpha);
        return;
    }
    std::vector<Row> rows = intUpperRows(b);
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row &u = rows[k];
        int64_t lenL = u.r - u.l + 1, lenR = 0; // the first row is all border
        if (k > 0) {
            int64_t mvL = rows[k - 1].l - u.l, mvR = u.r - rows[k - 1].r;
            lenL = mvL < 2 ? 1 : mvL;
            lenR = mvR < 2 ? 1 : mvR;
            if (u.l + lenL > u.r - lenR) {
                lenL = u.r - u.l + 1;
                lenR = 0;
            }
        }
        bothHalves(b, u.y, [&](int64_t row) {
            blendSpan(row, u.l, u.l + lenL - 1, border, borderAlpha);
            if (lenR > 0) blendSpan(row, u.r - lenR + 1, u.r, border, borderAlpha);
            if (fillAlpha != 0) blendSpan(row, u.l + lenL, u.r - lenR, fill, fillAlpha);
        });
    }
}

void DR_drawEllipseAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint8_t fillAlpha,
                         uint32_t border, uint8_t borderAlpha, int32_t borderWidth) {
    if (!GW_drawTarget() || w == 0 || h == 0) return;
    if (borderAlpha == 0 || borderWidth < 1) {
        DR_fillEllipseAlpha(x, y, w, h, fill, fillAlpha);
        return;
    }
    if (borderWidth == 1) {
        DR_drawEllipseAlpha1(x, y, w, h, fill, fillAlpha, border, borderAlpha);
        return;
    }
    const GW_Box b = GW_boxOf(x, y, w, h);
    if (b.w <= 2 || b.h <= 2) {
        // A line along the longer side, as wide as the shorter one: the fill, then the border over it.
        if (fillAlpha != 0) DR_fillRectAlpha(i32(b.x), i32(b.y), i32(b.w), i32(b.h), fill, fillAlpha);
        DR_fillRectAlpha(i32(b.x), i32(b.y), i32(b.w), i32(b.h), border, borderAlpha);
        return;
    }
    borderedRows(b, borderWidth, fillAlpha != 0, [&](int64_t row, int64_t l, int64_t r, bool isBorder) {
        if (isBorder) blendSpan(row, l, r, border, borderAlpha);
        else blendSpan(row, l, r, fill, fillAlpha);
    });
}

void DR_drawEllipsePattern(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t style,
                           int32_t width) {
    if (!GW_drawTarget() || style == kStyleNone || w == 0 || h == 0 || width < 1) return;
    if (style == 3) style = 2;
    else if (style == 4) style = 1;
    if (style == 0 && width == 1) {
        DR_drawEllipseOutline(x, y, w, h, colour);
        return;
    }
    const GW_Box bx = GW_boxOf(x, y, w, h);
    if (style == 0) {
        borderedRows(bx, width, false, [&](int64_t row, int64_t l, int64_t r, bool) { opaqueSpan(row, l, r, colour); });
        return;
    }
    const int64_t a = bx.w / 2, b = bx.h / 2, cx = bx.x + a, cy = bx.y + b;
    const int64_t f = style == 1 ? 6 * int64_t{width} : style == 2 ? width : 4 * std::max(a, b);
    for (int64_t k = 0; k < width; ++k) {
        const int64_t ak = a - k, bk = b - k;
        if (ak <= 0 || bk <= 0) break;
        bool drawing = true;
        int64_t run = 0, limit = f / 2;
        for (int64_t j = ak; j >= -ak; --j) {
            if (drawing) {
                const int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(ak * ak - j * j)));
                const int64_t yv = bk * root / ak;
                GW_setPixel(i32(cx + j), i32(cy - yv), colour);
                GW_setPixel(i32(cx + j), i32(cy + yv), colour);
                // Steep parts: fill the column toward the axis while the curve stays within half a pixel of it.
                for (int64_t yy = yv - 1; yy >= 0; --yy) {
                    double ex = ak * std::sqrt(std::max(0.0, 1.0 - static_cast<double>(yy * yy) / (bk * bk)));
                    if (std::fabs(ex - static_cast<double>(std::llabs(j))) > 0.5) break;
                    GW_setPixel(i32(cx + j), i32(cy - yy), colour);
                    GW_setPixel(i32(cx + j), i32(cy + yy), colour);
                }
            }
            if (++run > limit) {
                drawing = !drawing;
                run = 0;
                limit = f;
            }
        }
    }
}

// ---- Rounded rectangles with alpha ------------------------------------------------------------

// The rows of rounded rectangles come from the raster's own shape (RS_roundRectRow), the one an
// opaque fill covers: a translucent fill covers the same pixels, and an outline is the band
// between that shape and the one inset by the outline's width, so that fill and outline never
// leave a pixel of the one outside the other.
namespace {
RS_Rect boxRect(const GW_Box &b) {
    return RS_Rect{i32(b.x), i32(b.y), i32(b.x + b.w), i32(b.y + b.h)};
}
// The rows of a box that the draw target has: a shape far larger than the view is walked over
// the view's rows only.
std::pair<int64_t, int64_t> visibleRows(const GW_Box &b) {
    const RS_State *t = GW_drawTarget();
    const int64_t height = t && t->target ? t->target->height : 0;
    return {std::max<int64_t>(b.y, 0), std::min<int64_t>(b.y + b.h, height)};
}
} // namespace

void DR_fillRoundRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                           uint8_t alpha) {
    if (!GW_drawTarget() || w == 0 || h == 0 || alpha == 0) return;
    const GW_Box b = GW_boxOf(x, y, w, h);
    if (corner <= 0) {
        DR_fillRectAlpha(i32(b.x), i32(b.y), i32(b.w), i32(b.h), colour, alpha);
        return;
    }
    if (alpha == 255) {
        DR_fillRoundRect(i32(b.x), i32(b.y), i32(b.w), i32(b.h), corner, colour);
        return;
    }
    const int32_t cn = i32(std::min<int64_t>(corner, std::min(b.w, b.h)));
    const RS_Rect box = boxRect(b);
    const auto [top, end] = visibleRows(b);
    for (int64_t row = top; row < end; ++row) {
        int32_t l, r;
        if (RS_roundRectRow(box, cn, cn, i32(row), &l, &r)) blendSpan(row, l, r, colour, alpha);
    }
}

void DR_drawRoundRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner, uint32_t colour,
                           uint8_t alpha, int32_t width) {
    if (!GW_drawTarget() || w == 0 || h == 0 || alpha == 0 || width <= 0) return;
    GW_Box b = GW_boxOf(x, y, w, h);
    if (corner <= 0) {
        DR_drawFrameAlpha(i32(b.x), i32(b.y), i32(b.w), i32(b.h), colour, alpha, width);
        return;
    }
    // A wide line is centred on the box's edge, as a frame's: the outer shape grows by half of it.
    const int64_t l = width == 1 ? 0 : width / 2;
    b.x -= l;
    b.y -= l;
    b.w += 2 * l;
    b.h += 2 * l;
    const int64_t outerCorner = std::min<int64_t>(int64_t{corner} + 2 * l, std::min(b.w, b.h));
    const GW_Box in{b.x + width, b.y + width, b.w - 2 * int64_t{width}, b.h - 2 * int64_t{width}};
    const int64_t innerCorner = std::max<int64_t>(0, outerCorner - 2 * int64_t{width});
    const RS_Rect outer = boxRect(b), inner = boxRect(in);
    const bool hollow = in.w > 0 && in.h > 0;
    const auto [top, end] = visibleRows(b);
    for (int64_t row = top; row < end; ++row) {
        int32_t ol, orr, il, ir;
        if (!RS_roundRectRow(outer, i32(outerCorner), i32(outerCorner), i32(row), &ol, &orr)) continue;
        if (!hollow || !RS_roundRectRow(inner, i32(innerCorner), i32(innerCorner), i32(row), &il, &ir) || il > orr ||
            ir < ol) {
            blendSpan(row, ol, orr, colour, alpha);
            continue;
        }
        blendSpan(row, ol, il - 1, colour, alpha);
        blendSpan(row, ir + 1, orr, colour, alpha);
    }
}

