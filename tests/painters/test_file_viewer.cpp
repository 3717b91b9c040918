// File viewer painter: pages of one viewer read by the TEQ reader, drawn, pressed and keyed.
#include "painters/file_viewer.h"

#include "engine/keys.h"
#include "engine/pointer.h"
#include "foundation/platform_system.h"
#include "foundation/ramdisk.h"
#include "graphics/fonts.h"
#include "painter_page.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qpt::Act;
using qpt::PageBuilder;
using qpt::Rp;

constexpr int kContainer = 5, kText = 3, kFile = 4;
constexpr uint32_t kRed = qpt::bgr(0xFF0000);

std::string container(const char *name) {
    // Starts empty, so a read that stores nothing yields "".
    char v[256] = "";
    CO_readValue(name, v);
    return v;
}

// Fixture for pages holding a single viewer. A test writes its containers, calls load(), which
// also draws once, then clicks or sends keys and checks the containers that the actions wrote or
// the viewer's layout. SetUp() may be called again within a test to start over with fresh values
// before another load().
class Viewer : public qpt::PainterPage {
  protected:
    void SetUp() override {
        PainterPage::SetUp();
        freshValues();
        KEY_initBindings();
    }
    // One viewer over the whole view of w x h, no frame, with the records and actions given.
    void load(int w, int h, const std::vector<Rp> &rps, const std::vector<Act> &acts) {
        qpt::makeView(w, h, kSentinel);
        PageBuilder b;
        b.header();
        qpt::painterHeader(b, "FileViewerP", 0, 0, w, h);
        std::vector<Rp> all = {{.type = 84, .text = "0"}};
        all.insert(all.end(), rps.begin(), rps.end());
        qpt::writeLists(b, all, acts);
        b.endMarker();
        // A fatal assertion leaves only load(), not the calling test. The count check backs
        // viewer(), which casts object 0 without looking at its class.
        ASSERT_GE(PainterPage::load(b), 0);
        ASSERT_EQ(OB_getCount(), 1);
        // The first drawing comes before any click, so tests can read the layout as soon as load()
        // returns.
        drawAll();
    }
    FV_Object *viewer() { return reinterpret_cast<FV_Object *>(OB_getObj(0)); }
    static int rowH() { return FC_lineHeight(nullptr); }
    static void click(int x, int y) {
        MH_mouseDown(x, y, 0);
        MH_mouseUp(x, y, 0);
    }
    static void key(const char *name) {
        KEY_postKeyName(KEY_PRESS, 0, name);
        // Posting alone only queues the key; dispatching here lets the caller check the effect on
        // the next line.
        KEY_dispatchAll();
    }
    // Type 6 writes the number of the selected row, counted from 0, and type 7 below writes its
    // text. The source stays empty because the viewer supplies the value.
    static Act writeRow(const char *dst) { return {.event = NO_EVENT, .type = 6, .dstKind = kContainer, .dst = dst, .srcKind = kText, .src = ""}; }
    static Act writeText(const char *dst) { return {.event = NO_EVENT, .type = 7, .dstKind = kContainer, .dst = dst, .srcKind = kText, .src = ""}; }
    static std::string rows(int n, const char *prefix = "row ") {
        std::string t;
        // Each row ends in a line feed and carries its own index, so a row's text tells which row
        // was read.
        for (int i = 0; i < n; ++i) t += prefix + std::to_string(i) + "\n";
        return t;
    }
};

