// Persistent containers (the file as written and as read) and the PLC value page against a
// small controller that publishes one (tests/peers/plc_value_page.py).
#include "values/persistent.h"

#include "comm/html_list.h"
#include "comm/http_target.h"
#include "comm/plc_page.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "http_servers.h"
#include "log_capture.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Fixture that points the global settings at a file in the test folder. Tests change containers,
// save or write that file, then reset the stores, so that what they find afterwards was read from
// it.
class Persistent : public ::testing::Test {
  protected:
    std::string file = qpt::testDir() + "/perco_unit.xml";
    void SetUp() override {
        // The path must be set before the reset, because the reset loads the file it names.
        STR_copy(QP_Settings.perco_file, file.c_str(), sizeof QP_Settings.perco_file);
        qpt::resetValueStores();
    }
    // An empty path means that no file is configured, so resets in later tests do not load this
    // one.
    void TearDown() override { QP_Settings.perco_file[0] = 0; }
    static std::string stored(const char *name) {
        Container *c = CO_find(name);
        return c ? c->value : "<none>";
    }
    // The file's text, then an engine reset that loads it.
    void load(const std::string &text) {
        // A failed ASSERT leaves only this helper and not the calling test, which would then go on
        // with the containers it had before.
        ASSERT_TRUE(qpt::writeFile(file, text));
        qpt::resetValueStores();
    }
};

TEST_F(Persistent, FileAsWrittenAndRead) {
    CO_writeValue("QP_PERCO_0", "first");
    CO_writeValue("QP_PERCO_7", "a</string><string>b & c");
    ASSERT_EQ(PCO_save(), 1);
    // The whole file is compared, not just the two values. Unset containers are written as empty
    // items because an item's position is its number: without the six empty ones before it, the
    // value of QP_PERCO_7 would be read back as QP_PERCO_1.
    std::string want = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uQuillCo>\n"
                       "<!--Persistent Containers \"QP_PERCO_n\" with n:[0..19] -->\n<size>20</size>\n<Values>\n"
                       "<string>first</string>\n";
    // Starts at 1 because item 0 is already part of the text above.
    for (int i = 1; i < 20; ++i)
        want += i == 7 ? "<string>a&lt;/string&gt;&lt;string&gt;b &amp; c</string>\n" : "<string></string>\n";
    want += "</Values>\n</uQuillCo>\n";
    EXPECT_EQ(qpt::readFile(file), want);
    // The reset empties the store before it loads, so the values checked next come from the file.
    qpt::resetValueStores();
    EXPECT_EQ(stored("QP_PERCO_0"), "first");
    EXPECT_EQ(stored("QP_PERCO_7"), "a</string><string>b & c") << "escaped values read back whole";
    EXPECT_EQ(stored("QP_PERCO_1"), "<none>") << "empty items set nothing";

    // Files of older writers: unescaped values, items past the twentieth, no closing tag.
    load("<uQuillCo><Values><string></string><string>x&y</string><string>two</string>"
         "</Values></uQuillCo>");
    // The empty first item still takes number 0, which is why x&y lands in number 1. The bare & is
    // taken as it stands.
    EXPECT_EQ(stored("QP_PERCO_1"), "x&y");
    EXPECT_EQ(stored("QP_PERCO_2"), "two");
    std::string many = "<Values>";
    // Makes 21 items, one more than the writer puts out, and the last one is still read as number
    // 20. The unfinished item added after them does not spoil those before it.
    for (int i = 0; i < 21; ++i) many += "<string>v" + std::to_string(i) + "</string>";
    load(many + "<string>open");
    EXPECT_EQ(stored("QP_PERCO_20"), "v20");
    EXPECT_EQ(stored("QP_PERCO_0"), "v0");

    qpt::LogCapture log;
    load("<uQuillCo><string>lost</string></uQuillCo>");
    EXPECT_EQ(stored("QP_PERCO_0"), "<none>");
    EXPECT_NE(log.text().find("<Values> tag not found"), std::string::npos) << log.text();
    QP_Settings.perco_file[0] = 0;
    EXPECT_EQ(PCO_save(), 0) << "no file configured";
}

// ---- PLC value page ------------------------------------------------------------------------------------

