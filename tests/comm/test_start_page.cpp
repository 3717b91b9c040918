// Start-page analysis: page kinds, target detection, parameters, and hostile pages.
#include "codesys/cds3.h"
#include "comm/html_list.h"
#include "comm/opc_xml.h"
#include "comm/start_page.h"
#include "values/redundancy.h"
#include "comm/target.h"
#include "engine/engine_flags.h"
#include "engine/view_addresses.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Copies the page name out of the engine's buffer into a std::string, so tests can compare it by
// value after the local array is gone.
std::string pageName() {
    char name[VM_URL_SIZE];
    VM_copyPageName(name, sizeof name);
    return name;
}

// The analysis leaves its results in process-wide globals, so this runs around each fixture test
// and again between pages inside a test. TargetType 1 and VendorCode 0 are also what a page that
// selects no target must report: the "plain page" case expects exactly these.
void resetAll() {
    HL_reset();
    // Must follow HL_reset, which also takes the list out of use; while it is out of use HL_value
    // gives null even for stored names.
    HL_setInUse(1);
    TargetType = 1;
    VendorCode = 0;
    CodesysPageMode = 0;
    ENG_flags = 0;
    QP_Settings.http_version = 0;
    QP_Settings.teq_cache = 0;
    QP_Settings.mfc_http_en = 0;
    VM_resetUrlState();
    VM_setPageName("");
    // Taking the notice also clears it. One left pending by a refresh page would otherwise be
    // picked up by the next test that asks for a notice.
    char drop[VM_URL_SIZE];
    VM_takeUrlJumpNotice(drop, sizeof drop);
}

// The page in a heap block of exactly its size, without a terminator, so that a read past the
// end is caught by AddressSanitizer.
int analyse(const std::string &html) {
    // An empty page still gets a one-byte block, but the reader is told size 0. The block must
    // outlive the scan, since the reader works on this memory, and it is freed only on return.
    std::unique_ptr<char[]> block(new char[html.size() ? html.size() : 1]);
    std::memcpy(block.get(), html.data(), html.size());
    SP_Reader r;
    SP_openMemory(&r, block.get(), html.size());
    return SP_analyseReader(&r);
}

class StartPage : public ::testing::Test {
  protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
};

// One page and the state expected after its scan. The results used here are 1 for an accepted
// start page, -6 for a page that is none or lacks a needed item, and 301 for a refresh.
struct PageCase {
    const char *what;
    std::string html;
    int result, type, vendor, codesysMode;
    std::vector<std::pair<const char *, const char *>> params; // value null: must be absent
    // Leaving these out still checks something, because 0 is then expected. The "CODESYS V2
    // applet" page carries WIDTH="640" and must report 0, and a width of "100%" must give 0 while
    // its height of 480 is kept.
    int width = 0, height = 0;
};

// An applet that exists only as document.write text, with script variables as its parameter
// values. The real values come from the onload call: show('PLC_1', 'Visu2') gives the PLC name
// first and the start view second, so MainTEQName becomes "Visu2.teq".
const std::string kV2Script =
    "<html><head><script>\n"
    "document.write(\"<applet code=\\\"webvisu.WebVisu\\\" name=\\\"WebVisu\\\" id=\\\"webvisu\\\">\");\n"
    "document.write(\"<param name=\\\"STARTVISU\\\" value=\\\"\" + startVisu + \"\\\">\");\n"
    "document.write(\"<param name=\\\"PLC\\\" value=\\\"\" + plc + \"\\\">\");\n"
    "document.write(\"</applet>\");\n"
    "</script></head><body onload=\"show('PLC_1', 'Visu2')\"></body></html>";

