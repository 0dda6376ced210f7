/*
 * Runs the repair of a damaged item database by hand, as a one-section table of buttons. A tap
 * reaches buttonCellDidTap, which starts one step: copy the damaged file to Documents, bring a
 * repaired file back, open the backups or show the error-report message. The replacement goes
 * through a fixed chain: the file must exist, pass the checks and be confirmed before anything in
 * the database folder changes. Only then is the shared DAO released, the file swapped, the panel
 * hidden and the delegate told. The two file names in Documents are the link between the steps.
 */
#include "app/startup/TRDatabaseMalformedPanelController.h"


#include "app/startup/TRStartupLocalized.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupAndRestoreViewController.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRAppInfo.h"
#include "ui/Application.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// What one button row shows: the key of its localized title, the background style handed to the
// button cell, and whether the title gets the dark grey set in tableViewCellForRowAtIndexPath.
struct MalformedPanelRow {
    const char* titleKey;
    uint8_t backgroundStyle;
    bool greyTitle;
};

// By button ID.
const MalformedPanelRow kMalformedPanelRows[] = {
    {"DBFix_Malformed_Step1_TT", 0, false},
    {"DBFix_Malformed_Step2_TT", 0, false},
    {"Backup_Page_Title", 2, true},
    {"App_Set_ErrorReport_TT", 2, true},
};
// Must equal the number of entries above: the row check compares against this count before
// indexing the array, so a larger value would read past its end.
constexpr int64_t kMalformedPanelRowCount = 4;
constexpr int64_t kMalformedManualTopic = 3;

// The side files SQLite keeps beside a database: a journal left by the
// damaged file would be rolled into whatever file takes its name.
const char* const kMalformedSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

// A message followed directly by the error's failure reason, when it has one.
std::string malformedMessageWithReason(const std::string& messageKey, const KSError& error) {
    std::string message = TRStartupLocalizedString(messageKey);
    if (auto reason = error.localizedFailureReason())
        message += *reason;
    return message;
}

std::string malformedDocumentsPath(const char* name) {
    return platform::paths::join(platform::paths::documents(), name);
}

} // namespace

std::shared_ptr<TRDatabaseMalformedPanelController>
TRDatabaseMalformedPanelController::panelControllerWithDelegate(
    const std::shared_ptr<TRDatabaseMalformedPanelControllerDelegate>& delegate) {
    return std::make_shared<TRDatabaseMalformedPanelController>(delegate);
}

TRDatabaseMalformedPanelController::TRDatabaseMalformedPanelController(
    const std::shared_ptr<TRDatabaseMalformedPanelControllerDelegate>& delegate)
    : delegate_(delegate) {}

TRDatabaseMalformedPanelController::~TRDatabaseMalformedPanelController() = default;

std::string TRDatabaseMalformedPanelController::damagedDatabasePath() {
    // The path is asked of the DAO class, so the panel works on the same file the store opens.
    return TRUserDataDAO::databaseFilePath();
}

std::string TRDatabaseMalformedPanelController::exportedFilePath() {
    return malformedDocumentsPath(kExportedFileName);
}

std::string TRDatabaseMalformedPanelController::repairedFilePath() {
    return malformedDocumentsPath(kRepairedFileName);
}

void TRDatabaseMalformedPanelController::buttonCellDidTap(TRButtonCell& cell) {
    // The ID is the row index the cell was made with, so row 1, the Step2 title, arrives here as
    // ButtonReplace. An ID outside the enum does nothing.
    switch (cell.buttonID()) {
    case ButtonExport:
        exportDamagedDatabase();
        break;
    case ButtonReplace:
        replaceWithRepairedDatabase();
        break;
    case ButtonBackup:
        showBackupScreen();
        break;
    case ButtonErrorReport:
        showErrorReportMail();
        break;
    default:
        break;
    }
}

void TRDatabaseMalformedPanelController::clickBackground() {
    // Only a repair or a restore ends the panel.
}

// --- Steps ------------------------------------------------------------------

void TRDatabaseMalformedPanelController::exportDamagedDatabase() {
    KSError error;
    // A copy, not a move: the damaged database stays in place, so the export can be repeated and
    // the other steps still find it.
    if (!KSFileCopyItem(damagedDatabasePath(), exportedFilePath(), &error)) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("DBFix_Malformed_Step1_Failed_TT"),
            malformedMessageWithReason("DBFix_Malformed_Step1_Failed_MSG", error), this);
        return;
    }
    // The OK button only closes the alert, as its handler is null; the other button opens the
    // manual page on this repair.
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            TRStartupLocalizedString("DBFix_Malformed_Step1_Succeed_TT"),
            KSFormat(TRStartupLocalizedString("DBFix_Malformed_Step1_Succeed_MSG"),
                     kExportedFileName),
            KSPopAlertController::defaultOKButtonTitle(), nullptr,
            TRStartupLocalizedString("DBFix_Malformed_Step1_OnlineDoc_TT"),
            [] {
                // Without a URL for the topic the tap has no effect.
                if (auto url = TRManualPageURL(kMalformedManualTopic))
                    platform::Application::shared().openURL(*url);
            },
            this);
}

