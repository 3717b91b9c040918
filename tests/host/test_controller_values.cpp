// A page on a controller as a host sees it through libqplib.so: the simulated controller serves
// the demo project and its values over http; the host opens its start page. The values are shown
// live, a click writes into the controller, a lost controller makes the values read
// "Not available" after the page's failure limit, and they come back by themselves; a host's
// write is sent by the engine thread without holding up the host. Both request
// paths: libcurl (the default) and the own client.
#include "demo_host.h"
#include "host_harness.h"
#include "http_servers.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qpt::demo;

struct Path {
    const char *name;
    const char *mfcHttp; // "mfc_http_en": 3 libcurl, 0 the own client
};

class ControllerValues : public ::testing::TestWithParam<Path> {};

TEST_P(ControllerValues, LiveWrittenLostAndBack) {
    const std::string demo = qpt::sourceDir() + "/examples/demo";
    qpt::ControllerOptions co;
    co.root = demo;
    co.values = qpt::readFile(demo + "/values.txt");
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());

    qpt::HostOptions o;
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    o.settings["debug_level"] = "2"; // requests are logged: a written value must not be
    o.url = plc.url("Start.html");
    o.width = 800, o.height = 480;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();

    // Level 24 from the controller: an orange fill 48 pixels high; 80: green up to y 130.
    EXPECT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
    EXPECT_EQ(h.pixel(520, 235), kTank);
    plc.set("Level", "80");
    EXPECT_EQ(h.waitForPixel(520, 140, kGreen), kGreen);

    // The pump's button writes Pump=1 into the controller.
    h.click(700, 225);
    EXPECT_TRUE(waitFor(h, [&] { return plc.value("Pump") == "1"; })) << plc.value("Pump");
    EXPECT_NE(plc.log().find("writeVal.exe?Pump+1"), std::string::npos) << plc.log();
    EXPECT_EQ(h.logText().find("Pump+1"), std::string::npos) << "written values never reach the engine's log";

    // A host's write travels from the engine thread: QPL_write does not wait for the controller,
    // which answers late here.
    plc.control("delay&ms=500");
    EXPECT_EQ(QPL_write("Pump", "0", kProcessValue), 1);
    EXPECT_EQ(plc.value("Pump"), "1") << "the host's thread waited for the controller";
    EXPECT_TRUE(waitFor(h, [&] { return plc.value("Pump") == "0"; })) << plc.value("Pump");
    plc.control("delay&ms=0");

    // The controller stops answering: after the failure limit the values are "Not available"
    // and the tank is filled red; when it answers again they come back without a reload.
    plc.drop(true);
    EXPECT_TRUE(waitFor(h, [] { return readValue("Level") == "Not available"; })) << readValue("Level");
    EXPECT_EQ(h.waitForPixel(520, 140, kInvalid), kInvalid) << "the tank shows a value it cannot read";
    plc.set("Level", "24");
    plc.drop(false);
    EXPECT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
    EXPECT_EQ(readValue("Level"), "24");

    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_values_" + GetParam().name + ".png");
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Paths, ControllerValues,
                         ::testing::Values(Path{"Libcurl", "3"}, Path{"OwnClient", "0"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