class PlcPeer {
  public:
    // Runs the controller as a Python child and talks to it through three files: the page it
    // serves, the log of its requests and the status it answers with. The child prints its port as
    // its first line. If it does not start or prints no number, the port stays 0 and ok() is
    // false, which each test checks before it sends anything.
    explicit PlcPeer(const std::string &dir) : page_(dir + "/plc_page.txt"), log_(dir + "/plc_log.txt"),
                                               status_(dir + "/plc_status.txt") {
        qpt::writeFile(page_, "");
        qpt::writeFile(log_, "");
        // Removes a status left by an earlier peer, since the files keep their names within a
        // folder. Otherwise a 500 set in one test could fail the requests of the next.
        unlink(status_.c_str());
        std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        if (child_.start({python, qpt::sourceDir() + "/tests/peers/plc_value_page.py", "--page", page_, "--log", log_,
                          "--status", status_}))
            port_ = std::atoi(child_.readLine().c_str());
    }
    bool ok() const { return port_ > 0; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Replaces the served page while the child runs, so one test can try several replies on the
    // same port.
    void page(const std::string &text) { qpt::writeFile(page_, text); }
    void status(int code) { qpt::writeFile(status_, std::to_string(code)); }
    std::string log() const { return qpt::readFile(log_); }

  private:
    std::string page_, log_, status_;
    qpt::Child child_;
    int port_ = 0;
};

class PlcValuePage : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        HL_paramsLoaded = 1; // a start page was read: its symbols count
        const std::string path = qpt::testDir() + "/plc.tcr";
        ASSERT_TRUE(qpt::writeFile(path, "#!-- N = 2\nLabel;DB1.LBL;0;10;string;x;DB1_4109_%s\n"
                                         "Speed;DB1.SPD;0;100;int;x;\n"));
        ASSERT_EQ(TCR_loadFile(path.c_str()), 0);
        // The symbols have to be loaded first, because each point is added together with the
        // symbol found for its address. Plain has none in the file and covers a point without a
        // symbol.
        for (const char *name : {"DB1.LBL", "DB1.SPD", "Plain"}) PPO_add(name, TCR_findByAddress(name));
    }
    // The flag is global, so it is cleared for tests that start without a start page.
    void TearDown() override { HL_paramsLoaded = 0; }
    static std::string value(const char *name) { return qpt::pointValue(name); }
};

TEST_F(PlcValuePage, ReadStoresTheValueBlock) {
    PlcPeer peer(qpt::testDir());
    ASSERT_TRUE(peer.ok());
    char buffer[256];
    // The text before the #!-- line is no data. Label and Speed are symbol names and end up under
    // DB1.LBL and DB1.SPD, while Plain is matched by its own name. Unknown belongs to no point,
    // and the read still succeeds.
    peer.page("<html>head</html>\n#!-- N = 3\r\nLabel=  padded  \r\nSpeed= 42 \nPlain=7\nUnknown=1\nPlain=8");
    EXPECT_GT(PSC_readPage(peer.host().c_str(), buffer, sizeof buffer, PPO_list()), 0);
    EXPECT_EQ(value("DB1.LBL"), "  padded  ") << "a string symbol keeps its blanks";
    EXPECT_EQ(value("DB1.SPD"), "42") << "symbols name their addresses; blanks trimmed";
    EXPECT_EQ(value("Plain"), "7") << "a last line without a line end is not read";
    EXPECT_NE(peer.log().find("GET /plc?"), std::string::npos) << peer.log();

    // Without its value block the reply is no value page: a failed refresh, nothing stored.
    peer.page("Plain=9\n");
    EXPECT_EQ(PSC_readPage(peer.host().c_str(), buffer, sizeof buffer, PPO_list()), 0);
    // The 7 is left from the first read, so a refused reply does not clear old values either.
    EXPECT_EQ(value("Plain"), "7");
}

TEST_F(PlcValuePage, WritePostsToPlcpost) {
    PlcPeer peer(qpt::testDir());
    ASSERT_TRUE(peer.ok());
    const TcrEntry *label = TCR_findByAddress("DB1.LBL");
    ASSERT_NE(label, nullptr);
    // A copy and not the pointer, because the entry's own text is what might change. Comparing the
    // pointer with itself later would prove nothing.
    const std::string attributes = label->attributes;
    // The attribute DB1_4109_%s goes out as DB1_4099_%s}, with a changed number and a brace added,
    // so the name sent is built from the symbol's text. The %s has to arrive as it is, so this
    // text must not be used as a format.
    EXPECT_EQ(PSC_writeValue(peer.host().c_str(), "DB1.LBL", "xyz"), 1);
    EXPECT_EQ(PSC_writeValue(peer.host().c_str(), "DB1.SPD", "5"), 1) << "no field 4: the name itself";
    EXPECT_NE(peer.log().find("POST /plcpost text/xml\nDB1_4099_%s}=xyz\n"), std::string::npos) << peer.log();
    EXPECT_NE(peer.log().find("\nDB1.SPD=5\n"), std::string::npos) << peer.log();
    EXPECT_EQ(std::string(label->attributes), attributes) << "the symbol's attribute text is not cut";
    EXPECT_EQ(PSC_writeValue(peer.host().c_str(), "", "1"), 0);
    EXPECT_EQ(PSC_writeValue(peer.host().c_str(), "Plain", std::string(600, 'v').c_str()), 0) << "too long to send";
    qpt::LogCapture log;
    // The child is already running and picks the status up from the file. An answer of 500 has to
    // count as a failed write even though the request itself got through.
    peer.status(500);
    EXPECT_EQ(PSC_writeValue(peer.host().c_str(), "Plain", "1"), 0);
    EXPECT_NE(log.text().find("PSC_writeValue failed (HTTP response code: '500')"), std::string::npos) << log.text();
}

} // namespace

