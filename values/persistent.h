// Persistent containers "QP_PERCO_0" to "QP_PERCO_19".
//
// The twenty persistent values keep across engine restarts in a small XML file (the setting
// "perco_file"): loaded at every engine reset, saved by the main loop after one changed. A
// failed save keeps them marked changed, so the next cycle tries again.
// (The PLC value page of target type 12 is comm/plc_page.h.)
#pragma once

#include <cstdint>

constexpr int PCO_COUNT = 20;

void PCO_markDirty();        // a persistent value changed (counted once a page was requested)
void PCO_loadPersistentCO(); // load the values at an engine reset
int PCO_save();              // 1 written, 0 when no file is configured or it cannot be written
int PCO_saveIfDirty();       // once per main-loop cycle: PCO_save when a value changed, else 0


// ---- Alarm configuration of a PLC value page -------------------------------------------------
// The alarm list of a PLC-page target hands its configuration over as plain data; the list's
// module (above this layer) fills the request and the load command in.
struct PSC_AlarmConfig {
    const char *name;          // the list's name on the controller ("<name>.Status", "plc?<name>Cfg")
    int32_t lastStatus;        // last value of the status variable; INT32_MIN: none read yet
    int32_t blockLimit, overviewSize, historySize, secondCount; // kept and compared
    int (*fetch)(void *owner, const char *query, char *reply, int size); // the alarm request; 1 sent
    void (*startLoading)(void *owner); // the list's "LoadAlrsAction." becomes "STARTLOADDATAS"
    void *owner;
};
int PSC_alarmStatusChanged(PSC_AlarmConfig *c); // 1 when the status variable took a new value
// The configuration read when the status changed: 1 when something changed, 0 when nothing did
// or the reply could not be read.
int PSC_loadAlarmConfig(PSC_AlarmConfig *c);
