/*
 * Runs exports and imports in the background on behalf of an action. Queueing registers the job
 * with the action at once; the body then marks its start and end, feeds progress into the action
 * and passes the action's cancel flag to the exporter or importer. The result is written only
 * while the action still runs, so a cancellation that came first stays. Both jobs clean up what
 * they leave on disk before they report their end to whoever waits for the action.
 */
#include "webshare/actions/TRWebShareItemJobs.h"

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "io/export/TRExportOptions.h"
#include "io/gdal/TRLayerMapping.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/document/TRImportSkippedPlaces.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/actions/TRWebShareImportOptions.h"

namespace {

// A list the import left nil reaches the notification as an empty one.
std::vector<std::shared_ptr<TRItem>>
shareJobsItemsOrEmpty(const std::shared_ptr<TRImportItemList>& items) {
    return items ? *items : std::vector<std::shared_ptr<TRItem>>{};
}

platform::IndexSet shareJobsIDsOrEmpty(const std::shared_ptr<platform::IndexSet>& ids) {
    return ids ? *ids : platform::IndexSet{};
}

// Marks the job's run on the action for as long as it lives.
class ShareJobsRun {
public:
    // Holding the action here keeps it alive until its end has been reported, whichever return the
    // job takes.
    explicit ShareJobsRun(std::shared_ptr<TRWebShareAction> action) : action_(std::move(action)) {
        action_->jobDidStart();
    }
    ~ShareJobsRun() { action_->jobDidEnd(); }
    ShareJobsRun(const ShareJobsRun&) = delete;
    ShareJobsRun& operator=(const ShareJobsRun&) = delete;

private:
    std::shared_ptr<TRWebShareAction> action_;
};

// The share has no option screen: the system fields are written as the
// settings choose, as the screen would fill them in; where the settings
// choose none, the item's name is, or a GIS file's features would carry
// nothing a person tells them apart by.
platform::Dictionary shareJobsExportOptions() {
    platform::Dictionary options;
    options[TRExportOptionAttributeInfosOfSystemFields] = platform::Dictionary();
    bool anyChosen = false;
    for (const auto& [field, info] :
         TRSettingsDAO::sharedDAO().attributeMappingInfosOfSystemFields()) {
        // The pair from the settings holds whether the field is exported first and its attribute
        // name second. The name is set even for a field that is not exported.
        KSDictionary::setAttributeNameForSystemField(options, info.second, uint8_t(field));
        KSDictionary::setAttributeNeedExportForSystemField(options, info.first, uint8_t(field));
        anyChosen = anyChosen || info.first;
    }
    if (!anyChosen) {
        constexpr uint8_t title = TRLayerMappingSystemFieldTitle;
        // A title name from the settings is kept; the default name steps in only when that name is
        // missing or empty.
        if (KSDictionary::attributeNameOfSystemField(options, title).value_or("").empty())
            KSDictionary::setAttributeNameForSystemField(
                options, TRSettingsDAO::attributeMappingDefaultNameOfSystemField(title), title);
        KSDictionary::setAttributeNeedExportForSystemField(options, true, title);
    }
    return options;
}

void shareJobsRunExport(const std::shared_ptr<TRWebShareAction>& action,
                        const std::shared_ptr<TRItem>& item, TRItemExportType exportType,
                        const std::string& filePath, const std::string& folder) {
    // Declared first and so destroyed last: a share waiting for the job goes on only after the
    // folder below has been dealt with.
    ShareJobsRun run(action);
    uint64_t itemID = item->itemID();
    KSError error;
    // The progress callback holds the action weakly, so a callback kept longer than the export
    // neither keeps the action alive nor touches one that is gone.
    std::weak_ptr<TRWebShareAction> weakAction = action;
    const platform::Dictionary options = shareJobsExportOptions();
    bool exported =
        TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
            {item}, exportType, &options, filePath,
            [weakAction](float rate) {
                if (auto strong = weakAction.lock())
                    strong->setProgress(rate);
            },
            action->cancelPointer(), &error);
    if (exported) {
        // An export can report success and still set an error; that counts as failed, and the
        // folder is removed below.
        if (action->isRunning()) {
            if (error) {
                KSLogError("Failed export item of ID: %lu, error: %@", itemID, error.description());
                action->failIfRunning(error);
            } else {
                action->finishIfRunning(TRWebShareActionStatusDone);
            }
        }
        // The status is read again instead of relying on the check above: a cancellation that
        // slips in between makes finishIfRunning change nothing, the status is then 3 and not 2,
        // and the finished file goes too.
        if (action->status() != TRWebShareActionStatusDone)
            KSFileRemoveIfExistAtPath(folder);
        return;
    }
    // After a cancellation there is nothing to log or to set, since the action already has its
    // final status; only the folder is left to remove.
    if (action->isRunning()) {
        KSLogError("Failed export item of ID: %lu, error: %@", itemID, error.description());
        // An exporter that failed without saying why still failed.
        if (!error)
            error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                "TRWebShareError", 1, std::string("Export failed"), std::nullopt);
        action->failIfRunning(error);
    }
    // Also after a cancellation: what the writer left is torn, and a
    // download must not hand it out as the export.
    KSFileRemoveIfExistAtPath(folder);
}

