// Doubly linked list, singly linked list and hash table.
#include "foundation/lists.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_vals[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
void *V(int i) {
    return &g_vals[i];
}

// Elements from head to tail, checked against the tail-to-head walk and the count.
std::vector<int> contents(const LST_List &list) {
    std::vector<int> fwd, back;
    LST_Iter it;
    for (LST_first(&list, &it); LST_hasNext(&it);)
        fwd.push_back(*static_cast<int *>(LST_next(&it)));
    for (LST_last(&list, &it); LST_hasNext(&it);)
        back.insert(back.begin(), *static_cast<int *>(LST_prev(&it)));
    EXPECT_EQ(fwd, back) << "links disagree";
    EXPECT_EQ(static_cast<int>(fwd.size()), list.count);
    return fwd;
}

struct CountingList : ::testing::Test {
    static inline int allocs = 0, releases = 0, failAfter = -1;
    static void *alloc(size_t n) {
        if (failAfter >= 0 && allocs >= failAfter) return nullptr;
        allocs++;
        return std::malloc(n);
    }
    static void release(void *p) {
        releases++;
        std::free(p);
    }
    LST_List list;
    void SetUp() override {
        allocs = releases = 0;
        failAfter = -1;
        LST_setAllocator(LST_init(&list), alloc, release);
    }
    void TearDown() override {
        LST_clear(&list, nullptr);
        EXPECT_EQ(allocs, releases) << "nodes leaked or released twice";
    }
    void fill(int n) {
        for (int i = 0; i < n; i++)
            LST_append(&list, V(i));
    }
};

} // namespace

TEST_F(CountingList, InsertAtIndexClampsToHeadAndTail) {
    struct Case {
        int index;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {2, {0, 1, 9, 2, 3, 4}}, {9, {0, 1, 2, 3, 4, 9}}, {5, {0, 1, 2, 3, 4, 9}},
        {4, {0, 1, 2, 3, 9, 4}}, {0, {9, 0, 1, 2, 3, 4}}, {-3, {9, 0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        LST_clear(&list, nullptr);
        fill(5);
        ASSERT_NE(LST_insertAtIndex(&list, V(9), c.index), nullptr);
        EXPECT_EQ(contents(list), c.expect) << "index " << c.index;
    }
}

TEST_F(CountingList, InsertAtIteratorGoesAfterItOrToTheHead) {
    fill(3);
    LST_Iter it;
    LST_first(&list, &it);
    LST_next(&it); // stands on 1
    LST_insertAt(&list, it, V(7));
    EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 7, 2}));
    LST_last(&list, &it);
    LST_insertAt(&list, it, V(8));
    EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 7, 2, 8}));
    EXPECT_EQ(LST_lastData(&list), V(8));
    LST_insertAt(&list, nullptr, V(9)); // run off: at the head
    EXPECT_EQ(contents(list), (std::vector<int>{9, 0, 1, 7, 2, 8}));
}

TEST_F(CountingList, RemoveUnlinksFirstHolderAndEmptiesCleanly) {
    LST_append(&list, V(3));
    EXPECT_EQ(LST_remove(&list, V(4)), nullptr);
    EXPECT_EQ(LST_remove(&list, V(3)), V(3));
    EXPECT_EQ(LST_lastData(&list), nullptr);
    EXPECT_EQ(LST_firstData(&list), nullptr);
    EXPECT_TRUE(LST_isEmpty(&list));
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(releases, 1);
    // Duplicates: only the first holder goes.
    fill(3);
    LST_append(&list, V(1));
    LST_remove(&list, V(1));
    EXPECT_EQ(contents(list), (std::vector<int>{0, 2, 1}));
}

