// UDP discovery and the UDP value transport: station records as they are checked and read, the
// "QP_UDP.*" commands, a search inside a network namespace of the test's own against simulated
// stations (tests/peers/controllers/udp_station.py), ReadFile parts carried as datagrams
// (tests/peers/controllers/udp_controller.py), and value batches a controller pushes unasked.
#include "comm/udp_discovery.h"

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "foundation/settings.h"
#include "http_servers.h"
#include "log_capture.h"
#include "netns.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A station record as a station sends it (numbers big-endian).
std::vector<uint8_t> record(const char *tag, const char *name, const char *href, const char *portal = "",
                            uint8_t uidLast = 0x0C, const char *ip = "127.0.0.1") {
    // The tag alone sets the length, and the vector starts zeroed, so bytes no line below writes
    // stay zero and short texts end in a terminator.
    std::vector<uint8_t> r(std::strcmp(tag, "R101") == 0 ? UDP_RECORD_LONG : UDP_RECORD_SHORT, 0);
    std::memcpy(r.data(), tag, 4);
    r[6] = 0x01, r[7] = 0x02;  // device 258
    r[8] = 0x00, r[9] = 0x2A;  // vendor 0x2A
    // The address is stored in network order at offset 12. The check compares it with the sender's
    // address, so a record meant to pass has to name the address given to udp_checkRecord.
    inet_pton(AF_INET, ip, r.data() + 12);
    const uint8_t mac[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(r.data() + 32, mac, 6);
    // strncpy pads a short name with zeros but writes no terminator once the name has 20
    // characters or more.
    std::strncpy(reinterpret_cast<char *>(r.data() + 48), name, 20);
    std::strncpy(reinterpret_cast<char *>(r.data() + 68), href, 80);
    // The twelve identifier bytes are 1 to 12, so the default record reads back as
    // 0102030405060708090A0B0C. The last byte is then replaced by uidLast, which is how a test
    // makes a second, different station.
    for (int i = 0; i < 12; i++) r[148 + i] = uint8_t(i + 1);
    r[159] = uidLast;
    if (r.size() == UDP_RECORD_LONG) std::strncpy(reinterpret_cast<char *>(r.data() + 160), portal, 128);
    return r;
}

// Network byte order, as sin_addr.s_addr holds it, so the value can be passed to the record check
// and to udp_request and also put straight into a socket address.
uint32_t loopback() {
    return htonl(INADDR_LOOPBACK);
}

// The buffer starts empty, so a name for which nothing is written reads as an empty string. The
// tests use that for unknown fields and for indexes past the list.
std::string field(const char *name) {
    char out[256] = "";
    udp_readVariable(name, out);
    return out;
}

// The discovery functions take no object and work on state shared by the whole process. Each test
// therefore begins with fresh value stores and a new udp_init, and stops the search at its end.
class Udp : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        udp_init();
    }
    void TearDown() override { udp_stop(); }
};

