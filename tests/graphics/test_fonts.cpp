// The font cache: shared descriptors, and what a full cache does to the
// descriptors that live page objects hold.
#include "graphics/fonts.h"

#include "foundation/heaps.h"
#include "ink.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct Held {
    FC_Font *font;
    FC_Font as; // contents when handed out
};

std::string nameOf(int i) { return "Face" + std::to_string(i); }

// Reads `n` objects with distinct fonts starting at `first`, as the page
// reader does: the object's record in heap 1 first, then its font.
std::vector<Held> loadFonts(int first, int n) {
    std::vector<Held> held;
    for (int i = first; i < first + n; ++i) {
        MU_allocHeap1(64);
        FC_Font *f = FC_getFont(nameOf(i).c_str(), 0, 10);
        held.push_back({f, f ? *f : FC_Font{}});
    }
    return held;
}

void expectUnchanged(const std::vector<Held> &held) {
    for (const Held &h : held) {
        ASSERT_NE(h.font, nullptr);
        EXPECT_EQ(std::memcmp(h.font, &h.as, sizeof(FC_Font)), 0) << h.as.name << " now " << h.font->name;
    }
}

// Entries still to be had: new distinct fonts, each held by an object, until the cache refuses.
int roomLeft() {
    int n = 0;
    while (true) {
        MU_allocHeap1(64);
        if (!FC_getFont(("Room" + std::to_string(n)).c_str(), 0, 10)) return n;
        ++n;
    }
}

class FontCache : public ::testing::Test {
protected:
    void SetUp() override {
        MU_initHeap1();
        FC_clear();
        CO_setInitMode(0);
    }
};

} // namespace

TEST_F(FontCache, SameTripleGivesTheSameDescriptor) {
    FC_Font *a = FC_getFont("", 0, 12);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "Arial");
    EXPECT_EQ(FC_getFont("arial", 0, 12), a);
    EXPECT_EQ(FC_getFont(nullptr, 0, 12), a);
    EXPECT_NE(FC_getFont("Arial", 1, 12), a);
    EXPECT_NE(FC_getFont("Arial", 0, 13), a);
    EXPECT_EQ(FC_lineHeight(a), 15);
    EXPECT_EQ(FC_lineHeight(nullptr), 13);
    // A name longer than 31 bytes is cut, never past the buffer.
    FC_Font *longName = FC_getFont(std::string(100, 'x').c_str(), 0, 12);
    EXPECT_EQ(std::strlen(longName->name), 31u);
    // The same triple asked for again took no entry of its own.
    EXPECT_EQ(roomLeft(), FC_CACHE_SIZE - 4);
}

TEST_F(FontCache, InitialisationModeAnswersTheFirstEntry) {
    FC_Font *first = FC_getFont("Arial", 0, 12);
    CO_setInitMode(1);
    EXPECT_EQ(FC_getFont("Courier", 1, 30), first);
    CO_setInitMode(0);
    EXPECT_EQ(roomLeft(), FC_CACHE_SIZE - 1);
}

TEST_F(FontCache, AFullCacheNeverChangesWhatLiveObjectsHold) {
    // 300 distinct fonts on one page: all objects live, so only the first
    // 256 get a descriptor and none of them is ever given another meaning.
    std::vector<Held> held = loadFonts(0, 300);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(held[i].font != nullptr, i < FC_CACHE_SIZE) << i;
    held.resize(FC_CACHE_SIZE);
    expectUnchanged(held);
    std::set<FC_Font *> distinct;
    for (const Held &h : held) distinct.insert(h.font);
    EXPECT_EQ(distinct.size(), size_t(FC_CACHE_SIZE));
    // The fonts that have entries are still found.
    EXPECT_EQ(FC_getFont(nameOf(17).c_str(), 0, 10), held[17].font);
}

