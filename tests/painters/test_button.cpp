// Button painter: its looks as pixels (plain, pressed, disabled), value items, sliders driven
// by the pointer handling, and the warning button made in code.
#include "painters/button.h"

#include "engine/pointer.h"
#include "engine/teq_reader.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "graphics/images.h"
#include "painter_page.h"
#include "tests/graphics/picture_files.h"
#include "value_stores.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qpt::PageBuilder;
using qpt::Rp;

constexpr uint32_t kWhite = 0xFFFFFF, kBlue = qpt::bgr(0x0000FF), kRed = qpt::bgr(0xFF0000);

class Button : public qpt::PainterPage {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        PainterPage::SetUp();
        MH_resetState();
    }
    void TearDown() override {
        IMG_clearCache(); // the pictures the buttons drew
        PainterPage::TearDown();
    }
    // One button at (2, 2, 60, 20), white with a blue frame; its click writes 1 to "Clicked".
    void button(const std::vector<Rp> &rps, std::vector<qpt::Act> acts = {{MOUSE_UP, 2, 5, "Clicked", 3, "1"}}) {
        PageBuilder b;
        b.header();
        qpt::rgbOf(b, 6, 0xFFFFFF);
        qpt::rgbOf(b, 3, 0x0000FF);
        qpt::painterHeader(b, "IButtonP", 2, 2, 60, 20);
        qpt::writeLists(b, rps, acts);
        b.endMarker();
        ASSERT_EQ(load(b), 0);
        ASSERT_EQ(OB_getCount(), 1);
    }
    BTN_Object *btn(int id = 0) { return reinterpret_cast<BTN_Object *>(OB_getObj(id)); }
    static std::string read(const char *name) {
        char out[256];
        CO_readValue(name, out);
        return out;
    }
    // The box of the pixels in (x, y, w, h) that are neither of two colours.
    static qpt::Bbox inkBox(int x, int y, int w, int h, uint32_t a, uint32_t b) {
        std::set<std::pair<int, int>> s;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (qpt::px(i, j) != a && qpt::px(i, j) != b) s.insert({i, j});
        return qpt::bboxOf(s);
    }
    static int16_t send(int message, int x, int y, int argument = 0) {
        MH_PointRecord p{};
        p.at = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        return static_cast<int16_t>(OB_notify(0, message, argument, &p));
    }
};

// A press shows the pressed look at once: the caption one pixel right and down and an
// inverting frame inside the outline; the release brings the plain look back and clicks.
TEST_F(Button, PressedLookAndClick) {
    button({{.type = 1, .text = "OK"}, {.type = 6}, {.type = 7}});
    drawAll();
    EXPECT_EQ(qpt::px(2, 2), kBlue);
    EXPECT_EQ(qpt::px(3, 10), kWhite);
    const qpt::Bbox plain = inkBox(4, 4, 56, 16, kWhite, kBlue);
    ASSERT_GE(plain.r, plain.l) << "a caption is drawn";

    EXPECT_EQ(send(OB_MSG_POINTER_DOWN, 30, 12), 0);
    EXPECT_TRUE(OB_getObj(0)->drawFlags & BTN_FLAG_PRESSED);
    EXPECT_NE(qpt::px(3, 10), kWhite) << "the inverting frame, drawn by the press itself";
    const qpt::Bbox pressed = inkBox(4, 4, 56, 16, kWhite, qpt::px(3, 10));
    EXPECT_EQ(pressed.l, plain.l + 1);
    EXPECT_EQ(pressed.t, plain.t + 1);

    EXPECT_EQ(send(OB_MSG_POINTER_UP, 30, 12), 0);
    EXPECT_FALSE(OB_getObj(0)->drawFlags & BTN_FLAG_PRESSED);
    EXPECT_EQ(read("Clicked"), "1");
    drawAll();
    EXPECT_EQ(qpt::px(3, 10), kWhite);
    EXPECT_EQ(inkBox(4, 4, 56, 16, kWhite, kBlue).l, plain.l);
}

