// URL texts, view addresses, page requests and the URL history.
#include "engine/engine_flags.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "log_capture.h"
#include "values/containers.h"
#include "view_pages.h"

#include "name_resolver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every test starts from no target, no request, no history and no flags.
class Addresses : public ::testing::Test {
  protected:
    // The engine keeps this state in globals, so it is cleared before each test.
    // VM_takeNewPageMode and VM_takeUrlJumpNotice are called only because taking a value empties
    // it; what they return is dropped.
    void SetUp() override {
        qpt::useDocumentationResolver(); // target hosts resolve without a name server
        ENG_flags = 0;
        VM_resetUrlState();
        VM_forgetUrlCredentials();
        VM_setPageName("");
        VM_clearNewPageFlag();
        VM_takeNewPageMode();
        char drop[VM_URL_SIZE];
        VM_takeUrlJumpNotice(drop, sizeof drop);
        QP_Settings.config_page[0] = 0;
    }
    // Clearing afterwards too keeps flags or a config_page set by a test, as HistoryAndBack does,
    // from reaching other fixtures in the same process.
    void TearDown() override { SetUp(); }
};

// The input is copied because URL_collapseDotDot is handed a writable buffer. strcpy has no bound,
// so inputs must stay below 256 bytes.
std::string collapse(const char *in) {
    char buf[256];
    std::strcpy(buf, in);
    return URL_collapseDotDot(buf);
}

// size is what URL_percentEncode is told, not the real size of buf, so it must not exceed 256.
std::string encode(const char *in, int encodeSpace, int size = 256) {
    char buf[256];
    URL_percentEncode(buf, size, in, encodeSpace);
    return buf;
}

} // namespace

// Each "../" takes the segment before it along: "a/b/c/../../d" loses "c/../", then "b/../", and
// leaves "a/d".
TEST(Urls, CollapseDotDot) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"a/b/../c.htm", "a/c.htm"},
        {"a/b/c/../../d", "a/d"},
        {"a/../../b", "../b"}, // above the root: the "../" it cannot remove stays
        {"../../b", "../../b"},
        {"../a/../b", "../b"},
        {"a../b/../c", "a../c"}, // only whole segments count
        {"a/..", "a/.."},        // no "../"
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(collapse(c.in), c.out) << c.in;
}

TEST(Urls, PercentEncode) {
    EXPECT_EQ(encode("a b&c", 0), "a+b%26c");
    EXPECT_EQ(encode("a b&c", 1), "a%20b%26c");
    // A literal '+' must be escaped because an encoded space may itself be '+'. Hex digits come
    // out in lower case.
    EXPECT_EQ(encode("%\"#&'+=?\\;<>`{|}", 0), "%25%22%23%26%27%2b%3d%3f%5c%3b%3c%3e%60%7b%7c%7d");
    EXPECT_EQ(encode("x\x01\x1f\x7fy", 0), "x%01%1f%7fy");
    EXPECT_EQ(encode("dir/page.teq:\xc3\xa4", 0), "dir/page.teq:\xc3\xa4"); // '/', ':' and UTF-8 stay
    // Measuring, and a cut never leaves half an escape.
    EXPECT_EQ(URL_percentEncode(nullptr, 0, "a&b", 0), 5);
    char small[5];
    // The return value is the full length needed, 7 for "ab%26cd", even when the output is cut.
    // Four characters fit here, but "ab%2" would end inside the escape, so the text stops after
    // "ab".
    EXPECT_EQ(URL_percentEncode(small, sizeof small, "ab&cd", 0), 7);
    EXPECT_STREQ(small, "ab");
}

