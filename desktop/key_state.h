// The desktop view's keys: key-down, key-up and character events of the window become the
// engine's key events, with one held key, the Shift and Ctrl bits, function-key names and the
// Shift hot keys for service work.
//
// Pure: the state and the events to post are the caller's, so the rules are tested as tables.
// Keys are Windows virtual-key codes (the page engine's key names are defined by them);
// KSM_virtualKey translates a GDK key value.
#pragma once

#include <cstdint>
#include <vector>

struct KSM_State {
    uint32_t modifiers = 0; // bit 0 Shift, bit 1 Ctrl (the engine's key flags)
    int heldKey = 0;        // the virtual key that is down (0: none); one at a time
};

// What a key asks beyond its events.
enum class KSM_Hot {
    None,
    ZoomIn,           // '+': the page factor doubles and the page is loaded again
    ZoomOut,          // '-': halves
    CloseLog,         // 'C'
    ToggleDebug,      // 'D'
    ToggleFullRedraw, // 'F'
    About,            // 'I' (focus dropped first)
    Prompt,           // 'O': the start-up URL prompt
    SaveConfig,       // 'S'
    Stop,             // 'X': stop request to the engine
};

struct KSM_Event {
    int action;          // 1 down, 2 up, 3 pressed
    uint32_t modifiers;  // the bits posted with it
    const char *name;    // a key name, or null for a character
    int code;            // the character when name is null
};

struct KSM_Out {
    std::vector<KSM_Event> events;
    KSM_Hot hot = KSM_Hot::None;
};

struct KSM_Config {
    int hotKeysEnabled; // "shift_hotkeys_en"
    int kiosk;          // "kiosk": 3 turns the hot keys off
};

void KSM_keyDown(KSM_State &s, int virtualKey, KSM_Out &out);
void KSM_keyUp(KSM_State &s, int virtualKey, KSM_Out &out);
void KSM_char(KSM_State &s, int character, const KSM_Config &config, KSM_Out &out);

// A hot key drops the held key and Shift before it opens a dialog ('I', 'O').
void KSM_forget(KSM_State &s);

// The virtual-key code of a GDK key value (letters as their upper case, digits, function,
// cursor and modifier keys ...); other printable ASCII keys as their own code; 0 for none.
int KSM_virtualKey(unsigned keyval);
