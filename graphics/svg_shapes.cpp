// SVG shapes, paths and paint: the path data grammar, basic shapes as paths, paint and
// style attributes, colours, lengths with units and transform lists.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "foundation/heaps.h"
#include "foundation/strings.h"
#include "graphics/svg.h"
#include "graphics/svg_colours.h"
#include "graphics/svg_dom.h"
#include "port/text/text.h"

namespace {

constexpr float kPi = 3.1415927f;

// Binary search over the keyword table, so the table must stay sorted in strcasecmp order.
// lower_bound yields the first name not less than the text, which still has to be compared for
// equality. Without a match *colour keeps its value.
bool keyword(const char *text, uint32_t *colour) {
    const auto *begin = std::begin(SVG_COLOUR_KEYWORDS), *end = std::end(SVG_COLOUR_KEYWORDS);
    const auto *it = std::lower_bound(begin, end, text, [](const SVG_ColourKeyword &k, const char *t) {
        return strcasecmp(k.name, t) < 0;
    });
    if (it == end || strcasecmp(it->name, text) != 0) return false;
    *colour = 0xff000000u | it->rgb;
    return true;
}

// "%u,%u,%u" and "%f%%,%f%%,%f%%": components are limited to 0 to 255.
bool rgbFunction(const char *t, uint32_t *colour) {
    long v[3];
    const char *p = t;
    int got = 0;
    // The integer form is tried first. got ends at 3 only when all three numbers were read, with a
    // comma directly after the first and after the second; otherwise the percent form starts again
    // from t.
    for (; got < 3; ++got) {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        char *end = nullptr;
        v[got] = std::strtol(p, &end, 10);
        // A '%' or '.' right after the digits means the number is not a plain integer, so the loop
        // stops before got counts it.
        if (end == p || *end == '%' || *end == '.') break;
        p = end;
        if (got < 2) {
            if (*p != ',') break;
            ++p;
        }
    }
    if (got == 3) {
        *colour = 0xff000000u;
        // Red is shifted by 16, green by 8 and blue by 0. "300,-5,16" is limited to 255, 0 and 16
        // and gives 0xffff0010.
        for (int i = 0; i < 3; ++i) *colour |= uint32_t(std::clamp<long>(v[i], 0, 255)) << (16 - 8 * i);
        return true;
    }
    float f[3];
    if (std::sscanf(t, "%f%%,%f%%,%f%%", &f[0], &f[1], &f[2]) == 3) {
        *colour = 0xff000000u;
        for (int i = 0; i < 3; ++i) {
            float c = f[i] * 255.0f / 100.0f;
            // NaN and values outside the byte range are sorted out before the cast, since
            // converting them to an unsigned integer is undefined. The fraction is dropped: 50%
            // gives 127.5, stored as 127.
            uint32_t b = std::isnan(c) || c <= 0 ? 0 : c >= 255 ? 255 : uint32_t(c);
            *colour |= b << (16 - 8 * i);
        }
        return true;
    }
    return false;
}

// A property of a style text: its value (after spaces, up to ';' or a space) into out. The
// name stands at the start or after ';' or a blank, so "opacity:" is not found in
// "fill-opacity:".
bool styleProperty(const char *style, const char *property, char *out, size_t size) {
    // strstr may hit the tail of a longer property name, so the loop moves on until a hit stands
    // at the start, after ';' or after white space. In "fill-opacity:0.5;opacity:0.3" the first
    // "opacity:" follows '-' and is passed over; the second follows ';' and is taken.
    const char *p = std::strstr(style, property);
    while (p && p != style && p[-1] != ';' && !std::isspace(static_cast<unsigned char>(p[-1])))
        p = std::strstr(p + 1, property);
    if (!p) return false;
    p += std::strlen(property);
    while (*p == ' ') ++p;
    size_t n = 0;
    while (p[n] && p[n] != ';' && p[n] != ' ') ++n;
    // A longer value is cut to fit with its terminator, so size must be at least 1.
    n = std::min(n, size - 1);
    std::memcpy(out, p, n);
    out[n] = 0;
    return true;
}

// Replaces the alpha byte and keeps the colour; 0.5 gives 127. The opacity must already lie in 0
// to 1, because a negative float has no defined unsigned value. Callers test it with opacityIn
// first.
void setAlpha(uint32_t *colour, float opacity) {
    *colour = (*colour & 0x00ffffffu) | (uint32_t(opacity * 255.0f) << 24);
}

// fill-opacity and stroke-opacity take effect only from 0 to 1.
bool opacityIn(float v) { return v >= 0.0f && v <= 1.0f; }

// ---- Path data ---------------------------------------------------------------------------

struct PathBuilder {
    // A flat stream of records: a code, then its coordinates. Code 0 (move) and 2 (line) carry one
    // point, 3 (cubic) carries three, 1 (close) carries none.
    float *data = nullptr;
    uint32_t length = 0, capacity = 0;
    // Goes false when the buffer cannot grow and stays so; later puts then write nothing, which
    // lets parsePathData's caller test it once at the end.
    bool ok = true;

