// Image cache: picture records, the cache of them by name, loading by file extension, and
// the painters' picture calls with their alternatives.
#include "graphics/images.h"

#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/bmp.h"
#include "graphics/gif.h"
#include "graphics/image_plugin.h"
#include "graphics/jpeg.h"
#include "graphics/notices.h"
#include "graphics/png.h"
#include "graphics/rle.h"
#include "graphics/svg.h"
#include "graphics/view.h"
#include "graphics/xbm.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The cache: records by lower-case name. A record's order says which of several records
// of one name is the newest (the largest order); moving a record to the front of the cache
// gives it an order below every other.
struct Cache {
    std::unordered_map<std::string, std::vector<GW_Image *>> byName;
    int32_t count = 0;
    std::atomic<uint64_t> total{0}; // size estimates of the cached records; a host reads it on its thread
    int64_t newest = 0, oldest = 0;
    bool trim = false;
    uint32_t override = IMG_NO_COLOUR;
    // The sizes SVG files declare, by lower-case name: measured once, as pictures are decoded
    // once, since the painters ask for them at every draw.
    std::unordered_map<std::string, std::pair<int16_t, int16_t>> declared;
};
Cache s_cache;

std::string keyOf(const char *name) {
    std::string key(name ? name : "");
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Bytes a picture costs in the cache: 32-bit pixels, its name and the record's overhead.
int32_t sizeEstimate(const char *name, int32_t w, int32_t h) {
    const int64_t bytes = int64_t(std::max(w, 0)) * int64_t(std::max(h, 0)) * 4 +
                          int64_t(name ? std::strlen(name) : 0) + 169;
    return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

uint64_t cacheLimit() {
    const uint32_t limit = QP_Settings.img_mem_max;
    return limit == 0 ? 104857600u : limit;
}

// Adds a record's estimate to the total and asks for a trim when the total passed the limit.
void account(GW_Image *image) {
    s_cache.total += uint64_t(std::max(image->sizeEstimate, 0));
    if (QP_Settings.img_mem_max != 0xffffffffu && s_cache.total > cacheLimit()) s_cache.trim = true;
}

void unaccount(GW_Image *image) {
    const uint64_t e = uint64_t(std::max(image->sizeEstimate, 0));
    s_cache.total = s_cache.total > e ? s_cache.total - e : 0;
}

bool isSvg(const char *name) { return STR_endsWithNoCase(name, ".svg") != nullptr; }

bool tracePictures() {
    const unsigned flags = OEM_debugFlags();
    return (flags & 0x8000) || ((QP_Settings.debug_level & 0xff) >= 2 && !(flags & 0x400));
}

int httpStatus() { return GW_page()->lastHttpStatus(); }

int alwaysOn() { return 1; } // the RLE reader has no switch

int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Draws a loaded record as every later draw does: rotation and alpha planes through the
// per-pixel path, the system loader's pictures through their own drawing, the rest blitted.
void drawRecord(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                int32_t cy, double angle) {
    if ((angle != 0.0 || image->format == 3) && IMG_drawScaled(image, x, y, w, h, stretch, cx, cy, angle)) return;
    if (image->external && IMG_drawPlugin(image, x, y, w, h, stretch)) return;
    IMG_draw(image, x, y, w, h, stretch);
}

// A record that stands for a missing file: no pixels, no size.
void makeMissing(GW_Image *image) {
    RS_freeSurface(image->bitmap);
    image->bitmap = nullptr;
    std::free(image->alphaPlane);
    image->alphaPlane = nullptr;
    if (image->external) IMG_extRelease(image);
    image->width = image->height = 0;
    image->format = 0;
    image->sizeEstimate = 0;
}

// A picture that could not be loaded: its record (the one found in the cache, the one the loader
// made, or a new one) stands for the missing file and counts the try; after three tries, or at
// once when the server answered 404, it is settled and the file is asked for no more.
void noteMissing(GW_Image *found, GW_Image *made, const char *name, int32_t x, int32_t y) {
    GW_Image *image = found ? found : made ? made : IMG_new(name, x, y, 0, 0);
    if (!image) return;
    makeMissing(image);
    if (!found && !IMG_cacheAdd(image)) return; // "nocache" names are not kept
    if (++image->retries > 2 || httpStatus() == 404) image->retries = 0;
}

// The cached record that stands for a missing file of that name (or one waiting to be loaded
// again), or null.
GW_Image *missingRecord(const char *name) {
    auto it = s_cache.byName.find(keyOf(name));
    if (it == s_cache.byName.end()) return nullptr;
    for (GW_Image *image : it->second)
        if (image->width == 0 && image->height == 0) return image;
    return nullptr;
}

// The size an SVG file declares, read once per name while the cache holds. A file that cannot
// be measured is a missing picture: measuring and drawing share its three tries.
int measureSvg(const char *name, int16_t *size) {
    const std::string key = keyOf(name);
    if (auto it = s_cache.declared.find(key); it != s_cache.declared.end()) {
        size[0] = it->second.first;
        size[1] = it->second.second;
        return 1;
    }
    GW_Image *missing = missingRecord(name);
    if (missing && missing->retries == 0) return 0;
    GW_page()->clearHttpStatus();
    int16_t w = 0, h = 0;
    if (!SVG_measure(name, &w, &h)) {
        noteMissing(missing, nullptr, name, 0, 0);
        return 0;
    }
    if (!STR_startsWithNoCase("nocache", name)) s_cache.declared[key] = {w, h};
    size[0] = w;
    size[1] = h;
    return 1;
}

// The first alternative of "a|b" copied into out (cut at a character), b returned; null
// without '|'.
const char *splitAlternatives(const char *name, char *out, int size) {
    const char *bar = std::strchr(name, '|');
    if (!bar) return nullptr;
    const int len = static_cast<int>(bar - name);
    STR_copyUtf8(out, std::string(name, size_t(len)).c_str(), size);
    return bar + 1;
}

} // namespace

// ---- Records ---------------------------------------------------------------------------

bool IMG_sizeAllowed(int64_t w, int64_t h) {
    if (w < 1 || h < 1 || w > IMG_MAX_SIDE || h > IMG_MAX_SIDE) return false;
    if (QP_Settings.img_mem_max == 0xffffffffu) return true;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    if (bytes <= cacheLimit()) return true;
    char line[160];
    std::snprintf(line, sizeof line, "Picture of %lld x %lld refused: its %llu bytes exceed the picture memory (img_mem_max %llu)",
                  static_cast<long long>(w), static_cast<long long>(h), static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(cacheLimit()));
    LOG_error(0, "%s\n", line);
    return false;
}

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
    image->transparentColour = IMG_NO_COLOUR;
    return image;
}

