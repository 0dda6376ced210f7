/*
 * Checks two editable text views that work out their own height and report edits to a delegate. A
 * test puts a view in the fixture's window, sets device and editing mode, then asks for the height
 * at a given width or compares the calls a recorder has gathered. Editing mode comes before first
 * responder status, and that comes before typing through the driver. The device description
 * outlives a single test, so the fixture saves it and puts it back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "platform/Device.h"
#include "support/WindowSurfaceTest.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Lines until the text alone, fitted to the width, is between the phone's
// and the tablet's limits (about 650 points).
std::string noteViewsTextOfHeight(platform::TextView& textView, double width, double low,
                                  double high) {
    // The last text tried stays in the text view, and a caller may rely on that instead of on the
    // returned string.
    std::string text = "line";
    // Gives up after 500 lines without a sign of failure, so the caller has to check the height it
    // got. The gap between low and high must be larger than one line, or a step could jump over
    // it.
    for (int i = 0; i < 500; ++i) {
        textView.setText(text);
        // A height of 1e7 is in effect no limit, so the answer depends on text and width alone.
        double h = textView.sizeThatFits(platform::Size{width, 1e7}).height;
        if (h > low && h < high)
            return text;
        text += "\nline";
    }
    // Reached only when no height fell inside the limits; the returned text is then one line
    // longer than the text in the view.
    return text;
}

class NoteViewsTest : public WindowViewsTest {
protected:
    // Puts the device back before the base class cleans up; otherwise a tablet flag set here would
    // be read as the saved device by the next test.
    void TearDown() override {
        platform::setCurrentDevice(savedDevice);
        WindowViewsTest::TearDown();
    }
    void useDevice(bool tablet) {
        // Starts from the saved device each time, so repeated calls differ in isTablet alone and
        // nothing adds up.
        platform::DeviceDescription device = savedDevice;
        device.isTablet = tablet;
        platform::setCurrentDevice(device);
    }
    // Read while the fixture is being built, so it holds the device as it was before the test body
    // could change it.
    platform::DeviceDescription savedDevice = platform::currentDevice();
};

// Serves both views: matching callbacks write the same word, so expected sequences read alike
// whichever view is tested. The order of the entries is the order of the calls.
struct NoteViewsRecorder : TRNoteViewDelegate, TRTextContentCellContentViewDelegate {
    std::vector<std::string> calls;
    void noteViewDidBeginEditing(TRNoteView&) override { calls.push_back("begin"); }
    void noteViewDidChange(TRNoteView&) override { calls.push_back("change"); }
    void noteViewDidEndEditing(TRNoteView&) override { calls.push_back("end"); }
    void textContentCellContentViewDidBeginEditing(TRTextContentCellContentView&) override {
        calls.push_back("begin");
    }
    void textContentCellContentViewDidChange(TRTextContentCellContentView&) override {
        calls.push_back("change");
    }
    void textContentCellContentViewDidEndEditing(TRTextContentCellContentView&) override {
        calls.push_back("end");
    }
    void
    textContentCellContentViewDidChangeHeightWhileEditing(TRTextContentCellContentView&) override {
        calls.push_back("height");
    }
};

} // namespace

// A long note: a scrolling box of 200 points on a phone, 400 while editing,
// the whole note on a tablet; both views by one rule.
TEST_F(NoteViewsTest, LongNoteHeightsByDeviceAndEditing) {
    struct Case {
        bool tablet;
        bool editing;
        bool whole; // the note's own height, else the box
        double box;
        bool scrolls;
    };
    // Both tablet rows leave the box at 0, because the whole flag makes the test use the measured
    // height.
    const std::vector<Case> cases = {
        {false, false, false, 200, true},
        {false, true, false, 400, true},
        {true, false, true, 0, false},
        {true, true, true, 0, false},
    };
    auto note = std::make_shared<TRNoteView>(platform::Rect{0, 0, 320, 100});
    window->addSubview(note);
    // The view keeps 20 points of its width from the text; the heights below carry 20 points as
    // well.
    const double inner = 320 - 20;
    // Called for the text it leaves in the view. Heights from 620 to 680 lie above the editing
    // limit of 400, so both phone cases must be cut to the box.
    noteViewsTextOfHeight(*note->textView(), inner, 620, 680);
    const double own = note->textView()->sizeThatFits(platform::Size{inner, 1e7}).height;
    ASSERT_GT(own, 600);
    ASSERT_LT(own, 700);
    for (const Case& c : cases) {
        useDevice(c.tablet);
        note->setEditingAnimated(c.editing, false);
        // On a phone this gives 200 + 20 = 220 when reading and 400 + 20 = 420 when editing; on a
        // tablet it is own + 20.
        double expected = (c.whole ? own : c.box) + 20;
        EXPECT_EQ(note->bestHeightThatFitsWidth(320), expected)
            << "tablet " << c.tablet << " editing " << c.editing;
        EXPECT_EQ(note->textView()->isScrollEnabled(), c.scrolls);
    }

    // The text content view measures the same way, and keeps the height.
    useDevice(false);
    auto content = std::make_shared<TRTextContentCellContentView>(platform::Rect{0, 0, 320, 100});
    window->addSubview(content);
    // The note still holds the long text, so both views measure the same string; only the margin
    // differs, 12 here against 20.
    content->setNormalText(note->text());
    // Setting the text leaves the kept height at 0; it is asking for the best height that fills
    // it.
    EXPECT_EQ(content->lastHeight(), 0);
    EXPECT_EQ(content->bestHeightThatFitsWidth(320), 200 + 12);
    EXPECT_EQ(content->lastHeight(), 212);

    // Shrinking below the limit turns scrolling off again.
    note->setText("short");
    // The note is still in editing mode from the last table row, so the limit that applies here is
    // the phone's 400.
    EXPECT_LT(note->bestHeightThatFitsWidth(320), 100);
    EXPECT_FALSE(note->textView()->isScrollEnabled());
}

TEST_F(NoteViewsTest, EditingCarriesTheKeyBarAndReportsToTheDelegate) {
    auto note = std::make_shared<TRNoteView>(platform::Rect{0, 0, 320, 200});
    window->addSubview(note);
    auto recorder = std::make_shared<NoteViewsRecorder>();
    note->setDelegate(recorder);
    note->setEditingAnimated(true, false);
    EXPECT_TRUE(note->isEditing());
    // The key bar must be there before the text view takes focus, since it belongs to editing mode
    // and not to the focus.
    ASSERT_NE(note->textView()->inputAccessoryView(), nullptr);
    ASSERT_TRUE(note->textView()->becomeFirstResponder());
    driver->typeText("a");
    note->textView()->resignFirstResponder();
    // There is one begin in all, so switching the mode and taking focus do not each report it.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin", "change", "end"}));
    EXPECT_EQ(note->text(), "a");
    note->setEditingAnimated(false, false);
    EXPECT_FALSE(note->isEditing());
    EXPECT_EQ(note->textView()->inputAccessoryView(), nullptr);
}

// A keystroke that keeps the height tells only of the change; one that
// opens a line tells of the height too.
TEST_F(NoteViewsTest, ExpressionKeystrokesReportHeightChangesApart) {
    auto content = std::make_shared<TRTextContentCellContentView>(platform::Rect{0, 0, 320, 80});
    window->addSubview(content);
    auto recorder = std::make_shared<NoteViewsRecorder>();
    content->setDelegate(recorder);
    content->setExpression("[a] == 1");
    content->setEditingAnimated(true, false);
    // Fills the kept height for the single line, so the keystrokes below have a height to differ
    // from.
    content->bestHeightThatFitsWidth(320);
    ASSERT_TRUE(content->textView()->becomeFirstResponder());
    // The expression has 8 characters, so 8 is the position after its last one.
    content->textView()->setSelectedRange(platform::TextRange{8, 8});
    // Drops what taking focus reported, so that the lists below hold the keystrokes alone.
    recorder->calls.clear();

    driver->typeText("0");
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"change"}));
    recorder->calls.clear();
    driver->typeText("\n");
    // The order counts: the change is told first, then the new height.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"change", "height"}));
    content->textView()->resignFirstResponder();
}

// While it compiles the text is coloured at 14 points; once it stops
// compiling it is plain, in the editor font and the value colour.
TEST_F(NoteViewsTest, ExpressionThatStopsCompilingTurnsPlain) {
    auto& scheme = TRUIResourceManager::currentScheme();
    auto content = std::make_shared<TRTextContentCellContentView>(platform::Rect{0, 0, 320, 80});
    window->addSubview(content);
    content->setEditingAnimated(true, false);
    content->setExpression("[a] == 1");
    // An attributed text is how the test knows that the expression was coloured; a plain text has
    // none.
    ASSERT_TRUE(content->textView()->attributedText().has_value());
    EXPECT_EQ(content->text(), "[a] == 1");

    ASSERT_TRUE(content->textView()->becomeFirstResponder());
    content->textView()->setSelectedRange(platform::TextRange{8, 8});
    // The closing bracket has no partner, so "[a] == 1)" no longer compiles, though the typed text
    // must stay as it is.
    driver->typeText(")");
    EXPECT_EQ(content->text(), "[a] == 1)");
    EXPECT_FALSE(content->textView()->attributedText().has_value());
    EXPECT_EQ(content->textView()->font(), scheme.cellEditorFont());
    EXPECT_EQ(content->textView()->textColor(), scheme.cellValueTitleColor());
    // Still growing by the same rule.
    EXPECT_EQ(content->lastHeight(),
              content->textView()->sizeThatFits(platform::Size{304, 1e7}).height + 12);
    content->textView()->resignFirstResponder();
}