TEST_F(FontCache, DroppedObjectsFreeTheirEntries) {
    // A page with 100 fonts, then a dialog with 156 more on top of it.
    std::vector<Held> page = loadFonts(0, 100);
    const unsigned dialogStart = MU_getHeapPosition();
    loadFonts(100, 156);
    EXPECT_EQ(FC_getFont("One more", 0, 10), nullptr); // full, all held

    // The dialog is closed by rolling heap 1 back: the heap's roll-back hook frees exactly the
    // dialog's entries.
    MU_setHeapPosition(dialogStart);
    std::vector<Held> second = loadFonts(1000, 156);
    expectUnchanged(page);
    expectUnchanged(second);
    EXPECT_EQ(FC_getFont("One more", 0, 10), nullptr);

    // A failed object gives its heap back before the next object is read; that object lies
    // higher than the failed one did before it asks for its font, and the entry is free all
    // the same.
    MU_setHeapPosition(dialogStart);
    std::vector<Held> third = loadFonts(2000, 155);
    MU_allocHeap1(64);
    const unsigned failedAt = MU_getHeapPosition();
    MU_allocHeap1(64);
    ASSERT_NE(FC_getFont("Failed object", 0, 10), nullptr);
    MU_setHeapPosition(failedAt);
    MU_allocHeap1(4096);
    FC_Font *next = FC_getFont("Next object", 0, 10);
    ASSERT_NE(next, nullptr) << "the failed object's entry";
    EXPECT_STREQ(next->name, "Next object");
    expectUnchanged(page);
    expectUnchanged(third);
    EXPECT_EQ(roomLeft(), 0);
}

TEST_F(FontCache, ClearingTheHeapFreesEveryEntryAndAFreedFontIsFoundAgain) {
    loadFonts(0, 256);
    MU_clearHeap1();
    // The same font asked for again after the clearing is still the same entry.
    FC_Font *again = FC_getFont(nameOf(5).c_str(), 0, 10);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->name, "Face5");
    std::vector<Held> next = loadFonts(500, 255);
    expectUnchanged(next);
    EXPECT_STREQ(again->name, "Face5"); // held again since the clearing
}

TEST_F(FontCache, AKeptBackgroundPageKeepsItsFonts) {
    std::vector<Held> background = loadFonts(0, 50);
    MU_keepHeap1(); // the background page survives the page's clearing
    MU_allocHeap1(64);
    MU_clearHeap1();
    std::vector<Held> page = loadFonts(100, 206);
    expectUnchanged(background);
    expectUnchanged(page);
    EXPECT_EQ(FC_getFont("One more", 0, 10), nullptr);
    MU_releaseHeap1Keep();
}

// ---- Text in the view ---------------------------------------------------------------

#include "foundation/lists.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "port/text/text.h"

#include <set>

namespace {

using namespace qpt::ink;

// Rows that hold ink, grouped into bands separated by blank rows.
std::vector<std::pair<int, int>> inkBands(int w, int h) {
    std::vector<std::pair<int, int>> bands;
    bool in = false;
    for (int y = 0; y < h; ++y) {
        const bool any = !inkIn(0, y, w, y + 1).empty();
        if (any && !in) bands.push_back({y, y});
        if (any) bands.back().second = y;
        in = any;
    }
    return bands;
}

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        MU_initHeap1();
        FC_clear();
    }
};

} // namespace

TEST_F(Text, ATooSmallBoxDrawsNothingButSetsTheColour) {
    makeView(100, 40);
    DR_drawText("Hello", 10, 10, 80, 2, 0, 0x0000FF);
    EXPECT_TRUE(viewInk().empty());
    EXPECT_EQ(GW_getTextColor(), 0x0000FFu);
    DR_drawText("Hello", 10, 10, 80, 20, 0, 0x00FF00);
    EXPECT_FALSE(viewInk().empty());
}

