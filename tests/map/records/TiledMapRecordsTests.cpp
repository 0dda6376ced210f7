// The store's tiled-map records on a real store file: the lists, the
// interrupted download and the single-column setters; stored rows are read
// back with python's sqlite3.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "support/HeldSharedStore.h"

using namespace tervio::test;

namespace {

// Stores maps and downloads through the DAO, bends single rows with plain SQL and reads the file
// back through python, so the DAO's answers can be held against what is stored. Questions to the
// DAO go through inQuery.
class TiledMapRecordsTest : public StoreTest {
protected:
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        StoreTest::SetUp();
    }

    // An ASSERT leaves this helper alone, not the test that called it: after a failed add the test
    // is marked as failed but goes on. An id other than 0 is the sign that the store took the
    // item.
    void add(const std::shared_ptr<TRItem>& item) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, 1, e);
        })) << error.description();
        ASSERT_NE(item->itemID(), 0u);
    }

    std::shared_ptr<TRUserOnlineTiledMap> addOnlineMap(const std::string& title) {
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTitle(title);
        map->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
        map->setShowOnMap(true);
        add(map);
        return map;
    }

    // A download of a small region at two zoom levels, stored with the
    // given status.
    std::shared_ptr<TRUserDownloadTiledMap> addDownload(int32_t status) {
        auto region = std::make_shared<TRMapRectangle>();
        region->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
        KSIntegerSet zooms;
        zooms.addInteger(3);
        zooms.addInteger(4);
        // The source map is not added on its own. Storing the download stores it too, as a child
        // row of the download with z-order -1, which the online list test looks up.
        auto source = std::make_shared<TRUserOnlineTiledMap>();
        source->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
        auto download =
            TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(source, region, &zooms);
        // ASSERT needs a function returning void, so the check is an EXPECT followed by a plain
        // return of null, and callers assert on the result.
        EXPECT_TRUE(download);
        if (!download)
            return nullptr;
        download->setTiledMapType(TRTiledMapTypeMBTiles);
        download->setDownloadStatus(status);
        add(download);
        return download;
    }

    // The answer of the store's operation inside the query runner.
    template <typename Result> Result inQuery(const std::function<Result(TRUserDataDAO&)>& read) {
        // Stays empty, a null pointer for instance, should the block not set it. Result cannot be
        // deduced from a lambda, which has to be converted to std::function first, and so callers
        // name the type.
        Result result{};
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { result = read(dao); });
        return result;
    }

    template <typename Maps> static std::vector<uint64_t> idsOf(const Maps& maps) {
        std::vector<uint64_t> ids;
        // A null entry shows up as id 0 in the comparison instead of ending the test run with a
        // crash.
        for (const auto& map : maps)
            ids.push_back(map ? map->itemID() : 0);
        return ids;
    }

    // The SQL is pasted into a double-quoted python string and so may not contain double quotes.
    // Results are compared as the printed list, with None for NULL and a closing newline.
    std::string rows(const std::string& sql) {
        return pythonOverStore("print(sqlite3.connect(path).execute(\"" + sql + "\").fetchall())");
    }
};

// ---- Lists

// Four online maps (z-order 1-4) and a download (5); the first is given
// z-order 0, the second moved into the downloading category, the third
// hidden.
class TiledMapListsTest : public TiledMapRecordsTest {
protected:
    void SetUp() override {
        TiledMapRecordsTest::SetUp();
        // The position in this list is the index for id(): 0 zero, 1 downloading, 2 hidden, 3
        // shown. The order of adding also fixes the z-orders, on which the expected lists rest.
        for (const char* title : {"zero", "downloading", "hidden", "shown"})
            maps_.push_back(addOnlineMap(title));
        download_ = addDownload(TRMapDownloadStatusFinished);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use download_
        // without checking it.
        ASSERT_TRUE(download_);
        exec(KSFormat("UPDATE t_tiled_map SET zorder = 0 WHERE item_id = %lu", id(0)));
        exec(KSFormat("UPDATE t_item SET parent_id = 12 WHERE id = %lu", id(1)));
        exec(KSFormat("UPDATE t_item SET show_on_map = 0 WHERE id = %lu", id(2)));
        exec(KSFormat("UPDATE t_item SET show_on_map = 1 WHERE id = %lu", download_->itemID()));
    }
    uint64_t id(size_t index) const { return maps_[index]->itemID(); }

