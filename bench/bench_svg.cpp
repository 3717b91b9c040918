// SVG pictures and the vector canvas, side by side with their peers:
// - a set of 20 icons of 256 x 256 rendered by SVG_load and by librsvg called in the same process
//   (file to pixels on both sides), in alternating rounds; rsvg-convert (one process per icon,
//   its start-up measured on an empty file) is kept apart for reference;
// - every icon of Debian's Adwaita theme (adwaita-icon-theme) at 48 x 48 by both, compared
//   pixel by pixel: how many agree, the mean alpha difference, the time of each side, and the
//   icons furthest apart (printed);
// - a path of 1,000 segments filled by the canvas and by cairo, with the difference of
//   their coverage masks.
#include "foundation/heaps.h"
#include "graphics/canvas.h"
#include "graphics/images.h"
#include "graphics/svg.h"
#include "svg_compare.h"

#include <benchmark/benchmark.h>
#ifdef QP_HAVE_CAIRO
#include <cairo.h>
#endif
#ifdef QP_HAVE_RSVG
#include <librsvg/rsvg.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times SVG rendering and path filling against librsvg and cairo, and measures how far the results
// differ. The first request for the icons creates a temporary directory and writes the twenty
// files there; the icon benchmarks then share that list. Comparisons that need librsvg or cairo as
// libraries are compiled in when the matching macro is defined, while those using the rsvg-convert
// program check for it at run time and skip themselves without it. The canvas benchmarks take
// their path from starPoints, so both sides fill the same outline.
const std::string &iconDir() {
    static const std::string dir = [] {
        // mkdtemp replaces the X's in place, so the template has to be a writable array. If it
        // fails, the files go straight into /tmp.
        char tmpl[] = "/tmp/qp_bench_svg_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    return dir;
}

// Twenty icons in the style of operator screens: shapes, strokes and gradients.
std::vector<std::string> makeIcons() {
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i) {
        std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
                        "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#2060c0\"/>"
                        "<stop offset=\"1\" stop-color=\"#80c0ff\"/></linearGradient>"
                        "<radialGradient id=\"r\" gradientUnits=\"userSpaceOnUse\" cx=\"32\" cy=\"32\" r=\"20\">"
                        "<stop offset=\"0\" stop-color=\"white\"/><stop offset=\"1\" stop-color=\"#c04000\"/>"
                        "</radialGradient>";
        s += "<rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" fill=\"url(#g)\" stroke=\"#203040\" stroke-width=\"2\"/>";
        // The radius runs from 10 to 17, and with the rotation and line heights below it makes the
        // icons differ from one another.
        s += "<circle cx=\"32\" cy=\"32\" r=\"" + std::to_string(10 + i % 8) + "\" fill=\"url(#r)\"/>";
        // Steps of 18 degrees spread the twenty icons over the full turn, from 0 to 342.
        s += "<g transform=\"rotate(" + std::to_string(i * 18) + " 32 32)\"><path d=\"M32 8 L38 24 L56 24 L42 34 "
             "L48 52 L32 42 L16 52 L22 34 L8 24 L26 24 Z\" fill=\"#ffd000\" fill-opacity=\"0.7\" stroke=\"black\"/></g>";
        for (int k = 0; k < 6; ++k)
            s += "<line x1=\"" + std::to_string(6 + k * 9) + "\" y1=\"58\" x2=\"" + std::to_string(10 + k * 9) +
                 "\" y2=\"" + std::to_string(48 - (i * 7 + k * 5) % 30) + "\" stroke=\"#008040\" stroke-width=\"2\"/>";
        s += "</svg>";
        const std::string name = iconDir() + "/icon" + std::to_string(i) + ".svg";
        if (FILE *f = std::fopen(name.c_str(), "wb")) {
            std::fwrite(s.data(), 1, s.size(), f);
            std::fclose(f);
        }
        files.push_back(name);
    }
    return files;
}

const std::vector<std::string> &icons() {
    // Written once per process; the names stay valid until exit, which the picture.name pointers
    // taken from them depend on.
    static const std::vector<std::string> files = makeIcons();
    return files;
}