// While its events are blocked the button shows its disabled item and colours and takes no press.
TEST_F(Button, DisabledLook) {
    // The caption's condition is not "always": its text is kept in the button's own buffer.
    button({{.type = 1, .text = "OK", .cond = true, .a = "1", .b = "1"},
            {.type = 78, .text = "OFF"},
            {.type = 106, .kind = 11, .rgb = 0xFF0000}},
           {{MOUSE_UP, 2, 5, "Clicked", 3, "1"}, {MOUSE_UP, 15, 3, "", 3, ""}});
    drawAll();
    EXPECT_TRUE(OB_getObj(0)->state & OB_STATE_DISABLED);
    EXPECT_EQ(qpt::px(30, 4), kRed);
    EXPECT_STREQ(btn()->text, "OFF");
    EXPECT_EQ(send(OB_MSG_POINTER_DOWN, 30, 12), -1);
}

TEST_F(Button, ValueItemsAreFormatted) {
    CO_writeValue("I", "0.0047");
    CO_writeValue("Pin", "1234");
    struct Case {
        std::vector<Rp> rps;
        const char *expect;
    } cases[] = {
        {{{.type = 1, .kind = 5, .text = "I"}, {.type = 80, .text = "METRIC3"}, {.type = 83, .text = "A"}}, "4.70 mA"},
        {{{.type = 1, .kind = 5, .text = "I"}, {.type = 94, .text = "1000"}, {.type = 83, .text = "mA"}}, "4.7 mA"},
        {{{.type = 1, .kind = 10, .text = "Pin"}}, "****"},
    };
    for (const Case &c : cases) {
        qpt::resetPageReader();
        button(c.rps);
        drawAll();
        EXPECT_STREQ(btn()->text, c.expect);
    }
}

// A picture item: at its own size in the box's corner, or stretched over the box; a name that
// still holds an unresolved value is not drawn.
TEST_F(Button, PictureItems) {
    ASSERT_TRUE(qpt::writeBmp("pic.bmp", 10, 8, 0xFF0000));
    struct Case {
        std::vector<Rp> rps;
        int x, y;     // a pixel that shows the picture (or not)
        bool red;
    } cases[] = {
        {{{.type = 1, .kind = 4, .text = "pic.bmp"}, {.type = 9, .text = "0"}}, 6, 6, true},
        {{{.type = 1, .kind = 4, .text = "pic.bmp"}, {.type = 9, .text = "0"}}, 40, 15, false},
        {{{.type = 1, .kind = 4, .text = "pic.bmp"}, {.type = 9, .text = "2"}}, 40, 15, true},
        {{{.type = 1, .kind = 4, .text = "pic[].bmp"}, {.type = 9, .text = "2"}}, 40, 15, false},
    };
    for (const Case &c : cases) {
        qpt::resetPageReader();
        button(c.rps);
        fillView(kWhite);
        drawAll();
        EXPECT_EQ(qpt::px(c.x, c.y) == kRed, c.red) << c.rps[0].text << " fit " << c.rps[1].text;
    }
}

// The transparent colour a button sets for its pictures ends with its draw, also with a draw
// that stops early because nothing changed.
TEST_F(Button, TransparentOverrideEndsWithTheDraw) {
    button({{.type = 1, .kind = 4, .text = "pic.bmp"}, {.type = 68, .kind = 11, .rgb = 0xFF0000}});
    drawAll();
    EXPECT_EQ(IMG_transparentOverride(), IMG_NO_COLOUR) << "after a full draw";
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_EQ(IMG_transparentOverride(), IMG_NO_COLOUR) << "after a draw with no change";
}

