// A page on a controller as a host sees it through libqplib.so: the simulated controller serves
// the demo project and its values over http; the host opens its start page. The values are shown
// live, a click writes into the controller, a lost controller makes the values read
// "Not available" after the page's failure limit, and they come back by themselves; a host's
// write is sent by the engine thread without holding up the host. Both request
// paths: libcurl (the default) and the own client. A controller that answers late still brings
// the first values, and one that holds its answers back does not hold up the host's reads. Each
// picture is fetched once; the host's credentials go with the first request.
#include "demo_host.h"
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "painter_records.h"
#include "pictures.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace qpt::demo;

struct Path {
    const char *name;
    const char *mfcHttp; // "mfc_http_en": 3 libcurl, 0 the own client
};

class ControllerValues : public ::testing::TestWithParam<Path> {
  protected:
    // A host on this path whose socket waits outlast the test: what ends a wait on a hung
    // controller is the staleness bound or the close. The demo page is shown when it returns.
    void startPatient(const qpt::Controller &plc, std::unique_ptr<qpt::Host> *host) {
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["soc_rcvtimeo_ms"] = "30000";
        *host = std::make_unique<qpt::Host>(o);
        ASSERT_EQ((*host)->init(), 1);
        (*host)->start();
        ASSERT_EQ((*host)->waitForPixel(520, 280, kOrange), kOrange) << (*host)->logText();
    }
};

constexpr uint32_t kWarningButton = 0xFF8040; // the settings' "warn_btn" at 1,1,50,50
constexpr uint32_t kErrorBox = 0xFF8000;      // the built-in error box's background

TEST_P(ControllerValues, LiveWrittenLostAndBack) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());

    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    o.settings["debug_level"] = "2"; // requests are logged: a written value must not be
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
    EXPECT_TRUE(h.waitUntil([&] { return plc.value("Pump") == "1"; })) << plc.value("Pump");
    EXPECT_NE(plc.log().find("writeVal.exe?Pump+1"), std::string::npos) << plc.log();
    EXPECT_EQ(h.logText().find("Pump+1"), std::string::npos) << "written values never reach the engine's log";

    // A host's write travels from the engine thread: QPL_write does not wait for the controller,
    // which answers late here.
    plc.control("delay&ms=500");
    EXPECT_EQ(QPL_write("Pump", "0", kProcessValue), 1);
    EXPECT_EQ(plc.value("Pump"), "1") << "the host's thread waited for the controller";
    EXPECT_TRUE(h.waitUntil([&] { return plc.value("Pump") == "0"; })) << plc.value("Pump");
    plc.control("delay&ms=0");

    // The controller stops answering: after the failure limit the values are "Not available"
    // and the tank says it has no level; when it answers again they come back without a reload.
    plc.drop(true);
    EXPECT_TRUE(h.waitUntil([] { return readValue("Level") == "Not available"; })) << readValue("Level");
    EXPECT_TRUE(tankSaysNoValue(h)) << "the tank shows that it has no level it can read";
    plc.set("Level", "24");
    plc.drop(false);
    EXPECT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
    EXPECT_EQ(readValue("Level"), "24");

    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_values_" + GetParam().name + ".png");
    h.shutdown();
}

// A controller that answers every request late is slow, not lost: the start page shows its
// first values.
TEST_P(ControllerValues, SlowControllerShowsTheFirstValues) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    plc.control("delay&ms=400");

    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    EXPECT_EQ(h.waitForPixel(520, 280, kOrange, 30000), kOrange) << h.logText();
    EXPECT_EQ(readValue("Level"), "24");
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_slow_" + GetParam().name + ".png");
    plc.control("delay&ms=0");
    h.shutdown();
}

// A controller that freezes (stopped: the kernel still accepts its connections, nothing answers)
// is shown as lost within the staleness bound (5 s at this page's 200 ms period), however long
// the socket time-outs are (30 s here); once it resumes its values are live again.
TEST_P(ControllerValues, AFrozenControllerIsLostWithinTheBoundAndBack) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    o.settings["soc_rcvtimeo_ms"] = "30000";
    o.settings["soc_sndtimeo_ms"] = "30000";
    o.settings["debug_level"] = "1";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    plc.set("Level", "80");
    ASSERT_EQ(h.waitForPixel(520, 140, kGreen), kGreen) << h.logText();

    struct Frozen {
        pid_t pid;
        explicit Frozen(pid_t p) : pid(p) { kill(pid, SIGSTOP); }
        ~Frozen() { kill(pid, SIGCONT); }
    };
    auto frozen = std::make_unique<Frozen>(plc.pid());
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(h.waitUntil([] { return readValue("Level") == "Not available"; }, 15000)) << readValue("Level");
    const auto lost = std::chrono::steady_clock::now() - stopped;
    EXPECT_LT(lost, std::chrono::milliseconds(7000)) << "the bound is 5 s, plus a period and a little";
    EXPECT_GT(lost, std::chrono::milliseconds(3000)) << "not before the bound";
    EXPECT_TRUE(qpt::demo::tankSaysNoValue(h)) << "the screen shows it too: the tank has no value";
    std::this_thread::sleep_until(stopped + std::chrono::seconds(10));
    frozen.reset();
    EXPECT_EQ(h.waitForPixel(520, 140, kGreen, 15000), kGreen) << h.logText();
    EXPECT_EQ(readValue("Level"), "80");
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_frozen_" + GetParam().name + ".png");
    h.shutdown();
}

// A controller that asks for credentials, with the stored ones: the session meets its 401 once,
// then every page, picture and poll carries them at once (Basic), or answers the kept nonce
// (Digest); the controller's log counts the refusals.
TEST_P(ControllerValues, AProtectedControllerRefusesOncePerSession) {
    for (const char *scheme : {"basic", "digest"}) {
        SCOPED_TRACE(scheme);
        qpt::ControllerOptions co = controllerOptions();
        co.auth = std::string(scheme) + ":alice:wonder";
        qpt::Controller plc(co);
        ASSERT_TRUE(plc.ok());
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["http_user"] = "alice";
        o.settings["http_pass"] = "wonder";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        EXPECT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText() << plc.log();
        std::this_thread::sleep_for(std::chrono::seconds(4)); // twenty polls at the page's 200 ms
        h.shutdown();
        const std::string log = plc.log();
        int refused = 0, polls = 0;
        for (size_t at = log.find("401 "); at != std::string::npos; at = log.find("401 ", at + 1)) refused++;
        for (size_t at = log.find("ReadFile.exe"); at != std::string::npos; at = log.find("ReadFile.exe", at + 1))
            polls++;
        EXPECT_EQ(refused, 1) << log;
        EXPECT_GE(polls, 10) << log;
    }
}

