// The item store's tiled-map row writer on a real store file; rows are
// cross-checked with python's sqlite3.

#include <gtest/gtest.h>

#include "geometry/regions/TRGeometryBlobs.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

// Writes maps through the DAO's own insert, then lets the tests read the row back by plain SQL, so
// a mistake shared by the writer and the reader cannot hide.
class TiledMapRowTest : public StoreTest {
protected:
    // Runs insertTiledMapCreateZOrder inside updateWithBlock and hands back the block's answer. A
    // failure is recorded here with the error's text by a non-fatal EXPECT, so callers still have
    // to stop on false themselves, as they do with ASSERT_TRUE.
    bool insert(const std::shared_ptr<TRMapTiledMap>& map, bool createZOrder) {
        KSError error;
        bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.insertTiledMapCreateZOrder(map, createZOrder, e);
        });
        EXPECT_TRUE(ok) << error.description();
        return ok;
    }
};

// With createZOrder a map whose z-order is 0 takes the highest stored one plus 1: rows with 4 and
// -1 give 5, and an empty table gives 1. A z-order already set, such as 7, is kept, and without
// the flag 0 is stored as it is.
TEST_F(TiledMapRowTest, NewZOrderFollowsTheHighestAndNeverGivesNoneAgain) {
    struct Case {
        const char* existing; // rows already there, or "" for none
        int32_t given;
        bool create;
        int32_t stored;
    } cases[] = {
        {"", 0, true, 1},          {"(100, 4), (101, -1)", 0, true, 5},
        {"(100, -1)", 0, true, 1}, // a hidden map's -1 must not hand out 0
        {"(100, 4)", 7, true, 7},  {"(100, 4)", 0, false, 0},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because item 10500 is inserted again and the highest z-order must
        // come from this case's rows alone.
        exec("DELETE FROM t_tiled_map");
        // An INSERT with nothing after VALUES is no valid SQL, so the case without rows skips it.
        if (*c.existing)
            exec(std::string("INSERT INTO t_tiled_map (item_id, zorder) VALUES ") + c.existing);
        auto map = std::make_shared<TRUserOfflineTiledMap>();
        map->setItemID(10500);
        map->setZOrder(c.given);
        ASSERT_TRUE(insert(map, c.create)) << c.existing;
        // The chosen z-order must be set on the map object too, not only in the row; otherwise the
        // two would disagree after the insert.
        EXPECT_EQ(map->zOrder(), c.stored) << c.existing;
        // countOf serves here to read one number, the z-order itself, not a number of rows.
        EXPECT_EQ(countOf(KSFormat("SELECT zorder FROM t_tiled_map WHERE item_id = 10500")),
                  uint64_t(c.stored))
            << c.existing;
    }
}

