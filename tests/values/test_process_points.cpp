// Process-point list and value refresh.
#include "values/process_points.h"

#include "comm/protocols.h"
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "test_env.h"
#include "start_pages.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/links.h"
#include "values/symbols.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PollRecord {
    std::vector<int> forced;         // one entry per poll: 1 when the order went out first
    std::vector<std::string> orders; // the order texts sent
    bool ordered = false;
    int result = 1;
    int status = 0; // HTTP status the poll leaves behind
} g_poll;

// The engine's controller link with the steps of the CGI protocol answered here: orders are
// recorded, a read stores "fresh" into every point (or fails).
VL_Links fakeLinks(const VL_Links &engine) {
    VL_Links l = engine;
    l.serverInfoReady = [](const char *) { return 1; };
    l.clientId = [] { return "C0A80001_042"; };
    l.orderValues = [](const char *, const char *order, char *, int, SLIST_List *) {
        g_poll.orders.emplace_back(order);
        g_poll.ordered = true;
        return 1;
    };
    l.readValues = [](const char *, const char *, char *, int, SLIST_List *) {
        g_poll.forced.push_back(g_poll.ordered ? 1 : 0);
        g_poll.ordered = false;
        if (g_poll.result) {
            for (PpoNode *n = PPO_list()->head; n; n = n->next)
                PPO_storeValue(PPO_ofNode(n), nullptr, "fresh");
        }
        return g_poll.result;
    };
    l.lastHttpStatus = [] { return g_poll.status; };
    return l;
}

// An empty list and store; the controller mode of the own CGI protocol over the fake link.
class ProcessPoints : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::readStartPage(); // symbols are looked up once a start page was read
        qpt::resetValueStores();
        CGI_encodingUtf8 = 1;
        VendorCode = 0;
        g_poll = PollRecord{};
        engine_ = VL_links();
        links_ = fakeLinks(*engine_);
        VL_setLinks(&links_);
        type_ = TargetType.exchange(TT_OWN_CGI);
        PPO_setFailureLimit(PPO_DEFAULT_FAILURE_LIMIT);
        QP_Settings.remote_mode = 1; // values from the controller, the project's files local
        PPO_setAccessMode(VAM_CONTROLLER);
        PPO_refresh(1); // clears the order flag and the failure count
        g_poll.forced.clear();
    }
    void TearDown() override {
        VL_setLinks(engine_);
        TargetType = type_;
        PPO_setAccessMode(VAM_HOST);
        QP_Settings.remote_mode = 0;
        HL_reset();
        CGI_encodingUtf8 = 0;
    }
    const VL_Links *engine_ = nullptr;
    VL_Links links_{};
    int type_ = TT_OWN_CGI;

    static void loadSymbols(const std::string &text) {
        std::string path = qpt::testDir() + "/points.tcr";
        ASSERT_TRUE(qpt::writeFile(path, text));
        ASSERT_EQ(TCR_loadFile(path.c_str()), 0);
    }
    static std::string value(const char *name) { return qpt::pointValue(name); }
};

