// Persistent containers "QP_PERCO_0" to "QP_PERCO_19" and the PLC value page.
//
// The twenty persistent values keep across engine restarts in a small XML file (the setting
// "perco_file"): loaded at every engine reset, saved by the main loop after one changed. A
// failed save keeps them marked changed, so the next cycle tries again.
//
// Controllers of target type 12 publish their values as a page whose value block follows a
// "#!-- N = " line ("name=value" lines); single values go back by an HTTP POST to "plcpost".
#pragma once

constexpr int PCO_COUNT = 20;

void PCO_markDirty();        // a persistent value changed (counted once a page was requested)
void PCO_loadPersistentCO(); // load the values at an engine reset
int PCO_save();              // 1 written, 0 when no file is configured or it cannot be written
int PCO_saveIfDirty();       // once per main-loop cycle: PCO_save when a value changed, else 0

struct SLIST_List; // the process-point list
// Fetches the PLC value page of the current page (target: host, null for the current target)
// and stores its values into the points; > 0 on success, 0 when the request failed or the
// reply has no value block.
int PSC_readPage(const char *target, char *buffer, int size, SLIST_List *list);
int PSC_writeValue(const char *target, const char *name, const char *text); // 1 when answered 200
const char *PSC_writeAddress(const char *name); // the address a value is posted under (own buffer)
