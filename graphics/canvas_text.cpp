// Canvas text: one built-in stroke font whose glyphs are centre lines in a small byte
// code, swept with an elliptic pen and filled like any other shape. Axis-aligned text
// is fitted to the pixel grid through per-glyph hints.
#include "graphics/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- The built-in font -------------------------------------------------------------------
// Glyphs of codes 32 to 126 as strokes on a grid: each stroke a run of digit pairs
// (column 0-4, row 0-8; row 0 is the cap line, 6 the baseline), strokes separated by
// spaces. One column is 8/64 of the font size, one row 7/64.
constexpr const char *kGlyphs[95] = {
    "", "2024 2526", "1012 3032", "1016 3036 0242 0444", "413010010213334445361605 2027",
    "4006 0010110100 3545463635", "460201102021120405162644", "2022", "302112142536", "102132342516",
    "2125 0244 0442", "2125 0343", "252617", "0343", "2526", "4006",
    "100105163645413010", "1120 2026 1636", "01103041420646", "01103041423323 334445361605", "3036 3004 0444",
    "400003334445361605", "413010010516364544331304", "004016", "231211203041423323 2314152636454433",
    "423313020110304145361605", "2223 2526", "2223 252617", "400346", "0242 0444", "004306",
    "0110304142332324 2526", "443423131425354541301001051646",
    "062046 1333", "06003041423303 3344453606", "4130100105163645", "06003041453606", "40000646 0333",
    "400006 0333", "41301001051636454323", "0006 4046 0343", "1030 2026 1636", "4045361605",
    "0006 4004 1346", "000646", "0600234046", "06004640", "100105163645413010", "06003041423303",
    "100105163645413010 3446", "06003041423303 2346", "413010010213334445361605", "0040 2026",
    "000516364540", "002640", "0016233640", "0046 4006", "0023 4023 2326", "00400646",
    "30202636", "0046", "10202616", "022042", "0747", "1021",
    "4246 4332120305163645", "0006 0312324345361605", "4332120305163645", "4046 4332120305163645",
    "04444332120305163645", "30201116 0232", "4247381807 4332120304153544", "0006 0312324346",
    "2226 2021", "32372818 3031", "0006 3205 1446", "10202636", "0206 03122326 23324346",
    "0206 0312324346", "120305163645433212", "0208 0312324345361605", "4248 4332120305163645",
    "0206 04132242", "43321203143445361605", "10152636 0232", "0205163645 4246", "022642",
    "0216233642", "0246 4206", "0225 4218", "02420646", "302011120314152636", "2027",
    "102031324334352616", "0312233241",
};

// The last column lies at 4 * 8 = 32, so 40 leaves one empty column before the next glyph, pen
// widths not counted.
constexpr uint8_t kAdvance = 40;      // 1/64 of the font size, every printable glyph
constexpr uint8_t kEmptyAdvance = 4;  // codes 0 to 31 and 127

// Glyph records lie back to back in data. offsets holds where each code's record begins, as an
// index because data moves while it grows.
struct Font {
    std::vector<uint8_t> data;
    uint32_t offsets[128];
};

// Glyph records: unused byte, advance, two unused bytes, hint counts H and V, the
// hints (signed bytes, ascending), then "m"/"l" commands with signed-byte coordinates.
const Font &builtinFont() {
    // Never destroyed: the engine thread may draw text while the process exits.
    static const Font &font = *new Font([] {
        Font f;
        auto record = [&](const char *strokes, uint8_t advance, uint8_t code) {
            const auto at = uint32_t(f.data.size());
            std::vector<int8_t> xs, ys, cmds;
            for (const char *p = strokes; *p;) {
                if (*p == ' ') {
                    ++p;
                    continue;
                }
                bool first = true;
                while (p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9') {
                    // Row 6 becomes y = 0 and y grows downwards: the pair "40" gives x = 32, y =
                    // -42, and row 8 gives y = 14.
                    const auto x = int8_t((p[0] - '0') * 8), y = int8_t((p[1] - '6') * 7);
                    cmds.push_back(first ? 'm' : 'l');
                    cmds.push_back(x);
                    cmds.push_back(y);
                    xs.push_back(x);
                    ys.push_back(y);
                    first = false;
                    p += 2;
                }
                // A character that starts no digit pair is stepped over, so the loop always
                // advances.
                if (*p && *p != ' ') ++p;
            }
            // fit looks between neighbouring hints, so they are sorted and made distinct. A
            // surplus is taken from the middle: 0, 8, 16, 24, 32 with room for four loses 16.
            auto hints = [](std::vector<int8_t> v, size_t most) {
                std::sort(v.begin(), v.end());
                v.erase(std::unique(v.begin(), v.end()), v.end());
                while (v.size() > most) v.erase(v.begin() + long(v.size() / 2)); // keep the extremes
                return v;
            };
            const auto hx = hints(xs, 4), hy = hints(ys, 7);
            f.data.insert(f.data.end(), {code, advance, 0, 0, uint8_t(hx.size()), uint8_t(hy.size())});
            f.data.insert(f.data.end(), hx.begin(), hx.end());
            // Negative values wrap to unsigned bytes here (-42 becomes 214) and are cast back
            // through int8_t when read.
            f.data.insert(f.data.end(), hy.begin(), hy.end());
            f.data.insert(f.data.end(), cmds.begin(), cmds.end());
            // Neither 'm' nor 'l', so it ends the command loop in CANVAS_drawText; an empty glyph
            // stops there at once.
            f.data.push_back(0);
            return at;
        };
        // All codes share this record until 32 to 126 get their own. The space draws nothing
        // either, but has the full kAdvance.
        const uint32_t empty = record("", kEmptyAdvance, 0);
        for (int c = 0; c < 128; ++c) f.offsets[c] = empty;
        for (int c = 32; c < 127; ++c) f.offsets[c] = record(kGlyphs[c - 32], kAdvance, uint8_t(c));
        return f;
    }());
    return font;
}

