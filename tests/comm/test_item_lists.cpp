// Item lists and server capabilities: the capability lines choose the protocol, request texts
// (array expansion, escaping, delays), replies stored into the points, and reads and writes
// against the simulated controller.
#include "comm/item_lists.h"

#include "cgi_target.h"
#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/target.h"
#include "engine/view_addresses.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "http_servers.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/process_points.h"
#include "values/value_access.h"
#include "values/value_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// SetUp and TearDown bracket each test with the CGI target, so leaveOwnCgiTarget() runs even when
// a failed ASSERT ends the body early.
class ItemLists : public ::testing::Test {
  protected:
    void SetUp() override { qpt::useOwnCgiTarget(); }
    void TearDown() override { qpt::leaveOwnCgiTarget(); }
    static std::string valueOf(const char *name) { return qpt::pointValue(name); }
};

TEST_F(ItemLists, CapabilityLinesChooseTheProtocol) {
    // Each row pairs a capability text with the state it must leave. The version is major * 256 +
    // minor, with the minor read as a decimal number: V.2.02 gives 2 * 256 + 2 = 514, V.2.5 gives
    // 517 and V.3.01 gives 769. A plain CGI line leaves it at 0. The type is 10 where an item-list
    // protocol is chosen and 1 where the plain CGI remains.
    struct Case {
        const char *label;
        const char *reply;
        int type, version, utf8, method, cgiSwitch, posted;
        const char *path;
    } cases[] = {
        {"plain CGI", "CGI=1, V.2.00\nEND\n", 1, 0, 0, ILR_METHOD_POST, 0, 0, "cgi-bin/ILRReadValues.exe"},
        {"embedded server's lines", "CGI=1, V.2.00\nILR=1, V.1.0\nILR2=1, V.2.02, charset=utf-8\nEND\n", 10, 514, 1,
         ILR_METHOD_POST, 0, 0, "cgi-bin/ILRReadValues.exe"},
        {"ILR first generation", "ILR=1, V.1.0\n", 10, 256, 0, ILR_METHOD_POST, 0, 0, "cgi-bin/ILRReadValues.exe"},
        {"ILR3 with its own path", "ILR3=1, V.3.01, name=/plc/items.cgi, method=get\n", 10, 769, 0, ILR_METHOD_GET, 1, 0,
         "plc/items.cgi"},
        {"quoted attributes", "ILR2=1, V.2.5, name=\"a,b.exe\", method=\"POST\", charset=\"UTF-8\"\n", 10, 517, 1,
         ILR_METHOD_POST, 0, 0, "a,b.exe"},
        {"version 4 falls back to CGI", "ILR2=1, V.4.0\n", 1, 1024, 0, ILR_METHOD_POST, 0, 0,
         "cgi-bin/ILRReadValues.exe"},
        {"UDP overrides an item-list line", "ILR2=1, V.2.02\nUDP=1, V.1.0\n", 1, 514, 0, ILR_METHOD_POST, 0, 1,
         "cgi-bin/ILRReadValues.exe"},
        {"unknown method kept", "ILR2=1, method=put\n", 10, 0, 0, ILR_METHOD_POST, 0, 0, "cgi-bin/ILRReadValues.exe"},
        {"heap method", "ILR2=1, method=heap\n", 10, 0, 0, ILR_METHOD_HEAP, 0, 0, "cgi-bin/ILRReadValues.exe"},
        {"not offered", "ILR=0\nILR2=2\n", 1, 0, 0, ILR_METHOD_POST, 0, 0, "cgi-bin/ILRReadValues.exe"},
        {"LSWEBSERVER posts orders", "LSWEBSERVER=1, V.1.16\n", 1, 0, 0, ILR_METHOD_POST, 0, 1,
         "cgi-bin/ILRReadValues.exe"},
        {"a version out of range is none", "ILR2=1, V.99999999999.1, delay_en=99999999999\nUDP=1, V.8388608.0\n", 10, 0,
         0, ILR_METHOD_POST, 0, 0, "cgi-bin/ILRReadValues.exe"},
    };
    // Whether orders are posted shows in the request the controller receives.
    qpt::Controller plc;
    ASSERT_TRUE(plc.ok());
    ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
    PPO_add("A", nullptr);
    for (const Case &c : cases) {
        // The rows share global state, so everything a capability line can change goes back to its
        // start first. Otherwise the posted orders of the UDP row, for one, could carry over into
        // the rows after it.
        ILR_reset();
        TargetType = 1;
        TGT_setCgiExtension(0);
        CGI_setPostedOrders(0);
        CGI_encodingUtf8 = 0;
        std::string text = c.reply;
        // The parser takes a writable buffer, hence the copy of the row's constant text.
        ILR_parseServerInfo(text.data());
        // The controller's log grows over all rows; remembering its length lets the check see only
        // the request this row sends.
        const size_t from = plc.log().size();
        char reply[256];
        // The outcome of the order is not checked; it is sent only to see which method carries it.
        CGI_orderValues(nullptr, "L+dummy+500", reply, sizeof reply, PPO_list());
        const std::string sent = plc.log().substr(from);
        const ILR_State *s = ILR_state();
        EXPECT_EQ(TargetType, c.type) << c.label;
        EXPECT_EQ(s->serverVersion, c.version) << c.label;
        EXPECT_EQ(s->utf8, c.utf8) << c.label;
        EXPECT_EQ(CGI_encodingUtf8, c.utf8) << c.label;
        EXPECT_EQ(s->method, c.method) << c.label;
        EXPECT_EQ(TGT_cgiExtension(), c.cgiSwitch) << c.label;
        // rfind with position 0 can match only at the start, so this is a prefix test: the first
        // thing logged for this row must be the order with the expected method.
        EXPECT_EQ(sent.rfind(c.posted ? "POST /cgi-bin/OrderValues." : "GET /cgi-bin/OrderValues.", 0), 0u)
            << c.label << ": " << sent;
        EXPECT_STREQ(s->path, c.path) << c.label;
        EXPECT_EQ(s->logErrors, 1) << c.label;
    }
}

