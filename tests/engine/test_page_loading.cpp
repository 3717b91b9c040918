// Page loading: start pages and their parameters, TEQ pages by name and number, archives,
// style sheets, the project ini, and the failures the user and the host see.
#include "engine/page_loading.h"

#include "comm/html_list.h"
#include "comm/target.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/engine_flags.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "log_capture.h"
#include "page_builder.h"
#include "test_env.h"
#include "test_painter.h"
#include "zip_writer.h"
#include "values/containers.h"
#include "view_pages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qpt::PageBuilder;

// A page of n test painters (10 x 10 each, side by side).
std::string teqPage(int n) {
    const PageBuilder b = qpt::testPainterPage(n, 200, 100, 10, 0);
    return std::string(b.bytes().begin(), b.bytes().end());
}

std::string startPage(const std::string &params) {
    return "<html><body><applet code=\"torvaneVelk.class\" width=\"640\" height=\"480\">" + params +
           "</applet></body></html>";
}

std::string param(const std::string &name, const std::string &value) {
    return "<param name=\"" + name + "\" value=\"" + value + "\">";
}

std::string requested() {
    char name[VM_URL_SIZE];
    VM_copyPageName(name, sizeof name);
    return name;
}

std::string container(const char *name) {
    char out[256];
    return CO_readValue(name, out) ? out : "";
}

class PageLoading : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = qpt::testDir() + "/pl/";
        mkdir(dir_.c_str(), 0755);
        QP_Settings.debug_level = 0;
        QP_Settings.teq_cache = 0;
        QP_Settings.config_page[0] = 0;
        QP_Settings.scale_factor = 1.0f;
        qpt::resetViewManager();
        VM_setPageName("");
        VM_setPagePeriod(1000);
        ENG_flags = 0;
        TP_register();
        RA_purge(nullptr);
    }
    void TearDown() override { VM_closeDialogAny(); }

    std::string write(const std::string &name, const std::string &bytes) {
        std::string path = dir_ + name;
        EXPECT_TRUE(qpt::writeFile(path, bytes));
        return path;
    }

    std::string dir_;
};

// The road of a start page: its parameters are taken, the main TEQ page beside it is read, the
// engine state is 4, the page is the current page and the host learns the new view.
TEST_F(PageLoading, StartPageOpensItsMainPage) {
    write("Main.teq", teqPage(3));
    std::string start =
        write("Start.html", startPage(param("ProjectName", "Proj") + param("MainTEQName", "Main.teq") +
                                      param("Period", "200") + param("CGI_RELATIVTOROOT", "cgi")));
    VM_setPageName(start.c_str());
    EXPECT_EQ(loadHtmlFile(start.c_str()), 1);
    EXPECT_EQ(VM_getState(), 4);
    EXPECT_EQ(OB_getCount(), 3);
    EXPECT_EQ(ENG_getPageError(), VM_ERR_NONE);
    EXPECT_STREQ(VM_getMainTeqName(), "Main.teq");
    EXPECT_STREQ(VM_getCurrentTeqName(), "Main.teq");
    EXPECT_STREQ(VM_getCgiRoot(), "cgi/");
    EXPECT_EQ(VM_getPeriod(), 200u);
    EXPECT_EQ(container("@CURRENT_PAGE"), "Main.teq");
    EXPECT_EQ(container("@CURRENT_URL"), start);
    EXPECT_EQ(container("IsWebBrowser"), "0");
    EXPECT_EQ(container("uQuill.VERSION"), "148");
    EXPECT_FALSE(VM_isNewPageRequested()) << "the page was read at once";

    // A second page by name replaces the first; the last page is remembered.
    write("Second.teq", teqPage(1));
    VM_setPageName("Second");
    EXPECT_EQ(VM_loadPageByName(VM_REQ_PAGE), 1);
    EXPECT_EQ(OB_getCount(), 1);
    EXPECT_EQ(container("@CURRENT_PAGE"), "Second.teq");
    EXPECT_EQ(container("@LAST_PAGE"), "Main.teq");

    // A page number names a page of the project.
    write("Proj2.teq", teqPage(2));
    VM_setPageName("2");
    EXPECT_EQ(VM_loadPageByName(VM_REQ_PAGE), 1);
    EXPECT_EQ(container("@CURRENT_PAGE"), "Proj2.teq");
}

