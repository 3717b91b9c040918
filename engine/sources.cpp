#include "engine/sources.h"

// Not built yet: answers only literal operands (kinds 3 and 15) until value
// sources land; process values and containers read as "no value".
const char *SRC_getValue(const char *text, int kind) {
    if (!text) return nullptr;
    return kind == SRC_KIND_STRING || kind == SRC_KIND_LITERAL ? text : nullptr;
}