    // Makes room for that many more floats. Length and existing contents stay as they are, and on
    // failure data and capacity are unchanged too.
    bool reserve(uint32_t more) {
        if (!ok) return false;
        if (capacity - length >= more) return true;
        uint32_t cap = capacity;
        while (cap - length < more) {
            // Capacity grows by a factor of two and a half, computed in 64 bits so that it cannot
            // wrap: from 8 to 20, then 50. The limit of 0x3fffffff floats keeps the byte count
            // below 4 GiB.
            uint64_t next = uint64_t(cap) / 2 + uint64_t(cap) * 2;
            if (next < 8) next = 8;
            if (next > 0x3fffffff) {
                ok = false;
                return false;
            }
            cap = uint32_t(next);
        }
        // The result goes into a variable of its own first; assigning a null straight to data
        // would lose the old buffer.
        void *grown = MU_utilRealloc(data, size_t(cap) * sizeof(float));
        if (!grown) {
            ok = false;
            return false;
        }
        data = static_cast<float *>(grown);
        capacity = cap;
        return true;
    }
    void put(float code, std::initializer_list<float> values) {
        // Room for the code and its values is reserved together, so a record is written whole or
        // not at all and readers of the stream do not meet half a point.
        if (!reserve(uint32_t(values.size()) + 1)) return;
        data[length++] = code;
        for (float v : values) data[length++] = v;
    }
};

// Reads n numbers (white space before each); false when one is missing.
bool numbers(const char *&p, float *out, int n) {
    // Reading runs on a copy: p moves only when all n numbers were there, so a caller can try
    // another reading from the same place. On failure out may already hold some of them.
    const char *q = p;
    for (int i = 0; i < n; ++i) {
        char *end = nullptr;
        // strtof stops where a number can go no further, so "10-5" reads as 10 and -5, and
        // ".75.75" as .75 twice. It does not step over commas; callers turn those into blanks
        // beforehand.
        out[i] = std::strtof(q, &end);
        if (end == q) return false;
        q = end;
    }
    p = q;
    return true;
}

void skipSpaces(const char *&p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
}

// An arc's seven numbers. Its two flags are single digits that need no separator after them
// ("a.75.75 0 01.752.752" is rx ry angle 0 1 .752 .752), as the path grammar allows.
bool arcNumbers(const char *&p, float *out) {
    // As in numbers, p stays put unless all seven values were read.
    const char *q = p;
    if (!numbers(q, out, 3)) return false;
    for (int i = 3; i < 5; ++i) {
        skipSpaces(q);
        if (*q != '0' && *q != '1') return false;
        // Takes exactly one character; strtof would read "01.752" as the single number 1.752 and
        // swallow both flags.
        out[i] = float(*q++ - '0');
    }
    if (!numbers(q, out + 5, 2)) return false;
    p = q;
    return true;
}

// The elliptical arc from (x0, y0) as cubic curves, its endpoints turned into a centre and
// angles as SVG 1.1's notes on arcs do: radii too small for the
// chord grow until they fit, a zero radius makes a straight line, and each piece spans at
// most a quarter turn.
void putArc(PathBuilder &b, float x0, float y0, const float *v, float x, float y) {
    // v holds rx, ry, the rotation in degrees, the large-arc flag and the sweep flag. x and y are
    // the end point already made absolute, so the v[5] and v[6] of a relative arc are not used
    // here.
    double rx = std::fabs(double(v[0])), ry = std::fabs(double(v[1]));
    if (x0 == x && y0 == y) return;
    if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
        b.put(2, {x, y});
        return;
    }
    const double phi = double(v[2]) * kPi / 180.0, cs = std::cos(phi), sn = std::sin(phi);
    const bool large = v[3] != 0, sweep = v[4] != 0;
    // Half the chord, turned by -phi into the ellipse's own axes, where the centre can be solved
    // without the rotation.
    const double dx2 = (double(x0) - x) / 2, dy2 = (double(y0) - y) / 2;
    const double x1p = cs * dx2 + sn * dy2, y1p = -sn * dx2 + cs * dy2;
    // Above 1 the chord is too long for the radii, and scaling both by the square root brings it
    // to exactly 1. Radii of 1 from (0, 0) to (4, 0) give lambda 4, so both become 2 and the
    // centre falls on the middle of the chord.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After the radii have grown, num is zero up to rounding and may come out slightly negative;
    // the max keeps it out of the square root.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses of these radii pass through both points. The sign picks the centre that fits
    // the flags.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = cs * cxp - sn * cyp + (double(x0) + x) / 2, cy = sn * cxp + cs * cyp + (double(y0) + y) / 2;
    // Signed angle from the first vector to the second, from -pi to pi; atan2 needs no unit
    // lengths.
    auto angle = [](double ux, double uy, double wx, double wy) {
        return std::atan2(ux * wy - uy * wx, ux * wx + uy * wy);
    };
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry, wx = (-x1p - cxp) / rx, wy = (-y1p - cyp) / ry;
    const double theta = angle(1, 0, ux, uy);
    double delta = angle(ux, uy, wx, wy);
    // The angle found is the short way round. A full turn is added or taken away when its
    // direction disagrees with the sweep flag: a quarter turn forward with sweep 0 becomes three
    // quarters backward.
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    // Extreme input can still overflow on the way; a straight line then keeps values that are not
    // finite out of the path.
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
        b.put(2, {x, y});
        return;
    }
    // The small subtraction keeps rounding noise on a whole number of quarters from adding a
    // piece. A delta of 3.0 gives 1.91, so two pieces of 1.5 each.
    const int pieces = std::max(1, int(std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9)));
    // k is the length of the control handles on the unit circle for one piece; a quarter turn
    // gives about 0.5523, the constant addEllipse uses.
    const double step = delta / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
    // A vector of the unit circle (a point or a tangent at some angle) on the rotated ellipse.
    auto place = [&](double ex, double ey) {
        const double px = rx * ex, py = ry * ey;
        return std::pair<double, double>{cs * px - sn * py, sn * px + cs * py};
    };
    double t = theta;
    double px = x0, py = y0;
    for (int i = 0; i < pieces; ++i) {
        const double t2 = t + step;
        // Derivatives at both ends of the piece. The control points lie k along the first from the
        // start and k back along the second from the end, so neighbouring pieces join without a
        // corner.
        const auto d1 = place(-std::sin(t), std::cos(t)), d2 = place(-std::sin(t2), std::cos(t2));
        const auto e = place(std::cos(t2), std::sin(t2));
        // The last piece ends on the given point itself and not on the computed one, so rounding
        // does not leave a gap to whatever follows.
        const double ex = i + 1 == pieces ? x : cx + e.first, ey = i + 1 == pieces ? y : cy + e.second;
        b.put(3, {float(px + k * d1.first), float(py + k * d1.second), float(ex - k * d2.first),
                  float(ey - k * d2.second), float(ex), float(ey)});
        px = ex, py = ey, t = t2;
        if (!b.ok) return;
    }
}

