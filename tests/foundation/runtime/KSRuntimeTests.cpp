/*
 * Covers the small runtime helpers: raw memory, error and exception values, main-thread dispatch,
 * bit flags and integer narrowing. The memory and error tests pin what happens on null, zero and
 * impossible input as much as on ordinary input. The dispatch test needs to run on the main
 * thread, because it drains the main queue itself and then pumps it while a worker waits.
 */
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSMemory.h"
#include "foundation/runtime/KSRuntime.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"

namespace {

TEST(KSMemory, EdgeSizes) {
    EXPECT_EQ(KSMemoryAlloc(0), nullptr);
    char text[] = "abc";
    EXPECT_EQ(KSMemoryDuplicate(text, 0), nullptr);

    // Four bytes take in the terminating zero, which is what lets the copy be compared as a C
    // string.
    auto* p = static_cast<char*>(KSMemoryDuplicate(text, 4));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    // An unchanged size hands back the same block. Growing may move it, so the result has to be
    // stored again on the next line.
    EXPECT_EQ(KSMemoryRealloc(p, 4, 4), p);
    p = static_cast<char*>(KSMemoryRealloc(p, 4, 4096));
    EXPECT_STREQ(p, "abc"); // contents kept
    // Resizing to zero frees the block and returns null, so p must not be used or freed after
    // this.
    EXPECT_EQ(KSMemoryRealloc(p, 4096, 0), nullptr); // freed (ASan reports a leak otherwise)

    void* fresh = KSMemoryRealloc(nullptr, 0, 16);
    EXPECT_NE(fresh, nullptr);
    KSMemoryFree(fresh);
    KSMemoryFree(nullptr);

    double d = 2.5;
    uint32_t u = 7;
    EXPECT_EQ(KSDoubleAtPointer(&d), 2.5);
    EXPECT_EQ(KSDoubleAtPointer(nullptr), 0);
    EXPECT_EQ(KSUInt32AtPointer(&u), 7u);
    EXPECT_EQ(KSUInt32AtPointer(nullptr), 0u);
}

TEST(KSMemory, ExhaustedHeapRaisesTheAllocException) {
    // An impossible size fails like an exhausted heap, without touching memory.
    size_t huge = SIZE_MAX / 2;
    try {
        void* p = KSMemoryAlloc(huge);
        KSMemoryFree(p);
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(e.name(), "TRMemoryAllocException");
        EXPECT_EQ(e.reason(), "Can not alloc memory.");
    }
    void* block = KSMemoryAlloc(8);
    try {
        // The exception leaves before the assignment happens, so block still points to the old
        // eight bytes and can be freed below.
        block = KSMemoryRealloc(block, 8, huge);
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(e.reason(), "Can not realloc memory for new data.");
    }
    KSMemoryFree(block); // the old block stays allocated after a failed resize
}

TEST(KSError, Constructors) {
    auto e1 = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        std::nullopt, 4, std::nullopt, std::nullopt);
    // An error counts as set even without a domain or texts: the domain reads as an empty string
    // and userInfo is present but holds no entries.
    EXPECT_TRUE(e1);
    EXPECT_EQ(e1.domain(), "");
    EXPECT_EQ(e1.code(), 4);
    ASSERT_TRUE(e1.userInfo());
    EXPECT_TRUE(e1.userInfo()->empty());

    auto e2 = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        "D", 1, "desc", "why");
    EXPECT_EQ(e2.localizedDescription(), "desc");
    EXPECT_EQ(e2.localizedFailureReason(), "why");

    auto e3 = KSError::errorWithDomainCodeLocalizedFailureReasonLocalizedRecoverySuggestion(
        "D", 2, std::nullopt, "try again");
    // The absent failure reason leaves no entry behind, so only the recovery suggestion is
    // counted.
    EXPECT_EQ(e3.userInfo()->size(), 1u);
    EXPECT_EQ(e3.localizedRecoverySuggestion(), "try again");

    auto e4 = KSError::errorWithDomainCodeSimpleMessage(std::nullopt, 9, std::nullopt);
    // Unlike the constructor above, this one fills in a default domain when none is given, and
    // without a message it creates no userInfo at all.
    EXPECT_EQ(e4.domain(), "com.halvek.err.dd");
    EXPECT_FALSE(e4.userInfo());
    EXPECT_FALSE(e4.simpleMessage());
    auto e5 = KSError::errorWithDomainCodeSimpleMessage("X", 1, "hello");
    EXPECT_EQ(e5.simpleMessage(), "hello");
    EXPECT_EQ(e5.userInfo()->at("com.halvek.err.sm").string(), "hello");

    EXPECT_FALSE(KSError());
    KSSetError(nullptr, e5); // a null out-parameter is fine
    KSError out;
    KSSetError(&out, e5);
    EXPECT_EQ(out, e5);
}

