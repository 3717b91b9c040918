// Placeholders in texts.
#include "values/placeholders.h"

#include "comm/protocols.h"
#include "foundation/heaps.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/dataserv.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Checks how placeholder markers in a text are replaced by container values, symbol texts, offsets
// and process values. The fixture fills the containers, and hostRead stands behind process-value
// reads in host mode, answering from one shared map and logging each requested name in another
// shared list. A test puts its values in place, passes a text to one of the resolve calls and
// compares the returned text, its address or nullptr. PH_scan is checked separately through a
// callback that gathers the names it finds.
std::map<std::string, std::string> g_host;
std::vector<std::string> g_hostReads;

// The name is logged before the lookup, so misses are recorded too. A miss returns 0 and leaves
// the buffer untouched; a longer value is cut to the buffer size.
int hostRead(const char *name, char *value, int size) {
    g_hostReads.push_back(name);
    auto it = g_host.find(name);
    if (it == g_host.end()) return 0;
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}

class Placeholders : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        g_host.clear();
        g_hostReads.clear();
        QPL_DataservCallbacks cb{100, hostRead, nullptr};
        EXTDS_setCallbacks(&cb);
        PPO_setAccessMode(VAM_HOST);
        CO_writeValue("x", "7");
        CO_writeValue("a", "1");
        CO_writeValue("b", "2");
        CO_writeValue("zero", "0");
        CO_writeValue("i", "3");
    }
    // One test switches to controller mode, so host mode is restored here and the callbacks are
    // removed.
    void TearDown() override {
        EXTDS_setCallbacks(nullptr);
        PPO_setAccessMode(VAM_HOST);
    }
};

// Numbers next to a marker are calculated with its value, multiplication first: 5-3*7 gives -16
// and the text after it stays. Dividing by zero, or taking the remainder, keeps the left operand,
// so 10/0 gives 10.
TEST_F(Placeholders, ResolveTable) {
    struct Case {
        const char *text;
        const char *result;
    } cases[] = {
        {"10*#COP_x#+1", "80"},
        {"2+3*#COP_x#", "23"},
        {"#COP_12#-2", "10"},
        {"#COP_-4#*3", "-12"},
        {"-3*#COP_x#", "-21"},
        {"5-3*#COP_x# left", "-16 left"},
        {"#COP_x#/0", "7"},
        {"100-#COFF_x#", "93"},
        {"#COFF_x#", "7"},
        {"at 100+#COFF_x# end", "at 107 end"},
        {"10/#COFF_zero#", "10"},
        {"10%#COFF_zero#", "10"},
        {"2147483647+#COFF_a#", "2147483647"}, // clamped, not wrapped
        {"#CO_a#@CO_b@", "12"},
        {"[#CO_a#][#CO_b#]", "[1][2]"},
        {"#CO_abc", ""}, // no closing marker: the rest is the name
        {"v=@CO_x", "v=7"},
        {"#HTML_Title#", "Title"}, // no start page: the name itself
        {"#HTML_T@CO_i@#", "T3"},  // placeholders in an HTML name are resolved first
        {"4+#HTMLOFFSET_12#", "16"},
        {"$CSV_Hello$ world", "Hello world"},
        {"5+$CSVFF_12$", "17"},
        {"#COFF_notanumber#", "0"},
        {"plain text", "plain text"},
        {"#PPO_x#", "#PPO_x#"}, // process values are not this call's
    };
    for (const Case &c : cases) {
        const char *result = PH_resolve(c.text);
        ASSERT_NE(result, nullptr) << c.text;
        EXPECT_STREQ(result, c.result) << c.text;
    }
}

// Comparing const char pointers with EXPECT_EQ checks the address, not the characters: a text with
// nothing to replace must come back uncopied.
TEST_F(Placeholders, UnchangedTextsComeBackAsTheSamePointer) {
    const char *texts[] = {"no markers", "mail@host #7 $5", "#CO_", "@PPO_x@"};
    const char *noMarkers = texts[0];
    EXPECT_EQ(PH_resolve(noMarkers), noMarkers);
    EXPECT_EQ(PH_resolveAll(noMarkers), noMarkers);
    EXPECT_EQ(PH_resolve(texts[1]), texts[1]);
    EXPECT_EQ(PH_resolve(texts[3]), texts[3]);
    EXPECT_EQ(PH_resolve(nullptr), nullptr);
}