GW_Image *IMG_ofObject(GW_PictureRef *picture, int32_t w, int32_t h) {
    if (!picture || !IMG_sizeAllowed(w, h)) return nullptr;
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
    // The decoder's pixels have a place even before the view exists.
    if (!image->bitmap) image->bitmap = RS_createSurface(w, h);
    return image;
}

void IMG_free(GW_Image *image, int32_t whole) {
    if (!image) return;
    RS_freeSurface(image->bitmap);
    std::free(image->alphaPlane);
    if (image->external) IMG_extRelease(image);
    if (whole) {
        std::free(image->name);
        std::free(image);
        return;
    }
    if (image->order != 0) unaccount(image);
    char *name = image->name;
    const int64_t order = image->order;
    *image = GW_Image{};
    image->name = name;
    image->order = order;
    image->transparentColour = IMG_NO_COLOUR;
    image->retries = 1;
}

void IMG_freeWhole(GW_Image *image) { IMG_free(image, 1); }

void IMG_deleteBitmap(GW_Image *image) {
    if (!image) return;
    RS_freeSurface(image->bitmap);
    image->bitmap = nullptr;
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
        std::fill_n(s->pixels + size_t(row) * size_t(s->stride), size_t(s->width), pixel);
}

// ---- Cache -----------------------------------------------------------------------------

void IMG_newList() {
    s_cache.byName.clear();
    s_cache.declared.clear();
    s_cache.count = 0;
    s_cache.total = 0;
}

void IMG_clearCache() {
    const int32_t freed = s_cache.count;
    const uint64_t total = s_cache.total;
    for (auto &[key, records] : s_cache.byName)
        for (GW_Image *image : records) IMG_free(image, 1);
    IMG_newList();
    if (freed > 0 && ((QP_Settings.debug_level & 0xff) > 0 || (OEM_debugFlags() & 0x8000))) {
        LOG_printInt(0, "Clear %d images from cache", freed);
        LOG_printInt(0, " (%u KB)\n", static_cast<int>(total / 1024));
    }
}

