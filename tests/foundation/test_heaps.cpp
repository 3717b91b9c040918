// Heaps and mutexes. Each test runs in its own process, so heap sizes set in
// QP_Settings before the first allocation take effect.
//
// Blocks here are 8-byte aligned and sizes round up to 8 (records hold 8-byte
// pointers and doubles); positions are still counted in 4-byte words. So an
// allocation of 1 to 8 bytes advances the position by 2 words, where a 4-byte
// rounding would have advanced it by 1 for sizes 1 to 4.
#include "foundation/heaps.h"

#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define QP_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QP_TEST_TSAN 1
#endif
#endif

namespace {

using AllocFn = void *(*)(size_t);
using InitFn = void (*)();

bool allZero(const void *p, size_t n) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

// How often the error box's collected text holds a message.
size_t boxCount(const std::string &message) {
    char box[ERR_BOX_TEXT_SIZE];
    ERR_copyText(box, sizeof box);
    size_t n = 0;
    for (std::string_view text(box); text.find(message) != std::string_view::npos; n++)
        text.remove_prefix(text.find(message) + message.size());
    return n;
}

} // namespace

TEST(Heaps, AllocationRoundsToEightBytesAndZeroFills) {
    struct Case {
        size_t size;
        unsigned words; // position advance in 4-byte words
    } cases[] = {{0, 0}, {1, 2}, {5, 2}, {8, 2}, {9, 4}, {100, 26}};
    for (const Case &c : cases) {
        unsigned before = MU_getHeapPosition();
        void *p = MU_allocHeap1(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.size;
        EXPECT_EQ(MU_getHeapPosition() - before, c.words) << c.size;
        EXPECT_TRUE(allZero(p, c.size));
        std::memset(p, 0x5A, c.size);
    }
    EXPECT_EQ(MU_heapUsed(1), MU_getHeapPosition() * 4);
    EXPECT_EQ(MU_heapSize(1), 10240u * 1024u);
    EXPECT_EQ(MU_heapFree(1), MU_heapSize(1) - MU_heapUsed(1));
}

TEST(Heaps, RollBackZeroesAndOnlyMovesDown) {
    MU_allocHeap1(24);
    unsigned saved = MU_getHeapPosition();
    auto *a = static_cast<unsigned char *>(MU_allocHeap1(40));
    std::memset(a, 0xAB, 40);
    unsigned after = MU_getHeapPosition();

    MU_setHeapPosition(after + 10); // above: nothing changes
    EXPECT_EQ(MU_getHeapPosition(), after);

    MU_setHeapPosition(saved);
    EXPECT_EQ(MU_getHeapPosition(), saved);
    auto *again = static_cast<unsigned char *>(MU_allocHeap1(40));
    EXPECT_EQ(again, a);
    EXPECT_TRUE(allZero(again, 40));
}

TEST(Heaps, KeptPrefixSurvivesClearingUntilReleased) {
    auto *bg = static_cast<char *>(MU_allocHeap1(64));
    std::strcpy(bg, "background page");
    unsigned size = MU_heapSize(1);
    MU_keepHeap1();
    EXPECT_EQ(MU_getHeapPosition(), 0u);
    EXPECT_EQ(MU_heapFree(1), size - 64);

    MU_allocHeap1(128);
    MU_initHeap1();
    EXPECT_STREQ(bg, "background page");
    EXPECT_EQ(MU_heapFree(1), size - 64);
    EXPECT_NE(MU_allocHeap1(8), static_cast<void *>(bg));

    MU_initHeap1();
    MU_releaseHeap1Keep();
    EXPECT_EQ(MU_heapSize(1), size);
    EXPECT_EQ(MU_allocHeap1(8), static_cast<void *>(bg)); // the prefix is ordinary contents again
}

TEST(Heaps, ExhaustionIsLoggedOncePerClearing) {
    struct Case {
        int heap;
        AllocFn alloc;
        InitFn init;
        const char *message;
        bool toBox; // heap 4 logs only
    } cases[] = {
        {1, MU_allocHeap1, MU_initHeap1, "Out of memory in heap 1 (size: 2048 bytes)\n", true},
        {2, MU_allocHeap2, MU_initHeap2, "Out of memory in heap 2\n", true},
        {3, MU_allocHeap3, MU_initHeap3, "Out of memory in heap 3\n", true},
        {4, MU_allocHeap4, MU_initHeap4, "Out of memory in heap 4\n", false},
    };
    QP_Settings.mem_heap1_kb = QP_Settings.mem_heap2_kb = QP_Settings.mem_heap3_kb =
        QP_Settings.mem_heap4_kb = 1;
    QP_Settings.warn_btn.enabled = 1;
    qpt::LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heap);
        ASSERT_NE(c.alloc(1000), nullptr);
        const size_t boxed = boxCount(c.message);
        EXPECT_EQ(c.alloc(2045), nullptr); // rounds to 2048
        EXPECT_EQ(c.alloc(2045), nullptr);
        EXPECT_EQ(MU_isOutOfMemory(c.heap), 1);
        EXPECT_EQ(log.count(c.message), 1u);
        EXPECT_EQ(boxCount(c.message) - boxed, c.toBox ? 1u : 0u);

        c.init(); // clearing lets the message be written again
        EXPECT_EQ(MU_isOutOfMemory(c.heap), 0);
        EXPECT_NE(c.alloc(1000), nullptr);
        EXPECT_EQ(c.alloc(2045), nullptr);
        EXPECT_EQ(log.count(c.message), 2u);
    }
    // Clearing heap 2 resets every heap's mark.
    EXPECT_EQ(MU_allocHeap1(2045), nullptr);
    EXPECT_EQ(MU_allocHeap3(2045), nullptr);
    EXPECT_EQ(log.count(cases[0].message), 3u);
    MU_clearHeap2();
    for (int n = 1; n <= 4; n++)
        EXPECT_EQ(MU_isOutOfMemory(n), 0) << n;
    EXPECT_EQ(MU_allocHeap1(2045), nullptr);
    EXPECT_EQ(log.count(cases[0].message), 4u);
}

