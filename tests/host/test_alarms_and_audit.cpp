// Alarm lists and the audit trail through libqplib.so against the simulated controller: file
// viewers bound to the alarm macros show the controller's lists, page, filter, acknowledge (the
// controller sees it) and save a history loaded whole, and wait for their page's first values;
// the operator's actions reach the audit server, escaped.
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kText = 3, kCo = 5, kColour = 11, kContainer = 5;

void viewer(qpt::PageBuilder &b, int x, int y, int w, int h, const std::string &source) {
    qpt::PageBuilder::Painter p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.className = "FileViewerP";
    b.painter(p);
    b.listsHeader(5).count(0);
    b.count(3);
    b.varint(0).varint(5).operand(kCo, source);
    b.varint(0).varint(41).operand(kText, "");
    b.varint(0).varint(39).colourOperand(255, 255, 255);
    b.count(0);
}

// A 480 x 420 page on white with the current alarms of list L1 (generation 2) at
// (10, 10, 460, 90); the caller adds the rest and ends it.
qpt::PageBuilder currentAlarmsPage() {
    qpt::PageBuilder b;
    b.header().dimension(480, 420).background(255, 255, 255);
    b.interiorColour(255, 255, 255).outlineColour(0, 0, 0);
    viewer(b, 10, 10, 460, 90, "@MACROALRDEFONAlarmsList.A");
    return b;
}

// Main.teq: the current alarms, their history (filtered) at (10, 110, 460, 90) and their
// history loaded whole at (10, 220, 460, 90).
std::vector<uint8_t> alarmPage() {
    qpt::PageBuilder b = currentAlarmsPage();
    viewer(b, 10, 110, 460, 90, "@MACROALRHISONAlarmsList.B");
    viewer(b, 10, 220, 460, 90, "@MACROALRHISOFFAlarmsList.C");
    b.endMarker();
    return b.bytes();
}

std::string read(const std::string &name) {
    char out[256] = "";
    QPL_read(name.c_str(), out, sizeof out, kContainer);
    return out;
}
void write(const std::string &name, const std::string &value) { QPL_write(name.c_str(), value.c_str(), kContainer); }

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class AlarmLists : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = qpt::testDir() + "/alarm_root/";
        storage_ = qpt::testDir() + "/storage/";
        std::filesystem::create_directories(storage_);
        ASSERT_TRUE(qpt::writeProjectFolder(root_, alarmPage()));
        qpt::ControllerOptions co;
        co.root = root_;
        co.caps = "CGI=1, V.2.00\\nAUDITTRAIL=1\\nEND\\n";
        plc_ = std::make_unique<qpt::Controller>(co);
        ASSERT_TRUE(plc_->ok());
    }
    void start(std::map<std::string, std::string> settings = {}, bool waitForLists = true) {
        qpt::HostOptions o;
        o.url = plc_->url("Start.html");
        o.width = 480, o.height = 420;
        o.settings = std::move(settings);
        o.settings["built_in_dialog"] = "1";
        o.settings["storage_path"] = storage_;
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        host_->start();
        if (!waitForLists) return;
        // The page is shown once its viewers ask for their lists.
        ASSERT_TRUE(host_->waitUntil([&] { return host_->logText().find("Failed to get alarm list name") != std::string::npos; }))
            << host_->logText() << plc_->log();
    }
    void TearDown() override {
        if (!host_) return;
        if (HasFailure())
            host_->writePng(qpt::pictureDir() + "/alarms_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        host_->shutdown();
    }
    std::string root_, storage_;
    std::unique_ptr<qpt::Controller> plc_;
    std::unique_ptr<qpt::Host> host_;
};

// The first cell of a list text's first data row (after the header line).
std::string firstCell(const std::string &list) {
    size_t at = list.find('\n');
    if (at == std::string::npos) return "";
    const std::string row = list.substr(at + 1);
    return row.substr(0, row.find('\t'));
}

