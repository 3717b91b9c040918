// The action executor: every action type against a container destination, loops, blocking
// and the answer to message 223.
#include "engine/action_exec.h"

#include "engine/engine_flags.h"
#include "engine/objects.h"
#include "engine/painter_lists.h"
#include "engine/keys.h"
#include "foundation/heaps.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "test_env.h"
#include "log_capture.h"
#include "page_objects.h"
#include "values/containers.h"
#include "values/process_points.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Checks what action records do, through ACT_execute for a single record and OB_runActions for a
// list walked in order. The fixture makes one painter object, record() builds a record from Op
// operands in heap 1, and listOf() lays copies of records side by side in that object's list. Most
// results are read back from containers, which outlast a single call, so tests set the containers
// they use before running anything. The rest look at files, the log, or the pending URL request.
struct Op {
    int kind;
    const char *text;
};

// Holds one live object whose own rectangle (10, 20, 30, 40) differs from its list's (11, 22, 33,
// 44). Types 32 to 35 are expected to give 11, 22, 33 and 44, so a mix-up of the two shows at
// once.
class ActionExec : public ::testing::Test {
  protected:
    void SetUp() override {
        PPO_clearList();
        qpt::resetObjects();
        // A walk over a page with process points does nothing while this flag is 0, so it is set
        // here and put back in TearDown.
        PPO_setValuesValid(1);
        ob_ = static_cast<MP_PainterHead *>(OB_LoadObj(sizeof(MP_PainterHead), &id_));
        ASSERT_NE(ob_, nullptr);
        ob_->ob.x = 10;
        ob_->ob.y = 20;
        ob_->ob.width = 30;
        ob_->ob.height = 40;
        ob_->ob.notify = OB_defaultNotify;
        ob_->list.x = 11;
        ob_->list.y = 22;
        ob_->list.width = 33;
        ob_->list.height = 44;
    }
    void TearDown() override {
        OB_resetTable();
        PPO_clearList();
        PPO_setValuesValid(0);
    }

    // One record in heap 1 with its operands.
    ACT_Record *record(int type, Op src, Op dst, std::vector<Op> extra = {}, int event = MOUSE_DOWN) {
        // The record keeps the text pointers it is given and copies no characters, so a caller's
        // string must live until the record has run. Literals do; a c_str() needs its std::string
        // kept in scope.
        auto *r = static_cast<ACT_Record *>(MU_allocHeap1(sizeof(ACT_Record)));
        r->event = static_cast<int16_t>(event);
        r->type = static_cast<int16_t>(type);
        r->src.kind = static_cast<uint8_t>(src.kind);
        r->src.text = src.text;
        r->dst.kind = static_cast<uint8_t>(dst.kind);
        r->dst.text = dst.text;
        if (!extra.empty()) {
            r->extra = static_cast<SRC_Operand *>(MU_allocHeap1(sizeof(SRC_Operand) * extra.size()));
            for (size_t i = 0; i < extra.size(); ++i) {
                r->extra[i].kind = static_cast<uint8_t>(extra[i].kind);
                r->extra[i].text = extra[i].text;
            }
            r->extraCount = static_cast<uint16_t>(extra.size());
        }
        return r;
    }

    // A list of consecutive records.
    ACT_List *listOf(std::vector<ACT_Record> records) {
        // The walk needs the records in one array, so they are copied by value. Changes made to a
        // record after this call do not reach the list, and a second call replaces the object's
        // former list.
        auto *array = static_cast<ACT_Record *>(MU_allocHeap1(sizeof(ACT_Record) * records.size()));
        for (size_t i = 0; i < records.size(); ++i) array[i] = records[i];
        ob_->list.actions = array;
        ob_->list.actionCount = static_cast<uint16_t>(records.size());
        return &ob_->list;
    }

    // A null value reads as "", so an expected "" does not tell a missing container from an empty
    // one.
    static std::string co(const char *name) {
        const char *v = CO_getValue(name);
        return v ? v : "";
    }

    MP_PainterHead *ob_ = nullptr;
    int16_t id_ = -1;
};

