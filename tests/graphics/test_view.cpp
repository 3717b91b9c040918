// The drawing surface: frames published under the paint mutex, the host's
// copy, the drag frame, the picture stack and the page state.
#include "graphics/images.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "port/raster/raster.h"
#include "qplib.h"
#include "view_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace qpt;

namespace {

struct Host {
    std::vector<uint32_t> pix;
    QPL_Surface s{};
    Host(int w, int h) : pix(static_cast<size_t>(w) * h, 0xdeadbe) { s = QPL_Surface{1, w, h, w * 4, pix.data()}; }
    uint32_t at(int x, int y) const { return pix[static_cast<size_t>(y) * s.width + x]; }
};

TEST(View, FramesReachTheHostOnceAndInItsPixelOrder) {
    Host host(8, 6);
    EXPECT_EQ(GW_paintView(&host.s), 0); // no view yet
    makeView(8, 6);
    ASSERT_EQ(GW_isViewReady(), 1);
    DR_fillRect(1, 1, 2, 2, 0x0000ff); // red
    EXPECT_EQ(GW_paintView(&host.s), 0); // drawn but not published
    GW_finishFrame();
    EXPECT_EQ(GW_framesPublished(), 1);
    ASSERT_EQ(GW_paintView(&host.s), 1);
    EXPECT_EQ(host.at(1, 1), 0xff0000u); // 0x00RRGGBB in the host surface
    EXPECT_EQ(host.at(0, 0), 0u);
    EXPECT_EQ(GW_paintView(&host.s), 0); // the same frame is not copied twice
}

// The first publish after creation has both indexes equal: nothing is copied
// onto itself, and later frames still start from the complete last frame.
TEST(View, EveryPublishLeavesBothBitmapsWithTheLastFrame) {
    Host host(8, 4);
    makeView(8, 4);
    DR_fillRect(0, 0, 1, 1, 0x00ff00);
    GW_finishFrame(); // shown: frame 1; drawing goes on in the other bitmap
    GW_paintView(&host.s);
    EXPECT_EQ(host.at(0, 0), 0x00ff00u);
    DR_fillRect(0, 0, 8, 4, 0); // the full redraw that follows a new view
    DR_fillRect(2, 0, 1, 1, 0xff0000);
    GW_finishFrame();
    DR_fillRect(4, 0, 1, 1, 0x0000ff); // a partial redraw: only one object
    GW_finishFrame();
    GW_paintView(&host.s);
    EXPECT_EQ(host.at(2, 0), 0x0000ffu); // from the previous frame
    EXPECT_EQ(host.at(4, 0), 0xff0000u);
    EXPECT_EQ(host.at(0, 0), 0u);
}

// A frame whose one pixel (6, 5) changed colour.
void change() {
    static uint32_t toggle = 0x0000ff;
    DR_fillRect(6, 5, 1, 1, toggle ^= 0x00ffff);
    GW_finishFrame();
}

// A drawer that reports its rectangles: only their box travels to the other bitmap and to a host
// surface that keeps its pixels (version 2); what anything else draws travels as the box of the
// pixels it changed, and a frame that changed none is not published.
TEST(View, ReportedRectanglesAloneReachAKeepingHost) {
    Host host(8, 6);
    host.s.version = 2;
    makeView(8, 6);
    GW_finishFrame();
    ASSERT_EQ(GW_paintView(&host.s), 1); // the first copy is whole
    EXPECT_EQ(host.at(7, 5), 0u);
    int32_t box[4];
    ASSERT_EQ(GW_hostCopyBox(box), 1);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 8, 6}));
    auto drawByRect = [](int x, int y, uint32_t pixel) {
        RS_State *st = GW_drawTargetByRects();
        ASSERT_NE(st, nullptr);
        st->target->pixels[y * st->target->stride + x] = pixel;
        GW_addFrameChange(x, y, 1, 1);
    };
    host.pix[0] = host.pix[7] = 0x111111; // the host's own marks outside what changes
    drawByRect(2, 1, 0xaa0000);
    GW_finishFrame();
    drawByRect(5, 3, 0x00bb00); // the other bitmap got (2, 1) from the shown frame first
    GW_finishFrame();
    ASSERT_EQ(GW_paintView(&host.s), 1);
    EXPECT_EQ(host.at(2, 1), 0xaa0000u);
    EXPECT_EQ(host.at(5, 3), 0x00bb00u);
    EXPECT_EQ(host.at(0, 0), 0x111111u); // outside the box of both frames: not copied
    EXPECT_EQ(host.at(7, 0), 0x111111u);
    ASSERT_EQ(GW_hostCopyBox(box), 1); // the box of both frames, as the host tells its window
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{2, 1, 4, 3}));
    EXPECT_EQ(GW_getPixel(2, 1), 0x0000aau); // the draw bitmap holds both (0x00BBGGRR)
    EXPECT_EQ(GW_getPixel(5, 3), 0x00bb00u);

    // Each case: what it does; whether the host is given a frame; whether that frame's copy is
    // whole (the host's mark at (0, 0) is then overwritten) or only the box of what changed.
    struct Case {
        const char *name;
        void (*step)(Host &);
        bool paints, whole;
    };
    const Case cases[] = {
        {"a frame nothing drew into", [](Host &) { GW_finishFrame(); }, false, false},
        {"a primitive that paints what is shown", [](Host &) { DR_fillRect(2, 1, 1, 1, 0x0000aa), GW_finishFrame(); },
         false, false},
        {"a primitive that changes a pixel", [](Host &) { change(); }, true, false},
        {"a surface of version 1", [](Host &h) { change(), h.s.version = 1; }, true, true},
        {"another place", [](Host &) { change(), GW_setHostPos(1, 0); }, true, true},
        {"another surface", [](Host &h) { change(), h.s.height = 5; }, true, true},
        {"a drag frame on the display", [](Host &) { GW_drawDragFrame(1, 4, 4, 2, 2), GW_finishFrame(); }, true, true},
    };
    for (const Case &c : cases) {
        host.s.version = 2;
        host.s.height = 6;
        GW_setHostPos(0, 0);
        change();
        ASSERT_EQ(GW_paintView(&host.s), 1) << c.name;
        host.pix[0] = 0x111111;
        c.step(host);
        ASSERT_EQ(GW_paintView(&host.s), c.paints ? 1 : 0) << c.name;
        EXPECT_EQ(host.at(0, 0) != 0x111111u, c.whole) << c.name;
        if (c.paints) {
            EXPECT_EQ(GW_hostCopyBox(box) == 1 && box[0] == 0 && box[1] == 0, c.whole) << c.name;
        }
    }
}

