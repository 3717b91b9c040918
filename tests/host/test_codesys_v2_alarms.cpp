// CODESYS V2 alarm tables and built-in dialogs as a host sees them through libqplib.so, against the
// simulated controller (tests/peers/controllers/codesys_v2_controller.py): the project's
// "alm_ini.xml" names the alarm classes, the alarms and their state variables; the page's alarm
// table lists the active alarms in their class's colours, a row header selects an alarm and
// "Acknowledge" writes its acknowledge variable on the controller; a new alarm of a class with a
// message action opens the alarm message dialog; the user-level dialog checks the level's
// password and switches "currentuserlevel", without the password ever reaching the host.
#include "codesys_v2.h"
#include "host_harness.h"
#include "http_servers.h"
#include "png_writer.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kInto = 0xC81E1E, kAck = 0xFFC800, kClass2 = 0x1E3CC8, kTitle = 0x004080, kDialogRed = 0xFF0000;

std::string projectFile() {
    std::string v = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n<download-id>7</download-id>\n"
                    "<variablelist>\n<variable name=\".currentuserlevel\">4,200,2,1</variable>\n"
                    "<variable name=\"PLC_PRG.Level\">4,16,2,1</variable>\n";
    for (int level = 0; level < 8; level++)
        v += "<variable name=\".currentpasswords[" + std::to_string(level) + "]\">4," + std::to_string(210 + level) +
             ",21,8</variable>\n";
    return v + "</variablelist>\n</visu-ini-file>\n";
}

// Class 1 (message action) colours its rows red while active and yellow once acknowledged; class 2
// blue. Alarm 1 "Tank overflow" is of class 1, alarm 2 "Pump dry" of class 2.
std::string alarmFile() {
    auto cls = [](int id, const char *into, bool message) {
        std::string c = "<alarmclass>\n<alarmclass-id>" + std::to_string(id) + "</alarmclass-id>\n<alarmclass-name>Class" +
                        std::to_string(id) + "</alarmclass-name>\n";
        c += std::string("<alarmclass-textcolor-into>255,255,255</alarmclass-textcolor-into><alarmclass-bgcolor-into>") +
             into + "</alarmclass-bgcolor-into>\n";
        c += "<alarmclass-textcolor-ack>0,0,0</alarmclass-textcolor-ack><alarmclass-bgcolor-ack>255,200,0</alarmclass-bgcolor-ack>\n"
             "<alarmclass-textcolor-outof>0,0,0</alarmclass-textcolor-outof><alarmclass-bgcolor-outof>30,180,60</alarmclass-bgcolor-outof>\n";
        if (message)
            c += "<alarmaction type=\"message\"><alarmaction-alarm-event-flag>1</alarmaction-alarm-event-flag></alarmaction>\n";
        return c + "</alarmclass>\n";
    };
    auto alarm = [](int id, int cls, int prio, const char *message) {
        const std::string n = std::to_string(id);
        return "<alarm>\n<alarm-id>" + n + "</alarm-id><alarm-text-id>" + n + "</alarm-text-id><alarm-priority>" +
               std::to_string(prio) + "</alarm-priority><alarm-alarmtype>4</alarm-alarmtype>\n<alarm-message>" + message +
               "</alarm-message><alarm-alarmgroup-path>Plant</alarm-alarmgroup-path><alarm-alarmclass-id>" +
               std::to_string(cls) + "</alarm-alarmclass-id>\n<alarm-ack-var><expr><var>alarmobject_" + n +
               "_0.btoacknowledge</var></expr></alarm-ack-var>\n</alarm>\n";
    };
    std::string v = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<alarm-configuration>\n" + cls(1, "200,30,30", true) +
                    cls(2, "30,60,200", false) + "<alarmgroup>\n" + alarm(1, 1, 5, "Tank overflow") +
                    alarm(2, 2, 3, "Pump dry") + "</alarmgroup>\n<variablelist>\n";
    for (int id = 1; id <= 2; id++) {
        const std::string n = std::to_string(id), base = std::to_string(300 + 10 * id);
        v += "<variable name=\"alarmobject_" + n + "_0.btstate\">4," + base + ",1,2</variable>\n";
        v += "<variable name=\"alarmobject_" + n + "_0.btoacknowledge\">4," + std::to_string(300 + 10 * id + 1) +
             ",1,2</variable>\n";
    }
    return v + "</variablelist>\n</alarm-configuration>\n";
}