TEST_F(Viewer, PressesAndKeysMoveTheSelection) {
    // The doubled backslash passes a literal \n to the viewer, which has to turn it into a row
    // break itself.
    load(64, 200, {{.type = 5, .text = "a\\nb\\nc"}}, {writeRow("Sel"), writeText("Text")});
    // Two pixels into the second row, hence row 1.
    click(10, rowH() + 2);
    EXPECT_EQ(container("Sel"), "1");
    EXPECT_EQ(container("Text"), "b");
    // Three rows in a viewer of a dozen: DOWN stops at the third.
    for (int i = 0; i < 3; ++i) key("DOWN");
    EXPECT_EQ(container("Sel"), "2");
    EXPECT_EQ(container("Text"), "c");
    key("UP");
    EXPECT_EQ(container("Sel"), "1");
    // Moves to row 2 again so that ESC has a change to undo.
    key("DOWN");
    // ESC restores the row of the moment key mode began (the press on row 1).
    key("ESC");
    EXPECT_EQ(container("Sel"), "1");
    // A press below the last row selects nothing.
    CO_writeValue("Sel", "x");
    click(10, 5 * rowH());
    EXPECT_EQ(container("Sel"), "x");
    // The selection follows its destination on the next drawing.
    CO_writeValue("Sel", "2");
    drawAll();
    EXPECT_EQ(viewer()->layout.cursor, 2);
    CO_writeValue("Sel", "-1");
    drawAll();
    EXPECT_EQ(viewer()->layout.cursor, -1);
}

TEST_F(Viewer, MultiSelectionTogglesAndHoldsThirtyOneRows) {
    // The view is 34 rows high, so rows 0 to 32 can all be clicked without scrolling.
    load(64, 34 * rowH(), {{.type = 5, .text = rows(40, "r")}, {.type = 48}}, {writeRow("Sel")});
    const FV_Layout &l = viewer()->layout;
    click(10, 2);
    click(10, rowH() + 2);
    click(10, 2);
    ASSERT_EQ(l.multiCount, 1) << "pressing a selected row again removes it";
    // Row 0 was added first and then removed, so row 1 has moved up to the first entry.
    EXPECT_EQ(l.multi[0], 1);
    // Row 1 is already held, so rows 2 to 31 bring the count to 31 and the click on row 32 is the
    // one refused.
    for (int r = 2; r < 33; ++r) click(10, r * rowH() + 2);
    EXPECT_EQ(l.multiCount, FV_MAX_MULTI) << "a 32nd row is not added";
    EXPECT_EQ(l.multi[FV_MAX_MULTI - 1], 31);
}

TEST_F(Viewer, SelectionRequestScrollsAndIsConsumed) {
    // Empty during the first drawing, so that load() itself makes no request.
    CO_writeValue("Req", "");
    load(64, 4 * rowH(), {{.type = 5, .text = rows(20)}, {.type = 49, .kind = kContainer, .text = "Req"}}, {writeRow("Sel")});
    CO_writeValue("Req", "12");
    drawAll();
    EXPECT_EQ(container("Sel"), "12");
    EXPECT_EQ(container("Req"), "") << "the request is consumed";
    const FV_Layout &l = viewer()->layout;
    // The cursor counts from the first visible row, so the absolute row is the sum of both.
    EXPECT_EQ(l.firstVisible + l.cursor, 12);
    EXPECT_GE(12, l.firstVisible);
    EXPECT_LT(12, l.firstVisible + l.visibleRows) << "scrolled into view";
    CO_writeValue("Req", "99");
    drawAll();
    EXPECT_EQ(l.cursor, -1) << "out of range: no selection";
}

TEST_F(Viewer, ScrollBarOnlyWithItsRecord) {
    load(64, 48, {{.type = 5, .text = "#sbc;255,0,0;x\\nb"}}, {});
    // Column 63 is the last of the view; the red row background reaches it only if no width is set
    // aside.
    EXPECT_EQ(qpt::px(63, 2), kRed) << "without a scroll bar the rows use the whole width";
    EXPECT_FALSE(SB_isValid(&viewer()->bar));
    SetUp();
    load(64, 48, {{.type = 5, .text = "#sbc;255,0,0;x\\nb"}, {.type = 12}}, {});
    // A bar 20 pixels wide covers columns 44 to 63, which makes column 43 the last one of the row.
    EXPECT_EQ(qpt::px(63 - 20, 2), kRed);
    EXPECT_NE(qpt::px(63, 2), kRed);
    EXPECT_TRUE(SB_isValid(&viewer()->bar));
    EXPECT_EQ(viewer()->bar.width, 20);
}