TEST_F(AlarmLists, CurrentAlarmsShownPagedAndAcknowledged) {
    start();
    qpt::Host &h = *host_;
    write("@MACROALRDEFONAlarmsListHeaderSP.A", "Type\xC2\xA2");
    write("@MACROALRDEFONVersion.A", "20");
    write("@MACROALRDEFONAlarmsListNr.A", "L1");
    const std::string list = "@MACROALRDEFONAlarmsList.A";
    ASSERT_TRUE(h.waitUntil([&] { return firstCell(read(list)) == "1"; })) << read(list) << "\n" << h.logText();
    EXPECT_NE(plc_->log().find("alarm2.exe?cgiVer=2&list=L1&action=sta"), std::string::npos) << plc_->log();
    EXPECT_EQ(read("@MACROALRDEFONAlarmsListSize.A"), "12");
    const int maxPage = std::stoi(read("@MACROALRDEFONMaxPageNr.A"));
    ASSERT_GT(maxPage, 0) << "twelve alarms do not fit one page of the viewer";
    // The header's U+00A2 became a line feed; odd type ids are on and not acknowledged.
    EXPECT_EQ(read(list).rfind("Type\n1\t", 0), 0u) << read(list);
    EXPECT_NE(read(list).find("NAK"), std::string::npos);

    // Page 1 starts at the row after the last one shown on page 0.
    write("@MACROALRDEFONPageNr.A", "1");
    ASSERT_TRUE(h.waitUntil([&] { return firstCell(read(list)) != "1"; })) << read(list);
    const int rows = std::stoi(firstCell(read(list))) - 1;
    EXPECT_NE(plc_->log().find("action=ldef&startLine=" + std::to_string(rows) + "&endLine="), std::string::npos)
        << plc_->log();

    // Acknowledge all: the controller takes it, and the list reads it back.
    write("@MACROALRDEFONSelAlrsTypesAct.A", "ACKALRSLIST");
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("action=ack&all=1") != std::string::npos; })) << plc_->log();
    EXPECT_TRUE(h.waitUntil([&] {
        const std::string t = read(list);
        return t.find("NAK") == std::string::npos && t.find("ACK") != std::string::npos;
    })) << read(list);
    EXPECT_EQ(read("@MACROALRDEFONSelAlrsTypesAct.A"), "0");

    write("@MACROALRDEFONSelAlrsTypesAct.A", "FOO");
    EXPECT_TRUE(h.waitUntil([&] { return h.logText().find("Unknown Alarm Action [FOO]") != std::string::npos; }));
    EXPECT_EQ(read("@MACROALRDEFONSelAlrsTypesAct.A"), "0");
}

TEST_F(AlarmLists, HistoryFilteredAndEncoded) {
    start();
    qpt::Host &h = *host_;
    write("@MACROALRHISONAlarmsListHeaderSP.B", "Item\xC2\xA2");
    write("@MACROALRHISONVersion.B", "20");
    write("@MACROALRHISONFilterTIDs.B", "3,4");
    write("@MACROALRHISONAlarmsListNr.B", "L1");
    const std::string list = "@MACROALRHISONAlarmsList.B";
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("&TID=3,4") != std::string::npos; })) << plc_->log();
    // Only type ids 3 and 4 come back: history items 3, 4, 15, 16, 27, 28.
    ASSERT_TRUE(h.waitUntil([&] { return firstCell(read(list)) == "3"; })) << read(list);

    // A filter value cannot add parameters to the request.
    write("@MACROALRHISONFilterTIDs.B", "5&action=del&all=1");
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("TID=5%26action%3ddel%26all%3d1") != std::string::npos; }))
        << plc_->log();
    EXPECT_EQ(plc_->log().find("action=del"), std::string::npos);
}

TEST_F(AlarmLists, WholeHistoryLoadedSortedAndSaved) {
    start();
    qpt::Host &h = *host_;
    write("@MACROALRHISOFFVersion.C", "21");
    write("@MACROALRHISOFFAlarmsListNr.C", "L1");
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("action=sta") != std::string::npos; }));
    write("@MACROALRHISOFFLoadAlrsAction.C", "STARTLOADDATAS");
    ASSERT_TRUE(h.waitUntil([&] { return read("@MACROALRHISOFFLoadAlrsAction.C") == "0"; }))
        << read("@MACROALRHISOFFLoadAlrsAction.C") << "\n" << h.logText();
    EXPECT_EQ(read("@MACROALRHISOFFAlarmsListSize.C"), "30 / 30");
    EXPECT_EQ(read("@MACROALRHISOFFLoadAlrsBargVal.C"), "100");

    // Sorted by time ON (column 12 at page version 21), newest first, then saved.
    write("@MACROALRHISOFFSortAlrsColNr.C", "-12");
    write("@MACROALRHISOFFSortAlrsColAction.C", "SORTHISSOFFALARMS");
    ASSERT_TRUE(h.waitUntil([&] { return read("@MACROALRHISOFFSortAlrsColAction.C") == "0"; }));
    write("@MACROALRHISOFFSaveAlrsAction.C", "SAVEDATASTOFILE");
    std::string saved;
    ASSERT_TRUE(h.waitUntil([&] {
        for (const auto &e : std::filesystem::directory_iterator(storage_))
            if (e.path().filename().string().rfind("Alr_", 0) == 0) saved = qpt::readFile(e.path().string());
        return count(saved, "\n") >= 32;
    })) << saved;
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF#!-- ALR_VERSION = 2.00\nItem ID\tType ID\tAlarm Descript\tGrp1\t", 0), 0u) << saved;
    EXPECT_EQ(saved.find("Grp4"), std::string::npos) << "page version 21 has three groups";
    const size_t firstRow = saved.find('\n', saved.find("Alarm State")) + 1;
    EXPECT_EQ(saved.substr(firstRow, 3), "30\t") << "the newest alarm first\n" << saved;
}

