// The value protocols of other vendors' controllers, each against its simulated controller
// (tests/peers/controllers), which answers 400 to any request that is not in the protocol's wire
// form: S7 jobs and the S7 form login, Wago addresses, strings and order parts, OPC XML-DA
// envelopes, replies and faults, the WebFactory session.
#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/opc_xml.h"
#include "comm/page_fetch.h"
#include "comm/s7_login.h"
#include "comm/s7_values.h"
#include "comm/target.h"
#include "comm/wago.h"
#include "comm/webfactory.h"
#include "engine/engine_flags.h"
#include "engine/page_loading.h"
#include "engine/view_addresses.h"
#include "foundation/settings.h"
#include "http_servers.h"
#include "log_capture.h"
#include "start_pages.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The tests hand the protocol code bytes directly, or start a simulated controller, point the HTTP
// client at it and add process points, then run a read or write. Results are checked in three
// places: the value store, the peer's own request log and the viewer's captured log. Points must
// be added before a read or a parse, because those calls work through the list that PPO_list()
// returns. The stores, settings, access mode and HTTP state are process-wide, so SetUp sets them
// afresh for each test.
class Protocols : public ::testing::Test {
  protected:
    std::string root = qpt::testDir();
    void SetUp() override {
        qpt::resetValueStores();
        HTTP_resetState();
        leaveStartPagePaths();
        // The OPC test sets this to 0 and TearDown leaves it alone, so it has to be set again for
        // whichever test runs next.
        CGI_encodingUtf8 = 1;
        // With 3 here S7_login posts over https, as the end of the login test shows; the other
        // steps expect plain http.
        QP_Settings.mfc_http_en = 0;
        PPO_setAccessMode(VAM_CONTROLLER);
    }
    void TearDown() override {
        leaveStartPagePaths();
        PPO_setAccessMode(VAM_HOST);
        HTTP_resetState();
    }
    static std::string value(const char *name) { return qpt::pointValue(name); }
    // Requests go to the programs' own paths: no start page's CGI folder, the controller's root
    // as the page's base (the test's start pages are read from a local folder).
    static void leaveStartPagePaths() {
        // A test that reads a start page calls this a second time, after readStartPage and before
        // its first request, since SetUp's call came before the page was read.
        VM_resetStartPageState();
        VM_setBaseUrl("");
    }
};

// Gives two lower-case digits per byte, so byte i of the buffer stands at characters 2 * i and 2 *
// i + 1 of the text. The caller vouches for n: nothing here checks it against the buffer's size.
std::string hex(const uint8_t *b, int n) {
    std::string s;
    char two[3];
    for (int i = 0; i < n; i++) {
        std::snprintf(two, sizeof two, "%02x", b[i]);
        s += two;
    }
    return s;
}

// ---- S7 ---------------------------------------------------------------------------------------------

