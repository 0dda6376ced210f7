// Detail rows of the map's stored items (tiled maps, downloads, GIS layers)
// through the store's add path on a real store file; rows are checked with
// python's sqlite3.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "store/files/TRUserDataDirManager.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

// Items go into the store through add(), and readBack() loads them into a new object that knows
// nothing but the id. A value that was never written therefore cannot be hidden by the object that
// was saved. The tests also look at the rows themselves with SQL, or change them to set up states
// that the setters would not produce.
class TiledMapDetailRowsTest : public StoreTest {
protected:
    void SetUp() override {
        // This override replaces the base class's set-up, so it has to call that itself, and does
        // so before registering the item classes.
        StoreTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
    }

    // Adds the item under the root inside the update runner, which commits
    // whatever the add answered, so rows an add removes itself stay removed.
    bool add(const std::shared_ptr<TRItem>& item, KSError* error = nullptr) {
        // Carries the answer of the add out of the block, whose own return value is true either
        // way. It stays false should the block never run.
        bool added = false;
        // The runner gets no error object; the caller's goes to the add itself, so what it holds
        // afterwards comes from there.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
            added = dao.addItemToParentOfID(item, 1, error);
            return true;
        });
        return added;
    }

    // Makes a new, unsaved map on each call, so a test can add several of them or compare a stored
    // one with a fresh one.
    std::shared_ptr<TRUserOnlineTiledMap> onlineMap() {
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTitle(std::string("Streets"));
        map->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
        map->setServerParts(std::vector<std::string>{"a", "b"});
        map->setMinTileZoom(2);
        map->setMaxTileZoom(17);
        return map;
    }

    // Loads just the detail data into an empty object. A failed read is reported but the object is
    // still returned with its defaults, because the fatal gtest assertions cannot be used in a
    // function that returns a value.
    template <typename T> std::shared_ptr<T> readBack(uint64_t itemID) {
        auto item = std::make_shared<T>();
        item->setItemID(itemID);
        KSError error;
        EXPECT_TRUE(item->getDetailDataFromUserDataDAO(*dao(), &error)) << error.description();
        return item;
    }
};

TEST_F(TiledMapDetailRowsTest, FirstMapGetsZOrderOneAndTheNextFollowsTheHighest) {
    auto first = onlineMap();
    ASSERT_TRUE(add(first));
    // The add writes the chosen z-order back into the object, so it can be checked without a read.
    EXPECT_EQ(first->zOrder(), 1);
    // Raises the stored value behind the object's back. The next map must then get 4 + 1 = 5,
    // where counting the maps would give 2.
    exec(KSFormat("UPDATE t_tiled_map SET zorder = 4 WHERE item_id = %lu", first->itemID()));
    auto second = onlineMap();
    ASSERT_TRUE(add(second));
    EXPECT_EQ(second->zOrder(), 5);
    // Reading the file through another program shows that the rows were really committed, and that
    // adding the second map left the first at 4.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print([r[0] for r in c.execute('SELECT zorder FROM t_tiled_map "
                              "ORDER BY item_id')])\n"),
              "[4, 5]\n");
}

TEST_F(TiledMapDetailRowsTest, OnlineMapKeepsItsRequestPropertiesAndReadsThemBack) {
    auto map = onlineMap();
    map->setRequestReferer(std::string("https://ref.example/"));
    map->setRequestUsingPOST(true);
    map->setAuthUserName(std::string("ann"));
    map->setAuthPassword(std::string("pässword"));
    map->setInvertYIndex(true);
    map->setValidDuration(3600);
    map->setUserZoomDelta(-1);
    ASSERT_TRUE(add(map));
    // The four request values are stored as property rows 800 to 803, with the text as UTF-8 bytes
    // and the use of POST as the letter P. The index flag, the duration and the zoom delta set
    // above must not appear among them.
    EXPECT_EQ(pythonOverStore(KSFormat(
                  "c = sqlite3.connect(path)\n"
                  "for pid, v in c.execute('SELECT property_id, value FROM t_property_lkp WHERE "
                  "item_id = %lu ORDER BY property_id'):\n"
                  "    print(pid, bytes(v).decode('utf-8'))\n",
                  map->itemID())),
              "800 https://ref.example/\n801 P\n802 ann\n803 pässword\n");

    // Brings together values from the map's own row and from the property rows, so both parts of
    // the read are checked.
    auto read = readBack<TRUserOnlineTiledMap>(map->itemID());
    EXPECT_EQ(read->url(), map->url());
    EXPECT_EQ(read->serverParts(), map->serverParts());
    EXPECT_TRUE(read->invertYIndex());
    EXPECT_EQ(read->validDuration(), 3600);
    EXPECT_EQ(read->userZoomDelta(), -1);
    EXPECT_EQ(read->minTileZoom(), 2);
    EXPECT_EQ(read->maxTileZoom(), 17);
    EXPECT_EQ(read->zOrder(), 1);
    EXPECT_EQ(read->requestReferer(), map->requestReferer());
    EXPECT_TRUE(read->requestUsingPOST());
    EXPECT_EQ(read->authUserName(), std::optional<std::string>("ann"));
    EXPECT_EQ(read->authPassword(), std::optional<std::string>("pässword"));
}