    std::vector<std::shared_ptr<TRUserOnlineTiledMap>> maps_;
    std::shared_ptr<TRUserDownloadTiledMap> download_;
};

TEST_F(TiledMapListsTest, ZOrderZeroAndTheDownloadingCategoryAreLeftOut) {
    // The left-out rows are in the file as set up.
    EXPECT_EQ(rows(KSFormat("SELECT i.id, i.parent_id, i.show_on_map, m.zorder FROM t_item i, "
                            "t_tiled_map m WHERE m.item_id = i.id AND i.id IN (%lu, %lu, %lu) "
                            "ORDER BY i.id",
                            id(0), id(1), id(2))),
              KSFormat("[(%lu, 1, 1, 0), (%lu, 12, 1, 2), (%lu, 1, 0, 3)]\n", id(0), id(1), id(2)));

    // The list runs from the highest z-order down: download 5, shown 4, hidden 3. The map of
    // z-order 0 and the one under category 12 are left out although both have their show flag set.
    auto all = inQuery<std::vector<std::shared_ptr<TRMapTiledMap>>>(
        [](TRUserDataDAO& dao) { return dao.allTiledMapsWithVisibleOnly(false); });
    EXPECT_EQ(idsOf(all), (std::vector<uint64_t>{download_->itemID(), id(3), id(2)}));
    auto visible = inQuery<std::vector<std::shared_ptr<TRMapTiledMap>>>(
        [](TRUserDataDAO& dao) { return dao.allTiledMapsWithVisibleOnly(true); });
    EXPECT_EQ(idsOf(visible), (std::vector<uint64_t>{download_->itemID(), id(3)}));
    // Read with detail: the download brings its source map along.
    ASSERT_FALSE(all.empty());
    auto download = std::dynamic_pointer_cast<TRUserDownloadTiledMap>(all.front());
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->onlineTiledMap());
}

TEST_F(TiledMapListsTest, OnlineListKeepsTheDownloadingCategoryButNotTheHiddenSourceMap) {
    // The download's own source map is an online map of z-order -1.
    EXPECT_EQ(rows(KSFormat("SELECT m.zorder FROM t_item i, t_tiled_map m WHERE m.item_id = "
                            "i.id AND i.parent_id = %lu",
                            download_->itemID())),
              "[(-1,)]\n");
    // These have z-orders 4, 3 and 2. The hidden map is in this list, and so is the one under
    // category 12, unlike in allTiledMapsWithVisibleOnly. Left out are z-order 0, the source map
    // at -1 and the download, which is not an online map.
    auto online = inQuery<std::vector<std::shared_ptr<TRMapOnlineTiledMap>>>(
        [](TRUserDataDAO& dao) { return dao.allOnlineTiledMaps(); });
    EXPECT_EQ(idsOf(online), (std::vector<uint64_t>{id(3), id(2), id(1)}));
}

TEST_F(TiledMapListsTest, RowsThatGiveNoTiledMapArePassedOverAndLogged) {
    // The log is set for the whole process, which is why it is taken off again below, before the
    // expectations on its text run.
    KSSetupApplicationErrorLog(std::string("errors.log"));
    // A category with a tiled-map row, and a row of a type no class has.
    exec("INSERT INTO t_item (id, parent_id, type, show_on_map) VALUES (900, 1, 1, 1)");
    // With z-orders 50 and 51 the two odd rows sort above the real maps, whose highest is 5, so
    // the readers meet them first.
    exec("INSERT INTO t_tiled_map (item_id, zorder, coordinate_type) VALUES (900, 50, 0)");
    exec("INSERT INTO t_item (id, parent_id, type, show_on_map) VALUES (901, 1, 9999, 1)");
    exec("INSERT INTO t_tiled_map (item_id, zorder, coordinate_type) VALUES (901, 51, 0)");
    auto visible = inQuery<std::vector<std::shared_ptr<TRMapTiledMap>>>(
        [](TRUserDataDAO& dao) { return dao.allTiledMapsWithVisibleOnly(true); });
    EXPECT_EQ(idsOf(visible), (std::vector<uint64_t>{download_->itemID(), id(3)}));
    // The list steps over a row that gives no map, but this call does not go on to the next one:
    // the top match, 901, gives no item, and the answer is null rather than the download further
    // down.
    auto first = inQuery<std::shared_ptr<TRMapTiledMap>>(
        [](TRUserDataDAO& dao) { return dao.firstVisibleTiledMapWithValidProjection(); });
    EXPECT_FALSE(first) << "the top row gives no item";

    auto content = KSApplicationErrorLogContent();
    std::string log = content ? std::string(content->begin(), content->end()) : std::string();
    KSFileLog::setApplicationErrorLog(nullptr);
    // Row 901 yields no item and trips the first condition; row 900 yields a category, an item of
    // the wrong class, and trips the second.
    for (const char* condition :
         {"Not meet expectation! (item)",
          "Not meet expectation! ([item isKindOfClass:TRMapTiledMap.class])"})
        EXPECT_NE(log.find(condition), std::string::npos) << condition << "\n" << log;
}

