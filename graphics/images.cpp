#include "graphics/images.h"

#include <cstdlib>
#include <cstring>

#include "foundation/platform_time.h"
#include "graphics/view.h"
#include "port/raster/raster.h"

namespace {
// Bytes a picture costs in the cache: 32-bit pixels, its name and the record's overhead.
int32_t sizeEstimate(const char *name, int32_t w, int32_t h) {
    int64_t bytes = int64_t(w > 0 ? w : 0) * int64_t(h > 0 ? h : 0) * 4 + int64_t(name ? std::strlen(name) : 0) + 169;
    return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}
} // namespace

GW_Image *IMG_new(const char *name, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto *image = static_cast<GW_Image *>(std::calloc(1, sizeof(GW_Image)));
    if (!image) return nullptr;
    image->name = strdup(name ? name : "");
    if (!image->name) {
        std::free(image);
        return nullptr;
    }
    image->x = x;
    image->y = y;
    image->sizeEstimate = sizeEstimate(name, w, h);
    image->created = SYS_tickCount();
    image->transparentColour = 0xffffffffu;
    return image;
}

GW_Image *IMG_ofObject(GW_PictureRef *picture, int32_t w, int32_t h) {
    if (!picture) return nullptr;
    if (!picture->image) picture->image = IMG_new(picture->name, picture->x, picture->y, w, h);
    GW_Image *image = picture->image;
    if (!image) return nullptr;
    if (picture->transparent) image->transparentColour = picture->transparentColour;
    if (image->bitmap && (image->width != w || image->height != h)) {
        RS_freeSurface(image->bitmap);
        image->bitmap = nullptr;
    }
    image->width = w;
    image->height = h;
    return image;
}

void IMG_free(GW_Image *image, int32_t whole) {
    if (!image) return;
    RS_freeSurface(image->bitmap);
    std::free(image->alphaPlane);
    if (whole) {
        std::free(image->name);
        std::free(image);
        return;
    }
    char *name = image->name;
    *image = GW_Image{};
    image->name = name;
    image->transparentColour = 0xffffffffu;
    image->retries = 1;
}

void IMG_beginObjectDraw(GW_PictureRef *picture) {
    if (picture) GW_beginBitmapDraw(picture->image);
}

void IMG_endObjectDraw(GW_PictureRef *picture) {
    if (picture) GW_endBitmapDraw(picture->image, 0);
}

void IMG_clear(GW_Image *image, uint32_t colour) {
    if (!image || !image->bitmap) return;
    RS_Surface *s = image->bitmap;
    const uint32_t pixel = RS_toPixel(colour);
    for (int32_t row = 0; row < s->height; ++row)
        for (int32_t col = 0; col < s->width; ++col) s->pixels[size_t(row) * size_t(s->stride) + size_t(col)] = pixel;
}

// Not built yet: the cache never asks to be trimmed until the image cache lands.
int IMG_takeTrimRequest() { return 0; }
// Not built yet: an empty cache until the image cache lands.
int IMG_cacheHoldsSeveral() { return 0; }
// Not built yet: nothing to free until the image cache lands.
void IMG_clearCache() {}
// Not built yet: no picture can be drawn until the image cache lands.
int IMG_drawFile(const char *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
// Not built yet: there is no cache to take a picture out of until the image cache lands.
int IMG_cacheRemove(const char *) { return 0; }
// Not built yet: pictures are not drawn, so there is no transparent colour to override.
void IMG_setTransparentOverride(uint32_t) {}
// Not built yet: no picture is measured until the image cache lands.
int IMG_measure(const char *, int16_t *) { return 0; }
// Not built yet: painters' pictures are drawn once the image cache lands.
int DR_drawImage(const char *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double) { return 0; }
int DR_drawImageSimple(const char *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