TEST(Urls, SchemesAndUserInfo) {
    int https = -1;
    EXPECT_STREQ(URL_stripScheme("http://h/x", &https), "h/x");
    EXPECT_EQ(https, 0);
    EXPECT_STREQ(URL_stripScheme("HTTPS://h", &https), "h");
    EXPECT_EQ(https, 1);
    EXPECT_STREQ(URL_stripScheme("vnc://h:5900", nullptr), "h:5900");
    EXPECT_STREQ(URL_stripScheme("vnc:h", nullptr), "h");
    // Null means the text has no accepted scheme. Local names give the same answer, so callers can
    // tell them from web addresses.
    EXPECT_EQ(URL_stripScheme("ftp://h", nullptr), nullptr);
    EXPECT_EQ(URL_stripScheme("Local/Start.html", nullptr), nullptr);
    EXPECT_TRUE(URL_isWebOrVnc("vnc:h"));
    EXPECT_FALSE(URL_isWebOrVnc("file://x"));

    char out[64];
    // Only an '@' in the host part ends user info. The one in the query here, and the one in the
    // path below, belong to the address and stay.
    URL_stripUserInfo(out, sizeof out, "http://u:secret@h:81/a?b=c@d");
    EXPECT_STREQ(out, "http://h:81/a?b=c@d");
    URL_stripUserInfo(out, sizeof out, "http://h/a@b");
    EXPECT_STREQ(out, "http://h/a@b");
}

