// Text in the view: the selected font, the text colour, measuring, and the
// single- and multi-line text primitives.
//
// A "made font" stands where GDI kept one font object selected into the draw
// target: a port/text face made from the current descriptor, re-made only
// when another descriptor (or the same entry with new contents) is selected.
#include "graphics/fonts.h"

#include "foundation/log.h"
#include "foundation/settings.h"
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "port/raster/raster.h"
#include "port/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

struct TextState {
    const FC_Font *drFont = nullptr; // current descriptor of the DR_ layer (null: the default)
    const FC_Font *madeFrom = nullptr; // descriptor the made font was made from
    FC_Font madeAs = {};               // its contents then (cache entries can be reused)
    TXT_Face *made = nullptr;          // the made font, null when none
    uint32_t textColour = 0;           // 0x00BBGGRR
    uint32_t drTextColour = 0;
    uint32_t background = 0xFFFFFF;    // background colour of opaque text
};

TextState g_ts;

// The font the draw target has when none was made (or making one failed).
TXT_Face *stockFace() { return TXT_getFace("Arial", 0, 15); }

TXT_Face *currentFace() { return g_ts.made ? g_ts.made : stockFace(); }

// The view, created on demand as text metrics need it.
RS_State *ensureTarget() {
    RS_State *st = GW_drawState();
    if (!st) {
        GW_CreateVirtualHDC();
        st = GW_drawState();
    }
    return st;
}

// Cell height of a descriptor's size as GDI reads a logical font's height:
// positive is the cell, negative the em (the cell is about 1.12 em for
// Arial), zero the default.
int cellOf(int size) {
    const int cell = size + 3;
    if (cell > 0) return cell;
    if (cell == 0) return 15;
    return static_cast<int>(-cell * 2288L / 2048L);
}

void drawLine(std::string_view text, int x, int y, int w, int h, int format) {
    RS_State *st = GW_drawTarget();
    if (!st || !st->target || !st->target->pixels) return;
    TXT_Face *face = currentFace();
    // DrawText's rectangle is (x, y) to (x + w + 1, y + h + 1), right and
    // bottom excluded.
    const TXT_Rect box{x, y, w + 1, h + 1};
    while (GW_nextClipRect()) {
        st = GW_drawTarget();
        if (!st || !st->target) continue;
        const RS_Surface *s = st->target;
        const TXT_Pixels px{s->pixels, s->width, s->height, s->stride * 4};
        const TXT_Rect clip{st->clip.left, st->clip.top, st->clip.right - st->clip.left, st->clip.bottom - st->clip.top};
        const uint32_t bk = RS_toPixel(g_ts.background);
        TXT_drawLine(&px, st->clipOn ? &clip : nullptr, face, text, box, format & 0x0F, RS_toPixel(st->textColour),
                     st->transparentBk ? nullptr : &bk);
    }
}

// A line ends at a line feed, a carriage return (with the line feed after
// it), the two characters backslash and 'n', or the end of the text.
std::string_view nextLine(std::string_view text, size_t *pos) {
    const size_t start = *pos;
    size_t i = start;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            *pos = i + 1;
            return text.substr(start, i - start);
        }
        if (c == '\r') {
            *pos = i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
            return text.substr(start, i - start);
        }
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            *pos = i + 2;
            return text.substr(start, i - start);
        }
        ++i;
    }
    *pos = text.size() + 1;
    return text.substr(start);
}

int countLines(std::string_view text) {
    int n = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') ++n;
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') ++n;
    }
    return n;
}

