/*
 * Carries a restore through as a chain of steps that pass one shared run object between the main
 * thread and a global queue. After the confirmation, unpackAndCheck fills a staging folder, opens
 * the store in it, upgrades it when needed and then picks an ending. The endings settle the
 * staging folder, hide the busy screen and call the completion on the main thread. The live store
 * is closed in finishSuccess, once the staged files are synced; until then the work touches the
 * staged copy alone.
 */
#include "settings/backup/TRBackupRestore.h"

#include <filesystem>
#include <optional>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiles/TRTiledMapCache.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "settings/backup/TRRestoreSwap.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

std::string restoreText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The same text goes in as description and as failure reason, because showRestoreFailure reads the
// failure reason for its alert.
KSError restoreError(int64_t code, const std::string& reasonKey) {
    std::string reason = restoreText(reasonKey);
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRErrorDomainRestore, code, reason, reason);
}

// One restore from the confirmation to the completion. The screen is held
// until the end: its busy screen and alerts belong to the run.
struct RestoreRun {
    std::string path;
    std::string staging;
    std::shared_ptr<TRBasicViewController> viewController;
    TRBackupRestore::Completion completion;

    void complete(bool cancelled) const {
        if (completion)
            completion(cancelled);
    }
    // Undoes both things the start block set up. An ending that skipped it would leave the busy
    // screen up and the display held on for the restore reason.
    void hideBusy() const {
        viewController->hideAllBusyScreenAnimated(true);
        KSScreenAlwaysOnManager::disableForReason(TRScreenAlwaysOnReasonRestore);
    }
    // Unpacking and upgrading report from a global queue, so the block moves to the main thread
    // before it touches the screen. It holds the view controller itself, so a late update still
    // finds it alive.
    KSProgressBlock progressToScreen() const {
        auto screen = viewController;
        return [screen](float fraction) {
            platform::DispatchQueue::main()->async(
                [screen, fraction] { screen->updateProgress(fraction); });
        };
    }
};
using RestoreRunPtr = std::shared_ptr<RestoreRun>;

// An error with no failure reason, or an empty one, falls back to the general text, so the alert
// does not come up blank.
void showRestoreFailure(const RestoreRunPtr& run, const KSError& error) {
    std::optional<std::string> reason = error.localizedFailureReason();
    std::string message =
        reason && !reason->empty() ? *reason : restoreText("Backup_Restore_Failed_MSG");
    run->viewController->showAlertWithTitleMessage(restoreText("Backup_Restore_Failed_TT"),
                                                   message);
}

// An ending before any store was opened (no staging, no archive).
void failBeforeStore(const RestoreRunPtr& run, const KSError& error) {
    // The busy screen goes before the alert comes up, and the completion runs last.
    platform::DispatchQueue::main()->async([run, error] {
        TRRestoreSwap::removeStaging(run->staging);
        run->hideBusy();
        showRestoreFailure(run, error);
        run->complete(false);
    });
}

// Called from the global queue with the staged store already released, since the folder under it
// is deleted here. The deletion is done before the hop to the main thread, so a large folder does
// not hold up the screen.
void finishFailure(const RestoreRunPtr& run, const KSError& error) {
    KSLogError("restore file with error :%@", error.description());
    TRRestoreSwap::removeStaging(run->staging);
    platform::DispatchQueue::main()->async([run, error] {
        run->hideBusy();
        // The domain is compared as well as the code: code 1 from a file or zip error means
        // something else and must not bring up the newer-version alert.
        if (error.domain() == TRErrorDomainRestore && error.code() == TRRestoreErrorNewerVersion)
            run->viewController->showAlertWithTitleMessage(
                restoreText("Backup_Restore_NewerVersion_Alert_TT"),
                restoreText("Backup_Restore_NewerVersion_Alert_MSG"));
        else
            showRestoreFailure(run, error);
        run->complete(false);
    });
}

