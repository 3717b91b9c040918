// The window's copy of the settings.
#include "desktop/settings_view.h"

#include "foundation/settings.h"
#include "foundation/strings.h"

#include <atomic>

DSET_View DSET_read() {
    DSET_View v{};
    CFG_readLocked(
        [](const CFG_Settings &s, void *out) {
            DSET_View &o = *static_cast<DSET_View *>(out);
            // The log lowers the level from any thread when its file is full: read as it writes.
            o.debugLevel = std::atomic_ref<int32_t>(const_cast<int32_t &>(s.debug_level))
                               .load(std::memory_order_relaxed) &
                           0xFF;
            o.kiosk = s.kiosk;
            o.sip = s.sip;
            o.shiftHotkeys = s.shift_hotkeys_en;
            o.setWidth = s.set_width;
            o.setHeight = s.set_height;
            o.viewAlignment = s.view_alignment;
            o.httpPort = s.http_port;
            o.backgroundSet = s.bg_color[0] != 0;
            STR_copy(o.logFile, s.log_file, sizeof o.logFile);
        },
        &v);
    return v;
}
