// A CODESYS V2 WebVisu project as the simulated controller (tests/peers/controllers/
// codesys_v2_controller.py) serves it from root/plc/, and the host that opens it. Header only.
#pragma once

#include "host_harness.h"
#include "http_servers.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace qpt {

// The WebVisu start page (page "MAIN", 100 ms updates, windows-1252); params: more <param> lines.
inline std::string codesysV2StartPage(const std::string &params = "") {
    return "<html><head><title>WebVisu</title></head><body>\n"
           "<applet code=\"webvisu.class\" codebase=\".\" name=\"webvisu\" width=\"640\" height=\"480\">\n"
           "<param name=\"STARTVISU\" value=\"MAIN\">\n"
           "<param name=\"UPDATETIME\" value=\"100\">\n"
           "<param name=\"ENCODINGSTRING\" value=\"windows-1252\">\n" +
           params + "</applet>\n</body></html>\n";
}

// Empties root, makes root/plc (and the folder alsoMake, when given) and writes the start page
// and the files given (name, content) into root/plc.
inline void writeCodesysV2Project(const std::string &root, const std::vector<std::pair<std::string, std::string>> &files,
                                  const std::string &startParams = "", const std::string &alsoMake = "") {
    const std::string plc = root + "/plc";
    EXPECT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + plc + "'" +
                           (alsoMake.empty() ? "" : " '" + alsoMake + "'"))
                              .c_str()),
              0);
    EXPECT_TRUE(writeFile(plc + "/webvisu.htm", codesysV2StartPage(startParams)));
    for (const auto &[name, content] : files)
        EXPECT_TRUE(writeFile(plc + "/" + name, content));
}

// A 640 x 480 host on the controller's start page.
inline HostOptions codesysV2Options(const ProtocolPeer &peer, const char *debugLevel = "1") {
    HostOptions o;
    o.settings["debug_level"] = debugLevel;
    o.url = peer.url("plc/webvisu.htm");
    o.width = 640, o.height = 480;
    return o;
}

// The simulated controller serving root's project with the values given, and a host on its start
// page. start() is false when the controller did not come up or the engine did not start.
struct CodesysV2Session {
    ProtocolPeer plc;
    Host host;
    CodesysV2Session(const std::string &root, const std::string &values, const char *debugLevel = "1")
        : plc("codesys_v2_controller.py", root, values), host(codesysV2Options(plc, debugLevel)) {}
    bool start() {
        if (!plc.ok() || host.init() != 1) return false;
        host.start();
        return true;
    }
};

} // namespace qpt
