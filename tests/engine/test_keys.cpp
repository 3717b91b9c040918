// Key queue, modifiers and key names.
#include "engine/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class KeyQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KQ_clear();
        KEY_setModifiers(0);
    }
    void TearDown() override { KQ_clear(); }
};

TEST_F(KeyQueueTest, The33rdEventIsDropped) {
    for (int i = 0; i < KQ_SIZE; ++i) EXPECT_EQ(KQ_put(nullptr, KEY_PRESS, 'a' + i % 26), 0);
    EXPECT_EQ(KQ_put(nullptr, KEY_PRESS, 'z'), -1);
    EXPECT_EQ(KQ_count(), KQ_SIZE);
    char name[KQ_NAME_SIZE];
    for (int i = 0; i < KQ_SIZE; ++i) EXPECT_EQ(KQ_take(name, nullptr, nullptr), 'a' + i % 26);
    EXPECT_EQ(KQ_take(name, nullptr, nullptr), -1);
}

TEST_F(KeyQueueTest, NamesAreCutTo31CharactersAndFlagsSplit) {
    std::string longName(40, 'K');
    KEY_postKeyName(KEY_PRESS_RELEASE, KEY_MOD_SHIFT | KEY_MOD_ALT, longName.c_str());
    KEY_postKeyCode(KEY_RELEASE, KEY_MOD_CTRL, 0x41);
    char name[KQ_NAME_SIZE];
    int action = 0, mods = 0;
    EXPECT_EQ(KQ_take(name, &action, &mods), 0);
    EXPECT_EQ(std::string(name), std::string(31, 'K'));
    EXPECT_EQ(action, KEY_PRESS_RELEASE);
    EXPECT_EQ(mods, 5);
    EXPECT_EQ(KQ_take(name, &action, &mods), 0x41);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(action, KEY_RELEASE);
    EXPECT_EQ(mods, 2);
}

TEST_F(KeyQueueTest, GetLeavesNamedKeysForTheEngine) {
    KEY_postKeyName(KEY_PRESS, 0, "ENTER");
    int flags = 0;
    EXPECT_EQ(KQ_get(&flags), 0);
    EXPECT_EQ(KQ_count(), 1);
    KQ_clear();
    KEY_postKeyCode(KEY_PRESS, KEY_MOD_CTRL, 'c');
    EXPECT_EQ(KQ_get(&flags), 'c');
    EXPECT_EQ(flags, KEY_PRESS | (2 << 2));
    EXPECT_EQ(KQ_count(), 0);
}

TEST_F(KeyQueueTest, ModifierPrefixAndNamesThatFit) {
    char buf[KEY_NAME_SIZE];
    EXPECT_EQ(KEY_modifierPrefix(buf, sizeof buf, 7), 15);
    EXPECT_STREQ(buf, "SHIFT-CTRL-ALT-");
    EXPECT_EQ(KEY_setModifiers(0x1F), 15u);
    EXPECT_EQ(KEY_isCtrl(), 1);
    KEY_setCtrl(0);
    EXPECT_EQ(KEY_getModifiers(), 13u);

    // The longest queued name with every modifier still fits the dispatch buffer.
    std::string longest(KQ_NAME_SIZE - 1, 'N');
    ASSERT_EQ(KEY_prefixedName(buf, sizeof buf, 7, longest.c_str()), 1);
    EXPECT_EQ(std::string(buf), "SHIFT-CTRL-ALT-" + longest);
    // A smaller buffer refuses instead of cutting the name.
    char small[12];
    EXPECT_EQ(KEY_prefixedName(small, sizeof small, 1, "FKEY_10"), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(KEY_prefixedName(small, sizeof small, 1, "TAB"), 1);
    EXPECT_STREQ(small, "SHIFT-TAB");
}

TEST_F(KeyQueueTest, HostAndEngineThreadsShareTheQueue) {
    std::thread host([] {
        for (int i = 0; i < 2000; ++i)
            while (KQ_put(nullptr, KEY_PRESS, 1 + i) != 0) std::this_thread::yield();
    });
    int expected = 1;
    char name[KQ_NAME_SIZE];
    while (expected <= 2000) {
        int code = KQ_take(name, nullptr, nullptr);
        if (code < 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(code, expected);
        ++expected;
    }
    host.join();
}

} // namespace