std::string column(int type, int size, const char *text) {
    return "<alarm-column><column-text>" + std::string(text) + "</column-text><column-size>" + std::to_string(size) +
           "</column-size><column-alarm-type>" + std::to_string(type) + "</column-alarm-type></alarm-column>\n";
}

// A page of one alarm table with these properties (rectangle first) and columns.
std::string tablePage(const std::string &properties, const std::string &columns) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
           "<element type=\"alarm-table\">\n" + properties + "<column-list>\n" + columns +
           "</column-list>\n</element>\n</visualisation>\n";
}

// The alarm table at (20, 20) 600 x 280: rows of 24, a header row, row headers of 40, a status
// line; message, state and priority columns. A button opens the user-level dialog.
std::string pageFile() {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
           "<element type=\"alarm-table\">\n<rect>20,20,620,300</rect>\n<has-first-column>true</has-first-column>\n"
           "<has-first-row>true</has-first-row>\n<has-status-line>true</has-status-line>\n<row-size>24</row-size>\n"
           "<alarm-group>__ANY__</alarm-group>\n<priority-from>0</priority-from>\n<priority-to>10</priority-to>\n"
           "<column-list>\n" + column(5, 250, "Message") + column(9, 100, "State") + column(6, 80, "Prio") +
           "</column-list>\n</element>\n"
           "<element type=\"button\"><rect>20,400,140,440</rect><text-format>Level</text-format>"
           "<execute>INTERN CHANGEUSERLEVEL</execute></element>\n"
           "<element type=\"button\"><rect>160,400,280,440</rect><text-format>Password</text-format>"
           "<execute>INTERN CHANGEPASSWORD</execute></element>\n"
           "<element type=\"button\"><rect>300,400,420,440</rect><text-format>Load</text-format>"
           "<execute>INTERN LOADWATCH</execute></element>\n"
           "</visualisation>\n";
}

struct AlarmProject {
    std::string root = qpt::testDir() + "/v2alarms";
    std::string plc = root + "/plc";
    explicit AlarmProject(const std::string &page = pageFile()) {
        qpt::writeCodesysV2Project(root, {{"visu_ini.xml", projectFile()},
                                          {"alm_ini.xml", alarmFile()},
                                          {"main.xml", page},
                                          {"set1.wtc", "plc_prg.level:=55;\n"}});
    }
};

qpt::HostOptions options(const qpt::ProtocolPeer &plc) {
    return qpt::codesysV2Options(plc, "2");
}

std::string readValue(const char *name, int kind) {
    char out[256] = "";
    QPL_read(name, out, sizeof out, kind);
    return out;
}

// What the password dialog's fields hold for level 2, as if typed.
void entries(const char *old, const char *typed, const char *confirmed) {
    QPL_write("$BS12_tmpUserLvl", "2", 5);
    QPL_write("$BS32_tmpChgPwdOldPwd", old, 5);
    QPL_write("$BS32_tmpChgPwdNewPwd", typed, 5);
    QPL_write("$BS32_tmpChgPwdNewPwd2", confirmed, 5);
}

bool wrote(const qpt::ProtocolPeer &plc, const std::string &write) {
    const std::string w = "\n" + plc.get("writes") + "\n";
    return w.find("\n" + write + "\n") != std::string::npos;
}

