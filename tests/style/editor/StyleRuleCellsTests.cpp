// The style-ID picker and the rule cell: the picker's rows per prefer type,
// styles already set shown greyed and refused, and the rule cell's grid, on
// a phone navigation; the detail screen shows rule rows and opens the picker
// through its binding.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/image/KSImage.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserCategory.h"
#include "model/style/TRFeatureStyle.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/editor/TRFeatureClassRuleCell.h"
#include "style/editor/TRFeatureStyleIDPickerViewController.h"
#include "style/editor/TRStyleRuleEditing.h"
#include "support/NavigationScreenTest.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

using StyleIDs = std::vector<uint32_t>;

// Keeps the picked IDs in call order, so a missing, doubled or misplaced pick shows up when the
// list is compared.
class RecordingPickDelegate : public TRFeatureStyleIDPickerDelegate {
public:
    void vcDidPickFeatureStyleOfID(TRFeatureStyleIDPickerViewController&,
                                   uint32_t styleID) override {
        picked.push_back(styleID);
    }
    StyleIDs picked;
};

// Gives each test the navigation of the base fixture plus a freshly built shared store. The
// helpers drive the picker through its table methods instead of screen touches, so a test can
// address a row by index path.
class StyleRuleCellsTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        // A fatal failure here makes the test framework skip the test body, while TearDown still
        // runs.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    }
    void TearDown() override {
        // The binding is shared by the whole program, so it is emptied after each test to keep one
        // test's picker and rule cell out of the next. The store goes last, after the base fixture
        // has been torn down.
        TRDetailSetStyleEditingBinding({});
        NavigationScreenTest::TearDown();
        TRUserDataDAO::destorySharedDAO();
    }

    // Pushed without animation and settled, so the table can be queried as soon as this returns.
    // The delegate may be null when a test does not pick anything.
    std::shared_ptr<TRFeatureStyleIDPickerViewController>
    pushedPicker(uint8_t preferType, const platform::IndexSet& excluded,
                 const std::shared_ptr<TRFeatureStyleIDPickerDelegate>& delegate) {
        auto picker =
            TRFeatureStyleIDPickerViewController::controllerWithPreferTypeExcludedStyleIDsDelegate(
                preferType, excluded, delegate);
        navigation->pushViewControllerAnimated(picker, false);
        driver->settle();
        return picker;
    }

    // Takes the row count from the table and each ID from the picker, in row order, so comparing
    // the result also checks the order. A section without rows gives an empty list.
    static StyleIDs rowsOfSection(TRFeatureStyleIDPickerViewController& picker, int64_t section) {
        StyleIDs ids;
        auto& table = *picker.tableView();
        for (int64_t row = 0; row < table.numberOfRowsInSection(section); ++row)
            ids.push_back(picker.styleIDAtIndexPath(
                platform::IndexPath::indexPathForRowInSection(row, section)));
        return ids;
    }

    // A tap as the table hands it on: asked first, selected when allowed.
    static void tap(TRFeatureStyleIDPickerViewController& picker, platform::IndexPath indexPath) {
        auto& table = *picker.tableView();
        // An empty answer means the row refuses selection, and the second call is then left out.
        // Otherwise the index path that came back is used, not the one passed in.
        if (auto allowed = picker.tableViewWillSelectRowAtIndexPath(table, indexPath))
            picker.tableViewDidSelectRowAtIndexPath(table, *allowed);
    }

    // A stored class with one rule, read back as the class screen reads it.
    std::shared_ptr<TRUserFeatureClass> classWithRule(const std::string& condition) {
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setTitle("Wells");
        featureClass->setPreferType(TRFeatureClassPreferTypePoint);
        auto rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setTitle(std::string("Deep"));
        rule->setExpressionWithString(condition);
        // The rule joins the class before the write below, so both are handed to the store in one
        // call.
        featureClass->rules().push_back(rule);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(featureClass, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        TRUserFeatureClassManager::sharedManager().addFeatureClass(featureClass);
        // The object returned is the one that was stored and registered, which lets a test compare
        // pointers with what a screen holds.
        return featureClass;
    }

    static std::shared_ptr<KSImage> squareImage(uint32_t side) {
        // Four bytes for each pixel, all at full value: a side of 20 needs 20 * 20 * 4 = 1600
        // bytes.
        return std::make_shared<KSImage>(side, side, std::vector<uint8_t>(side * side * 4, 255));
    }
};