// Whether a refresh sends the order shows in the poll's forced flag.
TEST_F(ProcessPoints, RegisteringTwiceAddsOneRecordAndOrdersOnce) {
    EXPECT_EQ(PPO_register(nullptr), nullptr);
    EXPECT_EQ(PPO_register(""), nullptr);
    unsigned added = PPO_addedCount();
    EXPECT_STREQ(PPO_register("MW9"), "MW9");
    // A failed refresh, then a good one: the order is out and the resend count starts anew.
    g_poll.result = 0;
    PPO_refresh(0);
    g_poll.result = 1;
    PPO_refresh(0);
    g_poll.forced.clear();
    EXPECT_STREQ(PPO_register("MW10"), "MW10");
    PPO_refresh(0); // a new point: the order goes out
    PPO_refresh(0); // nothing new: values only
    PPO_register("MW10");
    PPO_register("MW9");
    PPO_register(nullptr);
    PPO_register("");
    PPO_refresh(0); // known names or none: no new order
    EXPECT_EQ(g_poll.forced, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(PPO_count(), 2);
    EXPECT_EQ(PPO_addedCount(), added + 2);
}

// Points registered above a heap-1 position go when the heap rolls back there (a failed page,
// a closed dialog), with their index entries; when the rolled-back part also held the index
// itself, the next registration builds it anew over the survivors. ASan sees any read of the
// released records.
TEST_F(ProcessPoints, RollingHeapOneBackDropsThePointsRegisteredAbove) {
    for (bool indexAbove : {false, true}) {
        PPO_clearList();
        MU_initHeap1();
        if (!indexAbove) PPO_register("Kept");
        const unsigned mark = MU_getHeapPosition();
        if (indexAbove) PPO_register("Kept0"); // creates the index above the mark
        PPO_register("Gone1");
        PPO_register("Gone2");
        PPO_addSubscription("Sub");
        MU_setHeapPosition(mark);
        EXPECT_EQ(PPO_count(), indexAbove ? 0 : 1) << indexAbove;
        EXPECT_EQ(PPO_find("Gone1"), nullptr);
        EXPECT_EQ(PPO_findSubscription("Sub"), nullptr);
        PPO_register("New");
        PPO_register("Gone1");
        if (!indexAbove) {
            ASSERT_NE(PPO_find("Kept"), nullptr);
        }
        ASSERT_NE(PPO_find("Gone1"), nullptr);
        EXPECT_EQ(PPO_count(), indexAbove ? 2 : 3);
        EXPECT_EQ(PPO_list()->tail, [] {
            PpoNode *n = PPO_list()->head;
            while (n && n->next) n = n->next;
            return n;
        }());
    }
}

TEST_F(ProcessPoints, SymbolsRegisterTheirAddressAndLinks) {
    loadSymbols("Speed;MW10;@PPO_Min@;@PPO_Max@;dec.2;@PPO_Link.@GV.x@\n"
                "Name;MD4;0;200;MW_String\n"
                "Short;MD8;0;0;MW_String\n");
    EXPECT_STREQ(PPO_register("Speed"), "MW10");
    EXPECT_EQ(PPO_find("Speed"), nullptr);
    ASSERT_NE(PPO_find("MW10"), nullptr);
    EXPECT_NE(PPO_find("Min"), nullptr);
    EXPECT_NE(PPO_find("Max"), nullptr);
    EXPECT_NE(PPO_find("Link.@GV.x"), nullptr);
    EXPECT_EQ(PPO_find("MW10")->kind, 6);

    PPO_register("Name");
    PPO_register("Short");
    EXPECT_EQ(PPO_find("MD4")->kind, 15);
    EXPECT_EQ(PPO_find("MD4")->elementCount, 128); // 200 elements capped
    EXPECT_EQ(PPO_find("MD8")->elementCount, 1);   // no positive length

    // Received values are shown by the symbol's type.
    PPO_storeValue(PPO_find("MW10"), nullptr, "1234");
    EXPECT_EQ(value("MW10"), "12.34");
}

TEST_F(ProcessPoints, FailuresShowNotAvailableAtTheLimit) {
    PPO_register("A");
    PPO_register("B");
    ASSERT_EQ(PPO_refresh(0), 1);
    EXPECT_EQ(value("A"), "fresh");
    qpt::LogCapture log;
    g_poll.result = 0;
    g_poll.status = 503;
    PPO_storeValue(PPO_find("A"), nullptr, "old");
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(value("A"), "old"); // below the limit the last texts stay
    EXPECT_EQ(log.count("Failed to update PPOs!"), 0u);
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(value("A"), "Not available");
    EXPECT_EQ(value("B"), "Not available");
    EXPECT_EQ(log.count("Failed to update PPOs!\n HTTP code: 503"), 1u);
    EXPECT_EQ(PPO_refresh(0), 0); // logged again on every further failure
    EXPECT_EQ(log.count("Failed to update PPOs!"), 2u);
    EXPECT_EQ(PPO_failureCount(), 4u);
    g_poll.result = 1;
    EXPECT_EQ(PPO_refresh(0), 1);
    EXPECT_EQ(PPO_failureCount(), 0u);
    EXPECT_EQ(value("A"), "fresh");
    // After failures the order is sent again.
    EXPECT_EQ(g_poll.forced.back(), 1);
}

TEST_F(ProcessPoints, TheOrderIsResentOnEvery21stRefresh) {
    PPO_register("A");
    for (int i = 0; i < 43; i++)
        PPO_refresh(0);
    ASSERT_EQ(g_poll.forced.size(), 43u);
    std::vector<int> forcedAt;
    for (size_t i = 0; i < g_poll.forced.size(); i++)
        if (g_poll.forced[i]) forcedAt.push_back(static_cast<int>(i) + 1);
    // The first refresh after the registration, then every 21st.
    ASSERT_GE(forcedAt.size(), 3u);
    EXPECT_EQ(forcedAt[0], 1);
    EXPECT_LE(forcedAt[1], 22);
    EXPECT_EQ(forcedAt[2] - forcedAt[1], 21);
}

TEST_F(ProcessPoints, SkipRefreshStopsControllerPollingOnlyForExactlyOne) {
    PPO_register("A");
    for (const char *text : {"1 ", "01", "1"}) {
        CO_writeValue("QP_SkipPPORefresh", text);
        g_poll.forced.clear();
        int result = PPO_refresh(0);
        bool skipped = std::string(text) == "1";
        EXPECT_EQ(result, skipped ? 0 : 1) << text;
        EXPECT_EQ(g_poll.forced.empty(), skipped) << text;
    }
}

TEST_F(ProcessPoints, WithoutAProtocolARefreshFails) {
    // The controller protocols are not connected: a refresh must fail, never leave old
    // values shown as current.
    VL_setLinks(engine_);
    PPO_register("A");
    PPO_setValuesValid(0);
    EXPECT_EQ(PPO_refresh(0), 0);
    EXPECT_EQ(PPO_valuesValid(), 0);
    EXPECT_EQ(PPO_failureCount(), 1u);
}

TEST_F(ProcessPoints, OrderStringStopsAtItsLimit) {
    const std::vector<std::string> &orders = g_poll.orders;
    ASSERT_EQ(PPO_pollCgi(0, 500), 1);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0], "C0A80001_042+dummy+500");
    ASSERT_EQ(PPO_pollCgi(0, 500), 1);
    EXPECT_EQ(orders.size(), 1u) << "an unchanged order went out again";
    for (int i = 0; i < 20000; i++) {
        std::string name = "M";
        name += std::to_string(i);
        PPO_add(name.c_str(), nullptr);
    }
    ASSERT_EQ(PPO_pollCgi(0, 500), 1);
    ASSERT_EQ(orders.size(), 2u);
    std::string order = orders[1];
    EXPECT_LE(order.size(), static_cast<size_t>(PPO_ORDER_LIMIT));
    EXPECT_NE(order.back(), '+');
    // The next address would have crossed the limit.
    size_t lastPlus = order.rfind('+');
    int lastIndex = std::stoi(order.substr(lastPlus + 2));
    std::string next = std::to_string(lastIndex + 1);
    next.insert(next.begin(), 'M');
    EXPECT_GT(order.size() + 1 + next.size() + 1, static_cast<size_t>(PPO_ORDER_LIMIT));

    // A point registered beyond the limit leaves the text as it is; the order goes out again
    // all the same, as after any registration.
    g_poll.result = 0;
    PPO_refresh(0); // a failed refresh: the resend count starts anew
    g_poll.result = 1;
    PPO_refresh(0);
    const size_t sent = orders.size();
    ASSERT_GE(sent, 3u);
    PPO_register("M99999");
    PPO_refresh(0);
    ASSERT_EQ(orders.size(), sent + 1) << "the registration did not raise the order";
    EXPECT_TRUE(orders.back() == orders[sent - 1]) << "a point beyond the limit was ordered";
}