// A size no heap can take is clamped and logged; the process goes on (it used to end).
TEST(Heaps, HugeSettingIsClampedNotFatal) {
    QP_Settings.mem_heap1_kb = 4294967295u;
    qpt::LogCapture log;
    MU_initHeap1();
    EXPECT_GT(MU_heapSize(1), 0u);
    EXPECT_LE(MU_heapSize(1), 1u << 30);
    EXPECT_NE(MU_allocHeap1(64), nullptr);
    EXPECT_EQ(log.count("clamped"), 1u);
    QP_Settings.mem_heap1_kb = 0;
}

TEST(Heaps, ClearingLogsByLevelAndView) {
    qpt::LogCapture log(1);
    MU_initHeap1();
    MU_initHeap2();
    MU_initHeap4();
    QP_Settings.codesysGeneration = 3; // V3 paint batches clear heap 3 all the time
    MU_clearHeap3();
    EXPECT_EQ(log.text(), "Clear Heap 4\n");

    QP_Settings.debug_level = 2;
    QP_Settings.codesysGeneration = 0;
    MU_clearHeap1();
    MU_clearHeap3();
    EXPECT_EQ(log.text(), "Clear Heap 4\nClear Heap 1\nClear Heap 3\n");
}

TEST(Heaps, UtilReallocKeepsOrCopies) {
    MU_initUtilHeap();
    auto *a = static_cast<char *>(MU_utilAlloc(32));
    auto *b = static_cast<char *>(MU_utilAlloc(16));
    std::strcpy(a, "first block");
    std::strcpy(b, "last");

    EXPECT_EQ(MU_utilRealloc(b, 8), b); // smaller: same block

    struct Case {
        char *block;
        size_t size;
        const char *text;
    } cases[] = {{b, 16, "last"}, {b, 64, "last"}, {a, 48, "first block"}}; // equal or larger: copy
    for (const Case &c : cases) {
        auto *n = static_cast<char *>(MU_utilRealloc(c.block, c.size));
        ASSERT_NE(n, nullptr);
        EXPECT_NE(n, c.block);
        EXPECT_STREQ(n, c.text);
    }

    unsigned used = MU_heapUsed(6);
    auto *fresh = static_cast<char *>(MU_utilRealloc(nullptr, 24)); // null: a plain allocation
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<char *>(MU_utilAlloc(8)), fresh + 24);
    EXPECT_EQ(MU_heapUsed(6), used + 32);

    auto *z = static_cast<unsigned char *>(MU_utilCallocN(3, 5));
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(allZero(z, 15));
    EXPECT_EQ(MU_utilCallocN(SIZE_MAX / 2, 4), nullptr); // count times size overflows
}

