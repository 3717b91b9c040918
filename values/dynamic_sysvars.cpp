// Dynamic system variables: "QP_" names answered by code.
#include "values/sysvars.h"

#include "foundation/log.h"
#include "foundation/settings.h"
#include "values/calendar.h"
#include "values/containers.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<int> g_touchDisabled{0};
thread_local char g_calendarText[256]; // per thread: the host's reads must not overwrite the engine's

constexpr char kCalendar[] = "QP_Calendar.";
constexpr size_t kCalendarLength = sizeof kCalendar - 1;

// The name without one leading '@'; null when it does not start "QP_".
const char *dynamicName(const char *name) {
    if (!name) return nullptr;
    if (name[0] == '@') ++name;
    return std::strncmp(name, "QP_", 3) == 0 ? name : nullptr;
}
} // namespace

// Not built yet: the other dynamic names ("QP_Period", "QP_FOCUS", the message box, the
// tooltip settings ...) land with the dynamic system variables; only the calendar answers.
const char *SV_readDynamic(const char *name) {
    name = dynamicName(name);
    if (!name) return nullptr;
    if (std::strncmp(name, kCalendar, kCalendarLength) == 0)
        return CAL_read(name + kCalendarLength, g_calendarText) ? g_calendarText : nullptr;
    return nullptr;
}
// Not built yet: the other dynamic names land with the dynamic system variables; only the
// calendar takes writes, every other name goes on to the next route.
int SV_writeDynamic(const char *text, const char *name) {
    if (!name || std::strncmp(name, "QP_", 3) != 0) return 0;
    if (std::strncmp(name, kCalendar, kCalendarLength) == 0) {
        if (CO_isInitMode()) return 1;
        if (QP_Settings.debug_level > 1) {
            LOG_printStr(0, "WR: %s: ", name);
            LOG_printStr(0, "%s\n", text ? text : "");
        }
        return CAL_write(text, name + kCalendarLength);
    }
    return 0;
}
// Not built yet: the dynamic variables keep no state to reset yet.
void SV_resetDynamic() {}

int SV_touchDisabled() {
    return g_touchDisabled.load();
}
void SV_setTouchDisabled(int value) {
    g_touchDisabled.store(value);
}
