// The side-by-side peer of the drawing benchmarks: a cairo context on an RGB24 image surface
// of the view's size, without anti-aliasing (the engine's primitives draw aliased).
#pragma once

#include <cairo.h>

struct CairoView {
    cairo_surface_t *s;
    cairo_t *cr;
    CairoView(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(s)) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    }
    ~CairoView() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    CairoView(const CairoView &) = delete;
    CairoView &operator=(const CairoView &) = delete;
};
