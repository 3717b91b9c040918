// Stored zip archives (no compression) for tests that feed the engine project archives, and
// gzip bodies for the HTTP tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qpt {

// A stored zip archive of the given entries (name, bytes).
std::string zipOf(const std::vector<std::pair<std::string, std::string>> &entries);

// text in the gzip format ("Content-Encoding: gzip"), at zlib's compression level.
std::string gzipOf(const std::string &text, int level = 9);

} // namespace qpt