// "Period": text sets 1000 ms, an absent one keeps the period; page numbers: the project name
// and the number ("3" -> Proj3.teq, -1 -> Proj.teq); "MessageBox" empty disables the box.
TEST_F(PageLoading, ParametersAndPageNumbers) {
    write("Proj.teq", teqPage(1));
    write("Proj3.teq", teqPage(3));
    std::string a = write("a.htm", startPage(param("ProjectName", "Proj") + param("Period", "fast") +
                                             param("MessageBox", "") + param("FirstFileIndex", "0") +
                                             param("LastFileIndex", "0") + param("Main", "3")));
    VM_setPagePeriod(250);
    EXPECT_EQ(loadHtmlFile(a.c_str()), 1);
    EXPECT_EQ(VM_getPeriod(), 1000u);
    EXPECT_STREQ(VM_getMsgBoxPage(), "") << "an empty MessageBox disables the message box";
    EXPECT_EQ(container("@CURRENT_PAGE"), "Proj.teq") << "first = last index: the project page";
    EXPECT_EQ(OB_getCount(), 1);

    VM_setPageName("3");
    EXPECT_EQ(VM_loadPageByName(VM_REQ_PAGE), 1);
    EXPECT_EQ(container("@CURRENT_PAGE"), "Proj3.teq");
    EXPECT_EQ(OB_getCount(), 3);

    std::string b = write("b.htm", startPage(param("ProjectName", "Proj") + param("LastFileIndex", "4")));
    VM_setPagePeriod(250);
    EXPECT_EQ(loadHtmlFile(b.c_str()), 1);
    EXPECT_EQ(VM_getPeriod(), 250u) << "no Period: the period stays";
    EXPECT_STREQ(VM_getMsgBoxPage(), "MsgBox.teq");
    EXPECT_EQ(container("@CURRENT_PAGE"), "Proj0.teq") << "no Main: page 0";
}

// A missing page keeps the shown page asked for: the requested name returns to it.
TEST_F(PageLoading, MissingPageReturnsToTheShownPage) {
    write("Main.teq", teqPage(2));
    std::string start =
        write("s.htm", startPage(param("ProjectName", "P") + param("MainTEQName", "Main.teq")));
    ASSERT_EQ(loadHtmlFile(start.c_str()), 1);
    qpt::LogCapture log;
    VM_setPageName("Nowhere.teq");
    EXPECT_EQ(VM_loadPageByName(VM_REQ_PAGE), 0);
    EXPECT_EQ(requested(), "Main.teq");
    EXPECT_EQ(container("@CURRENT_PAGE"), "Main.teq");
    EXPECT_NE(log.text().find("File not found: Nowhere.teq"), std::string::npos);

    // Names that would only load a broken page are ignored.
    for (const char *name : {" x", "?", "...", "\tx"}) {
        VM_setPageName(name);
        EXPECT_EQ(VM_loadPageByName(VM_REQ_PAGE), 0) << name;
    }
    EXPECT_EQ(container("@CURRENT_PAGE"), "Main.teq");
}

// "LASTZIPINDEX" 1 extracts the archives "ZIPNAME0" and "ZIPNAME1"; their pages are read from
// the RAM disk.
TEST_F(PageLoading, ArchivesOfTheStartPage) {
    write("one.zip", qpt::zipOf({{"Zipped.teq", teqPage(2)}}));
    write("two.zip", qpt::zipOf({{"Other.teq", teqPage(1)}, {"lang.csv", "A;B\n"}}));
    std::string start =
        write("z.htm", startPage(param("ProjectName", "Z") + param("MainTEQName", "Zipped.teq") +
                                 param("LASTZIPINDEX", "1") + param("ZIPNAME0", "one.zip") +
                                 param("ZIPNAME1", "two.zip")));
    EXPECT_EQ(loadHtmlFile(start.c_str()), 1);
    // Both archives were extracted: a file of each is on the RAM disk.
    EXPECT_TRUE(RA_exists("Zipped.teq"));
    EXPECT_TRUE(RA_exists("Other.teq"));
    EXPECT_TRUE(RA_exists("lang.csv"));
    EXPECT_EQ(OB_getCount(), 2);
    const std::string bytes = qpt::zipOf({{"Ram.teq", teqPage(1)}});
    ASSERT_TRUE(qpt::writeRamFile("ram.zip", bytes.data(), bytes.size()));
    EXPECT_EQ(VM_loadZip("ram.zip"), 0) << "an archive on the RAM disk was dealt with already";
    EXPECT_FALSE(RA_exists("Ram.teq"));
    EXPECT_EQ(VM_loadZip("none.zip"), 0);
}

