/*
 * Plays touch sequences against buttons, switches, sliders and page controls and checks the events
 * they report, the state they end in and the frames they lay out. A test builds a control, puts it
 * in the fixture's window if touches or the tree dump are involved, hooks an EventLog to it, and
 * then acts through the driver or calls the control's setters. The log turns event bits into short
 * names, so a whole sequence can be compared as one list. The control has to be in the window
 * before the first touch and the log attached before the events it should see. Text is measured
 * with fixed metrics, which keeps the expected label sizes independent of installed fonts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Text.h"
#include "ui/Button.h"
#include "ui/PageControl.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "support/WindowSurfaceTest.h"

using namespace platform;

namespace {

// The names of the events a control reported, in order.
struct EventLog {
    std::vector<std::string> names;
    // The log's own address serves as the target and is captured by the actions, so a log must
    // stay where it is, uncopied, for as long as the control can still send events.
    void attach(Control& control) {
        // One action is registered per bit, so a name in the list stands for exactly one kind of
        // event. A kind missing from this table would go unnoticed by the tests.
        static const std::pair<uint64_t, const char*> kinds[] = {
            {ControlEventTouchDown, "down"},           {ControlEventTouchDragInside, "dragIn"},
            {ControlEventTouchDragOutside, "dragOut"}, {ControlEventTouchDragEnter, "enter"},
            {ControlEventTouchDragExit, "exit"},       {ControlEventTouchUpInside, "upIn"},
            {ControlEventTouchUpOutside, "upOut"},     {ControlEventTouchCancel, "cancel"},
            {ControlEventValueChanged, "value"},
        };
        for (const auto& [bit, name] : kinds) {
            // A structured binding cannot be captured by a lambda before C++20, so the name is
            // copied into an ordinary variable, and the action keeps its own string.
            std::string n = name;
            control.addTargetActionForControlEvents(
                this, [this, n](Control&, const Event*) { names.push_back(n); }, bit);
        }
    }
    size_t count(const std::string& n) const {
        return size_t(std::count(names.begin(), names.end(), n));
    }
};

class ControlTest : public WindowViewsTest {
protected:
    void SetUp() override {
        // The fixed measurer goes in before the base fixture sets up, so that text measured during
        // that set-up already uses it.
        setTextMeasurerForTesting(std::make_shared<FixedMetricTextMeasurer>());
        WindowViewsTest::SetUp();
    }
};

TEST_F(ControlTest, TouchSequencesReportTheirEvents) {
    // Button at (100, 100, 100, 50).
    struct Case {
        const char* name;
        // A path needs at least two points. The last one only records where the finger lifts and
        // is not sent to the driver, so it has to equal the point before it.
        std::vector<Point> path; // down, moves..., up at the last
        std::vector<std::string> events;
    } cases[] = {
        {"tap", {{150, 125}, {150, 125}}, {"down", "upIn"}},
        {"move inside", {{150, 125}, {160, 130}, {160, 130}}, {"down", "dragIn", "upIn"}},
        {"dragged out and lifted",
         {{150, 125}, {300, 300}, {300, 300}},
         {"down", "dragOut", "exit", "upOut"}},
        {"out and back in",
         {{150, 125}, {300, 300}, {150, 125}, {150, 125}},
         {"down", "dragOut", "exit", "dragIn", "enter", "upIn"}},
    };
    for (const auto& c : cases) {
        // A new button per case keeps actions and highlight of one sequence out of the next.
        auto button = Button::buttonWithType(ButtonType::System);
        button->setFrame(Rect{100, 100, 100, 50});
        window->addSubview(button);
        EventLog log;
        log.attach(*button);
        uint64_t f = driver->touchDown(c.path.front());
        // Sends the points strictly between first and last. With two points the loop does not run;
        // with the four of "out and back in" it sends indices 1 and 2. Writing i + 1 < size avoids
        // subtracting from an unsigned size.
        for (size_t i = 1; i + 1 < c.path.size(); ++i)
            driver->touchMove(f, c.path[i]);
        // The lift takes no point, so it happens where the finger was last put. That decides
        // between "upIn" and "upOut".
        driver->touchUp(f);
        EXPECT_EQ(log.names, c.events) << c.name;
        // Holds for lifts inside and outside alike: no sequence may leave the button looking
        // pressed.
        EXPECT_FALSE(button->isHighlighted()) << c.name;
        button->removeFromSuperview();
    }
}

// Follows one finger out of the button and back. Highlight goes with the finger's position, while
// tracking lasts from touch-down until the touch ends or is cancelled.
TEST_F(ControlTest, HighlightedOnlyWhileTrackingInside) {
    auto button = std::make_shared<Button>(Rect{100, 100, 100, 50});
    window->addSubview(button);
    EXPECT_FALSE(button->isHighlighted());
    uint64_t f = driver->touchDown(Point{150, 125});
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_TRUE(button->isTracking());
    // The state is a set of bits, and comparing for equality also shows that no other bit is on.
    EXPECT_EQ(button->state(), uint64_t(ControlStateHighlighted));
    driver->touchMove(f, Point{300, 300});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isTouchInside());
    // (110, 110) is back within x 100 to 200 and y 100 to 150, so the highlight returns without a
    // new touch-down.
    driver->touchMove(f, Point{110, 110});
    EXPECT_TRUE(button->isHighlighted());
    // The finger is inside at this moment, so it is the cancel itself that clears the highlight,
    // not a move outwards.
    driver->touchCancel(f);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isTracking());
}

TEST_F(ControlTest, ADisabledControlGetsNothingAndTheViewBeneathDoes) {
    // Counts the touches that reach it and passes nothing on, which makes the count a record of
    // where hit testing ended.
    struct Beneath : View {
        using View::View;
        int began = 0;
        void touchesBegan(const TouchList&, const Event&) override { ++began; }
    };
    auto beneath = std::make_shared<Beneath>(Rect{0, 0, 390, 844});
    window->addSubview(beneath);
    auto button = std::make_shared<Button>(Rect{100, 100, 100, 50});
    // The button is a child of the counting view, so a touch that the button declines falls to its
    // superview at the same point.
    beneath->addSubview(button);
    EventLog log;
    log.attach(*button);
    button->setEnabled(false);
    EXPECT_EQ(button->state(), uint64_t(ControlStateDisabled));
    driver->tap(Point{150, 125});
    EXPECT_TRUE(log.names.empty());
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(beneath->began, 1);
    button->setEnabled(true);
    driver->tap(Point{150, 125});
    EXPECT_EQ(log.count("upIn"), 1u);
    // Still 1: once enabled again, the button takes the second tap and the view beneath sees
    // nothing of it.
    EXPECT_EQ(beneath->began, 1);
}

// Registration is per target and event bit: removing one bit of a target leaves its other bits in
// place, and a null target stands for all targets.
TEST_F(ControlTest, TargetsAreRemovedByTargetAndEvents) {
    auto button = std::make_shared<Button>(Rect{0, 0, 100, 50});
    int a = 0, b = 0;
    // Only the addresses of these two matter; they are the identities by which actions are later
    // removed.
    int ownerA = 0, ownerB = 0;
    button->addTargetActionForControlEvents(
        &ownerA, [&](Control&, const Event*) { ++a; },
        ControlEventTouchUpInside | ControlEventValueChanged);
    button->addTargetActionForControlEvents(
        &ownerB, [&](Control&, const Event*) { ++b; }, ControlEventTouchUpInside);
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    button->removeTargetActionForControlEvents(&ownerA, ControlEventTouchUpInside);
    // Owner A now listens to the value change alone and owner B to the touch-up, so this send
    // raises both counters from 1 to 2.
    button->sendActionsForControlEvents(ControlEventTouchUpInside | ControlEventValueChanged);
    button->removeTargetActionForControlEvents(nullptr, ControlEventAllEvents);
    button->sendActionsForControlEvents(ControlEventAllEvents);
    // The counts stay at 2 because the last send, although it names all events, comes after
    // everything was removed.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(button->allControlEvents(), 0u);
}

TEST_F(ControlTest, ASwitchReportsOncePerToggle) {
    // The size is given as zero on purpose: the switch keeps the origin and brings its own 51 x
    // 31, which the frame check below confirms.
    auto toggle = std::make_shared<Switch>(Rect{100, 100, 0, 0});
    window->addSubview(toggle);
    EXPECT_EQ(toggle->frame(), (Rect{100, 100, 51, 31}));
    EventLog log;
    log.attach(*toggle);
    // The switch covers x 100 to 151 and y 100 to 131, so this point is near its middle.
    driver->tap(Point{125, 115});
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(log.count("value"), 1u);
    driver->tap(Point{125, 115});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(log.count("value"), 2u);
    // Set in code: no report.
    toggle->setOnAnimated(true, true);
    EXPECT_EQ(log.count("value"), 2u);
    // Dragged towards the side it is on already: nothing; to the other: once.
    driver->drag(Point{110, 115}, Point{145, 115});
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(log.count("value"), 2u);
    // The drag runs 40 points left, towards the off side, and gives one report for the whole
    // gesture however many moves it consists of.
    driver->drag(Point{145, 115}, Point{105, 115});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(log.count("value"), 3u);
    // A tap lifted outside does not flip it.
    uint64_t f = driver->touchDown(Point{125, 115});
    // The finger leaves downwards with its x unchanged, so there is no sideways drag that could
    // set the switch either way.
    driver->touchMove(f, Point{125, 300});
    driver->touchUp(f);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(log.count("value"), 3u);
}

// The thumb centre has 200 points of travel for values 0 to 100, so 2 points are one unit. The
// drag from x 34 to 134 covers 100 points and gives 50.
TEST_F(ControlTest, ASliderFollowsItsThumb) {
    auto slider = std::make_shared<Slider>(Rect{20, 100, 228, 31});
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    window->addSubview(slider);
    EventLog log;
    log.attach(*slider);
    // The track runs from x 34 to 234 in the window (thumb centre).
    driver->drag(Point{34, 115}, Point{134, 115}, 4);
    EXPECT_DOUBLE_EQ(slider->value(), 50);
    // A continuous slider reports at each of the four moves and adds nothing at the lift.
    EXPECT_EQ(log.count("value"), 4u);
    // Away from the thumb nothing moves.
    driver->drag(Point{220, 115}, Point{240, 115}, 2);
    EXPECT_DOUBLE_EQ(slider->value(), 50);
    EXPECT_EQ(log.count("value"), 4u);
    // Not continuous: one report when the finger lifts.
    slider->setContinuous(false);
    // The finger goes far past the right end of the track at 234, and the value stops at the
    // maximum.
    driver->drag(Point{134, 115}, Point{500, 115}, 5);
    EXPECT_DOUBLE_EQ(slider->value(), 100);
    EXPECT_EQ(log.count("value"), 5u);
    // Setting in code clamps to the range as well, -5 becoming 0, but sends no event.
    slider->setValue(-5);
    EXPECT_DOUBLE_EQ(slider->value(), 0);
    EXPECT_EQ(log.count("value"), 5u);
}

// The control is 390 wide, so its middle is at x 195: a tap at 300 steps forward and one at 50
// steps back.
TEST_F(ControlTest, APageControlStepsByHalves) {
    auto dots = std::make_shared<PageControl>(Rect{0, 700, 390, 37});
    dots->setNumberOfPages(3);
    window->addSubview(dots);
    EventLog log;
    log.attach(*dots);
    driver->tap(Point{300, 718});
    driver->tap(Point{300, 718});
    driver->tap(Point{300, 718});
    EXPECT_EQ(dots->currentPage(), 2);
    // Three taps take the page from 0 to 1 to 2 and then leave it there. A report goes with a
    // change of page, not with a tap.
    EXPECT_EQ(log.count("value"), 2u) << "no report at the last page";
    driver->tap(Point{50, 718});
    EXPECT_EQ(dots->currentPage(), 1);
    EXPECT_EQ(log.count("value"), 3u);
    // The current page was 1, which no longer exists with a single page, so it is pulled back to
    // 0.
    dots->setNumberOfPages(1);
    EXPECT_EQ(dots->currentPage(), 0);
    EXPECT_EQ(PageControl::sizeForNumberOfPages(3).width, 2 * 16 + 7.0);
}

// Checks how a title is chosen when several state flags are on or when the current state has none
// of its own.
TEST_F(ControlTest, ButtonValuesFallBackToTheNormalState) {
    auto button = std::make_shared<Button>(Rect{0, 0, 100, 40});
    button->setTitleForState("Go", ControlStateNormal);
    button->setTitleForState("Going", ControlStateHighlighted);
    button->setTitleForState("Chosen", ControlStateSelected);
    button->setTitleColorForState(Color{1, 0, 0, 1}, ControlStateNormal);
    struct Case {
        // With highlighted and selected both on, the selected title wins over the highlighted one.
        // Disabled has no title here, so it gets the normal "Go".
        bool highlighted, selected, enabled;
        const char* title;
    } cases[] = {
        {false, false, true, "Go"},   {true, false, true, "Going"}, {false, true, true, "Chosen"},
        {true, true, true, "Chosen"}, {false, false, false, "Go"},
    };
    for (const auto& c : cases) {
        button->setHighlighted(c.highlighted);
        button->setSelected(c.selected);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->currentTitle().value_or(""), c.title);
        EXPECT_EQ(button->titleLabel()->text(), c.title);
        // The colour was set for the normal state alone, so all five cases have to fall back to
        // it.
        EXPECT_EQ(button->currentTitleColor(), (Color{1, 0, 0, 1}));
    }
    // The highlighted and selected titles remain set. They must not stand in for the normal one
    // when it is taken away.
    button->setTitleForState(std::nullopt, ControlStateNormal);
    // The last case left the button disabled, so the flags are put back before the plain normal
    // state is checked.
    button->setHighlighted(false);
    button->setSelected(false);
    button->setEnabled(true);
    EXPECT_FALSE(button->currentTitle());
    EXPECT_TRUE(button->titleLabel()->isHidden());
}

// The insets leave x 10 to 190, and image plus title take 20 + 30 = 50 of those 180 points.
// Centred, they start at 10 + 130 / 2 = 75; right-aligned, at 190 - 50 = 140. Vertically each is
// centred in 60 points by itself: the image at 20, the title at 24.
TEST_F(ControlTest, ButtonPlacesImageAndTitleByAlignmentAndInsets) {
    // Title "Hello" at 10 points: 30 x 12 with the fixed metrics; image 20 x 20.
    auto image = std::make_shared<KSImage>(40, 40, std::vector<uint8_t>(40 * 40 * 4, 255), 2.0);
    auto button = std::make_shared<Button>(Rect{0, 0, 200, 60});
    button->titleLabel()->setFont(Font::systemFont(10));
    button->setTitleForState("Hello", ControlStateNormal);
    button->setImageForState(image, ControlStateNormal);
    button->setContentEdgeInsets(EdgeInsets{5, 10, 5, 10});
    struct Case {
        ControlContentHorizontalAlignment align;
        // The pair 8 and -8 moves the title right from 30 to 38 without changing its width, and
        // the image stays at 10.
        EdgeInsets titleInsets;
        Rect image, title;
    } cases[] = {
        {ControlContentHorizontalAlignment::Center, {}, {75, 20, 20, 20}, {95, 24, 30, 12}},
        {ControlContentHorizontalAlignment::Left, {}, {10, 20, 20, 20}, {30, 24, 30, 12}},
        {ControlContentHorizontalAlignment::Right, {}, {140, 20, 20, 20}, {160, 24, 30, 12}},
        {ControlContentHorizontalAlignment::Left,
         {0, 8, 0, -8},
         {10, 20, 20, 20},
         {38, 24, 30, 12}},
    };
    for (const auto& c : cases) {
        button->setContentHorizontalAlignment(c.align);
        button->setTitleEdgeInsets(c.titleInsets);
        // This button is in no window, so the layout is asked for here, before the subview frames
        // are read.
        button->layoutIfNeeded();
        EXPECT_EQ(button->imageView()->frame(), c.image) << int(c.align);
        EXPECT_EQ(button->titleLabel()->frame(), c.title) << int(c.align);
    }
    // Width is 50 of content plus 20 of insets; height is the taller part, the 20-point image,
    // plus 10. The title insets left over from the last case do not count.
    EXPECT_EQ(button->sizeThatFits(Size{}), (Size{70, 30}));
}

TEST_F(ControlTest, TheTreeDumpShowsTitlesAndValues) {
    auto button = std::make_shared<Button>(Rect{10, 20, 100, 40});
    button->setTitleForState("Save", ControlStateNormal);
    button->setTag(7);
    auto toggle = std::make_shared<Switch>(Rect{10, 80, 0, 0});
    window->addSubview(button);
    window->addSubview(toggle);
    // The whole dump is kept in a variable so that a failed search can print it. Searching for
    // parts leaves the rest of the tree free to change.
    std::string dump = driver->dumpTree();
    EXPECT_NE(dump.find("Button (10, 20, 100, 40) tag=7 text=\"Save\""), std::string::npos) << dump;
    // The size in this line is the switch's own, not the zero size it was made with, and its value
    // appears as text.
    EXPECT_NE(dump.find("Switch (10, 80, 51, 31) text=\"off\""), std::string::npos) << dump;
}

} // namespace