TEST_F(Text, WidthsFollowTheSelectedFontAndMeasuringStopsAtTheLimit) {
    makeView(200, 50);
    DR_selectFont(FC_getFont("Arial", 0, 12));
    const int regular = GW_textWidth("Hello World", 1000);
    EXPECT_EQ(regular, TXT_textWidth(TXT_getFace("Arial", 0, 15), "Hello World"));
    DR_selectFont(FC_getFont("Arial", 0, 24));
    EXPECT_GT(GW_textWidth("Hello World", 1000), regular * 3 / 2);
    int count = -1;
    EXPECT_EQ(GW_measureText("Hello", 0, &count), 0);
    EXPECT_EQ(count, 0);
    const int he = GW_textWidth("He", 1000);
    EXPECT_EQ(GW_measureText("Hello", he, &count), he);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(GW_charWidth(nullptr, 'W'), TXT_charWidth(TXT_getFace("Arial", 0, 27), 'W'));
}

TEST_F(Text, WithoutAViewEveryCharacterIsSixWide) {
    // Each test runs in its own process: no view was made here, and with no
    // page size none can be.
    EXPECT_EQ(GW_charWidth(FC_defaultFont(), 'W'), 6);
    int count = 0;
    EXPECT_EQ(GW_measureText("abcd", 20, &count), 18);
    EXPECT_EQ(count, 3);
}

TEST_F(Text, AReusedCacheEntryIsMadeAgain) {
    // Same descriptor address, new contents: the made font must follow.
    makeView(200, 50);
    MU_initHeap1();
    FC_clear();
    MU_allocHeap1(64);
    FC_Font *f = FC_getFont("Arial", 0, 10);
    DR_selectFont(f);
    const int small = GW_textWidth("Hello", 1000);
    MU_setHeapPosition(0);
    for (int i = 0; i < FC_CACHE_SIZE - 1; ++i) FC_getFont(("F" + std::to_string(i)).c_str(), 0, 10);
    FC_Font *big = FC_getFont("Arial", 0, 30);
    ASSERT_EQ(big, f); // the freed entry was the one reused
    DR_selectFont(big);
    EXPECT_GT(GW_textWidth("Hello", 1000), small * 2);
}

TEST_F(Text, SeveralLinesAreSplitAtLineFeedsAndBackslashN) {
    makeView(200, 120);
    DR_selectFont(FC_getFont("Arial", 0, 12)); // line height 15
    DR_drawText("AAA\nBBB\\nCCC", 5, 5, 190, 110, 0x20, 0);
    auto bands = inkBands(200, 120);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[1].first - bands[0].first, 15);
    EXPECT_EQ(bands[2].first - bands[1].first, 15);
    // A carriage return alone counts as no line: one line is drawn.
    makeView(200, 120);
    DR_drawText("AAA\rBBB", 5, 5, 190, 110, 0x20, 0);
    EXPECT_EQ(inkBands(200, 120).size(), 1u);
}