// Turns path text into PathBuilder records with absolute coordinates, where shorthand, relative,
// quadratic and arc commands have become lines and cubics. Bad data ends the parse quietly and
// what was read up to there is kept; shortage of memory shows in b.ok.
void parsePathData(const char *d, PathBuilder &b) {
    float cx = 0, cy = 0, sx = 0, sy = 0;   // current point, subpath start
    // After a command that is not cubic the cubic control point equals the current point, and
    // likewise for the quadratic one. A smooth command following another kind of command then
    // mirrors to the current point itself, so each case below must set both pairs.
    float ccx = 0, ccy = 0, qcx = 0, qcy = 0; // last cubic and quadratic control points
    const char *p = d;
    for (;;) {
        skipSpaces(p);
        const char cmd = *p;
        // The end of the text is tested first because strchr also finds the terminating zero.
        if (!cmd || !std::strchr("MmLlZzHhVvCcSsQqTtAa", cmd)) return;
        ++p;
        const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
        const char up = char(std::toupper(static_cast<unsigned char>(cmd)));
        if (up == 'Z') {
            b.put(1, {});
            // Closing moves the current point back to the start of the subpath, so a relative
            // command after it counts from there.
            cx = ccx = qcx = sx;
            cy = ccy = qcy = sy;
            continue;
        }
        static constexpr struct {
            char cmd;
            int count;
        } kCounts[] = {{'M', 2}, {'L', 2}, {'H', 1}, {'V', 1}, {'C', 6}, {'S', 4}, {'Q', 4}, {'T', 2}, {'A', 7}};
        int count = 0;
        for (const auto &c : kCounts)
            if (c.cmd == up) count = c.count;
        float v[7];
        bool first = true;
        // Repeats the command for each further set of numbers. A failed read leaves p where it
        // was, so the outer loop finds the next command letter there.
        while (up == 'A' ? arcNumbers(p, v) : numbers(p, v, count)) {
            // The offset is taken anew for each set, since a relative set counts from the end of
            // the one before: "l1 1 2 2" from the origin goes to (1, 1) and then (3, 3).
            const float ox = rel ? cx : 0, oy = rel ? cy : 0;
            switch (up) {
            case 'M':
            case 'L': {
                const float x = v[0] + ox, y = v[1] + oy;
                if (up == 'M' && first) {
                    b.put(0, {x, y});
                    sx = x, sy = y;
                } else {
                    b.put(2, {x, y}); // repetitions after a move are lines
                }
                cx = ccx = qcx = x, cy = ccy = qcy = y;
                break;
            }
            case 'H':
            case 'V': {
                const float x = up == 'H' ? v[0] + ox : cx, y = up == 'V' ? v[0] + oy : cy;
                b.put(2, {x, y});
                cx = ccx = qcx = x, cy = ccy = qcy = y;
                break;
            }
            case 'C':
            case 'S': {
                // k is the index in v of the second control point: S has no first one, so its
                // numbers start there.
                float x1, y1, k = up == 'C' ? 2 : 0;
                // S mirrors the last cubic control point through the current point: with the
                // current point at (10, 10) and the control at (8, 4) the new one is (12, 16).
                if (up == 'C') x1 = v[0] + ox, y1 = v[1] + oy;
                else x1 = 2 * cx - ccx, y1 = 2 * cy - ccy;
                const int i = int(k);
                const float x2 = v[i] + ox, y2 = v[i + 1] + oy, x = v[i + 2] + ox, y = v[i + 3] + oy;
                b.put(3, {x1, y1, x2, y2, x, y});
                ccx = x2, ccy = y2, qcx = x, qcy = y, cx = x, cy = y;
                break;
            }
            case 'Q':
            case 'T': {
                float qx, qy;
                int i = 0;
                if (up == 'Q') qx = v[0] + ox, qy = v[1] + oy, i = 2;
                else qx = 2 * cx - qcx, qy = 2 * cy - qcy;
                const float x = v[i] + ox, y = v[i + 1] + oy;
                // Raises the quadratic to a cubic of the same shape: each control point lies two
                // thirds of the way from an end to the quadratic's control. With x values 0, 3 and
                // 6 the cubic's controls are at 2 and 4.
                b.put(3, {cx / 3 + 2 * qx / 3, cy / 3 + 2 * qy / 3, x / 3 + 2 * qx / 3, y / 3 + 2 * qy / 3, x, y});
                // Keeps the quadratic's own control point, not the raised ones, because a
                // following T mirrors that one.
                qcx = qx, qcy = qy, ccx = x, ccy = y, cx = x, cy = y;
                break;
            }
            case 'A': {
                const float x = v[5] + ox, y = v[6] + oy;
                putArc(b, cx, cy, v, x, y);
                cx = ccx = qcx = x, cy = ccy = qcy = y;
                break;
            }
            default: return;
            }
            if (!b.ok) return;
            first = false;
        }
        if (first) return; // a command without its numbers ends the data
    }
}

// Paint and transform of an element into its own state.
void takePaintAndTransform(SVGDOM_Node *element, SVG_ParseState *state) {
    SVG_parsePaint(element, state);
    SVG_parseTransformAttr(element, state);
}

// Reads an attribute as a length, with reference as what 100% stands for. The fallback applies
// only when the attribute is absent; callers pass -1 for a radius to tell a missing one from zero.
float lengthOf(SVGDOM_Node *element, SVG_ParseState *state, SVG_Name name, float reference, float fallback) {
    SVGDOM_String *s = SVG_attribute(element, state, name);
    float v = s ? SVG_parseLength(s, reference) : fallback;
    SVGDOM_strRelease(s);
    return v;
}

int32_t addEllipse(SVG_ParseState *state, float cx, float cy, float rx, float ry) {
    // Handle length for a quarter of a circle of radius 1. Four such cubics, starting at the
    // rightmost point, make the whole outline.
    constexpr float k = 0.5522848f;
    float path[] = {0, cx + rx, cy,
                    3, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry,
                    3, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy,
                    3, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry,
                    3, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy,
                    1};
    // The path needs heap memory because SVG_addPath puts the pointer into the shape, which
    // outlives this call.
    auto *copy = static_cast<float *>(MU_utilAlloc(sizeof path));
    if (!copy) return 1;
    std::memcpy(copy, path, sizeof path);
    return SVG_addPath(copy, uint32_t(std::size(path)), state);
}

} // namespace

