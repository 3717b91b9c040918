// Containers and the container store.
#include "values/containers.h"

#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "test_env.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/sysvars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test starts with an empty store in a cleared heap 2.
class Containers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Order buffers are taken before heap 2 is cleared, and the store is set up again after
        // it. SpecialNameRoutes repeats this order for a reset in mid-test.
        PPO_takeOrderBuffers();
        MU_clearHeap2();
        TCR_reset();
        CO_setInitMode(0);
        CO_resetStore();
        // Session slots outlast a store reset, so without this call one test would see the slots
        // of another.
        CO_clearSessionSlots();
    }
    void TearDown() override { CO_setInitMode(0); }

    static std::string read(const char *name) {
        // EXPECT is used below because ASSERT works only in functions that return void.
        char out[CO_VALUE_SIZE];
        EXPECT_EQ(CO_readValue(name, out), 1);
        return out;
    }
};

// The capacity follows from the name alone; no container is created first. A "$BS" name needs a
// number above 0, an underscore and something after it: "$BS12_alm_size.3" gives 12, as the number
// ends at the first underscore, while "$BS12", "$BS12_" and "$BS0_x" fall back to 256.
TEST_F(Containers, CapacityByName) {
    struct Case {
        const char *name;
        uint32_t capacity;
    } cases[] = {
        {"MessageBoxCO", 2048},
        {"QP_QPBox.message", 2048},
        {"QP_ERRORTYPE", 10},
        {"QP_STATION_Dw", 10},
        {"QP_Calendar.day", 60},
        {"@MACROAvailableTrends.1", 2048},
        {"@MACROOFTActiveTrendsMouseDownVal.x", 2048},
        {"@MACROOFSTAvailableTrendsHeadered.2", 2048},
        {"@MACROActiveTrends[3]", 128},
        {"xActiveTrends[", 128},
        {"@MACROALRDEFONAlarmsList.1", 16384},
        {"@MACROALRHISONAlarmsListHeader.1", 1024},
        {"$BS12_alm_size.3", 12},
        {"$BS4_x", 4},
        {"$BS0_x", 256},
        {"$BS12", 256},
        {"$BS12_", 256},
        {"$BS99999999999999999999_x", 256}, // beyond 32 bits: no page can ask for that
        {"plain", 256},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CO_valueSize(c.name), c.capacity) << c.name;
}

// A capacity includes the terminating zero: 10 keeps the nine characters "012345678", 4 keeps
// "abc", and the default 256 keeps 255.
TEST_F(Containers, ValuesAreCutToCapacity) {
    ASSERT_EQ(CO_writeValue("QP_ERRORTYPE", "0123456789ABC"), 1);
    EXPECT_EQ(read("QP_ERRORTYPE"), "012345678");
    ASSERT_EQ(CO_writeValue("$BS4_x", "abcdef"), 1);
    EXPECT_EQ(read("$BS4_x"), "abc");
    EXPECT_EQ(CO_capacity("$BS4_x"), 4u);
    EXPECT_EQ(CO_capacity("missing"), 256u);
    std::string longName(600, 'n'); // names are never cut, only values
    ASSERT_EQ(CO_writeValue(longName.c_str(), std::string(400, 'v').c_str()), 1);
    Container *record = CO_find(longName.c_str());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::strlen(record->name), 600u);
    EXPECT_EQ(std::strlen(record->value), 255u);
}

TEST_F(Containers, MissingContainerIsCreatedEmptyByGetValue) {
    // CO_find only looks, CO_getValue creates. This check therefore has to come before the first
    // CO_getValue call.
    EXPECT_EQ(CO_find("fresh"), nullptr);
    const char *value = CO_getValue("fresh");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    EXPECT_NE(CO_find("fresh"), nullptr);
    CO_writeValue("fresh", "7");
    EXPECT_STREQ(value, "7"); // values never move: callers may keep the pointer
}