TEST_F(CountingList, RemovingWhileIteratingVisitsEveryElement) {
    fill(8);
    std::vector<int> seen;
    LST_Iter it;
    for (LST_first(&list, &it); LST_hasNext(&it);) {
        int *e = static_cast<int *>(LST_next(&it)); // iterator already on the next node
        seen.push_back(*e);
        if (*e % 2 == 0) LST_remove(&list, e);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(contents(list), (std::vector<int>{1, 3, 5, 7}));
    // Backwards, removing everything, including the tail and head.
    for (LST_last(&list, &it); LST_hasNext(&it);)
        LST_remove(&list, LST_prev(&it));
    EXPECT_TRUE(LST_isEmpty(&list));
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

TEST_F(CountingList, ClearPassesEveryElementToTheReleaser) {
    static std::vector<int> released;
    released.clear();
    fill(4);
    LST_clear(&list, [](void *e) { released.push_back(*static_cast<int *>(e)); });
    EXPECT_EQ(released, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(releases, 4);
    EXPECT_EQ(contents(list), std::vector<int>{});
}

TEST_F(CountingList, MovesAndIndexedAccess) {
    fill(4);
    EXPECT_EQ(LST_moveToEnd(&list, V(1)), V(1));
    EXPECT_EQ(contents(list), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(LST_moveToEnd(&list, V(1)), V(1));
    EXPECT_EQ(LST_moveToFront(&list, V(3)), V(3));
    EXPECT_EQ(contents(list), (std::vector<int>{3, 0, 2, 1}));
    EXPECT_EQ(LST_moveToFront(&list, V(9)), nullptr);
    EXPECT_EQ(LST_moveToEnd(&list, V(9)), nullptr);
    EXPECT_EQ(LST_at(&list, 0), V(3));
    EXPECT_EQ(LST_at(&list, 3), V(1));
    EXPECT_EQ(LST_at(&list, 4), nullptr);
    EXPECT_EQ(LST_at(&list, -1), nullptr);
}

TEST_F(CountingList, FailedAllocationLeavesListUnchanged) {
    fill(2);
    failAfter = 2;
    EXPECT_EQ(LST_append(&list, V(5)), nullptr);
    EXPECT_EQ(LST_insertAtIndex(&list, V(5), 1), nullptr);
    EXPECT_EQ(LST_insertAt(&list, nullptr, V(5)), nullptr);
    EXPECT_EQ(contents(list), (std::vector<int>{0, 1}));
    LST_List noAlloc;
    LST_setAllocator(LST_init(&noAlloc), nullptr, nullptr);
    EXPECT_EQ(LST_append(&noAlloc, V(1)), nullptr);
}

TEST(Lists, NullListAnswersZeroOrNull) {
    EXPECT_EQ(LST_init(nullptr), nullptr);
    EXPECT_EQ(LST_count(nullptr), 0);
    EXPECT_EQ(LST_append(nullptr, V(1)), nullptr);
    EXPECT_EQ(LST_remove(nullptr, V(1)), nullptr);
    EXPECT_EQ(LST_at(nullptr, 0), nullptr);
    EXPECT_EQ(LST_sort(nullptr, nullptr, nullptr), 0);
    LST_Iter it = reinterpret_cast<LST_Iter>(1);
    LST_first(nullptr, &it);
    EXPECT_EQ(it, nullptr);
}

TEST_F(CountingList, SortAscendsStablyAndReportsMoves) {
    auto greater = [](void *, void *a, void *b) {
        return *static_cast<int *>(a) > *static_cast<int *>(b) ? 1 : 0;
    };
    for (int i : {5, 3, 9, 3, 0, 7})
        LST_append(&list, V(i));
    void *firstThree = LST_at(&list, 1);
    EXPECT_EQ(LST_sort(&list, greater, nullptr), 1);
    EXPECT_EQ(contents(list), (std::vector<int>{0, 3, 3, 5, 7, 9}));
    EXPECT_EQ(LST_at(&list, 1), firstThree); // equal elements keep their order
    EXPECT_EQ(LST_sort(&list, greater, nullptr), 0);
    LST_clear(&list, nullptr);
    LST_append(&list, V(1));
    EXPECT_EQ(LST_sort(&list, greater, nullptr), 0);
}

TEST(SList, AppendCountsAndIndexes) {
    SLIST_List list;
    SLIST_init(&list);
    SLIST_Node nodes[3];
    EXPECT_EQ(SLIST_append(&list, V(4), &nodes[0]), 1);
    EXPECT_EQ(SLIST_append(&list, V(5), nullptr), 0);
    EXPECT_EQ(SLIST_append(&list, V(6), &nodes[1]), 2);
    EXPECT_EQ(SLIST_append(&list, V(7), &nodes[2]), 3);
    EXPECT_EQ(SLIST_dataAt(&list, 0), V(4));
    EXPECT_EQ(SLIST_dataAt(&list, 2), V(7));
    EXPECT_EQ(SLIST_nodeAt(&list, 1), &nodes[1]);
    EXPECT_EQ(SLIST_nodeAt(&list, 3), nullptr);
    EXPECT_EQ(SLIST_nodeAt(&list, -1), nullptr);
    EXPECT_EQ(list.tail, &nodes[2]);
    EXPECT_EQ(nodes[2].next, nullptr);
}

TEST(SList, PairsCopyBoundedTexts) {
    std::vector<void *> blocks;
    static std::vector<void *> *owner;
    owner = &blocks;
    auto alloc = [](size_t n) -> void * { return owner->emplace_back(std::malloc(n)); };

    SLIST_Pair *p = SLIST_newPair(alloc, "Temperature", 5, "21.5", 4, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "Temp"); // cut to the name buffer, terminated
    EXPECT_STREQ(p->value, "21.5");
    p = SLIST_newNameValue(alloc, "n", 8, "a long value", 3);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->value, "a l"); // value buffer of length + 1
    p = SLIST_newPair(alloc, "n", 8, std::string(300, 'x').c_str(), -1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::strlen(p->value), 255u); // unknown length: 256 bytes
    p = SLIST_newPair(alloc, "n", 8, "v", 1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, nullptr);
    EXPECT_EQ(SLIST_newPair(alloc, "n", 0, "v", 1, 1), nullptr);
    EXPECT_EQ(SLIST_newPair(nullptr, "n", 8, "v", 1, 1), nullptr);
    for (void *b : blocks)
        std::free(b);

    // From heap 2.
    SLIST_Pair *h = SLIST_newPairHeap2("key", 16, "value", 5, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "key");
    EXPECT_STREQ(h->value, "value");
    SLIST_List list;
    SLIST_init(&list);
    EXPECT_EQ(SLIST_appendHeap2(&list, h), 1);
    EXPECT_EQ(SLIST_appendHeap2(&list, V(1)), 2);
    EXPECT_EQ(SLIST_dataAt(&list, 0), h);
    EXPECT_EQ(SLIST_dataAt(&list, 1), V(1));
}

// ---- Hash table -------------------------------------------------------------

namespace {

// Allocations the table makes, released when the fixture ends (tables have no release).
struct Arena {
    static inline std::vector<void *> blocks;
    static inline long budget = -1; // allocations left; -1 unlimited
    static void *alloc(size_t n) {
        if (budget == 0) return nullptr;
        if (budget > 0) budget--;
        void *p = std::malloc(n ? n : 1);
        blocks.push_back(p);
        return p;
    }
    static void freeAll() {
        for (void *p : blocks)
            std::free(p);
        blocks.clear();
        budget = -1;
    }
};

// "k" and the number (built without operator+, which trips a false -Wrestrict in g++ 12).
std::string key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "k%d", i);
    return text;
}

struct HashTable : ::testing::Test {
    HT_Table table;
    void TearDown() override { Arena::freeAll(); }
};

} // namespace

TEST_F(HashTable, HashMatchesIndependentComputation) {
    // Bucket indices computed once in python from the mixing rule.
    struct Case {
        const char *key;
        uint32_t b50000, b1000, bMax;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"a", 49279, 279, 16599279u},
        {"abcd", 3503, 503, 278603503u},
        {"abcde", 44993, 993, 2259644993u},
        {"QP_CURRENT_PAGE", 21279, 279, 804771279u},
        {"@FOCUS", 44705, 705, 2969994705u},
        {"\xc3\xa4\xc3\xb6x", 48542, 542, 687948542u},
        {"Temperature.Tank1", 47033, 33, 2671247033u},
    };
    HT_Table t1000, tMax;
    ASSERT_NE(HT_create(&table, 50000, Arena::alloc, nullptr), nullptr);
    ASSERT_NE(HT_create(&t1000, 1000, Arena::alloc, nullptr), nullptr);
    tMax = table;
    tMax.bucketCount = 0xFFFFFFFFu; // only the modulus is used by HT_hash
    for (const Case &c : cases) {
        EXPECT_EQ(HT_hash(&table, c.key), c.b50000) << c.key;
        EXPECT_EQ(HT_hash(&t1000, c.key), c.b1000) << c.key;
        EXPECT_EQ(HT_hash(&tMax, c.key), c.bMax) << c.key;
    }
}

