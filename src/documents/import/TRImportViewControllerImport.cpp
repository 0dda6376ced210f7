// The import screen's roads: unpacking an archive beside itself, and a
// document's way to the store (download, archive check, import options,
// import, removal of the source).
#include <algorithm>
#include <cmath>

#include "browser/screen/TRImportOptionScreenSeam.h"
#include "documents/import/TRImportViewController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSFileDownloader.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/import/TRImportFileWithBusyScreen.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/manager/TRMapLayerMessages.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

std::string importRoadLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The name without its last extension ("roads.kml.gz" -> "roads.kml").
std::string importRoadDeletingExtension(const std::string& name) {
    // The extension comes without its dot, so one more character is cut: for "roads.kml.gz" the
    // kept length is 12 - 2 - 1 = 9. A name without an extension comes back whole. finishImport
    // passes a full path, which keeps its folders.
    const std::string ext = KSString::pathExtension(name);
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

// Cuts at the last slash: "/a/b.zip" gives "/a", and "/a/b/" gives "/a/b". A path without a slash,
// or with only a leading one, gives an empty string.
std::string importRoadFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// What the worker of an unpacking hands back.
struct ImportRoadUnzipped {
    // Set only once the unpacked item lies at its final place; null after a failure or a cancel.
    TRDocumentItemPtr result;
    KSError error;
    // finishUnzip looks at this before the result and the error, so a cancelled run ends without
    // an alert even when the unpacking also reported an error.
    bool cancelled = false;
};

// Unpacks into the temporary folder T, then moves the result beside the
// archive under a free name. Nothing is moved once the user cancelled.
ImportRoadUnzipped importRoadUnzip(const TRDocumentItemPtr& document, const std::string& temp,
                                   const KSProgressBlock& progress, const KSQuitFlag* quit) {
    ImportRoadUnzipped out;
    const std::string path = document->url() ? KSURL::path(*document->url()) : std::string();
    const std::string folder = importRoadFolderOf(path);
    const std::string name = KSString::lastPathComponent(path);
    const std::string stem = importRoadDeletingExtension(name);
    // A document that is neither zip nor gz passes both branches and returns with no result, no
    // error and no cancel; finishUnzip then just deselects the row.
    if (document->type() == TRDocumentItemTypeZIP) {
        if (!KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
                path, std::string(), temp, progress, quit, &out.error)) {
            // Quitting also makes the unpacking return false, so the flag is read here to tell a
            // cancel from a real failure.
            out.cancelled = KSQuitRequested(quit);
            return out;
        }
        out.cancelled = KSQuitRequested(quit);
        // The free name is chosen after the long unpacking and right before the move, so a name
        // taken in the meantime is not used again. The flag is read once more above: a cancel that
        // came too late to stop the unpacking still keeps the result from being moved.
        auto unique = KSFileUniqueNameInDirectory(folder, stem);
        if (out.cancelled || !unique)
            return out;
        const std::string target = KSString::stringByAppendingPathComponent(folder, *unique);
        // The temporary folder itself is moved and becomes the new folder, so a zip holding a.kml
        // and b.kml, named trip.zip, ends as trip/a.kml and trip/b.kml.
        if (!KSFileMoveItem(temp, target, &out.error))
            return out;
        auto entry = std::make_shared<TRDocumentItem>();
        entry->setUrl(KSURL::fileURLWithPath(target));
        entry->setType(TRDocumentItemTypeFolder);
        entry->setTitle(*unique);
        out.result = entry;
    } else if (document->type() == TRDocumentItemTypeGZ) {
        // Inside the temporary folder the file takes the plain stem; a clash with a neighbour of
        // the archive is settled only by the free name picked for the move.
        const std::string inflated = KSString::stringByAppendingPathComponent(temp, stem);
        if (!KSFileCreateFileAtPath(inflated, &out.error))
            return out;
        if (!KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(path, inflated, progress,
                                                                           quit, &out.error)) {
            out.cancelled = KSQuitRequested(quit);
            return out;
        }
        out.cancelled = KSQuitRequested(quit);
        auto unique = KSFileUniqueNameInDirectory(folder, stem);
        if (out.cancelled || !unique)
            return out;
        const std::string target = KSString::stringByAppendingPathComponent(folder, *unique);
        // Here only the inflated file is moved; the temporary folder stays behind and is removed
        // with its owner.
        if (!KSFileMoveItem(inflated, target, &out.error))
            return out;
        out.result = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(target));
    }
    return out;
}

} // namespace

