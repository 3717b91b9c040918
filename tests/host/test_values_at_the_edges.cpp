// Values that outlive the engine, as a library host sees them: persistent containers across
// an engine restart, configuration values saved and read back, the station list, and the
// built-in file-open dialog page drawn and driven through its variables.
#include "host_harness.h"
#include "page_builder.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using qpt::Host;
using qpt::HostOptions;

// Packs the same red, green and blue that plainPage() gives its background (0x20, 0x80, 0x40). The
// tests wait for this value at a pixel as the sign that the start page is drawn, so the two must
// change together.
constexpr uint32_t kGreen = 0x208040;

// The page holds a background and no objects, so any pixel inside 320 x 200 can be sampled for
// kGreen.
std::string plainPage() {
    qpt::PageBuilder page;
    page.header().dimension(320, 200).background(0x20, 0x80, 0x40).endMarker();
    return std::string(page.bytes().begin(), page.bytes().end());
}

// mainTeq goes into the HTML unescaped, so it must hold no quote or markup characters. The
// countdown test passes "Other.teq" to get a second start page that differs in nothing else.
std::string startPage(const std::string &mainTeq = "Main.teq") {
    return "<html><body><applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Own\">"
           "<param name=\"Period\" value=\"50\"><param name=\"MainTEQName\" value=\"" +
           mainTeq + "\"></applet></body></html>";
}

// Kind 5 is a container. The result of QPL_read is dropped and dst starts out empty, so a read
// that delivers nothing looks the same as an empty value. Texts have to fit 256 bytes with their
// terminator.
std::string read(const char *name) {
    char dst[256] = "";
    QPL_read(name, dst, sizeof dst, 5);
    return dst;
}

