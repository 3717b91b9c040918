/* The image plug-in "kwkimgapi": an optional shared library, libkwkimgapi.so, taken only from
 * the folder of the running program. When it is there, its exports draw and release the
 * pictures that the system picture loader made (PNG files while the own PNG decoder is off),
 * in place of the engine's own drawing of them. Plain C, so that a plug-in can be written in
 * any language that speaks it.
 *
 * Exports the engine looks up (each optional except "init"; drawing calls return 0 on
 * success, anything else makes the engine fall back to its own drawing):
 *   int init(void);                          called once at start, its result is logged
 *   int getLibVersion(void);                 called once, logged
 *   int draw(const IMG_External *image, int x, int y, IMG_PluginTarget *target);
 *   int drawBlt(const IMG_External *image, int sx, int sy, IMG_PluginTarget *target,
 *               int x, int y, int w, int h);  copy w x h from (sx, sy), no blending
 *   int stretch(const IMG_External *image, int x, int y, int w, int h, IMG_PluginTarget *target);
 *   int release(IMG_External *image);        the picture is about to be freed by the engine
 *   load, getWidth, getHeight                looked up, never called
 */
#ifndef QP_IMAGE_PLUGIN_H
#define QP_IMAGE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A picture of the system loader. The engine owns and frees it; a plug-in only reads it. */
typedef struct IMG_External {
    int32_t version;       /* 1 */
    int32_t width, height; /* pixels */
    int32_t bitsPerPixel;  /* 32: pixels carry premultiplied alpha; 24: opaque (alpha 0xff) */
    int32_t stride;        /* pixels per row */
    uint32_t *pixels;      /* 0xAARRGGBB, colours premultiplied by alpha, top row first */
} IMG_External;

/* Where a plug-in draws: the engine's view or one of its own off-screen surfaces. */
typedef struct IMG_PluginTarget {
    int32_t version;        /* 1 */
    int32_t width, height;  /* pixels */
    int32_t stride;         /* pixels per row */
    uint32_t *pixels;       /* 0x00RRGGBB, top row first */
    int32_t clipLeft, clipTop, clipRight, clipBottom; /* right and bottom exclusive: draw only inside */
    int32_t keepAlpha;      /* 1: an off-screen surface whose top byte receives the blended alpha
                               (source alpha + destination alpha x (255 - source alpha) / 255);
                               0: the top byte stays 0 */
} IMG_PluginTarget;

#ifdef __cplusplus
}
#endif

#endif
