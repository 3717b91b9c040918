// The loaders beside the engine's own decoders: the system picture loader (PNG through the
// image class's stand-in, JPEG and other files by content) and the optional image plug-in,
// whose exports draw and release the system loader's pictures when it is there.
#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "graphics/image_plugin.h"
#include "graphics/images.h"
#include "port/picture/picture.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The plug-in's exports, each null when missing.
struct Plugin {
    void *library = nullptr;
    int (*init)() = nullptr;
    int (*getLibVersion)() = nullptr;
    int (*draw)(const IMG_External *, int, int, IMG_PluginTarget *) = nullptr;
    int (*drawBlt)(const IMG_External *, int, int, IMG_PluginTarget *, int, int, int, int) = nullptr;
    int (*stretch)(const IMG_External *, int, int, int, int, IMG_PluginTarget *) = nullptr;
    int (*release)(IMG_External *) = nullptr;
    void *load = nullptr, *getWidth = nullptr, *getHeight = nullptr;
};
// A default-constructed value means no plug-in. The drawing functions below each test their own
// pointer, so a library that lacks one export still serves the others while the engine's blit does
// the missing job.
Plugin s_plugin;

constexpr const char *kPluginFile = "libkwkimgapi.so";
// A picture file is read whole; anything larger than this cannot hold a picture the engine
// accepts and is not read into memory.
constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;

template <class F> F symbol(void *library, const char *name) {
    return reinterpret_cast<F>(SYS_librarySymbol(library, name));
}

// Describes the surface behind hdc to the plug-in. The pixels are shared, not copied, so the
// plug-in writes straight into the engine's surface and the result must not be kept beyond the
// surface's life.
IMG_PluginTarget targetOf(RS_State *hdc, int32_t keepAlpha) {
    IMG_PluginTarget t{};
    RS_Surface *s = hdc->target;
    t.version = 1;
    t.width = s->width;
    t.height = s->height;
    t.stride = s->stride;
    t.pixels = s->pixels;
    t.clipLeft = 0, t.clipTop = 0, t.clipRight = s->width, t.clipBottom = s->height;
    // The state's clip is intersected with the surface: on a surface 800 wide, a clip from 700 to
    // 900 becomes 700 to 800.
    if (hdc->clipOn) {
        t.clipLeft = std::max(t.clipLeft, hdc->clip.left);
        t.clipTop = std::max(t.clipTop, hdc->clip.top);
        t.clipRight = std::min(t.clipRight, hdc->clip.right);
        t.clipBottom = std::min(t.clipBottom, hdc->clip.bottom);
    }
    t.keepAlpha = keepAlpha;
    return t;
}

// Division rounded to nearest: 127 gives 0 and 128 gives 1.
uint32_t div255(uint32_t v) { return (v + 127) / 255; }