// Credentials the host gives (QPL_setCredentials) go with the first request: a Basic-protected
// controller shows the page and its values without refusing one request, and no login page opens.
// A wrong password is refused once, not again with the same credentials: the authentication page
// opens for the operator. Neither password nor Basic value reaches the engine's log.
TEST_P(ControllerValues, HostCredentialsGoWithTheFirstRequest) {
    struct Case {
        const char *password, *basic; // the Basic value of alice and the password
        bool right;
    } cases[] = {{"wonder", "YWxpY2U6d29uZGVy", true}, {"Wr0ngPass", "YWxpY2U6V3IwbmdQYXNz", false}};
    const auto page = [] {
        char out[256] = "";
        QPL_read("@CURRENT_PAGE", out, sizeof out, 5);
        return std::string(out);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        qpt::ControllerOptions co = controllerOptions();
        co.auth = "basic:alice:wonder";
        qpt::Controller plc(co);
        ASSERT_TRUE(plc.ok());
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["debug_level"] = "2";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        QPL_setCredentials("alice", c.password, 0);
        h.start();
        const auto count = [&](const std::string &what) {
            const std::string log = plc.log();
            int n = 0;
            for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
            return n;
        };
        if (c.right) {
            EXPECT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText() << plc.log();
            EXPECT_TRUE(h.waitUntil([&] { return count("ReadFile.exe") >= 5; })) << plc.log();
            EXPECT_NE(page(), "QPAuthentDlg.teq");
            EXPECT_EQ(count("401 "), 0) << plc.log();
        } else {
            EXPECT_TRUE(h.waitUntil([&] { return page() == "QPAuthentDlg.teq"; })) << h.logText() << plc.log();
            h.waitUntil([] { return false; }, 600); // nothing more is sent
            EXPECT_EQ(count("401 "), 1) << plc.log();
        }
        h.shutdown();
        const std::string log = h.logText();
        EXPECT_EQ(log.find(c.password), std::string::npos) << log;
        EXPECT_EQ(log.find(c.basic), std::string::npos) << log;
    }
}

// Without stored credentials the controller's refusal opens the authentication page (as the
// page itself: nothing else is shown). Cancel forgets the typed password and logs nobody in;
// OK with the right credentials opens the start page.
TEST(ControllerAuthentication, CancelForgetsThePasswordAndOkLogsIn) {
    qpt::ControllerOptions co = controllerOptions();
    co.auth = "basic:alice:wonder";
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    qpt::Host h(hostOptions(plc));
    ASSERT_EQ(h.init(), 1);
    h.start();
    const auto text = [](const char *name) {
        char out[256] = "";
        QPL_read(name, out, sizeof out, 5);
        return std::string(out);
    };
    ASSERT_TRUE(h.waitUntil([&] { return text("@CURRENT_PAGE") == "QPAuthentDlg.teq"; })) << h.logText();
    EXPECT_EQ(text("QP_AUTH.realm"), "plc");

    QPL_write("QP_AUTH.user", "alice", 5);
    QPL_write("QP_AUTH.pass", "wonder", 5);
    QPL_write("QP_AUTH.action", "9", 5);
    EXPECT_TRUE(h.waitUntil([&] { return text("QP_AUTH.pass").empty(); })) << "Cancel forgets the typed password";
    h.waitUntil([] { return false; }, 1500);
    EXPECT_EQ(text("@CURRENT_PAGE"), "QPAuthentDlg.teq") << "a cancel logs nobody in";
    EXPECT_EQ(plc.log().find("200 "), std::string::npos) << plc.log();

    QPL_write("QP_AUTH.pass", "wonder", 5);
    QPL_write("QP_AUTH.action", "1", 5);
    EXPECT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText() << plc.log();
    h.shutdown();
}

// A page that asks for the largest order part a GET may carry ("cgiOrderListMaxSize" 16384) and
// has enough values for it: the controller receives the parts whole, each longer than 8 KiB and
// below the limit, and the page shows the values read back.
TEST_P(ControllerValues, LargestOrderPartsReachTheControllerWhole) {
    constexpr int kValues = 400, kColumns = 20, kW = 40, kH = 24;
    const auto name = [](int i) {
        char n[64];
        std::snprintf(n, sizeof n, "%s_%03d", std::string(50, 'V').c_str(), i); // 54 bytes
        return std::string(n);
    };
    qpt::PageBuilder b;
    b.header().dimension(800, 480).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    std::string values;
    for (int i = 0; i < kValues; ++i) {
        b.valueViewer(i % kColumns * kW, i / kColumns * kH, kW, kH, name(i));
        values += name(i) + "=" + std::to_string(1000 + i) + "\n";
    }
    b.endMarker();
    const std::string root = qpt::testDir() + "/large_order_" + GetParam().name + "/";
    ASSERT_TRUE(qpt::writeProjectFolder(
        root, b.bytes(),
        "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Orders\">"
        "<param name=\"Period\" value=\"200\"><param name=\"cgiOrderListMaxSize\" value=\"16384\">"
        "<param name=\"MainTEQName\" value=\"Main.teq\"></applet></body></html>"));
    qpt::ControllerOptions co;
    co.root = root;
    co.values = values;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();

    const std::string last = name(kValues - 1);
    EXPECT_TRUE(h.waitUntil([&] { return readValue(name(0).c_str()) == "1000" && readValue(last.c_str()) == "1399"; }))
        << readValue(last.c_str()) << "\n" << h.logText();
    // The last value's viewer (bottom right) shows its text inside its frame.
    const auto inked = [&] {
        for (int y = 19 * kH + 4; y < 20 * kH - 4; ++y)
            for (int x = 19 * kW + 4; x < 20 * kW - 4; ++x)
                if (h.pixel(x, y) == 0) return true;
        return false;
    };
    EXPECT_TRUE(h.waitUntil(inked)) << "the value is drawn";

    // 400 addresses of 54 bytes: two parts of one order, the first close to the limit.
    const std::string log = plc.log(), get = "GET /cgi-bin/OrderValues.exe?";
    std::vector<size_t> parts;
    for (size_t at = 0; (at = log.find(get, at)) != std::string::npos && parts.size() < 2; at++)
        parts.push_back(log.find('\n', at) - at - get.size());
    ASSERT_EQ(parts.size(), 2u) << log.substr(0, 2000);
    EXPECT_GT(parts[0], 8192u);
    for (size_t n : parts) EXPECT_LT(n, 16384u);
    EXPECT_GT(parts[0] + parts[1], size_t(kValues) * 55) << "every address is ordered";

    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_large_order_" + GetParam().name + ".png");
    h.shutdown();
}

