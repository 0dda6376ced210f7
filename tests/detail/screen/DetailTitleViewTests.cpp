/*
 * Checks the title part of the detail screen: the texts and placeholders it shows, what it reports
 * to its delegate, when its icon and star react to taps, and the heights and frames it computes.
 * Tests that need focus, taps or layout put the fixture's view into a window with showInWindow()
 * and drive it through a TestDriver, while several table tests build a separate view per row with
 * no delegate. Reports land as short strings in the recorder's list, which is cleared between
 * steps so that each comparison covers one action.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/screen/TRDetailTitleView.h"
#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"

namespace {

// Expected texts go through the main bundle's string lookup, so the tests compare with whatever
// localization is loaded and not with fixed English.
std::string titleViewText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Writes down every report, with the texts the view had at that moment.
class RecordingTitleDelegate : public TRDetailTitleViewDelegate {
public:
    // An entry ending in "~" marks a change in progress and carries no text; an entry with "="
    // marks the end of editing and carries the final text.
    void detailTitleViewDidChangeTitle(TRDetailTitleView&) override { reports.push_back("title~"); }
    void detailTitleViewDidEditTitle(TRDetailTitleView& view) override {
        // Read from the label and not from the field: had the view reported before copying the
        // text over, the entry would hold the old title.
        reports.push_back("title=" + view.titleLabel()->text());
    }
    void detailTitleViewDidChangeSubtitle(TRDetailTitleView&) override {
        reports.push_back("subtitle~");
    }
    void detailTitleViewDidEditSubtitle(TRDetailTitleView& view) override {
        reports.push_back("subtitle=" + view.subtitleLabel()->text());
    }
    void detailTitleViewDidTapIcon(TRDetailTitleView&) override { reports.push_back("icon"); }
    void detailTitleViewDidTapStarButton(TRDetailTitleView&) override { reports.push_back("star"); }

    std::vector<std::string> reports;
};

class DetailTitleViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        delegate = std::make_shared<RecordingTitleDelegate>();
        view = TRDetailTitleView::instanceWithInputAccessoryViewDelegate(nullptr, delegate);
    }
    void TearDown() override {
        // Undone in the reverse order of showInWindow(), the driver before the window it was made
        // for. Both are null in tests that never show the view, where reset() does nothing.
        driver.reset();
        window.reset();
    }

    // The view alone in a phone-wide window, laid out at its best height.
    void showInWindow() {
        window = platform::Window::makeWindow(platform::Size{390, 300}, 1);
        driver = std::make_unique<platform::TestDriver>(window);
        // The height is worked out once, here, from the content of the moment, so a test that
        // checks frames sets its icon and subtitle before calling showInWindow(). The width of 390
        // is also where the layout test's right-hand numbers start from.
        view->setFrame({0, 0, 390, view->bestHeightThatFitsWidth(390)});
        window->addSubview(view);
        driver->settle();
    }
    platform::Point iconCentre() const {
        // Adds the background's offset inside the icon group to the group's offset inside the
        // view. The sum serves as a tap position in the window only because showInWindow() puts
        // the view at 0, 0.
        auto frame = view->iconViewGroup()->frame();
        auto bg = view->iconBackgroundImageView()->frame();
        return {frame.x + bg.x + bg.width / 2, frame.y + bg.y + bg.height / 2};
    }

    std::shared_ptr<RecordingTitleDelegate> delegate;
    std::shared_ptr<TRDetailTitleView> view;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

// A missing title and an empty subtitle are treated alike: the label shows a placeholder, but the
// getter answers nullopt, so a placeholder is not taken for real content.
TEST_F(DetailTitleViewTest, EmptyTextsShowPlaceholdersWhileTheFieldsStayEmpty) {
    view->setTitle(std::nullopt);
    view->setSubtitle(std::string());
    EXPECT_EQ(view->titleLabel()->text(), titleViewText("Detail_Title_Empty"));
    EXPECT_EQ(view->subtitleLabel()->text(), titleViewText("Detail_Subtitle_Empty"));
    EXPECT_EQ(view->titleField()->text(), "");
    EXPECT_EQ(view->title(), std::nullopt);
    EXPECT_EQ(view->subtitle(), std::nullopt);
    EXPECT_EQ(view->titleField()->placeholder(), titleViewText("Detail_Placeholder_Of_Title"));

    view->setTitle("Harbour");
    EXPECT_EQ(view->titleLabel()->text(), "Harbour");
    EXPECT_EQ(view->title(), "Harbour");
}

// Typing and the clear button report changes; the end of editing puts the
// text into the label before the report.
TEST_F(DetailTitleViewTest, FieldAndTextViewReportChangesAndEnds) {
    view->setStyleSupportInfo({2, 0});
    view->setEditingAnimated(true, false);
    view->setTitle("Old");
    showInWindow();
    ASSERT_TRUE(view->titleField()->becomeFirstResponder());
    // Typed as one piece: two letters, one report. With the clear and "New" that makes the 3
    // expected below; a report for each letter would make 6.
    ASSERT_TRUE(driver->typeText("er"));
    ASSERT_NE(view->titleField()->clearButton(), nullptr);
    // Fired through the control event, not by a tap at the button's position. The field must keep
    // the focus afterwards, because the next typeText() goes to it without asking for focus again.
    view->titleField()->clearButton()->sendActionsForControlEvents(
        platform::ControlEventTouchUpInside);
    EXPECT_EQ(view->titleField()->text(), "");
    ASSERT_TRUE(driver->typeText("New"));
    size_t typed = delegate->reports.size();
    EXPECT_EQ(typed, 3u); // each typed text, and the clear
    for (const auto& report : delegate->reports)
        EXPECT_EQ(report, "title~");
    view->titleField()->resignFirstResponder();
    // Exactly one more entry: ending the edit sends the edit report without another change report
    // before it.
    ASSERT_EQ(delegate->reports.size(), typed + 1);
    EXPECT_EQ(delegate->reports.back(), "title=New");

    delegate->reports.clear();
    ASSERT_TRUE(view->subtitleView()->becomeFirstResponder());
    ASSERT_TRUE(driver->typeText("On the quay"));
    view->subtitleView()->resignFirstResponder();
    // How many change reports the text view sends is left open; only the first and the last entry
    // are fixed.
    ASSERT_FALSE(delegate->reports.empty());
    EXPECT_EQ(delegate->reports.front(), "subtitle~");
    EXPECT_EQ(delegate->reports.back(), "subtitle=On the quay");
    EXPECT_EQ(view->subtitle(), "On the quay");
}

// What the icon group shows and whether the icon may be tapped, by the
// style support info and the edit mode.
TEST_F(DetailTitleViewTest, IconLabelMarkAndTappabilityFollowTheStyleMode) {
    struct Case {
        uint8_t mode;
        uint8_t editMode;
        bool editing;
        const char* labelKey; // nullptr: no text
        bool markShown;
        bool tappable;
    };
    // Modes 0 and 1 have no label and no tap, even while editing. Mode 2 is labelled but can be
    // tapped only while editing with edit mode 0. Mode 3 can be tapped in both of its rows,
    // viewing and editing. In each row the mark is shown exactly when the icon can be tapped.
    const Case cases[] = {
        {0, 0, true, nullptr, false, false}, {1, 0, true, nullptr, false, false},
        {2, 0, false, "Icon", false, false}, {2, 0, true, "Icon", true, true},
        {2, 1, true, "Icon", false, false},  {3, 0, false, "Style", true, true},
        {3, 1, true, "Style", true, true},
    };
    for (const auto& c : cases) {
        auto v = TRDetailTitleView::instanceWithInputAccessoryViewDelegate(nullptr, nullptr);
        v->setStyleSupportInfo({c.mode, c.editMode});
        v->setEditingAnimated(c.editing, false);
        // Gives for example "2/1 editing", so that a failure inside the loop names its row.
        std::string trace = std::to_string(c.mode) + "/" + std::to_string(c.editMode) +
                            (c.editing ? " editing" : " viewing");
        EXPECT_EQ(v->iconLabel()->text(), c.labelKey ? titleViewText(c.labelKey) : "") << trace;
        EXPECT_EQ(!v->editingStatusIcon()->isHidden(), c.markShown) << trace;
        EXPECT_EQ(v->iconIsTappable(), c.tappable) << trace;
        if (c.mode == 3)
            EXPECT_EQ(v->editingStatusIcon()->image(), KSImageNamed("accessary_indicator"));
        // For mode 2 the picture is compared only where the mark is shown; what a hidden mark
        // holds is left open.
        if (c.mode == 2 && c.markShown)
            EXPECT_EQ(v->editingStatusIcon()->image(), KSImageNamed("accessary_edit"));
    }
}

TEST_F(DetailTitleViewTest, TappingTheIconReportsOnlyWhenTappableAndPlaysTheFeedback) {
    struct Case {
        uint8_t mode;
        uint8_t editMode;
        bool editing;
        bool reported;
    };
    const Case cases[] = {
        {2, 0, true, true}, {2, 1, true, false}, {3, 0, false, true}, {0, 0, false, false}};
    auto icon = KSImageNamed("accessary_edit");
    ASSERT_TRUE(icon);
    for (const auto& c : cases) {
        delegate->reports.clear();
        // Each row replaces the fixture's view. It has to be the member and not a local, since
        // showInWindow() and iconCentre() both work on the member.
        view = TRDetailTitleView::instanceWithInputAccessoryViewDelegate(nullptr, delegate);
        view->setIconImageRotate(icon, 0);
        view->setStyleSupportInfo({c.mode, c.editMode});
        view->setEditingAnimated(c.editing, false);
        showInWindow();
        auto& background = *view->iconBackgroundImageView();
        // Cleared after the window has settled, so that front() below is the first step of the
        // tap's feedback and not an animation left from setting up.
        background.clearAnimationLog();
        driver->tap(iconCentre());
        // Where a report is due, the list must hold exactly one "icon", so a double report fails
        // as well.
        EXPECT_EQ(delegate->reports == std::vector<std::string>{"icon"}, c.reported) << int(c.mode);
        // The feedback: highlighted and faded in, then out, then plain again.
        ASSERT_FALSE(background.animationLog().empty());
        // Checked in each row, reported or not: the feedback plays even when the tap leads to
        // nothing.
        EXPECT_EQ(background.animationLog().front().duration, 0.2);
        EXPECT_EQ(background.animationLog().front().curve, platform::AnimationCurve::EaseIn);
        // 0.3 s is past the first step of 0.2 s, so the second has begun. With 0.6 s more the
        // total is 0.9 s, past the 0.7 s both steps take together, and the background must be
        // plain again.
        driver->advance(0.3);
        EXPECT_EQ(background.animationLog().back().duration, 0.5);
        EXPECT_EQ(background.animationLog().back().curve, platform::AnimationCurve::EaseOut);
        driver->advance(0.6);
        EXPECT_FALSE(background.isHighlighted());
        EXPECT_EQ(background.alpha(), 1);
        // A tap beside the icon does nothing.
        delegate->reports.clear();
        driver->tap({20, 20});
        EXPECT_TRUE(delegate->reports.empty());
        view->removeFromSuperview();
    }
}

TEST_F(DetailTitleViewTest, StarButtonReportsAndIsDisabledWhileOn) {
    view->showStar(true);
    showInWindow();
    auto star = view->starButton();
    ASSERT_TRUE(view->starShown());
    // The driver taps in window coordinates, while a button's frame is relative to its parent, so
    // the bounds are converted first.
    auto frame = star->convertRectToView(star->bounds(), window.get());
    driver->tap({frame.x + frame.width / 2, frame.y + frame.height / 2});
    EXPECT_EQ(delegate->reports, std::vector<std::string>{"star"});
    view->setStarOn(true);
    EXPECT_FALSE(star->isEnabled());
    view->setStarOn(false);
    EXPECT_TRUE(star->isEnabled());
    view->showStar(false);
    EXPECT_FALSE(view->starShown());
}

TEST_F(DetailTitleViewTest, BestHeightByContentAndMode) {
    std::string longText;
    // Eight sentences, doubled to sixteen in the "very long" row, so that the text overruns the
    // greatest height at a width of 390.
    for (int i = 0; i < 8; ++i)
        longText += "A long description of the place that runs over several lines. ";
    auto icon = KSImageNamed("accessary_edit");
    struct Case {
        const char* name;
        bool disableSubtitle;
        bool withIcon;
        bool editing;
        std::string subtitle;
        uint8_t mode;
        // Equal bounds ask for an exact height; a range is used where the result depends on how
        // the font measures several lines.
        double minHeight;
        double maxHeight;
    };
    // Short content gives one of three heights: 58 with neither subtitle nor icon, 114 in modes 0
    // and 3, and 104 in modes 1 and 4. Editing in mode 1 gives 114, though the same content gives
    // 104 when viewed. A longer subtitle grows from 114 upwards: four lines must land between 115
    // and 219, and very long text stops at 220.
    const Case cases[] = {
        {"bare", true, false, false, "", 0, 58, 58},
        {"editing", false, true, true, "Short", 1, 114, 114},
        // The placeholder counts as the label's text.
        {"empty subtitle, mode 1", false, true, false, "", 1, 104, 104},
        {"short subtitle, mode 0", false, true, false, "Short", 0, 114, 114},
        {"short subtitle, mode 1", false, true, false, "Short", 1, 104, 104},
        {"short subtitle, mode 3", false, true, false, "Short", 3, 114, 114},
        {"short subtitle, mode 4", false, true, false, "Short", 4, 104, 104},
        {"two lines more", false, true, false, "Line one\nLine two\nLine three\nLine four", 0, 115,
         219},
        {"very long", false, true, false, longText + longText, 0, 220, 220},
    };
    for (const auto& c : cases) {
        auto v = TRDetailTitleView::instanceWithInputAccessoryViewDelegate(nullptr, nullptr);
        v->setStyleSupportInfo({c.mode, 0});
        v->setDisableSubtitle(c.disableSubtitle);
        if (c.withIcon)
            v->setIconImageRotate(icon, 0);
        v->setSubtitle(c.subtitle);
        v->setEditingAnimated(c.editing, false);
        double height = v->bestHeightThatFitsWidth(390);
        EXPECT_GE(height, c.minHeight) << c.name;
        EXPECT_LE(height, c.maxHeight) << c.name;
    }
}

// The subtitle is measured at the width asked for, not the view's first one.
TEST_F(DetailTitleViewTest, BestHeightMeasuresTheSubtitleAtTheGivenWidth) {
    std::string line;
    for (int i = 0; i < 4; ++i)
        line += "A place by the old harbour wall. ";
    auto v = TRDetailTitleView::instanceWithInputAccessoryViewDelegate(nullptr, nullptr);
    v->setIconImageRotate(KSImageNamed("accessary_edit"), 0);
    v->setSubtitle(line);
    v->setEditingAnimated(false, false);
    // The four sentences need more than the minimum at 320 but fit at 1200, where the height is
    // the plain 114 again. Asking the same view twice also shows that the first result is not kept
    // for another width.
    EXPECT_GT(v->bestHeightThatFitsWidth(320), 114);
    EXPECT_EQ(v->bestHeightThatFitsWidth(1200), 114);
}

TEST_F(DetailTitleViewTest, LayoutPlacesIconAtTheRightAndShowsOneTextGroup) {
    view->setIconImageRotate(KSImageNamed("accessary_edit"), 0.5);
    view->setSubtitle("Near the pier");
    showInWindow();
    auto icon = view->iconViewGroup()->frame();
    // The numbers follow from the width of 390: the icon ends 10 points before it, at 380, and the
    // texts run from 10 to 10 points before the icon. One point stays free below them.
    EXPECT_EQ(icon.maxX(), 380);
    EXPECT_EQ(icon.y, 15);
    auto text = view->nonEditViewGroup()->frame();
    EXPECT_EQ(text.x, 10);
    EXPECT_EQ(text.maxX(), icon.x - 10);
    EXPECT_EQ(text.maxY(), view->bounds().height - 1);
    EXPECT_EQ(view->nonEditViewGroup()->alpha(), 1);
    EXPECT_EQ(view->editingViewGroup()->alpha(), 0);
    auto subtitle = view->subtitleLabel()->frame();
    // Top and bottom margins come from the view's own constants, so the subtitle must fill all the
    // height left between them.
    EXPECT_EQ(subtitle.y, TRDetailTitleView::kSubtitleLabelY);
    EXPECT_EQ(subtitle.maxY(), text.height - TRDetailTitleView::kSubtitleLabelMarginBottom);

    view->setEditingAnimated(true, false);
    driver->settle();
    EXPECT_EQ(view->nonEditViewGroup()->alpha(), 0);
    EXPECT_EQ(view->editingViewGroup()->alpha(), 1);
    // Without an icon the texts reach 10 points from the right edge.
    view->setIconImageRotate(nullptr, 0);
    view->setEditingAnimated(false, false);
    driver->settle();
    EXPECT_EQ(view->iconViewGroup()->alpha(), 0);
    EXPECT_EQ(view->nonEditViewGroup()->frame().maxX(), 380);
}

// Leaving the edit mode brings what was typed into the labels.
TEST_F(DetailTitleViewTest, LeavingEditModeCopiesTheFieldsIntoTheLabels) {
    view->setEditingAnimated(true, false);
    view->titleField()->setText("Typed");
    view->subtitleView()->setText("");
    view->setEditingAnimated(false, false);
    EXPECT_EQ(view->titleLabel()->text(), "Typed");
    EXPECT_EQ(view->subtitleLabel()->text(), titleViewText("Detail_Subtitle_Empty"));
    // Setting the texts from code and leaving the edit mode are both silent: reports are for what
    // the user does, so the list must still be empty here.
    EXPECT_TRUE(delegate->reports.empty());
}

} // namespace
