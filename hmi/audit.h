// Audit trail.
#pragma once

#include <cstdint>

struct OB_Point;

int AT_isActive(); // 1 while container writes are reported
void AT_logMouse(int16_t id, const OB_Point *point); // a press an object took
void AT_logContainerWrite(const char *name, const char *oldValue, const char *newValue);
void AT_onContainerWrite(const char *name, const char *text); // every container write
void AT_cycle(); // the audit trail's step of each main-loop cycle
void AT_logJump(const char *page); // a page jump, recorded while the trail is active