// A record goes through two steps: udp_checkRecord judges the datagram against its sender and
// copies an accepted one into r, then udp_storeRecord enters r in the list. The buffer has the
// long size so that either kind fits.
TEST_F(Udp, RecordsCheckedAndRead) {
    qpt::LogCapture log;
    uint8_t r[UDP_RECORD_LONG];
    auto shortOne = record("R100", "Panel-7", "http://127.0.0.1/start.htm");
    // Success is told by the record's length, not by 1; a refused datagram gives 0, as the table
    // further down expects.
    ASSERT_EQ(udp_checkRecord(shortOne.data(), int(shortOne.size()), loopback(), r), UDP_RECORD_SHORT);
    ASSERT_EQ(udp_storeRecord(r), 1);
    EXPECT_EQ(field("size"), "1");
    EXPECT_EQ(field("R[0].name"), "Panel-7");
    EXPECT_EQ(field("R[0].href"), "http://127.0.0.1/start.htm");
    EXPECT_EQ(field("R[0].ovthref"), "http://") << "no portal: the scheme alone";
    EXPECT_EQ(field("R[0].MAC"), "00-11-22-33-44-55");
    // The bytes 01 02 are read high byte first, 1 * 256 + 2 = 258, and shown in decimal, while the
    // vendor number is shown in hexadecimal.
    EXPECT_EQ(field("R[0].deviceid"), "258") << "compared without case";
    EXPECT_EQ(field("R[0].vendorID"), "0x2A");
    EXPECT_EQ(field("R[0].uniqueID"), "0102030405060708090A0B0C");
    EXPECT_EQ(field("R[0].IP"), "127.0.0.1");
    EXPECT_EQ(field("R[0].Mac"), "") << "other names exactly";
    EXPECT_EQ(field("R[1].name"), "") << "out of range";

    // The same station again replaces its record; a long record with a bare portal address.
    auto renamed = record("R100", "Panel-7b", "");
    // The identifier is still 01 to 0C, so the entry at index 0 is overwritten and the size stays
    // 1. An empty link is accepted as well.
    ASSERT_EQ(udp_checkRecord(renamed.data(), int(renamed.size()), loopback(), r), UDP_RECORD_SHORT);
    udp_storeRecord(r);
    EXPECT_EQ(field("size"), "1");
    EXPECT_EQ(field("R[0].name"), "Panel-7b");
    auto portal = record("R101", "Gateway", "https://127.0.0.1/", "portal.example/p/1", 0x0D);
    ASSERT_EQ(udp_checkRecord(portal.data(), int(portal.size()), loopback(), r), UDP_RECORD_LONG);
    udp_storeRecord(r);
    EXPECT_EQ(field("R[1].ovthref"), "http://portal.example/p/1");

    // Refused: wrong sizes, a record for another address, links of other schemes, a name that
    // fills its field without a terminator is read bounded.
    struct Bad {
        std::vector<uint8_t> bytes;
        const char *why;
    } bad[] = {
        {record("R100", "x", "http://a/"), "a 161-byte datagram"},
        {record("R101", "x", "http://a/"), "R101 of 160 bytes"},
        {record("R100", "x", "http://a/", "", 1, "127.0.0.9"), "names another address"},
        {record("R100", "x", "javascript:alert(1)"), "a link that is not http"},
        {record("R101", "x", "http://a/", "file:///etc/passwd"), "a portal that is not http"},
    };
    // The first two rows become wrong only here: a short record grows from 160 to 161 bytes, and a
    // long one is cut to 160 while its tag still says R101. The other rows have proper sizes and
    // fail by their content.
    bad[0].bytes.push_back(0);
    bad[1].bytes.resize(UDP_RECORD_SHORT);
    for (Bad &b : bad) EXPECT_EQ(udp_checkRecord(b.bytes.data(), int(b.bytes.size()), loopback(), r), 0) << b.why;
    EXPECT_NE(log.text().find("Received Invalid UDP Packet: 161 bytes!"), std::string::npos) << log.text();
    auto full = record("R100", "", "");
    std::memset(full.data() + 48, 'N', 20);
    ASSERT_EQ(udp_checkRecord(full.data(), int(full.size()), loopback(), r), UDP_RECORD_SHORT);
    char out[256];
    // The field is read straight from the checked copy, without storing the record first.
    udp_stationField(r, "name", out);
    EXPECT_EQ(std::string(out), std::string(20, 'N'));
}

// The rows share one state and depend on their order: each expected state is what the earlier rows
// have left. The result does not tell whether something changed, since STOP and INIT answer 0 yet
// take effect, while a write to size answers 1 and does nothing.
TEST_F(Udp, Commands) {
    struct Case {
        const char *name, *value;
        int result, state;
    } cases[] = {
        {"QUERY", "R*", 1, UDP_REQUESTED},
        {"STOP", "", 0, UDP_STOPPED},
        {"QUERY", "R.VID=?", 1, UDP_REQUESTED},
        {"INIT", "", 0, UDP_IDLE},
        {"QUERY", "0102030405060708090A0B0", 1, UDP_IDLE}, // 23 characters: ignored
        {"QUERY", "0102030405060708090A0B0C", 1, UDP_REQUESTED},
        {"state", "0", 1, UDP_REQUESTED},                   // read-only
        {"size", "9", 1, UDP_REQUESTED},
        {"Nonsense", "1", 0, UDP_REQUESTED},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(udp_writeVariable(c.name, c.value, 0), c.result) << c.name << "=" << c.value;
        EXPECT_EQ(udp_state(), c.state) << c.name << "=" << c.value;
    }
    EXPECT_EQ(field("scanning"), "1");
    udp_init();
    // The third argument marks a page's initial value: the write is still answered with 1, but the
    // state stays idle.
    EXPECT_EQ(udp_writeVariable("QUERY", "R*", 1), 1);
    EXPECT_EQ(udp_state(), UDP_IDLE) << "initial values of a page start no search";
    // Through the routed containers.
    CO_writeValue("QP_UDP.QUERY", "R*");
    EXPECT_EQ(std::string(CO_getValue("QP_UDP.state")), "1");
}

