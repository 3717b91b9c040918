// The desktop view's key state machine.
#include "desktop/key_state.h"

#include "graphics/edit_fields.h"

#include <gdk/gdkkeysyms.h>

#include <cctype>
#include <cstring>

namespace {

// Turns the window's key-down, key-up and character calls into engine events appended to the
// caller's KSM_Out, with the state between calls kept in the caller's KSM_State. The tables
// translate GDK key values to virtual keys and characters to names or hot keys. A press should
// reach KSM_keyDown before its KSM_char, because with Ctrl down the character is taken from the
// held key. KSM_keyUp ends the hold and lets the next key in.
constexpr int kShift = 16, kCtrl = 17, kAlt = 18, kLeftWin = 91, kRightWin = 92;
constexpr uint32_t kShiftBit = 1, kCtrlBit = 2;

// The key is compared with the upper-cased character, so letters must be listed as capitals.
struct HotKey {
    char key;
    KSM_Hot hot;
    bool alsoToEngine; // the character still goes to the page
};
constexpr HotKey kHotKeys[] = {
    {'+', KSM_Hot::ZoomIn, false},         {'-', KSM_Hot::ZoomOut, false},
    {'C', KSM_Hot::CloseLog, true},        {'D', KSM_Hot::ToggleDebug, true},
    {'F', KSM_Hot::ToggleFullRedraw, true}, {'I', KSM_Hot::About, false},
    {'O', KSM_Hot::Prompt, false},         {'S', KSM_Hot::SaveConfig, true},
    {'X', KSM_Hot::Stop, true},
};

// Characters that the page gets by name.
struct NamedChar {
    int code;
    const char *name;
};
constexpr NamedChar kNamedChars[] = {{9, "TAB"}, {13, "ENTER"}, {27, "ESC"}};

struct KeyvalCode {
    unsigned keyval;
    int code;
};
// KSM_virtualKey searches this after the letter, digit and function-key ranges and before
// punctuation. Space needs its row here because the punctuation step starts above 32.
constexpr KeyvalCode kKeyvals[] = {
    {GDK_KEY_BackSpace, 8},    {GDK_KEY_Tab, 9},           {GDK_KEY_ISO_Left_Tab, 9},  {GDK_KEY_Return, 13},
    {GDK_KEY_KP_Enter, 13},    {GDK_KEY_Shift_L, kShift},  {GDK_KEY_Shift_R, kShift},  {GDK_KEY_Control_L, kCtrl},
    {GDK_KEY_Control_R, kCtrl}, {GDK_KEY_Alt_L, kAlt},     {GDK_KEY_Alt_R, kAlt},      {GDK_KEY_ISO_Level3_Shift, kAlt},
    {GDK_KEY_Pause, 19},       {GDK_KEY_Caps_Lock, 20},    {GDK_KEY_Escape, 27},       {GDK_KEY_space, 32},
    {GDK_KEY_Page_Up, 33},     {GDK_KEY_Page_Down, 34},    {GDK_KEY_End, 35},          {GDK_KEY_Home, 36},
    {GDK_KEY_Left, 37},        {GDK_KEY_Up, 38},           {GDK_KEY_Right, 39},        {GDK_KEY_Down, 40},
    {GDK_KEY_Print, 44},       {GDK_KEY_Insert, 45},       {GDK_KEY_Delete, 46},       {GDK_KEY_Help, 47},
    {GDK_KEY_KP_Page_Up, 33},  {GDK_KEY_KP_Page_Down, 34}, {GDK_KEY_KP_End, 35},       {GDK_KEY_KP_Home, 36},
    {GDK_KEY_KP_Left, 37},     {GDK_KEY_KP_Up, 38},        {GDK_KEY_KP_Right, 39},     {GDK_KEY_KP_Down, 40},
    {GDK_KEY_KP_Insert, 45},   {GDK_KEY_KP_Delete, 46},    {GDK_KEY_Super_L, kLeftWin}, {GDK_KEY_Super_R, kRightWin},
    {GDK_KEY_Menu, 93},        {GDK_KEY_KP_Multiply, 106}, {GDK_KEY_KP_Add, 107},      {GDK_KEY_KP_Subtract, 109},
    {GDK_KEY_KP_Decimal, 110}, {GDK_KEY_KP_Divide, 111},   {GDK_KEY_Num_Lock, 144},    {GDK_KEY_Scroll_Lock, 145},
};

// Punctuation by the key that types it: the shifted digits, and the keys of their own (the
// Windows "OEM" codes, all above the named keys' range).
constexpr char kShiftedDigits[] = ")!@#$%^&*("; // '0' .. '9'
// Lists the plain and the shifted character of one key, so both give the same code.
struct PunctuationKey {
    const char *characters;
    int code;
};
constexpr PunctuationKey kPunctuationKeys[] = {
    {";:", 186}, {"=+", 187}, {",<", 188}, {"-_", 189}, {".>", 190}, {"/?", 191},
    {"`~", 192}, {"[{", 219}, {"\\|", 220}, {"]}", 221}, {"'\"", 222},
};

} // namespace

