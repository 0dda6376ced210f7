#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup/TRDatabaseMalformedPanelController.h"
#include "foundation/files/KSFileUtilities.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupAndRestoreViewController.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::IndexPath;
using platform::Size;
using tervio::test::readFile;
using tervio::test::runPython;

namespace {

class DmpRecordingDelegate : public TRDatabaseMalformedPanelControllerDelegate {
public:
    void databaseMalformedPanelControllerDidFinish(TRDatabaseMalformedPanelController&) override {
        ++finishes;
        storeReleasedWhenCalled = TRUserDataDAO::sharedDAO() == nullptr;
    }
    int finishes = 0;
    bool storeReleasedWhenCalled = false;
};

// Counts the rows of t_item and runs the integrity check with python's
// sqlite3: "<count> <check>".
const char* const kDmpInspect = R"(import sqlite3, sys
db = sqlite3.connect(sys.stdin.read().strip())
try:
    print(db.execute('select count(*) from t_item').fetchone()[0],
          db.execute('pragma integrity_check').fetchone()[0])
except sqlite3.DatabaseError as e:
    print('error:', e)
)";

class DatabaseMalformedPanelTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        damaged = TRDatabaseMalformedPanelController::damagedDatabasePath();
        fixedPath = TRDatabaseMalformedPanelController::repairedFilePath();
        exported = TRDatabaseMalformedPanelController::exportedFilePath();
        // A real store, kept as the repaired file; the damaged one is the
        // same store with its schema page overwritten.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
        TRUserDataDAO::destorySharedDAO();
        goodStore = tervio::test::testHome() + "/good.sdb";
        ASSERT_TRUE(KSFileCopyItem(damaged, goodStore, nullptr));
        std::string bytes = readFile(damaged);
        ASSERT_GT(bytes.size(), 4096u);
        for (size_t i = 100; i < 4096; ++i)
            bytes[i] = char(0xA5);
        tervio::test::writeFileMakingFolders(damaged, bytes);
        damagedBytes = bytes;
        makeWindow(Size{390, 844});
        delegate = std::make_shared<DmpRecordingDelegate>();
        panel = TRDatabaseMalformedPanelController::panelControllerWithDelegate(delegate);
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(0.5);
    }
    void TearDown() override {
        panel.reset();
        TRUserDataDAO::destorySharedDAO();
        TRScreenTest::TearDown();
    }
    void tapButton(int64_t row) {
        auto& table = *panel->tableView();
        auto cell = table.cellForRowAtIndexPath(IndexPath{0, row});
        ASSERT_TRUE(cell);
        auto* button = &static_cast<TRButtonCell&>(*cell).button();
        driver->tap(middle(inWindow(*button)));
        driver->advance(0.5);
    }
    // Taps the shown alert's button of that title.
    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_TRUE(view);
        const auto& actions = alert->actions();
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i]->title() == title) {
                driver->tap(middle(inWindow(*view->buttons().at(i))));
                driver->advance(1);
                return;
            }
        FAIL() << "no button " << title;
    }
    std::string alertTitle() {
        auto alert = shownAlert();
        return alert ? alert->alertTitle().value_or("") : "<no alert>";
    }
    std::string alertMessage() {
        auto alert = shownAlert();
        return alert ? alert->alertMessage().value_or("") : "<no alert>";
    }
    void closeAlerts() {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }

    std::string damaged;
    std::string fixedPath;
    std::string exported;
    std::string goodStore;
    std::string damagedBytes;
    std::shared_ptr<DmpRecordingDelegate> delegate;
    std::shared_ptr<TRDatabaseMalformedPanelController> panel;
};

} // namespace

// The panel: four buttons under its title and explanation; a tap beside it
// does nothing.
TEST_F(DatabaseMalformedPanelTest, FourButtonsAndNoWayOutBeside) {
    auto& table = *panel->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 4);
    const std::vector<std::string> titles = {"1. Export damaged file", "2. Use repaired file",
                                             "Backup and restore", "Report the error"};
    for (int64_t row = 0; row < 4; ++row) {
        auto cell =
            std::static_pointer_cast<TRButtonCell>(table.cellForRowAtIndexPath(IndexPath{0, row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->buttonID(), row);
        EXPECT_EQ(cell->button().titleForState(platform::ControlStateNormal), titles[size_t(row)]);
        EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(IndexPath{0, row}).height, 54);
    }
    driver->tap(platform::Point{20, 60});
    driver->advance(1);
    EXPECT_NE(panel->parentViewController(), nullptr);
}

