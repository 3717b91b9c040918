// Drawing 10,000 short labels per frame (a dense operator screen), with our
// FreeType text layer and, in the same run, with cairo using the same font
// file at the same pixel size.
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "port/text/text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef QP_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

constexpr int kW = 1920, kH = 1080, kLabels = 10000;
constexpr int kCell = 15; // Arial 12 as pages name it: cell height 15 px

std::vector<std::string> makeLabels() {
    std::vector<std::string> labels;
    labels.reserve(kLabels);
    char buf[32];
    for (int i = 0; i < kLabels; ++i) {
        std::snprintf(buf, sizeof buf, i % 3 ? "T%04d %d.%d" : "Pump %d", i, i % 97, i % 10);
        labels.emplace_back(buf);
    }
    return labels;
}

void BM_LabelsQuillpane(benchmark::State &state) {
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH, 0xFFFFFF);
    TXT_Pixels dst{px.data(), kW, kH, kW * 4};
    TXT_Face *face = TXT_getFace("Arial", 0, kCell);
    const auto labels = makeLabels();
    const TXT_Rect clip{0, 0, kW, kH};
    for (auto _ : state) {
        for (int i = 0; i < kLabels; ++i) {
            const TXT_Rect box{(i % 20) * 96, (i / 20) % 72 * 15, 94, kCell};
            TXT_drawLine(&dst, &clip, face, labels[i], box, 0, 0x000000, nullptr);
        }
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["labels/s"] = benchmark::Counter(static_cast<double>(kLabels) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LabelsQuillpane)->Unit(benchmark::kMillisecond);

// The same labels through the engine's text primitive: font selection, the
// clip iteration and the view's surface on top of the text layer.
void BM_LabelsEngine(benchmark::State &state) {
    DR_setBackgroundColor(0xFFFFFF);
    DR_setTeqSize(kW, kH);
    GW_checkViewSize();
    DR_selectFont(FC_getFont("Arial", 0, kCell - 3));
    const auto labels = makeLabels();
    for (auto _ : state) {
        for (int i = 0; i < kLabels; ++i)
            DR_drawText(labels[i].c_str(), (i % 20) * 96, (i / 20) % 72 * 15, 93, kCell - 1, 0, 0x000000);
        benchmark::DoNotOptimize(GW_getPixel(0, 0));
    }
    state.counters["labels/s"] = benchmark::Counter(static_cast<double>(kLabels) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LabelsEngine)->Unit(benchmark::kMillisecond);

#ifdef QP_HAVE_CAIRO
void BM_LabelsCairo(benchmark::State &state) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // The em size that makes Liberation Sans' Windows ascent + descent
    // (2288 of 2048 units) span the 15-pixel cell, as our layer sizes it.
    cairo_set_font_size(cr, kCell * 2048.0 / 2288.0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const auto labels = makeLabels();
    const double ascent = kCell * 1854.0 / 2288.0;
    for (auto _ : state) {
        for (int i = 0; i < kLabels; ++i) {
            const int x = (i % 20) * 96, y = (i / 20) % 72 * 15;
            // The same clipped box per label as our layer honours.
            cairo_save(cr);
            cairo_rectangle(cr, x, y, 94, kCell);
            cairo_clip(cr);
            cairo_move_to(cr, x, y + ascent);
            cairo_show_text(cr, labels[i].c_str());
            cairo_restore(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    state.counters["labels/s"] = benchmark::Counter(static_cast<double>(kLabels) * state.iterations(), benchmark::Counter::kIsRate);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_LabelsCairo)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