// The behaviour styles always; then the type's own styles, none for pure
// data and for a type outside the list.
TEST_F(StyleRuleCellsTest, ThePickerListsTheBehaviourStylesThenThoseOfThePreferType) {
    struct Case {
        uint8_t preferType;
        StyleIDs styles;
    };
    // The expected lists for points and text overlays come from the model, so the picker is held
    // to the model's order and content. The value 42 stands for a type outside the list.
    const Case cases[] = {
        {TRFeatureClassPreferTypePureData, {}},
        {TRFeatureClassPreferTypePoint,
         TRUserFeatureClass::stylesForPreferType(TRFeatureClassPreferTypePoint).value()},
        {TRFeatureClassPreferTypeTextOverlay,
         TRUserFeatureClass::stylesForPreferType(TRFeatureClassPreferTypeTextOverlay).value()},
        {42, {}},
    };
    for (const auto& c : cases) {
        // Cast to int because a uint8_t would print as a character: 42 would appear in the trace
        // as an asterisk.
        SCOPED_TRACE(int(c.preferType));
        auto picker = pushedPicker(c.preferType, {}, nullptr);
        EXPECT_EQ(picker->title(), localized("FeatureStyleID_Picker_Title"));
        auto& table = *picker->tableView();
        // Both sections must exist even when the second has no rows, since the checks below read
        // section 1 in each case.
        ASSERT_EQ(table.numberOfSections(), 2);
        EXPECT_EQ(rowsOfSection(*picker, 0),
                  (StyleIDs{TRFeatureStyleIDTappable, TRFeatureStyleIDNeatCallout}));
        EXPECT_EQ(rowsOfSection(*picker, 1), c.styles);
        EXPECT_EQ(picker->tableViewTitleForHeaderInSection(table, 0),
                  localized("FeatureStyleID_Picker_SectionBehavior_Header"));
        EXPECT_EQ(picker->tableViewTitleForFooterInSection(table, 1),
                  localized("FeatureStyleID_Picker_SectionStyle_Footer"));
        // Removes this case's picker so the next one is pushed onto the same stack.
        navigation->popViewControllerAnimated(false);
        driver->settle();
    }
    // Without this, an empty list from the model would match an empty section and the point case
    // would prove nothing.
    ASSERT_FALSE(TRUserFeatureClass::stylesForPreferType(TRFeatureClassPreferTypePoint)->empty());
}

// Styles already set are greyed, their icon faint, and a tap on them does
// nothing; every other tap reaches the delegate once.
TEST_F(StyleRuleCellsTest, StylesAlreadySetAreGreyedAndCannotBePicked) {
    const auto& scheme = TRUIResourceManager::currentScheme();
    auto delegate = std::make_shared<RecordingPickDelegate>();
    // Neat callout is the second row of section 0, so that section holds one open row and one
    // greyed row.
    platform::IndexSet excluded{TRFeatureStyleIDNeatCallout, TRFeatureStyleIDPlaceIconDisplay};
    auto picker = pushedPicker(TRFeatureClassPreferTypePoint, excluded, delegate);
    auto& table = *picker->tableView();
    // Filled in the same order as the taps, so the final comparison covers order as well as
    // content.
    StyleIDs expected;
    for (int64_t section = 0; section < 2; ++section) {
        for (int64_t row = 0; row < table.numberOfRowsInSection(section); ++row) {
            auto indexPath = platform::IndexPath::indexPathForRowInSection(row, section);
            uint32_t styleID = picker->styleIDAtIndexPath(indexPath);
            SCOPED_TRACE(styleID);
            bool greyed = excluded.count(styleID) != 0;
            auto cell = picker->tableViewCellForRowAtIndexPath(table, indexPath);
            // A style without a title or description is expected to show a question mark instead
            // of an empty label.
            EXPECT_EQ(cell->textLabel()->text(),
                      TRFeatureStyle::titleForStyleOfID(styleID).value_or("?"));
            EXPECT_EQ(cell->detailTextLabel()->text(),
                      TRFeatureStyle::descriptionForStyleOfID(styleID).value_or("?"));
            EXPECT_EQ(cell->textLabel()->textColor(),
                      greyed ? scheme.cellDisabledTitleColor() : scheme.cellDefaultTitleColor());
            EXPECT_EQ(cell->imageView()->alpha(), greyed ? 0.2 : 1.0);
            EXPECT_EQ(cell->selectionStyle(), greyed
                                                  ? platform::TableViewCellSelectionStyle::None
                                                  : platform::TableViewCellSelectionStyle::Default);
            // Greyed rows are tapped too. If one were accepted, its ID would be an extra entry in
            // the delegate's list and the comparison after the loops would fail.
            tap(*picker, indexPath);
            if (!greyed)
                expected.push_back(styleID);
        }
    }
    EXPECT_EQ(delegate->picked, expected);
    // The picker leaves closing to its delegate.
    EXPECT_EQ(navigation->topViewController(), picker);
}

