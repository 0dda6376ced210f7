/*
 * Drives the backup and restore screen through taps and simulated time, and checks its size
 * estimate, its lists of Documents and cloud backups, and the actions each backup offers. A test
 * first prepares files, the shared DAO, a cloud container or scripted cloud states, then calls
 * open(), which pushes the screen and waits for its first work to end. Later steps poll with
 * driveUntil, because results arrive while both driver time and real time pass. Rows are addressed
 * by section: 0 holds the create button, 1 the Documents backups, and 2 the cloud backups, present
 * only with a container.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "detail/input/TRInputScreenTestFixture.h"
#include "documents/picker/TRCloudMetadataQuery.h"
#include "documents/picker/TRDocumentItemCell.h"
#include "foundation/files/KSiCloud.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupAndRestoreViewController.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"
#include "ui/TableView.h"

using platform::IndexPath;
using Screen = TRBackupAndRestoreViewController;
namespace fs = std::filesystem;

namespace {

// Expected labels are looked up by key in the main bundle, so the assertions compare against the
// bundle's own wording instead of a spelled-out copy.
std::string text(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Backdates a file using the filesystem's own clock, so the value fits last_write_time without a
// conversion between clocks.
void setModified(const std::string& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

// The scripted cloud states, the container lookup and the shared DAO are process-wide and would
// outlive a test, so the fixture undoes them after each one. The screen pointer is filled by
// open() and belongs to the running test.
class BackupScreenTest : public TRInputScreenTest {
protected:
    // The order matters: the screen is released before the cloud state it works with is cleared,
    // and the container is removed while the driver is still there, because setCloudContainer
    // polls through it. Only then does the base fixture go down, and the shared DAO last.
    void TearDown() override {
        screen.reset();
        TRCloudMetadataQuery::clearScriptedStates();
        if (cloudSet_)
            setCloudContainer(std::nullopt);
        TRInputScreenTest::TearDown();
        TRUserDataDAO::destorySharedDAO();
    }

    // Polls the condition, advancing the driver by 0.02 s and sleeping 5 ms of real time per round
    // so that work on other threads can progress as well. The default 1000 rounds allow 20 s of
    // driver time and at least 5 s of real time. The condition is tested once more after the last
    // round, so a change made by that round still counts.
    bool driveUntil(const std::function<bool()>& condition, int rounds = 1000) {
        for (int i = 0; i < rounds; ++i) {
            if (condition())
                return true;
            driver->advance(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    // The cloud container as the platform would report it (nil: none).
    void setCloudContainer(const std::optional<std::string>& folder) {
        // Remembers whether a container is in place, so TearDown removes it only when the test has
        // not already done so.
        cloudSet_ = folder.has_value();
        if (folder)
            KSiCloud::setContainerLookup([folder] { return folder; });
        else
            KSiCloud::setContainerLookup(nullptr);
        // The new lookup is announced through the identity notification, and the wait below holds
        // the test until KSiCloud reports the new root. Code after this call can therefore rely on
        // rootURL() matching the folder, or being empty for nullopt.
        platform::NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification,
                                                           nullptr);
        ASSERT_TRUE(driveUntil([&] { return KSiCloud::rootURL() == folder; }));
    }

    // Returns once the size estimate has ended and the busy screen is gone, so tests may read
    // sizes and tap rows right away. Files and cloud states that the first listing should contain
    // must be in place before the call. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void open() {
        screen = Screen::viewController();
        push(screen);
        ASSERT_TRUE(isShown(screen));
        ASSERT_TRUE(driveUntil([&] {
            return !screen->isCalculatingCurrentTRDirSize() && !screen->isShowingBusyScreen();
        }));
    }
    platform::TableView& table() { return *screen->tableView(); }
    // Scrolls the row to the middle without animation and lets the driver settle before asking for
    // the cell, so a row outside the visible part can be fetched and tapped too. The result may be
    // null, which rowText and tapRow check for.
    std::shared_ptr<platform::TableViewCell> cellAt(IndexPath path) {
        table().scrollToRowAtIndexPathAtScrollPositionAnimated(
            path, platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        return table().cellForRowAtIndexPath(path);
    }
    std::string rowText(IndexPath path) {
        auto cell = cellAt(path);
        // A missing cell or label gives a marker text, so a comparison fails with a readable
        // message instead of dereferencing null.
        return cell && cell->textLabel() ? cell->textLabel()->text() : std::string("<none>");
    }
    // A tap on the row, as a finger does it.
    void tapRow(IndexPath path) {
        auto cell = cellAt(path);
        ASSERT_NE(cell, nullptr);
        driver->tap(middleOf(*cell));
        // Half a second of driver time lets an alert or sheet opened by the tap come up before the
        // test looks for it.
        driver->advance(0.5);
    }
    // Titles keep the order of the alert's actions, so comparisons check order as well as content.
    // The cancel action is left out, and with no alert shown the list is empty.
    static std::vector<std::string> shownActionTitles() {
        std::vector<std::string> titles;
        if (auto alert = shownAlert())
            for (const auto& action : alert->actions())
                if (action->style() != KSPopAlertActionStyleCancel)
                    titles.push_back(action->title());
        return titles;
    }
    // Closes the one alert or sheet through its button of the title.
    void chooseAction(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr) << "no alert for " << title;
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons())
            if (button->titleForState(0) == title) {
                driver->tap(middleOf(*button));
                driver->advance(0.5);
                // Leaves at once after the tap, since the tap may close the alert whose buttons
                // the loop is walking.
                return;
            }
        FAIL() << "no button " << title;
    }

    std::shared_ptr<Screen> screen;

private:
    bool cloudSet_ = false;
};

// The button shows the data folder's size (python's own walk, hidden names
// left out) plus the metadata allowance once the estimate has ended.
TEST_F(BackupScreenTest, EstimateShowsDataFolderSizePlusMetadata) {
    KSError error;
    // Building the DAO first gives the data folder real content. The two visible files then add
    // 250000 + 4 = 250004 bytes, while the hidden one would make the result 99999 bytes too large
    // if it were counted.
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    const std::string data = TRUserDataDAO::libraryFolderPath();
    tervio::test::writeFileMakingFolders(data + "/datafile/1/photo.jpg", std::string(250000, 'p'));
    tervio::test::writeFileMakingFolders(data + "/datafile/2/note.txt", "note");
    tervio::test::writeFileMakingFolders(data + "/.hidden/skip.bin", std::string(99999, 'h'));
    TRUserDataDAO::destorySharedDAO();
    // The walk runs after the files are written and the DAO is destroyed, so it measures the
    // folder as the screen will find it. The path goes in through stdin and is read whole, without
    // trimming. Assigning to dirs[:] changes the list in place, which keeps os.walk out of hidden
    // folders, and stoull stops at the newline that print adds.
    const uint64_t walked = std::stoull(tervio::test::runPython(R"PY(
import os, sys
root = sys.stdin.read()
total = 0
for base, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if not d.startswith(".")]
    total += sum(os.lstat(os.path.join(base, f)).st_size for f in files if not f.startswith("."))
print(total)
)PY",
                                                                data));
    open();
    EXPECT_EQ(screen->currentTRDirSize(), walked + 1268);
    // The button's whole text is rebuilt from the independently measured byte count, so both the
    // number and its formatting are covered.
    const std::string expected = KSFormat(
        text("Backup_Create_Backup_Calculated_Title_FMT"),
        *KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(walked + 1268, 1, 0));
    auto cell = std::dynamic_pointer_cast<TRButtonCell>(cellAt(IndexPath{0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->button().titleForState(0), expected);
}

// Backups anywhere below Documents are listed newest first, the extension
// matched ignoring case, with their path below Documents as subtitle;
// hidden folders and other files are not. Without a container there is no
// cloud section at all.
TEST_F(BackupScreenTest, DocumentsListAndPlaceholders) {
    const std::string docs = platform::paths::documents();
    // Explicit ages of one hour and one minute fix the expected order, whatever the time between
    // the two writes or the resolution of the file system's timestamps.
    setModified(tervio::test::writeFileMakingFolders(docs + "/sub/x.TRR", "old"), 3600);
    setModified(tervio::test::writeFileMakingFolders(docs + "/20240101_000000.trr", "new"), 60);
    tervio::test::writeFileMakingFolders(docs + "/.hidden/y.trr", "hidden");
    tervio::test::writeFileMakingFolders(docs + "/notes.txt", "not a backup");
    open();
    const auto& list = screen->restoreItemsInDocument();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->subtitle(), "20240101_000000.trr");
    EXPECT_EQ(list[1]->subtitle(), "sub/x.TRR");
    EXPECT_EQ(table().numberOfRowsInSection(1), 2);
    auto cell = std::dynamic_pointer_cast<TRDocumentItemCell>(cellAt(IndexPath{1, 1}));
    ASSERT_NE(cell, nullptr);
    // The row must show the very item at the same index in the list, not merely one with equal
    // text.
    EXPECT_EQ(cell->item(), list[1]);

    EXPECT_EQ(table().numberOfSections(), 2);
    // Every header is checked besides the section count, so a cloud section standing in place of
    // another would be noticed as well.
    for (int64_t section = 0; section < table().numberOfSections(); ++section)
        EXPECT_NE(screen->tableViewTitleForHeaderInSection(table(), section),
                  text("Backup_Section_Header_iCloud"));
}

// The first backup takes the placeholder's row; deleting the last file
// brings the placeholder back, and the file is gone.
TEST_F(BackupScreenTest, FirstBackupReplacesPlaceholderAndDeletingBringsItBack) {
    KSError error;
    // The DAO stays up here while the backup is made; TearDown destroys it.
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    open();
    // An empty list still has one row, the placeholder. The count is therefore 1 before the
    // backup, with it and after its deletion, and only the row's text or cell type tells these
    // states apart.
    ASSERT_EQ(table().numberOfRowsInSection(1), 1);
    EXPECT_EQ(rowText(IndexPath{1, 0}), text("Backup_Section_Empty_Cell_title"));
    // The placeholder is not a backup, so tapping it must open no operations.
    tapRow(IndexPath{1, 0});
    EXPECT_EQ(shownAlert(), nullptr);

    auto button = std::dynamic_pointer_cast<TRButtonCell>(cellAt(IndexPath{0, 0}));
    ASSERT_NE(button, nullptr);
    driver->tap(middleOf(button->button()));
    driver->advance(0.5);
    chooseAction(text("Backup_Backup_Target_Folder_Doc"));
    // Two separate waits: the item can appear in the list while the busy screen is still up, and
    // the taps that follow need it gone.
    ASSERT_TRUE(driveUntil([&] { return screen->restoreItemsInDocument().size() == 1; }));
    ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
    EXPECT_EQ(table().numberOfRowsInSection(1), 1);
    // The path is taken while the item exists, because after the deletion the list is empty and
    // has no element 0 to ask.
    const std::string path = KSURL::path(*screen->restoreItemsInDocument()[0]->url());
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_NE(std::dynamic_pointer_cast<TRDocumentItemCell>(cellAt(IndexPath{1, 0})), nullptr);

    driver->advance(1.5);
    tapRow(IndexPath{1, 0});
    EXPECT_EQ(shownActionTitles(), (std::vector<std::string>{text("Backup_Operation_Restore"),
                                                             text("Backup_Operation_Delete")}));
    // Deleting takes two choices: the operation itself, then a second alert whose button carries
    // the plain "Delete" text. The half second that chooseAction advances lets that second alert
    // appear.
    chooseAction(text("Backup_Operation_Delete"));
    chooseAction(text("Delete"));
    ASSERT_TRUE(driveUntil([&] { return screen->restoreItemsInDocument().empty(); }));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(table().numberOfRowsInSection(1), 1);
    EXPECT_EQ(rowText(IndexPath{1, 0}), text("Backup_Section_Empty_Cell_title"));
}

// The operations a cloud backup offers follow its transfer state.
TEST_F(BackupScreenTest, CloudOperationsFollowTransferState) {
    const std::string container = tervio::test::testHome() + "/Cloud";
    const std::string file = tervio::test::writeFileMakingFolders(
        container + "/Documents/Restore/20240101_000000.trr", "cloud");
    tervio::test::writeFileMakingFolders(container + "/Documents/other.kml", "not listed");
    setCloudContainer(container);
    // One transfer state as the cloud would report it, with the titles expected in display order.
    // The name only labels failures.
    struct Case {
        const char* name;
        TRCloudDownloadingStatus status;
        bool downloading;
        std::vector<std::string> actions;
    };
    // A file not yet on the device can be downloaded; while it is downloading, deleting the local
    // copy takes that place; only a downloaded one can be restored. Deleting the backup is offered
    // in all three cases.
    const std::vector<Case> cases = {
        {"not downloaded",
         TRCloudDownloadingStatus::NotDownloaded,
         false,
         {text("Download"), text("Backup_Operation_Delete")}},
        {"downloading",
         TRCloudDownloadingStatus::NotDownloaded,
         true,
         {text("Backup_Operation_Delete_Local"), text("Backup_Operation_Delete")}},
        {"downloaded",
         TRCloudDownloadingStatus::Current,
         false,
         {text("Backup_Operation_Restore"), text("Backup_Operation_Delete_Local"),
          text("Backup_Operation_Delete")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRCloudQueryResult state;
        state.item.url = KSURL::fileURLWithPath(file);
        state.item.downloadingStatus = c.status;
        state.item.isDownloading = c.downloading;
        state.item.isUploaded = true;
        // The state is keyed by the file's URL and set before the screen opens, so the first
        // listing already carries it. Each pass sets a new state for the same URL.
        TRCloudMetadataQuery::setScriptedState(state.item.url, state);
        open();
        ASSERT_EQ(screen->restoreItemsIniCloud().size(), 1u);
        EXPECT_EQ(screen->restoreItemsIniCloud()[0]->subtitle(), "Restore/20240101_000000.trr");
        tapRow(IndexPath{2, 0});
        EXPECT_EQ(shownActionTitles(), c.actions);
        // Each case needs a fresh screen: the sheet is dismissed, the navigation goes back to its
        // root and the fixture's pointer is dropped before the next open().
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(0.5);
        navigation->popToRootViewControllerAnimated(false);
        driver->advance(0.5);
        screen.reset();
    }
}

// With a container: a backup to the cloud lands in its Documents/Restore
// and takes the empty section's placeholder row; a file not on the device
// is downloaded from its row and becomes restorable once the cloud reports
// it downloaded.
TEST_F(BackupScreenTest, CloudBackupAndDownload) {
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    const std::string container = tervio::test::testHome() + "/Cloud";
    // Only Documents is created here; the Restore folder below it is left to the backup.
    fs::create_directories(container + "/Documents");
    setCloudContainer(container);
    open();
    ASSERT_NE(screen->query(), nullptr);
    ASSERT_EQ(table().numberOfRowsInSection(2), 1);
    EXPECT_EQ(rowText(IndexPath{2, 0}), text("Backup_Section_Empty_Cell_title"));
    // Starts the backup directly at the cloud target, without going through the choice sheet,
    // which CloudSectionAndTargetOnlyWithContainer covers.
    screen->createBackupToTarget(Screen::TargetCloud);
    ASSERT_TRUE(driveUntil([&] { return !screen->restoreItemsIniCloud().empty(); }));
    ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
    driver->advance(1.5);
    ASSERT_EQ(screen->restoreItemsIniCloud().size(), 1u);
    EXPECT_EQ(table().numberOfRowsInSection(2), 1);
    // The test holds on to this item and later watches it change state, so the screen has to
    // update the existing item when new cloud results come in, not replace it.
    const auto item = screen->restoreItemsIniCloud()[0];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "Restore/a.trr" gives 0, and "a/Restore/" gives npos.
    EXPECT_EQ(item->subtitle()->rfind("Restore/", 0), 0u) << *item->subtitle();
    EXPECT_TRUE(fs::is_regular_file(KSURL::path(*item->url())));

    TRCloudQueryResult state;
    state.item.url = *item->url();
    // The file is still on disk; only the scripted state reports it as not downloaded.
    state.item.downloadingStatus = TRCloudDownloadingStatus::NotDownloaded;
    state.item.isUploaded = true;
    TRCloudMetadataQuery::setScriptedState(state.item.url, state);
    ASSERT_TRUE(driveUntil([&] { return item->isNotDownloaded(); }));
    tapRow(IndexPath{2, 0});
    chooseAction(text("Download"));
    // The scripted state was never set to downloading, so this flag has to come from choosing
    // Download on the row.
    EXPECT_TRUE(item->isDownloading());
    // The same state object is sent again with only its status changed, so the URL still matches
    // the item.
    state.item.downloadingStatus = TRCloudDownloadingStatus::Current;
    TRCloudMetadataQuery::setScriptedState(state.item.url, state);
    ASSERT_TRUE(driveUntil([&] { return item->isDownloaded(); }));
    tapRow(IndexPath{2, 0});
    EXPECT_EQ(shownActionTitles(), (std::vector<std::string>{text("Backup_Operation_Restore"),
                                                             text("Backup_Operation_Delete_Local"),
                                                             text("Backup_Operation_Delete")}));
}

// Without a container the new backup's only target is Documents; a
// container that appears brings the cloud's section and target, and one
// that goes takes them away again.
TEST_F(BackupScreenTest, CloudSectionAndTargetOnlyWithContainer) {
    open();
    // Without a container the screen has no metadata query, and the choice offers Documents alone.
    ASSERT_EQ(screen->query(), nullptr);
    screen->showCreateBackupChoice();
    driver->advance(0.5);
    EXPECT_EQ(shownActionTitles(),
              (std::vector<std::string>{text("Backup_Backup_Target_Folder_Doc")}));
    chooseAction(KSPopAlertController::defaultCancelButtonTitle());
    EXPECT_EQ(shownAlert(), nullptr);

    const std::string container = tervio::test::testHome() + "/Cloud";
    fs::create_directories(container + "/Documents");
    // The container appears while the screen is open, so the new section must come from the
    // identity notification and not from a fresh open(). The busy screen has to end before
    // sections are counted.
    setCloudContainer(container);
    ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
    EXPECT_EQ(table().numberOfSections(), 3);
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(table(), 2),
              text("Backup_Section_Header_iCloud"));
    EXPECT_EQ(rowText(IndexPath{2, 0}), text("Backup_Section_Empty_Cell_title"));
    screen->showCreateBackupChoice();
    driver->advance(0.5);
    EXPECT_EQ(shownActionTitles(),
              (std::vector<std::string>{text("Backup_Backup_Target_Folder_Doc"),
                                        text("Backup_Backup_Target_Folder_iCloud")}));
    chooseAction(KSPopAlertController::defaultCancelButtonTitle());

    // The section count is checked without a further wait, so the cloud section must be gone by
    // the time the root URL is empty. TearDown then finds no container left to remove.
    setCloudContainer(std::nullopt);
    EXPECT_EQ(table().numberOfSections(), 2);
}

} // namespace
