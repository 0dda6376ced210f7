/*
 * Upgrades databases of older versions to 2.8.14 and checks the rows, the attached files and the
 * error log that result. Most tests load a fixture with extra SQL that provokes one condition, run
 * the upgrade and compare the outcome with a dump taken before. A successful climb records one new
 * version row, whereas a failed one must leave the database as it was. The store object and the
 * shared instance outlive a single load, so loops that load several fixtures drop both and delete
 * the files before each round. The last test reaches the upgrade through a package import instead.
 */
#include <filesystem>
#include <vector>

#include "UpgradeLadderTestSupport.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "model/document/TRUserItemImportOptions.h"

namespace tervio::test {
namespace {

// Pages freed inside the file; a vacuum would leave none.
constexpr const char* kFreePagesSQL =
    "CREATE TABLE t_pad(x); INSERT INTO t_pad VALUES (zeroblob(400000)); DROP TABLE t_pad;";

class UpgradeDriverTest : public UpgradeLadderTest {
protected:
    std::string errorLog() { return readFile(errorLogPath()); }
    // The versions are fixed in the text, so this prefix fits only tests that start from
    // v2_6_1.sql. The log continues it directly with the localized description of the error.
    std::string failureLine() {
        return KSFormat("Update user database(%@) failed! (V2.6.1 -> V2.8.14) error: ", dbPath());
    }
};

TEST_F(UpgradeDriverTest, CurrentDatabaseRunsNoStepAndWritesNoVersion) {
    openStore(); // a new file carries the current model
    std::string before = dump();
    ASSERT_TRUE(upgrade());
    // A rung that ran would have failed: every column it adds is there already.
    EXPECT_EQ(dump(), before);
    // The single row comes from creating the file; a second one would mean that a version was
    // recorded although no step was due.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM t_version"), "1\n");
    EXPECT_FALSE(dao_->needVersionUpdate());
}

TEST_F(UpgradeDriverTest, From261RunsTheLaterStepsAndRecordsOneVersionRow) {
    loadAndOpen("v2_6_1.sql", kFreePagesSQL);
    ASSERT_TRUE(dao_->needVersionUpdate());
    uint64_t freePages = std::stoull(sqlite("PRAGMA freelist_count"));
    // With pages of 4096 bytes the dropped blob of 400000 bytes frees about 98 of them. The bound
    // makes sure the padding worked, since the check for a missing vacuum further down depends on
    // it.
    ASSERT_GT(freePages, 50u);
    KSError error;
    std::vector<float> progress;
    ASSERT_TRUE(dao_->versionUpdateWithTransactionForImportOnProgressAlertBlock(
        false, [&](float rate) { progress.push_back(rate); }, {}, &error))
        << error.description();
    // Each step reports from its own start; with nothing to copy or examine
    // only the fixed marks of 2.6.4 and 2.6.7 remain.
    EXPECT_EQ(progress, (std::vector<float>{0.01f, 0.2f, 0.01f, 0.2f, 0.7f, 1.0f}));

    // The whole climb adds one row, and its previous version is the one the file started from, not
    // the last step in between.
    EXPECT_EQ(sqlite("SELECT version, previous FROM t_version ORDER BY rowid"),
              "2.6.1|2.5\n2.8.14|2.6.1\n");
    EXPECT_EQ(sqlite("SELECT value FROM t_metadata WHERE name = 'version'"), "2.8.14\n");
    // The join gives 1 only if the version row and the metadata entry carry the same update date.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM t_version v, t_metadata m WHERE m.name = 'version' "
                     "AND v.version = '2.8.14' AND v.update_date = m.update_date"),
              "1\n");
    // The columns and tables of the later steps.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM pragma_table_info('t_image') WHERE name = 'markup' "
                     "UNION ALL SELECT COUNT(*) FROM pragma_table_info('t_item') WHERE name = "
                     "'style' UNION ALL SELECT COUNT(*) FROM pragma_table_info('t_shape') WHERE "
                     "name = 'zorder' UNION ALL SELECT COUNT(*) FROM sqlite_master WHERE name = "
                     "'t_file'"),
              "1\n1\n1\n1\n");
    // Not below 2.6.0: no vacuum.
    EXPECT_GT(std::stoull(sqlite("PRAGMA freelist_count")), 0u);

    // Both the fixture's pointer and the shared instance are let go, so the answer below comes
    // from a store opened anew and shows that the version reached the file.
    dao_.reset();
    TRUserDataDAO::destorySharedDAO();
    openStore();
    EXPECT_FALSE(dao_->needVersionUpdate());
}