TEST(CodesysV2Alarms, TableListsAcknowledgesAndDialogsCheckTheLevelPassword) {
    AlarmProject project;
    // Alarm 1 active, alarm 2 inactive; level 2's password "pw2", level 0 has none (" ").
    qpt::CodesysV2Session run(project.root, "4,310,1,2=1\n4,320,1,2=0\n4,200,2,1=0\n4,210,21,8= \n4,212,21,8=pw2\n", "2");
    ASSERT_TRUE(run.start()) << run.plc.log();
    qpt::ProtocolPeer &plc = run.plc;
    qpt::Host &h = run.host;

    // Row 1 shows the active alarm of class 1 in its "into" colours; row 2 is empty.
    ASSERT_EQ(h.waitForPixel(300, 64, kInto), kInto) << h.logText() << plc.log();
    EXPECT_EQ(plc.log().find("GET /plc/alm_ini.xml"), plc.log().rfind("GET /plc/alm_ini.xml")) << "read once";
    EXPECT_NE(h.pixel(300, 88), kClass2);
    EXPECT_NE(h.pixel(320, 150), kTitle) << "an alarm already active when the page opened brings no message";

    // Alarm 2 comes: it takes row 2 in its class's colour; its class has no message action.
    plc.set("4,320,1,2", "1");
    EXPECT_EQ(h.waitForPixel(300, 88, kClass2), kClass2) << h.logText();
    EXPECT_NE(h.pixel(320, 150), kTitle);

    // The row header selects the alarm of row 1; "Acknowledge" acknowledges it and only it.
    h.click(40, 56);
    h.pollUntil([](int) { return false; }, 500);
    h.click(100, 284);
    EXPECT_TRUE(h.waitUntil([&] { return wrote(plc, "4,311,1,2=1"); })) << plc.get("writes") << h.logText();
    EXPECT_FALSE(wrote(plc, "4,321,1,2=1")) << plc.get("writes");
    plc.set("4,310,1,2", "2"); // the controller takes the acknowledgement
    EXPECT_EQ(h.waitForPixel(300, 64, kAck), kAck) << h.logText();

    // Alarm 1 goes and comes again: the alarm message dialog opens with its message; OK closes it.
    plc.set("4,310,1,2", "0");
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(300, 64) != kAck; })) << h.logText();
    plc.set("4,310,1,2", "1");
    EXPECT_EQ(h.waitForPixel(320, 150, kTitle), kTitle) << h.logText();
    EXPECT_EQ(readValue("$BS512_alarmmsg", 5), "Tank overflow\n");
    h.writePng(qpt::pictureDir() + "/codesys_v2_alarm_message.png");
    h.click(319, 321); // also where a closed dialog hides an input field
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(320, 150) != kTitle; })) << h.logText();
    EXPECT_EQ(readValue("$BS512_alarmmsg", 5), "");

    // The user-level dialog: a wrong password keeps it open and says so.
    h.click(80, 420);
    if (h.waitForPixel(240, 165, kTitle) != kTitle) {
        h.writePng(qpt::pictureDir() + "/codesys_v2_user_level.png");
        FAIL() << "the user-level dialog opens\n" << h.logText();
    }
    ASSERT_EQ(QPL_write("$BS12_tmpUserLvl", "2", 5), 1); // the level chosen in the list
    ASSERT_EQ(QPL_write("$BS32_tmpChgLvlPwd", "nope", 5), 1);
    h.click(274, 301);
    bool shown = false;
    EXPECT_TRUE(h.waitUntil([&] {
        for (int x = 254; x < 400 && !shown; x++)
            for (int y = 266; y < 288 && !shown; y++) shown = h.pixel(x, y) == kDialogRed;
        return shown;
    })) << "\"wrong password\" in red";
    h.writePng(qpt::pictureDir() + "/codesys_v2_user_level.png");
    EXPECT_FALSE(wrote(plc, "4,200,2,1=2")) << plc.get("writes");
    EXPECT_EQ(readValue("$BS32_tmpChgLvlPwd", 5), "") << "the typed password is emptied after the check";

    // The right one switches the level on the controller and closes the dialog.
    ASSERT_EQ(QPL_write("$BS32_tmpChgLvlPwd", "pw2", 5), 1);
    h.click(274, 301);
    EXPECT_TRUE(h.waitUntil([&] { return wrote(plc, "4,200,2,1=2"); })) << plc.get("writes") << h.logText();
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(240, 165) != kTitle; })) << "the dialog closed";
    EXPECT_EQ(readValue("$BS32_tmpChgLvlPwd", 5), "");

    // The level passwords never reach the host or the log.
    EXPECT_EQ(readValue("currentpasswords[2]", 1), "");
    EXPECT_EQ(readValue("4,212,21,8", 1), "");
    EXPECT_EQ(h.logText().find("pw2"), std::string::npos) << h.logText();
    h.writePng(qpt::pictureDir() + "/codesys_v2_alarms.png");
    h.shutdown();
}

