// SVG gradients: gradient elements found by id and read into a record, the record
// fitted to a path, and the span functions that colour the pixels of a gradient fill.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/svg.h"
#include "graphics/svg_dom.h"

namespace {

// References between gradients are followed this deep; a cycle ends as no gradient.
constexpr int kMaxHrefDepth = 16;

int32_t roundedAlpha(float opacity, float fillOpacity) {
    float a = std::round(opacity * fillOpacity * 255.0f);
    return std::isnan(a) || a <= 0 ? 0 : a >= 255 ? 255 : int32_t(a);
}

void setUpper(SVG_Gradient *g, int32_t i, float fillOpacity) {
    const SVG_Stop &s = g->stops[i];
    g->upper = i;
    g->upperOffset = s.offset;
    g->upperRed = int32_t(s.colour >> 16 & 0xff);
    g->upperGreen = int32_t(s.colour >> 8 & 0xff);
    g->upperBlue = int32_t(s.colour & 0xff);
    g->upperAlpha = roundedAlpha(s.opacity, fillOpacity);
}

void lowerFromUpper(SVG_Gradient *g) {
    g->lower = g->upper;
    g->lowerOffset = g->upperOffset;
    g->lowerRed = g->upperRed, g->lowerGreen = g->upperGreen;
    g->lowerBlue = g->upperBlue, g->lowerAlpha = g->upperAlpha;
}

// The span state at the first stop.
void restart(SVG_Gradient *g, float fillOpacity) {
    if (g->stopCount == 0) return;
    setUpper(g, 0, fillOpacity);
    lowerFromUpper(g);
    g->lowerOffset = 0;
}

uint32_t colourAt(SVG_Gradient *g, float t, float fillOpacity) {
    if (g->stopCount == 0) return 0;
    if (t > g->upperOffset || (t < g->lowerOffset && g->upper != 0)) {
        restart(g, fillOpacity);
        while (t > g->upperOffset) {
            if (uint32_t(g->upper) + 1 >= g->stopCount) {
                lowerFromUpper(g); // past the last stop: its colour extends
                break;
            }
            lowerFromUpper(g);
            setUpper(g, g->upper + 1, fillOpacity);
        }
    }
    int32_t a, r, gr, b;
    if (t <= g->lowerOffset) {
        a = g->lowerAlpha, r = g->lowerRed, gr = g->lowerGreen, b = g->lowerBlue;
    } else if (t >= g->upperOffset) {
        a = g->upperAlpha, r = g->upperRed, gr = g->upperGreen, b = g->upperBlue;
    } else {
        const float w = (t - g->lowerOffset) / (g->upperOffset - g->lowerOffset);
        auto mix = [w](int32_t up, int32_t lo) { return lo + int32_t(float(up - lo) * w); }; // equal ends stay exact
        a = mix(g->upperAlpha, g->lowerAlpha), r = mix(g->upperRed, g->lowerRed);
        gr = mix(g->upperGreen, g->lowerGreen), b = mix(g->upperBlue, g->lowerBlue);
    }
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(gr) << 8 | uint32_t(b);
}

void replaceString(SVGDOM_String **slot, SVGDOM_String *value) {
    SVGDOM_strRelease(*slot);
    *slot = value;
}

bool findGradient(const char *id, SVG_Gradient *g, SVG_ParseState *state, int depth);

// Reads one gradient element over what the record holds; false when its references
// run too deep (a cycle).
bool SVG_parseGradient(SVGDOM_Node *element, SVG_Gradient *g, SVG_ParseState *state, int depth) {
    auto attr = [&](SVG_Name n) { return SVG_attribute(element, state, n); };
    SVGDOM_String *href = attr(SVGN_xlinkHref);
    if (!href) href = attr(SVGN_href);
    if (href) {
        const char *t = SVGDOM_strText(href);
        const bool ok = t[0] != '#' || findGradient(t + 1, g, state, depth + 1);
        SVGDOM_strRelease(href);
        if (!ok) return false;
    }
    struct Field {
        SVG_Name name, fallback;
        SVGDOM_String *SVG_Gradient::*slot;
    };
    static constexpr Field kFields[] = {
        {SVGN_x1, SVGN_x1, &SVG_Gradient::x1s}, {SVGN_y1, SVGN_y1, &SVG_Gradient::y1s},
        {SVGN_x2, SVGN_x2, &SVG_Gradient::x2s}, {SVGN_y2, SVGN_y2, &SVG_Gradient::y2s},
        {SVGN_cx, SVGN_cx, &SVG_Gradient::cxs}, {SVGN_cy, SVGN_cy, &SVG_Gradient::cys},
        {SVGN_r, SVGN_r, &SVG_Gradient::rs},    {SVGN_fx, SVGN_cx, &SVG_Gradient::fxs},
        {SVGN_fy, SVGN_cy, &SVG_Gradient::fys}};
    for (const Field &f : kFields) {
        SVGDOM_String *v = attr(f.name);
        if (!v && f.fallback != f.name) v = attr(f.fallback); // the focus defaults to the centre
        if (v) replaceString(&(g->*f.slot), v);
    }
    if (SVGDOM_String *u = attr(SVGN_gradientUnits)) {
        g->userSpace = std::strcmp(SVGDOM_strText(u), "userSpaceOnUse") == 0;
        SVGDOM_strRelease(u);
    }
    if (SVGDOM_String *t = attr(SVGN_gradientTransform)) {
        float m[6] = {1, 0, 0, 1, 0, 0};
        SVG_parseTransform(SVGDOM_strText(t), m);
        std::copy(m, m + 6, g->transform);
        SVGDOM_strRelease(t);
    }
    SVGDOM_NodeList *stops = nullptr;
    SVGDOM_elementsByTag(element, state->names[SVGN_stop], &stops);
    uint32_t count = 0, stored = 0;
    SVGDOM_listLength(stops, &count);
    SVG_Stop found[10];
    for (uint32_t i = 0; i < count && stored < 10; ++i) {
        SVGDOM_Node *stop = nullptr;
        SVGDOM_listItem(stops, i, &stop);
        SVG_Stop s{-1.0f, 0, 1.0f};
        if (SVGDOM_String *o = SVG_attribute(stop, state, SVGN_offset)) {
            s.offset = SVG_parseOffset(SVGDOM_strText(o));
            SVGDOM_strRelease(o);
        }
        if (SVGDOM_String *c = SVG_attribute(stop, state, SVGN_stopColor)) {
            SVG_parseColour(SVGDOM_strText(c), &s.colour, nullptr, state, nullptr);
            SVGDOM_strRelease(c);
        }
        if (SVGDOM_String *st = SVG_attribute(stop, state, SVGN_style)) {
            const char *style = SVGDOM_strText(st);
            if (const char *p = std::strstr(style, "stop-color:")) {
                p += 11;
                while (*p == ' ') ++p;
                char value[64];
                size_t n = std::strcspn(p, "; ");
                n = std::min(n, sizeof value - 1);
                std::memcpy(value, p, n);
                value[n] = 0;
                SVG_parseColour(value, &s.colour, nullptr, state, nullptr);
            }
            if (const char *p = std::strstr(style, "stop-opacity:")) {
                float v;
                if (std::sscanf(p + 13, "%f", &v) == 1) s.opacity = std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f);
            }
            SVGDOM_strRelease(st);
        }
        if (s.offset != -1.0f && s.colour != 0) found[stored++] = s;
        SVGDOM_nodeRelease(stop);
    }
    SVGDOM_listRelease(stops);
    if (stored) {
        std::copy(found, found + stored, g->stops);
        g->stopCount = stored;
    }
    return true;
}

