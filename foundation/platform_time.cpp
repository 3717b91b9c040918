#include "foundation/platform_time.h"

#include <cstdio>
#include <ctime>

// Not built yet: only the wall clock and the log's time stamp until the time module lands.
int64_t SYS_time() {
    return static_cast<int64_t>(std::time(nullptr));
}

int SYS_formatNow(char *out, int size) {
    if (!out || size <= 0) return 0;
    std::time_t now = std::time(nullptr);
    std::tm t{};
    if (!localtime_r(&now, &t)) {
        out[0] = 0;
        return 0;
    }
    int n = std::snprintf(out, static_cast<size_t>(size), "%.2d.%.2d.%d %.2d:%.2d:%.2d", t.tm_mday,
                          t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    if (n < 0) n = 0;
    return n < size ? n : size - 1;
}
