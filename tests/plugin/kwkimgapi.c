/* An image plug-in for the tests: it paints every picture it is asked to draw in one marker
 * colour, so that a test can see whose drawing reached the view. */
#include "graphics/image_plugin.h"

#define MARKER 0x00FF00FFu /* magenta, 0x00RRGGBB */

static void paint(IMG_PluginTarget *t, int x, int y, int w, int h) {
    int left = x > t->clipLeft ? x : t->clipLeft, top = y > t->clipTop ? y : t->clipTop;
    int right = x + w < t->clipRight ? x + w : t->clipRight, bottom = y + h < t->clipBottom ? y + h : t->clipBottom;
    for (int row = top; row < bottom; ++row)
        for (int col = left; col < right; ++col)
            t->pixels[(long)row * t->stride + col] = MARKER | (t->keepAlpha ? 0xFF000000u : 0);
}

int init(void) { return 7; }
int getLibVersion(void) { return 3; }
int draw(const IMG_External *image, int x, int y, IMG_PluginTarget *target) {
    paint(target, x, y, image->width, image->height);
    return 0;
}
int drawBlt(const IMG_External *image, int sx, int sy, IMG_PluginTarget *target, int x, int y, int w, int h) {
    (void)image, (void)sx, (void)sy;
    paint(target, x, y, w, h);
    return 0;
}
int stretch(const IMG_External *image, int x, int y, int w, int h, IMG_PluginTarget *target) {
    (void)image;
    paint(target, x, y, w, h);
    return 0;
}
int release(IMG_External *image) {
    (void)image;
    return 0;
}