TEST_F(TiledMapListsTest, FirstVisibleMapSkipsHiddenOnesAndUnknownProjections) {
    auto first = [&] {
        return inQuery<std::shared_ptr<TRMapTiledMap>>(
            [](TRUserDataDAO& dao) { return dao.firstVisibleTiledMapWithValidProjection(); });
    };
    auto top = first();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->itemID(), download_->itemID());

    // A coordinate_type of 100 counts as an unknown projection. The download drops out and the
    // answer moves to the next visible map, z-order 4.
    exec(KSFormat("UPDATE t_tiled_map SET coordinate_type = 100 WHERE item_id = %lu",
                  download_->itemID()));
    top = first();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->itemID(), id(3));

    // With z-order 4 hidden now and z-order 3 hidden from the start, the next in line is z-order
    // 2, the map under category 12.
    exec(KSFormat("UPDATE t_item SET show_on_map = 0 WHERE id = %lu", id(3)));
    top = first();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->itemID(), id(1)) << "the downloading category is not left out here";

    exec("UPDATE t_tiled_map SET coordinate_type = 100");
    EXPECT_FALSE(first());
}

// ---- The interrupted download

TEST_F(TiledMapRecordsTest, NoDownloadMarkedGivesNone) {
    addOnlineMap("plain");
    ASSERT_TRUE(addDownload(TRMapDownloadStatusFinished));
    ASSERT_TRUE(addDownload(TRMapDownloadStatusStopped));
    EXPECT_FALSE(inQuery<std::shared_ptr<TRUserDownloadTiledMap>>(
        [](TRUserDataDAO& dao) { return dao.downloadingMapInProgress(); }));
}

TEST_F(TiledMapRecordsTest, OfTwoMarkedDownloadsTheFirstIsAnsweredAndTheOtherStopped) {
    // The second pair shows that position decides, not status: the paused download added first
    // wins over the running one added after it.
    const std::pair<int32_t, int32_t> markings[] = {
        {TRMapDownloadStatusDownloading, TRMapDownloadStatusDownloading},
        {TRMapDownloadStatusPaused, TRMapDownloadStatusDownloading},
    };
    for (const auto& [firstStatus, secondStatus] : markings) {
        // Drops the markings of the round before, whose first download would otherwise still be
        // found. Its items stay in the store.
        exec("DELETE FROM t_tiled_map_download_info");
        auto first = addDownload(firstStatus);
        auto second = addDownload(secondStatus);
        auto finished = addDownload(TRMapDownloadStatusFinished);
        ASSERT_TRUE(first && second && finished);
        // The call reads and also writes: it picks the first marked download and sets the other
        // one to stopped, even though it runs in a query block and not in an update block.
        auto answer = inQuery<std::shared_ptr<TRUserDownloadTiledMap>>(
            [](TRUserDataDAO& dao) { return dao.downloadingMapInProgress(); });
        ASSERT_TRUE(answer) << firstStatus;
        EXPECT_EQ(answer->itemID(), first->itemID()) << firstStatus;
        EXPECT_EQ(answer->downloadStatus(), firstStatus);
        // Read with detail: source map, zooms and region are there to resume.
        EXPECT_TRUE(answer->onlineTiledMap());
        EXPECT_EQ(answer->tileZoomLevels(), first->tileZoomLevels());
        EXPECT_TRUE(answer->edgeShape());
        // Three records in id order: the first keeps its status, even when paused, the second is
        // now 0 for stopped, and the finished one is still 5, so a finished download is not
        // touched.
        EXPECT_EQ(rows(KSFormat("SELECT item_id, status FROM t_tiled_map_download_info ORDER BY "
                                "item_id")),
                  KSFormat("[(%lu, %d), (%lu, 0), (%lu, 5)]\n", first->itemID(), firstStatus,
                           second->itemID(), finished->itemID()));
        // Asked again, the same download; nothing more changes.
        auto again = inQuery<std::shared_ptr<TRUserDownloadTiledMap>>(
            [](TRUserDataDAO& dao) { return dao.downloadingMapInProgress(); });
        ASSERT_TRUE(again);
        EXPECT_EQ(again->itemID(), first->itemID());
    }
}

