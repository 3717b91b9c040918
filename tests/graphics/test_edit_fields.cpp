// Edit-field overlays: keys and presses of the host edit the overlay's text; what it commits
// reaches the field only through the messages it posts; its look is drawn over a surface.
#include "graphics/edit_fields.h"

#include "foundation/host_hooks.h"
#include "foundation/platform_system.h"
#include "qplib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Posted {
    std::string what; // "msg 215" or "key FKEY_5/1"
    int argument = 0, extra = 0;
};
std::vector<Posted> g_posted;
int g_hidden = 0;

void postKey(int action, int, const char *name) {
    g_posted.push_back({"key " + std::string(name) + "/" + std::to_string(action)});
}
int postMessage(int, int message, int argument, int extra) {
    g_posted.push_back({"msg " + std::to_string(message), argument, extra});
    return 1;
}
void noop() {}
void hidden() {
    ++g_hidden;
}
int notStopping() {
    return 0;
}
constexpr EDIT_Hooks kHooks = {postKey, postMessage, noop, noop, hidden, notStopping};

class EditFields : public ::testing::Test {
  protected:
    void SetUp() override {
        g_posted.clear();
        g_hidden = 0;
        EDIT_setHooks(&kHooks);
        EDIT_createFields(1);
        HOST_setClipboard("");
    }
    void TearDown() override {
        EDIT_destroyFields();
        EDIT_setHooks(nullptr);
    }
    // Shows the overlay for field 7 with a text; the focus is restored as after the next paint.
    void show(const char *text, bool multi = false, bool password = false, int maxInput = 0) {
        SYS_EditField f{};
        f.id = 7;
        f.x = 10, f.y = 10, f.width = 120, f.height = multi ? 60 : 24;
        f.password = password;
        f.multiLine = multi;
        f.maxInput = static_cast<int16_t>(maxInput);
        std::strcpy(f.text, text);
        ASSERT_EQ(EDIT_show(&f, 0, 0), 1);
        EDIT_restoreFocus();
        g_posted.clear();
    }
    // The text the overlay committed for field 7 (taken as the field takes it).
    static std::string committed() {
        char out[256] = "";
        return EDIT_takeText(7, out, sizeof out) ? out : "(none)";
    }
    static void key(const char *name) { EDIT_key(3, name, 0); }
    static void type(const std::string &s) {
        for (unsigned char c : s) EDIT_char(3, c, 0);
    }
    static std::string postedText() {
        std::string all;
        for (const Posted &p : g_posted) all += (all.empty() ? "" : ", ") + p.what;
        return all;
    }
};

// Editing keys on "abc" (caret at its end, nothing selected): the text committed afterwards.
TEST_F(EditFields, EditingKeys) {
    struct Case {
        const char *name;
        std::vector<std::string> keys; // "k:NAME" a named key, "c:x" a character, "C:x" with CTRL
        const char *expect;
    } cases[] = {
        {"typing appends", {"c:d"}, "abcd"},
        {"backspace", {"c:\b"}, "ab"},
        {"left, then type", {"k:LEFT", "c:X"}, "abXc"},
        {"home, delete", {"k:HOME", "k:DELETE"}, "bc"},
        {"shift-left selects, typing replaces", {"S:LEFT", "S:LEFT", "c:Z"}, "aZ"},
        {"select all, backspace", {"C:a", "c:\b"}, ""},
        {"cut and paste", {"S:LEFT", "C:x", "k:HOME", "C:v"}, "cab"},
        {"undo the last change", {"c:d", "C:z"}, "abc"},
        {"end, backspace", {"k:HOME", "k:END", "c:\b"}, "ab"},
    };
    for (const Case &c : cases) {
        show("abc");
        for (const std::string &k : c.keys) {
            const std::string arg = k.substr(2);
            if (k[0] == 'k') key(arg.c_str());
            else if (k[0] == 'S') EDIT_key(3, arg.c_str(), 1);
            else if (k[0] == 'c') EDIT_char(3, static_cast<unsigned char>(arg[0]), 0);
            else EDIT_char(3, static_cast<unsigned char>(arg[0]), 2);
        }
        EXPECT_EQ(committed(), c.expect) << c.name;
    }
}

// Two digits and Enter: "changed" after each digit, "confirmed" once with 13, and the field is
// let go (further keys change nothing).
TEST_F(EditFields, DigitsThenEnterConfirmOnce) {
    show("");
    type("12");
    key("ENTER");
    EXPECT_EQ(postedText(), "msg 215, msg 215, msg 214");
    EXPECT_EQ(g_posted.back().extra, 13);
    EXPECT_EQ(committed(), "12");
    g_posted.clear();
    type("3");
    EXPECT_TRUE(g_posted.empty()) << "no field is attached any more";
}