TEST_F(UpgradeDriverTest, FailingStepLeavesDatabaseAndFilesAsTheyWere) {
    // 2.6.7 removes the unreferenced property photo and its file before 2.7
    // fails on the table that is already there.
    loadAndOpen("v2_6_1.sql",
                "CREATE TABLE t_file(id INTEGER PRIMARY KEY);"
                "INSERT INTO t_image (id, type, file_type) VALUES (10020, 9, 'jpg');");
    // The photo needs a real file: rolling back the SQL restores its row, but cannot by itself
    // bring back a deleted file.
    writeImageFile(10020, "photo bytes");
    std::string before = dump();
    auto filesBefore = attachedFiles();
    // Without this, two empty listings would compare equal and the check after the failure would
    // prove nothing.
    ASSERT_FALSE(filesBefore.empty());

    KSError error;
    EXPECT_FALSE(upgrade(false, &error));
    // A missing failure reason becomes an empty text here, so the test fails with the description
    // instead of reading an absent value.
    EXPECT_NE(error.localizedFailureReason().value_or("").find("t_file already exists"),
              std::string::npos)
        << error.description();
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(attachedFiles(), filesBefore);
    EXPECT_NE(errorLog().find(failureLine() + error.localizedDescription()), std::string::npos)
        << errorLog();
}

// The southern-photo repair of 2.5.0 rewrites the photo file: it stays when
// the ladder commits and goes with the rest when a later step fails.
TEST_F(UpgradeDriverTest, RepairedPhotoIsKeptOnlyWhenTheLadderCommits) {
    // The buffer holds 8 * 8 * 4 = 256 bytes, four for each pixel. The fourth is declared as
    // unused because JPEG has no alpha channel.
    auto image = std::make_shared<KSImage>(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0x70));
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    auto jpeg = KSImageCodecEncodeJPEG(*image, {}, 0.8f, false);
    ASSERT_TRUE(jpeg);
    // The reference is the hemisphere that exiftool reports after the upgrade: changed if the
    // ladder commits, still the tagged one if it fails.
    struct Case {
        const char* extraSQL;
        bool upgraded;
        const char* reference;
    } cases[] = {
        {"", true, "South\n"},
        {"CREATE TABLE t_file(id INTEGER PRIMARY KEY);", false, "North\n"}, // 2.7 fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        // Each round starts from nothing. The store objects are released before their files are
        // removed, and the photo folder goes too, so a photo repaired in the first round cannot
        // pass for the result of the second.
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
        std::filesystem::remove_all(std::filesystem::path(dbPath()).parent_path());
        std::filesystem::remove_all(TRUserDataDAO::extendFolderPath());
        // The placemark lies at latitude -33.5, while its photo is tagged below as 33.5 North.
        // This contradiction is what the repair acts on.
        loadAndOpen("v2_0_9.sql",
                    std::string(c.extraSQL) +
                        "INSERT INTO t_image (id, type, file_type) VALUES (600, 3, 'jpg');"
                        "INSERT INTO t_item (id, parent_id, order_idx, type, image_id) VALUES "
                        "(10001, 1, 1, 2, 600);"
                        "INSERT INTO t_place (item_id, latitude, longitude) VALUES "
                        "(10001, -33.5, 151);");
        writeImageFile(600, std::string(jpeg->begin(), jpeg->end()));
        // The tag is written after the load and before the upgrade, so the repair finds it.
        // Without -overwrite_original, exiftool would leave a backup copy beside the photo.
        CommandResult tagged =
            runCommand("exiftool -q -q -overwrite_original -GPSLatitudeRef=N -GPSLatitude=33.5 " +
                       shellQuoted(imagePath(600)));
        ASSERT_EQ(tagged.status, 0) << tagged.output;
        std::string before = dump();

        EXPECT_EQ(upgrade(), c.upgraded);
        if (!c.upgraded) {
            EXPECT_EQ(dump(), before);
        }
        // With -T exiftool prints the bare value without the tag name, and the reference letter
        // appears as the word South or North.
        EXPECT_EQ(runCommand("exiftool -T -GPSLatitudeRef " + shellQuoted(imagePath(600))).output,
                  c.reference);
    }
}

TEST_F(UpgradeDriverTest, DatabaseWithoutVersionFailsWithoutFailureLine) {
    // The version is kept in two tables; both are emptied so that neither can supply a starting
    // point.
    loadAndOpen("v2_6_1.sql",
                "DELETE FROM t_metadata WHERE name = 'version'; DELETE FROM t_version;");
    std::string before = dump();
    EXPECT_FALSE(upgrade());
    EXPECT_EQ(dump(), before);
    // The failure line names a starting version, and there is none here, so the log holds only the
    // message of the failed lookup.
    EXPECT_EQ(errorLog().find("Update user database("), std::string::npos);
    EXPECT_NE(errorLog().find("Can not find data model version in db."), std::string::npos);
}