void shareJobsRunImport(const std::shared_ptr<TRWebShareAction>& action, uint64_t categoryID,
                        const std::string& uploadedPath, const void* sender) {
    ShareJobsRun run(action);
    action->setProgress(0.1f);
    // The action may have been cancelled while the job waited in the queue. The import is then not
    // begun, but the uploaded file and the importer still have to be let go here.
    if (!action->isRunning()) {
        KSFileRemoveIfExistAtPath(uploadedPath);
        action->setItemImportDAO(nullptr);
        return;
    }
    platform::Dictionary options;
    KSDictionary::setSyncWithGUID(options,
                                  TRSettingsDAO::sharedDAO().wirelessTransmissionSyncWithGUID());
    KSDictionary::setVisibility(options, 2);
    // This must come before the import, which reads the mappings from these same options.
    if (auto dao = action->itemImportDAO())
        TRWebShareAddDefaultLayersMapping(*dao, options);
    // Shared because the block on the main queue reads the results after this function has
    // returned.
    auto results = std::make_shared<platform::Dictionary>(TRImportResultsWithEmptyContainers());
    KSError error;
    std::weak_ptr<TRWebShareAction> weakAction = action;
    // Stays false when the action holds no importer, so that case ends as "Import failed" below.
    bool imported = false;
    if (auto dao = action->itemImportDAO())
        imported = dao->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
            categoryID, options,
            [weakAction](float rate) {
                // The importer's own rate fills the upper nine tenths: 0 gives 0.1, 0.5 gives 0.55
                // and 1 gives 1, so the bar does not fall back behind the 0.1 set at the start.
                if (auto strong = weakAction.lock())
                    strong->setProgress(0.1f + 0.9f * rate);
            },
            results.get(), action->cancelPointer(), &error);
    // File and importer are let go before the status changes, so whoever sees the action done or
    // failed finds neither still in use by it.
    KSFileRemoveIfExistAtPath(uploadedPath);
    action->setItemImportDAO(nullptr);
    if (action->isRunning()) {
        // Either sign is enough for a failure: an error despite a true result, or a false result
        // without an error, which then gets a general one.
        if (error || !imported) {
            if (!error)
                error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                    "TRWebShareError", 1, std::string("Import failed"), std::nullopt);
            KSLogError("import failed with error : %@", error.description());
            action->failIfRunning(error);
        } else {
            // The notice has to be in place before the status turns to done, because a progress
            // request may read both right after that.
            if (KSDictionary::skippedRowCount(*results) > 0)
                action->setFinishedNotice(KSDictionary::skippedRowReasons(*results));
            action->finishIfRunning(TRWebShareActionStatusDone);
        }
    }
    // Listeners get the changes on the main queue, also after a failed import, as some rows may
    // have been stored by then. The job does not wait for this block, so its end can be reported
    // before the notification is out. The sender is a bare pointer that is only passed on here.
    platform::DispatchQueue::main()->async([results, categoryID, sender] {
        const platform::Dictionary& r = *results;
        TRDataChangeNotifications::
            postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
                sender, shareJobsItemsOrEmpty(KSDictionary::appendedRootItems(r)), categoryID,
                shareJobsIDsOrEmpty(KSDictionary::changedIconIDs(r)),
                shareJobsIDsOrEmpty(KSDictionary::updatedItemIDs(r)),
                shareJobsIDsOrEmpty(KSDictionary::hideFromMapItemIDs(r)),
                shareJobsItemsOrEmpty(KSDictionary::reloadOnMapItems(r)),
                shareJobsItemsOrEmpty(KSDictionary::showOnMapItems(r)), false);
    });
}

} // namespace

void TRWebShareQueueExportJob(const std::shared_ptr<TRWebShareAction>& action,
                              const std::shared_ptr<TRItem>& item, TRItemExportType exportType,
                              const std::string& filePath, const std::string& folder) {
    // Registered before the block is handed over; otherwise a share that stops in between would
    // see no job and not wait. The block holds the action strongly, so the action outlives the
    // wait in the queue.
    action->jobWasQueued();
    platform::DispatchQueue::global()->async([action, item, exportType, filePath, folder] {
        shareJobsRunExport(action, item, exportType, filePath, folder);
    });
}

void TRWebShareQueueImportJob(const std::shared_ptr<TRWebShareAction>& action, uint64_t categoryID,
                              const std::string& uploadedPath, const void* sender) {
    // As with the export, the job has to be counted before it can start.
    action->jobWasQueued();
    platform::DispatchQueue::global()->async([action, categoryID, uploadedPath, sender] {
        shareJobsRunImport(action, categoryID, uploadedPath, sender);
    });
}
