// Restoring a backup as the user does it: the confirmation, the busy screen,
// the questions and the closing alert on a screen in a headless window, over
// a real data folder and real archives.
#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "map/tiles/TRTiledMapCache.h"
#include "model/item/TRUserCategory.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "settings/backup/BackupTestSupport.h"
#include "settings/backup/TRBackupRestore.h"
#include "settings/backup/TRRestoreSwap.h"
#include "store/config/TRConfigurationsDAO.h"
#include "support/ScopedTimeZone.h"
#include "support/SmallDisk.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/screen/TRScreenTestSupport.h"

using namespace backup_test;

namespace {

std::string text(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class RestoreTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRBackupFile::setDateForTesting([] { return kFixedDate; });
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        makeWindow(platform::Size{390, 844});
    }
    void TearDown() override {
        TRRestoreSwap::setExchangeRefusedForTesting(false);
        TRBackupFile::setDateForTesting({});
        for (const auto& token : observers)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        TRUserDataDAO::destorySharedDAO();
    }

    // A backup of a data folder whose marker row says "backup", then the
    // live data changed away from it (a row, a file more, a file less).
    std::string backupThenChangeLiveData(const std::function<void()>& beforeBackup = nullptr) {
        makeDataFolder("backup");
        if (beforeBackup)
            beforeBackup();
        KSError error;
        auto path = TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(
            platform::paths::documents(), nullptr, nullptr, &error);
        EXPECT_TRUE(path) << error.description();
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [](TRUserDataDAO& dao, KSError*) {
            return dao.sqliteDB()->executeUpdate("UPDATE t_test SET v = 'live'");
        }));
        writeFileMakingFolders(dataPath("datafile/live.txt"), "live only");
        std::filesystem::remove(dataPath("datafile/1/note.txt"));
        liveBefore = folderDigest(dataFolder());
        return path.value_or("");
    }
    // An archive of our own: entries (name, bytes or a file to read) in order.
    std::string makeArchive(const std::string& name, const std::string& entriesPython) {
        std::string path = platform::paths::join(platform::paths::documents(), name);
        runPython("import sys, zipfile\nz = zipfile.ZipFile(sys.stdin.read(), 'w')\n" +
                      entriesPython + "z.close()\n",
                  path);
        return path;
    }

    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            driver->advance(0.05);
        }
        return done();
    }
    bool waitForAlertTitled(const std::optional<std::string>& title) {
        return waitFor([&] {
            auto alert = shownAlert();
            return alert && alert->alertTitle() == title;
        });
    }
    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto view = alert->alertView();
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons())
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                driver->tap(middle(inWindow(*button)));
                driver->advance(1);
                return;
            }
        FAIL() << "no alert button " << title;
    }
    // Starts a restore and answers its confirmation.
    void restore(const std::string& path, bool confirm = true) {
        TRBackupRestore::restoreWithFileAtPathByViewControllerCompletion(
            path, screen, [this](bool cancelled) {
                ++completions;
                this->cancelled = cancelled;
            });
        ASSERT_TRUE(waitForAlertTitled(text("Backup_Restore_Alert_TT")));
        tapAlertButton(confirm ? text("Backup_Restore_Alert_Restore_Button")
                               : KSPopAlertController::defaultCancelButtonTitle());
    }
    bool finished() {
        return waitFor([&] { return completions > 0; });
    }
    std::vector<std::string> leftoversBesideTheDataFolder() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(platform::paths::library())) {
            std::string name = item.path().filename().string();
            if (name.starts_with(".com.kesora.tervio") || name == "x")
                names.push_back(name);
        }
        return names;
    }
    // The old data goes on the background queue after the restore ended.
    bool leftoversGone() {
        return waitFor([&] { return leftoversBesideTheDataFolder().empty(); });
    }
    void expectLiveUnchanged() {
        EXPECT_EQ(folderDigest(dataFolder()), liveBefore);
        EXPECT_TRUE(leftoversGone());
    }
    void observe(const char* name, std::function<void()> block) {
        observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [block](const platform::Notification&) { block(); }));
    }

    tervio::test::ScopedTimeZone berlin{"Europe/Berlin"};
    std::string liveBefore;
    int completions = 0;
    bool cancelled = false;
    std::vector<platform::NotificationCenter::Token> observers;
};

