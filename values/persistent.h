// Persistent containers "QP_PERCO_" and the PLC value page.
#pragma once

void PCO_markDirty();        // a persistent value changed: the main loop saves the file
void PCO_loadPersistentCO(); // load the values at an engine reset
int PCO_saveIfDirty();       // once per main-loop cycle: the file is written when a value changed

struct SLIST_List; // the process-point list
// Reads the PLC value page (target type 12) into buffer and stores its values; non-zero on success.
int PSC_readPage(const char *target, char *buffer, int size, SLIST_List *list);
