// Drawing a cached picture into the view: plain and stretched blits, colour-keyed
// transparency, per-pixel alpha (alpha planes and premultiplied pictures) with rotation, and
// the system loader's pictures through their own drawing.
#include "graphics/gdi.h"
#include "graphics/image_plugin.h"
#include "graphics/images.h"
#include "graphics/view.h"
#include "foundation/oem.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

uint32_t transparentOf(const GW_Image *image) {
    const uint32_t forced = IMG_transparentOverride();
    return forced != IMG_NO_COLOUR ? forced : image->transparentColour;
}

RS_Rect rectOf(int64_t x, int64_t y, int64_t w, int64_t h) {
    auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x7fffffff, 0x7fffffff)); };
    return RS_Rect{c(x), c(y), c(x + w), c(y + h)};
}

// The pixels the per-pixel path reads: the record's bitmap, or the system loader's picture
// (premultiplied, alpha in the top byte), or what the plug-in drew of it.
struct Source {
    const uint32_t *pixels = nullptr;
    int64_t stride = 0;
    RS_Surface *scratch = nullptr; // owned: the plug-in's drawing of an external picture
    ~Source() { RS_freeSurface(scratch); }
};

bool sourceOf(GW_Image *image, Source *src) {
    if (image->bitmap) {
        src->pixels = image->bitmap->pixels;
        src->stride = image->bitmap->stride;
        return true;
    }
    if (!image->external) return false;
    if (!IMG_pluginBound()) {
        src->pixels = image->external->pixels;
        src->stride = image->external->stride;
        return true;
    }
    // The plug-in draws the picture onto a cleared surface and leaves the alpha beside it.
    src->scratch = RS_createSurface(image->width, image->height);
    if (!src->scratch) return false;
    RS_State st;
    RS_initState(&st, src->scratch);
    if (IMG_extDrawAlpha(image, 0, 0, &st) != 0) return false;
    src->pixels = src->scratch->pixels;
    src->stride = src->scratch->stride;
    return true;
}

// dest + ((src - dest) x alpha) / 256 per channel.
uint32_t blend(uint32_t d, uint32_t s, int32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t dc = int32_t((d >> shift) & 0xff), sc = int32_t((s >> shift) & 0xff);
        out |= uint32_t(dc + ((sc - dc) * a) / 256) << shift;
    }
    return out;
}

// A premultiplied pixel back to straight colours. Alpha 0 and 255 never reach the division:
// the caller skips the one and copies the other.
uint32_t unpremultiply(uint32_t p, uint32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= std::min<uint32_t>(((p >> shift) & 0xff) * 255 / a, 255) << shift;
    return out;
}

} // namespace

int IMG_draw(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch) {
    if (!image || !image->bitmap) return 0;
    if (w == 0 || h == 0) return 1;
    RS_State *t = GW_drawTarget();
    if (!t) return 1;
    const uint32_t key = transparentOf(image);
    if (stretch && w == image->width && h == image->height) stretch = 0;
    if (OEM_bltTransparency() && key != IMG_NO_COLOUR) return IMG_drawTransparent(image, x, y, w, h, stretch, key);
    const RS_Surface *bmp = image->bitmap;
    while (GW_nextClipRect()) {
        if (stretch)
            RS_stretch(t, rectOf(x, y, w, h), bmp, RS_Rect{0, 0, bmp->width, bmp->height});
        else
            RS_copy(t, x, y, w, h, bmp, 0, 0);
    }
    return 1;
}

int IMG_drawTransparent(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch,
                        uint32_t colour) {
    if (!image || !image->bitmap) return 0;
    RS_State *t = GW_drawTarget();
    if (!t) return 1;
    const RS_Surface *bmp = image->bitmap;
    // Unscaled, the picture is copied at its own size: the target is cut to it.
    if (!stretch) {
        w = std::min(w, bmp->width);
        h = std::min(h, bmp->height);
    }
    const RS_Rect src = stretch ? RS_Rect{0, 0, bmp->width, bmp->height} : RS_Rect{0, 0, w, h};
    while (GW_nextClipRect()) RS_copyKeyed(t, rectOf(x, y, w, h), bmp, src, colour);
    return 1;
}

