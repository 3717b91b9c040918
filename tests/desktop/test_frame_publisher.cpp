// The window image without a window: frames published on this thread reach the image and the
// main thread's painted copy, a frame of small changes carries only their box, and a new size
// starts whole.
#include "desktop/frame_publisher.h"
#include "graphics/gdi.h"
#include "graphics/view.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

void makeView(int w, int h) {
    GDW_ClearAll();
    GW_setHostPos(0, 0);
    DR_lockTeqSize(0);
    DR_setBackgroundColor(0x000000);
    DR_setTeqSize(w, h);
    GW_checkViewSize();
}

// A drawer that reports its rectangles, as the VNC session does (colour 0x00RRGGBB in the bitmap).
void drawByRect(int x, int y, int w, int h, uint32_t pixel) {
    RS_State *st = GW_drawTargetByRects();
    ASSERT_NE(st, nullptr);
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c) st->target->pixels[r * st->target->stride + c] = pixel;
    GW_addFrameChange(x, y, w, h);
}

struct Painted {
    cairo_surface_t *s;
    Painted(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)) {}
    ~Painted() { cairo_surface_destroy(s); }
    // What the widget shows after a draw clipped to the damage the publisher reported.
    void draw() {
        cairo_t *cr = cairo_create(s);
        int x, y, w, h;
        if (FP_takeDamage(&x, &y, &w, &h)) {
            cairo_rectangle(cr, x, y, w, h);
            cairo_clip(cr);
        }
        FP_draw(cr, 0xFFFFFF);
        cairo_destroy(cr);
        cairo_surface_flush(s);
    }
    uint32_t at(int x, int y) const {
        const auto *p = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(s));
        return p[y * cairo_image_surface_get_stride(s) / 4 + x] & 0xFFFFFF;
    }
};

TEST(FramePublisher, FramesReachThePaintedCopyAndOnlyTheirBoxIsRedrawn) {
    makeView(16, 8);
    FP_bind(nullptr);
    drawByRect(0, 0, 16, 8, 0x203040);
    GW_finishFrame(); // the present hook runs here
    Painted shown(16, 8);
    int x, y, w, h;
    ASSERT_TRUE(FP_takeSize(&w, &h));
    EXPECT_EQ(w * 100 + h, 1608);
    shown.draw();
    EXPECT_EQ(shown.at(0, 0), 0x203040u);
    EXPECT_EQ(shown.at(15, 7), 0x203040u);

    // Two frames before the main thread draws: the damage is the box of both.
    drawByRect(2, 1, 2, 2, 0xAA0000);
    GW_finishFrame();
    drawByRect(9, 5, 1, 1, 0x00BB00);
    GW_finishFrame();
    ASSERT_TRUE(FP_takeDamage(&x, &y, &w, &h));
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{2, 1, 8, 5}));
    EXPECT_FALSE(FP_takeDamage(&x, &y, &w, &h)) << "taken once";
    shown.draw(); // unclipped now: every pixel comes from the main thread's copy
    EXPECT_EQ(shown.at(2, 1), 0xAA0000u);
    EXPECT_EQ(shown.at(3, 2), 0xAA0000u);
    EXPECT_EQ(shown.at(9, 5), 0x00BB00u);
    EXPECT_EQ(shown.at(0, 0), 0x203040u);
    EXPECT_EQ(shown.at(15, 7), 0x203040u);

    // A frame over the earlier change: the copy follows it.
    drawByRect(2, 1, 1, 1, 0x0000CC);
    GW_finishFrame();
    shown.draw();
    EXPECT_EQ(shown.at(2, 1), 0x0000CCu);
    EXPECT_EQ(shown.at(3, 1), 0xAA0000u);
    FP_unbind();
}

// A window bound again (or resized) holds no earlier frame: its first frame is copied whole.
TEST(FramePublisher, ABoundAgainImageGetsTheWholeFrame) {
    makeView(8, 4);
    FP_bind(nullptr);
    drawByRect(0, 0, 8, 4, 0x101010);
    GW_finishFrame();
    FP_unbind();
    FP_bind(nullptr);
    drawByRect(1, 1, 1, 1, 0xFFFFFF);
    GW_finishFrame();
    Painted shown(8, 4);
    shown.draw();
    EXPECT_EQ(shown.at(1, 1), 0xFFFFFFu);
    EXPECT_EQ(shown.at(7, 3), 0x101010u) << "outside the last change, from the whole copy";
    FP_unbind();
}

} // namespace