TEST_F(HashTable, PutReplacesAndKeysAreCaseSensitiveCopies) {
    ASSERT_EQ(HT_create(&table, 101, Arena::alloc, V(0)), &table);
    EXPECT_EQ(table.user, V(0));
    char key[] = "Level";
    EXPECT_EQ(HT_put(&table, key, V(1)), V(1));
    key[0] = 'X'; // the table holds its own copy
    EXPECT_EQ(HT_get(&table, "Level"), V(1));
    EXPECT_EQ(HT_get(&table, "Xevel"), nullptr);
    EXPECT_EQ(HT_put(&table, "level", V(2)), V(2));
    EXPECT_EQ(HT_put(&table, "Level", V(3)), V(1)); // the previous value
    EXPECT_EQ(HT_get(&table, "Level"), V(3));
    EXPECT_EQ(HT_get(&table, "level"), V(2));
    EXPECT_EQ(table.entryCount, 2u);
}

TEST_F(HashTable, ChainsHoldManyKeysPerBucket) {
    // 1 bucket: every key collides; 64 buckets: long chains everywhere.
    for (uint32_t buckets : {1u, 64u}) {
        ASSERT_NE(HT_create(&table, buckets, Arena::alloc, nullptr), nullptr);
        const int n = buckets == 1 ? 500 : 20000;
        std::vector<int> vals(n);
        for (int i = 0; i < n; i++)
            ASSERT_EQ(HT_put(&table, key(i).c_str(), &vals[i]), &vals[i]);
        EXPECT_EQ(table.entryCount, static_cast<uint32_t>(n));
        for (int i = 0; i < n; i++)
            ASSERT_EQ(HT_get(&table, key(i).c_str()), &vals[i]) << i;
        EXPECT_EQ(HT_get(&table, "k"), nullptr);
        EXPECT_EQ(HT_get(&table, key(n).c_str()), nullptr);
        Arena::freeAll();
    }
}