// Each macro name becomes a language text when first seen; a BACnet event list draws nothing,
// not its container's text.
// A controller that claims a history of 2^31 - 1 lines: the whole-history load is bounded at the
// viewer's limit, and the log says so.
TEST_F(AlarmLists, AClaimedHistorySizeIsBounded) {
    start();
    qpt::Host &h = *host_;
    write("@MACROALRHISOFFVersion.C", "21");
    write("@MACROALRHISOFFAlarmsListNr.C", "LBIG");
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("list=LBIG&action=sta") != std::string::npos; }));
    write("@MACROALRHISOFFLoadAlrsAction.C", "STARTLOADDATAS");
    ASSERT_TRUE(h.waitUntil([&] { return read("@MACROALRHISOFFLoadAlrsAction.C") == "0"; })) << h.logText();
    EXPECT_EQ(read("@MACROALRHISOFFAlarmsListSize.C"), "30 / 20000");
    EXPECT_NE(h.logText().find("Alarming: list LBIG claims 2147483647 lines, 20000 are read at most"), std::string::npos)
        << h.logText();
}

TEST_F(AlarmLists, MacroNamesBecomeLanguageTextsAndEventListsShowNothing) {
    qpt::PageBuilder b = currentAlarmsPage();
    viewer(b, 10, 220, 460, 90, "AEL_EvtsList_INDCO.1");
    b.valueViewer(10, 110, 460, 90, "Level"); // the process value the page waits for
    b.endMarker();
    ASSERT_TRUE(qpt::writeProjectFolder(root_, b.bytes()));
    plc_->set("Level", "42");
    start();
    qpt::Host &h = *host_;
    const auto inked = [&](int top) {
        for (int y = top + 3; y < top + 87; ++y)
            for (int x = 13; x < 467; ++x)
                if (h.pixel(x, y) == 0) return true;
        return false;
    };
    const std::string list = "@MACROALRDEFONAlarmsList.A";
    char text[256] = "";
    write("@MACROALRDEFONAlarmsListHeaderSP.A", "Type\xC2\xA2");
    write("@MACROALRDEFONVersion.A", "20");
    write("@MACROALRDEFONAlarmsListNr.A", "L1");
    ASSERT_TRUE(h.waitUntil([&] { return firstCell(read(list)) == "1"; })) << read(list) << "\n" << h.logText();
    EXPECT_EQ(QPL_read(list.c_str(), text, sizeof text, 2), 1);
    EXPECT_STREQ(text, "1");

    write("AEL_EvtsList_INDCO.1", "Shown as text");
    ASSERT_TRUE(h.waitUntil([&] { return inked(110); })) << "the value's text is drawn";
    h.waitUntil([] { return false; }, 300);
    for (int y = 223; y < 307; ++y) // inside the viewer's frame
        for (int x = 13; x < 467; ++x)
            ASSERT_EQ(h.pixel(x, y), 0xFFFFFFu) << "the event list draws nothing (" << x << ", " << y << ")";
}

// While a new page waits for its first values an alarm list reads "..." and asks the controller
// for nothing; once the values come it shows its rows.
TEST_F(AlarmLists, ListReadsDotsUntilThePageHasItsFirstValues) {
    qpt::PageBuilder b = currentAlarmsPage();
    b.valueViewer(10, 110, 460, 90, "Level"); // a process value the page waits for
    b.endMarker();
    ASSERT_TRUE(qpt::writeProjectFolder(root_, b.bytes()));
    plc_->set("Level", "42");
    plc_->control("reads&mode=fail");
    start({}, false);
    qpt::Host &h = *host_;
    write("@MACROALRDEFONAlarmsListHeaderSP.A", "Type\xC2\xA2");
    write("@MACROALRDEFONVersion.A", "20");
    write("@MACROALRDEFONAlarmsListNr.A", "L1");
    const std::string list = "@MACROALRDEFONAlarmsList.A";
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("ReadFile") != std::string::npos; })) << plc_->log();
    ASSERT_TRUE(h.waitUntil([&] { return read(list) == "..."; })) << read(list);
    h.waitUntil([] { return false; }, 500); // cycles that find no values
    EXPECT_EQ(read(list), "...");
    EXPECT_EQ(plc_->log().find("alarm"), std::string::npos) << "the list asked the controller\n" << plc_->log();

    plc_->control("reads&mode=ok");
    ASSERT_TRUE(h.waitUntil([&] { return firstCell(read(list)) == "1"; })) << read(list) << "\n" << h.logText();
    EXPECT_NE(plc_->log().find("alarm2.exe?cgiVer=2&list=L1&action=sta"), std::string::npos) << plc_->log();
}