// The local file of a document on its road, and the download that made it.
struct TRImportViewController::Fetched {
    // Still set after removeDownload, when a downloaded file is gone from it; read it as a file
    // only before that call, or when isFileURL is true.
    std::string path;
    // Null for a local document, and null again once the downloaded copy was removed.
    std::shared_ptr<KSFileDownloader> downloader;
    // True when the document itself is a local file. finishImport deletes the original only then,
    // and showImportOptions swaps in a local item when it is false.
    bool isFileURL = true;
    // Removes the downloaded copy with its folder (nothing for a local file).
    void removeDownload() {
        if (downloader)
            downloader->clearFile();
        // Dropping the downloader makes a second call do nothing, so the exits of the import road
        // can call this without tracking who did it first.
        downloader.reset();
    }
};

// --- Unpacking -----------------------------------------------------------------

void TRImportViewController::unzipDocumentAtIndexPathScrollToResultCompletion(
    platform::IndexPath indexPath, bool scrollToResult, UnzipCompletion completion) {
    const auto& list = itemList();
    // A row outside the list ends the call before the busy screen is shown, and the completion is
    // not run.
    if (indexPath.row < 0 || indexPath.row >= int64_t(list.size()))
        return;
    // The shared pointer is copied out of the list, since the list may change while the worker
    // runs and the row number would then point at another document.
    const TRDocumentItemPtr document = list[size_t(indexPath.row)];
    // Shown before the work starts; from here on each path must reach finishUnzip, which is what
    // hides it again, also when no temporary folder could be made.
    showBusyScreenWithTitleProgressCancelButtonAnimated(
        importRoadLocalized("Import_Operation_Unzipping"), true, true, true);
    KSError error;
    auto temp = KSAutoRemoveTempDir::initWithParentDirName(kUnzipDirectoryName, &error);
    if (!temp) {
        finishUnzip(document, nullptr, error, false, scrollToResult, completion);
        return;
    }
    // The worker holds the screen, whose cancel flag it reads, until it is done.
    auto self = selfAs<TRImportViewController>();
    // A raw pointer to a flag of the screen, valid only as long as the screen lives; the strong
    // self captured below is what keeps it usable on the worker.
    const KSQuitFlag* quit = pointerOfDidClickCancel();
    KSProgressBlock progress = updateProgressBlock();
    platform::DispatchQueue::global()->async(
        [self, document, temp, quit, progress, scrollToResult, completion]() mutable {
            ImportRoadUnzipped out = importRoadUnzip(document, temp->path(), progress, quit);
            platform::DispatchQueue::main()->async(
                [self, document, temp, out, scrollToResult, completion]() mutable {
                    self->finishUnzip(document, out.result, out.error, out.cancelled,
                                      scrollToResult, completion);
                    // T goes with its owner, whatever the outcome.
                    temp.reset();
                });
        });
}

// Ends an unpacking on the main queue. The completion runs only for a result that was added to the
// list: not after a cancel, a failure, or for the folder of the event log.
void TRImportViewController::finishUnzip(const TRDocumentItemPtr& source,
                                         const TRDocumentItemPtr& result, const KSError& error,
                                         bool cancelled, bool scrollToResult,
                                         const UnzipCompletion& completion) {
    hideAllBusyScreenAnimated(true);
    if (cancelled) {
        deselectDocument(source);
        return;
    }
    if (!result) {
        if (error)
            KSPopAlertController::showAlertWithTitleMessageInViewController(
                importRoadLocalized("Import_Operation_Unzip_Failed"), error.localizedDescription(),
                this);
        deselectDocument(source);
        return;
    }
    deselectDocument(source);
    showTipPanelWithTips(importRoadLocalized("Import_Operation_Unzip_Succeed"));
    const std::string resultPath = KSURL::path(result->url().value_or(""));
    // When the unpacked folder is the one the application event log lies in, the success tip is
    // shown but no row is added and nothing is scrolled to.
    auto logFile = KSApplicationEventLogFilePath();
    if (logFile && importRoadFolderOf(*logFile) == resultPath)
        return;
    // The row must exist before the steps below, because scrollToAndHighlightDocument finds the
    // document by its row and gives up without one.
    insertDocumentAtSortedPlace(result);
    if (completion)
        completion(result);
    if (scrollToResult)
        scrollToAndHighlightDocument(result);
}

