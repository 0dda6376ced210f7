// The import screen: its tap and the file operations sheet with the managing
// actions (preview, share, open in, restore, delete, drop a cloud copy).
#include "documents/import/TRImportViewController.h"

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "documents/picker/TRCloudMetadataQuery.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "io/import/TRUserItemImportDAO.h"
#include "media/present/TRMediaPresentViewController.h"
#include "media/share/KSActivityItems.h"
#include "media/share/KSActivitySheet.h"
#include "media/share/KSDocumentInteractionController.h"
#include "media/share/KSGenericActivities.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

std::string importScreenLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// State shared by all import screens: the function that restores a backup, with the lock that
// guards reading and replacing it.
struct ImportScreenHooks {
    std::mutex lock;
    TRImportViewController::BackupRestorer restorer;
};

ImportScreenHooks& importScreenHooks() {
    // Created on first use and deliberately not deleted, so it stays usable while other static
    // objects are being destroyed at exit.
    static auto* hooks = new ImportScreenHooks;
    return *hooks;
}

// An item without a URL gives an empty path; deleteDocument relies on this to report a missing
// file instead of removing something.
std::string importScreenPathOf(const TRDocumentItemPtr& document) {
    return document->url() ? KSURL::path(*document->url()) : std::string();
}

// True when the content can be read on the device: either the item does not come from iCloud or
// its download is complete. One still downloading does not count.
bool importScreenIsLocal(const TRDocumentItemPtr& document) {
    return !document->isFromiCloud() || document->isDownloaded();
}

bool importScreenIsArchive(const TRDocumentItemPtr& document) {
    return document->type() == TRDocumentItemTypeZIP || document->type() == TRDocumentItemTypeGZ;
}

// A file of the list (not an entry of the online samples) that an importer reads.
bool importScreenHasImporter(const TRDocumentItemPtr& document) {
    if (!document->url())
        return false;
    // Without a file on disk there is just the document's type to go by; for a file the importer
    // is looked up by its path.
    if (!KSURL::isFileURL(*document->url()))
        return TRImporterClassOfDocumentType(document->type()) != nullptr;
    return TRUserItemImportDAO::importorClassOfFileAtPath(importScreenPathOf(document)) != nullptr;
}

} // namespace

// Replaces the restorer for every import screen, including those already open, since
// restoreDocument reads it at the time of use. An empty function unbinds it.
void TRImportViewController::setBackupRestorer(BackupRestorer restorer) {
    std::lock_guard<std::mutex> hold(importScreenHooks().lock);
    importScreenHooks().restorer = std::move(restorer);
}

// enableFileOperation_ splits the behaviour in two: when set, a tap opens the sheet of file
// operations; otherwise a tap leads towards the import.
TRImportViewController::TRImportViewController(
    TRDocumentPickerContentType type, bool enableContentTypeChange, bool enableFileOperation,
    EnableBlock enableBlock, uint64_t importCategoryID,
    const std::shared_ptr<TRImportViewControllerDelegate>& delegate)
    : TRDocumentPickerViewController(type, enableContentTypeChange, std::move(enableBlock),
                                     nullptr),
      enableFileOperation_(enableFileOperation), importCategoryID_(importCategoryID),
      delegate_(delegate) {}

TRImportViewController::~TRImportViewController() {
    scrollEndBlock_ = nullptr;
}

void TRImportViewController::viewWillDisappear(bool animated) {
    TRDocumentPickerViewController::viewWillDisappear(animated);
    // The waiting block is dropped when the screen is being removed from its parent, but kept when
    // another screen merely covers it, such as a pushed media preview.
    if (isMovingFromParentViewController())
        scrollEndBlock_ = nullptr;
}

void TRImportViewController::scrollViewDidEndScrollingAnimation(platform::ScrollView&) {
    if (!scrollEndBlock_)
        return;
    // Runs once. The block is taken out and the member cleared before the call, so a block that
    // sets a new scrollEndBlock_ does not have it wiped afterwards. The explicit clearing matters
    // because a moved-from function need not be empty.
    auto block = std::move(scrollEndBlock_);
    scrollEndBlock_ = nullptr;
    block();
}

// --- Rows --------------------------------------------------------------------

std::optional<platform::IndexPath> TRImportViewController::selectedRow() const {
    auto* table = tableView();
    return table ? table->indexPathForSelectedRow() : std::nullopt;
}

