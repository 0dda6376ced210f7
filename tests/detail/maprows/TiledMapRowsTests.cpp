// The editors of a tile layer's fields, a shape's order and a GIS layer's
// zooms on the detail screen, on real stores and real tile caches: what each
// accepts, what it refuses with which message, what reaches the store and
// the cache, and that a store that refuses a write leaves item and row as
// they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/maprows/MapRowsSupport.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"
#include "model/property/TRSystemProperty.h"
#include "model/script/KSLUAScriptEvaluator.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/UserDefaults.h"
#include "store/format/TRMeasurementFormatter.h"
#include "support/HeldSharedStore.h"
#include "ui/TextView.h"

namespace {

using map_rows_test::localized;

constexpr const char* kTiledTemplate = "https://a.tile.test/{z}/{x}/{y}.png";

class TiledMapRowsTest : public map_rows_test::MapRowsTest {
protected:
    void SetUp() override {
        MapRowsTest::SetUp();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTitle(std::string("Topo"));
        map->setTiledMapType(TRTiledMapTypeOnlineURL);
        map->setUrl(std::string(kTiledTemplate));
        map->setMinTileZoom(2);
        map->setMaxTileZoom(10);
        add(map, TRUserCategoryIDUserRoot);
    }
    void TearDown() override {
        platform::UserDefaults::standard().removeObjectForKey(
            "PK_DISABLE_AUTO_MAP_CACHE_CLEAR_AFTER_EDIT");
        MapRowsTest::TearDown();
    }

    std::shared_ptr<TRUserOnlineTiledMap> stored() {
        return std::dynamic_pointer_cast<TRUserOnlineTiledMap>(reread(map->itemID()));
    }
    void fillCache() { MapRowsTest::fillCache(*map); }
    void editText(int64_t cellID, const std::string& text) {
        tapRow(cellID);
        enter(text);
    }
    void saveMultiline(const std::string& text) {
        auto editor = top<TRInputMultilineViewController>();
        ASSERT_NE(editor, nullptr) << "no multi-line editor on top";
        editor->inputTextView()->setText(text);
        editor->onClickKeyOperation();
        driver->advance(1);
    }

