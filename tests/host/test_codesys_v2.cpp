// A CODESYS V2 web visualisation as a host sees it through libqplib.so: the simulated controller
// (tests/peers/controllers/codesys_v2_controller.py) serves a start page, "visu_ini.xml", page XML
// files and bitmaps, and answers the WebVisu V2 value protocol on "webvisu.htm". The project
// loads, its pages convert into TEQ pages and show, the controller's "currentvisu" switches the
// page, the host's writes and jumps reach the controller, a login opens the page the controller
// names, forced pages convert with the project, the project reloads when its download id
// changes, and a zipped project works alike.
#include "codesys_v2.h"
#include "host_harness.h"
#include "http_servers.h"
#include "pictures.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr uint32_t kRed = 0xC81E1E, kBlue = 0x1E3CC8, kGreen = 0x1EB43C;

std::string projectFile(int downloadId, bool compressed) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n"
           "<download-id>" + std::to_string(downloadId) + "</download-id>\n"
           "<compression>" + (compressed ? "true" : "false") + "</compression>\n"
           "<variablelist>\n"
           "<variable name=\".CurrentVisu\">4,100,21,8</variable>\n"
           "<variable name=\"PLC_PRG.Level\">4,16,2,1</variable>\n"
           "<variable name=\"PLC_PRG.Text\">4,20,81,8</variable>\n"
           "</variablelist>\n</visu-ini-file>\n";
}

std::string pageFile(const char *bitmap) {
    return std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
                       "<bitmap>") + bitmap + "</bitmap>\n"
           "<element type=\"simple\">\n<simple-type>rectangle</simple-type>\n<rect>10,10,50,50</rect>\n</element>\n"
           "</visualisation>\n";
}

// The project of the controller in root/plc/.
struct V2Project {
    std::string root = qpt::testDir() + "/v2root";
    std::string plc = root + "/plc";

    explicit V2Project(bool compressed = false, const std::string &extra = "") {
        qpt::writeCodesysV2Project(root,
                                   {{"visu_ini.xml", projectFile(100, compressed)},
                                    {"main.xml", pageFile("red.bmp")},
                                    {"page2.xml", pageFile("Bitmaps\\Blue.bmp")},
                                    {"page3.xml", pageFile("green.bmp")}},
                                   "<param name=\"USECURRENTVISU\" value=\"TRUE\">\n" + extra);
        qpt::python("from PIL import Image\n"
                    "for n, c in (('red', (200, 30, 30)), ('blue', (30, 60, 200)), ('green', (30, 180, 60))):\n"
                    "    Image.new('RGB', (640, 480), c).save('" + plc + "/' + n + '.bmp')\n");
    }
};

qpt::HostOptions options(const qpt::ProtocolPeer &peer, const char *path) {
    qpt::HostOptions o = qpt::codesysV2Options(peer, "2");
    o.settings["mfc_http_en"] = std::string(path) == "Libcurl" ? "3" : "0";
    return o;
}

std::string readValue(const char *name, int kind = 1) {
    char out[256] = "";
    QPL_read(name, out, sizeof out, kind);
    return out;
}

class CodesysV2 : public ::testing::TestWithParam<const char *> {};

TEST_P(CodesysV2, PagesConvertValuesSwitchAndWritesReachTheController) {
    V2Project project;
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root, "4,16,2,1=42\n");
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options(plc, GetParam()));
    ASSERT_EQ(h.init(), 1);
    h.start();

    // The first page is main.xml converted: its background picture fills the view.
    ASSERT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText() << plc.log();
    const std::string log = plc.log();
    EXPECT_NE(log.find("GET /plc/visu_ini.xml"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /plc/main.xml"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /plc/webvisu.htm"), std::string::npos) << "values are polled behind the base path\n" << log;
    EXPECT_NE(h.logText().find(" WebVisu Encoding 'windows-1252', code: 1252"), std::string::npos);

    // The controller names another page in "currentvisu": the viewer follows it.
    plc.set("4,100,21,8", "PAGE2");
    EXPECT_EQ(h.waitForPixel(320, 240, kBlue), kBlue) << h.logText();

    // The host opens a page: the controller hears the page name, upper-cased.
    QPL_viewJump("page3");
    EXPECT_EQ(h.waitForPixel(320, 240, kGreen), kGreen) << h.logText();
    EXPECT_TRUE(h.waitUntil([&] { return plc.get("4,100,21,8") == "PAGE3"; })) << plc.get("writes");

    // Host writes go to the variable's address; a '|' travels doubled.
    EXPECT_EQ(QPL_write("plc_prg.level", "77", 1), 1) << h.logText();
    EXPECT_TRUE(h.waitUntil([&] { return plc.get("4,16,2,1") == "77"; })) << h.logText();
    EXPECT_EQ(QPL_write("plc_prg.text", "a|b", 1), 1);
    EXPECT_TRUE(h.waitUntil([&] { return plc.get("4,20,81,8") == "a|b"; })) << plc.get("writes");
    EXPECT_NE(plc.log().find("0|4|20|81|8|a||b|"), std::string::npos) << plc.log();
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << "every request had the protocol's form\n" << plc.log();
    EXPECT_EQ(h.logText().find("a|b"), std::string::npos) << "written values never reach the log";

    if (HasFailure()) h.writePng(qpt::pictureDir() + "/codesys_v2_" + GetParam() + ".png");
    h.shutdown();
}

