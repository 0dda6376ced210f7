/*
 * Checks order, concurrency limit, counting and cancelling of the operation queue. Operations that
 * wait on a future hold the queue in a known state until the test fulfils the promise, and
 * waitUntilAllOperationsAreFinished comes before the final results are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/OperationQueue.h"

TEST(OperationQueue, RunsOneAtATimeInOrderAndCancelsWhatWaits) {
    auto queue = platform::OperationQueue::create("test.serial");
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0}, most{0};
    // Occupies the queue's single slot, so none of the next 20 can finish before the count is
    // read: 1 + 20 = 21.
    queue->addOperationWithBlock([gate] { gate.wait(); });
    for (int i = 0; i < 20; ++i)
        queue->addOperationWithBlock([&, i] {
            int now = ++running;
            most = std::max(most.load(), now);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    EXPECT_EQ(queue->operationCount(), 21u);
    release.set_value();
    queue->waitUntilAllOperationsAreFinished();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(most.load(), 1);

    std::promise<void> release2;
    auto gate2 = release2.get_future().share();
    std::atomic<bool> ran{false}, current{false};
    queue->addOperationWithBlock([&, gate2] {
        current = queue->isCurrent();
        gate2.wait();
    });
    queue->addOperationWithBlock([&] { ran = true; });
    // Gives the first operation time to start; cancelled while still waiting, it would never set
    // current.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Cancelling comes before the gate opens, otherwise the second operation could run first.
    queue->cancelAllOperations();
    release2.set_value();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(current.load());
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, RunsSeveralAtOnceUpToItsLimit) {
    auto queue = platform::OperationQueue::create("test.concurrent", 3);
    std::atomic<int> running{0}, most{0};
    for (int i = 0; i < 12; ++i)
        queue->addOperationWithBlock([&] {
            int now = ++running;
            int seen = most.load();
            // A failed exchange reloads seen, so the loop ends once now is stored or a value at
            // least as high is there.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Keeps operations running long enough to overlap; without it most might never reach
            // 3.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
        });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(most.load(), 3);
}
