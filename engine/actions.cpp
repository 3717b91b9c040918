#include "engine/actions.h"

// Not built yet: no action runs until the action executor lands.
void OB_runLeaveEditActions(OB_Object *) {}

// Not built yet: names are used as written until the action executor lands.
const char *ACT_resolveText(const char *, int32_t) {
    return nullptr;
}
