/*
 * Shows a folder, the cloud container's documents or the online samples in a table to browse and
 * pick from. The header holds the source and the level; startReloadItemListWithAnimation reads
 * both, empties itemList_ and has it filled by a background load or, for the cloud, by a metadata
 * query. Later changes from the directory watcher or the query are merged into itemList_ and the
 * table's rows together. loadGeneration_ tells a late background result from the current one. A
 * pick or a cancel goes to the completion block first and to the delegate second.
 */
#include "documents/picker/TRDocumentPickerViewController.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "documents/picker/TRDocumentItemCell.h"
#include "documents/picker/TRFooterCell.h"
#include "foundation/files/KSiCloud.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSNetExtensions.h"
#include "foundation/net/KSNetworkReachability.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/settings/TRAppInfo.h"
#include "ui/UIClock.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/panel/TRWebSharPanelViewController.h"
#include "webshare/server/TRWebShareServer.h"

namespace {

// The two sections address all row updates below and must agree with numberOfSectionsInTableView:
// the entries in section 0, one footer row in section 1.
constexpr int64_t kDocListSection = 0;
constexpr int64_t kDocFooterSection = 1;
constexpr double kDocFocusDeselectDelay = 1.0;
constexpr double kDocLongPressMovement = 10;

std::string docPickerLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Shared by all pickers of the process; both functions are read and written under the lock.
struct DocPickerHooks {
    std::mutex lock;
    TRDocumentPickerViewController::WebShareStarter starter;
    std::function<std::shared_ptr<TRBasicViewController>()> tabletHost;
};

DocPickerHooks& docPickerHooks() {
    // Not freed, so the hooks can still be reached while static objects are destroyed at exit.
    static DocPickerHooks* hooks = new DocPickerHooks;
    return *hooks;
}

} // namespace

// Hands the header's and the watcher's calls to the screen, which they hold
// weakly; the screen owns it.
class TRDocumentPickerViewController::Relay : public TRDocumentPickerHeaderViewDelegate,
                                              public KSDirectoryWatcherDelegate {
public:
    // A bare pointer, so no call may arrive once the screen is gone. The screen's destructor takes
    // the relay off the watcher for that reason.
    explicit Relay(TRDocumentPickerViewController* screen) : screen_(screen) {}
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView& header) override {
        screen_->headerViewNeedsUpdateStyleBar(header);
    }
    void headerViewDidClickToChangeHierarchyToItemWithSubitem(
        TRHierarchyHeaderView&, const TRHierarchyItemPtr& item,
        const TRHierarchyItemPtr& subitem) override {
        screen_->headerDidChangeHierarchyToItemWithSubitem(item, subitem);
    }
    void headerViewDidChangeContentTypeFromToAnimated(TRDocumentPickerHeaderView&,
                                                      TRDocumentPickerContentType from,
                                                      TRDocumentPickerContentType to,
                                                      bool animated) override {
        screen_->headerDidChangeContentType(from, to, animated);
    }
    std::shared_ptr<TRDocumentItem>
    headerViewDefaultRootItemForContentType(TRDocumentPickerHeaderView&,
                                            TRDocumentPickerContentType type) override {
        return screen_->defaultRootItemForContentType(type);
    }
    std::optional<std::string>
    headerViewDefaultDescriptionForContentType(TRDocumentPickerHeaderView&,
                                               TRDocumentPickerContentType type) override {
        return screen_->defaultDescriptionForContentType(type);
    }
    void directoryDidChange(KSDirectoryWatcher&) override { screen_->directoryDidChange(); }

private:
    TRDocumentPickerViewController* screen_;
};

// Read at the start of each share, so a change counts from the next one. An empty starter brings
// the built-in file server back.
void TRDocumentPickerViewController::setWebShareStarter(WebShareStarter starter) {
    std::lock_guard<std::mutex> hold(docPickerHooks().lock);
    docPickerHooks().starter = std::move(starter);
}

// The host is asked on tablets only; an empty one, or one that answers null, leaves the panel to
// the picker's own screen.
void TRDocumentPickerViewController::setTabletPanelHost(
    std::function<std::shared_ptr<TRBasicViewController>()> host) {
    std::lock_guard<std::mutex> hold(docPickerHooks().lock);
    docPickerHooks().tabletHost = std::move(host);
}

TRDocumentPickerViewController::TRDocumentPickerViewController(
    TRDocumentPickerContentType type, bool enableContentTypeChange, EnableBlock enableBlock,
    const std::shared_ptr<TRDocumentPickerViewControllerDelegate>& delegate)
    : enableBlock_(std::move(enableBlock)), delegate_(delegate), initialType_(type),
      enableContentTypeChange_(enableContentTypeChange) {
    itemList_.reserve(20);
    setTitle(docPickerLocalized("Document_Picker_Title"));
    setShortTitle(docPickerLocalized("Document_Picker_ShortTitle"));
    // The relay comes first because the watcher takes it as its delegate. No folder is watched
    // yet; the first local load names it.
    relay_ = std::make_shared<Relay>(this);
    docWatcher_ = std::make_shared<KSDirectoryWatcher>(relay_);
}

TRDocumentPickerViewController::~TRDocumentPickerViewController() {
    *alive_ = false;
    // With false this only removes the observer and returns before a weak pointer to the screen,
    // already being destroyed, would be needed.
    observeiCloudRootChange(false);
    if (docWatcher_) {
        // The delegate goes before the watcher is shut down, so no change can reach a screen that
        // is half destroyed.
        docWatcher_->setDelegate(nullptr);
        docWatcher_->invalidate();
    }
    stopiCloudMetadataQuery();
    pickCompletionBlock_ = nullptr;
}

// --- Header ------------------------------------------------------------------

void TRDocumentPickerViewController::loadHeaderView() {
    // Until this has run header_ is null, and the reload and the footer work with type 0, which
    // has no root entry and no built-in footer text.
    header_ = std::make_shared<TRDocumentPickerHeaderView>(initialType_, enableContentTypeChange_,
                                                           relay_);
    setHeaderView(header_);
    updateHeaderViewAnimated(false);
}

TRHierarchyItemPtr TRDocumentPickerViewController::currentListingItem() const {
    return header_ ? header_->currentListingItem() : nullptr;
}

