#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/picker/TRCloudMetadataQuery.h"
#include "documents/picker/TRDocumentPickerHeaderView.h"
#include "foundation/files/KSDirectoryWatcher.h"
#include "http/core/HTTPServer.h"
#include "model/document/TRDocumentItem.h"
#include "platform/NotificationCenter.h"
#include "ui/DocumentPicker.h"
#include "ui/GestureRecognizers.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRDocumentPickerViewController;
using TRDocumentItemPtr = std::shared_ptr<TRDocumentItem>;

class TRDocumentPickerViewControllerDelegate {
public:
    virtual ~TRDocumentPickerViewControllerDelegate() = default;
    virtual void documentPickerViewControllerDidPickDocument(TRDocumentPickerViewController& picker,
                                                             const TRDocumentItemPtr& document) {
        (void)picker;
        (void)document;
    }
    virtual void documentPickerViewControllerDidCancel(TRDocumentPickerViewController& picker) {
        (void)picker;
    }
};

// The file list screen: the Documents folder (watched for changes), the
// cloud container's documents or the online sample list, walked down by
// folders under a breadcrumb header; a picked file goes back to the caller
// through the pick block and the delegate. Lists are read on a worker and
// applied on the main queue behind the busy screen. Main thread only.
class TRDocumentPickerViewController : public TRBasicTableViewController {
public:
    using EnableBlock = std::function<bool(const TRDocumentItemPtr& document)>;
    using PickCompletion = std::function<void(const TRDocumentItemPtr& document, bool cancelled)>;
    using Comparator = std::function<bool(const TRDocumentItemPtr& a, const TRDocumentItemPtr& b)>;
    // Starts the file web share; nil (with the error) when it cannot. The
    // ports it tried replace the usual ones it is handed.
    using WebShareStarter = std::function<std::shared_ptr<HTTPServer>(
        std::vector<uint16_t>* portsTried, KSError* error)>;

    static constexpr int64_t kToolMenuToolViewID = 65;
    static constexpr int64_t kRefreshToolViewID = 60;
    static constexpr double kOnlineRequestTimeout = 10;
    static constexpr double kOnlineWaitTimeout = 20;

    TRDocumentPickerViewController(
        TRDocumentPickerContentType type, bool enableContentTypeChange, EnableBlock enableBlock,
        const std::shared_ptr<TRDocumentPickerViewControllerDelegate>& delegate);
    ~TRDocumentPickerViewController() override;

    // --- Lists (class operations).
    // Sorts folders first, each group by title as a file browser does.
    static int documentCompare(const TRDocumentItem& a, const TRDocumentItem& b);
    static Comparator documentComparator();
    static bool documentEqual(const TRDocumentItem& a, const TRDocumentItem& b);
    // The folder's direct children, sorted; nil for a URL that is no file URL.
    static std::optional<std::vector<TRDocumentItemPtr>>
    documentListFromDirURL(const std::string& url);
    // The entries of an online sample list, in the document's order; nil
    // (with the alert key) when the body is no list.
    static std::optional<std::vector<TRDocumentItemPtr>>
    documentListFromOnlineXML(const std::optional<std::string>& body, std::string* alertKey);
    // The online list at the URL (GET without the cache, 10 s time-out,
    // waited for at most 20 s); empty with the alert's key on failure.
    static std::vector<TRDocumentItemPtr> onlineListFromURL(const std::string& url,
                                                            std::string* alertKey);
    // A URL text with valid escapes kept and only characters a URL may not
    // hold percent-encoded.
    static std::string encodedOnlineSourceURL(const std::string& text);

    // Replaces how the file web share starts (tests bind it elsewhere).
    static void setWebShareStarter(WebShareStarter starter);
    // The screen the web-share panel shows on for tablets; none: this one.
    static void setTabletPanelHost(std::function<std::shared_ptr<TRBasicViewController>()> host);