TEST(Heaps, UtilTableFullStillHandsOutAndReallocKeepsBytes) {
    qpt::LogCapture log;
    MU_initUtilHeap();
    for (int i = 0; i < 20000; i++)
        ASSERT_NE(MU_utilAlloc(8), nullptr);
    EXPECT_EQ(log.count("Too many pointers"), 0u);

    auto *extra = static_cast<char *>(MU_utilAlloc(16)); // the 20001st block
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(log.count("Too many pointers allocated in util heap\n"), 1u);
    std::strcpy(extra, "unrecorded");

    // Not in the table, yet its bytes must survive a realloc.
    auto *grown = static_cast<char *>(MU_utilRealloc(extra, 64));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "unrecorded");

    MU_initUtilHeap();
    EXPECT_NE(MU_utilAlloc(8), nullptr);
    EXPECT_EQ(log.count("Too many pointers"), 1u);
}

// Util blocks are handed out unfilled: what an earlier generation wrote must be gone after
// a clearing, as far as it reached, and the block past it must still be zero.
TEST(Heaps, UtilBlocksAreZeroAfterEveryClearing) {
    MU_initUtilHeap();
    auto *first = static_cast<unsigned char *>(MU_utilAlloc(4096));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xA5, 4096);
    auto *far = static_cast<unsigned char *>(MU_utilAlloc(1 << 20));
    ASSERT_NE(far, nullptr);
    std::memset(far + (1 << 20) - 64, 0x5A, 64); // only its end is written
    MU_initUtilHeap();
    auto *again = static_cast<unsigned char *>(MU_utilAlloc((1 << 20) + 8192));
    ASSERT_EQ(again, first); // the same bytes, handed out anew
    EXPECT_TRUE(allZero(again, (1 << 20) + 8192));
    MU_initUtilHeap();
    auto *big = static_cast<unsigned char *>(MU_utilAlloc(4 << 20)); // past anything handed out before
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(allZero(big, 4 << 20));
    MU_initUtilHeap();
}

// Heap 1's unfilled blocks are for callers that write them whole; the others still come zeroed.
TEST(Heaps, Heap1UninitBlocksLeaveTheZeroedOnesAlone) {
    MU_initHeap1();
    auto *raw = static_cast<unsigned char *>(MU_allocHeap1Uninit(24));
    ASSERT_NE(raw, nullptr);
    std::memset(raw, 0x77, 24);
    MU_initHeap1(); // clearing does not zero; the next zeroed block over the same bytes is zero
    auto *zeroed = static_cast<unsigned char *>(MU_allocHeap1(24));
    ASSERT_EQ(zeroed, raw);
    EXPECT_TRUE(allZero(zeroed, 24));
}

TEST(Heaps, NumbersOutsideTheTableAnswerZero) {
    for (int n : {-1, 0, 5, 8, 100}) {
        EXPECT_EQ(MU_heapUsed(n), 0u) << n;
        EXPECT_EQ(MU_heapSize(n), 0u) << n;
        EXPECT_EQ(MU_heapFree(n), 0u) << n;
        EXPECT_EQ(MU_defaultHeapKb(n), 0u) << n;
        EXPECT_EQ(MU_isOutOfMemory(n), 0) << n;
    }
    struct Default {
        int heap;
        unsigned kb;
    } defaults[] = {{1, 10240}, {2, 10240}, {3, 40960}, {4, 10240}, {6, 10240}};
    for (const Default &d : defaults)
        EXPECT_EQ(MU_defaultHeapKb(d.heap), d.kb) << d.heap;
    EXPECT_EQ(MU_heapSize(7), 2048u * 1024u); // the language-resource heap's configured size
}

