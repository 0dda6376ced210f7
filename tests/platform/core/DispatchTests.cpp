#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

using platform::DispatchQueue;
using platform::RunLoop::runMainUntil;

namespace {

TEST(Dispatch, MainQueueRunsOnlyWhenTheMainThreadDrainsIt) {
    EXPECT_TRUE(platform::isMainThread());
    std::atomic<bool> ranOnMain{false};
    std::thread([&] {
        EXPECT_FALSE(platform::isMainThread());
        DispatchQueue::main()->async([&] { ranOnMain = platform::isMainThread(); });
    }).join();
    EXPECT_FALSE(ranOnMain);
    EXPECT_EQ(platform::RunLoop::drainMain(), 1u);
    EXPECT_TRUE(ranOnMain);
}

TEST(Dispatch, SyncOntoMainFromAnotherThreadWaitsForTheRunLoop) {
    std::atomic<bool> done{false};
    int value = 0;
    std::thread worker([&] {
        DispatchQueue::main()->sync([&] { value = 7; });
        done = true;
    });
    EXPECT_TRUE(runMainUntil([&] { return done.load(); }, 10));
    worker.join();
    EXPECT_EQ(value, 7);
}

TEST(Dispatch, SerialQueueKeepsOrderAndRunsOneAtATime) {
    auto q = DispatchQueue::createSerial("com.kesora.test");
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        q->async([&, i] {
            if (++running > 1)
                overlapped = true;
            order.push_back(i);
            --running;
        });
    }
    q->sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    bool inner = false;
    q->sync([&] { q->sync([&] { inner = q->isCurrent(); }); }); // no self-deadlock
    EXPECT_TRUE(inner);
}

TEST(Dispatch, GlobalQueuesSurviveTasksThatWaitForEachOther) {
    // More blocked tasks than cores: the pool must grow rather than stall.
    constexpr int n = 24;
    std::atomic<int> arrived{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < n; ++i) {
        DispatchQueue::global()->async([&] {
            ++arrived;
            while (arrived.load() < n)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++finished;
        });
    }
    EXPECT_TRUE(runMainUntil([&] { return finished.load() == n; }, 20));
}