// Builds the top level of a source. An item with a title but no address means the source can not
// be reached now; the reload stops at such an item. An unknown type has no item at all.
TRDocumentItemPtr TRDocumentPickerViewController::defaultRootItemForContentType(
    TRDocumentPickerContentType type) const {
    std::optional<std::string> url;
    std::string titleKey;
    switch (type) {
    case TRDocumentPickerContentTypeLocal:
        url = KSURL::fileURLWithPath(platform::paths::documents());
        titleKey = "DocPicker_Documents_Root_Title";
        break;
    case TRDocumentPickerContentTypeiCloud:
        // Without a container the address stays unset, but the item is still made, so the header
        // has a title to show and shownFooterText can say the cloud is unavailable.
        if (auto root = KSiCloud::rootURL())
            url = KSURL::fileURLWithPath(KSURL::path(*root) + "/Documents");
        titleKey = "DocPicker_iCloud_Root_Title";
        break;
    case TRDocumentPickerContentTypeOnlineXML:
        url = TRMapSourcePageURL();
        titleKey = "DocPicker_OnlineSample_Root_Title";
        break;
    default:
        return nullptr;
    }
    auto item = std::make_shared<TRDocumentItem>();
    if (url && !url->empty())
        item->setUrl(*url);
    item->setType(TRDocumentItemTypeFolder);
    item->setTitle(docPickerLocalized(titleKey));
    return item;
}

std::optional<std::string> TRDocumentPickerViewController::defaultDescriptionForContentType(
    TRDocumentPickerContentType type) const {
    switch (type) {
    case TRDocumentPickerContentTypeLocal:
        return docPickerLocalized("DocPicker_Documents_Root_Desc");
    case TRDocumentPickerContentTypeiCloud:
        return docPickerLocalized("DocPicker_iCloud_Root_Desc");
    case TRDocumentPickerContentTypeOnlineXML:
        return docPickerLocalized("DocPicker_OnlineSample_Root_Desc");
    default:
        return std::nullopt;
    }
}

void TRDocumentPickerViewController::headerDidChangeContentType(TRDocumentPickerContentType from,
                                                                TRDocumentPickerContentType to,
                                                                bool) {
    // Before the view is loaded there is no list to refresh; viewDidLoad starts the first load
    // and, for the cloud, the observer itself.
    if (!isViewLoaded() || isLoadingView())
        return;
    // The observer lives only while the cloud is listed: local to cloud starts it, cloud to local
    // ends it, local to online leaves it alone.
    if (from == TRDocumentPickerContentTypeiCloud || to == TRDocumentPickerContentTypeiCloud)
        observeiCloudRootChange(to == TRDocumentPickerContentTypeiCloud);
    startReloadItemListWithAnimation(platform::TableViewRowAnimation::None);
    // The tool menu button belongs to the local source alone, so the footer's buttons have to be
    // built again.
    reloadAllToolViews();
}

void TRDocumentPickerViewController::headerDidChangeHierarchyToItemWithSubitem(
    const TRHierarchyItemPtr&, const TRHierarchyItemPtr& subitem) {
    // The subitem's address becomes the focus of the coming load: after going up from Maps/Old to
    // Maps, the row of Old is brought into view. It must be set before the reload, which takes it.
    if (auto left = std::dynamic_pointer_cast<TRDocumentItem>(subitem))
        if (left->url())
            focusURL_ = left->url();
    startReloadItemListWithAnimation(platform::TableViewRowAnimation::Right);
}

// --- Screen ------------------------------------------------------------------

void TRDocumentPickerViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // A picker opened on the cloud has had no change of source to start the observer, so it is
    // started here.
    if (header_ && header_->isListingiCloudFiles())
        observeiCloudRootChange(true);
    // The animation also decides how finishLoad shows the focus: with None it merely scrolls
    // there, with Fade it selects the row for a moment.
    startReloadItemListWithAnimation(focusURL_ ? platform::TableViewRowAnimation::Fade
                                               : platform::TableViewRowAnimation::None);
    if (auto table = tableView()) {
        // The screen keeps the recogniser and the recogniser keeps this block; a strong pointer
        // would make a ring that is not released.
        std::weak_ptr<TRDocumentPickerViewController> weak =
            selfAs<TRDocumentPickerViewController>();
        longPress_ = std::make_shared<platform::LongPressGestureRecognizer>(
            [weak](platform::GestureRecognizer& recognizer) {
                if (auto self = weak.lock())
                    self->handleLongPress(recognizer);
            });
        longPress_->setNumberOfTouchesRequired(1);
        longPress_->setAllowableMovement(kDocLongPressMovement);
        table->addGestureRecognizer(longPress_);
    }
}

void TRDocumentPickerViewController::viewWillDisappear(bool animated) {
    TRBasicTableViewController::viewWillDisappear(animated);
    // Only when the screen leaves its parent. Covered by another screen it goes on watching,
    // because the delegate taken off here is not set again by a later load.
    if (isMovingFromParentViewController() && docWatcher_) {
        docWatcher_->setDelegate(nullptr);
        docWatcher_->invalidate();
    }
}

void TRDocumentPickerViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // The base class passes other containers too. The cast below holds only for the footer's tool
    // container, so the pointers are compared first.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    // The tool menu shares local files and copies a file into Documents, so it is offered for the
    // local source only; refresh is there for all sources.
    if (header_ && header_->isListingLocalFiles())
        tools.addOrFindButtonOfViewIDWithStyleTitle(kToolMenuToolViewID,
                                                    TRButtonToolStyleImageAboveTitle, std::nullopt);
    tools.addOrFindButtonOfViewIDWithStyleTitle(kRefreshToolViewID,
                                                TRButtonToolStyleImageAboveTitle, std::nullopt);
}

void TRDocumentPickerViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kRefreshToolViewID:
        startReloadItemListWithAnimation(platform::TableViewRowAnimation::Top);
        break;
    case kToolMenuToolViewID:
        showToolMenu();
        break;
    default:
        TRBasicTableViewController::didSelectToolView(toolView);
        break;
    }
}

