// Notices, tooltips and statistics the engine draws on its own account.
#pragma once

#include <cstdint>

void GW_drawLoadingIfOn();          // the "Loading..." notice when switched on
void GW_drawTooltip();              // the tooltip box of the current tooltip
void GW_drawStatBox();              // the statistics box while the debug-box level is not 0
void GW_statTime(uint32_t *ticks);  // stores the current tick
void GW_statPrint();                // statistics of the last page load and redraw
