// Stored zip archives (no compression) for tests that feed the engine project archives.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qpt {

// A stored zip archive of the given entries (name, bytes).
std::string zipOf(const std::vector<std::pair<std::string, std::string>> &entries);

} // namespace qpt
