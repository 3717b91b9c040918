// The settings the window's thread looks at. The engine thread owns the settings block: it
// loads it again after every run and changes values from keys, pages and configuration values.
// The window's thread reads a copy taken under the settings lock and hands every change of its
// own to the engine thread (engine_jobs.h), which makes it under the same lock.
#pragma once

#include <cstdint>

struct DSET_View {
    int32_t debugLevel;    // the low byte of "debug_level"
    int32_t kiosk;         // "kiosk"
    int32_t sip;           // "sip"
    int32_t shiftHotkeys;  // "shift_hotkeys_en"
    int32_t setWidth;      // "set_width"
    int32_t setHeight;     // "set_height"
    int32_t viewAlignment; // "view_alignment"
    int32_t httpPort;      // "http_port"
    bool backgroundSet;    // "bg_color" names a colour
    char logFile[260];     // "log_file"
};
DSET_View DSET_read();
