// The view's key state machine, as sequences of window key events and what reaches the engine.
#include "desktop/key_state.h"
#include "graphics/edit_fields.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One window event: 'd' key down, 'u' key up, 'c' character.
struct Input {
    char kind;
    int value;
    unsigned code = 0;
};

// The events posted, as "name/action/modifiers" or "'c'/action/modifiers". A key's hardware
// code is given as a third field (0: none).
std::vector<std::string> run(const std::vector<Input> &inputs, KSM_Config config = {1, 0}, KSM_Hot *hot = nullptr,
                             KSM_State *state = nullptr) {
    KSM_State own;
    KSM_State &s = state ? *state : own;
    std::vector<std::string> out;
    for (const Input &in : inputs) {
        KSM_Out o;
        if (in.kind == 'd') KSM_keyDown(s, in.value, o, in.code);
        if (in.kind == 'u') KSM_keyUp(s, in.value, o, in.code);
        if (in.kind == 'c') KSM_char(s, in.value, config, o);
        for (const KSM_Event &e : o.events)
            out.push_back((e.name ? std::string(e.name) : "'" + std::string(1, static_cast<char>(e.code)) + "'") + "/" +
                          std::to_string(e.action) + "/" + std::to_string(e.modifiers));
        if (hot && o.hot != KSM_Hot::None) *hot = o.hot;
    }
    return out;
}

constexpr int kShift = 16, kCtrl = 17, kAlt = 18;

