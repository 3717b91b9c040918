// The address prompt (File > New, "Configuration") as an operator meets it: its fields show the
// start address without its passwords, OK opens the address with the passwords the operator did
// not retype, and the address opened joins the recent documents as the command line's does.
#include "desktop_support.h"
#include "http_servers.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class AddressPrompt : public ::testing::Test {
  protected:
    void SetUp() override {
        QPT_START_XVFB(x_);
        ASSERT_TRUE(wm_.start()) << "openbox";
    }
    void TearDown() override {
        if (!HasFailure()) return;
        qpd::savePng(qpd::grab(), std::string("prompt_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (app_) std::fprintf(stderr, "%s\n", app_->output().c_str());
    }
    static std::string dialog() {
        std::string id;
        qpd::waitFor([&] {
            std::istringstream ids(
                qpd::run({"xdotool", "search", "--onlyvisible", "--name", "^Configuration$"}));
            return static_cast<bool>(ids >> id);
        });
        return id;
    }
    // The text of the field whose label's mnemonic is `key`, as the operator copies it out of the
    // dialog (select all, copy) and another program reads it from the clipboard; "\x01" when
    // nothing other than `before` came.
    static std::string field(const std::string &dialogId, const std::string &key, const std::string &before) {
        qpd::run({"xdotool", "windowactivate", "--sync", dialogId});
        qpd::run({"xdotool", "key", "--clearmodifiers", "alt+" + key, "ctrl+a", "ctrl+c"});
        static const char *kRead = "import gi\n"
                                   "gi.require_version('Gtk', '3.0')\n"
                                   "from gi.repository import Gtk, Gdk\n"
                                   "t = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()\n"
                                   "print('=' + (t or ''), end='')\n";
        std::string text = "\x01";
        qpd::waitFor(
            [&] {
                const std::string read = qpd::run({"/usr/bin/python3", "-c", kRead}, 10000);
                if (read.size() < 2 || read[0] != '=' || read.substr(1) == before) return false;
                text = read.substr(1);
                return true;
            },
            20000);
        return text;
    }
    // Whether the controller served `request` (its log line taken, no "401" refusal after it)
    // after the first `skip` bytes of its log.
    static bool served(const qpt::Controller &plc, const std::string &request, size_t skip = 0) {
        const std::string log = plc.log();
        std::istringstream in(log.size() > skip ? log.substr(skip) : "");
        int taken = 0, refused = 0;
        for (std::string line; std::getline(in, line);) {
            taken += line == request;
            refused += line == "401 " + request;
        }
        return taken > refused;
    }
    qpt::Xvfb x_;
    qpd::WindowManager wm_;
    std::unique_ptr<qpd::Quillpane> app_;
};

// A password in the user part (the controller asks for it: Basic) and a page password in the
// query, with the program started on the address by its settings or by its command line. The
// fields show neither; OK as shown opens the address with them (the controller serves the page
// to the login; the settings file, mode 0600, keeps the start page whole), and a page typed in
// place of the start page keeps the login left masked. The recent list then holds the address
// opened as the command line's entry is kept: without the user part's password, and not at all
// with a page password in its query.
TEST_F(AddressPrompt, ShowsNoPasswordAndKeepsTheOneNotRetyped) {
    const struct {
        const char *name;
        const char *auth;     // the controller's login ("" none)
        const char *userPart; // "" none
        const char *query;
        const char *secret;
        bool commandLine;      // started with the address (else the settings' start page)
        const char *typedPath; // typed into the Path field ("" OK as shown)
        const char *page;      // the page opened after OK
        const char *recent;    // the recent list's newest entry afterwards, behind "http://"
    } cases[] = {
        {"user-part", "basic:op:Hunter2pw", "op:Hunter2pw@", "", "Hunter2pw", false, "", "Start.html",
         "op@HOST/Start.html"},
        {"page-password", "", "", "?pwd=Sekret77", "Sekret77", false, "", "Start.html?pwd=Sekret77", ""},
        {"user-part-another-page", "basic:op:Hunter2pw", "op:Hunter2pw@", "", "Hunter2pw", true,
         "Controls.html", "Controls.html", "op@HOST/Controls.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string project = qpd::demoFolder(std::string("plc-") + c.name);
        for (const char *f : {"Controls.html", "Controls.teq", "pump.svg", "SC_Styles.css"})
            std::filesystem::copy_file(qpt::sourceDir() + "/examples/demo/" + f, project + f,
                                       std::filesystem::copy_options::overwrite_existing);
        qpt::ControllerOptions options;
        options.root = project;
        options.auth = c.auth;
        qpt::Controller plc(options);
        ASSERT_TRUE(plc.ok());
        const std::string address =
            "http://" + std::string(c.userPart) + plc.host() + "/Start.html" + c.query;
        const std::string viewer = qpt::testDir() + "/viewer-" + c.name + "/";
        std::filesystem::create_directories(viewer);
        for (const char *entry : {"File1", "File2"})
            ASSERT_TRUE(qpd::writeRegistryValue(entry, "", "Recent File List"));
        app_ = std::make_unique<qpd::Quillpane>(viewer);
        if (c.commandLine) {
            ASSERT_TRUE(app_->start({address}));
        } else {
            ASSERT_TRUE(qpd::writeSettings(viewer, {{"start_page", address}}));
            ASSERT_TRUE(app_->start());
        }
        ASSERT_TRUE(qpd::waitFor([&] { return served(plc, "GET /Start.html"); }, 60000)) << "the start page\n"
                                                                                         << plc.log();
        const size_t mark = plc.log().size();

        qpd::run({"xdotool", "windowactivate", "--sync", app_->window()});
        qpd::run({"xdotool", "key", "--clearmodifiers", "alt+n"}); // File > New
        const std::string id = dialog();
        ASSERT_FALSE(id.empty()) << "the Configuration prompt";
        const std::string host = field(id, "h", ""), path = field(id, "p", host);
        qpd::savePng(qpd::grab(), std::string("prompt_fields_") + c.name);
        EXPECT_EQ(host.find(c.secret), std::string::npos) << "Host: " << host;
        EXPECT_EQ(path.find(c.secret), std::string::npos) << "Path: " << path;
        EXPECT_NE(host.find(plc.host()), std::string::npos) << "Host: " << host;
        EXPECT_EQ(path.rfind("Start.html", 0), 0u) << "Path: " << path;
        if (c.typedPath[0]) {
            qpd::run({"xdotool", "key", "--clearmodifiers", "alt+p", "ctrl+a"});
            qpd::run({"xdotool", "type", "--delay", "30", c.typedPath});
        }
        qpd::run({"xdotool", "key", "--clearmodifiers", "Return"});

        // The page password goes to the engine's client, not to the controller's page request.
        const std::string page = "http://" + std::string(c.userPart) + plc.host() + "/" + c.page;
        const std::string request = "GET /" + std::string(c.page).substr(0, std::string(c.page).find('?'));
        EXPECT_TRUE(qpd::waitFor([&] { return served(plc, request, mark); }, 30000))
            << "the controller serves " << request << " after OK\n"
            << plc.log().substr(mark);
        EXPECT_TRUE(qpd::waitFor([&] {
            return qpt::readFile(viewer + "uQuill.xml").find("<start_page>" + page + "</start_page>") !=
                   std::string::npos;
        })) << "the start page kept: "
            << page << "\n"
            << qpt::readFile(viewer + "uQuill.xml");
        struct stat st {};
        ASSERT_EQ(stat((viewer + "uQuill.xml").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(app_->close(), 0);
        std::string recent = c.recent;
        if (!recent.empty()) recent = "http://" + recent.replace(recent.find("HOST"), 4, plc.host());
        EXPECT_EQ(qpd::registryValue("File1"), recent);
        EXPECT_EQ(qpd::registryText().find(c.secret), std::string::npos) << qpd::registryText();
        app_.reset();
    }
}

// Another controller chosen at the prompt while the one shown hangs with a value poll out: it is
// asked for its page at once, not once the poll's bound (20 s here) has cut the old poll.
TEST_F(AddressPrompt, AnotherControllerIsOpenedAtOnceWhileTheOldOneHangs) {
    const std::string project = qpd::demoFolder("plc-hung");
    qpt::ControllerOptions options;
    options.root = project;
    qpt::Controller a(options), b(options);
    ASSERT_TRUE(a.ok() && b.ok());
    const std::string viewer = qpt::testDir() + "/viewer-hung/";
    std::filesystem::create_directories(viewer);
    ASSERT_TRUE(qpd::writeSettings(viewer, {{"ppo_stale_ms", "20000"}, {"soc_rcvtimeo_ms", "30000"}}));
    app_ = std::make_unique<qpd::Quillpane>(viewer);
    ASSERT_TRUE(app_->start({"http://" + a.host() + "/Start.html"}));
    ASSERT_TRUE(qpd::waitFor([&] { return served(a, "GET /Start.html"); }, 60000)) << a.log();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // its values are polled
    a.control("hang&on=1");
    const size_t polled = a.log().size();
    ASSERT_TRUE(qpd::waitFor([&] { return a.log().find("ReadFile", polled) != std::string::npos; }, 10000))
        << "a poll waits for the hung controller\n"
        << a.log().substr(polled);

    const auto asked = std::chrono::steady_clock::now();
    qpd::run({"xdotool", "windowactivate", "--sync", app_->window()});
    qpd::run({"xdotool", "key", "--clearmodifiers", "alt+n"}); // File > New
    const std::string id = dialog();
    ASSERT_FALSE(id.empty()) << "the Configuration prompt";
    qpd::run({"xdotool", "key", "--clearmodifiers", "alt+h", "ctrl+a"});
    qpd::run({"xdotool", "type", "--delay", "30", b.host()});
    qpd::run({"xdotool", "key", "--clearmodifiers", "Return"});
    EXPECT_TRUE(qpd::waitFor([&] { return served(b, "GET /Start.html"); }, 30000)) << b.log();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_LT(ms.count(), 10000) << "the other controller was asked after " << ms.count() << " ms";
    a.control("hang&on=0");
    EXPECT_EQ(app_->close(), 0);
}

} // namespace
