// CODESYS V2 alarm configuration and built-in dialogs at the converter: "alm_ini.xml" read into
// classes and alarms (once per project), "static.csv" keyed as the texts are, the selection and
// sorting of an alarm table's alarms, and the dialogs appended once per page.
#include "cds2_fixture.h"
#include "codesys/cds2.h"
#include "codesys/cds2_alarms.h"
#include "codesys/cds2_client.h"
#include "codesys/teq_writer.h"
#include "comm/html_list.h"
#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "ram_files.h"
#include "teq_page.h"
#include "value_stores.h"
#include "values/symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The message goes into the XML as it stands, so one holding '<' or '&' would have to be passed
// already escaped. The numbers come as id, text id, class, priority, type: alarm(1, 11, 2, 5, 4,
// ...) is alarm 1 with text id 11, class 2, priority 5 and type 4. Giving id and text id different
// values lets the tests tell which of the two was used.
std::string alarm(int id, int textId, int cls, int prio, int type, const char *group, const char *message) {
    return "<alarm><alarm-id>" + std::to_string(id) + "</alarm-id><alarm-text-id>" + std::to_string(textId) +
           "</alarm-text-id><alarm-priority>" + std::to_string(prio) + "</alarm-priority><alarm-alarmtype>" +
           std::to_string(type) + "</alarm-alarmtype><alarm-message>" + message +
           "</alarm-message><alarm-alarmgroup-path>" + group + "</alarm-alarmgroup-path><alarm-alarmclass-id>" +
           std::to_string(cls) + "</alarm-alarmclass-id></alarm>\n";
}

// Classes 1 (with a message action) to 3; five alarms in two groups.
std::string configuration() {
    // The last alarm is written out by hand because it carries what alarm() does not emit: an
    // expression, a target value and an acknowledge variable. It has no message, and its priority
    // of 200 keeps it out of a filter that ends at 10.
    return "<?xml version=\"1.0\"?>\n<alarm-configuration>\n"
           "<alarmclass><alarmclass-id>1</alarmclass-id><alarmclass-name>Fault</alarmclass-name>"
           "<alarmclass-bgcolor-into>200,30,30</alarmclass-bgcolor-into><alarmclass-bitmap-ack>C:\\Pics\\Ack.bmp</alarmclass-bitmap-ack>"
           "<alarmaction type=\"message\"><alarmaction-alarm-event-flag>1</alarmaction-alarm-event-flag></alarmaction>"
           "<alarmaction type=\"print\"><alarmaction-alarm-event-flag>0</alarmaction-alarm-event-flag></alarmaction></alarmclass>\n"
           "<alarmclass><alarmclass-id>2</alarmclass-id></alarmclass>\n<alarmclass><alarmclass-id>3</alarmclass-id></alarmclass>\n"
           "<alarmgroup>\n" +
           alarm(1, 11, 2, 5, 4, "Plant", "Tank overflow") + alarm(2, 12, 1, 9, 0, "Plant", "Pump dry") +
           alarm(3, 13, 3, 2, 2, "Plant", "Fan stopped") + alarm(4, 14, 1, 11, 1, "Plant", "Too urgent") +
           alarm(5, 15, 2, 1, 9, "Hall", "Door open") +
           "<alarm><alarm-id>6</alarm-id><alarm-text-id>16</alarm-text-id><alarm-alarmclass-id>1</alarm-alarmclass-id>"
           "<alarm-expression><expr><expr-string>Level &gt; 90</expr-string><var>.PLC_PRG.Level</var></expr></alarm-expression>"
           "<alarm-targetvalue><expr><const>90</const></expr></alarm-targetvalue>"
           "<alarm-ack-var><expr><var>alarmobject_16_3.btoacknowledge</var></expr></alarm-ack-var>"
           "<alarm-alarmgroup-path>Other</alarm-alarmgroup-path><alarm-priority>200</alarm-priority></alarm>\n"
           "</alarmgroup>\n<variablelist><variable name=\"alarmobject_16_3.btstate\">4,300,1,2</variable></variablelist>\n"
           "</alarm-configuration>\n";
}