// Each picture is fetched once: a button shows an SVG fitted into its box (the painter asks for
// the file's own size at every draw) and another a PNG, while the page polls a value that the
// controller changes; the controller's log counts the requests for each file.
TEST_P(ControllerValues, PicturesAreFetchedOnce) {
    const std::string root = qpt::testDir() + "/pictures_once_" + GetParam().name + "/";
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(255, 255, 255);
    qpt::painterHeader(b, "IButtonP", 20, 20, 60, 60);
    qpt::writeLists(b, {{.type = 1, .kind = 4, .text = "pump.svg"}, {.type = 9, .text = "1"}});
    qpt::painterHeader(b, "IButtonP", 100, 20, 40, 40);
    qpt::writeLists(b, {{.type = 1, .kind = 4, .text = "pic.png"}, {.type = 9, .text = "1"}});
    b.valueViewer(150, 20, 40, 20, "Level");
    b.endMarker();
    ASSERT_TRUE(qpt::writeProjectFolder(root, b.bytes(), qpt::startPage("Main.teq")));
    ASSERT_TRUE(qpt::writeFile(root + "pump.svg", qpt::readFile(qpt::sourceDir() + "/examples/demo/pump.svg")));
    ASSERT_EQ(qpt::python("from PIL import Image\nImage.new('RGB', (40, 40), (0, 0, 200)).save('" + root +
                          "pic.png')\nprint('ok')\n"),
              "ok\n");
    qpt::ControllerOptions co;
    co.root = root;
    co.values = "Level=1\n";
    co.animate = "Level=1,2,3,4";
    co.every = 100;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o;
    o.url = plc.url("Start.html");
    o.width = 200, o.height = 100;
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();

    // The pump's hub (orange) in the middle of its box, and the blue PNG.
    EXPECT_EQ(h.waitForPixel(50, 50, kOrange), kOrange) << h.logText();
    EXPECT_EQ(h.waitForPixel(120, 40, 0x0000C8), 0x0000C8u);
    const auto count = [&](const std::string &what) {
        const std::string log = plc.log();
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_TRUE(h.waitUntil([&] { return count("ReadFile.exe") >= 20; })) << plc.log();
    h.shutdown();
    EXPECT_EQ(count("GET /pump.svg"), 1) << plc.log();
    EXPECT_EQ(count("GET /pic.png"), 1) << plc.log();
}

// QPL_close sends the writes the host was told were taken before the engine thread ends, in their
// order: right after they were made, and while the engine sat in a read the controller held back
// (the close ends that read, not the writes). A write it cannot send is logged by its name.
TEST_P(ControllerValues, CloseSendsTheWritesItTook) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    const auto closeTakes = [] {
        const auto t0 = std::chrono::steady_clock::now();
        QPL_close();
        return std::chrono::steady_clock::now() - t0;
    };
    {
        SCOPED_TRACE("a write, the close at once");
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
        EXPECT_EQ(QPL_write("PLC_PRG.Set", "4711", kProcessValue), 1);
        closeTakes();
        EXPECT_EQ(plc.value("PLC_PRG.Set"), "4711") << plc.log();
        h.shutdown();
    }
    {
        SCOPED_TRACE("the engine in a held read");
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
        ASSERT_EQ(QPL_write("Ref", "Plain", 5), 1) << "needs no engine";
        plc.control("reads&mode=hold&ms=30000");
        std::this_thread::sleep_for(std::chrono::milliseconds(600)); // a period and a bit: the refresh hangs
        EXPECT_EQ(QPL_write("PLC_PRG.Set", "1", kProcessValue), 1);
        EXPECT_EQ(QPL_write("#CO_Ref#", "5", 5), QPL_WRITE_QUEUED) << "page state: not taken in time";
        EXPECT_EQ(QPL_write("PLC_PRG.Set", "2", kProcessValue), 1);
        EXPECT_LT(closeTakes(), std::chrono::seconds(10));
        EXPECT_EQ(plc.value("PLC_PRG.Set"), "2") << plc.log();
        const std::string log = plc.log();
        const size_t first = log.find("writeVal.exe?PLC_PRG.Set+1"), second = log.find("writeVal.exe?PLC_PRG.Set+2");
        EXPECT_TRUE(first != std::string::npos && second != std::string::npos && first < second) << log;
        char dst[64] = "";
        EXPECT_EQ(QPL_read("Plain", dst, sizeof dst, 5), 1);
        EXPECT_STREQ(dst, "5") << "the page-state write ran";
        plc.control("reads&mode=ok");
        h.shutdown();
    }
    {
        SCOPED_TRACE("a controller that drops the write");
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
        plc.control("reads&mode=hold&ms=30000");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        plc.drop(true);
        EXPECT_EQ(QPL_write("PLC_PRG.Lost", "9", kProcessValue), 1);
        EXPECT_LT(closeTakes(), std::chrono::seconds(30));
        // It reached the controller, which ended the connection without an answer.
        EXPECT_NE(plc.log().find("writeVal.exe?PLC_PRG.Lost+9"), std::string::npos) << plc.log();
        EXPECT_NE(h.logText().find("The host's write of PLC_PRG.Lost was sent but not answered before the engine closed"),
                  std::string::npos)
            << h.logText();
        plc.drop(false);
        plc.control("reads&mode=ok");
        h.shutdown();
    }
}

// How often text occurs in log.
int occurrences(const std::string &log, const std::string &text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
}

// The values of name's writes that reached the controller, in the order it took them.
std::vector<std::string> writesReceived(const qpt::Controller &plc, const std::string &name) {
    const std::string log = plc.log(), request = "writeVal.exe?" + name + "+";
    std::vector<std::string> values;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) {
        const size_t from = at + request.size();
        values.push_back(log.substr(from, log.find_first_of(" \n", from) - from));
    }
    return values;
}