// The staged data, checked and upgraded, replaces the live data: the store
// is closed first and stays closed until did-restore.
void finishSuccess(const RestoreRunPtr& run) {
    KSError error;
    // Syncing comes before the live store is touched, so a failure here (a full disk, say) ends
    // like an earlier one, with the live data still open and in place.
    if (!TRRestoreSwap::syncStaging(run->staging, &error)) {
        finishFailure(run, error);
        return;
    }
    // Taken before will-restore: its observers may close the shared store
    // themselves, and a runner that took the store a moment before must
    // still be held off below.
    auto store = TRUserDataDAO::sharedDAO();
    // Waits for the observers to return, so what they do on will-restore is done before the shared
    // store is taken down in the next step.
    KSDispatchSyncOnMainThread(
        [run] { run->viewController->postNotificationForWillRestoreAllData(); });
    // The local pointer taken above keeps the store object alive past this call, so it can still
    // be locked and closed below.
    TRUserDataDAO::destorySharedDAO();
    // Such a runner waits until the swap is done and then finds the
    // connection closed (the store's not-open failure) rather than reading
    // the old file or writing beside the restored one.
    if (store) {
        store->lockForAccess();
        if (store->sqliteDB())
            store->sqliteDB()->close();
    }
    // A failed swap does not return early: the lock must still be released and did-restore posted,
    // or the app would go on without its store.
    bool swapped = TRRestoreSwap::swapStagedDataIntoPlace(run->staging, &error);
    if (store)
        store->unlockForAccess();
    // Lets go of the closed store before did-restore is posted, so this run does not hold the old
    // object while a new one is opened.
    store.reset();
    if (swapped)
        TRTiledMapCache::cleanAllTileCaches();
    else
        KSLogError("restore file with error :%@", error.description());
    // Only the last part of the path goes into the message: "/a/b/20240102_030405.trr" is shown as
    // "20240102_030405.trr".
    std::string fileName = std::filesystem::path(run->path).filename().string();
    platform::DispatchQueue::main()->async([run, swapped, error, fileName] {
        run->hideBusy();
        // Set before did-restore is posted, so its observers already find the root category; the
        // category in use before need not exist in the restored data.
        if (swapped)
            TRConfigurationsDAO::sharedDAO().setWorkingCategory(TRUserCategory::userRootCategory());
        // The store reopens on did-restore, over the restored data or, after
        // a failed swap, over the old data.
        run->viewController->postNotificationForDidRestoreAllData();
        if (swapped)
            run->viewController->showAlertWithTitleMessage(
                std::nullopt, KSFormat(restoreText("Backup_Restore_Succeed_MSG"), fileName));
        else
            showRestoreFailure(run, error);
        // False after a failed swap too: the flag tells whether the user declined, not whether the
        // restore worked.
        run->complete(false);
    });
    // The old data (or the staged copy of a failed swap) goes while the
    // restored data is already in use; a kill meanwhile leaves it to the
    // start-up clean-up.
    TRRestoreSwap::removeStaging(run->staging);
}

// The run pauses here with the staging folder kept until the user answers. Cancelling removes it
// and completes with false, as the restore itself had been confirmed. Continuing goes back to a
// global queue, because finishSuccess syncs files and waits for the main thread.
void askAboutMalformedDatabase(const RestoreRunPtr& run) {
    platform::DispatchQueue::main()->async([run] {
        KSPopAlertController::
            showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
                restoreText("Backup_Restore_Critical_Data_Error_TT"),
                restoreText("Backup_Restore_Critical_Data_Error_MSG"),
                KSPopAlertController::defaultCancelButtonTitle(),
                [run] {
                    TRRestoreSwap::removeStaging(run->staging);
                    run->hideBusy();
                    run->complete(false);
                },
                restoreText("Continue"),
                [run] { platform::DispatchQueue::global()->async([run] { finishSuccess(run); }); },
                run->viewController.get());
    });
}

