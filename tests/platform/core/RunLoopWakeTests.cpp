#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"

namespace {

namespace RunLoop = platform::RunLoop;

// A host loop (the window toolkit's) hears of every task and stop from
// any thread, and takes both on the main thread.
TEST(RunLoopWake, HostLoopIsWokenForTasksAndStopsFromAnyThread) {
    RunLoop::drainMain();
    RunLoop::takeStopRequest();
    std::atomic<int> wakes{0};
    RunLoop::setWakeHandler([&] { ++wakes; });
    EXPECT_FALSE(RunLoop::hasPendingMain());

    int ran = 0;
    std::thread([&] {
        platform::DispatchQueue::main()->async([&] { ++ran; });
        platform::DispatchQueue::main()->async([&] { ++ran; });
    }).join();
    EXPECT_EQ(2, wakes.load());
    EXPECT_TRUE(RunLoop::hasPendingMain());
    EXPECT_EQ(0, ran);
    EXPECT_EQ(2u, RunLoop::drainMain());
    EXPECT_EQ(2, ran);
    EXPECT_FALSE(RunLoop::hasPendingMain());

    std::thread([] { RunLoop::stopMain(); }).join();
    EXPECT_EQ(3, wakes.load());
    EXPECT_TRUE(RunLoop::hasPendingMain());
    EXPECT_TRUE(RunLoop::takeStopRequest());
    EXPECT_FALSE(RunLoop::takeStopRequest());
    EXPECT_FALSE(RunLoop::hasPendingMain());

    // Without the handler nothing is called any more; the queue works on.
    RunLoop::setWakeHandler({});
    platform::DispatchQueue::main()->async([&] { ++ran; });
    EXPECT_EQ(3, wakes.load());
    EXPECT_EQ(1u, RunLoop::drainMain());
    EXPECT_EQ(3, ran);
}

// The handler may look at the queue: it is called outside the queue's lock.
TEST(RunLoopWake, HandlerMayAskTheQueue) {
    bool pendingSeen = false;
    RunLoop::setWakeHandler([&] { pendingSeen = RunLoop::hasPendingMain(); });
    platform::DispatchQueue::main()->async([] {});
    RunLoop::setWakeHandler({});
    EXPECT_TRUE(pendingSeen);
    EXPECT_EQ(1u, RunLoop::drainMain());
}

} // namespace
