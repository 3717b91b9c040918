// What the host tests of the demo project (examples/demo) on a controller share: the controller
// that serves it, the host that opens it, the colours its tank shows and process values read
// through the library.
#pragma once

#include "host_harness.h"
#include "http_servers.h"
#include "qplib.h"
#include "test_env.h"

#include <cstdint>
#include <string>

namespace qpt::demo {

constexpr uint32_t kTank = 0xD0D4D8, kGreen = 0x3CB44B, kOrange = 0xF58231, kRed = 0xE6194B;
constexpr int kProcessValue = 1; // QPL_read kind of a process value

// A controller that serves the demo project with its initial values.
inline ControllerOptions controllerOptions() {
    const std::string demo = sourceDir() + "/examples/demo";
    ControllerOptions co;
    co.root = demo;
    co.values = readFile(demo + "/values.txt");
    return co;
}

// A host on the demo's start page on plc (a Controller or a ProtocolPeer), the size of its page
// (800 x 480).
template <class Peer> HostOptions hostOptions(const Peer &plc) {
    HostOptions o;
    o.url = plc.url("Start.html");
    o.width = 800, o.height = 480;
    return o;
}

// The tank of a level that reads as no number ("Not available", a text, none): its fill hidden
// and "no value" written across the tank. Waits for it as waitForPixel does.
inline bool tankSaysNoValue(Host &h) {
    if (h.waitForPixel(520, 280, kTank) != kTank || h.pixel(520, 140) != kTank) return false;
    int ink = 0;
    for (int y = 175; y < 205; ++y)
        for (int x = 480; x < 560; ++x) ink += h.pixel(x, y) != kTank;
    return ink > 20;
}

inline std::string readValue(const char *name) {
    char out[256] = "";
    QPL_read(name, out, sizeof out, kProcessValue);
    return out;
}

} // namespace qpt::demo