bool findGradient(const char *id, SVG_Gradient *g, SVG_ParseState *state, int depth) {
    if (depth > kMaxHrefDepth) return false;
    SVG_resetGradient(g, state);
    SVGDOM_String *key = nullptr;
    if (SVGDOM_strMake(id, std::strlen(id), &key) != 0) return true;
    SVGDOM_Node *element = nullptr;
    SVGDOM_elementById(state->document, key, &element);
    SVGDOM_strRelease(key);
    if (!element) return true;
    SVGDOM_String *name = nullptr;
    bool ok = true;
    if (SVGDOM_nodeName(element, &name) == 0) {
        const bool linear = SVGDOM_strEquals(name, state->names[SVGN_linearGradient]);
        const bool radial = SVGDOM_strEquals(name, state->names[SVGN_radialGradient]);
        if (linear || radial) {
            ok = SVG_parseGradient(element, g, state, depth);
            g->kind = linear ? 0 : 1;
        }
    }
    SVGDOM_strRelease(name);
    SVGDOM_nodeRelease(element);
    return ok;
}

// Where a gradient's numbers live. In bounding-box units (the default) they are fractions of
// the path's bounds: "0.5" and "50%" both lie half way, and the box's own matrix carries them
// into user units, so that a radial gradient becomes an ellipse on a box that is not square. In
// user units they are lengths of the picture, percentages of its size.
struct Frame {
    float width, height; // references of percentages
    bool box;            // numbers are fractions of the box
    float toUser[6];     // gradient units -> user units, before the gradient transform
};

