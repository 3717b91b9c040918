// Audit trail.
#pragma once

int AT_isActive(); // 1 while container writes are reported
void AT_logContainerWrite(const char *name, const char *oldValue, const char *newValue);
void AT_onContainerWrite(const char *name, const char *text); // every container write
