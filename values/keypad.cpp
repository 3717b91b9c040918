// Keypad containers: the state of the on-screen keypad and the editing its keys do.
#include "values/keypad.h"

#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "values/containers.h"
#include "values/links.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kTraceKeypad = 0x100; // OEM debug flag: log every keypad write
constexpr int kInputSize = 256;          // the input holds at most 255 bytes
constexpr int kFullInput = 254;          // an input this long takes no further key

// One shared instance holds the keypad's state. KP_read and keyPadWriteVal map "_KEY..." container
// names onto these fields as text, so numbers are printed on reading and parsed on writing.
struct KeypadState {
    char input[kInputSize] = "";
    // Byte offset into input. The "BS" key deletes in front of it and "plusminus" shifts it with
    // the text; typed keys append at the end and leave it alone.
    int cursor = 0;
    int shift = 0;
    int specChars = 0;
    // The inverse of "_KEYPAD_EN": writing "1" there stores 0 here, and reading it back gives 1.
    int disabled = 0;
    char destName[kInputSize] = "";
    int destType = 0;
    // A negative value means no field to return to; KP_finishKeypad refocuses from 0 upwards.
    int textFieldFocus = -1;
    char lastKeyEvent[16] = "";
    int16_t padX = 0, padY = 0;
    int16_t leaveWriteDone = 0;
    // Set by close() and consumed by KP_finishKeypad, which resets it to 0.
    int pendingClose = 0; // 0 none, 1 cancelled, 2 accepted
    int replaceOnFirstKey = 0;
    // Values outside 1..255, such as the initial 0, switch the cut off.
    int maxInput = 0; // 1..255: the input is cut to this many bytes
};
KeypadState g_kp;

bool isSecretKind(int kind) {
    return kind == 9 || kind == 10;
}

// Text without a leading number gives 0, so such a write changes the field, whereas number() lets
// the caller keep the old value.
int decimal(const char *text) {
    return std::atoi(text);
}

// "%d" read of a text; false when it does not start with a number.
bool number(const char *text, int *out) {
    // Trailing text is ignored, so "12ab" gives 12; an empty text fails and leaves *out untouched.
    return std::sscanf(text, "%d", out) == 1;
}

// A key text typed into the input: one character in the case the shift state gives (as typed on
// a keyboard: asTyped), a longer text as its first three characters. Never past the input's 255
// bytes.
void typeKey(const char *k, bool asTyped = false) {
    char add[16] = "";
    const int first = STR_utf8NextEnd(k, 0);
    if (k[first] == 0) { // one character
        STR_copy(add, k, sizeof add);
        // Shift 0 gives upper case and any other value lower case, so key "a" adds "A" while shift
        // is 0. Characters of several bytes keep their case, because the conversion works on a
        // single byte. The cast to unsigned char is needed since a negative argument is undefined
        // for these functions.
        if (first == 1 && !asTyped)
            add[0] = static_cast<char>(g_kp.shift ? std::tolower(static_cast<unsigned char>(add[0]))
                                                  : std::toupper(static_cast<unsigned char>(add[0])));
    } else {
        int end = 0;
        for (int i = 0; i < 3 && k[end]; ++i) end = STR_utf8NextEnd(k, end);
        // Three UTF-8 characters take at most 12 bytes; this bound keeps the copy and its
        // terminator inside add should a step be longer.
        if (end >= static_cast<int>(sizeof add)) end = STR_utf8FitLength(k, end, sizeof add - 1);
        std::memcpy(add, k, static_cast<size_t>(end));
        add[end] = 0;
    }
    const size_t len = std::strlen(g_kp.input), n = std::strlen(add);
    // With 253 bytes present, a key of 2 bytes fits (255 plus the terminator), while one of 3
    // bytes is dropped whole rather than split.
    if (len + n >= sizeof g_kp.input) return; // the whole key or nothing
    std::memcpy(g_kp.input + len, add, n + 1);
}

// A key that adds to the input: the first one replaces what the keypad opened with. The caller
// holds the lock.
void typeInto(const char *k, bool asTyped) {
    char *in = g_kp.input;
    if (g_kp.replaceOnFirstKey) {
        g_kp.replaceOnFirstKey = 0;
        if (std::strcmp(in, "http://") != 0) in[0] = 0;
    }
    if (static_cast<int>(std::strlen(in)) < kFullInput) typeKey(k, asTyped);
}

