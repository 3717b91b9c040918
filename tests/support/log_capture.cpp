#include "log_capture.h"

#include "foundation/log.h"
#include "foundation/settings.h"
#include "test_env.h"

#include <cstdio>
#include <cstring>

namespace qpt {

LogCapture::LogCapture(int debugLevel, const std::string &name, bool fresh) {
    path_ = testDir() + "/" + name;
    if (fresh) std::remove(path_.c_str());
    std::snprintf(QP_Settings.log_file, sizeof QP_Settings.log_file, "%s", path_.c_str());
    // A log that an earlier test's engine shutdown stopped takes lines again: reopened at level 0,
    // which opens no file and writes no banner.
    QP_Settings.debug_level = 0;
    LOG_followSettings();
    LOG_open(1);
    QP_Settings.debug_level = debugLevel;
    LOG_setStarted(1);
}

LogCapture::~LogCapture() {
    LOG_close();
    LOG_setStarted(0);
    QP_Settings.debug_level = 0;
}

std::string LogCapture::text() const {
    LOG_flush();
    return readFile(path_);
}

size_t LogCapture::count(const std::string &needle) const {
    std::string t = text();
    size_t n = 0;
    for (size_t pos = t.find(needle); pos != std::string::npos; pos = t.find(needle, pos + needle.size()))
        n++;
    return n;
}

} // namespace qpt
