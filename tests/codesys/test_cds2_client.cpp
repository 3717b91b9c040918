// The WebVisu V2 value client against the simulated CODESYS V2 controller (which answers 400 to
// any request that is not in the protocol's wire form): read batches of 500, the refusal and the
// filtered reads, writes and their escapes, refused addresses, the commands, and hostile replies.
#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "comm/cgi.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "engine/view_addresses.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "http_servers.h"
#include "log_capture.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class Cds2Client : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        HL_paramsLoaded = 1; // a start page was read: symbols are looked up
        HTTP_resetState();
        CGI_encodingUtf8 = 1;
        QP_Settings.mfc_http_en = 0;
        VM_setBaseUrl("plc/");
        CDS_createSession();
    }
    void TearDown() override {
        CDS_destroySession();
        VM_setBaseUrl("");
        HTTP_resetState();
    }
    static std::string value(const char *name) { return qpt::pointValue(name); }
    // Symbols and process points of the given names ("name=address").
    static void points(const std::vector<std::pair<std::string, std::string>> &list) {
        for (const auto &[name, address] : list) {
            const TcrEntry *entry = TCR_addEntry(name.c_str(), address.c_str(), "0;1;int; ", 0);
            PPO_add(address.c_str(), entry);
        }
    }
};

TEST_F(Cds2Client, ReadsInBatchesOf500) {
    std::string values;
    for (int i = 0; i < 1200; i++) values += "4," + std::to_string(i) + ",2,1=" + std::to_string(i * 3) + "\n";
    qpt::ProtocolPeer plc("codesys_v2_controller.py", qpt::testDir(), values);
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    for (int i = 0; i < 1200; i++) PPO_add(("4," + std::to_string(i) + ",2,1").c_str(), nullptr);

    ASSERT_EQ(CDS_readAllValues(nullptr, PPO_list()), 1) << plc.log().substr(0, 2000);
    EXPECT_EQ(plc.get("batches"), "500\n500\n200");
    EXPECT_EQ(value("4,0,2,1"), "0");
    EXPECT_EQ(value("4,999,2,1"), "2997");
    EXPECT_EQ(value("4,1000,2,1"), "3000") << "the third reply's fields go to records 1000 to 1199";
    EXPECT_EQ(value("4,1199,2,1"), "3597");
    EXPECT_NE(plc.log().find("POST /plc/webvisu.htm\n|0|500|0|4|0|2|1|1|4|1|2|1|"), std::string::npos);
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log().substr(0, 2000);
}

// The read requests' bodies as the controller received them, in order.
std::vector<std::string> readBodies(const std::string &log) {
    std::vector<std::string> bodies;
    const std::string post = "POST /plc/webvisu.htm\n";
    for (size_t at = log.find(post); at != std::string::npos; at = log.find(post, at)) {
        at += post.size();
        std::string body = log.substr(at, log.find('\n', at) - at);
        if (body.rfind("|0|", 0) == 0) bodies.push_back(body);
    }
    return bodies;
}

// A read request for these addresses, written out by hand: "|0|count|", then per address its
// index and four parts, each ended by '|'.
std::string readBody(const std::vector<std::string> &addresses) {
    std::string body = "|0|" + std::to_string(addresses.size()) + "|";
    for (size_t i = 0; i < addresses.size(); i++) {
        std::string parts = addresses[i];
        std::replace(parts.begin(), parts.end(), ',', '|');
        body += std::to_string(i) + "|" + parts + "|";
    }
    return body;
}