// Operand kinds as the records store them. The underscore in FILE_ keeps it apart from the C
// library's FILE type.
constexpr int PPO = 1, STR = 3, FILE_ = 4, CO = 5;

struct TypeCase {
    int type;
    Op src, dst;
    std::vector<Op> extra;
    const char *before; // destination's value before ("" none)
    const char *name;   // container checked afterwards
    const char *expect;
    // What ACT_execute is expected to return, which can be 1 even where the destination stays as
    // it was.
    int counts;
};

TEST_F(ActionExec, EveryTypeWritesItsDestination) {
    // Some rows worth tracing. Type 18 counts lines from 0, and a "#sp;" line belongs to the line
    // after it, so removing 1 takes "#sp;y" and "b" together. Type 19 turns 0 into 1 and 7 into 0;
    // with two extras it swaps them, and a value that is neither, such as "maybe", becomes the
    // first. Type 21 with one extra works on the destination's old value: BSET with 4 on 3 gives
    // 7, so 4 is a mask and not a bit number. Division by zero empties the destination, an unknown
    // operator leaves it.
    const TypeCase cases[] = {
        {2, {STR, "abc"}, {CO, "D"}, {}, "", "D", "abc", 1},
        {2, {PPO, "NoSuchPoint"}, {CO, "D"}, {}, "old", "D", "", 1},
        {2, {0, nullptr}, {CO, "D"}, {}, "old", "D", "old", 1},
        {14, {STR, "2"}, {CO, "D"}, {}, "5", "D", "7", 1},
        {14, {STR, "0.5"}, {CO, "D"}, {}, "5", "D", "5.5", 1},
        {16, {STR, "xy"}, {CO, "D"}, {}, "ab", "D", "abxy", 1},
        {16, {STR, ""}, {CO, "D"}, {}, "ab", "D", "ab", 1},
        {17, {STR, "a"}, {CO, "D"}, {}, "banana", "D", "bnn", 1},
        {18, {STR, "1"}, {CO, "D"}, {}, "a\nb\nc", "D", "a\nc", 1},
        {18, {STR, "1"}, {CO, "D"}, {}, "#sp;x\na\n#sp;y\nb", "D", "#sp;x\na\n", 1},
        {19, {CO, "D"}, {0, nullptr}, {}, "0", "D", "1", 1},
        {19, {CO, "D"}, {0, nullptr}, {}, "7", "D", "0", 1},
        {19, {CO, "D"}, {0, nullptr}, {{STR, "ON"}, {STR, "OFF"}}, "ON", "D", "OFF", 1},
        {19, {CO, "D"}, {0, nullptr}, {{STR, "ON"}, {STR, "OFF"}}, "maybe", "D", "ON", 1},
        {21, {STR, "+"}, {CO, "D"}, {{STR, "3"}, {STR, "4"}}, "", "D", "7", 1},
        {21, {STR, "/"}, {CO, "D"}, {{STR, "3"}, {STR, "0"}}, "x", "D", "", 1},
        {21, {STR, "BSET"}, {CO, "D"}, {{STR, "4"}}, "3", "D", "7", 1},
        {21, {STR, "NOSUCH"}, {CO, "D"}, {{STR, "1"}, {STR, "2"}}, "x", "D", "x", 1},
        {32, {0, nullptr}, {CO, "D"}, {}, "", "D", "11", 0},
        {33, {0, nullptr}, {CO, "D"}, {}, "", "D", "22", 0},
        {34, {0, nullptr}, {CO, "D"}, {}, "", "D", "33", 0},
        {35, {0, nullptr}, {CO, "D"}, {}, "", "D", "44", 0},
        {55, {CO, "TheName"}, {CO, "D"}, {}, "", "D", "TheName", 1},
        {55, {STR, "lit"}, {3, "D"}, {}, "x", "D", "x", 0},
        {27, {STR, "a"}, {CO, "D"}, {}, "x", "D", "x", 1},
        {41, {STR, "a"}, {CO, "D"}, {}, "x", "D", "x", 1},
        {0, {STR, "a"}, {CO, "D"}, {}, "x", "D", "x", 0},
        {99, {STR, "a"}, {CO, "D"}, {}, "x", "D", "x", 0},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " -> " + c.expect);
        // All rows share D, so it is set anew each time; otherwise a row would start from the
        // result of the one before.
        CO_writeValue("D", c.before);
        ACT_Record *r = record(c.type, c.src, c.dst, c.extra);
        int32_t counter = 0;
        char result[ACT_RESULT_SIZE];
        EXPECT_EQ(ACT_execute(&ob_->ob, &ob_->list, r, &counter, result, MOUSE_DOWN), c.counts);
        EXPECT_EQ(co(c.name), c.expect);
    }
}