Frame frameOf(const float *path, uint32_t length, const SVG_ParseState *state, const SVG_Gradient *g) {
    if (g->userSpace) return Frame{state->targetWidth, state->targetHeight, false, {1, 0, 0, 1, 0, 0}};
    float x0, y0, x1, y1;
    SVG_pathBounds(path, length, &x0, &y0, &x1, &y1);
    return Frame{1, 1, true, {x1 - x0, 0, 0, y1 - y0, x0, y0}};
}

// A gradient length in its frame; what SVG_parseLengthText reads as a plain number is a
// fraction of the box there.
float lengthIn(const Frame &f, const SVGDOM_String *s, float reference) {
    if (!f.box) return SVG_parseLength(s, reference);
    const char *text = SVGDOM_strText(s);
    const size_t run = std::strspn(text, "0123456789+-.");
    if (text[run] == '%') return SVG_parseLengthText(text, 100.0f) / 100.0f;
    return SVG_parseLengthText(text, 1.0f);
}

// Picture pixels back to user units, then into the box, then through the inverse of the
// gradient transform (which acts inside the box's units).
void pixelMatrix(SVG_Gradient *g, const SVG_ParseState *state, const Frame &f) {
    float invM[6], invG[6], invU[6], userToBox[6];
    SVG_invertMatrix(state->matrix, invM);
    SVG_invertMatrix(f.toUser, invU);
    SVG_invertMatrix(g->transform, invG);
    SVG_multiplyMatrix(userToBox, invU, invM);
    SVG_multiplyMatrix(g->pixel, invG, userToBox);
}

} // namespace

void SVG_resetGradient(SVG_Gradient *g, const SVG_ParseState *state) {
    g->stopCount = 0;
    SVGDOM_String **n = state->names;
    if (n) {
        g->x1s = n[SVGN_0pc], g->y1s = n[SVGN_0pc], g->x2s = n[SVGN_100pc], g->y2s = n[SVGN_0pc];
        g->cxs = g->cys = g->rs = g->fxs = g->fys = n[SVGN_50pc];
    }
    g->userSpace = 0;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    std::copy(identity, identity + 6, g->transform);
}

void SVG_findGradient(const char *id, SVG_Gradient *g, SVG_ParseState *state) {
    if (!findGradient(id, g, state, 0)) SVG_resetGradient(g, state); // a cycle: no gradient
}

float SVG_parseOffset(const char *text) {
    if (!text) return -1;
    float v = std::strtof(text, nullptr);
    const char *rest = text + std::strspn(text, "0123456789+-.");
    if (*rest == '%' && rest[1] == 0) v /= 100.0f;
    else if (*rest) return -1;
    if (std::isnan(v)) return -1;
    return std::clamp(v, 0.0f, 1.0f);
}