// 16.16 product: 1.5 times 2.0 is 0x18000 * 0x20000 >> 16 = 0x30000. The 64-bit step holds the
// product before the shift.
int32_t mul16(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 16); }
int32_t roundPixel(int32_t v) { return (v + 0x8000) & ~0xffff; }
int32_t roundHalf(int32_t v) { return (v + 0x4000) & ~0x7fff; }

// Moves v between the first pair of hints around it so that both hints land on whole pixels.
int32_t fit(int32_t v, const int32_t *hints, int count) {
    for (int i = 0; i + 1 < count; ++i) {
        const int32_t h0 = hints[i], h1 = hints[i + 1];
        // h1 > h0 guards the division: at small sizes two hints can scale to the same value.
        if (h0 <= v && v <= h1 && h1 > h0) {
            // e0 and e1 are how far each hint moves; v moves by a mix of them, weighted by its
            // distances. Hints at 1.25 and 3.75 go to 1 and 4, so 3.125 moves by 0.125 to 3.25.
            const int64_t e0 = roundPixel(h0) - h0, e1 = roundPixel(h1) - h1;
            return v + int32_t((int64_t(v - h0) * e1 + int64_t(h1 - v) * e0) / (h1 - h0));
        }
    }
    return v;
}

} // namespace

// Returns the number of bytes read, 0 at the end of the string or -1 for a malformed sequence;
// *code is written only on success. The bytes 0xc3 0xa9 give 3 << 6 | 0x29 = 0xe9.
int32_t CANVAS_utf8Next(const char *text, uint32_t *code) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    const unsigned c = s[0];
    if (c == 0) return 0;
    if (c < 0x80) {
        *code = c;
        return 1;
    }
    int n;
    uint32_t cp;
    if (c >= 0xc0 && c <= 0xdf) n = 2, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf7) n = 4, cp = c & 0x07;
    else if (c >= 0xf8 && c <= 0xfb) n = 5, cp = c & 0x03;
    else if (c >= 0xfc && c <= 0xfd) n = 6, cp = c & 0x01;
    else return -1;
    for (int i = 1; i < n; ++i) {
        // The terminating zero fails this test too, so a cut-off sequence is not read past its
        // end.
        if (s[i] < 0x80 || s[i] > 0xbf) return -1;
        cp = cp << 6 | (s[i] & 0x3f);
    }
    *code = cp;
    return n;
}

