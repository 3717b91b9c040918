#include "foundation/platform_system.h"

#include <sys/utsname.h>

#include <cstdio>
#include <mutex>

namespace {
struct OsTexts {
    char name[320] = "";
    char version[160] = "";
};

const OsTexts &osTexts() {
    static OsTexts texts;
    static std::once_flag once;
    std::call_once(once, [] {
        utsname u{};
        if (uname(&u) == 0) {
            std::snprintf(texts.name, sizeof texts.name, "%s (%s)", u.sysname, u.machine);
            std::snprintf(texts.version, sizeof texts.version, "%s", u.release);
        }
    });
    return texts;
}
} // namespace

// Not built yet: the kernel's name and release until the OS facts module lands.
const char *SYS_osName() {
    return osTexts().name;
}
const char *SYS_osVersion() {
    return osTexts().version;
}

// Not built yet: answers "no display" until the display layer lands.
int SYS_screenWidth() {
    return 0;
}
int SYS_screenHeight() {
    return 0;
}
int SYS_screenBpp() {
    return 0;
}

// Not built yet: resizes nothing until the platform's window functions land.
int SYS_resizeMainWindow(int32_t, int32_t) { return 0; }