    // --- Fields.
    const EnableBlock& enableBlock() const { return enableBlock_; }
    const std::vector<TRDocumentItemPtr>& itemList() const { return itemList_; }
    const std::shared_ptr<KSDirectoryWatcher>& docWatcher() const { return docWatcher_; }
    std::shared_ptr<TRDocumentPickerViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRDocumentPickerViewControllerDelegate>& d) {
        delegate_ = d;
    }
    void setPickCompletionBlock(PickCompletion block) { pickCompletionBlock_ = std::move(block); }
    const std::shared_ptr<TRCloudMetadataQuery>& iCloudMetadataQuery() const {
        return iCloudQuery_;
    }
    void setFooterTextNoDataFooterText(const std::optional<std::string>& footer,
                                       const std::optional<std::string>& noDataFooter);
    void setFocusURLForNextLoad(const std::optional<std::string>& url) { focusURL_ = url; }
    const std::shared_ptr<TRDocumentPickerHeaderView>& pickerHeader() const { return header_; }
    TRHierarchyItemPtr currentListingItem() const;
    std::optional<std::string> footerTextForContentTypeHasData(TRDocumentPickerContentType type,
                                                               bool hasData) const;
    // The text the footer row shows now.
    std::optional<std::string> shownFooterText() const;

    void startReloadItemListWithAnimation(platform::TableViewRowAnimation animation);
    void returnToLocalDocumentRootAndFocusAtFilePath(const std::optional<std::string>& path);
    // Lists the folder of Documents that holds the file (the breadcrumb
    // walks down to it from the Documents root), focuses the file's row and,
    // once the list is on screen, hands `then` its entry (nil when the list
    // does not hold it).
    using ShownDocumentBlock = std::function<void(const TRDocumentItemPtr& listed)>;
    void showLocalFileInItsFolderThen(const std::string& path, ShownDocumentBlock then);
    // The tool menu's entries: the file web share, and the desktop's file
    // chooser for a file from any folder.
    void startFileWebShare();
    // Shows the desktop's file chooser; the chosen file is copied into
    // Documents/Inbox (as every file from outside is) and picked from there
    // (handleDidPickOutsideDocument).
    void chooseFileFromOtherFolder();
    // What happens to the file chooser's answer (the chosen files' URLs):
    // the first is copied in and picked. Also how tests hand an answer.
    void didChooseOutsideFiles(const std::vector<std::string>& urls);

    // --- List changes a subclass makes itself (an unpacked archive, a
    // deleted file); the directory watcher then finds nothing left to do.
    // Inserts the entry before the first one that sorts after it and its row
    // without animation; answers the row (the row it has when the list holds
    // it already).
    int64_t insertDocumentAtSortedPlace(const TRDocumentItemPtr& item);
    // Removes the entry of the same URL and its row; false when the list no
    // longer holds it.
    bool removeDocumentWithRowAnimation(const TRDocumentItemPtr& item,
                                        platform::TableViewRowAnimation animation);

    // --- Subclass hooks.
    virtual void handleDidPickDocument(const TRDocumentItemPtr& document);
    // A file chosen outside Documents, copied into the inbox: it has no row
    // in the list shown. Picked as any document unless a subclass says.
    virtual void handleDidPickOutsideDocument(const TRDocumentItemPtr& document) {
        handleDidPickDocument(document);
    }
    virtual void handleDidLongPressDocument(const TRDocumentItemPtr& document) { (void)document; }

    // --- Header, watcher and query answers.
    void headerDidChangeContentType(TRDocumentPickerContentType from,
                                    TRDocumentPickerContentType to, bool animated);
    TRDocumentItemPtr defaultRootItemForContentType(TRDocumentPickerContentType type) const;
    std::optional<std::string>
    defaultDescriptionForContentType(TRDocumentPickerContentType type) const;
    void headerDidChangeHierarchyToItemWithSubitem(const TRHierarchyItemPtr& item,
                                                   const TRHierarchyItemPtr& subitem);
    void directoryDidChange();
    void iCloudQueryDidFinishGathering();
    void iCloudQueryDidUpdate();

    // --- Screen.
    void loadHeaderView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    platform::TableViewStyle tableViewStyle() const override {
        return platform::TableViewStyle::Plain;
    }
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    void onClickBackOperation() override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    std::string className() const override { return "TRDocumentPickerViewController"; }

private:
    class Relay;

    void finishLoad(std::vector<TRDocumentItemPtr> items, platform::TableViewRowAnimation animation,
                    std::optional<std::string> focus);
    void loadInBackground(TRDocumentPickerContentType type, const std::string& url,
                          platform::TableViewRowAnimation animation,
                          std::optional<std::string> focus);
    void reloadListSections(platform::TableViewRowAnimation animation);
    void reloadFooterRow();
    void startiCloudMetadataQuery();
    void stopiCloudMetadataQuery();
    void applyiCloudResults();
    void observeiCloudRootChange(bool observe);
    void handleiCloudRootChange();
    void handleLongPress(platform::GestureRecognizer& recognizer);
    void showToolMenu();
    void pickCopiedOutsideFile(const std::string& copyURL);

    EnableBlock enableBlock_;
    std::vector<TRDocumentItemPtr> itemList_;
    std::shared_ptr<KSDirectoryWatcher> docWatcher_;
    std::weak_ptr<TRDocumentPickerViewControllerDelegate> delegate_;
    PickCompletion pickCompletionBlock_;
    std::shared_ptr<TRCloudMetadataQuery> iCloudQuery_;
    std::optional<std::string> footerInfo_;
    std::optional<std::string> noDataFooterInfo_;
    std::optional<std::string> focusURL_;
    // Told of the focused entry when the next load is on screen.
    ShownDocumentBlock afterNextLoad_;
    TRDocumentPickerContentType initialType_;
    bool enableContentTypeChange_;
    std::shared_ptr<TRDocumentPickerHeaderView> header_;
    // The desktop file chooser while it is up, and what hears its answer.
    std::shared_ptr<platform::DocumentPicker> outsidePicker_;
    std::shared_ptr<platform::DocumentPickerDelegate> outsidePickerRelay_;
    std::shared_ptr<Relay> relay_;
    platform::NotificationCenter::Token rootChangeToken_ = 0;
    std::shared_ptr<platform::LongPressGestureRecognizer> longPress_;
    // Raised by every load: a worker's list for an older load is dropped.
    uint64_t loadGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