// A drawer that writes its rectangles whole (a remote screen) takes the draw bitmap with the
// shown frame owed: it gets that frame around each rectangle, and inside one left unfinished,
// before the next frame is shown. Greys: the same in both pixel orders.
TEST(View, RectanglesWrittenWholeGetTheShownFrameAroundThem) {
    constexpr uint32_t kOld = 0x101010, kShown = 0x202020, kNew = 0x303030;
    Host host(8, 6);
    auto write = [](RS_State *st, int x0, int y0, int x1, int y1, uint32_t pixel) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) st->target->pixels[y * st->target->stride + x] = pixel;
    };
    // The shown frame holds kShown in the box (0, 0)-(6, 4), the draw bitmap still kOld there.
    auto start = [&] {
        makeView(8, 6);
        DR_fillRect(0, 0, 8, 6, kOld);
        GW_finishFrame();
        RS_State *st = GW_drawTargetByRects();
        ASSERT_NE(st, nullptr);
        write(st, 0, 0, 6, 4, kShown);
        GW_addFrameChange(0, 0, 6, 4);
        GW_finishFrame();
    };
    auto shown = [&] {
        GW_finishFrame();
        host.s.version = 1;
        GW_paintView(&host.s);
    };
    struct Case {
        const char *name;
        bool whole;                     // the rectangle (2, 2)-(8, 5) is written whole
        uint32_t atCorner, inside, rest; // (2, 2), (5, 3), (1, 1)
    };
    for (const Case &c : {Case{"written whole", true, kNew, kNew, kShown},
                          Case{"left unfinished", false, kShown, kShown, kShown}}) {
        start();
        RS_State *st = GW_drawTargetDeferred();
        ASSERT_NE(st, nullptr);
        ASSERT_EQ(GW_drawTargetOver(2, 2, 6, 3), st);
        if (c.whole) {
            write(st, 2, 2, 8, 5, kNew);
            GW_drewOver();
        } else {
            write(st, 2, 2, 3, 3, kNew); // its first pixel, then the stream broke
        }
        GW_addFrameChange(2, 2, 6, 3);
        shown();
        EXPECT_EQ(host.at(2, 2), c.atCorner) << c.name;
        EXPECT_EQ(host.at(5, 3), c.inside) << c.name;
        EXPECT_EQ(host.at(1, 1), c.rest) << c.name;     // the shown box, beside the rectangle
        EXPECT_EQ(host.at(5, 1), kShown) << c.name;     // above it
        EXPECT_EQ(host.at(1, 5), kOld) << c.name;       // outside both
        EXPECT_EQ(GW_getPixel(5, 1), kShown) << c.name; // the draw bitmap caught up as well
    }
    // Nothing written at all: whatever was owed reaches the bitmap before it is shown again.
    start();
    GW_drawTargetDeferred();
    shown();
    EXPECT_EQ(host.at(3, 3), kShown);
    EXPECT_EQ(GW_getPixel(3, 3), kShown);
}