// A controller that takes every request and answers late or never (hung, or a half-open path)
// holds the close no longer than its one bound, the time-outs of one request (here 0.5 s to
// connect, 0.5 s to send, 1 s to receive), and 2 s, however many writes wait. They go out in
// their order until one goes unanswered or the bound comes: that one is logged as sent but not
// answered (the controller may have applied it), each one behind it as not sent.
TEST_P(ControllerValues, CloseEndsWithinItsBoundWhenTheControllerDoesNotAnswer) {
    struct Case {
        const char *name, *stall, *resume;
        bool answers;
    } cases[] = {{"never answers", "hang&on=1", "hang&on=0", false},
                 {"answers after 0.7 s", "delay&ms=700", "delay&ms=0", true}};
    constexpr int kWrites = 10;
    const auto bound = std::chrono::milliseconds(500 + 500 + 1000) + std::chrono::seconds(2);
    const std::string unanswered = "The host's write of PLC_PRG.Set was sent but not answered before the engine closed",
                      unsent = "The host's write of PLC_PRG.Set was not sent before the engine closed";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qpt::Controller plc(controllerOptions());
        ASSERT_TRUE(plc.ok());
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["soc_contimeo_ms"] = "500";
        o.settings["soc_sndtimeo_ms"] = "500";
        o.settings["soc_rcvtimeo_ms"] = "1000";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
        plc.control(c.stall);
        for (int i = 1; i <= kWrites; i++)
            EXPECT_EQ(QPL_write("PLC_PRG.Set", std::to_string(i).c_str(), kProcessValue), 1);
        const auto t0 = std::chrono::steady_clock::now();
        QPL_close();
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_LT(took, bound);
        plc.control(c.resume);

        const std::vector<std::string> received = writesReceived(plc, "PLC_PRG.Set");
        for (size_t i = 0; i < received.size(); i++) EXPECT_EQ(received[i], std::to_string(i + 1)) << "in order";
        const std::string log = h.logText();
        const int notAnswered = occurrences(log, unanswered), notSent = occurrences(log, unsent);
        EXPECT_EQ(notSent, kWrites - static_cast<int>(received.size())) << log;
        if (c.answers) {
            EXPECT_GE(received.size(), 2u) << "answered writes go on\n" << plc.log();
            EXPECT_LE(notAnswered, 1) << log;
        } else {
            EXPECT_EQ(received.size(), 1u) << "the first write goes unanswered: the rest are not sent\n" << plc.log();
            EXPECT_EQ(notAnswered, 1) << log;
        }
        h.shutdown();
    }
}

// The close does not cut a host write on its way, and the writes the engine thread had not sent
// yet follow it: three writes made right before the close all reach the controller, in their
// order, the host's last value last. A controller that answers at once, closed at once (the engine
// thread, woken by the first write, is sending it) and a moment later; one that answers after
// 0.3 s, closed once the first write has reached it and waits for its answer.
TEST_P(ControllerValues, CloseCutsNoWriteOnItsWay) {
    struct Trial {
        int answerMs, pauseMs; // pause -1: once the first write reached the controller
    } trials[] = {{0, 0}, {0, 1}, {300, -1}};
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    std::vector<std::string> expected;
    int n = 0;
    for (const Trial &t : trials) {
        SCOPED_TRACE(testing::Message() << "answer after " << t.answerMs << " ms, pause " << t.pauseMs);
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
        plc.control("delay&ms=" + std::to_string(t.answerMs));
        const size_t first = expected.size();
        for (int i = 0; i < 3; i++) {
            expected.push_back(std::to_string(++n));
            EXPECT_EQ(QPL_write("PLC_PRG.Set", expected.back().c_str(), kProcessValue), 1);
        }
        if (t.pauseMs >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(t.pauseMs));
        else
            EXPECT_TRUE(h.waitUntil([&] { return writesReceived(plc, "PLC_PRG.Set").size() > first; }, 5000));
        QPL_close();
        plc.control("delay&ms=0");
        EXPECT_EQ(writesReceived(plc, "PLC_PRG.Set"), expected) << plc.log();
        EXPECT_EQ(plc.value("PLC_PRG.Set"), expected.back());
        EXPECT_EQ(h.logText().find("The host's write of"), std::string::npos) << h.logText();
        h.shutdown();
        if (HasFailure()) break;
    }
}

// A controller that takes every request and answers none (hung, or lost on a half-open path): a
// write to it does not hold the values' road. A click as the hang begins, or a host's write 1 s
// into it: the values read "Not available" within twice the staleness bound (1.5 s here), and
// once the controller answers new requests again (those it took stay unanswered) they are back
// within the bound, however long the socket time-outs are (4 s to receive). The write is
// received, or logged by its name as failed or as sent and not answered.
TEST_P(ControllerValues, AWriteToAHungControllerHoldsNoValuesBack) {
    struct Case {
        const char *name;
        int afterMs; // into the hang
        bool click;  // the pump's button writes "Pump"; else the host writes "PLC_PRG.Set"
    } cases[] = {{"a click as the hang begins", 0, true}, {"a host write 1 s into the hang", 1000, false}};
    const auto bound = std::chrono::milliseconds(1500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qpt::Controller plc(controllerOptions());
        ASSERT_TRUE(plc.ok());
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["ppo_stale_ms"] = "1500";
        o.settings["soc_contimeo_ms"] = "1000";
        o.settings["soc_sndtimeo_ms"] = "1000";
        o.settings["soc_rcvtimeo_ms"] = "4000";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
        plc.control("hang&on=1");
        const auto hung = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        const std::string name = c.click ? "Pump" : "PLC_PRG.Set";
        if (c.click)
            h.click(700, 225);
        else
            EXPECT_EQ(QPL_write(name.c_str(), "1", kProcessValue), 1);

        EXPECT_TRUE(h.waitUntil([] { return readValue("Level") == "Not available"; }, 20000))
            << readValue("Level");
        EXPECT_LT(std::chrono::steady_clock::now() - hung, 2 * bound + std::chrono::seconds(1));
        std::this_thread::sleep_until(hung + std::chrono::milliseconds(2500));
        plc.set("Level", "80");
        plc.control("hang&on=0&held=keep");
        const auto answers = std::chrono::steady_clock::now();
        EXPECT_TRUE(h.waitUntil([] { return readValue("Level") == "80"; }, 20000)) << readValue("Level");
        EXPECT_LT(std::chrono::steady_clock::now() - answers, bound + std::chrono::seconds(1));
        EXPECT_EQ(h.waitForPixel(520, 140, kGreen), kGreen) << "the screen shows the value again";

        h.shutdown();
        if (plc.value(name) != "1") {
            const std::string failed = "Failed to write on PPO !\n \"" + name + "\"",
                              unanswered = "The write of " + name + " was sent but not answered";
            EXPECT_TRUE(h.logText().find(failed) != std::string::npos ||
                        h.logText().find(unanswered) != std::string::npos)
                << h.logText();
        }
        if (HasFailure()) break;
    }
}

