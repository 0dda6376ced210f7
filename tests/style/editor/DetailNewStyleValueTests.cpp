// A new style value of a feature class from the detail screen's add row to
// its stored place in the class, through the real style-ID picker and the
// colour screen, as the program binds them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "detail/editors/TRInputColorViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/values/KSColor.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/editor/TRFeatureStyleIDPickerViewController.h"
#include "style/editor/TRStyleRuleEditing.h"
#include "support/NavigationScreenTest.h"
#include "ui/TableView.h"

namespace {

// Runs the detail screen on a real store with the real style picker bound, so the test passes
// through the same screens as a user adding a style value.
class DetailNewStyleValueTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        TRDetailStyleEditingBinding binding;
        binding.makeStyleIDPicker = TRFeatureStyleIDPickerForDetail;
        TRDetailSetStyleEditingBinding(binding);
    }
    // The order matters: the binding and the shared list of classes are emptied first, then the
    // screens go, and the main queue is drained so that work they left behind still finds the
    // store. Only then is the store destroyed.
    void TearDown() override {
        TRDetailSetStyleEditingBinding({});
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        NavigationScreenTest::TearDown();
        platform::RunLoop::drainMain();
        TRUserDataDAO::destorySharedDAO();
    }

    // Runs the work waiting on the main queue first, as that may start a transition, and then
    // moves the clock on to let it finish.
    void settle() {
        platform::RunLoop::drainMain();
        driver->advance(0.45);
    }
};

// The add row opens the picker without the styles already set; the icon
// colour picked there is kept opaque and lands in its sorted row, in memory.
TEST_F(DetailNewStyleValueTest, TheAddRowAddsAPickedColourInItsSortedRow) {
    auto wells = std::make_shared<TRUserFeatureClass>();
    wells->setTitle(std::string("Wells"));
    wells->setPreferType(TRFeatureClassPreferTypePoint);
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(wells, TRUserCategoryIDUserRoot, e);
    })) << error.description();
    // The shared manager is filled by hand to match the store; the fixture empties it again after
    // the test.
    TRUserFeatureClassManager::sharedManager().addFeatureClass(wells);
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        wells, TRDetailOpenModeView, nullptr);
    navigation->pushViewControllerAnimated(screen, false);
    settle();
    // The screen was opened for viewing, so its key button is what switches it to editing, and the
    // edited values are read only after that.
    screen->onClickKeyOperation();
    settle();
    ASSERT_TRUE(screen->isEditing());
    // A reference to the screen's own values, not a copy, so what the picker adds later can be
    // read through it as long as the screen lives.
    auto& styles = *screen->editedStyleValues();
    styles[TRFeatureStyleIDPlaceIconDisplay] = platform::Value(true);
    styles[TRFeatureStyleIDPlaceScale] = platform::Value(2.0f);
    // The two values were put in behind the table's back, so it has to be reloaded before its rows
    // match them.
    screen->tableView()->reloadData();
    auto& table = *screen->tableView();
    // The two values take rows 0 and 1, which makes row 2 the add row.
    screen->tableViewDidSelectRowAtIndexPath(
        table, platform::IndexPath::indexPathForRowInSection(2, TRDetailInfoSectionStyles));
    settle();
    auto picker = std::dynamic_pointer_cast<TRFeatureStyleIDPickerViewController>(
        navigation->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->excludedStyleIDs().count(TRFeatureStyleIDPlaceScale));
    std::optional<platform::IndexPath> colourRow;
    // Finds the colour's row by its style ID, because its position depends on which styles the
    // picker leaves out.
    for (int64_t row = 0; row < picker->tableView()->numberOfRowsInSection(1); ++row) {
        auto at = platform::IndexPath::indexPathForRowInSection(row, 1);
        if (picker->styleIDAtIndexPath(at) == TRFeatureStyleIDPlaceIconColor)
            colourRow = at;
    }
    ASSERT_TRUE(colourRow);
    picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), *colourRow);
    settle();
    auto colour =
        std::dynamic_pointer_cast<TRInputColorViewController>(navigation->topViewController());
    ASSERT_TRUE(colour);
    EXPECT_TRUE(colour->disableAlpha());
    // Asks for an alpha of 40 on purpose. The screen has alpha disabled, so the stored colour must
    // come out with 100 and the same red, green and blue.
    colour->setColor(KSColorMake(30, 60, 90, 40));
    colour->onClickKeyOperation();
    settle();
    EXPECT_EQ(navigation->topViewController(), screen);
    // Has to come before the next line, since reading a missing key with brackets would insert an
    // empty value and hide the failure.
    ASSERT_TRUE(styles.count(TRFeatureStyleIDPlaceIconColor));
    EXPECT_EQ(uint32_t(styles[TRFeatureStyleIDPlaceIconColor].uint64Value()),
              KSColorMake(30, 60, 90, 100));
    // Position 1 of three means that the new value sorts between the two set earlier and was not
    // put at the end.
    EXPECT_EQ(std::distance(styles.begin(), styles.find(TRFeatureStyleIDPlaceIconColor)), 1);
    // Three values and the add row make four rows, so the table has followed the change.
    EXPECT_EQ(table.numberOfRowsInSection(TRDetailInfoSectionStyles), 4);
    // The new colour is only in the edited values so far; the flag shows that the class is still
    // to be applied on Done.
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
}

} // namespace
