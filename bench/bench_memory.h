// What this process holds in memory, as the kernel counts it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace qpb {

// Resident set size in KiB (VmRSS of /proc/self/status); 0 when it cannot be read.
inline long rssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

} // namespace qpb