// Inserts three kinds of map with createZOrder false, so their z-orders 2, 3 and 4 are stored as
// given. The online map fills nearly all the columns, while the other two leave most unset and so
// show which of them become NULL and which a plain 0.
TEST_F(TiledMapRowTest, RowHoldsTheColumnsOfEachKindOfMap) {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setItemID(10600);
    online->setZOrder(2);
    online->setTiledMapType(101);
    online->setVersion("1.2");
    online->setMinTileZoom(3);
    online->setMaxTileZoom(18);
    online->setUrl("https://tiles.example/{z}/{x}/{y}.png");
    online->setInvertYIndex(true);
    // Stored as one text joined by commas, 'a,b' in the expected row.
    online->setServerParts(std::vector<std::string>{"a", "b"});
    online->setScript("return 1");
    online->setValidDuration(3600);
    online->setXOffset(-4);
    online->setYOffset(9);
    online->setScale(1.5f);
    online->setAlpha(0.5f);
    online->setTileType("png");
    online->setTileFormatConversionForCache(70);
    online->setProjectionID(3);
    online->setUserZoomDelta(-1);
    // 0x640000FF is 1677721855 in decimal, the number the row must hold.
    online->setBackgroundColor(0x640000FF);
    online->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
    auto overlay = std::make_shared<TRUserImageOverlay>();
    overlay->setItemID(10601);
    overlay->setZOrder(3);
    overlay->setValidDuration(60);
    overlay->setRotation(0.5f);
    auto offline = std::make_shared<TRUserOfflineTiledMap>();
    offline->setItemID(10602);
    offline->setZOrder(4);
    // Takes away the region the class starts with, so bounding is NULL for this map, while the
    // overlay, which sets none, still stores 33 bytes.
    offline->setRecordBoundingRegionWithType(TRCoordinateRegionWithTypeInvalid);
    ASSERT_TRUE(insert(online, false) && insert(overlay, false) && insert(offline, false));

    // Each row is printed in two halves of 11 columns, so expected has two lines for each map.
    // Python shows NULL as None, and ORDER BY item_id fixes the order of the maps.
    std::string rows = pythonOverStore(
        "c = sqlite3.connect(path)\n"
        "for r in c.execute('SELECT item_id, zorder, type, version, min_zoom, max_zoom, url, "
        "invert_y, server_parts, script, valid_duration, background_color, x_offset, y_offset, "
        "scale, alpha, rotation, tile_type, tile_conversion, coordinate_type, zoom_delta, "
        "length(bounding) FROM t_tiled_map ORDER BY item_id'):\n"
        "    print(r[:11])\n"
        "    print(r[11:])\n");
    // Maps made without a region keep their class's default one, which is
    // stored too; a map without any region stores NULL.
    std::string expected =
        "(10600, 2, 101, '1.2', 3, 18, 'https://tiles.example/{z}/{x}/{y}.png', 1, 'a,b', "
        "'return 1', 3600)\n"
        "(1677721855, -4, 9, 1.5, 0.5, None, 'png', 70, 3, -1, 33)\n" +
        KSFormat("(10601, 3, %d, None, %d, %d, None, None, None, None, 60)\n",
                 int(overlay->tiledMapType()), overlay->minTileZoom(), overlay->maxTileZoom()) +
        KSFormat("(None, 0, 0, %.1f, %.1f, 0.5, None, 0, %d, 0, 33)\n", double(overlay->scale()),
                 double(overlay->alpha()), int(overlay->projectionID())) +
        KSFormat("(10602, 4, %d, None, %d, %d, None, None, None, None, None)\n",
                 int(offline->tiledMapType()), offline->minTileZoom(), offline->maxTileZoom()) +
        KSFormat("(None, 0, 0, %.1f, %.1f, None, None, 0, %d, 0, None)\n", double(offline->scale()),
                 double(offline->alpha()), int(offline->projectionID()));
    EXPECT_EQ(rows, expected);
    // The length of 33 does not tell what was stored, so the blob is decoded and compared with the
    // region and the coordinate type given above.
    auto stored = db()->queryBlob("SELECT bounding FROM t_tiled_map WHERE item_id = 10600");
    ASSERT_TRUE(stored);
    EXPECT_EQ(TRCoordinateRegionWithTypeFromEncodedBlob(*stored),
              (TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal}));
}

// ---- Rows of the map's items read by the store ----

std::shared_ptr<TRItem> itemOfRow(TRUserDataDAO& dao, uint64_t itemID) {
    // The record set stands before its first row until next() is called. A failed query and a
    // missing row both give null, the same answer as an item the DAO cannot make.
    auto rs = dao.sqliteDB()->executeQuery("SELECT * FROM t_item WHERE id = ?", itemID);
    if (!rs || !rs->next())
        return nullptr;
    return dao.itemFromRecordSetWithDetail(*rs, false);
}

// 515 is 2 * 256 + 3, so the 3 alone may reach geoType and the 2 above it must be dropped.
TEST_F(TiledMapRowTest, GISLayerRowGivesTheLowByteOfItsSubtypeAsGeometry) {
    TRMapRegisterTiledMapItemClasses();
    exec("INSERT INTO t_item (id, parent_id, type, name, subtype, show_on_map, "
         "feature_class_id) VALUES (10700, 1, 70, 'Wells', 515, 1, 10200)");
    // The cast also checks the class: it gives null unless type 70 led to a TRUserGISLayer.
    auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(itemOfRow(*dao(), 10700));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->geoType(), 3); // 515 = 0x203
    EXPECT_TRUE(layer->isShowOnMap());
    EXPECT_EQ(layer->associatedClassID(), 10200u);
}

TEST_F(TiledMapRowTest, TiledMapRowAlwaysAsksForItsDetail) {
    // Without the detail readers (a later change) a tiled map cannot be
    // completed, so even a read without detail gives nothing.
    TRMapRegisterTiledMapItemClasses();
    // The row does exist, so the null below comes from making the item and not from an empty
    // query.
    exec("INSERT INTO t_item (id, parent_id, type, name) VALUES (10701, 1, 41, 'Streets')");
    EXPECT_FALSE(itemOfRow(*dao(), 10701));
}

} // namespace
