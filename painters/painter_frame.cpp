// The common frame of the shape painters.
#include "painters/painter_frame.h"

#include "engine/colour_texts.h"
#include "foundation/strings.h"
#include "graphics/gradients.h"
#include "graphics/shapes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Draws frames from packed coordinates and turns radius and gradient texts into numbers the
// drawing layer can use. PT_drawFrameWidth unpacks position and size with the two half readers,
// then picks a styled or an alpha outline. GRAD_parseText splits its text into blank-separated
// tokens, settles the kind from the first and reads the rest by position.
int32_t lowHalf(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
// The int16_t cast restores the sign: a position of 0xFFF60014 gives y = -10 here and x = 20 from
// lowHalf.
int32_t highHalf(uint32_t v) { return static_cast<int16_t>(v >> 16); }

std::vector<std::string> blankTokens(const char *text) {
    std::vector<std::string> out;
    const char *p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        const char *e = p;
        while (*e && *e != ' ' && *e != '\t') ++e;
        // Trailing blanks leave p at the end of the text, where the empty token is dropped.
        if (e > p) out.emplace_back(p, e - p);
        p = e;
    }
    return out;
}

bool readInt(const std::string &token, long *out) {
    char *end = nullptr;
    *out = std::strtol(token.c_str(), &end, 10);
    // Leading digits are enough: "90deg" reads as 90. A token such as "#FF0000" fails, though *out
    // has then been set to 0.
    return end != token.c_str();
}

} // namespace

void PT_drawFrameWidth(uint32_t position, uint32_t size, uint32_t colour, uint8_t alpha, int32_t width,
                       int32_t style, int32_t corner) {
    int32_t x = lowHalf(position), y = highHalf(position), w = lowHalf(size), h = highHalf(size);
    if (width > 1) {
        // The pen is centred on its path: move the path inwards so the line lies inside.
        const int32_t g = width / 2;
        // With width 5, g is 2: a box at x 10 and 100 wide becomes x 12 and 96 wide.
        x += g;
        y += g;
        w -= 2 * g;
        h -= 2 * g;
    }
    if (style != 0 && alpha > 10) DR_drawRoundRectStyled(x, y, w, h, corner, colour, style, width);
    else DR_drawRoundRectAlpha(x, y, w, h, corner, colour, alpha, width);
}

int32_t PT_cornerSizeOfText(const char *text, int32_t size) {
    int64_t c;
    if (!text || !text[0]) {
        c = size / 4;
    } else if (std::strstr(text, "px")) {
        c = 2 * std::strtol(text, nullptr, 10);
    } else {
        // Dividing by 50 turns a radius percentage into the full side of the ellipse: "20" of size
        // 60 gives 24, and from "50" upwards the result is size.
        const double v = double(size) * std::strtod(text, nullptr) / 50.0;
        c = static_cast<int64_t>(std::lround(v));
    }
    // The upper limit comes first, so a negative size still ends as 0.
    if (c > size) c = size;
    return c < 0 ? 0 : static_cast<int32_t>(c);
}

int32_t GRAD_parseText(const char *text, GRAD_Gradient *g) {
    if (!text || !g) return 255;
    const std::vector<std::string> tok = blankTokens(text);
    if (tok.empty()) return 255;
    long v;
    int kind;
    if (readInt(tok[0], &v)) {
        if (v < 0 || v > 2) return 255;
        kind = static_cast<int>(v);
    } else if (STR_startsWithNoCase("linear", tok[0].c_str())) {
        kind = 0;
    } else if (STR_startsWithNoCase("radial", tok[0].c_str())) {
        kind = 1;
    } else if (STR_startsWithNoCase("axial", tok[0].c_str())) {
        kind = 2;
    } else {
        return 255;
    }
    // Nothing above this line writes to g, which is what leaves it unchanged for a rejected text.
    g->kind = static_cast<uint8_t>(kind);
    size_t next = 1;
    if (kind == 1) {
        // The double modulo keeps the centre within 0 to 100 for negative numbers too: -1 becomes
        // 100 and 101 becomes 0.
        if (next < tok.size() && readInt(tok[next], &v)) g->centreX = static_cast<uint8_t>(((v % 101) + 101) % 101);
        ++next;
        if (next < tok.size() && readInt(tok[next], &v)) g->centreY = static_cast<uint8_t>(((v % 101) + 101) % 101);
        ++next;
    } else {
        if (next < tok.size() && readInt(tok[next], &v)) g->angle = static_cast<int16_t>(v % 360);
        // The position advances even when the token is no number, so the first colour is read from
        // the third token whatever the second holds.
        ++next;
    }
    if (next < tok.size()) CLR_parse(tok[next].c_str(), &g->colour1, &g->alpha1);
    ++next;
    if (next < tok.size()) CLR_parse(tok[next].c_str(), &g->colour2, &g->alpha2);
    return kind;
}