TEST_F(Placeholders, ProcessValues) {
    g_host.insert_or_assign("Motor.Speed", std::string("1500"));
    g_host.insert_or_assign("Prog.@GV.member", std::string("42"));
    EXPECT_STREQ(PH_resolvePpo("n=#PPO_Motor.Speed# rpm"), "n=1500 rpm");
    EXPECT_STREQ(PH_resolvePpo("@PPO_Prog.@GV.member@!"), "42!");
    EXPECT_STREQ(PH_resolvePpo("10+#PPOFF_Motor.Speed#"), "1510");
    EXPECT_STREQ(PH_resolvePpo("[#PPO_Missing#]"), "[]");
    EXPECT_STREQ(PH_resolveAll("#PPO_Motor.Speed#/#CO_x#"), "1500/7");
    // The first resolve made read 0, so index 1 belongs to the second. The inner "@GV." must not
    // end the name.
    EXPECT_EQ(g_hostReads[1], "Prog.@GV.member");
}

// Until the values are valid, a text naming a process value gives nullptr, while one with only
// containers still resolves. Afterwards MW10 has no stored text and yields an empty one.
TEST_F(Placeholders, ProcessValuesWaitForTheFirstRefresh) {
    PPO_setAccessMode(VAM_CONTROLLER);
    PPO_register("MW10");
    EXPECT_EQ(PH_resolveAll("v=@PPO_MW10@"), nullptr);
    EXPECT_EQ(PH_resolveAll("v=#PPOFF_MW10#"), nullptr);
    EXPECT_STREQ(PH_resolveAll("v=#CO_x#"), "v=7");
    PPO_setValuesValid(1);
    EXPECT_STREQ(PH_resolveAll("v=@PPO_MW10@"), "v=");
}

TEST_F(Placeholders, ResultsStayValidForTenResolutions) {
    const char *first = PH_resolve("#CO_a#");
    // A copy is needed because the buffer behind first is overwritten later.
    std::string kept = first;
    for (int i = 0; i < 9; i++)
        PH_resolve("#CO_b#");
    EXPECT_EQ(kept, first);
    // x holds "7" while first held "1", so the reuse shows in the text.
    PH_resolve("#CO_x#");
    EXPECT_STRNE(first, kept.c_str()); // the eleventh reuses its buffer
}

TEST_F(Placeholders, LongTextsAreCutAndSelfReferencesEnd) {
    std::string longText = "#CO_a#" + std::string(400, 'z');
    // The 406 characters are cut to 255, then the 6 of the marker become the single "1": 250
    // remain.
    EXPECT_EQ(std::strlen(PH_resolve(longText.c_str())), 255u - 6 + 1); // cut, then replaced
    CO_writeValue("self", "#CO_self#");
    const char *result = PH_resolve("#CO_self#");
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "#CO_self#");
    // A missing container is created empty.
    EXPECT_STREQ(PH_resolve("<#CO_newbie#>"), "<>");
    EXPECT_NE(CO_find("newbie"), nullptr);
}

std::vector<std::string> g_scanned;
// The callback has no context argument, hence the shared list. The string is built from the given
// length, not from a terminator.
void collect(const char *name, int length) {
    g_scanned.emplace_back(name, static_cast<size_t>(length));
}

TEST_F(Placeholders, ScanFindsNamesUntilAnUnterminatedOne) {
    g_scanned.clear();
    // The unterminated marker still counts as the third find, but is reported with an empty name.
    EXPECT_EQ(PH_scan("#PPO_a# and #PPO_bb# then #PPO_c", "#PPO_", collect), 3);
    EXPECT_EQ(g_scanned, (std::vector<std::string>{"a", "bb", ""}));
    g_scanned.clear();
    EXPECT_EQ(PH_scan("@PPO_x.@GV.y@ @PPO_z@", "@PPO_", collect), 2);
    EXPECT_EQ(g_scanned, (std::vector<std::string>{"x.@GV.y", "z"}));
    EXPECT_EQ(PH_scan(nullptr, "#PPO_", collect), 0);
}

} // namespace
