// Audit trail.
#include "hmi/audit.h"

#include "values/containers.h"

// Not built yet: the audit trail is off until it lands.
int AT_isActive() {
    return 0;
}
void AT_logContainerWrite(const char *, const char *, const char *) {}
// Not built yet: presses are not reported until the audit trail lands.
void AT_logMouse(int16_t, const OB_Point *) {}
// Not built yet: nothing watches container writes until the audit trail lands.
void AT_onContainerWrite(const char *, const char *) {}
// Not built yet: nothing is recorded, so there is nothing to write out.
void AT_cycle() {}
// Not built yet: the audit trail is never active, so no jump is recorded.
void AT_logJump(const char *) {}

namespace {
constexpr CO_WriteAudit kAudit = {AT_isActive, AT_logContainerWrite, AT_onContainerWrite};
[[maybe_unused]] const bool g_registered = (CO_setWriteAudit(&kAudit), true);
} // namespace