// A write that reached the controller is not sent again, however it was answered (an error
// status, or the connection closed without an answer): one write of the host, one at the
// controller.
TEST_P(CodesysV2, AWriteThatReachedTheControllerIsSentOnce) {
    V2Project project;
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root, "4,16,2,1=42\n");
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options(plc, GetParam()));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText() << plc.log();
    auto count = [](const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    };
    int value = 70;
    for (const char *mode : {"write500", "dropwrite"}) {
        SCOPED_TRACE(mode);
        plc.control(std::string("mode=") + mode);
        const std::string written = "4,16,2,1=" + std::to_string(++value);
        EXPECT_EQ(QPL_write("plc_prg.level", std::to_string(value).c_str(), 1), 1);
        ASSERT_TRUE(h.waitUntil([&] { return count(plc.get("writes"), written) > 0; })) << h.logText();
        // Reads go on after the write: whatever it would send again is sent by then.
        const int requests = std::stoi(plc.get("requests"));
        EXPECT_TRUE(h.waitUntil([&] { return std::stoi(plc.get("requests")) >= requests + 3; })) << h.logText();
        EXPECT_EQ(count(plc.get("writes"), written), 1) << plc.get("writes") << h.logText();
    }
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(BothRequestPaths, CodesysV2, ::testing::Values("Libcurl", "OwnClient"));

// The OEM file's "cds.enabled=0" turns CODESYS support off: the WebVisu start page is then no start
// page (the controller is never asked for the project); without the line it shows.
TEST(CodesysV2Project, OemFileSwitchesCodesysSupportOff) {
    V2Project project;
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "cds.enabled=0" : "no OEM file");
        qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root, "");
        ASSERT_TRUE(plc.ok());
        qpt::Host h(options(plc, "OwnClient"));
        const std::string oem = h.folder() + "uQuill.oem";
        std::remove(oem.c_str());
        if (off) {
            ASSERT_TRUE(qpt::writeFile(oem, "cds.enabled=0\n"));
        }
        ASSERT_EQ(h.init(), 1);
        h.start();
        if (off) {
            EXPECT_TRUE(h.waitUntil([&] {
                return h.logText().find("Invalid HTML file!") != std::string::npos;
            })) << h.logText();
            EXPECT_NE(h.logText().find("CODESYS support is switched off: webvisu.class"), std::string::npos);
            EXPECT_EQ(plc.log().find("visu_ini.xml"), std::string::npos) << plc.log();
        } else {
            EXPECT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText() << plc.log();
        }
        h.shutdown();
    }
    // The switch lives on in the library: the next test's engine must read support on again.
    const std::string oem = qpt::testDir() + "/engine/uQuill.oem";
    ASSERT_TRUE(qpt::writeFile(oem, "cds.enabled=1\n"));
    char name[64];
    QPL_read("QP_OEM_NAME", name, sizeof name, 99); // reads the OEM file while no engine runs
    std::remove(oem.c_str());
}

// The WebVisu start page names the engine's own message box: the controller is never asked for
// it, at the start or when the box opens.
TEST(CodesysV2Project, MessageBoxIsTheEnginesOwn) {
    V2Project project;
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root);
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options(plc, "OwnClient"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText();
    const std::vector<uint32_t> page = h.pixels();
    QPL_write("QP_QPBox.message", "Check the pump", 5);
    QPL_viewJump("MsgBox.teq");
    EXPECT_TRUE(h.waitUntil([&] { return h.pixels() != page; })) << "the box shows over the page\n" << h.logText();
    std::string log = plc.log();
    for (char &c : log) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(log.find("msgbox"), std::string::npos) << log;
    h.shutdown();
}