void TRDocumentPickerViewController::showToolMenu() {
    auto menu = TRShadowMenu::menuWithCellCapacity(8);
    menu->setCancelTouchWhenAutoDismiss(true);
    // The rows' blocks may run when the screen is already gone; a weak pointer lets them do
    // nothing then.
    std::weak_ptr<TRDocumentPickerViewController> weak = selfAs<TRDocumentPickerViewController>();
    menu->addCell(TRShadowMenuCell::
                      cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
                          docPickerLocalized("Share_Web_File_Title"),
                          docPickerLocalized("Share_Web_File_Descrption"),
                          std::string("featureicon_webshare"), nullptr,
                          [weak](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                              if (auto self = weak.lock())
                                  self->startFileWebShare();
                          },
                          {}));
    menu->addCell(TRShadowMenuCell::
                      cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
                          docPickerLocalized("DocPicker_Outside_TT"),
                          docPickerLocalized("DocPicker_Outside_MSG"),
                          std::string("featureicon_file"), nullptr,
                          [weak](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                              if (auto self = weak.lock())
                                  self->chooseFileFromOtherFolder();
                          },
                          {}));
    // The menu points at the button that opened it. Without that button in the footer there is no
    // place to show it, and the menu is dropped.
    auto tool = footerView() && footerView()->toolContainer()
                    ? footerView()->toolContainer()->subviewOfIDAs<TRToolView>(kToolMenuToolViewID)
                    : nullptr;
    auto root = view();
    if (!tool || !root)
        return;
    menu->presentInViewViewportTargetRectAnimation(
        root.get(), root->bounds(), tool->convertRectToView(tool->bounds(), root.get()), 0);
}

void TRDocumentPickerViewController::startFileWebShare() {
    // Any status other than Wi-Fi ends here with an alert, before a server is started.
    if (KSNetworkReachability::currentStatus() != KSNetworkStatusReachableViaWiFi) {
        showAlertWithTitleMessage(std::nullopt, docPickerLocalized("WiFi_Need_Turn_On"));
        return;
    }
    WebShareStarter starter;
    std::function<std::shared_ptr<TRBasicViewController>()> tabletHost;
    {
        // The hooks are copied out and called without the lock. A hook that set a hook itself
        // would otherwise wait for a lock its own thread holds.
        std::lock_guard<std::mutex> hold(docPickerHooks().lock);
        starter = docPickerHooks().starter;
        tabletHost = docPickerHooks().tabletHost;
    }
    KSError error;
    // The list starts with the panel's ports. A starter gets it by pointer and may put in the
    // ports it really tried, which the failure alert then names.
    std::vector<uint16_t> portsTried = TRWebSharePanelPorts();
    std::shared_ptr<HTTPServer> server =
        starter ? starter(&portsTried, &error)
                : TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(std::nullopt,
                                                                            portsTried, &error);
    if (!server) {
        KSLogError("Can not start HTTP Service on port, error :%@", error.description());
        // Every port tried is named, not only the usual one.
        showAlertWithTitleMessage(docPickerLocalized("Share_Web_Failed_TT"),
                                  KSFormat(docPickerLocalized("Share_Web_Failed_MSG"),
                                           KSPortListText(TRWebSharePortsToName(portsTried))));
        return;
    }
    auto panel = std::make_shared<TRWebSharPanelViewController>(
        server, docPickerLocalized("Share_Web_File_Title"),
        docPickerLocalized("Share_Web_File_Guide"));
    std::shared_ptr<TRBasicViewController> host;
    // The tablet host comes first where there is one; in all other cases the panel opens over this
    // screen.
    if (platform::currentDevice().isTablet && tabletHost)
        host = tabletHost();
    if (!host)
        host = sharedScreen();
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRDocumentPickerViewController::onClickBackOperation() {
    // Going back may release the last other owner of the screen, and members are still used below;
    // this pointer keeps it alive until the end.
    auto keep = sharedScreen();
    TRBasicTableViewController::onClickBackOperation();
    // A copy of the block is called, so a receiver that sets or clears the completion block does
    // not destroy the function it is running in. Null with true means cancelled.
    if (auto block = pickCompletionBlock_)
        block(nullptr, true);
    if (auto d = delegate())
        d->documentPickerViewControllerDidCancel(*this);
}

void TRDocumentPickerViewController::handleDidPickDocument(const TRDocumentItemPtr& document) {
    // As with going back, the screen must outlive its own removal. It is popped before anyone
    // hears of the pick, so a screen shown by a receiver is not the one that gets popped.
    auto keep = sharedScreen();
    popViewControllerAnimated(true);
    if (auto block = pickCompletionBlock_)
        block(document, false);
    if (auto d = delegate())
        d->documentPickerViewControllerDidPickDocument(*this, document);
}

void TRDocumentPickerViewController::handleLongPress(platform::GestureRecognizer& recognizer) {
    // A recogniser reports several states for one press; acting on the first alone handles each
    // press once.
    if (recognizer.state() != platform::GestureRecognizerState::Began)
        return;
    auto* table = tableView();
    if (!table)
        return;
    auto path = table->indexPathForRowAtPoint(recognizer.locationInView(table));
    // A press on the footer, outside the rows or past the end of the list is ignored; the check
    // also keeps the index below in range.
    if (!path || path->section != kDocListSection || path->row >= int64_t(itemList_.size()))
        return;
    table->selectRowAtIndexPathAnimatedScrollPosition(*path, false,
                                                      platform::TableViewScrollPosition::None);
    handleDidLongPressDocument(itemList_[size_t(path->row)]);
}

// --- Footer ------------------------------------------------------------------

void TRDocumentPickerViewController::setFooterTextNoDataFooterText(
    const std::optional<std::string>& footer, const std::optional<std::string>& noDataFooter) {
    // Nil for either text goes back to the built-in one. Before the view is loaded nothing needs a
    // refresh, since the table asks for the text when it builds the row.
    footerInfo_ = footer;
    noDataFooterInfo_ = noDataFooter;
    if (isViewLoaded())
        reloadFooterRow();
}

std::optional<std::string>
TRDocumentPickerViewController::footerTextForContentTypeHasData(TRDocumentPickerContentType type,
                                                                bool hasData) const {
    // The caller's two texts are looked at separately: with only the first one set, an empty list
    // still shows the built-in text for no data.
    if (hasData && footerInfo_)
        return footerInfo_;
    if (!hasData && noDataFooterInfo_)
        return noDataFooterInfo_;
    static const char* kKeys[3][2] = {
        {"Import_File_List_Footer_NoData", "Import_File_List_Footer"},
        {"Import_iCloud_Default_Footer_NoData", "Import_iCloud_Default_Footer"},
        {"Import_URL_Default_Footer_NoData", "Import_URL_Default_Footer"}};
    // Keeps the table index in range. The cloud (2) without entries reads kKeys[1][0], the
    // "_NoData" key; with entries it reads kKeys[1][1].
    if (type < 1 || type > 3)
        return std::nullopt;
    return docPickerLocalized(kKeys[type - 1][hasData ? 1 : 0]);
}

std::optional<std::string> TRDocumentPickerViewController::shownFooterText() const {
    // A cloud level without an address comes before everything else, even the caller's own footer
    // texts.
    if (header_ && header_->isListingiCloudFiles()) {
        auto current = std::dynamic_pointer_cast<TRDocumentItem>(currentListingItem());
        if (!current || !current->url())
            return docPickerLocalized("MyMap_Add_iCloud_Unavailable");
    }
    return footerTextForContentTypeHasData(header_ ? header_->contentType() : 0,
                                           !itemList_.empty());
}

void TRDocumentPickerViewController::reloadFooterRow() {
    if (auto* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({platform::IndexPath{kDocFooterSection, 0}},
                                                      platform::TableViewRowAnimation::None);
}

void TRDocumentPickerViewController::reloadListSections(platform::TableViewRowAnimation animation) {
    // Both sections go together, because the footer's text depends on whether the list has
    // entries.
    if (auto* table = tableView())
        table->reloadSectionsWithRowAnimation({kDocListSection, kDocFooterSection}, animation);
}

// --- Loading -----------------------------------------------------------------

void TRDocumentPickerViewController::startReloadItemListWithAnimation(
    platform::TableViewRowAnimation animation) {
    // A focus serves one load. Moving out of an optional leaves it engaged, so it has to be reset
    // by hand or the next load would focus an emptied address.
    std::optional<std::string> focus = std::move(focusURL_);
    focusURL_.reset();
    itemList_.clear();
    // Raised for every reload, also for one that ends early below. If load 5 is still running when
    // a refresh makes this 6, the result of 5 no longer matches and is dropped.
    ++loadGeneration_;
    auto current = std::dynamic_pointer_cast<TRDocumentItem>(currentListingItem());
    const TRDocumentPickerContentType type = header_ ? header_->contentType() : 0;
    // Nothing to list. This returns before the busy screen is put up, so there is none to take
    // down; for the cloud the reloaded footer tells that it is unavailable.
    if (!current || !current->url()) {
        stopiCloudMetadataQuery();
        if (type == TRDocumentPickerContentTypeiCloud) {
            reloadListSections(platform::TableViewRowAnimation::Top);
        } else {
            KSLog("Can not refresh documents list from null url");
            if (auto* table = tableView())
                table->reloadData();
        }
        return;
    }
    setKeyOperationButtonEnable(false);
    // Each background load takes its busy screen down once, in finishLoad or where an outdated
    // result is dropped. The cloud path takes them all down when gathering ends.
    showBusyScreenAnimated(true);
    const std::string url = *current->url();
    // Watching starts before the folder is read, so a file that arrives meanwhile is noticed. The
    // other sources have no local folder to watch.
    if (type == TRDocumentPickerContentTypeLocal)
        docWatcher_->startMonitoringDirectory(KSURL::path(url));
    else
        docWatcher_->invalidate();
    // The query of the former level must not deliver into the list of the new one.
    stopiCloudMetadataQuery();
    if (type == TRDocumentPickerContentTypeiCloud) {
        // The list is already empty, so this takes the old rows away before the query has anything
        // to show.
        reloadListSections(platform::TableViewRowAnimation::Top);
        std::weak_ptr<TRDocumentPickerViewController> weak =
            selfAs<TRDocumentPickerViewController>();
        // The query starts in a later turn of the main queue and reads the header's level then,
        // not the address taken above.
        platform::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock())
                self->startiCloudMetadataQuery();
        });
        return;
    }
    loadInBackground(type, url, animation, std::move(focus));
}

