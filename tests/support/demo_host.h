// What the host tests of the demo project (examples/demo) on a controller share: the colours its
// tank shows and process values read through the library.
#pragma once

#include "host_harness.h"
#include "qplib.h"

#include <cstdint>
#include <string>

namespace qpt::demo {

constexpr uint32_t kTank = 0xD0D4D8, kGreen = 0x3CB44B, kOrange = 0xF58231, kInvalid = 0xE6194B;
constexpr int kProcessValue = 1; // QPL_read kind of a process value

inline std::string readValue(const char *name) {
    char out[256] = "";
    QPL_read(name, out, sizeof out, kProcessValue);
    return out;
}

} // namespace qpt::demo