TEST(CodesysV2Project, ReloadsWhenTheDownloadIdChanges) {
    V2Project project;
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root);
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = options(plc, "Libcurl");
    o.settings["check_for_update"] = "1";
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText();

    // A new download of the project: the converted page is stale.
    ASSERT_TRUE(qpt::writeFile(project.plc + "/main.xml", pageFile("blue.bmp")));
    EXPECT_EQ(h.waitForPixel(320, 240, kRed, 3000), kRed) << "the same download id keeps the converted page";
    ASSERT_TRUE(qpt::writeFile(project.plc + "/visu_ini.xml", projectFile(101, false)));
    // The start page is opened anew: a jump that the host confirms, as qphost does.
    ASSERT_EQ(h.pollForCode(QPL_UPDATE_URL_JUMP, 15000), QPL_UPDATE_URL_JUMP) << h.logText();
    EXPECT_EQ(std::string(h.status().url ? h.status().url : ""), plc.url("plc/webvisu.htm"));
    QPL_confirmUrlJump(h.status().url);
    EXPECT_EQ(h.waitForPixel(320, 240, kBlue), kBlue) << h.logText();
    h.shutdown();
}

TEST(CodesysV2Project, ZippedProjectFetchesEveryPageAsItsZip) {
    V2Project project(true);
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root);
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options(plc, "OwnClient"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText() << plc.log();
    const std::string log = plc.log();
    EXPECT_NE(log.find("GET /plc/main_xml.zip"), std::string::npos) << log;
    EXPECT_EQ(log.find("GET /plc/main.xml"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /plc/red_bmp.zip"), std::string::npos) << "pictures come zipped as well\n" << log;
    h.shutdown();
}

TEST(CodesysV2Project, ForcedPagesConvertWithTheProjectAndOnlyOnce) {
    V2Project project(false, "<param name=\"FORCEDLOAD\" value=\" page2 , PAGE3\">\n");
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root);
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options(plc, "OwnClient"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText();
    std::string log = plc.log();
    const size_t page2 = log.find("GET /plc/page2.xml"), page3 = log.find("GET /plc/page3.xml");
    EXPECT_LT(page2, log.find("GET /plc/main.xml")) << log;
    EXPECT_LT(page3, log.find("GET /plc/main.xml")) << log;
    QPL_viewJump("PAGE2");
    EXPECT_EQ(h.waitForPixel(320, 240, kBlue), kBlue) << h.logText();
    log = plc.log();
    EXPECT_EQ(log.find("GET /plc/page2.xml", page2 + 1), std::string::npos) << "converted once per project\n" << log;
    h.shutdown();
}

// A WebVisu whose values an OPC XML-DA server serves: the variables are known by name, their
// types come from the server's first answer, and the page follows the server's "currentvisu".
TEST(CodesysV2Project, OpcXmlDaServerServesTheValues) {
    V2Project project(false, "<param name=\"OPC\" value=\"/opc/service\">\n<param name=\"PLC\" value=\"PLC_PRG\">\n");
    qpt::ProtocolPeer opc("opc_xml_server.py", project.root, "currentvisu=MAIN\n");
    ASSERT_TRUE(opc.ok());
    qpt::Host h(options(opc, "OwnClient")); // the WebVisu's OPC server is reached through libcurl anyway
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText() << opc.log();
    opc.set("currentvisu", "PAGE2");
    EXPECT_EQ(h.waitForPixel(320, 240, kBlue), kBlue) << h.logText() << opc.log();
    QPL_viewJump("page3");
    EXPECT_EQ(h.waitForPixel(320, 240, kGreen), kGreen) << h.logText();
    EXPECT_TRUE(h.waitUntil([&] { return opc.get("currentvisu") == "PAGE3"; })) << opc.log();
    EXPECT_EQ(opc.log().find("400 "), std::string::npos) << opc.log();
    EXPECT_EQ(opc.log().find("webvisu.htm\n|"), std::string::npos) << "no WebVisu V2 posts\n" << opc.log();
    h.shutdown();
}

TEST(CodesysV2Project, LoginOpensThePageTheControllerNames) {
    V2Project project;
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root);
    ASSERT_TRUE(plc.ok());
    plc.set("user:op", "se|cret,7,2,PAGE3");
    qpt::Host h(options(plc, "OwnClient"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(320, 240, kRed), kRed) << h.logText();

    ASSERT_EQ(QPL_write("currentusername", "op", 5), 1);
    ASSERT_EQ(QPL_write("currentpassword", "se|cret", 5), 1);
    QPL_write("QP_CDS_login", "1", 5);
    EXPECT_EQ(h.waitForPixel(320, 240, kGreen), kGreen) << h.logText() << plc.log();
    EXPECT_NE(plc.log().find("|5|op|se||cret|"), std::string::npos) << "the password travels escaped\n" << plc.log();
    EXPECT_EQ(readValue("currentpassword", 5), "") << "the password container is emptied";
    EXPECT_EQ(h.logText().find("se|cret"), std::string::npos) << "the password never reaches the log";
    EXPECT_EQ(h.logText().find("se||cret"), std::string::npos);
    h.shutdown();
}

// The first page's "size" is refused or gives no area. With the host's size told, the page takes
// it, as a page of that size would, and shows; without it the load fails and says so on the
// failed-load screen. Never a running engine that draws nothing. Each case is the first page of
// its process (a later page keeps the view of the one before).
struct FirstSize {
    const char *name;
    const char *size;
    bool hostSized; // the host told its size (QPL_onSize) before it started the engine, as qphost does
};
void PrintTo(const FirstSize &c, std::ostream *os) {
    *os << '"' << c.size << '"' << (c.hostSized ? ", the host's size told" : ", no size told");
}

class CodesysV2FirstSize : public ::testing::TestWithParam<FirstSize> {};

TEST_P(CodesysV2FirstSize, TakesTheHostsSizeOrFailsToLoad) {
    const std::string root = qpt::testDir() + "/v2size";
    const std::string page = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>") +
                             GetParam().size + "</size>\n"
                             "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>10,10,90,90</rect>"
                             "<has-inside-color>true</has-inside-color><fill-color>30,180,60</fill-color></element>\n"
                             "</visualisation>\n";
    qpt::writeCodesysV2Project(root, {{"visu_ini.xml", projectFile(100, false)}, {"main.xml", page}});
    qpt::ProtocolPeer plc("codesys_v2_controller.py", root);
    ASSERT_TRUE(plc.ok());
    qpt::HostOptions o = options(plc, "OwnClient");
    o.width = 900, o.height = 700;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    if (GetParam().hostSized) QPL_onSize(900, 700);
    h.start();
    if (GetParam().hostSized) {
        EXPECT_EQ(h.waitForPixel(50, 50, kGreen), kGreen) << h.logText();
        // The harness paints after each poll: the status it holds may be a poll older than the
        // pixels, so the view's size is read from the next polls.
        EXPECT_TRUE(h.waitUntil([&] { return h.status().viewWidth >= 899 && h.status().viewHeight >= 699; }, 2000))
            << h.status().viewWidth << " x " << h.status().viewHeight;
    } else {
        EXPECT_TRUE(h.waitUntil([&] { return h.status().error != 0 && h.countPixels(0xFFFFFF) > 10000; }))
            << h.status().error << "\n" << h.logText();
        EXPECT_NE(h.logText().find("gives no view"), std::string::npos) << h.logText();
    }
    EXPECT_EQ(h.logText().find("memHDC is null"), std::string::npos);
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(RefusedOrWithoutArea, CodesysV2FirstSize,
                         ::testing::Values(FirstSize{"TooWide", "40000,480", true}, FirstSize{"NoNumber", "abc", true},
                                           FirstSize{"Zero", "0,0", true}, FirstSize{"One", "1,1", true},
                                           FirstSize{"NoNumberNoHostSize", "abc", false}),
                         [](const ::testing::TestParamInfo<FirstSize> &i) { return std::string(i.param.name); });

// A page of elements: a tank whose fill follows "Level > 50", a text with the live level, a
// button that taps "Run", a lamp shown only while "Run" is set and a button that runs a command.
std::string elementPage(const std::string &command) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
           "<variablelist>\n<variable name=\"PLC_PRG.Level\">4,16,2,1</variable>\n"
           "<variable name=\"PLC_PRG.Run\">4,24,1,0</variable>\n</variablelist>\n"
           "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>20,20,220,220</rect>"
           "<has-inside-color>true</has-inside-color><has-frame-color>true</has-frame-color>"
           "<fill-color>30,60,200</fill-color><fill-color-alarm>200,30,30</fill-color-alarm>"
           "<expr-toggle-color><expr><var>PLC_PRG.Level</var><const>50</const><op>&gt;</op></expr></expr-toggle-color>"
           "</element>\n"
           "<element type=\"button\"><rect>300,20,500,120</rect><fill-color>30,180,60</fill-color>"
           "<font-color>0,0,0</font-color><text-format>Run</text-format><expr-tap-var><expr><var>PLC_PRG.Run</var></expr></expr-tap-var></element>\n"
           "<element type=\"simple\"><simple-shape>circle</simple-shape><rect>300,200,400,300</rect>"
           "<fill-color>255,200,0</fill-color>"
           "<expr-invisible><expr><var>PLC_PRG.Run</var><op>NOT</op></expr></expr-invisible></element>\n"
           "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>20,300,220,340</rect>"
           "<fill-color>255,255,255</fill-color><text-format>Level %d</text-format>"
           "<text-display><expr><var>PLC_PRG.Level</var></expr></text-display></element>\n"
           "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>20,400,120,450</rect>"
           "<text-format>Start</text-format><execute>" + command + "</execute></element>\n"
           "</visualisation>\n";
}

// The pixels of a part of the view.
std::vector<uint32_t> area(const qpt::Host &h, int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> out;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) out.push_back(h.pixel(x, y));
    return out;
}

TEST(CodesysV2Project, ElementsShowLiveValuesFollowExpressionsAndTapsWrite) {
    V2Project project;
    const std::string started = project.root + "/started";
    ASSERT_TRUE(qpt::writeFile(project.plc + "/main.xml", elementPage("touch " + started)));
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root, "4,16,2,1=42\n4,24,1,0=0\n");
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options(plc, "OwnClient"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    constexpr uint32_t kYellow = 0xFFC800, kWhite = 0xFFFFFF;

    // Level 42: the tank in its own colour, the button, no lamp, the level's text.
    ASSERT_EQ(h.waitForPixel(120, 120, kBlue), kBlue) << h.logText() << plc.log();
    EXPECT_EQ(h.waitForPixel(400, 100, kGreen), kGreen) << h.logText();
    EXPECT_NE(h.pixel(350, 250), kYellow) << "the lamp is hidden while Run is false";
    int label = 0;
    for (uint32_t p : area(h, 302, 22, 498, 118)) label += p == 0;
    EXPECT_GT(label, 10) << "the button's text in its font colour";
    EXPECT_EQ(h.pixel(120, 120), kBlue);
    const std::vector<uint32_t> text42 = area(h, 22, 302, 218, 338);
    int ink = 0;
    for (uint32_t p : text42) ink += p != kWhite;
    EXPECT_GT(ink, 20) << "the level is written in the text field";

    // Level 77: the tank takes its alarm colour and the text changes.
    plc.set("4,16,2,1", "77");
    EXPECT_EQ(h.waitForPixel(120, 120, kRed), kRed) << h.logText();
    EXPECT_TRUE(h.waitUntil([&] { return area(h, 22, 302, 218, 338) != text42; })) << "the text follows the value";

    // A tap on the button writes true on press and false on release.
    h.mouseDown(400, 70);
    EXPECT_TRUE(h.waitUntil([&] { return plc.get("writes").find("4,24,1,0=1") != std::string::npos; }))
        << plc.get("writes") << h.logText();
    h.mouseUp(400, 70);
    EXPECT_TRUE(h.waitUntil([&] {
        const std::string w = plc.get("writes");
        const size_t on = w.find("4,24,1,0=1");
        return on != std::string::npos && w.find("4,24,1,0=0", on) != std::string::npos;
    })) << plc.get("writes");

    // The controller sets Run: the lamp shows.
    plc.set("4,24,1,0", "1");
    EXPECT_EQ(h.waitForPixel(350, 250, kYellow), kYellow) << h.logText();

    // A program named by the page starts only from the local allow-list, which is empty.
    h.click(70, 425);
    EXPECT_TRUE(h.waitUntil([&] { return h.logText().find("Start process refused") != std::string::npos; }))
        << h.logText();
    EXPECT_NE(access(started.c_str(), F_OK), 0) << "nothing was started";

    h.writePng(qpt::pictureDir() + "/codesys_v2_elements.png");
    h.shutdown();
}

// A lamp shown only while Run is set (Run is 0): while the controller answers garbage, and while
// it is away, Run reads "Not available"; the lamp is not drawn as if Run held, and stays out when
// the values come back.
TEST(CodesysV2Project, ALampShownOnlyWhileRunStaysOutWhileTheValuesAreLost) {
    V2Project project;
    ASSERT_TRUE(qpt::writeFile(project.plc + "/main.xml", elementPage("true")));
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root, "4,16,2,1=42\n4,24,1,0=0\n");
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options(plc, "OwnClient"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    constexpr uint32_t kYellow = 0xFFC800;
    ASSERT_EQ(h.waitForPixel(120, 120, kBlue), kBlue) << h.logText() << plc.log();
    EXPECT_NE(h.pixel(350, 250), kYellow) << "the lamp is hidden while Run is false";
    // Run as the engine holds it.
    auto run = [] {
        char out[64] = "";
        QPL_read("PLC_PRG.Run", out, sizeof out, 1);
        return std::string(out);
    };
    ASSERT_TRUE(h.waitUntil([&] { return run() == "0"; })) << run();
    for (const char *outage : {"garbage", "away"}) {
        SCOPED_TRACE(outage);
        if (std::string(outage) == "garbage") plc.control("mode=garbage");
        else plc.stop();
        ASSERT_TRUE(h.waitUntil([&] { return run() == "Not available"; })) << run() << "\n" << h.logText();
        // A few refreshes of the page with its values lost.
        int lit = 0;
        for (int i = 0; i < 10; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
            lit += h.pixel(350, 250) == kYellow;
        EXPECT_EQ(lit, 0) << "the lamp lit while Run was not available";
        if (std::string(outage) == "garbage") plc.control("mode=");
        else ASSERT_TRUE(plc.restart());
        EXPECT_TRUE(h.waitUntil([&] { return run() == "0"; })) << run();
        EXPECT_NE(h.pixel(350, 250), kYellow);
    }
    h.shutdown();
}

// A host names a variable as the project declares it ("PLC_PRG.Level"), in any case: the read
// finds the variable the page shows and the write reaches, by the same name rule. A name the
// project does not declare is never asked of the controller by an address: it reads nothing.
TEST(CodesysV2Project, AVariableReadsByTheNameItIsDeclaredUnder) {
    V2Project project;
    ASSERT_TRUE(qpt::writeFile(project.plc + "/main.xml", elementPage("")));
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root, "4,16,2,1=77\n4,24,1,0=0\n");
    ASSERT_TRUE(plc.ok());
    qpt::Host h(options(plc, "OwnClient"));
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(120, 120, kRed), kRed) << "level 77 shown\n" << h.logText() << plc.log();
    const auto read = [](const char *name, std::string *text) {
        char out[64] = "dirty";
        const int r = QPL_read(name, out, sizeof out, 1);
        *text = out;
        return r;
    };
    for (const char *name : {"PLC_PRG.Level", "plc_prg.level", "4,16,2,1", ".Plc_Prg.LEVEL"}) {
        SCOPED_TRACE(name);
        std::string text;
        EXPECT_TRUE(h.waitUntil([&] { return read(name, &text) == 1; }, 5000)) << text << "\n" << h.logText();
        EXPECT_EQ(text, "77");
    }
    std::string text;
    EXPECT_EQ(read("PLC_PRG.Nothing", &text), 0);
    const int requests = std::stoi(plc.get("requests"));
    ASSERT_TRUE(h.waitUntil([&] { return std::stoi(plc.get("requests")) >= requests + 3; })) << h.logText();
    EXPECT_EQ(read("PLC_PRG.Nothing", &text), 0) << "a variable the project does not declare";
    EXPECT_EQ(text, "");

    // The write by that name reaches the same variable, and the read follows it.
    EXPECT_EQ(QPL_write("PLC_PRG.Level", "78", 1), 1);
    EXPECT_TRUE(h.waitUntil([&] { return plc.get("4,16,2,1") == "78"; })) << plc.get("writes");
    EXPECT_TRUE(h.waitUntil([&] { return read("PLC_PRG.Level", &text) == 1 && text == "78"; })) << text;
    h.shutdown();
}

} // namespace