void TRDocumentPickerViewController::loadInBackground(TRDocumentPickerContentType type,
                                                      const std::string& url,
                                                      platform::TableViewRowAnimation animation,
                                                      std::optional<std::string> focus) {
    std::weak_ptr<TRDocumentPickerViewController> weak = selfAs<TRDocumentPickerViewController>();
    // Taken on the main thread at the start, to be compared there again when the result comes
    // back.
    const uint64_t generation = loadGeneration_;
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([weak, type, url, animation, focus, generation] {
            // Off the main thread only the captured values and static functions are used; the
            // screen itself is not touched until the block is back on the main queue.
            std::vector<TRDocumentItemPtr> items;
            std::string alertKey;
            // A folder that can not be listed gives an empty list without an alert; the online
            // list reports its failure through the key.
            if (type == TRDocumentPickerContentTypeLocal)
                items = documentListFromDirURL(url).value_or(std::vector<TRDocumentItemPtr>{});
            else
                items = onlineListFromURL(url, &alertKey);
            platform::DispatchQueue::main()->async([weak, type, url, items = std::move(items),
                                                    animation, focus, generation, alertKey] {
                auto self = weak.lock();
                if (!self)
                    return;
                // A newer reload has begun. This one only takes down the busy screen it put up and
                // leaves list, focus and buttons to the newer one.
                if (generation != self->loadGeneration_) {
                    self->hideBusyScreenAnimated(true);
                    return;
                }
                if (type == TRDocumentPickerContentTypeLocal && self->header_ &&
                    self->header_->isListingLocalFiles())
                    self->docWatcher_->startMonitoringDirectory(KSURL::path(url));
                // One key names two texts: "Document_Picker_Online_NoData" gives the title with
                // "_TT" and the sentence with "_MSG". finishLoad runs after a failure too, so the
                // busy screen goes and the empty list gets its footer.
                if (!alertKey.empty())
                    self->showAlertWithTitleMessage(docPickerLocalized(alertKey + "_TT"),
                                                    docPickerLocalized(alertKey + "_MSG"));
                self->finishLoad(items, animation, focus);
            });
        });
}