TEST_F(RestoreTest, DecliningChangesNothing) {
    std::string path = backupThenChangeLiveData();
    restore(path, false);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(completions, 1);
    expectLiveUnchanged();
}

// The exchange in one step, and the marked two-rename swap of file systems
// that refuse it.
class RestoreSwapKindTest : public RestoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestoreSwapKindTest, SuccessReplacesTheDataWithTheBackupInOrder) {
    TRRestoreSwap::setExchangeRefusedForTesting(GetParam());
    std::string path = backupThenChangeLiveData();
    std::string cache = writeFileMakingFolders(
        platform::paths::join(TRTiledMapCache::tileCachesFolder(), "3.sqlite"), "tiles");
    TRConfigurationsDAO::sharedDAO().setWorkingCategory(TRUserCategory::categoryWithID(7));
    std::vector<std::string> events;
    observe(TRWillRestoreAllDataNotification, [&] {
        // Before the swap: the live data is still the old one.
        events.push_back(std::string("will:") +
                         (std::filesystem::exists(dataPath("datafile/live.txt")) ? "old" : "new"));
    });
    observe(TRDidRestoreAllDataNotification, [&] {
        KSError error;
        bool opened =
            TRUserDataDAO::accessWithBlock(&error, [](TRUserDataDAO&, KSError*) { return true; });
        // Closed until did-restore: whoever reopens it does so from here.
        events.push_back(std::string("did:") +
                         (std::filesystem::exists(dataPath("datafile/live.txt")) ? "old" : "new") +
                         (opened ? ":open" : ":closed"));
    });
    restore(path);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(events, (std::vector<std::string>{"will:old", "did:new:closed"}));
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertTitle(), std::nullopt);
    EXPECT_EQ(shownAlert()->alertMessage(),
              KSFormat(text("Backup_Restore_Succeed_MSG"), std::string("20240131_153000.trr")));
    // The live folder is the archive's data folder, file for file.
    EXPECT_EQ(folderDigest(dataFolder()), archiveDigest(path));
    EXPECT_TRUE(leftoversGone());
    EXPECT_FALSE(std::filesystem::exists(cache));
    auto working = TRConfigurationsDAO::sharedDAO().workingCategory();
    ASSERT_TRUE(working);
    EXPECT_EQ(working->itemID(), TRUserCategory::userRootCategory()->itemID());
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
    EXPECT_EQ(completions, 1);
}

INSTANTIATE_TEST_SUITE_P(Exchange, RestoreSwapKindTest, ::testing::Values(false, true));

// The store reopens on did-restore through the start-up clean-up (as the main
// screen does) while the restore still removes its staging folder: the
// clean-up leaves a folder a running restore owns, so it is removed once,
// and the removal logs no failure.
TEST_F(RestoreTest, StagingFolderIsRemovedOnceWhenTheStoreReopensAtDidRestore) {
    std::string path = backupThenChangeLiveData();
    KSSetupApplicationErrorLog(std::string("errors.log"));
    int reopenings = 0;
    observe(TRDidRestoreAllDataNotification, [&] {
        TRRestoreSwap::completeInterruptedRestore();
        ++reopenings;
    });
    restore(path);
    ASSERT_TRUE(finished());
    EXPECT_EQ(folderDigest(dataFolder()), archiveDigest(path));
    EXPECT_TRUE(leftoversGone());
    EXPECT_EQ(reopenings, 1);
    auto log = KSApplicationErrorLogContent();
    KSFileLog::setApplicationErrorLog(nullptr);
    const std::string text = log ? std::string(log->begin(), log->end()) : std::string();
    EXPECT_EQ(text.find("Can not remove"), std::string::npos) << text;
}

// A staging folder this process's restore owns outlives the clean-up until
// the restore removes it; one left by another process does not.
TEST_F(RestoreTest, CleanUpLeavesTheStagingFolderARunningRestoreOwns) {
    makeDataFolder();
    TRUserDataDAO::destorySharedDAO();
    const std::string owned = TRRestoreSwap::newStagingFolderPath();
    writeFileMakingFolders(platform::paths::join(owned, "x/y.txt"), "staged");
    const std::string left = platform::paths::join(
        platform::paths::library(), std::string(TRRestoreSwap::kStagingPrefix) + "left-by-a-kill");
    writeFileMakingFolders(platform::paths::join(left, "x/y.txt"), "staged");
    TRRestoreSwap::completeInterruptedRestore();
    EXPECT_TRUE(std::filesystem::exists(owned));
    EXPECT_FALSE(std::filesystem::exists(left));
    TRRestoreSwap::removeStaging(owned);
    EXPECT_FALSE(std::filesystem::exists(owned));
}

