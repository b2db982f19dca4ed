// Cases for tests/build/tsan_stage_rule.sh: with ZV_RACE, two threads that
// write one counter without a lock; always, one that does nothing wrong.
// Never a test of its own.
#include <gtest/gtest.h>

#include <thread>

#ifdef ZV_RACE
TEST(Race, TwoThreadsWriteOneCounter) {
    int counter = 0;
    std::thread a([&] {
        for (int i = 0; i < 1000; ++i) ++counter;
    });
    std::thread b([&] {
        for (int i = 0; i < 1000; ++i) ++counter;
    });
    a.join();
    b.join();
    EXPECT_GT(counter, 0);
}
#endif

TEST(Calm, OneThread) {
    int counter = 0;
    std::thread a([&] { ++counter; });
    a.join();
    EXPECT_EQ(counter, 1);
}