TEST_F(ProcessPoints, TruncateKeepsIndexAndListInStep) {
    for (const char *name : {"A", "B", "C", "D"})
        PPO_add(name, nullptr);
    PPO_truncateList(5);
    EXPECT_EQ(PPO_count(), 4);
    PPO_truncateList(2);
    EXPECT_EQ(PPO_count(), 2);
    EXPECT_NE(PPO_find("B"), nullptr);
    EXPECT_EQ(PPO_find("C"), nullptr);
    EXPECT_EQ(PPO_ofNode(PPO_list()->tail), PPO_find("B"));
    EXPECT_EQ(PPO_add("C", nullptr), 1); // it can be registered again
    PPO_truncateList(0);
    EXPECT_EQ(PPO_count(), 0);
    EXPECT_EQ(PPO_find("A"), nullptr);
    EXPECT_EQ(PPO_add("E", nullptr), 1);
    EXPECT_EQ(PPO_count(), 1);
    EXPECT_EQ(PPO_list()->head, PPO_list()->tail);
}

TEST_F(ProcessPoints, LocalWritesDecodeEscapesOfExistingPoints) {
    PPO_add("P", nullptr);
    char text[] = "a%20b";
    EXPECT_EQ(PPO_writeLocal("P", text, 256, 0), 1);
    EXPECT_EQ(value("P"), "a b");
    EXPECT_STREQ(text, "a%20b"); // the caller's text is left as it was
    EXPECT_EQ(PPO_writeLocal("New", "x%41", 256, 1), 1);
    EXPECT_EQ(value("New"), "x%41");
    qpt::LogCapture log;
    EXPECT_EQ(PPO_writeLocal("Nope", "1", 256, 0), 0);
    EXPECT_EQ(log.count("Error 2002: Failed to write on PPO !\n \"Nope\""), 1u);
    char out[8] = "junk";
    EXPECT_EQ(PPO_copyValue("Missing", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(log.count("Undefined PPO \"Missing\""), 1u);
}

TEST_F(ProcessPoints, ReceivedTextIsConvertedFromWindows1252) {
    CGI_encodingUtf8 = 0;
    PPO_add("T", nullptr);
    PPO_storeValue(PPO_find("T"), nullptr, "caf\xE9");
    EXPECT_EQ(value("T"), "caf\xC3\xA9");
    PPO_fillNotAvailable();
    EXPECT_EQ(value("T"), "Not available");
}

TEST_F(ProcessPoints, ClearListForgetsEverything) {
    PPO_add("A", nullptr);
    PPO_refresh(1);
    EXPECT_EQ(PPO_valuesValid(), 1);
    PPO_clearList();
    EXPECT_EQ(PPO_count(), 0);
    EXPECT_EQ(PPO_find("A"), nullptr);
    EXPECT_EQ(PPO_valuesValid(), 1); // an empty list counts as current
    PPO_add("B", nullptr);
    EXPECT_EQ(PPO_valuesValid(), 0);
}

} // namespace
