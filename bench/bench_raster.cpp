// The raster layer against cairo (pixman) drawing the same shapes on a
// same-size RGB24 image surface: full-view fill, 10,000 small rectangles,
// 10,000 one-pixel lines, a full-view alpha blend (fill and blend with each set of row
// kernels), and the publish-plus-paint copy of a 1920 x 1080 frame.
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "port/raster/raster.h"
#include "qplib.h"

#include "cairo_view.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Times this raster layer and cairo on equal work, in pairs of benchmark functions that report the
// same byte or item counts, so their rates can be compared directly. Both sides draw from one
// shared set of random shapes with equivalent colours. The kernel choice made by RS_useSpans is
// global to the process: a benchmark that pins a kernel puts RS_SPANS_BEST back before it returns,
// and the line benchmark, which pins nothing, relies on that. Surfaces and shapes are set up
// before the timed loops.
constexpr int kW = 1920, kH = 1080, kCount = 10000;

// The fixed seed gives the same shapes on each run of a build, so results can be compared from run
// to run. lineA[i] and lineB[i] are the two ends of line i, so both vectors must grow together.
struct Shapes {
    std::vector<RS_Rect> rects;
    std::vector<RS_Point> lineA, lineB;
    Shapes() {
        std::mt19937 rng(42);
        // The margins of 40 keep the rectangles inside the view: a left edge of at most 1880 plus
        // a width of at most 24 ends at 1904.
        std::uniform_int_distribution<int> x(0, kW - 40), y(0, kH - 40), d(-20, 20), s(4, 24);
        for (int i = 0; i < kCount; ++i) {
            int rx = x(rng), ry = y(rng);
            // A braced list is evaluated left to right, so the order in which numbers are drawn
            // from rng is fixed. Reordering the draws changes the whole set.
            rects.push_back({rx, ry, rx + s(rng), ry + s(rng)});
            int lx = x(rng) + 20, ly = y(rng) + 20;
            lineA.push_back({lx, ly});
            lineB.push_back({lx + d(rng), ly + d(rng)});
        }
    }
};
const Shapes &shapes() {
    // Built on the first call and then shared; callers fetch it before their timed loop, so the
    // random generation is not measured.
    static Shapes s;
    return s;
}

struct Ours {
    // Declared before st because members are initialised in order and the constructor body hands s
    // to RS_initState.
    RS_Surface *s = RS_createSurface(kW, kH);
    RS_State st{};
    Ours() { RS_initState(&st, s); }
    ~Ours() { RS_freeSurface(s); }
    // The destructor frees the surface, so a copy would free it a second time.
    Ours(const Ours &) = delete;
    Ours &operator=(const Ours &) = delete;
};

struct Cairo : CairoView {
    Cairo() : CairoView(kW, kH) {}
};

// The argument pins the row kernels: 0 plain C++, 1 SSE2, 2 AVX2 (when the processor has it).
void pinSpans(benchmark::State &state) {
    // RS_useSpans returns the kernels now in force; a value other than the one asked for means
    // they are unavailable. SkipWithError does not return from the benchmark: its loop then runs
    // zero times and the code after it still restores the best kernels.
    if (RS_useSpans(static_cast<int>(state.range(0))) != state.range(0)) state.SkipWithError("no such kernels here");
}