// The grid: lines at the text label's edge and 8 points before the right,
// the condition above, the icon and the name below; a small icon keeps its
// size, a large one shrinks into the 30-point frame, without one the name
// takes the icon's place.
TEST_F(StyleRuleCellsTest, TheRuleCellLaysOutConditionIconAndName) {
    auto featureClass = classWithRule("Depth > 2");
    auto rule = featureClass->rules().front();
    struct Case {
        uint32_t iconSide; // 0: no icon
        platform::ViewContentMode mode;
        double nameOffset; // from the grid's left line
    };
    // The offset 46 is 8 points before the icon, 30 for its frame and 8 after it. Without an icon
    // just the first 8 remain. Sides 20 and 40 lie on either side of the 30-point limit, so each
    // takes a different content mode.
    const Case cases[] = {
        {0, platform::ViewContentMode::Center, 8},
        {20, platform::ViewContentMode::Center, 46},
        {40, platform::ViewContentMode::ScaleAspectFit, 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iconSide);
        // A new cell for each case, so no image or layout is carried over from the one before.
        auto cell = std::make_shared<TRFeatureClassRuleCell>("tr.subitems.rule");
        // Checked before a rule is set: the name label starts with the text for a missing
        // condition.
        EXPECT_EQ(cell->nameLabel()->text(), localized("PropertyDetail_Condition_No_Bound"));
        cell->setRule(rule);
        // Set after the rule, so the case decides which image is shown, whatever the rule itself
        // put there.
        cell->iconImageView()->setImage(c.iconSide ? squareImage(c.iconSide) : nullptr);
        cell->setFrame({0, 0, 390, 88});
        cell->layoutIfNeeded();
        // Read after layout, because the expected positions below are measured from the frames it
        // produces.
        const double left = cell->textLabel()->frame().x;
        const double width = cell->contentView()->bounds().width;
        EXPECT_EQ(cell->separatorViewV1()->frame(), (platform::Rect{left, 0, 1, 88}));
        EXPECT_EQ(cell->separatorViewV2()->frame().x, width - 8);
        // The row is 88 high; less one point that is 87, and half of it puts the line at 43.5.
        EXPECT_EQ(cell->separatorViewH()->frame().y, 87.0 / 2);
        EXPECT_EQ(
            cell->expressionLabel()->attributedText().value_or(platform::AttributedText{}).string(),
            "Depth > 2");
        // A single run would mean the whole condition has one look; more than one shows it was
        // split into parts.
        EXPECT_GT(cell->expressionLabel()->attributedText()->runs.size(), 1u)
            << "the condition is coloured by its parts";
        // Half a point of tolerance: the condition must end above 44, while the line starts at
        // 43.5.
        EXPECT_LT(cell->expressionLabel()->frame().maxY(), 87.0 / 2 + 0.5);
        EXPECT_EQ(cell->nameLabel()->text(), "Deep");
        EXPECT_EQ(cell->nameLabel()->frame().x, left + c.nameOffset);
        EXPECT_GT(cell->nameLabel()->frame().y, 87.0 / 2);
        EXPECT_EQ(cell->iconImageView()->isHidden(), c.iconSide == 0);
        if (c.iconSide) {
            EXPECT_EQ(cell->iconImageView()->frame().width, 30);
            EXPECT_EQ(cell->iconImageView()->frame().x, left + 8);
            EXPECT_EQ(cell->iconImageView()->contentMode(), c.mode);
        }
    }
}