TEST_F(HashTable, FindValueWalksBucketsThenChains) {
    ASSERT_NE(HT_create(&table, 1, Arena::alloc, nullptr), nullptr);
    HT_put(&table, "x", V(7));
    HT_put(&table, "y", V(3));
    HT_put(&table, "z", V(8));
    auto above = [](void *value, HT_AnyFunc, void *user) {
        return *static_cast<int *>(value) > *static_cast<int *>(user) ? 1 : 0;
    };
    EXPECT_EQ(HT_findValue(&table, above, nullptr, V(5)), V(7)); // inline entry first
    EXPECT_EQ(HT_findValue(&table, above, nullptr, V(7)), V(8));
    EXPECT_EQ(HT_findValue(&table, above, nullptr, V(9)), nullptr);
}

TEST_F(HashTable, FailuresLeaveTableUsable) {
    EXPECT_EQ(HT_create(&table, 10, nullptr, nullptr), nullptr);
    EXPECT_EQ(table.buckets, nullptr);
    EXPECT_EQ(HT_put(&table, "a", V(1)), nullptr); // no buckets
    EXPECT_EQ(HT_get(&table, "a"), nullptr);
    Arena::budget = 0;
    EXPECT_EQ(HT_create(&table, 10, Arena::alloc, nullptr), nullptr);
    EXPECT_EQ(table.bucketCount, 0u);
    Arena::budget = -1;
    ASSERT_NE(HT_create(&table, 1, Arena::alloc, nullptr), nullptr);
    HT_put(&table, "a", V(1));
    Arena::budget = 1; // entry but no key copy
    EXPECT_EQ(HT_put(&table, "b", V(2)), nullptr);
    Arena::budget = 0;
    EXPECT_EQ(HT_put(&table, "c", V(3)), nullptr);
    EXPECT_EQ(HT_get(&table, "a"), V(1));
    EXPECT_EQ(HT_get(&table, "b"), nullptr);
    EXPECT_EQ(table.entryCount, 1u);
}