bool TRDatabaseMalformedPanelController::repairedFileIsValid(const std::string& path) {
    // Opened read-only, so that checking the user's file does not write to it. The DAO here is a
    // separate one on the given path, not the shared one.
    auto candidate =
        TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(path, TRUserDataDAO::kOpenFlagsReadOnly);
    // A file that cannot be opened as a database counts as invalid, the same as one with the wrong
    // content.
    if (!candidate || !candidate->sqliteDB())
        return false;
    // The content check comes first; the page check, which has to read through the database, runs
    // only for a file that passed. SQLite answers quick_check with the single row "ok" when it
    // finds nothing; other text, or no answer, makes the file invalid.
    bool valid = candidate->isValidAsRepaired();
    // The right tables over damaged pages would only move the damage.
    if (valid)
        valid = candidate->sqliteDB()->queryString("PRAGMA quick_check") ==
                std::optional<std::string>("ok");
    // Closed whatever the result, so that no connection from the check is left on the file when it
    // is moved later.
    candidate->sqliteDB()->close();
    return valid;
}

void TRDatabaseMalformedPanelController::replaceWithRepairedDatabase() {
    // Each check that fails shows its own alert and ends the step with no file touched, so the
    // user can put another file under the same name and tap again.
    const std::string repaired = repairedFilePath();
    if (!KSRegularFileExistAtPath(repaired)) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("DBFix_Malformed_Step2_NotExist_TT"),
            KSFormat(TRStartupLocalizedString("DBFix_Malformed_Step2_NotExist_MSG"),
                     kRepairedFileName),
            this);
        return;
    }
    if (!repairedFileIsValid(repaired)) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("DBFix_Malformed_Step2_InvalidFile_TT"),
            KSFormat(TRStartupLocalizedString("DBFix_Malformed_Step2_InvalidFile_MSG"),
                     kRepairedFileName),
            this);
        return;
    }
    // The alert's handler holds the panel weakly: it does not keep the panel alive, and if the
    // panel has gone by the time "Continue" is tapped, nothing is replaced.
    std::weak_ptr<TRDatabaseMalformedPanelController> weak =
        selfAs<TRDatabaseMalformedPanelController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelAndButtonTitleOnClickedButtonInViewController(
            TRStartupLocalizedString("DBFix_Malformed_Step2_ReplaceConfirm_TT"),
            TRStartupLocalizedString("DBFix_Malformed_Step2_ReplaceConfirm_MSG"),
            TRStartupLocalizedString("Continue"),
            [weak] {
                if (auto self = weak.lock())
                    self->replaceDamagedDatabaseAfterConfirm();
            },
            this);
}

void TRDatabaseMalformedPanelController::replaceDamagedDatabaseAfterConfirm() {
    const std::string target = damagedDatabasePath();
    // The waiting file sits beside the target under a longer name, for example
    // data.sqlite.repaired for data.sqlite. Being in the same folder, it can take the target's
    // place by a plain rename.
    const std::string incoming = target + ".repaired";
    KSError error;
    // Captures error by reference and reads it when called, so it reports the move that failed
    // last. It must be called only inside this method, while error still exists.
    auto fail = [this, &error] {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("DBFix_Malformed_Step2_Failed_TT"),
            malformedMessageWithReason("DBFix_Malformed_Step2_Failed_MSG", error), this);
    };
    // Into the database folder first (a move from Documents may have to copy):
    // until the repaired file is there, nothing of the damaged store changes.
    if (!KSFileMoveItem(repairedFilePath(), incoming, &error)) {
        fail();
        return;
    }
    // No connection may keep the damaged file, and none of its side files may
    // outlive it: SQLite would roll a hot journal into the repaired file.
    TRUserDataDAO::destorySharedDAO();
    bool sideFilesGone = true;
    // The removal stands left of the && so that it runs for each suffix even after an earlier one
    // failed; with the operands swapped, the first failure would skip the rest.
    for (const char* suffix : kMalformedSideFileSuffixes)
        sideFilesGone = KSFileRemoveIfExistAtPath(target + suffix) && sideFilesGone;
    // The order of the condition matters: if a side file is left, the move is not tried and the
    // damaged database keeps its place.
    if (!sideFilesGone || !KSFileMoveItem(incoming, target, &error)) {
        // Puts the repaired file back under its name in Documents, so that the step can be tried
        // again. The separate error object keeps a failure here from overwriting the reason that
        // fail() is about to show.
        KSError ignored;
        KSFileMoveItem(incoming, repairedFilePath(), &ignored);
        fail();
        return;
    }
    // The rename and the removed side files reach the disk only with their
    // folder: a crash before that could bring back the damaged store.
    KSError syncError;
    // By now the repaired file is in place, so a failed sync is only logged and the step still
    // counts as done.
    if (!KSFileSyncParentDirectoryOfPath(target, &syncError))
        KSLogError("Could not sync the database folder: %@", syncError.description());
    // The exported copy is of the database just replaced, so it has served its purpose. It goes
    // only after the swap succeeded; on the failure paths above it stays.
    KSFileRemoveIfExistAtPath(exportedFilePath());
    finishAfterReplacement();
}

