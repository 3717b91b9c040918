// The engine flags word: switches that several modules and threads read.
//
// One 32-bit word, written by one side and read by others (the host thread,
// the engine thread), so it is atomic. Bits not named here are free.
// Declared elsewhere too: ENG_ also in engine/engine.h, foundation/engine_lock.h.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t ENG_FLAG_EDITOR_PREVIEW = 0x2;   // the start page is the editor's preview
constexpr uint32_t ENG_FLAG_HTTPS = 0x80;           // the target is reached over HTTPS
constexpr uint32_t ENG_FLAG_ENCODE_SPECIAL = 0x400; // encode special characters ("encodeSpecialChar")
constexpr uint32_t ENG_FLAG_KEYS_TO_OBJECTS = 0x800; // named keys go to the page objects before their handler (default)
constexpr uint32_t ENG_FLAG_MOTION_VALUE = 0x2000; // a drag or fling wrote a value
constexpr uint32_t ENG_FLAG_VNC_ALLOWED = 0x20000;  // "vnc:" addresses may be opened
constexpr uint32_t ENG_FLAG_STOP = 0x80000;         // stop request (HTTP waits honour it)
constexpr uint32_t ENG_FLAG_AUTH_SERVER = 0x200000; // server authentication pending
constexpr uint32_t ENG_FLAG_AUTH_PROXY = 0x400000;  // proxy authentication pending

extern std::atomic<uint32_t> ENG_flags;

inline bool ENG_hasFlag(uint32_t bits) {
    return (ENG_flags.load() & bits) != 0;
}
inline void ENG_setFlag(uint32_t bits, bool on) {
    if (on)
        ENG_flags.fetch_or(bits);
    else
        ENG_flags.fetch_and(~bits);
}