// Step 1 copies the damaged file to Documents, replacing an earlier copy.
TEST_F(DatabaseMalformedPanelTest, ExportCopiesTheDamagedFile) {
    tervio::test::writeFileMakingFolders(exported, "an earlier export");
    tapButton(TRDatabaseMalformedPanelController::ButtonExport);
    EXPECT_EQ(alertTitle(), "Database exported");
    EXPECT_NE(alertMessage().find("\"data-malformed.sqlite\""), std::string::npos);
    EXPECT_TRUE(readFile(exported) == damagedBytes);
    EXPECT_TRUE(readFile(damaged) == damagedBytes);
}

// Step 2 without a repaired file names the file it looks for; a file that
// is no usable store (empty, no item table, damaged pages) gets the
// invalid-file alert. Either way nothing changes.
TEST_F(DatabaseMalformedPanelTest, RefusesMissingAndUnusableRepairedFiles) {
    tapButton(TRDatabaseMalformedPanelController::ButtonReplace);
    EXPECT_EQ(alertTitle(), "No repaired database");
    EXPECT_NE(alertMessage().find("\"data-fixed.sqlite\""), std::string::npos);
    closeAlerts();

    const std::string sequenceOnly =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.stdin.read().strip())\n"
        "db.execute('create table t_sequence(id integer primary key, sequence integer)')\n"
        "db.commit()\n";
    // A store whose item table's pages are scribbled over: its schema reads
    // well, its quick check does not.
    const std::string badPages = "import sqlite3, sys\n"
                                 "path = sys.stdin.read().strip()\n"
                                 "db = sqlite3.connect(path)\n"
                                 "root = db.execute(\"select rootpage from sqlite_master where "
                                 "name='t_item'\").fetchone()[0]\n"
                                 "size = db.execute('pragma page_size').fetchone()[0]\n"
                                 "db.close()\n"
                                 "with open(path, 'r+b') as f:\n"
                                 "    f.seek((root - 1) * size + 8)\n"
                                 "    f.write(bytes([0x5a]) * (size - 8))\n";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"empty file", [&] { tervio::test::writeFileMakingFolders(fixedPath, ""); }},
        {"not a database", [&] { tervio::test::writeFileMakingFolders(fixedPath, "a text"); }},
        {"no item table", [&] { runPython(sequenceOnly, fixedPath); }},
        {"damaged item pages",
         [&] {
             KSFileCopyItem(goodStore, fixedPath, nullptr);
             runPython(badPages, fixedPath);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSFileRemoveIfExistAtPath(fixedPath);
        c.make();
        const std::string candidate = readFile(fixedPath);
        tapButton(TRDatabaseMalformedPanelController::ButtonReplace);
        EXPECT_EQ(alertTitle(), "Not a usable database");
        EXPECT_NE(alertMessage().find("\"data-fixed.sqlite\""), std::string::npos);
        closeAlerts();
        EXPECT_TRUE(readFile(fixedPath) == candidate);
        EXPECT_TRUE(readFile(damaged) == damagedBytes);
        EXPECT_EQ(delegate->finishes, 0);
    }
}