std::optional<platform::IndexPath>
TRImportViewController::rowOfDocument(const TRDocumentItemPtr& document) const {
    const auto& list = itemList();
    // Matches the same object or one that documentEqual accepts, so a document held by a sheet can
    // still be found if the list now holds a different object for it. The first match wins, and
    // all rows lie in section 0. The document must not be null.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == document || documentEqual(*list[i], *document))
            return platform::IndexPath{0, int64_t(i)};
    return std::nullopt;
}

std::shared_ptr<platform::View>
TRImportViewController::cellOfDocument(const TRDocumentItemPtr& document) const {
    // Null when there is no table, when the document is not in the list, or when the table has no
    // cell for its row; callers use the result as the anchor of a sheet.
    auto* table = tableView();
    auto row = rowOfDocument(document);
    return table && row ? table->cellForRowAtIndexPath(*row) : nullptr;
}

// Ends the selection that a tap left behind; nearly every path out of the sheets and alerts comes
// here. Accepts null. If the document has left the list meanwhile, whatever row is selected is
// deselected instead.
void TRImportViewController::deselectDocument(const TRDocumentItemPtr& document) {
    auto* table = tableView();
    if (!table)
        return;
    auto row = document ? rowOfDocument(document) : std::nullopt;
    if (!row)
        row = table->indexPathForSelectedRow();
    if (row)
        table->deselectRowAtIndexPathAnimated(*row, true);
}

// --- Tap ---------------------------------------------------------------------

void TRImportViewController::handleDidPickDocument(const TRDocumentItemPtr& document) {
    // The row has to be selected, because the steps that follow use it and clear it again when
    // they are done.
    if (!selectedRow()) {
        KSLog("Can not find selected rows");
        return;
    }
    if (enableFileOperation_) {
        handleDidLongPressDocument(document);
        return;
    }
    // The order counts: content that is still in iCloud cannot be unpacked or imported, so the
    // download is offered before the kind of file is looked at.
    if (!importScreenIsLocal(document)) {
        showDownloadSheet(document);
        return;
    }
    // Neither an archive nor something an importer reads: the tap has no effect beyond clearing
    // the selection.
    if (!importScreenIsArchive(document) && !importScreenHasImporter(document)) {
        deselectDocument(document);
        return;
    }
    prepareImportDocumentWithOptions(document, std::nullopt);
}

void TRImportViewController::handleDidPickOutsideDocument(const TRDocumentItemPtr& document) {
    if (!document->url())
        return;
    if (enableFileOperation_) {
        // As a file manager the copy is shown where it now lies, focused, and
        // then taken as a tapped file is, except that a file to import (or
        // unpack) goes there at once: it was chosen to be opened.
        std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
        // The screen is held weakly because the list may take a while to show the file and the
        // screen may be closed by then. If the file was not found in the list, the picked document
        // itself is used.
        showLocalFileInItsFolderThen(
            importScreenPathOf(document), [weak, document](const TRDocumentItemPtr& listed) {
                if (auto self = weak.lock())
                    self->openOutsideDocumentInList(listed ? listed : document);
            });
        return;
    }
    // This document has no row whose deselection could show the refusal, so an alert naming the
    // file explains it.
    if (!importScreenIsArchive(document) && !importScreenHasImporter(document)) {
        showAlertWithTitleMessage(importScreenLocalized("DocPicker_Outside_Refused_TT"),
                                  KSFormat(importScreenLocalized("DocPicker_Outside_Refused_MSG"),
                                           document->title().value_or("")));
        return;
    }
    prepareImportDocumentWithOptions(document, std::nullopt);
}

void TRImportViewController::openOutsideDocumentInList(const TRDocumentItemPtr& document) {
    // Checked before the row is looked up, so an importable file goes ahead even if it is not in
    // the list.
    if (importScreenIsArchive(document) || importScreenHasImporter(document)) {
        prepareImportDocumentWithOptions(document, std::nullopt);
        return;
    }
    // Any other file: its file operations, as its tap gives them.
    auto row = rowOfDocument(document);
    if (!row || !tableView())
        return;
    // Selected in code because handleDidLongPressDocument turns back when no row is selected.
    // There is no animation, so the selection is in place before the next call, and the table is
    // not scrolled.
    tableView()->selectRowAtIndexPathAnimatedScrollPosition(
        *row, false, platform::TableViewScrollPosition::None);
    handleDidLongPressDocument(document);
}