// Every value of the staleness bound works with a healthy controller, the ends of its range too
// (1, and INT32_MAX as one who wants "never" writes it): each write arrives and none is called
// failed, and the values are never lost.
TEST_P(ControllerValues, TheStalenessBoundAtEitherEndOfItsRange) {
    for (const char *bound : {"1", "2147483646", "2147483647"}) {
        SCOPED_TRACE(bound);
        qpt::Controller plc(controllerOptions());
        ASSERT_TRUE(plc.ok());
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["ppo_stale_ms"] = bound;
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
        int lost = 0;
        for (int i = 1; i <= 10; i++) {
            const std::string v = std::to_string(i);
            EXPECT_EQ(QPL_write("PLC_PRG.Set", v.c_str(), kProcessValue), 1);
            EXPECT_TRUE(h.waitUntil([&] {
                lost += readValue("Level") == "Not available";
                return plc.value("PLC_PRG.Set") == v;
            }, 20000)) << plc.value("PLC_PRG.Set");
        }
        // A few refreshes more.
        for (int i = 0; i < 10; i++) {
            lost += readValue("Level") == "Not available";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        h.shutdown();
        EXPECT_EQ(writesReceived(plc, "PLC_PRG.Set").size(), 10u) << plc.log();
        EXPECT_EQ(lost, 0) << "readings of a lost value";
        EXPECT_EQ(h.logText().find("Failed to write"), std::string::npos) << h.logText();
        if (HasFailure()) break;
    }
}

// A controller that applies a write at once but answers it after the values' staleness bound (1 s
// here), and a host write to a hung one: each is told as sent but not answered (the controller may
// have applied it), never as failed. The error box keeps it: its button stays past the box's time
// (1 s here), also once the values are live again, until the operator opens the box (the host
// reads it meanwhile as "QP_WRITE_FAILURE"). The value shows what the controller answers next. A
// write the controller refuses is told as failed.
TEST_P(ControllerValues, AWriteLeftUnansweredIsToldSoUntilTheBoxIsOpened) {
    constexpr uint32_t kWarningButton = 0xFF8040; // the settings' "warn_btn" at 1,1,50,50
    constexpr int kContainer = 5;
    const std::string unanswered = "was sent but not answered: the controller may have applied it";
    struct Case {
        const char *name, *stall, *resume;
        bool click; // the pump's button writes "Pump"; else the host writes "PLC_PRG.Set"
    } cases[] = {{"a click answered after 2.5 s", "writes&mode=late&ms=2500", "writes&mode=ok", true},
                 {"a host write to a hung controller", "hang&on=1", "hang&on=0", false}};
    // The demo's project with a page for the error box (any page will do: its text is a container).
    qpt::ControllerOptions co = controllerOptions();
    co.root = qpt::testDir() + "/with-box";
    ::mkdir(co.root.c_str(), 0700);
    for (const char *f : {"Start.html", "Main.teq", "SC_Styles.css", "pump.svg"})
        ASSERT_TRUE(qpt::writeFile(co.root + "/" + f, qpt::readFile(controllerOptions().root + "/" + f)));
    ASSERT_TRUE(qpt::writeFile(co.root + "/MsgBox.teq", qpt::readFile(controllerOptions().root + "/Details.teq")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qpt::Controller plc(co);
        ASSERT_TRUE(plc.ok());
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["ppo_stale_ms"] = "1000";
        o.settings["warn_btn"] = "1;1;!;1,1,50,50;255,128,64;0,0,0;";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
        const std::string name = c.click ? "Pump" : "PLC_PRG.Set";
        plc.control(c.stall);
        if (c.click)
            h.click(700, 225);
        else
            EXPECT_EQ(QPL_write(name.c_str(), "7", kProcessValue), 1);
        const std::string told = "The write of " + name + " " + unanswered;
        EXPECT_TRUE(h.waitUntil([&] { return h.logText().find(told) != std::string::npos; }, 20000)) << h.logText();
        plc.control(c.resume);
        if (c.click) {
            EXPECT_EQ(plc.value(name), "1");
            EXPECT_TRUE(h.waitUntil([&] { return readValue("Pump") == "1"; }, 10000)) << readValue("Pump");
        }
        plc.set("Level", "80");
        EXPECT_EQ(h.waitForPixel(520, 140, kGreen), kGreen) << "the values are live again";
        std::this_thread::sleep_for(std::chrono::seconds(3)); // past the box's time
        EXPECT_EQ(h.waitForPixel(20, 20, kWarningButton), kWarningButton) << "the error box's button stays";
        EXPECT_EQ(h.logText().find("WriteVal failed !"), std::string::npos) << h.logText();
        EXPECT_EQ(h.logText().find("Failed to write on PPO !\n \"" + name + "\""), std::string::npos) << h.logText();

        auto unseen = [] {
            char failure[512] = "";
            QPL_read("QP_WRITE_FAILURE", failure, sizeof failure, 99);
            return std::string(failure);
        };
        EXPECT_EQ(unseen(), told) << "the host reads what the box holds for the operator";

        // Opened, the box has been seen; closed as its OK closes it, its button goes.
        h.click(20, 20);
        EXPECT_TRUE(h.waitUntil([&] { return unseen().empty(); }, 10000)) << unseen();
        EXPECT_EQ(QPL_write("@MSGBOX_EVENT", "CLOSE", kContainer), 1);
        EXPECT_TRUE(h.waitUntil([&] { return h.pixel(20, 20) != kWarningButton; }, 10000));
        h.waitUntil([] { return false; }, 2000);
        EXPECT_NE(h.pixel(20, 20), kWarningButton) << "the closed box's button stays away";

        if (c.click) {
            plc.control("writes&mode=fail");
            EXPECT_EQ(QPL_write("PLC_PRG.Set", "3", kProcessValue), 1);
            EXPECT_TRUE(h.waitUntil([&] {
                return h.logText().find("Failed to write on PPO !\n \"PLC_PRG.Set\"") != std::string::npos;
            })) << "a refused write is told as failed\n"
                << h.logText();
            EXPECT_EQ(h.logText().find("The write of PLC_PRG.Set " + unanswered), std::string::npos);
        }
        h.shutdown();
        if (HasFailure()) break;
    }
}

// A write is answered by its own round alone: a Digest controller whose nonce goes stale at the
// write answers the write's login round (401, stale) and leaves the write's own round unanswered.
// While the engine runs (the write held past the values' staleness bound, 1 s here), the write is
// told as sent but not answered, never as failed. In the close (the engine held in a read, the
// write's connection dropped), it is logged so, and the close sends nothing behind it.
TEST_P(ControllerValues, AWriteIsAnsweredOnlyByItsOwnRound) {
    qpt::ControllerOptions co = controllerOptions();
    co.auth = "digest:alice:wonder";
    const std::string loginRound = "401 GET /cgi-bin/writeVal.exe?PLC_PRG.Set+1";
    {
        SCOPED_TRACE("the engine running, the write held");
        qpt::Controller plc(co);
        ASSERT_TRUE(plc.ok());
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["http_user"] = "alice";
        o.settings["http_pass"] = "wonder";
        o.settings["ppo_stale_ms"] = "1000";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText() << plc.log();
        plc.control("stale");
        plc.control("writes&mode=late&ms=2500");
        EXPECT_EQ(QPL_write("PLC_PRG.Set", "1", kProcessValue), 1);
        const std::string told = "The write of PLC_PRG.Set was sent but not answered: the controller may have applied it";
        EXPECT_TRUE(h.waitUntil([&] { return h.logText().find(told) != std::string::npos; }, 20000))
            << h.logText() << plc.log();
        plc.control("writes&mode=ok");
        EXPECT_NE(plc.log().find(loginRound), std::string::npos) << "the write met its login round\n" << plc.log();
        EXPECT_EQ(h.logText().find("WriteVal failed !"), std::string::npos) << h.logText();
        EXPECT_EQ(h.logText().find("Failed to write on PPO"), std::string::npos) << h.logText();
        // An interim head ("100 Continue") and no response after it: no answer either.
        const size_t before = h.logText().size();
        plc.control("writes&mode=interim");
        EXPECT_EQ(QPL_write("PLC_PRG.Set", "2", kProcessValue), 1);
        const std::string toldAgain = "The write of PLC_PRG.Set was sent but not answered";
        EXPECT_TRUE(h.waitUntil([&] { return h.logText().find(toldAgain, before) != std::string::npos; }, 20000))
            << h.logText().substr(before) << plc.log();
        plc.control("writes&mode=ok");
        EXPECT_EQ(h.logText().find("WriteVal failed !", before), std::string::npos) << h.logText().substr(before);
        h.shutdown();
    }
    {
        SCOPED_TRACE("the close, the write dropped");
        qpt::Controller plc(co);
        ASSERT_TRUE(plc.ok());
        qpt::HostOptions o = hostOptions(plc);
        o.settings["mfc_http_en"] = GetParam().mfcHttp;
        o.settings["http_user"] = "alice";
        o.settings["http_pass"] = "wonder";
        qpt::Host h(o);
        ASSERT_EQ(h.init(), 1);
        h.start();
        ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText() << plc.log();
        plc.control("stale");
        plc.control("writes&mode=drop");
        plc.control("reads&mode=hold");
        const size_t before = plc.log().size();
        // A refresh is held: the writes wait for the close's run.
        ASSERT_TRUE(h.waitUntil([&] { return plc.log().find("ReadFile.exe", before) != std::string::npos; }, 10000))
            << plc.log();
        for (const char *v : {"1", "2", "3"}) EXPECT_EQ(QPL_write("PLC_PRG.Set", v, kProcessValue), 1);
        QPL_close();
        plc.control("reads&mode=ok");
        plc.control("writes&mode=ok");
        const std::string log = h.logText(), received = plc.log();
        EXPECT_NE(received.find(loginRound), std::string::npos) << "the write met its login round\n" << received;
        EXPECT_EQ(occurrences(log, "The host's write of PLC_PRG.Set was sent but not answered before the engine closed"),
                  1)
            << log;
        EXPECT_EQ(occurrences(log, "The host's write of PLC_PRG.Set was not sent before the engine closed"), 2) << log;
        EXPECT_EQ(received.find("writeVal.exe?PLC_PRG.Set+2"), std::string::npos) << received;
        h.shutdown();
    }
}

// A page's own write that the close cuts (the operator clicked the pump while the controller took
// requests and answered none, then closed the window) is logged as the host's writes are.
TEST_P(ControllerValues, APagesWriteTheCloseCutsIsLogged) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    o.settings["soc_rcvtimeo_ms"] = "3000"; // the refresh the hang holds ends before the click's write
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
    plc.control("hang&on=1");
    h.click(700, 225);
    const bool taken = h.waitUntil([&] { return plc.log().find("writeVal.exe?Pump+1") != std::string::npos; }, 20000);
    QPL_close();
    plc.control("hang&on=0");
    ASSERT_TRUE(taken) << plc.log();
    EXPECT_NE(h.logText().find("The page's write of Pump was sent but not answered before the engine closed: the "
                               "controller may have applied it"),
              std::string::npos)
        << h.logText();
    h.shutdown();
}

// A host that keeps asking for names the page does not poll (each joins the polled list) while
// the controller hangs: the page's values are still lost by the staleness bound, not kept as
// current because the list grew while a poll was out.
TEST_P(ControllerValues, NewNamesAskedWhileTheControllerHangsDoNotKeepTheValues) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    std::unique_ptr<qpt::Host> host;
    ASSERT_NO_FATAL_FAILURE(startPatient(plc, &host));
    qpt::Host &h = *host;
    plc.control("hang&on=1");
    int asked = 0;
    auto lost = [&] {
        readValue(("Extra" + std::to_string(asked++)).c_str());
        return readValue("Level") == "Not available";
    };
    EXPECT_TRUE(h.waitUntil(lost, 15000)) << "the bound is 5 s: " << readValue("Level") << " after " << asked << " names";
    plc.control("hang&on=0");
    h.shutdown();
}