// The out-of-range numbers are put into the row with SQL, and the cut to the range -2 to 2 is seen
// when they are read: 8 becomes 2, -7 becomes -2, and 1 stays as it is.
TEST_F(TiledMapDetailRowsTest, StoredZoomDeltaOutsideTheSettingsRangeReadsBackCut) {
    struct Case {
        // Wider than the value read back, so that the table can hold a number beyond 32 bits such
        // as 2^32 + 5.
        int64_t stored;
        int32_t read;
    } cases[] = {{8, 2}, {-7, -2}, {1, 1}, {4294967296LL + 5, 2}};
    for (const Case& c : cases) {
        // A new map for each case, so no case depends on the row changed by the one before.
        auto map = onlineMap();
        ASSERT_TRUE(add(map));
        exec(KSFormat("UPDATE t_tiled_map SET zoom_delta = %lld WHERE item_id = %lu", c.stored,
                      map->itemID()));
        EXPECT_EQ(readBack<TRUserOnlineTiledMap>(map->itemID())->userZoomDelta(), c.read)
            << c.stored;
    }
}

TEST_F(TiledMapDetailRowsTest, OnlineMapWithoutRequestValuesWritesNoProperties) {
    auto map = onlineMap();
    ASSERT_TRUE(add(map));
    // Values that were never set leave no rows at all, not rows with empty contents.
    EXPECT_EQ(
        countOf(KSFormat("SELECT count(*) FROM t_property_lkp WHERE item_id = %lu", map->itemID())),
        0u);
    // With no row to read, the map falls back to not using POST.
    EXPECT_FALSE(readBack<TRUserOnlineTiledMap>(map->itemID())->requestUsingPOST());
}

TEST_F(TiledMapDetailRowsTest, OfflineMapWhoseFileCannotBeMovedLeavesNoRow) {
    auto map = std::make_shared<TRUserOfflineTiledMap>();
    // No file is created at this path, so moving it into the store has to fail.
    map->setFilePath(platform::paths::join(platform::paths::temporary(), "no-such-map.mbtiles"));
    KSError error;
    EXPECT_FALSE(add(map, &error));
    EXPECT_TRUE(error);
    // An id was handed out before the failure. Without this check the count below could pass just
    // because it looked for an item with id 0.
    ASSERT_NE(map->itemID(), 0u);
    EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE id = %lu", map->itemID())), 0u);
    // Since add() commits even after a failure, an empty table means that the add removed its own
    // rows and did not rely on a rollback.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_tiled_map"), 0u);
}

TEST_F(TiledMapDetailRowsTest, OfflineMapFileBecomesItsItemFile) {
    std::string source = platform::paths::join(platform::paths::temporary(), "tiles.bin");
    // The stream is a temporary that closes at the end of the statement, so the contents are on
    // disk before the add moves the file.
    std::ofstream(source) << "tiles";
    auto map = std::make_shared<TRUserOfflineTiledMap>();
    map->setFilePath(source);
    // With this set the source must be gone after the import, which is checked below.
    map->setDeleteOriginalFileWhenImporting(true);
    ASSERT_TRUE(add(map));
    // The path depends on the item's id, so it can be asked for only after the add.
    std::string itemFile = folder().itemFilePathOfID(map->itemID());
    // The add also points the object at its new file, so it can be used further without being read
    // again.
    EXPECT_EQ(map->filePath(), std::optional<std::string>(itemFile));
    EXPECT_TRUE(std::filesystem::exists(itemFile));
    EXPECT_FALSE(std::filesystem::exists(source));
    // The reader was given nothing but the id, so the path it reports does not come from the
    // object that was added.
    auto read = readBack<TRUserOfflineTiledMap>(map->itemID());
    EXPECT_EQ(read->filePath(), std::optional<std::string>(itemFile));
    EXPECT_EQ(read->zOrder(), 1);
}