// CODESYS V2 start views gain ".teq" ("PLC_VISU" becomes "PLC_VISU.teq") while V3 names stay as
// they are. Cut-off pages keep what was read so far: an unterminated ProjectName value still
// counts, and an unterminated applet name still sets vendor 101 although the result is -6. The
// zero-byte page needs its explicit length of 33, which is 32 characters plus the literal's own
// terminator, or the string would end at the first zero.
std::vector<PageCase> pageCases() {
    return {
        {"own applet",
         "<html><body><applet code=\"torvaneVelk.class\" width=\"800\" height=\"600\">"
         "<param name=\"ProjectName\" value=\"P1\"><param name=\"MainTEQName\" value=\"Main.teq\">"
         "<param name=\"TEQ0NAME\" value=\"x.teq\"><param name=\"Period\" "
         "value=\"250\"></applet></body></html>",
         1,
         1,
         101,
         0,
         {{"ProjectName", "P1"}, {"MainTEQName", "Main.teq"}, {"Period", "250"}, {"TEQ0NAME", nullptr}},
         800,
         600},
        {"no ProjectName",
         "<applet code=\"torvaneVelk.class\"><param name=\"Period\" value=\"1\"></applet>",
         -6,
         1,
         101,
         0,
         {}},
        {"digit after torvane",
         "<applet code=\"torvane3.class\"><param name=\"ProjectName\" value=\"P\"></applet>",
         1,
         1,
         100,
         0,
         {}},
        {"vendor names are case-sensitive",
         "<APPLET CODE=\"TORVANEWago.class\"><PARAM NAME=\"ProjectName\" VALUE=\"P\"></APPLET>",
         1,
         5,
         106,
         0,
         {}},
        {"lower-case vendor",
         "<applet code=\"torvanewago.class\"><param name=\"ProjectName\" value=\"P\">",
         1,
         1,
         0,
         0,
         {}},
        {"PLC value page",
         "<applet code=\"torvaneP1.class\"><param name=\"ProjectName\" value=\"P\">",
         1,
         12,
         110,
         0,
         {}},
        {"TargetTypeNr 120",
         "<applet code=\"torvane.class\"><param name=\"ProjectName\" value=\"P\">"
         "<param name=\"TargetTypeNr\" value=\"120\">",
         1,
         20,
         120,
         0,
         {}},
        {"unquoted attributes, percent width",
         "<applet code=torvaneSimatic.class width=100% height=480><param name=ProjectName value=P2>",
         1,
         7,
         107,
         0,
         {{"ProjectName", "P2"}},
         0,
         480},
        {"CODESYS V2 applet",
         "<APPLET CODE=\"webvisu.WebVisu\" NAME=\"WebVisu\" ID=\"webvisu\" WIDTH=\"640\">"
         "<PARAM NAME=\"STARTVISU\" VALUE=\"PLC_VISU\"><PARAM NAME=\"UPDATETIME\" VALUE=\"100\">"
         "<PARAM NAME=\"USECURRENTVISU\" VALUE=\"true\"><PARAM NAME=\"FORCEDLOAD\" VALUE=\"A, B\"></APPLET>",
         1,
         11,
         100,
         2,
         {{"MainTEQName", "PLC_VISU.teq"},
          {"Period", "100"},
          {"ProjectName", "CoDeSys"},
          {"MessageBox", "MsgBox.teq"},
          {"FORCEDLOAD", "A, B"}}},
        {"CODESYS V2 over OPC XML-DA",
         "<applet code=\"webvisu.class\" name=\"webvisu\"><param name=\"STARTVISU\" value=\"V\">"
         "<param name=\"OPC\" value=\"opc.host:8080\"></applet>",
         1,
         3,
         100,
         2,
         {{"MainTEQName", "V.teq"}}},
        {"CODESYS V2 without a start view",
         "<applet code=\"webvisu.class\" name=\"webvisu\"></applet>",
         -6,
         11,
         100,
         2,
         {}},
        {"CODESYS V2 set by script", kV2Script, 1, 11, 100, 2, {{"MainTEQName", "Visu2.teq"}}},
        {"CODESYS V3 applet",
         "<applet code=\"webvisu.class\" name=\"WebVisuAppletV3\"><param name=\"STARTVISU\" value=\"Visu\">"
         "<param name=\"updaterate\" value=\"200\"><param name=\"bestfit\" value=\"true\"></applet>",
         1,
         13,
         100,
         3,
         {{"MainTEQName", "Visu"}, {"Period", "200"}, {"BESTFIT", "true"}, {"ProjectName", "CoDeSysV3"}}},
        // Without its "webvisu_js.cfg.json" (or "<page>.cfg.json") no visualisation is named.
        {"CODESYS V3 HTML5 without its configuration",
         "<html><head><script src=\"webvisu.js\"></script></head><body><canvas width=\"1024\" "
         "height=\"768\">",
         -6,
         13,
         100,
         3,
         {{"encodeSpecialChar", "on"}, {"ProjectName", "CoDeSysV3"}},
         1024,
         768},
        {"other applet",
         "<applet code=\"Clock.class\"><param name=\"ProjectName\" value=\"P\">",
         -6,
         1,
         0,
         0,
         {}},
        {"applet without code",
         "<applet width=\"3\"><param name=\"code=\" value=\"torvane\">",
         -6,
         1,
         0,
         0,
         {}},
        {"plain page", "<html><body><p>Hello</p></body></html>", -6, 1, 0, 0, {}},
        {"empty", "", -6, 1, 0, 0, {}},
        // Hostile pages: nothing may be read past the end.
        {"unterminated applet", "<applet code=\"torvaneVelk", -6, 1, 101, 0, {}},
        {"applet at the end", "<applet", -6, 1, 0, 0, {}},
        {"unterminated value",
         "<applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"P1",
         1,
         1,
         101,
         0,
         {{"ProjectName", "P1"}}},
        {"unterminated backslash token", "<applet code=\\\"torvaneVelk.class", -6, 1, 101, 0, {}},
        {"unterminated refresh", "<meta http-equiv=\"refresh\" content=\"0; url=", 301, 1, 0, 0, {}},
        {"unterminated form", "<form action=\"login.cgi\" method=", -6, 1, 0, 0, {}},
        {"noise with zero bytes", std::string("<app\0let code=\"torvane\0\">\0<form ", 33), -6, 1, 0, 0, {}},
    };
}

} // namespace

