#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserTextOverlay.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "ui/TextField.h"

#include "detail/rows/DetailRowsTestSupport.h"

using namespace detail_rows_test;

namespace {

using StoreWriteRowsTest = DetailRowsScreenTest;

// The region coordinate type of a stored online map: the choice is what
// the store holds afterwards, the region's numbers unchanged.
TEST_F(StoreWriteRowsTest, RegionCoordinateTypeOfAMapIsStored) {
    TRMapRegisterTiledMapItemClasses();
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Shanghai streets"));
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    online->setUrl(std::string("https://tile.test/{z}/{x}/{y}.png"));
    const TRCoordinateRegion region = TRCoordinateRegionMake(31, 121, 31.2, 121.4);
    online->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
    add(online, TRUserCategoryIDUserRoot);
    auto screen = show(open(online, TRDetailOpenModeEdit));
    tapInformationRow(*screen, TRDetailCellIDRegionCoordinateType);
    auto options = top<TRInputOptionsViewController>();
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->keys().size(), 2u) << "near China both types are offered";
    tapTableRow(*options->tableView(), {0, 1});
    EXPECT_EQ(shownAlert(), nullptr);
    auto stored = std::dynamic_pointer_cast<TRMapTiledMap>(
        dao()->itemOfIDWithDetail(online->itemID(), true, nullptr));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->recordBoundingRegionType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(stored->recordBoundingRegion(), region);
    EXPECT_EQ(online->recordBoundingRegionType(), TRCoordinateTypeGCJ02);
}

// A text overlay's target is written to its own row and then the item's
// date: a store that refuses the date keeps the old target in its row too,
// as the screen and the item show it after the refusal.
TEST_F(StoreWriteRowsTest, RefusedItemDateKeepsTheStoredTarget) {
    TRSettingsDAO::sharedDAO().setLatlngFormat(TRCoordinateFormatDeg);
    auto text = std::make_shared<TRUserTextOverlay>(
        TRCoordinateRegionMake(31.20, 121.46, 31.22, 121.48), TRLocationCoordinate{31.21, 121.47},
        TRCoordinateTypeReal);
    text->setText(std::string("Bund"));
    add(text, TRUserCategoryIDUserRoot);
    auto screen = show(open(text, TRDetailOpenModeEdit));
    exec("CREATE TRIGGER refuse_item_date BEFORE UPDATE ON t_item BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END");
    EditPostCounter posts;
    tapInformationRow(*screen, TRDetailCellIDTextTargetLatitude);
    auto editor = top<TRInputTextViewController>();
    ASSERT_NE(editor, nullptr);
    replaceFieldText(*editor->inputTextField(), "31.25");
    typeReturn();
    exec("DROP TRIGGER refuse_item_date");
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(text->recordTargetCoordinate().latitude, 31.21);
    EXPECT_EQ(posts.total(), 0u);
    auto stored = std::dynamic_pointer_cast<TRMapTextOverlay>(
        dao()->itemOfIDWithDetail(text->itemID(), true, nullptr));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->recordTargetCoordinate().latitude, 31.21);
}

} // namespace