// ---- Attributes, lengths, errors ----------------------------------------------------------------

SVGDOM_String *SVG_attribute(SVGDOM_Node *element, const SVG_ParseState *state, SVG_Name name) {
    // Null when the element lacks the attribute. A string that comes back is the caller's to
    // release.
    SVGDOM_String *out = nullptr;
    dom_element_get_attribute(element, state->names[name], &out);
    return out;
}

// Records the error and returns 4, which callers pass on; running out of memory is reported as 1
// instead. Only the pointer to the message is kept, so it must live as long as the diagram, as the
// string literals given here do.
int32_t SVG_elementError(SVG_ParseState *state, const char *message) {
    state->diagram->errorLine = -1;
    state->diagram->errorMessage = message;
    return 4;
}

float SVG_parseLengthText(const char *text, float reference) {
    if (!text) return 0;
    const float number = std::strtof(text, nullptr);
    const size_t run = std::strspn(text, "0123456789+-.");
    const char *unit = text + run;
    if (!*unit) return number;
    if (*unit == '%') {
        const float v = number / 100.0f * reference;
        // Truncated to an integer; what cannot be one counts as 0.
        return std::isfinite(v) && std::fabs(v) < 2147483647.0f ? float(int32_t(v)) : 0.0f;
    }
    struct Unit {
        const char *name;
        float factor;
    };
    static constexpr Unit kUnits[] = {{"px", 1.0f},  {"em", 20.0f},      {"ex", 10.0f},      {"pt", 1.25f},
                                      {"pc", 15.0f}, {"mm", 3.543307f}, {"cm", 35.43307f}, {"in", 90.0f}};
    // Two characters decide, in lower case, and what follows them is ignored; an unknown unit
    // makes the length 0. "2cm" gives about 70.87. An em is a fixed 20 pixels here, whatever the
    // font size.
    for (const Unit &u : kUnits)
        if (std::strncmp(unit, u.name, 2) == 0) return number * u.factor;
    return 0;
}

float SVG_parseLength(const SVGDOM_String *s, float reference) {
    return SVG_parseLengthText(SVGDOM_strText(s), reference);
}

// ---- Paint ----------------------------------------------------------------------------------------

void SVG_parseColour(const char *text, uint32_t *colour, int32_t *kind, SVG_ParseState *state, SVG_Gradient *g) {
    // Length and prefix choose the form. Text that fits none, or has a bad digit, leaves colour
    // and kind alone, so the inherited paint remains. Kind 0 is a plain colour, 1 no paint, 2 a
    // linear and 3 a radial gradient.
    const size_t n = std::strlen(text);
    if (n == 4 && text[0] == '#') {
        if (STR_isHexDigit(text[1]) && STR_isHexDigit(text[2]) && STR_isHexDigit(text[3])) {
            // Each digit is doubled by its multiplier: "#f80" gives 0xff0000 + 0x8800 + 0, so
            // 0xffff8800. The g here is the green digit and hides the gradient parameter.
            const int r = STR_hexDigitValue(text[1]), g = STR_hexDigitValue(text[2]), b = STR_hexDigitValue(text[3]);
            *colour = 0xff000000u | uint32_t(r * 0x110000 | g * 0x1100 | b * 0x11);
            if (kind) *kind = 0;
        }
        return;
    }
    if (n == 4 && std::strcmp(text, "none") == 0) {
        *colour = 0;
        if (kind) *kind = 1;
        return;
    }
    if (n == 7 && text[0] == '#') {
        // All six digits are checked before anything is written, so a bad one cannot leave half a
        // colour.
        for (int i = 1; i < 7; ++i)
            if (!STR_isHexDigit(text[i])) return;
        uint32_t c = 0;
        for (int i = 1; i < 7; ++i) c = c << 4 | uint32_t(STR_hexDigitValue(text[i]));
        *colour = 0xff000000u | c;
        if (kind) *kind = 0;
        return;
    }
    // Ten characters is the shortest complete form, "rgb(0,0,0)".
    if (n >= 10 && std::strncmp(text, "rgb(", 4) == 0 && text[n - 1] == ')') {
        if (rgbFunction(text + 4, colour) && kind) *kind = 0;
        return;
    }
    if (n >= 6 && std::strncmp(text, "url(", 4) == 0) {
        // A caller that has no gradient to fill in gets opaque black.
        if (!g) {
            *colour = 0xff000000u;
            return;
        }
        if (text[4] != '#') return;
        char id[256];
        size_t len = 0;
        // An id longer than 255 characters is cut to fit the buffer.
        for (const char *p = text + 5; *p && *p != ')' && len + 1 < sizeof id; ++p) id[len++] = *p;
        id[len] = 0;
        SVG_findGradient(id, g, state);
        // A gradient without stops paints nothing, and one with a single stop is just that stop's
        // colour. From two stops on, the kind set here decides which gradient setup SVG_addPath
        // runs.
        if (g->stopCount == 0) {
            *colour = 0;
            if (kind) *kind = 1;
        } else if (g->stopCount == 1) {
            *colour = g->stops[0].colour;
        } else if (kind) {
            *kind = g->kind == 1 ? 3 : 2;
        }
        return;
    }
    uint32_t c;
    if (keyword(text, &c)) {
        *colour = c;
        if (kind) *kind = 0;
    }
}