int32_t SVG_pathBounds(const float *path, uint32_t length, float *minX, float *minY, float *maxX, float *maxY) {
    bool any = false;
    *minX = *minY = *maxX = *maxY = 0;
    for (uint32_t i = 0; i < length;) {
        const int code = int(path[i++]);
        const uint32_t points = code == 0 || code == 2 ? 1 : code == 3 ? 3 : 0;
        for (uint32_t k = 0; k < points && i + 1 < length; ++k, i += 2) {
            const float x = path[i], y = path[i + 1];
            if (!any) {
                *minX = *maxX = x, *minY = *maxY = y;
                any = true;
            }
            *minX = std::min(*minX, x), *maxX = std::max(*maxX, x);
            *minY = std::min(*minY, y), *maxY = std::max(*maxY, y);
        }
    }
    return any;
}

int32_t SVG_invertMatrix(const float *m, float *inverse) {
    const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
    if (det == 0 || !std::isfinite(det)) {
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        std::copy(identity, identity + 6, inverse);
        return 0;
    }
    const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
    inverse[0] = float(a), inverse[1] = float(b), inverse[2] = float(c), inverse[3] = float(d);
    inverse[4] = float(-(a * m[4] + c * m[5]));
    inverse[5] = float(-(b * m[4] + d * m[5]));
    return 1;
}

void SVG_multiplyMatrix(float *out, const float *first, const float *second) {
    const float *A = first, *B = second;
    float r[6];
    r[0] = A[0] * B[0] + A[2] * B[1];
    r[1] = A[1] * B[0] + A[3] * B[1];
    r[2] = A[0] * B[2] + A[2] * B[3];
    r[3] = A[1] * B[2] + A[3] * B[3];
    r[4] = A[0] * B[4] + A[2] * B[5] + A[4];
    r[5] = A[1] * B[4] + A[3] * B[5] + A[5];
    std::copy(r, r + 6, out);
}

int32_t SVG_setupLinearGradient(const float *path, uint32_t length, SVG_ParseState *state, SVG_Gradient *g) {
    const Frame f = frameOf(path, length, state, g);
    g->x1 = lengthIn(f, g->x1s, f.width);
    g->y1 = lengthIn(f, g->y1s, f.height);
    g->x2 = lengthIn(f, g->x2s, f.width);
    g->y2 = lengthIn(f, g->y2s, f.height);
    g->dx = g->x2 - g->x1;
    g->dy = g->y2 - g->y1;
    g->length2 = g->dx * g->dx + g->dy * g->dy;
    pixelMatrix(g, state, f);
    restart(g, state->fillOpacity);
    return 0;
}

int32_t SVG_setupRadialGradient(const float *path, uint32_t length, SVG_ParseState *state, SVG_Gradient *g) {
    const Frame f = frameOf(path, length, state, g);
    g->cx = lengthIn(f, g->cxs, f.width);
    g->fx = lengthIn(f, g->fxs, f.width);
    g->cy = lengthIn(f, g->cys, f.height);
    g->fy = lengthIn(f, g->fys, f.height);
    g->r = lengthIn(f, g->rs, f.width);
    float fx = g->fx - g->cx, fy = g->fy - g->cy;
    // A focus on or outside the circle moves just inside it, where the parameter exists.
    const float limit = std::fabs(g->r) * 0.999f, dist = std::sqrt(fx * fx + fy * fy);
    if (dist > limit && dist > 0) {
        fx *= limit / dist;
        fy *= limit / dist;
        g->fx = g->cx + fx;
        g->fy = g->cy + fy;
    }
    g->focusX = fx;
    g->focusY = fy;
    pixelMatrix(g, state, f);
    restart(g, state->fillOpacity);
    return 0;
}

