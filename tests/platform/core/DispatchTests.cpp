#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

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

TEST(Dispatch, AfterDelayRunsLaterOnTheGivenQueue) {
    auto start = std::chrono::steady_clock::now();
    bool ran = false;
    DispatchQueue::main()->after(0.05, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(runMainUntil([&] { return ran; }, 5));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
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