// The same name can lead to different places: CO_getValue and CO_writeValue follow the special
// routes, while CO_find sees only plain containers. A null from CO_find after a write shows that
// the value went elsewhere.
TEST_F(Containers, SpecialNameRoutes) {
    CO_writeValue("MessageBoxCO", "box text");
    EXPECT_STREQ(CO_getValue("MessageBoxCO"), "box text");
    EXPECT_EQ(read("MessageBoxCO"), ""); // the plain container of that name
    EXPECT_EQ(CO_find("COInitialised"), nullptr);

    CO_writeValue("@CURRENT_URL", "http://plc/start.html");
    EXPECT_STREQ(CO_getValue("@CURRENT_URL"), "http://plc/start.html");
    EXPECT_EQ(CO_find("@CURRENT_URL"), nullptr);
    CO_writeValue("IsWebBrowser", "1");
    EXPECT_STREQ(CO_getValue("IsWebBrowser"), "1");
    EXPECT_EQ(read("COInitialised"), "1");
    // A result of 1 means the name was handled, not that the text was stored: the value stays "1".
    EXPECT_EQ(CO_writeValue("COInitialised", "0"), 1);
    EXPECT_EQ(read("COInitialised"), "1");
    EXPECT_EQ(CO_writeValue("", "x"), 1);
    EXPECT_EQ(CO_writeValue("@MSGBOX_EVENT", "CLOSE"), 1);
    EXPECT_EQ(CO_find("@MSGBOX_EVENT"), nullptr); // nothing is stored

    // Session slots 0 to 19 live beside the store and survive a reset.
    CO_writeValue("_NOINITSESSCO_0", "zero");
    // 0 and 19 are the outermost slots; 20 and -1 lie just outside and become plain containers,
    // which the reset below removes.
    CO_writeValue("_NOINITSESSCO_19", "nineteen");
    CO_writeValue("_NOINITSESSCO_20", "plain20");
    CO_writeValue("_NOINITSESSCO_-1", "plainNeg");
    EXPECT_EQ(CO_find("_NOINITSESSCO_0"), nullptr);
    EXPECT_EQ(CO_find("_NOINITSESSCO_19"), nullptr);
    EXPECT_NE(CO_find("_NOINITSESSCO_20"), nullptr);
    EXPECT_NE(CO_find("_NOINITSESSCO_-1"), nullptr);
    PPO_takeOrderBuffers();
    MU_clearHeap2();
    CO_resetStore();
    EXPECT_EQ(read("_NOINITSESSCO_0"), "zero");
    EXPECT_STREQ(CO_getValue("_NOINITSESSCO_19"), "nineteen");
    EXPECT_STREQ(CO_getValue("@CURRENT_URL"), "http://plc/start.html");
    EXPECT_EQ(read("_NOINITSESSCO_20"), ""); // the store went with the reset
    CO_clearSessionSlots();
    EXPECT_EQ(read("_NOINITSESSCO_0"), "");
}

// In init mode a write fills in only what is missing: "QP_PERCO_4" is created, while "QP_PERCO_3",
// the current URL and the session slot keep their live values. Each write still returns 1, so a
// caller cannot tell from the result that its value was dropped.
TEST_F(Containers, InitialValuesDoNotOverrideLiveState) {
    CO_writeValue("QP_PERCO_3", "live");
    CO_writeValue("@CURRENT_URL", "u1");
    CO_writeValue("_NOINITSESSCO_4", "s1");
    CO_setInitMode(1);
    EXPECT_EQ(CO_writeValue("QP_PERCO_3", "initial"), 1);
    EXPECT_EQ(CO_writeValue("QP_PERCO_4", "created"), 1);
    EXPECT_EQ(CO_writeValue("@CURRENT_URL", "u2"), 1);
    EXPECT_EQ(CO_writeValue("_NOINITSESSCO_4", "s2"), 1);
    // A station address is dropped in init mode even though no container of that name exists yet.
    EXPECT_EQ(CO_writeValue("QP_STATION.url[1].href", "h"), 1);
    CO_setInitMode(0);
    EXPECT_EQ(read("QP_PERCO_3"), "live");
    EXPECT_EQ(read("QP_PERCO_4"), "created");
    EXPECT_EQ(read("@CURRENT_URL"), "u1");
    EXPECT_EQ(read("_NOINITSESSCO_4"), "s1");
    EXPECT_EQ(CO_find("QP_STATION.url[1].href"), nullptr);
}

TEST_F(Containers, StationAddressesGetAScheme) {
    CO_writeValue("QP_STATION.url[7].href", "10.0.0.5");
    EXPECT_EQ(read("QP_STATION.url[7].href"), "http://10.0.0.5");
    CO_writeValue("QP_STATION.url[7].href", "HTTPS://host");
    EXPECT_EQ(read("QP_STATION.url[7].href"), "HTTPS://host");
    CO_writeValue("QP_STATION.url[7].name", "Press");
    EXPECT_EQ(read("QP_STATION.url[7].name"), "Press");
}

