// Colour and font texts.
//
// The numeric forms are read the way the C library's scanf reads "%hu",
// "%d" and "%f" (leading blanks skipped, literal commas matched exactly),
// but with our own readers: scanf's behaviour on out-of-range numbers is
// undefined, and these texts come from pages and controllers.
#include "engine/colour_texts.h"

#include "engine/operands.h"
#include "engine/teq_reader.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

struct NamedColour {
    const char *name;
    uint32_t value; // 0x00BBGGRR
};

constexpr NamedColour kNamedColours[] = {
    {"black", 0x000000},     {"white", 0xFFFFFF},     {"blue", 0xFF0000},      {"lightblue", 0xE6D8AD},
    {"darkblue", 0x8B0000},  {"red", 0x0000FF},       {"darkred", 0x00008B},   {"green", 0x008000},
    {"lightgreen", 0x90EE90}, {"yellow", 0x00FFFF},   {"cyan", 0xFFFF00},      {"aqua", 0xFFFF00},
    {"magenta", 0xFF00FF},   {"fuchsia", 0xFF00FF},   {"navy", 0x800000},      {"maroon", 0x000080},
    {"lime", 0x00FF00},      {"orange", 0x00A5FF},    {"darkorange", 0x008CFF}, {"olive", 0x008080},
    {"purple", 0x800080},    {"silver", 0xC0C0C0},    {"gray", 0x808080},      {"grey", 0x808080},
    {"darkgray", 0xA9A9A9},  {"darkgrey", 0xA9A9A9},  {"lightgray", 0xD3D3D3}, {"lightgrey", 0xD3D3D3},
    {"teal", 0x808000},      {"violet", 0xEE82EE},    {"gold", 0x00D7FF},      {"pink", 0xCBC0FF},
    {"salmon", 0x7280FA},    {"snow", 0xFAFAFF},      {"ivory", 0xF0FFFF},     {"azure", 0xFFFFF0},
    {"beige", 0xDCF5F5},     {"brawn", 0x2A2AA5},     {"chartreuse", 0x00FF7F}, {"lavender", 0xFAE6E6},
    {"turquoise", 0xD0E040},
};

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// scanf's "%hu": blanks, an optional sign, digits; the value taken modulo
// 2^16 (a minus sign negates it, as the unsigned conversion does).
bool scanHu(const char *&p, unsigned *out) {
    const char *s = p;
    while (isBlank(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (!STR_isDigit(*s)) return false;
    unsigned v = 0;
    while (STR_isDigit(*s)) v = (v * 10 + static_cast<unsigned>(*s++ - '0')) & 0xFFFFu;
    *out = negative ? (0x10000u - v) & 0xFFFFu : v;
    p = s;
    return true;
}

// scanf's "%d", saturated at the int range.
bool scanInt(const char *&p, long *out) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    *out = v;
    p = end;
    return true;
}

// scanf's "%f".
bool scanFloat(const char *&p, double *out) {
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) return false;
    *out = v;
    p = end;
    return true;
}

bool matchChar(const char *&p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

// "%hu,%hu,%hu" then optionally ",<fourth>"; returns the numbers converted.
template <typename ReadFourth>
int scanTriple(const char *p, unsigned rgb[3], ReadFourth readFourth) {
    int n = 0;
    for (; n < 3; ++n) {
        if (n > 0 && !matchChar(p, ',')) return n;
        if (!scanHu(p, &rgb[n])) return n;
    }
    if (!matchChar(p, ',')) return 3;
    return readFourth(p) ? 4 : 3;
}

uint32_t packRgb(const unsigned rgb[3]) { return (rgb[0] & 0xFF) | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF) << 16; }

// A fraction of full opacity as an alpha byte, rounded half away from zero;
// out-of-range fractions are held to 0..1.
uint8_t alphaOfFraction(double a) {
    if (!(a > 0.0)) return 0; // also not-a-number
    if (a >= 1.0) return 255;
    return static_cast<uint8_t>(std::lround(a * 255.0));
}

bool startsWithNoCase(const char *s, const char *prefix) { return strncasecmp(s, prefix, std::strlen(prefix)) == 0; }

} // namespace