    std::shared_ptr<TRUserOnlineTiledMap> map;
};

// Whole-number rows: the refusals keep the editor with the message and
// leave item, row and store alone; the accepted texts reach all three.
TEST_F(TiledMapRowsTest, NumberRowsCheckWhatTheyTake) {
    const std::string zoomRange = KSFormat(localized("InputText_Error_Range_IntegerFmt"), 0, 25);
    // The store puts a new map on top of the others.
    const std::string order = KSFormat("%d", map->zOrder());
    struct Case {
        int64_t cellID;
        const char* typed;
        std::string message; // empty: accepted
        std::string row;
    };
    const std::vector<Case> cases = {
        {TRDetailCellIDTiledMapMinZoom, "26", zoomRange, "2"},
        {TRDetailCellIDTiledMapMinZoom, "-1", zoomRange, "2"},
        {TRDetailCellIDTiledMapMinZoom, "x", zoomRange, "2"},
        // Min and max are not compared.
        {TRDetailCellIDTiledMapMinZoom, "20", "", "20"},
        {TRDetailCellIDTiledMapZOrder, "3.5", localized("InputText_Error_Integer"), order},
        {TRDetailCellIDTiledMapZOrder, "99999999999", localized("InputText_Error_Integer"), order},
        {TRDetailCellIDTiledMapZOrder, " 7", "", " 7"},
    };
    open(map, nullptr, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        editText(c.cellID, c.typed);
        if (c.message.empty()) {
            EXPECT_EQ(takeAlert(), "<none>");
            EXPECT_EQ(topScreen(), detail);
        } else {
            EXPECT_EQ(takeAlert(), "|" + c.message);
            EXPECT_NE(top<TRInputTextViewController>(), nullptr);
            backToDetail();
        }
        EXPECT_EQ(rowText(c.cellID), c.row);
    }
    EXPECT_EQ(map->minTileZoom(), 20);
    EXPECT_EQ(map->maxTileZoom(), 10);
    EXPECT_EQ(stored()->minTileZoom(), 20);
    EXPECT_EQ(stored()->zOrder(), 7);
    EXPECT_EQ(posts.size(), 2u);
}

// Offsets take an integer or a span "A>B" of longitudes (latitudes); a
// span that is no pair of coordinates stays text and is refused.
TEST_F(TiledMapRowsTest, OffsetsTakeASpanOfCoordinates) {
    open(map, nullptr, false);
    // An online map shows no offsets: the editor is reached as the dispatcher
    // reaches it, through a row made for it.
    for (int64_t id : {TRDetailCellIDTiledMapOffsetX, TRDetailCellIDTiledMapOffsetY})
        detail->informations().push_back(
            TRDetailListItem::itemWithIDWithTextValueEditable(id, std::string("0"), true));
    table().reloadData();
    editText(TRDetailCellIDTiledMapOffsetX, "200>10");
    EXPECT_EQ(takeAlert(), "|" + localized("InputText_Error_Integer"));
    backToDetail();
    editText(TRDetailCellIDTiledMapOffsetX, "30.5>31.5");
    // One degree of longitude is 2^28 / 360 map points.
    EXPECT_EQ(rowText(TRDetailCellIDTiledMapOffsetX), "745654");
    editText(TRDetailCellIDTiledMapOffsetY, "-12");
    auto back = stored();
    EXPECT_EQ(back->xOffset(), 745654);
    EXPECT_EQ(back->yOffset(), -12);
}

// The scale row (built for no map) through the dispatcher: 0.05 is
// refused with the range the check uses, 2 shows "2.0".
TEST_F(TiledMapRowsTest, ScaleStaysInItsRange) {
    open(map, nullptr, true);
    detail->informations().push_back(TRDetailListItem::itemWithIDWithTextValueEditable(
        TRDetailCellIDTiledMapScale, "1.0", true));
    table().reloadData();
    editText(TRDetailCellIDTiledMapScale, "0.05");
    EXPECT_EQ(takeAlert(),
              "|" + KSFormat(localized("InputText_Error_Range_DecimalFmt"), 0.1, 1000.0));
    backToDetail();
    editText(TRDetailCellIDTiledMapScale, "abc");
    EXPECT_EQ(takeAlert(), "|" + localized("InputText_Error_Number"));
    backToDetail();
    editText(TRDetailCellIDTiledMapScale, "2");
    EXPECT_EQ(rowText(TRDetailCellIDTiledMapScale), "2.0");
    EXPECT_FLOAT_EQ(stored()->scale(), 2.0f);
}

// A shape's order from -9999 to 9999; a GIS layer's zooms and order as
// typed.
TEST_F(TiledMapRowsTest, ShapeAndLayerOrders) {
    auto line = std::make_shared<TRUserPolyline>();
    std::vector<TRLocationCoordinate> points{{51.50, -0.12}, {51.51, -0.12}};
    line->setCoordinateList(std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal,
                                                               2, uint32_t(points.size())));
    line->setTitle(std::string("Path"));
    add(line, TRUserCategoryIDUserRoot);
    open(line, nullptr, true);
    editText(TRDetailCellIDShapeZOrder, "10000");
    EXPECT_EQ(takeAlert(),
              "|" + KSFormat(localized("InputText_Error_Range_IntegerFmt"), -9999, 9999));
    backToDetail();
    editText(TRDetailCellIDShapeZOrder, "-9999");
    EXPECT_EQ(rowText(TRDetailCellIDShapeZOrder), "-9999");
    auto back = std::dynamic_pointer_cast<TRMapShape>(reread(line->itemID()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->zOrder(), -9999);

    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setTitle(std::string("Roads"));
    add(layer, TRUserCategoryIDUserRoot);
    ASSERT_NE(layer->itemID(), 0u);
    open(layer, nullptr, true);
    editText(TRDetailCellIDLayerMinZoom, "7");
    editText(TRDetailCellIDLayerZOrder, "two");
    EXPECT_EQ(takeAlert(), "|" + localized("InputText_Error_Integer"));
    backToDetail();
    auto storedLayer = std::dynamic_pointer_cast<TRMapGISLayer>(reread(layer->itemID()));
    ASSERT_NE(storedLayer, nullptr);
    EXPECT_EQ(storedLayer->minZoom(), 7);
    EXPECT_EQ(rowText(TRDetailCellIDLayerMinZoom), "7");
}

// The current source type changes nothing; another is stored, empties the
// cache and rebuilds the rows; an empty Lua map opens with the template,
// and scripts are checked in their sandbox before they are stored.
TEST_F(TiledMapRowsTest, SourceTypeAndLuaScript) {
    fillCache();
    open(map, nullptr, true);
    tapRow(TRDetailCellIDTiledMapType);
    choose(localized("TiledMap_Type_OnlineURL"));
    EXPECT_TRUE(posts.empty());
    EXPECT_GT(map->cacheSize(), 0u);
    backToDetail();

    tapRow(TRDetailCellIDTiledMapType);
    choose(localized("TiledMap_Type_OnlineLUA"));
    backToDetail();
    EXPECT_EQ(stored()->tiledMapType(), TRTiledMapTypeOnlineLUA);
    EXPECT_EQ(map->cacheSize(), 0u);
    EXPECT_FALSE(TRTiledMapCache::existCacheOfID(map->cacheID()));
    EXPECT_GE(rowIndexOf(TRDetailCellIDLuaScript), 0);
    EXPECT_LT(rowIndexOf(TRDetailCellIDURL), 0);
    EXPECT_EQ(posts.size(), 1u);

    tapRow(TRDetailCellIDLuaScript);
    auto editor = top<TRInputMultilineViewController>();
    ASSERT_NE(editor, nullptr);
    const std::string opened = editor->inputValue().value_or("");
    EXPECT_EQ(opened.rfind("function getTileUrl(zoom, x, y)\n", 0), 0u) << opened;
    EXPECT_EQ(opened.substr(opened.size() - 4), "\nend");
    // The template itself loads and answers an address.
    auto evaluator = KSLUAScriptEvaluator::initWithScriptErrorMessage(opened, nullptr);
    ASSERT_NE(evaluator, nullptr);
    EXPECT_EQ(evaluator->executeFunctionWithParameters("getTileUrl", {platform::Value(int64_t(3)),
                                                                      platform::Value(int64_t(1)),
                                                                      platform::Value(int64_t(2))}),
              std::optional<std::string>("https://tile.example.com/tile?x=1&y=2&z=3"));

    struct Case {
        const char* script;
        std::string alert;
    };
    const std::vector<Case> refused = {
        {"", "|" + localized("InputScript_Error_Not_Empty")},
        {"x = 1", "|" + localized("InputScript_Error_No_Func")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.script);
        saveMultiline(c.script);
        EXPECT_EQ(takeAlert(), c.alert);
        EXPECT_EQ(top<TRInputMultilineViewController>(), editor);
    }
    // A script that never ends is stopped by the sandbox and refused with
    // the engine's message under the script alert's title.
    saveMultiline("while true do end\nfunction getTileUrl(z, x, y) return '' end");
    EXPECT_EQ(takeAlert().rfind(localized("InputScript_Error_Invalid_LUA_TT") + "|", 0), 0u);
    EXPECT_EQ(top<TRInputMultilineViewController>(), editor);
    EXPECT_EQ(stored()->script().value_or(""), "");

    fillCache();
    const std::string good = "function getTileUrl(z, x, y) return 'https://t.test/' .. z end";
    saveMultiline(good);
    EXPECT_EQ(topScreen(), detail);
    EXPECT_EQ(stored()->script(), std::optional<std::string>(good));
    EXPECT_EQ(map->cacheSize(), 0u);
}

// A JavaScript map: a script that does not compile shows the engine's
// message under the script alert's title; one with getTileUrl is stored.
TEST_F(TiledMapRowsTest, JavaScriptIsCheckedBeforeItIsStored) {
    map->setTiledMapType(TRTiledMapTypeOnlineJS);
    map->setScript(std::string("function getTileUrl(z, x, y) { return 'https://t.test/a'; }"));
    ASSERT_TRUE(tervio::test::heldSharedStore()->updateTileMapTypeOfItemID(TRTiledMapTypeOnlineJS,
                                                                      map->itemID()));
    open(map, nullptr, true);
    tapRow(TRDetailCellIDJavaScript);
    auto editor = top<TRInputMultilineViewController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->inputValue(), map->script());
    saveMultiline("function getTileUrl(z, x, y) { return ");
    const std::string alert = takeAlert();
    EXPECT_EQ(alert.rfind(localized("InputScript_Error_Invalid_LUA_TT") + "|", 0), 0u) << alert;
    EXPECT_GT(alert.size(), localized("InputScript_Error_Invalid_LUA_TT").size() + 1);
    saveMultiline("var zoomOffset = 1;");
    EXPECT_EQ(takeAlert(), "|" + localized("InputScript_Error_No_Func"));
    const std::string good = "function getTileUrl(z, x, y) { return 'https://t.test/' + z; }";
    saveMultiline(good);
    EXPECT_EQ(topScreen(), detail);
    EXPECT_EQ(stored()->script(), std::optional<std::string>(good));
    EXPECT_EQ(posts.size(), 1u);
}

