// Plain text painter: a fixed text in the outline colour, drawn on full repaints.
#include "painters/plain_text.h"

#include "painter_page.h"

#include <gtest/gtest.h>

namespace {

using qpt::PageBuilder;

class PlainText : public qpt::PainterPage {
  protected:
    PageBuilder page(bool outlineOn) {
        PageBuilder b;
        b.header();
        qpt::rgbOf(b, 3, 0x0000FF);
        qpt::rgbOf(b, 6, 0xFFFFFF);
        b.element(outlineOn ? 2 : 1).element(5);
        qpt::painterHeader(b, "DefaultTextP", 4, 4, 50, 30);
        b.longString("Hello").u32(7).u32(9);
        b.endMarker();
        return b;
    }
};

TEST_F(PlainText, TextInTheOutlineColourAtTheBottom) {
    load(page(false));
    ASSERT_EQ(OB_getCount(), 1);
    const auto *d = reinterpret_cast<const DT_Object *>(OB_getObj(0));
    EXPECT_STREQ(d->text, "Hello");
    EXPECT_EQ(d->px, 7);
    EXPECT_EQ(d->py, 9);
    drawAll();
    // Interior white over the box; without frame the text still takes the outline colour.
    auto ink = qpt::changed(kSentinel);
    EXPECT_EQ(qpt::bboxOf(ink), (qpt::Bbox{4, 4, 53, 33}));
    std::set<std::pair<int, int>> text;
    for (auto pt : ink)
        if (qpt::px(pt.first, pt.second) != 0xFFFFFF) text.insert(pt);
    ASSERT_FALSE(text.empty());
    const qpt::Bbox tb = qpt::bboxOf(text);
    EXPECT_GE(tb.l, 6);
    EXPECT_GT(tb.t, 14); // bottom-aligned in a 26-pixel box
    EXPECT_LE(tb.b, 31);
    EXPECT_TRUE(qpt::coloursOf(text).count(qpt::bgr(0x0000FF)));
    // The frame is off: the box's corner stays white.
    EXPECT_EQ(qpt::px(4, 4), 0xFFFFFFu);
}

TEST_F(PlainText, RedrawIfChangedLeavesItAlone) {
    load(page(true));
    drawAll(OB_MSG_DRAW_CHANGED);
    EXPECT_TRUE(qpt::changed(kSentinel).empty());
    drawAll();
    EXPECT_EQ(qpt::px(4, 4), qpt::bgr(0x0000FF));
}

} // namespace
