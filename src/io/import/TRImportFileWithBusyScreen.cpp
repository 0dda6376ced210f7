/*
 * Runs one file import from the main thread through a worker and back. A shared job record carries
 * the arguments in and the outcome out: the entry function fills it and shows the busy screen,
 * runImport fills in results, flags and error on the global queue, and finishOnMain picks one
 * ending on the main queue. That ending is a cancel, a failure alert, or a success that may pass
 * through the icon download before postResults. The job needs no lock, because each queue
 * hand-over happens after the previous side has finished writing.
 */
#include "io/import/TRImportFileWithBusyScreen.h"

#include <utility>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/document/TRImportSkippedPlaces.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/document/TRUserItemImportSupport.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "uikit/host/TRAlertPresenter.h"
#include "uikit/host/TROperationHost.h"
#include "uikit/panel/TRTipsPanel.h"
#include "uikit/screen/TRScreenWindow.h"

namespace {

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// What the steps after the import share; kept until the last one has run.
struct ImportJob {
    std::string path;
    uint64_t categoryID = 0;
    platform::Dictionary options;
    std::shared_ptr<TROperationHost> host;
    std::shared_ptr<TRAlertPresenter> presenter;
    // Passed on only as the notification's sender and never dereferenced here, so the job does not
    // keep that object alive.
    const void* sender = nullptr;
    TRImportFileCompletion completion;
    std::shared_ptr<TRUserItemImportDAO> dao;
    // Null until runImport creates it. postResults and tellSkippedRows dereference it unchecked,
    // which holds because they are reached only after an import that succeeded.
    std::shared_ptr<platform::Dictionary> results;
    // The busy screen's cancel flag, taken on the main thread when it is shown.
    const KSQuitFlag* quit = nullptr;
    bool imported = false;
    bool cancelled = false;
    // Stays empty on success. It can also be empty after a failure when the importer set none;
    // reportFailure covers that case.
    KSError error;

    std::string fileName() const { return KSString::lastPathComponent(path); }
};

// The result getters may answer null for an entry that is not there; observers then get an empty
// list instead of a null pointer.
std::vector<std::shared_ptr<TRItem>> itemsOrEmpty(const std::shared_ptr<TRImportItemList>& items) {
    return items ? *items : std::vector<std::shared_ptr<TRItem>>{};
}

platform::IndexSet idsOrEmpty(const std::shared_ptr<platform::IndexSet>& ids) {
    return ids ? *ids : platform::IndexSet{};
}

// Rows the importer left out are told after the caller's own word on the
// import, and in its place: a caller's tip that the file was imported
// would say the whole file was, so it goes (whichever screen showed it).
void tellSkippedRows(const std::shared_ptr<ImportJob>& job) {
    std::string told = KSDictionary::skippedRowReasons(*job->results);
    // Both a count and a text are needed: without reasons the alert would have an empty body, so
    // nothing is shown and the caller's tip stays.
    if (KSDictionary::skippedRowCount(*job->results) == 0 || told.empty())
        return;
    if (std::shared_ptr<platform::Window> window = TRScreenWindow()) {
        // The loop walks a local copy, so a dismissal that changes the window's subviews cannot
        // invalidate the iteration. Tips already on their way out are left alone.
        std::vector<std::shared_ptr<platform::View>> views = window->subviews();
        for (const auto& view : views)
            if (auto tips = std::dynamic_pointer_cast<TRTipsPanel>(view);
                tips && !tips->isDismissing())
                tips->dismissWithCompletion(nullptr);
    }
    job->presenter->showAlertWithTitleMessage(localized("Import_Skipped_Rows_TT"), told);
}

// Completion first, so the caller sees its items before observers react;
// the deleted ids are not posted.
void postResults(const std::shared_ptr<ImportJob>& job) {
    // The reference stays valid through the completion and the alert because the job owns the
    // dictionary and is itself held by the caller's shared pointer.
    const platform::Dictionary& results = *job->results;
    std::vector<std::shared_ptr<TRItem>> roots =
        itemsOrEmpty(KSDictionary::appendedRootItems(results));
    if (job->completion)
        job->completion(roots, KSError(), false);
    tellSkippedRows(job);
    // The host stands in when no sender was given, so observers that compare senders can still
    // tell which screen started the import.
    const void* sender = job->sender ? job->sender : job->host.get();
    TRDataChangeNotifications::
        postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
            sender, roots, job->categoryID, idsOrEmpty(KSDictionary::changedIconIDs(results)),
            idsOrEmpty(KSDictionary::updatedItemIDs(results)),
            idsOrEmpty(KSDictionary::hideFromMapItemIDs(results)),
            itemsOrEmpty(KSDictionary::reloadOnMapItems(results)),
            itemsOrEmpty(KSDictionary::showOnMapItems(results)), false);
}

// "%@ (%@)" when both texts are there, else the one that is; nil when
// neither. The description ends a sentence: the reason follows a blank.
std::optional<std::string> failureMessage(const KSError& error) {
    std::string description = error.localizedDescription();
    std::string reason = error.localizedFailureReason().value_or("");
    if (!description.empty() && !reason.empty())
        return KSFormat("%@ (%@)", description, reason);
    if (!description.empty())
        return description;
    if (!reason.empty())
        return reason;
    return std::nullopt;
}