// A runner that took the store just before the restore closed it (the main
// screen closes it on will-restore itself) must not go on with the old
// connection once the restored data is in place.
TEST_F(RestoreTest, StoreTakenBeforeTheRestoreIsClosedAfterIt) {
    std::string path = backupThenChangeLiveData();
    observe(TRWillRestoreAllDataNotification, [] { TRUserDataDAO::destorySharedDAO(); });
    auto taken = TRUserDataDAO::sharedDAO();
    ASSERT_TRUE(taken);
    restore(path);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertTitle(), std::nullopt);
    // The old data ("live") can not be read through it any more.
    ASSERT_TRUE(taken->sqliteDB());
    EXPECT_EQ(taken->sqliteDB()->sqliteHandle(), nullptr);
    EXPECT_FALSE(taken->sqliteDB()->executeQuery("SELECT v FROM t_test"));
    EXPECT_EQ(folderDigest(dataFolder()), archiveDigest(path));
}

TEST_F(RestoreTest, NewerDataModelIsRefusedAndLiveStays) {
    std::string path = backupThenChangeLiveData([] {
        TRUserDataDAO::updateWithBlock(nullptr, [](TRUserDataDAO& dao, KSError*) {
            dao.sqliteDB()->executeUpdate(
                "UPDATE t_metadata SET value = '9.0.0' WHERE name = 'version'");
            dao.sqliteDB()->executeUpdate("UPDATE t_version SET version = '9.0.0'");
            return true;
        });
    });
    restore(path);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(cancelled);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertTitle(), text("Backup_Restore_NewerVersion_Alert_TT"));
    expectLiveUnchanged();
}

TEST_F(RestoreTest, OlderDataModelIsUpgradedThenRestored) {
    makeDataFolder("live");
    liveBefore = folderDigest(dataFolder());
    std::string old = tervio::test::testHome() + "/old.sdb";
    ASSERT_EQ(
        runCommand("sqlite3 " + shellQuoted(old) + " < " +
                   shellQuoted(tervio::test::testSourcePath("store/upgrade/fixtures/v2_6_1.sql")))
            .status,
        0);
    std::string path =
        makeArchive("old.trr", "for d in ['com.kesora.tervio/', 'com.kesora.tervio/database/', "
                               "'com.kesora.tervio/datafile/']:\n    z.writestr(d, b'')\n"
                               "z.write('" +
                                   old + "', 'com.kesora.tervio/database/data.sdb')\n");
    restore(path);
    ASSERT_TRUE(finished());
    EXPECT_EQ(shownAlert() ? shownAlert()->alertTitle() : std::optional<std::string>("<none>"),
              std::nullopt);
    auto restored = TRUserDataDAO::initWithDatabaseLibraryFullPathFlags(dataFolder(), 1);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->currentVersion(), "2.8.14");
    EXPECT_EQ(integrityOf(TRUserDataDAO::databaseFilePath()), "ok");
}

// A database whose schema page is damaged.
class RestoreMalformedTest : public RestoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestoreMalformedTest, AskedFirstThenRestoredOnlyOnContinue) {
    bool proceed = GetParam();
    std::string path = backupThenChangeLiveData();
    std::string damaged = makeArchive("damaged.trr", R"PY(
src = zipfile.ZipFile(")PY" + path + R"PY(")
for info in src.infolist():
    data = src.read(info)
    if info.filename.endswith("data.sdb"):
        data = data[:100] + b"\xff" * 400 + data[500:]
    z.writestr(info, data)
)PY");
    restore(damaged);
    ASSERT_TRUE(waitForAlertTitled(text("Backup_Restore_Critical_Data_Error_TT")));
    tapAlertButton(proceed ? text("Continue") : KSPopAlertController::defaultCancelButtonTitle());
    ASSERT_TRUE(finished());
    EXPECT_FALSE(cancelled);
    if (proceed) {
        EXPECT_EQ(folderDigest(dataFolder()), archiveDigest(damaged));
        EXPECT_TRUE(leftoversGone());
    } else {
        expectLiveUnchanged();
    }
}