void BM_SvgIcons(benchmark::State &state) {
    for (auto _ : state) {
        for (const std::string &name : icons()) {
            // Starts zeroed, then gets the name and the wanted size. SVG_load returns 0 on success
            // and leaves the result in picture.image, which is released on every pass so that
            // memory does not grow.
            GW_PictureRef picture{};
            picture.name = name.c_str();
            picture.width = 256;
            picture.height = 256;
            if (SVG_load(&picture) != 0) state.SkipWithError("load failed");
            IMG_free(picture.image, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_SvgIcons)->Unit(benchmark::kMillisecond);

#ifdef QP_HAVE_RSVG
// The 20 icons by SVG_load and by librsvg (file read, parsed and drawn into a 256 x 256 image
// surface), rounds alternating; medians of the rounds' CPU times.
double cpuMs() {
    // The process clock counts CPU time of all threads and leaves out time spent waiting. Seconds
    // and nanoseconds are both brought to milliseconds.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Does the same work per icon as oursIcons, from file to pixels, and stops at the first icon that
// fails.
bool rsvgIcons() {
    for (const std::string &name : icons()) {
        RsvgHandle *h = rsvg_handle_new_from_file(name.c_str(), nullptr);
        if (!h) return false;
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
        cairo_t *cr = cairo_create(s);
        // The document is scaled to fit this viewport, so the 64-unit icons are drawn at four
        // times their size.
        const RsvgRectangle viewport{0, 0, 256, 256};
        // The result is kept and tested after the releases below, so a failed render does not leak
        // the surface, context or handle.
        const bool ok = rsvg_handle_render_document(h, cr, &viewport, nullptr);
        cairo_surface_flush(s);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s)[0]);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        g_object_unref(h);
        if (!ok) return false;
    }
    return true;
}

// The counterpart of rsvgIcons, with reading, parsing, drawing and release all inside the measured
// call.
bool oursIcons() {
    for (const std::string &name : icons()) {
        GW_PictureRef picture{};
        picture.name = name.c_str();
        picture.width = 256;
        picture.height = 256;
        if (SVG_load(&picture) != 0) return false;
        IMG_free(picture.image, 1);
    }
    return true;
}

void BM_SvgIconsBesideLibrsvg(benchmark::State &state) {
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        oursIcons(), rsvgIcons(); // warm: files cached, fonts and tables made
        // Alternating the two sides within a round lets slow changes in machine speed fall on both
        // alike.
        for (int round = 0; round < 15; ++round) {
            double t = cpuMs();
            if (!oursIcons()) state.SkipWithError("SVG_load failed");
            ours.push_back(cpuMs() - t);
            t = cpuMs();
            if (!rsvgIcons()) state.SkipWithError("librsvg failed");
            theirs.push_back(cpuMs() - t);
        }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // With 15 rounds the sorted middle is index 7; a median is little moved by a few slow rounds.
    const double o = ours[ours.size() / 2], r = theirs[theirs.size() / 2];
    state.counters["ours_ms_per_20"] = o;
    state.counters["librsvg_ms_per_20"] = r;
    // Below 1 means SVG_load used less CPU time than librsvg.
    state.counters["ratio"] = o / r;
}
// One iteration is enough, because the rounds inside it already repeat the work.
BENCHMARK(BM_SvgIconsBesideLibrsvg)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// Wall time of one command, including the shell that std::system starts for it, or -1 when the
// command does not end with status 0.
double secondsOf(const std::string &command) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// rsvg-convert renders the same icons; the wall time of each run includes its start-up.
void BM_RsvgConvertIcons(benchmark::State &state) {
    if (std::system("rsvg-convert --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("rsvg-convert missing");
        return;
    }
    // A picture of one pixel with nothing in it, so that converting it costs little beyond
    // starting the program.
    const std::string empty = iconDir() + "/empty.svg";
    if (FILE *f = std::fopen(empty.c_str(), "wb")) {
        std::fputs("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>", f);
        std::fclose(f);
    }
    double startup = 0;
    for (auto _ : state) {
        double total = 0;
        for (const std::string &name : icons()) {
            const double s = secondsOf("rsvg-convert -w 256 -h 256 -o " + iconDir() + "/out.png " + name);
            total += s;
        }
        // One run on the empty file is scaled to twenty starts. It stays out of the iteration
        // time, which is set from total alone, and the last iteration's value is the one reported.
        startup = 20 * secondsOf("rsvg-convert -w 1 -h 1 -o " + iconDir() + "/out.png " + empty);
        state.SetIterationTime(total);
    }
    state.counters["startup_ms_per_20"] = startup * 1000;
    state.SetItemsProcessed(state.iterations() * 20);
}
// Manual time is needed because the work happens in child processes, whose CPU time the
// benchmark's own clock does not count.
BENCHMARK(BM_RsvgConvertIcons)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The theme's icons, whole: agreement with rsvg-convert and the time of each side.
void BM_AdwaitaTheme(benchmark::State &state) {
    const std::string root = "/usr/share/icons/Adwaita/scalable";
    std::vector<std::string> files;
    // Sorting gives the files a fixed order, whatever order find meets them in.
    if (FILE *list = popen(("find " + root + " -name '*.svg' | sort").c_str(), "r")) {
        char line[1024];
        // fgets keeps the line end, which has to be stripped before the text can serve as a file
        // name.
        while (std::fgets(line, sizeof line, list)) {
            std::string f = line;
            while (!f.empty() && (f.back() == '\n' || f.back() == '\r')) f.pop_back();
            files.push_back(f);
        }
        pclose(list);
    }
    if (files.empty() || !qpt::haveRsvgConvert()) {
        state.SkipWithError("adwaita-icon-theme or rsvg-convert missing (scripts/setup bench)");
        return;
    }
    for (auto _ : state) {
        int agree = 0, rendered = 0;
        double alpha = 0, ours = 0, theirs = 0;
        std::vector<std::pair<double, std::string>> apart;
        for (const std::string &f : files) {
            const qpt::SvgAgreement a = qpt::compareWithRsvg(f, 48, 48, iconDir());
            ours += a.oursMs, theirs += a.rsvgMs;
            if (!a.rendered) {
                // The huge value stands for an icon that was not rendered: it sorts ahead of any
                // real share and is recognised again when printing.
                apart.emplace_back(1e9, f);
                continue;
            }
            ++rendered;
            agree += a.agrees();
            alpha += a.meanAlpha;
            if (!a.agrees()) apart.emplace_back(a.badShare, f);
        }
        // Sorting through reverse iterators puts the largest difference first, so the ten lines
        // printed below are the worst cases.
        std::sort(apart.rbegin(), apart.rend());
        std::printf("Adwaita: %d of %zu icons agree with rsvg-convert at 48 x 48 (%d rendered)\n", agree, files.size(),
                    rendered);
        // Skipping root.size() + 1 characters drops the directory and its slash from the printed
        // name. The share is printed as a whole percentage, cut rather than rounded: 0.257 shows
        // as 25 %.
        for (size_t i = 0; i < apart.size() && i < 10; ++i)
            std::printf("  apart: %s (%s)\n", apart[i].second.c_str() + root.size() + 1,
                        apart[i].first >= 1e9 ? "not rendered" : (std::to_string(int(apart[i].first * 100)) + " %").c_str());
        state.counters["icons"] = double(files.size());
        state.counters["agree"] = agree;
        // The mean covers rendered icons alone, and is 0 when there are none, which avoids a
        // division by zero.
        state.counters["mean_alpha_diff"] = rendered ? alpha / rendered : 0;
        state.counters["ours_ms_total"] = ours;
        state.counters["rsvg_ms_total"] = theirs;
        // The benchmark's time is our side's total, turned from milliseconds into seconds; the
        // other side appears as a counter.
        state.SetIterationTime(ours / 1000);
    }
}
BENCHMARK(BM_AdwaitaTheme)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A closed star of 1,000 segments over 512 x 512 pixels.
std::vector<std::pair<double, double>> starPoints() {
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 1000; ++i) {
        // Odd points lie at radius 250, even ones between 20 and 220, which makes sharp spikes.
        // Point 0 is at radius 120, so at (376, 256). With the centre at 256 everything stays
        // between 6 and 506, inside the 512-pixel square.
        const double a = i * 2 * M_PI / 1000, r = i % 2 ? 250 : 120 + 100 * std::sin(a * 7);
        pts.emplace_back(256 + r * std::cos(a), 256 + r * std::sin(a));
    }
    return pts;
}

CANVAS_Path *canvasStar() {
    CANVAS_Path *p = CANVAS_newPath();
    const auto pts = starPoints();
    // The canvas takes 16.16 fixed-point coordinates, 65536 to a pixel: x = 376 becomes
    // 24,641,536. The largest coordinate, about 506, is far below the int32_t limit.
    CANVAS_moveTo(p, int32_t(pts[0].first * 65536), int32_t(pts[0].second * 65536));
    for (size_t i = 1; i < pts.size(); ++i) CANVAS_lineTo(p, int32_t(pts[i].first * 65536), int32_t(pts[i].second * 65536));
    CANVAS_closePath(p);
    return p;
}

void BM_CanvasFill1000(benchmark::State &state) {
    // The heap is set up before the first CANVAS_ call.
    MU_initUtilHeap();
    CANVAS_Path *p = canvasStar();
    CANVAS_Surface *s = CANVAS_newSurface(CANVAS_ARGB8888, 512, 512, nullptr);
    // The path is built once above, so this loop times the fill by itself.
    for (auto _ : state) CANVAS_fillPath(s, 0xff2060c0, nullptr, 0, p, nullptr);
}
BENCHMARK(BM_CanvasFill1000)->Unit(benchmark::kMicrosecond);

#ifdef QP_HAVE_CAIRO
void cairoStar(cairo_t *cr) {
    const auto pts = starPoints();
    cairo_move_to(cr, pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].first, pts[i].second);
    cairo_close_path(cr);
}

void BM_CairoFill1000(benchmark::State &state) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
    cairo_t *cr = cairo_create(s);
    // Close to the canvas colour 0xff2060c0: 0x20, 0x60 and 0xc0 are 32, 96 and 192, or 0.125,
    // 0.375 and 0.75 of 256.
    cairo_set_source_rgba(cr, 0.125, 0.375, 0.75, 1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state) {
        // cairo_fill clears the path, so it is built again on every pass and its building is part
        // of this time.
        cairoStar(cr);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_CairoFill1000)->Unit(benchmark::kMicrosecond);

// The coverage of the same path from both: mean and largest difference per pixel.
void BM_CoverageAgainstCairo(benchmark::State &state) {
    MU_initUtilHeap();
    CANVAS_Surface *ours = CANVAS_newSurface(CANVAS_A8, 512, 512, nullptr);
    // An 8-bit surface holds just the coverage of each pixel, so the two results can be subtracted
    // directly.
    CANVAS_rasterizePath(ours, canvasStar(), 0, 0, 0);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, 512, 512);
    cairo_t *cr = cairo_create(s);
    cairoStar(cr);
    // No colour is set: cairo's default source is opaque black, whose alpha stores full coverage
    // as 255.
    cairo_fill(cr);
    // Pending drawing must be finished before the pixels are read through the data pointer.
    cairo_surface_flush(s);
    const unsigned char *theirs = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    double sum = 0;
    int worst = 0;
    for (auto _ : state) {
        // Reset on every pass, so the counters describe one comparison however many iterations
        // run.
        sum = 0, worst = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) {
                // Each surface is indexed with its own stride, since rows may be padded
                // differently. The casts to int let the difference go negative before abs.
                const int d = std::abs(int(ours->pixels[y * ours->stride + x]) - int(theirs[y * stride + x]));
                sum += d;
                worst = std::max(worst, d);
            }
    }
    // Averaged over all 262,144 pixels, including those outside the star, on a scale of 0 to 255.
    state.counters["mean_diff"] = sum / (512.0 * 512.0);
    state.counters["max_diff"] = worst;
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_CoverageAgainstCairo)->Iterations(1);
#endif

} // namespace

BENCHMARK_MAIN();