void drawMultiLine(std::string_view text, int x, int y, int w, int h, int flags) {
    const int n = countLines(text);
    if (n == 1) {
        drawLine(text, x, y, w, h, flags & 0x1F);
        return;
    }
    const int lh = FC_lineHeight(DR_getFont());
    size_t pos = 0;
    for (int j = 0; pos <= text.size(); ++j) {
        const std::string_view line = nextLine(text, &pos);
        if (flags & 8) {
            const int bh = h - (n - 1 - j) * lh;
            if (bh > 0) drawLine(line, x, y, w, bh, flags & 0x1F);
        } else if (flags & 4) {
            int by = y + j * lh + (h - n * lh) / 2, bh = lh;
            int lineFlags;
            if (j < n / 2) { // upper half: bottom-aligned, cut at the top
                lineFlags = (flags & 3) | 8;
                if (by < y) {
                    bh -= y - by;
                    by = y;
                }
            } else { // lower half: top-aligned, cut at the bottom
                lineFlags = flags & 3;
                if (by + bh > y + h) bh = y + h - by;
            }
            if (bh > 0) drawLine(line, x, by, w, bh, lineFlags);
        } else {
            const int top = y + j * lh, bh = y + h - top;
            if (bh <= 0) break;
            drawLine(line, x, top, w, bh, flags & 0x1F);
        }
    }
}

} // namespace

// ---- Measuring --------------------------------------------------------------

int FC_charWidth(const FC_Font *font, uint32_t codePoint) { return GW_charWidth(font, codePoint); }

int GW_charWidth(const FC_Font *font, uint32_t codePoint) {
    (void)font; // the selected font measures, as GetCharWidth32 does
    if (!ensureTarget()) return 6;
    return TXT_charWidth(currentFace(), codePoint);
}

int GW_measureText(const char *text, int maxWidth, int *count) {
    if (count) *count = 0;
    if (!text) return 0;
    if (!ensureTarget()) { // without view every character counts 6 pixels
        int w = 0, n = 0;
        size_t pos = 0;
        const std::string_view t(text);
        while (TXT_nextCodePoint(t, &pos) >= 0 && w + 6 <= maxWidth) {
            w += 6;
            ++n;
        }
        if (count) *count = n;
        return w;
    }
    return TXT_measure(currentFace(), text, maxWidth, count);
}

int GW_textWidth(const char *text, int maxWidth) { return GW_measureText(text, maxWidth, nullptr); }

// ---- Font and colour state ------------------------------------------------------

void GW_setFont(const FC_Font *font) {
    if (!font || !font->name[0]) return;
    if (g_ts.madeFrom == font && std::memcmp(&g_ts.madeAs, font, sizeof *font) == 0) return;
    if (!ensureTarget()) return;
    g_ts.madeFrom = font;
    g_ts.madeAs = *font;
    g_ts.made = TXT_getFace(font->name, font->style, cellOf(font->size));
    if (!g_ts.made && QP_Settings.debug_level > 0) {
        LOG_printInt(0, "Failed to create font, error: %lu\n", 0);
        LOG_printStr(0, " Name : \"%s\"\n", font->name);
        LOG_printInt(0, " Style: \"%d\"\n", font->style);
        LOG_printInt(0, " Size : \"%d\"\n", font->size);
    }
}

void GW_releaseFont() {
    g_ts.made = nullptr;
    g_ts.madeFrom = nullptr;
    g_ts.madeAs = {};
}

void DR_selectFont(const FC_Font *font) {
    g_ts.drFont = font ? font : FC_defaultFont();
    GW_setFont(g_ts.drFont);
}

const FC_Font *DR_getFont() { return g_ts.drFont ? g_ts.drFont : FC_defaultFont(); }

void GW_setTextColor(uint32_t colour) {
    g_ts.textColour = colour;
    if (RS_State *st = GW_drawState()) st->textColour = colour;
}

void DR_setTextColor(uint32_t colour) {
    g_ts.drTextColour = colour;
    GW_setTextColor(colour);
}

void GW_setTextBackground(int opaque, uint32_t colour) {
    g_ts.background = colour;
    if (RS_State *st = GW_drawState()) st->transparentBk = opaque ? 0 : 1;
}

// ---- Drawing -------------------------------------------------------------------

void GW_drawTextLine(const char *text, int x, int y, int w, int h, int format) {
    if (!text) return;
    drawLine(text, x, y, w, h, format);
}

void DR_drawText(const char *text, int x, int y, int w, int h, int flags, uint32_t colour) {
    DR_setTextColor(colour);
    if (!text || w < 3 || h < 3) return;
    if (flags & 0x20)
        drawMultiLine(text, x, y, w, h, flags);
    else
        GW_drawTextLine(text, x, y, w, h, flags & 0x3F);
}

