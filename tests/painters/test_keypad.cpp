// Text-field input: which input an edit opens (keypad page, overlay, caret), the limits and
// scaling the keypad gets, the entry's check and write, and caret editing driven by keys.
#include "painters/keypad.h"

#include "comm/html_list.h"
#include "engine/dialog_views.h"
#include "engine/keys.h"
#include "foundation/settings.h"
#include "painter_page.h"
#include "painters/text_field.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/keypad.h"
#include "values/symbols.h"
#include "comm/protocols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using qpt::PageBuilder;
using qpt::Rp;

// Loads pages of one text field, starts an edit and reads the outcome from containers, the dialog
// request and the field's own state. With QP_Settings.sip at 0 an edit requests a keypad page; at
// 1 it opens the overlay, or puts a caret in the field itself when QP_Profile gives a window size.
// Both globals and the container's start value therefore have to be set before the edit begins. It
// ends through KP_commitInput, ENTER, ESC or TF_endEdit.
constexpr uint32_t kWhite = 0xFFFFFF, kBlue = qpt::bgr(0x0000FF);

class TextInput : public qpt::PainterPage {
  protected:
    // Sip starts at 0, so an edit leads to a keypad page unless a test says otherwise. Key events
    // left queued by an earlier test would be dispatched by the first keys() call.
    void SetUp() override {
        qpt::resetValueStores();
        PainterPage::SetUp();
        QP_Settings.sip = 0;
        QP_Profile.wnd_w = QP_Profile.wnd_h = 0;
        KEY_initBindings();
        KQ_clear();
    }
    // Sip goes back to 1, not to the 0 that SetUp chose, because these globals outlive the
    // fixture.
    void TearDown() override {
        QP_Settings.sip = 1;
        QP_Profile.wnd_w = QP_Profile.wnd_h = 0;
        KEY_initBindings();
        PainterPage::TearDown();
    }
    // One field at (2, 2, 60, 20), white inside a blue frame, whose click opens its input.
    void field(const std::vector<Rp> &rps) {
        PageBuilder b;
        b.header();
        qpt::rgbOf(b, 6, 0xFFFFFF);
        qpt::rgbOf(b, 3, 0x0000FF);
        qpt::painterHeader(b, "TextFieldP", 2, 2, 60, 20);
        qpt::writeLists(b, rps, {{MOUSE_UP, 3, 3, "", 3, ""}});
        b.endMarker();
        ASSERT_EQ(load(b), 0);
        ASSERT_EQ(OB_getCount(), 1);
    }
    OB_Object *ob() { return OB_getObj(0); }
    TF_Object *tf() { return reinterpret_cast<TF_Object *>(OB_getObj(0)); }
    static std::string read(const char *name) {
        char out[256];
        CO_readValue(name, out);
        return out;
    }
    // Takes one-character strings as key codes and longer ones as key names. The cast keeps "\xE4"
    // at 228 where char is signed. Dispatching inside the loop lets a key act on the text its
    // predecessor left.
    static void keys(const std::vector<std::string> &ks) {
        for (const std::string &k : ks) {
            if (k.size() > 1) KEY_postKeyName(3, 0, k.c_str());
            else KEY_postKeyCode(3, 0, static_cast<unsigned char>(k[0]));
            KEY_dispatchAll();
        }
    }
};

TEST_F(TextInput, KeypadGetsTheSymbolsLimitsUnderTheFieldsOwn) {
    HL_paramsLoaded = 1;
    ASSERT_NE(TCR_addEntry("Lvl", "Lvl", "0;100;INT", 0), nullptr);
    // The symbol's entry gives 0, 100 and INT; record 81 replaces the minimum alone, so the keypad
    // gets 10 to 100.
    field({{.type = 5, .kind = 1, .text = "Lvl"}, {.type = 81, .text = "10"}});
    EXPECT_EQ(TF_startEdit(ob(), MOUSE_UP), 1);
    EXPECT_EQ(read("_KEYPAD_MIN"), "10");
    EXPECT_EQ(read("_KEYPAD_MAX"), "100");
    EXPECT_EQ(read("_KEYPAD_FORMAT"), "INT");
    EXPECT_EQ(read("_KEYPAD_DEST_NAME"), "Lvl");
    EXPECT_EQ(read("_KEYPAD_DEST_TYPE"), "1");
    EXPECT_EQ(read("QP_EditObjId"), "0");
    EXPECT_TRUE(VM_isDialogRequested());
    EXPECT_STREQ(VM_getDialogPage(), "keypad.teq");
    HL_paramsLoaded = 0;
}

