// Writing a selection into a new item database file and reading such files
// back: the files are checked with the sqlite3 tool and python3's sqlite3,
// the store after an import with python3's sqlite3.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/document/TRUserItemImportSupport.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAOErrors.h"
#include "store/packagedb/PackageDBTestSupport.h"

namespace tervio::test {
namespace {

// Exports part of a store into a separate database file, imports such files again, and compares
// rows, pictures and leftover files on both sides. A typical test adds rows with fixed ids,
// settles the sequences so that new ids land above them, exports to a folder of its own, and then
// imports that file or inspects it with outside tools. The GUID tests build on the same fixture
// but keep a second store open as the package, so they can edit it between imports. Pictures
// travel separately from the rows, through a callback that gets a source path and a path relative
// to the new file.
class DatabaseFileTest : public PackageDBTest {
protected:
    // Category "Trip" (10001) with a shown place holding a photo and a
    // hidden one, and a place outside the selection.
    void addTrip() {
        addImage(10101);
        addRow({10001, kTypeCategory, 1, 1, "Trip", std::string("GT")});
        addRow({.id = 10002,
                .type = kTypePlacemark,
                .parentID = 10001,
                .order = 1,
                .name = "A",
                .guid = std::string("GA"),
                .shown = 1,
                .imageID = 10101});
        addRow({10003, kTypePlacemark, 10001, 2, "B", std::string("GB"), 0});
        addRow({10004, kTypePlacemark, 1, 2, "Outside", std::string("GO")});
        settleItemSequence(*dao());
        // The photo got its id 10101 by hand, so this sequence is pushed past it to keep a later
        // picture from being given the same id.
        exec("UPDATE t_sequence SET sequence = 10102 WHERE id = 2");
    }
    // After an import the same name may exist twice; the highest id wins, which is the most recent
    // row. The extra text goes into the WHERE clause as it is, and 0 means nothing matched.
    uint64_t idOfName(const std::string& name, const std::string& extra = "") {
        return db()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_item WHERE name = ? " + extra + " ORDER BY id DESC", name);
    }
    // The version is kept in two tables and both are changed, so they cannot disagree. ASSERT_EQ
    // leaves only this helper on failure; the calling test carries on.
    static void setVersion(const std::string& path, const std::string& version) {
        CommandResult set = runCommand(KSFormat(
            "sqlite3 '%@' \"UPDATE t_metadata SET value = '%@' WHERE name = 'version'; UPDATE "
            "t_version SET version = '%@'\"",
            path, version, version));
        ASSERT_EQ(set.status, 0) << set.output;
    }
};

// ---- Export

TEST_F(DatabaseFileTest, ExportWritesTheSelectionUnderTheUserRootOfANewFile) {
    addTrip();
    Export exported = exportRoots({root(10001, kTypeCategory)}, "out");
    ASSERT_TRUE(exported.ok) << exported.error.description();

    // integrity_check prints a single "ok" when SQLite finds no damage, so the expected text is
    // that line followed by the version.
    CommandResult check = runCommand(
        KSFormat("sqlite3 '%@' \"PRAGMA integrity_check; SELECT value FROM t_metadata WHERE "
                 "name = 'version';\"",
                 exported.path));
    EXPECT_EQ(check.output, "ok\n2.8.14\n");
    // There is no filter, so this lists every item of the file: Outside is missing, and so is a
    // row for parent 1. The left join keeps Trip all the same and shows the bare parent id. Unlike
    // copies within a store, exported items keep their GUIDs.
    EXPECT_EQ(rowsIn(exported.path,
                     "SELECT i.name, ifnull(p.name, i.parent_id), i.guid FROM t_item i LEFT JOIN "
                     "t_item p ON p.id = i.parent_id ORDER BY i.name"),
              "A,Trip,GA B,Trip,GB Trip,1,GT\n");
    EXPECT_EQ(rowsIn(exported.path, "SELECT name, show_on_map FROM t_item WHERE type = 2 ORDER "
                                    "BY name"),
              "A,1 B,0\n");

    // The photo went through the caller's callback from this store's folder
    // to the path its new row names beside the file.
    ASSERT_EQ(exported.files.size(), 1u);
    EXPECT_EQ(exported.files[0].first, folder().imageFilePathOfID(10101));
    std::string newImageID = rowsIn(exported.path, "SELECT image_id FROM t_item WHERE name = 'A'");
    // The query result ends with a newline, which is taken off to leave the bare number.
    newImageID.pop_back();
    // The source path is built from the picture's id in this store, the target path from its id in
    // the new file, so the two must not be mixed up.
    EXPECT_EQ(exported.files[0].second,
              TRUserDataDirManager::imageRelativeFilePathOfID(std::stoull(newImageID)));
    std::string copied = testHome() + "/out/" + exported.files[0].second;
    // cmp exits with 0 only if both files have the same bytes.
    EXPECT_EQ(runCommand(KSFormat("cmp '%@' '%@'", exported.files[0].first, copied)).status, 0);
    EXPECT_EQ(rowsIn(exported.path, "SELECT count(*) FROM t_image"), "1\n");
    // Nothing else is left beside the file for the package writer to zip.
    EXPECT_EQ(runCommand(KSFormat("cd '%@/out' && find . -type f | sort", testHome())).output,
              "./data.sdb\n./" + exported.files[0].second + "\n");
}

TEST_F(DatabaseFileTest, ASingleExportedRootHandsItsIconBack) {
    addImage(10102, TRUserImageTypeUserIcon);
    addRow({.id = 10005, .type = kTypePlacemark, .order = 5, .name = "Flag", .iconID = 10102});
    settleItemSequence(*dao());
    std::shared_ptr<TRUserImage> rootIcon;
    std::string path = testHome() + "/icon/data.sdb";
    std::filesystem::create_directories(testHome() + "/icon");
    KSError error;
    bool ok = false;
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& store) {
        ok = store.exportItemsFromRootItemsToFileAtPathOnProgressOnRelativeFileRootIconToQuit(
            {root(10005, kTypePlacemark)}, path, {},
            [](const std::string&, const std::string&, KSError*) { return true; }, &rootIcon,
            nullptr, &error);
    });
    ASSERT_TRUE(ok) << error.description();
    ASSERT_TRUE(rootIcon);
    // The icon handed back must carry the id that the exported row uses, so the caller can find
    // the picture that belongs to the new file.
    EXPECT_EQ(rowsIn(path, "SELECT icon_id FROM t_item WHERE name = 'Flag'"),
              KSFormat("%llu\n", (unsigned long long)rootIcon->imageID()));
}