// Ends a failed import: log, alert, then completion, all with the same error. The completion gets
// nullopt rather than an empty list, which would mean an import that added no root items.
void reportFailure(const std::shared_ptr<ImportJob>& job) {
    // An importer may return false without filling in an error; the unknown code takes its place,
    // so the completion's error is set and cannot be mistaken for the empty one of a cancel.
    KSError error = job->error ? job->error
                               : TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown);
    KSLog("Import %@ Failed with error: %@", job->fileName(), error.description());
    if (std::optional<std::string> message = failureMessage(error))
        job->presenter->showAlertWithTitleMessage(localized("Import_Failed_TT"), *message);
    else
        job->presenter->showAlertWithTitleMessage(std::nullopt, localized("Import_Failed_TT"));
    if (job->completion)
        job->completion(std::nullopt, error, false);
}

void finishOnMain(const std::shared_ptr<ImportJob>& job) {
    // Comes before the branches since each of them may put up its own alert or panel, and the busy
    // screen has to be gone by then.
    job->host->hideAllBusyScreenAnimated(true);
    // Tested before the failure branch because a cancelled job also has imported == false; in the
    // other order the user would get a failure alert for their own cancel.
    if (job->cancelled) {
        if (job->completion)
            job->completion(std::nullopt, KSError(), true);
        return;
    }
    if (!job->imported) {
        reportFailure(job);
        return;
    }
    std::shared_ptr<TRImageInfosNeedDownload> infos =
        KSDictionary::imageInfosNeedDownload(*job->results);
    if (!infos || infos->empty()) {
        postResults(job);
        return;
    }
    // The import is already stored at this point. Completion and notification wait inside the
    // callback, so the caller and the observers hear of the items only after the icon step has
    // ended, whatever the user chose there.
    TRImportOfferIconDownload(job->results, job->host, job->presenter, [job] { postResults(job); });
}

// Worker half of the import. It may touch the host only through the main queue and must finish
// writing the job before it queues finishOnMain.
void runImport(const std::shared_ptr<ImportJob>& job) {
    const KSQuitFlag* quit = job->quit;
    // Left empty when the importer cannot report progress, matching the busy screen, which was
    // told the same when it was shown.
    KSProgressBlock progress;
    if (job->dao->isSupportedProgress()) {
        // The importer calls this on its own thread, so each update is sent to the main queue. The
        // weak pointer keeps a stored progress block from prolonging the host's life.
        std::weak_ptr<TROperationHost> weakHost = job->host;
        progress = [weakHost](float fraction) {
            platform::DispatchQueue::main()->async([weakHost, fraction] {
                if (auto host = weakHost.lock())
                    host->updateProgress(fraction);
            });
        };
    }
    // Filled with empty containers up front, so the importer has lists and sets to add to.
    job->results = std::make_shared<platform::Dictionary>(TRImportResultsWithEmptyContainers());
    job->imported = job->dao->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
        job->categoryID, job->options, progress, job->results.get(), quit, &job->error);
    // A cancel counts only when the importer gave up because of it: a press
    // after the importer committed leaves a finished import.
    job->cancelled = !job->imported && KSQuitRequested(quit);
    // Must stay the last statement: from here on the main thread reads the job.
    platform::DispatchQueue::main()->async([job] { finishOnMain(job); });
}

} // namespace

void TRImportFileWithBusyScreen(const std::string& path, uint64_t categoryID,
                                const std::optional<platform::Dictionary>& options,
                                std::shared_ptr<TROperationHost> host,
                                std::shared_ptr<TRAlertPresenter> presenter,
                                const void* notificationSender, TRImportFileCompletion completion) {
    auto job = std::make_shared<ImportJob>();
    job->path = path;
    job->categoryID = categoryID;
    job->options = options.value_or(platform::Dictionary{});
    job->host = std::move(host);
    job->presenter = std::move(presenter);
    job->sender = notificationSender;
    job->completion = std::move(completion);
    // The choice of importer depends on the file, and a null answer means there is none for it.
    // This is settled before the busy screen appears, so that failure needs no hiding and reports
    // directly.
    job->dao = TRUserItemImportDAO::initWithFilePath(path);
    if (!job->dao) {
        KSLog("Can not prepare DAO for importing file: %@", job->fileName());
        job->presenter->showAlertWithTitleMessage(localized("Import_Failed_TT"),
                                                  localized("Import_Failed_MSG_NO_DAO"));
        if (job->completion)
            job->completion(std::nullopt,
                            KSError(TRErrorDomainUserItemImport, TRUserItemImportErrorNoImporter),
                            false);
        return;
    }
    job->host->showBusyScreenWithTitleProgressCancelButtonAnimated(
        localized("Import_Progress_Title"), job->dao->isSupportedProgress(), true, true);
    // Read after the busy screen is shown and before the worker starts. The flag belongs to the
    // host, which the job holds strongly, so the pointer does not outlive its owner while the
    // importer polls it.
    job->quit = job->host->pointerOfDidClickCancel();
    platform::DispatchQueue::global(platform::QueuePriority::Default)->async([job] {
        runImport(job);
    });
}
