// Drop shadows under text fields.
#include "painters/shadows.h"

#include "engine/colour_texts.h"
#include "engine/operands.h"
#include "foundation/strings.h"
#include "graphics/primitives.h"
#include "values/containers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Draws the shadow of a box, chosen by a text. TF_drawShadowFromSource finds the text and passes a
// "css_" name to the class lookup and anything else to the drop-shadow parser. Both end in
// TF_drawDropShadow, which reads the container on each call, and TF_drawDropShadowStyled then
// paints a hard, stepped or soft edge. No state is kept between calls, and text that cannot be
// read draws nothing.
int32_t lowHalf(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
// The cast after the shift brings the sign back: a high half of 0xFFF6 gives -10, not 65526.
int32_t highHalf(uint32_t v) { return static_cast<int16_t>(v >> 16); }

void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t alpha) {
    // The limit comes before the cast, because 256 cast to 8 bits would wrap to 0.
    if (alpha > 0) DR_fillRectAlpha(x, y, w, h, colour, static_cast<uint8_t>(std::min(alpha, 255)));
}

// One row of the soft shadow: the solid middle, and ends that fade over `span` pixels.
void fadedRow(int32_t x0, int32_t row, int32_t w, int32_t o, int32_t span, uint32_t colour, int32_t u) {
    fill(x0 + o, row, w - 2 * o, 1, colour, u);
    for (int32_t j = 1; j < span; ++j) {
        // The alpha falls evenly away from the middle: with u 200 and span 12 the first pixel gets
        // 183 and the eleventh 16.
        const int32_t a = u * (span - j) / span;
        fill(x0 + o - j, row, 1, 1, colour, a);
        fill(x0 + w - o + j - 1, row, 1, 1, colour, a);
    }
}

// Reads a "<n>px" token; 1 when it holds "px" and begins with an integer.
int readPx(const char *token, int32_t *out) {
    if (!std::strstr(token, "px")) return 0;
    char *end = nullptr;
    long v = std::strtol(token, &end, 10);
    // Values outside 16 bits are refused and leave *out untouched. Parsing stops at the first
    // character that is no digit, so "4.5px" reads as 4, while a plain "0" has already failed for
    // want of "px".
    if (end == token || v < -32768 || v > 32767) return 0;
    *out = static_cast<int32_t>(v);
    return 1;
}

} // namespace

int32_t TF_useSimplifiedShadow() {
    const char *v = CO_getValue("QP_SimplifiedDropShadow");
    return v && v[0] ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : 0;
}

void TF_drawDropShadow(uint32_t position, uint32_t size, int32_t dx, int32_t dy, int32_t blur, uint32_t colour,
                       uint8_t alpha) {
    TF_drawDropShadowStyled(position, size, dx, dy, blur, colour, alpha, TF_useSimplifiedShadow());
}

void TF_drawDropShadowStyled(uint32_t position, uint32_t size, int32_t dx, int32_t dy, int32_t blur,
                             uint32_t colour, uint8_t alpha, int32_t stepped) {
    const int32_t x = lowHalf(position), y = highHalf(position), w = lowHalf(size), h = highHalf(size);
    // Tests the box itself, before dx and dy move the shadow.
    if (x + w <= 0 || y + h <= 0) return;
    if (blur == 0 || alpha <= 10) {
        fill(x + dx, y + dy, w, h, colour, alpha);
        return;
    }
    if (stepped) {
        // Lines along the bottom and right sides, fainter step by step, and a faint
        // line on the top and left.
        int32_t n = static_cast<uint8_t>(std::abs(dx) + 1);
        // The 8-bit cast turns 256 into 0 when dx is 255 or -255, and n is a divisor below.
        if (n == 0) n = 1;
        int32_t a = std::min<int32_t>(alpha, 200);
        // With dx 5 and alpha 255 there are 6 lines with alphas 200, 167, 134, 101, 68 and 35.
        // Neither dy nor blur plays a part in the stepped edge.
        int32_t step = a / n;
        if (step == 0 || n >= a) step = 1;
        for (int32_t k = 0; k < n; ++k) {
            fill(x + k, y + h + k, w + 1, 1, colour, a);
            fill(x + w + k, y + k, 1, h, colour, a);
            a = std::max(a - step, 0);
        }
        fill(x - 1, y - 1, w + 2, 1, colour, alpha / 5);
        fill(x - 1, y, 1, h + 1, colour, alpha / 5);
        return;
    }
    // Soft edge: rows spread from the middle row of the moved box; rows fade towards the
    // top and bottom, and the ends of each row fade over a span that shrinks like a circle.
    const int32_t o = std::min({blur + 1, 50, w / 2});
    // For a box of 100 by 40 with blur 5, o is 6, n is 12 and hh is 20. The ends then start 6
    // pixels inside the box and fade out 5 pixels beyond it.
    const int32_t n = 2 * o, hh = h / 2, yc = y + dy + hh, x0 = x + dx;
    int32_t a = alpha, r;
    if (o > hh) {
        // The fade is taller than half the box, so even the middle row is weakened. With o 10, hh
        // 5 and alpha 255 this gives 191, which is then multiplied by itself. As hh is below o,
        // the result never exceeds alpha and fits 8 bits.
        uint8_t s = static_cast<uint8_t>((o + hh) * alpha / n);
        DR_mulAlpha(&s, s);
        a = s;
        r = 0;
    } else {
        r = hh - o;
    }
    // The middle row is drawn once, outside the loop, since a translucent row laid over itself
    // would come out darker.
    fadedRow(x0, yc, w, o, n, colour, a);
    int32_t fading = 0;
    for (int32_t k = 1; k <= o + hh - 1; ++k) {
        // Rows up to r keep the full alpha. In the 100 by 40 example r is 14, so with alpha 255
        // row 15 gets 233 and the last row, 25, gets 21.
        const int32_t u = k <= r ? a : (o + hh - k) * a / (o + hh - r);
        int32_t span = n;
        if (u != a) {
            span = static_cast<int32_t>(std::lround(std::sqrt(std::max(0.0, double(n) * n - double(fading) * fading))));
            ++fading;
            if (span <= 0) break;
        }
        fadedRow(x0, yc - k, w, o, span, colour, u);
        fadedRow(x0, yc + k, w, o, span, colour, u);
    }
}