TEST(Dispatch, WorkGoesToTheThreadThatWentIdleLast) {
    // Make several idle threads, then run tasks one after another: each
    // should land on a warm thread, not travel round the whole pool.
    constexpr int parked = 8;
    std::atomic<int> arrived{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < parked; ++i)
        DispatchQueue::global()->async([&] {
            ++arrived;
            while (arrived.load() < parked)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++finished;
        });
    ASSERT_TRUE(runMainUntil([&] { return finished.load() == parked; }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let them park

    std::vector<std::thread::id> ran;
    for (int i = 0; i < 40; ++i) {
        std::promise<std::thread::id> done;
        DispatchQueue::global(platform::QueuePriority::High)->async(
            [&] { done.set_value(std::this_thread::get_id()); });
        ran.push_back(done.get_future().get());
        // The finishing thread needs a moment to park again; a pool that
        // wakes the thread idle longest still spreads the tasks around.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::sort(ran.begin(), ran.end());
    auto distinct = std::unique(ran.begin(), ran.end()) - ran.begin();
    // Two threads take turns when a task arrives before the last one has
    // parked; a loaded machine may bring in one or two more, never all.
    EXPECT_LE(distinct, 4) << "tasks spread over " << distinct << " threads";
}

TEST(Dispatch, AfterDelayRunsLaterOnTheGivenQueue) {
    auto start = std::chrono::steady_clock::now();
    bool ran = false;
    DispatchQueue::main()->after(0.05, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(runMainUntil([&] { return ran; }, 5));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

TEST(Dispatch, SecondsBecomeTicksWithoutOverflow) {
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        Duration want;
    } cases[] = {
        {std::nan(""), Duration::zero()},
        {-inf, Duration::zero()},
        {-1, Duration::zero()},
        {0, Duration::zero()},
        {1.5, std::chrono::milliseconds(1500)},
        {1e9, std::chrono::seconds(1000000000)},
        {1e12, Duration::max()},
        {1e300, Duration::max()},
        {inf, Duration::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::steadyDurationFromSeconds(c.seconds), c.want) << c.seconds;

    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::steadyDeadlineAfter(inf), TimePoint::max());
    EXPECT_EQ(platform::steadyDeadlineAfter(1e12), TimePoint::max());
    // Just inside the tick range, but not from now: no wrap into the past.
    EXPECT_GT(platform::steadyDeadlineAfter(9.2e9), before + std::chrono::hours(24 * 365 * 290));
    EXPECT_GE(platform::steadyDeadlineAfter(-5), before);
    auto inAMinute = platform::steadyDeadlineAfter(60);
    EXPECT_GE(inAMinute, before + std::chrono::seconds(60));
    EXPECT_LT(inAMinute, std::chrono::steady_clock::now() + std::chrono::seconds(61));
}

TEST(Dispatch, StopEndsRunMainWhileWorkKeepsPostingMore) {
    // Work that always posts its successor never lets the queue empty; a
    // stop asked for meanwhile must still end the loop.
    auto keepGoing = std::make_shared<std::atomic<bool>>(true);
    auto rounds = std::make_shared<std::atomic<int>>(0);
    auto stepRef = std::make_shared<std::function<void()>>();
    *stepRef = [keepGoing, rounds, weak = std::weak_ptr<std::function<void()>>(stepRef)] {
        if (++*rounds == 100)
            platform::RunLoop::stopMain();
        if (auto self = weak.lock(); self && keepGoing->load())
            DispatchQueue::main()->async(*self);
    };
    DispatchQueue::main()->async(*stepRef);
    platform::RunLoop::runMain();
    EXPECT_GE(rounds->load(), 100);
    EXPECT_LT(rounds->load(), 1000);
    keepGoing->store(false);
    runMainUntil([] { return false; }, 0.05);
}

TEST(Dispatch, RunMainKeepsRunningUntilStoppedFromAnotherThread) {
    std::promise<void> loopRunning, loopStillRunning;
    auto running = loopRunning.get_future();
    auto stillRunning = loopStillRunning.get_future();
    std::atomic<bool> stopCalled{false};
    DispatchQueue::main()->async([&] { loopRunning.set_value(); });
    std::thread stopper([&] {
        running.wait();
        // Work queued after the loop fell idle still runs on it.
        DispatchQueue::main()->async([&] { loopStillRunning.set_value(); });
        stillRunning.wait();
        stopCalled = true;
        platform::RunLoop::stopMain();
    });
    platform::RunLoop::runMain();
    bool stoppedByTheCall = stopCalled.load();
    // A loop that ended early must still let the other thread finish.
    runMainUntil([&] { return stopCalled.load(); }, 10);
    stopper.join();
    EXPECT_TRUE(stoppedByTheCall);

    // A far timeout is no timeout at all either.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::promise<void> started;
        auto startedFuture = started.get_future();
        DispatchQueue::main()->async([&] { started.set_value(); });
        startedFuture.wait();
        DispatchQueue::main()->async([&] { done = true; });
    });
    EXPECT_TRUE(runMainUntil([&] { return done.load(); }, 1e12));
    worker.join();
}

TEST(Dispatch, ADelayBeyondTheClocksRangeNeverFires) {
    auto farFired = std::make_shared<std::atomic<int>>(0);
    DispatchQueue::main()->after(1e12, [farFired] { ++*farFired; });
    DispatchQueue::main()->after(std::numeric_limits<double>::infinity(),
                                 [farFired] { ++*farFired; });
    DispatchQueue::global()->after(1e300, [farFired] { ++*farFired; });
    // Due tasks are handed out in the order of their times, so a far delay
    // that wrapped into the past would run before this near one.
    bool nearFired = false;
    DispatchQueue::main()->after(0.001, [&] { nearFired = true; });
    EXPECT_TRUE(runMainUntil([&] { return nearFired; }, 10));
    platform::RunLoop::drainMain();
    EXPECT_EQ(farFired->load(), 0);
}

// The process may end while pool tasks are still at work: what they read of
// the process's own state must outlive the static destructors exit() runs.
TEST(Dispatch, TasksStillAtWorkWhileTheProcessExits) {
    // A forked child would inherit a pool whose threads it does not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> started{0};
            for (int i = 0; i < 4; ++i)
                DispatchQueue::global()->async([&started] {
                    ++started;
                    size_t length = 0;
                    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                         std::chrono::steady_clock::now() < until;)
                        length += platform::paths::bundle().size();
                    std::printf("%zu\n", length);
                });
            auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (started < 4 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            std::exit(started == 4 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST(NotificationCenter, DeliversByNameAndSenderOnThePostingThread) {
    auto& center = platform::NotificationCenter::defaultCenter();
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    auto byName = center.addObserver("n1", nullptr, [&](const platform::Notification& n) {
        seen.push_back("name:" + n.userInfo.at("k").string());
    });
    auto bySender = center.addObserver("", &sender, [&](const platform::Notification& n) {
        seen.push_back("sender:" + n.name);
    });
    center.post("n1", &other, {{"k", "v"}});
    center.post("n2", &sender);
    center.removeObserver(byName);
    center.post("n1", &sender, {{"k", "w"}});
    center.removeObserver(bySender);
    center.post("n1", &sender, {{"k", "x"}});
    EXPECT_EQ(seen, (std::vector<std::string>{"name:v", "sender:n2", "sender:n1"}));
}

TEST(NotificationCenter, AnObserverRemovedDuringDeliveryIsNotCalled) {
    auto& center = platform::NotificationCenter::defaultCenter();
    int owner = 0;
    int calls = 0;
    center.addObserver("gone", nullptr, [&](const platform::Notification&) {
        ++calls;
        center.removeObserversOfOwner(&owner);
    }, &owner);
    center.addObserver("gone", nullptr, [&](const platform::Notification&) { ++calls; }, &owner);
    center.post("gone");
    EXPECT_EQ(calls, 1);
}

} // namespace