TEST_F(ItemLists, ReadRequestExpandsWordArraysAndEscapesNames) {
    PPO_add("A<1>", nullptr);
    PPO_add("AW10", nullptr);
    PPO_add("C", nullptr);
    ProcessPoint *s = PPO_find("AW10");
    // The point becomes a string held in words, four elements long, so one list entry stands for
    // the four items AW10 to AW13.
    s->kind = VK_MW_STRING;
    s->elementCount = 4;
    std::string text;
    ILR_buildRead(text, PPO_list(), "Main&1.teq");
    // The size field counts the three points of the list, while the item list below holds six
    // items after the expansion.
    EXPECT_NE(text.find("<file_name>Main&amp;1.teq</file_name><action>Read</action><item_list_size>3</item_list_size>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<item_list><i><n>A&lt;1&gt;</n></i><i><n>AW10</n></i><i><n>AW11</n></i><i><n>AW12</n></i>"
                        "<i><n>AW13</n></i><i><n>C</n></i></item_list></body>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.rfind("<body><version>1.2</version><client>", 0), 0u);

    // The reply: words low byte first; the array takes its items without consuming list entries.
    std::string reply = "<body><item_list><i><n>A&lt;1&gt;</n><v>x &amp; y</v></i><i><n>AW10</n><v>16706</v></i>"
                        "<i><n>AW11</n><v>16961</v></i><i><n>AW12</n><v>0</v></i><i><n>AW13</n><v>0</v></i>"
                        "<i><n>C</n><v>7</v></i></item_list></body>";
    char answer[PPO_VALUE_SIZE];
    // The point exists but no reply has been stored yet, so there is no answer to copy.
    EXPECT_EQ(PPO_copyAnswer("AW10", answer, sizeof answer), 0) << "nothing answered yet";
    // The result counts points, not items: six items fill three points.
    EXPECT_EQ(ILR_parseReply(PPO_list(), reply.data(), nullptr), 3);
    EXPECT_EQ(valueOf("A<1>"), "x & y");
    // 16706 is 0x4142, which gives 'B' then 'A' with the low byte first; 16961 is 0x4241 and gives
    // 'A' then 'B'.
    EXPECT_EQ(std::string(s->value, 4), "BAAB");
    EXPECT_EQ(valueOf("C"), "7");
    // The string its words make is the controller's answer, for a host's read as for the others.
    EXPECT_EQ(PPO_copyAnswer("AW10", answer, sizeof answer), 1);
    EXPECT_EQ(PPO_copyAnswer("C", answer, sizeof answer), 1);
    // A reply cut short within the words: the point stays as the controller last answered it.
    std::string cut = "<body><item_list><i><n>A&lt;1&gt;</n><v>z</v></i><i><n>AW10</n><v>17219</v></i></item_list></body>";
    // The reply brings only the first of the four words, 17219, which is "CC". Storing it alone
    // would mix new and old characters, so the string must stay "BAAB", while A<1>, complete in
    // the same reply, takes its new value.
    ILR_parseReply(PPO_list(), cut.data(), nullptr);
    EXPECT_EQ(PPO_copyAnswer("AW10", answer, sizeof answer), 1);
    EXPECT_EQ(std::string(answer), "BAAB");
    EXPECT_EQ(valueOf("A<1>"), "z");
    std::string noBody = "<html>error</html>";
    // A reply without a body element is an error, told apart by -1 from a count of points.
    EXPECT_EQ(ILR_parseReply(PPO_list(), noBody.data(), nullptr), -1);
}

TEST_F(ItemLists, ReplyNamesLoseThePrefix) {
    PPO_add("x", nullptr);
    PPO_add("y", nullptr);
    // The points are stored under their plain names; the prefix belongs only to the names
    // exchanged with the server. It is set directly because no capability line is parsed here.
    STR_copy(ILR_state()->namePrefix, "DB1.", sizeof ILR_state()->namePrefix);
    std::string reply = "<body><item_list><i><n>DB1.y</n><v>2</v></i><i><n>DB1.x</n><v>1</v></i>"
                        "<i><n>DB1.q</n></i></item_list></body>";
    // Without a list the items find their points by name, so y may come before x. The count of 3
    // includes DB1.q, which has no value and for which no point was added.
    EXPECT_EQ(ILR_parseReply(nullptr, reply.data(), nullptr), 3);
    EXPECT_EQ(valueOf("x"), "1");
    EXPECT_EQ(valueOf("y"), "2");
    std::string text;
    // The way out is the reverse: the prefix is put in front of the point's name again.
    ILR_buildWrite(text, "x", "5", nullptr, "p");
    EXPECT_NE(text.find("<i><n>DB1.x</n><v>5</v></i>"), std::string::npos) << text;
}

TEST_F(ItemLists, WriteItemsDelaysAndNoInjectedWrite) {
    ILR_state()->delayEnabled = 1;
    ILR_addDelay(300);
    std::string text;
    // Written raw, this value would close the item and add a second one for Valve. Escaped, it
    // stays text inside the one item, in keeping with the list size of 1.
    ILR_buildWrite(text, "Pump", "1</v></i><i><n>Valve</n><v>1", nullptr, "p.teq");
    EXPECT_NE(text.find("<action>Write</action><item_list_size>1</item_list_size><item_list><i><n>Pump</n>"
                        "<delay>300</delay><v>1&lt;/v&gt;&lt;/i&gt;&lt;i&gt;&lt;n&gt;Valve&lt;/n&gt;&lt;v&gt;1</v></i>"
                        "</item_list></body>"),
              std::string::npos)
        << text;
    // The first request used up the 300, so this one must carry no delay.
    ILR_buildWrite(text, "Pump", "2", nullptr, "p.teq");
    EXPECT_EQ(text.find("<delay>"), std::string::npos) << "the delay goes with one write only";

    PPO_add("AW10", nullptr);
    ProcessPoint *s = PPO_find("AW10");
    s->kind = VK_MW_STRING;
    s->elementCount = 4;
    // The reverse of the read: 'B' + 256 * 'A' is 66 + 16640 = 16706, and 'A' + 256 * 'B' is 65 +
    // 16896 = 16961. A zero word closes the string and the items end there, so AW13 is not written
    // although the point has four elements.
    ILR_buildWrite(text, "AW10", "BAAB", s, "p");
    EXPECT_NE(text.find("<i><n>AW10</n><v>16706</v></i><i><n>AW11</n><v>16961</v></i><i><n>AW12</n><v>0</v></i>"
                        "</item_list>"),
              std::string::npos)
        << text;

    char out[64];
    // On success the result is the length of the encoded text without its terminator.
    EXPECT_EQ(ILR_urlEncode(out, sizeof out, "a b"), 3);
    EXPECT_STREQ(out, "a+b");
    ILR_urlEncode(out, sizeof out, "x&y/\x01\xe4");
    EXPECT_STREQ(out, "x%26y%2f%01%e4");
    // Four bytes hold one "%26" and the terminator; the second '&' does not fit, and the call
    // fails.
    EXPECT_EQ(ILR_urlEncode(out, 4, "&&"), -1);
}

// Both request paths: the own client and libcurl ("mfc_http_en" bit 1).
TEST_F(ItemLists, PollAndWritesAgainstTheController) {
    for (int path : {0, 2}) {
        SCOPED_TRACE(path ? "libcurl" : "own client");
        // Both rounds run in one test body, so points, connection state, protocol state and target
        // type are reset by hand; the second round must not profit from what the first one
        // learned.
        qpt::resetValueStores();
        HTTP_resetState();
        ILR_reset();
        TargetType = 1;
        QP_Settings.mfc_http_en = path;
        qpt::ControllerOptions o;
        o.values = "Temp=21.5\nPump=0\nLamp=1\n";
        o.caps = "CGI=1, V.2.00\\nILR2=1, V.2.02, charset=utf-8\\nEND\\n";
        qpt::Controller plc(o);
        ASSERT_TRUE(plc.ok());
        ASSERT_EQ(HTTP_setTargetHost(plc.host().c_str()), 1);
        PPO_add("Temp", nullptr);
        PPO_add("Pump", nullptr);
        // This fetches the capability text from the controller, and the ILR2 line in it moves the
        // target type from 1 to 10. The poll and the writes below depend on that.
        ASSERT_EQ(ILR_ensureServerInfo(nullptr), 1);
        EXPECT_EQ(TargetType, 10);
        ASSERT_EQ(ILR_poll(nullptr, PPO_list()), 1);
        EXPECT_EQ(valueOf("Temp"), "21.5");
        EXPECT_EQ(valueOf("Pump"), "0");

        // Writes by server version: 2.02 posts to its write program, 1.0 writes through the CGI.
        char value[PPO_VALUE_SIZE] = "1";
        EXPECT_EQ(CGI_writeValue(nullptr, "Pump", value, sizeof value), 1);
        EXPECT_EQ(plc.value("Pump"), "1");
        EXPECT_NE(plc.log().find("POST /cgi-bin/ILRWriteValues.exe\n"), std::string::npos);
        // The version is overwritten in the state to steer the next write; the controller itself
        // stays the same.
        ILR_state()->serverVersion = 256;
        strcpy(value, "0");
        EXPECT_EQ(CGI_writeValue(nullptr, "Lamp", value, sizeof value), 1);
        EXPECT_EQ(plc.value("Lamp"), "0");
        EXPECT_NE(plc.log().find("GET /cgi-bin/writeVal.exe?Lamp+0"), std::string::npos);
        ILR_state()->serverVersion = 640; // 2.80: the read path
        strcpy(value, "5");
        // For this version only the value's arrival at the controller is checked, not the request
        // that carried it.
        EXPECT_EQ(CGI_writeValue(nullptr, "Pump", value, sizeof value), 1);
        EXPECT_EQ(plc.value("Pump"), "5");

        // The web-service write of type 20 goes to the shown page's value page (the host test of
        // web-service pages covers that); with no page shown, to the server's root.
        TargetType = 20;
        strcpy(value, "x&y");
        // The result is not checked, only the request: in the query the name's blank becomes '+'
        // and the value's '&' becomes "%26", so the value cannot split into two parameters.
        CGI_writeValue(nullptr, "a b", value, sizeof value);
        EXPECT_NE(plc.log().find("GET /?a+b=x%26y&"), std::string::npos) << plc.log();

        // A controller that stops answering fails the poll; its return succeeds again.
        TargetType = 10;
        plc.drop(true);
        EXPECT_EQ(ILR_poll(nullptr, PPO_list()), 0);
        plc.drop(false);
        // The value changes before the next poll, so reading 22 shows that the poll really fetched
        // it and did not leave the old 21.5 in place.
        plc.set("Temp", "22");
        EXPECT_EQ(ILR_poll(nullptr, PPO_list()), 1);
        EXPECT_EQ(valueOf("Temp"), "22");
    }
    // The setting is global and outlives the test, so the own client is selected again for the
    // tests that follow.
    QP_Settings.mfc_http_en = 0;
}

} // namespace