TEST_F(TextInput, StringFieldUsesTheAlphapadAndItsLength) {
    CO_writeValue("Name", "old");
    // Record 82 depends on the type: beside "string" it is a length, here 8 characters, while
    // without a type it is the upper limit, as in FieldLimitsWithoutATypeAreChecked.
    field({{.type = 5, .kind = 5, .text = "Name"}, {.type = 80, .text = "string"}, {.type = 82, .text = "8"}});
    TF_startEdit(ob(), MOUSE_UP);
    EXPECT_STREQ(VM_getDialogPage(), "alphapad.teq");
    EXPECT_EQ(read("_KEYPAD"), "old");
    EXPECT_EQ(read("_KEYPAD_FORMAT"), "") << "emptied again for string entries";
    CO_writeValue("_KEYPAD", "0123456789");
    EXPECT_EQ(read("_KEYPAD"), "01234567") << "the input is cut to the string's length";
}

// Record 94 is a factor: 1.5 * 10 fills the keypad with 15, and the committed 20 is divided by 10
// before it reaches V, which keeps the unscaled value.
TEST_F(TextInput, DisplayScalingBothWays) {
    CO_writeValue("V", "1.5");
    field({{.type = 5, .kind = 5, .text = "V"}, {.type = 94, .text = "10"}});
    TF_startEdit(ob(), MOUSE_UP);
    EXPECT_EQ(read("_KEYPAD"), "15");
    KP_commitInput("20");
    EXPECT_EQ(read("V"), "2");
}

// Limits given on the field hold also without a type; an entry outside them writes nothing.
TEST_F(TextInput, FieldLimitsWithoutATypeAreChecked) {
    CO_writeValue("V", "3");
    field({{.type = 5, .kind = 5, .text = "V"}, {.type = 81, .text = "0"}, {.type = 82, .text = "10"}});
    TF_startEdit(ob(), MOUSE_UP);
    // A refused entry leaves V as the edit's destination: 50 is above the limit and "abc" is no
    // number, yet the later 7 is written without a second TF_startEdit.
    KP_commitInput("50");
    EXPECT_EQ(read("V"), "3");
    KP_commitInput("abc");
    EXPECT_EQ(read("V"), "3");
    KP_commitInput("7");
    EXPECT_EQ(read("V"), "7");
}

TEST_F(TextInput, SipChoosesBetweenOverlayAndKeypadPage) {
    QP_Settings.sip = 1;
    field({{.type = 5, .kind = 5, .text = "V"}});
    TF_startEdit(ob(), MOUSE_UP);
    EXPECT_EQ(TF_overlayEditId(), 0) << "edited in the overlay";
    EXPECT_TRUE(tf()->editing);
    // The overlay shows the field: the field itself draws nothing while it is edited there.
    drawAll();
    EXPECT_EQ(qpt::px(30, 12), kSentinel);
    TF_endEdit(ob());
    EXPECT_EQ(TF_overlayEditId(), -1);
    EXPECT_EQ(read("QP_EditObjId"), "-1");

    // The next page is loaded within the same test, so the reader's state from the first one has
    // to go before field() runs again.
    qpt::resetPageReader();
    field({{.type = 5, .kind = 5, .text = "V"}, {.type = 72, .text = "keypad.teq"}});
    TF_startEdit(ob(), MOUSE_UP);
    EXPECT_EQ(TF_overlayEditId(), -1);
    EXPECT_STREQ(VM_getDialogPage(), "keypad.teq") << "a named keypad page is used also with sip on";
}

// Inside a sub-page area the field is edited in place (where the overlay would be used): keys
// through the key queue, the result written on ENTER.
TEST_F(TextInput, CaretEditingKeys) {
    QP_Settings.sip = 1;
    QP_Profile.wnd_w = QP_Profile.wnd_h = 100;
    // V before the edit, the keys typed, and V after ENTER. In the fourth row x replaces "abc", y
    // makes "xy", LEFT steps back before the y and z goes in there: "xzy". Code 5 flips the sign,
    // so 1 becomes -1.
    struct Case {
        const char *start;
        std::vector<std::string> keys;
        const char *expect;
    } cases[] = {
        {"12", {"5"}, "5"}, // the first key replaces the selected text
        {"5", {"1", "\x05"}, "-1"},
        {"-5", {"-", "\x05", "HOME", "\x7F"}, ""},
        {"abc", {"x", "y", "LEFT", "z"}, "xzy"},
        {"ab", {"a", "\xE4", "\b"}, "a"}, // a typed character is removed whole
        {"ab", {"q", "+/-"}, "q"},        // the sign needs a leading digit
    };
    for (const Case &c : cases) {
        CO_writeValue("V", c.start);
        qpt::resetPageReader();
        field({{.type = 5, .kind = 5, .text = "V"}});
        // Focus begins the caret edit with the old text selected, so V must be written and the
        // page loaded first.
        OB_setFocus(0, 1);
        keys(c.keys);
        keys({"ENTER"});
        EXPECT_EQ(read("V"), c.expect) << "start \"" << c.start << "\", first key " << c.keys[0];
        EXPECT_EQ(tf()->caret, -1) << "ENTER ends the edit";
        OB_clearFocus();
    }
}

