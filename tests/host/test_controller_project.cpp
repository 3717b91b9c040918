// A controller's whole project as a host reaches it through libqplib.so, from lighttpd over
// http on both request paths: the start page names a zip archive that holds the TEQ page, the
// page shows a picture that lies beside the start page, and the project's style sheet gives the
// drop-shadow containers. An old address whose page refreshes to the start page leads there. A
// controller that asks for its login form first gets the password the operator types into the
// engine's login page, and then shows its start page.
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Main.teq, 200 x 100 on white: a red rectangle at (20, 20, 100, 50) and a button at
// (140, 20, 40, 40) whose picture is "logo.png".
std::string mainPage() {
    qpt::PageBuilder b;
    b.header().dimension(200, 100).background(255, 255, 255);
    b.interiorColour(255, 0, 0).outlineColour(0, 0, 0);
    qpt::PageBuilder::Painter rect;
    rect.x = 20, rect.y = 20, rect.w = 100, rect.h = 50;
    rect.className = "XRectangleP";
    b.painter(rect);
    b.listsHeader(5).count(0).count(0).count(0);
    b.interiorColour(255, 255, 255).outlineColour(255, 255, 255);
    qpt::PageBuilder::Painter button;
    button.x = 140, button.y = 20, button.w = 40, button.h = 40;
    button.className = "IButtonP";
    b.painter(button);
    b.listsHeader(5).count(0);
    b.count(1);
    b.varint(0).varint(1).operand(4, "logo.png"); // the picture, at its own size
    b.count(0);
    b.endMarker();
    const auto bytes = b.bytes();
    return std::string(bytes.begin(), bytes.end());
}

const char *kStartPage = "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Road\">"
                         "<param name=\"MainTEQName\" value=\"Main.teq\"><param name=\"Period\" value=\"100\">"
                         "<param name=\"LASTZIPINDEX\" value=\"0\"><param name=\"ZIPNAME0\" value=\"Road.zip\">"
                         "</applet></body></html>";

// The old address: a page that refreshes to the start page.
const char *kOldPage = "<html><head><meta http-equiv=\"refresh\" content=\"0; url=Start.html\"></head>"
                       "<body>Moved</body></html>";

const char *kStyles = "body { margin: 0; }\ncss_kwdropshadow1 { color: red; filter: drop-shadow(2px 2px 1px gray); }\n";

void serveProject(const qpt::Lighttpd &server) {
    const std::string root = server.docRoot() + "/";
    ASSERT_TRUE(qpt::writeFile(root + "Start.html", kStartPage));
    ASSERT_TRUE(qpt::writeFile(root + "Old.html", kOldPage));
    ASSERT_TRUE(qpt::writeFile(root + "SC_Styles.css", kStyles));
    ASSERT_TRUE(qpt::writeFile(root + "Road.zip", qpt::zipOf({{"Main.teq", mainPage()}})));
    const std::vector<uint32_t> blue(30 * 30, 0xFF0000FFu);
    ASSERT_TRUE(qpt::writePng(root + "logo.png", blue.data(), 30, 30, 30));
}

struct Case {
    const char *name;
    const char *path; // "mfc_http_en": 3 libcurl, 0 the own client
    const char *page;
};

class ControllerProject : public ::testing::TestWithParam<Case> {};

