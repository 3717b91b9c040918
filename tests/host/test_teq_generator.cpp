// TEQ generator exports of libqplib.so: a host writes a page and gets the page bytes the
// writer promises; values the page cannot hold are refused.
#include "host_harness.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string hex(const char *text) {
    std::string out;
    unsigned v = 0;
    int digits = 0;
    for (const char *p = text; *p; ++p) {
        int d = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10 : -1;
        if (d < 0) continue;
        v = v * 16 + (unsigned)d;
        if (++digits == 2) {
            out += (char)v;
            v = 0;
            digits = 0;
        }
    }
    return out;
}

std::string show(const std::string &b) {
    std::string s;
    char t[4];
    for (unsigned char c : b) {
        std::snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

QPL_TeqGenHeader header() {
    QPL_TeqGenHeader h;
    std::memset(&h, 0, sizeof h);
    h.viewWidth = 200;
    h.viewHeight = 100;
    h.background[0] = 1, h.background[1] = 2, h.background[2] = 3;
    return h;
}

QPL_TeqGenObject object() {
    QPL_TeqGenObject o;
    std::memset(&o, 0, sizeof o);
    o.x = 10, o.y = 20, o.width = 30, o.height = 40;
    return o;
}

TEST(TeqGenerator, WritesAPageThroughTheExports) {
    const std::string path = qpt::testDir() + "/gen.teq";
    ASSERT_EQ(QPL_TEQGEN_openTeq(path.c_str()), 1);
    QPL_TeqGenHeader h = header();
    EXPECT_EQ(QPL_TEQGEN_emitTeqHeader(&h), 1);
    EXPECT_EQ(QPL_TEQGEN_emitLayerTeq("bg.teq", 1), 1);
    QPL_TeqGenObject o = object();
    EXPECT_EQ(QPL_TEQGEN_emitPainterRectangle(&o), 1);
    QPL_TeqGenObject bad = object();
    bad.lineWidth = -1; // no room for a negative width: refused, nothing written
    EXPECT_EQ(QPL_TEQGEN_emitPainterEllipse(&bad), 0);
    EXPECT_EQ(QPL_TEQGEN_emitPainterEventForValueInit("A", 0, "5"), 1);
    EXPECT_EQ(QPL_TEQGEN_closeTeq(), 1);

    const std::string expected = hex(
        // editor version 105 | 16 page (200,100) | 32 font flags 0x10, size 0, "" |
        // 22 background 01 02 03 | 4 interior off | 1 outline off | 6 fill 000000 |
        // 3 line 000000 | 30 style 0 | 31 width 0
        "69 10 06 40 64 20 10 00 00 00 16 01 02 03 04 01 06 00 00 00 03 00 00 00 1E 00 1F 00"
        // 27 layer | kind 1 (background) | "bg.teq"
        " 1B 01 00 06 62 67 2E 74 65 71"
        // 23 painter | flags 5 | (10,20) | (30,40) | class 1 | PLC-ID 20 | lists 8, 0 |
        // 1 action: type 36 on event 3 with empty operands, no condition |
        // 1 repaint: type 75, "" | 0 function keys
        " 17 05 00 50 14 00 F0 28 01 14 08 00"
        " 01 07 03 24 05 00 00 00 05 00 00 00 00 03 04"
        " 01 0B 4B 05 03 00 00 03 04 00"
        // 23 event object | flags 5 | (0,0) | (30,20) | class 6 | PLC-ID 27 | lists 8, 0 |
        // 1 action: WRITE on event 4 of "5" (string) into container "A" | 0 repaints, 0 keys
        " 17 05 00 00 00 00 F0 14 06 1B 08 00"
        " 01 07 04 02 05 05 00 01 41 05 03 00 01 35 00 03 04 00 00"
        // 35 end marker, 0xFF
        " 23 FF");
    EXPECT_EQ(show(qpt::readFile(path)), show(expected));
}

TEST(TeqGenerator, ReportsWhatItCannotDo) {
    EXPECT_EQ(QPL_TEQGEN_openTeq(nullptr), -1);
    EXPECT_EQ(QPL_TEQGEN_openTeq((qpt::testDir() + "/missing/dir/x.teq").c_str()), -1);
    QPL_TeqGenObject o = object();
    EXPECT_EQ(QPL_TEQGEN_emitPainterRectangle(&o), 0); // no page open
    EXPECT_EQ(QPL_TEQGEN_closeTeq(), 0);
    EXPECT_EQ(QPL_TEQGEN_exportFile("page.teq"), -1); // not on the RAM disk
}

// The alignment a host asks for is where the text lands once the engine reads the page back: each
// field holds "WW" and the ink's box must sit at the asked edge or centre.
TEST(TeqGenerator, TextAlignmentIsWhereTheHostAskedForIt) {
    struct Case {
        uint8_t alignment;
        int x, y; // the field's box, 140 x 50
    };
    const Case cases[] = {
        {0, 10, 10},
        {QPL_TEQGEN_ALIGN_RIGHT, 160, 10},
        {QPL_TEQGEN_ALIGN_CENTRE | QPL_TEQGEN_ALIGN_MIDDLE, 10, 70},
        {QPL_TEQGEN_ALIGN_RIGHT | QPL_TEQGEN_ALIGN_BOTTOM, 160, 70},
    };
    constexpr int kW = 140, kH = 50;
    qpt::HostOptions options;
    options.url = qpt::testDir() + "/engine/Start.html";
    options.width = 320, options.height = 140;
    qpt::Host host(options);
    ASSERT_EQ(host.init(), 1);
    const std::string page = host.folder() + "gen.teq";
    ASSERT_EQ(QPL_TEQGEN_openTeq(page.c_str()), 1);
    QPL_TeqGenHeader h = header();
    h.viewWidth = 320, h.viewHeight = 140;
    h.background[0] = h.background[1] = h.background[2] = 255;
    std::snprintf(h.fontName, sizeof h.fontName, "Arial");
    h.fontSize = 12;
    ASSERT_EQ(QPL_TEQGEN_emitTeqHeader(&h), 1);
    for (const Case &c : cases) {
        QPL_TeqGenObject o = object();
        o.x = c.x, o.y = c.y, o.width = kW, o.height = kH;
        o.text1Kind = 3; // a string
        std::snprintf(o.text1, sizeof o.text1, "WW");
        std::snprintf(o.fontName, sizeof o.fontName, "Arial");
        o.fontSize = 16;
        o.flag = 1; // black text
        o.alignment = c.alignment;
        ASSERT_EQ(QPL_TEQGEN_emitPainterStaticText(&o), 1);
    }
    ASSERT_EQ(QPL_TEQGEN_closeTeq(), 1);
    const std::string bytes = qpt::readFile(page);
    ASSERT_TRUE(host.writeProject(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    host.start();
    host.fill(0x00FF00);
    ASSERT_NE(host.pollForCode(QPL_UPDATE_VIEW), -1);
    ASSERT_EQ(host.waitForPixel(5, 5, 0xFFFFFF), 0xFFFFFFu) << "the page's white background";
    for (const Case &c : cases) {
        int left = c.x + kW, right = -1, top = c.y + kH, bottom = -1;
        for (int y = c.y; y < c.y + kH; ++y)
            for (int x = c.x; x < c.x + kW; ++x)
                if ((host.pixel(x, y) & 0xFF) < 0x80) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        SCOPED_TRACE(testing::Message() << "alignment " << int(c.alignment) << ": ink " << left << ".." << right
                                        << " x " << top << ".." << bottom);
        ASSERT_GE(right, 0);
        const int inkW = right - left + 1, inkH = bottom - top + 1;
        const int freeLeft = left - c.x, freeRight = c.x + kW - 1 - right;
        const int freeTop = top - c.y, freeBottom = c.y + kH - 1 - bottom;
        if (c.alignment & QPL_TEQGEN_ALIGN_RIGHT) EXPECT_LT(freeRight, 8);
        else if (c.alignment & QPL_TEQGEN_ALIGN_CENTRE) EXPECT_NEAR(freeLeft, freeRight, 3);
        else EXPECT_LT(freeLeft, 8);
        if (c.alignment & QPL_TEQGEN_ALIGN_BOTTOM) EXPECT_LT(freeBottom, 10);
        else if (c.alignment & QPL_TEQGEN_ALIGN_MIDDLE) EXPECT_NEAR(freeTop, freeBottom, 6);
        else EXPECT_LT(freeTop, 10);
        EXPECT_LT(inkW, kW / 2);
        EXPECT_LT(inkH, kH / 2);
    }
    if (HasFailure()) host.writePng(qpt::pictureDir() + "/teq_generator_alignment.png");
}

} // namespace