TEST_F(Containers, SystemVariableRowsComeBeforeThePlainStore) {
    // The rows answer only after the hooks are installed; SetUp does not do that.
    SV_installHooks();
    CO_writeValue("AUTOINCRCO", "41");
    EXPECT_STREQ(CO_getValue("AUTOINCRCO"), "41");
    EXPECT_EQ(CO_find("AUTOINCRCO"), nullptr);
    EXPECT_EQ(read("QP_APP_NAME"), "Quillpane");

    // A row without accessors ends in a plain container that its readers never see.
    EXPECT_STREQ(CO_getValue("QP_Contrast"), "");
    EXPECT_NE(CO_find("QP_Contrast"), nullptr);

    CO_setInitMode(1);
    EXPECT_EQ(CO_writeValue("QP_Volume", "50"), 1);
    EXPECT_EQ(CO_find("QP_Volume"), nullptr); // swallowed as handled
    EXPECT_EQ(CO_writeValue("GUI_VERSION", "3"), 1);
    EXPECT_NE(CO_find("GUI_VERSION"), nullptr); // flags 1 but no writer
    CO_setInitMode(0);
}

// Lives across tests, so the test sets it to 0 before it counts.
int g_languageWrites = 0;
void countLanguageWrite(Container *, const char *) {
    g_languageWrites++;
}

// The first "de" is written before the hook exists. Writing "de" again must not reach the hook,
// and "fr" must reach it exactly once.
TEST_F(Containers, LanguageWithTheSameValueIsNotChosenAgain) {
    CO_writeValue("@LANGUAGE", "de");
    ASSERT_NE(CO_setWriteHook("@LANGUAGE", countLanguageWrite, nullptr), nullptr);
    g_languageWrites = 0;
    CO_writeValue("@LANGUAGE", "de");
    EXPECT_EQ(g_languageWrites, 0);
    CO_writeValue("@LANGUAGE", "fr");
    EXPECT_EQ(g_languageWrites, 1);
    EXPECT_EQ(read("@LANGUAGE"), "fr");
}

struct HookLog {
    std::vector<std::string> seen; // "old>new"
};

// Runs before the new text is copied in, so record->value still holds the old value: writing "b"
// over "a" logs "a>b".
void recordingHook(Container *record, const char *text) {
    auto *log = static_cast<HookLog *>(record->hookData);
    log->seen.push_back(std::string(record->value) + ">" + text);
}

TEST_F(Containers, WriteHooksSeeTheOldValue) {
    // The container keeps a pointer to this local log, so the hooked container must not be written
    // once the test has returned. The next SetUp drops the store along with the hook.
    HookLog log;
    EXPECT_EQ(CO_setWriteHook("later", recordingHook, &log), nullptr); // not kept for a later container
    CO_writeValue("hooked", "a");
    ASSERT_NE(CO_setWriteHook("hooked", recordingHook, &log), nullptr);
    CO_writeValue("hooked", "b");
    // CO_store calls the hook just as CO_writeValue does. The write to "later" adds no entry,
    // which is why the size checked below is 2.
    CO_store("hooked", "c");
    CO_writeValue("later", "x");
    ASSERT_EQ(log.seen.size(), 2u);
    EXPECT_EQ(log.seen[0], "a>b");
    EXPECT_EQ(log.seen[1], "b>c");
    // A value written from its own buffer stays intact.
    Container *record = CO_find("hooked");
    // Source and destination are the same buffer here, so clearing the value before copying would
    // lose the text.
    CO_store("hooked", record->value);
    EXPECT_STREQ(record->value, "c");
}

TEST_F(Containers, CopyAndForEach) {
    EXPECT_EQ(CO_copy("dest", "nosource"), 0);
    CO_writeValue("src", "text");
    EXPECT_EQ(CO_copy("dest", "src"), 1);
    EXPECT_EQ(read("dest"), "text");
    int count = 0;
    // A callback result other than 0 ends the walk. This one stops only at the hundredth
    // container, and the check asks for at least 2 because "src" and "dest" need not be the only
    // ones in the store.
    CO_forEach([](Container *, void *data) -> int { return ++*static_cast<int *>(data) == 100; }, &count);
    EXPECT_GE(count, 2);
    // The walk returns the container at which the callback stopped it.
    Container *found =
        CO_forEach([](Container *r, void *) { return std::strcmp(r->name, "src") == 0 ? 1 : 0; }, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "src");
}

