// Value sources and destinations.
#include "engine/operands.h"

#include "foundation/strings.h"

const char *SRC_getValue(const char *text, int32_t kind) {
    if (!text) return nullptr;
    switch (kind) {
    case SRC_STRING:
    case SRC_LITERAL:
        return text;
    default:
        return nullptr;
    }
}