TEST_F(TiledMapRecordsTest, PausedDownloadIsFoundAfterTheStoreIsOpenedAgain) {
    addOnlineMap("plain");
    auto paused = addDownload(TRMapDownloadStatusPaused);
    ASSERT_TRUE(paused);
    // After this the answer has to come from the stored rows. The object in paused dates from
    // before and serves as the measure for it.
    reopenStore();
    auto answer = inQuery<std::shared_ptr<TRUserDownloadTiledMap>>(
        [](TRUserDataDAO& dao) { return dao.downloadingMapInProgress(); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->itemID(), paused->itemID());
    EXPECT_TRUE(answer->isPaused());
    ASSERT_TRUE(answer->onlineTiledMap());
    EXPECT_EQ(answer->onlineTiledMap()->url(), paused->onlineTiledMap()->url());
    // The region comes back as the stored rectangle in the style of a
    // download's region, whatever it looked like when it was chosen.
    auto region = std::dynamic_pointer_cast<TRMapRectangle>(answer->edgeShape());
    ASSERT_TRUE(region);
    EXPECT_EQ(region->recordBoundingRegionWithType(),
              paused->edgeShape()->recordBoundingRegionWithType());
    EXPECT_TRUE(region->isDisplayModeMaskEnable(TRShapeDisplayModeDash));
    EXPECT_TRUE(region->isDisplayModeMaskEnable(TRShapeDisplayModeFill));
    EXPECT_EQ(region->lineColor(), 0x46133B0Du);
    EXPECT_EQ(region->fillColor(), 0x2B2BD405u);
    EXPECT_EQ(region->lineWidth(), 2.0);
    EXPECT_FALSE(region->isSelectable());
    EXPECT_EQ(region->title(), platform::Bundle::main()->localizedStringForKeyValueTable(
                                   "DownloadMap_Region_Default_Title", std::nullopt));
}

// ---- Setters

struct SetterCase {
    const char* name;
    std::function<bool(TRUserDataDAO& dao, uint64_t itemID)> write;
    // Columns of the map's row as python prints them, or a python
    // expression over the row `r`.
    const char* columns;
    // Here r is the whole fetched tuple, so a single column is r[0], while two columns can be
    // compared together as r. The script imports struct for columns that hold blobs.
    const char* python;
    // The repr of that expression: text therefore carries quotes, as in 'a,b,c', and NULL reads
    // None.
    const char* expected;
};

const SetterCase kSetterCases[] = {
    {"type", [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapTypeOfItemID(65535, id); },
     "type", "r[0]", "65535"},
    {"z-order", [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapZOrderOfItemID(-2, id); },
     "zorder", "r[0]", "-2"},
    {"bounding",
     [](TRUserDataDAO& d, uint64_t id) {
         // Stored as one blob without padding: four little-endian doubles in the order south,
         // west, north, east, then one byte for the coordinate type. That makes 4 * 8 + 1 = 33
         // bytes, with GCJ02 as the byte 1.
         return d.updateTileMapBoundingRegionCoordinateTypeOfItemID(
             {{30.5, 120.25}, {31.75, 121.5}}, TRCoordinateTypeGCJ02, id);
     },
     "bounding", "(len(r[0]), struct.unpack('<4dB', r[0]))",
     "(33, (30.5, 120.25, 31.75, 121.5, 1))"},
    {"offsets",
     [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapOffsetXOffsetYOfItemID(3, -4, id); },
     "x_offset, y_offset", "r", "(3, -4)"},
    {"projection",
     [](TRUserDataDAO& d, uint64_t id) {
         // Above 2147483647, the largest signed 32-bit number, so an id narrowed to that type
         // would come back as -1294967296.
         return d.updateTileMapProjectionIDOfItemID(3000000000u, id);
     },
     "coordinate_type", "r[0]", "3000000000"},
    {"scale", [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapScaleOfItemID(1.5, id); },
     "scale", "r[0]", "1.5"},
    {"alpha", [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapAlphaOfItemID(0.25, id); },
     "alpha", "r[0]", "0.25"},
    {"minimum zoom",
     [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapMinZoomLevelOfItemID(2, id); },
     "min_zoom", "r[0]", "2"},
    {"maximum zoom",
     [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapMaxZoomLevelOfItemID(19, id); },
     "max_zoom", "r[0]", "19"},
    {"zoom delta",
     [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapZoomDeltaOfItemID(-1, id); },
     "zoom_delta", "r[0]", "-1"},
    {"background colour",
     [](TRUserDataDAO& d, uint64_t id) {
         // The column takes the whole unsigned value: 0xFE112233 is 4262535731. Its top byte is
         // one below the FF that the next two cases store as NULL.
         return d.updateTileMapBackgroundColorOfItemID(0xFE112233u, id);
     },
     "background_color", "r[0]", "4262535731"},
    {"no background colour",
     [](TRUserDataDAO& d, uint64_t id) {
         return d.updateTileMapBackgroundColorOfItemID(0xFF000000u, id);
     },
     "background_color", "r[0]", "None"},
    {"no background colour, all bits",
     [](TRUserDataDAO& d, uint64_t id) {
         // The lower three bytes are FF here and zero in the case before; both give NULL, so with
         // a top byte of FF they make no difference.
         return d.updateTileMapBackgroundColorOfItemID(0xFFFFFFFFu, id);
     },
     "background_color", "r[0]", "None"},
    {"valid duration",
     [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapValidDurationOfItemID(-1, id); },
     "valid_duration", "r[0]", "-1"},
    {"url",
     [](TRUserDataDAO& d, uint64_t id) {
         return d.updateTileMapURLPatternOfItemID(std::string("https://t.example/{z}"), id);
     },
     "url", "r[0]", "'https://t.example/{z}'"},
    {"no url",
     [](TRUserDataDAO& d, uint64_t id) {
         // A missing value is written as NULL. The test fills this column beforehand, so a setter
         // that skipped the write would leave 'u' behind.
         return d.updateTileMapURLPatternOfItemID(std::nullopt, id);
     },
     "url", "r[0]", "None"},
    {"invert y",
     [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapInvertYOfItemID(true, id); },
     "invert_y", "r[0]", "1"},
    {"server parts",
     [](TRUserDataDAO& d, uint64_t id) {
         return d.updateTileMapServerPartsOfItemID(std::vector<std::string>{"a", "b", "c"}, id);
     },
     "server_parts", "r[0]", "'a,b,c'"},
    {"empty server parts",
     [](TRUserDataDAO& d, uint64_t id) {
         // An empty list is stored as empty text and a missing list, in the next case, as NULL, so
         // the two stay apart in the store.
         return d.updateTileMapServerPartsOfItemID(std::vector<std::string>{}, id);
     },
     "server_parts", "r[0]", "''"},
    {"no server parts",
     [](TRUserDataDAO& d, uint64_t id) {
         return d.updateTileMapServerPartsOfItemID(std::nullopt, id);
     },
     "server_parts", "r[0]", "None"},
    {"script",
     [](TRUserDataDAO& d, uint64_t id) {
         return d.updateTileMapScriptOfItemID(std::string("return 1"), id);
     },
     "script", "r[0]", "'return 1'"},
    {"no script",
     [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapScriptOfItemID(std::nullopt, id); },
     "script", "r[0]", "None"},
    {"rotation",
     [](TRUserDataDAO& d, uint64_t id) { return d.updateTileMapRotationOfItemID(0.5f, id); },
     "rotation", "r[0]", "0.5"},
};

TEST_F(TiledMapRecordsTest, EachSetterWritesItsColumnAndTheItemDate) {
    auto map = addOnlineMap("target");
    // Shares the table with the target. Its row is compared before and after the run, which would
    // show an UPDATE that reached beyond the given id.
    auto other = addOnlineMap("bystander");
    uint64_t id = map->itemID();
    // Every column starts set, so a NULL written is seen as such.
    exec(KSFormat("UPDATE t_tiled_map SET url = 'u', server_parts = 's', script = 'x', "
                  "background_color = 7 WHERE item_id = %lu",
                  id));
    std::string before =
        rows(KSFormat("SELECT * FROM t_tiled_map WHERE item_id = %lu", other->itemID()));
    for (const SetterCase& c : kSetterCases) {
        // Reset for each setter, so a date written by the one before cannot stand in for its own.
        exec(KSFormat("UPDATE t_item SET update_date = 0 WHERE id = %lu", id));
        bool written = false;
        // The block returns true whatever the setter answers, and the answer is checked outside,
        // with the name of the case.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
            written = c.write(dao, id);
            return true;
        });
        EXPECT_TRUE(written) << c.name;
        std::string printed = pythonOverStore(KSFormat(
            "import struct\n"
            "r = sqlite3.connect(path).execute('SELECT %s FROM t_tiled_map WHERE item_id = "
            "%lu').fetchone()\n"
            "print(repr(%s))\n",
            c.columns, id, c.python));
        EXPECT_EQ(printed, std::string(c.expected) + "\n") << c.name;
        EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE id = %lu AND "
                                   "update_date > 1e9",
                                   id)),
                  1u)
            << c.name;
    }
    EXPECT_EQ(rows(KSFormat("SELECT * FROM t_tiled_map WHERE item_id = %lu", other->itemID())),
              before);
}

