// What the host tests of the demo project (examples/demo) on a controller share: the colours its
// tank shows, process values read through the library, and updating and painting the host until
// something holds.
#pragma once

#include "host_harness.h"
#include "qplib.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace qpt::demo {

constexpr uint32_t kTank = 0xD0D4D8, kGreen = 0x3CB44B, kOrange = 0xF58231, kInvalid = 0xE6194B;
constexpr int kProcessValue = 1; // QPL_read kind of a process value

inline std::string readValue(const char *name) {
    char out[256] = "";
    QPL_read(name, out, sizeof out, kProcessValue);
    return out;
}

// Updates and paints until pred holds or about ten seconds passed.
template <typename Pred> bool waitFor(Host &h, Pred pred) {
    for (int i = 0; i < 500; i++) {
        h.update();
        h.paint();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace qpt::demo