void DR_drawTextAlpha(const char *text, int x, int y, int w, int h, int flags, uint32_t colour, int alpha) {
    const unsigned a = static_cast<unsigned>(alpha) & 0xFF; // -1 read as a byte is 255
    if (a == 0 || !text || !*text) return;
    if (a < 255) {
        // Text is not blended glyph by glyph: its colour is mixed once with
        // the view pixel where the text will stand.
        const int px = x + (flags & 2 ? w - 2 : flags & 1 ? w / 2 : 2);
        const int py = y + (flags & 8 ? h - 2 : flags & 4 ? h / 2 : 2);
        const uint32_t under = GW_getPixel(px, py);
        uint32_t mixed = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t c = colour >> shift & 0xFF, p = under >> shift & 0xFF;
            mixed |= ((c * a + p * (255 - a)) / 256) << shift;
        }
        colour = mixed;
    }
    DR_drawText(text, x, y, w, h, flags, colour);
}

void DR_drawTextAngle(const char *text, int x, int y, int w, int h, int flags, uint32_t colour, int alpha,
                      double angle) {
    if (w <= 2 || h <= 2 || (alpha & 0xFF) == 0 || !text || !*text) return;
    const double turn = std::fmod(angle, 360.0);
    if (turn == 0.0 || !(turn == turn)) {
        DR_drawTextAlpha(text, x, y, w, h, flags, colour, alpha);
        return;
    }
    if (!ensureTarget() || !GW_drawTarget()) return; // it draws
    // The line is laid out unrotated as a coverage mask of its DrawText box (white on black)...
    const int bw = w + 1, bh = h + 1;
    std::vector<uint32_t> mask(static_cast<size_t>(bw) * bh, 0);
    const TXT_Pixels px{mask.data(), bw, bh, bw * 4};
    TXT_drawLine(&px, nullptr, currentFace(), text, TXT_Rect{0, 0, bw, bh}, flags & 0x0F, 0xFFFFFF, nullptr);
    auto coverage = [&](int mx, int my) -> double {
        if (mx < 0 || my < 0 || mx >= bw || my >= bh) return 0;
        const uint32_t p = mask[static_cast<size_t>(my) * bw + mx];
        return std::max({p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF});
    };
    // ... and every view pixel of the turned box samples it, turned back about the box's centre
    // (counter-clockwise on screen for a positive angle).
    const double t = turn * std::numbers::pi / 180, c = std::cos(t), sn = std::sin(t);
    const double cx = x + bw / 2.0, cy = y + bh / 2.0;
    const double ex = (std::fabs(bw * c) + std::fabs(bh * sn)) / 2, ey = (std::fabs(bw * sn) + std::fabs(bh * c)) / 2;
    const unsigned a = static_cast<unsigned>(alpha) & 0xFF;
    for (int vy = static_cast<int>(std::floor(cy - ey)); vy <= static_cast<int>(std::ceil(cy + ey)); ++vy) {
        for (int vx = static_cast<int>(std::floor(cx - ex)); vx <= static_cast<int>(std::ceil(cx + ex)); ++vx) {
            const double X = vx + 0.5 - cx, Y = vy + 0.5 - cy;
            const double u = X * c - Y * sn + bw / 2.0 - 0.5, v = X * sn + Y * c + bh / 2.0 - 0.5;
            const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
            const double fu = u - u0, fv = v - v0;
            const double cov = (coverage(u0, v0) * (1 - fu) + coverage(u0 + 1, v0) * fu) * (1 - fv) +
                               (coverage(u0, v0 + 1) * (1 - fu) + coverage(u0 + 1, v0 + 1) * fu) * fv;
            const unsigned k = static_cast<unsigned>(cov * a / 255 + 0.5);
            if (k >= 255) GW_setPixel(vx, vy, colour);
            else if (k > 0) GW_blendPixel(vx, vy, colour, static_cast<uint8_t>(k));
        }
    }
}