TEST(Heaps, UsageTextAndReports) {
    QP_Settings.mem_heap2_kb = 4;
    MU_allocHeap2(10);
    char text[256];
    MU_heap2UsageText(text);
    EXPECT_STREQ(text, "16/4096");

    qpt::LogCapture log(2);
    MU_printHeapSizes();
    EXPECT_NE(
        log.text().find("Current Heap Sizes:\n RAM-Disk: 8196 KB\n Heap1   : 10240 KB\n Heap2   : 4 KB\n"),
        std::string::npos);
    MU_printHeapUsage();
    EXPECT_NE(log.text().find(" Heap2   : 0.016 KB \t/ 4 KB\n"), std::string::npos);
    MU_printHeapUsage(); // nothing changed: no second report
    EXPECT_EQ(log.count("Max memory used for:"), 1u);
}

#if defined(QP_ASAN) && QP_ASAN
TEST(HeapsDeathTest, WritePastAHandedOutBlockIsCaught) {
    auto *p = static_cast<char *>(MU_allocHeap1(16));
    ASSERT_NE(p, nullptr);
    EXPECT_DEATH({ p[16] = 1; }, "use-after-poison");
}
#endif

// Mutexes live for the process, as the engine's do (never destroyed).
TEST(Mutex, RecursiveAndTimedWait) {
    static OS_Mutex *m = nullptr;
    os_mut_create(&m);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(os_mut_wait(m, OS_WAIT_INFINITE), 0);
    EXPECT_EQ(os_mut_wait(m, OS_WAIT_INFINITE), 0); // the owner may take it again
    int other = -5;
    std::thread([&] { other = os_mut_wait(m, 50); }).join();
    EXPECT_EQ(other, 1000);
    EXPECT_EQ(os_mut_release(m), 0);
    EXPECT_EQ(os_mut_release(m), 0);
    std::thread([&] {
        other = os_mut_wait(m, 50);
        os_mut_release(m);
    }).join();
    EXPECT_EQ(other, 0);
}

TEST(Mutex, AbandonedMutexReportsFailureThenWorksAgain) {
#ifdef QP_TEST_TSAN
    GTEST_SKIP() << "ThreadSanitizer does not model the hand-over of a robust mutex whose owner died";
#endif
    static OS_Mutex *m = nullptr;
    os_mut_create(&m);
    std::thread([&] { os_mut_wait(m, OS_WAIT_INFINITE); }).join(); // ends holding it
    EXPECT_EQ(os_mut_wait(m, 1000), -1);
    // The caller takes -1 as "not acquired": the mutex must not stay owned.
    int other = -5;
    std::thread([&] {
        other = os_mut_wait(m, 1000);
        os_mut_release(m);
    }).join();
    EXPECT_EQ(other, 0);
}

// A heap the system refuses is asked for once: later allocations fail quietly, and only the
// next initialisation (an engine reset) asks again. The util heap keeps the same rule.
TEST(Heaps, ARefusedHeapIsAskedForOnceUntilItsNextInit) {
    struct Case {
        const char *failure;
        AllocFn alloc;
        InitFn init;
    } const cases[] = {
        {"Failed to initialize heap 3!", MU_allocHeap3, MU_initHeap3},
        {"Failed to initialize heap 2!", MU_allocHeap2, MU_initHeap2},
        {"Failed to initialize util heap!", MU_utilAlloc, MU_initUtilHeap},
    };
    for (const Case &c : cases) {
        qpt::LogCapture log;
        MU_refuseNext(1, 0);
        EXPECT_EQ(c.alloc(16), nullptr) << c.failure;
        EXPECT_EQ(c.alloc(16), nullptr) << c.failure << ": not asked for again";
        EXPECT_EQ(log.count(c.failure), 1u);
        c.init();
        EXPECT_NE(c.alloc(16), nullptr) << c.failure;
    }
}

// No mutex to be had fails the call that needed it, never the host's process; the next call
// asks again.
TEST(Mutex, CreationRefusedFailsTheCallNotTheProcess) {
    qpt::LogCapture log;
    static OS_Mutex *m = nullptr;
    MU_refuseNext(0, 1);
    EXPECT_EQ(os_mut_create(&m), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(log.count("Failed to create OS mutex"), 1u);
    MU_refuseNext(0, 1);
    EXPECT_EQ(RA_open("refused.txt", "w"), -1) << "the RAM disk has no mutex";
    const int h = RA_open("second.txt", "w");
    EXPECT_GE(h, 0) << "asked again, it has one";
    RA_close(h);
}
