// Pages of painters for the painter tests: built with the page builder, read by
// the TEQ reader into page objects, and drawn into a small view.
#pragma once

#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "graphics/view.h"
#include "page_builder.h"
#include "painter_records.h"
#include "teq_page.h"
#include "tests/graphics/view_fixture.h"
#include "values/containers.h"
#include "values/process_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qpt {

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
        TEQ_setReaderState(105);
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