// A click while a hung controller holds its answer to a value poll, then the close: the engine
// takes the click at once, and its write waits for the poll, which holds the HTTP client. The
// close cuts the poll; the log and the host are told that the write was not sent.
TEST_P(ControllerValues, AClickTheCloseFindsWaitingIsTold) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    std::unique_ptr<qpt::Host> host;
    ASSERT_NO_FATAL_FAILURE(startPatient(plc, &host));
    qpt::Host &h = *host;
    plc.control("hang&on=1");
    const size_t before = plc.log().size();
    // The refresh that the hang holds has reached the controller: the engine waits for it.
    ASSERT_TRUE(h.waitUntil([&] { return plc.log().find("GET /", before) != std::string::npos; }, 10000)) << plc.log();
    h.click(700, 225);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QPL_close();
    plc.control("hang&on=0");
    const std::string told = "The page's write of Pump was not sent before the engine closed";
    EXPECT_NE(h.logText().find(told), std::string::npos) << h.logText();
    char failure[512] = "";
    QPL_read("QP_WRITE_FAILURE", failure, sizeof failure, 99);
    EXPECT_EQ(std::string(failure), told);
    EXPECT_EQ(plc.value("Pump"), "0");
    h.shutdown();
}

// A write the controller refuses is an error for the operator: the warning button shows, and its
// click opens the error box with the failure. The controller has no box or keypad page of its
// own, so the engine's built-in ones serve.
TEST_P(ControllerValues, TheBuiltInErrorBoxAndKeypadServeAControllerWithoutThem) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = hostOptions(plc);
    o.settings["mfc_http_en"] = GetParam().mfcHttp;
    o.settings["debug_level"] = "1";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();

    plc.control("writes&mode=fail");
    h.click(700, 225);
    ASSERT_EQ(h.waitForPixel(10, 10, kWarningButton), kWarningButton) << h.logText();
    h.click(25, 25);
    // The box over the page's top left corner: its orange frame, and the failure as text in its
    // viewer (10, 10, 455 x 295).
    EXPECT_EQ(h.waitForPixel(472, 150, kErrorBox), kErrorBox) << h.logText();
    int ink = 0;
    for (int y = 12; y < 100; ++y)
        for (int x = 12; x < 440; ++x) ink += (h.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_GT(ink, 30) << "the failure's text in the box";
    EXPECT_EQ(plc.log().find("MsgBox.teq"), std::string::npos) << "the box is the engine's own: never asked for";

    // The keypad of the controls page is the built-in one as well.
    QPL_viewJump("Controls.teq");
    ASSERT_EQ(h.waitForPixel(330, 280, 0x2A82C8), 0x2A82C8u) << "the controls page";
    h.click(710, 110);
    EXPECT_EQ(h.waitForPixel(400, 75, 0xC8C8C8), 0xC8C8C8u) << "the keypad page";
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_builtin_pages_" + GetParam().name + ".png");
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Paths, ControllerValues,
                         ::testing::Values(Path{"Libcurl", "3"}, Path{"OwnClient", "0"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A host's write of a process value at the first instant after QPL_start (the engine has not read
// its start page yet, state 0) is taken and reaches the controller once the page has loaded, in
// its order with the writes after it.
TEST(ControllerWrites, AWriteRightAfterTheStartArrives) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        qpt::Host h(hostOptions(plc));
        ASSERT_EQ(h.init(), 1);
        h.start();
        const std::string first = std::to_string(10 * run + 1), second = std::to_string(10 * run + 2);
        EXPECT_EQ(QPL_write("PLC_PRG.Set", first.c_str(), kProcessValue), 1);
        EXPECT_EQ(QPL_write("PLC_PRG.Set", second.c_str(), kProcessValue), 1);
        EXPECT_TRUE(h.waitUntil([&] { return writesReceived(plc, "PLC_PRG.Set").size() >= 2u * (run + 1); }, 20000))
            << plc.log() << h.logText();
        const std::vector<std::string> got = writesReceived(plc, "PLC_PRG.Set");
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[got.size() - 2], first);
        EXPECT_EQ(got.back(), second);
        h.shutdown();
        if (HasFailure()) break;
    }
}