// An append that does not fit stops at the container's room and never cuts a UTF-8 character.
TEST_F(ActionExec, AppendStopsAtTheRoomLeftWithoutSplittingACharacter) {
    const std::string before(250, 'a'); // a 256-byte container: 5 bytes of room
    CO_writeValue("D", before.c_str());
    const struct {
        const char *append, *expect;
    } steps[] = {
        {"bcd\xE2\x82\xAC", "bcd"}, // the euro sign's 3 bytes would need 6: cut before it
        {"ef", "bcdef"},            // fills the container to the last byte
        {"g", "bcdef"},             // a full container takes nothing more
    };
    // D is not reset between the steps, since each needs the length the last one left: 250 + 3 =
    // 253 bytes, then 255, then no room.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.append);
        int32_t counter = 0;
        char result[ACT_RESULT_SIZE];
        ACT_execute(&ob_->ob, &ob_->list, record(16, {STR, step.append}, {CO, "D"}), &counter, result,
                    MOUSE_DOWN);
        EXPECT_EQ(co("D"), before + step.expect);
    }
}

// Actions 22 and 23 write and append inside the storage folder only: an absolute name, a ".."
// segment or a link that leads out is refused, so a page cannot touch any other file.
TEST_F(ActionExec, WriteAndAppendFilesStayInTheStorageFolder) {
    namespace fs = std::filesystem;
    // The two folders are siblings, so "../outside/up.txt" taken from the storage folder really
    // names a place in the other one.
    const std::string store = qpt::testDir() + "/store/", outside = qpt::testDir() + "/outside/";
    fs::create_directories(store);
    fs::create_directories(outside);
    fs::create_symlink(outside, store + "escape");
    // The link's target does not exist yet. A write that followed the link would create it, and
    // the check for an empty folder would fail.
    fs::create_symlink(outside + "target.txt", store + "link.txt");
    STR_copy(QP_Settings.storage_path, store.c_str(), sizeof QP_Settings.storage_path);
    auto run = [&](int type, const char *text, const std::string &name) {
        int32_t counter = 0;
        ACT_execute(&ob_->ob, &ob_->list, record(type, {STR, text}, {FILE_, name.c_str()}), &counter, nullptr,
                    MOUSE_DOWN);
        // File actions leave the counter untouched, whether the write is done or refused.
        EXPECT_EQ(counter, 0);
    };
    run(22, "one", "act_file.txt");
    run(23, "two", "act_file.txt");
    EXPECT_EQ(qpt::readFile(store + "act_file.txt"), "onetwo");
    run(22, "sub", "sub\\Inner.txt");
    EXPECT_FALSE(fs::exists(store + "sub/Inner.txt")) << "no folder is made";

    // One name for each way out: an absolute path, a ".." segment, a linked folder and a linked
    // file.
    for (const std::string &name : {outside + "abs.txt", std::string("../outside/up.txt"),
                                    std::string("escape/through.txt"), std::string("link.txt")})
        run(22, "x", name);
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing was written outside the storage folder";
    // The settings are global, so the path is cleared for the tests that follow.
    QP_Settings.storage_path[0] = 0;
}