void TRDocumentPickerViewController::finishLoad(std::vector<TRDocumentItemPtr> items,
                                                platform::TableViewRowAnimation animation,
                                                std::optional<std::string> focus) {
    // Replaces the whole list, including anything the directory watcher merged in while the load
    // was running.
    itemList_ = std::move(items);
    // Must come before the focus is handled: the row found below counts in the new list, and the
    // table has to know that list first.
    reloadListSections(animation);
    auto* table = tableView();
    TRDocumentItemPtr focused;
    if (focus && table) {
        for (size_t i = 0; i < itemList_.size(); ++i) {
            const auto& url = itemList_[i]->url();
            if (!url || !KSURL::absoluteStringIsEqualToURL(*url, *focus))
                continue;
            focused = itemList_[i];
            const platform::IndexPath path{kDocListSection, int64_t(i)};
            // A load without animation just scrolls to the row. Any other one also selects it, and
            // the timer below takes the selection away after a second.
            if (animation == platform::TableViewRowAnimation::None) {
                table->scrollToRowAtIndexPathAtScrollPositionAnimated(
                    path, platform::TableViewScrollPosition::Middle, false);
            } else {
                table->selectRowAtIndexPathAnimatedScrollPosition(
                    path, true, platform::TableViewScrollPosition::Middle);
                std::weak_ptr<TRDocumentPickerViewController> weak =
                    selfAs<TRDocumentPickerViewController>();
                platform::UIClock::scheduleAfter(kDocFocusDeselectDelay, [weak, path] {
                    if (auto self = weak.lock())
                        if (auto* t = self->tableView())
                            t->deselectRowAtIndexPathAnimated(path, true);
                });
            }
            // The first match is enough; an address that is not in the list leaves focused null.
            break;
        }
    }
    hideBusyScreenAnimated(true);
    setKeyOperationButtonEnable(true);
    // The block is taken out and the member cleared before the call, so it runs once, and a block
    // that starts another load with a new block does not have that one wiped. It gets null when no
    // entry matched the focus.
    if (ShownDocumentBlock then = std::move(afterNextLoad_)) {
        afterNextLoad_ = nullptr;
        then(focused);
    }
}

void TRDocumentPickerViewController::showLocalFileInItsFolderThen(const std::string& path,
                                                                  ShownDocumentBlock then) {
    namespace fs = std::filesystem;
    TRDocumentItemPtr root = defaultRootItemForContentType(TRDocumentPickerContentTypeLocal);
    // Without a header there are no levels to set; the block is then neither kept nor called.
    if (!root || !header_)
        return;
    std::vector<TRHierarchyItemPtr> levels{root};
    const fs::path documents = fs::path(platform::paths::documents()).lexically_normal();
    // The folder's path relative to Documents, worked out on the text alone. For
    // Documents/Inbox/Maps/a.gpx it is "Inbox/Maps", which gives the levels root, Inbox and Maps.
    const fs::path below =
        fs::path(path).parent_path().lexically_normal().lexically_relative(documents);
    fs::path folder = documents;
    // A file outside Documents gives a path that starts with ".." or is empty; then the root is
    // the only level.
    if (!below.empty() && *below.begin() != "..") {
        for (const fs::path& name : below) {
            // A file lying directly in Documents gives ".", which is no level of its own.
            if (name.empty() || name == ".")
                continue;
            // The path grows with every step, so each level's address is that of its own folder
            // and not just its name.
            folder /= name;
            auto level = std::make_shared<TRDocumentItem>();
            level->setUrl(KSURL::fileURLWithPath(folder.string()));
            level->setType(TRDocumentItemTypeFolder);
            level->setTitle(name.string());
            levels.push_back(level);
        }
    }
    // Focus and block must be in place before the reload below, or the one the change of source
    // starts. The block waits for a load that finishes; an outdated one leaves it for its
    // successor.
    focusURL_ = KSURL::fileURLWithPath(path);
    afterNextLoad_ = std::move(then);
    if (!header_->isListingLocalFiles()) {
        // The change of source lists the new levels itself.
        header_->setContentTypeWithHierarchyItemsAnimated(TRDocumentPickerContentTypeLocal, levels,
                                                          true);
        return;
    }
    // Setting the same source again changes nothing, so with local files already shown the levels
    // are set directly and the reload is started by hand.
    header_->setItemsAnimated(levels, true);
    header_->updateUIVisibilityForContentType(TRDocumentPickerContentTypeLocal);
    startReloadItemListWithAnimation(platform::TableViewRowAnimation::Fade);
}

void TRDocumentPickerViewController::returnToLocalDocumentRootAndFocusAtFilePath(
    const std::optional<std::string>& path) {
    if (header_ && header_->isListingiCloudFiles()) {
        header_->setContentTypeAnimated(TRDocumentPickerContentTypeLocal, true);
        return;
    }
    if (path) {
        focusURL_ = KSURL::fileURLWithPath(*path);
        startReloadItemListWithAnimation(platform::TableViewRowAnimation::Fade);
    } else {
        startReloadItemListWithAnimation(platform::TableViewRowAnimation::None);
    }
}

// --- Local changes -----------------------------------------------------------

int64_t TRDocumentPickerViewController::insertDocumentAtSortedPlace(const TRDocumentItemPtr& item) {
    // The directory watcher may have listed the new file already.
    auto same = std::find_if(itemList_.begin(), itemList_.end(),
                             [&](const TRDocumentItemPtr& e) { return documentEqual(*e, *item); });
    // Already listed: the row it has is answered, and neither the list nor the table changes.
    if (same != itemList_.end())
        return int64_t(same - itemList_.begin());
    const bool hadData = !itemList_.empty();
    // The place is before the first entry that sorts after the new one, so an equal title goes
    // behind those already there. In folder Maps, "a", "c" a file "b" gets row 2.
    auto at = std::find_if(itemList_.begin(), itemList_.end(), [&](const TRDocumentItemPtr& e) {
        return documentCompare(*e, *item) > 0;
    });
    const int64_t row = int64_t(at - itemList_.begin());
    // The list changes before the table's update ends, because the table then asks for the row
    // count and it must fit the inserted row.
    itemList_.insert(at, item);
    if (auto* table = tableView()) {
        table->beginUpdates();
        table->insertRowsAtIndexPathsWithRowAnimation({platform::IndexPath{kDocListSection, row}},
                                                      platform::TableViewRowAnimation::None);
        // The footer has one text for an empty list and one for a filled list, so only the first
        // entry makes it stale.
        if (!hadData)
            table->reloadRowsAtIndexPathsWithRowAnimation(
                {platform::IndexPath{kDocFooterSection, 0}}, platform::TableViewRowAnimation::None);
        table->endUpdates();
    }
    return row;
}