// Adds the glyphs to the path as stroked outlines from its current point on, and leaves that point
// where the next glyph would start, so another call continues the line. Malformed UTF-8 ends the
// text; glyphs already added stay.
void CANVAS_drawText(CANVAS_Path *path, const char *utf8) {
    if (!path || !utf8) return;
    const Font &font = builtinFont();
    CANVAS_Point origin = CANVAS_currentPoint(path);
    for (const char *p = utf8;;) {
        uint32_t code = 0;
        const int32_t n = CANVAS_utf8Next(p, &code);
        if (n <= 0) break;
        p += n;
        // Codes from 128 up take the record of code 0: nothing drawn, and the small advance.
        const uint8_t *g = font.data.data() + font.offsets[code < 128 ? code : 0];
        CANVAS_Matrix t;
        CANVAS_getTransform(path, &t);
        const int32_t size = path->fontSize;
        const bool bold = path->textFlags & 1, italic = path->textFlags & 2;
        CANVAS_Matrix text{};
        int32_t sx, sy, penX, penY, baseX, baseY;
        // Pure scaling has b = c = 0 and a quarter turn has a = d = 0; other mixes, or flag bit 4,
        // go without grid fitting.
        const bool general = (path->textFlags & 4) || ((t.b || t.c) && (t.a || t.d));
        if (general) {
            text = t;
            // Device points count 1/16 pixel and the matrix is 16.16, so 16 * 4096 = 0x10000 is
            // one pixel.
            text.e = origin.x * 4096;
            text.f = origin.y * 4096;
            sx = sy = size;
            penX = penY = bold ? size / 16 : size / 24;
            baseX = baseY = size / 24;
        } else {
            // Axis-aligned: glyphs are laid out in device pixels, on the pixel grid.
            const bool swap = t.a == 0;
            const int32_t ax = swap ? t.b : t.a, ay = swap ? t.c : t.d;
            CANVAS_matIdentity(&text);
            if (swap) text.a = 0, text.d = 0, text.b = CANVAS_ONE, text.c = CANVAS_ONE;
            if (ax < 0) (swap ? text.b : text.a) = -CANVAS_ONE;
            if (ay < 0) (swap ? text.c : text.d) = -CANVAS_ONE;
            // text holds only the axis swap and the signs. The scale goes into sx and sy, which
            // puts pens and hints in device pixels: scale 2 at size 12 gives sx = 24.
            sx = std::abs(mul16(ax, size));
            sy = std::abs(mul16(ay, size));
            text.e = roundPixel(origin.x * 4096);
            text.f = roundPixel(origin.y * 4096);
            // penX is half the stroke's width, so the minimum of half a pixel keeps strokes one
            // pixel wide. For sx = 24 it is 1; bold adds 0.5, while baseX stays 1.
            penX = std::max(roundHalf(sx / 24), 0x8000);
            penY = std::max(roundHalf(sy / 24), 0x8000);
            baseX = penX, baseY = penY;
            if (bold) {
                penX += std::max(roundHalf(baseX / 2), 0x8000);
                penY += std::max(roundHalf(baseY / 2), 0x8000);
            }
        }
        const int32_t shiftX = general ? penX + baseX : roundPixel(penX + baseX);
        // Leaves baseX free before a stroke in column 0, and lifts the glyph so that a stroke on
        // the baseline rests on it instead of reaching penY below.
        CANVAS_matTranslate(&text, shiftX, -penY);
        // Copied before the slant is applied, so italic leans the centre lines but not the pen.
        CANVAS_Matrix pen = text;
        pen.e = pen.f = 0;
        CANVAS_matScale(&pen, penX, penY);
        if (italic) text.c -= text.a / 4, text.d -= text.b / 4; // x' = x - y / 4

        // Hints scaled into text units.
        const int hCount = g[4], vCount = g[5];
        int32_t hx[8], hy[8];
        for (int i = 0; i < hCount && i < 8; ++i) hx[i] = int32_t(int8_t(g[6 + i])) * sx / 64;
        for (int i = 0; i < vCount && i < 8; ++i) hy[i] = int32_t(int8_t(g[6 + hCount + i])) * sy / 64;
        CANVAS_Path *glyph = CANVAS_newPath();
        CANVAS_Path *penPath = CANVAS_newPath();
        if (!glyph || !penPath) return;
        CANVAS_setTransform(glyph, text.a, text.b, text.c, text.d, text.e, text.f);
        for (const uint8_t *c = g + 6 + hCount + vCount; *c == 'm' || *c == 'l'; c += 3) {
            // Scaled exactly as the hints were, so a coordinate that is a hint equals it, and fit
            // puts it on a whole pixel if it has a neighbour to pair with.
            int32_t x = int32_t(int8_t(c[1])) * sx / 64, y = int32_t(int8_t(c[2])) * sy / 64;
            if (!general) x = fit(x, hx, hCount), y = fit(y, hy, vCount);
            if (*c == 'm') CANVAS_moveTo(glyph, x, y);
            else CANVAS_lineTo(glyph, x, y);
        }
        CANVAS_setTransform(penPath, pen.a, pen.b, pen.c, pen.d, 0, 0);
        CANVAS_circle(penPath, 0, 0, CANVAS_ONE);
        CANVAS_strokeOutline(path, glyph, penPath);

        // With sx = 24 and a regular pen of 1, 40 * 24 / 64 = 15 plus 2 is 17; that lies beyond
        // the last hint, so fit leaves it, and 2 * baseX makes 19 pixels.
        int32_t advance = int32_t(g[1]) * sx / 64 + 2 * penX;
        if (!general) advance = roundPixel(fit(advance, hx, hCount));
        advance += 2 * baseX;
        // The slant changed only c and d, so italic text still advances along the baseline.
        const CANVAS_Point step = CANVAS_vecToDevice(&text, advance, 0);
        origin = CANVAS_Point{int16_t(origin.x + step.x), int16_t(origin.y + step.y)};
        CANVAS_moveToDevice(path, origin.x, origin.y);
    }
}
