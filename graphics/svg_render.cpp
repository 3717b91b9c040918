// SVG rendering: the shapes of a diagram are drawn with the vector canvas into one
// layer of a screen the size of the picture; the screen's scanline callback writes
// every composed row into the picture: colours into its bitmap, alpha into its plane.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/log.h"
#include "graphics/canvas.h"
#include "graphics/images.h"
#include "graphics/svg.h"
#include "port/text/text.h"
#include "port/raster/raster.h"

namespace {

GW_PictureRef *g_target = nullptr; // the picture the scanline callback writes into

void SVG_setTarget(GW_PictureRef *picture) {
    g_target = picture;
}

struct SVG_Canvas {
    CANVAS_Screen *screen;
    int16_t width, height;
};

// Device points of canvas paths span +-2048 pixels; geometry is kept well inside.
constexpr double kSafe = 2040.0;

void SVG_scanlineToPicture(int32_t x0, int32_t y, int32_t x1, const uint32_t *row, void *) {
    if (!g_target || x0 >= x1) return;
    GW_Image *image = g_target->image;
    if (!image || y < 0 || y >= image->height) return;
    if (!image->bitmap) image->bitmap = RS_createSurface(image->width, image->height);
    RS_Surface *bitmap = image->bitmap;
    const int32_t from = std::max(x0, 0);
    // The bitmap keeps 0x00RRGGBB; the alpha goes into the plane.
    if (bitmap && y < bitmap->height) {
        uint32_t *out = bitmap->pixels + size_t(y) * size_t(bitmap->stride);
        const int32_t to = std::min({x1, int32_t(image->width), int32_t(bitmap->width)});
        for (int32_t x = from; x < to; ++x) out[x] = row[x - x0] & 0x00ffffffu;
    }
    if (image->alphaPlane) {
        uint8_t *out = image->alphaPlane + size_t(y) * size_t(image->width);
        const int32_t to = std::min(x1, int32_t(image->width));
        for (int32_t x = from; x < to; ++x) out[x] = uint8_t(row[x - x0] >> 24);
    }
}

// The layer's pixels of the last render, kept for the next one up to this size: a page of
// icons would otherwise take fresh pages from the system (and fault them in) for each.
constexpr size_t kKeptLayerBytes = size_t(4) << 20;
struct KeptLayer {
    uint8_t *pixels = nullptr;
    size_t bytes = 0;
    ~KeptLayer() { std::free(pixels); }
};
KeptLayer g_keptLayer;

// Cleared pixels for a layer of the given bytes; owned by the caller when *owned is set.
uint8_t *layerPixels(size_t bytes, bool *owned) {
    *owned = bytes > kKeptLayerBytes;
    if (*owned) return static_cast<uint8_t *>(std::calloc(bytes, 1));
    if (g_keptLayer.bytes < bytes) {
        std::free(g_keptLayer.pixels);
        g_keptLayer.pixels = static_cast<uint8_t *>(std::malloc(bytes));
        g_keptLayer.bytes = g_keptLayer.pixels ? bytes : 0;
        if (!g_keptLayer.pixels) return nullptr;
    }
    std::memset(g_keptLayer.pixels, 0, bytes);
    return g_keptLayer.pixels;
}

int32_t flushIfDirty(void *user) {
    auto *c = static_cast<SVG_Canvas *>(user);
    if (c && c->screen && CANVAS_isDirty(c->screen)) CANVAS_flushScreen(c->screen);
    return 1; // stays listed
}

// A canvas of w x h whose screen delivers its rows into the target picture, flushed by the
// canvas's timer; null when memory is short.
SVG_Canvas *SVG_newCanvas(int32_t w, int32_t h) {
    auto *canvas = static_cast<SVG_Canvas *>(std::calloc(1, sizeof(SVG_Canvas)));
    if (!canvas) return nullptr;
    canvas->width = int16_t(w);
    canvas->height = int16_t(h);
    canvas->screen = CANVAS_createScreen(w, h, nullptr, SVG_scanlineToPicture, canvas);
    if (!canvas->screen || !CANVAS_addTimer(flushIfDirty, 0, canvas)) {
        std::free(canvas);
        return nullptr;
    }
    return canvas;
}

// Picture pixels in 16.16. Callers keep |v| below 2048; what still is no number or lies
// beyond never reaches the integer conversion.
int32_t fixed(double v) {
    if (!(v > -2047.0)) v = std::isnan(v) ? 0.0 : -2047.0;
    if (v > 2047.0) v = 2047.0;
    return int32_t(v * 65536.0);
}

// ---- Geometry far outside the picture ----------------------------------------------------------
// Paths that reach beyond the canvas's range are flattened here in floating point and
// clipped to a guard box around the picture; inside the box they cover exactly what
// the whole path would.

// Clipping works in double precision: coordinates up to the float range multiply
// without overflow.
struct Box {
    double x0, y0, x1, y1;
    bool outside(double a0, double b0, double a1, double b1) const { return a1 < x0 || a0 > x1 || b1 < y0 || b0 > y1; }
};

struct Pt {
    double x, y;
};

struct Subpath {
    std::vector<Pt> points;
    bool closed = false;
};

void flattenCurve(std::vector<Pt> &out, Pt p0, Pt p1, Pt p2, Pt p3, const Box &guard, int depth, size_t &budget) {
    const double bx0 = std::min({p0.x, p1.x, p2.x, p3.x}), bx1 = std::max({p0.x, p1.x, p2.x, p3.x});
    const double by0 = std::min({p0.y, p1.y, p2.y, p3.y}), by1 = std::max({p0.y, p1.y, p2.y, p3.y});
    // A piece whose control box misses the guard may become its chord: the area
    // between the two lies outside the guard.
    const bool flat = bx1 - bx0 < 0.25f && by1 - by0 < 0.25f;
    if (depth >= 24 || budget == 0 || flat || guard.outside(bx0, by0, bx1, by1)) {
        out.push_back(p3);
        if (budget) --budget;
        return;
    }
    auto mid = [](Pt a, Pt b) { return Pt{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; };
    Pt a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3), ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
    flattenCurve(out, p0, a, ab, m, guard, depth + 1, budget);
    flattenCurve(out, m, bc, c, p3, guard, depth + 1, budget);
}

std::vector<Subpath> flattenShape(const SVG_Shape *shape, const Box &guard) {
    std::vector<Subpath> subs;
    size_t budget = 1u << 20;
    Pt cur{0, 0};
    const float *p = shape->path;
    for (uint32_t i = 0; i < shape->pathLength;) {
        const int code = int(p[i++]);
        if (code == 0 && i + 2 <= shape->pathLength) {
            cur = Pt{p[i], p[i + 1]};
            i += 2;
            subs.emplace_back();
            subs.back().points.push_back(cur);
        } else if (code == 2 && i + 2 <= shape->pathLength) {
            cur = Pt{p[i], p[i + 1]};
            i += 2;
            if (subs.empty()) subs.emplace_back();
            subs.back().points.push_back(cur);
        } else if (code == 3 && i + 6 <= shape->pathLength) {
            if (subs.empty()) subs.emplace_back(), subs.back().points.push_back(cur);
            Pt c1{p[i], p[i + 1]}, c2{p[i + 2], p[i + 3]}, end{p[i + 4], p[i + 5]};
            i += 6;
            flattenCurve(subs.back().points, cur, c1, c2, end, guard, 0, budget);
            cur = end;
        } else if (code == 1) {
            if (!subs.empty()) {
                subs.back().closed = true;
                cur = subs.back().points.front();
            }
        } else {
            break;
        }
    }
    return subs;
}

// Sutherland-Hodgman against one edge of the guard box.
template <class Inside, class Cross>
void clipEdge(std::vector<Pt> &poly, Inside inside, Cross cross) {
    if (poly.empty()) return;
    std::vector<Pt> out;
    out.reserve(poly.size() + 4);
    Pt prev = poly.back();
    bool prevIn = inside(prev);
    for (const Pt &q : poly) {
        const bool in = inside(q);
        if (in != prevIn) out.push_back(cross(prev, q));
        if (in) out.push_back(q);
        prev = q;
        prevIn = in;
    }
    poly.swap(out);
}

void clipPolygon(std::vector<Pt> &poly, const Box &g) {
    auto atX = [](Pt a, Pt b, double x) { return Pt{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    auto atY = [](Pt a, Pt b, double y) { return Pt{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    clipEdge(poly, [&](Pt p) { return p.x >= g.x0; }, [&](Pt a, Pt b) { return atX(a, b, g.x0); });
    clipEdge(poly, [&](Pt p) { return p.x <= g.x1; }, [&](Pt a, Pt b) { return atX(a, b, g.x1); });
    clipEdge(poly, [&](Pt p) { return p.y >= g.y0; }, [&](Pt a, Pt b) { return atY(a, b, g.y0); });
    clipEdge(poly, [&](Pt p) { return p.y <= g.y1; }, [&](Pt a, Pt b) { return atY(a, b, g.y1); });
}

// Liang-Barsky: the part of a segment inside the box, if any.
bool clipSegment(Pt &a, Pt &b, const Box &g) {
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - g.x0, g.x1 - a.x, a.y - g.y0, g.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const Pt a0 = a;
    a = Pt{a0.x + t0 * dx, a0.y + t0 * dy};
    b = Pt{a0.x + t1 * dx, a0.y + t1 * dy};
    return true;
}

void moveTo(CANVAS_Path *path, Pt p) { CANVAS_moveTo(path, fixed(p.x), fixed(p.y)); }
void lineTo(CANVAS_Path *path, Pt p) { CANVAS_lineTo(path, fixed(p.x), fixed(p.y)); }

void buildClippedFill(CANVAS_Path *path, const std::vector<Subpath> &subs, const Box &g) {
    for (const Subpath &s : subs) {
        std::vector<Pt> poly = s.points;
        clipPolygon(poly, g);
        if (poly.size() < 2) continue;
        moveTo(path, poly[0]);
        for (size_t i = 1; i < poly.size(); ++i) lineTo(path, poly[i]);
    }
}

void buildClippedStroke(CANVAS_Path *path, const std::vector<Subpath> &subs, const Box &g) {
    for (const Subpath &s : subs) {
        std::vector<Pt> pts = s.points;
        if (s.closed && !pts.empty()) pts.push_back(pts.front());
        bool open = false;
        Pt last{0, 0};
        for (size_t i = 1; i < pts.size(); ++i) {
            Pt a = pts[i - 1], b = pts[i];
            if (!clipSegment(a, b, g)) {
                open = false;
                continue;
            }
            if (!open || a.x != last.x || a.y != last.y) moveTo(path, a);
            lineTo(path, b);
            last = b;
            open = true;
        }
    }
}

// The shape's path as it stands, in 16.16.
void buildDirect(CANVAS_Path *path, const SVG_Shape *shape) {
    const float *p = shape->path;
    for (uint32_t i = 0; i < shape->pathLength;) {
        const int code = int(p[i++]);
        if (code == 0 && i + 2 <= shape->pathLength) {
            CANVAS_moveTo(path, fixed(p[i]), fixed(p[i + 1]));
            i += 2;
        } else if (code == 2 && i + 2 <= shape->pathLength) {
            CANVAS_lineTo(path, fixed(p[i]), fixed(p[i + 1]));
            i += 2;
        } else if (code == 3 && i + 6 <= shape->pathLength) {
            CANVAS_curveTo(path, fixed(p[i]), fixed(p[i + 1]), fixed(p[i + 2]), fixed(p[i + 3]), fixed(p[i + 4]),
                           fixed(p[i + 5]));
            i += 6;
        } else if (code == 1) {
            CANVAS_closePath(path);
        } else {
            LOG_echo("error\n");
        }
    }
}

} // namespace

int32_t SVG_drawShape(CANVAS_Surface *layer, CANVAS_Path *path, SVG_Shape *shape, int32_t w, int32_t h,
                      CANVAS_Surface *rows) {
    CANVAS_clearPath(path);
    float fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0;
    bool finite = true;
    for (uint32_t i = 0; i < shape->pathLength; ++i) finite = finite && std::isfinite(shape->path[i]);
    if (!finite || !SVG_pathBounds(shape->path, shape->pathLength, &fx0, &fy0, &fx1, &fy1)) return 0;
    const double x0 = fx0, y0 = fy0, x1 = fx1, y1 = fy1;
    const bool fill = shape->fillKind != 1;
    double strokeWidth = shape->strokeKind != 1 && std::isfinite(shape->strokeWidth) ? shape->strokeWidth : 0.0;
    const bool stroke = strokeWidth != 0.0;
    double half = std::fabs(strokeWidth) * 0.5 + 2.0;
    // Nothing of the shape reaches the picture: nothing to draw.
    if (Box{-half, -half, double(w) + half, double(h) + half}.outside(x0, y0, x1, y1)) return 0;
    const bool direct = x0 - half >= -kSafe && y0 - half >= -kSafe && x1 + half <= kSafe && y1 + half <= kSafe;
    std::vector<Subpath> subs;
    Box strokeGuard{};
    if (!direct) {
        // The stroked outline must stay in range around a clipped path.
        const double room = (kSafe - double(std::max(w, h)) - 8.0) / 2.0;
        if (half > room) {
            half = std::max(room, 2.0);
            strokeWidth = std::copysign(std::max(0.0, (half - 2.0) * 2.0), strokeWidth);
        }
        strokeGuard = Box{-half - 4, -half - 4, double(w) + half + 4, double(h) + half + 4};
        subs = flattenShape(shape, strokeGuard);
    }
    if (fill) {
        if (direct) buildDirect(path, shape);
        else buildClippedFill(path, subs, Box{-4, -4, double(w) + 4, double(h) + 4});
        const bool gradient = shape->fillKind == 2 || shape->fillKind == 3;
        if (gradient) SVG_forgetGradientTable(); // another diagram's shape may sit at the same address
        if (CANVAS_fillPath(layer, shape->fillColour, gradient ? rows : nullptr, shape->fillRule ? 1 : 0, path,
                            gradient ? shape : nullptr) != 0)
            return 1;
    }
    if (stroke) {
        // A gradient stroke is drawn in its colour.
        if (!fill || !direct) {
            CANVAS_clearPath(path);
            if (direct) buildDirect(path, shape);
            else buildClippedStroke(path, subs, strokeGuard);
        }
        CANVAS_setLineCap(path, shape->lineCap);
        if (CANVAS_strokePath(layer, shape->strokeColour, path, fixed(strokeWidth)) != 0) return 1;
    }
    CANVAS_clearPath(path);
    return 0;
}

TXT_Face *SVG_textFace(float pixels) {
    const float em = std::isfinite(pixels) ? std::clamp(pixels, 1.0f, 1000.0f) : 1.0f;
    return TXT_getFaceForEm("", 0, int(std::lround(em))); // the engine's default face ("Arial")
}

// A run of text in the engine's outline face at the file's size, its pen from (x, y) on the
// baseline, painted with the fill through the glyphs' coverage.
void SVG_drawTextShape(CANVAS_Surface *layer, CANVAS_Path *, SVG_Shape *shape) {
    if (!shape->text || !std::isfinite(shape->textX) || !std::isfinite(shape->textY) ||
        std::fabs(shape->textX) > kSafe || std::fabs(shape->textY) > kSafe)
        return;
    TXT_Face *face = SVG_textFace(shape->textSize);
    if (!face) return;
    const int32_t em = int32_t(std::lround(std::clamp(shape->textSize, 1.0f, 1000.0f)));
    const int32_t x = int32_t(std::lround(shape->textX)), baseline = int32_t(std::lround(shape->textY));
    const int32_t advance = TXT_drawCoverage(nullptr, 0, 0, 0, face, shape->text, 0, 0);
    // The run's box, with room for ascenders, descenders and overhangs, cut to what the layer shows.
    const int64_t x0 = std::max<int64_t>(int64_t{x} - em, layer->clipX0 - layer->originX);
    const int64_t x1 = std::min<int64_t>(int64_t{x} + advance + em, layer->clipX1 - layer->originX);
    const int64_t y0 = std::max<int64_t>(int64_t{baseline} - 2 * int64_t{em}, layer->clipY0 - layer->originY);
    const int64_t y1 = std::min<int64_t>(int64_t{baseline} + em, layer->clipY1 - layer->originY);
    if (x0 >= x1 || y0 >= y1) return;
    const int32_t w = int32_t(x1 - x0), h = int32_t(y1 - y0);
    std::vector<uint8_t> coverage(size_t(w) * size_t(h), 0);
    TXT_drawCoverage(coverage.data(), w, h, w, face, shape->text, int32_t(x - x0), int32_t(baseline - y0));
    CANVAS_Surface *mask = CANVAS_newSurface(CANVAS_A8, w, h, coverage.data());
    if (!mask) return;
    CANVAS_Paint paint{};
    paint.colour = shape->fillColour;
    CANVAS_compose(layer, int32_t(x0), int32_t(y0), &paint, 0, 0, mask, 0, 0, 0, w, h);
}

int32_t SVG_render(SVG_Diagram *d, GW_PictureRef *picture) {
    const int32_t w = picture->width, h = picture->height;
    if (w < 1 || h < 1 || w > SVG_MAX_PICTURE || h > SVG_MAX_PICTURE) return 1;
    const int32_t ew = w + 2; // the gradient row, with a margin
    CANVAS_clearTimers();
    SVG_Canvas *canvas = SVG_newCanvas(w, h);
    if (!canvas) return 1;
    // The layer's pixels (16 MB at the largest picture) come from the system, not the util
    // heap that the parse and the paths share.
    bool ownPixels = false;
    uint8_t *layerMemory =
        layerPixels(size_t(w + CANVAS_LAYER_MARGIN) * size_t(h + CANVAS_LAYER_MARGIN) * 4, &ownPixels);
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(ownPixels ? layerMemory : nullptr, &std::free);
    bool failed = !layerMemory;
    CANVAS_Layer *layer =
        failed ? nullptr : CANVAS_createLayer(canvas->screen, CANVAS_ARGB8888, 1, 0, 0, w, h, layerMemory);
    CANVAS_Path *path = layer ? CANVAS_newPath() : nullptr;
    CANVAS_Surface *rows = path ? CANVAS_newSurface(CANVAS_ARGB8888, ew, 1, nullptr) : nullptr;
    GW_Image *image = rows ? IMG_ofObject(picture, w, h) : nullptr;
    uint8_t *plane = image ? static_cast<uint8_t *>(std::calloc(size_t(w) * size_t(h), 1)) : nullptr;
    if (!plane) {
        std::free(canvas);
        return 1;
    }
    std::free(image->alphaPlane);
    image->alphaPlane = plane;
    image->format = 3;
    IMG_beginObjectDraw(picture);
    SVG_setTarget(picture);
    for (uint32_t i = 0; i < d->shapeCount; ++i) {
        SVG_Shape *shape = &d->shapes[i];
        if (shape->path) failed |= SVG_drawShape(layer->surface, path, shape, w, h, rows) != 0;
        else if (shape->text) SVG_drawTextShape(layer->surface, path, shape);
    }
    if (!failed) {
        CANVAS_raiseLayer(layer);
        flushIfDirty(canvas);
    } else if (image->alphaPlane) {
        std::memset(image->alphaPlane, 0, size_t(w) * size_t(h)); // a failed picture shows nothing
    }
    CANVAS_runTimers();
    CANVAS_detachSurface(rows);
    IMG_endObjectDraw(picture);
    CANVAS_destroyLayer(layer);
    CANVAS_detachAllLayers(canvas->screen);
    CANVAS_clearTimers();
    std::free(canvas);
    return failed ? 1 : 0;
}

int32_t SVG_shapeExtent(const SVG_Shape *shape, int16_t *width, int16_t *height) {
    *width = *height = 0;
    static constexpr int kPointsOf[] = {1, 0, 1, 3}; // move, close, line, curve
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    const float *p = shape->path;
    for (uint32_t i = 0; p && i < shape->pathLength;) {
        const int code = int(p[i++]);
        if (code < 0 || code > 3) {
            LOG_echo("error\n");
            continue;
        }
        for (int k = 0; k < kPointsOf[code] && i + 2 <= shape->pathLength; ++k, i += 2) {
            minX = std::min(minX, p[i]), maxX = std::max(maxX, p[i]);
            minY = std::min(minY, p[i + 1]), maxY = std::max(maxY, p[i + 1]);
        }
    }
    if (minX > maxX) return 0;
    const float stroke =
        shape->strokeKind != 1 && std::isfinite(shape->strokeWidth) ? shape->strokeWidth : 0.0f;
    // Cut to 16 bits; a span no float of that range holds stays at the limit.
    auto cut = [](float v) {
        return int16_t(std::isfinite(v) ? std::clamp(v, -32768.0f, 32767.0f) : 32767.0f);
    };
    *width = cut(maxX - minX + stroke + 3.0f);
    *height = cut(maxY - minY + stroke + 3.0f);
    return 0;
}