// The audit trail posts what the operator did to the audit server named by the settings;
// every text is escaped, and a page's server address is not taken.
TEST_F(AlarmLists, AuditItemsReachTheServerEscaped) {
    start({{"audit_server_url", plc_->url("cgi-bin/AuditTrail.exe")}, {"audit_max_items", "3"}});
    qpt::Host &h = *host_;
    write("AuditTrail.Enabled", "6");
    write("AuditTrail.UserName", "op<1>");
    write("AuditTrail.ContainerInclude", "Setpoint,Other");
    write("AuditTrail.UpdateFrequency", "2");
    write("AuditTrail.ServerURL", "http://127.0.0.1:1/elsewhere"); // restarts the trail on the settings' server
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("JUMP: ") != std::string::npos; })) << plc_->log();
    write("Setpoint", "a&b</m>");
    write("NotListed", "x");
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("<m>[op&lt;1&gt;] CONT: Setpoint") != std::string::npos; }))
        << plc_->log() << h.logText();
    const std::string log = plc_->log();
    EXPECT_NE(log.find("POST /cgi-bin/AuditTrail.exe"), std::string::npos);
    EXPECT_NE(log.find("CONT: Setpoint = a&amp;b&lt;/m&gt; ()</m>"), std::string::npos) << log;
    EXPECT_NE(log.find("JUMP: "), std::string::npos) << "the current page is recorded at set-up";
    EXPECT_EQ(log.find("NotListed"), std::string::npos);
    EXPECT_EQ(log.find("elsewhere"), std::string::npos);

    // The server cannot be reached: the items wait, at most three of them, and the post that
    // finally goes through says how many were dropped.
    plc_->drop(true);
    for (int i = 1; i <= 5; i++) {
        write("Setpoint", "v" + std::to_string(i));
        h.waitUntil([] { return false; }, 100);
    }
    EXPECT_TRUE(h.waitUntil([&] { return h.logText().find("AuditTrail() failed") != std::string::npos; }));
    plc_->drop(false);
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("CONT: Setpoint = v5") != std::string::npos; })) << plc_->log();
    // The controller logs even the posts it drops: the last one is the one it took.
    const std::string all = plc_->log();
    const std::string later = all.substr(all.rfind("POST /cgi-bin/AuditTrail.exe"));
    EXPECT_NE(later.find("items dropped"), std::string::npos) << later;
    EXPECT_NE(later.find("CONT: Setpoint = v3"), std::string::npos) << "kept while the server was away";
    EXPECT_EQ(later.find("CONT: Setpoint = v1"), std::string::npos) << "the oldest went first";
}

// What a password entry writes leaves for the audit server only as "***": a controller value
// written as a password (kind 9) and a password container (kind 10), old and new value alike.
TEST_F(AlarmLists, AuditTrailMasksPasswordWrites) {
    start({{"audit_server_url", plc_->url("cgi-bin/AuditTrail.exe")}});
    qpt::Host &h = *host_;
    write("AuditTrail.Enabled", "7");
    write("AuditTrail.ContainerInclude", "Secret,Setpoint");
    write("AuditTrail.UpdateFrequency", "1");
    write("AuditTrail.ServerURL", "x"); // restarts the trail
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("JUMP: ") != std::string::npos; })) << plc_->log();
    QPL_write("Secret", "old-hunter1", kContainer);
    QPL_write("Secret", "hunter2", 10);
    QPL_write("Level", "pw-4711", 9);
    write("Setpoint", "7");
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("CONT: Setpoint = 7") != std::string::npos; }))
        << plc_->log() << h.logText();
    ASSERT_TRUE(h.waitUntil([&] { return plc_->log().find("PPO: Level") != std::string::npos; })) << plc_->log();
    const std::string log = plc_->log();
    EXPECT_NE(log.find("CONT: Secret = *** (***)"), std::string::npos) << log;
    EXPECT_NE(log.find("PPO: Level = *** (***)"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    // The controller's own write carries the value; the audit server's post never does.
    for (size_t at = log.find("POST /cgi-bin/AuditTrail.exe"); at != std::string::npos;
         at = log.find("POST /cgi-bin/AuditTrail.exe", at + 1)) {
        const std::string post = log.substr(at, log.find("</item_list>", at) - at);
        EXPECT_EQ(post.find("pw-4711"), std::string::npos) << post;
    }
    EXPECT_EQ(log.find("Secret = hunter2 (old-hunter1)"), std::string::npos);
}

} // namespace
