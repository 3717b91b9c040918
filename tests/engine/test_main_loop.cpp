// The redraw of the main loop: repaint messages in id order, full or changed-only, the
// object that holds the pointer last, and the published frame.
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/view_manager.h"
#include "foundation/heaps.h"
#include "graphics/view.h"
#include "port/raster/raster.h"
#include "qplib.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, int>> g_messages; // (id, message) in the order received

int16_t record(int16_t id, int32_t message, int32_t, void *) {
    if (message == 200 || message == 218) g_messages.emplace_back(id, message);
    return id;
}

class Redraw : public ::testing::Test {
  protected:
    void SetUp() override {
        MU_initHeap1();
        OB_resetTable();
        for (int i = 0; i < 3; ++i) {
            int16_t id = -1;
            auto *ob = static_cast<OB_Object *>(OB_LoadObj(sizeof(OB_Object), &id));
            ASSERT_NE(ob, nullptr);
            ob->notify = record;
        }
        DR_setTeqSize(64, 48);
        g_messages.clear();
    }
    void TearDown() override {
        OB_releasePointer();
        OB_resetTable();
        GDW_ClearAll();
        DR_setTeqSize(0, 0);
        VM_setState(0);
    }
    static std::vector<std::pair<int, int>> take() { return std::exchange(g_messages, {}); }
};

using Msgs = std::vector<std::pair<int, int>>;

TEST_F(Redraw, FullThenChangedOnlyInIdOrder) {
    VM_setState(4);
    VM_redrawNow(); // creates the view: a full redraw, and the next one full as well
    EXPECT_EQ(take(), (Msgs{{0, 200}, {1, 200}, {2, 200}}));
    EXPECT_EQ(VM_getState(), 5) << "the loaded page was drawn";
    EXPECT_GT(GW_framesPublished(), 0);
    VM_redrawNow();
    EXPECT_EQ(take(), (Msgs{{0, 200}, {1, 200}, {2, 200}})) << "the second bitmap gets a whole frame too";
    VM_redrawNow();
    EXPECT_EQ(take(), (Msgs{{0, 218}, {1, 218}, {2, 218}}));
    VM_requestFullRedraw();
    VM_redrawNow();
    EXPECT_EQ(take(), (Msgs{{0, 200}, {1, 200}, {2, 200}}));
}

TEST_F(Redraw, PointerHolderIsDrawnLast) {
    VM_redrawNow();
    VM_redrawNow();
    take();
    OB_setPointerHolder(1);
    VM_redrawNow();
    EXPECT_EQ(take(), (Msgs{{0, 218}, {2, 218}, {1, 218}}));
    VM_requestFullRedraw();
    VM_redrawNow();
    EXPECT_EQ(take(), (Msgs{{0, 200}, {2, 200}, {1, 200}}));
}

// A window surface bound anew (the desktop's window made again) holds nothing of the shown frame.
// The main loop's redraw of a page that did not change publishes no frame, and still hands the new
// window the standing one, whole, once.
std::vector<uint32_t> g_window;
QPL_Surface g_windowFrame{};
int g_presented = 0;

TEST_F(Redraw, AWindowBoundAnewGetsTheStandingFrameFromAnUnchangedRedraw) {
    VM_setState(4);
    for (int i = 0; i < 3; ++i) VM_redrawNow(); // view made, both bitmaps whole, then at rest
    take();
    g_window.assign(64 * 48, 0x123456);
    g_windowFrame = QPL_Surface{1, 64, 48, 64 * 4, g_window.data()};
    g_presented = 0;
    GW_setPresentHook([] {
        ++g_presented;
        GW_paintView(&g_windowFrame);
    });
    RS_Surface *window = RS_createSurface(64, 48);
    GW_setHostSurface(window);
    VM_redrawNow();
    EXPECT_EQ(take(), (Msgs{{0, 218}, {1, 218}, {2, 218}})) << "a redraw of what changed: nothing did";
    EXPECT_EQ(g_presented, 1) << "the standing frame goes to the new window";
    EXPECT_EQ(g_window[0], 0xFFFFFFu);
    EXPECT_EQ(g_window[64 * 48 - 1], 0xFFFFFFu) << "whole";
    VM_redrawNow();
    EXPECT_EQ(g_presented, 1) << "once: the window holds it now";
    GW_setHostSurface(nullptr);
    GW_setPresentHook(nullptr);
    RS_freeSurface(window);
}

} // namespace
