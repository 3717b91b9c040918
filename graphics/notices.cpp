#include "graphics/notices.h"

#include <chrono>

// Not built yet: draws nothing until the notices land.
void GW_drawLoadingIfOn() {}
// Not built yet: draws nothing until the tooltips land.
void GW_drawTooltip() {}
// Not built yet: draws nothing until the statistics box lands.
void GW_drawStatBox() {}

// Not built yet: a monotonic millisecond tick until the platform time module lands.
void GW_statTime(uint32_t *ticks) {
    if (!ticks) return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    *ticks = static_cast<uint32_t>(ms.count());
}

// Not built yet: logs nothing until the statistics land.
void GW_statPrint() {}
