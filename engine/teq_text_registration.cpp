// Registration of the process values that page texts name.
#include "engine/teq_reader.h"

#include "foundation/strings.h"

#include <cstring>

namespace {

// Not built yet: nothing is registered until the process-point list lands here.
void registerName(const char *) {}
// Not built yet: names stay as written until the process-point list and symbols land here.
void mapName(char *, int) {}
// Not built yet: no CODESYS mode is active until page loading lands.
int codesysMode() {
    return 0;
}

// Registers every name that follows prefix in text, up to the marker (the prefix's first
// character) that closes it; names are cut to 255 characters.
void registerPlaceholders(const char *text, const char *prefix) {
    size_t plen = std::strlen(prefix);
    for (const char *p = std::strstr(text, prefix); p; p = std::strstr(p, prefix)) {
        p += plen;
        const char *end = std::strchr(p, prefix[0]);
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        char name[256];
        STR_copy(name, p, static_cast<int>(n + 1 < sizeof name ? n + 1 : sizeof name));
        if (name[0]) registerName(name);
        if (!end) break;
        p = end + 1;
    }
}

} // namespace

void PPO_registerText(int reg, int32_t kind, char *text) {
    if (!text || !*text) return;
    switch (kind) {
    case 1:
        mapName(text, reg ? 0 : 1);
        break;
    case 9:
        mapName(text, reg && codesysMode() ? 0 : 1);
        break;
    case 2:
    case 4:
        if (!reg) break;
        if (!std::strstr(text, "@PPO_") && !std::strstr(text, "@PPOFF_") && !std::strstr(text, "#PPO_") &&
            !std::strstr(text, "#PPOFF_"))
            break;
        for (const char *prefix : {"#PPO_", "#PPOFF_", "@PPO_", "@PPOFF_"})
            registerPlaceholders(text, prefix);
        break;
    default:
        break;
    }
}