// Finds the entry by its address, so another item object for the same file will do. Answers false,
// with nothing changed, when it is not listed.
bool TRDocumentPickerViewController::removeDocumentWithRowAnimation(
    const TRDocumentItemPtr& item, platform::TableViewRowAnimation animation) {
    auto at = std::find_if(itemList_.begin(), itemList_.end(),
                           [&](const TRDocumentItemPtr& e) { return documentEqual(*e, *item); });
    if (at == itemList_.end())
        return false;
    // The row is worked out before the erase, which makes the iterator invalid.
    const int64_t row = int64_t(at - itemList_.begin());
    itemList_.erase(at);
    if (auto* table = tableView()) {
        table->beginUpdates();
        table->deleteRowsAtIndexPathsWithRowAnimation({platform::IndexPath{kDocListSection, row}},
                                                      animation);
        // The last entry has gone, so the footer changes to its text for no data.
        if (itemList_.empty())
            table->reloadRowsAtIndexPathsWithRowAnimation(
                {platform::IndexPath{kDocFooterSection, 0}}, platform::TableViewRowAnimation::None);
        table->endUpdates();
    }
    return true;
}

void TRDocumentPickerViewController::directoryDidChange() {
    if (!header_ || !header_->isListingLocalFiles())
        return;
    auto current = std::dynamic_pointer_cast<TRDocumentItem>(currentListingItem());
    if (!current || !current->url())
        return;
    // Reads the folder again at once and merges only the differences, so rows that stay are not
    // rebuilt.
    auto fresh = documentListFromDirURL(*current->url());
    if (!fresh)
        return;
    auto* table = tableView();
    const bool hadData = !itemList_.empty();
    auto contains = [](const std::vector<TRDocumentItemPtr>& list, const TRDocumentItem& item) {
        return std::any_of(list.begin(), list.end(), [&](const TRDocumentItemPtr& other) {
            return documentEqual(*other, item);
        });
    };
    if (table)
        table->beginUpdates();
    std::vector<platform::IndexPath> deleted;
    // Deleted rows are numbered as in the list before the change, the way a batch update of the
    // table counts them; so they are all collected before anything is erased.
    for (size_t i = 0; i < itemList_.size(); ++i)
        if (!contains(*fresh, *itemList_[i]))
            deleted.push_back(platform::IndexPath{kDocListSection, int64_t(i)});
    // From the back, so the numbers still to come stay right: of rows 1 and 3, erasing 1 first
    // would move row 3 to 2.
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it)
        itemList_.erase(itemList_.begin() + it->row);
    if (table && !deleted.empty())
        table->deleteRowsAtIndexPathsWithRowAnimation(deleted,
                                                      platform::TableViewRowAnimation::Fade);
    std::vector<platform::IndexPath> inserted;
    for (const auto& item : *fresh) {
        if (contains(itemList_, *item))
            continue;
        auto at = std::find_if(itemList_.begin(), itemList_.end(), [&](const TRDocumentItemPtr& e) {
            return documentCompare(*e, *item) > 0;
        });
        const int64_t row = int64_t(at - itemList_.begin());
        // Inserted rows are numbered as in the finished list, so rows noted earlier move when one
        // lands at or before them: with 2 noted and a new row at 1, the 2 becomes 3.
        for (auto& path : inserted)
            if (path.row >= row)
                ++path.row;
        itemList_.insert(at, item);
        inserted.push_back(platform::IndexPath{kDocListSection, row});
    }
    if (table && !inserted.empty())
        table->insertRowsAtIndexPathsWithRowAnimation(inserted,
                                                      platform::TableViewRowAnimation::Fade);
    // True only when the list went from empty to filled or back, the moment the footer's text
    // changes.
    if (table && hadData != !itemList_.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation({platform::IndexPath{kDocFooterSection, 0}},
                                                      platform::TableViewRowAnimation::None);
    if (table)
        table->endUpdates();
}

// --- Cloud documents ---------------------------------------------------------

void TRDocumentPickerViewController::observeiCloudRootChange(bool observe) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The old observer goes first, so calling this twice with true leaves one and not two. A token
    // of 0 means there is none.
    if (rootChangeToken_) {
        center.removeObserver(rootChangeToken_);
        rootChangeToken_ = 0;
    }
    if (!observe)
        return;
    std::weak_ptr<TRDocumentPickerViewController> weak = selfAs<TRDocumentPickerViewController>();
    rootChangeToken_ = center.addObserver(KSiCloudRootURLChangeNotification, nullptr,
                                          [weak](const platform::Notification&) {
                                              if (auto self = weak.lock())
                                                  self->handleiCloudRootChange();
                                          });
}

void TRDocumentPickerViewController::handleiCloudRootChange() {
    if (!header_ || !header_->isListingiCloudFiles())
        return;
    stopiCloudMetadataQuery();
    itemList_.clear();
    reloadListSections(platform::TableViewRowAnimation::Fade);
    // The levels shown lie in the former container, so the header starts again from the new root.
    // If that has no address, the reload ends with the footer for an unavailable cloud.
    std::vector<TRHierarchyItemPtr> levels;
    if (auto root = defaultRootItemForContentType(TRDocumentPickerContentTypeiCloud))
        levels.push_back(root);
    header_->setItemsAnimated(levels, false);
    startReloadItemListWithAnimation(platform::TableViewRowAnimation::Fade);
}