TEST_F(StartPage, PageKinds) {
    for (const PageCase &c : pageCases()) {
        SCOPED_TRACE(c.what);
        // Parameters, target and vendor of the previous page would otherwise remain and could
        // satisfy this page's checks.
        resetAll();
        EXPECT_EQ(analyse(c.html), c.result);
        EXPECT_EQ(TargetType, c.type);
        EXPECT_EQ(VendorCode, c.vendor);
        EXPECT_EQ(CodesysPageMode, c.codesysMode);
        EXPECT_EQ(SP_appletWidth(), c.width);
        EXPECT_EQ(SP_appletHeight(), c.height);
        for (const auto &[name, value] : c.params) {
            // HL_value gives null for a name that is not in the list, so a null expectation proves
            // the scan dropped the parameter, as it must for TEQ0NAME in the first case.
            if (value)
                EXPECT_STREQ(HL_value(name), value) << name;
            else
                EXPECT_EQ(HL_value(name), nullptr) << name;
        }
    }
}

// "cds.enabled=0" in the OEM file: no page of a CODESYS visualisation counts as a start page, and
// none of them chooses its protocol; the own applet pages still do.
TEST_F(StartPage, CodesysPagesAreNoStartPagesWithCodesysSupportOff) {
    // Set before OEM_readSettings so that it finds the file written to this directory; its result
    // of 1 confirms the settings were read.
    SYS_setWorkingDir(qpt::testDir().c_str());
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/uQuill.oem", "cds.enabled=0\n"));
    ASSERT_EQ(OEM_readSettings(), 1);
    // The last page uses the own applet's name prefix, yet it is refused like the others because
    // the rest of the name marks a converted CODESYS V2 visualisation.
    const std::pair<const char *, const char *> pages[] = {
        {"CODESYS V2 applet",
         "<applet code=\"webvisu.class\" name=\"webvisu\"><param name=\"STARTVISU\" value=\"V\">"},
        {"CODESYS V3 applet",
         "<applet code=\"webvisu.class\" name=\"WebVisuAppletV3\"><param name=\"STARTVISU\" value=\"V\">"},
        {"CODESYS V3 HTML5",
         "<html><head><script src=\"webvisu.js\"></script></head><body><canvas width=\"10\">"},
        {"own applet of a converted CODESYS V2 visualisation",
         "<applet code=\"torvaneCoDeSysV2_Plant.class\"><param name=\"ProjectName\" value=\"P\">"},
    };
    for (const auto &[what, html] : pages) {
        SCOPED_TRACE(what);
        // Clears only the page state. The OEM setting survives it, which the loop and the accepted
        // own applet page after it both rely on.
        resetAll();
        EXPECT_EQ(analyse(html), -6);
        EXPECT_EQ(CodesysPageMode, 0);
        EXPECT_EQ(TargetType, 1);
        // Holds for the last page too, although that page does carry a ProjectName: a refused page
        // leaves no parameter behind.
        EXPECT_EQ(HL_value("ProjectName"), nullptr);
    }
    resetAll();
    EXPECT_EQ(analyse("<applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"P\">"), 1);
    // The switch outlives resetAll, so both the file and the loaded settings have to go. Otherwise
    // later tests in this process would see their CODESYS pages refused with -6.
    std::remove((qpt::testDir() + "/uQuill.oem").c_str());
    OEM_reset();
}