// "_KEYEVENT": one key of the keypad page edits the input. The caller holds the lock.
void keyEvent(const char *k) {
    char *in = g_kp.input;
    const int len = static_cast<int>(std::strlen(in));
    if (std::strcmp(k, "plusminus") == 0) {
        // An editing key means the opened value is being kept, so the next typed key must add to
        // it instead of replacing it.
        g_kp.replaceOnFirstKey = 0;
        if (in[0] == '-') {
            // Moving len bytes from the second one on includes the terminator: "-5" has length 2,
            // and '5' and the zero move down.
            std::memmove(in, in + 1, static_cast<size_t>(len));
            // The cursor moves with the text, so it stays at the same character.
            --g_kp.cursor;
        } else if ((in[0] >= '0' && in[0] <= '9') || in[0] == 0) {
            // An input of 255 bytes has no room for the sign and stays unchanged. So does one that
            // starts with neither a digit nor a minus, such as ".5".
            if (len + 1 < kInputSize) {
                std::memmove(in + 1, in, static_cast<size_t>(len) + 1);
                in[0] = '-';
                ++g_kp.cursor;
            }
        }
    } else if (std::strcmp(k, "bkspace") == 0) {
        g_kp.replaceOnFirstKey = 0;
        in[STR_utf8PrevStart(in, len)] = 0; // the whole last character
    } else if (std::strcmp(k, "BS") == 0) {
        g_kp.replaceOnFirstKey = 0;
        // The cursor can lie past the end, since "_KEYPOS" stores any number and "CE" or "bkspace"
        // shorten the input without moving it.
        const int at = g_kp.cursor > len ? len : g_kp.cursor;
        if (len > 0 && at > 0) {
            const int from = STR_utf8PrevStart(in, at); // the whole character before the cursor
            // With "1234" and the cursor at 2, from is 1 and three bytes move ("34" and the
            // terminator), leaving "134" with the cursor at 1.
            std::memmove(in + from, in + at, static_cast<size_t>(len - at) + 1);
            g_kp.cursor = from;
        }
    } else if (std::strcmp(k, "CE") == 0) {
        in[0] = 0;
        g_kp.replaceOnFirstKey = 0;
    } else if (k[0] == 0) {
        g_kp.replaceOnFirstKey = 0;
    } else {
        typeInto(k, false);
    }
}

// Masking depends on the destination type, so "_KEYPAD_DEST_TYPE" has to be written before the
// first key of a password entry.
void trace(const char *name, const char *text) {
    if (!(OEM_debugFlags() & kTraceKeypad)) return;
    // The input and the keys typed into a password entry never reach the log.
    const bool typed = std::strcmp(name, "_KEYPAD") == 0 || std::strcmp(name, "_KEYEVENT") == 0;
    LOG_printStr(0, "keyPadWriteVal('%s', ", typed && KP_isSecret() ? "***" : text);
    LOG_printStr(0, "'%s') \n", name);
}

// "_KEYPADCLOSE": "0" cancels, "-1" accepts, "" only closes; any other text switches pads.
void close(const char *text) {
    char input[kInputSize] = "";
    bool accept = false;
    {
        ENG_Guard lock;
        if (std::strcmp(text, "0") == 0) {
            g_kp.pendingClose = 1;
            g_kp.leaveWriteDone = 0;
        } else if (std::strcmp(text, "-1") == 0) {
            g_kp.leaveWriteDone = 1;
            g_kp.pendingClose = 2;
            accept = true;
            // The copy is taken under the lock because the shared input is wiped below, before
            // commitInput runs without the lock.
            STR_copy(input, g_kp.input, sizeof input);
        } else if (text[0] != 0) {
            // Switching pads returns early: input, cursor and pendingClose carry over to the next
            // pad, and closeKeyPadView is not called.
            VL_links()->setKeyPadView(text);
            return;
        }
        // The input is used once: a password typed on the keypad does not stay behind.
        STR_wipe(g_kp.input, sizeof g_kp.input);
        g_kp.cursor = 0;
    }
    if (accept) {
        // The value is committed before the view closes, and the local copy is wiped as well
        // because it may hold a password.
        VL_links()->commitInput(input);
        STR_wipe(input, sizeof input);
    }
    VL_links()->closeKeyPadView();
}

} // namespace

// ---- Names ------------------------------------------------------------------------------------------

