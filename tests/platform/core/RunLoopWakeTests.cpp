#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "platform/RunLoopSteps.h"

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

// One turn of a host loop runs what was queued when it began: work that
// keeps posting its successor leaves the loop between turns (its input,
// redraws and stop), and a stop asked on the way ends the turn early.
TEST(RunLoopWake, HostTurnRunsOnlyWhatWasQueuedWhenItBegan) {
    RunLoop::drainMain();
    RunLoop::takeStopRequest();
    auto rounds = std::make_shared<int>(0);
    auto step = std::make_shared<std::function<void()>>();
    *step = [rounds, weak = std::weak_ptr<std::function<void()>>(step)] {
        ++*rounds;
        if (auto self = weak.lock())
            platform::DispatchQueue::main()->async(*self);
    };
    platform::DispatchQueue::main()->async(*step);
    EXPECT_EQ(1u, RunLoop::drainMainQueuedNow());
    EXPECT_EQ(1u, RunLoop::drainMainQueuedNow());
    EXPECT_EQ(2, *rounds);
    EXPECT_TRUE(RunLoop::hasPendingMain());

    int after = 0;
    platform::DispatchQueue::main()->async([] { RunLoop::stopMain(); });
    platform::DispatchQueue::main()->async([&] { ++after; });
    // The successor, then the stop; the task behind the stop waits.
    EXPECT_EQ(2u, RunLoop::drainMainQueuedNow());
    EXPECT_EQ(0, after);
    EXPECT_TRUE(RunLoop::takeStopRequest());
    step.reset();
    RunLoop::drainMain();
    EXPECT_EQ(1, after);
}

} // namespace