// The engine's own drawing of an external picture: the source rectangle mapped onto the
// destination rectangle (nearest pixel, sampled at pixel centres), premultiplied alpha
// blended or copied, inside the surface and the state's clip rectangle.
void blit(const IMG_External *e, RS_State *hdc, int64_t dx, int64_t dy, int64_t dw, int64_t dh, int64_t sx,
          int64_t sy, int64_t sw, int64_t sh, bool blend, bool keepAlpha) {
    RS_Surface *s = hdc->target;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Only the visible part of the destination is walked. The sampling below still measures from
    // the uncut dx, dy, dw and dh, so clipping hides pixels without shifting or rescaling the
    // picture.
    int64_t l = std::max<int64_t>(dx, 0), t = std::max<int64_t>(dy, 0);
    int64_t r = std::min<int64_t>(dx + dw, s->width), b = std::min<int64_t>(dy + dh, s->height);
    if (hdc->clipOn) {
        l = std::max<int64_t>(l, hdc->clip.left), t = std::max<int64_t>(t, hdc->clip.top);
        r = std::min<int64_t>(r, hdc->clip.right), b = std::min<int64_t>(b, hdc->clip.bottom);
    }
    // Only 32-bit pictures carry alpha; others are copied as opaque even when blending was asked
    // for.
    blend = blend && e->bitsPerPixel == 32;
    for (int64_t y = t; y < b; ++y) {
        // Doubling both sides keeps the half-pixel centre in integers. With 2 source rows on 4
        // target rows, the targets 0 to 3 read rows 0, 0, 1, 1; at equal sizes each row maps to
        // itself.
        const int64_t py = sy + ((2 * (y - dy) + 1) * sh) / (2 * dh);
        // The source rectangle may reach past the picture, as IMG_extDrawBlt passes the box size
        // for it. Target pixels there stay as they are.
        if (py < 0 || py >= e->height) continue;
        uint32_t *row = s->pixels + y * int64_t(s->stride);
        const uint32_t *src = e->pixels + py * int64_t(e->stride);
        for (int64_t x = l; x < r; ++x) {
            const int64_t px = sx + ((2 * (x - dx) + 1) * sw) / (2 * dw);
            if (px < 0 || px >= e->width) continue;
            const uint32_t p = src[px];
            // A plain copy has no use for the picture's top byte: it becomes 255 when the caller
            // keeps alpha, so the pixel counts as opaque later, and 0 otherwise.
            if (!blend) {
                row[x] = (p & 0xffffff) | (keepAlpha ? 0xff000000u : 0);
                continue;
            }
            // The source is already multiplied by its alpha, so only the target is weighted. With
            // alpha 128, a source channel of 100 over 200 gives 100 + div255(200 x 127) = 200. The
            // cap at 255 stops a channel from spilling into its neighbour.
            const uint32_t sa = p >> 24, na = 255 - sa, d = row[x];
            if (sa == 0) continue;
            uint32_t out = 0;
            for (int shift = 0; shift <= 16; shift += 8)
                out |= std::min<uint32_t>(((p >> shift) & 0xff) + div255(((d >> shift) & 0xff) * na), 255) << shift;
            // The combined coverage cannot pass 255: over an opaque target it is sa + na, exactly
            // 255.
            if (keepAlpha) out |= (sa + div255((d >> 24) * na)) << 24;
            row[x] = out;
        }
    }
}

// Returns 0 on success, -1 without a picture and -2 without a target or when the plug-in reports
// failure. A plug-in failure is not followed by the engine's own blit.
int extDraw(GW_Image *image, int32_t x, int32_t y, RS_State *hdc, int32_t keepAlpha) {
    if (!image || !image->external) return -1;
    if (!hdc || !hdc->target) return -2;
    const IMG_External *e = image->external;
    if (s_plugin.draw) {
        IMG_PluginTarget t = targetOf(hdc, keepAlpha);
        return s_plugin.draw(e, x, y, &t) == 0 ? 0 : -2;
    }
    blit(e, hdc, x, y, e->width, e->height, 0, 0, e->width, e->height, true, keepAlpha != 0);
    return 0;
}

} // namespace

// ---- External pictures ----------------------------------------------------------------------

int IMG_extDraw(GW_Image *image, int32_t x, int32_t y, RS_State *hdc) { return extDraw(image, x, y, hdc, 0); }

int IMG_extDrawAlpha(GW_Image *image, int32_t x, int32_t y, RS_State *hdc) { return extDraw(image, x, y, hdc, 1); }

// Copies without blending or scaling: (sx, sy) is the picture pixel that lands on (x, y), and the
// source size equals the box size.
int IMG_extDrawBlt(GW_Image *image, int32_t sx, int32_t sy, RS_State *hdc, int32_t x, int32_t y, int32_t w,
                   int32_t h) {
    if (!image || !image->external) return -1;
    if (!hdc || !hdc->target) return -2;
    const IMG_External *e = image->external;
    if (s_plugin.drawBlt) {
        IMG_PluginTarget t = targetOf(hdc, 0);
        return s_plugin.drawBlt(e, sx, sy, &t, x, y, w, h) == 0 ? 0 : -2;
    }
    blit(e, hdc, x, y, w, h, sx, sy, w, h, false, false);
    return 0;
}

