/*
 * Checks a process-wide switch that keeps the screen awake as long as at least one reason, a plain
 * integer, is enabled. Calls on the main thread take effect at once, while calls from other
 * threads are queued to it, so those tests must drain or run the main loop before they look at the
 * result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "platform/Dispatch.h"
#include "platform/Screen.h"

// The manager's state is static and would leak from one test into the next, so it is reset on both
// sides of each test.
class KSScreenAlwaysOnManagerTest : public testing::Test {
protected:
    void SetUp() override { KSScreenAlwaysOnManager::reset(); }
    void TearDown() override { KSScreenAlwaysOnManager::reset(); }
};

TEST_F(KSScreenAlwaysOnManagerTest, StaysAwakeWhileAnyReasonIsOn) {
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::enableForReason(3);
    KSScreenAlwaysOnManager::enableForReason(9);
    EXPECT_TRUE(platform::isScreenKeepAwake());
    KSScreenAlwaysOnManager::disableForReason(3);
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::disableForReason(42); // not active: nothing changes
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::disableForReason(9);
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
    EXPECT_FALSE(platform::isScreenKeepAwake());
}

TEST_F(KSScreenAlwaysOnManagerTest, ReasonsAreASetNotACount) {
    KSScreenAlwaysOnManager::enableForReason(5);
    KSScreenAlwaysOnManager::enableForReason(5);
    // One disable undoes both enables, because a repeated reason is stored once.
    KSScreenAlwaysOnManager::disableForReason(5);
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::enableForReason(-100);
    KSScreenAlwaysOnManager::reset();
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}

TEST_F(KSScreenAlwaysOnManagerTest, PauseAndResume) {
    KSScreenAlwaysOnManager::enableForReason(7);
    // Pausing lets the screen sleep but keeps reason 7, which is why resume can switch it on
    // again.
    KSScreenAlwaysOnManager::pause();
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::resume();
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::pause();
    KSScreenAlwaysOnManager::enableForReason(7); // already on, still wakes it again
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::disableForReason(7);
    // Reason 7 was removed before this call, so resuming finds nothing to keep the screen awake
    // for.
    KSScreenAlwaysOnManager::resume();
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}

TEST_F(KSScreenAlwaysOnManagerTest, CallsFromOtherThreadsApplyOnTheMainThreadInOrder) {
    std::thread([] {
        KSScreenAlwaysOnManager::enableForReason(1);
        KSScreenAlwaysOnManager::enableForReason(2);
        KSScreenAlwaysOnManager::disableForReason(1);
    }).join();
    EXPECT_FALSE(platform::isScreenKeepAwake()); // queued, not applied yet
    platform::RunLoop::drainMain();
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());
    bool fromThread = false;
    std::atomic<bool> answered{false};
    std::thread asker([&] {
        fromThread = KSScreenAlwaysOnManager::isEnable();
        answered = true;
    });
    // The loop runs while the asker waits, so a query that needs the main thread can be answered.
    // fromThread is a plain bool and is read only after the join.
    EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return answered.load(); }, 5));
    asker.join();
    EXPECT_TRUE(fromThread);
    std::thread([] { KSScreenAlwaysOnManager::disableForReason(2); }).join();
    platform::RunLoop::drainMain();
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}
