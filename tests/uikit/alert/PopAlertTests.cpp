/*
 * Drives pop-up alerts and action sheets in a simulated window and checks what closes them, which
 * handlers then run, where the card and its buttons lie and how the card moves in and out. The
 * fixture gives its tests a fresh window, root screen and driver, and time passes only as the
 * driver is told to advance. Handlers made by note() append to one list, so a test can compare
 * both which of them ran and in what order. Visible alerts sit in a set shared by the whole
 * process, so each test has to leave it empty for the next. The one test without a window runs
 * outside the fixture and sets up the log and console itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"

using platform::Point;
using platform::Rect;
using Alert = KSPopAlertController;

namespace {

// A phone (or tablet) window with a screen; every alert is closed and the
// device restored afterwards. Closes and handlers write to `events`.
class PopAlertTest : public ::testing::Test {
protected:
    // The device is saved before a test can change it through useTablet, so TearDown can put back
    // the one it found. Console output goes to a sink that drops it; the tests read messages from
    // the error log instead.
    void SetUp() override {
        KSSetupApplicationErrorLog(std::string("errors.log"));
        platform::setConsoleSink([](const std::string&) {});
        savedDevice = platform::currentDevice();
        makeWindow(platform::Size{390, 844});
    }
    // Alerts are closed first, while the window and driver they use still exist, and the
    // expectation catches one that would leak into the next test through the shared set. The
    // driver was built on the window, so it goes before it. Log and console are reset last, so the
    // closing above still runs with the test's own.
    void TearDown() override {
        Alert::dismissAllAlertControllersAnimated(false);
        EXPECT_TRUE(Alert::currentVisibleAlerts().empty());
        driver.reset();
        screen.reset();
        window.reset();
        platform::setCurrentDevice(savedDevice);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }
    // May be called again during a test, as useTablet does. Window, screen and driver are replaced
    // together, and the old driver is let go before the window it was built on. A pointer to the
    // earlier screen or window no longer belongs to the fixture after this.
    void makeWindow(platform::Size size) {
        driver.reset();
        window = platform::Window::makeWindow(size, 2);
        screen = std::make_shared<platform::ViewController>();
        window->setRootViewController(screen);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
    }
    // The device is changed before the window is made, so the new window and screen come up with
    // the tablet already current. Only the type and the screen size differ from the present
    // device; the other fields are carried over.
    void useTablet(platform::Size size) {
        auto device = platform::currentDevice();
        device.isTablet = true;
        device.screenWidth = size.width;
        device.screenHeight = size.height;
        platform::setCurrentDevice(device);
        makeWindow(size);
    }
    // A missing log reads as an empty string, so a search for a message fails its expectation
    // instead of reading through an empty result.
    std::string logText() const {
        auto content = KSApplicationErrorLogContent();
        return content ? std::string(content->begin(), content->end()) : std::string();
    }
    // The text is copied into the closure, but the list is reached through `this`, so the handler
    // must not run after the fixture is gone.
    std::function<void()> note(std::string text) {
        return [this, text] { events.push_back(text); };
    }
    // Asks for the view only if it is loaded, so the result is null for an alert that was never
    // shown. The cast is unchecked and the pointer owns nothing: keep the alert alive while using
    // it.
    static KSPopAlertView* viewOf(const Alert::Ptr& alert) {
        return static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
    }
    // The null target asks for window coordinates, which are the ones the driver's taps are given
    // in.
    static Rect inWindow(const platform::View& view) {
        return view.convertRectToView(view.bounds(), nullptr);
    }
    static Point middle(const Rect& r) { return Point{r.x + r.width / 2, r.y + r.height / 2}; }
    // Half a second outlasts the 0.15 s closing animation, so the caller sees the final state. An
    // index past the last button throws from at() rather than reading beyond the list.
    void tapButton(const Alert::Ptr& alert, size_t index) {
        driver->tap(middle(inWindow(*viewOf(alert)->buttons().at(index))));
        driver->advance(0.5);
    }
    // On the 390-point phone the 320-point card starts at x = 35, so x = 5 is beside it however
    // tall it grows. The point is chosen for the phone window; no tablet test uses this.
    void tapBackground() {
        driver->tap(Point{5, 60});
        driver->advance(0.5);
    }
    // A button without a normal title counts as an empty string, so the list has one entry for
    // each button and can be compared whole.
    std::vector<std::string> titles(const Alert::Ptr& alert) const {
        std::vector<std::string> out;
        for (const auto& b : viewOf(alert)->buttons())
            out.push_back(b->titleForState(platform::ControlStateNormal).value_or(""));
        return out;
    }

    platform::DeviceDescription savedDevice;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> screen;
    std::unique_ptr<platform::TestDriver> driver;
    // Filled in call order by the note() handlers; the table test empties it before each case.
    std::vector<std::string> events;
};

} // namespace

// How each kind of alert closes: what a tap outside the card, a button or
// the Esc key runs, in order, and whether the alert is still up afterwards.
// Esc does what the cancel button does; an alert without one stays.
TEST_F(PopAlertTest, ClosingRunsTheHandlerOfTheClosingButtonThenTheCompletion) {
    // The default titles are asked for rather than written out, so the cases hold whatever their
    // wording is.
    const std::string ok = Alert::defaultOKButtonTitle();
    const std::string cancel = Alert::defaultCancelButtonTitle();
    // Button0 and Button1 are positions in the shown order, not roles. With "Yes" and "No" on the
    // card, Button0 is "Yes", because the cancel button comes last there.
    enum Tap { Background, Button0, Button1, Escape };
    struct Case {
        const char* name;
        // A function, so that an alert is created only when its own case runs and two cases are
        // never on screen together.
        std::function<Alert::Ptr()> show;
        std::vector<std::string> buttons;
        Tap tap;
        std::vector<std::string> events;
        // One flag drives four checks at the end of the loop: membership of the visible set,
        // expiry, whether the view is still in the window, and for Esc whether the key was taken.
        bool stillUp;
    };
    // Lacking a cancel button does not by itself keep an alert up. The single OK alert ignores the
    // background and Esc, but an alert with no buttons and a sheet made with noCancel both close,
    // running just their completion.
    const std::vector<Case> cases = {
        {"single OK ignores a background tap",
         [&] {
             return Alert::showAlertWithTitleMessageCompletionInViewController(
                 "T", "M", note("completion"), screen.get());
         },
         {ok},
         Background,
         {},
         true},
        {"single OK ignores Esc",
         [&] {
             return Alert::showAlertWithTitleMessageCompletionInViewController(
                 "T", "M", note("completion"), screen.get());
         },
         {ok},
         Escape,
         {},
         true},
        {"single OK closes with its completion",
         [&] {
             return Alert::showAlertWithTitleMessageCompletionInViewController(
                 "T", "M", note("completion"), screen.get());
         },
         {ok},
         Button0,
         {"completion"},
         false},
        {"background tap runs the cancel handler, then the completion",
         [&] {
             // The cancel title is passed first but shown second, hence the expected order "Yes",
             // "No". A tap outside counts as a press of "No", so the handler of "Yes" must stay
             // silent.
             return Alert::
                 showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
                     "T", "M", "No", note("cancel"), "Yes", note("other"), note("completion"),
                     screen.get());
         },
         {"Yes", "No"},
         Background,
         {"cancel", "completion"},
         false},
        {"Esc runs the cancel handler, then the completion",
         [&] {
             return Alert::
                 showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
                     "T", "M", "No", note("cancel"), "Yes", note("other"), note("completion"),
                     screen.get());
         },
         {"Yes", "No"},
         Escape,
         {"cancel", "completion"},
         false},
        {"the other button runs its own handler",
         [&] {
             // Position 0 is "Yes", so this is the one case of the three that must run "other" and
             // leave "cancel" out. The completion follows either button.
             return Alert::
                 showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
                     "T", "M", "No", note("cancel"), "Yes", note("other"), note("completion"),
                     screen.get());
         },
         {"Yes", "No"},
         Button0,
         {"other", "completion"},
         false},
        {"no buttons: a background tap closes with the completion only",
         [&] {
             // Built by hand because the action list is empty. With no button to stand for the
             // tap, the completion is the single event expected.
             auto alert = std::make_shared<Alert>("T", "M", KSPopAlertActions{},
                                                  KSPopAlertStyleAlert, note("completion"));
             alert->showInViewControllerAnimated(screen.get(), true);
             return alert;
         },
         {},
         Background,
         {"completion"},
         false},
        {"a nil other title leaves the cancel button alone",
         [&] {
             // The handler for the other button is still passed, but without a title no button is
             // made for it, so "No" moves to position 0. This form takes no completion, which
             // leaves "cancel" as the only event.
             return Alert::
                 showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
                     std::nullopt, "M", "No", note("cancel"), std::nullopt, note("other"),
                     screen.get());
         },
         {"No"},
         Button0,
         {"cancel"},
         false},
        {"destructive first, cancel last",
         [&] {
             // The cancel title comes without a handler here, so tapping it closes the alert with
             // no event. The empty list means something else than in the first two cases, where
             // the alert stays up.
             return Alert::
                 showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
                     "T", "M", cancel, "Delete", note("delete"), screen.get());
         },
         {"Delete", cancel},
         Button1,
         {},
         false},
        {"a sheet closes on a background tap through its added cancel",
         [&] {
             // Two plain actions go in and three buttons come out: the sheet adds a cancel with
             // the default title. The onCancel handler belongs to that added button and runs
             // before onComplete.
             return Alert::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
                 "Pick",
                 {KSPopAlertAction::actionWithTitleHandler("A", note("A")),
                  KSPopAlertAction::actionWithTitleHandler("B", note("B"))},
                 note("cancel"), note("complete"), screen.get(), nullptr);
         },
         {"A", "B", cancel},
         Background,
         {"cancel", "complete"},
         false},
        {"a sheet closes on Esc through its added cancel",
         [&] {
             return Alert::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
                 "Pick",
                 {KSPopAlertAction::actionWithTitleHandler("A", note("A")),
                  KSPopAlertAction::actionWithTitleHandler("B", note("B"))},
                 note("cancel"), note("complete"), screen.get(), nullptr);
         },
         {"A", "B", cancel},
         Escape,
         {"cancel", "complete"},
         false},
        {"a sheet's own cancel, not its first button, answers Esc",
         [&] {
             // "Stop" carries the cancel style though it is listed first, so it is the style and
             // not the place that decides. The passed "cancel" handler must not run, since no
             // cancel button was added to hold it.
             return Alert::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
                 "Pick",
                 {KSPopAlertAction::actionWithTitleStyleHandler("Stop", KSPopAlertActionStyleCancel,
                                                                note("stop")),
                  KSPopAlertAction::actionWithTitleHandler("B", note("B"))},
                 note("cancel"), note("complete"), screen.get(), nullptr);
         },
         {"Stop", "B"},
         Escape,
         {"stop", "complete"},
         false},
        {"a sheet that holds a cancel gets no second one",
         [&] {
             return Alert::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
                 "Pick",
                 {KSPopAlertAction::actionWithTitleStyleHandler("Stop", KSPopAlertActionStyleCancel,
                                                                note("stop")),
                  KSPopAlertAction::actionWithTitleHandler("B", note("B"))},
                 note("cancel"), note("complete"), screen.get(), nullptr);
         },
         {"Stop", "B"},
         Background,
         {"stop", "complete"},
         false},
        {"noCancel: none at all, a background tap still closes",
         [&] {
             // The `true` is the noCancel argument. An onCancel handler is still handed in to show
             // that it is left out: the sheet closes with "complete" alone.
             return Alert::
                 showActionSheetWithTitleActionsNoCancelOnCancelOnCompleteInViewControllerAtView(
                     "Pick", {KSPopAlertAction::actionWithTitleHandler("A", note("A"))}, true,
                     note("cancel"), note("complete"), screen.get(), nullptr);
         },
         {"A"},
         Background,
         {"complete"},
         false},
        {"noCancel: Esc closes it as a background tap does",
         [&] {
             return Alert::
                 showActionSheetWithTitleActionsNoCancelOnCancelOnCompleteInViewControllerAtView(
                     "Pick", {KSPopAlertAction::actionWithTitleHandler("A", note("A"))}, true,
                     note("cancel"), note("complete"), screen.get(), nullptr);
         },
         {"A"},
         Escape,
         {"complete"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        Alert::Ptr alert = c.show();
        // Lets the opening animation end before any input, so the tap meets the card at its
        // resting place.
        driver->advance(0.5);
        // An assertion rather than an expectation, because the steps below read through the
        // alert's view and need it to be loaded.
        ASSERT_TRUE(Alert::currentVisibleAlerts().count(alert));
        EXPECT_EQ(titles(alert), c.buttons);
        EXPECT_EQ(viewOf(alert)->superview(), window.get());
        switch (c.tap) {
        case Background:
            tapBackground();
            break;
        case Button0:
            tapButton(alert, 0);
            break;
        case Button1:
            tapButton(alert, 1);
            break;
        case Escape:
            // The key counts as handled exactly when it closes the alert; one that stays up
            // reports Esc as not taken.
            EXPECT_EQ(driver->pressKey("\x1b"), !c.stillUp);
            driver->advance(0.5);
            break;
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(Alert::currentVisibleAlerts().count(alert) == 1, c.stillUp);
        EXPECT_EQ(alert->expired(), !c.stillUp);
        EXPECT_EQ(viewOf(alert)->superview() != nullptr, c.stillUp);
        // Cases that leave their alert up need this, or it would still be there to take the next
        // case's tap. It comes after the comparison of events, so nothing it runs can affect that.
        Alert::dismissAllAlertControllersAnimated(false);
    }
}

// Two alert buttons sit side by side (the cancel, appended last, on the
// right); three, or two in a sheet, are stacked 44 high under 1-point lines.
TEST_F(PopAlertTest, ButtonsSideBySideOrStacked) {
    // Makes count - 1 plain buttons and one cancel at the end, so a count of 1 gives the cancel
    // alone. Writing `i + 1 < count` avoids subtracting from an unsigned count. The alert is shown
    // without animation, so frames can be read at once.
    auto two = [&](int32_t style, size_t count) {
        KSPopAlertActions actions;
        for (size_t i = 0; i + 1 < count; ++i)
            actions.push_back(KSPopAlertAction::actionWithTitleHandler("Go", {}));
        actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
            "Cancel", KSPopAlertActionStyleCancel, {}));
        auto alert = std::make_shared<Alert>("Title", "Message", actions, style, nullptr);
        alert->showInViewControllerAnimated(screen.get(), false);
        return alert;
    };
    // Card 320 wide on a 390-point phone.
    auto pair = two(KSPopAlertStyleAlert, 2);
    auto& b = viewOf(pair)->buttons();
    auto& lines = viewOf(pair)->buttonSeperatorLines();
    ASSERT_EQ(b.size(), 2u);
    // Taken from the first line instead of a fixed number, so the checks do not depend on how high
    // the title and message turn out.
    double top = lines[0]->frame().y;
    EXPECT_EQ(lines[0]->frame(), (Rect{0, top, 320, 1}));
    // The 1-point upright line leaves 319 of the 320 points; half is 159.5, which rounds to 160.
    // The second button runs from 162 for 158 points and so ends at 320, the card's right edge.
    EXPECT_EQ(b[0]->frame(), (Rect{0, top + 1, 160, 44})); // half of 319, rounded
    EXPECT_EQ(lines[1]->frame(), (Rect{160, top + 1, 1, 44}));
    EXPECT_EQ(b[1]->frame(), (Rect{162, top + 1, 158, 44}));
    EXPECT_EQ(titles(pair)[1], "Cancel");
    Alert::dismissAllAlertControllersAnimated(false);

    // The third case matters as much as the others: a lone button takes the full width like a
    // stacked one, so the side-by-side layout is for exactly two buttons in the alert style.
    for (auto [style, count] : {std::pair{KSPopAlertStyleAlert, size_t(3)},
                                std::pair{KSPopAlertStyleActionSheet, size_t(2)},
                                std::pair{KSPopAlertStyleAlert, size_t(1)}}) {
        SCOPED_TRACE(testing::Message() << "style " << style << ", " << count << " buttons");
        auto alert = two(style, count);
        auto& buttons = viewOf(alert)->buttons();
        auto& seps = viewOf(alert)->buttonSeperatorLines();
        ASSERT_EQ(buttons.size(), count);
        double y = seps[0]->frame().y;
        // A row is a 1-point line and a 44-point button, so y moves by 45. After the loop it is
        // the bottom edge of the last button, for three buttons 135 below the first line, and the
        // height checks below rely on that.
        for (size_t i = 0; i < count; ++i, y += 45) {
            EXPECT_EQ(seps[i]->frame(), (Rect{0, y, 320, 1}));
            EXPECT_EQ(buttons[i]->frame(), (Rect{0, y + 1, 320, 44}));
        }
        // The content ends with the last button; the card adds 18 above it.
        auto* view = viewOf(alert);
        EXPECT_EQ(view->contentView()->contentSize().height, y);
        EXPECT_EQ(view->panelView()->frame().height, y + 18);
        Alert::dismissAllAlertControllersAnimated(false);
    }
}

// The card sits 8 points above the bottom safe area of a phone and grows
// upwards; a message too tall for the window stops the card's top at 50 and
// the content scrolls.
TEST_F(PopAlertTest, CardGrowsUpwardsToFiftyThenScrolls) {
    window->setWindowSafeAreaInsets(platform::EdgeInsets{47, 0, 34, 0});
    driver->settle();
    // Two hundred copies of 29 characters make 5,800, far more than fits in a card 320 wide on
    // this window.
    std::string longMessage;
    for (int i = 0; i < 200; ++i)
        longMessage += "A long line of message text. ";
    struct Case {
        std::string message;
        bool scrolls;
    } cases[] = {{"Short", false}, {longMessage, true}};
    for (const Case& c : cases) {
        auto alert =
            Alert::showAlertWithTitleMessageInViewController("Title", c.message, screen.get());
        driver->advance(0.5);
        auto* view = viewOf(alert);
        Rect card = view->panelView()->frame();
        // The bottom edge is 844 - 8 - 34 = 802 for both messages. The side margin is (390 - 320)
        // / 2 = 35.
        EXPECT_EQ(card.y + card.height, 844 - 8 - 34);
        EXPECT_EQ(card.x, 35);
        EXPECT_EQ(card.width, 320);
        EXPECT_EQ(view->contentView()->isScrollEnabled(), c.scrolls);
        if (c.scrolls) {
            EXPECT_EQ(card.y, 50);
            // With its top at 50 and its bottom at 802 the card is 752 high. Less the 18 points
            // above the content that leaves 734, and the content must be taller than this for
            // scrolling to make sense.
            EXPECT_GT(view->contentView()->contentSize().height, card.height - 18);
        } else {
            EXPECT_GT(card.y, 50);
        }
        Alert::dismissAllAlertControllersAnimated(false);
    }
}

// A message changed while the alert is up: the label shows it and the card
// grows upwards to hold it, still 8 points above the bottom, then shrinks
// back with a short one; the alert stays the one that is up.
TEST_F(PopAlertTest, MessageChangedWhileShownRelaysTheCard) {
    auto alert =
        Alert::showAlertWithTitleMessageInViewController("Title", "One line", screen.get());
    driver->advance(0.5);
    auto* view = viewOf(alert);
    // Kept as a copy, because it is compared with the card's frame after two further changes.
    const Rect one = view->panelView()->frame();
    alert->setAlertMessage(std::string("One line\nA second line\nA third line"));
    driver->settle();
    const Rect three = view->panelView()->frame();
    EXPECT_EQ(view->messageLabel()->text(), "One line\nA second line\nA third line");
    EXPECT_EQ(alert->alertMessage(),
              std::optional<std::string>("One line\nA second line\nA third line"));
    // The bottom edges agree while the height grows, so the added height has all gone to the top.
    EXPECT_EQ(three.y + three.height, one.y + one.height);
    EXPECT_GT(three.height, one.height);
    // Three lines of at least 13 points each need 39, so a label that stayed one line high would
    // fail here.
    EXPECT_GE(view->messageLabel()->frame().height, 3 * 13.0);
    alert->setAlertMessage(std::string("One line"));
    driver->settle();
    // The whole frame must match, so nothing of the three-line height may remain after the short
    // text returns.
    EXPECT_EQ(view->panelView()->frame(), one);
    EXPECT_EQ(Alert::currentVisibleAlerts().size(), 1u);
}

// A spent controller refuses to show or dismiss again and says so; nothing
// joins the visible set or the window.
TEST_F(PopAlertTest, SpentControllerRefusesAndLogs) {
    auto alert = Alert::showAlertWithMessageInViewController("M", screen.get());
    driver->advance(0.5);
    tapButton(alert, 0);
    ASSERT_TRUE(alert->expired());
    // Counted after the first closing has finished, so the refused calls below must leave the
    // number as it is.
    size_t subviews = window->subviews().size();
    alert->showInViewControllerAnimated(screen.get(), true);
    alert->dismissAnimated(false);
    // Gives a show or a dismissal that was only put off the time to happen, so the checks below
    // would notice it.
    driver->advance(0.5);
    EXPECT_TRUE(Alert::currentVisibleAlerts().empty());
    EXPECT_EQ(window->subviews().size(), subviews);
    // Both messages are matched letter for letter, so a change of their wording in the controller
    // has to be made here too.
    EXPECT_NE(logText().find("Try to show a expired alert view"), std::string::npos) << logText();
    EXPECT_NE(logText().find("Try to dismiss a not exist alert view"), std::string::npos);
}

// From a worker thread the call comes back on a later turn of the main loop.
TEST_F(PopAlertTest, WorkerThreadCallShowsOnALaterMainLoopTurn) {
    auto alert = std::make_shared<Alert>("From a job", "Done", KSPopAlertActions{},
                                         KSPopAlertStyleAlert, nullptr);
    // The alert is made on the main thread and only the show call crosses over. Joining before the
    // main loop turns ensures the request has been made but not yet carried out, and keeps the
    // captured references alive for the worker.
    std::thread worker([&] { alert->showInViewControllerAnimated(screen.get(), true); });
    worker.join();
    EXPECT_TRUE(Alert::currentVisibleAlerts().empty());
    // Not even the view may be loaded yet, so no view work is done on the worker thread. The
    // settle() that follows gives the main loop its turn.
    EXPECT_FALSE(alert->isViewLoaded());
    driver->settle();
    EXPECT_TRUE(Alert::currentVisibleAlerts().count(alert));
    EXPECT_EQ(viewOf(alert)->superview(), window.get());
}

// While an alert is up, a tap on the card's text reaches neither the alert's
// close nor the screen below.
TEST_F(PopAlertTest, AlertTakesEveryTouchOfTheWindow) {
    int screenTaps = 0;
    // As large as the whole phone window, so a touch that passes the alert at either tapped point
    // would be counted.
    auto button = std::make_shared<platform::Button>(Rect{0, 0, 390, 844});
    button->addTargetActionForControlEvents(
        this, [&](platform::Control&, const platform::Event*) { ++screenTaps; },
        platform::ControlEventTouchUpInside);
    screen->view()->addSubview(button);
    auto alert =
        Alert::showAlertWithTitleMessageCancelAndButtonTitleOnClickedButtonInViewController(
            "T", "M", "Go", note("go"), screen.get());
    driver->advance(0.5);
    driver->tap(middle(inWindow(*viewOf(alert)->messageLabel())));
    driver->advance(0.5);
    EXPECT_TRUE(Alert::currentVisibleAlerts().count(alert));
    // The second tap closes the alert and still must not reach the button below. No event is
    // noted, since "go" belongs to the other button and the cancel here has no handler.
    tapBackground();
    EXPECT_FALSE(Alert::currentVisibleAlerts().count(alert));
    EXPECT_EQ(screenTaps, 0);
    EXPECT_TRUE(events.empty());
}

// On a tablet a sheet stands beside its target; one whose target has left
// the window is centred in the band below 50.
TEST_F(PopAlertTest, TabletSheetBesideItsTargetOrCentred) {
    // Has to come first: it replaces the screen, and a target added to the earlier one would not
    // be in the tablet window.
    useTablet(platform::Size{1024, 768});
    auto target = std::make_shared<platform::View>(Rect{700, 100, 44, 44});
    screen->view()->addSubview(target);
    driver->settle();
    // Returns the panel's frame by value, so it can be compared after the sheet is closed. Both
    // calls pass the same target object, which is in the window the first time and not the second.
    auto show = [&] {
        auto sheet = Alert::showActionSheetWithTitleActionsInViewControllerAtView(
            "Pick", {KSPopAlertAction::actionWithTitleHandler("A", {})}, screen.get(), target);
        driver->advance(0.5);
        return viewOf(sheet)->panelView()->frame();
    };
    Rect beside = show();
    Alert::dismissAllAlertControllersAnimated(false);
    // The test still holds the view, so the second sheet is given a real target that is in no
    // window, not a null one.
    target->removeFromSuperview();
    Rect centred = show();
    // Title-less card: message, 15, two buttons (added cancel): h = m + 16 +
    // 15 + 90; the card is 18 taller. Width: 414 on a tablet.
    EXPECT_EQ(centred.width, 414);
    EXPECT_EQ(centred.x, (1024 - 414) / 2);
    double band = 768 - 50;
    // The band runs from 50 to 768 and is 718 high. A card 218 high would start at 50 + (718 -
    // 218) / 2 = 300.
    EXPECT_DOUBLE_EQ(centred.y, 50 + (band - centred.height) / 2);
    EXPECT_NE(beside.x, centred.x);
    EXPECT_EQ(beside.height, centred.height);
    // Beside the target: not over it.
    Rect t{700, 100, 44, 44};
    // Two rectangles overlap only if they do so both across and down. The comparisons are strict,
    // so a sheet whose edge just touches the target, say one ending at x = 700, passes.
    bool overlaps = beside.x < t.x + t.width && t.x < beside.x + beside.width &&
                    beside.y < t.y + t.height && t.y < beside.y + beside.height;
    EXPECT_FALSE(overlaps) << beside.x << "," << beside.y;
}

// Shown with no window at all, an alert cannot be closed by anyone: it is
// spent at once and does not stay in the visible set.
TEST(PopAlertWithoutWindow, LeavesTheVisibleSetAndIsSpent) {
    KSSetupApplicationErrorLog(std::string("errors.log"));
    platform::setConsoleSink([](const std::string&) {});
    // This needs the windows of all earlier tests to be released; with one left over, the alert
    // might find a place to show and the test would check something else.
    ASSERT_TRUE(platform::Window::windows().empty());
    bool completed = false;
    auto alert = Alert::showAlertWithTitleMessageCompletionInViewController(
        "T", "M", [&] { completed = true; }, nullptr);
    EXPECT_TRUE(Alert::currentVisibleAlerts().empty());
    EXPECT_TRUE(alert->expired());
    // Being spent this way is not a normal closing: the completion does not run, so a caller
    // cannot count on it when there is no window.
    EXPECT_FALSE(completed);
    auto content = KSApplicationErrorLogContent();
    ASSERT_TRUE(content);
    EXPECT_NE(
        std::string(content->begin(), content->end()).find("Alert can not show in a view is nil"),
        std::string::npos);
    KSFileLog::setApplicationErrorLog(nullptr);
    platform::setConsoleSink({});
}

// The card rises from below on a phone and grows from 0.8 on a tablet; it
// leaves the same way (down, or up to 1.15) while the backdrop clears.
TEST_F(PopAlertTest, CardComesAndGoesByDevice) {
    struct Case {
        bool tablet;
        // Both functions take the card's height because the phone's shift depends on it: a card
        // 120 high moves by 120, one 300 high by 160 at most. The tablet scales ignore the height.
        platform::AffineTransform (*start)(double cardHeight);
        platform::AffineTransform (*end)(double cardHeight);
    } cases[] = {
        {false,
         [](double h) { return platform::affineTransformMakeTranslation(0, std::min(h, 160.0)); },
         [](double h) { return platform::affineTransformMakeTranslation(0, std::min(h, 160.0)); }},
        {true, [](double) { return platform::affineTransformMakeScale(0.8, 0.8); },
         [](double) { return platform::affineTransformMakeScale(1.15, 1.15); }},
    };
    // The phone case has to come first, since useTablet changes the device and window for the rest
    // of the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tablet ? "tablet" : "phone");
        if (c.tablet)
            useTablet(platform::Size{768, 1024});
        auto alert =
            Alert::showAlertWithTitleMessageInViewController("Title", "Message", screen.get());
        auto* view = viewOf(alert);
        auto& card = *view->panelView();
        double h = card.bounds().height;
        // Read before any time passes. The presentation values are what is on screen now, so they
        // still hold the start of the animation: shifted or shrunk, and fully clear.
        EXPECT_EQ(card.presentationTransform(), c.start(h));
        EXPECT_EQ(card.presentationAlpha(), 0);
        driver->advance(0.3);
        EXPECT_EQ(card.transform(), platform::AffineTransform());
        EXPECT_EQ(view->backgroundView()->backgroundColor(), (platform::Color{0, 0, 0, 0.4}));
        EXPECT_EQ(card.alpha(), 1);
        alert->dismissAnimated(true);
        // Dismissing sets the card's own values to the end state at once, while the view stays in
        // the window for the animation. That is why these checks need no advance, but the removal
        // does.
        EXPECT_EQ(card.transform(), c.end(h));
        EXPECT_EQ(card.alpha(), 0);
        EXPECT_EQ(view->backgroundView()->backgroundColor(), (platform::Color{0, 0, 0, 0}));
        EXPECT_EQ(view->superview(), window.get()); // until the 0.15 s have passed
        driver->advance(0.2);
        EXPECT_EQ(view->superview(), nullptr);
    }
}