TEST(KSException, FactoryReasons) {
    auto bounds = KSException::KSExceptionForArrayOutOfBoundsAtIndexOfCountExtraMessage(
        7, 5, std::nullopt);
    EXPECT_EQ(bounds.name(), "KSOutOfBoundsAccessException");
    EXPECT_EQ(bounds.reason(), "Access array at index (7) out of bounds 5. ");
    auto withText = KSException::KSExceptionForArrayOutOfBoundsAtIndexOfCountExtraMessage(
        -1, 0, "coordinates");
    EXPECT_EQ(withText.reason(), "Access array at index (-1) out of bounds 0. coordinates");
    auto nil = KSException::KSExceptionForNilParameterOfNameExtraMessage("key", std::nullopt);
    EXPECT_EQ(nil.name(), "KSInvalidNilParameterException");
    EXPECT_EQ(nil.reason(), "key could not be nil. ");
}

TEST(MainThreadHelpers, RunAtOnceOnMainAndQueuedFromElsewhere) {
    std::vector<int> order;
    // This block is only queued. It runs at drainMain below, after 2 and 3, which the helpers run
    // directly because the caller is already on the main thread.
    platform::DispatchQueue::main()->async([&] { order.push_back(1); });
    KSDispatchAsyncOnMainThread([&] { order.push_back(2); });
    EXPECT_EQ(order, std::vector<int>{2}); // ran before returning, ahead of the queue
    KSDispatchSyncOnMainThread([&] { order.push_back(3); });
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
    platform::RunLoop::drainMain();
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));

    std::atomic<bool> asyncQueued{false}, syncDone{false};
    // Starts true and is combined with each block's check, so one run on the wrong thread turns it
    // false for good.
    std::atomic<bool> ranOnMain{true};
    std::thread worker([&] {
        KSDispatchAsyncOnMainThread([&] { ranOnMain = ranOnMain && platform::isMainThread(); });
        asyncQueued = true;
        KSDispatchSyncOnMainThread([&] { ranOnMain = ranOnMain && platform::isMainThread(); });
        syncDone = true;
    });
    // The main thread has to keep running its loop here: the worker's synchronous call waits for a
    // block that only this thread can run, so joining first would deadlock.
    EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return syncDone.load(); }, 10));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    KSDispatchAsyncOnMainThread(nullptr);
    KSDispatchSyncOnMainThread(nullptr);
}

TEST(OneLineHelpers, FlagsAndNarrowing) {
    uint32_t flags = 0b1000;
    KSSetFlag(&flags, 0b0011, true);
    // Setting adds bits to those present: 1000 with 0011 gives 1011. Clearing 1001 from that then
    // leaves 0010.
    EXPECT_EQ(flags, 0b1011u);
    KSSetFlag(&flags, 0b1001, false);
    EXPECT_EQ(flags, 0b0010u);
    KSSetFlag(nullptr, 0b1, true);
    // One shared bit is enough: 0101 and 0110 have 0100 in common, though 0110 is not fully
    // contained.
    EXPECT_TRUE(KSHasFlag(0b0101, 0b0110));
    EXPECT_FALSE(KSHasFlag(0b0101, 0b1010));
    EXPECT_TRUE(KSIsUInt32Value(4294967295ull));
    EXPECT_FALSE(KSIsUInt32Value(4294967296ull));
    // Narrowing keeps the low 32 bits, so 0x1'0000'0005 becomes 5, and below 0x1'8000'0000 becomes
    // the smallest int32_t.
    EXPECT_EQ(KSUInt32FromUInteger(0x1'0000'0005ull), 5u);
    EXPECT_EQ(KSInt32FromInteger(-1), -1);
    EXPECT_EQ(KSInt32FromInt64(0x1'8000'0000ll), INT32_MIN);
    EXPECT_EQ(KSUInt32FromInt64(-1), UINT32_MAX);
}

TEST(OneLineHelpers, PerformInAutoreleasePoolHandsTheErrorBack) {
    // With no function to run the call reports success; otherwise the function's own result is
    // returned, as the false below shows.
    EXPECT_TRUE(KSPerformInAutoreleasePool(nullptr, nullptr));
    KSError error;
    bool ok = KSPerformInAutoreleasePool(&error, [](KSError* e) {
        KSSetError(e, KSError::errorWithDomainCodeSimpleMessage("X", 2, "m"));
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code(), 2);
}

} // namespace