// The password dialog changes the chosen level's password on the controller only when the old
// one is right and the new one is confirmed; the watch-list dialog loads the file it names.
TEST(CodesysV2Alarms, PasswordAndWatchListDialogsDoTheirWork) {
    AlarmProject project;
    qpt::CodesysV2Session run(project.root, "4,200,2,1=0\n4,210,21,8= \n4,212,21,8=pw2\n4,16,2,1=1\n", "2");
    ASSERT_TRUE(run.start()) << run.plc.log();
    qpt::ProtocolPeer &plc = run.plc;
    qpt::Host &h = run.host;
    ASSERT_EQ(h.waitForPixel(60, 420, 0xD4D0C8u), 0xD4D0C8u) << h.logText() << plc.log();

    // 180 x 280, centred: its title bar at y 101, OK at (239, 347).
    h.click(220, 420);
    ASSERT_EQ(h.waitForPixel(240, 110, kTitle), kTitle) << h.logText();
    entries("pw2", "n3w", "other");
    h.click(274, 359);
    EXPECT_TRUE(h.waitUntil([&] { return readValue("$BS12_wrongPWD2", 5) == "0"; })) << "the confirmation differs";
    EXPECT_EQ(readValue("$BS32_tmpChgPwdNewPwd", 5), "") << "emptied after the check";
    entries("wrong", "n3w", "n3w");
    h.click(274, 359);
    EXPECT_TRUE(h.waitUntil([&] { return readValue("$BS12_wrongPWD", 5) == "0"; })) << "the old password is wrong";
    entries("pw2", "n3w", "n3w");
    h.click(274, 359);
    EXPECT_TRUE(h.waitUntil([&] { return wrote(plc, "4,212,21,8=n3w"); })) << plc.get("writes") << h.logText();
    EXPECT_EQ(plc.get("writes").find("4,212,21,8="), plc.get("writes").rfind("4,212,21,8=")) << "written once";
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(240, 110) != kTitle; })) << "the dialog closed";
    EXPECT_EQ(h.logText().find("n3w"), std::string::npos) << "the new password never reaches the log";
    EXPECT_EQ(readValue("currentpasswords[2]", 1), "");

    // 320 x 180: OK at (339, 299). The file named is read and its values written.
    h.click(360, 420);
    ASSERT_EQ(h.waitForPixel(170, 160, kTitle), kTitle) << h.logText();
    QPL_write("$BS64_filename", "set1", 5);
    h.click(369, 311);
    EXPECT_TRUE(h.waitUntil([&] { return wrote(plc, "4,16,2,1=55"); })) << plc.get("writes") << h.logText();
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(170, 160) != kTitle; })) << "the dialog closed";
    h.writePng(qpt::pictureDir() + "/codesys_v2_dialogs.png");
    h.shutdown();
}

