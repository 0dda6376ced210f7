/*
 * Checks the one-field and the two-row input views directly, with no view controller around them.
 * Where frames matter, the view is added to a surface and the driver settles, so that layout has
 * run before anything is read. Most expected positions are counted from one value, top, which
 * moves down with the height of the description. Delegate calls go into one ordered list. The
 * passes of a loop share the surface, so each removes its view before the next adds one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "detail/input/TRInputTextPanelView.h"
#include "detail/input/TRInputTwoRowView.h"
#include "support/WindowSurfaceTest.h"

namespace {

// Records the calls; `takesText` answers whether it takes the text changes.
class PanelViewRecorder : public TRInputTextPanelViewDelegate {
public:
    explicit PanelViewRecorder(bool takesText) : takesText_(takesText) {}
    void inputViewDidClickCancel(TRInputTextPanelView&) override { calls.push_back("cancel"); }
    void inputViewDidClickDone(TRInputTextPanelView&) override { calls.push_back("done"); }
    // Answers for an optional delegate method. The view must act on it as soon as the delegate is
    // set, so the answer is fixed at construction.
    bool respondsToInputViewDidChangeText() const override { return takesText_; }
    void inputViewDidChangeText(TRInputTextPanelView&, const std::string& text) override {
        calls.push_back("text " + text);
    }
    // Text entries hold the whole text after the change and not just the typed character; a single
    // list keeps the order of text and button calls.
    std::vector<std::string> calls;

private:
    bool takesText_;
};

using TextPanelViewTest = WindowSurfaceTest;

// Below 160 the offered width is used in full. From 160 on, 40 is taken off and the result stops
// at 400: 300 gives 260, 440 gives 400 and 500 still gives 400. That is why 160 yields 120, less
// than the 159 that 159 yields.
TEST_F(TextPanelViewTest, ContentWidthFollowsTheOfferedWidth) {
    // The view itself has an empty frame, so the width can come only from the offered size.
    auto view = std::make_shared<TRInputTextPanelView>(platform::Rect{});
    view->descriptioLabel()->setText("How far to go");
    struct Case {
        double offered;
        double width;
    };
    for (const Case& c : {Case{150, 150}, Case{159, 159}, Case{160, 120}, Case{300, 260},
                          Case{440, 400}, Case{500, 400}}) {
        platform::Size size = view->contentSizeThatFits(platform::Size{c.offered, 600});
        EXPECT_EQ(size.width, c.width) << c.offered;
        // The height has to belong to the resulting width: with 300 offered, it is the one for
        // bounds 260 wide.
        EXPECT_EQ(size.height, view->caculateHeightAndLayoutSubviewsForBounds(
                                   false, platform::Rect{0, 0, c.width, 0}))
            << c.offered;
    }
}

TEST_F(TextPanelViewTest, TheTextRowFollowsTheDescriptionOrTheTopMargin) {
    for (bool described : {false, true}) {
        SCOPED_TRACE(described);
        auto view = std::make_shared<TRInputTextPanelView>(platform::Rect{0, 0, 300, 300});
        view->suffixLabel()->setText("m");
        if (described)
            view->descriptioLabel()->setText("Distance to the next fence post");
        surface->addSubview(view);
        driver->settle();
        double descriptionHeight = view->descriptioLabel()->frame().height;
        EXPECT_EQ(descriptionHeight > 0, described);
        // The text row starts here. The field begins 8 lower and is 40 high, so the underline sits
        // at top + 48. The buttons follow 20 below it at top + 68, and with their height of 42 and
        // a margin of 20 the content ends at top + 130. Without a description that makes 150.
        double top = described ? descriptionHeight + 20 : 20;
        platform::Rect field = view->textField()->frame();
        platform::Rect suffix = view->suffixLabel()->frame();
        EXPECT_EQ(field.y, top + 8);
        EXPECT_EQ(field.x, 20);
        EXPECT_EQ(field.height, 40);
        // Takes off the two side margins of 20 and the suffix, so the field ends exactly where the
        // suffix begins. The suffix width comes from measured text and may be fractional, hence
        // the tolerance.
        EXPECT_NEAR(field.width, 300 - 40 - suffix.width, 1e-9);
        EXPECT_NEAR(suffix.x + suffix.width, 280, 1e-9);
        EXPECT_EQ(view->underlineView()->frame(), (platform::Rect{0, top + 48, 300, 1}));
        EXPECT_EQ(view->cancelButton()->frame(), (platform::Rect{20, top + 68, 84, 42}));
        // The right button keeps a margin of 20 as well: 300 - 20 - 84 = 196.
        EXPECT_EQ(view->saveButton()->frame(), (platform::Rect{196, top + 68, 84, 42}));
        EXPECT_EQ(view->caculateHeightAndLayoutSubviewsForBounds(false, view->bounds()),
                  top + 68 + 42 + 20);
        EXPECT_EQ(view->scrollView()->contentSize().height, top + 130);
        view->removeFromSuperview();
    }
}

TEST_F(TextPanelViewTest, OnlyADelegateTakingTextChangesIsObservedAndTold) {
    for (bool takesText : {false, true}) {
        SCOPED_TRACE(takesText);
        auto view = std::make_shared<TRInputTextPanelView>(platform::Rect{0, 0, 300, 200});
        surface->addSubview(view);
        auto recorder = std::make_shared<PanelViewRecorder>(takesText);
        view->setDelegate(recorder);
        // Checked before the driver settles, so setting the delegate must be enough to start
        // observing.
        EXPECT_EQ(view->isObservingTextChanges(), takesText);
        driver->settle();
        view->textField()->becomeFirstResponder();
        driver->typeText("1");
        driver->typeText("2");
        // Aims at the middle of an 84 x 42 button, 42 across and 21 down. The view sits at the
        // origin of the surface, so its own coordinates serve for the tap.
        driver->tap(platform::Point{20 + 42, view->saveButton()->frame().y + 21});
        driver->tap(platform::Point{196 + 42, view->saveButton()->frame().y + 21});
        std::vector<std::string> expected;
        // Cancel and Done are reported in both passes; only the text entries depend on the
        // delegate's answer.
        if (takesText)
            expected = {"text 1", "text 12"};
        expected.push_back("cancel");
        expected.push_back("done");
        EXPECT_EQ(recorder->calls, expected);
        // Gone with the delegate: nothing more is observed.
        view->setDelegate(nullptr);
        EXPECT_FALSE(view->isObservingTextChanges());
        view->removeFromSuperview();
    }
}

TEST_F(TextPanelViewTest, FieldAndButtonsAreSetUpForOneValue) {
    // No window, delegate or layout is involved, so these settings have to be in place without
    // them.
    auto view = std::make_shared<TRInputTextPanelView>(platform::Rect{});
    const auto& field = *view->textField();
    EXPECT_EQ(field.keyboardType(), platform::KeyboardType::DecimalPad);
    EXPECT_EQ(field.returnKeyType(), platform::ReturnKeyType::Done);
    EXPECT_EQ(field.clearButtonMode(), platform::TextFieldViewMode::WhileEditing);
    EXPECT_EQ(field.textAlignment(), platform::TextAlignment::Center);
    EXPECT_EQ(field.traits().smartQuotesType, 1);
    EXPECT_EQ(view->descriptioLabel()->numberOfLines(), 8);
    EXPECT_EQ(view->cancelButton()->titleForState(platform::ControlStateNormal).value_or(""),
              "Cancel");
    EXPECT_EQ(view->saveButton()->titleForState(platform::ControlStateNormal).value_or(""), "Done");
}

} // namespace

namespace {

// The two-row form: rows under the description, fields between the widest
// title and the nearest unit, buttons under the third line.
TEST_F(TextPanelViewTest, TwoRowFormPlacesFieldsBetweenTitlesAndUnits) {
    for (bool described : {false, true}) {
        SCOPED_TRACE(described);
        auto view = std::make_shared<TRInputTwoRowView>(platform::Rect{0, 0, 360, 300});
        if (described)
            view->descriptioLabel()->setText("Move the point by an angle and a distance.");
        view->titleLabel1()->setText("Angle");
        view->titleLabel2()->setText("Distance");
        view->unitLabel1()->setText("North-northeast");
        view->unitLabel2()->setText("m");
        surface->addSubview(view);
        driver->settle();
        double label = view->descriptioLabel()->frame().height;
        // With a description, 40 is added to its height; without one, just the top margin of 20
        // remains.
        double top = described ? label + 40 : 20;
        EXPECT_EQ(view->seperator1()->frame(), (platform::Rect{0, top, 360, 1}));
        // Each row takes 49: a line of 1, the field of 40 and 4 of space on either side of it. The
        // fields therefore start at top + 5 and top + 54, and the third line lies at top + 98.
        EXPECT_EQ(view->seperator3()->frame(), (platform::Rect{0, top + 98, 360, 1}));
        double left =
            std::max(view->titleLabel1()->frame().width, view->titleLabel2()->frame().width) + 40;
        // Both fields share the same edges, so the long "North-northeast" in the first row also
        // narrows the distance field, whose own unit is just "m".
        double right = std::min(view->unitLabel1()->frame().x, view->unitLabel2()->frame().x) - 20;
        for (const auto* field : {view->valueField1().get(), view->valueField2().get()}) {
            EXPECT_NEAR(field->frame().x, left, 1e-9);
            EXPECT_NEAR(field->frame().width, right - left, 1e-9);
            EXPECT_EQ(field->frame().height, 40);
        }
        EXPECT_EQ(view->valueField1()->frame().y, top + 5);
        EXPECT_EQ(view->valueField2()->frame().y, top + 54);
        EXPECT_NEAR(view->unitLabel2()->frame().x + view->unitLabel2()->frame().width, 340, 1e-9);
        // The buttons start 20 below the third line, which is 1 high: 98 + 1 + 20 = 119.
        EXPECT_EQ(view->cancelButton()->frame(), (platform::Rect{20, top + 119, 84, 42}));
        EXPECT_EQ(view->saveButton()->frame(), (platform::Rect{256, top + 119, 84, 42}));
        // Button height and bottom margin complete the sum, 119 + 42 + 20 = 181, so the form is
        // 201 high without a description. The offered height of 0 does not limit it.
        EXPECT_EQ(view->contentSizeThatFits(platform::Size{360, 0}).height, top + 181);
        view->removeFromSuperview();
    }
}

} // namespace
