// The CGI request driver and its value front ends against the simulated controller and the
// scripted peer: request lines by action, reply rules, order parts at their limits, reply lines
// stored into the process points.
#include "comm/cgi.h"

#include "cgi_target.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/target.h"
#include "foundation/settings.h"
#include "http_servers.h"
#include "log_capture.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Controller mode against host, plain ".exe" programs, no prefix.
class Cgi : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::useOwnCgiTarget();
        QP_Settings.http_version = 0;
    }
    void TearDown() override { qpt::leaveOwnCgiTarget(); }
    void target(const std::string &host) { ASSERT_EQ(HTTP_setTargetHost(host.c_str()), 1); }
    static std::string firstLine(const std::string &request) { return request.substr(0, request.find("\r\n")); }
};

TEST_F(Cgi, PathsByAction) {
    struct Case {
        int action;
        int cgiSwitch;
        int vendor;
        const char *prefix; // address prefix
        const char *query;
        const char *buffer;
        const char *path; // "" refused
    } cases[] = {
        {CGI_WRITE_VALUE, 0, 0, "", "MW10", "12", "cgi-bin/writeVal.exe?MW10+12"},
        {CGI_WRITE_VALUE, 1, 0, "", "MW10", "12", "cgi-bin/writeVal.cgi?MW10=12"},
        {CGI_READ_VALUE, 0, 0, "X_", "A1", "", "cgi-bin/readVal.exe?X_A1"},
        {CGI_READ_VALUE, 0, 0, "", "a b&c", "", "cgi-bin/readVal.exe?a%20b%26c"},
        {CGI_SERVER_INFO, 1, 0, "", "", "", "cgi-bin/GetSrvInfo.exe"},
        {CGI_TREND, 0, 103, "", "q=1", "", "trendingAlarming.dll?cgi-bin/trend.exe?q=1"},
        {CGI_ALARM, 1, 0, "", "n=5", "", "cgi-bin/alarm.cgi?n=5"},
        {CGI_READ_FILE, 0, 0, "", "PL_0", "", "cgi-bin/ReadFile.exe?PL_0"},
        {CGI_ORDER_POST, 0, 0, "", "PL_0+dummy+500+A", "", "cgi-bin/OrderValues.exe"},
        {CGI_RAW_POST, 0, 0, "", "", "//cmd/run?x=1&y=2", "cmd/run"},
        {CGI_RAW, 0, 0, "", "", "/go now?a=1", "go+now?a=1"},
        {CGI_TBOX_WRITE, 0, 0, "", "A1", "7", "TBoxWriteReturn.html?A1=7&%24="},
        {12, 0, 0, "", "", "", ""},
        {4, 0, 0, "", "", "", ""},
    };
    for (const Case &c : cases) {
        TGT_setCgiExtension(c.cgiSwitch);
        VendorCode = c.vendor;
        TGT_setAddressPrefix(c.prefix);
        char path[256];
        int ok = CGI_buildPath(c.action, c.query, c.buffer, path, sizeof path);
        EXPECT_EQ(ok, c.path[0] ? 1 : 0) << c.action;
        if (ok) {
            EXPECT_STREQ(path, c.path) << c.action;
        }
    }
}

