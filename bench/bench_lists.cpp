// Lists on a page: a drop-down list of 200 items redrawn with refresh divisor 0 (its items
// built anew on every drawing), and a file viewer over a 10,000-row text and over a 1 MB file,
// drawn at the top and at the bottom of the rows. The time per drawing must not grow with the
// scroll position: compare the /0 (top) and /1 (bottom) runs.
#include "engine/objects.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "graphics/gdi.h"
#include "graphics/view.h"
#include "painters/file_viewer.h"
#include "tests/support/page_builder.h"
#include "tests/support/page_stream.h"
#include "values/containers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A page in the TEQ format of editor version 105 (classes by id, records without conditions).
class Page {
  public:
    qpt::PageBuilder b;
    Page() { b.header(); }
    struct Rec {
        int type, kind;
        std::string text;
    };
    // A painter with one action (type, destination container, extra operands) and its records.
    void painter(int classId, int x, int y, int w, int h, int actionType, const std::vector<std::string> &extra,
                 const std::vector<Rec> &records) {
        qpt::PageBuilder::Painter header;
        header.x = x, header.y = y, header.w = w, header.h = h, header.classId = classId;
        b.painter(header).listsHeader(5).count(actionType ? 1 : 0);
        if (actionType) {
            b.varint(0).varint(actionType == 8 ? 0 : 3).varint(actionType);
            b.operand(5, "Sel").operand(3, "");
            b.count(static_cast<int>(extra.size()));
            for (const std::string &e : extra) b.operand(3, e);
        }
        b.count(static_cast<int>(records.size()));
        for (const Rec &r : records) b.varint(0).varint(r.type).operand(r.kind, r.text);
        b.count(0);
    }
    void end() { b.endMarker(); }
};

void loadPage(const Page &p) {
    MU_initHeap1();
    OB_resetTable();
    DR_setBackgroundColor(0xFFFFFF);
    DR_setTeqSize(640, 480);
    GW_checkViewSize();
    RES_Handle h = qpt::openPageStream(p.b.bytes().data(), p.b.size());
    const int32_t r = TEQ_loadFile(h);
    MEMS_close(h);
    if (std::getenv("QP_BENCH_TRACE")) std::fprintf(stderr, "load %d objects %d\n", r, OB_getCount());
}

void draw() { OB_notify(0, OB_MSG_DRAW, 0, nullptr); }

void BM_DropDownOf200Items(benchmark::State &state) {
    Page p;
    std::vector<std::string> items;
    for (int i = 0; i < 200; ++i) items.push_back("item " + std::to_string(i));
    p.painter(15, 10, 10, 200, 20, 8, items, {{5, 5, "Sel"}, {28, 3, "0"}, {41, 3, ""}});
    p.end();
    CO_writeValue("Sel", "150");
    loadPage(p);
    if (OB_getCount() != 1) state.SkipWithError("the page did not load");
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(GW_getPixel(20, 20));
    }
}
BENCHMARK(BM_DropDownOf200Items)->Unit(benchmark::kMicrosecond);

// The viewer shows the rows from the one a selection request named.
void scrollTo(int32_t row) {
    CO_writeValue("Req", std::to_string(row).c_str());
    draw();
    draw();
}

void BM_ViewerOfText10000Rows(benchmark::State &state) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += std::to_string(i) + "\\n";
    Page p;
    p.painter(9, 0, 0, 400, 300, 6, {}, {{5, 3, text}, {49, 5, "Req"}, {12, 3, ""}, {41, 3, ""}});
    p.end();
    CO_writeValue("Req", "");
    loadPage(p);
    draw();
    scrollTo(state.range(0) ? 9990 : 0);
    const auto *v = reinterpret_cast<const FV_Object *>(OB_getObj(0));
    if (!v || v->layout.rows != 10000) state.SkipWithError("the text did not load");
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(GW_getPixel(20, 20));
    }
    state.counters["first"] = v ? v->layout.firstVisible : -1;
}
BENCHMARK(BM_ViewerOfText10000Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ViewerOfFile1MB(benchmark::State &state) {
    std::string text;
    int rows = 0;
    for (; text.size() < (1u << 20); ++rows) text += "row " + std::to_string(rows) + "\tvalue\t" + std::to_string((rows + 1) * 7) + "\n";
    const int h = RA_open("big.txt", "w");
    RA_write(text.data(), 1, static_cast<int>(text.size()), h);
    RA_close(h);
    Page p;
    p.painter(9, 0, 0, 400, 300, 6, {}, {{5, 4, "big.txt"}, {49, 5, "Req"}, {12, 3, ""}, {41, 3, ""}, {28, 3, "0"}});
    p.end();
    CO_writeValue("Req", "");
    loadPage(p);
    draw();
    scrollTo(state.range(0) ? rows - 10 : 0);
    const auto *v = reinterpret_cast<const FV_Object *>(OB_getObj(0));
    if (!v || v->layout.rows != rows) state.SkipWithError("the file did not load");
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(GW_getPixel(20, 20));
    }
    state.counters["first"] = v ? v->layout.firstVisible : -1;
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ViewerOfFile1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
