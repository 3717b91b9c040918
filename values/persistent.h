// Persistent containers "QP_PERCO_0" to "QP_PERCO_19".
//
// The twenty persistent values keep across engine restarts in a small XML file (the setting
// "perco_file"): loaded at every engine reset, saved by the main loop after one changed. A
// failed save keeps them marked changed, so the next cycle tries again.
// (The PLC value page of target type 12 is comm/plc_page.h.)
#pragma once

constexpr int PCO_COUNT = 20;

void PCO_markDirty();        // a persistent value changed (counted once a page was requested)
void PCO_loadPersistentCO(); // load the values at an engine reset
int PCO_save();              // 1 written, 0 when no file is configured or it cannot be written
int PCO_saveIfDirty();       // once per main-loop cycle: PCO_save when a value changed, else 0