TEST_F(Cgi, RequestLinesStatusesAndRefusals) {
    qpt::ScriptedPeer peer(R"([
        {"pieces": ["HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nDone."], "then": "keep"},
        {"pieces": ["HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"], "then": "keep"},
        {"pieces": ["HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"], "then": "keep"},
        {"pieces": ["HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nA01=5\n"], "then": "close"}
    ])");
    ASSERT_TRUE(peer.ok());
    qpt::readControllerStartPage(qpt::startParam("CGI_RELATIVTOROOT", "plc"));
    target(peer.host());
    char buffer[256] = "cmd/run?x=1&y=2";
    EXPECT_EQ(CGI_request(nullptr, CGI_RAW_POST, nullptr, buffer, sizeof buffer), 1);
    char reply[256];
    EXPECT_EQ(CGI_request(nullptr, CGI_READ_VALUE, "A", reply, sizeof reply), 1) << "a redirect counts as success";
    EXPECT_EQ(CGI_request(nullptr, CGI_READ_VALUE, "B", reply, sizeof reply), 0);
    // A body shorter than announced is a failure, never a success without values.
    EXPECT_EQ(CGI_request(nullptr, CGI_READ_FILE, "PL_0", reply, sizeof reply), 0);
    strcpy(reply, "");
    EXPECT_EQ(CGI_request(nullptr, 12, nullptr, reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "Relay URL: Undefined command !\n");

    std::vector<std::string> r = peer.requests();
    ASSERT_GE(r.size(), 4u);
    // A raw path without its own '/' goes behind the page's base, others behind the CGI prefix.
    EXPECT_EQ(firstLine(r[0]), "POST /cmd/run HTTP/1.0");
    EXPECT_NE(r[0].find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(r[0].find("Content-Length: 7\r\n"), std::string::npos);
    EXPECT_NE(r[0].find("Cache-Control: no-cache\r\nPragma: no-cache\r\n"), std::string::npos);
    EXPECT_NE(r[0].find("\r\n\r\nx=1&y=2"), std::string::npos);
    EXPECT_EQ(firstLine(r[1]), "GET /plc/cgi-bin/readVal.exe?A HTTP/1.0");
    EXPECT_EQ(peer.connections(), 1) << "the kept connection carries every request";
}

// A list of points a test registers; the controller's values name them.
class CgiValues : public Cgi {
  protected:
    void add(const std::vector<std::string> &names) {
        for (const auto &n : names) PPO_add(n.c_str(), nullptr);
    }
    static std::string valueOf(const char *name) { return qpt::pointValue(name); }
};

TEST_F(CgiValues, ReplyLinesAreStoredInListOrder) {
    struct Case {
        const char *label;
        std::string reply;
        int stored;
        const char *a, *b, *x; // values of A01, B02, X,n afterwards
        int advanced;          // points the position moved past
    } cases[] = {
        {"in order", "A01=5\nB02=7\n", 2, "5", "7", "", 2},
        {"other name first keeps the position", "B02=7\n", 1, "", "7", "", 0},
        {"percent-decoded", "A01=50%25\nB02=a%0Ab\n", 2, "50%", "a\nb", "", 2},
        {"no line feed at the end", "A01=5", 1, "5", "", "", 1},
        {"unknown name skipped", "ZZ=1\nA01=2\n", 1, "2", "", "", 1},
        {"no '=' ends parsing", "garbage", 0, "", "", "", 0},
        {"NUL bytes of a ,n value", std::string("A01=1\nB02=2\nX,n=ab\0c\n", 21), 3, "1", "2", "ab\x01"
                                                                                             "c",
         3},
        {"value of 256 bytes not stored", "A01=" + std::string(256, 'v') + "\nB02=3\n", 1, "", "3", "", 2},
    };
    for (const Case &c : cases) {
        qpt::resetValueStores();
        add({"A01", "B02", "X,n"});
        PpoNode *position = PPO_list()->head;
        int stored = CGI_parseReply(c.reply.data(), int(c.reply.size()), &position);
        EXPECT_EQ(stored, c.stored) << c.label;
        EXPECT_EQ(valueOf("A01"), c.a) << c.label;
        EXPECT_EQ(valueOf("B02"), c.b) << c.label;
        EXPECT_EQ(valueOf("X,n"), c.x) << c.label;
        int advanced = 0;
        for (PpoNode *n = PPO_list()->head; n && n != position; n = n->next) advanced++;
        EXPECT_EQ(advanced, c.advanced) << c.label;
    }
}

TEST_F(CgiValues, OrderSplitsIntoPartsBelowTheLimitAndReadsEveryPart) {
    std::string values;
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++) {
        char n[8];
        snprintf(n, sizeof n, "A%02d", i);
        names.push_back(n);
        values += std::string(n) + "=" + std::to_string(i * 3) + "\n";
    }
    qpt::ControllerOptions o;
    o.values = values;
    qpt::Controller plc(o);
    ASSERT_TRUE(plc.ok());
    target(plc.host());
    add(names);
    // The order parts the controller received since the log's length was at from: their lengths.
    const std::string get = "GET /cgi-bin/OrderValues.exe?";
    const auto partsSince = [&](size_t from) {
        const std::string log = plc.log();
        std::vector<size_t> lengths;
        for (size_t at = from; (at = log.find(get, at)) != std::string::npos; at++)
            lengths.push_back(log.find('\n', at) - at - get.size());
        return lengths;
    };
    HL_reset();
    HL_setInUse(1);
    HL_add("cgiOrderListMaxSize", "100");
    CGI_readParams();
    char order[PPO_ORDER_SIZE] = "PL+dummy+500+ignored";
    char reply[256];
    ASSERT_EQ(CGI_orderValues(nullptr, order, reply, sizeof reply, PPO_list()), 1);
    char list[32] = "PL";
    ASSERT_EQ(CGI_readAllParts(nullptr, list, order, sizeof order, PPO_list()), 1);
    for (int i = 0; i < 40; i++) EXPECT_EQ(valueOf(names[size_t(i)].c_str()), std::to_string(i * 3)) << i;

    std::string log = plc.log();
    int sent = 0, read = 0;
    for (size_t at = 0; (at = log.find(get, at)) != std::string::npos; at++) {
        std::string line = log.substr(at + get.size(), log.find('\n', at) - at - get.size());
        EXPECT_LT(line.size(), 100u) << line;
        EXPECT_EQ(line.rfind("PL_" + std::to_string(sent) + "+dummy+", 0), 0u) << line;
        sent++;
    }
    EXPECT_EQ(sent, 2); // 21 addresses of four bytes fit below 100 after the part's head
    for (int p = 0; p < sent + 1; p++)
        if (log.find("GET /cgi-bin/ReadFile.exe?PL_" + std::to_string(p) + "\n") != std::string::npos) read++;
    EXPECT_EQ(read, sent) << "every part ordered is read, and no other";

    // Limits are clamped: a page's 7 orders as 100 does; its 99999 takes the list in one part.
    HL_add("cgiOrderListMaxSize", "7");
    CGI_readParams();
    size_t from = plc.log().size();
    strcpy(order, "PL+dummy+500");
    ASSERT_EQ(CGI_orderValues(nullptr, order, reply, sizeof reply, PPO_list()), 1);
    EXPECT_EQ(partsSince(from).size(), 2u);
    HL_add("cgiOrderListMaxSize", "99999");
    CGI_readParams();
    from = plc.log().size();
    strcpy(order, "PL+dummy+500");
    ASSERT_EQ(CGI_orderValues(nullptr, order, reply, sizeof reply, PPO_list()), 1);
    EXPECT_EQ(partsSince(from).size(), 1u);

    // A posted order grows to the order buffer whatever the page asks.
    HL_add("cgiOrderListMaxSize", "100");
    CGI_readParams();
    qpt::resetValueStores();
    add(names);
    CGI_setPostedOrders(1);
    from = plc.log().size();
    strcpy(order, "PL+dummy+500");
    ASSERT_EQ(CGI_orderValues(nullptr, order, reply, sizeof reply, PPO_list()), 1);
    log = plc.log().substr(from);
    const size_t post = log.find("POST /cgi-bin/OrderValues.exe\nPL_0+dummy+");
    EXPECT_NE(post, std::string::npos) << log;
    EXPECT_EQ(log.find("OrderValues.exe", log.find("OrderValues.exe") + 1), std::string::npos)
        << "one posted part: " << log;
    HL_reset();
}