namespace {

// The colours of a gradient at 1,024 steps of its parameter, built once per fill from the
// stops: a pixel then costs a table read, not a search of the stops and four blends. Between
// stops far apart a pixel differs from the exact blend by at most one level; at a hard edge
// (two stops nearly at one offset) the edge may move by half a step.
constexpr int32_t kTableSteps = 1024;

struct ColourTable {
    const SVG_Gradient *gradient = nullptr; // what the table was built for
    float opacity = 0;
    uint32_t colours[kTableSteps];
};
ColourTable g_table;

const uint32_t *tableFor(SVG_Gradient *g, float fillOpacity) {
    if (fillOpacity != fillOpacity) fillOpacity = 0; // NaN draws nothing, and would never match the kept table
    if (g_table.gradient != g || g_table.opacity != fillOpacity) {
        restart(g, fillOpacity);
        for (int32_t i = 0; i < kTableSteps; ++i)
            g_table.colours[i] = colourAt(g, float(i) / float(kTableSteps - 1), fillOpacity);
        g_table.gradient = g;
        g_table.opacity = fillOpacity;
    }
    return g_table.colours;
}

// The table entry of a parameter; before the first stop and past the last the end colours
// extend, and a parameter that is no number is 0.
inline uint32_t lookUp(const uint32_t *table, float t) {
    if (!(t > 0)) return table[0];
    if (t >= 1) return table[kTableSteps - 1];
    return table[int32_t(t * float(kTableSteps - 1) + 0.5f)];
}

} // namespace

void SVG_forgetGradientTable() {
    g_table.gradient = nullptr;
}

// Pixels are sampled at their centres.
void SVG_linearSpan(uint32_t *dst, SVG_Shape *shape, SVG_Gradient *g, int32_t x0, int32_t x1, int32_t y) {
    if (x1 < x0) return;
    const uint32_t *table = tableFor(g, shape->fillOpacity);
    const float *m = g->pixel;
    const float py = float(y) + 0.5f;
    // A vector of no length paints the last stop.
    if (!(g->length2 > 0)) {
        std::fill(dst, dst + (x1 - x0 + 1), table[kTableSteps - 1]);
        return;
    }
    // The parameter is affine along the row: t = base + ax * (x + 0.5).
    const float ax = (g->dx * m[0] + g->dy * m[1]) / g->length2;
    const float base = (g->dx * (m[2] * py + m[4] - g->x1) + g->dy * (m[3] * py + m[5] - g->y1)) / g->length2;
    for (int32_t x = x0; x <= x1; ++x) *dst++ = lookUp(table, base + ax * (float(x) + 0.5f));
}

void SVG_radialSpan(uint32_t *dst, SVG_Shape *shape, SVG_Gradient *g, int32_t x0, int32_t x1, int32_t y) {
    if (x1 < x0) return;
    const uint32_t *table = tableFor(g, shape->fillOpacity);
    const float *m = g->pixel;
    const float py = float(y) + 0.5f;
    const float r = g->r, fx = g->focusX, fy = g->focusY;
    const float D = r * r - (fx * fx + fy * fy);
    if (r == 0 || !(D > 0)) { // a circle of no size paints the last stop
        std::fill(dst, dst + (x1 - x0 + 1), table[kTableSteps - 1]);
        return;
    }
    const bool centred = fx == 0 && fy == 0;
    const float inverseR = 1.0f / r, inverseD = 1.0f / D;
    const float rowX = m[2] * py + m[4], rowY = m[3] * py + m[5];
    for (int32_t x = x0; x <= x1; ++x) {
        const float px = float(x) + 0.5f;
        const float gx = m[0] * px + rowX, gy = m[1] * px + rowY;
        float t;
        if (centred) {
            const float qx = gx - g->cx, qy = gy - g->cy;
            t = std::sqrt(qx * qx + qy * qy) * inverseR;
        } else {
            const float qx = gx - g->fx, qy = gy - g->fy;
            const float pf = qx * fx + qy * fy, cross = qx * fy - qy * fx;
            const float root = std::sqrt(std::max(0.0f, r * r * (qx * qx + qy * qy) - cross * cross));
            t = (pf + root) * inverseD;
            if (t < 0) t = (pf - root) * inverseD;
        }
        *dst++ = lookUp(table, t);
    }
}
