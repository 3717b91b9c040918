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
    // The held key's hardware code: its release may come with another symbol ('4' for a '$'
    // whose Shift went up first), so the hold ends by this code (0: by the virtual key).
    unsigned heldCode = 0;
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

// hardwareCode: the key's code on the keyboard (0 when the caller has none).
void KSM_keyDown(KSM_State &s, int virtualKey, KSM_Out &out, unsigned hardwareCode = 0);
void KSM_keyUp(KSM_State &s, int virtualKey, KSM_Out &out, unsigned hardwareCode = 0);
void KSM_char(KSM_State &s, int character, const KSM_Config &config, KSM_Out &out);

// A hot key drops the held key and Shift before it opens a dialog ('I', 'O').
void KSM_forget(KSM_State &s);
// Every key is up: the window lost the keys (focus change, a menu's grab) and their releases
// go elsewhere.
void KSM_releaseAll(KSM_State &s);

// The virtual-key code of a GDK key value (letters as their upper case, digits, function,
// cursor and modifier keys ...); a punctuation character as the key that carries it on a US
// keyboard ('$' the 4 key, '.' the period key), never as its character, which may be a control
// key's code ('.' is Delete's); 0 for none.
int KSM_virtualKey(unsigned keyval);