TEST_F(TextInput, CaretEditDrawsTextCaretAndEscapeDropsIt) {
    QP_Settings.sip = 1;
    QP_Profile.wnd_w = QP_Profile.wnd_h = 100;
    CO_writeValue("V", "1");
    field({{.type = 5, .kind = 5, .text = "V"}});
    OB_setFocus(0, 1);
    keys({"8", "8"});
    fillView(kWhite);
    drawAll();
    EXPECT_EQ(qpt::px(2, 2), kBlue) << "the frame";
    // The caret: a one-pixel column of the outline colour right of the text.
    int caretColumns = 0;
    // Scans inside the frame, x 5 to 59 and y 5 to 18. A column counts when all 14 pixels are
    // blue, so a shorter stroke of a digit is not taken for the caret.
    for (int x = 5; x < 60; ++x) {
        bool column = true;
        for (int y = 5; y < 19 && column; ++y) column = qpt::px(x, y) == kBlue;
        caretColumns += column;
    }
    EXPECT_EQ(caretColumns, 1);
    keys({"ESC"});
    EXPECT_EQ(read("V"), "1") << "ESC drops the typed text";
    EXPECT_EQ(tf()->caret, -1);
}

TEST_F(TextInput, ConstantTextTakesNoCharacters) {
    field({{.type = 5, .text = "Hi"}});
    ASSERT_TRUE(ob()->drawFlags & TF_FLAG_CONSTANT);
    OB_setFocus(0, 1);
    EXPECT_EQ(TF_onChar(ob(), 'x', 0), -1);
    QP_Profile.wnd_w = QP_Profile.wnd_h = 100;
    keys({"x", "y", "z"});
    EXPECT_STREQ(tf()->text, "Hi") << "the constant's buffer is only as long as the constant";

    // Opening an edit shows the value in the entry's format ("true"), never in that buffer.
    QP_Profile.wnd_w = QP_Profile.wnd_h = 0;
    qpt::resetPageReader();
    field({{.type = 5, .text = "Hi"}, {.type = 80, .text = "cds_boolean"}});
    EXPECT_EQ(TF_startEdit(ob(), MOUSE_UP), 1);
    EXPECT_EQ(read("_KEYPAD"), "true");
    EXPECT_STREQ(tf()->text, "Hi");
}

TEST_F(TextInput, ReplayedKeysAndEditBoxes) {
    field({{.type = 5, .kind = 5, .text = "V"}});
    // The text is UTF-8, with C3 A4 forming one character: code 8 has to remove both bytes, and
    // 0x20AC is appended as three. Writing straight into the buffer relies on the field not being
    // a constant.
    std::strcpy(tf()->text, "a\xC3\xA4");
    EXPECT_STREQ(TF_applyEditKey(0, 8), "a");
    EXPECT_STREQ(TF_applyEditKey(0, 0), "a") << "only character codes are characters";
    EXPECT_STREQ(TF_applyEditKey(0, 0x20AC), "a\xE2\x82\xAC");
    EXPECT_EQ(TF_applyEditKey(5, 'x'), nullptr);

    OB_Object *box = TF_createEditBox(4, 30, 40, 12, 5, "Entry", 1, 1);
    ASSERT_NE(box, nullptr);
    drawAll();
    // Drawing leaves the box hidden, but an edit can still be started on it.
    EXPECT_TRUE(box->state & OB_STATE_HIDDEN);
    EXPECT_EQ(TF_startEdit(box, MOUSE_UP), 1);
    EXPECT_STREQ(VM_getDialogPage(), "alphapad.teq");
    EXPECT_EQ(read("_KEYPAD_DEST_NAME"), "Entry");
}

} // namespace