// The written settings read back as the map's own values.
TEST_F(TiledMapRecordsTest, WrittenSettingsReadBackIntoTheMap) {
    auto map = addOnlineMap("target");
    uint64_t id = map->itemID();
    // The six writes share one update. The chain stops at the first that answers false, the block
    // then answers false too, and the test ends here.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
        return dao.updateTileMapZOrderOfItemID(7, id) &&
               dao.updateTileMapMinZoomLevelOfItemID(3, id) &&
               dao.updateTileMapMaxZoomLevelOfItemID(15, id) &&
               dao.updateTileMapServerPartsOfItemID(std::vector<std::string>{"a", "b"}, id) &&
               dao.updateTileMapInvertYOfItemID(true, id) &&
               dao.updateTileMapBoundingRegionCoordinateTypeOfItemID(
                   {{30.5, 120.25}, {31.75, 121.5}}, TRCoordinateTypeReal, id);
    }));
    KSError error;
    // Read through the shared store and with detail, so the values come from what was written and
    // not from the object in map, on which the new settings were not made.
    auto read = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(
        tervio::test::heldSharedStore()->itemOfIDWithDetail(id, true, &error));
    ASSERT_TRUE(read) << error.description();
    EXPECT_EQ(read->zOrder(), 7);
    EXPECT_EQ(read->minTileZoom(), 3);
    EXPECT_EQ(read->maxTileZoom(), 15);
    EXPECT_EQ(read->serverParts(), (std::optional<std::vector<std::string>>{{"a", "b"}}));
    EXPECT_TRUE(read->invertYIndex());
    TRCoordinateRegionWithType bounding = read->recordBoundingRegionWithType();
    EXPECT_EQ(bounding.type, TRCoordinateTypeReal);
    // Exact comparison works because 30.5 and 121.5 have exact binary forms and the blob holds
    // full doubles. The first pair of the written region is the southwest corner, the second the
    // northeast.
    EXPECT_EQ(bounding.region.southwest.latitude, 30.5);
    EXPECT_EQ(bounding.region.northeast.longitude, 121.5);
}

} // namespace