int IMG_extStretch(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, RS_State *hdc) {
    // An empty box counts as drawn, even before the picture is checked.
    if (w <= 0 || h <= 0) return 0;
    if (!image || !image->external) return -1;
    if (!hdc || !hdc->target) return -2;
    const IMG_External *e = image->external;
    if (s_plugin.stretch) {
        IMG_PluginTarget t = targetOf(hdc, 0);
        return s_plugin.stretch(e, x, y, w, h, &t) == 0 ? 0 : -2;
    }
    blit(e, hdc, x, y, w, h, 0, 0, e->width, e->height, true, false);
    return 0;
}

int IMG_extRelease(GW_Image *image) {
    if (!image || !image->external) return -1;
    IMG_External *e = image->external;
    // The plug-in hears of it first; the memory is the engine's and goes in any case.
    if (s_plugin.release) s_plugin.release(e);
    std::free(e->pixels);
    std::free(e);
    // Clearing the pointer makes a second call return -1 instead of freeing the same memory again.
    image->external = nullptr;
    return 0;
}

// ---- System picture loader ------------------------------------------------------------------------

int IMG_premultiplyAlpha(IMG_External *picture, int32_t rounding) {
    if (!picture) return -1;
    if (picture->bitsPerPixel != 32) return 0;
    for (int64_t y = 0; y < picture->height; ++y) {
        uint32_t *row = picture->pixels + y * int64_t(picture->stride);
        for (int64_t x = 0; x < picture->width; ++x) {
            const uint32_t p = row[x], a = p >> 24;
            // Opaque pixels are already in their premultiplied form.
            if (a == 255) continue;
            // With rounding 127, a channel of 200 at alpha 128 becomes (127 + 25600) / 255 = 100.
            // The step must run once per picture, since a second pass would darken translucent
            // pixels again.
            uint32_t out = a << 24;
            for (int shift = 0; shift <= 16; shift += 8)
                out |= ((uint32_t(rounding) + ((p >> shift) & 0xff) * a) / 255) << shift;
            row[x] = out;
        }
    }
    return 0;
}

// On failure the image is left untouched; an earlier external picture is released only once the
// new one is ready.
bool IMG_loadViaImageClass(GW_Image *image, const uint8_t *bytes, int64_t count) {
    if (!image || !bytes || count <= 0) return false;
    PIC_Image *pic = PIC_decodePng(bytes, size_t(count), IMG_sizeAllowed);
    if (!pic) return false;
    auto *e = static_cast<IMG_External *>(std::calloc(1, sizeof(IMG_External)));
    if (!e) {
        PIC_free(pic);
        return false;
    }
    *e = IMG_External{1, pic->width, pic->height, pic->bitsPerPixel, pic->width, pic->pixels};
    // The pixels now belong to e, so pic must let go of them before it is freed.
    pic->pixels = nullptr;
    PIC_free(pic);
    if (image->external) IMG_extRelease(image);
    image->external = e;
    IMG_premultiplyAlpha(e, 127);
    // Format 2 makes IMG_drawScaled read alpha from the top byte and undo the premultiplication,
    // so it may only be set after the call above.
    if (e->bitsPerPixel == 32) image->format = 2;
    image->width = e->width;
    image->height = e->height;
    return true;
}

