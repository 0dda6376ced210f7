// Tile-layer rows at their limits: a field write refused half-way (the
// field taken, the item's date refused) and a script that never ends.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/maprows/MapRowsSupport.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "ui/TextView.h"

namespace {

using map_rows_test::localized;

using MapRowsLimitsTest = map_rows_test::MapRowsTest;

// A field write is two store statements (its column, then the item's date).
// A store that takes the first and refuses the second must not keep the new
// value: the screen puts the old one back, so the store holds the old one.
TEST_F(MapRowsLimitsTest, RefusedItemDateLeavesTheStoredFieldAsItWas) {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTitle(std::string("Topo"));
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    map->setUrl(std::string("https://a.tile.test/{z}/{x}/{y}.png"));
    map->setMinTileZoom(2);
    map->setMaxTileZoom(10);
    add(map, TRUserCategoryIDUserRoot);
    open(map, nullptr, true);
    refuse("UPDATE", "t_item");
    tapRow(TRDetailCellIDTiledMapMaxZoom);
    enter("15");
    EXPECT_EQ(takeAlert(), localized("Common_Error_TT") + "|" + localized("Common_Error_MSG"));
    exec("DROP TRIGGER refuse_UPDATE_t_item");
    EXPECT_EQ(map->maxTileZoom(), 10);
    EXPECT_EQ(rowText(TRDetailCellIDTiledMapMaxZoom), "10");
    auto stored = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(reread(map->itemID()));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->maxTileZoom(), 10);
    EXPECT_TRUE(posts.empty());
}

// A JavaScript tile script that never ends is stopped by the engine's
// watchdog: refused with the script alert, the editor stays, nothing is
// stored.
TEST_F(MapRowsLimitsTest, EndlessJavaScriptIsRefused) {
    // Shorter than the default when no context exists yet in this program.
    KSJavaScriptEvaluator::setTimeLimitForTesting(1);
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTitle(std::string("Scripted"));
    map->setTiledMapType(TRTiledMapTypeOnlineJS);
    map->setScript(std::string("function getTileUrl(z, x, y) { return 'https://t.test/a'; }"));
    add(map, TRUserCategoryIDUserRoot);
    open(map, nullptr, true);
    tapRow(TRDetailCellIDJavaScript);
    auto editor = top<TRInputMultilineViewController>();
    ASSERT_NE(editor, nullptr);
    editor->inputTextView()->setText(
        "while (true) {}\nfunction getTileUrl(z, x, y) { return 'https://t.test/b'; }");
    editor->onClickKeyOperation();
    driver->advance(1);
    const std::string alert = takeAlert();
    EXPECT_EQ(alert.rfind(localized("InputScript_Error_Invalid_LUA_TT") + "|", 0), 0u) << alert;
    EXPECT_EQ(top<TRInputMultilineViewController>(), editor);
    auto stored = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(reread(map->itemID()));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->script(), map->script());
    EXPECT_TRUE(posts.empty());
}

} // namespace