TEST_F(StartPage, TargetDetails) {
    analyse("<applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"P\">");
    // The name is stored without ".class".
    EXPECT_STREQ(SP_appletName(), "torvaneVelk");
    resetAll();
    analyse("<applet code=\"torvaneP1.class\"><param name=\"ProjectName\" value=\"P\">"
            "<param name=\"TargetPPOPrefix\" value=\"a_very_long_prefix_of_more_than_twenty\">");
    EXPECT_EQ(QP_Settings.http_version, 1);
    // The prefix is cut to its first 19 characters, "a_very_long_prefix_", and the page is still
    // analysed.
    EXPECT_STREQ(TGT_addressPrefix(), "a_very_long_prefix_");
    resetAll();
    analyse("<applet code=\"webvisu.class\" name=\"webvisu\"><param name=\"STARTVISU\" value=\"V\">"
            "<param name=\"OPC\" value=\"opc.host:8080\"><param name=\"PLC\" value=\"PLC_PRG\">"
            "<param name=\"WRITEACCESSLOCK\" value=\"TRUE\"><param name=\"OLDSPACEMASK\" value=\"false\">");
    EXPECT_STREQ(SP_opcServer(), "opc.host:8080");
    EXPECT_STREQ(SP_plcName(), "PLC_PRG");
    // The page sets one option to TRUE and another to false, and exactly one bit is expected in
    // the result.
    EXPECT_EQ(SP_codesysOptions(), 32);
    EXPECT_EQ(QP_Settings.mfc_http_en, 3); // OPC XML-DA targets take the platform HTTP path
    EXPECT_EQ(QP_Settings.teq_cache, 1);
    EXPECT_EQ(QP_Settings.warn_btn.second, 10);
    resetAll();
    analyse(kV2Script);
    EXPECT_STREQ(SP_plcName(), "PLC_1");
    // A scripted OPC address whose variable name a blank breaks is still the script's: what
    // follows the name is the server.
    resetAll();
    analyse("<html><head><script>\n"
            "document.write(\"<applet code=\\\"webvisu.WebVisu\\\" name=\\\"WebVisu\\\">\");\n"
            "document.write(\"<param name=\\\"STARTVISU\\\" value=\\\"V\\\">\");\n"
            "document.write(\"<param name=\\\"OPC\\\" value=\\\"https://\" + add ress + \"/opc\\\">\");\n"
            "</script></head></html>");
    EXPECT_STREQ(SP_opcServer(), "/opc");
}

TEST_F(StartPage, StartVisuFromQuery) {
    // The page name must be set before the scan. STARTVISU holds only the script text ' + query +
    // ', so the view is taken from the query of this URL: "?MAIN" gives "MAIN", and the V2 suffix
    // makes it "MAIN.teq".
    VM_setPageName("http://h/webvisu.htm?MAIN");
    EXPECT_EQ(analyse("<applet code=\"webvisu.class\" name=\"webvisu\">"
                      "<param name=\"STARTVISU\" value=\"' + query + '\"></applet>"),
              1);
    EXPECT_STREQ(HL_value("MainTEQName"), "MAIN.teq");
}