// Success takes two routes. A PNG ends up in image->external and the function still returns null,
// so a caller must look there too; a JPEG comes back as a new surface for the caller to own, with
// the image's width and height not set here.
RS_Surface *IMG_loadFromMemory(GW_Image *image) {
    if (!image) return nullptr;
    image->transparentColour = IMG_NO_COLOUR;
    const RES_Handle h = RES_open(image->name, "rb");
    if (h < 0) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (int n; (n = RES_read(chunk, 1, sizeof chunk, h)) > 0;) {
        // Checked before the chunk is appended, so the buffer never grows past the limit.
        if (int64_t(bytes.size()) + n > kMaxFileBytes) {
            RES_close(h);
            return nullptr;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    RES_close(h);
    if (PIC_isPng(bytes.data(), bytes.size())) {
        IMG_loadViaImageClass(image, bytes.data(), int64_t(bytes.size()));
        return nullptr;
    }
    // GIF pictures belong to the GIF decoder.
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "GIF", 3) == 0) return nullptr;
    // Whatever is neither PNG nor GIF is tried as JPEG, whatever the file's name says.
    PIC_Image *pic = PIC_decodeJpeg(bytes.data(), bytes.size(), IMG_sizeAllowed);
    if (!pic) return nullptr;
    RS_Surface *bitmap = RS_createSurface(pic->width, pic->height);
    if (bitmap) {
        // The surface has its own stride while the decoded rows are packed at the picture's width,
        // so the pixels are copied one by one, dropping the top byte.
        for (int64_t y = 0; y < pic->height; ++y)
            for (int64_t x = 0; x < pic->width; ++x)
                bitmap->pixels[y * bitmap->stride + x] = pic->pixels[y * pic->width + x] & 0xffffff;
    }
    PIC_free(pic);
    return bitmap;
}

// ---- Image plug-in ---------------------------------------------------------------------------------

void IMG_loadPlugin() {
    // A second call while a library is loaded does nothing.
    if (s_plugin.library) return;
    char path[4096];
    const int folder = SYS_getProgramFolder(path, sizeof path);
    // folder is the length of the text in path, and the file name is appended directly to it. The
    // test leaves room for the closing null: the name has 15 characters, so a folder of 4080
    // passes and 4081 is refused.
    if (folder <= 0 || folder + int(std::strlen(kPluginFile)) >= int(sizeof path)) return;
    STR_copy(path + folder, kPluginFile, int(sizeof path) - folder);
    void *library = SYS_openLibrary(path);
    if (!library) {
        if ((QP_Settings.debug_level & 0xff) >= 2) {
            LOG_printStr(0, "Image plug-in %s not found\n", kPluginFile);
            LOG_printStr(0, " looked for %s\n", path);
            LOG_flush();
        }
        return;
    }
    LOG_printStr(0, "Image plug-in loaded: %s\n", path);
    // The exports are gathered in a local record and reach s_plugin only once init has been found
    // and called, so a rejected library leaves the engine on its own drawing.
    Plugin p;
    p.library = library;
    p.init = symbol<int (*)()>(library, "init");
    p.load = SYS_librarySymbol(library, "load");
    p.draw = symbol<decltype(p.draw)>(library, "draw");
    p.release = symbol<decltype(p.release)>(library, "release");
    p.getWidth = SYS_librarySymbol(library, "getWidth");
    p.getHeight = SYS_librarySymbol(library, "getHeight");
    p.getLibVersion = symbol<int (*)()>(library, "getLibVersion");
    p.stretch = symbol<decltype(p.stretch)>(library, "stretch");
    p.drawBlt = symbol<decltype(p.drawBlt)>(library, "drawBlt");
    if (p.init) {
        LOG_printInt(0, "KWKIMG init (%d)\n", p.init());
        if (p.getLibVersion) LOG_printInt(0, "KWKIMG Library Version: %d\n", p.getLibVersion());
        s_plugin = p;
    } else {
        LOG_printStr(0, "Invalid library (%s: no init)!\n", kPluginFile);
        SYS_closeLibrary(library);
    }
    LOG_flush();
}

// Returns 0 when nothing was loaded, otherwise the result of closing the library.
int IMG_unloadPlugin() {
    if (!s_plugin.library) return 0;
    const int closed = SYS_closeLibrary(s_plugin.library);
    // Resets the export pointers along with the handle, so later drawing goes to blit rather than
    // into unloaded code, and IMG_loadPlugin can load again.
    s_plugin = Plugin{};
    return closed;
}

// Tells that a library is loaded, not that a given export exists. The per-pixel drawing uses it to
// choose between reading the external pixels directly and having them drawn to a scratch surface
// first.
int IMG_pluginBound() { return s_plugin.library ? 1 : 0; }
