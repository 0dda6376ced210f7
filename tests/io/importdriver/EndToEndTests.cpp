// A tile database made by GDAL imported the way a screen imports it.

#include <gtest/gtest.h>

#include "ImportDriverSupport.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Format.h"

using namespace tervio::test;

namespace {

class ImportEndToEndTest : public ImportDriverTest {
protected:
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        ImportDriverTest::SetUp();
    }
};

} // namespace

TEST_F(ImportEndToEndTest, MBTilesFromGDALBecomesOneTiledMapInTheCategory) {
    std::string home = testHome();
    std::string path = home + "/Valley Topo.mbtiles";
    CommandResult tif = runCommand("gdal_create -of GTiff -outsize 64 64 -bands 3 -burn 200 "
                                   "-a_srs EPSG:4326 -a_ullr 10 47 12 45 '" +
                                   home + "/in.tif'");
    ASSERT_EQ(tif.status, 0) << tif.output;
    CommandResult mb =
        runCommand("gdal_translate -q -of MBTILES '" + home + "/in.tif' '" + path + "'");
    ASSERT_EQ(mb.status, 0) << mb.output;

    runImport(path);

    std::vector<DriverEvent> got = events();
    ASSERT_EQ(got.size(), 3u);
    const DriverEvent& completion = got[0];
    ASSERT_EQ(completion.kind, DriverEvent::Completion);
    EXPECT_FALSE(completion.error) << completion.error.description();
    EXPECT_FALSE(completion.cancelled);
    ASSERT_TRUE(completion.rootItems);
    ASSERT_EQ(completion.rootItems->size(), 1u);
    uint64_t mapID = completion.rootItems->at(0)->itemID();
    EXPECT_NE(mapID, 0u);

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
    size_t shown = log.find("Busy screen shown: " + localized("Import_Progress_Title"));
    ASSERT_NE(shown, std::string::npos) << log;
    EXPECT_NE(log.find("Busy screen hidden", shown), std::string::npos) << log;

    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable()) << "the import's reason 3 is released";

    const DriverEvent& import = got[1];
    ASSERT_EQ(import.kind, DriverEvent::ImportPost);
    EXPECT_TRUE(import.onMainThread);
    std::vector<std::shared_ptr<TRItem>> posted =
        TRNotificationItems(import.notification, TRNotificationKeyTopItemIDs);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]->itemID(), mapID);
    EXPECT_EQ(got[2].kind, DriverEvent::EditPost);
}