// A host read that the engine thread serves does not wait for as long as the engine waits on a
// controller. The engine does not wait for a value poll's answer: while the controller holds it,
// the read is answered at once. It waits for a page's write: while the controller holds that
// answer, the read gives up with nothing read, and reads again once the controller answered.
TEST(ControllerReads, HostReadsDoNotHangOnAControllerThatHoldsItsAnswer) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    qpt::Host h(hostOptions(plc));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
    const auto page = [] {
        char out[256] = "";
        const int r = QPL_read("@CURRENT_PAGE", out, sizeof out, 5);
        return std::make_pair(r, std::string(out));
    };
    ASSERT_EQ(page(), std::make_pair(1, std::string("Main.teq")));

    // The controller keeps its value answers back for eight seconds; the next refresh waits.
    plc.control("reads&mode=hold&ms=8000");
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // a period and a bit: the refresh hangs
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(page(), std::make_pair(1, std::string("Main.teq")));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the read waited for the poll";
    plc.control("reads&mode=ok");

    // The pump's click writes; the controller answers the write eight seconds late.
    plc.control("writes&mode=late&ms=8000");
    const auto held = std::chrono::steady_clock::now();
    h.click(700, 225);
    ASSERT_TRUE(h.waitUntil([&] { return plc.log().find("writeVal.exe?Pump") != std::string::npos; }, 5000)) << plc.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    before = std::chrono::steady_clock::now();
    const auto [result, text] = page();
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text, "");
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the read waited for the controller";
    EXPECT_LT(std::chrono::steady_clock::now() - held, std::chrono::seconds(7)) << "the controller answered meanwhile";

    plc.control("writes&mode=ok");
    EXPECT_TRUE(h.waitUntil([&] { return page().second == "Main.teq"; }));
    h.shutdown();
}