// A file of 10,000 rows on the RAM disk, scrolled to its end by a selection request and read
// back through the row-text action; a name that leaves the folder is not opened.
TEST_F(Viewer, FilesOfTenThousandRowsAndRefusedNames) {
    const std::string text = rows(10000);
    const int h = RA_open("big.txt", "w");
    ASSERT_GT(h, 0);
    RA_write(text.data(), 1, static_cast<int>(text.size()), h);
    RA_close(h);
    CO_writeValue("Req", "");
    load(64, 48, {{.type = 5, .kind = kFile, .text = "big.txt"}, {.type = 49, .kind = kContainer, .text = "Req"}},
         {writeText("Text")});
    EXPECT_EQ(viewer()->layout.rows, 10000);
    CO_writeValue("Req", "9999");
    drawAll();
    EXPECT_EQ(container("Text"), "row 9999");
    // The last visible row is 9999, so the view ends exactly with the file.
    EXPECT_EQ(viewer()->layout.firstVisible + viewer()->layout.visibleRows, 10000);

    // One name climbs out with "..", the other starts at the root.
    for (const char *bad : {"../big.txt", "/etc/hostname"}) {
        SCOPED_TRACE(bad);
        SetUp();
        load(64, 48, {{.type = 5, .kind = kFile, .text = bad}}, {});
        EXPECT_EQ(viewer()->layout.rows, 0);
        EXPECT_EQ(viewer()->source, 2) << "shown as not found";
        // The right edge is negative when no pixel changed, so this only asks that something was
        // drawn.
        EXPECT_GE(qpt::bboxOf(qpt::changed(kSentinel)).r, 0) << "\"Not found!\"";
    }
}

// The edit overlay as a host with a window shows it: what the viewer asks of it is kept.
SYS_EditField g_shown;
int g_shows = 0, g_hides = 0;
int showField(const SYS_EditField *f) {
    // Copies the structure so the test can check it after the call has returned.
    g_shown = *f;
    ++g_shows;
    return 1;
}
int updateField(const SYS_EditField *) { return 1; }
void hideFields() { ++g_hides; }

TEST_F(Viewer, EditableViewerOpensTheOverlayOverItsValue) {
    const SYS_EditFieldHooks hooks{showField, updateField, hideFields};
    SYS_setEditFieldHooks(&hooks);
    CO_writeValue("Note", "hello");
    // Starts at "0", so the "1" found at the end must come from the LEAVE_EDIT_MODE action.
    CO_writeValue("Left", "0");
    load(64, 48, {{.type = 5, .kind = kContainer, .text = "Note"}, {.type = 41}},
         {{.event = MOUSE_UP, .type = 3, .dstKind = kContainer, .dst = "Note", .srcKind = kText, .src = ""},
          {.event = LEAVE_EDIT_MODE, .type = 2, .dstKind = kContainer, .dst = "Left", .srcKind = kText, .src = "1"}});
    click(10, 5);
    ASSERT_EQ(g_shows, 1);
    EXPECT_STREQ(g_shown.name, "Note");
    EXPECT_STREQ(g_shown.text, "hello");
    // Without a frame or scroll bar the field spans the full view width.
    EXPECT_EQ(g_shown.width, 64);
    EXPECT_TRUE(viewer()->flags & FV_FLAG_EDITING);
    key("ESC");
    EXPECT_FALSE(viewer()->flags & FV_FLAG_EDITING) << "ESC ends the edit";
    // Hiding more than once is accepted; only a missing call fails.
    EXPECT_GE(g_hides, 1);
    EXPECT_EQ(container("Left"), "1") << "the LEAVE_EDIT_MODE actions ran";
    // The hook table is local to this test, so it is taken out before the test ends and later
    // tests do not reach these functions.
    SYS_setEditFieldHooks(nullptr);
}

} // namespace