// Type 53 sets i to its first extra, 0, and repeats the records up to type 54 while i has not
// reached the second, 3. The body raises i itself, so it runs for 0, 1 and 2 and leaves "xxx". The
// "!" shows that the walk goes on behind the end record.
TEST_F(ActionExec, LoopRunsItsBodyUntilTheEnd) {
    CO_writeValue("i", "");
    CO_writeValue("out", "");
    ACT_Record loop = *record(53, {CO, "i"}, {0, nullptr}, {{STR, "0"}, {STR, "3"}});
    ACT_Record inc = *record(14, {STR, "1"}, {CO, "i"});
    ACT_Record app = *record(16, {STR, "x"}, {CO, "out"});
    ACT_Record end = *record(54, {0, nullptr}, {0, nullptr});
    ACT_Record after = *record(16, {STR, "!"}, {CO, "out"});
    ACT_List *list = listOf({loop, inc, app, end, after});
    OB_runActions(&ob_->ob, list, MOUSE_DOWN);
    EXPECT_EQ(co("i"), "3");
    EXPECT_EQ(co("out"), "xxx!");
}

// The body raises n instead of i, so i stays at 0 and would never reach 5. n therefore counts the
// passes, which must equal the stall limit exactly, and the stop is logged once.
TEST_F(ActionExec, LoopWhoseContainerNeverChangesIsStopped) {
    qpt::LogCapture log(1);
    CO_writeValue("i", "");
    CO_writeValue("n", "0");
    ACT_Record loop = *record(53, {CO, "i"}, {0, nullptr}, {{STR, "0"}, {STR, "5"}});
    ACT_Record inc = *record(14, {STR, "1"}, {CO, "n"});
    ACT_Record end = *record(54, {0, nullptr}, {0, nullptr});
    ACT_List *list = listOf({loop, inc, end});
    OB_runActions(&ob_->ob, list, MOUSE_DOWN);
    EXPECT_EQ(co("i"), "0");
    EXPECT_EQ(co("n"), std::to_string(ACT_LOOP_STALL_PASSES));
    EXPECT_EQ(log.count("its container does not change"), 1u);
}

TEST_F(ActionExec, OnlyTheWalkedEventRuns) {
    CO_writeValue("D", "");
    ACT_Record down = *record(16, {STR, "d"}, {CO, "D"}, {}, MOUSE_DOWN);
    ACT_Record up = *record(16, {STR, "u"}, {CO, "D"}, {}, MOUSE_UP);
    ACT_List *list = listOf({down, up});
    // The result is 2 although just the second record ran, so it is not a count of the records
    // that matched the event.
    EXPECT_EQ(OB_runActions(&ob_->ob, list, MOUSE_UP), 2);
    EXPECT_EQ(co("D"), "u");
}

TEST_F(ActionExec, BlockingRecordsAndValidValues) {
    CO_writeValue("D", "");
    CO_writeValue("lock", "1");
    ACT_Record block = *record(15, {0, nullptr}, {0, nullptr});
    // The condition has to be in place before listOf copies the record.
    OB_makeCondition(&block.cond, 1, CO, STR, "lock", "1"); // "=" : blocked while lock is 1
    ACT_Record w = *record(2, {STR, "ran"}, {CO, "D"});
    ACT_List *list = listOf({block, w});
    // The walk ends at the blocking record and returns 1, so the write behind it does not run.
    // OB_hasActiveMouseAction below heeds the same block and finds no action until lock changes.
    EXPECT_EQ(OB_runActions(&ob_->ob, list, MOUSE_DOWN), 1);
    EXPECT_EQ(co("D"), "");
    int32_t lp = 0;
    EXPECT_EQ(OB_hasActiveMouseAction(list, 0, &lp), 0);
    CO_writeValue("lock", "0");
    EXPECT_EQ(OB_hasActiveMouseAction(list, 0, &lp), 1);
    PPO_add("SomePoint", nullptr); // a page with process values that were not read yet
    PPO_setValuesValid(0);
    // The lock is open by now, so the 0 comes from the values not being valid; the same walk
    // writes once they are.
    EXPECT_EQ(OB_runActions(&ob_->ob, list, MOUSE_DOWN), 0);
    EXPECT_EQ(co("D"), "");
    PPO_setValuesValid(1);
    OB_runActions(&ob_->ob, list, MOUSE_DOWN);
    EXPECT_EQ(co("D"), "ran");
}