// A table whose columns do not all fit scrolls them with its own bar: at first the third column
// shows only its first pixels at the right edge; one step of the bar moves every column one to
// the left, the first one out of sight (never over the row headers) and the third one whole.
TEST(CodesysV2Alarms, ColumnsThatDoNotFitScrollWithTheTablesBar) {
    // 300 x 180 at (20, 20): 260 pixels beside the row headers for columns of 150, 100 and 80; the
    // bar 20 high at the bottom; rows of 24 below a header row.
    AlarmProject project(tablePage("<rect>20,20,320,200</rect>\n<has-first-column>true</has-first-column>\n"
                                   "<has-first-row>true</has-first-row>\n<row-size>24</row-size>\n<slider-size>20</slider-size>\n",
                                   column(5, 150, "Message") + column(9, 100, "State") + column(6, 80, "Prio")));
    qpt::CodesysV2Session run(project.root, "4,310,1,2=1\n4,320,1,2=0\n", "2");
    ASSERT_TRUE(run.start()) << run.plc.log();
    qpt::ProtocolPeer &plc = run.plc;
    qpt::Host &h = run.host;
    // Row 1 (y 44 to 68, its text above y 64) shows alarm 1 in its class colour: Message from 60, State from 209, Prio
    // from 308 cut at the table's edge (320).
    ASSERT_EQ(h.waitForPixel(100, 65, kInto), kInto) << h.logText() << plc.log();
    EXPECT_EQ(h.pixel(250, 65), kInto);
    EXPECT_EQ(h.pixel(314, 65), kInto) << "the third column's first pixels";
    EXPECT_NE(h.pixel(330, 65), kInto) << "nothing beyond the table";
    EXPECT_EQ(h.pixel(100, 190), 0xE6E6E6u) << "the bar's track at the bottom";
    h.writePng(qpt::pictureDir() + "/codesys_v2_alarm_columns_before.png");

    h.click(310, 190); // the bar's right arrow
    EXPECT_TRUE(h.waitUntil([&] { return readValue("$BS12_atblColInd.1", 5) == "1"; })) << h.logText();
    // State now from 60, Prio whole from 159 to 239; the table's grey after it.
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(290, 65) != kInto; })) << "the columns moved left";
    EXPECT_EQ(h.pixel(200, 65), kInto);
    EXPECT_EQ(h.pixel(100, 65), kInto);
    for (int x = 21; x < 59; x++) ASSERT_NE(h.pixel(x, 65), kInto) << "the row header at " << x;
    h.writePng(qpt::pictureDir() + "/codesys_v2_alarm_columns.png");
    h.shutdown();
}

// With both bars the columns fit beside the vertical bar: at the furthest scroll the last column
// ends left of it, its right edge in sight.
TEST(CodesysV2Alarms, ColumnsWithBothBarsEndLeftOfTheVerticalBar) {
    // 300 x 80 at (20, 20): one row of 24 below the header row above the horizontal bar, so the two
    // alarms scroll too; 240 pixels beside the row headers and the vertical bar (300 to 320) for
    // columns of 100, 100 and 150.
    AlarmProject project(tablePage("<rect>20,20,320,100</rect>\n<has-first-column>true</has-first-column>\n"
                                   "<has-first-row>true</has-first-row>\n<row-size>24</row-size>\n<slider-size>20</slider-size>\n",
                                   column(5, 100, "Message") + column(9, 100, "State") + column(6, 150, "Prio")));
    qpt::CodesysV2Session run(project.root, "4,310,1,2=1\n4,320,1,2=0\n", "2");
    ASSERT_TRUE(run.start()) << run.plc.log();
    qpt::ProtocolPeer &plc = run.plc;
    qpt::Host &h = run.host;
    ASSERT_EQ(h.waitForPixel(100, 65, kInto), kInto) << h.logText() << plc.log();
    h.click(290, 90); // the horizontal bar's right arrow: the furthest first column is the second
    EXPECT_TRUE(h.waitUntil([&] { return readValue("$BS12_atblColInd.1", 5) == "1"; })) << h.logText();
    // Prio from 159, cut to end at 299 where its outline shows; the vertical bar after it.
    EXPECT_TRUE(h.waitUntil([&] { return h.pixel(250, 65) == kInto; })) << "the last column moved in";
    EXPECT_EQ(h.pixel(297, 65), kInto);
    EXPECT_NE(h.pixel(299, 65), kInto) << "the last column's right edge left of the bar";
    EXPECT_NE(h.pixel(305, 65), kInto);
    h.writePng(qpt::pictureDir() + "/codesys_v2_alarm_both_bars.png");
    h.shutdown();
}