// Offered in place of the import for a file that is still in iCloud. Its one action starts the
// download; cancelling just clears the selection. The import does not follow by itself: the file
// has to be tapped again once it is here.
void TRImportViewController::showDownloadSheet(const TRDocumentItemPtr& document) {
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    KSPopAlertActions actions{KSPopAlertAction::actionWithTitleHandler(
        importScreenLocalized("Import_Operation_Download"), [weak, document] {
            if (auto self = weak.lock())
                self->startiCloudDownload(document);
        })};
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        KSFormat(importScreenLocalized("Import_Operations_Sheet_File_Title"),
                 document->title().value_or("")),
        actions,
        [weak, document] {
            if (auto self = weak.lock())
                self->deselectDocument(document);
        },
        nullptr, this, cellOfDocument(document));
}

// --- File operations sheet -----------------------------------------------------

void TRImportViewController::handleDidLongPressDocument(const TRDocumentItemPtr& document) {
    // Also reached from a plain tap in file operation mode and from openOutsideDocumentInList,
    // which selects the row first.
    if (!selectedRow()) {
        KSLog("Can not find selected rows");
        return;
    }
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    // Builds a sheet action from a text key and a member function. The handler keeps the document
    // alive but not the screen, so choosing an action after the screen is gone does nothing.
    auto action = [weak, document](const std::string& key,
                                   void (TRImportViewController::*member)(const TRDocumentItemPtr&),
                                   int32_t style = KSPopAlertActionStyleDefault) {
        return KSPopAlertAction::actionWithTitleStyleHandler(
            key == "Activity_OpenIn" ? KSLibraryLocalizedString(key) : importScreenLocalized(key),
            style, [weak, document, member] {
                if (auto self = weak.lock())
                    (self.get()->*member)(document);
            });
    };
    // Taken once, when the sheet is built. A download that finishes while the sheet is open does
    // not add actions to it. A cloud file that is neither downloaded nor downloading gets just
    // two: download and delete.
    const bool local = importScreenIsLocal(document);
    const bool folder = document->type() == TRDocumentItemTypeFolder;
    const std::string url = document->url().value_or("");
    KSPopAlertActions actions;
    if (document->isFromiCloud() && document->isNotDownloaded() && !document->isDownloading())
        actions.push_back(
            action("Import_Operation_Download", &TRImportViewController::startiCloudDownload));
    if (local && KSDocumentInteractionController::canPresentPreviewWithURL(url))
        actions.push_back(
            action("Import_Operation_Preview", &TRImportViewController::previewDocument));
    if (local && importScreenIsArchive(document)) {
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            importScreenLocalized("Import_Operation_Unzip"), [weak, document] {
                auto self = weak.lock();
                if (!self)
                    return;
                // The row is looked up again when the action is chosen, since the list may have
                // changed while the sheet was open. If the document is no longer listed, nothing
                // is unpacked.
                if (auto row = self->rowOfDocument(document))
                    self->unzipDocumentAtIndexPathScrollToResultCompletion(*row, true, nullptr);
            }));
    }
    // Import, restore, share and open in belong to file operation mode; preview and unpack are
    // offered in either mode.
    if (local && enableFileOperation_ && importScreenHasImporter(document)) {
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            importScreenLocalized("Import_Operation_Import"), [weak, document] {
                if (auto self = weak.lock())
                    self->prepareImportDocumentWithOptions(document, std::nullopt);
            }));
    }
    if (local && enableFileOperation_ && document->type() == TRDocumentItemTypeTervioRestore)
        actions.push_back(
            action("Backup_Operation_Restore", &TRImportViewController::restoreDocument));
    // Folders are left out of sharing, though they can still be previewed or opened elsewhere if
    // the URL is accepted for that.
    if (local && enableFileOperation_ && !folder)
        actions.push_back(action("Import_Operation_Share", &TRImportViewController::shareDocument));
    if (local && enableFileOperation_ &&
        KSDocumentInteractionController::canPresentOpenInMenuWithURL(url))
        actions.push_back(
            action("Activity_OpenIn", &TRImportViewController::openDocumentInOtherApps));
    // Dropping the local copy is offered only once the file is uploaded, so that the copy being
    // removed is not the only one. It is also offered during a download.
    if (document->isFromiCloud() && (document->isDownloaded() || document->isDownloading()) &&
        document->isUploaded())
        actions.push_back(
            action("Import_Operation_Delete_Local", &TRImportViewController::confirmEvictDocument));
    // Added without a condition and last, so the sheet has at least this action. It asks for
    // confirmation before anything is removed.
    actions.push_back(action("Import_Operation_Delete",
                             &TRImportViewController::confirmDeleteDocument,
                             KSPopAlertActionStyleDestructive));
    const std::string titleKey =
        folder ? "Import_Operations_Sheet_Folder_Title" : "Import_Operations_Sheet_File_Title";
    // Cancelling clears the selection here; each action sees to the rest itself.
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        KSFormat(importScreenLocalized(titleKey), document->title().value_or("")), actions,
        [weak, document] {
            if (auto self = weak.lock())
                self->deselectDocument(document);
        },
        nullptr, this, cellOfDocument(document));
}