TEST_F(CgiValues, WritesReachTheControllerAndRefusalsAreReported) {
    qpt::ControllerOptions o;
    o.values = "Pump=0\n";
    qpt::Controller plc(o);
    ASSERT_TRUE(plc.ok());
    target(plc.host());
    qpt::LogCapture log(2);
    char value[PPO_VALUE_SIZE] = "a b&c=1";
    EXPECT_EQ(CGI_writeValue(nullptr, "Pump", value, sizeof value), 1);
    EXPECT_EQ(plc.value("Pump"), "a b&c=1");
    // ".cgi" programs take '=' between name and value.
    TGT_setCgiExtension(1);
    strcpy(value, "1");
    EXPECT_EQ(CGI_writeValue(nullptr, "Pump", value, sizeof value), 1);
    EXPECT_EQ(plc.value("Pump"), "1");
    EXPECT_EQ(log.text().find("a+b%26c"), std::string::npos) << "a written value reached the log";
    EXPECT_NE(log.text().find("writeVal.cgi?***"), std::string::npos) << log.text();

    // A program that does not confirm the write: refused, and the writer hears of it.
    qpt::ScriptedPeer peer(R"([{"pieces": ["HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nError"], "then": "close"}])");
    target(peer.host());
    strcpy(value, "3");
    EXPECT_EQ(CGI_writeValue(nullptr, "Pump", value, sizeof value), 0);
    EXPECT_NE(log.text().find("WriteVal failed !"), std::string::npos) << log.text();
}

} // namespace

