// Action lists and the action executor.
#pragma once

#include <cstdint>

struct OB_Object;

void OB_runLeaveEditActions(OB_Object *ob); // the object's LEAVE_EDIT_MODE actions
const char *ACT_resolveText(const char *text,
                            int32_t kind); // loop-pass name resolution; null when nothing to resolve
