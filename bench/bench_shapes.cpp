// Shape painters and draw commands against cairo (pixman) drawing the same geometry on a
// same-size RGB24 image surface, without anti-aliasing on either side.
// - A 1920 x 1080 page of 2,000 mixed shapes (lines, ovals, triangles, polylines; filled and
//   framed), each cycle a full redraw: background, then every object.
// - 20 gauge-like objects, each drawing a scale of 100 turned tick lines with a draw-command
//   loop; each cycle runs every object's commands.
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "page_builder.h"
#include "tests/support/page_stream.h"
#include "values/containers.h"
#include "cairo_view.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Draws two test pages through the engine and repeats their geometry with cairo calls. The engine
// side encodes a page as a byte stream, loads it through Engine into the object table, then times
// redraws that send a draw message to every object. The cairo side computes the same positions
// directly, from shapes() and pointsOf() or from the gauge constants. A change to the geometry,
// colours or widths of one side therefore has to be made on the other too. The grid of 50 by 40
// cells gives the 2,000 shapes.
constexpr int kW = 1920, kH = 1080, kCols = 50, kRows = 40, kCellW = 38, kCellH = 27;
constexpr int kGauges = 20, kTicks = 100, kGaugeSide = 200;

enum Kind { kLine, kOval, kTriangle, kPolyline };

// One shape of the page: its kind, its cell and its line width.
struct Shape {
    // The field order matters, since shapes() fills this struct by position.
    Kind kind;
    int x, y, w, h, width;
};

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    // Kind repeats every 4 shapes and width every 3, so each pairing returns every 12. Shape 57 is
    // an oval in column 7, row 1: x = 7 * 38 + 2 = 268, y = 27 + 2 = 29, width 1. The inset of 2
    // and the size reduced by 6 leave a gap for thick outlines.
    for (int i = 0; i < kCols * kRows; ++i)
        out.push_back({static_cast<Kind>(i % 4), (i % kCols) * kCellW + 2, (i / kCols) * kCellH + 2, kCellW - 6,
                       kCellH - 6, 1 + i % 3});
    return out;
}

// The points of a triangle or polyline in its cell.
std::vector<std::pair<int, int>> pointsOf(const Shape &s) {
    // For a 32 x 21 shape at (2, 2) the triangle is (2, 23), (18, 2), (34, 23), and the polyline
    // zigzags through (2, 23), (12, 2), (23, 23), (34, 2). Any kind other than a triangle gets the
    // polyline's points.
    if (s.kind == kTriangle) return {{s.x, s.y + s.h}, {s.x + s.w / 2, s.y}, {s.x + s.w, s.y + s.h}};
    return {{s.x, s.y + s.h}, {s.x + s.w / 3, s.y}, {s.x + 2 * s.w / 3, s.y + s.h}, {s.x + s.w, s.y}};
}

// Writes the lists part of a painter that has no commands: the header, then three empty counts,
// the same three that gaugesPage fills with 4, 0 and 0.
void noLists(qpt::PageBuilder &b) { b.listsHeader(5).count(0).count(0).count(0); }

std::vector<uint8_t> shapesPage() {
    qpt::PageBuilder b;
    b.header().dimension(kW, kH);
    b.interiorColour(255, 200, 0).outlineColour(0, 0, 160);
    // No shape has width -1, so the first one always writes its width before its painter.
    int lastWidth = -1;
    for (const Shape &s : shapes()) {
        if (s.width != lastWidth) b.lineWidth(lastWidth = s.width);
        qpt::PageBuilder::Painter p;
        p.x = s.x, p.y = s.y, p.w = s.w, p.h = s.h;
        p.className = s.kind == kLine ? "XLineP" : s.kind == kOval ? "XOvalP" : s.kind == kTriangle ? "XPolygoneP" : "XPolylineP";
        b.painter(p);
        noLists(b);
        // What follows the lists depends on the class: a line carries one point, an oval nothing,
        // a triangle or polyline a point count and then the points. The stream is sequential, so a
        // wrong count would shift everything after it.
        if (s.kind == kLine) {
            b.point(s.x, s.y);
        } else if (s.kind != kOval) {
            const auto pts = pointsOf(s);
            b.varint(static_cast<int>(pts.size()));
            for (auto [x, y] : pts) b.point(x, y);
        }
    }
    b.endMarker();
    return b.bytes();
}