// A template with a server placeholder on a map without parts is stored
// and then asks for them; with the setting to keep caches the cache stays.
TEST_F(TiledMapRowsTest, TemplateWithServerPlaceholder) {
    platform::UserDefaults::standard().setBool("PK_DISABLE_AUTO_MAP_CACHE_CLEAR_AFTER_EDIT", true);
    fillCache();
    const uint64_t cached = map->cacheSize();
    open(map, nullptr, true);
    tapRow(TRDetailCellIDURL);
    saveMultiline("https://{s}.tile.test/{z}/{x}/{y}.png");
    EXPECT_EQ(stored()->url(), std::optional<std::string>("https://{s}.tile.test/{z}/{x}/{y}.png"));
    EXPECT_EQ(rowText(TRDetailCellIDURL), localized("Valid"));
    const std::string parts = localized("Detail_Title_TiledMap_ServerParts");
    EXPECT_EQ(takeAlert(),
              KSFormat(localized("Detail_TiledMap_Ask_Set_MultipleServer_TT_Fmt"), parts) + "|" +
                  KSFormat(localized("Detail_TiledMap_Ask_Set_MultipleServer_MSG_Fmt"),
                           std::string("{s}"), parts));
    EXPECT_EQ(map->cacheSize(), cached);

    // Without the setting the next edit empties it; an invalid template is
    // stored all the same.
    platform::UserDefaults::standard().removeObjectForKey(
        "PK_DISABLE_AUTO_MAP_CACHE_CLEAR_AFTER_EDIT");
    tapRow(TRDetailCellIDURL);
    saveMultiline("not a template");
    EXPECT_EQ(rowText(TRDetailCellIDURL), localized("Invalid"));
    EXPECT_EQ(stored()->url(), std::optional<std::string>("not a template"));
    EXPECT_EQ(map->cacheSize(), 0u);
}

