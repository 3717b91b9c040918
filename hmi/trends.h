// Trend viewer and trend graphs.
#pragma once

int EM_releaseHeap3Records(); // forget trend samples kept in heap 3 before it is cleared; 0
int EM_releaseHeap4Records(); // the same for heap 4; 0