// Every cycle names every value as the list stands then: the same bytes while nothing changes,
// the new address of a name whose placeholder moved, and the list after points were added, cut
// back, or replaced by another page's (whose records lie where the last page's lay).
TEST_F(Cds2Client, EveryReadNamesTheListAsItStands) {
    qpt::ProtocolPeer plc("codesys_v2_controller.py", qpt::testDir());
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    // A page: 500 addresses (of symbols or plain), a table cell's variable whose row moves, a
    // name without controller address (asked for as 0,0,0,0) and one more address.
    auto page = [&](const std::string &area, bool symbols) {
        std::vector<std::string> first;
        for (int i = 0; i < 500; i++) {
            first.push_back((i % 7 == 3 ? "-1," : area + ",") + std::to_string(i * 2) + ",2," + std::to_string(i % 3));
            if (symbols && i % 2) points({{"v" + std::to_string(i), first.back()}});
            else PPO_add(first.back().c_str(), nullptr);
        }
        PPO_add((area + ",@CO_row@,2,1").c_str(), nullptr);
        PPO_add("Level", nullptr);
        if (symbols) points({{"last", "1,2,3," + area}});
        else PPO_add(("1,2,3," + area).c_str(), nullptr);
        return first;
    };
    CO_writeValue("row", "10");
    const std::vector<std::string> first = page("4", true);

    auto cycle = [&] { return CDS_readAllValues(nullptr, PPO_list()) == 1; };
    ASSERT_TRUE(cycle()) << plc.log().substr(0, 2000);
    ASSERT_TRUE(cycle());
    CO_writeValue("row", "12");
    ASSERT_TRUE(cycle());
    PPO_add("7,7,7,7", nullptr);
    ASSERT_TRUE(cycle());
    PPO_truncateList(501);
    ASSERT_TRUE(cycle());
    // Another page, as the view manager changes pages: the list and heap 1 cleared. Its records
    // and list nodes lie where the last page's lay, and no symbol is added.
    PPO_clearList();
    MU_clearHeap1();
    const std::vector<std::string> other = page("5", false);
    ASSERT_TRUE(cycle());

    const std::vector<std::string> expected = {
        readBody(first), readBody({"4,10,2,1", "0,0,0,0", "1,2,3,4"}),            // first read
        readBody(first), readBody({"4,10,2,1", "0,0,0,0", "1,2,3,4"}),            // unchanged
        readBody(first), readBody({"4,12,2,1", "0,0,0,0", "1,2,3,4"}),            // the row moved
        readBody(first), readBody({"4,12,2,1", "0,0,0,0", "1,2,3,4", "7,7,7,7"}), // a point added
        readBody(first), readBody({"4,12,2,1"}),                                  // cut back to 501
        readBody(other), readBody({"5,12,2,1", "0,0,0,0", "1,2,3,5"}),            // another page
    };
    const std::vector<std::string> bodies = readBodies(plc.log());
    ASSERT_EQ(bodies.size(), expected.size()) << plc.log().substr(0, 2000);
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(bodies[i], expected[i]) << "request " << i;
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log().substr(0, 2000);
}

TEST_F(Cds2Client, RefusalSwitchesAlarmObjectsToOneFieldKindPerRequest) {
    qpt::ProtocolPeer plc("codesys_v2_controller.py", qpt::testDir(),
                          "1,1,4,5=11\n1,2,4,5=12\n1,3,4,5=13\n4,0,2,1=7\n");
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    points({{"alarmobject_1.btstate", "1,1,4,5"},
            {"alarmobject_1.dwdate", "1,2,4,5"},
            {"alarmobject_1.dwtime", "1,3,4,5"},
            {"level", "4,0,2,1"}});
    static char group[] = "group";
    CDS_appendHeap2(&CDS_session()->alarmGroups, group); // the alarm configuration's groups
    qpt::LogCapture log;
    plc.control("mode=limit=3");
    EXPECT_EQ(CDS_readAllValues(nullptr, PPO_list()), 0);
    EXPECT_NE(log.text().find("CDS: Too many variables: 4"), std::string::npos) << log.text();
    EXPECT_EQ(value("level"), "") << "a refused read stores nothing";
    plc.control("mode=");
    for (int i = 0; i < 5; i++) ASSERT_EQ(CDS_readAllValues(nullptr, PPO_list()), 1) << plc.log();
    // Refused 4; then none, .btstate, .dwdate, .dwtime and none again besides the plain value.
    EXPECT_EQ(plc.get("batches"), "4\n1\n2\n2\n2\n1");
    EXPECT_EQ(value("1,1,4,5"), "11");
    EXPECT_EQ(value("1,2,4,5"), "12");
    EXPECT_EQ(value("1,3,4,5"), "13");
    EXPECT_EQ(value("4,0,2,1"), "7");
    EXPECT_EQ(log.count("CDS: Read "), 4u) << log.text();
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();
    // A new session without alarm groups asks for every value again, each stored to its own point,
    // though the last filtered read left the alarm objects out.
    CDS_destroySession();
    CDS_createSession();
    plc.set("1,1,4,5", "21");
    plc.set("4,0,2,1", "8");
    ASSERT_EQ(CDS_readAllValues(nullptr, PPO_list()), 1) << plc.log();
    EXPECT_EQ(plc.get("batches"), "4\n1\n2\n2\n2\n1\n4");
    EXPECT_EQ(value("1,1,4,5"), "21");
    EXPECT_EQ(value("1,2,4,5"), "12");
    EXPECT_EQ(value("4,0,2,1"), "8");
}