INSTANTIATE_TEST_SUITE_P(Answer, RestoreMalformedTest, ::testing::Values(false, true));

TEST_F(RestoreTest, EntryLeavingTheStagingFolderFailsTheRestore) {
    std::string path = backupThenChangeLiveData();
    for (const char* evil : {"../x", "com.kesora.tervio/../../x"}) {
        SCOPED_TRACE(evil);
        completions = 0;
        std::string bad = makeArchive("evil.trr", R"PY(
src = zipfile.ZipFile(")PY" + path + R"PY(")
for info in src.infolist():
    z.writestr(info, src.read(info))
z.writestr(")PY" + std::string(evil) + R"PY(", b"outside")
)PY");
        restore(bad);
        ASSERT_TRUE(finished());
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->alertTitle(), text("Backup_Restore_Failed_TT"));
        expectLiveUnchanged();
        EXPECT_FALSE(std::filesystem::exists(platform::paths::join(platform::paths::home(), "x")));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }
}

// Archives whose data folder holds no usable database: restoring them
// would replace the user's data with an empty or unreadable store.
TEST_F(RestoreTest, DataFolderWithoutAReadableDatabaseIsRefusedAndLiveStays) {
    backupThenChangeLiveData();
    const char* cases[] = {
        "z.writestr('com.kesora.tervio/', b'')\n",
        "z.writestr('com.kesora.tervio/database/data.sdb', b'not a database')\n",
    };
    for (const char* entries : cases) {
        SCOPED_TRACE(entries);
        completions = 0;
        restore(makeArchive("empty.trr", entries));
        ASSERT_TRUE(finished());
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->alertTitle(), text("Backup_Restore_NewerVersion_Alert_TT"));
        expectLiveUnchanged();
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }
}

// A backup whose entries each fit the free space of the disk but together
// do not is refused before a byte of it is written beside the live data:
// the free space never drops, the live data stays, nothing is left.
TEST_F(RestoreTest, BackupLargerThanTheFreeDiskIsRefusedBeforeWriting) {
    // The Library folder on a small disk of its own, with what it holds.
    const std::string library = platform::paths::library();
    const std::string aside = platform::paths::join(platform::paths::home(), "library-aside");
    std::filesystem::rename(library, aside);
    tervio::test::SmallDisk disk(library, 48u << 20);
    if (!disk.mounted()) {
        std::filesystem::remove_all(library);
        std::filesystem::rename(aside, library);
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    }
    std::filesystem::copy(aside, library, std::filesystem::copy_options::recursive);
    std::string path = backupThenChangeLiveData();
    std::string big = makeArchive("big.trr", R"PY(
src = zipfile.ZipFile(")PY" + path + R"PY(")
for info in src.infolist():
    z.writestr(info, src.read(info))
for i in range(4):
    z.writestr('com.kesora.tervio/datafile/fill/%d.bin' % i, bytes(12 << 20),
               zipfile.ZIP_DEFLATED)
)PY");
    ASSERT_LT(KSFileSizeAtPath(big), 1u << 20);
    const uint64_t before = disk.freeBytes();
    ASSERT_GT(before, 12u << 20);
    tervio::test::SmallDisk::Watch watch(disk);
    restore(big);
    ASSERT_TRUE(finished());
    const uint64_t least = watch.stop();
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertTitle(), text("Backup_Restore_Failed_TT"));
    // Not one of the entries was written (a folder takes no room here).
    EXPECT_GT(least + (1u << 20), before);
    expectLiveUnchanged();
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->settle();
    TRUserDataDAO::destorySharedDAO();
}

TEST_F(RestoreTest, FileThatIsNoArchiveFailsAndLiveStays) {
    backupThenChangeLiveData();
    std::string path = writeFileMakingFolders(
        platform::paths::join(platform::paths::documents(), "broken.trr"), "not a zip at all");
    restore(path);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertTitle(), text("Backup_Restore_Failed_TT"));
    expectLiveUnchanged();
}

} // namespace
