/*
 * Writes settings files by hand, loads them with CFG_loadConfig and checks both the shared
 * QP_Settings block and, after a save, the file read back as XML. CFG_keyTable joins the two
 * sides: its keys name the elements and print the fields, so values of different types can be
 * compared as text. QP_Settings outlives a single test, so the fixture clears its mark before each
 * one, and tests that load again to see new values clear it themselves. Notice texts, the profile
 * file and the log listing are checked against exact values too.
 */
#include "foundation/settings.h"

#include "engine/engine.h"

#include "comm/sockets.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/strings.h"
#include "foundation/platform_files.h"
#include "foundation/xml_document.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

std::string dir() {
    return qpt::testDir() + "/";
}
std::string settingsPath() {
    return dir() + "qplib.xml";
}

// A settings file as a user would write it by hand.
std::string file(int version, const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<uQuill>\r\n  <version>" +
           std::to_string(version) + "</version>\r\n" + body + "</uQuill>\r\n";
}

const CFG_Key *key(const char *name) {
    for (const CFG_Key &k : CFG_keyTable)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// Goes through the key's own print function, so an int, a float and a notice all become text that
// one comparison can handle. A misspelt name yields a text that matches no expected value instead
// of a null dereference.
std::string valueText(const char *name) {
    char buf[300];
    const CFG_Key *k = key(name);
    if (!k) return "<no key>";
    k->print(k, buf, sizeof buf);
    return buf;
}

// Text of one element of the saved file, or "<missing>".
std::string savedText(const char *name) {
    XDOC_Document *doc = XDOC_load(settingsPath().c_str());
    XDOC_Node *n = XDOC_findChild(XDOC_root(doc), name, 0);
    std::string out = "<missing>";
    if (n) {
        // Starts empty because an element without contents skips the call below. An empty element
        // therefore gives an empty string, while an absent one keeps the missing marker; several
        // tests depend on telling the two apart.
        char buf[300] = "";
        if (XDOC_contentCount(n)) XDOC_itemText(&XDOC_contents(n)[0], buf, sizeof buf, 0);
        out = buf;
    }
    XDOC_free(doc);
    return out;
}

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        QP_Settings.mark = 0; // a fresh block, as at library load
        // Has to agree with settingsPath: CFG_loadConfig is given no path and CFG_loadProfile a
        // bare file name, so both depend on the working directory.
        SYS_setWorkingDir(qpt::testDir().c_str());
        std::filesystem::remove(settingsPath());
        std::filesystem::remove(settingsPath() + ".bad");
    }
    // Returns the loader's own result: 1 when the file was taken, 0 when it was unusable. It does
    // not clear mark. EXPECT is used because a fatal ASSERT cannot stand in a function that
    // returns a value.
    int load(const std::string &content) {
        EXPECT_TRUE(qpt::writeFile(settingsPath(), content));
        return CFG_loadConfig();
    }
};

} // namespace

TEST_F(Settings, TableHasEveryKeyOnceWithItsFieldWidth) {
    // A new key changes this count. The table order matters as well: later tests loop over the
    // first 67 and the first 69 entries by index, so a key inserted in the middle would shift what
    // they cover.
    ASSERT_EQ(std::size(CFG_keyTable), 83u);
    for (size_t i = 0; i < std::size(CFG_keyTable); i++) {
        const CFG_Key &k = CFG_keyTable[i];
        for (size_t j = 0; j < i; j++)
            EXPECT_STRNE(k.name, CFG_keyTable[j].name);
        // Numbers are 32-bit fields and use the 32-bit formats (never "%lu"/"%ld").
        if (std::strcmp(k.format, "%d") == 0 || std::strcmp(k.format, "%u") == 0 ||
            std::strcmp(k.format, "%f") == 0)
            EXPECT_EQ(k.size, 4) << k.name;
        else
            EXPECT_TRUE(std::strcmp(k.format, "%s") == 0 || std::strcmp(k.format, "record") == 0) << k.name;
    }
    EXPECT_STREQ(CFG_keyTable[0].name, "version");
    EXPECT_STREQ(CFG_keyTable[66].name, "srv_code_page_file");
}

