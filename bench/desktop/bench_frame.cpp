// Publishing a frame into the desktop window's image and painting it (the copy under the paint
// lock, then cairo's paint of the main thread's copy), side by side with a plain cairo paint of
// an image of the same size: the ratio is what the window costs beyond drawing the picture.
#include "desktop/frame_publisher.h"
#include "graphics/view.h"
#include "engine/engine.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

namespace {

const int kSizes[][2] = {{800, 480}, {1280, 800}, {1920, 1080}};

// The engine's view of that size, as a page of that size makes it.
void makeView(int w, int h) {
    GDW_ClearAll();
    DR_setTeqSize(w, h);
    GW_checkViewSize();
}

void BM_PublishAndPaint(benchmark::State &state) {
    const int w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
    makeView(w, h);
    FP_bind(nullptr);
    cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(target);
    for (auto _ : state) {
        GW_finishFrame(); // publishes; the present hook copies into the window image
        FP_draw(cr, 0xFFFFFF);
    }
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    FP_unbind();
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_PublishAndPaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_CairoPaint(benchmark::State &state) {
    const int w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
    cairo_surface_t *source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(target);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
    }
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_CairoPaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