// A table of one row for two alarms has a vertical bar, which scrolls only while the alarms listed
// outnumber the rows: with one alarm active its arrow leaves the row on it; once the controller
// raises the second alarm, the arrow scrolls the row to it.
TEST(CodesysV2Alarms, VerticalBarScrollsOnlyWhileAlarmsOutnumberTheRows) {
    // 300 x 60 at (20, 20), one row of 40; the bar at the right, its lower arrow from y 65 to 80.
    AlarmProject project(
        tablePage("<rect>20,20,320,80</rect>\n<row-size>40</row-size>\n<slider-size>20</slider-size>\n", column(5, 150, "Message")));
    qpt::CodesysV2Session run(project.root, "4,310,1,2=1\n4,320,1,2=0\n", "2");
    ASSERT_TRUE(run.start()) << run.plc.log();
    qpt::ProtocolPeer &plc = run.plc;
    qpt::Host &h = run.host;
    ASSERT_EQ(h.waitForPixel(100, 30, kInto), kInto) << h.logText() << plc.log();
    EXPECT_TRUE(h.waitUntil([&] { return readValue("$BS12_alm_alarms.1", 5) == "1"; })) << h.logText();
    h.click(310, 75);
    h.pollUntil([](int) { return false; }, 500);
    EXPECT_EQ(readValue("$BS12_alm_rowind.1", 5), "0");
    EXPECT_EQ(h.pixel(100, 30), kInto);

    plc.set("4,320,1,2", "1");
    EXPECT_TRUE(h.waitUntil([&] { return readValue("$BS12_alm_alarms.1", 5) == "2"; })) << h.logText();
    h.click(310, 75);
    EXPECT_TRUE(h.waitUntil([&] { return readValue("$BS12_alm_rowind.1", 5) == "1"; })) << h.logText();
    EXPECT_EQ(h.waitForPixel(100, 30, kClass2), kClass2) << "the row shows the second alarm";
    h.writePng(qpt::pictureDir() + "/codesys_v2_alarm_vertical_bar.png");
    h.shutdown();
}

// The audit trail runs on a CODESYS V2 start page as on any other: a level password that the
// password dialog writes reaches the audit server only as set ("*** (***)"), never in the clear,
// while the controller gets it.
TEST(CodesysV2Alarms, AuditTrailRecordsALevelPasswordWriteMasked) {
    AlarmProject project;
    qpt::ProtocolPeer plc("codesys_v2_controller.py", project.root, "4,200,2,1=0\n4,210,21,8= \n4,212,21,8=pw2\n");
    ASSERT_TRUE(plc.ok());
    qpt::ControllerOptions ao;
    ao.caps = "CGI=1, V.2.00\\nAUDITTRAIL=1\\nEND\\n";
    qpt::Controller audit(ao);
    ASSERT_TRUE(audit.ok());
    qpt::HostOptions o = options(plc);
    o.settings["audit_server_url"] = audit.url("cgi-bin/AuditTrail.exe");
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_EQ(h.waitForPixel(60, 420, 0xD4D0C8u), 0xD4D0C8u) << h.logText() << plc.log();
    // The start page's loading empties the containers a host wrote before it; the trail records
    // only once it has found its server: it is restarted and its first item awaited.
    QPL_write("AuditTrail.Enabled", "5", 5);
    QPL_write("AuditTrail.UpdateFrequency", "1", 5);
    QPL_write("AuditTrail.ServerURL", "x", 5);
    ASSERT_TRUE(h.waitUntil([&] { return audit.log().find("JUMP: ") != std::string::npos; })) << audit.log();

    h.click(220, 420);
    ASSERT_EQ(h.waitForPixel(240, 110, kTitle), kTitle) << h.logText();
    entries("pw2", "n3w-secret", "n3w-secret");
    h.click(274, 359);
    EXPECT_TRUE(h.waitUntil([&] { return wrote(plc, "4,212,21,8=n3w-secret"); })) << plc.get("writes") << h.logText();
    ASSERT_TRUE(h.waitUntil([&] { return audit.log().find("= *** (***)") != std::string::npos; }))
        << audit.log() << h.logText();
    const std::string log = audit.log();
    const size_t item = log.find("= *** (***)");
    EXPECT_NE(log.rfind("PPO: ", item), std::string::npos) << log;
    EXPECT_EQ(log.find("n3w-secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw2"), std::string::npos) << log;
    h.shutdown();
}