TEST_F(DatabaseFileTest, AMissingFileIsRefusedAndNotCreated) {
    std::string path = testHome() + "/nowhere/data.sdb";
    // The folder exists, so the missing file is the one thing that can stop the import.
    std::filesystem::create_directories(testHome() + "/nowhere");
    Import imported = importFile(path, 1, true);
    EXPECT_FALSE(imported.ok);
    EXPECT_EQ(imported.error.domain(), TRUserDataDAOErrorDomain);
    EXPECT_EQ(imported.error.code(), TRUserDataDAOErrorCannotOpen);
    // SQLite creates a missing database when opened with its default flags; a refused import must
    // not leave such an empty file behind.
    EXPECT_FALSE(KSFileExistAtPath(path));
}

TEST_F(DatabaseFileTest, AFailedOrStoppedExportLeavesNoItemsAndAnswersNo) {
    addTrip();
    enum class Callback { None, Refusing, Copying };
    // The first two cases are turned down before a file exists and report no error. The other two
    // get as far as creating the file, which then must hold no item table.
    struct Case {
        const char* name;
        bool withRoots;
        Callback callback;
        bool quit;
        bool fileMade;
        const char* errorDomain; // nullptr: no error
    } cases[] = {
        {"no roots", false, Callback::Copying, false, false, nullptr},
        {"no file callback", true, Callback::None, false, false, nullptr},
        {"callback refuses the photo", true, Callback::Refusing, false, true, "Refused"},
        {"quit before the start", true, Callback::Copying, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folderPath = testHome() + "/" + KSFormat("fail-%@", c.name);
        std::filesystem::create_directories(folderPath);
        std::string path = folderPath + "/data.sdb";
        TRUserDataDAO::ExportRelativeFileBlock callback;
        if (c.callback == Callback::Refusing)
            callback = [](const std::string&, const std::string&, KSError* error) {
                // The callback's own error has to reach the caller, which the domain "Refused"
                // makes easy to recognise.
                KSSetError(error, KSError("Refused", 1));
                return false;
            };
        else if (c.callback == Callback::Copying)
            callback = [](const std::string&, const std::string&, KSError*) { return true; };
        KSQuitFlag quit{c.quit};
        KSError error;
        // Starts as true, so a false afterwards must have come from the export.
        bool ok = true;
        TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& store) {
            ok = store.exportItemsFromRootItemsToFileAtPathOnProgressOnRelativeFileRootIconToQuit(
                c.withRoots ? TRUserDataDAO::ItemList{root(10001, kTypeCategory)}
                            : TRUserDataDAO::ItemList{},
                path, {}, callback, nullptr, &quit, &error);
        });
        EXPECT_FALSE(ok);
        // For the stopped export neither the presence nor the absence of an error is checked.
        if (c.errorDomain) {
            EXPECT_EQ(error.domain(), c.errorDomain);
        } else if (!c.quit) {
            EXPECT_FALSE(error) << error.description();
        }
        EXPECT_EQ(KSFileExistAtPath(path), c.fileMade);
        if (c.fileMade) {
            // Asks the schema instead of t_item itself, since a query on a table that does not
            // exist would fail rather than give 0.
            EXPECT_EQ(rowsIn(path, "SELECT count(*) FROM sqlite_master WHERE name IN ('t_item')"),
                      "0\n");
        }
        // Lists every file in the folder, so a leftover journal or temporary file would fail the
        // case too.
        EXPECT_EQ(runCommand(KSFormat("cd '%@' && find . -type f", folderPath)).output,
                  c.fileMade ? "./data.sdb\n" : "");
    }
}