GW_Image *IMG_cacheFind(int32_t w, int32_t h, const char *name) {
    if (!name) return nullptr;
    auto it = s_cache.byName.find(keyOf(name));
    if (it == s_cache.byName.end()) return nullptr;
    std::vector<GW_Image *> &records = it->second;
    // Oldest first, so that the search runs from the newest backward.
    std::sort(records.begin(), records.end(), [](const GW_Image *a, const GW_Image *b) { return a->order < b->order; });
    // The pictures a new page uses move to the end of the cache.
    if (GW_page()->isFirstRedraw())
        for (GW_Image *image : records) image->order = ++s_cache.newest;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        GW_Image *image = *r;
        if (w != 0 && image->width != 0 && image->width != w) continue;
        if (h != 0 && image->height != 0 && image->height != h) continue;
        return image;
    }
    return nullptr;
}

int IMG_cacheAdd(GW_Image *image) {
    if (!image) return 0;
    if (STR_startsWithNoCase("nocache", image->name)) {
        IMG_free(image, 1);
        return 0;
    }
    account(image);
    image->order = ++s_cache.newest;
    s_cache.byName[keyOf(image->name)].push_back(image);
    ++s_cache.count;
    GW_statCountImage();
    return 1;
}

int IMG_cacheRemove(const char *name) {
    if (name) s_cache.declared.erase(keyOf(name)); // the file may have changed: measured anew too
    GW_Image *image = IMG_cacheFind(0, 0, name);
    if (!image) return 0;
    image->order = --s_cache.oldest;
    IMG_free(image, 0);
    return 1;
}

int IMG_takeTrimRequest() {
    const bool trim = s_cache.trim;
    s_cache.trim = false;
    return trim ? 1 : 0;
}

int IMG_cacheHoldsSeveral() { return s_cache.count > 1 ? 1 : 0; }

uint64_t IMG_cacheTotal() { return s_cache.total; }

void IMG_setTransparentOverride(uint32_t colour) { s_cache.override = colour; }

uint32_t IMG_transparentOverride() { return s_cache.override; }

// ---- Loading and drawing by name ----------------------------------------------------------

int IMG_drawFile(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                 int32_t cy, double angle) {
    if (!name) return 0;
    GW_page()->clearHttpStatus();
    // An SVG is rendered for one size; other pictures are cached once whatever their size.
    const bool svg = isSvg(name);
    GW_Image *found = IMG_cacheFind(svg ? w : 0, svg ? h : 0, name);
    if (found && found->retries == 0) {
        if (found->width == 0 || found->height == 0) return 0; // known to be missing
        if (w < 1 || h < 1) return 1;
        drawRecord(found, x, y, w, h, stretch, cx, cy, angle);
        return 1;
    }
    GW_PictureRef picture{};
    picture.name = name;
    picture.x = clamp16(x);
    picture.y = clamp16(y);
    picture.width = clamp16(w);
    picture.height = clamp16(h);
    picture.transparentColour = IMG_NO_COLOUR;
    picture.image = found;
    if (STR_endsWithNoCase(name, ".bmp")) GW_page()->fetchPicture(name);
    const int result = IMG_loadFile(&picture, stretch, cx, cy, angle);
    if (result == 1) {
        GW_Image *image = picture.image;
        if (image && image->retries >= 1) {
            // A record waiting in the cache: it holds a picture again.
            image->retries = 0;
            image->sizeEstimate = sizeEstimate(image->name, image->width, image->height);
            account(image);
        } else if (image) {
            IMG_cacheAdd(image);
        }
        return 1;
    }
    LOG_printStr(0, " Image file not found [%s]\n", name);
    noteMissing(found, picture.image, name, x, y);
    return 0;
}