// A store whose file never opened cannot begin the transaction.
TEST_F(UpgradeDriverTest, StoreWithoutDatabaseAnswersNo) {
    auto unopened = std::make_shared<TRUserDataDAO>();
    KSError error;
    EXPECT_FALSE(
        unopened->versionUpdateWithTransactionForImportOnProgressAlertBlock(false, {}, {}, &error));
    EXPECT_TRUE(error);
    // A begin that failed must not leave the store believing that it is inside a transaction.
    EXPECT_FALSE(unopened->inTransaction());
}

// A deferred foreign key is checked only by COMMIT: the version row the
// driver writes last brings in a row whose parent does not exist.
TEST_F(UpgradeDriverTest, FailedCommitAnswersNoAndKeepsTheOldVersion) {
    loadAndOpen("v2_6_1.sql",
                "CREATE TABLE t_parent(id INTEGER PRIMARY KEY);"
                "CREATE TABLE t_child(parent_id INTEGER REFERENCES t_parent(id) DEFERRABLE "
                "INITIALLY DEFERRED);"
                "CREATE TRIGGER t_version_child AFTER INSERT ON t_version BEGIN "
                "INSERT INTO t_child VALUES (404); END;");
    ASSERT_TRUE(dao_->sqliteDB()->executeUpdate("PRAGMA foreign_keys = ON"));
    std::string before = dump();
    KSError error;
    EXPECT_FALSE(upgrade(false, &error));
    EXPECT_EQ(error.localizedFailureReason(), "FOREIGN KEY constraint failed")
        << error.description();
    EXPECT_NE(errorLog().find(failureLine() + error.localizedDescription()), std::string::npos)
        << errorLog();
    EXPECT_EQ(dump(), before);
    // The store is usable afterwards: nothing holds the lock or a transaction.
    EXPECT_FALSE(dao_->inTransaction());
    ASSERT_TRUE(dao_->sqliteDB()->executeUpdate("PRAGMA foreign_keys = OFF"));
    EXPECT_TRUE(upgrade());
}

TEST_F(UpgradeDriverTest, ImportKeepsTileCachesAndUnreferencedPhotos) {
    loadAndOpen("v2_6_1.sql",
                "INSERT INTO t_image (id, type, file_type) VALUES (10020, 9, 'jpg');");
    writeImageFile(10020, "photo bytes");
    std::string caches =
        platform::paths::join(platform::paths::caches(), "com.kesora.maptile.caches");
    std::filesystem::create_directories(caches);
    // The temporary stream closes at the end of the statement, so the tile file is complete before
    // the upgrade starts.
    std::ofstream(platform::paths::join(caches, "123")) << "tiles";

    ASSERT_TRUE(upgrade(true));
    EXPECT_TRUE(std::filesystem::exists(platform::paths::join(caches, "123")));
    // No item refers to this photo. An upgrade that is not an import removes such a row and its
    // file in step 2.6.7; an import must keep both.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM t_image WHERE id = 10020"), "1\n");
    EXPECT_TRUE(std::filesystem::exists(imagePath(10020)));
    EXPECT_EQ(sqlite("SELECT value FROM t_metadata WHERE name = 'version'"), "2.8.14\n");
}