// ---- Import

TEST_F(DatabaseFileTest, AnExportedFileImportsIntoACategoryWithItsPhoto) {
    addTrip();
    Export exported = exportRoots({root(10001, kTypeCategory)}, "round");
    ASSERT_TRUE(exported.ok) << exported.error.description();
    // Inbox gets an id above all of Trip's rows, which lets the next query pick out the imported
    // rows by id alone.
    addRow({10050, kTypeCategory, 1, 5, "Inbox"});
    settleItemSequence(*dao());

    Import imported = importFile(exported.path, 10050, false);
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT i.name, p.name FROM t_item i JOIN t_item p ON p.id = i.parent_id "
                   "WHERE i.id > 10050 ORDER BY i.name"),
              "A,Trip B,Trip Trip,Inbox\n");
    // The originals are still there, so the copies take GUIDs of their own.
    EXPECT_EQ(rows("SELECT count(*) = count(DISTINCT guid) FROM t_item WHERE guid IS NOT NULL"),
              "1\n");

    // The photo was asked for by its path in the file's folder and is a
    // new picture of the same bytes.
    ASSERT_FALSE(imported.fetched.empty());
    EXPECT_EQ(imported.fetched[0], exported.files[0].second);
    // Both the original A and the imported one exist by now; idOfName gives the later, so this is
    // the new item's photo.
    uint64_t photoID = db()->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT image_id FROM t_item WHERE id = ?", idOfName("A"));
    ASSERT_NE(photoID, 0u);
    EXPECT_NE(photoID, 10101u);
    EXPECT_EQ(runCommand(KSFormat("cmp '%@' '%@'", folder().imageFilePathOfID(photoID),
                                  folder().imageFilePathOfID(10101)))
                  .status,
              0);
}