// A horizontal slider from 0 to 100 over the offsets 0 to 200, dragged through the pointer
// handling: the value written, then the dragged place held for four draws after the release.
TEST_F(Button, SliderDrag) {
    struct Case {
        const char *flags;
        int drag;
        const char *expect;
    } cases[] = {{"1", 50, "25"}, {"3", 25, "13"}, {"1", 25, "12.5"}, {"1", 300, "100"}};
    for (const Case &c : cases) {
        qpt::resetPageReader();
        MH_resetState();
        CO_writeValue("Pos", "0");
        PageBuilder b;
        b.header();
        qpt::painterHeader(b, "IButtonP", 10, 10, 20, 20);
        b.listsHeader(5).count(1);
        b.varint(0).varint(MOUSE_DOWN).varint(38).operand(5, "Pos").operand(3, "").count(5);
        for (const char *e : {"0", "100", c.flags, "0", "200"}) b.operand(3, e);
        b.count(0).count(0);
        b.endMarker();
        ASSERT_EQ(load(b), 0);
        ASSERT_EQ(MH_mouseDown(15, 15, 0), 1);
        MH_trackMove(15 + c.drag, 15, 0);
        MH_dispatchDrag();
        MH_mouseUp(15 + c.drag, 15, 0);
        EXPECT_EQ(read("Pos"), c.expect) << "flags " << c.flags << ", dragged " << c.drag;
    }
    // After the last drag (to the end of the travel): four draws keep the place, then the value
    // leads again.
    CO_writeValue("Pos", "50");
    for (int i = 0; i < 4; ++i) {
        drawAll();
        EXPECT_EQ(OB_getObj(0)->x, 10 + 300) << "draw " << i + 1;
    }
    drawAll();
    EXPECT_EQ(OB_getObj(0)->x, 10 + 100);
}

// The warning button: hidden and without clicks while no message is pending, at the page's
// scale, and it takes the last place of a full object table.
TEST_F(Button, WarningButton) {
    QP_Settings.warn_btn.enabled = 1;
    QP_Settings.warn_btn.x = 4, QP_Settings.warn_btn.y = 4;
    QP_Settings.warn_btn.width = 20, QP_Settings.warn_btn.height = 10;
    QP_Settings.warn_btn.colour1 = kRed;
    EXPECT_EQ(BTN_createMsgBox(), 0) << "no page";
    button({{.type = 1, .text = "Page"}});
    ASSERT_NE(BTN_createMsgBox(), 0);
    ASSERT_EQ(OB_getCount(), 2);
    fillView(kWhite);
    drawAll();
    EXPECT_TRUE(OB_getObj(1)->state & OB_STATE_HIDDEN);
    MH_PointRecord p{};
    p.at = {10, 8};
    EXPECT_EQ(OB_notify(1, OB_MSG_POINTER_DOWN, 0, &p), -1) << "no click while no message is pending";

    ERR_setBoxEnabled(1);
    ERR_addToBox(0, "Something failed\n");
    drawAll();
    EXPECT_FALSE(OB_getObj(1)->state & OB_STATE_HIDDEN);
    EXPECT_EQ(qpt::px(12, 8), kRed);
    ERR_clear();

    qpt::resetPageReader();
    TEQ_setScale(1.5f, 0);
    button({{.type = 1, .text = "Page"}});
    BTN_createMsgBox();
    EXPECT_EQ(OB_getObj(1)->x, 6);
    EXPECT_EQ(OB_getObj(1)->width, 30);
    TEQ_setScale(1.0f, 0);

    while (!OB_isFull()) {
        int16_t id;
        ASSERT_NE(OB_LoadObj(sizeof(OB_Object), &id), nullptr);
    }
    ASSERT_NE(BTN_createMsgBox(), 0);
    EXPECT_EQ(OB_getCount(), OB_MAX_OBJECTS);
    EXPECT_EQ(OB_getObj(OB_MAX_OBJECTS - 1)->notify, IButtonP_onMessage);
    QP_Settings.warn_btn.enabled = 0;
}

} // namespace