// ---- Alarm configuration of a PLC value page -------------------------------------------------

namespace {

// Plays the owner of an alarm list. It supplies the reply, keeps the last query and counts the
// starts, so a test can see which callbacks ran.
struct FakeList {
    std::string reply, query;
    int starts = 0;
    bool sent = true;
};
int fetch(void *owner, const char *query, char *reply, int size) {
    // The configuration hands its owner pointer back untyped, so it must be the FakeList given
    // when the configuration was set up.
    auto *f = static_cast<FakeList *>(owner);
    f->query = query;
    // The copy is limited to the caller's buffer size, so a long reply is cut and cannot overrun
    // it.
    STR_copy(reply, f->reply.c_str(), size);
    return f->sent ? 1 : 0;
}
void start(void *owner) { static_cast<FakeList *>(owner)->starts++; }

} // namespace

// The configuration is asked for only when the list's status variable changed; its four numbers
// come in the PLC page's own order, and a reply that cannot be read changes nothing.
TEST_F(Persistent, PlcAlarmConfigurationFollowsTheStatusVariable) {
    qpt::LogCapture log;
    FakeList f;
    // The last status starts at INT32_MIN, so the first real one, 7, counts as a change. The
    // configuration holds a pointer to f, which therefore has to outlive it.
    PSC_AlarmConfig c{"L1", INT32_MIN, 0, 0, 0, 0, fetch, start, &f};
    EXPECT_EQ(PSC_loadAlarmConfig(&c), 0) << "no status variable: nothing to ask";
    ASSERT_TRUE(PPO_register("L1.Status"));
    ASSERT_EQ(PPO_writeLocal("L1.Status", "7", 256, 1), 1);
    // The fields are separated by semicolons. The version comes first, and 50, 12 and 340 then go
    // to the block limit, the overview size and the history size.
    f.reply = "1.01;50;12;340;0;x";
    EXPECT_EQ(PSC_loadAlarmConfig(&c), 1);
    EXPECT_EQ(f.query, "plc?L1Cfg");
    EXPECT_EQ(f.starts, 1) << "a new status starts loading the list";
    EXPECT_EQ(c.lastStatus, 7);
    EXPECT_EQ(c.blockLimit, 50);
    EXPECT_EQ(c.overviewSize, 12);
    EXPECT_EQ(c.historySize, 340);
    EXPECT_EQ(PSC_loadAlarmConfig(&c), 0) << "the same status again";

    // The version is reported times one hundred, so 3.00 appears as 300. The second reply stops
    // after four fields where the good one has six, and it is refused although the numbers it does
    // have are valid.
    struct Case {
        const char *reply, *logged;
    } cases[] = {{"3.00;50;12;340;0;x", "Alarming: Unsupported Version 300 !"},
                 {"1.01;50;12;340", "Failed to parse the response of /L1.Status"}};
    // Starts at 8 and goes up with each case. With the 7 already seen, or the same number twice,
    // the call would return 0 without asking for the reply.
    int status = 8;
    for (const Case &k : cases) {
        ASSERT_EQ(PPO_writeLocal("L1.Status", std::to_string(status++).c_str(), 256, 1), 1);
        f.reply = k.reply;
        // Set to 1 because the bad replies also carry 340. If the old 340 were left in place, a
        // wrongly stored value would go unnoticed.
        c.historySize = 1;
        EXPECT_EQ(PSC_loadAlarmConfig(&c), 0) << k.reply;
        EXPECT_EQ(c.historySize, 1) << k.reply;
        EXPECT_NE(log.text().find(k.logged), std::string::npos) << log.text();
    }
}