TEST_F(Containers, FormatTakenFromASymbol) {
    // The third attribute field gives the format, the fourth the linked value: "dec.2" becomes the
    // tag "flt2dec.2", which shows "1234" as "1234.00".
    char symbol[] = "Speed", address[] = "MW10", attributes[] = "0;100;dec.2;@PPO_Limit@;w";
    TcrEntry entry{symbol, address, attributes};
    CO_writeValue("shown", "1234");
    ASSERT_EQ(CO_setFormat("shown", &entry, CO_FORMAT_TYPE | CO_FORMAT_ATTRIBUTES), 1);
    EXPECT_STREQ(CO_formatTag("shown"), "flt2dec.2");
    EXPECT_STREQ(CO_getValue("shown"), "1234.00");
    EXPECT_STREQ(CO_linkedValue("shown"), "@PPO_Limit@");

    char dec9[] = "0;1;dec.9";
    TcrEntry wide{symbol, address, dec9};
    // A new call replaces the earlier settings. "dec.9" leaves no format tag, and without
    // CO_FORMAT_ATTRIBUTES the linked value set before is gone as well.
    CO_setFormat("shown", &wide, CO_FORMAT_TYPE);
    EXPECT_EQ(CO_formatTag("shown"), nullptr); // only dec.0 to dec.6 map to a format
    EXPECT_EQ(CO_linkedValue("shown"), nullptr);
    char flt[] = "0;1;FLT2DEC.1";
    TcrEntry kept{symbol, address, flt};
    CO_setFormat("shown", &kept, CO_FORMAT_TYPE);
    EXPECT_STREQ(CO_formatTag("shown"), "FLT2DEC.1");
    EXPECT_EQ(CO_setFormat("nosuch", &entry, CO_FORMAT_TYPE), 0);

    // A short container still shows its formatted text, cut to its capacity.
    CO_writeValue("$BS5_f", "7");
    // Capacity 5 leaves room for four characters, which "7.00" fills exactly.
    CO_setFormat("$BS5_f", &entry, CO_FORMAT_TYPE);
    EXPECT_STREQ(CO_getValue("$BS5_f"), "7.00");
}

// A value is masked for one of two reasons: the name itself, as with "user_pwd", or a mark set by
// CO_markSecret. The mark is set after "first" was written, so the test makes no claim about that
// value and checks only the later "s3cret".
TEST_F(Containers, PasswordValuesAreNotLogged) {
    qpt::LogCapture log;
    CO_writeValue("Plot.ActiveTrends.1", "visible");
    CO_writeValue("user_pwd.ActiveTrends.1", "hunter2");
    CO_writeValue("X.ActiveTrends.2", "first");
    CO_markSecret("X.ActiveTrends.2");
    CO_writeValue("X.ActiveTrends.2", "s3cret");
    std::string text = log.text();
    EXPECT_NE(text.find(" Write CO Plot.ActiveTrends.1=\"visible\""), std::string::npos);
    EXPECT_NE(text.find(" Write CO user_pwd.ActiveTrends.1=\"***\""), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

TEST_F(Containers, InitialValuesFromACsvFile) {
    std::string path = qpt::testDir() + "/init.csv";
    // The lines cover a carriage return that must not end up in the value, an empty name, a line
    // without a separator, a routed name, and a value with a semicolon of its own: "b;x;y" splits
    // at the first one, giving "x;y". Skipped lines do not change the result 0; a file that cannot
    // be opened gives -1.
    ASSERT_TRUE(qpt::writeFile(path, "a;1\r\n;ignored\nno separator\nMessageBoxCO;routed\nb;x;y\n"));
    EXPECT_EQ(CO_loadCsv(path.c_str()), 0);
    EXPECT_EQ(read("a"), "1");
    EXPECT_EQ(read("b"), "x;y");
    EXPECT_STREQ(CO_getValue("MessageBoxCO"), "routed"); // written through the routes
    EXPECT_EQ(CO_loadCsv("missing.csv"), -1);
}

// The host's thread writes and reads while the engine thread creates containers: the
// engine lock keeps the store and heap 2 whole.
TEST_F(Containers, HostAndEngineThreadsShareTheStore) {
    std::atomic<bool> stop{false};
    // The thread uses stop by reference and must be joined before the test returns. An ASSERT
    // between here and the join could leave early and destroy a running thread, which ends the
    // whole program.
    std::thread host([&] {
        char out[CO_VALUE_SIZE];
        for (int i = 0; !stop.load(); i++) {
            CO_writeValue("shared", std::to_string(i).c_str());
            CO_readValue("shared", out);
        }
    });
    // Each name is new, so the store grows 3000 times while the host thread keeps rewriting one
    // container.
    for (int i = 0; i < 3000; i++)
        CO_writeValue(("engine" + std::to_string(i)).c_str(), "v");
    // Set before the join; otherwise the host loop would never end and the join would wait
    // forever.
    stop = true;
    host.join();
    // Samples seven containers, from 0 to 2994 in steps of 499, so both early and late ones are
    // checked.
    for (int i = 0; i < 3000; i += 499)
        EXPECT_EQ(read(("engine" + std::to_string(i)).c_str()), "v");
}

} // namespace