// The whole ladder from older files: the inline steps only below 2.5.0, the
// ellipse step only from 2.1 on, and the file compacted unless imported.
TEST_F(UpgradeDriverTest, OlderFilesClimbTheWholeLadder) {
    // An ellipse by its region, as 2.0.9 stored it; 2.1 and later never did.
    const std::string ellipse =
        "INSERT INTO t_item (id, parent_id, order_idx, type) VALUES (10001, 1, 1, 12);"
        "INSERT INTO t_shape (item_id, coordinates) VALUES (10001, "
        "X'0000000000002440000000000000344000000000000028400000000000003840');";
    // The first two cases differ only in the import flag, so the flag alone accounts for their
    // different vacuum results.
    struct Case {
        const char* fixture;
        const char* previous;
        bool forImport;
        bool vacuumed;
    } cases[] = {
        {"v2_5.sql", "2.5", false, true},
        {"v2_5.sql", "2.5", true, false},
        {"v2_0_9.sql", "2.0.9", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KSFormat("%@ import %d", c.fixture, c.forImport));
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
        std::filesystem::remove_all(std::filesystem::path(dbPath()).parent_path());
        std::filesystem::remove_all(TRUserDataDAO::extendFolderPath());
        bool oldest = std::string(c.previous) == "2.0.9";
        loadAndOpen(c.fixture, std::string(kFreePagesSQL) + (oldest ? ellipse : ""));
        // Free pages must exist beforehand, or a count of zero afterwards would not show that the
        // file was compacted.
        ASSERT_GT(std::stoull(sqlite("PRAGMA freelist_count")), 50u);
        int alerts = 0;
        KSError error;
        ASSERT_TRUE(dao_->versionUpdateWithTransactionForImportOnProgressAlertBlock(
            c.forImport, {}, [&](const std::string&, const std::string&) { ++alerts; }, &error))
            << error.description();

        // In SQL, joining text with NULL gives NULL, so ifnull keeps a missing previous version
        // readable as "2.8.14<". A second row for 2.8.14 would add a line and fail the comparison
        // too.
        EXPECT_EQ(sqlite("SELECT version || '<' || ifnull(previous, '') FROM t_version WHERE "
                         "version = '2.8.14'"),
                  KSFormat("2.8.14<%@\n", c.previous));
        EXPECT_EQ(sqlite("SELECT value FROM t_metadata WHERE name = 'version'"), "2.8.14\n");
        EXPECT_EQ(sqlite("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('t_file', "
                         "'t_link', 't_text_overlay', 't_feature_style_lkp')"),
                  "4\n");
        // Checks both directions: no free page may remain after a vacuum, and some must remain
        // after an import.
        EXPECT_EQ(std::stoull(sqlite("PRAGMA freelist_count")) == 0, c.vacuumed);
        EXPECT_EQ(alerts, 0);
        if (oldest) {
            EXPECT_EQ(sqlite("SELECT type, length(coordinates) FROM t_item, t_shape WHERE id = "
                             "item_id AND id = 10001"),
                      "12|32\n");
        }
        EXPECT_FALSE(dao_->needVersionUpdate());
    }
}

// The package import upgrades its own copy of an older file, without the
// user's database taking part and without compacting the copy.
TEST_F(UpgradeDriverTest, OlderPackageImportsAfterItsCopyIsUpgraded) {
    // This is the user's database, already at the current model; the packages are separate files,
    // and both rounds import into this one store.
    openStore();
    struct Case {
        const char* fixture;
        const char* name;
        const char* versions;
    } cases[] = {
        {"v2_6_1.sql", "Oak", "2.6.1|2.5\n2.8.14|2.6.1\n"},
        {"v2_5.sql", "Elm", "2.5|2.4.6\n2.8.14|2.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Each package gets a folder named after its item, such as Oak/data.sdb, so the second
        // round does not meet the file of the first.
        std::string package = platform::paths::join(testHome(), KSFormat("%@/data.sdb", c.name));
        loadFixtureAt(package, c.fixture,
                      std::string(kFreePagesSQL) +
                          KSFormat("INSERT INTO t_item (id, guid, parent_id, order_idx, type, "
                                   "name) VALUES (10001, 'D9L10001', 1, 1, 2, '%@');"
                                   "INSERT INTO t_place (item_id, type, latitude, longitude, "
                                   "coord_type) VALUES (10001, 0, 47.5, 8.25, 0);",
                                   c.name));
        KSError error;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        // The import reports through the error pointer that the block receives, while the outer
        // error is the one shown if the update as a whole fails.
        bool imported = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& store,
                                                                   KSError* e) {
            return store
                .importItemsWithDBFilePathToCategoryOfIDSyncWithGUIDVisibilityOnRelativeFileOnProgressResultsAddToQuit(
                    package, 1, false, 2, {}, {}, &results, nullptr, e);
        });
        ASSERT_TRUE(imported) << error.description();
        // Both packages number their item 10001 and go into the same store, so the item is looked
        // up by name and joined to its place to show that the coordinate came along.
        EXPECT_EQ(sqlite(KSFormat("SELECT COUNT(*) FROM t_item i, t_place p WHERE i.id = "
                                  "p.item_id AND i.name = '%@' AND p.latitude = 47.5",
                                  c.name)),
                  "1\n");
        // Still the row from creation: the upgrade recorded its version in the package, as the
        // next check shows, and not in the user's database.
        EXPECT_EQ(sqlite("SELECT COUNT(*) FROM t_version"), "1\n");
        EXPECT_EQ(sqliteAt(package, "SELECT version, previous FROM t_version ORDER BY rowid"),
                  c.versions);
        EXPECT_GT(std::stoull(sqliteAt(package, "PRAGMA freelist_count")), 0u);
    }
}

} // namespace
} // namespace tervio::test