// A level password read by another spelling of its address is still the viewer's alone: the
// controller reads "4,024,2,1" as it reads "4,24,2,1", and a placeholder in the name or in a text
// asks for the same variable. Each spelling is asked for and answered (another variable's reads
// alike), yet none hands the password to the host, and a host's write to one is recorded masked.
TEST(CodesysV2Alarms, LevelPasswordReadsEmptyByEverySpellingOfItsAddress) {
    const std::string root = qpt::testDir() + "/v2spellings";
    qpt::writeCodesysV2Project(
        root, {{"visu_ini.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n"
                                "<download-id>7</download-id>\n<variablelist>\n"
                                "<variable name=\".CurrentPasswords[1]\">4,24,2,1</variable>\n"
                                "<variable name=\"PLC_PRG.Level\">4,16,2,1</variable>\n"
                                "</variablelist>\n</visu-ini-file>\n"},
               {"main.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n"
                            "<element type=\"simple\">\n<simple-type>rectangle</simple-type>\n<rect>10,10,50,50</rect>\n"
                            "</element>\n</visualisation>\n"}});
    qpt::ProtocolPeer plc("codesys_v2_controller.py", root, "4,24,2,1=LVLPW9\n4,16,2,1=55\n");
    ASSERT_TRUE(plc.ok());
    qpt::ControllerOptions ao;
    ao.caps = "CGI=1, V.2.00\\nAUDITTRAIL=1\\nEND\\n";
    qpt::Controller audit(ao);
    ASSERT_TRUE(audit.ok());
    qpt::HostOptions o = options(plc);
    o.settings["audit_server_url"] = audit.url("cgi-bin/AuditTrail.exe");
    qpt::Host h(o);
    ASSERT_EQ(h.init(), 1);
    h.start();
    ASSERT_TRUE(h.waitUntil([] { return readValue("PLC_PRG.Level", 1) == "55"; })) << h.logText() << plc.log();
    QPL_write("one", "1", 5);

    const struct {
        const char *name;
        int kind;
        const char *reads;
    } reads[] = {
        {".CurrentPasswords[1]", 1, ""},   {"4,24,2,1", 1, ""},        {"4,024,2,1", 1, ""},
        {"04,24,2,1", 1, ""},              {"4,24,2,01", 1, ""},       {"4,24,02,1", 1, ""},
        {"4,24,2,@CO_one@", 1, ""},        {"@PPO_4,24,2,1@", 2, ""},  {"@PPO_04,24,2,1@", 2, ""},
        {"Level @PPO_currentpasswords[1]@", 2, "Level "},
    };
    for (const auto &r : reads) readValue(r.name, r.kind); // each asked for from now on
    // Another variable by the same roads, asked for after them: once it is answered, so are they.
    ASSERT_TRUE(h.waitUntil([] {
        return readValue("04,016,2,1", 1) == "55" && readValue("@PPO_4,016,2,01@", 2) == "55";
    })) << h.logText() << plc.log();
    for (const auto &r : reads) EXPECT_EQ(readValue(r.name, r.kind), r.reads) << r.name << " (kind " << r.kind << ")";
    EXPECT_NE(plc.log().find("|4|024|2|1|"), std::string::npos) << "the spelling was asked for\n" << plc.log();

    // The trail records a host's write to a spelling of it as set, never in the clear.
    QPL_write("AuditTrail.Enabled", "5", 5);
    QPL_write("AuditTrail.UpdateFrequency", "1", 5);
    QPL_write("AuditTrail.ServerURL", "x", 5);
    ASSERT_TRUE(h.waitUntil([&] { return audit.log().find("JUMP: ") != std::string::npos; })) << audit.log();
    QPL_write("4,024,2,1", "NEWPW7", 1);
    EXPECT_TRUE(h.waitUntil([&] { return plc.get("4,24,2,1") == "NEWPW7"; })) << plc.get("writes");
    ASSERT_TRUE(h.waitUntil([&] { return audit.log().find("PPO: 4,024,2,1") != std::string::npos; }))
        << audit.log() << h.logText();
    EXPECT_NE(audit.log().find("PPO: 4,024,2,1 = *** (***)"), std::string::npos) << audit.log();
    for (const char *secret : {"LVLPW9", "NEWPW7"}) {
        EXPECT_EQ(audit.log().find(secret), std::string::npos) << audit.log();
        EXPECT_EQ(h.logText().find(secret), std::string::npos) << h.logText();
    }
    h.shutdown();
}

} // namespace
