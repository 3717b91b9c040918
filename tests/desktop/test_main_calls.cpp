// Calls into GTK's main thread asked for by another thread before the main thread is ready (the
// engine starts before the window): they wait, and run on the main thread once it is.
#include "desktop/main_calls.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

void iterate(int times) {
    for (int i = 0; i < times; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The main thread not in its loop (GTK starting) must not see the work run on the asking
// thread; nor may a loop that runs before the window exists run it.
TEST(MainCalls, ACallAskedBeforeTheMainThreadIsReadyRunsThereOnceItIs) {
    MAIN_markMainThread();
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<bool> ran{false}, ranOnMain{false};
    std::atomic<int> result{-1};
    std::thread asker([&] {
        result = MAIN_call(
            [&] {
                ranOnMain = std::this_thread::get_id() == main;
                ran = true;
                return 7;
            },
            -1, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the main thread busy elsewhere
    EXPECT_FALSE(ran) << "run while the main thread was not in its loop";
    iterate(5);
    EXPECT_FALSE(ran) << "run before the main thread was ready";
    MAIN_setReady();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (result < 0 && std::chrono::steady_clock::now() < end)
        iterate(1);
    asker.join();
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(ranOnMain);
    // Once ready, a call runs at the next turn of the loop.
    std::thread later([&] { result = MAIN_call([] { return 9; }, 5000, 0); });
    while (result != 9 && std::chrono::steady_clock::now() < end)
        iterate(1);
    later.join();
    EXPECT_EQ(result, 9);
}

} // namespace
