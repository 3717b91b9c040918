// Process-value access by value-access mode, against a recording fake data server.
#include "values/value_access.h"

#include "comm/protocols.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "test_env.h"
#include "start_pages.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/dataserv.h"
#include "values/links.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The host's data server: a table of values, the calls it saw, and whether it takes writes.
struct FakeServer {
    std::map<std::string, std::string> values;
    std::vector<std::string> reads;
    std::vector<std::string> writes; // "name=value"
    int acceptWrites = 1;
} g_server;

int fakeRead(const char *name, char *value, int size) {
    g_server.reads.push_back(name);
    auto it = g_server.values.find(name);
    if (it == g_server.values.end()) return 0;
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}

int fakeWrite(const char *name, const char *value) {
    g_server.writes.push_back(std::string(name) + "=" + value);
    if (g_server.acceptWrites) g_server.values[name] = value;
    return g_server.acceptWrites;
}

class ValueAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        g_server = FakeServer{};
        QPL_DataservCallbacks cb{100, fakeRead, fakeWrite};
        ASSERT_EQ(EXTDS_setCallbacks(&cb), 0);
        // The start page names the symbol file.
        std::string path = qpt::testDir() + "/access.tcr";
        ASSERT_TRUE(qpt::writeFile(path, "Temp;DB1.W4;0;1000;dec.1\nRaw;DB1.D8;0;0;M_REAL\n"));
        qpt::readStartPage(qpt::startParam("InitPPOASCIIName", path));
        PPO_setAccessMode(VAM_HOST);
    }
    void TearDown() override {
        EXTDS_setCallbacks(nullptr);
        HL_reset();
        PPO_setAccessMode(VAM_HOST);
        QP_Settings.remote_mode = 0;
    }
};