TEST_F(Text, SeveralLinesAlignToTheBottomAndTheMiddle) {
    struct Case {
        int flags;
        int firstTop, lastBottom; // the band expected for the first and last line's cells
    } cases[] = {
        {0x20 | 8, 100 - 3 * 15, 100},           // box (0, 0)..(200, 100): cells end at the box bottom (h + 1 tall)
        {0x20 | 4, (100 - 3 * 15) / 2, (100 - 3 * 15) / 2 + 45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        makeView(200, 120);
        DR_selectFont(FC_getFont("Arial", 0, 12));
        DR_drawText("HHH\nHHH\nHHH", 0, 0, 200, 100, c.flags, 0);
        auto bands = inkBands(200, 120);
        ASSERT_EQ(bands.size(), 3u);
        // 'H' fills the cap height above the baseline: its top lies a few
        // pixels below the cell top, its bottom on the baseline.
        EXPECT_NEAR(bands[0].first, c.firstTop + 3, 3);
        EXPECT_NEAR(bands[2].second, c.lastBottom - 3, 3);
        // Lines of the upper half are bottom-aligned in their line box,
        // which DrawText's rectangle makes one pixel taller than the cell.
        EXPECT_EQ(bands[1].first - bands[0].first, c.flags & 4 ? 14 : 15);
        EXPECT_EQ(bands[2].first - bands[1].first, 15);
    }
}

TEST_F(Text, TextStaysInsideTheClipList) {
    makeView(200, 60);
    GW_Rect16 rects[2] = {{10, 10, 30, 30}, {100, 10, 30, 30}};
    LST_List list{};
    LST_init(&list);
    for (auto &r : rects) LST_append(&list, &r);
    LST_List *old = GW_setClipList(&list);
    DR_selectFont(FC_getFont("Arial", 1, 30));
    DR_drawText("WWWWWWWWWWWW", 0, 0, 200, 60, 0, 0);
    GW_setClipList(old);
    LST_clear(&list, nullptr);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            // A clip rectangle includes its right and bottom edge.
            const bool inside = (y >= 10 && y <= 40) && ((x >= 10 && x <= 40) || (x >= 100 && x <= 130));
            if (!inside) {
                ASSERT_EQ(GW_getPixel(x, y), kWhite) << x << "," << y;
            }
        }
    EXPECT_FALSE(inkIn(10, 10, 41, 41).empty());
    EXPECT_FALSE(inkIn(100, 10, 131, 41).empty());
}

TEST_F(Text, TranslucentTextMixesItsColourWithTheViewOnce) {
    makeView(100, 40, 0x000000);
    DR_drawTextAlpha("H", 0, 0, 100, 40, 0, 0x0000FF, 128);
    // Red 255 over black at 128/255: (255 * 128) / 256 = 127.
    EXPECT_EQ(GW_getTextColor(), 0x00007Fu);
    makeView(100, 40);
    DR_drawTextAlpha("", 0, 0, 100, 40, 0, 0, 255);
    DR_drawTextAlpha("H", 0, 0, 100, 40, 0, 0, 0);
    EXPECT_TRUE(viewInk().empty());
}

// A turned line keeps its ink, turned about the centre of its box: a quarter turn makes a
// wide line tall, a half turn mirrors it through the centre, whatever its length.
TEST_F(Text, RotatedTextTurnsAboutTheCentreOfItsBox) {
    const char *text = "MMMMMMMM";
    makeView(120, 120);
    DR_drawText(text, 0, 50, 120, 20, 5, 0);
    const Ink plain = viewInk();
    ASSERT_FALSE(plain.empty());
    ASSERT_GT(plain.r - plain.l, 3 * (plain.b - plain.t));
    for (const double angle : {90.0, -270.0, 450.0}) {
        makeView(120, 120);
        DR_drawTextAngle(text, 0, 50, 120, 20, 5, 0, 255, angle);
        const Ink turned = viewInk();
        EXPECT_NEAR(turned.b - turned.t, plain.r - plain.l, 3) << angle;
        EXPECT_NEAR(turned.r - turned.l, plain.b - plain.t, 3) << angle;
        EXPECT_NEAR((turned.t + turned.b) / 2.0, (plain.l + plain.r) / 2.0, 2) << angle;
        EXPECT_NEAR(turned.count, plain.count, plain.count / 4) << angle;
    }
    makeView(120, 120);
    DR_drawTextAngle(text, 0, 50, 120, 20, 5, 0, 255, 180.0);
    const Ink half = viewInk();
    EXPECT_NEAR(half.l, 120 - plain.r, 2);
    EXPECT_NEAR(half.t, 70 + 50 - plain.b, 2);
    // A positive angle turns counter-clockwise: the first letter ends at the bottom.
    makeView(120, 120);
    DR_drawTextAngle("M", 0, 50, 120, 20, 0, 0, 255, 90.0);
    EXPECT_GT(viewInk().t, 60);
}
