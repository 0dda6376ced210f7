#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/runtime/KSReadWriteLock.h"

TEST(KSReadWriteLock, DisabledLockNeverBlocks) {
    KSReadWriteLock lock(false);
    EXPECT_FALSE(lock.isLockEnabled());
    EXPECT_EQ(lock.lockForWrite(), 0);
    EXPECT_EQ(lock.lockForWrite(), 0);
    EXPECT_EQ(lock.lockForRead(), 0);
    EXPECT_TRUE(lock.tryWriteLock());
    EXPECT_TRUE(lock.tryReadLock());
    EXPECT_EQ(lock.unlock(), 0);
}

TEST(KSReadWriteLock, ReadersShareAndAWriterWaitsForThem) {
    KSReadWriteLock lock;
    ASSERT_TRUE(lock.isLockEnabled());
    // Readers that hold the lock: the writer must find none when it gets in.
    std::atomic<int> readersIn{0};
    ASSERT_EQ(lock.lockForRead(), 0);
    ++readersIn;
    // A second reader on another thread gets in at once; a writer does not.
    std::promise<void> secondReaderIn, releaseSecondReader;
    std::thread reader([&] {
        EXPECT_EQ(lock.lockForRead(), 0);
        ++readersIn;
        secondReaderIn.set_value();
        releaseSecondReader.get_future().wait();
        --readersIn;
        EXPECT_EQ(lock.unlock(), 0);
    });
    secondReaderIn.get_future().wait();

    std::promise<void> writerAsking;
    std::promise<int> writerIn; // how many readers held the lock when it got in
    auto readersSeenByWriter = writerIn.get_future();
    std::thread writer([&] {
        EXPECT_FALSE(lock.tryWriteLock());
        writerAsking.set_value();
        EXPECT_EQ(lock.lockForWrite(), 0);
        writerIn.set_value(readersIn.load());
        EXPECT_EQ(lock.unlock(), 0);
    });
    writerAsking.get_future().wait();
    --readersIn;
    EXPECT_EQ(lock.unlock(), 0);
    // The second reader still holds the lock, so the writer cannot be in,
    // however far it has got.
    EXPECT_EQ(readersSeenByWriter.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    releaseSecondReader.set_value();
    EXPECT_EQ(readersSeenByWriter.get(), 0);
    reader.join();
    writer.join();
}

TEST(KSReadWriteLock, TryLocksWhileAnotherThreadHoldsIt) {
    KSReadWriteLock lock;
    ASSERT_EQ(lock.lockForRead(), 0);
    std::thread([&] {
        EXPECT_FALSE(lock.tryWriteLock());
        EXPECT_TRUE(lock.tryReadLock());
        EXPECT_EQ(lock.unlock(), 0);
    }).join();
    EXPECT_EQ(lock.unlock(), 0);

    ASSERT_EQ(lock.lockForWrite(), 0);
    std::thread([&] {
        EXPECT_FALSE(lock.tryReadLock());
        EXPECT_FALSE(lock.tryWriteLock());
    }).join();
    EXPECT_EQ(lock.unlock(), 0);
    EXPECT_TRUE(lock.tryWriteLock());
    EXPECT_EQ(lock.unlock(), 0);
}

TEST(KSReadWriteLock, SwitchingOnAndOff) {
    KSReadWriteLock lock(false);
    lock.setLockEnable(true);
    ASSERT_TRUE(lock.isLockEnabled());
    // Setting the current value again keeps the lock as it is: still held.
    ASSERT_EQ(lock.lockForWrite(), 0);
    lock.setLockEnable(true);
    std::thread([&] { EXPECT_FALSE(lock.tryReadLock()); }).join();
    EXPECT_EQ(lock.unlock(), 0);

    lock.setLockEnable(false);
    EXPECT_FALSE(lock.isLockEnabled());
    EXPECT_EQ(lock.lockForWrite(), 0);
    EXPECT_TRUE(lock.tryWriteLock());
    lock.setLockEnable(false);
    EXPECT_EQ(lock.unlock(), 0);
}

TEST(KSReadWriteLock, WritersExcludeEachOther) {
    KSReadWriteLock lock;
    int64_t counter = 0; // guarded by the lock
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                lock.lockForWrite();
                ++counter;
                lock.unlock();
                lock.lockForRead();
                EXPECT_GE(counter, 1);
                lock.unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
}