// Names from pages joined to a folder: checked after '\' becomes '/'.
TEST(Urls, ConfinedNames) {
    // A ".." is refused only as a whole segment, so "a..b/c" passes while "sub/.." does not.
    // Rooted names, drive letters and empty names are refused because they could leave the folder
    // or name the folder itself.
    struct Case {
        const char *name;
        int ok;
    } cases[] = {
        {"page.teq", 1}, {"sub/page.teq", 1}, {"sub\\page.teq", 1}, {"a..b/c", 1}, {"../x", 0}, {"a/../x", 0},
        {"a\\..\\x", 0}, {"..", 0},           {"/etc/passwd", 0},   {"\\x", 0},    {"C:/x", 0}, {"c:x", 0},
        {"", 0},         {"sub/..", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SYS_isConfinedName(c.name), c.ok) << c.name;
    EXPECT_EQ(SYS_isConfinedName(nullptr), 0);

    char out[32];
    // The missing '/' between folder and name is added; the next call passes a folder that already
    // ends in one.
    EXPECT_EQ(SYS_joinConfined(out, sizeof out, "/tmp/exp", "a\\b.csv"), 1);
    EXPECT_STREQ(out, "/tmp/exp/a/b.csv");
    // A refusal also empties out, so a caller that ignores the result does not go on with an old
    // path.
    EXPECT_EQ(SYS_joinConfined(out, sizeof out, "/tmp/exp/", "..\\b.csv"), 0);
    EXPECT_STREQ(out, "");
    // The whole path needs 22 characters and a terminator, but only 12 bytes are offered.
    EXPECT_EQ(SYS_joinConfined(out, 12, "/tmp/exp/", "long-name.csv"), 0); // cut would name another file
    EXPECT_STREQ(out, "");
}

TEST_F(Addresses, ParseUrl) {
    // The returned path keeps query and fragment. The start file keeps the query but drops "#top",
    // and the base is the path up to its last '/'.
    struct Case {
        const char *url, *path, *host, *base, *file;
    } cases[] = {
        {"http://10.0.0.5/plc/start.htm", "plc/start.htm", "10.0.0.5", "plc/", "start.htm"},
        {"http://h:8080/a/b/../c/index.html#top", "a/c/index.html#top", "h:8080", "a/c/", "index.html"},
        {"http://h\\dir\\page.htm", "dir/page.htm", "h", "dir/", "page.htm"},
        {"http://h/dir", "dir/", "h", "dir/", ""}, // no extension: a folder
        {"http://h/", "", "h", "", ""},
        {"http://h", "", "h", "", ""},
        {"http://h/svc/list?id=3", "svc/list?id=3", "h", "svc/", "list?id=3"},
        {"https://[fe80::1]:81/x.htm", "x.htm", "[fe80::1]:81", "", "x.htm"},
    };
    for (const Case &c : cases) {
        char out[VM_URL_SIZE];
        EXPECT_STREQ(VM_parseUrl(c.url, out, sizeof out), c.path) << c.url;
        EXPECT_STREQ(VM_getTargetHost(), c.host) << c.url;
        EXPECT_STREQ(VM_getBaseUrl(), c.base) << c.url;
        EXPECT_STREQ(VM_getStartFile(), c.file) << c.url;
    }
    EXPECT_TRUE(ENG_hasFlag(ENG_FLAG_HTTPS)); // the last one

    char out[VM_URL_SIZE];
    // Without a scheme there is no host to split off, and the text comes back as it is.
    EXPECT_STREQ(VM_parseUrl("Local/Start.html", out, sizeof out), "Local/Start.html");
}

// Credentials of a URL stay in memory and never reach the path, target or base.
TEST_F(Addresses, ParseUrlCredentials) {
    char out[VM_URL_SIZE];
    // Both user info and "pwd" carry a password here. The one from the user info wins, and "pwd"
    // is still removed from the path.
    VM_parseUrl("http://admin:s3cret@h/p/start.htm?pwd=pw1&x=1", out, sizeof out);
    EXPECT_STREQ(out, "p/start.htm?x=1");
    EXPECT_STREQ(VM_getUrlUser(), "admin");
    EXPECT_STREQ(VM_getUrlPassword(), "s3cret");
    EXPECT_STREQ(VM_getTargetHost(), "h");

    // When "pwd" comes last, the '&' before it goes too; when it is the only parameter, as in the
    // next call, the '?' goes.
    VM_parseUrl("http://h/p/start.htm?x=1&pwd=pw2", out, sizeof out);
    EXPECT_STREQ(out, "p/start.htm?x=1");
    VM_parseUrl("http://h/p/start.htm?pwd=pw3", out, sizeof out);
    EXPECT_STREQ(out, "p/start.htm");

    // login and password are kept apart from the user info and are percent-decoded, so "p%26w" is
    // stored as "p&w".
    VM_parseUrl("http://h/awp/page.htm?login=op%20one&password=p%26w", out, sizeof out);
    EXPECT_STREQ(out, "awp/page.htm");
    EXPECT_STREQ(VM_getS7Login(), "op one");
    EXPECT_STREQ(VM_getS7Password(), "p&w");

    // A user longer than its field is cut, not spilled.
    std::string longUser(300, 'u');
    // Only the stored user is cut. The host is still found behind the '@', so the long name does
    // not shift the rest of the parse.
    VM_parseUrl(("http://" + longUser + ":p@h/").c_str(), out, sizeof out);
    EXPECT_EQ(std::strlen(VM_getUrlUser()), size_t(VM_CRED_SIZE - 1));
    EXPECT_STREQ(VM_getTargetHost(), "h");

    VM_forgetUrlCredentials();
    EXPECT_STREQ(VM_getUrlPassword(), "");
}

TEST_F(Addresses, TargetUrlHasNoUserInfoOrQuery) {
    VM_setTargetFromUrl("http://u:p@h:81/a/b.htm?pwd=1");
    EXPECT_STREQ(VM_getTargetUrl(), "http://h:81/a/b.htm");
    VM_setTargetFromUrl("Local/x.htm"); // not a web URL: unchanged
    EXPECT_STREQ(VM_getTargetUrl(), "http://h:81/a/b.htm");
    // At 309 characters this URL is refused as a whole; a cut one would point to another page, so
    // the previous target stays.
    std::string tooLong = "http://h/" + std::string(300, 'a');
    VM_setTargetFromUrl(tooLong.c_str());
    EXPECT_STREQ(VM_getTargetUrl(), "http://h:81/a/b.htm");
}

TEST_F(Addresses, BuildUrls) {
    char out[128];
    // No web target: base + path.
    VM_setBaseUrl("pages/");
    // Without a web target nothing is encoded: the space stays, and the result is 6 + 7 = 13
    // characters.
    EXPECT_EQ(URL_build(out, "a b.teq", sizeof out, nullptr, 0), 13);
    EXPECT_STREQ(out, "pages/a b.teq");

    // Sets the target host and the base "hmi/" used by the calls below; out serves only as scratch
    // space here.
    VM_parseUrl("http://plc:8080/hmi/start.htm", out, sizeof out);
    EXPECT_GT(URL_build(out, "my page&1.teq", sizeof out, nullptr, 0), 0);
    EXPECT_STREQ(out, "http://plc:8080/hmi/my+page%261.teq");
    // A leading '/' replaces the base. With 1 as the last argument the '?' stays, because the name
    // brings its own query.
    URL_build(out, "/cgi-bin/readVal.exe?a b", sizeof out, nullptr, 1);
    EXPECT_STREQ(out, "http://plc:8080/cgi-bin/readVal.exe?a+b");
    // A leading port replaces the target's port for this URL only, and the doubled slash becomes
    // one. Port 80, the default of http, is left out in the next URL.
    URL_build(out, ":81//x.htm", sizeof out, nullptr, 1);
    EXPECT_STREQ(out, "http://plc:81/x.htm");
    URL_build(out, ":80/x.htm", sizeof out, nullptr, 1);
    EXPECT_STREQ(out, "http://plc/x.htm");
    ENG_setFlag(ENG_FLAG_ENCODE_SPECIAL, true);
    // An empty base means no folder, whereas a null base means the stored one, "hmi/".
    URL_build(out, "a b", sizeof out, "", 0);
    EXPECT_STREQ(out, "http://plc:8080/a%20b");
    ENG_setFlag(ENG_FLAG_HTTPS, true);
    // ENG_FLAG_ENCODE_SPECIAL is still set, yet the space after '?' becomes '+' and not "%20".
    URL_buildFromPath(out, sizeof out, "x/", "q?a b");
    EXPECT_STREQ(out, "https://plc:8080/x/q?a+b");

    // Measuring and a buffer too small.
    int need = URL_build(nullptr, "page.teq", 0, nullptr, 0);
    EXPECT_EQ(need, int(std::strlen("https://plc:8080/hmi/page.teq")));
    EXPECT_EQ(URL_build(out, "page.teq", need, nullptr, 0), 0);
    EXPECT_EQ(URL_build(out, "page.teq", need + 1, nullptr, 0), need);
}

TEST_F(Addresses, BuildLocalUrl) {
    char out[128];
    EXPECT_GT(VM_buildLocalUrl(out, sizeof out, "Local\\Start.html"), 0); // no target: as is
    EXPECT_STREQ(out, "Local/Start.html");
    VM_parseUrl("http://plc:8080/hmi/start.htm", out, sizeof out);
    VM_buildLocalUrl(out, sizeof out, "sub\\next.htm");
    EXPECT_STREQ(out, "http://plc:8080/hmi/sub/next.htm");
    VM_buildLocalUrl(out, sizeof out, ":81/other.htm");
    EXPECT_STREQ(out, "http://plc:81/other.htm");
    // Unlike URL_build, a name starting with '/' gets no host here.
    VM_buildLocalUrl(out, sizeof out, "/abs.htm");
    EXPECT_STREQ(out, "/abs.htm");
    EXPECT_EQ(VM_buildLocalUrl(out, 20, "sub/next.htm"), 0); // never a cut URL
}

// After QPL_setURL the first URL is taken at once; later ones wait for the host.
TEST_F(Addresses, HostConfirmsUrlJumps) {
    // Marks that the host has set a URL, which lets one VM_openUrl through without confirmation.
    VM_markHostUrl();
    EXPECT_EQ(VM_openUrl("http://h/start.htm"), 1);
    EXPECT_EQ(VM_takeNewPageMode(), VM_REQ_URL);
    EXPECT_EQ(qpt::requestedPage(), "http://h/start.htm");

    // Cleared so that the check after the second call shows that this call raised no request.
    VM_clearNewPageFlag();
    EXPECT_EQ(VM_openUrl("http://h\\other.htm"), 0);
    EXPECT_FALSE(VM_isNewPageRequested());
    EXPECT_EQ(qpt::requestedPage(), "http://h/start.htm"); // not taken: the request is untouched
    char notice[VM_URL_SIZE];
    // The notice can be taken once. ASSERT is used because the text is passed to VM_navigate
    // below.
    ASSERT_EQ(VM_takeUrlJumpNotice(notice, sizeof notice), 1);
    EXPECT_STREQ(notice, "http://h/other.htm");
    EXPECT_EQ(VM_takeUrlJumpNotice(notice, sizeof notice), 0);

    // VM_navigate does not ask the host again: it raises the request and sets the target at once.
    VM_navigate(notice); // QPL_confirmUrlJump
    EXPECT_EQ(VM_newPageMode(), VM_REQ_URL);
    EXPECT_EQ(qpt::requestedPage(), "http://h/other.htm");
    EXPECT_STREQ(VM_getTargetUrl(), "http://h/other.htm");
}

TEST_F(Addresses, OpenUrlRefusals) {
    VM_markHostUrl();
    EXPECT_EQ(VM_openUrl(""), 0);
    EXPECT_EQ(VM_openUrl("http://"), 0);
    EXPECT_EQ(VM_openUrl("vnc://h:5900"), 0); // VNC not allowed
    ENG_setFlag(ENG_FLAG_VNC_ALLOWED, true);
    // Returning 1 also shows that the three refused calls did not use up the one URL taken without
    // confirmation.
    EXPECT_EQ(VM_openUrl("vnc://h:5900"), 1);

    // Placeholder names never raise a request.
    for (const char *name : {"???", "...", " page", "\tpage", ""}) {
        // Empties the mode left by the "vnc:" URL or an earlier name; otherwise the VM_REQ_NONE
        // check would see that one.
        VM_takeNewPageMode();
        VM_setPageName(name);
        EXPECT_EQ(VM_requestNewPage(VM_REQ_PAGE), 0) << name;
        EXPECT_EQ(VM_newPageMode(), VM_REQ_NONE);
    }
    EXPECT_EQ(VM_requestPageByName("Main.teq"), 1);
    EXPECT_EQ(VM_takeNewPageMode(), VM_REQ_PAGE);
}

TEST_F(Addresses, OpenUrlLogIsRedacted) {
    qpt::LogCapture log(1);
    VM_markHostUrl();
    VM_openUrl("http://admin:topsecret@h/start.htm?pwd=alsosecret");
    VM_openUrl("http://admin:topsecret@h/next.htm"); // handed to the host: logged too
    std::string text = log.text();
    // These two finds prove that both ways of opening a URL wrote to the log. Without them the
    // password checks would also pass on an empty log.
    EXPECT_NE(text.find("Start: "), std::string::npos);
    EXPECT_NE(text.find("QP_checkNewURL("), std::string::npos);
    EXPECT_EQ(text.find("topsecret"), std::string::npos);
    EXPECT_EQ(text.find("alsosecret"), std::string::npos);
}

TEST_F(Addresses, HistoryAndBack) {
    char out[VM_URL_SIZE];
    EXPECT_EQ(VM_backUrl(out, sizeof out), 0);
    // The history includes the page being shown, so going back needs at least two entries.
    VM_setCurrentUrl("http://h/a.htm");
    EXPECT_EQ(VM_backUrl(out, sizeof out), 0); // the first page: nothing to go back to
    VM_setCurrentUrl("http://h/b.htm");
    VM_setCurrentUrl("http://h/c.htm");
    EXPECT_EQ(VM_urlStackCount(), 3);

    ASSERT_EQ(VM_backUrl(out, sizeof out), 1);
    EXPECT_STREQ(out, "http://h/b.htm");
    // Loading the page gone back to must not add it as a new step after c. The history then ends
    // in a, b, and the next back gives a.
    VM_setCurrentUrl(out); // the page loaded
    ASSERT_EQ(VM_backUrl(out, sizeof out), 1);
    EXPECT_STREQ(out, "http://h/a.htm"); // a second back goes further back
    VM_setCurrentUrl(out);
    EXPECT_EQ(VM_urlStackCount(), 1);

    STR_copy(QP_Settings.config_page, "Local/Config.html", sizeof QP_Settings.config_page);
    VM_setCurrentUrl("http://h/b.htm");
    VM_setCurrentUrl("Local/Config.html"); // the configuration page empties the history
    EXPECT_EQ(VM_urlStackCount(), 0);
    EXPECT_EQ(VM_popUrl(), nullptr);

    // "@CURRENT_URL" never holds the address's password; the history keeps the address whole.
    VM_setCurrentUrl("http://op:pw1234@h/d.htm");
    char current[256];
    ASSERT_EQ(CO_readValue("@CURRENT_URL", current), 1);
    EXPECT_STREQ(current, "http://h/d.htm");
    VM_setCurrentUrl("http://h/e.htm");
    ASSERT_EQ(VM_backUrl(out, sizeof out), 1);
    EXPECT_STREQ(out, "http://op:pw1234@h/d.htm") << "going back reaches the same server";
    VM_clearUrlStack();

    VM_pushUrl("x");
    // A popped entry belongs to the caller and is released with VM_freeUrlEntry.
    VM_UrlStackEntry *e = VM_popUrl();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->url, "x");
    VM_freeUrlEntry(e);
    EXPECT_EQ(VM_dropNewestUrl(), 0);
}

