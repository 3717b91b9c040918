// Per-test isolation and small file helpers for the test programs.
#pragma once
#include <string>

namespace qpt {

// The temporary folder this test process runs in; it is also HOME, and
// XDG_CONFIG_HOME is its "config" subfolder. Removed when the process ends
// (kept when QP_KEEP_TEST_DIR is set).
const std::string &testDir();

// Whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string &path);

// Writes bytes to a file, creating or truncating it; false on failure.
bool writeFile(const std::string &path, const std::string &bytes);

// Root of the source tree (for fixtures), from QP_SOURCE_DIR.
std::string sourceDir();

} // namespace qpt