// Polls until the file holds the text (the main loop saves once per cycle).
bool waitForFile(Host &host, const std::string &path, const std::string &text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // The save happens inside the engine's cycle, so the wait has to drive the cycles itself;
        // sleeping alone would not bring the file.
        host.update();
        if (qpt::readFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The folder must end in a slash, because file names are appended to it directly. Two hosts given
// the same folder share one perco.xml, which the restart test relies on.
HostOptions options(const std::string &folder) {
    HostOptions o;
    o.url = folder + "Start.html";
    o.settings["perco_file"] = folder + "perco.xml";
    return o;
}

// Returns void because the ASSERT macros of gtest leave the enclosing function with a plain
// return.
void writePages(const std::string &folder) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(qpt::writeFile(folder + "Start.html", startPage()));
    ASSERT_TRUE(qpt::writeFile(folder + "Main.teq", plainPage()));
}

TEST(ValuesAtTheEdges, PersistentContainersSurviveAnEngineRestart) {
    const std::string folder = qpt::testDir() + "/perco/";
    writePages(folder);
    {
        // Each host lives in a scope of its own, so the first is shut down and destroyed before
        // the second is built, and the values have to come back through the file.
        Host host(options(folder));
        ASSERT_EQ(host.init(), 1);
        host.start();
        ASSERT_EQ(host.waitForPixel(10, 10, kGreen), kGreen);
        // The characters <, & and > would break the XML if written raw; the file is checked below
        // for their escaped form and the second host for the original text.
        EXPECT_EQ(QPL_write("QP_PERCO_3", "kept <&> value", 5), 1);
        EXPECT_EQ(QPL_write("QP_PERCO_19", "last", 5), 1);
        // Index 19 is the last of the 20 containers. No cycle is driven between the two writes, so
        // waiting for this later one covers the earlier one too.
        ASSERT_TRUE(waitForFile(host, folder + "perco.xml", "<string>last</string>"));
        host.shutdown();
    }
    const std::string file = qpt::readFile(folder + "perco.xml");
    // rfind with position 0 can match nowhere but at the start, so this checks a prefix.
    EXPECT_EQ(file.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uQuillCo>\n", 0), 0u) << file;
    EXPECT_NE(file.find("<size>20</size>\n<Values>\n<string></string>\n"), std::string::npos) << file;
    EXPECT_NE(file.find("<string>kept &lt;&amp;&gt; value</string>"), std::string::npos) << file;
    // The expected ending is 22 characters long: 10 for the closing Values line and 12 for the
    // closing root line, newlines included.
    EXPECT_EQ(file.substr(file.size() - 22), "</Values>\n</uQuillCo>\n");
    {
        Host host(options(folder));
        ASSERT_EQ(host.init(), 1);
        host.start();
        ASSERT_EQ(host.waitForPixel(10, 10, kGreen), kGreen);
        EXPECT_EQ(read("QP_PERCO_3"), "kept <&> value") << "loaded at the engine's reset";
        EXPECT_EQ(read("QP_PERCO_19"), "last");
        EXPECT_EQ(read("QP_PERCO_4"), "");
        // A save that fails keeps the change marked: the file follows once it can be written.
        std::filesystem::create_directories(folder + "perco.xml.tmp/x");
        // perco.xml.tmp is now a directory with an entry in it, so it cannot be opened for writing
        // as a file.
        EXPECT_EQ(QPL_write("QP_PERCO_4", "retried", 5), 1);
        // Ten cycles of about 30 ms each give the engine time to try the save while the directory
        // is in the way.
        for (int i = 0; i < 10; ++i) host.update(), std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(qpt::readFile(folder + "perco.xml").find("retried"), std::string::npos);
        // Nothing is written to a container after this, so the text can reach the file only if the
        // engine still remembers the change.
        std::filesystem::remove_all(folder + "perco.xml.tmp");
        EXPECT_TRUE(waitForFile(host, folder + "perco.xml", "<string>retried</string>"))
            << "saved without a further change";
        host.shutdown();
    }
}

// "QP_Config." items are saved on request, owner-only, and read back by the next engine;
// passwords read back only as set or not set and reach the engine's credentials.
TEST(ValuesAtTheEdges, ConfigurationSavedOnRequestAndReadBack) {
    const std::string folder = qpt::testDir() + "/panel/";
    writePages(folder);
    // Both hosts of this test use these options, so the second one reads the panel.ini that the
    // first one saved.
    HostOptions o = options(folder);
    o.settings["config_file"] = folder + "panel.ini";
    {
        Host host(o);
        ASSERT_EQ(host.init(), 1);
        host.start();
        ASSERT_EQ(host.waitForPixel(10, 10, kGreen), kGreen);
        EXPECT_EQ(read("QP_Config.Start.URL"), "http://127.0.0.1/") << "a default item";
        EXPECT_EQ(QPL_write("QP_Config.Panel", "north", 5), 1);
        EXPECT_EQ(QPL_write("QP_Config.WWW_pass", "s3cret", 5), 1);
        EXPECT_EQ(read("QP_Config.WWW_pass"), "1") << "a password is never handed back";
        EXPECT_EQ(read("QP_Config.Modified"), "1");
        EXPECT_EQ(QPL_write("QP_Config_Save", "1", 5), 1);
        // The end line is awaited rather than one of the items, so that the file is complete when
        // it is read below.
        ASSERT_TRUE(waitForFile(host, folder + "panel.ini", "#EOF\n"));
        EXPECT_EQ(read("QP_Config.Modified"), "0");
        host.shutdown();
    }
    const std::string file = qpt::readFile(folder + "panel.ini");
    EXPECT_EQ(file.rfind("# Quillpane Config\n#\n", 0), 0u) << file;
    EXPECT_NE(file.find("QP_Config.Panel=north\n"), std::string::npos) << file;
    EXPECT_NE(file.find("QP_Config.WWW_pass=s3cret\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((folder + "panel.ini").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode; 0600 is read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, kGreen), kGreen);
    EXPECT_EQ(read("QP_Config.panel"), "north") << "keys ignore case";
    EXPECT_EQ(read("QP_Config_Panel"), "north") << "the underscore form names the same item";
    EXPECT_EQ(host.logText().find("s3cret"), std::string::npos) << "never logged";
    host.shutdown();
}

// The start-URL countdown of a configuration page opens the configured URL by itself.
TEST(ValuesAtTheEdges, StartUrlOpensWhenTheCountdownEnds) {
    const std::string folder = qpt::testDir() + "/countdown/";
    writePages(folder);
    qpt::PageBuilder other;
    other.header().dimension(320, 200).background(0xC0, 0x10, 0x10).endMarker();
    ASSERT_TRUE(qpt::writeFile(folder + "Other.teq", std::string(other.bytes().begin(), other.bytes().end())));
    ASSERT_TRUE(qpt::writeFile(folder + "Other.html", startPage("Other.teq")));
    // Written before the host exists, so that the engine finds the start URL and the timeout of 1
    // when it loads its configuration.
    ASSERT_TRUE(qpt::writeFile(folder + "panel.ini", "QP_Config.Start.URL=" + folder + "Other.html\n"
                                                     "QP_Config.Start.Timeout=1\n"));
    HostOptions o = options(folder);
    o.settings["config_file"] = folder + "panel.ini";
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, kGreen), kGreen);
    // This write starts the countdown, and the counter then reads the configured 1.
    EXPECT_EQ(QPL_write("QP_Config_Ready", "1", 5), 1);
    EXPECT_EQ(read("QP_Config_Counter"), "1");
    // The host is asked first, as for every address it did not give itself.
    ASSERT_EQ(host.pollForCode(QPL_UPDATE_URL_JUMP), QPL_UPDATE_URL_JUMP);
    EXPECT_EQ(std::string(host.status().url), folder + "Other.html");
    EXPECT_EQ(read("QP_Config_Counter"), "0");
    // Hands back the address the engine reported. The new page has another background colour, so
    // the pixel wait below cannot be satisfied by the old one.
    QPL_confirmUrlJump(host.status().url);
    EXPECT_EQ(host.waitForPixel(10, 10, 0xC01010), 0xC01010u) << "the start URL opened";
    host.shutdown();
}

// The built-in file-open dialog page, opened and driven through its variables; a screen dump
// named with folders lands in the export folder under its base name.
TEST(ValuesAtTheEdges, FileOpenDialogPageAndScreenDumps) {
    const std::string folder = qpt::testDir() + "/dialog/";
    writePages(folder);
    std::filesystem::create_directories(folder + "store");
    std::filesystem::create_directories(folder + "export");
    ASSERT_TRUE(qpt::writeFile(folder + "store/trend1.csv", "1"));
    ASSERT_TRUE(qpt::writeFile(folder + "store/trend2.csv", "2"));
    HostOptions o = options(folder);
    o.settings["storage_path"] = folder + "store/";
    o.settings["export_path"] = folder + "export/";
    o.settings["built_in_dialog"] = "1"; // the engine's own file-open page
    Host host(o);
    ASSERT_EQ(host.init(), 1);
    host.start();
    ASSERT_EQ(host.waitForPixel(10, 10, kGreen), kGreen);

    // The filter has to be set before the action: the OPEN write itself fills the file list, which
    // is read right after it with no cycle in between.
    EXPECT_EQ(QPL_write("QP_FileOpenDlg.filter", "*.csv", 5), 1);
    EXPECT_EQ(QPL_write("QP_FileOpenDlg.action", "OPEN", 5), 1);
    EXPECT_EQ(read("QP_FileOpenDlg.fileList"), "trend1.csv\ntrend2.csv\n");
    EXPECT_EQ(read("QP_FileOpenDlg.action"), "");
    // The dialog page is requested; it draws once its file list's painter is there.
    bool requested = false;
    // Up to 200 rounds with 20 ms of sleep, so at least four seconds before giving up. The request
    // is recognised by its line in the host's log.
    for (int i = 0; i < 200 && !requested; ++i) {
        host.update();
        requested = host.logText().find("Open Teq File: QPFileOpenDlg.teq") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(requested) << "the dialog page is opened";
    // DELETE acts on the file selected at that moment, so the selection comes first. The list is
    // then up to date without another OPEN.
    EXPECT_EQ(QPL_write("QP_FileOpenDlg.selectedFile", "trend1.csv", 5), 1);
    EXPECT_EQ(QPL_write("QP_FileOpenDlg.action", "DELETE", 5), 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "store/trend1.csv"));
    EXPECT_EQ(read("QP_FileOpenDlg.fileList"), "trend2.csv\n");
    // Seen from store/, this path leads to the Main.teq that writePages() made, so the file still
    // being there shows that the delete was refused. The write itself returns 1 all the same.
    EXPECT_EQ(QPL_write("QP_FileOpenDlg.selectedFile", "../Main.teq", 5), 1);
    EXPECT_EQ(QPL_write("QP_FileOpenDlg.action", "DELETE", 5), 1);
    EXPECT_TRUE(std::filesystem::exists(folder + "Main.teq")) << "only listed files of the storage folder";
    EXPECT_EQ(QPL_write("QP_FileOpenDlg.action", "CANCEL", 5), 1);
    EXPECT_EQ(host.waitForPixel(160, 100, kGreen), kGreen) << "the dialog closed";

    // Joined to export/, this path would climb to escape/view.bmp beside the dialog folder, which
    // is the place checked below. The dump exists as soon as the write returns; no cycle is
    // needed.
    EXPECT_EQ(QPL_write("QP_DumpScreen", "../../escape/view.bmp", 5), 1);
    EXPECT_TRUE(std::filesystem::exists(folder + "export/view.bmp"));
    EXPECT_FALSE(std::filesystem::exists(qpt::testDir() + "/escape/view.bmp"));
    host.shutdown();
}

} // namespace