// Referer, user name and password go to system properties 800, 802 and
// 803; an empty one shows "None".
TEST_F(TiledMapRowsTest, RequestFieldsAreSystemProperties) {
    open(map, nullptr, true);
    editText(TRDetailCellIDRequestReferer, "https://maps.test/");
    editText(TRDetailCellIDAuthUserName, "ann");
    editText(TRDetailCellIDAuthPassword, "s3cret");
    editText(TRDetailCellIDAuthPassword, "");
    auto& dao = *TRUserDataDAO::sharedDAO();
    auto text = [&](TRSystemPropertyID id) {
        DTValue value = dao.customPropertyValueForItemOfIDPropertyID(map->itemID(), id);
        return value.isNull() ? std::string("<null>") : value.stringValue().value_or("");
    };
    EXPECT_EQ(text(TRSystemPropertyIDTileReferer), "https://maps.test/");
    EXPECT_EQ(text(TRSystemPropertyIDTileUserName), "ann");
    EXPECT_EQ(text(TRSystemPropertyIDTilePassword), "");
    EXPECT_EQ(rowText(TRDetailCellIDAuthUserName), "ann");
    EXPECT_EQ(rowText(TRDetailCellIDAuthPassword), localized("None"));
    auto back = stored();
    EXPECT_EQ(back->requestReferer(), std::optional<std::string>("https://maps.test/"));
    EXPECT_EQ(back->authUserName(), std::optional<std::string>("ann"));
}