TEST_F(ActionExec, UnknownTypesAreLoggedForTheFirstRepaintsOnly) {
    qpt::LogCapture log(1);
    ACT_Record *r = record(99, {STR, "a"}, {CO, "D"});
    // Each pass runs the record and then sends one draw message to the object. Passes 0 to 19 log
    // the error and the last five are silent, which makes 20 lines out of 25.
    for (int i = 0; i < 25; ++i) {
        ACT_execute(&ob_->ob, &ob_->list, r, nullptr, nullptr, MOUSE_DOWN);
        OB_notify(static_cast<uint16_t>(id_), OB_MSG_DRAW, 0, nullptr); // one repaint
    }
    EXPECT_EQ(log.count("Error: Unknown action type: 99"), 20u);
}

TEST_F(ActionExec, PageSleepIsCappedAndEndsWithAStop) {
    qpt::LogCapture log(2);
    // The sleep asked for is 100,000,000 ms, more than a day. The log must show both that number
    // and the cut.
    ACT_Record *r = record(40, {STR, "100000000"}, {0, nullptr});
    // The flag must be up before the action runs, or the test would sit through the shortened
    // sleep; it is lowered right after, as it is shared with other tests.
    ENG_setFlag(ENG_FLAG_STOP, true); // the engine is being closed: the sleep ends at once
    auto t0 = std::chrono::steady_clock::now();
    ACT_execute(&ob_->ob, &ob_->list, r, nullptr, nullptr, MOUSE_DOWN);
    ENG_setFlag(ENG_FLAG_STOP, false);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(log.count("DO_SLEEP 100000000 ms"), 1u);
    EXPECT_EQ(log.count("DO_SLEEP cut to"), 1u);
}

TEST_F(ActionExec, UrlJumpsLeaveOnlyAsWebAddressesOrDocumentsForTheHost) {
    // Drains requests left from earlier, so that the null expected below can be put down to this
    // test's own jump.
    while (SYS_takeUrlRequest()) {
    }
    std::string marker = std::string(::testing::TempDir()) + "jump_marker";
    // Were this text run as a command, touch would create the marker file, whose absence is
    // checked at the end.
    std::string program = "/usr/bin/touch " + marker;
    int32_t counter = 0;
    ACT_execute(&ob_->ob, &ob_->list, record(2, {STR, program.c_str()}, {7, "_blank"}), &counter, nullptr, 0);
    EXPECT_EQ(SYS_takeUrlRequest(), nullptr);
    ACT_execute(&ob_->ob, &ob_->list, record(2, {STR, "http://plc.local/x.html"}, {7, "_blank"}), &counter,
                nullptr, 0);
    const char *url = SYS_takeUrlRequest();
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "http://plc.local/x.html");
    // A jump also clears the Ctrl state, so it is set here to see it go back to 0. The upper-case
    // ".PDF" shows that the case of the ending does not matter.
    KEY_setCtrl(1);
    ACT_execute(&ob_->ob, &ob_->list, record(2, {STR, "C:/reports/day.PDF"}, {7, "_self"}), &counter, nullptr, 0);
    EXPECT_EQ(KEY_isCtrl(), 0);
    url = SYS_takeUrlRequest();
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "C:/reports/day.PDF");
    FILE *f = std::fopen(marker.c_str(), "r");
    EXPECT_EQ(f, nullptr) << "a page started a program";
    if (f) std::fclose(f);
}

TEST_F(ActionExec, RemoveLine) {
    struct C {
        const char *in;
        int n;
        const char *out;
    } cases[] = {
        {"a\nb\nc", 1, "a\nc"},     {"a\nb\nc", 2, "a\nb\n"},  {"", 0, ""},
        {"a\xa2" "b", 0, "b"},      {"#sp;h\nx\n#sp;k\ny", 1, "#sp;h\nx\n"},
    };
    for (const C &c : cases) {
        // ACT_removeLine shortens the text in place, so each literal is first copied into a
        // writable buffer.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        ACT_removeLine(buf, c.n);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

} // namespace