int IMG_loadFile(GW_PictureRef *picture, int32_t stretch, int32_t cx, int32_t cy, double angle) {
    if (!picture || !picture->name) return 0;
    const char *name = picture->name;
    // Decoders write the picture's size into the reference: the target is kept here.
    const int32_t x = picture->x, y = picture->y, w = picture->width, h = picture->height;
    GW_page()->clearHttpStatus();
    if (tracePictures()) LOG_printStr(0, "Open Img File: %s\n", name);
    auto drawn = [&]() {
        drawRecord(picture->image, x, y, w, h, stretch, cx, cy, angle);
        return 1;
    };
    // One of the own decoders: drawn on success; a 404 ends the load, any other failure
    // leaves the file to the system loader.
    auto decoded = [&](int32_t (*decoder)(GW_PictureRef *)) {
        const int32_t r = decoder(picture);
        if (r == 0 && picture->image && picture->image->width > 0) return 1;
        return httpStatus() == 404 ? 0 : -1;
    };
    if (isSvg(name) && QP_Settings.svg_enabled > 0) {
        const int32_t r = SVG_load(picture);
        if (r == 0 && picture->image) {
            IMG_drawScaled(picture->image, x, y, w, h, stretch, cx, cy, angle);
            return 1;
        }
        if (r == -1 || httpStatus() == 404) return 0;
    }
    struct Decoder {
        const char *extension;
        int (*enabled)();
        int32_t (*load)(GW_PictureRef *);
    };
    static const Decoder decoders[] = {
        {".bmp", OEM_bmpEnabled, BMP_load}, {".gif", OEM_gifEnabled, GIF_load},
        {".jpg", OEM_jpgEnabled, JPEG_load}, {".jpeg", OEM_jpgEnabled, JPEG_load},
        {".rle", alwaysOn, RLE_load},          {".png", OEM_pngEnabled, PNG_load},
    };
    for (const Decoder &d : decoders) {
        if (!STR_endsWithNoCase(name, d.extension) || !d.enabled()) continue;
        const int r = decoded(d.load);
        if (r == 1) return drawn();
        if (r == 0) return 0;
        break;
    }
    // The system picture loader takes every other file, and those the own decoders refused.
    if (!picture->image) picture->image = IMG_new(name, picture->x, picture->y, w, h);
    GW_Image *image = picture->image;
    if (!image) return 0;
    if (RS_Surface *bitmap = IMG_loadFromMemory(image)) {
        RS_freeSurface(image->bitmap);
        image->bitmap = bitmap;
        image->width = bitmap->width;
        image->height = bitmap->height;
        image->format = 0;
        image->sizeEstimate = sizeEstimate(name, image->width, image->height);
        return drawn();
    }
    if (httpStatus() == 404) return 0;
    if (image->external) {
        // What a refusing decoder may have left behind is not the picture.
        RS_freeSurface(image->bitmap);
        image->bitmap = nullptr;
        std::free(image->alphaPlane);
        image->alphaPlane = nullptr;
        image->sizeEstimate = sizeEstimate(name, image->width, image->height);
        return drawn();
    }
    if (STR_endsWithNoCase(name, ".gif") && OEM_gifEnabled() && decoded(GIF_load) == 1) return drawn();
    return 0;
}

int IMG_getSize(const char *name, int16_t *size) {
    if (!name || !size || !name[0]) return 0;
    char first[60];
    if (const char *second = splitAlternatives(name, first, sizeof first))
        name = QP_Settings.svg_enabled > 1 && isSvg(first) ? first : second;
    GW_Image *image = IMG_cacheFind(0, 0, name);
    if (!image || image->retries != 0) {
        if (isSvg(name) && QP_Settings.svg_enabled > 0) return measureSvg(name, size);
        ERR_suppress(1);
        IMG_drawFile(name, 0, 0, 0, 0, 0, 0, 0, 0.0);
        ERR_suppress(0);
        image = IMG_cacheFind(0, 0, name);
    }
    if (!image || image->width <= 0 || image->height <= 0) return 0;
    size[0] = clamp16(image->width);
    size[1] = clamp16(image->height);
    return 1;
}

int IMG_measure(const char *name, int16_t *size) {
    if (!name || !name[0]) return 0;
    if (isSvg(name) && QP_Settings.svg_enabled > 0) return size ? measureSvg(name, size) : 0;
    return IMG_getSize(name, size);
}

int DR_drawImageFile(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                     int32_t cy, double angle) {
    if (XBM_draw(name, x, y) == 1) return 1;
    ERR_suppress(1);
    const int r = IMG_drawFile(name, x, y, w, h, stretch, cx, cy, angle);
    ERR_suppress(0);
    return r;
}

int DR_drawImage(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                 int32_t cy, double angle) {
    if (!name || !name[0] || w <= 0 || h <= 0) return 0;
    auto draw = [&](const char *file) { return DR_drawImageFile(file, x, y, w, h, stretch, cx, cy, angle) == 1; };
    char first[120];
    const char *second = splitAlternatives(name, first, sizeof first);
    if (!second) return draw(name) ? 1 : 0;
    char other[120];
    STR_copyUtf8(other, second, sizeof other);
    // An SVG first choice waits for the second unless SVG pictures are preferred.
    if (!(isSvg(first) && QP_Settings.svg_enabled <= 1) && draw(first)) return 1;
    if (draw(other)) return 1;
    return draw(first) ? 1 : 0;
}

int DR_drawImageSimple(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch) {
    return DR_drawImage(name, x, y, w, h, stretch, 0, 0, 0.0);
}