TEST_F(Addresses, ViewJumpNames) {
    // "  main.TEQ" can only be classed as the same page because this name is set; blanks and
    // letter case are ignored.
    VM_setPageName("Main.teq");
    struct Case {
        const char *name;
        int kind;
    } cases[] = {
        {"", VM_JUMP_IGNORE},           {"   ", VM_JUMP_IGNORE},
        {"@RELOAD", VM_JUMP_RELOAD},    {"@FULLRELOAD", VM_JUMP_FULL_RELOAD},
        {"  main.TEQ", VM_JUMP_SAME},   {"msgbox.teq", VM_JUMP_MSGBOX},
        {"keypad.teq", VM_JUMP_KEYPAD}, {"AlphaPad.teq", VM_JUMP_KEYPAD},
        {" Other.teq", VM_JUMP_PAGE},
    };
    for (const Case &c : cases) {
        // The call moves the pointer past leading blanks, so it gets a copy and the table stays
        // unchanged.
        const char *name = c.name;
        EXPECT_EQ(VM_classifyViewJump(&name, nullptr), c.kind) << c.name;
    }
    const char *name = "  Box.teq";
    // The second argument names a further page to be treated as a message box; without it
    // "Box.teq" would be an ordinary page.
    EXPECT_EQ(VM_classifyViewJump(&name, "Box.teq"), VM_JUMP_MSGBOX);
    EXPECT_STREQ(name, "Box.teq");
}

TEST_F(Addresses, ResolvePagePath) {
    EXPECT_EQ(VM_resolvePagePath("http://h/a.teq", 1), nullptr);
    EXPECT_STREQ(VM_resolvePagePath("http://h/d/start.htm", 0), "start.htm");
    // Covers the null result above as well: that call had apply set but left the target empty.
    EXPECT_STREQ(VM_getTargetHost(), ""); // without apply nothing changes
    EXPECT_STREQ(VM_resolvePagePath("http://h/d/start.htm", 1), "start.htm");
    EXPECT_STREQ(VM_getTargetHost(), "h");
    EXPECT_STREQ(VM_getBaseUrl(), "d/");
    // A local path clears the web host and makes its own folder the base, so later names are no
    // longer sent to "h".
    EXPECT_STREQ(VM_resolvePagePath("Local\\Start.html", 1), "Start.html");
    EXPECT_STREQ(VM_getTargetHost(), "");
    EXPECT_STREQ(VM_getBaseUrl(), "Local/");
}