void TRImportViewController::startiCloudDownload(const TRDocumentItemPtr& document) {
    KSError error;
    const bool started = TRCloudMetadataQuery::startDownloadingUbiquitousItemAtURL(
        document->url().value_or(""), &error);
    // The flag follows the outcome of the request: a refused start leaves the document marked as
    // not downloading, so the sheet can offer the download again. It is set before the row is
    // reloaded, so the new cell can show it.
    document->setIsDownloading(started);
    if (!started) {
        KSLogError("Can not download from iCloud with error: %@", error.description());
        return;
    }
    auto row = rowOfDocument(document);
    if (row && tableView())
        tableView()->reloadRowsAtIndexPathsWithRowAnimation({*row},
                                                            platform::TableViewRowAnimation::Fade);
}

void TRImportViewController::previewDocument(const TRDocumentItemPtr& document) {
    // Media is shown by the app's own presenter, which takes a path and is pushed; other files go
    // to the document preview, which takes the URL. Both are started without waiting, so the row
    // is deselected straight away.
    if (document->isMedia()) {
        auto presenter = std::make_shared<TRMediaPresentViewController>();
        presenter->setPresentMediaItem(KSMediaItem::initWithFilePath(importScreenPathOf(document)));
        pushViewControllerAnimated(presenter, true);
    } else {
        KSDocumentInteractionController::presentPreviewWithURLViewControllerAnimated(
            document->url().value_or(""), this, true);
    }
    deselectDocument(document);
}

void TRImportViewController::restoreDocument(const TRDocumentItemPtr& document) {
    BackupRestorer restorer;
    {
        // Copied under the lock and called after it is released. A restorer that itself called
        // setBackupRestorer would otherwise wait for a lock its own thread holds.
        std::lock_guard<std::mutex> hold(importScreenHooks().lock);
        restorer = importScreenHooks().restorer;
    }
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    auto done = [weak, document] {
        if (auto self = weak.lock())
            self->deselectDocument(document);
    };
    // With no restorer bound the failure goes to the log, and done still runs so the row does not
    // stay selected.
    if (!restorer) {
        KSLogError("No backup restore is bound for %@", importScreenPathOf(document));
        done();
        return;
    }
    // The restorer is given done and has to call it when finished; nothing else here deselects the
    // row.
    restorer(importScreenPathOf(document), sharedScreen(), done);
}

void TRImportViewController::shareDocument(const TRDocumentItemPtr& document) {
    auto file = KSActivityFileItem::itemWithPath(importScreenPathOf(document));
    file->setSessionID(std::string(kShareSessionID));
    std::vector<std::shared_ptr<KSActivity>> activities;
    std::vector<std::string> excluded;
    // A file outside iCloud gets the app's own activity for sending it there, and
    // kAddToiCloudDriveActivityType is excluded so the two do not stand side by side. A file
    // already from iCloud gets neither change.
    if (!document->isFromiCloud()) {
        activities.push_back(KSSendToiCloudActivity::activity());
        excluded.push_back(kAddToiCloudDriveActivityType);
    }
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    // The result is ignored: whether the user shared, cancelled or met an error, the row is
    // deselected at the end.
    KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            sharedScreen(), cellOfDocument(document),
            KSActivityItems{KSActivityURL{document->url().value_or("")}, file}, activities,
            excluded,
            [weak, document](const std::optional<std::string>&, bool, const KSActivityItems&,
                             const std::optional<KSError>&) {
                if (auto self = weak.lock())
                    self->deselectDocument(document);
            });
}

void TRImportViewController::openDocumentInOtherApps(const TRDocumentItemPtr& document) {
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    // Put on the main queue, so the menu opens in a later turn and not inside the handler of the
    // sheet's action. The screen may be gone by then, hence the weak pointer.
    platform::DispatchQueue::main()->async([weak, document] {
        auto self = weak.lock();
        if (!self)
            return;
        // The menu is anchored at the cell, converted to the coordinates of this screen's view. If
        // the cell is not available the rectangle stays at zero and the menu is opened all the
        // same.
        platform::Rect rect{};
        auto cell = self->cellOfDocument(document);
        if (cell && self->view())
            rect = cell->convertRectToView(cell->bounds(), self->view().get());
        KSDocumentInteractionController::
            openInOtherAPPsWithURLFromRectViewControllerAnimatedOnCompletion(
                document->url().value_or(""), rect, self.get(), true, nullptr);
        self->deselectDocument(document);
    });
}