int IMG_drawScaled(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                   int32_t cy, double angle) {
    if (!image) return 0;
    RS_State *t = GW_drawTarget();
    if (!t) return 0;
    if (w == 0 || h == 0) return 1;
    if (w < 0 || h < 0) return 1;
    const int64_t pw = image->width, ph = image->height;
    if (pw < 1 || ph < 1) return 0;
    if (stretch && w == pw && h == ph) stretch = 0;
    Source src;
    if (!sourceOf(image, &src)) return 0;

    const uint32_t key = transparentOf(image);
    const uint32_t keyPixel = key != IMG_NO_COLOUR ? GW_rgbToPixel(key) : 0xffffffffu;
    // The source is the picture scaled to w x h, or the picture itself cut to w x h: pixels
    // beyond an unscaled picture are not part of it and stay as they are.
    const int64_t sw = stretch ? w : std::min<int64_t>(w, pw), sh = stretch ? h : std::min<int64_t>(h, ph);

    // The target box and the mapping of a box pixel back into the source.
    int64_t bx, by, bw, bh, C = 65536, S = 0;
    const bool rotated = angle != 0.0;
    if (!rotated) {
        bx = int64_t(x) + cx, by = int64_t(y) + cy, bw = w, bh = h;
    } else {
        const double theta = angle * 3.141592653589793 / 180.0;
        C = static_cast<int64_t>(std::floor(std::cos(theta) * 65536.0));
        S = static_cast<int64_t>(std::floor(std::sin(theta) * 65536.0));
        const int64_t xs[2] = {int64_t(x) - cx, int64_t(x) + w - cx}, ys[2] = {int64_t(y) - cy, int64_t(y) + h - cy};
        int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
        for (int64_t px : xs)
            for (int64_t py : ys) {
                const int64_t rx = (px * C - py * S) >> 16, ry = (px * S + py * C) >> 16;
                minX = std::min(minX, rx), maxX = std::max(maxX, rx);
                minY = std::min(minY, ry), maxY = std::max(maxY, ry);
            }
        bx = cx + minX - 2, by = cy + minY - 2, bw = maxX - minX + 4, bh = maxY - minY + 4;
    }

    RS_Surface *dst = t->target;
    const int64_t left = std::max<int64_t>(bx, 0), top = std::max<int64_t>(by, 0);
    const int64_t right = std::min<int64_t>(bx + bw, dst->width), bottom = std::min<int64_t>(by + bh, dst->height);
    const bool clipped = GW_getClipList() != nullptr;
    const uint8_t *plane = image->alphaPlane;
    const int64_t planeSize = pw * ph;
    for (int64_t ty = top; ty < bottom; ++ty) {
        uint32_t *row = dst->pixels + ty * int64_t(dst->stride);
        for (int64_t tx = left; tx < right; ++tx) {
            int64_t sx, sy;
            if (!rotated) {
                sx = tx - bx, sy = ty - by;
            } else {
                // Inverse rotation about the centre, from the target pixel's centre.
                const int64_t dX = (tx - cx) * 65536 + 32768, dY = (ty - cy) * 65536 + 32768;
                const int64_t ux = (dX * C + dY * S) >> 16, uy = (dY * C - dX * S) >> 16;
                sx = (ux + (int64_t(cx) - x) * 65536) >> 16;
                sy = (uy + (int64_t(cy) - y) * 65536) >> 16;
            }
            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
            if (clipped && !GW_isInClip(int32_t(tx), int32_t(ty))) continue;
            const int64_t px = stretch ? sx * pw / w : sx, py = stretch ? sy * ph / h : sy;
            const uint32_t s = src.pixels[py * src.stride + px];
            uint32_t colour = s & 0xffffff;
            int32_t alpha = 255;
            if (image->format == 3) {
                const int64_t at = py * pw + px;
                if (plane) {
                    if (at >= planeSize) continue;
                    alpha = plane[at];
                }
            } else if (image->format == 2) {
                alpha = int32_t(s >> 24);
                if (alpha != 0 && alpha != 255) colour = unpremultiply(s, uint32_t(alpha));
            } else if (colour == keyPixel) {
                continue;
            }
            if (alpha == 0) continue;
            row[tx] = alpha == 255 ? colour : blend(row[tx], colour, alpha);
        }
    }
    return 1;
}

int IMG_drawPlugin(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch) {
    if (w <= 0 || h <= 0) return 1;
    RS_State *t = GW_drawTarget();
    if (!t) return 0;
    if (!image || !image->external) return 0;
    const int32_t pw = image->external->width, ph = image->external->height;
    bool ok = false;
    while (GW_nextClipRect()) {
        if (stretch) {
            ok = IMG_extStretch(image, x, y, w, h, t) == 0;
            if (ok) continue;
        } else if (image->format != 0 && (w < pw || h < ph)) {
            // An alpha picture larger than its box: drawn onto a copy of the box, which goes back.
            const int32_t cw = std::min(w, pw), ch = std::min(h, ph);
            if (RS_Surface *box = RS_createSurface(cw, ch)) {
                RS_State bs;
                RS_initState(&bs, box);
                RS_copy(&bs, 0, 0, cw, ch, t->target, x, y);
                ok = IMG_extDraw(image, 0, 0, &bs) == 0;
                if (ok) RS_copy(t, x, y, cw, ch, box, 0, 0);
                RS_freeSurface(box);
                if (ok) continue;
            }
        } else if (image->format == 0) {
            ok = IMG_extDrawBlt(image, 0, 0, t, x, y, w, h) == 0;
            if (ok) continue;
        }
        ok = IMG_extDraw(image, x, y, t) == 0;
    }
    return ok ? 1 : 0;
}
