#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/screen/TRImportViewControllerDelegate.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "platform/Value.h"

class KSFileDownloader;

// The document list turned into the place where files become items: a
// tapped file is downloaded when it is only on the web, unpacked when it is
// an archive no importer reads, then imported into the target folder after
// the import options were chosen. As a file manager (file operations on) a
// tap opens the file operations instead: preview, unpack, import, restore a
// backup, share, open in another program, delete, and drop a cloud copy.
// Main thread only; the unpacking, the download and the deletion run on the
// default-priority global queue and end on the main queue.
class TRImportViewController : public TRDocumentPickerViewController {
public:
    using ScrollEndBlock = std::function<void()>;
    using UnzipCompletion = std::function<void(const TRDocumentItemPtr& result)>;
    // Restores a backup file for the screen (the backup screens sit floors
    // above this one and are bound at start-up); the completion runs when
    // the restore is over or was declined.
    using BackupRestorer =
        std::function<void(const std::string& path, const std::shared_ptr<TRBasicViewController>&,
                           std::function<void()> completion)>;

    static constexpr const char* kUnzipDirectoryName = "com.kesora.tervio.unzip";
    static constexpr double kDownloadTimeout = 10;
    static constexpr const char* kShareSessionID = "com_kesora_tervio_transmitfile";
    static constexpr const char* kAddToiCloudDriveActivityType =
        "com.apple.CloudDocsUI.AddToiCloudDrive";
    static constexpr double kHighlightDelay = 0.25;
    static constexpr double kHighlightDuration = 1.0;

    static void setBackupRestorer(BackupRestorer restorer);

    TRImportViewController(TRDocumentPickerContentType type, bool enableContentTypeChange,
                           bool enableFileOperation, EnableBlock enableBlock,
                           uint64_t importCategoryID,
                           const std::shared_ptr<TRImportViewControllerDelegate>& delegate);
    ~TRImportViewController() override;

    // --- Fields.
    bool enableFileOperation() const { return enableFileOperation_; }
    void setEnableFileOperation(bool enable) { enableFileOperation_ = enable; }
    uint64_t importCategoryID() const { return importCategoryID_; }
    void setImportCategoryID(uint64_t categoryID) { importCategoryID_ = categoryID; }
    const ScrollEndBlock& scrollViewDidEndScrollingAnimationBlock() const {
        return scrollEndBlock_;
    }
    void setScrollViewDidEndScrollingAnimationBlock(ScrollEndBlock block) {
        scrollEndBlock_ = std::move(block);
    }
    // The listener, held weakly. It hides the picker's own delegate, which
    // the import screen never tells of a pick.
    std::shared_ptr<TRImportViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRImportViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // --- The picker's hooks.
    void handleDidPickDocument(const TRDocumentItemPtr& document) override;
    // Imported at once (the copy in the inbox has no row to tap); as a file
    // manager the screen lists and focuses it where it now lies, then
    // imports it (or offers to unpack it), or opens its file operations
    // when nothing imports it.
    void handleDidPickOutsideDocument(const TRDocumentItemPtr& document) override;
    // The file operations sheet.
    void handleDidLongPressDocument(const TRDocumentItemPtr& document) override;

    // Unpacks the zip or gz document of the row beside itself: a zip into a
    // new folder named after it, a gz into the file it holds; the completion
    // gets the new entry.
    void unzipDocumentAtIndexPathScrollToResultCompletion(platform::IndexPath indexPath,
                                                          bool scrollToResult,
                                                          UnzipCompletion completion);
    // The import road of one document: download, archive check, import
    // options, import.
    void prepareImportDocumentWithOptions(const TRDocumentItemPtr& document,
                                          const std::optional<platform::Dictionary>& options);

    void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;
    void viewWillDisappear(bool animated) override;

    std::string className() const override { return "TRImportViewController"; }

private:
    struct Fetched;

    std::optional<platform::IndexPath> selectedRow() const;
    std::optional<platform::IndexPath> rowOfDocument(const TRDocumentItemPtr& document) const;
    std::shared_ptr<platform::View> cellOfDocument(const TRDocumentItemPtr& document) const;
    void deselectDocument(const TRDocumentItemPtr& document);
    void showDownloadSheet(const TRDocumentItemPtr& document);
    void openOutsideDocumentInList(const TRDocumentItemPtr& document);
    void startiCloudDownload(const TRDocumentItemPtr& document);
    void previewDocument(const TRDocumentItemPtr& document);
    void restoreDocument(const TRDocumentItemPtr& document);
    void shareDocument(const TRDocumentItemPtr& document);
    void openDocumentInOtherApps(const TRDocumentItemPtr& document);
    void confirmEvictDocument(const TRDocumentItemPtr& document);
    void evictDocument(const TRDocumentItemPtr& document);
    void confirmDeleteDocument(const TRDocumentItemPtr& document);
    void deleteDocument(const TRDocumentItemPtr& document);

    void finishUnzip(const TRDocumentItemPtr& source, const TRDocumentItemPtr& result,
                     const KSError& error, bool cancelled, bool scrollToResult,
                     const UnzipCompletion& completion);
    void highlightDocument(const TRDocumentItemPtr& document);
    void scrollToAndHighlightDocument(const TRDocumentItemPtr& document);
    std::shared_ptr<Fetched> fetchDocument(const TRDocumentItemPtr& document);
    void continueImport(const TRDocumentItemPtr& document, const std::shared_ptr<Fetched>& fetched);
    void offerUnzipOfArchive(const TRDocumentItemPtr& document);
    void showImportOptions(const TRDocumentItemPtr& document,
                           const std::shared_ptr<Fetched>& fetched);
    void finishImport(const TRDocumentItemPtr& document, const std::shared_ptr<Fetched>& fetched,
                      const std::vector<std::shared_ptr<TRItem>>& rootItems,
                      const platform::Dictionary& options);

    bool enableFileOperation_ = false;
    uint64_t importCategoryID_ = 0;
    ScrollEndBlock scrollEndBlock_;
    std::weak_ptr<TRImportViewControllerDelegate> delegate_;
};