int CLR_parse(const char *text, uint32_t *colour, uint8_t *alpha) {
    if (!text || !*text || !colour) return 0;

    // 1. "#RRGGBB" or "#RRGGBBAA".
    if (text[0] == '#') {
        const char *h = text + 1;
        if (std::strlen(h) <= 5) return 0;
        int digits = 0;
        while (digits < 8 && STR_isHexDigit(h[digits])) ++digits;
        if (digits != 6 && digits != 8) return 0;
        uint32_t v = 0;
        for (int i = 0; i < digits; ++i) v = v << 4 | static_cast<uint32_t>(STR_hexDigitValue(h[i]));
        if (digits == 8) {
            if (alpha) *alpha = static_cast<uint8_t>(v & 0xFF);
            v >>= 8;
        }
        *colour = (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
        return 1;
    }

    // 2. Only decimal digits: the colour value itself, modulo 2^24.
    if (std::strspn(text, "0123456789") == std::strlen(text)) {
        uint32_t v = 0;
        for (const char *p = text; *p; ++p) v = (v * 10 + static_cast<uint32_t>(*p - '0')) & 0xFFFFFFu;
        *colour = v;
        return 1;
    }

    // 3. "r,g,b" or "r,g,b,a".
    if (STR_isDigit(text[0]) && std::strchr(text, ',')) {
        unsigned rgb[3] = {};
        unsigned a = 255;
        const int n = scanTriple(text, rgb, [&](const char *&p) { return scanHu(p, &a); });
        if (n < 3) return 0;
        *colour = packRgb(rgb);
        if (alpha) *alpha = static_cast<uint8_t>(n == 4 ? a & 0xFF : 255);
        return 1;
    }

    // 4. "rgba(r, g, b, a)" with a fraction or a percentage.
    if (startsWithNoCase(text, "rgba(") && std::strchr(text + 5, ')')) {
        const char *p = text + 5;
        while (isBlank(*p)) ++p;
        if (!std::strchr(p, ',')) return 0;
        bool percent = false;
        for (const char *q = std::strchr(text, '%'); q; q = std::strchr(q + 1, '%'))
            if (q > text && STR_isDigit(q[-1])) percent = true;
        unsigned rgb[3] = {};
        double a = 1.0;
        int n;
        if (percent) {
            long pc = 0;
            n = scanTriple(p, rgb, [&](const char *&s) { return scanInt(s, &pc); });
            if (n != 4) return 0;
            a = static_cast<double>(pc) / 100.0;
        } else {
            n = scanTriple(p, rgb, [&](const char *&s) { return scanFloat(s, &a); });
            if (n < 3) return 0;
        }
        *colour = packRgb(rgb);
        if (alpha && n == 4) *alpha = alphaOfFraction(a);
        return 1;
    }

    // 5. "rgb(r, g, b)".
    if (startsWithNoCase(text, "rgb(")) {
        const char *p = text + 4;
        while (isBlank(*p)) ++p;
        unsigned rgb[3] = {};
        if (scanTriple(p, rgb, [](const char *&) { return false; }) < 3) return 0;
        *colour = packRgb(rgb);
        if (alpha) *alpha = 255;
        return 1;
    }

    // 6. A colour name; the alpha stays as it is.
    for (const NamedColour &c : kNamedColours)
        if (strcasecmp(text, c.name) == 0) {
            *colour = c.value;
            return 1;
        }
    return 0;
}

char *CLR_format(uint32_t colour, char *buffer, int size) {
    if (buffer && size > 7)
        std::snprintf(buffer, static_cast<size_t>(size), "#%.2X%.2X%.2X", colour & 0xFF, colour >> 8 & 0xFF,
                      colour >> 16 & 0xFF);
    return buffer;
}

FC_Font *FONT_parse(const char *text) {
    if (!text || !*text) return nullptr;
    char buf[46];
    if (std::strlen(text) >= sizeof buf) return nullptr;
    std::memcpy(buf, text, std::strlen(text) + 1);
    if (std::strstr(buf, "font-family")) return nullptr; // style sheets are not fonts

    char *save = nullptr;
    const char *name = strtok_r(buf, ",", &save);
    if (!name) return nullptr;
    const char *styleText = strtok_r(nullptr, " ,", &save);
    const char *sizeText = styleText ? strtok_r(nullptr, " ,", &save) : nullptr;
    // atoi without its undefined overflow: out-of-range numbers are refused below anyway.
    const long style = styleText ? std::strtol(styleText, nullptr, 10) : 0;
    long size = sizeText ? std::strtol(sizeText, nullptr, 10) : 0;
    if (style < 0 || style > 3 || size <= 0 || size > 0x7FFF) return nullptr;
    int32_t scaled = static_cast<int32_t>(size);
    TEQ_scaleInt(&scaled, 2);
    return FC_getFont(name, static_cast<int>(style), scaled);
}

char *FONT_format(const FC_Font *font, char *buffer, int size) {
    if (font && buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s,%hd,%hd", font->name, font->style, font->size);
    return buffer;
}

int SRC_getColor(const SRC_Operand *operand, uint32_t *colour, uint8_t *alpha) {
    if (!operand || !colour) return 0;
    if (operand->kind == SRC_KIND_COLOR) {
        *colour = operand->colour;
        return 1;
    }
    const char *value = SRC_getValue(operand->text, operand->kind);
    if (!value) return 0;
    char buf[256];
    STR_copy(buf, value, sizeof buf);
    return CLR_parse(STR_trim(buf), colour, alpha);
}

FC_Font *SRC_getFont(const SRC_Operand *operand) {
    if (!operand) return nullptr;
    if (operand->kind == SRC_KIND_FONT) return operand->font;
    return FONT_parse(SRC_getValue(operand->text, operand->kind));
}