// Gauge objects: a loop of 100 passes, each a tick line turned by the counter's degrees about
// the object's centre.
std::vector<uint8_t> gaugesPage() {
    qpt::PageBuilder b;
    b.header().dimension(kW, kH);
    for (int g = 0; g < kGauges; ++g) {
        qpt::PageBuilder::Painter p;
        // Eight gauges to a row, 230 pixels apart: gauge 9 is in column 1, row 1, at (240, 240).
        // Twenty gauges fill two rows and half of a third.
        p.x = (g % 8) * (kGaugeSide + 30) + 10, p.y = (g / 8) * (kGaugeSide + 30) + 10;
        p.w = p.h = kGaugeSide;
        p.className = "XRectangleP";
        b.painter(p);
        // The 4 must equal the number of command records written below: the loop's start with
        // counter i and bounds 0 and 100, the Draw_Line, the step of i by 1, and the loop's end.
        b.listsHeader(5).count(4);
        b.varint(0).varint(2).varint(53).operand(5, "i").operand(3, "").count(2).operand(3, "0").operand(3, "100");
        // A tick from 2 % to 12 % of the height on the vertical through the centre, black, one
        // pixel, turned by the counter's degrees about the centre.
        static const std::pair<int, const char *> kArgs[] = {{3, "50"}, {3, "2"},  {3, "50"}, {3, "12"},
                                                             {3, "#000000"}, {3, "255"}, {3, "1"}, {3, ""},
                                                             {5, "i"},  {3, "50"}, {3, "50"}};
        // The 11 must match the number of entries in kArgs, which are written straight after it.
        b.varint(0).varint(2).varint(52).operand(3, "Draw_Line").operand(3, "").count(11);
        for (const auto &[kind, text] : kArgs) b.operand(kind, text);
        b.varint(0).varint(2).varint(14).operand(5, "i").operand(3, "1").count(0);
        b.varint(0).varint(2).varint(54).operand(3, "").operand(3, "").count(0);
        // The two remaining lists of the object, both empty.
        b.count(0).count(0);
    }
    b.endMarker();
    return b.bytes();
}

// Loads a page into the engine's global state. The constructor resets that state, so one Engine
// replaces the page of the one before it, and OB_getCount then counts this page's objects.
struct Engine {
    std::vector<uint8_t> page;
    explicit Engine(std::vector<uint8_t> bytes) : page(std::move(bytes)) {
        // The heaps and tables are made ready, the counter variable i exists and the view has its
        // size before the page is loaded.
        MU_initHeap1();
        MU_initHeap2();
        CO_resetStore();
        OB_resetTable();
        CO_writeValue("i", "0");
        DR_setBackgroundColor(0xFFFFFF);
        DR_setTeqSize(kW, kH);
        GW_checkViewSize();
        // The stream reads the member's bytes, which outlive it; the handle is closed once the
        // page is loaded.
        RES_Handle h = qpt::openPageStream(page.data(), page.size());
        TEQ_loadFile(h);
        MEMS_close(h);
    }
    void redraw() {
        GW_fillRect(0, 0, kW, kH, 0xFFFFFF);
        // Objects are drawn in id order after the background has wiped the previous cycle. The
        // 2,000 ids fit easily in 16 bits.
        for (int id = 0; id < OB_getCount(); ++id) OB_notify(static_cast<uint16_t>(id), OB_MSG_DRAW, 0, nullptr);
    }
};

struct Cairo : CairoView {
    Cairo() : CairoView(kW, kH) {}
    void clear() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    void fillAndStroke(double width) {
        cairo_set_source_rgb(cr, 1, 200 / 255.0, 0);
        // The preserving fill keeps the path for the outline; a plain cairo_fill would clear it
        // and leave stroke nothing to draw. The colours are those of shapesPage, (255, 200, 0)
        // inside and (0, 0, 160) for the line.
        cairo_fill_preserve(cr);
        stroke(width);
    }
    void stroke(double width) {
        cairo_set_source_rgb(cr, 0, 0, 160 / 255.0);
        cairo_set_line_width(cr, width);
        // Stroking also clears the path, so the next shape starts from an empty one.
        cairo_stroke(cr);
    }
};