// Builds on the bare session and not on Cds2Conversion, since these tests look at the alarm tables
// and the raw bytes of the page, not at its objects.
class Cds2Alarms : public qpt_cds2::Cds2Session {
  protected:
    void SetUp() override {
        // The base purges the RAM disk, so the configuration can only be written after it.
        Cds2Session::SetUp();
        ASSERT_TRUE(qpt::writeRamFile("alm_ini.xml", configuration()));
    }
    // The messages of the alarms a table with this filter lists, in its order.
    std::vector<std::string> listed(const char *group, std::vector<int> classes, int from, int to, int sortColumn,
                                    bool ascending) {
        // Zeroed, so classCount starts at 0 and the loop below appends from the first slot. With
        // no classes given it stays 0, which selects every class.
        CDS2_AlarmTable t{};
        STR_copy(t.group, group, sizeof t.group);
        for (int c : classes) t.classIds[t.classCount++] = c;
        t.priorityFrom = from, t.priorityTo = to, t.sortColumn = sortColumn, t.sortAscending = ascending;
        // Fills alarms and alarmCount from the configuration, which the calling test has read
        // before.
        CDS2_selectAlarms(&t);
        std::vector<std::string> out;
        for (int i = 0; i < t.alarmCount; i++) out.push_back(t.alarms[i]->message);
        return out;
    }
    // Converts a page of 200 x 100 with these elements; the TEQ page's bytes.
    std::string convert(const std::string &elements) {
        // Tests convert several pages under the one name "p", so the page of the last call is
        // removed first.
        RA_delete("p.teq");
        EXPECT_TRUE(qpt::writeRamFile("p.xml", "<?xml version=\"1.0\"?>\n<visualisation>\n<size>201,101</size>\n" +
                                                   elements + "</visualisation>\n"));
        // Goes in as the page's name and afterwards names the file to read back, hence a writable
        // buffer of full name size.
        char path[RA_NAME_SIZE] = "p";
        EXPECT_EQ(CDS_convertPage(path), 0);
        return qpt::readRamFile(path);
    }
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(Cds2Alarms, ConfigurationIsReadOnceIntoClassesAndAlarms) {
    ASSERT_EQ(CDS2_readAlarmConfig(), 1);
    EXPECT_FALSE(RA_exists("alm_ini.xml")) << "the file leaves the RAM disk";
    ASSERT_EQ(CDS2_alarmCount(), 6);
    ASSERT_EQ(CDS2_alarmClassCount(), 3);
    const CDS2_AlarmClass *fault = CDS2_alarmClass(1);
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(fault->name, "Fault");
    // Class 1 has a message action with flag 1 followed by a print action with flag 0; taking the
    // last one would give 0.
    EXPECT_EQ(fault->messageFlag, 1) << "from the action of type \"message\", not the other";
    EXPECT_STREQ(fault->backColour[0], "200,30,30");
    // Only the file name is kept of "C:\Pics\Ack.bmp".
    EXPECT_STREQ(fault->picture[1], "Ack.bmp");
    EXPECT_EQ(CDS2_alarmClass(2)->messageFlag, 0);
    const CDS2_Alarm *a = CDS2_alarmAt(0);
    EXPECT_STREQ(CDS2_alarmTypeText(a->type), "HI");
    // The alarm "Door open" carries type 9, which has no text and must give an empty string, not a
    // null pointer.
    EXPECT_STREQ(CDS2_alarmTypeText(9), "");
    const CDS2_Alarm *last = CDS2_alarmAt(5);
    EXPECT_STREQ(last->expression, "Level > 90");
    // Written as ".PLC_PRG.Level": the leading '.' is dropped and the name put in lower case.
    EXPECT_STREQ(last->variable, "plc_prg.level");
    EXPECT_STREQ(last->target, "90");
    EXPECT_EQ(last->ackNumber, 3u);
    char object[128];
    // The object's name is put together from the text id 16 and the acknowledge number 3, not from
    // the alarm id 6.
    CDS2_alarmObject(object, sizeof object, last, ".btstate");
    EXPECT_STREQ(object, "alarmobject_16_3.btstate");
    EXPECT_NE(TCR_findBySymbol("alarmobject_16_3.btstate"), nullptr) << "its state variable is a symbol";

    // A second table of the project reuses what was read.
    ASSERT_TRUE(qpt::writeRamFile("alm_ini.xml", "<alarm-configuration/>"));
    // The file now holds no alarms, so reading it again would show as a count other than 6.
    EXPECT_EQ(CDS2_readAlarmConfig(), 1);
    EXPECT_EQ(CDS2_alarmCount(), 6);
    EXPECT_TRUE(RA_exists("alm_ini.xml")) << "not read again";
}

TEST_F(Cds2Alarms, StaticTextsAreKeyedByGroupAndId) {
    struct Case {
        uint32_t flags;
        const char *firstLine; // "" when no file is written
    } cases[] = {
        {0, ""},
        {CDS_F_LANGUAGE_FILE, "PLANT.11;Tank overflow"},
        {CDS_F_DYNAMIC_TEXTS, "PLANT.1;Tank overflow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        // The configuration is read once per session, so each case needs a new one, and no list
        // left by the case before.
        CDS_destroySession();
        CDS_createSession();
        RA_delete("static.csv");
        ASSERT_TRUE(qpt::writeRamFile("alm_ini.xml", configuration()));
        // Set before the read, which decides by these flags whether and how the texts are keyed.
        CDS_session()->flags |= c.flags;
        CDS2_readAlarmConfig();
        const std::string csv = qpt::readRamFile("static.csv");
        // Alarm 1 has text id 11: the language file keys by text id, dynamic texts by alarm id,
        // both after the group in capitals. Without a line end the whole text is compared, which
        // covers the case of no file.
        EXPECT_EQ(csv.substr(0, csv.find('\n')), c.firstLine);
        if (!c.flags) continue;
        EXPECT_EQ(count(csv, "\n"), 6u);
        char text[256];
        EXPECT_EQ(HL_lookup(c.flags == CDS_F_LANGUAGE_FILE ? "HALL.15" : "HALL.5", text, 0), 1) << "the list is loaded";
        EXPECT_STREQ(text, "Door open");
    }
}

TEST_F(Cds2Alarms, TablesListTheAlarmsOfTheirFilterInTheirOrder) {
    ASSERT_EQ(CDS2_readAlarmConfig(), 1);
    using V = std::vector<std::string>;
    // Priority 11 puts "Too urgent" out and class 3 "Fan stopped". "Pump dry" is class 1; the
    // other two share class 2 and stay in file order.
    EXPECT_EQ(listed("__ANY__", {1, 2}, 0, 10, 1, true), (V{"Pump dry", "Tank overflow", "Door open"}))
        << "classes 1 and 2, priorities 0 to 10, by class";
    // Descending turns the classes round but not the alarms within one: "Tank overflow" still
    // precedes "Door open".
    EXPECT_EQ(listed("__ANY__", {1, 2}, 0, 10, 1, false), (V{"Tank overflow", "Door open", "Pump dry"}));
    // The priorities are 2, 5, 9 and 11 in this order.
    EXPECT_EQ(listed("Plant", {}, 0, 255, 0, true), (V{"Fan stopped", "Tank overflow", "Pump dry", "Too urgent"}))
        << "every class of the group, by priority";
    EXPECT_EQ(listed("Plant", {}, 0, 255, 2, true), (V{"Tank overflow", "Pump dry", "Fan stopped", "Too urgent"}))
        << "sorted at run time: file order";
    EXPECT_EQ(listed("Nowhere", {}, 0, 255, 0, true), V{});
}

TEST_F(Cds2Alarms, DialogsAreAppendedOncePerPageAndFitTheView) {
    const std::string level = "<element type=\"button\"><rect>0,0,40,20</rect><execute>INTERN CHANGEUSERLEVEL</execute></element>\n";
    std::string teq = convert(level + level);
    EXPECT_EQ(count(teq, "User Level"), 1u) << "two commands, one dialog";
    // One dialog may name its init variable several times, so the count is compared with that of a
    // page with a single command.
    EXPECT_EQ(count(teq, "$BS12_changeleveldlg_init"), count(convert(level), "$BS12_changeleveldlg_init"));
    EXPECT_EQ(count(teq, "pw2"), 0u);

    // A watch-list dialog does not fit into 200 x 100: the view grows to it.
    teq = convert("<element type=\"button\"><rect>0,0,40,20</rect><execute>INTERN LOADWATCH</execute></element>\n");
    int16_t w = 0, h = 0;
    CODESYSTEQWRITER_getViewSize(&w, &h);
    EXPECT_GE(w, 320);
    EXPECT_GE(h, 180);
    EXPECT_EQ(count(teq, "Open Watchlist (*.wtc)"), 1u);
    EXPECT_EQ(count(teq, "LOADWATCH"), 1u);
    EXPECT_EQ(count(teq, "User Level"), 0u) << "the requests of the last page are gone";
}

TEST_F(Cds2Alarms, LanguageDialogListsTheProjectsLanguages) {
    // Static storage keeps the names valid through TearDown, which destroys the session after this
    // body has returned.
    static char english[] = "english.csv", deutsch[] = "deutsch.csv";
    CDS_appendHeap2(&CDS_session()->languages, english);
    CDS_appendHeap2(&CDS_session()->languages, deutsch);
    const std::string teq = convert("<element type=\"button\"><rect>0,0,40,20</rect><execute>INTERN LANGUAGEDIALOG</execute></element>\n");
    // The entries are joined by a backslash and an 'n' as two characters, not by a line end, and
    // lose their ".csv".
    EXPECT_EQ(count(teq, "english\\ndeutsch"), 1u) << "the list's entries";
    EXPECT_EQ(count(teq, "@LANGUAGE"), 1u) << "OK switches the language";
    EXPECT_EQ(count(teq, "currentlanguage"), 0u) << "the controller hears it only when it polls its language";
}

TEST_F(Cds2Alarms, TwoAlarmTablesOnAPageReadTheConfigurationOnce) {
    const std::string table = "<element type=\"alarm-table\"><rect>0,0,190,90</rect><row-size>20</row-size>"
                              "<column-list><alarm-column><column-size>100</column-size><column-alarm-type>5</column-alarm-type>"
                              "</alarm-column></column-list></element>\n";
    // Nothing here reads the configuration beforehand; converting the first table does.
    const std::string teq = convert(table + table);
    EXPECT_FALSE(RA_exists("alm_ini.xml"));
    EXPECT_EQ(CDS2_alarmCount(), 6);
    EXPECT_GT(count(teq, "$BS128_alr_msg[@CO_$BS12_atblrow[1].1@].1"), 0u) << "the first table is number 1";
    EXPECT_GT(count(teq, "$BS128_alr_msg[@CO_$BS12_atblrow[1].2@].2"), 0u) << "the second number 2";
    // The comparison page is converted with the file already gone, from the alarms the session
    // holds.
    EXPECT_EQ(count(teq, "$BS12_HideAlarmDlg"), count(convert(table), "$BS12_HideAlarmDlg")) << "one message dialog";
}

} // namespace
