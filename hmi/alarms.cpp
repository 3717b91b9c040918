// Alarm lists.
#include "hmi/alarms.h"

// Not built yet: there are no alarm macros until the alarm lists land.
int ALR_dispatchMacro(const char *, char *, int) {
    return 0;
}

// Not built yet: no container names an alarm list until the alarm lists land, so every viewer
// shows its container as text.
int ALR_runViewerMacro(FV_Layout *, ALR_ListContext **, char *, const char *, int) {
    return 0;
}

// Not built yet: without alarm macros there is no alarm context whose list could be drawn.
void ALR_loadViewerFile(ALR_ListContext *, FV_Layout *, const char *) {}

// Not built yet: without alarm macros no filter hooks are attached.
void ALR_unhookFilters(ALR_ListContext *) {}