void BM_ShapesPage_Painters(benchmark::State &state) {
    Engine e(shapesPage());
    // A page loaded in part would draw less and look faster, so the count is checked before
    // timing.
    if (OB_getCount() != kCols * kRows) state.SkipWithError("the page did not load whole");
    for (auto _ : state) {
        e.redraw();
        benchmark::DoNotOptimize(GW_getPixel(kW / 2, kH / 2));
    }
    state.counters["shapes"] = OB_getCount();
}
BENCHMARK(BM_ShapesPage_Painters)->Unit(benchmark::kMillisecond);

void BM_ShapesPage_Cairo(benchmark::State &state) {
    Cairo c;
    const std::vector<Shape> all = shapes();
    for (auto _ : state) {
        c.clear();
        for (const Shape &s : all) {
            switch (s.kind) {
            case kLine:
                cairo_move_to(c.cr, s.x, s.y);
                cairo_line_to(c.cr, s.x + s.w, s.y + s.h);
                c.stroke(s.width);
                break;
            case kOval:
                // A unit circle is stretched to the oval's half axes, 16 by 10.5 for a 32 x 21
                // cell. The restore comes before stroking: the path keeps its shape, but the pen
                // is no longer scaled, so the outline has an even width.
                cairo_save(c.cr);
                cairo_translate(c.cr, s.x + s.w / 2.0, s.y + s.h / 2.0);
                cairo_scale(c.cr, s.w / 2.0, s.h / 2.0);
                cairo_arc(c.cr, 0, 0, 1, 0, 2 * std::numbers::pi);
                cairo_restore(c.cr);
                c.fillAndStroke(s.width);
                break;
            case kTriangle:
            case kPolyline: {
                const auto pts = pointsOf(s);
                cairo_move_to(c.cr, pts[0].first, pts[0].second);
                for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(c.cr, pts[i].first, pts[i].second);
                // The triangle is closed and filled; the polyline stays open and is only stroked.
                if (s.kind == kTriangle) {
                    cairo_close_path(c.cr);
                    c.fillAndStroke(s.width);
                } else {
                    c.stroke(s.width);
                }
                break;
            }
            }
        }
        cairo_surface_flush(c.s);
    }
    state.counters["shapes"] = static_cast<double>(all.size());
}
BENCHMARK(BM_ShapesPage_Cairo)->Unit(benchmark::kMillisecond);

void BM_GaugeLoops_DrawCommands(benchmark::State &state) {
    Engine e(gaugesPage());
    if (OB_getCount() != kGauges) state.SkipWithError("the page did not load whole");
    for (auto _ : state) {
        e.redraw();
        benchmark::DoNotOptimize(GW_getPixel(kW / 2, kH / 2));
    }
    state.counters["lines"] = kGauges * kTicks;
}
BENCHMARK(BM_GaugeLoops_DrawCommands)->Unit(benchmark::kMillisecond);

void BM_GaugeLoops_Cairo(benchmark::State &state) {
    Cairo c;
    for (auto _ : state) {
        c.clear();
        for (int g = 0; g < kGauges; ++g) {
            const double ox = (g % 8) * (kGaugeSide + 30) + 10, oy = (g / 8) * (kGaugeSide + 30) + 10;
            // The halving is done in integers, 199 / 2 = 99, so the centre falls on a whole pixel.
            const double cx = ox + (kGaugeSide - 1) / 2, cy = oy + (kGaugeSide - 1) / 2;
            for (int i = 0; i < kTicks; ++i) {
                // The counter is taken as degrees. Pass 0 points straight up, and as the sine is
                // subtracted from x, pass 90 points left: the ticks turn anticlockwise.
                const double t = i * std::numbers::pi / 180, sn = std::sin(t), cs = std::cos(t);
                // The command's 2 % and 12 % are measured from the top and the centre is at 50 %,
                // so the radii are 48 % and 38 % of 199, or 95.52 and 75.62 pixels.
                const double r1 = (kGaugeSide - 1) * 0.48, r2 = (kGaugeSide - 1) * 0.38;
                cairo_move_to(c.cr, cx - r1 * sn, cy - r1 * cs);
                cairo_line_to(c.cr, cx - r2 * sn, cy - r2 * cs);
                // Colour and width are set again for every tick, as each Draw_Line command carries
                // its own.
                cairo_set_source_rgb(c.cr, 0, 0, 0);
                cairo_set_line_width(c.cr, 1);
                cairo_stroke(c.cr);
            }
        }
        cairo_surface_flush(c.s);
    }
    state.counters["lines"] = kGauges * kTicks;
}
BENCHMARK(BM_GaugeLoops_Cairo)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