namespace {

// The refresh of the process points in controller mode runs over the CGI programs: values arrive,
// a lost controller makes them "Not available" after the failure limit, they come back by
// themselves, and a write reaches the controller.
TEST_F(CgiValues, RefreshLosesAndRegainsTheController) {
    qpt::ControllerOptions o;
    o.values = "Level=24\nPump=0\n";
    qpt::Controller plc(o);
    ASSERT_TRUE(plc.ok());
    target(plc.host());
    ILR_reset();
    PPO_setFailureLimit(3);
    PPO_register("Level");
    PPO_register("Pump");
    ASSERT_EQ(PPO_refresh(1), 1);
    EXPECT_EQ(TargetType, 1) << "the default capability line keeps the CGI programs";
    EXPECT_EQ(valueOf("Level"), "24");
    plc.set("Level", "25");
    ASSERT_EQ(PPO_refresh(0), 1);
    EXPECT_EQ(valueOf("Level"), "25");

    plc.drop(true);
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(valueOf("Level"), "25") << "values stay until the failure limit";
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(valueOf("Level"), "Not available");
    plc.drop(false);
    plc.set("Level", "26");
    EXPECT_EQ(PPO_refresh(0), 1);
    EXPECT_EQ(valueOf("Level"), "26");

    // A controller that restarted has forgotten the order: the read stores nothing, fails,
    // and the next refresh orders again instead of showing old values as current.
    qpt::Controller fresh(o);
    ASSERT_TRUE(fresh.ok());
    target(fresh.host());
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(PPO_refresh(0), 1);
    EXPECT_EQ(valueOf("Level"), "24");

    EXPECT_EQ(PPO_writeValue("Pump", "1", 0), 1);
    EXPECT_EQ(fresh.value("Pump"), "1");
    PPO_setFailureLimit(PPO_DEFAULT_FAILURE_LIMIT);
}

// A controller that publishes a PLC value page: the refresh reads the page's value block, a
// write posts to "plcpost", a lost controller is a failed refresh.
TEST_F(CgiValues, PlcValuePageReadAndWrittenThroughTheController) {
    qpt::ControllerOptions o;
    o.values = "Speed=5\nLabel=  two words  \n";
    qpt::Controller plc(o);
    ASSERT_TRUE(plc.ok());
    target(plc.host());
    TargetType = 12;
    PPO_register("Speed");
    PPO_register("Label");
    ASSERT_EQ(PPO_refresh(1), 1);
    EXPECT_EQ(valueOf("Speed"), "5");
    EXPECT_EQ(valueOf("Label"), "two words") << "without a string symbol the blanks are trimmed";
    plc.set("Speed", "6");
    ASSERT_EQ(PPO_refresh(0), 1);
    EXPECT_EQ(valueOf("Speed"), "6");

    EXPECT_EQ(PPO_writeValue("Speed", "9", 0), 1);
    EXPECT_EQ(plc.value("Speed"), "9");
    EXPECT_NE(plc.log().find("POST /plcpost\nSpeed=9"), std::string::npos) << plc.log();
    ASSERT_EQ(PPO_refresh(0), 1);
    EXPECT_EQ(valueOf("Speed"), "9");

    plc.drop(true);
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(PPO_writeValue("Speed", "1", 0), 0) << "a write that no one answers is refused";
    TargetType = 1;
}

} // namespace
