// Captures what the logger writes: points the setting log_file at a file in the
// test folder, marks logging started and sets debug_level; text() reads it back.
#pragma once
#include <string>

namespace qpt {

class LogCapture {
  public:
    // fresh: remove an existing file of that name first.
    explicit LogCapture(int debugLevel = 1, const std::string &name = "capture_log.txt", bool fresh = true);
    ~LogCapture(); // closes the log, unmarks it started, debug_level 0
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() const; // flushes, then the whole file
    const std::string &path() const { return path_; }
    size_t count(const std::string &needle) const; // occurrences in text()

  private:
    std::string path_;
};

} // namespace qpt