TEST_F(DatabaseFileTest, TheFilesDataModelVersionDecidesBeforeAnythingIsRead) {
    addTrip();
    std::string newerReason = platform::Bundle::main()->localizedStringForKeyValueTable(
        "Import_Failed_Version_NewerThanNow_MSG", std::nullopt);
    // A lookup that finds no text gives back the key. Ruling that out here keeps the later
    // comparison from passing with two equal keys.
    ASSERT_NE(newerReason, "Import_Failed_Version_NewerThanNow_MSG");
    struct Case {
        const char* version;
        bool imported;
        const char* errorDomain;
        int64_t errorCode;
    } cases[] = {
        {"2.8.15", false, TRErrorDomainUserItemImport, TRUserItemImportErrorContent},
        {"2.10", false, TRErrorDomainUserItemImport, TRUserItemImportErrorContent},
        // A current file relabelled older: the upgrade of its copy stops at
        // the first rung whose column is already there, and nothing comes in;
        // that rung gives no error, so the import names the content.
        {"2.6.1", false, TRErrorDomainUserItemImport, TRUserItemImportErrorContent},
        {"2.8.14", true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Each case exports afresh into a folder named after its version, so a relabelled file is
        // never used twice.
        Export exported = exportRoots({root(10001, kTypeCategory)}, KSFormat("v%@", c.version));
        ASSERT_TRUE(exported.ok) << exported.error.description();
        setVersion(exported.path, c.version);
        std::string before = rows("SELECT count(*), max(id) FROM t_item");
        // Comparing the sequences as well shows that a refused import does not even use up ids.
        std::string sequences = rows("SELECT group_concat(sequence) FROM t_sequence");

        Import imported = importFile(exported.path, 1, true);
        EXPECT_EQ(imported.ok, c.imported) << imported.error.description();
        if (c.imported)
            continue;
        EXPECT_EQ(imported.error.domain(), c.errorDomain);
        EXPECT_EQ(imported.error.code(), c.errorCode);
        // The relabelled older file fails during its upgrade and not for being too new, so the
        // reason text is not expected of it.
        if (c.errorCode == TRUserItemImportErrorContent && std::string(c.version) != "2.6.1") {
            EXPECT_EQ(imported.error.localizedFailureReason(), newerReason);
            ASSERT_TRUE(imported.error.userInfo());
            // The error gives a reason but sets no description of its own.
            EXPECT_EQ(imported.error.userInfo()->count(KSLocalizedDescriptionKey), 0u);
        }
        EXPECT_EQ(rows("SELECT count(*), max(id) FROM t_item"), before);
        EXPECT_EQ(rows("SELECT group_concat(sequence) FROM t_sequence"), sequences);
        // The file still carries the version it was given, so the upgrade did not write to the
        // caller's file.
        EXPECT_EQ(rowsIn(exported.path, "SELECT value FROM t_metadata WHERE name = 'version'"),
                  std::string(c.version) + "\n");
    }
}

// ---- GUID matching

class GUIDSyncTest : public DatabaseFileTest {
protected:
    // A package with a category and three places; the first place in row
    // order has an empty GUID.
    void SetUp() override {
        DatabaseFileTest::SetUp();
        // The package is a store of its own at the path that the tests later import from, and it
        // stays open for further edits.
        package_ = openPackage("sync");
        path_ = testHome() + "/sync/data.sdb";
        addRow(*package_, {10001, kTypeCategory, 1, 1, "Survey", std::string("GS")});
        addRow(*package_, {10002, kTypePlacemark, 10001, 1, "P1", std::string("")});
        addRow(*package_, {10003, kTypePlacemark, 10001, 2, "P2", std::string("G2")});
        addRow(*package_, {10004, kTypePlacemark, 10001, 3, "P3", std::string("G3")});
        settleItemSequence(*package_);
        addRow({10050, kTypeCategory, 1, 5, "Inbox"});
        addRow({10060, kTypeCategory, 1, 6, "Kept"});
        settleItemSequence(*dao());
    }
    void TearDown() override {
        // The package store is let go before the base fixture cleans up, so this fixture does not
        // hold it open during that.
        package_.reset();
        DatabaseFileTest::TearDown();
    }
    std::shared_ptr<TRUserDataDAO> package_;
    std::string path_;
};

TEST_F(GUIDSyncTest, ASecondImportUpdatesEveryMatchedItemInPlace) {
    Import first = importFile(path_, 10050, true);
    ASSERT_TRUE(first.ok) << first.error.description();
    // With nothing to match yet, the first import adds all items and reports none as updated.
    EXPECT_TRUE(KSDictionary::updatedItemIDs(first.results)->empty());
    uint64_t survey = idOfName("Survey"), p2 = idOfName("P2"), p3 = idOfName("P3");
    ASSERT_NE(survey, 0u);

    // The user moves the imported category and adds a place of their own;
    // the package gets a renamed place and a new one.
    exec(KSFormat("UPDATE t_item SET parent_id = 10060, order_idx = 4 WHERE id = %llu",
                  (unsigned long long)survey));
    // The place has no counterpart in the package and sits at index 50, well above the package's
    // own indexes of 1 to 4.
    addRow({.id = 10900, .type = kTypePlacemark, .parentID = survey, .order = 50, .name = "Mine"});
    settleItemSequence(*dao());
    ASSERT_TRUE(package_->sqliteDB()->executeUpdate(
        "UPDATE t_item SET name = 'P2 renamed' WHERE id = 10003"));
    addRow(*package_, {10005, kTypePlacemark, 10001, 4, "P4", std::string("G4")});
    settleItemSequence(*package_);

    Import second = importFile(path_, 10050, true);
    ASSERT_TRUE(second.ok) << second.error.description();
    // Matching went on past the place without a GUID.
    EXPECT_EQ(idsText(*KSDictionary::updatedItemIDs(second.results)), idsText({survey, p2, p3}));
    EXPECT_EQ(rows(KSFormat("SELECT parent_id, order_idx FROM t_item WHERE id = %llu",
                            (unsigned long long)survey)),
              "10060,4\n");
    EXPECT_EQ(rows(KSFormat("SELECT id = %llu, name FROM t_item WHERE guid = 'G2'",
                            (unsigned long long)p2)),
              "1,P2 renamed\n");
    // P1 comes in a second time, since nothing links it to the first copy. P2 and P3 were updated
    // in place and stay single, P4 is added, and Mine survives.
    EXPECT_EQ(rows(KSFormat("SELECT name, count(*) FROM t_item WHERE parent_id = %llu GROUP BY "
                            "name ORDER BY name",
                            (unsigned long long)survey)),
              "Mine,1 P1,2 P2 renamed,1 P3,1 P4,1\n");
    // New sub-items follow the ones the category kept.
    EXPECT_EQ(rows(KSFormat("SELECT min(order_idx) > 50 FROM t_item WHERE parent_id = %llu AND "
                            "id > 10900",
                            (unsigned long long)survey)),
              "1\n");
    // The root was matched, so nothing is placed in the category passed to the import.
    EXPECT_EQ(rows("SELECT count(*) FROM t_item WHERE parent_id = 10050"), "0\n");
}

TEST_F(GUIDSyncTest, WithoutSyncEveryImportAddsCopiesWithDistinctGUIDs) {
    for (int round = 0; round < 2; ++round) {
        Import imported = importFile(path_, 10050, false);
        ASSERT_TRUE(imported.ok) << round << " " << imported.error.description();
        EXPECT_TRUE(KSDictionary::updatedItemIDs(imported.results)->empty());
    }
    EXPECT_EQ(rows("SELECT name, count(*) FROM t_item WHERE id > 10060 GROUP BY name ORDER BY "
                   "name"),
              "P1,2 P2,2 P3,2 Survey,2\n");
    // Two rounds of four items make eight. All eight GUIDs are distinct, so even P1, whose GUID is
    // empty in the package, gets one of its own each time; two empty ones would count once.
    EXPECT_EQ(rows("SELECT count(*), count(DISTINCT guid), count(guid) FROM t_item WHERE id > "
                   "10060"),
              "8,8,8\n");
}

} // namespace
} // namespace tervio::test