TEST_F(StartPage, RedundantPair) {
    // The variable names share one parameter, split at "|" with the unit letter in front:
    // "A:.stateA|B:.stateB" gives ".stateA" for unit 0 and ".stateB" for unit 1.
    const std::string page =
        "<applet code=\"webvisu.class\" name=\"webvisu\"><param name=\"STARTVISU\" value=\"V\">"
        "<param name=\"REDUNDANTSYSTEMSSYSTEMA\" value=\"http://10.0.0.1/plc/webvisu.htm\">"
        "<param name=\"REDUNDANTSYSTEMSSYSTEMB\" value=\"https://10.0.0.2:81/webvisu.htm\">"
        "<param name=\"REDUNDANTSYSTEMSVARIABLENAMES\" value=\"A:.stateA|B:.stateB\"></applet>";
    EXPECT_EQ(analyse(page), 1);
    EXPECT_EQ(SP_isRedundant(), 1);
    EXPECT_STREQ(RED_unit(0)->url, "http://10.0.0.1/plc/webvisu.htm");
    EXPECT_STREQ(RED_unit(1)->url, "https://10.0.0.2:81/webvisu.htm");
    EXPECT_STREQ(SP_redundancyVarName(0), ".stateA");
    EXPECT_STREQ(SP_redundancyVarName(1), ".stateB");

    // Three of the four items: no pair.
    resetAll();
    std::string partial = page;
    // Both words have 13 letters, so only the parameter's name changes. It is then no longer
    // recognised, while the two URLs stay valid in the page.
    partial.replace(partial.find("VARIABLENAMES"), 13, "VARIABLEXAMES");
    // A non-zero mask is planted first, so the 0 expected below shows that the scan clears it.
    SP_setRedundancyFailMask(3);
    EXPECT_EQ(analyse(partial), 1);
    EXPECT_EQ(SP_isRedundant(), 0);
    EXPECT_EQ(SP_redundancyFailMask(), 0);
    // Both addresses are in the page, but an incomplete pair must not leave one of them in the
    // units.
    EXPECT_STREQ(RED_unit(0)->url, "");
}

// A refresh opens its URL; the host is asked first unless it set the URL itself.
TEST_F(StartPage, MetaRefreshOpensUrl) {
    EXPECT_EQ(analyse("<meta http-equiv=\"Refresh\" content=\"0; url=start/index.htm\">"), 301);
    char notice[VM_URL_SIZE];
    // Without VM_markHostUrl the refresh is only announced: the URL waits in the notice exactly as
    // the page wrote it.
    ASSERT_EQ(VM_takeUrlJumpNotice(notice, sizeof notice), 1);
    EXPECT_STREQ(notice, "start/index.htm");

    // From a web server: a root-relative URL is relative to the server's root.
    char path[VM_URL_SIZE];
    // (The target host is resolved when it is set: a name that resolves here.)
    VM_parseUrl("http://localhost/hmi/index.htm", path, sizeof path);
    // Marks the current URL as set by the host, so the next refresh is carried out without asking.
    VM_markHostUrl();
    EXPECT_EQ(analyse("<meta http-equiv=\"refresh\" content=\"1;URL=//root/start.htm\">"), 301);
    EXPECT_EQ(pageName(), "http://localhost/root/start.htm");
    EXPECT_EQ(VM_takeNewPageMode(), VM_REQ_URL);
}

// A login page needs both the login.cgi action and an input named "pwd". The second form lacks the
// input and the third has another action, so both give -6. The name decides and not
// type="password", as HugeValues gets 10401 from an input without a type.
TEST_F(StartPage, LoginForm) {
    EXPECT_EQ(analyse("<form action=\"login.cgi\" method=\"post\" accept-charset=\"utf-8\">"
                      "<input type=\"text\" name=\"user\"><input type=\"password\" name=\"pwd\"></form>"),
              10401);
    EXPECT_EQ(analyse("<form action=\"login.cgi\" method=\"post\"><input name=\"user\"></form>"), -6);
    EXPECT_EQ(analyse("<form action=\"search.cgi\"><input name=\"pwd\"></form>"), -6);
}

// Huge attribute values and names are cut to their buffers; the scan goes on after them.
TEST_F(StartPage, HugeValues) {
    // 1 << 20 is 1,048,576 characters, used as a width, as a parameter name and as a value. The
    // oversized name must not stop the ProjectName behind it from being found.
    std::string big(1 << 20, 'x');
    EXPECT_EQ(analyse("<applet code=\"torvaneVelk.class\" width=\"" + big + "\"><param name=\"" + big +
                      "\" value=\"1\"><param name=\"ProjectName\" value=\"" + big + "\">"),
              1);
    ASSERT_NE(HL_value("ProjectName"), nullptr);
    // Cut to 1023 characters, not rejected, so the page still counts as a start page.
    EXPECT_EQ(std::strlen(HL_value("ProjectName")), 1023u);

    resetAll();
    EXPECT_EQ(analyse("<applet code=\"torvane" + big + "\">"), -6);
    // The stored name is "torvane" and 56 of the x characters, 7 + 56 = 63. The -6 above comes
    // from the missing ProjectName, not from the length.
    EXPECT_EQ(std::strlen(SP_appletName()), 63u);

    resetAll();
    std::string inputs = "<form action=\"login.cgi\">";
    // The one deciding input follows 20000 others and is itself cut off by the end of the page; it
    // must still be found.
    for (int i = 0; i < 20000; i++)
        inputs += "<input name=\"f\">";
    EXPECT_EQ(analyse(inputs + "<input name=\"pwd"), 10401);
    EXPECT_EQ(analyse("<meta http-equiv=\"refresh\" content=\"0; url=" + big), 301);
}

