/*
 * Exercises a switch cell and a text field cell through driver taps and keys, control events sent
 * by hand, and setters called in code. Results are read back from recording delegates, captured
 * counters and view frames. A cell is laid out before its frames are read, since the positions
 * under test are set by layout. The main run loop is drained before a switch delegate's report is
 * expected, because that report comes after the event that caused it; the text field delegate's
 * events are compared without draining.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/cells/TRTextFieldCell.h"

using platform::Rect;
using platform::Size;

namespace {

class InputCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(Size{320, 480}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
    }
    // Draining first runs any delegate report still queued, so that it cannot run during the next
    // test.
    void TearDown() override {
        platform::RunLoop::drainMain();
        driver.reset();
    }

    // Lays the cell out at once so that frames can be read right after the call. Cells are not
    // removed again, so a second one shown in the same test lies over the first at the same
    // origin.
    void show(const std::shared_ptr<platform::View>& cell, Size size = Size{320, 44}) {
        cell->setFrame(Rect{0, 0, size.width, size.height});
        window->addSubview(cell);
        cell->layoutIfNeeded();
    }
    // Taps the centre of the view in window coordinates, which the null target view stands for. A
    // view at {200, 8, 50, 28} in the window is tapped at (225, 22), so it must already be in the
    // window and laid out.
    void tapView(platform::View& view) {
        Rect f = view.convertRectToView(view.bounds(), nullptr);
        driver->tap(platform::Point{f.x + f.width / 2, f.y + f.height / 2});
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

// Records each report with the switch state the delegate reads then.
struct SwitchDelegate : TRSwitchCellDelegate {
    void switchCellDidChange(TRSwitchCell& cell) override { states.push_back(cell.isOn()); }
    std::vector<bool> states;
};

// Keeps all four kinds of callback in one list, so a test can compare their order as well as their
// number. A change entry carries the field's text as it is at the moment of the call.
struct FieldDelegate : TRTextFieldCellDelegate {
    void textFieldCellDidChangeText(TRTextFieldCell& cell) override {
        events.push_back("change:" + cell.textField().text());
    }
    void textFieldCellDidBeginEditing(TRTextFieldCell&) override { events.push_back("begin"); }
    void textFieldCellDidEndEditing(TRTextFieldCell&) override { events.push_back("end"); }
    void textFieldCellDidClickButton(TRTextFieldCell&) override { events.push_back("button"); }
    std::vector<std::string> events;
};

} // namespace

// The block runs inside the event and sees the proposed state, true; its veto then turns the
// switch off again. The delegate's report waits for the run loop, by which time the state reads
// false.
TEST_F(InputCellsTest, VetoingBlockFlipsTheSwitchBackAndTheDelegateHearsLater) {
    std::vector<bool> blockStates;
    auto cell = TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
        "Auto save", std::string("every minute"), false, [&](TRSwitchCell&, bool on, bool* veto) {
            blockStates.push_back(on);
            *veto = true;
        });
    auto delegate = std::make_shared<SwitchDelegate>();
    cell->setDelegate(delegate);
    show(cell);
    // The switch's own event, as a finger's value change sends it.
    cell->theSwitch().setOn(true);
    cell->theSwitch().sendActionsForControlEvents(platform::ControlEventValueChanged);
    EXPECT_EQ(blockStates, std::vector<bool>{true});
    EXPECT_FALSE(cell->isOn()) << "the veto puts the switch back";
    EXPECT_TRUE(delegate->states.empty()) << "told only after the current event";
    platform::RunLoop::drainMain();
    EXPECT_EQ(delegate->states, std::vector<bool>{false}) << "and reads the old state";

    // A real tap: the same outcome.
    delegate->states.clear();
    // The first veto left the switch off, so this tap proposes true once more and the block's list
    // grows to two entries.
    tapView(cell->theSwitch());
    platform::RunLoop::drainMain();
    EXPECT_EQ(blockStates, (std::vector<bool>{true, true}));
    EXPECT_FALSE(cell->isOn());
    EXPECT_EQ(delegate->states, std::vector<bool>{false});
}

// The cases run in order on one cell that starts off, and go on, off, on, off. Each one really
// changes the state, so a silent result cannot be put down to nothing having changed.
TEST_F(InputCellsTest, WhoHearsOfStateSetInCode) {
    int blockCalls = 0;
    auto cell = TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
        "Grid", std::nullopt, false, [&](TRSwitchCell&, bool, bool*) { ++blockCalls; });
    auto delegate = std::make_shared<SwitchDelegate>();
    cell->setDelegate(delegate);
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<bool> delegateStates;
        int blockCalls;
    } cases[] = {
        {"setOn", [&] { cell->setOn(true); }, {}, 0},
        {"setOnAnimated", [&] { cell->setOnAnimated(false, true); }, {}, 0},
        {"tell NO", [&] { cell->setOnAnimatedTellDelegate(true, false, false); }, {}, 0},
        {"tell YES", [&] { cell->setOnAnimatedTellDelegate(false, false, true); }, {false}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->states.clear();
        // The block captured this counter by reference, so the reset gives a count for the single
        // case.
        blockCalls = 0;
        c.act();
        platform::RunLoop::drainMain();
        EXPECT_EQ(delegate->states, c.delegateStates);
        EXPECT_EQ(blockCalls, c.blockCalls);
    }
    // Without a delegate, telling reaches nobody, not even the block.
    cell->setDelegate(nullptr);
    blockCalls = 0;
    // The last case left the switch off, so reading on afterwards shows that the state is set even
    // when nobody is told.
    cell->setOnAnimatedTellDelegate(true, false, true);
    EXPECT_EQ(blockCalls, 0);
    EXPECT_TRUE(cell->isOn());
}

// Outside editing the cell shows the on or off text and hides the switch; while editing it blanks
// the text and shows the switch. Both end at the same right edge.
TEST_F(InputCellsTest, AutoEditingStatusShowsTextOrSwitch) {
    auto cell = TRSwitchCell::cellWithTitleIsOnAutoEditingStatusWithOnTextAndOffTextDelegate(
        "Sharing", false, "Shared", "Private", nullptr);
    show(cell);
    EXPECT_EQ(cell->detailTextLabel()->text(), "Private");
    EXPECT_TRUE(cell->theSwitch().isHidden());
    Rect d = cell->detailTextLabel()->frame();
    platform::View* content = cell->contentView();
    // The right edge is the content width less the right margin: a width of 320 with a margin of
    // 15 would give 305.
    double r = content->bounds().width - content->layoutMargins().right;
    EXPECT_DOUBLE_EQ(d.x + d.width, r);

    cell->setEditing(true);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->detailTextLabel()->text(), "");
    EXPECT_FALSE(cell->theSwitch().isHidden());
    Rect s = cell->theSwitch().frame();
    EXPECT_DOUBLE_EQ(s.x + s.width, content->bounds().width - content->layoutMargins().right);

    // The new state must be kept while the text is blank, so that leaving editing shows \"Shared\"
    // and not the earlier \"Private\".
    cell->setOn(true);
    EXPECT_EQ(cell->detailTextLabel()->text(), "") << "blank while editing";
    cell->setEditing(false);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->detailTextLabel()->text(), "Shared");
    EXPECT_TRUE(cell->theSwitch().isHidden());
}

// The type picks the picture and the switch state picks its variant, with the _hl image standing
// for off. Type 2 still makes an image view, only without an image, and it is placed like the
// others.
TEST_F(InputCellsTest, AccessoryImageFollowsTheSwitchAndSitsLeftOfIt) {
    auto cell = TRSwitchCell::cellWithTitleSubtitleIsOnDelegate("Track", std::string("GPS"), false,
                                                                nullptr);
    struct Case {
        int32_t type;
        bool on;
        const char* image; // nullptr: an empty image view
    } cases[] = {
        {3, false, "accessary_edit_hl"},
        {3, true, "accessary_edit"},
        {1, false, "accessary_indicator_hl"},
        {1, true, "accessary_indicator"},
        {2, true, nullptr},
    };
    show(cell);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image ? c.image : "empty");
        cell->setAccessoryViewType(c.type);
        cell->setOn(c.on);
        // The image depends on both type and state, so the update follows both setters.
        cell->updateAccessoryView();
        cell->layoutIfNeeded();
        auto view = cell->accessoryImageView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->image(), c.image ? KSImageNamed(c.image) : nullptr);
        Rect a = view->frame();
        EXPECT_EQ(a.width, 18);
        EXPECT_EQ(a.height, 36);
        // Gaps of 4 are kept on both sides. With a switch starting at 250, the image spans 228 to
        // 246 and the title must end by 224.
        EXPECT_DOUBLE_EQ(a.x + a.width, cell->theSwitch().frame().x - 4);
        Rect title = cell->textLabel()->frame();
        EXPECT_LE(title.x + title.width, a.x - 4);
    }
    // Type 0 takes the image view away, unlike type 2, which keeps an empty one.
    cell->setAccessoryViewType(0);
    cell->updateAccessoryView();
    EXPECT_EQ(cell->accessoryImageView(), nullptr);
}

// Without a title the field starts where the label would; with one it starts 10 after the title's
// end. In both cases it stops 10 short of the content's right edge.
TEST_F(InputCellsTest, TextFieldPlacement) {
    auto untitled = TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        "", "Name", platform::TextFieldViewMode::WhileEditing, platform::KeyboardType::Default,
        nullptr);
    show(untitled);
    Rect field = untitled->textField().frame();
    double W = untitled->contentView()->bounds().width;
    EXPECT_EQ(field.x, untitled->textLabel()->frame().x);
    EXPECT_GT(field.x, 0) << "the platform's text inset";
    EXPECT_DOUBLE_EQ(field.x + field.width, W - 10);
    EXPECT_EQ(untitled->textField().borderStyle(), platform::TextBorderStyle::None);
    EXPECT_EQ(untitled->textField().returnKeyType(), platform::ReturnKeyType::Done);
    EXPECT_EQ(untitled->textField().placeholder(), "Name");

    auto titled = TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        "x", "", platform::TextFieldViewMode::Never, platform::KeyboardType::Default, nullptr);
    titled->textLabel()->setText("Title");
    show(titled);
    Rect t = titled->textLabel()->frame();
    Rect f = titled->textField().frame();
    // A title from 15 to 55 would put the field at 65. W comes from the untitled cell and holds
    // here because both cells are shown at the same size.
    EXPECT_DOUBLE_EQ(f.x, t.x + t.width + 10);
    EXPECT_DOUBLE_EQ(f.x + f.width, W - 10);
    EXPECT_LT(t.width, 100) << "the title takes its natural width";
}

TEST_F(InputCellsTest, TextReportsAndTheReturnKey) {
    auto delegate = std::make_shared<FieldDelegate>();
    auto cell = TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        "", "Name", platform::TextFieldViewMode::Never, platform::KeyboardType::Default, delegate);
    show(cell);
    ASSERT_TRUE(cell->becomeFirstResponder());
    EXPECT_TRUE(cell->isFirstResponder());
    EXPECT_FALSE(cell->textField().isReturnKeyEnabled()) << "nothing typed yet";
    driver->pressKey("\n");
    EXPECT_TRUE(cell->isFirstResponder()) << "return is disabled on an empty field";
    cell->endEditing(true);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"begin", "end"}))
        << "ending without a change sends only did-end";

    delegate->events.clear();
    ASSERT_TRUE(cell->becomeFirstResponder());
    driver->typeText("a");
    driver->typeText("b");
    EXPECT_TRUE(cell->textField().isReturnKeyEnabled());
    driver->pressKey("\n");
    EXPECT_FALSE(cell->isFirstResponder()) << "return ends editing";
    // Each typed letter reports the whole text so far. Ending adds no further change entry, since
    // \"ab\" has already been reported.
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"begin", "change:a", "change:ab", "end"}));

    // A change made in code while editing is reported when editing ends.
    delegate->events.clear();
    ASSERT_TRUE(cell->becomeFirstResponder());
    // The field still holds \"ab\" from the round before, so this text differs from what was last
    // reported, and the change is sent just before the end.
    cell->textField().setText("abc");
    cell->resignFirstResponder();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"begin", "change:abc", "end"}));
}

// Setting an image creates the button and setting null removes it, while visibility only attaches
// it to the field or detaches it.
TEST_F(InputCellsTest, FieldButtonShowsAsTheRightView) {
    auto delegate = std::make_shared<FieldDelegate>();
    auto cell = TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        "", "", platform::TextFieldViewMode::Never, platform::KeyboardType::Default, delegate);
    auto image = KSImageNamed("cell_button_detail");
    cell->setButtonImage(image);
    ASSERT_NE(cell->button(), nullptr);
    EXPECT_EQ(cell->textField().rightView(), cell->button());
    // The button is 10 wider than its image and just as high, so a 20 x 20 image would give a 30 x
    // 20 button.
    EXPECT_EQ(cell->button()->frame(), (Rect{0, 0, image->width() + 10, image->height()}));
    cell->button()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"button"});
    cell->setButtonVisible(false);
    EXPECT_EQ(cell->textField().rightView(), nullptr);
    cell->setButtonVisible(true);
    EXPECT_EQ(cell->textField().rightView(), cell->button());
    cell->setButtonImage(nullptr);
    EXPECT_EQ(cell->button(), nullptr);
    EXPECT_EQ(cell->textField().rightView(), nullptr);
}