void BM_FillView_Raster(benchmark::State &state) {
    pinSpans(state);
    Ours o;
    uint32_t c = 0;
    // The colour changes on every pass, and the mask keeps it within 24 bits.
    for (auto _ : state) RS_fillRect(&o.st, {0, 0, kW, kH}, ++c & 0xffffff);
    // One pass covers 1920 x 1080 x 4 = 8,294,400 bytes. The 64-bit iteration count comes first,
    // so the whole product is computed in 64 bits.
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
    RS_useSpans(RS_SPANS_BEST);
}
void BM_FillView_Cairo(benchmark::State &state) {
    Cairo c;
    int i = 0;
    for (auto _ : state) {
        cairo_set_source_rgb(c.cr, (++i & 255) / 255.0, 0.5, 0.25);
        cairo_rectangle(c.cr, 0, 0, kW, kH);
        cairo_fill(c.cr);
    }
    cairo_surface_flush(c.s);
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

void BM_SmallRects_Raster(benchmark::State &state) {
    pinSpans(state);
    Ours o;
    const auto &sh = shapes();
    // The unsigned multiplication wraps and scatters neighbouring indices over the colour range: i
    // = 1 gives 0x9E3779B1, masked to 0x3779B1.
    for (auto _ : state)
        for (int i = 0; i < kCount; ++i) RS_fillRect(&o.st, sh.rects[i], static_cast<uint32_t>(i) * 2654435761u & 0xffffff);
    state.SetItemsProcessed(state.iterations() * kCount);
    RS_useSpans(RS_SPANS_BEST);
}
void BM_SmallRects_Cairo(benchmark::State &state) {
    Cairo c;
    const auto &sh = shapes();
    for (auto _ : state)
        for (int i = 0; i < kCount; ++i) {
            const RS_Rect &r = sh.rects[i];
            uint32_t col = static_cast<uint32_t>(i) * 2654435761u;
            // Red comes from the low byte, matching the raster layer's colour order: for i = 1
            // that is red 0xB1, green 0x79, blue 0x37.
            cairo_set_source_rgb(c.cr, (col & 255) / 255.0, ((col >> 8) & 255) / 255.0, ((col >> 16) & 255) / 255.0);
            cairo_rectangle(c.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            cairo_fill(c.cr);
        }
    cairo_surface_flush(c.s);
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Lines_Raster(benchmark::State &state) {
    Ours o;
    const auto &sh = shapes();
    // With red in the low byte, 0x00ffff is yellow, the same as the (1, 1, 0) set for cairo.
    o.st.pen = RS_Pen{0x00ffff, 1, RS_CAPS_ROUND, 0};
    for (auto _ : state)
        for (int i = 0; i < kCount; ++i) RS_line(&o.st, sh.lineA[i].x, sh.lineA[i].y, sh.lineB[i].x, sh.lineB[i].y);
    state.SetItemsProcessed(state.iterations() * kCount);
}
void BM_Lines_Cairo(benchmark::State &state) {
    Cairo c;
    const auto &sh = shapes();
    cairo_set_source_rgb(c.cr, 1, 1, 0);
    cairo_set_line_width(c.cr, 1);
    for (auto _ : state)
        for (int i = 0; i < kCount; ++i) {
            // Whole cairo coordinates lie on pixel corners; adding 0.5 moves both ends to pixel
            // centres, where a one-pixel line belongs.
            cairo_move_to(c.cr, sh.lineA[i].x + 0.5, sh.lineA[i].y + 0.5);
            cairo_line_to(c.cr, sh.lineB[i].x + 0.5, sh.lineB[i].y + 0.5);
            cairo_stroke(c.cr);
        }
    cairo_surface_flush(c.s);
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_AlphaBlendView_Raster(benchmark::State &state) {
    pinSpans(state);
    Ours o;
    for (auto _ : state) RS_blendRect(&o.st, {0, 0, kW, kH}, 0x3366cc, 128);
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
    RS_useSpans(RS_SPANS_BEST);
}
void BM_AlphaBlendView_Cairo(benchmark::State &state) {
    Cairo c;
    for (auto _ : state) {
        // The same colour as 0x3366cc with red lowest: 0xcc is 204 / 255 = 0.8, 0x66 is 0.4 and
        // 0x33 is 0.2.
        cairo_set_source_rgba(c.cr, 0.8, 0.4, 0.2, 128 / 255.0);
        cairo_rectangle(c.cr, 0, 0, kW, kH);
        cairo_fill(c.cr);
    }
    cairo_surface_flush(c.s);
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

// The engine's end of frame (publish into the shown bitmap, under the paint
// mutex) and the host's copy of it; cairo does the same two full-frame copies.
void BM_PublishAndPaint_View(benchmark::State &state) {
    // The size has to be set before GW_checkViewSize, which takes no arguments of its own.
    DR_setTeqSize(kW, kH);
    GW_checkViewSize();
    std::vector<uint32_t> hostPixels(static_cast<size_t>(kW) * kH);
    // The fourth field is the row length in bytes, hence kW * 4. The surface points into
    // hostPixels, which must outlive it.
    QPL_Surface host{1, kW, kH, kW * 4, hostPixels.data()};
    // One frame goes through before timing starts, so first-time work stays out of the result.
    GW_finishFrame();
    GW_paintView(&host);
    for (auto _ : state) {
        GW_finishFrame();
        benchmark::DoNotOptimize(GW_paintView(&host));
    }
    GDW_ClearAll();
    // The final factor counts both copies of a frame, 16,588,800 bytes per pass.
    state.SetBytesProcessed(state.iterations() * kW * kH * 4 * 2);
}
void BM_PublishAndPaint_Cairo(benchmark::State &state) {
    Cairo draw, shown, host;
    // SOURCE replaces the target's pixels; the default OVER operator would composite instead of
    // copy.
    cairo_set_operator(shown.cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_operator(host.cr, CAIRO_OPERATOR_SOURCE);
    for (auto _ : state) {
        cairo_surface_flush(draw.s);
        cairo_set_source_surface(shown.cr, draw.s, 0, 0);
        cairo_paint(shown.cr);
        cairo_surface_flush(shown.s);
        cairo_set_source_surface(host.cr, shown.s, 0, 0);
        cairo_paint(host.cr);
    }
    cairo_surface_flush(host.s);
    state.SetBytesProcessed(state.iterations() * kW * kH * 4 * 2);
}

} // namespace

// The argument given here is what pinSpans reads as state.range(0), so one function yields a
// separate result per kernel set.
BENCHMARK(BM_FillView_Raster)->Arg(RS_SPANS_SCALAR)->Arg(RS_SPANS_SSE2)->Arg(RS_SPANS_AVX2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillView_Cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallRects_Raster)->Arg(RS_SPANS_SCALAR)->Arg(RS_SPANS_SSE2)->Arg(RS_SPANS_AVX2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallRects_Cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lines_Raster)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lines_Cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlphaBlendView_Raster)->Arg(RS_SPANS_SCALAR)->Arg(RS_SPANS_SSE2)->Arg(RS_SPANS_AVX2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlphaBlendView_Cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishAndPaint_View)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishAndPaint_Cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