void TRDatabaseMalformedPanelController::finishAfterReplacement() {
    // Without a delegate there is no one to carry on the start, so the panel is not hidden either.
    if (!delegate())
        return;
    std::weak_ptr<TRDatabaseMalformedPanelController> weak =
        selfAs<TRDatabaseMalformedPanelController>();
    // The delegate is told from the completion, once the hide animation is over, and only if the
    // panel still exists then.
    hideFromParentViewControllerAnimatedCompletion(true, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Released again although the replacement already did so: the shared DAO could have been
        // made anew while the panel was hiding, and the delegate is promised a released store.
        TRUserDataDAO::destorySharedDAO();
        if (auto delegate = self->delegate())
            delegate->databaseMalformedPanelControllerDidFinish(*self);
    });
}

void TRDatabaseMalformedPanelController::showBackupScreen() {
    // A backup restored from there replaces the damaged database; the main
    // screen hides this panel on did-restore.
    pushViewControllerAnimated(TRBackupAndRestoreViewController::viewController(), true);
}

void TRDatabaseMalformedPanelController::showErrorReportMail() {
    // This platform has no mail program to hand the report to.
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        TRStartupLocalizedString("App_Set_ContactUs_Error_NoMail_TT"),
        TRStartupLocalizedString("App_Set_ContactUs_Error_NoMail_MSG"), this);
}

// --- Table ------------------------------------------------------------------

int64_t TRDatabaseMalformedPanelController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                           int64_t section) {
    return section == 0 ? kMalformedPanelRowCount : 0;
}

std::optional<std::string>
TRDatabaseMalformedPanelController::tableViewTitleForHeaderInSection(platform::TableView&,
                                                                     int64_t section) {
    if (section != 0)
        return std::nullopt;
    return TRStartupLocalizedString("DBFix_Malformed_TT");
}

std::optional<std::string>
TRDatabaseMalformedPanelController::tableViewTitleForFooterInSection(platform::TableView&,
                                                                     int64_t section) {
    if (section != 0)
        return std::nullopt;
    return TRStartupLocalizedString("DBFix_Malformed_DESC");
}

std::shared_ptr<platform::TableViewCell>
TRDatabaseMalformedPanelController::tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                   platform::IndexPath indexPath) {
    // A row outside the table gets an empty plain cell instead of an index past the array.
    if (indexPath.row < 0 || indexPath.row >= kMalformedPanelRowCount)
        return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                         std::string());
    const MalformedPanelRow& row = kMalformedPanelRows[indexPath.row];
    // The row index doubles as the button ID, so the order of kMalformedPanelRows and the values
    // of the Button enum must change together.
    auto cell = TRButtonCell::cellWithTitleButtonBackgroundStyleButtonIDDelegate(
        TRStartupLocalizedString(row.titleKey), row.backgroundStyle, indexPath.row,
        selfAs<TRDatabaseMalformedPanelController>());
    cell->setButtonEdgeInsets(platform::EdgeInsets{10, 10, 0, 10});
    // A dark grey: the kit's grey button is a middle grey, on which a lighter
    // one could not be read.
    if (row.greyTitle)
        cell->setTitleColorSelectedTitleColor(platform::Color::white(0.15),
                                              platform::Color::whiteColor());
    return cell;
}

double TRDatabaseMalformedPanelController::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                                            platform::IndexPath) {
    // The same height for every row, taken from the button cell's default so that it follows a
    // change there.
    return TRButtonCell::defaultHeight() - 10;
}
