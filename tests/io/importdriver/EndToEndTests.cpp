// A tile database made by GDAL imported the way a screen imports it.

#include <gtest/gtest.h>

#include "ImportDriverSupport.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Format.h"

using namespace tervio::test;

namespace {

// Adds the tiled map item classes to the import driver's set-up. They are registered before the
// base runs, so whatever it opens already knows them.
class ImportEndToEndTest : public ImportDriverTest {
protected:
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        ImportDriverTest::SetUp();
    }
};

} // namespace

// Follows one import from a real MBTiles file to its traces outside the importer: the caller's
// completion, the database rows, the event log, the screen lock and the two notifications.
TEST_F(ImportEndToEndTest, MBTilesFromGDALBecomesOneTiledMapInTheCategory) {
    std::string home = testHome();
    // The space in the name is deliberate, and is why the paths in the shell commands below are
    // quoted.
    std::string path = home + "/Valley Topo.mbtiles";
    // Makes a flat image of 64 by 64 pixels covering 10 to 12 degrees east and 45 to 47 north. The
    // georeference is needed for GDAL to place the tiles.
    CommandResult tif = runCommand("gdal_create -of GTiff -outsize 64 64 -bands 3 -burn 200 "
                                   "-a_srs EPSG:4326 -a_ullr 10 47 12 45 '" +
                                   home + "/in.tif'");
    ASSERT_EQ(tif.status, 0) << tif.output;
    CommandResult mb =
        runCommand("gdal_translate -q -of MBTILES '" + home + "/in.tif' '" + path + "'");
    ASSERT_EQ(mb.status, 0) << mb.output;

    runImport(path);

    std::vector<DriverEvent> got = events();
    // The order is fixed: completion first, then the import notification, then the edit one. The
    // count also catches a notification posted twice.
    ASSERT_EQ(got.size(), 3u);
    const DriverEvent& completion = got[0];
    ASSERT_EQ(completion.kind, DriverEvent::Completion);
    EXPECT_FALSE(completion.error) << completion.error.description();
    EXPECT_FALSE(completion.cancelled);
    ASSERT_TRUE(completion.rootItems);
    ASSERT_EQ(completion.rootItems->size(), 1u);
    uint64_t mapID = completion.rootItems->at(0)->itemID();
    EXPECT_NE(mapID, 0u);

    // The sqlite3 tool reads the database file from a separate process, so it sees only what was
    // committed. Its columns are joined by a bar: one row whose item_id is the map's gives "1|"
    // and the ID.
    CommandResult rows = runCommand("sqlite3 '" + TRUserDataDAO::databaseFilePath() +
                                    "' 'SELECT COUNT(*), MIN(item_id) FROM t_tiled_map'");
    ASSERT_EQ(rows.status, 0) << rows.output;
    EXPECT_EQ(rows.output, KSFormat("1|%llu\n", (unsigned long long)mapID));
    CommandResult parent =
        runCommand(KSFormat("sqlite3 '%@' 'SELECT parent_id FROM t_item WHERE "
                            "id = %llu'",
                            TRUserDataDAO::databaseFilePath(), (unsigned long long)mapID));
    EXPECT_EQ(parent.output, KSFormat("%llu\n", (unsigned long long)kCategory));

    // The busy screen's title, then its hide, in the event log.
    std::string log = readFile(*KSApplicationEventLogFilePath());
    // The position is kept so that the search for the hide starts there; a hide logged before this
    // show does not count.
    size_t shown = log.find("Busy screen shown: " + localized("Import_Progress_Title"));
    ASSERT_NE(shown, std::string::npos) << log;
    EXPECT_NE(log.find("Busy screen hidden", shown), std::string::npos) << log;

    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable()) << "the import's reason 3 is released";

    const DriverEvent& import = got[1];
    ASSERT_EQ(import.kind, DriverEvent::ImportPost);
    EXPECT_TRUE(import.onMainThread);
    std::vector<std::shared_ptr<TRItem>> posted =
        TRNotificationItems(import.notification, TRNotificationKeyTopItemIDs);
    // The notification must name the same single item as the completion, so listeners and the
    // caller agree on what was added.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]->itemID(), mapID);
    EXPECT_EQ(got[2].kind, DriverEvent::EditPost);
}

// A CSV file two of whose rows do not read whole, imported the way every
// screen imports: the import succeeds with the other rows, and after the
// caller's completion the presenter tells the two rows, their lines and
// why. A file every row of which was left out fails with that reason.
TEST_F(ImportEndToEndTest, CSVRowsLeftOutAreToldAfterTheImport) {
    std::string path = testHome() + "/Survey points.csv";
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // import opens it. "12 m" and "1.234,5" are not read as numbers, while the Hut's empty
    // altitude is accepted as none given.
    std::ofstream(path) << "NAME,LATITUDE,LONGITUDE,ALTITUDE\n"
                           "Gate,48.1,11.5,512\n"
                           "Ridge,48.2,11.6,12 m\n"
                           "Hut,48.3,11.7,\n"
                           "Cairn,48.4,11.8,\"1.234,5\"\n";
    runImport(path);

    std::vector<DriverEvent> got = events();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].kind, DriverEvent::Completion);
    EXPECT_FALSE(got[0].error) << got[0].error.description();
    std::vector<TRHeadlessAlertPresenter::Alert> alerts = presenter_->alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, localized("Import_Skipped_Rows_TT"));
    EXPECT_EQ(alerts[0].message,
              "2 rows were skipped: ALTITUDE does not read as a number on lines 3 and 5.");
    // Reads the names from the store itself, joined to t_place, to show that the skipped rows left
    // no place behind.
    EXPECT_EQ(pythonOverStore("db = sqlite3.connect(path)\n"
                              "print(' '.join(r[0] for r in db.execute('SELECT name FROM t_item "
                              "JOIN t_place ON item_id = id WHERE t_item.type = 2 ORDER BY "
                              "name')))\n"),
              "Gate Hut\n");

    // Clears the first import's state, as exactly one alert is expected again below.
    startAfresh();
    std::string every = testHome() + "/Every row.csv";
    std::ofstream(every) << "NAME,LATITUDE,LONGITUDE,ALTITUDE\n"
                            "Ridge,48.2,11.6,12 m\n"
                            "Cairn,48.4,11.8,\"1.234,5\"\n";
    runImport(every);
    alerts = presenter_->alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, localized("Import_Failed_TT"));
    EXPECT_EQ(alerts[0].message,
              localized("Import_Error_Content") +
                  " (2 rows were skipped: ALTITUDE does not read as a number on lines 2 and 3.)");
}