// Unpacks, opens the staged store and checks it; every ending goes on from
// here.
void unpackAndCheck(const RestoreRunPtr& run) {
    // Set before the first step that can fail, since the endings hand this path to removeStaging,
    // which also gives up the ownership taken here.
    run->staging = TRRestoreSwap::newStagingFolderPath();
    KSError error;
    if (!TRRestoreSwap::unpackBackupIntoStaging(run->path, run->staging, run->progressToScreen(),
                                                &error)) {
        failBeforeStore(run, error);
        return;
    }
    // Opened for writing because a backup from an older version is upgraded in place, inside the
    // staging folder.
    auto store = TRUserDataDAO::initWithDatabaseLibraryFullPathFlags(
        TRRestoreSwap::stagedDataFolderOfStaging(run->staging), TRUserDataDAO::kOpenFlagsReadWrite);
    // Damage is looked for before the version, so a malformed database leads to the question and
    // not to the newer-version alert. The store is released first, as either answer deletes or
    // moves the folder it has open.
    if (store && store->checkDiskImageIsMalformed(nullptr)) {
        store.reset();
        askAboutMalformedDatabase(run);
        return;
    }
    // A store that could not be opened at all is reported in the same way as one from a newer
    // version.
    if (!store || !store->isCompatibleVersion()) {
        store.reset();
        finishFailure(
            run, restoreError(TRRestoreErrorNewerVersion, "Backup_Restore_NewerVersion_Alert_MSG"));
        return;
    }
    if (store->needVersionUpdate()) {
        // Swaps the unpacking panel for one titled for the upgrade, queued before the upgrade
        // starts so that its progress shows on the new panel.
        platform::DispatchQueue::main()->async([run] {
            run->viewController->hideAllBusyScreenAnimated(true);
            run->viewController->showBusyScreenWithProgressPanel(
                true, restoreText("Update_Version_Title"), std::nullopt, false, true);
        });
        auto screen = run->viewController;
        KSError upgradeError;
        bool upgraded = store->versionUpdateWithTransactionOnProgressAlertBlock(
            run->progressToScreen(),
            [screen](const std::string& title, const std::string& message) {
                if (!title.empty() && !message.empty())
                    screen->showAlertWithTitleMessage(title, message);
            },
            &upgradeError);
        // Released whatever the result: after a failure the folder is deleted, and after a success
        // its files are synced and moved.
        store.reset();
        if (!upgraded) {
            // The cause goes to the log only; the user gets the general upgrade text.
            KSLogError("Restored data upgrade failed: %@", upgradeError.description());
            finishFailure(run, restoreError(TRRestoreErrorUpdateFailed, "Update_Version_Error_TT"));
            return;
        }
    }
    // Closes the staged store when no upgrade was needed; after an upgrade the pointer is already
    // empty and this does nothing.
    store.reset();
    finishSuccess(run);
}

} // namespace

void TRBackupRestore::restoreWithFileAtPathByViewControllerCompletion(
    const std::string& path, const std::shared_ptr<TRBasicViewController>& viewController,
    Completion completion, std::function<void()> willStart) {
    // The blocks share this object by pointer, so it and the view controller live until the last
    // of them is gone.
    auto run = std::make_shared<RestoreRun>();
    run->path = path;
    run->viewController = viewController;
    run->completion = std::move(completion);
    // Runs only from the restore button. The busy screen is up before the background work starts,
    // so the first progress update has a panel to land on.
    auto start = [run, willStart = std::move(willStart)] {
        if (willStart)
            willStart();
        run->viewController->showBusyScreenWithProgressPanel(
            true, restoreText("Backup_Restore_Progress_Title"), std::nullopt, false, true);
        KSScreenAlwaysOnManager::enableForReason(TRScreenAlwaysOnReasonRestore);
        platform::DispatchQueue::global()->async([run] { unpackAndCheck(run); });
    };
    // Declining completes with true and has nothing to undo: no staging folder exists and no busy
    // screen is shown yet.
    KSDispatchAsyncOnMainThread([run, start] {
        KSPopAlertController::
            showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
                restoreText("Backup_Restore_Alert_TT"), restoreText("Backup_Restore_Alert_MSG"),
                KSPopAlertController::defaultCancelButtonTitle(), [run] { run->complete(true); },
                restoreText("Backup_Restore_Alert_Restore_Button"), start,
                run->viewController.get());
    });
}