TEST_F(Protocols, S7JobsAndDecoding) {
    uint8_t job[S7_WRITE_JOB_SIZE];
    ASSERT_EQ(S7_buildReadJob(job, 40, 2, 40, 1, 8 * 40, 0x0102), 24);
    // The 24 bytes are a 10-byte header and 14 parameter bytes (000e); the data length is 0000, as
    // a read job carries no data. The reference 0x0102 stands in bytes 4 and 5. Of the parameters,
    // 0028 is the 40 elements asked for, 0001 the data block and 84 the area, decimal 132 as in
    // the attribute strings below. The start address counts bits: byte 40 is 8 * 40 = 320 =
    // 0x000140.
    EXPECT_EQ(hex(job, 24), std::string("32010000") + "0102" + "000e" + "0000" + "04" + "01" + "120a10" + "02" + "0028" +
                               "0001" + "84" + "000140");

    S7_Address a;
    // Counted from 0, field 4 must be 1 for an S7 address, field 6 is the type, 7 the count, 8 the
    // area, 9 the data block and 10 the byte. This one is a string of 10 characters in block 3 at
    // byte 20, so the count becomes 10 + 2 = 12.
    ASSERT_EQ(S7_parseAddress("0;10;string;;1;;19;10;132;3;20", &a), 1);
    EXPECT_EQ(a.count, 12) << "a STRING counts its two length bytes";
    int n = S7_buildWriteJob(job, sizeof job, &a, "abc", 7);
    // After the 24 bytes of header and parameters come a 4-byte item head and the 12 bytes of the
    // string. The header's data length covers the last two: 4 + 12 = 16 = 0x0010.
    ASSERT_EQ(n, 24 + 4 + 12);
    EXPECT_EQ(hex(job + 8, 2), "0010") << "data length: the item";
    // The item head ends in the length 000c = 12; then the string's own two bytes follow, maximum
    // 0a = 10 and actual length 03.
    EXPECT_EQ(hex(job + 24, 6), "ff09000c0a03") << hex(job, n);
    // The rest of the declared ten places is filled with the character '0', not with NUL bytes.
    // The actual length of 3 is what tells a reader where the text ends.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(job + 30), 10), "abc0000000");
    ASSERT_EQ(S7_parseAddress("0;300;string;;1;;19;300;132;3;20", &a), 1);
    // The declared length of 300 decides, not the text: "x" alone would fit, but the item is sent
    // at its declared size.
    EXPECT_EQ(S7_buildWriteJob(job, sizeof job, &a, "x", 1), 0) << "a string longer than the job buffer is refused";
    EXPECT_EQ(S7_parseAddress("0;1;int;;0;;5;1;132;3;20", &a), 0) << "field 4 not 1: no S7 address";

    // Numbers are big-endian: 41 20 00 00 is the REAL 10, and FF FE is -2 as an int but 65534 as a
    // word. A bool's last field is its bit: 0x08 has bit 3 set and bit 2 clear. A string starts
    // with its maximum and actual length, and the smallest limit wins: {2, 9, ...} gives two
    // characters, and {200, 200, 'a', 'b'} gives the two that are there.
    struct Decode {
        const char *attributes;
        std::vector<uint8_t> bytes;
        const char *want;
    } cases[] = {
        {"0;0;real;;1;;8;1;132;1;8", {0x41, 0x20, 0, 0}, "10"},
        {"0;0;bool;;1;;1;1;132;1;8;3", {0x08}, "1"},
        {"0;0;bool;;1;;1;1;132;1;8;2", {0x08}, "0"},
        {"0;0;int;;1;;5;1;132;1;8", {0xFF, 0xFE}, "-2"},
        {"0;0;word;;1;;4;1;132;1;8", {0xFF, 0xFE}, "65534"},
        {"0;0;dint;;1;;7;1;132;1;8", {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"0;5;str;;1;;19;5;132;1;8", {5, 3, 'a', 'b', 'c', 'd', 'e'}, "abc"},
        {"0;5;str;;1;;19;5;132;1;8", {2, 9, 'a', 'b', 'c'}, "ab"},       // actual above the maximum
        {"0;5;str;;1;;19;5;132;1;8", {200, 200, 'a', 'b'}, "ab"},        // the block ends first
    };
    for (const Decode &c : cases) {
        ASSERT_EQ(S7_parseAddress(c.attributes, &a), 1) << c.attributes;
        char out[256];
        ASSERT_EQ(S7_decode(&a, c.bytes.data(), int(c.bytes.size()), out, sizeof out), 1) << c.attributes;
        EXPECT_STREQ(out, c.want) << c.attributes;
    }
    char small[3];
    ASSERT_EQ(S7_parseAddress("0;5;str;;1;;19;5;132;1;8", &a), 1);
    const uint8_t five[] = {5, 5, 'a', 'b', 'c', 'd', 'e'};
    // Three bytes hold two characters and the terminator, so "abcde" is cut to "ab" although both
    // of its length bytes say 5.
    S7_decode(&a, five, 7, small, sizeof small);
    EXPECT_STREQ(small, "ab") << "bounded by the value buffer";
}

TEST_F(Protocols, S7LoginRefusedAcceptedAndLogout) {
    qpt::ProtocolPeer plc("s7_controller.py", root, "", {"--user", "op", "--password", "p&w"});
    ASSERT_TRUE(plc.ok());
    qpt::LogCapture log;
    // No target host has been set by this test yet; the login takes its server from the page
    // address in this container.
    CO_writeValue("@CURRENT_URL", plc.url("awp/x.htm").c_str());
    CO_writeValue("QP_AUTH.user", "op");
    CO_writeValue("QP_AUTH.pass", "wrong");
    S7_login("1");
    // The states this test meets are 2 for a refused login, 1 for an accepted one, 0 after the
    // logout and 9 after a cancel.
    EXPECT_EQ(S7_loginState()->state, 2) << "an \"InvalidLogin\" answer is no login\n" << plc.log();
    EXPECT_FALSE(ENG_hasFlag(ENG_FLAG_AUTH_SERVER)) << "a refused login ends the login page";
    CO_writeValue("QP_AUTH.pass", "p&w");
    S7_login("1");
    EXPECT_EQ(S7_loginState()->state, 1) << log.text() << plc.log();
    // The ampersand of the password has to go out percent-encoded; sent raw it would end the
    // Password field of the form body.
    EXPECT_NE(plc.log().find("POST /FormLogin\nRedirection=&Login=op&Password=p%26w"), std::string::npos) << plc.log();
    // The login page stays in progress until the page that follows has loaded: the credentials
    // that opened it become the server's, and the typed password is used once.
    EXPECT_TRUE(ENG_hasFlag(ENG_FLAG_AUTH_SERVER));
    // The page is written below root, the folder the peer was started with, so that the load of
    // awp/x.htm that follows can succeed.
    std::filesystem::create_directories(root + "/awp");
    ASSERT_TRUE(qpt::writeFile(root + "/awp/x.htm", "<html></html>"));
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    EXPECT_EQ(HTTP_loadFile(nullptr, nullptr, "awp/x.htm", nullptr, 1), 0) << plc.log();
    EXPECT_FALSE(ENG_hasFlag(ENG_FLAG_AUTH_SERVER));
    EXPECT_STREQ(QP_Settings.http_user, "op");
    // Filled with a mark first, so that the empty text expected below proves the read wrote to the
    // buffer.
    char typed[256] = "?";
    CO_readValue("QP_AUTH.pass", typed);
    EXPECT_STREQ(typed, "");
    // The page load left the credentials in the process-wide settings, and the fixture does not
    // clear them for the next test.
    QP_Settings.http_user[0] = QP_Settings.http_pass[0] = 0;
    EXPECT_EQ(S7_logout(), 0);
    EXPECT_EQ(S7_loginState()->state, 0);
    EXPECT_NE(plc.log().find("POST /FormLogin?LOGOUT"), std::string::npos) << plc.log();
    EXPECT_EQ(log.text().find("7f3a9c41e2"), std::string::npos) << "the session cookie never reaches the log";
    EXPECT_EQ(log.text().find("p&w"), std::string::npos);
    // The peer notes a 400 for a request that is not in wire form, so this one search covers the
    // requests sent so far. Other tests end the same way.
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();
    CO_writeValue("QP_AUTH.pass", "typed again");
    S7_login("9");
    EXPECT_EQ(S7_loginState()->state, 9);
    CO_readValue("QP_AUTH.pass", typed);
    EXPECT_STREQ(typed, "") << "a cancel forgets the password";

    // With the platform path configured the login goes over https.
    QP_Settings.mfc_http_en = 3;
    S7_login("1");
    // Only the logged address is checked, not how this login ended.
    EXPECT_NE(log.text().find("S7: POST https://" + plc.host() + "/FormLogin"), std::string::npos) << log.text();
    QP_Settings.mfc_http_en = 0;
}

TEST_F(Protocols, S7BlockReadInParts) {
    using qpt::startParam;
    // The page describes 100 bytes of data block 1, read in parts of 40: part 0 is bytes 0 to 39,
    // part 1 is 40 to 79 and part 2 is 80 to 99. Only parts 0 and 2 are marked YES, so bytes 8 and
    // 90 are fetched and byte 50 is not.
    qpt::readStartPage(startParam("RACK", "0") + startParam("SLOT", "2") +
                       startParam("ONBLOCKREAD_PARTBLOCKSIZE", "40") + startParam("ONBLOCKREADS7VARIABLETYPE0", "2") +
                       startParam("ONBLOCKREADS7REPFACTOR0", "100") + startParam("ONBLOCKREADS7VARIABLESUBAREA0", "1") +
                       startParam("ONBLOCKREADNBROFPARTBLOCKS", "3") + startParam("PPOINONBLOCKREADPARTBLOCK_0", "YES") +
                       startParam("PPOINONBLOCKREADPARTBLOCK_2", "YES"));
    leaveStartPagePaths();
    VendorCode = VC_SIMATIC; // requests go to the server's root
    TargetType = TT_SIMATIC_S7;
    // Takes the block's layout from the start page, so it comes after the page was read and before
    // the first S7_readValues.
    S7_readParams();
    qpt::ProtocolPeer plc("s7_controller.py", root);
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    // PPO_add is handed the address of an entry, and the points stay listed until the next SetUp
    // resets the stores. Static entries outlive the test body, local ones would not.
    static TcrEntry real{const_cast<char *>("R"), const_cast<char *>("DB1.DBD8"), const_cast<char *>("0;0;real;;1;;8;1;132;1;8")};
    static TcrEntry same{const_cast<char *>("S"), const_cast<char *>("DB1.DBD8b"), const_cast<char *>("0;0;real;;1;;8;1;132;1;8")};
    static TcrEntry skipped{const_cast<char *>("K"), const_cast<char *>("DB1.DBB50"), const_cast<char *>("0;0;byte;;1;;2;1;132;1;50")};
    static TcrEntry tail{const_cast<char *>("T"), const_cast<char *>("DB1.DBB90"), const_cast<char *>("0;0;byte;;1;;2;1;132;1;90")};
    static TcrEntry noS7{const_cast<char *>("N"), const_cast<char *>("DB1.DBB91"), const_cast<char *>("0;0;byte;;0;;2;1;132;1;91")};
    PPO_add("DB1.DBD8", &real);
    PPO_add("DB1.DBD8b", &same);
    PPO_add("DB1.DBB50", &skipped);
    PPO_add("DB1.DBB90", &tail);
    PPO_add("DB1.DBB91", &noS7);
    plc.set("DB1.8", "41200000");
    plc.set("DB1.50", "07");
    // Fills bytes 90 and 91. The second one would read as 43, so the empty DB1.DBB91 below shows
    // that the point was passed over, not that its byte was zero.
    plc.set("DB1.90", "2a2b");
    ASSERT_EQ(S7_readValues(nullptr, PPO_list()), 1);
    EXPECT_EQ(value("DB1.DBD8"), "10");
    EXPECT_EQ(value("DB1.DBD8b"), "10") << "a second value at the same address";
    EXPECT_EQ(value("DB1.DBB50"), "0") << "a part the page does not need is not asked for";
    EXPECT_EQ(value("DB1.DBB90"), "42");
    EXPECT_EQ(value("DB1.DBB91"), "") << "field 4 not 1: not read";
    std::string log = plc.log();
    int jobs = 0;
    // The 0/2 in the path is RACK and SLOT from the start page. A request goes out per part marked
    // YES, not per point, hence 2 for the five points.
    for (size_t at = 0; (at = log.find("POST /__S7Sys/get/bin/rs/0/2/sps7", at)) != std::string::npos; at++) jobs++;
    EXPECT_EQ(jobs, 2) << log;
    EXPECT_EQ(log.find("400 "), std::string::npos) << log;

    // A reply without the part's bytes: its values are unknown, never zero.
    plc.control("mode=short");
    qpt::LogCapture capture;
    ASSERT_EQ(S7_readValues(nullptr, PPO_list()), 1);
    EXPECT_EQ(value("DB1.DBD8"), "Not available");
    EXPECT_NE(capture.text().find("returned bytes count not correct"), std::string::npos) << capture.text();

    // Why a read brought nothing, told in the controller's message codes.
    const struct {
        const char *mode;
        std::vector<const char *> lines;
    } failures[] = {
        {"cut", {"Error 7009: Failed to read values from server!\n Content-Length not reached\n",
                 " - Nr. of bytes read: 20\n", " - Content-Length   : 42\n"}},
        {"stop", {"Error 7010: Failed to read values from server!\n HTTP/1.1 500",
                  "Error 7010: Failed to read values from server!\n CPU in STOP\n"}},
        {"noise", {"Error 7010: Failed to read values from server!\n", " invalid data!\n"}},
        {"tiny", {"Error 7011: Failed to read values from server!\n", " unavailable data!\n"}},
    };
    for (const auto &f : failures) {
        plc.control(std::string("mode=") + f.mode);
        // The capture keeps growing, so only the text after this mark belongs to the current mode.
        // Without it the 7010 of "stop" would also satisfy the check for "noise".
        const size_t before = capture.text().size();
        ASSERT_EQ(S7_readValues(nullptr, PPO_list()), 1);
        EXPECT_EQ(value("DB1.DBD8"), "Not available") << f.mode;
        const std::string said = capture.text().substr(before);
        for (const char *line : f.lines) EXPECT_NE(said.find(line), std::string::npos) << f.mode << ": " << line << "\n" << said;
        EXPECT_NE(said.find("Error 7001: error during s7Targetrequest"), std::string::npos) << f.mode;
    }
    plc.control("mode=");

    // A value that ends in a part that failed is as unknown as one that begins there; a part not
    // asked for shows zeros but answers nothing for a host.
    static TcrEntry across{const_cast<char *>("X"), const_cast<char *>("DB1.DBD78"), const_cast<char *>("0;0;dint;;1;;7;1;132;1;78")};
    // A dint at byte 78 takes bytes 78 to 81: two in part 1, which is not asked for, and two in
    // part 2, which starts at byte 80 and is the one stopped next.
    PPO_add("DB1.DBD78", &across);
    plc.control("mode=stop@80");
    ASSERT_EQ(S7_readValues(nullptr, PPO_list()), 1);
    EXPECT_EQ(value("DB1.DBD78"), "Not available");
    EXPECT_EQ(value("DB1.DBB90"), "Not available");
    EXPECT_EQ(value("DB1.DBD8"), "10");
    char answer[PPO_VALUE_SIZE];
    EXPECT_EQ(PPO_copyAnswer("DB1.DBD8", answer, sizeof answer), 1);
    EXPECT_EQ(PPO_copyAnswer("DB1.DBB50", answer, sizeof answer), 0) << "zeros of a part not asked for";
    EXPECT_EQ(PPO_copyAnswer("DB1.DBD78", answer, sizeof answer), 0);
    plc.control("mode=");

    // Writes: the job reaches the block, and a refused job is the write's failure.
    EXPECT_EQ(S7_writeValue(nullptr, "DB1.DBD8", "2.5"), 1);
    // The key asks for 4 bytes from byte 8 of block 1; 2.5 as a REAL is 0x40200000.
    EXPECT_EQ(plc.get("DB1.8.4"), "40200000");
    EXPECT_EQ(S7_writeValue(nullptr, "DB1.DBB91", "1"), 0) << "no S7 address";
    plc.control("drop=1");
    EXPECT_EQ(S7_writeValue(nullptr, "DB1.DBB90", "1"), 0) << "the transport's failure is returned";
}

// ---- Wago -------------------------------------------------------------------------------------------

TEST_F(Protocols, WagoAddresses) {
    TcrEntry string10{const_cast<char *>("S"), const_cast<char *>("MD10"), const_cast<char *>("0;10;String")};
    TcrEntry string0{const_cast<char *>("S"), const_cast<char *>("MD10"), const_cast<char *>("0;0;String")};
    TcrEntry string300{const_cast<char *>("S"), const_cast<char *>("MD10"), const_cast<char *>("0;300;String(300)")};
    // Kind 2 is a string, 1 a plain value and 0 no address. A declared length of 10 takes 12
    // bytes, which is the three double words MD10 to MD12; a declared 0 takes 32 bytes and 300 is
    // held to 252. The entry alone does not make a string: MW10 with the same entry stays a 2-byte
    // value.
    struct Case {
        const char *address;
        const TcrEntry *entry;
        int kind, size;
    } cases[] = {
        {"MD10", &string10, 2, 12}, {"MD10", &string0, 2, 32}, {"MD10", &string300, 2, 252},
        {"MW10", &string10, 1, 2},  {"IX1.2", nullptr, 1, 2},  {"QB3", nullptr, 1, 1},
        {"MD4", nullptr, 1, 4},     {"ZW5", nullptr, 0, 0},    {"MZ5", nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        WAGO_Address a;
        EXPECT_EQ(WAGO_parseAddress(c.address, c.entry, &a), c.kind) << c.address;
        // Holds for refused addresses too: the parser must set the size to 0 there, as nothing
        // here initialises it.
        EXPECT_EQ(a.size, c.size) << c.address;
    }
}

TEST_F(Protocols, WagoStringWritesAndOrderParts) {
    qpt::ProtocolPeer plc("wago_controller.py", root);
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    static TcrEntry text{const_cast<char *>("Text"), const_cast<char *>("MD10"), const_cast<char *>("0;10;String")};
    PPO_add("MD10", &text);

    WAGO_readParams(); // WAGO_WRITE_ALL_BYTES 1
    ASSERT_EQ(WAGO_writeValue(nullptr, "MD10", "AB"), 1);
    // Characters are packed low byte first: 'A' + 'B' * 256 = 65 + 66 * 256 = 16961. With all
    // bytes written, the unused rest of the string goes out as zeros in MD11 and MD12.
    EXPECT_EQ(plc.get("MD10"), "16961");
    EXPECT_EQ(plc.get("MD11"), "0");
    EXPECT_EQ(plc.get("MD12"), "0");

    // Sixty two-byte values and the string: no part asks for more than 250 bytes (else 400).
    for (int i = 0; i < 60; i++) PPO_add(("MW" + std::to_string(100 + i)).c_str(), nullptr);
    plc.set("MW130", "7");
    plc.set("MD10", "1684234849"); // "abcd"
    plc.set("MD11", "26213");      // "ef"
    // Fetches the peer's log anew at each call, so the same helper counts the orders before the
    // read and the reads after it.
    const auto requests = [&plc](const std::string &program) {
        const std::string log = plc.log();
        size_t n = 0;
        for (size_t at = 0; (at = log.find(program, at)) != std::string::npos; at++) n++;
        return n;
    };
    // Only the leading cid turns up in the part requests, followed by an underscore. The read
    // below is given the same cid and fetches what was ordered here, so the order has to come
    // first.
    ASSERT_EQ(WAGO_orderValues(nullptr, "cid+dummy+200+x", PPO_list()), 1) << plc.log();
    const size_t parts = requests("/cgi-bin/OrderValues.exe?cid_");
    EXPECT_GE(parts, 1u);
    ASSERT_EQ(WAGO_readAllParts(nullptr, "cid", PPO_list()), 1) << plc.log();
    EXPECT_EQ(requests("/cgi-bin/ReadFile.exe?cid_"), parts) << "every part ordered is read, and no other";
    EXPECT_EQ(value("MW130"), "7");
    EXPECT_EQ(value("MD10"), "abcdef");
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();

    // A lost controller: the string write stops at the failed word and says so.
    plc.control("drop=1");
    qpt::LogCapture log;
    EXPECT_EQ(WAGO_writeValue(nullptr, "MD10", "xyz"), 0);
    EXPECT_NE(log.text().find("stopped at MD10"), std::string::npos) << log.text();
}

TEST_F(Protocols, WagoStringStopsAtTheFirstNulWord) {
    qpt::readStartPage(qpt::startParam("WAGO_WRITE_ALL_BYTES", "0"));
    leaveStartPagePaths();
    qpt::ProtocolPeer plc("wago_controller.py", root);
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    static TcrEntry text{const_cast<char *>("Text"), const_cast<char *>("MD10"), const_cast<char *>("0;10;String")};
    PPO_add("MD10", &text);
    WAGO_readParams();
    ASSERT_EQ(WAGO_writeValue(nullptr, "MD10", "AB"), 1);
    EXPECT_EQ(plc.get("MD10"), "16961");
    EXPECT_EQ(plc.log().find("MD11"), std::string::npos) << "the word with NUL bytes was the last";
    // MD10 takes "ABCD" and has no NUL byte, so the write goes on. MD11 takes 'E' + 'F' * 256 = 69
    // + 70 * 256 = 17989, whose upper two bytes are NUL, and MD12 is left alone.
    ASSERT_EQ(WAGO_writeValue(nullptr, "MD10", "ABCDEF"), 1);
    EXPECT_EQ(plc.get("MD11"), "17989");
    EXPECT_EQ(plc.log().find("MD12"), std::string::npos);
}

// A reply is as long as its length says, not to a terminator: a refused one is shown by its head
// only, never read past its end (the buffer below has no terminator, so ASan sees an overread).
TEST_F(Protocols, WagoRefusedReplyIsReadWithinItsLength) {
    PPO_add("MW4", nullptr);
    const std::string text = "error: " + std::string(300, 'e');
    std::vector<char> reply(text.begin(), text.end());
    void *position = PPO_list()->head;
    qpt::LogCapture log;
    EXPECT_EQ(WAGO_parseReply(reply.data(), int(reply.size()), &position), 0);
    EXPECT_NE(log.text().find("readValues() failed!\nerror: eee"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(std::string(200, 'e')), std::string::npos) << "only the head is shown";
}

// A string whose words the reply cuts short is not taken: its point stays as the controller last
// answered it (nothing at first); a reply with every word is its answer.
TEST_F(Protocols, WagoStringCutShortIsNoAnswer) {
    static TcrEntry text{const_cast<char *>("Text"), const_cast<char *>("MD10"), const_cast<char *>("0;10;String")};
    PPO_add("MD10", &text);
    // The string needs three words, and the rows build on each other. The first reply has one word
    // and leaves the point unanswered; the second has all three. The third again has one,
    // 1717986918 = "ffff", which is dropped, so "abcdef" and its answered mark stay.
    const struct {
        const char *reply;
        int answered;
        const char *shown;
    } replies[] = {
        {"MD10=1684234849\n", 0, ""},
        {"MD10=1684234849\nMD11=26213\nMD12=0\n", 1, "abcdef"},
        {"MD10=1717986918\n", 1, "abcdef"},
    };
    for (const auto &r : replies) {
        // The cursor is passed by address and the parse may move it, so each reply starts again at
        // the head of the list.
        void *position = PPO_list()->head;
        ASSERT_EQ(WAGO_parseReply(r.reply, int(std::strlen(r.reply)), &position), 1) << r.reply;
        char answer[PPO_VALUE_SIZE];
        EXPECT_EQ(PPO_copyAnswer("MD10", answer, sizeof answer), r.answered) << r.reply;
        EXPECT_EQ(value("MD10"), r.shown) << r.reply;
    }
}

// ---- OPC XML-DA ---------------------------------------------------------------------------------------

TEST_F(Protocols, OpcReadWriteAndFaults) {
    // The literal is split before the last e because \x takes every hex digit that follows:
    // unsplit, 9Fe would be read as one number.
    qpt::ProtocolPeer plc("opc_xml_server.py", root, "Level=24\nFlag=true\nA<&\"B=x\nName=Gr\xC3\xBC\xC3\x9F" "e\n");
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    OPC_readParams();
    OPC_setTarget("opc/service");
    CGI_encodingUtf8 = 0; // "EncodingPPO" is not utf-8: the XML reply is UTF-8 all the same
    for (const char *name : {"Level", "A<&\"B", "Name", "Missing"}) PPO_add(name, nullptr);
    qpt::LogCapture log;
    ASSERT_EQ(OPCXML_readAll(nullptr, PPO_list()), 1) << plc.log();
    EXPECT_EQ(value("Level"), "24");
    EXPECT_EQ(value("A<&\"B"), "x") << "names are escaped in the attribute";
    EXPECT_EQ(value("Name"), "Gr\xC3\xBC\xC3\x9F" "e") << "the UTF-8 reply is taken as it stands";
    EXPECT_EQ(value("Missing"), "Not available");
    EXPECT_EQ(OPCXML_write(nullptr, "Level", "Level", "5<6"), 1);
    // The peer holds the plain text, so the value was escaped exactly once on its way into the
    // envelope.
    EXPECT_EQ(plc.get("Level"), "5<6");
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();

    // A reply with two items for three values; booleans.
    const char *reply = "<ReadResponse><Items ItemName=\"Level\"><Value xsi:type=\"xsd:boolean\">True</Value></Items>"
                        "<Items ItemName=\"A&lt;&amp;&quot;B\"><Value xsi:type=\"xsd:string\">a&amp;b</Value></Items>";
    // The list still holds the four points added above. The mismatch with the two items is logged,
    // yet both items are taken and counted in the result, and the boolean True is stored as 1.
    EXPECT_EQ(OPCXML_parseReadReply(reply, PPO_list()), 2);
    EXPECT_EQ(value("Level"), "1");
    EXPECT_NE(log.text().find("counter missmatch"), std::string::npos) << log.text();

    plc.control("mode=fault");
    EXPECT_EQ(OPCXML_write(nullptr, "Level", "Level", "1"), 0);
    EXPECT_NE(log.text().find(" faultcode: SOAP-ENV:Server\n faultstring: Server is busy"), std::string::npos)
        << log.text();
    plc.control("mode=");
    EXPECT_EQ(OPCXML_readAll(nullptr, PPO_list()), 1);
    // Told by a read that succeeds after a failure, so the faulted write above is what makes this
    // line appear.
    EXPECT_NE(log.text().find(" OPC XML: Is running again"), std::string::npos) << log.text();
}

// ---- WebFactory ------------------------------------------------------------------------------------------

TEST_F(Protocols, WebFactorySession) {
    qpt::ProtocolPeer plc("webfactory_server.py", root, "Level=24\nText=a<b\nName=Gr\xC3\xBC\xC3\x9F" "e\n");
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    // The session is state of its own that the fixture does not reset; the first read below needs
    // it closed.
    WF_reset();
    for (const char *name : {"Level", "Text", "Name", "Gone"}) PPO_add(name, nullptr);
    qpt::LogCapture log;
    EXPECT_EQ(WF_readValues(nullptr, PPO_list()), 0) << "no session: nothing is sent";
    EXPECT_EQ(plc.log(), "");
    ASSERT_EQ(WF_connect(nullptr), 1) << plc.log();
    ASSERT_EQ(WF_readValues(nullptr, PPO_list()), 1) << plc.log();
    EXPECT_EQ(value("Level"), "24");
    EXPECT_EQ(value("Text"), "a<b");
    EXPECT_EQ(value("Name"), "Gr\xC3\xBC\xC3\x9F" "e") << "the UTF-8 reply is taken as it stands";
    // One unknown name does not fail the whole read, which returned 1 and filled the other points;
    // the name is only told in the log.
    EXPECT_NE(log.text().find("Failed to read PPO:\n \"Gone\""), std::string::npos) << log.text();
    EXPECT_EQ(WF_writeValue(nullptr, "Level", "3&4"), 1);
    EXPECT_EQ(plc.get("Level"), "3&4");

    plc.control("mode=expire"); // the server forgot the session: it is dropped and opened anew
    EXPECT_EQ(WF_writeValue(nullptr, "Level", "9"), 0);
    EXPECT_NE(log.text().find("WriteValueFromString failed"), std::string::npos) << log.text();
    // The write that found the session gone returned 0 and dropped it, so the caller has to
    // connect again and then repeat the write itself.
    ASSERT_EQ(WF_connect(nullptr), 1);
    EXPECT_EQ(WF_writeValue(nullptr, "Level", "9"), 1);
    EXPECT_EQ(plc.get("Level"), "9");
    EXPECT_EQ(log.text().find("s&10"), std::string::npos) << "session ids never reach the log";
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();
}

} // namespace
