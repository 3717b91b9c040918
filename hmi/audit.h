// Audit trail: what the operator did (process values and chosen containers written, pages
// opened, objects pressed) recorded as XML items and posted periodically to an audit server
// that announces "AUDITTRAIL=1" in its server information and answers "Done.".
#pragma once

#include <cstdint>

struct OB_Point;

int AT_isActive(); // 1 while actions are recorded
void AT_logPpoWrite(const char *address, const char *oldValue, const char *newValue); // before it is sent
void AT_logContainerWrite(const char *name, const char *oldValue, const char *newValue);
void AT_logJump(const char *page);                    // a page jump
void AT_logMouse(int16_t id, const OB_Point *point); // a press an object took
void AT_onContainerWrite(const char *name, const char *text); // every container write
void AT_cycle();   // the audit trail's step of each main-loop cycle
void AT_reset();   // item file closed, set up again in the next cycle
int AuditTrail();  // posts the item file; 1 when the server accepted it
