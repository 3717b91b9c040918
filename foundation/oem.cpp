#include "foundation/oem.h"

#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kFileName = "uQuill.oem";

// Read by every thread, written once at start (and by the settings loader).
std::atomic<int> g_cds{1}, g_gif{1}, g_bmp{1}, g_png{0}, g_jpg{1}, g_blt{1};
std::atomic<unsigned> g_debugFlags{0}, g_debugBoxLevel{0};

enum class Kind { Decimal, DecimalOrHex };

struct OemKey {
    const char *key;
    Kind kind;
    void (*set)(unsigned long value);
};

// Keys in the order they are tried; each is a prefix, compared without case.
constexpr OemKey kKeys[] = {
    {"cds.enabled=", Kind::Decimal, [](unsigned long v) { g_cds = static_cast<int>(v); }},
    {"image.gif.enabled=", Kind::Decimal, [](unsigned long v) { g_gif = static_cast<int>(v); }},
    {"image.bmp.enabled=", Kind::Decimal, [](unsigned long v) { g_bmp = static_cast<int>(v); }},
    {"image.png.enabled=", Kind::Decimal, [](unsigned long v) { g_png = static_cast<int>(v); }},
    {"image.jpg.enabled=", Kind::Decimal, [](unsigned long v) { g_jpg = static_cast<int>(v); }},
    {"image.blt.transparency=", Kind::Decimal, [](unsigned long v) { g_blt = static_cast<int>(v); }},
    {"srv_utf8_en=", Kind::Decimal,
     [](unsigned long v) {
         // Only the lowest bit of the value counts.
         if (v & 1)
             QP_Settings.featureFlags |= 0x100u;
         else
             QP_Settings.featureFlags &= ~0x100u;
     }},
    {"debug.flags=", Kind::DecimalOrHex, [](unsigned long v) { g_debugFlags = static_cast<unsigned>(v); }},
    {"debug.box.level=", Kind::DecimalOrHex,
     [](unsigned long v) { g_debugBoxLevel = static_cast<unsigned>(v); }},
};

// The integer conversion of the C library: leading blanks, a sign, digits; 0
// for none. Kept to 32 bits (a longer number saturates instead of overflowing).
unsigned long readValue(const char *text, Kind kind) {
    if (kind == Kind::DecimalOrHex && text[0] == '0' && (text[1] == 'x')) {
        unsigned long long v = std::strtoull(text + 2, nullptr, 16);
        return static_cast<unsigned long>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
    }
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<unsigned long>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

// One line into buf (the rest of a longer line dropped); -1 at the end of the file, where an
// empty last line is no line.
int readLine(char *buf, int size, FILE *f) {
    int end = 0;
    int n = SYS_fgetln(f, buf, size, &end);
    return n == 0 && end ? -1 : n;
}

} // namespace

int OEM_readSettings() {
    FILE *f = SYS_fopen(kFileName, "r");
    if (!f) return 0;
    char line[256];
    while (readLine(line, sizeof line, f) >= 0) {
        if (line[0] == '#') continue;
        for (const OemKey &k : kKeys) {
            if (STR_startsWithNoCase(k.key, line)) {
                k.set(readValue(line + std::strlen(k.key), k.kind));
                break;
            }
        }
    }
    std::fclose(f);
    return 1;
}

unsigned OEM_debugFlags() {
    return g_debugFlags;
}
unsigned OEM_debugBoxLevel() {
    return g_debugBoxLevel;
}
void OEM_setDebugBoxLevel(unsigned level) {
    g_debugBoxLevel = level;
}
int OEM_cdsEnabled() {
    return g_cds;
}
int OEM_gifEnabled() {
    return g_gif;
}
int OEM_bmpEnabled() {
    return g_bmp;
}
int OEM_pngEnabled() {
    return g_png;
}
int OEM_jpgEnabled() {
    return g_jpg;
}
int OEM_bltTransparency() {
    return g_blt;
}

void OEM_reset() {
    g_cds = 1;
    g_gif = 1;
    g_bmp = 1;
    g_png = 0;
    g_jpg = 1;
    g_blt = 1;
    g_debugFlags = 0;
    g_debugBoxLevel = 0;
}

// The OEM file of this build names no product of its own: the engine's name stands.
const char *OEM_name() {
    return "Quillpane";
}
