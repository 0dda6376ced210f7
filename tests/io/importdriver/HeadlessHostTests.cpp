// The headless operation host and alert presenter that jobs run with when
// there is no screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "uikit/host/TRHeadlessAlertPresenter.h"
#include "uikit/host/TRHeadlessOperationHost.h"

using Kind = TRHeadlessOperationHost::CallKind;

// One flag pointer is followed through every change: a press before any screen, the clearing show,
// a press on the shown screen, and a second show that must leave that press alone.
TEST(HeadlessOperationHostTest, CancelFlagBelongsToTheBusyScreenShown) {
    std::vector<std::string> lines;
    platform::setConsoleSink([&](const std::string& line) { lines.push_back(line); });
    KSSetupApplicationEventLog("log/events.log");

    TRHeadlessOperationHost host;
    // Taken before any screen exists and read again after both shows, so the host has to keep its
    // flag at one address.
    const KSQuitFlag* flag = host.pointerOfDidClickCancel();
    // A press with no screen up. The check after the first show proves that it does not carry over
    // into the new screen.
    host.pressCancel();
    host.showBusyScreenWithTitleProgressCancelButtonAnimated("Working", true, true, true);
    EXPECT_FALSE(flag->load()) << "a new busy screen starts uncancelled";
    host.pressCancel();
    EXPECT_TRUE(host.didClickCancel());
    // A second request on the same screen keeps the press.
    host.showBusyScreenWithTitleProgressCancelButtonAnimated("More", false, false, true);
    EXPECT_TRUE(flag->load());
    EXPECT_EQ(host.busyScreenCount(), 2);
    // Fractions are clamped to the range 0 to 1 when recorded: 1.7 is kept as 1.0 and -0.2 as 0.0.
    host.updateProgress(1.7);
    host.updateProgress(-0.2);
    // One hide drops the count from 2 to 0; shows and hides need not be paired.
    host.hideAllBusyScreenAnimated(true);
    EXPECT_EQ(host.busyScreenCount(), 0);

    std::vector<TRHeadlessOperationHost::Call> calls = host.calls();
    // Two shows, two progress updates and one hide. The two cancel presses are not recorded as
    // calls.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, Kind::ShowBusyScreen);
    EXPECT_EQ(calls[0].title, "Working");
    EXPECT_TRUE(calls[0].progress && calls[0].cancelButton);
    EXPECT_FALSE(calls[1].progress || calls[1].cancelButton);
    EXPECT_EQ(calls[2].fraction, 1.0);
    EXPECT_EQ(calls[3].fraction, 0.0);
    EXPECT_EQ(calls[4].kind, Kind::HideAll);
    // Five calls give three lines, because progress updates are not logged.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[KSLog] Busy screen shown: Working (progress YES, cancel button YES)",
                         "[KSLog] Busy screen shown: More (progress NO, cancel button NO)",
                         "[KSLog] Busy screen hidden"}));
}

// The panel is shown twice: the first is ended by a press, the second by a hide, and only the
// press may run the callback.
TEST(HeadlessOperationHostTest, DownloadingPanelCancelRunsOnceAndGoesWithTheHide) {
    TRHeadlessOperationHost host;
    // With no panel up there is nothing to cancel, and the press says so by returning false.
    EXPECT_FALSE(host.pressDownloadingCancel());
    int cancels = 0;
    std::vector<Kind> observed;
    host.setCallObserver(
        [&](const TRHeadlessOperationHost::Call& call) { observed.push_back(call.kind); });
    host.showDownloadingPanelWithTitleOnCancel("Downloading", [&] { ++cancels; });
    host.updateDownloadingProgress(0.25);
    EXPECT_TRUE(host.pressDownloadingCancel());
    // The first press used up the callback, so this one returns false and the counter stays at 1.
    EXPECT_FALSE(host.pressDownloadingCancel());
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(host.didClickCancel()) << "the panel's cancel is not the busy screen's";

    host.showDownloadingPanelWithTitleOnCancel("Downloading", [&] { ++cancels; });
    // Hiding drops the pending callback without running it, so the press after it finds nothing.
    host.hideAllBusyScreenAnimated(false);
    EXPECT_FALSE(host.pressDownloadingCancel());
    EXPECT_EQ(cancels, 1);
    // Presses are not reported to the observer, so two panels, one update and one hide give four
    // entries.
    EXPECT_EQ(observed,
              (std::vector<Kind>{Kind::ShowDownloadingPanel, Kind::UpdateDownloadingProgress,
                                 Kind::ShowDownloadingPanel, Kind::HideAll}));
}

// Each case gets its own presenter, so neither a preset answer nor a recorded alert leaks into the
// next one.
TEST(HeadlessAlertPresenterTest, AnswersThePresetButtonAfterTheAlertIsUp) {
    struct Case {
        std::optional<std::string> answer; // none: the default
        std::vector<std::string> buttons;
        int64_t index;
    };
    // The answer is matched by button text, not position: the default picks "No" at index 0 in the
    // first case and at index 1 in the second. A text that no button has ("Later"), or an empty
    // button list, falls back to index 0.
    const Case cases[] = {
        {std::nullopt, {"No", "Yes"}, 0},
        {std::nullopt, {"Yes", "No"}, 1},
        {"Yes", {"No", "Yes"}, 1},
        {"Later", {"No", "Yes"}, 0},
        {std::nullopt, {}, 0},
    };
    for (const Case& c : cases) {
        TRHeadlessAlertPresenter presenter;
        if (c.answer)
            presenter.setAnswer(*c.answer);
        std::optional<int64_t> pressed;
        presenter.showAlertWithTitleMessageButtonsCompletion(
            "Title", "Message", c.buttons, [&](int64_t index) {
                EXPECT_TRUE(platform::isMainThread());
                pressed = index;
            });
        // The answer is queued on the main run loop, so nothing may have been pressed until that
        // loop is drained below.
        EXPECT_FALSE(pressed) << "never before the call returns";
        platform::RunLoop::drainMain();
        ASSERT_TRUE(pressed);
        EXPECT_EQ(*pressed, c.index);
        std::vector<TRHeadlessAlertPresenter::Alert> alerts = presenter.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, "Title");
        EXPECT_EQ(alerts[0].buttons, c.buttons);
        EXPECT_EQ(alerts[0].answeredIndex, c.index);
    }
    // The short form takes neither buttons nor completion. A missing title must stay missing in
    // the record, not turn into an empty string.
    TRHeadlessAlertPresenter untitled;
    untitled.showAlertWithTitleMessage(std::nullopt, "Just so you know");
    platform::RunLoop::drainMain();
    ASSERT_EQ(untitled.alerts().size(), 1u);
    EXPECT_FALSE(untitled.alerts()[0].title);
}