// On entry the state holds the inherited paint, and an absent attribute leaves its part of it
// alone. The style text is read after the attributes of the same name, so its colours, widths and
// other plain values win over theirs.
void SVG_parsePaint(SVGDOM_Node *element, SVG_ParseState *state) {
    auto attr = [&](SVG_Name name) { return SVG_attribute(element, state, name); };
    if (SVGDOM_String *s = attr(SVGN_fill)) {
        SVG_parseColour(SVGDOM_strText(s), &state->fillColour, &state->fillKind, state, &state->fillGradient);
        SVGDOM_strRelease(s);
    }
    if (SVGDOM_String *s = attr(SVGN_stroke)) {
        SVG_parseColour(SVGDOM_strText(s), &state->strokeColour, &state->strokeKind, state, &state->strokeGradient);
        SVGDOM_strRelease(s);
    }
    // Runs after the fill colour has been read, since parsing a colour sets its alpha byte to 0xff
    // again. The value is also kept by itself, and SVG_addShape copies it into the shape.
    auto fillOpacity = [&](float v) {
        if (!opacityIn(v)) return;
        setAlpha(&state->fillColour, v);
        state->fillOpacity = v;
    };
    auto strokeOpacity = [&](float v) {
        if (opacityIn(v)) setAlpha(&state->strokeColour, v);
    };
    if (SVGDOM_String *s = attr(SVGN_fillOpacity)) {
        fillOpacity(SVG_parseLength(s, 1.0f));
        SVGDOM_strRelease(s);
    }
    if (SVGDOM_String *s = attr(SVGN_fillRule)) {
        state->fillRule = std::strcmp(SVGDOM_strText(s), "evenodd") == 0 ? 1 : 0;
        SVGDOM_strRelease(s);
    }
    if (SVGDOM_String *s = attr(SVGN_strokeOpacity)) {
        strokeOpacity(SVG_parseLength(s, 1.0f));
        SVGDOM_strRelease(s);
    }
    if (SVGDOM_String *s = attr(SVGN_strokeWidth)) {
        state->strokeWidth = SVG_parseLength(s, state->targetWidth);
        SVGDOM_strRelease(s);
    }
    auto lineCap = [&](const char *v) {
        // The position in the table is the code that ends up in CANVAS_setLineCap, so the order
        // matters. An unknown word keeps the inherited cap.
        static constexpr const char *kCaps[] = {"round", "butt", "square"};
        for (int i = 0; i < 3; ++i)
            if (std::strcmp(v, kCaps[i]) == 0) state->lineCap = i;
    };
    if (SVGDOM_String *s = attr(SVGN_strokeLinecap)) {
        lineCap(SVGDOM_strText(s));
        SVGDOM_strRelease(s);
    }
    auto fontSize = [&](const char *v) {
        // Percentages refer to the inherited size: 150% of 20 gives 30. Zero, negative and
        // non-finite sizes are ignored.
        const float size = SVG_parseLengthText(v, state->fontSize);
        if (size > 0 && std::isfinite(size)) state->fontSize = size;
    };
    if (SVGDOM_String *s = attr(SVGN_fontSize)) {
        fontSize(SVGDOM_strText(s));
        SVGDOM_strRelease(s);
    }
    auto textAnchor = [&](const char *v) {
        // The position is the code addText tests: 1 shifts the run by half its width, 2 by all of
        // it.
        static constexpr const char *kAnchors[] = {"start", "middle", "end"};
        for (int i = 0; i < 3; ++i)
            if (std::strcmp(v, kAnchors[i]) == 0) state->textAnchor = i;
    };
    if (SVGDOM_String *s = attr(SVGN_textAnchor)) {
        textAnchor(SVGDOM_strText(s));
        SVGDOM_strRelease(s);
    }
    // An element's opacity acts on all it draws, its children included, whatever colours
    // they name: it multiplies down the tree and is applied as each shape is added.
    auto opacity = [&](float v) {
        if (opacityIn(v)) state->opacity *= v;
    };
    if (SVGDOM_String *s = attr(SVGN_style)) {
        const char *style = SVGDOM_strText(s);
        char value[256];
        // Fill and stroke are painted apart: a fill in the style leaves the stroke as it was.
        if (styleProperty(style, "fill:", value, sizeof value))
            SVG_parseColour(value, &state->fillColour, &state->fillKind, state, &state->fillGradient);
        if (styleProperty(style, "stroke:", value, sizeof value))
            SVG_parseColour(value, &state->strokeColour, &state->strokeKind, state, &state->strokeGradient);
        if (styleProperty(style, "stroke-width:", value, sizeof value))
            state->strokeWidth = SVG_parseLengthText(value, state->targetWidth);
        // The opacities are looked up after both colours of the style for the same reason as
        // above: a colour parsed later would overwrite the alpha.
        if (styleProperty(style, "fill-opacity:", value, sizeof value))
            fillOpacity(SVG_parseLengthText(value, 1.0f));
        if (styleProperty(style, "stroke-opacity:", value, sizeof value))
            strokeOpacity(SVG_parseLengthText(value, 1.0f));
        if (styleProperty(style, "stroke-linecap:", value, sizeof value)) lineCap(value);
        if (styleProperty(style, "font-size:", value, sizeof value)) fontSize(value);
        if (styleProperty(style, "text-anchor:", value, sizeof value)) textAnchor(value);
        if (styleProperty(style, "opacity:", value, sizeof value)) opacity(SVG_parseLengthText(value, 1.0f));
        SVGDOM_strRelease(s);
    }
    if (SVGDOM_String *s = attr(SVGN_opacity)) {
        opacity(SVG_parseLength(s, 1.0f));
        SVGDOM_strRelease(s);
    }
}

// Looks at this element alone. A display in the style overrides the attribute in both directions,
// so display="none" with style="display:inline" is shown.
int32_t SVG_isHidden(SVGDOM_Node *element, const SVG_ParseState *state) {
    bool hidden = false;
    if (SVGDOM_String *d = SVG_attribute(element, state, SVGN_display)) {
        hidden = std::strcmp(SVGDOM_strText(d), "none") == 0;
        SVGDOM_strRelease(d);
    }
    if (SVGDOM_String *s = SVG_attribute(element, state, SVGN_style)) {
        char value[32];
        if (styleProperty(SVGDOM_strText(s), "display:", value, sizeof value)) hidden = std::strcmp(value, "none") == 0;
        SVGDOM_strRelease(s);
    }
    return hidden ? 1 : 0;
}

// ---- Transforms ----------------------------------------------------------------------------------