TEST_F(ValueAccess, HostModeReadsByAddressAndFormatsBySymbol) {
    g_server.values.insert_or_assign("DB1.W4", std::string("215"));
    g_server.values.insert_or_assign("DB1.D8", std::string("1078530011"));
    char out[256];
    EXPECT_EQ(PPO_readValue("DB1.W4", out, sizeof out), 1);
    EXPECT_STREQ(out, "21.5");
    EXPECT_EQ(PPO_readValue("DB1.D8", out, sizeof out), 1);
    EXPECT_STREQ(out, "3.14159");
    EXPECT_EQ(PPO_readValue("Unknown", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(g_server.reads, (std::vector<std::string>{"DB1.W4", "DB1.D8", "Unknown"}));
    // A small caller buffer gets a bounded copy.
    char small[4];
    EXPECT_EQ(PPO_readValue("DB1.W4", small, sizeof small), 1);
    EXPECT_STREQ(small, "21.");
    EXPECT_EQ(PPO_count(), 0); // the host's values never touch the list
}

TEST_F(ValueAccess, TwoSuccessiveGetValuesStayValidTogether) {
    g_server.values.insert_or_assign("a", std::string("1"));
    g_server.values.insert_or_assign("b", std::string("2"));
    g_server.values.insert_or_assign("c", std::string("3"));
    const char *first = PPO_getValue("a");
    const char *second = PPO_getValue("b");
    EXPECT_STREQ(first, "1");
    EXPECT_STREQ(second, "2");
    PPO_getValue("c");
    EXPECT_STREQ(first, "3"); // the third result reuses the first buffer
}

TEST_F(ValueAccess, HostModeWritesGoToTheHostOnly) {
    EXPECT_EQ(PPO_writeValue("DB1.W4", "12.5", 0), 1);
    g_server.acceptWrites = 0;
    EXPECT_EQ(PPO_writeValue("DB1.W4", "13", 0), 0);
    // "dec.1" values reach the controller without their decimal point.
    EXPECT_EQ(g_server.writes, (std::vector<std::string>{"DB1.W4=125", "DB1.W4=130"}));
    EXPECT_EQ(CGI_send("GET", "cgi-bin/x"), 0); // there is no controller
}

TEST_F(ValueAccess, MixedModeFallsBackToTheController) {
    PPO_setAccessMode(VAM_HOST_THEN_CONTROLLER);
    EXPECT_EQ(PPO_writeValue("x", "1", 0), 1);
    g_server.acceptWrites = 0;
    // The host refuses: the write goes on to the controller, which is not connected.
    EXPECT_EQ(PPO_writeValue("x", "2", 0), 0);
    EXPECT_EQ(g_server.writes.size(), 2u);
    g_server.values.insert_or_assign("y", std::string("5"));
    char out[256];
    EXPECT_EQ(PPO_readValue("y", out, sizeof out), 1); // reads come from the host
    EXPECT_STREQ(out, "5");
}

// The orders the next refresh sends over the own CGI protocol's link.
std::vector<std::string> g_orders;

TEST_F(ValueAccess, ControllerModeRegistersUnknownNames) {
    struct Restore { // the engine's link and target type, however the test ends
        const VL_Links *engine = VL_links();
        int type = TargetType.load();
        ~Restore() {
            VL_setLinks(engine);
            TargetType = type;
        }
    } restore;
    static VL_Links links;
    links = *restore.engine;
    links.serverInfoReady = [](const char *) { return 1; };
    links.orderValues = [](const char *, const char *order, char *, int, SLIST_List *) {
        return g_orders.emplace_back(order), 1;
    };
    links.readValues = [](const char *, const char *, char *, int, SLIST_List *) { return 1; };
    VL_setLinks(&links);
    TargetType = TT_OWN_CGI;
    PPO_setAccessMode(VAM_CONTROLLER);
    EXPECT_EQ(PPO_count(), 0);
    const char *value = PPO_getValue("MW20");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    EXPECT_NE(PPO_find("MW20"), nullptr);
    g_orders.clear();
    PPO_refresh(0);
    ASSERT_EQ(g_orders.size(), 1u) << "the new point was not ordered";
    EXPECT_NE(g_orders[0].find("+MW20"), std::string::npos) << g_orders[0];
    // A symbol registers its address and reads as that point (empty until the first poll).
    char out[256] = "x";
    EXPECT_EQ(PPO_readValue("Temp", out, sizeof out), 1);
    EXPECT_STREQ(out, "");
    ProcessPoint *point = PPO_find("DB1.W4");
    ASSERT_NE(point, nullptr);
    STR_copy(point->value, "21", PPO_VALUE_SIZE);
    EXPECT_EQ(PPO_readValue("Temp", out, sizeof out), 1);
    EXPECT_STREQ(out, "21") << "the symbol's name reads its address's value";
    EXPECT_TRUE(g_server.reads.empty());
}

TEST_F(ValueAccess, ModesAndMethods) {
    PPO_setAccessMode(7);
    EXPECT_EQ(PPO_accessMode(), VAM_HOST); // ignored
    QP_Settings.remote_mode = 2;
    PPO_setAccessMode(1);
    EXPECT_EQ(PPO_accessMode(), VAM_HOST_THEN_CONTROLLER);
    QP_Settings.remote_mode = 0;
    EXPECT_EQ(CGI_sendWithMethod("PUT", "cgi-bin/x"), 0);
}

TEST_F(ValueAccess, DialogHookMapsSymbols) {
    g_server.values.insert_or_assign("DB1.W4", std::string("7"));
    char out[256];
    EXPECT_EQ(PPO_dialogHook("Temp", out), 1);
    EXPECT_STREQ(out, "0.7");
    EXPECT_EQ(PPO_dialogHook("None", out), 0);
    EXPECT_STREQ(out, "");
}

} // namespace

// Answers kept from one value cycle serve only that cycle: the next asks the host once again
// and sees its new text; a write forgets them within the cycle; outside a cycle every read asks.
TEST_F(ValueAccess, AValueCycleAsksEachValueOnceAndTheNextCycleAsksAgain) {
    g_server.values.insert_or_assign("DB1.W4", std::string("215"));
    char out[256];
    for (const char *text : {"215", "216", "216"}) {
        g_server.values.insert_or_assign("DB1.W4", std::string(text));
        g_server.reads.clear();
        PPO_beginValueCycle();
        EXPECT_EQ(PPO_readValue("DB1.W4", out, sizeof out), 1);
        const char *shown = PPO_getValue("DB1.W4");
        PPO_endValueCycle();
        EXPECT_EQ(g_server.reads.size(), 1u) << text;
        const std::string expected = std::string(text, 2) + "." + text[2];
        EXPECT_EQ(out, expected);
        EXPECT_EQ(std::string(shown ? shown : ""), expected);
    }
    PPO_beginValueCycle();
    EXPECT_EQ(PPO_readValue("Unknown", out, sizeof out), 0);
    g_server.values.insert_or_assign("Unknown", std::string("7"));
    EXPECT_EQ(PPO_readValue("Unknown", out, sizeof out), 0); // the cycle's answer stands
    EXPECT_EQ(PPO_writeValue("DB1.W4", "12.5", 0), 1);
    EXPECT_EQ(PPO_readValue("Unknown", out, sizeof out), 1); // the write forgot it
    EXPECT_STREQ(out, "7");
    PPO_endValueCycle();
    g_server.reads.clear();
    PPO_readValue("Unknown", out, sizeof out);
    PPO_readValue("Unknown", out, sizeof out);
    EXPECT_EQ(g_server.reads.size(), 2u);
}

// A host that reads other values from inside its answer (its own bridge back into the engine)
// gets them, and the answer it is giving is kept whole, however many names it reads meanwhile.
TEST_F(ValueAccess, AHostReadingInsideItsAnswerKeepsTheCycleWhole) {
    QPL_DataservCallbacks cb{100,
                             [](const char *name, char *value, int size) {
                                 if (std::strcmp(name, "Outer") != 0) return fakeRead(name, value, size);
                                 char inner[64];
                                 for (int i = 0; i < 300; ++i) {
                                     const std::string other = "Inner" + std::to_string(i);
                                     g_server.values[other] = std::to_string(i);
                                     PPO_readValue(other.c_str(), inner, sizeof inner);
                                 }
                                 std::snprintf(value, static_cast<size_t>(size), "%s", inner);
                                 return 1;
                             },
                             fakeWrite};
    ASSERT_EQ(EXTDS_setCallbacks(&cb), 0);
    char out[64];
    PPO_beginValueCycle();
    EXPECT_EQ(PPO_readValue("Outer", out, sizeof out), 1);
    EXPECT_STREQ(out, "299");
    g_server.reads.clear();
    EXPECT_EQ(PPO_readValue("Outer", out, sizeof out), 1); // kept for the cycle
    EXPECT_STREQ(out, "299");
    EXPECT_TRUE(g_server.reads.empty());
    PPO_endValueCycle();
}

// The unchanged-page check compares the host's answers as the reads would give them: only where
// nothing converts them (no symbols, values from the host), only within a cycle, and from the
// same one asking per cycle as the reads.
TEST_F(ValueAccess, ACycleTextIsTheHostsAnswerOnlyWhereNothingConvertsIt) {
    g_server.values.insert_or_assign("DB1.W4", std::string("215"));
    g_server.values.insert_or_assign("V", std::string("42"));
    int result = -1;
    size_t length = 0;
    PPO_beginValueCycle();
    EXPECT_EQ(PPO_cycleText("DB1.W4", &result, &length), nullptr) << "a symbol formats it";
    PPO_endValueCycle();
    TCR_reset();
    EXPECT_EQ(PPO_cycleText("V", &result, &length), nullptr) << "outside a cycle";
    g_server.reads.clear();
    PPO_beginValueCycle();
    const char *text = PPO_cycleText("V", &result, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "42");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(length, 2u);
    EXPECT_STREQ(PPO_getValue("V"), "42");
    text = PPO_cycleText("Missing", &result, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(result, 0) << "the host's refusal is part of the answer";
    EXPECT_EQ(g_server.reads, (std::vector<std::string>{"V", "Missing"})) << "one question per name and cycle";
    PPO_endValueCycle();
    PPO_setAccessMode(VAM_CONTROLLER);
    PPO_beginValueCycle();
    EXPECT_EQ(PPO_cycleText("V", &result, &length), nullptr) << "values from a controller";
    PPO_endValueCycle();
}

// The answers a redraw was given, kept: the host is asked for each once again, in the order first
// read, and they tell whether any changed; reads the keeping cannot stand for leave it unsure.
TEST_F(ValueAccess, KeptAnswersAreAskedOnceEachAndTellAChange) {
    TCR_reset();
    g_server.values = {{"V", "1"}, {"W", "2"}};
    char out[64];
    const auto keep = [&](bool inCycle) {
        if (inCycle) PPO_beginValueCycle();
        PPO_keepAnswers(1);
        PPO_readValue("V", out, sizeof out);
        PPO_getValue("W");
        PPO_readValue("V", out, sizeof out);
        PPO_readValue("Missing", out, sizeof out);
        PPO_keepAnswers(0);
        if (inCycle) PPO_endValueCycle();
    };
    keep(true);
    g_server.reads.clear();
    EXPECT_EQ(PPO_keptAnswersUnchanged(), 1);
    EXPECT_EQ(g_server.reads, (std::vector<std::string>{"V", "W", "Missing"}));
    g_server.values["Missing"] = "";
    EXPECT_EQ(PPO_keptAnswersUnchanged(), 0) << "the host answers where it refused";
    g_server.values.erase("Missing");
    g_server.values["W"] = "20";
    EXPECT_EQ(PPO_keptAnswersUnchanged(), 0);
    keep(false);
    EXPECT_EQ(PPO_keptAnswersUnchanged(), -1) << "reads outside a cycle are not kept";
}