// Lights the row up after a short delay and lets it fade one second later. Both timers hold weak
// references, so a closed screen or a released cell simply ends the effect.
void TRImportViewController::highlightDocument(const TRDocumentItemPtr& document) {
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    platform::UIClock::scheduleAfter(kHighlightDelay, [weak, document] {
        auto self = weak.lock();
        // The row is looked up when the timer fires, not when it is set, as rows may have been
        // inserted, removed or reloaded in between.
        auto row = self ? self->rowOfDocument(document) : std::nullopt;
        if (!row || !self->tableView())
            return;
        auto cell = self->tableView()->cellForRowAtIndexPath(*row);
        if (!cell)
            return;
        cell->setHighlightedAnimated(true, true);
        std::weak_ptr<platform::TableViewCell> weakCell = cell;
        platform::UIClock::scheduleAfter(kHighlightDuration, [weakCell] {
            if (auto shown = weakCell.lock())
                shown->setHighlightedAnimated(false, true);
        });
    });
}

void TRImportViewController::scrollToAndHighlightDocument(const TRDocumentItemPtr& document) {
    auto* table = tableView();
    auto row = rowOfDocument(document);
    if (!table || !row)
        return;
    const auto visible = table->indexPathsForVisibleRows();
    // A row already in view needs no scrolling, so there would be no end of a scroll to wait for;
    // it is highlighted directly.
    if (std::find(visible.begin(), visible.end(), *row) != visible.end()) {
        highlightDocument(document);
        return;
    }
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    // Stored before the scroll is queued so that it is in place when the animation ends. It
    // replaces a block set earlier through the setter.
    scrollEndBlock_ = [weak, document] {
        if (auto self = weak.lock())
            self->highlightDocument(document);
    };
    // The scroll waits for the next turn of the main queue, after the work now running there, and
    // looks the row up again at that moment.
    platform::DispatchQueue::main()->async([weak, document] {
        auto self = weak.lock();
        auto path = self ? self->rowOfDocument(document) : std::nullopt;
        if (path && self->tableView())
            self->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
                *path, platform::TableViewScrollPosition::Middle, true);
    });
}

// --- The import road -------------------------------------------------------------

void TRImportViewController::prepareImportDocumentWithOptions(
    const TRDocumentItemPtr& document, const std::optional<platform::Dictionary>& options) {
    // Every caller passes none: the option screen starts from its own defaults.
    (void)options;
    if (auto row = selectedRow())
        tableView()->deselectRowAtIndexPathAnimated(*row, true);
    auto self = selfAs<TRImportViewController>();
    // The strong self keeps the screen alive through a download that blocks the worker. A null
    // from fetchDocument ends the road here; a failed download has already queued its own alert.
    platform::DispatchQueue::global()->async([self, document] {
        auto fetched = self->fetchDocument(document);
        if (!fetched)
            return;
        self->continueImport(document, fetched);
    });
}