void SVG_parseTransform(const char *text, float *m) {
    // The six numbers of a matrix map x to m[0]*x + m[2]*y + m[4] and y to m[1]*x + m[3]*y + m[5].
    // m is both input and output: the transforms of the text are multiplied onto what it holds.
    if (!text) return;
    const size_t n = std::strlen(text);
    char *buf = static_cast<char *>(MU_utilAlloc(n + 1));
    if (!buf) return;
    for (size_t i = 0; i <= n; ++i) buf[i] = text[i] == ',' ? ' ' : text[i];
    struct Form {
        const char *name;
        int count;
    };
    // A name stands once for each number of arguments it allows. The closing parenthesis must
    // follow exactly that many numbers, so "translate(5)" fails the form with two and matches the
    // one with one.
    static constexpr Form kForms[] = {{"matrix", 6}, {"translate", 2}, {"translate", 1}, {"scale", 2}, {"scale", 1},
                                      {"rotate", 3}, {"rotate", 1},    {"skewX", 1},     {"skewY", 1}};
    const char *p = buf;
    for (;;) {
        const Form *form = nullptr;
        float v[6];
        const char *after = nullptr;
        for (const Form &f : kForms) {
            const char *q = p;
            skipSpaces(q);
            const size_t len = std::strlen(f.name);
            if (std::strncmp(q, f.name, len) != 0) continue;
            q += len;
            skipSpaces(q);
            if (*q != '(') continue;
            ++q;
            if (!numbers(q, v, f.count)) continue;
            skipSpaces(q);
            if (*q != ')') continue;
            form = &f;
            after = q + 1;
            break;
        }
        // The end of the list and text that matches no form both stop here; transforms read before
        // that stay in m.
        if (!form) return;
        p = after;
        float t[6] = {1, 0, 0, 1, 0, 0};
        // The first letter tells most forms apart. Scale and skew share the 's', so the second
        // letter is needed, and the fifth parts skewX from skewY.
        const char c0 = form->name[0];
        if (c0 == 'm') {
            std::copy(v, v + 6, t);
        } else if (c0 == 't') {
            t[4] = v[0];
            t[5] = form->count == 2 ? v[1] : 0;
        } else if (c0 == 's' && form->name[1] == 'c') {
            t[0] = v[0];
            t[3] = form->count == 2 ? v[1] : v[0];
        } else if (c0 == 'r') {
            const float a = v[0] * kPi / 180.0f, cs = std::cos(a), sn = std::sin(a);
            t[0] = cs, t[1] = sn, t[2] = -sn, t[3] = cs;
            // Rotation about a point: the translation is that point minus its rotated image, which
            // leaves it in place. For "rotate(90 10 0)" it is (10, -10), and (10, 0) maps to
            // itself.
            if (form->count == 3) {
                t[4] = v[1] + sn * v[2] - cs * v[1];
                t[5] = v[2] - (sn * v[1] + cs * v[2]);
            }
        } else if (form->name[4] == 'X') {
            t[2] = std::tan(v[0] * kPi / 180.0f);
        } else {
            t[1] = std::tan(v[0] * kPi / 180.0f);
        }
        // The product goes into a separate array because m is also one of its factors.
        // "translate(10 0) scale(2)" takes x = 3 to 6 and then to 16.
        float r[6];
        SVG_multiplyMatrix(r, m, t); // t acts on points first
        std::copy(r, r + 6, m);
    }
}

void SVG_parseTransformAttr(SVGDOM_Node *element, SVG_ParseState *state) {
    SVGDOM_String *s = SVG_attribute(element, state, SVGN_transform);
    if (!s) return;
    // Multiplied onto the matrix the state came with, so the element's own transform acts on its
    // points before the inherited one.
    SVG_parseTransform(SVGDOM_strText(s), state->matrix);
    SVGDOM_strRelease(s);
}

// ---- Shapes into the diagram ------------------------------------------------------------------------

void SVG_transformPath(float *path, uint32_t length, const SVG_ParseState *state) {
    // Works in place, on the same codes PathBuilder writes; a code without points is simply
    // stepped over.
    const float *m = state->matrix;
    for (uint32_t i = 0; i < length;) {
        const int code = int(path[i]);
        const uint32_t points = code == 0 || code == 2 ? 1 : code == 3 ? 3 : 0;
        ++i;
        // The length test stops at a record that is cut short, so no write goes past the end.
        for (uint32_t k = 0; k < points && i + 1 < length; ++k, i += 2) {
            // Both coordinates are copied first, since each result needs both and the first write
            // would spoil the second.
            const float x = path[i], y = path[i + 1];
            path[i] = m[0] * x + m[2] * y + m[4];
            path[i + 1] = m[1] * x + m[3] * y + m[5];
        }
    }
}

// Fills the slot just past the counted shapes but does not count it: the caller adds its path or
// text and then raises shapeCount, otherwise the next call reuses the slot. The pointer is good
// only until the array grows again.
SVG_Shape *SVG_addShape(SVG_ParseState *state) {
    SVG_Diagram *d = state->diagram;
    if (d->shapeCount == d->shapeCapacity) {
        // The array doubles: growing by one record per shape would copy it every time.
        const uint32_t cap = d->shapeCapacity ? d->shapeCapacity * 2 : 8;
        if (cap > (1u << 24)) return nullptr;
        void *grown = MU_utilRealloc(d->shapes, size_t(cap) * sizeof(SVG_Shape));
        if (!grown) return nullptr;
        d->shapes = static_cast<SVG_Shape *>(grown);
        d->shapeCapacity = cap;
    }
    SVG_Shape *s = &d->shapes[d->shapeCount];
    // Clears path and text too; SVG_render tells the two sorts of shape apart by which of them is
    // set.
    std::memset(s, 0, sizeof *s);
    const float opacity = std::clamp(state->opacity, 0.0f, 1.0f);
    // Scales the alpha that the colour already has by the opacity gathered down the tree: 128 at
    // 0.5 becomes 64.
    auto faded = [opacity](uint32_t colour) {
        return (colour & 0x00ffffffu) | uint32_t(std::lround(float(colour >> 24) * opacity)) << 24;
    };
    s->fillColour = faded(state->fillColour);
    s->fillKind = state->fillKind;
    s->fillRule = state->fillRule;
    s->fillGradient = state->fillGradient;
    s->strokeColour = faded(state->strokeColour);
    s->strokeKind = state->strokeKind;
    s->fillOpacity = state->fillOpacity * opacity;
    s->lineCap = state->lineCap;
    std::copy(state->matrix, state->matrix + 6, s->matrix);
    // The stroke scales with the matrix's area, whatever its rotation; the canvas takes
    // fractions of a pixel.
    const float *m = state->matrix;
    // The root of the determinant is the mean scale of the two axes: a scale of 2 by 8 widens a
    // stroke of 1 to 4. A result that is not finite becomes 0, which SVG_drawShape treats as no
    // stroke.
    const float w = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2])) * state->strokeWidth;
    s->strokeWidth = std::isfinite(w) ? w : 0.0f;
    return s;
}