TEST(View, HostOffsetShiftsTheCopy) {
    Host host(6, 6);
    makeView(6, 6);
    DR_fillRect(3, 2, 1, 1, 0xffffff);
    GW_finishFrame();
    GW_setHostPos(2, 1);
    GW_paintView(&host.s);
    EXPECT_EQ(host.at(1, 1), 0xffffffu);
    EXPECT_EQ(host.at(5, 5), 0xdeadbeu); // outside the shifted view: left alone
    int32_t box[4];
    ASSERT_EQ(GW_hostCopyBox(box), 1); // what of the host's surface was written
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 4, 5}));
}

TEST(View, ZeroDisplaySizeLeavesEverythingSilent) {
    makeView(0, 40);
    EXPECT_EQ(GW_isViewReady(), 0);
    EXPECT_EQ(GW_drawTarget(), nullptr);
    DR_fillRect(0, 0, 10, 10, 0xffffff);
    EXPECT_EQ(GW_getPixel(1, 1), 0u);
    GW_finishFrame();
    EXPECT_EQ(GW_framesPublished(), 0);
}

TEST(View, PageSizeLockAndFullRedrawRequests) {
    DR_setTeqSize(100, 50);
    EXPECT_EQ(GW_takeHostRedraw(), 1);
    EXPECT_EQ(GW_takeClearPending(), 1);
    DR_setTeqSize(100, 50); // same size: no new request
    EXPECT_EQ(GW_takeHostRedraw(), 0);
    DR_lockTeqSize(1);
    DR_setTeqSize(20, 20);
    int32_t w, h;
    DR_getTeqSize(&w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    DR_setBackgroundColor(0x123456);
    EXPECT_EQ(GW_takeHostRedraw(), 1);
    EXPECT_EQ(DR_getBackgroundColor(), 0x123456u);
}

TEST(View, ViewFollowsTheDisplaySize) {
    makeView(10, 10);
    DR_fillRect(0, 0, 2, 2, 0xffffff);
    DR_setTeqSize(20, 8);
    GW_checkViewSize(); // re-created at the new size, filled with the background
    int32_t w, h;
    GW_getViewSize(&w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(GW_getPixel(0, 0), 0u);
}

TEST(View, DragFrameOnDisplayGoesStraightToTheShownBitmap) {
    Host host(12, 12);
    makeView(12, 12);
    GW_finishFrame();                // a frame waits for the host
    GW_drawDragFrame(1, 2, 2, 6, 5); // drawn into the shown bitmap, not the draw target
    EXPECT_TRUE(changed().empty());
    ASSERT_EQ(GW_paintView(&host.s), 1);
    EXPECT_EQ(host.at(2, 2), 0xffffffu);
    EXPECT_EQ(host.at(7, 6), 0xffffffu);
    EXPECT_EQ(host.at(4, 4), 0u);

    // On the draw target the same frame drawn twice restores the pixels.
    GW_drawDragFrame(0, 2, 2, 6, 5);
    EXPECT_EQ(changed().size(), 2u * 6 + 2u * 3);
    GW_drawDragFrame(0, 2, 2, 6, 5);
    EXPECT_TRUE(changed().empty());
}

// Inverting frames: each perimeter pixel once; with overlapping clip
// rectangles the frame is still drawn once over their union.
TEST(View, XorFrameOverOverlappingClipsIsDrawnOnce) {
    makeView(20, 20);
    ClipList clips({{0, 0, 12, 19}, {6, 0, 13, 19}}); // overlap in columns 6..12
    GW_setClipList(&clips.list);
    GW_drawXorFrame(GW_drawTarget(), 2, 3, 15, 10);
    GW_setClipList(nullptr);
    auto s = changed();
    EXPECT_EQ(s.size(), 2u * 15 + 2u * 8);
    EXPECT_EQ(px(8, 3), 0xffffffu); // in the overlap: inverted once, not restored
    EXPECT_EQ(px(2, 3), 0xffffffu);
    EXPECT_EQ(px(16, 12), 0xffffffu);
    // Negative sizes draw the same frame moved left and up.
    GW_drawXorFrame(GW_drawTarget(), 17, 13, -15, -10);
    EXPECT_TRUE(changed().empty());
}

TEST(View, PublishRectShowsAtOnce) {
    Host host(10, 10);
    makeView(10, 10);
    GW_finishFrame();
    DR_fillRect(4, 4, 2, 2, 0xffffff);
    const int16_t r[4] = {4, 4, 2, 2};
    EXPECT_EQ(GW_publishRect(r), 1);
    EXPECT_EQ(GW_publishRect(nullptr), 0);
    GW_paintView(&host.s);
    EXPECT_EQ(host.at(5, 5), 0xffffffu);
}

TEST(View, PictureStackRedirectsDrawing) {
    makeView(16, 16);
    GW_Image img{};
    img.x = 5;
    img.y = 6;
    img.width = 3;
    img.height = 2;
    GW_endBitmapDraw(&img, 1); // without begin: nothing
    GW_beginBitmapDraw(&img);
    ASSERT_NE(img.bitmap, nullptr);
    DR_fillRect(0, 0, 100, 100, 0x00ff00); // lands in the picture only
    EXPECT_EQ(GW_getPixel(0, 0), 0x00ff00u);
    GW_Image inner{};
    inner.width = inner.height = 4;
    GW_beginBitmapDraw(&inner);
    GW_Image third{};
    third.width = third.height = 4;
    GW_beginBitmapDraw(&third); // too deep: draws into nothing new
    EXPECT_EQ(third.bitmap, nullptr);
    GW_endBitmapDraw(&third, 1);
    GW_endBitmapDraw(&inner, 0);
    GW_endBitmapDraw(&img, 1);
    EXPECT_EQ(GW_getPixel(0, 0), 0u);
    auto s = changed();
    EXPECT_EQ(s.size(), 6u);
    EXPECT_EQ(bboxOf(s), (Bbox{5, 6, 7, 7}));
    RS_freeSurface(inner.bitmap);
    RS_freeSurface(img.bitmap);
}

// The host paints on its own thread while the engine draws, publishes and
// changes the view size: every copy is a whole frame of one colour.
TEST(View, HostPaintsWhileTheEngineDrawsAndResizes) {
    makeView(64, 48);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, copies{0};
    std::thread host([&] {
        Host h(80, 60);
        while (!stop) {
            if (GW_paintView(&h.s) != 1) continue;
            ++copies;
            if (h.at(0, 0) != h.at(20, 20)) ++torn;
        }
    });
    for (int i = 0; i < 400; ++i) {
        DR_fillRect(0, 0, 80, 60, (i % 2) ? 0x0000ff : 0x00ff00);
        GW_finishFrame();
        if (i % 50 == 25) {
            DR_setTeqSize(i % 100 == 25 ? 40 : 64, 48); // the view is re-created at the next size check
            GW_checkViewSize();
        }
    }
    stop = true;
    host.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(View, PixelFormatOfThe32BitSurface) {
    GW_probePixelFormat();
    EXPECT_EQ(GW_rgbToPixel(0x0000ff), 0xff0000u);
    EXPECT_EQ(GW_rgbToPixel(0x123456), 0x563412u);
    uint8_t r, g, b;
    GW_pixelToRgb(&r, 0x102030u, &g, &b);
    EXPECT_EQ(r, 0x10);
    EXPECT_EQ(g, 0x20);
    EXPECT_EQ(b, 0x30);
}

} // namespace