TEST(KeyState, SequencesPostTheEngineEvents) {
    const struct {
        const char *what;
        std::vector<Input> inputs;
        std::vector<std::string> posted;
    } cases[] = {
        {"F5: down and up by name", {{'d', 116}, {'u', 116}}, {"FKEY_5/1/0", "FKEY_5/2/0"}},
        {"Home: its name once, at key-up", {{'d', 36}, {'u', 36}}, {"HOME/3/0"}},
        {"repeats of a held key post nothing", {{'d', 116}, {'d', 116}, {'d', 117}, {'u', 116}}, {"FKEY_5/1/0", "FKEY_5/2/0"}},
        {"a plain letter", {{'d', 'A'}, {'c', 'a'}, {'u', 'A'}}, {"'a'/3/0"}},
        {"Ctrl+C posts c with the Ctrl bit", {{'d', kCtrl}, {'d', 'C'}, {'c', 3}, {'u', 'C'}, {'u', kCtrl}}, {"'c'/3/2"}},
        {"AltGr+Q types without the Ctrl bit", {{'d', kCtrl}, {'d', kAlt}, {'d', 'Q'}, {'c', '@'}}, {"'@'/3/0"}},
        {"Enter, Tab and Escape by name", {{'c', 13}, {'c', 9}, {'c', 27}}, {"ENTER/3/0", "TAB/3/0", "ESC/3/0"}},
        {"Shift rides along", {{'d', kShift}, {'d', 'B'}, {'c', 'B'}, {'u', 'B'}, {'u', kShift}, {'c', 'b'}},
         {"'B'/3/1", "'b'/3/0"}},
        {"a Windows key alone is Escape with Ctrl", {{'d', 91}}, {"ESC/3/2"}},
        {"a Windows key with Shift is a plain key", {{'d', kShift}, {'d', 92}, {'u', 92}}, {"RIGHTMETA/3/1"}},
        // '$' with its Shift released first: the release says '4'; the key is known by its code.
        {"a rolling release ends the hold", {{'d', kShift}, {'d', '4', 13}, {'c', '$'}, {'u', kShift}, {'u', '4', 13},
                                             {'d', 36, 110}, {'u', 36, 110}},
         {"'$'/3/1", "HOME/3/0"}},
        {"a key is named as it went down", {{'d', 116, 71}, {'u', 117, 71}}, {"FKEY_5/1/0", "FKEY_5/2/0"}},
        {"another key's release ends nothing", {{'d', 36, 110}, {'u', 36, 111}, {'u', 36, 110}}, {"HOME/3/0"}},
        {"Ctrl with a punctuation key keeps its character", {{'d', kCtrl}, {'d', 190}, {'c', '.'}}, {"'.'/3/2"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.inputs, {0, 0}), c.posted) << c.what;
}

TEST(KeyState, ShiftHotKeysAndWhatStillReachesThePage) {
    const struct {
        int ch;
        KSM_Hot hot;
        bool reachesPage;
    } cases[] = {
        {'+', KSM_Hot::ZoomIn, false},          {'-', KSM_Hot::ZoomOut, false}, {'C', KSM_Hot::CloseLog, true},
        {'D', KSM_Hot::ToggleDebug, true},      {'F', KSM_Hot::ToggleFullRedraw, true},
        {'I', KSM_Hot::About, false},           {'O', KSM_Hot::Prompt, false}, {'S', KSM_Hot::SaveConfig, true},
        {'X', KSM_Hot::Stop, true},             {'Q', KSM_Hot::None, true},
    };
    for (const auto &c : cases) {
        KSM_Hot hot = KSM_Hot::None;
        const auto posted = run({{'d', kShift}, {'c', c.ch}}, {1, 0}, &hot);
        EXPECT_EQ(hot, c.hot) << static_cast<char>(c.ch);
        EXPECT_EQ(posted.size(), c.reachesPage ? 1u : 0u) << static_cast<char>(c.ch);
    }
    // Off: Shift+I types an upper-case I into the page; kiosk 3 and Ctrl turn them off too.
    for (KSM_Config off : {KSM_Config{0, 0}, KSM_Config{1, 3}}) {
        KSM_Hot hot = KSM_Hot::None;
        EXPECT_EQ(run({{'d', kShift}, {'c', 'I'}}, off, &hot), (std::vector<std::string>{"'I'/3/1"}));
        EXPECT_EQ(hot, KSM_Hot::None);
    }
    KSM_Hot hot = KSM_Hot::None;
    run({{'d', kShift}, {'d', kCtrl}, {'c', 'I'}}, {1, 0}, &hot);
    EXPECT_EQ(hot, KSM_Hot::None);
}

TEST(KeyState, GdkKeysBecomeVirtualKeys) {
    const struct {
        unsigned keyval;
        int code;
    } cases[] = {{GDK_KEY_a, 'A'},      {GDK_KEY_Z, 'Z'},        {GDK_KEY_7, '7'},       {GDK_KEY_F1, 112},
                 {GDK_KEY_F12, 123},    {GDK_KEY_Home, 36},      {GDK_KEY_KP_Left, 37},  {GDK_KEY_Shift_R, kShift},
                 {GDK_KEY_Control_L, kCtrl}, {GDK_KEY_ISO_Level3_Shift, kAlt}, {GDK_KEY_Return, 13},
                 {GDK_KEY_KP_3, 99},    {GDK_KEY_Super_L, 91},   {GDK_KEY_dead_acute, 0}, {GDK_KEY_Delete, 46},
                 // Punctuation by the key that types it, never by its character.
                 {GDK_KEY_period, 190}, {GDK_KEY_greater, 190},  {GDK_KEY_plus, 187},    {GDK_KEY_dollar, '4'},
                 {GDK_KEY_exclam, '1'}, {GDK_KEY_parenright, '0'}, {GDK_KEY_bracketleft, 219},
                 {GDK_KEY_backslash, 220}, {GDK_KEY_quotedbl, 222}, {GDK_KEY_udiaeresis, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(KSM_virtualKey(c.keyval), c.code) << std::hex << c.keyval;
    // No character types as a named key: the page would get Delete for '.', Home for '$', a
    // Windows key (Escape) for '['.
    for (unsigned ch = 33; ch < 127; ++ch) {
        const int vk = KSM_virtualKey(ch);
        EXPECT_TRUE(vk != 0 && !EDIT_keyName(vk) && (vk < 16 || vk > 18) && vk != 91 && vk != 92)
            << static_cast<char>(ch) << " types as key " << vk;
    }
}

TEST(KeyState, EveryKeyIsUpAfterTheWindowLostTheKeys) {
    KSM_State s;
    run({{'d', kCtrl}, {'d', kShift}, {'d', 36, 110}}, {0, 0}, nullptr, &s);
    ASSERT_NE(s.heldKey, 0);
    KSM_releaseAll(s);
    EXPECT_EQ(s.heldKey, 0);
    EXPECT_EQ(s.modifiers, 0u);
    // Typing goes on without the Ctrl bit, and the next key is held again.
    EXPECT_EQ(run({{'d', '7', 16}, {'c', '7'}, {'u', '7', 16}}, {0, 0}, nullptr, &s), (std::vector<std::string>{"'7'/3/0"}));
}

} // namespace