int KP_read(char *out, const char *name) {
    // out must hold 256 bytes, as the copies below are bounded by kInputSize and not by a size
    // from the caller.
    if (!out || !name) return 0;
    ENG_Guard lock;
    if (std::strcmp(name, "_KEYPAD") == 0) {
        // This cuts the stored input itself, not just the returned copy: with a limit of 4,
        // "12345" stays "1234" afterwards.
        KP_clipInput(g_kp.input);
        STR_copy(out, g_kp.input, kInputSize);
        return 1;
    }
    if (std::strcmp(name, "_KEYPAD_DEST_NAME") == 0) {
        STR_copy(out, g_kp.destName, kInputSize);
        return 1;
    }
    if (std::strcmp(name, "_KEYEVENT") == 0) {
        STR_copy(out, g_kp.lastKeyEvent, kInputSize);
        return 1;
    }
    // Each row fills one of the two member pointers, and kind tells which one may be dereferenced;
    // the other is null.
    static constexpr struct {
        const char *name;
        int kind; // 0 int field, 1 int16 field
        int KeypadState::*value;
        int16_t KeypadState::*value16;
    } kNumbers[] = {
        {"_KEYPAD_EN", 0, &KeypadState::disabled, nullptr},
        {"_KEYPOS", 0, &KeypadState::cursor, nullptr},
        {"_KEYPAD_DEST_TYPE", 0, &KeypadState::destType, nullptr},
        {"_KEYPAD_SHIFT", 0, &KeypadState::shift, nullptr},
        {"_KEYPAD_SPECCHARS", 0, &KeypadState::specChars, nullptr},
        {"_KEYPAD_TF_FOCUS", 0, &KeypadState::textFieldFocus, nullptr},
        {"_KEYPAD_X", 1, nullptr, &KeypadState::padX},
        {"_KEYPAD_Y", 1, nullptr, &KeypadState::padY},
        {"_KEYPAD_LEAVE_WRITEDONE", 1, nullptr, &KeypadState::leaveWriteDone},
    };
    for (const auto &n : kNumbers) {
        if (std::strcmp(name, n.name) != 0) continue;
        int v = n.kind == 0 ? g_kp.*n.value : g_kp.*n.value16;
        if (n.value == &KeypadState::disabled) v = v ? 0 : 1; // "_KEYPAD_EN" reads "not disabled"
        std::snprintf(out, kInputSize, "%d", v);
        return 1;
    }
    CO_readOrCreate(name, out); // any other "_KEY" name is a plain container
    return 1;
}

// Takes a Unicode code point from a real keyboard. Unlike "_KEYEVENT", it keeps the typed case and
// does not offer the key to vncKey. Control codes other than 8, code 127 and values past the
// Unicode range return 0 and change nothing.
int KP_typeCharacter(int code) {
    if (code == 8) return keyPadWriteVal("bkspace", "_KEYEVENT");
    if (code < 32 || code == 127 || code > 0x10FFFF) return 0;
    char k[8];
    k[STR_utf8Encode(static_cast<uint32_t>(code), k)] = 0;
    trace("_KEYEVENT", k);
    {
        ENG_Guard lock;
        STR_copyUtf8(g_kp.lastKeyEvent, k, sizeof g_kp.lastKeyEvent);
        typeInto(k, true);
    }
    VL_links()->wakeLoop();
    return 1;
}