// What the operator drags shows at once, but it is no answer of the controller: once the
// controller refused the write, a host reads the value as not answered (0, empty) until the
// controller answers again. A slider (a button dragged along its travel) and a knob whose drag
// moves a value; the controller's reads fail meanwhile, so that no refresh answers in between.
TEST(ControllerWrites, ARefusedDragLeavesTheValueUnanswered) {
    qpt::PageBuilder b;
    b.header().dimension(400, 300).background(255, 255, 255);
    b.interiorColour(255, 0, 0).outlineColour(255, 0, 0);
    // "Pos" from 0 to 100 over 200 pixels, in whole numbers; the button at (10, 10) moves with it.
    qpt::painterHeader(b, "IButtonP", 10, 10, 20, 20);
    b.listsHeader(5).count(1);
    b.varint(0).varint(0).varint(38).operand(1, "Pos").operand(3, "").count(5); // MOUSE_DOWN: slider
    for (const char *e : {"0", "100", "3", "0", "200"}) b.operand(3, e);
    b.count(0).count(0);
    // A knob at (20, 150) whose drag along x moves "Mot" half a unit per pixel (0 to 100).
    qpt::painterHeader(b, "XRectangleP", 20, 150, 60, 40);
    b.listsHeader(5).count(1);
    b.varint(0).varint(3).varint(46).operand(1, "Mot").operand(3, "").count(5); // NO_EVENT: motion
    for (const char *e : {"0", "100", "0", "0.5", "0"}) b.operand(3, e);
    b.count(0).count(0);
    b.endMarker();
    const std::string root = qpt::testDir() + "/refused_drag/";
    ASSERT_TRUE(qpt::writeProjectFolder(root, b.bytes()));
    qpt::ControllerOptions co;
    co.root = root;
    co.values = "Pos=10\nMot=10\n";
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = hostOptions(plc);
    o.width = 400, o.height = 300;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    const auto read = [](const char *name) {
        char out[256] = "";
        const int r = QPL_read(name, out, sizeof out, kProcessValue);
        return std::make_pair(r, std::string(out));
    };
    const std::pair<int, std::string> ten{1, "10"};
    ASSERT_TRUE(h.waitUntil([&] { return read("Pos") == ten && read("Mot") == ten; })) << h.logText();
    plc.control("reads&mode=fail");
    plc.control("writes&mode=fail");

    const struct {
        const char *name;
        std::function<void()> drag;
    } drags[] = {
        {"Pos",
         [&] {
             h.mouseDown(40, 20); // the button stands at 10 + 20 for 10
             h.waitUntil([&] {
                 QPL_mouseDrag(90, 20);
                 return plc.log().find("writeVal.exe?Pos+") != std::string::npos;
             });
             h.mouseUp(90, 20);
         }},
        {"Mot",
         [&] {
             h.mouseDown(50, 170);
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             QPL_mouseMove(150, 170);
             h.waitUntil([&] { return plc.log().find("writeVal.exe?Mot+") != std::string::npos; });
             QPL_mouseUp(150, 170);
         }},
    };
    for (const auto &d : drags) {
        d.drag();
        EXPECT_NE(plc.log().find(std::string("writeVal.exe?") + d.name + "+"), std::string::npos) << plc.log();
        EXPECT_TRUE(h.waitUntil([&] { return read(d.name).first == 0; }))
            << d.name << " reads " << read(d.name).first << " '" << read(d.name).second << "'";
        EXPECT_EQ(read(d.name).second, "") << d.name;
        EXPECT_EQ(plc.value(d.name), "10") << "the controller kept its value";
    }

    // The controller answers again: so does the read.
    plc.control("reads&mode=ok");
    EXPECT_TRUE(h.waitUntil([&] { return read("Pos") == ten; })) << h.logText();
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_refused_drag.png");
    h.shutdown();
}

// A host that reads the page-state system variables every frame (60 Hz) from its own thread, as
// a host's UI thread would: each read answers at once what the page shows, while the engine
// waits on a controller that holds its value answers too, and the reads make the engine poll the
// controller no more often than at rest.
TEST(ControllerReads, PageStateReadsNeitherWaitNorPoll) {
    qpt::Controller plc(controllerOptions());
    ASSERT_TRUE(plc.ok());
    qpt::Host h(hostOptions(plc));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(520, 280, kOrange), kOrange) << h.logText();
    const auto read = [](const char *name, std::string *text) {
        char out[64] = "";
        const int r = QPL_read(name, out, sizeof out, 5);
        *text = out;
        return r;
    };
    std::string objects, width;
    ASSERT_EQ(read("QP_HowManyObjects", &objects), 1);
    ASSERT_GT(std::atoi(objects.c_str()), 0) << objects;
    ASSERT_EQ(read("QP_TEQ_WIDTH", &width), 1);
    ASSERT_EQ(width, "800");

    // Reads at 60 Hz for a while: the slowest read, and the first answer that is not the page's.
    struct Frames {
        std::chrono::steady_clock::duration slowest{};
        std::string wrong;
        int reads = 0;
    };
    const auto readFrames = [&](std::chrono::milliseconds total) {
        Frames f;
        const auto end = std::chrono::steady_clock::now() + total;
        const auto frame = std::chrono::microseconds(16667);
        for (auto next = std::chrono::steady_clock::now(); next < end; next += frame) {
            std::this_thread::sleep_until(next);
            for (const char *name : {"QP_HowManyObjects", "QP_FOCUS", "QP_TEQ_WIDTH"}) {
                std::string text;
                const auto t0 = std::chrono::steady_clock::now();
                const int r = read(name, &text);
                f.slowest = std::max(f.slowest, std::chrono::steady_clock::now() - t0);
                f.reads++;
                const bool right = r == 1 && (std::string(name) == "QP_FOCUS" ? !text.empty()
                                              : std::string(name) == "QP_TEQ_WIDTH" ? text == width
                                                                                    : text == objects);
                if (!right && f.wrong.empty())
                    f.wrong = std::string(name) + " read " + std::to_string(r) + " '" + text + "'";
            }
        }
        return f;
    };
    const auto requests = [&] { return std::atoi(plc.control("requests").c_str()); };
    const auto ms = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };

    // At rest, then with the reads: the page's 200 ms period sets the pace of the polls.
    int before = requests();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int atRest = requests() - before;
    before = requests();
    const Frames busy = readFrames(std::chrono::seconds(2));
    const int whileReading = requests() - before;
    EXPECT_LE(whileReading, atRest * 3 / 2 + 2) << "at rest " << atRest;
    EXPECT_EQ(busy.wrong, "");
    EXPECT_LT(busy.slowest, std::chrono::milliseconds(50)) << ms(busy.slowest) << " ms";

    // The controller holds its value answers: the engine waits in a refresh, the reads do not.
    plc.control("reads&mode=hold&ms=4000");
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // a period and a bit: the refresh hangs
    const Frames held = readFrames(std::chrono::seconds(2));
    EXPECT_EQ(held.wrong, "");
    EXPECT_LT(held.slowest, std::chrono::milliseconds(50)) << ms(held.slowest) << " ms";
    EXPECT_GT(held.reads, 200);
    plc.control("reads&mode=ok");
    h.shutdown();
}

} // namespace
