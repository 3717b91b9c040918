// Pages of painters for the painter tests: built with the page builder, read by
// the TEQ reader into page objects, and drawn into a small view.
#pragma once

#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "graphics/view.h"
#include "page_builder.h"
#include "teq_page.h"
#include "tests/graphics/view_fixture.h"
#include "values/containers.h"
#include "values/process_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qpt {

// One repaint record: a type, an operand (kind 11 takes the colour rgb) and an optional
// single comparison as its condition.
struct Rp {
    int type;
    int kind = 3;
    std::string text = {};
    int rgb = -1; // kind 11: 0xRRGGBB
    bool cond = false;
    int op = 1;
    int kindA = 3;
    std::string a = {};
    int kindB = 3;
    std::string b = {};
};

// One typed operand: a kind and its text.
struct Opd {
    int kind;
    std::string text;
};

// One action record, with its extra operands.
struct Act {
    int event;
    int type;
    int dstKind;
    std::string dst;
    int srcKind;
    std::string src;
    std::vector<Opd> extra = {};
};

inline void writeRepaint(PageBuilder &b, const Rp &r) {
    b.varint(r.cond ? 1 : 0).varint(r.type);
    if (r.kind == 11) b.colourOperand((r.rgb >> 16) & 0xFF, (r.rgb >> 8) & 0xFF, r.rgb & 0xFF);
    else b.operand(r.kind, r.text);
    if (r.cond) b.leaf(r.op, r.kindA, r.a, r.kindB, r.b);
}

inline void writeLists(PageBuilder &b, const std::vector<Rp> &rps, const std::vector<Act> &acts = {}) {
    b.listsHeader(5).count(static_cast<int>(acts.size()));
    for (const Act &a : acts) {
        b.varint(0).varint(a.event).varint(a.type).operand(a.dstKind, a.dst).operand(a.srcKind, a.src);
        b.count(static_cast<int>(a.extra.size()));
        for (const Opd &o : a.extra) b.operand(o.kind, o.text);
    }
    b.count(static_cast<int>(rps.size()));
    for (const Rp &r : rps) writeRepaint(b, r);
    b.count(0);
}

// A painter element of a class named by text.
inline void painterHeader(PageBuilder &b, const char *cls, int x, int y, int w, int h) {
    PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.className = cls;
    b.painter(p);
}

inline void rgbOf(PageBuilder &b, int element, uint32_t rgb) {
    b.element(element).colour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// 0x00BBGGRR of an 0xRRGGBB value.
constexpr uint32_t bgr(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

class PainterPage : public ::testing::Test {
  protected:
    static constexpr uint32_t kSentinel = 0x5A3C1E; // never drawn by a test page

    void SetUp() override {
        resetPageReader();
        TEQ_setVersion(105);
        makeView(64, 48, kSentinel);
    }
    void TearDown() override {
        if (HasFailure())
            saveView(std::string("painters_") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                     "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
    }
    int32_t load(const PageBuilder &b) { return loadPage(b); }
    // A fresh test (SetUp again), the page read and every object drawn: where it drew.
    Bbox drawPage(const PageBuilder &b) {
        SetUp();
        EXPECT_GE(load(b), 0);
        drawAll();
        return bboxOf(changed(kSentinel));
    }
    // Fresh value stores with valid process values, for pages whose actions run.
    static void freshValues() {
        MU_initHeap2();
        CO_resetStore();
        PPO_setValuesValid(1);
    }
    // Every object gets the message, in id order, as a redraw does.
    void drawAll(int32_t message = OB_MSG_DRAW) {
        for (int id = 0; id < OB_getCount(); ++id) OB_notify(static_cast<uint16_t>(id), message, 0, nullptr);
    }
    void fillView(uint32_t colour) {
        int32_t w, h;
        GW_getViewSize(&w, &h);
        GW_fillRect(0, 0, w, h, colour);
    }
};

} // namespace qpt