TEST_F(Settings, MissingFileKeepsDefaultsAndSavesVersion148Privately) {
    // 0 means that no file was read; the block is filled with defaults all the same, and version
    // stays 0 until the first save.
    EXPECT_EQ(CFG_loadConfig(), 0);
    struct {
        const char *key, *text;
    } defaults[] = {
        {"version", "0"},
        {"start_page", "Local/Start.html"},
        {"log_file", "qplib_log.txt"},
        {"proxy_port", "80"},
        {"full_redraw", "1"},
        {"http_port", "8085"},
        {"img_mem_max", "104857600"},
        {"temp_dir", "~qp~"},
        {"warn_btn", "1;5;!;1,1,50,50;255,128,64;0,0,0;"},
        {"loading_msg", "1;0;Loading...;0,0,0,0;0,0,0;0,0,0;"},
        {"mem_ramdisk_kb", "8196"},
        {"mem_heap3_kb", "40960"},
        {"mfc_http_en", "3"},
        {"perco_file", "qplib_perco.xml"},
        {"scale_factor", "1"},
        {"return_to_config_page_sec", "10"},
        {"swipe_detection_delay_ms", "150"},
        {"svg_enabled", "1"},
        {"cookie", ""},
        {"soc_contimeo_ms", "0"},
        {"httpd_max_conns", "256"},
        {"ppo_stale_ms", "5000"},
        {"cds3_login_key", ""},
    };
    for (auto &d : defaults)
        EXPECT_EQ(valueText(d.key), d.text) << d.key;
    // The text 255,128,64 puts its first number into the lowest byte: 255 + 128 * 256 + 64 * 65536
    // = 0x004080FF.
    EXPECT_EQ(QP_Settings.warn_btn.colour1, 0x004080FFu);
    EXPECT_EQ(QP_Settings.featureFlags & 0x24840u, 0x24800u);
    // soc_contimeo_ms is 0 in the defaults above, yet the socket layer reports 10000, so a zero
    // setting leaves its own timeout in force.
    int c = 0, r = 0, s = 0;
    SOC_getTimeouts(&c, &r, &s);
    EXPECT_EQ(c, 10000);
    EXPECT_EQ(r, 10000);
    EXPECT_EQ(s, 10000);

    // What initialisation does next: save the defaults as a new file.
    ASSERT_EQ(CFG_save(), 1);
    EXPECT_EQ(QP_Settings.version, 148);
    EXPECT_EQ(savedText("version"), "148");
    // An empty text is still written as an element. That matters for the next load, which saves
    // the file again when keys are missing from it.
    EXPECT_EQ(savedText("srv_code_page_file"), "");
    struct stat st {};
    ASSERT_EQ(stat(settingsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(settingsPath() + ".tmp"));
    std::string text = qpt::readFile(settingsPath());
    EXPECT_NE(text.find("<!--Configuration file of the Quillpane-->"), std::string::npos);
    EXPECT_NE(text.find("  <http_port>8085</http_port>\r\n"), std::string::npos);
}

TEST_F(Settings, ValuesRoundTripThroughTheFile) {
    CFG_loadConfig();
    STR_copy(QP_Settings.start_page, " http://plc/<a>&b=\"1\" ", sizeof QP_Settings.start_page);
    STR_copy(QP_Settings.http_pass, "pa'ss<&>", sizeof QP_Settings.http_pass);
    QP_Settings.http_port = -5;
    // The largest unsigned 32-bit value, 4294967295, would not survive a path through a signed
    // 32-bit number.
    QP_Settings.img_mem_max = 0xFFFFFFFFu;
    QP_Settings.scale_factor = 1.25f;
    STR_copy(QP_Settings.loading_msg.text, "Bitte warten…", sizeof QP_Settings.loading_msg.text);
    ASSERT_EQ(CFG_writeFile(), 1);

    std::string before[69];
    for (int i = 0; i < 69; i++)
        before[i] = valueText(CFG_keyTable[i].name);
    // Without this the values still in memory could make the comparison pass even if the load had
    // read nothing.
    QP_Settings.mark = 0;
    ASSERT_EQ(CFG_loadConfig(), 1);
    for (int i = 0; i < 69; i++)
        EXPECT_EQ(valueText(CFG_keyTable[i].name), before[i]) << CFG_keyTable[i].name;
    EXPECT_STREQ(QP_Settings.start_page, " http://plc/<a>&b=\"1\" ");
    EXPECT_EQ(QP_Settings.img_mem_max, 0xFFFFFFFFu);
}

TEST_F(Settings, HandEditedFileAndItsEdgeCases) {
    ASSERT_EQ(load(file(148, "  <debug_level>513</debug_level>\r\n"
                             "  <http_port>0x1F95</http_port>\r\n"
                             "  <proxy_port></proxy_port>\r\n"
                             "  <temp_dir/>\r\n"
                             "  <no_such_key>7</no_such_key>\r\n"
                             "  <kiosk>6</kiosk><scale_factor>0</scale_factor>\r\n"
                             "  <export_path>/data/out</export_path>\r\n"
                             "  <storage_path>/data/st/</storage_path>\r\n"
                             "  <mem_heap1_kb>99999999999</mem_heap1_kb>\r\n"
                             "  <boot_delay_sec>abc</boot_delay_sec>\r\n"
                             "  <soc_rcvtimeo_ms>2500</soc_rcvtimeo_ms>\r\n"
                             "  <warn_btn>1;5;!;1,1,23,23;255,128,64;0,0,0;</warn_btn>\r\n")),
              1);
    // 513 is 2 * 256 + 1: the low byte goes to debug_level and the next one to statLevel. The save
    // further down joins them to 513 again while the field in memory keeps 1.
    EXPECT_EQ(QP_Settings.debug_level, 1);
    EXPECT_EQ(QP_Settings.statLevel, 2);
    EXPECT_EQ(QP_Settings.http_port, 8085);
    EXPECT_EQ(QP_Settings.proxy_port, 80);  // empty number element keeps the number
    EXPECT_STREQ(QP_Settings.temp_dir, ""); // empty text element empties the text
    // Too large a number is brought down here, not refused: the 6 from the file becomes 5, unlike
    // mem_heap1_kb below, which keeps its default.
    EXPECT_EQ(QP_Settings.kiosk, 5);
    EXPECT_STREQ(QP_Settings.export_path, "/data/out\\");
    EXPECT_STREQ(QP_Settings.storage_path, "/data/st/");
    EXPECT_EQ(QP_Settings.mem_heap1_kb, 10240u); // out of 32-bit range: not taken
    EXPECT_EQ(QP_Settings.boot_delay_sec, 0u);
    EXPECT_EQ(QP_Settings.warn_btn.width, 50);
    EXPECT_EQ(QP_Settings.warn_btn.height, 50);
    int c = 0, r = 0, s = 0;
    SOC_getTimeouts(&c, &r, &s);
    EXPECT_EQ(r, 2500);
    EXPECT_EQ(c, 10000);
    EXPECT_EQ(OEM_debugBoxLevel(), 0u); // debug_level 1 does not raise the box level

    ASSERT_EQ(CFG_writeFile(), 1);
    EXPECT_EQ(savedText("debug_level"), "513");
    EXPECT_EQ(QP_Settings.debug_level, 1);
    EXPECT_EQ(savedText("no_such_key"), "<missing>");
}

TEST_F(Settings, OldFilesAreFixedUpAndWrittenAgain) {
    // The old picture-cache default is replaced only in files older than 133;
    // the cache switch is turned on in files older than 144.
    ASSERT_EQ(load(file(132, "  <img_mem_max>2097152</img_mem_max>\r\n  <teq_cache>0</teq_cache>\r\n")), 1);
    EXPECT_EQ(QP_Settings.img_mem_max, 104857600u);
    EXPECT_EQ(QP_Settings.teq_cache, 1);
    EXPECT_EQ(savedText("version"), "148"); // written again at once
    EXPECT_EQ(savedText("img_mem_max"), "104857600");

    // Version 140 lies between the two limits: not below 133, so the 2097152 stays, but below 144,
    // so the switch is turned on and the file is written again.
    QP_Settings.mark = 0;
    ASSERT_EQ(load(file(140, "  <img_mem_max>2097152</img_mem_max>\r\n  <teq_cache>0</teq_cache>\r\n")), 1);
    EXPECT_EQ(QP_Settings.img_mem_max, 2097152u);
    EXPECT_EQ(QP_Settings.teq_cache, 1);
    EXPECT_EQ(savedText("version"), "148");
    EXPECT_EQ(savedText("teq_cache"), "1");

    QP_Settings.mark = 0;
    ASSERT_EQ(load(file(148, "  <img_mem_max>2097152</img_mem_max>\r\n  <teq_cache>0</teq_cache>\r\n")), 1);
    EXPECT_EQ(QP_Settings.img_mem_max, 2097152u);
    EXPECT_EQ(QP_Settings.teq_cache, 0);

    // The old start page is recognised without regard to case and with or without one leading
    // slash, but only in files older than 148. A second slash makes it a different page, so
    // //start.html stays.
    struct {
        int version;
        const char *page, *expect;
    } cases[] = {
        {147, "/Start.HTML", "Local/Start.html"},
        {148, "/Start.HTML", "/Start.HTML"},
        {100, "start.html", "Local/Start.html"},
        {147, "//start.html", "//start.html"},
    };
    for (auto &c : cases) {
        QP_Settings.mark = 0;
        load(file(c.version, std::string("  <start_page>") + c.page + "</start_page>\r\n"));
        EXPECT_STREQ(QP_Settings.start_page, c.expect) << c.version << " " << c.page;
    }
}


// A file saved at version 148 by a program that knew fewer keys gains the keys added since,
// with their defaults, and keeps its own values; a file with every key is not written again.
TEST_F(Settings, FileOfVersion148WithoutTheNewerKeysGainsThem) {
    std::string body;
    // Starts at 1 because file() writes the version element itself; with it the file has 67 keys.
    // The keys other than http_port are empty elements, which count as present and leave a number
    // at its default.
    for (int i = 1; i < 67; i++) { // the 67 keys of the first version 148 files
        const CFG_Key &k = CFG_keyTable[i];
        if (std::strcmp(k.name, "http_port") == 0) body += "  <http_port>9090</http_port>\r\n";
        else body += std::string("  <") + k.name + "/>\r\n";
    }
    ASSERT_EQ(load(file(148, body)), 1);
    EXPECT_EQ(savedText("httpd_max_conns"), "256");
    EXPECT_EQ(savedText("ppo_stale_ms"), "5000");
    EXPECT_EQ(savedText("cds3_login_key"), "");
    EXPECT_EQ(savedText("http_port"), "9090") << "the file's own values stay";
    EXPECT_EQ(savedText("version"), "148");

    // Complete now: the next load leaves the file as it is (a save replaces it by a new file).
    struct stat before {}, after {};
    ASSERT_EQ(stat(settingsPath().c_str(), &before), 0);
    QP_Settings.mark = 0;
    ASSERT_EQ(CFG_loadConfig(), 1);
    ASSERT_EQ(stat(settingsPath().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}
TEST_F(Settings, NoticeTexts) {
    CFG_Notice n{};
    // The layout is enabled;second;text;x,y,width,height;colour1;colour2; with three numbers for a
    // colour, the first in the lowest byte. So 255,0,0 becomes 0x000000FF.
    ASSERT_EQ(CFG_parseNoticeText(&n, "0;9;Err;2,2,40,40;255,0,0;255,255,255;"), 1);
    EXPECT_EQ(n.enabled, 0);
    EXPECT_EQ(n.second, 9);
    EXPECT_STREQ(n.text, "Err");
    EXPECT_EQ(n.x, 2);
    EXPECT_EQ(n.y, 2);
    EXPECT_EQ(n.width, 40);
    EXPECT_EQ(n.height, 40);
    EXPECT_EQ(n.colour1, 0x000000FFu);
    EXPECT_EQ(n.colour2, 0x00FFFFFFu);
    char out[100];
    CFG_formatNoticeText(&n, out, sizeof out);
    EXPECT_STREQ(out, "0;9;Err;2,2,40,40;255,0,0;255,255,255;");

    // The first two numbers stand at fixed places: a two-digit enabled shifts
    // the rest, and the text is rejected after what was read is stored.
    CFG_Notice r{};
    r.x = 77;
    // Index 2, where the second number is read, holds a semicolon here, so second becomes 0. The
    // text is then the 5 between the two semicolons, and the position numbers would have to start
    // at the letter x, where parsing stops; the field x keeps its marker 77.
    EXPECT_EQ(CFG_parseNoticeText(&r, "10;5;x;1,1,1,1;0,0,0;0,0,0;"), 0);
    EXPECT_EQ(r.enabled, 10);
    EXPECT_EQ(r.second, 0);
    EXPECT_STREQ(r.text, "5");
    EXPECT_EQ(r.x, 77);

    const char *rejected[] = {"",
                              "1",
                              "1;5",
                              "1;5;t",
                              "1;5;t;1,2,3;0,0,0;0,0,0;",
                              "1;5;t;1,2,3,4;0,0;0,0,0;",
                              "1;5;t;1,2,3,4;0,0,0;"};
    for (const char *t : rejected) {
        CFG_Notice x{};
        EXPECT_EQ(CFG_parseNoticeText(&x, t), 0) << t;
    }
    // The text has 43 characters. It is cut to 39, which leaves room for the terminator in 40
    // bytes, and the line is still accepted as a whole.
    CFG_Notice longText{};
    ASSERT_EQ(CFG_parseNoticeText(&longText,
                                  "1;0;0123456789012345678901234567890123456789XYZ;0,0,0,0;0,0,0;0,0,0;"),
              1);
    EXPECT_EQ(std::strlen(longText.text), 39u);
}

TEST_F(Settings, CorruptFileIsKeptAsideBeforeDefaultsAreWritten) {
    // The closing uQuill tag is missing, so the document is not whole. Its readable port 1234 must
    // not be used: the check below expects the default 8085.
    const std::string broken = "<?xml version=\"1.0\"?>\r\n<uQuill>\r\n  <http_port>1234</http_port>\r\n";
    EXPECT_EQ(load(broken), 0);
    EXPECT_EQ(QP_Settings.http_port, 8085);
    EXPECT_EQ(qpt::readFile(settingsPath() + ".bad"), broken);
    ASSERT_EQ(CFG_save(), 1);
    EXPECT_EQ(savedText("http_port"), "8085");
    EXPECT_EQ(qpt::readFile(settingsPath() + ".bad"), broken);

    // A second broken file replaces the first .bad copy, so only the latest one is kept.
    EXPECT_EQ(load("not xml at all"), 0);
    EXPECT_EQ(qpt::readFile(settingsPath() + ".bad"), "not xml at all");
}

TEST_F(Settings, FailedSaveIsReportedAndKeepsTheOldFile) {
    CFG_loadConfig();
    ASSERT_EQ(CFG_writeFile(), 1);
    std::string old = qpt::readFile(settingsPath());
    // A folder where the temporary file should go: the save cannot happen.
    std::filesystem::create_directory(settingsPath() + ".tmp");
    QP_Settings.http_port = 1;
    // The save goes to the .tmp name first, so its failure leaves qplib.xml with the content it
    // had, although http_port has changed in memory.
    EXPECT_EQ(CFG_writeFile(), 0);
    EXPECT_EQ(qpt::readFile(settingsPath()), old);
    std::filesystem::remove(settingsPath() + ".tmp");
}

TEST_F(Settings, ProfileIsReadWhenPresentAndWhole) {
    CFG_clearProfile();
    EXPECT_EQ(CFG_loadProfile("QP_Profile.xml"), nullptr);
    qpt::writeFile(dir() + "QP_Profile.xml", "<?xml version=\"1.0\"?><p><version>3</version>"
                                             "<background_teq>bg.teq</background_teq><wnd_w>640</wnd_w>"
                                             "<height>480</height></p>");
    // Loading only parses; CFG_applyProfile transfers the values. The caller frees the document
    // before the checks, so QP_Profile must hold its own copies and not point into it.
    XDOC_Document *doc = CFG_loadProfile("QP_Profile.xml");
    ASSERT_NE(doc, nullptr);
    CFG_applyProfile(doc);
    XDOC_free(doc);
    EXPECT_EQ(QP_Profile.version, 3);
    EXPECT_STREQ(QP_Profile.background_teq, "bg.teq");
    EXPECT_EQ(QP_Profile.wnd_w, 640);
    EXPECT_EQ(QP_Profile.height, 480);
    EXPECT_EQ(QP_Profile.wnd_x, 0);

    qpt::writeFile(dir() + "QP_Profile.xml", "<?xml version=\"1.0\"?><p><version>3</version>");
    EXPECT_EQ(CFG_loadProfile("QP_Profile.xml"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir() + "QP_Profile.xml")); // only the settings file is moved aside
}

TEST_F(Settings, ListingShowsEveryKeyButNoSecret) {
    CFG_loadConfig();
    STR_copy(QP_Settings.proxy_pass, "proxySecret1", sizeof QP_Settings.proxy_pass);
    STR_copy(QP_Settings.http_pass, "httpSecret2", sizeof QP_Settings.http_pass);
    STR_copy(QP_Settings.ovt_pass, "ovtSecret3", sizeof QP_Settings.ovt_pass);
    STR_copy(QP_Settings.cookie, "SESSION=cookieSecret4", sizeof QP_Settings.cookie);
    STR_copy(QP_Settings.http_user, "operator", sizeof QP_Settings.http_user);
    std::string text;
    {
        qpt::LogCapture log(1);
        CFG_printSettings("/x/qplib.xml");
        text = log.text();
    }
    EXPECT_NE(text.find("\nConfiguration File: \"/x/qplib.xml\"\n\n"), std::string::npos);
    // The tab after the name keeps a key from being found as the beginning of a longer one.
    for (const CFG_Key &k : CFG_keyTable)
        EXPECT_NE(text.find(std::string("- ") + k.name + "\t"), std::string::npos) << k.name;
    // With tab stops every 8 columns the colons line up at column 24: the 7 characters up to kiosk
    // need three tabs, the 11 up to http_user two.
    EXPECT_NE(text.find("- kiosk\t\t\t: \"0\"\n"), std::string::npos);
    EXPECT_NE(text.find("- http_user\t\t: \"operator\"\n"), std::string::npos);
    EXPECT_NE(text.find("- http_pass\t\t: \"***\"\n"), std::string::npos);
    EXPECT_NE(text.find("- proxy_pass\t\t: \"***\"\n"), std::string::npos);
    EXPECT_NE(text.find("- ovt_pass\t\t: \"***\"\n"), std::string::npos);
    EXPECT_NE(text.find("- swipe_detection_delay_ms\t: \"150\"\n"), std::string::npos);
    for (const char *secret : {"proxySecret1", "httpSecret2", "ovtSecret3", "cookieSecret4"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // The file itself keeps them (it is owner-only).
    ASSERT_EQ(CFG_writeFile(), 1);
    EXPECT_EQ(savedText("http_pass"), "httpSecret2");
}

TEST_F(Settings, LoadSetsBackgroundColourAndDebugBox) {
    OEM_reset();
    ENG_registerBaseHooks(); // as the engine's start does: colour texts are the page engine's
    ASSERT_EQ(load(file(148, "  <debug_level>2</debug_level>\r\n  <bg_color>#FF8000</bg_color>\r\n")), 1);
    // debug_level 2 gives box level 1, where a debug_level of 1 leaves it at 0.
    EXPECT_EQ(OEM_debugBoxLevel(), 1u);
    EXPECT_EQ(CFG_backgroundColour(), 0x000080FFu);
    EXPECT_STREQ(QP_Settings.bg_color, "#FF8000");

    QP_Settings.mark = 0;
    ASSERT_EQ(load(file(148, "  <bg_color>no colour</bg_color>\r\n")), 1);
    EXPECT_STREQ(QP_Settings.bg_color, "");
    EXPECT_EQ(CFG_backgroundColour(), 0u);
    OEM_reset();
}