TEST_F(Cds2Client, WritesEscapeAndRefuseAddressesWithoutFourParts) {
    qpt::ProtocolPeer plc("codesys_v2_controller.py", qpt::testDir());
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    points({{"text", "4,20,81,8"}});
    qpt::LogCapture log;
    EXPECT_EQ(CDS_writeValue(nullptr, "4,20,81,8", "a|b"), 1);
    EXPECT_EQ(plc.get("4,20,81,8"), "a|b");
    EXPECT_NE(plc.log().find("|1|1|0|4|20|81|8|a||b|"), std::string::npos) << plc.log();
    EXPECT_EQ(value("4,20,81,8"), "a|b") << "the written value is the process value's";
    EXPECT_EQ(CDS_writeValue(nullptr, ".TEXT", "by symbol"), 1);
    EXPECT_EQ(plc.get("4,20,81,8"), "by symbol");

    plc.control("mode=write204");
    EXPECT_EQ(CDS_writeValue(nullptr, "4,20,81,8", "x"), 1) << "204 is an empty success";
    plc.control("mode=");

    const std::string before = plc.get("requests");
    for (const char *bad : {"1,2,3", "1,2,3,4,5", "a,b,c,d", "", "Level"})
        EXPECT_EQ(CDS_writeValue(nullptr, bad, "5"), 0) << bad;
    EXPECT_EQ(plc.get("requests"), before) << "nothing was sent, least of all to 0,0,0,0";
    EXPECT_NE(log.text().find("CDS: Write refused, not a controller address: \"1,2,3\""), std::string::npos);
    EXPECT_EQ(log.text().find("by symbol"), std::string::npos) << "written values never reach the log";
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();
}

TEST_F(Cds2Client, ClientIdProtocol) {
    qpt::ProtocolPeer plc("codesys_v2_controller.py", qpt::testDir(), "4,0,2,1=5\n4,4,4,3=x\n");
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    CDS_session()->flags |= CDS_F_CLIENT_ID;
    points({{"level", "4,0,2,1"}, {"currentclientid", "4,4,4,3"}});
    plc.control("mode=clientid=9");
    ASSERT_EQ(CDS_readAllValues(nullptr, PPO_list()), 1) << plc.log();
    EXPECT_EQ(CDS_session()->clientId, 9);
    EXPECT_EQ(value("4,0,2,1"), "5");
    EXPECT_EQ(value("4,4,4,3"), "9") << "the client's own id variable reads the id";
    ASSERT_EQ(CDS_readAllValues(nullptr, PPO_list()), 1);
    EXPECT_NE(plc.log().find("|b|9|0|"), std::string::npos) << "the next read names the id\n" << plc.log();
    EXPECT_EQ(CDS_writeValue(nullptr, "4,0,2,1", "6"), 1);
    EXPECT_NE(plc.log().find("|c|9||1|0|4|0|2|1|6|"), std::string::npos) << plc.log();
    EXPECT_EQ(CDS_writeValue(nullptr, "QP_CDS_writeaccess", "1"), 1);
    EXPECT_EQ(plc.get("access"), "1/9");
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();
}