TEST_F(EditFields, EscapeAbandonsTabAndFunctionKeysGoToThePage) {
    show("5");
    key("ESC");
    EXPECT_EQ(postedText(), "msg 255");
    EXPECT_EQ(committed(), "(none)") << "nothing was committed";

    show("5");
    key("TAB");
    EXPECT_EQ(postedText(), "msg 214, key TAB/3");
    EXPECT_NE(g_posted[0].extra, 13) << "Tab confirms without ending the edit";

    show("5");
    EDIT_key(1, "FKEY_5", 0);
    EDIT_key(2, "FKEY_5", 0);
    EXPECT_EQ(postedText(), "key FKEY_5/1, key FKEY_5/2");
}

TEST_F(EditFields, UpCommitsOnOneLineAndMovesTheCaretOnSeveral) {
    show("ab");
    key("UP");
    EXPECT_EQ(postedText(), "msg 214, key UP/3");

    show("abc\nabc", true);
    key("UP"); // from the end of the second line to the end of the first
    EXPECT_EQ(postedText(), "key UP/3") << "the multi-line overlay only moves the caret";
    type("X");
    EXPECT_EQ(committed(), "abcX\nabc");
}

TEST_F(EditFields, ClipboardKeysNeedAShownOverlayAndNeverCopyAPassword) {
    EXPECT_EQ(EDIT_sendClipboardKey(256, 'V'), 0) << "no overlay is shown";
    show("hunter2", false, true);
    EXPECT_EQ(EDIT_sendClipboardKey(256, 'C'), 1);
    EXPECT_EQ(EDIT_sendClipboardKey(256, 'X'), 1);
    char clip[64];
    HOST_getClipboard(clip, sizeof clip);
    EXPECT_STREQ(clip, "") << "a password reached the clipboard";
    EXPECT_EQ(committed(), "hunter2") << "a cut does not remove a password either";
    HOST_setClipboard("42");
    EXPECT_EQ(EDIT_sendClipboardKey(256, 'V'), 1);
    EXPECT_EQ(committed(), "hunter242") << "pasting into a password works";
}

// A password shows one '*' per character: its overlay looks exactly like one that holds stars.
TEST_F(EditFields, PasswordIsShownMasked) {
    auto paintOf = [&](const char *text, bool password) {
        std::vector<uint32_t> px(160 * 50, 0x00FF00);
        QPL_Surface s{1, 160, 50, 160 * 4, px.data()};
        show(text, false, password);
        EDIT_paint(&s);
        return px;
    };
    const auto masked = paintOf("W\xC3\xA4i", true);
    EXPECT_EQ(masked, paintOf("***", false));
    EXPECT_NE(masked, paintOf("W\xC3\xA4i", false));
}

TEST_F(EditFields, InputLimitAndBufferNeverCutACharacter) {
    show("", false, false, 4);
    for (int c : {int('a'), int('b'), 0xE4, 0xF6}) EDIT_char(3, c, 0); // four characters, six bytes
    EXPECT_EQ(committed(), "ab\xC3\xA4");
    show(std::string(254, 'x').c_str());
    EDIT_char(3, 0xE4, 0); // two bytes: they would pass 255
    EXPECT_EQ(committed(), std::string(254, 'x')) << "nothing fits, nothing changes";
    type("y");
    EXPECT_EQ(committed().size(), 255u);
}

// The overlay over a surface: a frame, the white box, a caret while it has the focus; a press
// inside places the caret, a press outside takes the focus away.
TEST_F(EditFields, LookCaretAndPointer) {
    std::vector<uint32_t> px(160 * 50, 0x00FF00);
    QPL_Surface s{1, 160, 50, 160 * 4, px.data()};
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * 160 + static_cast<size_t>(x)]; };
    show("", false);
    EXPECT_EQ(EDIT_needsPaint(), 1);
    EDIT_paint(&s);
    EXPECT_EQ(EDIT_needsPaint(), 0);
    EXPECT_EQ(at(10, 10), 0x000000u) << "frame";
    EXPECT_EQ(at(100, 20), 0xFFFFFFu) << "inside";
    EXPECT_EQ(at(9, 9), 0x00FF00u) << "outside untouched";
    EXPECT_EQ(at(12, 20), 0x000000u) << "the caret at the start";

    show("abcdef");
    EXPECT_EQ(EDIT_pointer(0, 12, 20), 1) << "a press in the overlay is its own";
    EXPECT_EQ(EDIT_pointer(1, 12, 20), 1);
    type("Z");
    EXPECT_EQ(committed(), "Zabcdef");
    EXPECT_EQ(EDIT_pointer(0, 150, 45), 0) << "a press outside goes to the page";
    EXPECT_EQ(EDIT_char(3, 'Q', 0), 0) << "and the keys too";

    EDIT_hideFields();
    EXPECT_EQ(g_hidden, 1);
    EXPECT_EQ(EDIT_getVisible(), 0);
}

} // namespace