// An archive larger than the RAM disk: its error is shown, the start page's address stays the
// requested one, and no retry loads the main page's name as a start page.
TEST_F(PageLoading, ArchiveLargerThanTheRamDiskKeepsTheStartAddress) {
    RA_releaseForTest();
    QP_Settings.mem_ramdisk_kb = 64;
    RA_init();
    std::string big(256 * 1024, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char((i * 2654435761u) >> 13);
    write("big.zip", qpt::zipOf({{"Huge.bin", big}, {"Main.teq", teqPage(1)}}));
    write("Main.teq", teqPage(1));
    const std::string start = write("big.htm", startPage(param("ProjectName", "B") + param("MainTEQName", "Main.teq") +
                                                         param("LASTZIPINDEX", "0") + param("ZIPNAME0", "big.zip")));
    qpt::LogCapture log;
    VM_setPageName(start.c_str());
    VM_requestNewPage(VM_REQ_URL);
    VM_loadNewPage();
    EXPECT_NE(log.text().find("Archive \"big.zip\" does not fit the RAM disk"), std::string::npos) << log.text();
    EXPECT_EQ(requested(), start);
    EXPECT_FALSE(VM_isNewPageRequested()) << "no retry with the main page's name";
    EXPECT_NE(ENG_getPageError(), VM_ERR_NONE);
    RA_releaseForTest();
    QP_Settings.mem_ramdisk_kb = 0;
}

// Failures of the start page reach the host through the error code.
TEST_F(PageLoading, StartPageFailures) {
    struct Case {
        const char *name;
        std::string text; // empty: no file
        int32_t error;
    } cases[] = {
        {"noproject.htm", "<applet code=\"webvisu.class\" name=\"x\"></applet>", VM_ERR_INVALID},
        {"missing.htm", "", VM_ERR_NOT_FOUND},
    };
    for (const Case &c : cases) {
        std::string path = dir_ + c.name;
        if (!c.text.empty()) write(c.name, c.text);
        EXPECT_EQ(loadHtmlFile(path.c_str()), 0) << c.name;
        EXPECT_EQ(ENG_getPageError(), c.error) << c.name;
    }
    EXPECT_EQ(loadHtmlFile("Local/page.teq"), 0) << "no HTML page";
    EXPECT_EQ(ENG_getPageError(), VM_ERR_INVALID);
}

// A controller that nobody answers for: the port is refused, said so, and the address's password
// is never logged.
TEST_F(PageLoading, RemoteStartPageIsARefusedConnection) {
    qpt::LogCapture log;
    EXPECT_EQ(loadHtmlFile("http://op:hunter22@127.0.0.1:9/start.htm"), 0);
    EXPECT_EQ(ENG_getPageError(), VM_ERR_REFUSED);
    EXPECT_EQ(log.text().find("hunter22"), std::string::npos);
}

// Style sheets: comments and white space go; the filter of a "css_kwdropshadow" rule becomes
// the container named like the rule.
TEST_F(PageLoading, DropShadowRulesOfTheStyleSheet) {
    write("SC_Styles.css", "/* shadows */\n.other { filter: none; }\ncss_kwdropshadow1\n{\n  color: red;\n"
                           "  filter:   drop-shadow(2px\t2px 3px #000);  /* soft */\n}\n"
                           "css_kwdropshadow2 { color: blue; }\n");
    VM_resolvePagePath((dir_ + "x.htm").c_str(), 1);
    EXPECT_EQ(VM_loadCss("SC_Styles.css"), 0);
    EXPECT_EQ(container("css_kwdropshadow1"), "filter: drop-shadow(2px 2px 3px #000);");
    EXPECT_EQ(CO_find("css_kwdropshadow2"), nullptr) << "no filter, no container";
    EXPECT_EQ(VM_loadCss("missing.css"), -1);
}

// The project ini stays in the export folder and holds the address without its password.
TEST_F(PageLoading, ProjectIni) {
    std::string exportDir = dir_ + "export/";
    mkdir(exportDir.c_str(), 0755);
    STR_copy(QP_Settings.export_path, exportDir.c_str(), sizeof QP_Settings.export_path);
    VM_setPagePeriod(300);
    EXPECT_EQ(VM_writeProjectIni("http://op:hunter22@plc/start.htm", "start.ini", 320, 240), 1);
    std::string text = qpt::readFile(exportDir + "start.ini");
    EXPECT_EQ(text.find("hunter22"), std::string::npos);
    EXPECT_NE(text.find("#-- InitWebProject\n#-- http://plc/start.htm\n"), std::string::npos);
    EXPECT_NE(text.find("Period=300\n"), std::string::npos);
    EXPECT_NE(text.find("teqWidth=320\nteqHeight=240\n"), std::string::npos);
    for (const char *name : {"../evil.ini", "/tmp/evil.ini", "a/../../evil.ini", "..\\evil.ini"})
        EXPECT_EQ(VM_writeProjectIni("http://plc/", name, 1, 1), 0) << name;
    EXPECT_TRUE(qpt::readFile(dir_ + "evil.ini").empty());
}

TEST(PageLoadingNames, ImageFiles) {
    for (const char *name : {"a.gif", "b.JPG", "c.jpeg", "d.Bmp", "e.png"})
        EXPECT_EQ(VM_isImageFile(name), 1) << name;
    for (const char *name : {"a.svg", "png", "x.png/y", "a.teq", ""})
        EXPECT_EQ(VM_isImageFile(name), 0) << name;
}

} // namespace