// ---- A search in a network namespace ---------------------------------------------------------------

// Polls the search for up to ten seconds until the station count is reached.
bool searchUntil(int count) {
    for (int i = 0; i < 1000; i++) {
        // Each call takes the search further, and the count is looked at before the sleep, so a
        // search that already has its stations returns without delay.
        udp_search();
        if (udp_stationCount() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(Udp, SearchInANamespaceOfItsOwn) {
    const std::string log = qpt::testDir() + "/stations.log";
    // The steps inside return numbers of their own instead of using assertions, so a failed run
    // shows by the value of r which check it stopped at; 0 means that all passed.
    const int r = qpt::inNetns([&] {
        qpt::LogCapture capture;
        // No route: the broadcast cannot leave, the search fails.
        udp_writeVariable("QUERY", "R*", 0);
        udp_search();
        if (udp_state() != UDP_FAILED) return 1;
        if (capture.text().find("No network available!") == std::string::npos) return 2;
        // With a default route through the loopback device the broadcast can leave, and it reaches
        // the simulated stations in the same namespace.
        if (std::system("ip route add default dev lo") != 0) return 3;

        const std::string stations =
            "[{\"name\":\"Panel-7\",\"href\":\"http://127.0.0.1/a.htm\",\"uid\":\"0102030405060708090A0B0C\","
            "\"twice\":true},{\"tag\":\"R101\",\"name\":\"Gate\",\"href\":\"http://127.0.0.1/g\","
            "\"portal\":\"portal.example/1\",\"uid\":\"0102030405060708090A0BFF\"},"
            "{\"name\":\"Liar\",\"href\":\"http://127.0.0.1/\",\"ip\":\"127.0.0.9\",\"uid\":\"0102030405060708090A0B01\"},"
            "{\"name\":\"Long\",\"href\":\"http://127.0.0.1/\",\"extra\":\"00\",\"uid\":\"0102030405060708090A0B02\"}]";
        qpt::Child peer;
        if (!peer.start({access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", qpt::sourceDir() + "/tests/peers/controllers/udp_station.py", "--stations",
                         stations, "--log", log}))
            return 4;
        // The query may go out only after the station has reported ready; a datagram sent before
        // it listens would be lost.
        const std::string line = peer.readLine();
        if (line != "ready") {
            std::fprintf(stderr, "station said [%s]\n", line.c_str());
            return 15;
        }
        // Turns on the copying of found stations into the QP_STATION entries that are read below.
        CO_writeValue("QP_UDP.addStationEn", "1");
        udp_writeVariable("QUERY", "R*", 0);
        if (!searchUntil(2)) return 5;
        // The wanted count may be reached before the surplus answers arrive. The pause and one
        // more search let the repeated, the falsely addressed and the overlong record in, so that
        // a wrongly accepted one would raise the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        udp_search();
        if (udp_stationCount() != 2) return 6; // twice-answering counted once; liar and long dropped
        if (field("R[1].ovthref") != "http://portal.example/1") return 7;
        if (capture.text().find("Received Invalid UDP Packet: 161 bytes!") == std::string::npos) return 8;
        if (std::string(CO_getValue("QP_STATION.url[0].name")) != "Panel-7") return 9;
        if (std::string(CO_getValue("QP_STATION.url[1].ovthref")) != "http://portal.example/1") return 14;
        if (std::string(CO_getValue("QP_STATION_url[0].isLAN")) != "1") return 10;
        // Finding stations must not mark the list for saving; the entry may be absent altogether,
        // hence the null check first.
        if (CO_find("QP_STATION_save") && std::string(CO_find("QP_STATION_save")->value) == "1") return 11;

        // A UID query stops at its station's answer.
        udp_init();
        udp_writeVariable("QUERY", "0102030405060708090A0BFF", 0);
        if (!searchUntil(1) || udp_state() != UDP_STOPPED) return 12;
        if (field("R[0].name") != "Gate") return 13;
        return 0;
    }, {.routes = qpt::NetnsRoutes::Loopback});
    // This has to come before the check of r, because r may also say that no namespace could be
    // made.
    QPT_SKIP_WITHOUT_NETNS(r);
    EXPECT_EQ(r, 0) << qpt::readFile(log);
    const std::string queries = qpt::readFile(log);
    // The station's log holds the control characters in escaped form, so the doubled backslashes
    // match the visible text. On the wire a query ends with CR, LF and a zero byte.
    EXPECT_NE(queries.find("query SEARCH R*\\r\\n\\x00"), std::string::npos) << queries;
    EXPECT_NE(queries.find("query SEARCH R.UID=0102030405060708090A0BFF\\r\\n\\x00"), std::string::npos) << queries;
    EXPECT_EQ(queries.find("bad"), std::string::npos) << queries;
}

// ---- Value transport ----------------------------------------------------------------------------------

TEST_F(Udp, ReadFileAsDatagrams) {
    std::string values;
    // A line is V, the number, an equals sign, 20 letters and a newline: 24 bytes for one digit,
    // 25 for two and 26 for three.
    for (int i = 0; i < 200; i++) values += "V" + std::to_string(i) + "=" + std::string(20, char('a' + i % 26)) + "\n";
    qpt::ProtocolPeer plc("udp_controller.py", qpt::testDir(), values, {"--udp-version", "0.5"});
    ASSERT_TRUE(plc.ok());
    HTTP_resetState();
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    // The order sets up list L_0 with all 200 names and must be accepted before CGI_readFile asks
    // for that list.
    std::string order = "L_0+dummy+100";
    for (int i = 0; i < 200; i++) order += "+V" + std::to_string(i);
    char reply[64];
    ASSERT_EQ(CGI_request(nullptr, CGI_ORDER, order.c_str(), reply, sizeof reply), 1);
    static char buffer[16384];
    ASSERT_EQ(CGI_readFile(plc.host().c_str(), "L_0", buffer, sizeof buffer), 1) << plc.log();
    const std::string text = buffer;
    // 240 + 2250 + 2600 = 5090 bytes, more than three datagrams of 1400 can carry, so a client
    // that stopped after the first would fail here.
    EXPECT_EQ(text.size(), 10u * 24u + 90u * 25u + 100u * 26u) << "every datagram of a long part";
    EXPECT_NE(text.find("V199=" + std::string(20, char('a' + 199 % 26)) + "\n"), std::string::npos);
    EXPECT_EQ(CGI_readFile(plc.host().c_str(), std::string(119, 'x').c_str(), buffer, sizeof buffer), 0)
        << "a list name longer than a request holds";
    EXPECT_EQ(plc.get("__bad_datagrams"), "");
    HTTP_resetState();
}

// A controller on 127.0.0.1 learns the viewer's port from one request on the kept transport socket
// and then pushes value batches there unasked: they are stored without a poll.
TEST_F(Udp, PushedValueBatchesAreStored) {
    char caps[] = "CGI=1, V.1.0\r\nUDP=1, V.1.2\r\n"; // 1.2: the socket is kept between requests
    ILR_parseServerInfo(caps);
    ASSERT_GT(ILR_udpVersion(), 255);
    std::vector<std::string> names;
    // P10 to P20 all have three characters, which keeps the line lengths in the batches below
    // equal. The order in which they are added is the order in which a batch is matched.
    for (int i = 0; i < 11; i++) names.push_back("P" + std::to_string(10 + i));
    for (const auto &n : names) PPO_add(n.c_str(), nullptr);
    const auto value = [](const std::string &name) {
        char out[PPO_VALUE_SIZE];
        PPO_copyValue(name.c_str(), out, sizeof out);
        return std::string(out);
    };

    const int plc = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(plc, 0);
    sockaddr_in at{};
    // The port stays 0, so the system picks a free one; getsockname then reads it back for the
    // request.
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = loopback();
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(plc, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(plc, reinterpret_cast<sockaddr *>(&at), &length), 0);
    char reply[64];
    int size = sizeof reply;
    // Nobody answers, so the request ends with 0. It is made for its side effect: the viewer sends
    // from the socket it keeps, and the controller learns that address. The 12 is the length of
    // the request text.
    ASSERT_EQ(udp_request(loopback(), at.sin_port, "readFile?L_0", 12, reply, &size), 0);
    ASSERT_GE(udp_transportSocket(), 0) << "kept for the pushes";
    sockaddr_in viewer{};
    // recvfrom reads this as the room available and overwrites it with the size used, so it is set
    // again for the new address.
    length = sizeof viewer;
    ASSERT_GT(recvfrom(plc, reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&viewer), &length), 0);
    const auto push = [&](const std::string &datagram) {
        ASSERT_EQ(sendto(plc, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&viewer), length),
                  ssize_t(datagram.size()));
    };

    EXPECT_EQ(PPO_receiveUdp(), 0) << "nothing pushed: no wait, nothing stored";
    push("P12=7\nP13=8\n");
    EXPECT_EQ(PPO_receiveUdp(), 1);
    EXPECT_EQ(value("P12"), "7");
    EXPECT_EQ(value("P13"), "8");
    EXPECT_EQ(value("P10"), "") << "the batch is stored from the point it names first";

    // Q99 is not among the points, and the batch is dropped as a whole: P10 stays empty although
    // it is known and named in the second line.
    push("Q99=1\nP10=5\n");
    EXPECT_EQ(PPO_receiveUdp(), 0) << "a batch for an address the page does not show";
    EXPECT_EQ(value("P10"), "");

    // 11 lines of 255 bytes less 5: two full datagrams, P15's value crosses the first one's end.
    std::string batch;
    // With 1400 bytes to a datagram the first carries P10 to P14, 5 * 255 = 1275 bytes, and 125
    // bytes of P15's line. The second starts with the other 130, followed by P16 to P20.
    for (size_t i = 0; i < names.size(); i++)
        batch += names[i] + "=" + std::string(i + 1 < names.size() ? 250 : 245, char('a' + i)) + "\n";
    ASSERT_EQ(batch.size(), 2u * UDP_DATAGRAM);
    // Both datagrams are waiting before the receive call, which has to join them to get P15 right.
    push(batch.substr(0, UDP_DATAGRAM));
    push(batch.substr(UDP_DATAGRAM));
    EXPECT_EQ(PPO_receiveUdp(), 1);
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(value(names[i]), std::string(i + 1 < names.size() ? 250 : 245, char('a' + i))) << names[i];

    // The second datagram lost: the whole lines are stored, never the cut value.
    std::string again = batch;
    // Only the letters a to k of the values become capitals; the names consist of P and digits and
    // stay as they are. New values can thus be told from those of the batch before.
    for (char &c : again)
        if (c >= 'a' && c <= 'k') c = char(c - 'a' + 'A');
    push(again.substr(0, UDP_DATAGRAM));
    EXPECT_EQ(PPO_receiveUdp(), 1);
    EXPECT_EQ(value("P14"), std::string(250, 'E'));
    EXPECT_EQ(value("P15"), std::string(250, 'f')) << "the value cut at the datagram's end is not stored";

    ILR_selectMode(); // another start page: its server's capabilities are not known yet
    ASSERT_EQ(ILR_udpVersion(), 0);
    push("P10=9\n");
    EXPECT_EQ(PPO_receiveUdp(), 0) << "the transport is off";
    EXPECT_EQ(value("P10"), std::string(250, 'A'));
    // The transport socket is kept between requests and the fixture only stops the search, so the
    // test closes it itself.
    udp_closeTransport();
    close(plc);
}

} // namespace
