/*
 * Sends touches, keys and application events through a window and checks which responder gets
 * them. A touch starts at the view it hits and climbs until a view handles it. Key commands climb
 * from the first responder, which the window keeps track of, while plain text goes to that
 * responder itself. A TestDriver plays the fingers, the keyboard and the clock, so timed steps
 * happen when a test advances it. Application and the notification center are shared by the whole
 * process, so what a test registers or switches on there has to be undone before it ends.
 */
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/Screen.h"
#include "ui/Application.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// A view that logs its touches as "b2" (began, two touches), "m1", "e1", "c1".
class TouchLogView : public View {
public:
    using View::View;
    std::string log;
    // None of the four overrides calls the base, so a touch logged here goes no further up the
    // chain.
    void touchesBegan(const TouchList& t, const Event&) override {
        log += "b" + std::to_string(t.size());
    }
    void touchesMoved(const TouchList& t, const Event&) override {
        log += "m" + std::to_string(t.size());
    }
    void touchesEnded(const TouchList& t, const Event&) override {
        log += "e" + std::to_string(t.size());
    }
    void touchesCancelled(const TouchList& t, const Event&) override {
        log += "c" + std::to_string(t.size());
    }
};

// A minimal text input that can hold first responder. Tests set its key commands and its refusal
// to resign, then read back the text typed and the commands performed.
class Field : public View {
public:
    using View::View;
    std::string text;
    // While true, another view cannot take over and only a forced end of editing gets through.
    bool refuseResign = false;
    std::vector<KeyCommand> commands;
    std::string performed;
    bool canBecomeFirstResponder() const override { return true; }
    bool canResignFirstResponder() const override { return !refuseResign; }
    bool isTextInput() const override { return true; }
    bool hasText() const override { return !text.empty(); }
    void insertText(const std::string& t) override { text += t; }
    void deleteBackward() override {
        // Takes off one byte, not one character, so tests that delete should type ASCII.
        if (!text.empty())
            text.pop_back();
    }
    std::vector<KeyCommand> keyCommands() const override { return commands; }
    bool performKeyCommand(const KeyCommand& command) override {
        // Each action ends in ";", so two commands in a row stay apart in the string.
        performed += command.action + ";";
        return true;
    }
};

class ResponderTest : public ::testing::Test {
protected:
    // Declared before the driver, which is built from it; members are initialised in this order.
    std::shared_ptr<Window> window = Window::makeWindow(Size{320, 480});
    TestDriver driver{window};
};

TEST_F(ResponderTest, TouchesGoToTheHitViewAndUnhandledOnesUpTheChain) {
    auto parent = std::make_shared<TouchLogView>(Rect{0, 0, 200, 200});
    auto plain = View::make(Rect{0, 0, 50, 50}); // passes touches on
    auto child = std::make_shared<TouchLogView>(Rect{100, 100, 50, 50});
    window->addSubview(parent);
    parent->addSubview(plain);
    parent->addSubview(child);
    uint64_t f = driver.touchDown(Point{110, 110});
    driver.touchMove(f, Point{300, 300}); // stays with its view outside it
    driver.touchUp(f);
    EXPECT_EQ(child->log, "b1m1e1");
    EXPECT_EQ(parent->log, "");
    // The point lies in both plain and parent. Plain is on top and is hit first, but does not
    // handle the touch, so parent logs it.
    driver.tap(Point{10, 10});
    EXPECT_EQ(parent->log, "b1e1");
    // One finger at a time by default: a second one is not delivered.
    uint64_t first = driver.touchDown(Point{105, 105});
    // This point is inside the child too, so it is the finger limit that keeps the touch out and
    // not a missed hit.
    uint64_t second = driver.touchDown(Point{140, 140});
    driver.touchMove(second, Point{141, 141});
    driver.touchUp(second);
    driver.touchUp(first);
    EXPECT_EQ(child->log, "b1m1e1b1e1");
    // With multiple touch on: two fingers at once; one moves; both lift
    // apart.
    child->log.clear();
    child->setMultipleTouchEnabled(true);
    // Both fingers land in one call, which gives a single "b2" and not two "b1". The later events
    // carry just the finger that changed.
    auto fingers = driver.touchesDown({Point{105, 105}, Point{140, 140}});
    driver.touchMove(fingers[1], Point{141, 141});
    driver.touchUp(fingers[0]);
    driver.touchCancel(fingers[1]);
    EXPECT_EQ(child->log, "b2m1e1c1");
    EXPECT_TRUE(driver.activeFingers().empty());
}

