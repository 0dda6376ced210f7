#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/store/TRDataChangeNotifications.h"
#include "ui/Label.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::Size;

namespace {

// A job that records its cancel calls.
class OperationRecordingJob : public KSOperation {
public:
    std::atomic<int> cancels{0};
    bool cancel() override {
        ++cancels;
        return true;
    }
    bool isBusy() const override { return true; }
    bool cancelable() const override { return true; }
    bool supportProgress() const override { return true; }
};

// A screen that observes edits and icon edits and notes the ones that
// were not its own.
class OperationObservingScreen : public TRTestScreen {
public:
    std::vector<std::string> heard;
    uint32_t implementedDataNotificationHandlers() const override {
        return TRHandlesDidEditItem | TRHandlesDidEditIcons;
    }
    void handleDidEditItemNotification(const platform::Notification& n) override {
        if (!isOwnNotification(n))
            heard.push_back(n.name);
    }
    void handleDidEditIconsNotification(const platform::Notification& n) override {
        if (!isOwnNotification(n))
            heard.push_back(n.name);
    }
};

} // namespace

// A job on a worker thread: the start call comes back with the busy screen
// up; progress, completion and cancel reach the screen on the main thread.
TEST_F(TRScreenTest, OperationDelegateFromAWorkerThread) {
    makeWindow(Size{390, 844});
    auto job = std::make_shared<OperationRecordingJob>();
    std::atomic<bool> started{false};
    std::thread worker([&] {
        screen->operationOperatingWithMessageCancelableSupportProgress(job, "Importing", true,
                                                                       true);
        started = true;
    });
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return started.load(); }, 10));
    worker.join();
    EXPECT_TRUE(screen->isShowingBusyScreen());
    ASSERT_TRUE(screen->isShowingProgressPanel());
    EXPECT_EQ(screen->operation(), job);
    EXPECT_FALSE(screen->didClickCancel());

    std::thread progress([&] { screen->operationDidChangeProgress(job, 0.5f); });
    progress.join();
    driver->settle();
    auto panel = screen->progressPanel();
    EXPECT_DOUBLE_EQ(panel->progress(), 0.5);
    ASSERT_NE(panel->progressLabel(), nullptr);
    EXPECT_EQ(panel->progressLabel()->text(), "50%");

    // The panel's cancel button: the job is cancelled and its quit flag set.
    ASSERT_NE(panel->cancelButton(), nullptr);
    driver->tap(middle(inWindow(*panel->cancelButton())));
    driver->settle();
    EXPECT_EQ(job->cancels.load(), 1);
    EXPECT_TRUE(screen->didClickCancel());
    EXPECT_TRUE(screen->pointerOfDidClickCancel()->load());

    KSError error(
        "Import", 3,
        platform::Dictionary{{"NSLocalizedDescription", platform::Value("The file is damaged")}});
    std::thread done([&] { screen->operationDidCompleteSucceedMessageError(job, "Done", error); });
    done.join();
    driver->settle();
    driver->advance(0.5);
    EXPECT_FALSE(screen->isShowingBusyScreen());
    EXPECT_EQ(screen->operation(), nullptr);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), std::nullopt);
    EXPECT_EQ(alert->alertMessage(), std::optional<std::string>(error.localizedDescription()));
    EXPECT_EQ(error.localizedDescription(), "The file is damaged");

    // The next job starts with a clear quit flag.
    screen->operationWillStartOperatingMessage(job, std::nullopt);
    EXPECT_FALSE(screen->didClickCancel());
    EXPECT_TRUE(screen->isShowingBusyScreen());
    EXPECT_FALSE(screen->isShowingProgressPanel());
}

// The host's progress callback and a cancel-with-message.
TEST_F(TRScreenTest, ProgressBlockAndCancelWithMessage) {
    makeWindow(Size{390, 844});
    auto job = std::make_shared<OperationRecordingJob>();
    screen->showProgressWithTitleCancelButtonAnimated("Exporting", true, false);
    auto block = screen->updateProgressBlock();
    std::thread worker([&] { block(0.25f); });
    worker.join();
    driver->settle();
    EXPECT_DOUBLE_EQ(screen->progressPanel()->progress(), 0.25);
    screen->operationDidCancelWithMessage(job, "Stopped by the user");
    EXPECT_TRUE(screen->isShowingBusyScreen()); // on a later turn
    driver->settle();
    driver->advance(0.5);
    EXPECT_FALSE(screen->isShowingBusyScreen());
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage(), std::optional<std::string>("Stopped by the user"));
}

// A screen skips its own posts made through its wrappers, not another's;
// stopping ends every observation, also ones a subclass added.
TEST_F(TRScreenTest, ScreensSkipTheirOwnPostsAndStopObserving) {
    makeWindow(Size{390, 844});
    auto a = std::make_shared<OperationObservingScreen>();
    auto b = std::make_shared<OperationObservingScreen>();
    a->startObserveDefaultNotifications();
    b->startObserveDefaultNotifications();
    int extra = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        TRItemDeleteNotification, nullptr, [&](const platform::Notification&) { ++extra; },
        a->notificationSender());

    a->postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({5, 6}, nullptr,
                                                                TROnMapOperationReload);
    a->postNotificationForDidEditIconOfIDs({9});
    // Empty sets post nothing.
    b->postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({}, nullptr,
                                                                TROnMapOperationReload);
    EXPECT_TRUE(a->heard.empty());
    EXPECT_EQ(b->heard, (std::vector<std::string>{TRItemEditNotification, TRIconEditNotification}));
    b->postNotificationForDidEditIconOfIDs({3});
    EXPECT_EQ(a->heard, std::vector<std::string>{TRIconEditNotification});
    // A post from a worker thread reaches the observers on the main thread.
    std::thread worker([&] { b->postNotificationForDidEditIconOfIDs({4}); });
    worker.join();
    EXPECT_EQ(a->heard.size(), 1u);
    driver->settle();
    EXPECT_EQ(a->heard.size(), 2u);

    b->postNotificationForDidDeleteItemOfIDsShownItemOfIDs({1}, {});
    EXPECT_EQ(extra, 1);
    a->stopObserveDefaultNotifications();
    b->postNotificationForDidEditIconOfIDs({3});
    b->postNotificationForDidDeleteItemOfIDsShownItemOfIDs({1}, {});
    EXPECT_EQ(a->heard.size(), 2u);
    EXPECT_EQ(extra, 1);
    b->stopObserveDefaultNotifications();
}

// The download panel's cancel button runs its block instead of setting the
// quit flag; its progress may come from any thread.
TEST_F(TRScreenTest, DownloadPanelCancelRunsItsBlock) {
    makeWindow(Size{390, 844});
    int cancels = 0;
    TROperationHost& host = *screen;
    host.showDownloadingPanelWithTitleOnCancel("Downloading tiles", [&] { ++cancels; });
    driver->advance(0.5);
    std::thread worker([&] { host.updateDownloadingProgress(0.75); });
    worker.join();
    driver->settle();
    auto panel = screen->progressPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_DOUBLE_EQ(panel->progress(), 0.75);
    ASSERT_NE(panel->cancelButton(), nullptr);
    driver->tap(middle(inWindow(*panel->cancelButton())));
    driver->settle();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(host.didClickCancel());
    host.hideAllBusyScreenAnimated(false);
    EXPECT_FALSE(screen->isShowingBusyScreen());
}
