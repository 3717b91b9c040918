// Trend data from the controller: the trend program's list, information and recorded points.
#include "hmi/trends.h"

int EM_loadConfig(EM_TrendView *) { return 0; }
int EM_loadInfos(EM_TrendView *, int, long *) { return 0; }
void EM_loadConfigAndInfos(EM_TrendView *) {}
void EM_loadInfosAndList(EM_TrendView *) {}
int EM_prepareLoad(EM_TrendView *) { return 0; }
int EM_loadStep(EM_TrendView *) { return 1; }
int EM_loadProgress(EM_TrendView *) { return 1; }
int EM_clearControllerLogs(EM_TrendView *) { return 0; }
int EM_restartControllerTrending(EM_TrendView *) { return 0; }
void EM_rebuildActiveList(EM_TrendView *) {}