// The cache row ignores taps while there are no tiles; with tiles it asks,
// naming the size, and its one action empties the cache.
TEST_F(TiledMapRowsTest, CacheRowAsksBeforeClearing) {
    open(map, nullptr, true);
    tapRow(TRDetailCellIDCacheSize);
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(topScreen(), detail);

    fillCache();
    const uint64_t size = map->cacheSize();
    tapRow(TRDetailCellIDCacheSize);
    auto sheet = shownAlert();
    ASSERT_NE(sheet, nullptr);
    // A sheet shows its title as its message.
    EXPECT_EQ(sheet->alertMessage(),
              std::optional<std::string>(KSFormat(localized("Detail_Operation_ClearCache_Confirm"),
                                                  TRStringFromDataSize(size))));
    tapAlertButton(localized("Detail_Operation_ClearCache"));
    driver->advance(1);
    EXPECT_EQ(map->cacheSize(), 0u);
    EXPECT_EQ(posts.size(), 1u);
}

// A store that refuses the write: item and row keep the old value, the
// error shows once, nothing is posted; the editor still closes.
TEST_F(TiledMapRowsTest, RefusedWriteKeepsTheOldValue) {
    open(map, nullptr, true);
    refuse("UPDATE", "t_tiled_map");
    editText(TRDetailCellIDTiledMapMaxZoom, "15");
    EXPECT_EQ(takeAlert(), localized("Common_Error_TT") + "|" + localized("Common_Error_MSG"));
    EXPECT_EQ(map->maxTileZoom(), 10);
    EXPECT_EQ(rowText(TRDetailCellIDTiledMapMaxZoom), "10");
    EXPECT_EQ(stored()->maxTileZoom(), 10);

    tapRow(TRDetailCellIDZoomDelta);
    choose(localized("TiledMap_ZoomDelta_+1"));
    backToDetail();
    EXPECT_EQ(takeAlert(), localized("Common_Error_TT") + "|" + localized("Common_Error_MSG"));
    EXPECT_EQ(map->userZoomDelta(), 0);
    EXPECT_TRUE(posts.empty());
    exec("DROP TRIGGER refuse_UPDATE_t_tiled_map");

    tapRow(TRDetailCellIDZoomDelta);
    choose(localized("TiledMap_ZoomDelta_+1"));
    backToDetail();
    EXPECT_EQ(rowText(TRDetailCellIDZoomDelta), "+1");
    EXPECT_EQ(stored()->userZoomDelta(), 1);
    EXPECT_EQ(posts.size(), 1u);
}

} // namespace
