// Registration of the process values that page texts name, and the heap-1 copies of such
// texts with room for the controller address that may replace a symbol name in place.
#include "engine/teq_reader.h"

#include "engine/operands.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/placeholders.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <cstring>
#include <string>

namespace {

// Length of the controller address of a symbol name (0 when it is none).
size_t symbolAddressLength(const char *name) {
    const TcrEntry *e = TCR_findBySymbol(name);
    return e && e->address ? std::strlen(e->address) : 0;
}

// Bytes of the buffer that holds a text of that kind (see TEQ_copyText).
int textCapacity(const char *text, int32_t kind) {
    size_t n = std::strlen(text);
    if (SRC_isProcessValueKind(kind)) {
        size_t a = symbolAddressLength(text);
        if (a > n) n = a;
    }
    return static_cast<int>(n + 1);
}

void registerPlaceholder(const char *name, int length) {
    if (length <= 0) return;
    char copy[256];
    STR_copy(copy, name,
             length + 1 < static_cast<int>(sizeof copy) ? length + 1 : static_cast<int>(sizeof copy));
    PPO_register(copy);
}

} // namespace

char *TEQ_copyText(const char *text, size_t len, int32_t kind) {
    size_t cap = len;
    if (SRC_isProcessValueKind(kind)) {
        std::string name(text, len);
        size_t a = symbolAddressLength(name.c_str());
        if (a > cap) cap = a;
    }
    auto *block = static_cast<char *>(MU_allocHeap1Uninit(cap + 1));
    if (!block) return nullptr;
    std::memcpy(block, text, len);
    std::memset(block + len, 0, cap + 1 - len); // room for the longer address, still terminated
    return block;
}

void PPO_registerText(int reg, int32_t kind, char *text) {
    if (!text || !*text) return;
    switch (kind) {
    case SRC_KIND_PPO:
        PPO_mapTextName(text, textCapacity(text, kind), reg ? 0 : 1);
        break;
    case SRC_KIND_PWPPO: // password values are registered only for CODESYS pages
        PPO_mapTextName(text, textCapacity(text, kind), reg && QP_Settings.codesysGeneration != 0 ? 0 : 1);
        break;
    case SRC_KIND_LANG:
    case SRC_KIND_FILE:
        if (!reg) break;
        if (!std::strstr(text, "@PPO_") && !std::strstr(text, "@PPOFF_") && !std::strstr(text, "#PPO_") &&
            !std::strstr(text, "#PPOFF_"))
            break;
        for (const char *prefix : {"#PPO_", "#PPOFF_", "@PPO_", "@PPOFF_"})
            PH_scan(text, prefix, registerPlaceholder);
        break;
    default:
        break;
    }
}