void TF_drawCssShadowClass(uint32_t position, uint32_t size, const char *className) {
    if (!STR_startsWith("css_kwdropshadow", className)) return;
    const char *rest = className + std::strlen("css_kwdropshadow");
    // Any other suffix, or none, keeps this colour.
    uint32_t colour = 0x3C3C3C;
    if (STR_equal(rest, "_ok")) colour = 0x00CC00;
    else if (STR_equal(rest, "_warning")) colour = 0x00C3F6;
    else if (STR_equal(rest, "_error")) colour = 0x0000CC;
    TF_drawDropShadow(position, size, 5, 5, 5, colour, 255);
}

void TF_drawCssDropShadow(uint32_t position, uint32_t size, uint32_t flags, const char *text) {
    const char *p = text ? std::strstr(text, "drop-shadow(") : nullptr;
    if (!p) return;
    char args[128];
    STR_copy(args, p + std::strlen("drop-shadow("), sizeof args);
    if (char *semi = std::strchr(args, ';')) *semi = 0;
    // The last bracket is taken so that one inside the colour, as in "rgb(0,0,0)", does not end
    // the list.
    char *close = std::strrchr(args, ')');
    if (!close) return;
    *close = 0;
    const char *s = args;
    while (*s == ' ' || *s == '\t') ++s;
    if (STR_startsWith("rgb", s) || *s == '#') return; // the colour must come after the offsets
    // Up to four blank-separated tokens, remembering where each starts.
    char tokens[4][40];
    // The colour is read again from its start to the end of the arguments, because blanks inside
    // "rgb(0, 0, 0)" split it into several tokens.
    const char *starts[4] = {};
    int count = 0;
    while (*s && count < 4) {
        const char *e = s;
        while (*e && *e != ' ' && *e != '\t') ++e;
        starts[count] = s;
        const int len = std::min<int>(static_cast<int>(e - s), 39);
        std::memcpy(tokens[count], s, len);
        tokens[count][len] = 0;
        ++count;
        s = e;
        while (*s == ' ' || *s == '\t') ++s;
    }
    int32_t dx, dy, blur = 0;
    if (count < 2 || !readPx(tokens[0], &dx) || !readPx(tokens[1], &dy)) return;
    int colourToken = -1;
    if (count >= 3) {
        // A third token that begins with a digit must be the blur; anything else is taken as the
        // colour and the blur stays 0.
        if (tokens[2][0] >= '0' && tokens[2][0] <= '9') {
            if (!readPx(tokens[2], &blur) || blur > 255) return;
            if (count >= 4) colourToken = 3;
        } else {
            colourToken = 2;
        }
    }
    // TF_drawShadowFromSource has already checked the interior, so this test counts for direct
    // callers.
    if (blur == 0 && !(flags & TF_SHADOW_INTERIOR)) return;
    uint32_t colour = 0;
    uint8_t alpha = 255;
    if (colourToken >= 0) {
        char ctext[40];
        STR_copy(ctext, starts[colourToken], sizeof ctext);
        STR_trim(ctext);
        // A colour that cannot be parsed drops the whole shadow; black is used only when no colour
        // is given.
        if (!CLR_parse(ctext, &colour, &alpha)) return;
    }
    TF_drawDropShadow(position, size, dx, dy, blur, colour, alpha);
}

void TF_drawShadowFromSource(uint32_t position, uint32_t size, uint32_t flags, const char *text, int32_t kind) {
    if (!(flags & TF_SHADOW_INTERIOR)) return;
    const char *value = text ? SRC_getValue(text, kind) : nullptr;
    if (!value || !value[0]) {
        if (kind == SRC_KIND_UNDEFINED) value = "css_kwdropshadow";
        else if (kind == SRC_KIND_LANG || kind == SRC_KIND_STRING || kind == SRC_KIND_CO) value = text;
        else return;
    }
    // The operand's own text may be null here.
    if (!value) return;
    if (STR_startsWith("css_", value)) TF_drawCssShadowClass(position, size, value);
    else TF_drawCssDropShadow(position, size, flags, value);
}
