/*
 * Tests the panels that float above a screen: a short tip that can dismiss itself, a progress
 * panel fed by a job, and a library panel with the full-window view around it. Time moves only
 * when a test advances the driver, so timers and animations are checked at chosen moments. The
 * product progress panel stores a report at once and leaves its view changes to the main queue, so
 * tests drain that queue before reading labels. Taps go through the window and need a laid-out
 * panel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/panel/KSProgressPanel.h"
#include "uikit/panel/KSProgressView.h"
#include "uikit/panel/TRProgressPanel.h"
#include "uikit/panel/TRTipsPanel.h"
#include "support/WindowSurfaceTest.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Surface, window and driver come from the base class; this class adds the conversion that taps
// need.
class PanelTest : public WindowSurfaceTest {
protected:
    // A null target view converts to window coordinates, the ones the driver's tap takes. Call it
    // after layout, since it uses the view's current bounds.
    static Point centreInWindow(const platform::View& view) {
        Rect r = view.convertRectToView(view.bounds(), nullptr);
        return Point{r.x + r.width / 2, r.y + r.height / 2};
    }

};

// Implements both delegate interfaces, so one recorder serves the product panel and the library's
// progress view, with a separate count for each.
class PanelCancelRecorder : public TRProgressPanelDelegate, public KSProgressViewDelegate {
public:
    void progressPanelDidClickCancel(TRProgressPanel& panel) override {
        // Read during the callback, so a true value proves that the panel sets its flag before it
        // tells the delegate.
        flagSeen = panel.didClickCancel();
        ++panelCalls;
    }
    void progressViewDidClickCancel(KSProgressView&) override { ++viewCalls; }
    bool flagSeen = false;
    int panelCalls = 0;
    int viewCalls = 0;
};

} // namespace

TEST_F(PanelTest, TipsPanelNeedsAViewportOfAtLeast280By100) {
    auto tips = std::make_shared<TRTipsPanel>("Saved");
    // One point short in either direction gives a zero size, and exactly 280 by 100 is enough. The
    // last row shows that a large viewport does not widen the panel.
    const struct {
        Size viewport;
        bool zero;
    } cases[] = {{{279, 500}, true}, {{500, 99}, true}, {{280, 100}, false}, {{1024, 768}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewport.width << " x " << c.viewport.height);
        Size size = tips->sizeThatFits(c.viewport);
        if (c.zero) {
            EXPECT_EQ(size, Size{});
            continue;
        }
        EXPECT_EQ(size.width, 280);
        EXPECT_GT(size.height, 18 + 28);
        // The origin is not zero, so a panel centred from the surface's corner would fail. For the
        // 1024 wide viewport the panel starts at 10 + 512 - 140 = 382.
        Rect viewport{10, 20, c.viewport.width, c.viewport.height};
        tips->layoutInViewViewport(surface.get(), viewport);
        EXPECT_DOUBLE_EQ(tips->frame().x + 140, 10 + c.viewport.width / 2);
        EXPECT_DOUBLE_EQ(tips->frame().y + size.height / 2, 20 + c.viewport.height / 2);
    }
}

// Shown again before its timer fires, the panel stays for the new delay
// from then on; its completion runs once, when it has floated away.
TEST_F(PanelTest, TipsPanelShownAgainStaysForTheNewDelay) {
    auto tips = std::make_shared<TRTipsPanel>("Copied");
    int completions = 0;
    const Rect viewport{0, 0, 390, 844};
    tips->showInViewViewportAutoDismissAfterDismissCompletion(*surface, viewport, 2,
                                                              [&] { ++completions; });
    // The presentation transform is the value on screen in mid-animation; a positive vertical
    // offset means the panel is still below its resting place.
    driver->advance(0.1);
    EXPECT_EQ(tips->superview(), surface.get());
    EXPECT_GT(tips->presentationTransform().ty, 0); // still rising in
    driver->advance(1.4);                           // t = 1.5
    tips->setTips("Copied again");
    // The second show comes at 1.5, before the first delay has run out. It has to cancel the first
    // timer, or the panel would leave at 2.2 with the new text barely read.
    tips->showInViewViewportAutoDismissAfterDismissCompletion(*surface, viewport, 2,
                                                              [&] { ++completions; });
    driver->advance(1.0); // t = 2.5: the first timer (2.2) is gone
    EXPECT_EQ(tips->superview(), surface.get());
    EXPECT_FALSE(tips->isDismissing());
    EXPECT_EQ(tips->alpha(), 1);
    // At 3.45 the new delay, which ends at 1.5 + 2 = 3.5, has not quite run out. Neither of the
    // two completions may have run yet.
    driver->advance(0.95); // t = 3.45: the new delay counts from 1.5
    EXPECT_EQ(tips->superview(), surface.get());
    EXPECT_FALSE(tips->isDismissing());
    EXPECT_EQ(completions, 0);
    // Moves to 4.45, past the delay and the floating away. Both shows passed a completion that
    // adds one, so a count of 1 means that just one of them ran.
    driver->advance(1);
    EXPECT_EQ(tips->superview(), nullptr);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(tips->transform(), platform::AffineTransform()); // ready to show again
}

// A delay of 0 sets no timer: the panel is still there after 30 seconds. The second half shows the
// panel again during its dismissal, which must bring it back in full and drop the dismissal's
// completion.
TEST_F(PanelTest, TipsPanelWithoutDelayStaysAndAnInterruptedDismissalKeepsIt) {
    auto tips = std::make_shared<TRTipsPanel>("Ready");
    const Rect viewport{0, 0, 390, 844};
    tips->showInViewViewportAutoDismissAfterDismissCompletion(*surface, viewport, 0, {});
    driver->advance(30);
    ASSERT_EQ(tips->superview(), surface.get());

    int dismissed = 0;
    tips->dismissWithCompletion([&] { ++dismissed; });
    // Adds 10 where the first adds 1, so the counter would reveal which completion had run.
    tips->dismissWithCompletion([&] { dismissed += 10; }); // ignored while dismissing
    driver->advance(0.1);
    // Comes 0.1 seconds into the dismissal. The following second is long enough for a leftover
    // animation to finish and remove the panel by mistake.
    tips->showInViewViewportAutoDismissAfterDismissCompletion(*surface, viewport, 0, {});
    driver->advance(1);
    EXPECT_EQ(tips->superview(), surface.get());
    EXPECT_EQ(tips->alpha(), 1);
    EXPECT_FALSE(tips->isDismissing());
    EXPECT_EQ(dismissed, 0);

    // A new dismissal after the interrupted one has to work normally, which shows that the
    // dismissing state was cleared.
    tips->dismissWithCompletion([&] { ++dismissed; });
    driver->advance(0.3);
    EXPECT_EQ(tips->superview(), nullptr);
    EXPECT_EQ(dismissed, 1);
}

// The percentage changes only with its whole value (or at 0 and 1); every
// other report, NaN included, does no work on the main queue.
TEST_F(PanelTest, ProgressPanelShowsWholePercentages) {
    auto panel = std::make_shared<TRProgressPanel>("Exporting", "%.0f%%", false);
    surface->addSubview(panel);
    panel->setFrame(Rect{35, 300, 320, panel->sizeThatFits(Size{320, 844}).height});
    // Empties the main queue, so the counts in the loop below come from the reports alone.
    driver->settle();
    ASSERT_TRUE(panel->progressLabel());
    EXPECT_EQ(panel->progressLabel()->text(), "0%");
    EXPECT_FALSE(panel->activityIndicator()->isAnimating());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Follows one panel through the steps, so each row depends on the one before. 0.504 is still
    // 50 percent and is dropped, leaving 0.5 stored. 7 is limited to 1 and stops the spinner, a
    // second 1 changes nothing, and -3 is limited to 0 and starts the spinner again.
    const struct {
        double report;
        double stored;
        bool viewWork;
        const char* text;
        bool spinning;
    } steps[] = {
        {0.5, 0.5, true, "50%", true},  {0.504, 0.5, false, "50%", true},
        {nan, 0.5, false, "50%", true}, {0.519, 0.519, true, "52%", true},
        {7, 1, true, "100%", false},    {1, 1, false, "100%", false},
        {-3, 0, true, "0%", true},      {0.001, 0, false, "0%", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.report);
        panel->updateProgress(s.report);
        // Read before the queue is drained, because the stored value changes during the call and
        // the views follow later.
        EXPECT_EQ(panel->progress(), s.stored);
        // The drain returns how much work it ran, so a dropped report must leave it with nothing
        // to do.
        EXPECT_EQ(platform::RunLoop::drainMain() > 0, s.viewWork);
        EXPECT_EQ(panel->progressLabel()->text(), s.text);
        EXPECT_EQ(panel->activityIndicator()->isAnimating(), s.spinning);
        Rect bar = panel->progressBar()->bounds();
        // The filled part uses the stored value and not the rounded text: 0.519 shows "52%" but
        // fills 0.519 of the width.
        EXPECT_DOUBLE_EQ(panel->progressCompleted()->frame().width, s.stored * bar.width);
    }
}

TEST_F(PanelTest, ProgressPanelWithoutAPercentFormatSpinsAtOnceWithoutBar) {
    // No format and a format without a percent sign are treated alike: the panel gives up label
    // and bar, and the spinner runs from the start.
    for (std::optional<std::string> format :
         {std::optional<std::string>(), std::optional<std::string>("%.0f")}) {
        auto panel = std::make_shared<TRProgressPanel>("Loading", format, false);
        EXPECT_TRUE(panel->activityIndicator()->isAnimating());
        EXPECT_FALSE(panel->progressLabel());
        EXPECT_FALSE(panel->progressBar());
        EXPECT_FALSE(panel->progressFormat());
        // Title, spinner, 4 + 28 below: no room for a bar.
        Size size = panel->sizeThatFits(Size{390, 844});
        EXPECT_EQ(size.width, 320);
        // A report must also be harmless when there is no label or bar to update, and it must not
        // stop the spinner.
        panel->updateProgress(0.5);
        platform::RunLoop::drainMain();
        EXPECT_TRUE(panel->activityIndicator()->isAnimating());
    }
}

// The layout of the product panel: the spinner left without a title, right
// of the title with one; the bar and the cancel button under the text.
TEST_F(PanelTest, ProgressPanelLayout) {
    // The panel takes the offered width up to 320. The third case offers 300, which makes the bar
    // 300 - 64 = 236 wide and puts the cancel button at 150 - 50 = 100.
    struct Case {
        std::string title;
        bool cancelable;
        double offered;
    } cases[] = {{"", false, 390}, {"Importing a long file", true, 390}, {"Short", true, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto panel = std::make_shared<TRProgressPanel>(c.title, "%.0f%%", c.cancelable);
        Size size = panel->sizeThatFits(Size{c.offered, 844});
        double pw = std::min(c.offered, 320.0);
        EXPECT_EQ(size.width, pw);
        panel->setFrame(Rect{0, 0, size.width, size.height});
        panel->layoutIfNeeded();
        Rect spinner = panel->activityIndicator()->frame();
        EXPECT_EQ(spinner.y + spinner.height / 2, 35);
        if (c.title.empty())
            EXPECT_EQ(spinner.x, 32);
        else
            EXPECT_EQ(spinner.x + spinner.width, pw - 32);
        Rect bar = panel->progressBar()->frame();
        EXPECT_EQ(bar.x, 32);
        EXPECT_EQ(bar.width, pw - 64);
        EXPECT_EQ(bar.height, 4);
        if (c.cancelable) {
            Rect button = panel->cancelButton()->frame();
            // The button starts 10 points below the top of the bar, is 100 by 48 and is centred.
            // With 28 points under it the panel ends 86 points below the top of the bar, against
            // 52 without a button.
            EXPECT_EQ(button, (Rect{pw / 2 - 50, bar.y + 8 + 2, 100, 48}));
            EXPECT_EQ(size.height, button.y + 48 + 28);
        } else {
            EXPECT_EQ(size.height, bar.y + 8 + 16 + 28);
        }
        if (!c.title.empty()) {
            Rect title = panel->titleLabel()->frame();
            EXPECT_EQ(title.x, 32);
            EXPECT_LE(title.x + title.width, pw - 32);
        }
    }
}

// Cancel: the flag, the block and the delegate, "Canceling", and a button
// disabled until the panel is put into a superview again.
TEST_F(PanelTest, ProgressPanelCancelSetsTheFlagOnce) {
    auto panel = std::make_shared<TRProgressPanel>("Exporting", "%.0f%%", true);
    auto recorder = std::make_shared<PanelCancelRecorder>();
    int blockRuns = 0;
    panel->setDelegate(recorder);
    panel->setDidClickCancelBlock([&] { ++blockRuns; });
    // Taken before the tap and read after it, so the panel has to keep using the same flag object.
    // The pointer belongs to the panel and is of no use after it.
    KSQuitFlag* quit = panel->pointerOfDidClickCancel();
    ASSERT_FALSE(quit->load());
    surface->addSubview(panel);
    Size size = panel->sizeThatFits(Size{390, 844});
    panel->setFrame(Rect{35, 300, size.width, size.height});
    // Lays the panel out first, since the tap needs the button's real place in the window.
    driver->settle();

    driver->tap(centreInWindow(*panel->cancelButton()));
    driver->settle();
    EXPECT_TRUE(quit->load());
    EXPECT_TRUE(recorder->flagSeen);
    EXPECT_EQ(recorder->panelCalls, 1);
    EXPECT_EQ(blockRuns, 1);
    EXPECT_EQ(panel->titleLabel()->text(), "Canceling");
    EXPECT_FALSE(panel->cancelButton()->isEnabled());
    // The button is disabled by now, so a second tap must not run the block again.
    driver->tap(centreInWindow(*panel->cancelButton()));
    EXPECT_EQ(blockRuns, 1);

    // Being added to a superview is what resets the button, so taking the panel off and putting it
    // back makes it usable for another job.
    panel->removeFromSuperview();
    surface->addSubview(panel);
    EXPECT_TRUE(panel->cancelButton()->isEnabled());
}

// A job reports from its own thread while the main thread reads the
// stored progress; only whole-percent changes reach the main queue.
TEST_F(PanelTest, ProgressPanelTakesReportsFromAJobThread) {
    auto panel = std::make_shared<TRProgressPanel>("Exporting", "%.0f%%", true);
    // Tells the main thread when to stop reading. It is set after the last report, so the loop
    // below overlaps with the job.
    std::atomic<bool> done{false};
    std::thread job([&] {
        for (int i = 1; i <= 1000; ++i)
            panel->updateProgress(i / 1000.0);
        done = true;
    });
    double last = 0;
    // Reports rise from 0.001 to 1, so a value read here may repeat but must not fall. Nothing
    // drains the main queue during the loop, and the view work piles up until it is counted.
    while (!done.load()) {
        double now = panel->progress();
        EXPECT_GE(now, last);
        last = now;
    }
    job.join();
    EXPECT_EQ(panel->progress(), 1);
    // A thousand reports cross 100 whole percentages, from 1 to 100. One more piece of work is
    // allowed because rounding can reach 100 before the final report of exactly 1, which is passed
    // on as well.
    size_t work = platform::RunLoop::drainMain();
    EXPECT_GE(work, 100u);
    EXPECT_LE(work, 101u);
    EXPECT_EQ(panel->progressLabel()->text(), "100%");
    EXPECT_FALSE(panel->activityIndicator()->isAnimating());
}

// The library panel keeps its 128 points when it becomes cancelable; its
// button lies at 88 to 126 and only tells the delegate.
TEST_F(PanelTest, LibraryPanelTurnedCancelableKeepsItsHeight) {
    KSProgressPanel plain(std::nullopt, std::nullopt, false);
    EXPECT_EQ(plain.frame(), (Rect{0, 0, 320, 128}));
    EXPECT_FALSE(plain.cancelButton());
    EXPECT_EQ(plain.progressLabel()->text(), "0%");
    Rect spinner = plain.activityIndicator()->frame();
    EXPECT_EQ(spinner.x, 32); // no title: at the left
    EXPECT_EQ(spinner.y, 23);

    // Changes texts and cancel button of a panel that already exists without making it taller.
    // Built as cancelable with a title, the same class is 159 high, as checked further down.
    plain.setTitleProgressFormatCancelable("Copying", "%.1f%%", true);
    EXPECT_EQ(plain.frame().height, 128);
    ASSERT_TRUE(plain.cancelButton());
    EXPECT_EQ(plain.cancelButton()->frame(), (Rect{120, 88, 80, 38}));
    EXPECT_EQ(plain.progressLabel()->text(), "0.0%");
    // Without a format this panel falls back to whole percentages and keeps its label, unlike the
    // product panel, which drops label and bar.
    plain.setTitleProgressFormatCancelable("Copying", std::nullopt, false);
    EXPECT_FALSE(plain.cancelButton());
    EXPECT_EQ(plain.progressLabel()->text(), "0%");

    KSProgressPanel titled("Copying", std::nullopt, true);
    EXPECT_EQ(titled.frame().height, 159);
    EXPECT_EQ(titled.activityIndicator()->frame().x + titled.activityIndicator()->frame().width,
              320 - 32);
    // A report of 2 is limited to 1, and NaN leaves text and spinner as they were. The labels are
    // read straight after each call, so this panel updates its views without the main queue being
    // drained.
    const struct {
        double report;
        const char* text;
        bool spinning;
    } steps[] = {{0.25, "25%", true}, {2, "100%", false}, {std::nan(""), "100%", false}};
    for (const auto& s : steps) {
        titled.updateProgress(s.report);
        EXPECT_EQ(titled.progressLabel()->text(), s.text);
        EXPECT_EQ(titled.activityIndicator()->isAnimating(), s.spinning);
    }
    EXPECT_EQ(titled.progressCompleted()->frame().width, titled.progressBar()->bounds().width);
}

// Follows the wrapper from creation to removal: it covers the window, fades in its dimming view,
// passes reports to the panel inside and tells its delegate about a cancel.
TEST_F(PanelTest, ProgressViewDimsTheWindowAndReportsCancel) {
    auto view = std::make_shared<KSProgressView>("Uploading", std::nullopt, true);
    auto recorder = std::make_shared<PanelCancelRecorder>();
    view->setDelegate(recorder);
    EXPECT_EQ(view->frame(), (Rect{0, 0, 390, 844}));
    // The panel sits 25 points above the true centre because 50 points are taken off the height
    // first: (844 - 50 - 159) / 2 = 317.5.
    EXPECT_EQ(view->progressPanel()->frame(),
              (Rect{(390 - 320) / 2.0, (844 - 50 - 159) / 2.0, 320, 159}));
    view->show();
    EXPECT_EQ(view->superview(), window.get());
    EXPECT_FALSE(view->busyScreenView()->isHidden());
    // Lets the fade-in finish before its final opacity is checked.
    driver->advance(0.3);
    EXPECT_EQ(view->busyScreenView()->alpha(), 1);
    view->updateProgress(0.4);
    EXPECT_EQ(view->progressPanel()->progressLabel()->text(), "40%");
    driver->tap(centreInWindow(*view->progressPanel()->cancelButton()));
    EXPECT_EQ(recorder->viewCalls, 1);
    // Hiding takes the view out of the window within the call; the driver is not advanced before
    // the check.
    view->hide();
    EXPECT_EQ(view->superview(), nullptr);
}

// The panels' boxes are the bundle's stretchable images, filling them.
TEST_F(PanelTest, PanelBackgroundsFillThePanels) {
    auto tips = std::make_shared<TRTipsPanel>("Saved");
    tips->showInViewViewportAutoDismissAfterDismissCompletion(*surface, surface->bounds(), 0, {});
    driver->advance(0.3);
    auto progress = std::make_shared<TRProgressPanel>("Exporting", "%.0f%%", true);
    surface->addSubview(progress);
    Size size = progress->sizeThatFits(Size{390, 844});
    progress->setFrame(Rect{35, 100, size.width, size.height});
    driver->settle();
    // Never added to a superview, so its background must already fill it after construction,
    // without a layout pass from a window.
    KSProgressPanel library("Copying", std::nullopt, true);
    const platform::View* panels[] = {tips.get(), progress.get(), &library};
    const platform::ImageView* backgrounds[] = {tips->backgroundView().get(),
                                                progress->backgroundView().get(),
                                                library.backgroundView().get()};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(backgrounds[i]->image());
        // A top inset above zero marks an image that stretches in its middle, which keeps the
        // corners of the box undistorted at any panel size.
        EXPECT_GT(backgrounds[i]->image()->capInsets().top, 0);
        EXPECT_EQ(backgrounds[i]->frame(), panels[i]->bounds());
    }
    ASSERT_TRUE(progress->cancelButton()->imageForState(platform::ControlStateNormal));
}

TEST_F(PanelTest, TipsPanelDrawsItsDarkBox) {
    // A white ground makes sure that a dark pixel comes from the panel and not from the surface
    // behind it.
    surface->setBackgroundColor(platform::Color{1, 1, 1, 1});
    auto tips = std::make_shared<TRTipsPanel>("Saved");
    tips->showInViewViewportAutoDismissAfterDismissCompletion(*surface, surface->bounds(), 0, {});
    // Waits until the panel has risen into place, so that its frame matches what is drawn.
    driver->advance(0.3);
    auto bitmap = driver->render();
    ASSERT_TRUE(bitmap);
    // The frame is in points and the bitmap has two pixels to a point, hence the factor 2 below.
    // The surface is taken to start at the window's corner, as the frame is not converted.
    Rect f = tips->frame();
    // Inside the box, left of the text: dark.
    auto pixel =
        platform::pixelAt(*bitmap, uint32_t((f.x + 12) * 2), uint32_t((f.y + f.height / 2) * 2));
    // A threshold and not an exact colour leaves room for the box's shading and translucency; on
    // failure the view tree is printed to show what was in front.
    EXPECT_LT(pixel.r, 100) << driver->dumpTree();
}