// Returns 1 in all cases, even for a null name or a number that could not be read. A null text
// counts as empty.
int keyPadWriteVal(const char *text, const char *name) {
    if (!name) return 1;
    if (!text) text = "";
    trace(name, text);
    if (std::strcmp(name, "_KEYPADCLOSE") == 0) {
        close(text);
        return 1;
    }
    if (std::strcmp(name, "_KEYPAD_OPEN") == 0) {
        {
            ENG_Guard lock;
            // Clears the 1 left by an earlier accepted entry, so it is not taken for the result of
            // this one.
            g_kp.leaveWriteDone = 0;
        }
        VL_links()->setKeyPadView(text);
        return 1;
    }
    if (std::strcmp(name, "_KEYEVENT") == 0) {
        int shift;
        {
            ENG_Guard lock;
            STR_copyUtf8(g_kp.lastKeyEvent, text, sizeof g_kp.lastKeyEvent);
            shift = g_kp.shift;
        }
        // On a VNC target a key that vncKey takes does not edit the local input. The shift state
        // was copied above so that this call runs without the lock.
        if (TargetType == TT_VNC && VL_links()->vncKey(text, shift)) return 1;
        {
            ENG_Guard lock;
            keyEvent(text);
        }
        VL_links()->wakeLoop();
        return 1;
    }
    // Noted under the lock and acted on after its release; input, shift and special-character
    // changes wake the loop.
    bool wake = false;
    {
        ENG_Guard lock;
        int v;
        if (std::strcmp(name, "_KEYPAD") == 0) {
            STR_copyUtf8(g_kp.input, text, sizeof g_kp.input);
            wake = true;
        } else if (std::strcmp(name, "_KEYPAD_EN") == 0) {
            g_kp.disabled = decimal(text) != 1;
        } else if (std::strcmp(name, "_KEYPOS") == 0) {
            if (number(text, &v)) g_kp.cursor = v;
        } else if (std::strcmp(name, "_KEYPAD_DEST_NAME") == 0) {
            STR_copy(g_kp.destName, text, sizeof g_kp.destName);
        } else if (std::strcmp(name, "_KEYPAD_DEST_TYPE") == 0) {
            if (number(text, &v)) g_kp.destType = v;
        } else if (std::strcmp(name, "_KEYPAD_SHIFT") == 0) {
            g_kp.shift = decimal(text);
            wake = true;
        } else if (std::strcmp(name, "_KEYPAD_SPECCHARS") == 0) {
            g_kp.specChars = decimal(text);
            wake = true;
        } else if (std::strcmp(name, "_KEYPAD_TF_FOCUS") == 0) {
            g_kp.textFieldFocus = decimal(text);
        } else if (std::strcmp(name, "_KEYPAD_X") == 0) {
            if (number(text, &v)) g_kp.padX = static_cast<int16_t>(v);
        } else if (std::strcmp(name, "_KEYPAD_Y") == 0) {
            if (number(text, &v)) g_kp.padY = static_cast<int16_t>(v);
        } else if (std::strcmp(name, "_KEYPAD_LEAVE_WRITEDONE") == 0) {
            if (number(text, &v)) g_kp.leaveWriteDone = static_cast<int16_t>(v);
        } else {
            CO_store(name, text);
        }
    }
    if (wake) VL_links()->wakeLoop();
    return 1;
}

// Finishes what close() noted. Reading and resetting pendingClose under one lock makes each close
// act once; a further call finds 0 and does nothing.
void KP_finishKeypad() {
    int pending, focus;
    {
        ENG_Guard lock;
        pending = g_kp.pendingClose;
        focus = g_kp.textFieldFocus;
        g_kp.pendingClose = 0;
    }
    // The field gets its focus back before the Enter key is posted or the target released; those
    // follow even when no field is refocused.
    if ((pending == 1 || pending == 2) && QP_Settings.show_selection != 0 && focus >= 0) {
        VL_links()->refocusField(focus, pending == 2);
    }
    if (pending == 2) VL_links()->postEnterKey();
    else if (pending == 1) VL_links()->releaseTarget();
}

// Drops a close not yet finished, while input, cursor and destination stay as they are.
void KP_resetState() {
    ENG_Guard lock;
    g_kp.pendingClose = 0;
    g_kp.shift = 0;
    g_kp.padX = g_kp.padY = 0;
}

void KP_getPosition(int16_t *x, int16_t *y) {
    ENG_Guard lock;
    if (x) *x = g_kp.padX;
    if (y) *y = g_kp.padY;
}

// ---- The text fields' side -------------------------------------------------------------------------

int KP_clipInput(char *text) {
    if (!text) return 0;
    const int n = g_kp.maxInput;
    const int len = static_cast<int>(std::strlen(text));
    // Returns 1 when the text was shortened, otherwise 0. The limit counts bytes, so accented
    // characters use up more than one.
    if (n < 1 || n > 255 || len <= n) return 0;
    text[STR_utf8FitLength(text, len, n)] = 0;
    return 1;
}

// Stores any number; the range is tested when KP_clipInput uses it.
void KP_setMaxInput(int n) {
    ENG_Guard lock;
    g_kp.maxInput = n;
}

void KP_markReplaceOnFirstKey() {
    ENG_Guard lock;
    g_kp.replaceOnFirstKey = 1;
}

// name may be null when just the type is wanted; one lock covers both, so name and type belong
// together.
int KP_getDestination(char *name, int size) {
    ENG_Guard lock;
    if (name) STR_copy(name, g_kp.destName, size);
    return g_kp.destType;
}

int KP_isSecret() {
    ENG_Guard lock;
    return isSecretKind(g_kp.destType);
}
