#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/runtime/KSReadWriteLock.h"

using namespace std::chrono_literals;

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
    ASSERT_EQ(lock.lockForRead(), 0);
    // A second reader on another thread gets in at once; a writer does not.
    std::promise<void> secondReaderIn, releaseSecondReader;
    std::thread reader([&] {
        EXPECT_EQ(lock.lockForRead(), 0);
        secondReaderIn.set_value();
        releaseSecondReader.get_future().wait();
        EXPECT_EQ(lock.unlock(), 0);
    });
    secondReaderIn.get_future().wait();

    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        EXPECT_FALSE(lock.tryWriteLock());
        EXPECT_EQ(lock.lockForWrite(), 0);
        writerIn = true;
        EXPECT_EQ(lock.unlock(), 0);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(writerIn);
    EXPECT_EQ(lock.unlock(), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(writerIn); // the second reader still holds it
    releaseSecondReader.set_value();
    reader.join();
    writer.join();
    EXPECT_TRUE(writerIn);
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