void TRDocumentPickerViewController::startiCloudMetadataQuery() {
    // At most one query is alive at a time, however often this is called.
    stopiCloudMetadataQuery();
    auto current = std::dynamic_pointer_cast<TRDocumentItem>(currentListingItem());
    if (!current || !current->url()) {
        // The reload that led here has put up a busy screen, and without a query no result would
        // come to take it down.
        hideAllBusyScreenAnimated(true);
        return;
    }
    iCloudQuery_ = std::make_shared<TRCloudMetadataQuery>(KSURL::path(*current->url()));
    std::weak_ptr<TRDocumentPickerViewController> weak = selfAs<TRDocumentPickerViewController>();
    // Set before the start, so the end of the first gathering has someone to go to.
    iCloudQuery_->setHandlers(
        [weak] {
            if (auto self = weak.lock())
                self->iCloudQueryDidFinishGathering();
        },
        [weak] {
            if (auto self = weak.lock())
                self->iCloudQueryDidUpdate();
        });
    // This may be a second busy screen over the one from the reload, which is why the end of
    // gathering hides them all.
    showBusyScreenAnimated(true);
    iCloudQuery_->enableUpdates();
    iCloudQuery_->start();
}

void TRDocumentPickerViewController::stopiCloudMetadataQuery() {
    if (!iCloudQuery_)
        return;
    // The handlers go first, so stopping can not call back into the screen while the query is
    // being dropped.
    iCloudQuery_->setHandlers(nullptr, nullptr);
    iCloudQuery_->disableUpdates();
    iCloudQuery_->stop();
    iCloudQuery_.reset();
}

// Ends the waiting that startReloadItemListWithAnimation began, then shows the first results.
// Later updates go straight to applyiCloudResults, without busy screen or buttons.
void TRDocumentPickerViewController::iCloudQueryDidFinishGathering() {
    hideAllBusyScreenAnimated(true);
    setKeyOperationButtonEnable(true);
    applyiCloudResults();
}

void TRDocumentPickerViewController::iCloudQueryDidUpdate() {
    applyiCloudResults();
}

void TRDocumentPickerViewController::applyiCloudResults() {
    auto current = std::dynamic_pointer_cast<TRDocumentItem>(currentListingItem());
    if (!iCloudQuery_ || !current || !current->url())
        return;
    // No updates while the results are read and merged; the last line of the method allows them
    // again. The return above comes before this, so it leaves nothing switched off.
    iCloudQuery_->disableUpdates();
    const std::string folder = KSURL::path(*current->url());
    std::vector<TRCloudQueryResult> results;
    for (auto& result : iCloudQuery_->results()) {
        // Keeps only what lies directly in the folder shown: for a folder ".../Documents", the
        // file ".../Documents/Maps/a.gpx" has the parent ".../Documents/Maps" and is left out.
        const std::string path = KSURL::path(result.item.url);
        if (path.substr(0, path.find_last_of('/')) == folder)
            results.push_back(result);
    }
    std::vector<TRDocumentItemPtr> shown;
    // Entry i of shown belongs to entry i of results. Neither is reordered, so one index serves
    // both.
    for (const auto& r : results)
        shown.push_back(TRDocumentItem::itemWithMetadataItem(r.item));
    std::vector<size_t> order(results.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts indexes instead of the two lists: titles "c", "a", "b" give the order 1, 2, 0. Equal
    // titles keep the order of the query.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return documentCompare(*shown[a], *shown[b]) < 0; });
    auto* table = tableView();
    const bool hadData = !itemList_.empty();
    if (table)
        table->beginUpdates();
    std::vector<platform::IndexPath> deleted;
    // Entries are matched by the exact text of the address, and one without an address counts as
    // gone. The rows are collected first and erased from the back, as in directoryDidChange.
    for (size_t i = 0; i < itemList_.size(); ++i) {
        const bool found = std::any_of(results.begin(), results.end(), [&](const auto& r) {
            return itemList_[i]->url() && *itemList_[i]->url() == r.item.url;
        });
        if (!found)
            deleted.push_back(platform::IndexPath{kDocListSection, int64_t(i)});
    }
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it)
        itemList_.erase(itemList_.begin() + it->row);
    if (table && !deleted.empty())
        table->deleteRowsAtIndexPathsWithRowAnimation(deleted,
                                                      platform::TableViewRowAnimation::Fade);
    std::vector<platform::IndexPath> inserted, reloaded;
    for (size_t index : order) {
        const TRCloudQueryResult& r = results[index];
        const TRCloudMetadataItem& m = r.item;
        auto at = std::find_if(itemList_.begin(), itemList_.end(), [&](const TRDocumentItemPtr& e) {
            return e->url() && *e->url() == m.url;
        });
        // New to the list. Appending in sorted order fills an empty list sorted, and the rows
        // noted here stay right because nothing is put in before them.
        if (at == itemList_.end()) {
            auto item = shown[index];
            item->setIsFromiCloud(true);
            // The query counts in percent and the item in parts of one: 45 becomes 0.45. Without a
            // percentage the progress is left as it is.
            if (m.isDownloading && r.downloadedPercent)
                item->setDownloadingProgress(float(*r.downloadedPercent / 100));
            if (m.isUploading && r.uploadedPercent)
                item->setUploadingProgress(float(*r.uploadedPercent / 100));
            itemList_.push_back(item);
            inserted.push_back(platform::IndexPath{kDocListSection, int64_t(itemList_.size() - 1)});
            continue;
        }
        TRDocumentItem& e = **at;
        const platform::IndexPath path{kDocListSection, int64_t(at - itemList_.begin())};
        // May be null, for want of a table or of a cell for the row. Then only the item is
        // updated, and a cell built from it later reads the values there.
        auto cell =
            table
                ? std::dynamic_pointer_cast<TRDocumentItemCell>(table->cellForRowAtIndexPath(path))
                : nullptr;
        // Any status other than NotDownloaded means there is a copy on this device.
        const bool resultDownloaded =
            m.downloadingStatus != TRCloudDownloadingStatus::NotDownloaded;
        // An entry that is missing here or on its way is handled before its upload is considered.
        // At 30 percent the item and the visible cell get 0.3 without a reload, so the row is not
        // faded at every step; only the end of the download reloads it.
        if (e.isNotDownloaded() || e.isDownloading()) {
            if (m.isDownloading) {
                e.setIsDownloading(true);
                if (r.downloadedPercent) {
                    e.setDownloadingProgress(float(*r.downloadedPercent / 100));
                    if (cell)
                        cell->setDownloadingProgress(e.downloadingProgress());
                }
            } else if (resultDownloaded) {
                e.setIsNotDownloaded(false);
                e.setIsDownloading(false);
                reloaded.push_back(path);
            }
        } else if (!e.isUploaded() || e.isUploading()) {
            // The same for uploads: progress goes straight to the cell, and the row is reloaded
            // when the upload is done.
            if (m.isUploading) {
                e.setIsUploading(true);
                if (r.uploadedPercent) {
                    e.setUploadingProgress(float(*r.uploadedPercent / 100));
                    if (cell)
                        cell->setUploadingProgress(e.uploadingProgress());
                }
            } else if (m.isUploaded) {
                e.setIsUploaded(true);
                e.setIsUploading(false);
                reloaded.push_back(path);
            }
        } else if (m.isDownloading) {
            // The entry was settled, downloaded and uploaded, and a download has begun. Its look
            // changes as a whole, so the row is reloaded instead of only moving the progress.
            e.setIsDownloading(true);
            if (r.downloadedPercent)
                e.setDownloadingProgress(float(*r.downloadedPercent / 100));
            reloaded.push_back(path);
        } else if (!resultDownloaded) {
            // A settled entry whose local copy has been removed is marked as not downloaded again.
            e.setIsNotDownloaded(true);
            e.setIsDownloading(false);
            reloaded.push_back(path);
        }
    }
    if (table) {
        if (!inserted.empty())
            table->insertRowsAtIndexPathsWithRowAnimation(inserted,
                                                          platform::TableViewRowAnimation::Fade);
        if (!reloaded.empty())
            table->reloadRowsAtIndexPathsWithRowAnimation(reloaded,
                                                          platform::TableViewRowAnimation::Fade);
        if (hadData != !itemList_.empty())
            table->reloadRowsAtIndexPathsWithRowAnimation(
                {platform::IndexPath{kDocFooterSection, 0}}, platform::TableViewRowAnimation::None);
        table->endUpdates();
    }
    // Balances the call above; without it the list would get no further changes from the query.
    iCloudQuery_->enableUpdates();
}

