// The font cache: shared descriptors, and what a full cache does to the
// descriptors that live page objects hold.
#include "graphics/fonts.h"

#include "foundation/heaps.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <cstring>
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
    EXPECT_EQ(FC_count(), 3);
    EXPECT_EQ(FC_lineHeight(a), 15);
    EXPECT_EQ(FC_lineHeight(nullptr), 13);
    // A name longer than 31 bytes is cut, never past the buffer.
    FC_Font *longName = FC_getFont(std::string(100, 'x').c_str(), 0, 12);
    EXPECT_EQ(std::strlen(longName->name), 31u);
}

TEST_F(FontCache, InitialisationModeAnswersTheFirstEntry) {
    FC_Font *first = FC_getFont("Arial", 0, 12);
    CO_setInitMode(1);
    EXPECT_EQ(FC_getFont("Courier", 1, 30), first);
    CO_setInitMode(0);
    EXPECT_EQ(FC_count(), 1);
}

TEST_F(FontCache, AFullCacheNeverChangesWhatLiveObjectsHold) {
    // 300 distinct fonts on one page: all objects live, so only the first
    // 256 get a descriptor and none of them is ever given another meaning.
    std::vector<Held> held = loadFonts(0, 300);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(held[i].font != nullptr, i < FC_CACHE_SIZE) << i;
    held.resize(FC_CACHE_SIZE);
    expectUnchanged(held);
    EXPECT_EQ(FC_count(), FC_CACHE_SIZE);
    // The fonts that have entries are still found.
    EXPECT_EQ(FC_getFont(nameOf(17).c_str(), 0, 10), held[17].font);
}

TEST_F(FontCache, DroppedObjectsFreeTheirEntries) {
    // A page with 100 fonts, then a dialog with 156 more on top of it.
    std::vector<Held> page = loadFonts(0, 100);
    const unsigned dialogStart = MU_getHeapPosition();
    loadFonts(100, 156);
    EXPECT_EQ(FC_getFont("One more", 0, 10), nullptr); // full, all held

    // The dialog is closed by rolling heap 1 back. Told by the heap's user,
    // the cache frees exactly the dialog's entries.
    MU_setHeapPosition(dialogStart);
    FC_noteHeapRollback(dialogStart);
    std::vector<Held> second = loadFonts(1000, 156);
    expectUnchanged(page);
    expectUnchanged(second);
    EXPECT_EQ(FC_getFont("One more", 0, 10), nullptr);

    // Not told, it notices the lower position on its next call; it sees the
    // position only after the next object was allocated, so the entry handed
    // out right at that position stays held (the safe side).
    MU_setHeapPosition(dialogStart);
    std::vector<Held> third = loadFonts(2000, 155);
    expectUnchanged(page);
    expectUnchanged(third);
    EXPECT_EQ(FC_count(), FC_CACHE_SIZE);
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