// On the worker: the local path, downloading a document of the web first
// behind the busy screen. Null when there is nothing to import.
std::shared_ptr<TRImportViewController::Fetched>
TRImportViewController::fetchDocument(const TRDocumentItemPtr& document) {
    auto fetched = std::make_shared<Fetched>();
    // A document without a URL ends the road silently, without an alert.
    const std::string url = document->url().value_or("");
    if (url.empty())
        return nullptr;
    if (KSURL::isFileURL(url)) {
        fetched->path = KSURL::path(url);
        return fetched;
    }
    fetched->isFileURL = false;
    auto downloader = KSFileDownloader::downloaderWithURL(url);
    auto self = selfAs<TRImportViewController>();
    // This block, the progress updates and the hiding below all go to the serial main queue, so
    // the busy screen is shown before the first progress and hidden after the last one queued.
    platform::DispatchQueue::main()->async([self, downloader] {
        self->showBusyScreenWithTitleProgressCancelButtonAnimated(
            importRoadLocalized("Import_Prepare_Downloading"), true, true, true);
        // The busy screen's cancel button cancels the download.
        self->setOperation(downloader);
    });
    std::weak_ptr<TRImportViewController> weak = self;
    KSError error;
    // Blocks the worker until the download is over; on the main queue it would freeze the screen
    // and its cancel button.
    auto path = downloader->fileDownloadedWithTimeoutOnResponseReceivedData(
        kDownloadTimeout, nullptr,
        [weak](int64_t, int64_t, float fraction) {
            // A fraction that is infinite or not a number is dropped, and the bar stays where it
            // was.
            if (!std::isfinite(fraction))
                return;
            platform::DispatchQueue::main()->async([weak, fraction] {
                if (auto screen = weak.lock())
                    screen->updateProgress(fraction);
            });
        },
        &error);
    // Read once, so that the alert on the main queue and the decision on the worker rest on the
    // same answer even if cancel is tapped in between.
    const bool cancelled = downloader->hasCanceled();
    platform::DispatchQueue::main()->async([self, downloader, error, cancelled, path] {
        self->hideAllBusyScreenAnimated(true);
        // Cleared only while it is still this download, so that an operation set since then is
        // left alone.
        if (self->operation() == downloader)
            self->setOperation(nullptr);
        if (!cancelled && (error || !path))
            self->showAlertWithTitleMessage(std::nullopt,
                                            error ? error.localizedDescription() : std::string());
    });
    if (cancelled || error || !path) {
        // A cancelled download keeps the part written; nothing of it is used.
        downloader->clearFile();
        return nullptr;
    }
    // Handing over the downloader passes on the duty to remove the copy: from here each exit of
    // the road calls removeDownload.
    fetched->downloader = downloader;
    fetched->path = *path;
    return fetched;
}

// On the worker: an archive no importer reads is offered for unpacking;
// anything else goes to the import options.
void TRImportViewController::continueImport(const TRDocumentItemPtr& document,
                                            const std::shared_ptr<Fetched>& fetched) {
    // The type is taken from the fetched file, not from the document. An archive that some
    // importer does read, such as one holding a supported format, still goes to the import
    // options.
    const TRDocumentType type = TRDocumentTypeOfFileAtPath(fetched->path);
    const bool archive = type == TRDocumentItemTypeZIP || type == TRDocumentItemTypeGZ;
    const bool readable = TRUserItemImportDAO::importorClassOfFileAtPath(fetched->path) != nullptr;
    auto self = selfAs<TRImportViewController>();
    platform::DispatchQueue::main()->async([self, document, fetched, archive, readable] {
        if (archive && !readable) {
            fetched->removeDownload();
            self->offerUnzipOfArchive(document);
            return;
        }
        self->showImportOptions(document, fetched);
    });
}

void TRImportViewController::offerUnzipOfArchive(const TRDocumentItemPtr& document) {
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    KSPopAlertActions actions{KSPopAlertAction::actionWithTitleHandler(
        importRoadLocalized("Import_Operation_Unzip"), [weak, document] {
            auto self = weak.lock();
            // The list may have changed while the sheet was open, so the row is looked up at the
            // tap; a document no longer listed is not unpacked.
            auto row = self ? self->rowOfDocument(document) : std::nullopt;
            if (!row)
                return;
            std::weak_ptr<TRImportViewController> again = self;
            self->unzipDocumentAtIndexPathScrollToResultCompletion(
                *row, true, [again](const TRDocumentItemPtr& result) {
                    auto screen = again.lock();
                    // Only a zip gives a folder to enter; the file out of a gz stays in the
                    // current list.
                    if (!screen || result->type() != TRDocumentItemTypeFolder)
                        return;
                    // The user lands inside the unpacked folder.
                    screen->pickerHeader()->pushItemAnimated(result, true);
                    // The reload comes after the push, so that it lists the folder just entered.
                    screen->startReloadItemListWithAnimation(platform::TableViewRowAnimation::Left);
                });
        })};
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        KSFormat(importRoadLocalized("Import_Operations_Sheet_File_Title"),
                 document->title().value_or("")),
        actions, this, cellOfDocument(document));
}