int32_t SVG_addPath(float *path, uint32_t length, SVG_ParseState *state) {
    // The order matters here: gradient setup sees the path in user units, before the transform
    // overwrites it, and SVG_addShape then copies the finished gradient from the state.
    if (state->fillKind == 2) {
        if (int32_t rc = SVG_setupLinearGradient(path, length, state, &state->fillGradient)) return rc;
    } else if (state->fillKind == 3) {
        if (int32_t rc = SVG_setupRadialGradient(path, length, state, &state->fillGradient)) return rc;
    }
    SVG_transformPath(path, length, state);
    SVG_Shape *s = SVG_addShape(state);
    if (!s) return 1;
    // On success the shape holds the caller's buffer itself, not a copy, so the caller must not
    // free or reuse it.
    s->path = path;
    s->pathLength = length;
    ++state->diagram->shapeCount;
    return 0;
}

// ---- Element parsers -----------------------------------------------------------------------------------

int32_t SVG_parsePath(SVGDOM_Node *element, SVG_ParseState state) {
    // The state arrives by value, so the paint and matrix set here stay with this element and do
    // not reach its siblings.
    takePaintAndTransform(element, &state);
    SVGDOM_String *d = SVG_attribute(element, &state, SVGN_d);
    if (!d) return SVG_elementError(&state, "path: missing d attribute");
    const size_t n = SVGDOM_strLength(d);
    if (n == 0) return 0;
    char *text = static_cast<char *>(MU_utilAlloc(n + 1));
    if (!text) return 1;
    // Commas become blanks because numbers skips white space alone; running to i <= n also copies
    // the terminator.
    for (size_t i = 0; i <= n; ++i) text[i] = d->text[i] == ',' ? ' ' : d->text[i];
    SVGDOM_strRelease(d);
    PathBuilder b;
    // A first guess at the number of floats: half the characters for longer texts, so 200
    // characters start with room for 100. The builder grows when that is too few.
    uint32_t first = uint32_t(std::min<size_t>(n > 64 ? n / 2 : n, 0x3fffffff));
    if (!b.reserve(std::max<uint32_t>(first, 8))) return 1;
    parsePathData(text, b);
    if (!b.ok) return 1;
    // A move takes three floats and a close one, so up to four there is nothing to draw, and that
    // is not an error.
    return b.length > 4 ? SVG_addPath(b.data, b.length, &state) : 0; // a lone move draws nothing
}

int32_t SVG_parseRect(SVGDOM_Node *element, SVG_ParseState state) {
    takePaintAndTransform(element, &state);
    float x, y, w, h;
    SVG_parsePosition(element, &state, &x, &y, &w, &h);
    // Four corners of three floats each and the close, 13 in all; the first record is the move and
    // the other corners are lines.
    const float path[] = {0, x, y, 2, x + w, y, 2, x + w, y + h, 2, x, y + h, 1};
    auto *copy = static_cast<float *>(MU_utilAlloc(sizeof path));
    if (!copy) return 1;
    std::memcpy(copy, path, sizeof path);
    return SVG_addPath(copy, uint32_t(std::size(path)), &state);
}

int32_t SVG_parseCircle(SVGDOM_Node *element, SVG_ParseState state) {
    takePaintAndTransform(element, &state);
    const float cx = lengthOf(element, &state, SVGN_cx, state.targetWidth, 0);
    const float cy = lengthOf(element, &state, SVGN_cy, state.targetHeight, 0);
    const float r = lengthOf(element, &state, SVGN_r, state.targetWidth, -1);
    // A missing radius arrives as -1 and is an error, while a radius of exactly 0 draws nothing
    // and succeeds.
    if (r < 0) return SVG_elementError(&state, "circle: r missing or negative");
    if (r == 0) return 0;
    return addEllipse(&state, cx, cy, r, r);
}

int32_t SVG_parseEllipse(SVGDOM_Node *element, SVG_ParseState state) {
    takePaintAndTransform(element, &state);
    const float cx = lengthOf(element, &state, SVGN_cx, state.targetWidth, 0);
    const float cy = lengthOf(element, &state, SVGN_cy, state.targetHeight, 0);
    const float rx = lengthOf(element, &state, SVGN_rx, state.targetWidth, -1);
    const float ry = lengthOf(element, &state, SVGN_ry, state.targetWidth, -1);
    // As for the circle: either radius missing is an error, either one zero just draws nothing.
    if (rx < 0 || ry < 0) return SVG_elementError(&state, "ellipse: rx or ry missing or negative");
    if (rx == 0 || ry == 0) return 0;
    return addEllipse(&state, cx, cy, rx, ry);
}

int32_t SVG_parseLine(SVGDOM_Node *element, SVG_ParseState state) {
    takePaintAndTransform(element, &state);
    const float x1 = lengthOf(element, &state, SVGN_x1, state.targetWidth, 0);
    const float x2 = lengthOf(element, &state, SVGN_x2, state.targetWidth, 0);
    const float y1 = lengthOf(element, &state, SVGN_y1, state.targetHeight, 0);
    const float y2 = lengthOf(element, &state, SVGN_y2, state.targetHeight, 0);
    const float path[] = {0, x1, y1, 2, x2, y2, 1};
    auto *copy = static_cast<float *>(MU_utilAlloc(sizeof path));
    if (!copy) return 1;
    std::memcpy(copy, path, sizeof path);
    return SVG_addPath(copy, uint32_t(std::size(path)), &state);
}