// A download stores the online map it was made from as a child item. The child gets z-order -1 and
// is not shown on the map, while the download itself takes its place in the normal order with 1.
TEST_F(TiledMapDetailRowsTest, DownloadMapKeepsItsOnlineChildHiddenAtZOrderMinusOne) {
    auto region = std::make_shared<TRMapRectangle>();
    region->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
    // The levels leave out 4, so the stored text has to list them one by one as 3,5,6 and could
    // not be replaced by a range.
    KSIntegerSet zooms;
    zooms.addInteger(3);
    zooms.addInteger(5);
    zooms.addInteger(6);
    auto download = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(onlineMap(),
                                                                                    region, &zooms);
    ASSERT_TRUE(download);
    // A store format that opens today; the own tile format of downloads
    // has no store yet, so such a download is refused (see below).
    download->setTiledMapType(TRTiledMapTypeMBTiles);
    KSError error;
    ASSERT_TRUE(add(download, &error)) << error.description();
    uint64_t id = download->itemID();
    // Three lines are compared: the z-order of the download, the z-order and visibility of its one
    // child, and the download's details. The status is taken from the object, so the row has to
    // agree with it and not with a fixed number.
    EXPECT_EQ(
        pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "print(c.execute('SELECT zorder FROM t_tiled_map WHERE item_id = %lu').fetchone())\n"
            "print(c.execute('SELECT t_tiled_map.zorder, t_item.show_on_map FROM t_item, "
            "t_tiled_map WHERE t_tiled_map.item_id = t_item.id AND parent_id = %lu').fetchall())\n"
            "print(c.execute('SELECT zooms, shape_type, length(shape_data) > 0, status FROM "
            "t_tiled_map_download_info WHERE item_id = %lu').fetchone())\n",
            id, id, id)),
        KSFormat("(1,)\n[(-1, 0)]\n('3,5,6', 2, 1, %d)\n", int(download->downloadStatus())));

    auto read = readBack<TRUserDownloadTiledMap>(id);
    // Stops the test here if the child was not loaded, as the next lines use it.
    ASSERT_TRUE(read->onlineTiledMap());
    EXPECT_EQ(read->onlineTiledMap()->zOrder(), -1);
    EXPECT_EQ(read->onlineTiledMap()->url(), onlineMap()->url());
    EXPECT_EQ(read->tileZoomLevels(), zooms);
    // The stored shape must come back as the same kind of shape, not merely as some shape.
    EXPECT_TRUE(std::dynamic_pointer_cast<TRMapRectangle>(read->edgeShape()));
    EXPECT_EQ(read->downloadStatus(), download->downloadStatus());
    EXPECT_EQ(read->filePath(), std::optional<std::string>(folder().itemFilePathOfID(id)));
}

// A new download gets a tile store of our own in its item folder.
TEST_F(TiledMapDetailRowsTest, NewDownloadCreatesItsOwnTileStore) {
    // No zoom levels and a rectangle without a region are enough here, as the test looks only at
    // the tile store.
    auto download = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(
        onlineMap(), std::make_shared<TRMapRectangle>(), nullptr);
    ASSERT_TRUE(download);
    download->setTiledMapType(TRTiledMapTypeTRTiles);
    ASSERT_TRUE(add(download));
    // The path is dereferenced in the command below, so the test must not go on without one.
    ASSERT_TRUE(download->filePath());
    tervio::test::CommandResult tables = tervio::test::runCommand(
        KSFormat("sqlite3 '%s' \"SELECT name FROM sqlite_master WHERE name = 't_tiles'\"",
                 download->filePath()->c_str()));
    // The table's name is printed only if the file exists as a database and already holds the
    // table, even though no tile was downloaded.
    EXPECT_EQ(tables.output, "t_tiles\n");
}