// Rules the cases fix: a token opened by a quote or by backslash-quote runs to the same delimiter
// and may hold blanks, '>' is a token of its own even without blanks around it, single quotes are
// ordinary characters, and the end of the text gives an empty token.
TEST(StartPageScanner, Tokens) {
    struct Case {
        const char *text;
        // Buffer size passed to the reader, terminator included; it must not exceed the 64 bytes
        // of buf. With 4, "abcdef" is stored as "abc" and the rest of the word is skipped, so the
        // next token is "ghi" and not "def".
        int size;
        std::vector<const char *> tokens;
    } cases[] = {
        {"  \"a b\" x", 64, {"a b", "x"}},
        {"\\\"a\\b\\\" c", 64, {"a\\b", "c"}},
        {"abc>def", 64, {"abc", ">", "def"}},
        {"<x", 64, {"<", "x"}},
        {"abcdef ghi", 4, {"abc", "ghi"}},
        {"\"open", 64, {"open", ""}},
        {"'single' quotes", 64, {"'single'", "quotes"}},
        {"", 64, {""}},
    };
    for (const Case &c : cases) {
        SP_Reader r;
        SP_openMemory(&r, c.text, std::strlen(c.text));
        for (const char *want : c.tokens) {
            char buf[64];
            int n = SP_readToken(&r, buf, c.size);
            EXPECT_STREQ(buf, want) << c.text;
            // The return value is the stored length after any cut, so it is 3 for "abcdef" and 0
            // at the end of the text.
            EXPECT_EQ(n, int(std::strlen(want)));
        }
    }
}

// The calls share one reader, and each goes on where the last one stopped, so their order matters.
// Matching ignores case: "<applet" finds "<APPLET".
TEST(StartPageScanner, Keywords) {
    const char *text = "<<APPLET code=1 nname=2>x";
    SP_Reader r;
    SP_openMemory(&r, text, std::strlen(text));
    EXPECT_EQ(SP_findKeyword(&r, "<applet"), 1); // found after a partial match
    EXPECT_EQ(SP_findKeywordBefore(&r, "name=", '>'), 1);
    // -1 means the stop character came first. The search consumes that '>', which is why the next
    // character read is 'x'. A search that runs into the end of the text gives 0 instead.
    EXPECT_EQ(SP_findKeywordBefore(&r, "value=", '>'), -1);
    EXPECT_EQ(SP_getc(&r), 'x');
    EXPECT_EQ(SP_findKeyword(&r, "x"), 0);

    const char *two = "aaab <form <meta";
    SP_openMemory(&r, two, std::strlen(two));
    // The result is the 1-based position of the keyword found, with null for unused places. In
    // "aaab" the third 'a' breaks the match of "aab" but still leaves "aa" matched; a search that
    // started again from nothing there would miss it.
    EXPECT_EQ(SP_findFirstOf(&r, "<meta", "aab", nullptr, nullptr), 2);
    EXPECT_EQ(SP_findFirstOf(&r, "<meta", "<form", nullptr, nullptr), 2);
    EXPECT_EQ(SP_findFirstOf(&r, "<meta", "<form", nullptr, nullptr), 1);
}

TEST(StartPageScanner, GenerateTimestamp) {
    const char *text = "<param name=\"generate_timestamp\" value=\"5F3a\">";
    SP_Reader r;
    SP_openMemory(&r, text, std::strlen(text));
    // The value is read as hexadecimal in either case: "5F3a" is 0x5f3a, 24378.
    EXPECT_EQ(SP_readGenerateTimestampFrom(&r), 0x5f3au);
    // 20 is the exact length of this text without its terminator. No matching parameter gives 0.
    SP_openMemory(&r, "<param name=\"other\">", 20);
    EXPECT_EQ(SP_readGenerateTimestampFrom(&r), 0u);

    std::string path = qpt::testDir() + "/stamp.htm";
    ASSERT_TRUE(qpt::writeFile(path, text));
    EXPECT_EQ(SP_readGenerateTimestamp(path.c_str()), 0x5f3au);
}

