// Drop-down list painter: pages of one list read by the TEQ reader, opened, pointed at and keyed.
#include "painters/drop_down_list.h"

#include "engine/keys.h"
#include "engine/pointer.h"
#include "foundation/ramdisk.h"
#include "graphics/fonts.h"
#include "painter_page.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qpt::Act;
using qpt::Opd;
using qpt::PageBuilder;
using qpt::Rp;

constexpr int kContainer = 5, kText = 3, kFile = 4;

std::string container(const char *name) {
    char v[256] = "";
    CO_readValue(name, v);
    return v;
}

class DropDown : public qpt::PainterPage {
  protected:
    void SetUp() override {
        PainterPage::SetUp();
        freshValues();
        KEY_initBindings();
        OB_releasePointer();
    }
    // A list box at (0, y, 60, 16) in a view of 64 x 200 showing "Sel", its items the operands,
    // writing the chosen line to "Sel" (index) and "Text".
    void load(int y, const std::vector<Opd> &items, std::vector<Rp> more = {}) {
        qpt::makeView(64, 200, kSentinel);
        PageBuilder b;
        b.header();
        qpt::painterHeader(b, "DropDownListP", 0, y, 60, 16);
        more.insert(more.begin(), Rp{.type = 5, .kind = kContainer, .text = "Sel"});
        qpt::writeLists(b, more,
                        {{.event = MOUSE_DOWN, .type = 8, .dstKind = kText, .dst = "", .srcKind = kText, .src = "", .extra = items},
                         {.event = NO_EVENT, .type = 6, .dstKind = kContainer, .dst = "Sel", .srcKind = kText, .src = ""},
                         {.event = NO_EVENT, .type = 7, .dstKind = kContainer, .dst = "Text", .srcKind = kText, .src = ""}});
        b.endMarker();
        ASSERT_GE(PainterPage::load(b), 0);
        ASSERT_EQ(OB_getCount(), 1);
        drawAll();
    }
    DL_Object *list() { return reinterpret_cast<DL_Object *>(OB_getObj(0)); }
    static int itemH() { return FC_lineHeight(nullptr) + 3; }
    static void click(int x, int y) {
        MH_mouseDown(x, y, 0);
        MH_mouseUp(x, y, 0);
    }
    static void key(const char *name) {
        KEY_postKeyName(KEY_PRESS, 0, name);
        KEY_dispatchAll();
    }
};

// Items "zero", an empty line, "two", "three" (the last two from one operand with an escaped line
// feed): three items on four lines; an item writes its line index.
TEST_F(DropDown, OpenPickAndWriteTheLineIndex) {
    CO_writeValue("Sel", "0");
    load(10, {{kText, "zero"}, {kText, ""}, {kText, "two\\nthree"}});
    click(10, 15);
    ASSERT_TRUE(list()->open) << "a press opens the list";
    EXPECT_EQ(container("Sel"), "0") << "the release of the opening press selects nothing";
    EXPECT_EQ(list()->itemCount, 3);
    EXPECT_EQ(list()->lineCount, 4);
    drawAll();
    EXPECT_EQ(list()->listTop, 26) << "below the box";
    click(10, 26 + itemH() + 2); // the second item
    EXPECT_FALSE(list()->open);
    EXPECT_EQ(container("Sel"), "2") << "the line index, past the empty line";
    EXPECT_EQ(container("Text"), "two");
    EXPECT_EQ(OB_getPointerHolder(), -1);

    // Keys: ENTER opens, DOWN moves to the next item, ENTER writes it and closes.
    ASSERT_EQ(OB_setFocus(0, 1), 1);
    key("ENTER");
    ASSERT_TRUE(list()->open);
    key("DOWN");
    key("DOWN");
    EXPECT_EQ(list()->highlighted, 3) << "not past the last item";
    key("ENTER");
    EXPECT_FALSE(list()->open);
    EXPECT_EQ(container("Sel"), "3");
    EXPECT_EQ(container("Text"), "three");
    // A press outside the open list closes it without writing.
    click(10, 15);
    ASSERT_TRUE(list()->open);
    click(62, 150);
    EXPECT_FALSE(list()->open);
    EXPECT_EQ(container("Sel"), "3");
}

TEST_F(DropDown, OpensAboveNearTheBottomAndSelectsOnlyLines) {
    std::vector<Opd> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({kText, "item" + std::to_string(i)});
    load(200 - 20, ten);
    click(10, 185);
    ASSERT_TRUE(list()->open);
    drawAll();
    EXPECT_EQ(list()->listBottom, 180) << "ten items fit above the box";
    EXPECT_EQ(list()->listTop, 180 - 10 * itemH());
    // The selected index names a line from 0 to count - 1.
    for (auto [value, selected] : {std::pair{"9", 9}, {"10", -1}, {"-1", -1}, {"x", -1}}) {
        CO_writeValue("Sel", value);
        drawAll();
        EXPECT_EQ(list()->selected, list()->open ? list()->highlighted : selected) << value;
        if (list()->open) click(62, 5); // closes
    }
}

TEST_F(DropDown, FileOperandsAndRefreshDivisor) {
    const int h = RA_open("opts.txt", "w");
    ASSERT_GT(h, 0);
    RA_puts("red\ngreen\nblue\n", h);
    RA_close(h);
    CO_writeValue("Extra", "one");
    load(10, {{kFile, "opts.txt"}, {kFile, "../opts.txt"}, {kContainer, "Extra"}}, {{.type = 28, .text = "5"}});
    EXPECT_EQ(list()->itemCount, 4) << "three lines of the file and the value; the name outside refused";
    char file[16];
    std::snprintf(file, sizeof file, "_DL%d", OB_getObj(0)->id);
    EXPECT_STREQ(list()->itemFile, file);
    EXPECT_EQ(RA_exists(file), 1);
    // Divisor 5: the items are built anew on every fifth drawing only.
    CO_writeValue("Extra", "one\\ntwo");
    int drawings = 1;
    while (list()->itemCount == 4 && drawings < 10) {
        drawAll();
        ++drawings;
    }
    EXPECT_EQ(list()->itemCount, 5);
    EXPECT_EQ(drawings, 6);
    OB_notify(0, OB_MSG_DESTROY, 0, nullptr);
    EXPECT_EQ(RA_exists(file), 0) << "the item file goes with its object";
}

} // namespace
