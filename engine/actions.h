// Action lists and the action executor.
// Declared elsewhere too: ACT_ also in engine/action_exec.h, engine/gestures.h,
// engine/painter_lists.h; OB_ also in engine/action_exec.h, engine/conditions.h, engine/focus.h,
// engine/keys.h, engine/objects.h, engine/painter_lists.h, engine/pointer.h.
#pragma once

#include <cstdint>

struct OB_Object;

void OB_runLeaveEditActions(OB_Object *ob); // the object's LEAVE_EDIT_MODE actions
const char *ACT_resolveText(const char *text,
                            int32_t kind); // loop-pass name resolution; null when nothing to resolve