// These four types read their details from a row of their own, so an id without one is an error. A
// GIS layer differs: its test below reads the same unused id with success.
TEST_F(TiledMapDetailRowsTest, MissingTiledMapRowsAnswerCodeSix) {
    const std::pair<const char*, std::shared_ptr<TRItem>> cases[] = {
        {"online", std::make_shared<TRUserOnlineTiledMap>()},
        {"offline", std::make_shared<TRUserOfflineTiledMap>()},
        {"image overlay", std::make_shared<TRUserImageOverlay>()},
        {"download", std::make_shared<TRUserDownloadTiledMap>()},
    };
    for (const auto& [name, item] : cases) {
        item->setItemID(99999);
        // A new error object for each type, so a code left by the one before cannot satisfy the
        // check.
        KSError error;
        EXPECT_FALSE(item->getDetailDataFromUserDataDAO(*dao(), &error)) << name;
        EXPECT_EQ(error.code(), KSSqliteErrorDataMissing) << name;
    }
}

// A layer keeps these values as property rows, each a signed number of four bytes with the lowest
// byte first. The ids put the maximum zoom (701) before the minimum (702), so 19 is printed ahead
// of 4.
TEST_F(TiledMapDetailRowsTest, GISLayerKeepsZOrderAndZoomRangeAsProperties) {
    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setGeoType(1);
    layer->setZOrder(3);
    layer->setMinZoom(4);
    layer->setMaxZoom(19);
    ASSERT_TRUE(add(layer));
    EXPECT_EQ(pythonOverStore(KSFormat(
                  "import struct\n"
                  "c = sqlite3.connect(path)\n"
                  "for pid, v in c.execute('SELECT property_id, value FROM t_property_lkp WHERE "
                  "item_id = %lu ORDER BY property_id'):\n"
                  "    print(pid, struct.unpack('<i', bytes(v))[0])\n",
                  layer->itemID())),
              "700 3\n701 19\n702 4\n");
    auto read = readBack<TRUserGISLayer>(layer->itemID());
    EXPECT_EQ(read->zOrder(), 3);
    EXPECT_EQ(read->minZoom(), 4);
    EXPECT_EQ(read->maxZoom(), 19);
    // No rows exist for this id, yet the read succeeds and leaves the defaults, a zoom range of 0
    // to 25.
    auto bare = readBack<TRUserGISLayer>(99999);
    EXPECT_EQ(bare->maxZoom(), 25);
    EXPECT_EQ(bare->minZoom(), 0);
}

} // namespace

namespace {

TEST_F(TiledMapDetailRowsTest, ImageOverlayReadsItsPlacementAndRotation) {
    auto overlay = std::make_shared<TRUserImageOverlay>();
    // 0.75 and the alpha of 0.5 are exact in binary, so they can be compared for equality after
    // the round trip.
    overlay->setRotation(0.75f);
    overlay->setValidDuration(60);
    overlay->setXOffset(3);
    overlay->setAlpha(0.5f);
    overlay->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
    KSError error;
    // Writes the rows directly and not through add(). The main row goes first, and the && skips
    // the detail row if that failed. The block returns the combined result, so a failure reaches
    // the runner and the assertion.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(overlay, 1, 0, 1, 1,
                                                                                e) &&
               overlay->insertDetailToUserDataDAO(dao, e);
    })) << error.description();
    auto read = readBack<TRUserImageOverlay>(overlay->itemID());
    EXPECT_EQ(read->rotation(), 0.75f);
    EXPECT_EQ(read->validDuration(), 60);
    EXPECT_EQ(read->xOffset(), 3);
    EXPECT_EQ(read->alpha(), 0.5f);
    // The test never sets a z-order, so the 1 was chosen while the detail row was inserted and not
    // by the add path.
    EXPECT_EQ(read->zOrder(), 1);
    EXPECT_EQ(read->recordBoundingRegionWithType(), overlay->recordBoundingRegionWithType());
}

TEST_F(TiledMapDetailRowsTest, MultiLayerMapAddsEachLayerAsAChild) {
    auto multi = std::make_shared<TRUserMultiLayerTiledMap>();
    multi->setTitle(std::string("Layers"));
    // Two separate objects with equal contents; both have to be stored, as neither may stand in
    // for the other.
    multi->setLayers({onlineMap(), onlineMap()});
    ASSERT_TRUE(add(multi));
    // Adding the parent alone must store both layers beneath it. The query has no grouping and
    // returns one row, with the children's type next to their number.
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT type, count(*) FROM t_item WHERE "
                                       "parent_id = %lu').fetchone())\n",
                                       multi->itemID())),
              "(41, 2)\n");
}

} // namespace