// Shared by polygon and polyline, which differ in the close record that a nonzero closed adds.
int32_t SVG_parsePoly(SVGDOM_Node *element, SVG_ParseState state, int32_t closed) {
    takePaintAndTransform(element, &state);
    SVGDOM_String *points = SVG_attribute(element, &state, SVGN_points);
    if (!points) return SVG_elementError(&state, "polyline/polygon: missing points attribute");
    const size_t n = SVGDOM_strLength(points);
    char *text = static_cast<char *>(MU_utilAlloc(n + 1));
    if (!text) return 1;
    for (size_t i = 0; i <= n; ++i) text[i] = points->text[i] == ',' ? ' ' : points->text[i];
    SVGDOM_strRelease(points);
    // Count the pairs first: the buffer holds three floats per pair and the close.
    uint32_t pairs = 0;
    // Stops at the first incomplete pair, so an odd number at the end is dropped: "1 2 3" counts
    // one pair.
    for (const char *p = text;; ++pairs) {
        float xy[2];
        if (!numbers(p, xy, 2)) break;
    }
    // Three pairs need 10 floats. The extra one leaves room for the close and keeps the size above
    // zero for an empty list.
    const size_t floats = size_t(pairs) * 3 + 1;
    auto *path = static_cast<float *>(MU_utilCallocN(floats, sizeof(float)));
    if (!path) return 1;
    uint32_t length = 0;
    const char *p = text;
    for (uint32_t i = 0; i < pairs; ++i) {
        float xy[2] = {0.0f, 0.0f};
        // Reads the same text in the same way as the count did, so these pairs are known to be
        // there.
        numbers(p, xy, 2);
        path[length++] = i == 0 ? 0.0f : 2.0f;
        path[length++] = xy[0];
        path[length++] = xy[1];
    }
    if (closed) path[length++] = 1;
    return SVG_addPath(path, length, &state);
}

namespace {

// Character data as a text shows it: runs of white space become one blank, and the blanks
// at either end go.
char *collapsedText(const char *text) {
    const size_t n = std::strlen(text);
    auto *out = static_cast<char *>(MU_utilAlloc(n + 1));
    if (!out) return nullptr;
    size_t k = 0;
    bool blank = false;
    for (size_t i = 0; i < n; ++i) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            // A blank is only noted here and written once another visible character follows, which
            // drops blanks at the end; k > 0 drops those at the start. The result is never longer
            // than the input.
            blank = k > 0;
            continue;
        }
        if (blank) out[k++] = ' ';
        blank = false;
        out[k++] = text[i];
    }
    out[k] = 0;
    return out;
}

// A run of text at (x, y) in user units, painted with the fill; the anchor moves it by its
// width, measured in the face it is drawn in at the size it is drawn at. *end: where the run ends.
int32_t addText(SVG_ParseState *state, const char *text, float x, float y, float *end) {
    char *copy = collapsedText(text);
    if (!copy) return 1;
    const float *m = state->matrix;
    // Same mean scale as for stroke widths: glyphs grow with the matrix but are not rotated or
    // skewed by it.
    const float scale = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
    float width = 0.0f;
    if (scale > 0.0f && std::isfinite(scale) && std::isfinite(state->fontSize)) {
        TXT_Face *face = SVG_textFace(scale * state->fontSize);
        // Called without a buffer to obtain the advance in device pixels. Dividing by the scale
        // brings it back to user units: 80 pixels at scale 2 are 40 units.
        width = float(TXT_drawCoverage(nullptr, 0, 0, 0, face, copy, 0, 0)) / scale;
    }
    // With x at 100 and a width of 40, a middle anchor starts the run at 80 and an end anchor at
    // 60.
    x -= state->textAnchor == 1 ? width / 2 : state->textAnchor == 2 ? width : 0.0f;
    *end = x + width;
    // Tested after *end is set, so text that is empty or has no fill still moves the position of
    // what follows.
    if (!copy[0] || state->fillKind == 1) return 0;
    SVG_Shape *s = SVG_addShape(state);
    if (!s) return 1;
    // The shape takes over the collapsed copy. Its position goes through the full matrix here,
    // since SVG_drawTextShape works in picture pixels.
    s->text = copy;
    s->textX = m[0] * x + m[2] * y + m[4];
    s->textY = m[1] * x + m[3] * y + m[5];
    s->textSize = scale * state->fontSize;
    state->diagram->shapeCount++;
    return 0;
}

} // namespace

int32_t SVG_parseText(SVGDOM_Node *element, SVG_ParseState state) {
    // A text element's own characters at its position, then each tspan at its own (or,
    // without one, after the text before it).
    if (++state.depth > SVG_MAX_GROUP_DEPTH) return SVG_elementError(&state, "text: elements nested too deeply");
    // Returning here leaves out the whole subtree, as the tspans are reached only from the loop
    // below.
    if (SVG_isHidden(element, &state)) return 0;
    takePaintAndTransform(element, &state);
    // Without an x or y of its own the element starts at the position handed down in the state,
    // each axis by itself.
    float x = state.textX, y = state.textY;
    if (SVGDOM_String *s = SVG_attribute(element, &state, SVGN_x)) {
        x = SVG_parseLength(s, state.targetWidth);
        SVGDOM_strRelease(s);
    }
    if (SVGDOM_String *s = SVG_attribute(element, &state, SVGN_y)) {
        y = SVG_parseLength(s, state.targetHeight);
        SVGDOM_strRelease(s);
    }
    float end = x;
    int32_t rc = addText(&state, SVGDOM_textContent(element), x, y, &end);
    state.textX = end; // what follows a run starts where it ended
    state.textY = y;
    SVGDOM_Node *child = nullptr;
    SVGDOM_firstChild(element, &child);
    // Children other than tspan are passed over. The first error ends the loop after the current
    // child has been released.
    while (child && rc == 0) {
        SVGDOM_String *name = nullptr;
        if (SVGDOM_nodeName(child, &name) == 0 && SVGDOM_strCaseEquals(name, state.names[SVGN_tspan]))
            rc = SVG_parseText(child, state);
        SVGDOM_strRelease(name);
        // The next sibling is fetched while the child is still held, and only then is the child
        // released.
        SVGDOM_Node *next = nullptr;
        SVGDOM_nextSibling(child, &next);
        SVGDOM_nodeRelease(child);
        child = next;
    }
    return rc;
}