void TRImportViewController::showImportOptions(const TRDocumentItemPtr& document,
                                               const std::shared_ptr<Fetched>& fetched) {
    // The option screen reads the file itself: a downloaded document is
    // shown to it as the local copy.
    TRDocumentItemPtr shown = document;
    if (!fetched->isFileURL)
        if (auto local = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(fetched->path)))
            shown = local;
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    // The callback shares ownership of fetched, which keeps the downloaded copy known while the
    // user chooses options. It holds this screen weakly, as the import may be confirmed after the
    // screen is gone.
    auto screen = TRMakeImportOptionScreen(
        shown, importCategoryID_, std::nullopt, fetched->isFileURL,
        [weak, document, fetched](uint64_t categoryID, const platform::Dictionary& options,
                                  bool cancelled) {
            auto self = weak.lock();
            if (cancelled || !self) {
                fetched->removeDownload();
                return;
            }
            std::weak_ptr<TRImportViewController> again = self;
            TRImportFileWithBusyScreen(
                fetched->path, categoryID, options, self, self, self->notificationSender(),
                [again, document, fetched,
                 options](const std::optional<std::vector<std::shared_ptr<TRItem>>>& rootItems,
                          const KSError& error, bool cancelledImport) {
                    // Comes before the checks below, so the downloaded copy goes after a success,
                    // an error, a cancel, and also when the screen no longer exists.
                    fetched->removeDownload();
                    auto screen = again.lock();
                    if (!screen || error || cancelledImport)
                        return;
                    // Reached only after an import without error or cancel, which is what allows
                    // finishImport to delete the original.
                    screen->finishImport(document, fetched,
                                         rootItems.value_or(std::vector<std::shared_ptr<TRItem>>{}),
                                         options);
                });
        });
    if (!screen) {
        KSLogError("No import option screen is bound for %@", fetched->path);
        fetched->removeDownload();
        return;
    }
    pushViewControllerAnimated(screen, true);
}

void TRImportViewController::finishImport(const TRDocumentItemPtr& document,
                                          const std::shared_ptr<Fetched>& fetched,
                                          const std::vector<std::shared_ptr<TRItem>>& rootItems,
                                          const platform::Dictionary& options) {
    // A downloaded document has no local original to remove; its copy was already cleared by
    // removeDownload.
    if (KSDictionary::removeOriginalFile(options) && fetched->isFileURL) {
        // Companions share the path up to the extension: for "/d/roads.shp" the stem is
        // "/d/roads", and a companion extension "dbf" names "/d/roads.dbf". Companions that do not
        // exist are skipped.
        const std::string stem = importRoadDeletingExtension(fetched->path);
        if (auto companions = TRCompanionFileExtensionsOfDocumentType(document->type()))
            for (const std::string& ext : *companions)
                KSFileRemoveIfExistAtPath(stem + "." + ext);
        KSFileRemoveIfExistAtPath(fetched->path);
    }
    // A living delegate takes over from here with the imported root items, and this screen then
    // shows no message of its own.
    if (auto listener = delegate()) {
        listener->importViewControllerWillPostImportNotificationsWithRootItems(*this, rootItems);
        return;
    }
    // The plain success tip appears only when the call for tiled maps returns false, so the two
    // messages do not overlap.
    if (!TRShowInstallMessageOfTiledMaps(&rootItems))
        showTipPanelWithTips(importRoadLocalized("Import_Succeed"));
}