// --- Drop a cloud copy, delete -------------------------------------------------

void TRImportViewController::confirmEvictDocument(const TRDocumentItemPtr& document) {
    // Nothing is touched until the destructive button is pressed; cancelling deselects the row.
    // The message differs from that of a full deletion, as the file stays in iCloud.
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            importScreenLocalized("Import_Delete_Confirm_TT"),
            importScreenLocalized("Import_Delete_Local_Confirm_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(),
            [weak, document] {
                if (auto self = weak.lock())
                    self->deselectDocument(document);
            },
            importScreenLocalized("Delete"),
            [weak, document] {
                if (auto self = weak.lock())
                    self->evictDocument(document);
            },
            this);
}

void TRImportViewController::evictDocument(const TRDocumentItemPtr& document) {
    KSError error;
    // On success the row stays in the list, because the document still exists in iCloud; only its
    // selection is cleared.
    if (TRCloudMetadataQuery::evictUbiquitousItemAtURL(document->url().value_or(""), &error)) {
        deselectDocument(document);
        return;
    }
    const std::string path = importScreenPathOf(document);
    KSLogError("Can not remove iCloud local file at path: %@, error: %@", path,
               error.description());
    // The alert names the file by the last part of its path, so /a/b/c.txt appears as c.txt, and
    // gives the system's reason. The row stays selected until the alert is closed.
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
        KSFormat(importScreenLocalized("Import_Delete_Failed_MSG"),
                 KSString::lastPathComponent(path)),
        error.localizedDescription(),
        [weak, document] {
            if (auto self = weak.lock())
                self->deselectDocument(document);
        },
        this);
}

// Same pattern as confirmEvictDocument, but what follows removes the item itself, and for a folder
// everything in it.
void TRImportViewController::confirmDeleteDocument(const TRDocumentItemPtr& document) {
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            importScreenLocalized("Import_Delete_Confirm_TT"),
            importScreenLocalized("Import_Delete_Confirm_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(),
            [weak, document] {
                if (auto self = weak.lock())
                    self->deselectDocument(document);
            },
            importScreenLocalized("Delete"),
            [weak, document] {
                if (auto self = weak.lock())
                    self->deleteDocument(document);
            },
            this);
}

// No other program shares these files here, so the removal needs no
// coordination with one; it still runs off the main thread.
void TRImportViewController::deleteDocument(const TRDocumentItemPtr& document) {
    std::weak_ptr<TRImportViewController> weak = selfAs<TRImportViewController>();
    // Worked out before leaving the calling thread, so the background block needs nothing from the
    // document and just passes it on.
    const std::string path = importScreenPathOf(document);
    platform::DispatchQueue::global()->async([weak, document, path] {
        KSError error;
        // With an error code remove_all reports file system failures through it instead of
        // throwing, which on a background queue nobody would catch.
        std::error_code ec;
        // A missing file needs its own check, because remove_all counts it as zero items removed
        // and no error. An empty path ends here too. A failure without a code is reported as EIO,
        // so that it cannot pass for a success.
        if (path.empty() || !KSItemExistAtPath(path))
            error = KSFileSystemError(ENOENT, path);
        else if (std::filesystem::remove_all(path, ec) == static_cast<std::uintmax_t>(-1) || ec)
            error = KSFileSystemError(ec ? ec.value() : EIO, path);
        // The list and the alert belong to the main thread. If the screen has closed meanwhile,
        // the file is still removed but nothing is shown.
        platform::DispatchQueue::main()->async([weak, document, path, error] {
            auto self = weak.lock();
            if (!self)
                return;
            // The row goes only after the file is really gone; on failure it stays, so the list
            // keeps matching the disk.
            if (!error) {
                self->removeDocumentWithRowAnimation(document,
                                                     platform::TableViewRowAnimation::Fade);
                return;
            }
            KSLogError("Can not remove file at path: %@, error: %@", path, error.description());
            // A fresh weak pointer for the alert: capturing self would keep the screen alive for
            // as long as the alert is open.
            std::weak_ptr<TRImportViewController> again = self;
            KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
                std::nullopt,
                KSFormat(importScreenLocalized("Import_Delete_Failed_MSG"),
                         KSString::lastPathComponent(path)),
                [again, document] {
                    if (auto screen = again.lock())
                        screen->deselectDocument(document);
                },
                self.get());
        });
    });
}