// Only the path decides: ".teq" after '?' or '#' is ignored, the dot in the directory "v1.2" is no
// extension, and a web address without a file name counts as a page. A local name needs a page
// extension, so "Local/page" is no link.
TEST(StartPageScanner, PageLinks) {
    ENG_flags = 0;
    struct Case {
        const char *url;
        int link;
    } cases[] = {
        {"http://h/dir/", 1},           {"http://h/a.teq", 0},     {"http://h", 1},
        {"https://h/x.HTM?a=b.teq", 1}, {"http://h/v1.2/dir/", 1}, {"http://h/a.html#x.teq", 1},
        {"Local/Start.html", 1},        {"Local/page", 0},         {"vnc://h", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SP_isPageLink(c.url), c.link) << c.url;
    // The same address gave 0 in the table above; only this flag makes it a link, so the flags are
    // cleared both before and after.
    ENG_setFlag(ENG_FLAG_VNC_ALLOWED, true);
    EXPECT_EQ(SP_isPageLink("vnc://h"), 1);
    ENG_flags = 0;
}

// Runs outside the StartPage fixture, so it has to call resetAll itself at both ends.
TEST(StartPageFile, LocalFile) {
    resetAll();
    std::string path = qpt::testDir() + "/start.htm";
    ASSERT_TRUE(qpt::writeFile(
        path, "<applet code=\"torvaneBeckhoff.class\"><param name=\"ProjectName\" value=\"B\">"));
    EXPECT_EQ(SP_analyseStartPage(path.c_str()), 1);
    EXPECT_EQ(TargetType, 3);
    EXPECT_EQ(VendorCode, 103);
    // -1 means the page could not be read, as opposed to -6 for a page that was read but is no
    // start page.
    EXPECT_EQ(SP_analyseStartPage((qpt::testDir() + "/missing.htm").c_str()), -1);

    // The list is off during the scan and on afterwards.
    EXPECT_EQ(SP_analyseStartPageNoList(path.c_str()), 1);
    EXPECT_STREQ(HL_value("ProjectName"), "B");
    resetAll();
}

// Pages are read through the stream layer: a page in UTF-16 with its byte-order mark, a page
// held on the RAM disk, and a controller's address (no HTTP client yet: a failed connection,
// never a local file of that name).
TEST(StartPageFile, StreamSources) {
    resetAll();
    // '~' stands for U+00FC in the UTF-16 little-endian text.
    std::string text = "<applet code=\"torvaneVelk.class\"><param name=\"ProjectName\" value=\"Pr~f\">";
    std::string utf16 = "\xff\xfe";
    for (char c : text) {
        // Each character becomes a low byte followed by a zero high byte, so the page is full of
        // zero bytes and can be read only if the byte-order mark is honoured.
        utf16 += c == '~' ? '\xfc' : c;
        utf16 += '\0';
    }
    std::string path = qpt::testDir() + "/wide.htm";
    ASSERT_TRUE(qpt::writeFile(path, utf16));
    EXPECT_EQ(SP_analyseStartPage(path.c_str()), 1);
    // U+00FC arrives in the list as UTF-8, the bytes C3 BC. The literal is split because "\xbcf"
    // would be read as a single hex escape.
    EXPECT_STREQ(HL_value("ProjectName"), "Pr\xc3\xbc" "f");
    EXPECT_EQ(VendorCode, 101);

    resetAll();
    int h = RA_open("RA://ram.htm", "wb");
    ASSERT_GT(h, 0);
    RA_puts("<applet code=\"torvaneWago.class\"><param name=\"ProjectName\" value=\"R\">", h);
    // The file is complete and closed before the analysis opens it by name.
    RA_close(h);
    EXPECT_EQ(SP_analyseStartPage("RA://ram.htm"), 1);
    EXPECT_EQ(TargetType, 5);
    EXPECT_EQ(SP_connectionFailed(), 0);

    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/http:", "x")); // no file may stand in for a URL
    EXPECT_EQ(SP_analyseStartPage("http://127.0.0.1:9/start.htm"), -1);
    // The result -1 is the same for a failed connection and a missing local file; only this flag
    // tells them apart. The missing file below must also clear it again.
    EXPECT_EQ(SP_connectionFailed(), 1);
    EXPECT_EQ(SP_analyseStartPage((qpt::testDir() + "/none.htm").c_str()), -1);
    EXPECT_EQ(SP_connectionFailed(), 0);
    resetAll();
}

TEST(HtmlList, AddFindReset) {
    HL_reset();
    // An empty name is ignored but gives the same 0 as a successful add, so the result does not
    // tell whether anything was stored.
    EXPECT_EQ(HL_add("", "x"), 0);
    EXPECT_EQ(HL_value("a"), nullptr);
    EXPECT_EQ(HL_add("a", "1"), 0);
    EXPECT_EQ(HL_add("a", "2"), 0); // a present name takes the new value
    EXPECT_STREQ(HL_value("a"), "2");
    // Names are compared with case, unlike the keywords of the page scanner.
    EXPECT_EQ(HL_value("A"), nullptr);
    char out[HL_VALUE_SIZE];
    // An unknown name is copied to the output unchanged with result 0, so the caller can use the
    // output either way. The buffer has to hold a full list value.
    EXPECT_EQ(HL_mapName("missing", out), 0);
    EXPECT_STREQ(out, "missing");
    EXPECT_EQ(HL_mapName("a", out), 1);
    EXPECT_STREQ(out, "2");
    // Switching the list off only hides its entries; they are back once it is on again. HL_reset,
    // in contrast, drops them and leaves the list off.
    HL_setInUse(0);
    EXPECT_EQ(HL_value("a"), nullptr);
    HL_setInUse(1);
    EXPECT_STREQ(HL_value("a"), "2");
    HL_reset();
    EXPECT_EQ(HL_value("a"), nullptr);
    EXPECT_EQ(HL_isInUse(), 0);

    // The form is "TEQ", at least one digit, then "NAME" with nothing after it.
    EXPECT_EQ(SP_isTeqNameParam("TEQ12NAME"), 1);
    EXPECT_EQ(SP_isTeqNameParam("TEQNAME"), 0);
    EXPECT_EQ(SP_isTeqNameParam("TEQ1NAMES"), 0);
}

// A vendor of -1 in the table means the name must leave VendorCode as it was, because the loop
// presets it to -1. Case matters: "vnc" selects type 14, while "VNCx" falls back to type 1.
TEST(Target, SelectByService) {
    struct Case {
        const char *name;
        int type, vendor;
    } cases[] = {
        {"torvaneVelk", 1, 101},
        {"torvaneQZ4_x", 1, 117},
        {"torvaneWebFactory", 2, 102},
        {"torvaneBeckhoff", 3, 103},
        {"torvaneWago", 5, 106},
        {"torvaneSimatic", 7, 107},
        {"torvaneTBox", 8, 108},
        {"torvaneCarrowe", 1, 109},
        {"torvaneP7", 12, 110},
        {"torvaneSamson", 1, 105},
        {"torvaneSelectron", 1, 104},
        {"torvane9", 1, 100},
        {"torvaneOther", 1, -1},
        {"webvisuappletV3", 13, 100},
        {"WebVisu.js", 13, 100},
        {"webvisu", 11, 100},
        {"vnc", 14, 100},
        {"VNCx", 1, 100},
        {"WEBPLC", 1, 100},
        {"torvaneCoDeSysV2_x", 11, -1},
    };
    for (const Case &c : cases) {
        VendorCode = -1;
        // 0 is a type no row expects, so each row shows that the call really sets the type. The
        // CGI extension is preset to 1 for the same reason and must come back as 0.
        TargetType = 0;
        TGT_setCgiExtension(1);
        TGT_selectByService(c.name);
        EXPECT_EQ(TargetType, c.type) << c.name;
        EXPECT_EQ(VendorCode, c.vendor) << c.name;
        EXPECT_EQ(TGT_cgiExtension(), 0);
    }
    // Puts back the values resetAll uses, since this test runs without the fixture that would do
    // it.
    CodesysPageMode = 0;
    TargetType = 1;
    VendorCode = 0;
}