TEST_F(ResponderTest, TapsInARowAreCounted) {
    std::vector<uint64_t> counts;
    struct Counter : View {
        std::vector<uint64_t>* out = nullptr;
        void touchesEnded(const TouchList& t, const Event&) override {
            out->push_back(t.front()->tapCount());
        }
    };
    auto view = std::make_shared<Counter>();
    view->out = &counts;
    view->setFrame(Rect{0, 0, 320, 480});
    window->addSubview(view);
    driver.tap(Point{50, 50}, 3);
    // The pause breaks the row of taps, so the next one counts from 1 again and not as a fourth.
    driver.advance(1);
    driver.tap(Point{50, 50});
    EXPECT_EQ(counts, (std::vector<uint64_t>{1, 2, 3, 1}));
}

TEST_F(ResponderTest, FirstResponderIsKeptByTheWindow) {
    auto a = std::make_shared<Field>(Rect{0, 0, 100, 30});
    auto b = std::make_shared<Field>(Rect{0, 40, 100, 30});
    auto loose = std::make_shared<Field>();
    window->addSubview(a);
    window->addSubview(b);
    // Field is willing to become first responder, so the missing window is what makes this fail.
    EXPECT_FALSE(loose->becomeFirstResponder()); // not in a window
    EXPECT_FALSE(View::make()->becomeFirstResponder());
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_EQ(window->firstResponder(), b.get());
    // A refusal blocks the change from the other side as well: a cannot take over, and b stays in
    // place.
    b->refuseResign = true;
    EXPECT_FALSE(a->becomeFirstResponder());
    EXPECT_EQ(window->firstResponder(), b.get());
    EXPECT_FALSE(window->endEditing(false));
    EXPECT_EQ(window->firstResponder(), b.get());
    // Passing true overrides the refusal that stopped the same call with false.
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_EQ(window->firstResponder(), nullptr);
    // Leaving the window, or going away, ends it.
    b->refuseResign = false;
    EXPECT_TRUE(a->becomeFirstResponder());
    a->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_TRUE(b->becomeFirstResponder());
    b->removeFromSuperview();
    // Drops the test's own reference as well; the window must not go on pointing at a view that is
    // gone.
    b.reset();
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(ResponderTest, ResignActionWithoutTargetReachesTheFirstResponder) {
    auto field = std::make_shared<Field>(Rect{0, 0, 100, 30});
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // With no target the action goes to the first responder. Once that has resigned, the same call
    // finds nobody and returns false.
    EXPECT_TRUE(Application::shared().sendAction("resignFirstResponder", nullptr, nullptr));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(Application::shared().sendAction("resignFirstResponder", nullptr, nullptr));
    EXPECT_FALSE(Application::shared().sendAction("noSuchAction", nullptr, nullptr));
}

TEST_F(ResponderTest, KeyCommandsAlongTheChainThenTypedText) {
    // Sits between the field and the window in the chain, so it gets the commands the field does
    // not declare.
    struct Screen : View {
        std::vector<KeyCommand> keyCommands() const override {
            return {KeyCommand::keyCommandWithInputModifierFlagsAction("t", KeyModifierCommand,
                                                                       "track")};
        }
        std::string performed;
        bool performKeyCommand(const KeyCommand& c) override {
            performed += c.action;
            return true;
        }
    };
    auto screen = std::make_shared<Screen>();
    screen->setFrame(Rect{0, 0, 320, 480});
    auto field = std::make_shared<Field>(Rect{0, 0, 100, 30});
    field->commands = {
        KeyCommand::keyCommandWithInputModifierFlagsAction("s", KeyModifierCommand, "save")};
    window->addSubview(screen);
    screen->addSubview(field);
    EXPECT_TRUE(driver.pressKey("t", KeyModifierCommand)); // no first responder: from the root
    EXPECT_EQ(screen->performed, "track");
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(driver.pressKey("s", KeyModifierCommand));
    // The field only declares "s", so "t" climbs to the screen. The extra AlphaShift flag does not
    // spoil the match.
    EXPECT_TRUE(driver.pressKey("t", KeyModifierCommand | KeyModifierAlphaShift));
    EXPECT_EQ(field->performed, "save;");
    EXPECT_EQ(screen->performed, "tracktrack");
    // Nobody on the chain declares this one. It must not end up as typed text either, which the
    // check for "ab" below would show.
    EXPECT_FALSE(driver.pressKey("x", KeyModifierCommand));
    EXPECT_TRUE(driver.typeText("ab"));
    EXPECT_TRUE(driver.pressKey("c"));
    // Backspace arrives as a key and goes to deleteBackward: "ab", then "c" makes "abc", and this
    // takes it back to "ab".
    EXPECT_TRUE(driver.pressKey("\b"));
    EXPECT_EQ(field->text, "ab");
    field->resignFirstResponder();
    // Without a first responder there is nowhere for text to go, and the driver reports that.
    EXPECT_FALSE(driver.typeText("zz"));
}

TEST_F(ResponderTest, ViewControllerIsTheNextResponderOfItsView) {
    struct Controller : Responder {};
    auto controller = std::make_shared<Controller>();
    auto view = View::make();
    window->addSubview(view);
    EXPECT_EQ(view->nextResponder(), window.get());
    view->setViewController(controller);
    EXPECT_EQ(view->nextResponder(), controller.get());
    controller.reset(); // not retained: a gone controller is skipped
    // With the controller gone the chain closes up, and the view is followed by its superview as
    // before.
    EXPECT_EQ(view->nextResponder(), window.get());
    EXPECT_EQ(window->nextResponder(), &Application::shared());
}

TEST_F(ResponderTest, ApplicationStatesAndKeyboardPostTheirNotifications) {
    std::vector<std::string> names;
    auto& center = NotificationCenter::defaultCenter();
    // Only the address matters: it is the key by which all the observers are removed at the end.
    int owner = 0;
    for (const char* name :
         {Application::willResignActiveNotification, Application::didEnterBackgroundNotification,
          Application::willEnterForegroundNotification, Application::didBecomeActiveNotification,
          Application::keyboardWillShowNotification, Application::keyboardDidShowNotification,
          Application::keyboardWillHideNotification, Application::keyboardDidHideNotification})
        center.addObserver(
            name, nullptr, [&](const Notification& n) { names.push_back(n.name); }, &owner);
    auto& app = Application::shared();
    // One change of state posts two notifications, first the step out of active and then the one
    // into the background; coming back gives two more. This counts on the application being active
    // at the start.
    app.setApplicationState(ApplicationState::Background);
    app.setApplicationState(ApplicationState::Active);
    EXPECT_EQ(names, (std::vector<std::string>{"ApplicationWillResignActiveNotification",
                                               "ApplicationDidEnterBackgroundNotification",
                                               "ApplicationWillEnterForegroundNotification",
                                               "ApplicationDidBecomeActiveNotification"}));
    names.clear();
    app.showKeyboard(Rect{0, 180, 320, 300}, 0.25, AnimationCurve::EaseInOut);
    EXPECT_EQ(names, (std::vector<std::string>{"KeyboardWillShowNotification"}));
    // The "did" notifications wait for the animation to end: 0.3 is past the 0.25 for showing, and
    // later past the 0.2 for hiding.
    driver.advance(0.3);
    app.hideKeyboard(0.2);
    driver.advance(0.3);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "KeyboardWillShowNotification", "KeyboardDidShowNotification",
                         "KeyboardWillHideNotification", "KeyboardDidHideNotification"}));
    // The observers write into names, a local, so they must be gone before it is.
    center.removeObserversOfOwner(&owner);
}

TEST_F(ResponderTest, URLOpenerAndIdleTimer) {
    auto& app = Application::shared();
    std::vector<bool> answers;
    // With no opener set, the URL is answered with false and not left without an answer.
    app.setURLOpener(nullptr);
    app.openURL("https://example.invalid/", [&](bool ok) { answers.push_back(ok); });
    // Searching backwards from 0 can match only at the very start, so this tests for the prefix
    // alone.
    app.setURLOpener([](const std::string& url) { return url.rfind("trps:", 0) == 0; });
    app.openURL("trps://viewat?x", [&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(answers.empty()); // answered from the main queue
    driver.settle();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    // The opener and the idle timer belong to the shared application, so both are set back for the
    // tests that follow.
    app.setURLOpener(nullptr);
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(isScreenKeepAwake());
    app.setIdleTimerDisabled(false);
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

} // namespace
