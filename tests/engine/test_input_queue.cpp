// Host input queue: a ring of 32 records between the host's and the engine's thread.
#include "engine/input_queue.h"
#include "values/sysvars.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Posts pointer events and object messages as the host does, then takes them as the engine does,
// raw with IQ_get or one at a time with IQ_dispatch. The ring, the finger table and the touch
// switch outlive a single test, so the fixture enables touch and clears the queue before and after
// each one. The last test runs both sides at once, with the host in its own thread.
class InputQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        SV_setTouchDisabled(0);
        IQ_clear();
    }
    void TearDown() override {
        SV_setTouchDisabled(0);
        IQ_clear();
    }
};

TEST_F(InputQueue, ThirtyThirdEventIsDroppedAndOrderIsKept) {
    for (int i = 0; i < 33; ++i)
        IQ_postDown(i, 100 + i, 0);
    EXPECT_EQ(IQ_count(), 32);
    // Taking and posting around the ring's end keeps first-in first-out.
    for (int round = 0; round < 3; ++round) {
        IQ_Event e;
        ASSERT_EQ(IQ_get(&e, sizeof e), 1);
        EXPECT_EQ(e.x, round);
        EXPECT_EQ(e.y, 100 + round);
        EXPECT_EQ(e.code, 216);
        EXPECT_EQ(e.flags, IQ_POINTER_FLAGS);
        // Each take frees one slot for this post, so 50, 51 and 52 queue behind the presses 3 to
        // 31 and 52 must come out last.
        IQ_postUp(50 + round, 0, 0);
    }
    IQ_Event e;
    int last = -1;
    while (IQ_get(&e, sizeof e))
        last = e.x;
    EXPECT_EQ(last, 52);
    EXPECT_EQ(IQ_count(), 0);
}

TEST_F(InputQueue, RecordsLongerThanASlotAreRefused) {
    char big[IQ_SLOT_SIZE + 1] = {};
    EXPECT_EQ(IQ_put(big, sizeof big), 0);
    EXPECT_EQ(IQ_put(big, IQ_SLOT_SIZE), 1);
}

TEST_F(InputQueue, DisabledTouchDropsPointerButNotEditMessages) {
    SV_setTouchDisabled(1);
    IQ_postDown(1, 1, 0);
    IQ_postUp(1, 1, 0);
    // A press posted through the general call has to be dropped as well.
    IQ_post(0xFFFF, 216, 1, 1, 0);
    IQ_postRight(1, 1, 1);
    EXPECT_EQ(IQ_count(), 0);
    EXPECT_EQ(IQ_pressedFingers(), 0);
    EXPECT_EQ(IQ_postMessage(7, 214, 13, 0), 1);
    IQ_Event e;
    ASSERT_EQ(IQ_get(&e, sizeof e), 1);
    EXPECT_EQ(e.flags, 7);
    EXPECT_EQ(e.code, 214);
    EXPECT_EQ(e.x, 13);
}

TEST_F(InputQueue, OnlyFingersZeroToNineAreTracked) {
    IQ_postDown(5, 6, 12);
    EXPECT_EQ(IQ_count(), 1) << "queued all the same";
    EXPECT_EQ(IQ_lastPointerTick(), 0u);
    IQ_postDown(5, 6, 3);
    const IQ_FingerState f = IQ_finger(3);
    EXPECT_EQ(f.code, 216);
    EXPECT_EQ(f.x, 5);
    EXPECT_NE(f.tick, 0u);
    EXPECT_EQ(IQ_lastPointerTick(), f.tick);
    // Both presses count, even that of finger 12, for which no time was recorded.
    EXPECT_EQ(IQ_pressedFingers(), 2);
}

TEST_F(InputQueue, DispatchTakesOneEventAtATime) {
    EXPECT_EQ(IQ_dispatch(), 0) << "empty queue";
    IQ_postDown(1, 2, 0);
    IQ_postUp(1, 2, 0);
    IQ_postMessage(3, 215, 0, 0);
    IQ_post(0xFFFF, 999, 0, 0, 0);
    EXPECT_EQ(IQ_dispatch(), 1);
    EXPECT_EQ(IQ_count(), 3);
    EXPECT_EQ(IQ_dispatch(), 1);
    // A result of 0 does not mean the queue was empty: this record and the next are removed all
    // the same, so the count ends at 0.
    EXPECT_EQ(IQ_dispatch(), 0) << "an object message is not a pointer event";
    EXPECT_EQ(IQ_dispatch(), 0) << "an unknown code";
    EXPECT_EQ(IQ_count(), 0);
}

TEST_F(InputQueue, HostAndEngineThreadsShareTheQueue) {
    constexpr int kEvents = 2000;
    int posted = 0, taken = 0;
    std::thread poster([&] {
        for (int i = 0; i < kEvents; ++i) {
            // A post to a full ring is dropped, and the reader would then wait forever for its
            // 2000th event. Only this thread posts, so room seen here is still there at the post.
            while (IQ_count() >= IQ_CAPACITY)
                std::this_thread::yield();
            IQ_postDown(i, i, i % IQ_FINGERS);
            ++posted;
        }
    });
    int expect = 0;
    while (taken < kEvents) {
        IQ_Event e;
        if (!IQ_get(&e, sizeof e)) {
            IQ_lastPointerTick(); // reads the finger table while the host writes it
            std::this_thread::yield();
            continue;
        }
        EXPECT_EQ(e.x, expect++);
        ++taken;
    }
    poster.join();
    EXPECT_EQ(posted, kEvents);
}

} // namespace
