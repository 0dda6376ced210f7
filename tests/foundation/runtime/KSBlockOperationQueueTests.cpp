/*
 * Runs a block operation queue on real worker threads and checks how many it starts, how cancelled
 * operations are passed over, how waits time out and when idle workers end. Tests hold workers at
 * a gate, inspect the queue while nothing can move, then open the gate and wait on the operations.
 * Counts that settle on other threads are polled, not read once. waitUntilFinishedOrTimeout
 * returns true on a timeout, so an EXPECT_FALSE around it means the operation ended in time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/runtime/KSBlockOperationQueue.h"

namespace {

// The condition is tested before the deadline, so one that already holds returns true without
// sleeping. It runs on the calling thread about every 2 ms and must do its own locking for state
// that workers change.
bool eventually(const std::function<bool()>& condition, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Blocks held until the test opens the gate.
class Gate {
public:
    // The arrival is counted under the same lock as the wait, so a block that waiting() shows is
    // inside its operation and stays there until open(). The count is never lowered. Once the gate
    // is open, later arrivals pass straight through.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

} // namespace

TEST(KSBlockOperationQueue, FourOperationsOnALimitOfThreeUseThreeWorkers) {
    auto queue = std::make_shared<KSBlockOperationQueue>(0.3);
    EXPECT_EQ(queue->maxConcurrentOperationCount(), 3);
    Gate gate;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<int> order;
    std::vector<std::shared_ptr<KSBlockOperation>> operations;
    for (int i = 0; i < 4; ++i) {
        operations.push_back(std::make_shared<KSBlockOperation>([&, i] {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                order.push_back(i);
            }
            if (i < 3)
                gate.wait();
        }));
        queue->addOperation(operations.back());
    }
    // Three held blocks take every worker the limit allows, so the readings below cannot change
    // until the gate opens. The operation count includes running ones: 3 held plus 1 queued gives
    // 4.
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 3; }));
    EXPECT_EQ(queue->currentConcurrentOperationCount(), 3);
    EXPECT_TRUE(operations[3]->isReady()); // waits for a free worker
    EXPECT_EQ(queue->operationsCount(), 4u);
    gate.open();
    for (const auto& operation : operations)
        EXPECT_FALSE(operation->waitUntilFinishedOrTimeout(5));
    for (const auto& operation : operations)
        EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(threads.size(), 3u); // the fourth ran on a thread that became free
    EXPECT_EQ(order.back(), 3);
    EXPECT_TRUE(eventually([&] { return queue->operationsCount() == 0; }));
    // Idle workers end after the idle time.
    EXPECT_TRUE(eventually([&] { return queue->currentConcurrentOperationCount() == 0; }, 5));
}

TEST(KSBlockOperationQueue, ACancelledOperationNeverRuns) {
    auto queue = std::make_shared<KSBlockOperationQueue>(0.2);
    queue->setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<int> ran{0};
    auto blocker = std::make_shared<KSBlockOperation>([&] { gate.wait(); });
    auto victim = std::make_shared<KSBlockOperation>([&] { ++ran; });
    // Adding 10 and not 1 tells the blocks apart: a total of 10 means only this one ran, 11 would
    // mean the victim ran too.
    auto after = std::make_shared<KSBlockOperation>([&] { ran += 10; });
    queue->addOperation(blocker);
    queue->addOperation(victim);
    queue->addOperation(after);
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
    EXPECT_TRUE(victim->cancel());
    EXPECT_EQ(victim->status(), KSBlockOperationStatusCancelled);
    EXPECT_FALSE(victim->cancel());
    // cancel changes nothing on an executing operation.
    EXPECT_FALSE(blocker->cancel());
    EXPECT_TRUE(blocker->isExecuting());
    EXPECT_TRUE(blocker->isBusy());
    gate.open();
    // Waiting on the cancelled one ends once a worker has passed it.
    EXPECT_FALSE(victim->waitUntilFinishedOrTimeout(5));
    EXPECT_FALSE(after->waitUntilFinishedOrTimeout(5));
    // The status moves on from cancelled to skipped when the worker reaches the operation and
    // passes over it; isCancelled still holds after that.
    EXPECT_EQ(victim->status(), KSBlockOperationStatusSkipped);
    EXPECT_TRUE(victim->isCancelled());
    EXPECT_FALSE(victim->canRun());
    EXPECT_EQ(ran.load(), 10);
    EXPECT_FALSE(blocker->cancel()); // nor on a finished one
    EXPECT_TRUE(blocker->isFinished());
    EXPECT_TRUE(eventually([&] { return queue->currentConcurrentOperationCount() == 0; }, 5));
}

TEST(KSBlockOperationQueue, WaitingTimesOutOnALongBlock) {
    auto queue = std::make_shared<KSBlockOperationQueue>(0.2);
    auto operation = std::make_shared<KSBlockOperation>(
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
    queue->addOperation(operation);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(operation->waitUntilFinishedOrTimeout(0.15));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.14);
    // The block sleeps 0.6 s, so returning before 0.5 s shows that the 0.15 s limit ended the wait
    // and not the block.
    EXPECT_LT(waited, 0.5);
    EXPECT_FALSE(operation->waitUntilFinishedOrTimeout(0)); // without limit
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(eventually([&] { return queue->currentConcurrentOperationCount() == 0; }, 5));
}

TEST(KSBlockOperationQueue, WorkAddedAfterIdleEndsGetsANewWorker) {
    auto queue = std::make_shared<KSBlockOperationQueue>(0.05);
    std::atomic<int> ran{0};
    for (int round = 0; round < 3; ++round) {
        auto operation = std::make_shared<KSBlockOperation>([&] { ++ran; });
        queue->addOperation(operation);
        EXPECT_FALSE(operation->waitUntilFinishedOrTimeout(5));
        // Each round goes on only once no worker is left, so the next addOperation has to start a
        // fresh one; a lingering worker would take the block and hide a failure to do so.
        ASSERT_TRUE(eventually([&] { return queue->currentConcurrentOperationCount() == 0; }, 5));
    }
    EXPECT_EQ(ran.load(), 3);
    // The default idle time is ten seconds.
    EXPECT_EQ(KSBlockOperationQueue().maxConcurrentOperationCount(), 3);
}

TEST(KSBlockOperationQueue, LimitsBeyondTheClocksRangeWaitWithoutEnd) {
    // An idle time too long for the clock keeps the worker waiting instead
    // of wrapping into the past; it stays alive for later work.
    auto queue = std::make_shared<KSBlockOperationQueue>(std::numeric_limits<double>::infinity());
    Gate gate;
    auto first = std::make_shared<KSBlockOperation>([&] { gate.wait(); });
    queue->addOperation(first);
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
    // The gate is opened from another thread because the waits below block this one. Whether it
    // opens before or during them, each must report finished; a limit that wrapped into the past
    // could return true at once.
    std::thread opener([&] { gate.open(); });
    for (double limit : {1e12, 1e300, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(first->waitUntilFinishedOrTimeout(limit)) << limit;
    opener.join();
    ASSERT_TRUE(eventually([&] { return queue->operationsCount() == 0; }));
    EXPECT_EQ(queue->currentConcurrentOperationCount(), 1);
    auto second = std::make_shared<KSBlockOperation>([] {});
    queue->addOperation(second);
    EXPECT_FALSE(second->waitUntilFinishedOrTimeout(1e300));
}

TEST(KSBlockOperationQueue, CancelAllLeavesRunningOperationsAlone) {
    auto queue = std::make_shared<KSBlockOperationQueue>(0.1);
    queue->setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<int> ran{0};
    auto running = std::make_shared<KSBlockOperation>([&] {
        gate.wait();
        // Counted after the gate, so the total of 1 shows that the running block was carried
        // through to its end; each cancelled block would have added 100.
        ++ran;
    });
    queue->addOperation(running);
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
    std::vector<std::shared_ptr<KSBlockOperation>> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_shared<KSBlockOperation>([&] { ran += 100; }));
        queue->addOperation(waiting.back());
    }
    queue->cancelAllOperations();
    gate.open();
    for (const auto& operation : waiting)
        EXPECT_FALSE(operation->waitUntilFinishedOrTimeout(5));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(running->isFinished());
    EXPECT_TRUE(eventually([&] { return queue->currentConcurrentOperationCount() == 0; }, 5));
}

TEST(KSOrderedSetExtension, MemberFindsTheFirstEqualElement) {
    std::vector<std::string> set = {"a", "b", "c"};
    EXPECT_EQ(KSOrderedSet::member(set, std::string("b")), "b");
    EXPECT_FALSE(KSOrderedSet::member(set, std::string("z")));
}