// The repaired file takes the damaged one's place, whose hot journal
// (SQLite would roll it into the new file at its first open) goes with it;
// the export is removed, the store released and the delegate told after
// the panel has gone.
TEST_F(DatabaseMalformedPanelTest, RepairedFileReplacesTheDamagedOne) {
    // A journal of an interrupted transaction of another database, left
    // beside the damaged file.
    const std::string makeJournal =
        "import sqlite3, sys, shutil\n"
        "out = sys.stdin.read().strip()\n"
        "path = out + '.other'\n"
        "y = sqlite3.connect(path, isolation_level=None)\n"
        "y.execute('create table t(x blob)')\n"
        "y.execute('begin')\n"
        "y.executemany('insert into t values(randomblob(300))', [()] * 2000)\n"
        "y.execute('commit')\n"
        "y.execute('pragma cache_size=2')\n"
        "y.execute('begin')\n"
        "y.execute('update t set x = randomblob(300)')\n"
        "shutil.copy(path + '-journal', out)\n"
        "y.execute('rollback')\n";
    runPython(makeJournal, damaged + "-journal");
    const std::string journal = readFile(damaged + "-journal");
    ASSERT_GT(journal.size(), 4096u);
    tervio::test::writeFileMakingFolders(damaged + "-shm", "stale");
    // Proof the journal is hot: opened beside it, the good store changes.
    const std::string probe = tervio::test::testHome() + "/probe.sdb";
    ASSERT_TRUE(KSFileCopyItem(goodStore, probe, nullptr));
    tervio::test::writeFileMakingFolders(probe + "-journal", journal);
    const std::string expected = runPython(kDmpInspect, goodStore);
    ASSERT_NE(expected.find(" ok"), std::string::npos) << expected;
    EXPECT_NE(runPython(kDmpInspect, probe), expected);

    ASSERT_TRUE(KSFileCopyItem(goodStore, fixedPath, nullptr));
    const std::string repairedBytes = readFile(fixedPath);
    tervio::test::writeFileMakingFolders(exported, damagedBytes);

    tapButton(TRDatabaseMalformedPanelController::ButtonReplace);
    EXPECT_EQ(alertTitle(), "Replace the database?");
    tapAlertButton("Continue");
    driver->advance(1);

    EXPECT_EQ(delegate->finishes, 1);
    EXPECT_TRUE(delegate->storeReleasedWhenCalled);
    EXPECT_EQ(panel->parentViewController(), nullptr);
    EXPECT_FALSE(KSFileExistAtPath(exported));
    EXPECT_FALSE(KSFileExistAtPath(fixedPath));
    EXPECT_FALSE(KSFileExistAtPath(damaged + "-journal"));
    EXPECT_FALSE(KSFileExistAtPath(damaged + "-shm"));
    EXPECT_TRUE(readFile(damaged) == repairedBytes);
    const std::string inspected = runPython(kDmpInspect, damaged);
    EXPECT_EQ(inspected, expected);
    EXPECT_NE(inspected.find(" ok"), std::string::npos) << inspected;
    // Opening it rolled nothing into it.
    EXPECT_TRUE(readFile(damaged) == repairedBytes);
    // The store opens again on the repaired file.
    EXPECT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
}

// Cancelling the confirmation changes nothing.
TEST_F(DatabaseMalformedPanelTest, CancelledReplacementChangesNothing) {
    ASSERT_TRUE(KSFileCopyItem(goodStore, fixedPath, nullptr));
    tapButton(TRDatabaseMalformedPanelController::ButtonReplace);
    tapAlertButton(KSPopAlertController::defaultCancelButtonTitle());
    EXPECT_TRUE(readFile(damaged) == damagedBytes);
    EXPECT_TRUE(readFile(fixedPath) == readFile(goodStore));
    EXPECT_EQ(delegate->finishes, 0);
    EXPECT_NE(panel->parentViewController(), nullptr);
}

// No mail program here: the error report says so.
TEST_F(DatabaseMalformedPanelTest, ErrorReportWithoutMail) {
    tapButton(TRDatabaseMalformedPanelController::ButtonErrorReport);
    EXPECT_EQ(alertTitle(), "No mail account");
}

// The backup button pushes the backup screen on the navigation the main
// screen (the panel's parent) lives in.
TEST_F(DatabaseMalformedPanelTest, BackupButtonOpensTheBackupScreen) {
    closeWindow();
    auto host = std::make_shared<TRTestScreen>();
    auto navigation = std::make_shared<platform::NavigationController>(host);
    navigation->setNavigationBarHidden(true);
    window = platform::Window::makeWindow(Size{390, 844}, 2);
    showInTestWindow(window, driver, navigation);
    panel = TRDatabaseMalformedPanelController::panelControllerWithDelegate(delegate);
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver->advance(0.5);
    tapButton(TRDatabaseMalformedPanelController::ButtonBackup);
    EXPECT_NE(std::dynamic_pointer_cast<TRBackupAndRestoreViewController>(
                  navigation->topViewController()),
              nullptr);
    panel.reset();
    closeWindow();
}