TEST_P(ControllerProject, ShowsTheZippedPageWithItsPictureAndStyles) {
    const Case c = GetParam();
    qpt::Lighttpd server("");
    ASSERT_TRUE(server.ok()) << server.errorLog();
    ASSERT_NO_FATAL_FAILURE(serveProject(server));

    qpt::HostOptions o;
    o.settings["debug_level"] = "1";
    o.settings["mfc_http_en"] = c.path;
    o.url = "http://" + server.host() + c.page;
    o.width = 200, o.height = 100;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    if (std::string(c.page) == "/Old.html") {
        // The refresh leads to another address: a jump that the host confirms, as qphost does.
        ASSERT_EQ(h.pollForCode(QPL_UPDATE_URL_JUMP), QPL_UPDATE_URL_JUMP) << h.logText();
        const std::string jump = h.status().url ? h.status().url : "";
        EXPECT_EQ(jump, "http://" + server.host() + "/Start.html");
        QPL_confirmUrlJump(jump.c_str());
    }
    EXPECT_EQ(h.waitForPixel(60, 40, kRed), kRed) << "the page from the archive\n" << h.logText();
    EXPECT_EQ(h.waitForPixel(150, 30, kBlue), kBlue) << "the picture beside the start page\n" << h.logText();
    EXPECT_EQ(h.pixel(175, 55), kWhite) << "the picture keeps its own 30 x 30 size";
    EXPECT_EQ(h.pixel(10, 90), kWhite);

    char shadow[128] = "";
    EXPECT_EQ(QPL_read("css_kwdropshadow1", shadow, sizeof shadow, 5), 1);
    EXPECT_STREQ(shadow, "filter: drop-shadow(2px 2px 1px gray);") << "the style sheet's drop shadow";
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/controller_project_" + c.name + ".png");
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Paths, ControllerProject,
                         ::testing::Values(Case{"Libcurl", "3", "/Start.html"}, Case{"OwnClient", "0", "/Start.html"},
                                           Case{"RefreshedLibcurl", "3", "/Old.html"},
                                           Case{"RefreshedOwnClient", "0", "/Old.html"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The controller of tests/peers/login_form.py, serving the project of a folder of its own.
class LoginController {
  public:
    LoginController(const std::string &root, const std::string &password) : log_(root + "/requests.txt") {
        qpt::writeFile(log_, "");
        const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        if (child_.start({python, qpt::sourceDir() + "/tests/peers/login_form.py", "--root", root, "--log", log_,
                          "--password", password}))
            port_ = std::atoi(child_.readLine().c_str());
    }
    bool ok() const { return port_ > 0; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return qpt::readFile(log_); }

  private:
    std::string log_;
    qpt::Child child_;
    int port_ = 0;
};

class LoginForm : public ::testing::TestWithParam<const char *> {};

// The typed password goes to "login.cgi" as the form asks (upper case, form-encoded), never to
// the log; the start page that follows shows its page.
TEST_P(LoginForm, TypedPasswordOpensTheStartPage) {
    const std::string root = qpt::testDir() + "/login_root";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_TRUE(qpt::writeFile(root + "/Start.html",
                               "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Road\">"
                               "<param name=\"MainTEQName\" value=\"Main.teq\"><param name=\"Period\" value=\"100\">"
                               "</applet></body></html>"));
    ASSERT_TRUE(qpt::writeFile(root + "/Main.teq", mainPage()));
    LoginController controller(root, "S3CRET");
    ASSERT_TRUE(controller.ok());

    qpt::HostOptions o;
    o.settings["debug_level"] = "1";
    o.settings["mfc_http_en"] = GetParam();
    o.url = "http://" + controller.host() + "/Start.html";
    o.width = 240, o.height = 240;
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    h.pollUntil([&](int) { return h.logText().find("QPLoginForm.teq") != std::string::npos; });
    ASSERT_EQ(h.waitForPixel(30, 100, kWhite), kWhite) << "the login page's password field\n" << h.logText();
    h.click(120, 93);
    h.pollUntil([](int) { return false; }, 300);
    for (char c : std::string("s3cret")) QPL_setKeyChar(3, c);
    QPL_setKeyEvent(3, "ENTER");
    EXPECT_EQ(h.waitForPixel(60, 40, kRed), kRed) << "the start page after the login\n" << h.logText();
    const std::string requests = controller.log();
    EXPECT_NE(requests.find("login.cgi"), std::string::npos) << requests;
    EXPECT_NE(requests.find("pwd=S3CRET"), std::string::npos) << "the typed password, upper case\n" << requests;
    EXPECT_EQ(h.logText().find("S3CRET"), std::string::npos) << "the password reached the log";
    EXPECT_EQ(h.logText().find("s3cret"), std::string::npos) << "the password reached the log";
    if (HasFailure()) h.writePng(qpt::pictureDir() + "/login_form_" + std::string(GetParam()) + ".png");
    h.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Paths, LoginForm, ::testing::Values("3", "0"),
                         [](const auto &info) { return std::string(info.param) == "3" ? "Libcurl" : "OwnClient"; });

} // namespace