// --- Table -------------------------------------------------------------------

int64_t TRDocumentPickerViewController::numberOfSectionsInTableView(platform::TableView&) {
    return 2;
}

int64_t TRDocumentPickerViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                       int64_t section) {
    // The footer row is there even when the list is empty, so the text for no data has a place.
    if (section == kDocListSection)
        return int64_t(itemList_.size());
    return section == kDocFooterSection ? 1 : 0;
}

std::shared_ptr<platform::TableViewCell>
TRDocumentPickerViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                               platform::IndexPath indexPath) {
    if (indexPath.section == kDocFooterSection) {
        auto cell = std::dynamic_pointer_cast<TRFooterCell>(
            tableView.dequeueReusableCellWithIdentifier("doc.footer"));
        if (!cell)
            cell = std::make_shared<TRFooterCell>(std::string("doc.footer"));
        cell->footerLabel()->setText(shownFooterText().value_or(""));
        return cell;
    }
    if (indexPath.section != kDocListSection) {
        KSLog("Import View Controller has no cell for index path of section:%ld, row:%ld",
              long(indexPath.section), long(indexPath.row));
        return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                         std::string());
    }
    // A row the list no longer has gets a plain cell, where reading itemList_ would go past its
    // end.
    if (indexPath.row < 0 || indexPath.row >= int64_t(itemList_.size())) {
        auto cell = tableView.dequeueReusableCellWithIdentifier("doc.error.cell");
        return cell ? cell
                    : std::make_shared<platform::TableViewCell>(
                          platform::TableViewCellStyle::Default, std::string("doc.error.cell"));
    }
    auto cell = std::dynamic_pointer_cast<TRDocumentItemCell>(
        tableView.dequeueReusableCellWithIdentifier("doc.cell"));
    if (!cell)
        cell = std::make_shared<TRDocumentItemCell>(platform::TableViewCellStyle::Subtitle,
                                                    std::string("doc.cell"));
    const TRDocumentItemPtr& item = itemList_[size_t(indexPath.row)];
    // A reused cell still holds another row's item; it is cleared before the new state is set.
    cell->setItem(nullptr);
    // Folders stay enabled whatever the caller accepts, since otherwise the files inside could not
    // be reached.
    const bool enabled =
        item->type() == TRDocumentItemTypeFolder || !enableBlock_ || enableBlock_(item);
    cell->setDisableIfInvalid(enableBlock_ != nullptr);
    cell->setEnabled(enabled);
    cell->setItem(item);
    // Set again after the item, so the cell ends with the state worked out here whatever setItem
    // does to it.
    cell->setEnabled(enabled);
    return cell;
}

double
TRDocumentPickerViewController::tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                                 platform::IndexPath indexPath) {
    // Entries size themselves. The footer is measured with the same text its cell shows, so both
    // must go on using shownFooterText.
    if (indexPath.section != kDocFooterSection)
        return platform::TableViewAutomaticDimension;
    return TRFooterCell::bestHeightThatFitsWidthTextEdgePadding(
        tableView.bounds().width, shownFooterText(), TRFooterCell::defaultEdgePadding());
}

double TRDocumentPickerViewController::tableViewHeightForHeaderInSection(platform::TableView&,
                                                                         int64_t) {
    return 0;
}

std::optional<platform::IndexPath>
TRDocumentPickerViewController::tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                                                  platform::IndexPath indexPath) {
    if (indexPath.section != kDocListSection)
        return std::nullopt;
    auto cell =
        std::dynamic_pointer_cast<TRDocumentItemCell>(tableView.cellForRowAtIndexPath(indexPath));
    // Nil refuses the selection. That holds for a disabled entry and also for a row without a
    // document cell at the moment.
    if (!cell || !cell->isEnabled())
        return std::nullopt;
    return indexPath;
}

void TRDocumentPickerViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    if (indexPath.section != kDocListSection || indexPath.row >= int64_t(itemList_.size()))
        return;
    // A copy of the pointer, not a reference: the reload below clears itemList_, and a reference
    // into it would dangle.
    const TRDocumentItemPtr item = itemList_[size_t(indexPath.row)];
    if (item->type() == TRDocumentItemTypeFolder) {
        tableView.deselectRowAtIndexPathAnimated(indexPath, true);
        // The folder becomes the header's current level first, because the reload reads from there
        // what to list.
        header_->pushItemAnimated(item, true);
        startReloadItemListWithAnimation(platform::TableViewRowAnimation::Left);
        return;
    }
    handleDidPickDocument(item);
}