// Bound as the program binds it, the class screen's rule rows are rule
// cells, and the picker hands itself and the picked style to the caller.
TEST_F(StyleRuleCellsTest, TheDetailScreenReachesRuleCellsAndThePickerThroughItsBinding) {
    // Installs the two factory functions the detail screen calls, before the screen is created.
    // TearDown removes them again.
    TRDetailStyleEditingBinding binding;
    binding.makeStyleIDPicker = TRFeatureStyleIDPickerForDetail;
    binding.ruleCell = TRFeatureClassRuleCellForDetail;
    TRDetailSetStyleEditingBinding(binding);

    auto featureClass = classWithRule("Depth > 2");
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        featureClass, TRDetailOpenModeView, nullptr);
    navigation->pushViewControllerAnimated(screen, false);
    driver->settle();
    // Asks the screen for the cell directly. The cast gives null if the row is another kind of
    // cell, and the assertion then stops the test before the pointer is used.
    auto cell =
        std::dynamic_pointer_cast<TRFeatureClassRuleCell>(screen->tableViewCellForRowAtIndexPath(
            *screen->tableView(),
            platform::IndexPath::indexPathForRowInSection(0, TRDetailInfoSectionSubItems)));
    ASSERT_TRUE(cell);
    // Compares pointers, so the cell must hold the same rule and class objects as the test, not
    // equal copies.
    EXPECT_EQ(cell->rule(), featureClass->rules().front());
    EXPECT_EQ(cell->featureClass(), featureClass);
    // The shown row draws the grid's left line in the separator colour.
    auto shown = std::dynamic_pointer_cast<TRFeatureClassRuleCell>(
        screen->tableView()->cellForRowAtIndexPath(
            platform::IndexPath::indexPathForRowInSection(0, TRDetailInfoSectionSubItems)));
    ASSERT_TRUE(shown);
    auto bitmap = driver->render();
    ASSERT_NE(bitmap, nullptr);
    auto* line = shown->separatorViewV1();
    const platform::Rect onWindow = line->convertRectToView(line->bounds(), nullptr);
    // The bitmap can have more pixels than the 390 points of the screen width. At 780 pixels the
    // scale is 2, and a line at x = 16 is sampled at 16.5 * 2 = 33, inside its pixels 32 and 33.
    const double scale = double(bitmap->width()) / 390;
    // Half a point in is the middle of the one-point line. A quarter of the way down keeps the
    // sample away from the horizontal line at half height.
    platform::PixelRGBA pixel =
        platform::pixelAt(*bitmap, uint32_t((onWindow.x + 0.5) * scale),
                          uint32_t((onWindow.y + onWindow.height / 4) * scale));
    const platform::Color ink = TRUIResourceManager::currentScheme().commonSeperatorLineColor();
    // Scheme colours are fractions, so they are scaled to 255; a difference of up to 3 is accepted
    // for rounding.
    EXPECT_NEAR(pixel.r, ink.red * 255, 3);
    EXPECT_NEAR(pixel.g, ink.green * 255, 3);
    EXPECT_NEAR(pixel.b, ink.blue * 255, 3);

    std::shared_ptr<platform::ViewController> pickedBy;
    // Starts at 0 so that an unchanged value after the first tap shows the callback did not run.
    uint32_t pickedID = 0;
    // The callback writes to this test's local variables by reference, so taps must happen while
    // the test is still running.
    auto picker = TRDetailStyleEditingBindingBound().makeStyleIDPicker(
        TRFeatureClassPreferTypePureData, {TRFeatureStyleIDTappable},
        [&](const std::shared_ptr<platform::ViewController>& vc, uint32_t styleID) {
            pickedBy = vc;
            pickedID = styleID;
        });
    // The binding returns a plain view controller; the row helpers need the concrete picker type.
    auto typed = std::dynamic_pointer_cast<TRFeatureStyleIDPickerViewController>(picker);
    ASSERT_TRUE(typed);
    navigation->pushViewControllerAnimated(picker, false);
    driver->settle();
    EXPECT_EQ(rowsOfSection(*typed, 1), StyleIDs{});
    // Row comes first and section second: this is row 0 of section 0, the tappable style, which
    // was excluded above and must be refused.
    tap(*typed, platform::IndexPath::indexPathForRowInSection(0, 0));
    EXPECT_EQ(pickedID, 0u);
    // Row 1 of the same section is neat callout, which is not excluded, so this tap must reach the
    // callback.
    tap(*typed, platform::IndexPath::indexPathForRowInSection(1, 0));
    EXPECT_EQ(pickedID, TRFeatureStyleIDNeatCallout);
    EXPECT_EQ(pickedBy, picker);
}

} // namespace
