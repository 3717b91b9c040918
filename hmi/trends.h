// Trend viewer and trend graphs.
#pragma once

int EM_releaseHeap3Records(); // forget trend samples kept in heap 3 before it is cleared; 0
int EM_releaseHeap4Records(); // the same for heap 4; 0
int EM_readVariable(const char *name, char *value);       // 1 when a trend macro filled value (256 bytes)
int EM_writeVariable(const char *name, const char *text); // 1 when a trend macro took the write
void EM_sampleAll(); // the trend sampling of each main-loop cycle
void EM_clearAll();  // all trend data go (the page engine is torn down)
void EM_clearView(); // the trend data of the current view go (the view is cleared)