// Shift, Ctrl and Alt only change the modifier bits and return early, so they never occupy the
// single held-key place.
void KSM_keyDown(KSM_State &s, int vk, KSM_Out &out, unsigned hardwareCode) {
    if (vk == kShift) {
        s.modifiers |= kShiftBit;
        return;
    }
    if (vk == kCtrl) {
        s.modifiers |= kCtrlBit;
        return;
    }
    if (vk == kAlt) { // AltGr arrives as Ctrl and Alt: the character it types is no Ctrl key
        s.modifiers &= ~kCtrlBit;
        return;
    }
    if ((vk == kLeftWin || vk == kRightWin) && s.modifiers == 0) {
        // With no modifier down this posts a pressed "ESC" with bits 0 | 2 = 2, and the key isn't
        // held, so its release posts nothing.
        out.events.push_back({3, s.modifiers | kCtrlBit, "ESC", 0});
        s.modifiers &= ~kCtrlBit;
        return;
    }
    if (s.heldKey != 0 || vk == 0) return; // a repeat, a second key while one is held, no key
    s.heldKey = vk;
    s.heldCode = hardwareCode;
    // The event stores this pointer and not a copy, so the name has to outlive the event list.
    const char *name = EDIT_keyName(vk);
    // Only function keys report going down; other named keys are reported once, at their release.
    if (name && std::strncmp(name, "FKEY_", 5) == 0) out.events.push_back({1, s.modifiers, name, 0});
}

void KSM_keyUp(KSM_State &s, int vk, KSM_Out &out, unsigned hardwareCode) {
    // Hardware codes decide when both are known. Keypad 7 may go down as 103 and come up as Home,
    // 36, after Num Lock or Shift changed; the equal hardware code still ends the hold.
    const bool held = s.heldKey != 0 && (s.heldCode != 0 && hardwareCode != 0 ? hardwareCode == s.heldCode
                                                                               : vk == s.heldKey);
    if (held) {
        const int key = s.heldKey; // named as it went down, whatever symbol its release carries
        s.heldKey = 0;
        s.heldCode = 0;
        if (const char *name = EDIT_keyName(key))
            out.events.push_back({std::strncmp(name, "FKEY_", 5) == 0 ? 2 : 3, s.modifiers, name, 0});
    }
    // Cleared after the event above is built, and whether or not a held key matched, since
    // modifiers are never held keys.
    if (vk == kShift) s.modifiers &= ~kShiftBit;
    if (vk == kCtrl) s.modifiers &= ~kCtrlBit;
}

void KSM_char(KSM_State &s, int ch, const KSM_Config &config, KSM_Out &out) {
    // Hot keys need Shift without Ctrl.
    if (config.kiosk != 3 && config.hotKeysEnabled && (s.modifiers & kShiftBit) && !(s.modifiers & kCtrlBit)) {
        const int upper = ch < 128 ? std::toupper(ch) : ch;
        for (const HotKey &h : kHotKeys) {
            if (h.key != upper) continue;
            out.hot = h.hot;
            // Zoom, About and Prompt swallow the character; for the others the loop ends and the
            // page gets it in its original case.
            if (!h.alsoToEngine) return;
            break;
        }
    }
    if (!(s.modifiers & kCtrlBit)) {
        for (const NamedChar &n : kNamedChars)
            if (n.code == ch) {
                out.events.push_back({3, s.modifiers, n.name, 0});
                return;
            }
    } else if ((s.heldKey >= 'A' && s.heldKey <= 'Z') || (s.heldKey >= '0' && s.heldKey <= '9')) {
        // With key C held, a typed 3 is replaced by 'c', 99.
        ch = std::tolower(s.heldKey); // a letter's or digit's key; other keys keep what they type
    }
    out.events.push_back({3, s.modifiers, nullptr, ch});
}

// Ctrl stays as it was. The dropped key's later release finds no held key and posts nothing.
void KSM_forget(KSM_State &s) {
    s.heldKey = 0;
    s.heldCode = 0;
    s.modifiers &= ~kShiftBit;
}

void KSM_releaseAll(KSM_State &s) {
    s = KSM_State{};
}

int KSM_virtualKey(unsigned keyval) {
    // GDK values in the ASCII range equal the characters, so 'a' (97) becomes 65; further down F5
    // becomes 112 + 4 = 116.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<int>(keyval - GDK_KEY_a) + 'A';
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<int>(keyval);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<int>(keyval);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return 112 + static_cast<int>(keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 96 + static_cast<int>(keyval - GDK_KEY_KP_0);
    for (const KeyvalCode &k : kKeyvals)
        if (k.keyval == keyval) return k.code;
    if (keyval > 32 && keyval < 127) {
        const char c = static_cast<char>(keyval);
        // The position in the string is the digit: '$' stands at 4 and returns '4', code 52. The
        // range test above keeps out 0, which strchr would match at the terminator.
        if (const char *d = std::strchr(kShiftedDigits, c)) return '0' + static_cast<int>(d - kShiftedDigits);
        for (const PunctuationKey &k : kPunctuationKeys)
            if (std::strchr(k.characters, c)) return k.code;
    }
    return 0;
}
