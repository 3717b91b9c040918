// mkbuiltin: the built-in pages. Each page talks to the engine only through the containers
// and system variables it names; the engine fills them before the page opens and acts on
// what the page writes back.
#include "tools/mkbuiltin/pages.h"

#include <string>

namespace bip {
namespace {

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kGrey{128, 128, 128}, kDark{64, 64, 64},
    kFace{212, 208, 200}, kPanel{200, 200, 200};

// A page with no painters yet.
Page newPage(const char *name, int w, int h, Rgb background, const char *foreground = "") {
    Page page;
    page.name = name;
    page.width = w;
    page.height = h;
    page.background = background;
    page.foreground = foreground;
    return page;
}

// ---- Painter shapes ---------------------------------------------------------------------

Style textStyle(int size, int fontStyle, bool interior, bool outline, Rgb fill = kWhite, Rgb line = kBlack) {
    Style s;
    s.text = true;
    s.fontSize = size;
    s.fontStyle = fontStyle;
    s.interior = interior;
    s.outline = outline;
    s.fill = fill;
    s.line = line;
    return s;
}

// A painter of a class at its place, in the default drawing state.
Painter placed(int classId, int x, int y, int w, int h) {
    Painter p;
    p.classId = classId;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    return p;
}

// A frame drawn over a whole page or area: outline only.
Painter frame(int x, int y, int w, int h, Rgb line, int width) {
    Painter p = placed(1, x, y, w, h);
    p.style.outline = true;
    p.style.line = line;
    p.style.lineWidth = width;
    return p;
}

// A dialog or keypad page: panel grey inside a dark frame.
Page framedPage(const char *name, int w, int h, const char *foreground = "") {
    Page page = newPage(name, w, h, kPanel, foreground);
    page.painters.push_back(frame(0, 0, w, h, kDark, 2));
    return page;
}

// A line from (x, y) over (w, h).
Painter line(int x, int y, int w, int h, Rgb colour) {
    Painter p = placed(2, x, y, w, h);
    p.lineStartX = x;
    p.lineStartY = y;
    p.style.outline = true;
    p.style.line = colour;
    return p;
}

// A push button with a centred, bevelled caption.
Painter button(int x, int y, int w, int h, const std::string &caption, std::vector<Action> actions,
               std::vector<std::string> fkeys = {}, int fontSize = 12) {
    Painter p = placed(3, x, y, w, h);
    p.style = textStyle(fontSize, 1, true, true, kFace, kBlack);
    p.actions = std::move(actions);
    p.repaints = {rp(RP_ITEM, str(caption)), rp(RP_MIDDLE), rp(RP_CENTRE), rp(RP_BEVEL)};
    p.fkeys = std::move(fkeys);
    return p;
}

// A text field that shows a value; the alignment records follow the value records.
Painter field(int x, int y, int w, int h, std::vector<Repaint> repaints, Style style) {
    Painter p = placed(5, x, y, w, h);
    p.style = style;
    p.repaints = std::move(repaints);
    return p;
}

// A value without frame or interior, with its alignment records.
Painter plainValue(int x, int y, int w, int h, const Operand &value, int size, int fontStyle,
                   const std::vector<int> &align) {
    std::vector<Repaint> r = {rp(RP_VALUE, value)};
    for (int a : align)
        r.push_back(rp(a));
    return field(x, y, w, h, r, textStyle(size, fontStyle, false, false));
}

// A constant text without frame or interior.
Painter label(int x, int y, int w, int h, const std::string &text, int size = 12, int fontStyle = 0,
              const std::vector<int> &align = {RP_MIDDLE}) {
    return plainValue(x, y, w, h, str(text), size, fontStyle, align);
}

// A small grey version text in the corner of a page.
Painter versionText(int x, int y, int w, const std::string &text) {
    Painter p = label(x, y, w, 14, text, 8, 0, {RP_MIDDLE, RP_RIGHT});
    p.repaints.push_back(rp(RP_TEXT_COLOUR, colour("#808080")));
    return p;
}

// An entry field: a click opens the input for the value (the alphanumeric keypad where a
// keypad page is used).
Painter entry(int x, int y, int w, int h, const Operand &value, std::vector<std::string> fkeys,
              const Cond &enabled = always()) {
    Painter p = field(x, y, w, h, {rp(RP_VALUE, value), rp(RP_MIDDLE), rp(RP_KEYPAD_PAGE, str("alphapad.teq"))},
                      textStyle(12, 0, true, true));
    p.actions = {action(kOpenInput, str(""), str(""), kMouseUp, enabled)};
    p.fkeys = std::move(fkeys);
    return p;
}

// ---- Keypads ------------------------------------------------------------------------------

// Every key of a keypad page writes its key to "_KEYEVENT"; the engine edits "_KEYPAD" with it.
Action key(const std::string &k, const Cond &cond = always()) {
    return write(str(k), co("_KEYEVENT"), kMouseUp, cond);
}

// Closing buttons write "_KEYPADCLOSE": "0" cancels, "-1" accepts, a page name switches pads.
Action closeWith(const std::string &how, const Cond &cond = always()) {
    return write(str(how), co("_KEYPADCLOSE"), kMouseUp, cond);
}

const Cond kEntryValid = cmp(co("$BS2_ValidEntry"), kEq, str("1"));
const Cond kEntryInvalid = cmp(co("$BS2_ValidEntry"), kEq, str("0"));

// The event object of both keypads: "$BS2_ValidEntry" is 1 unless the format asks for a
// number (any format but the string types; the engine empties the limits of string entries)
// and the entry is no number or lies outside "_KEYPAD_MIN" .. "_KEYPAD_MAX".
Painter validator() {
    Painter p = placed(6, 0, 0, 30, 20);
    const Operand valid = co("$BS2_ValidEntry"), type = co("$BS8_KeypadType");
    Action upper = action(kOperation, str("UPPER_CASE"), type, kRepaint);
    upper.extra = {co("_KEYPAD_FORMAT")};
    Action head = upper;
    head.src = str("SUBSTRING");
    head.extra = {type, str("0"), str("6")};
    const Cond numeric = allOf(cmp(type, kNe, str("STRING")), cmp(type, kNe, str("MW_STR")));
    auto outside = [&](const char *limit, int op) {
        return allOf(allOf(cmp(co(limit), kNe, str("")), numeric),
                     notOf(allOf(cmp(co("_KEYPAD"), kNumber, str("")), cmp(co("_KEYPAD"), op, co(limit)))));
    };
    p.actions = {write(str("1"), valid, kRepaint),
                 write(str(""), type, kRepaint),
                 upper,
                 head,
                 write(str("0"), valid, kRepaint, outside("_KEYPAD_MIN", kGe)),
                 write(str("0"), valid, kRepaint, outside("_KEYPAD_MAX", kLe))};
    return p;
}

// Title, validator, entry and limits: the top of both keypads over the width w.
void keypadHead(Page &page, int w, int entryHeight, int entryFont) {
    page.painters.push_back(plainValue(10, 6, w, 22, co("_KEYPAD_TEXT"), 12, 1, {RP_MIDDLE, RP_CENTRE}));
    page.painters.push_back(validator());
    // The entry is masked when the keypad edits a password (kinds 9 and 10), and drawn in red
    // while it is not valid.
    const Cond password =
        anyOf(cmp(co("_KEYPAD_DEST_TYPE"), kEq, str("9")), cmp(co("_KEYPAD_DEST_TYPE"), kEq, str("10")));
    page.painters.push_back(
        field(10, 32, w, entryHeight,
              {rp(RP_VALUE, co("_KEYPAD")), rp(RP_VALUE, pwdCo("_KEYPAD"), password), rp(RP_RIGHT), rp(RP_MIDDLE),
               rp(RP_OUTLINE_COLOUR, colour("#ff0000"), kEntryInvalid)},
              textStyle(entryFont, 1, true, true)));
    const int y = 36 + entryHeight, half = w / 2;
    page.painters.push_back(label(10, y, 40, 20, "Min:", 10));
    page.painters.push_back(plainValue(50, y, half - 45, 20, co("_KEYPAD_MIN"), 10, 0, {RP_MIDDLE}));
    page.painters.push_back(label(10 + half, y, 40, 20, "Max:", 10));
    page.painters.push_back(plainValue(50 + half, y, half - 45, 20, co("_KEYPAD_MAX"), 10, 0, {RP_MIDDLE}));
}

Page keypad() {
    Page page = framedPage("keypad.teq", 360, 360);
    keypadHead(page, 340, 36, 16);
    // Five columns of 60 x 54 keys from (10, 100).
    auto cell = [&](int col, int row, int cols, int rows, const std::string &caption,
                    std::vector<Action> acts, std::vector<std::string> fkeys = {}) -> Painter & {
        page.painters.push_back(button(10 + 70 * col, 100 + 60 * row, 70 * cols - 10, 60 * rows - 6, caption,
                                       std::move(acts), std::move(fkeys), 16));
        return page.painters.back();
    };
    auto digit = [&](int col, int row, const std::string &d) { cell(col, row, 1, 1, d, {key(d)}); };
    digit(0, 0, "7");
    digit(1, 0, "8");
    digit(2, 0, "9");
    cell(3, 0, 1, 1, "<-", {key("bkspace")}, {"BACKSPACE"});
    cell(4, 0, 1, 1, "EXIT", {closeWith("0")}, {"ESC"});
    digit(0, 1, "4");
    digit(1, 1, "5");
    digit(2, 1, "6");
    cell(3, 1, 1, 1, "CE", {key("CE")}, {"DELETE"});
    cell(4, 1, 1, 1, "ALPHA", {closeWith("alphapad.teq")});
    digit(0, 2, "1");
    digit(1, 2, "2");
    digit(2, 2, "3");
    cell(3, 2, 1, 1, "+/-", {key("plusminus")});
    // OK looks inactive while the entry is not valid.
    cell(4, 2, 1, 2, "OK", {closeWith("-1", kEntryValid)}, {"ENTER"})
        .repaints.push_back(rp(RP_TEXT_COLOUR, colour("#808080"), kEntryInvalid));
    cell(0, 3, 2, 1, "0", {key("0")});
    cell(2, 3, 2, 1, ".", {key(".")});
    page.painters.push_back(versionText(190, 342, 160, "keypad.teq V.1.08"));
    return page;
}

// Letter keys of the alphanumeric pad with the character each gives in the special set.
struct LetterKey {
    const char *letter, *special;
};
constexpr LetterKey kRow1[] = {{"q", "!"}, {"w", "@"}, {"e", "#"}, {"r", "$"}, {"t", "%"},
                               {"y", "^"}, {"u", "&"}, {"i", "*"}, {"o", "("}, {"p", ")"}};
constexpr LetterKey kRow2[] = {{"a", "-"}, {"s", "_"}, {"d", "="}, {"f", "+"}, {"g", "["},
                               {"h", "]"}, {"j", "{"}, {"k", "}"}, {"l", ";"}};
constexpr LetterKey kRow3[] = {{"z", ":"}, {"x", "'"}, {"c", "\""}, {"v", "<"}, {"b", ">"},
                               {"n", "?"}, {"m", "/"}, {",", "\\"}, {".", "|"}};

std::string upper(const char *s) {
    std::string u(s);
    for (char &c : u)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return u;
}

// "_KEYPAD_SHIFT" on the alphanumeric pad: 0 "CAPITAL" (every letter upper case), 1 "abc"
// (lower case), 2 "ABC" (the next letter upper case, then lower case again). The engine
// types a one-character key upper case while the shift state is 0, so a key in the state
// "ABC" types with shift 0 and then sets 1.
Painter letterKey(int x, int y, const LetterKey &k) {
    const Operand shift = co("_KEYPAD_SHIFT"), oneShot = co("$BS2_KeypadOneShot"),
                  specChars = co("_KEYPAD_SPECCHARS");
    const Cond letters = cmp(specChars, kBothZero, str("0")), specials = cmp(specChars, kAnyNonZero, str("0"));
    const Cond once = cmp(oneShot, kEq, str("1"));
    Painter p =
        button(x, y, 39, 37, upper(k.letter),
               {write(str("0"), oneShot), write(str("1"), oneShot, kMouseUp, cmp(shift, kEq, str("2"))),
                write(str("0"), shift, kMouseUp, once), key(k.letter, letters), key(k.special, specials),
                write(str("1"), shift, kMouseUp, once)});
    p.repaints.push_back(rp(RP_ITEM, str(k.letter), cmp(shift, kEq, str("1"))));
    p.repaints.push_back(rp(RP_ITEM, str(k.special), specials));
    return p;
}

Page alphapad() {
    Page page = framedPage("alphapad.teq", 480, 360);
    keypadHead(page, 460, 34, 14);
    // Keys of 39 x 37 on a pitch of 42 x 41 from (8, 100).
    auto x = [](int col) { return 8 + 42 * col; };
    auto y = [](int row) { return 100 + 41 * row; };
    auto wide = [](int cols) { return 42 * cols - 3; };
    for (int d = 0; d < 10; ++d) {
        const std::string digit(1, (char)('0' + (d + 1) % 10));
        page.painters.push_back(button(x(d), y(0), 39, 37, digit, {key(digit)}));
    }
    page.painters.push_back(button(x(10), y(0), 39, 37, "<-", {key("bkspace")}, {"BACKSPACE"}));
    for (int i = 0; i < 10; ++i)
        page.painters.push_back(letterKey(x(i), y(1), kRow1[i]));
    page.painters.push_back(button(x(10), y(1), 39, 37, "CE", {key("CE")}, {"DELETE", "CLEAR"}));
    for (int i = 0; i < 9; ++i)
        page.painters.push_back(letterKey(x(i), y(2), kRow2[i]));
    page.painters.push_back(button(x(9), y(2), wide(2), 37, "EXIT", {closeWith("0")}, {"ESC"}));
    for (int i = 0; i < 9; ++i)
        page.painters.push_back(letterKey(x(i), y(3), kRow3[i]));
    page.painters.push_back(button(x(9), y(3), wide(2), 37, "NUM", {closeWith("keypad.teq")}));

    // The shift key cycles abc -> ABC -> CAPITAL -> abc and shows the state it is in.
    const Operand shift = co("_KEYPAD_SHIFT"), next = co("$BS2_KeypadShiftNext");
    Painter shiftKey =
        button(x(0), y(4), wide(2), 37, "CAPITAL",
               {write(str("1"), next), write(str("2"), next, kMouseUp, cmp(shift, kEq, str("1"))),
                write(str("0"), next, kMouseUp, cmp(shift, kEq, str("2"))), write(next, shift)});
    shiftKey.repaints.push_back(rp(RP_ITEM, str("abc"), cmp(shift, kEq, str("1"))));
    shiftKey.repaints.push_back(rp(RP_ITEM, str("ABC"), cmp(shift, kEq, str("2"))));
    page.painters.push_back(shiftKey);

    // The special-character key switches the letter keys to their second set and stays
    // pressed while it is on.
    Painter specKey =
        button(x(2), y(4), wide(2), 37, "#+=", {action(kToggle, co("_KEYPAD_SPECCHARS"), str(""))});
    specKey.repaints.push_back(
        rp(RP_PRESSED_LOOK, str(""), cmp(co("_KEYPAD_SPECCHARS"), kAnyNonZero, str("0"))));
    page.painters.push_back(specKey);

    page.painters.push_back(button(x(4), y(4), wide(5), 37, "Space", {key(" ")}));
    Painter ok = button(x(9), y(4), wide(2), 37, "OK", {closeWith("-1", kEntryValid)}, {"ENTER"});
    ok.repaints.push_back(rp(RP_TEXT_COLOUR, colour("#808080"), kEntryInvalid));
    page.painters.push_back(ok);
    page.painters.push_back(versionText(310, 342, 160, "alphapad.teq V.1.09"));
    return page;
}

// ---- Message boxes ----------------------------------------------------------------------------

// The error box: the collected error text and a button that empties it and goes back. The
// page reader turns the jump to "@LAST_PAGE" of this page into closing the message box.
Page msgBox() {
    Page page = newPage("MsgBox.teq", 480, 360, Rgb{255, 128, 0});
    page.painters.push_back(field(10, 10, 455, 295,
                                  {rp(RP_VALUE, co("MessageBoxCO")), rp(RP_WORD_WRAP), rp(RP_SCROLL_BAR)},
                                  textStyle(12, 0, true, true)));
    page.painters.back().classId = 9;
    page.painters.push_back(button(10, 315, 459, 35, "OK",
                                   {write(str(""), co("MessageBoxCO")), write(co("@LAST_PAGE"), view(""))}));
    return page;
}

// The engine's message box: shown while "QP_QPBox.visible" is set; OK asks the engine to
// close it.
Page qpBox() {
    Page page = newPage("QPBox.teq", 318, 100, kWhite, "Fgnd.teq");
    page.painters.push_back(frame(0, 0, 318, 100, kGrey, 1));
    page.painters.push_back(button(120, 70, 80, 25, "OK", {write(str("CLOSE"), co("QP_QPBox.action"))}));
    page.painters.push_back(line(1, 1, 316, 0, kWhite));
    page.painters.push_back(line(1, 1, 0, 98, kWhite));
    Painter text = field(5, 15, 310, 55, {rp(RP_VALUE, co("QP_QPBox.message")), rp(RP_WORD_WRAP)},
                         textStyle(12, 0, false, false));
    text.classId = 9;
    page.painters.push_back(text);
    // Hidden records come first: a hidden painter evaluates nothing else.
    const Cond hidden = cmp(co("QP_QPBox.visible"), kBothZero, str("0"));
    for (Painter &p : page.painters)
        p.repaints.insert(p.repaints.begin(), rp(RP_HIDE, str(""), hidden));
    return page;
}

// ---- Dialogs ----------------------------------------------------------------------------------

Page fileOpenDlg() {
    Page page = framedPage("QPFileOpenDlg.teq", 320, 240, "Fgnd.teq");
    const std::string v = "QP_FileOpenDlg.";
    page.painters.push_back(field(8, 8, 304, 20, {rp(RP_VALUE, co(v + "path")), rp(RP_MIDDLE)},
                                  textStyle(10, 0, true, true, kWhite, kGrey)));
    // The file list: a press selects a row and writes its text as the selected file.
    Painter list = field(8, 32, 304, 130,
                         {rp(RP_VALUE, co(v + "fileList")),
                          rp(RP_SCROLL_BAR, str(""), cmp(co(v + "scrollerType"), kEq, str("1"))),
                          rp(RP_WIDE_SCROLL_BAR, str(""), cmp(co(v + "scrollerType"), kEq, str("2")))},
                         textStyle(12, 0, true, true));
    list.classId = 9;
    list.actions = {action(kSelectRowText, str(""), co(v + "selectedFile"), kNoEvent)};
    page.painters.push_back(list);
    page.painters.push_back(entry(8, 168, 304, 24, co(v + "selectedFile"), {},
                                  cmp(co(v + "enableEditBox"), kAnyNonZero, str("0"))));
    page.painters.push_back(button(150, 204, 76, 28, "OK", {write(str("OK"), co(v + "action"))}));
    page.painters.push_back(button(236, 204, 76, 28, "Cancel", {write(str("CANCEL"), co(v + "action"))}));
    page.painters.push_back(versionText(8, 218, 136, "QPFileOpenDlg_5_10 V.1.00"));
    return page;
}

// A painter that is hidden and disabled while the condition holds; that record comes first,
// as a hidden painter evaluates nothing else.
Painter hiddenWhen(Painter p, const Cond &hidden) {
    p.repaints.insert(p.repaints.begin(), rp(RP_HIDE_AND_DISABLE, str(""), hidden));
    return p;
}

// The HTTP authentication dialog. "QP_AUTH.action" takes "1" (apply the credentials) or "9"
// (cancel). With "QP_AUTH.cancel_en" at 1 the dialog offers OK and Cancel, else one Login
// button. Enter in the password field presses the login button ("DoLogin").
Page authentDlg() {
    Page page = framedPage("QPAuthentDlg.teq", 240, 240);
    page.painters.push_back(label(10, 8, 220, 22, "Authorization Required", 12, 1, {RP_MIDDLE, RP_CENTRE}));
    page.painters.push_back(plainValue(10, 32, 220, 20, co("QP_AUTH.realm"), 10, 0, {RP_MIDDLE, RP_CENTRE}));
    page.painters.push_back(label(10, 60, 220, 18, "User name:", 10));
    page.painters.push_back(entry(10, 80, 220, 26, co("QP_AUTH.user"), {}));
    page.painters.push_back(label(10, 112, 220, 18, "Password:", 10));
    page.painters.push_back(entry(10, 132, 220, 26, pwdCo("QP_AUTH.pass"), {"ENTER=DoLogin"}));
    const Cond twoButtons = cmp(co("QP_AUTH.cancel_en"), kEq, str("1"));
    const Cond oneButton = cmp(co("QP_AUTH.cancel_en"), kNe, str("1"));
    page.painters.push_back(hiddenWhen(
        button(70, 180, 100, 30, "Login", {write(str("1"), co("QP_AUTH.action"))}, {"DoLogin"}), twoButtons));
    page.painters.push_back(hiddenWhen(
        button(20, 180, 95, 30, "OK", {write(str("1"), co("QP_AUTH.action"))}, {"DoLogin"}), oneButton));
    page.painters.push_back(
        hiddenWhen(button(125, 180, 95, 30, "Cancel", {write(str("9"), co("QP_AUTH.action"))}), oneButton));
    return page;
}

// The web-server login form: the engine sends the text written to "QP_LOGIN.action"
// followed by the password as the login request.
Page loginForm() {
    Page page = framedPage("QPLoginForm.teq", 240, 240);
    page.painters.push_back(label(10, 10, 220, 24, "Web-Server Login", 12, 1, {RP_MIDDLE, RP_CENTRE}));
    page.painters.push_back(plainValue(10, 40, 220, 20, co("QP_LOGIN.title"), 10, 0, {RP_MIDDLE, RP_CENTRE}));
    page.painters.push_back(entry(20, 80, 200, 28, pwdCo("QP_LOGIN.pwd"), {"ENTER=DoLogin"}));
    page.painters.push_back(button(70, 130, 100, 32, "Login",
                                   {write(str("login.cgi?pwd="), co("QP_LOGIN.action"))}, {"DoLogin"}));
    return page;
}

} // namespace

std::vector<Page> builtinPages() {
    return {msgBox(), qpBox(), keypad(), alphapad(), fileOpenDlg(), authentDlg(), loginForm()};
}

} // namespace bip