// Replies from a controller that is broken or hostile: fields keep their places, nothing shifts.
TEST_F(Cds2Client, HostileReplies) {
    points({{"a", "1,0,2,1"}, {"b", "1,2,2,1"}, {"c", "1,4,2,1"}});
    const std::string longField(400, 'x');
    const struct {
        std::string reply;
        int result;
        const char *a, *b, *c;
    } kCases[] = {
        {"|1|2|3|", 3, "1", "2", "3"},
        {"|" + longField + "|2|3|", 3, nullptr, "2", "3"},
        {"|p\xA7\xA7RS\xA7\xA7q|||", 3, "p|q", "", ""},
        {"|4|5", 2, "4", "5", ""},
        {"|???|???|???|", -1, "4", "5", ""},
        {"<html>busy</html>", -1, "4", "5", ""},
        {"", -1, "4", "5", ""},
        {"|6|7|8|9|10|", 3, "6", "7", "8"},
    };
    for (const auto &c : kCases) {
        const int r = CDS_parseReply(CDS_REPLY_VALUES, nullptr, nullptr, c.reply.data(), int(c.reply.size()),
                                     PPO_list(), 0, 3);
        EXPECT_EQ(r, c.result) << c.reply.substr(0, 20);
        if (c.a) EXPECT_EQ(value("1,0,2,1"), c.a) << c.reply.substr(0, 20);
        else EXPECT_EQ(value("1,0,2,1").size(), 255u) << "cut to the value's room";
        EXPECT_EQ(value("1,2,2,1"), c.b) << c.reply.substr(0, 20);
        EXPECT_EQ(value("1,4,2,1"), c.c) << c.reply.substr(0, 20);
    }
    // A reply is bounded by its length, never by a terminator it may lack.
    const char unterminated[] = {'|', '1', '|', '2', '|', '9'};
    EXPECT_EQ(CDS_parseReply(CDS_REPLY_VALUES, nullptr, nullptr, unterminated, 5, PPO_list(), 0, 3), 2);
    EXPECT_EQ(value("1,4,2,1"), "8");
    // Directory listings go only to plain RAM-disk files that are not the engine's.
    for (const char *file : {"../x.txt", "/tmp/x.txt", "MsgBox.teq", "main.teq", "_CODESYS_.req", "a/b.txt"})
        EXPECT_EQ(CDS_parseReply(CDS_REPLY_DIRECTORY, nullptr, file, "|a|b|", 5, nullptr, 0, 0), -1) << file;
    ASSERT_EQ(CDS_parseReply(CDS_REPLY_DIRECTORY, nullptr, "list.txt", "|a.wtc||b.wtc|", 14, nullptr, 0, 0), 1);
    const int h = RA_open("list.txt", "r");
    ASSERT_GE(h, 0);
    char text[64] = "";
    text[RA_read(text, 1, sizeof text - 1, h)] = 0;
    RA_closeDelete(h);
    EXPECT_STREQ(text, "a.wtc\nb.wtc\n");
    EXPECT_EQ(CDS_parseReply(CDS_REPLY_LOGIN, nullptr, nullptr, "|false|", 7, nullptr, 0, 0), -1);
}

TEST_F(Cds2Client, WatchListLoadsAsOrdinaryWrites) {
    qpt::ProtocolPeer plc("codesys_v2_controller.py", qpt::testDir());
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    points({{"x", "4,0,1,0"}, {"y", "4,2,2,1"}});
    const int h = RA_open("setup.wtc", "w");
    ASSERT_GE(h, 0);
    // Names in any case, with the project's leading '.', find their symbols.
    RA_puts("x:=true;\nunknown:=5;\ny := 12 ;\nno assignment\nX:=FALSE;\n.Y:=13;\n", h);
    RA_close(h);
    CO_writeValue("$BS64_filename", "setup");
    EXPECT_EQ(CDS_writeValue(nullptr, "QP_CDS_watch", "LOADWATCH"), 1);
    EXPECT_EQ(plc.get("writes"), "4,0,1,0=1\n4,2,2,1=12\n4,0,1,0=0\n4,2,2,1=13");
    CO_writeValue("$BS64_filename", "../../etc/passwd");
    EXPECT_EQ(CDS_writeValue(nullptr, "QP_CDS_watch", "LOADWATCH"), 0);
    EXPECT_EQ(plc.log().find("400 "), std::string::npos) << plc.log();
}

} // namespace
