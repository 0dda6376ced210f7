#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/header/TRUserItemHeaderView.h"
#include "browser/screen/TRImportViewControllerDelegate.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "ui/GestureRecognizers.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

class KSImage;
class KSMediaItem;
class TRItem;
class TRItemCell;
class TRRecentItem;
class TRToolView;
class TRUserCategory;
class TRUserDataDAO;
class TRUserDirectionRoute;
class TRUserFeatureClass;
class TRUserGISLayer;
class TRUserTag;

// What the browser is opened for.
using TRUserItemWorkMode = int32_t;
inline constexpr TRUserItemWorkMode TRUserItemWorkModeBrowse = 0;
inline constexpr TRUserItemWorkMode TRUserItemWorkModePickOne = 1;
inline constexpr TRUserItemWorkMode TRUserItemWorkModePickSeveral = 2;

// Sort modes of the browser's lists: 0 none, 1 custom order, 2 custom order
// reversed, 3 title A to Z, 4 title Z to A.
using TRUserItemSortMode = uint8_t;

// The item browser: the folder tree, the tags with their items and search
// results of the item database in one table under the browser header, with
// the footer tool bar. It browses (work mode 0) or picks one item (1) or
// several (2) for another screen. Lists are read on the high-priority
// global queue under the store's read lock and swapped in on the main
// queue; a later load wins over an earlier one. Main thread only.
class TRUserItemViewController : public TRBasicTableViewController,
                                 public TRUserItemHeaderViewDelegate,
                                 public TRSimpleCellDelegate,
                                 public TRTiledMapDownloadManagerObserver,
                                 public TRImportViewControllerDelegate,
                                 public platform::GestureRecognizerDelegate {
public:
    // An entry of the list: an item (links included) or, in the tag root, a
    // tag.
    using Entry = std::shared_ptr<TRHierarchyItem>;
    using Entries = std::vector<Entry>;
    using Items = std::vector<std::shared_ptr<TRItem>>;
    using EnablePickItemBlock = std::function<bool(const std::shared_ptr<TRItem>& item)>;
    using DidPickItemBlock = std::function<void(const std::shared_ptr<TRItem>& item)>;
    using DidPickItemsBlock = std::function<void(const Entries& entries)>;
    using UpdateBlock = std::function<bool(const Entry& entry)>;
    using RowAnimation = platform::TableViewRowAnimation;

    // Sections of the table, always all five in this order.
    static constexpr int64_t kRecentSection = 0;
    static constexpr int64_t kBuildInSection = 1;
    static constexpr int64_t kItemSection = 2;
    static constexpr int64_t kEmptySection = 3;
    static constexpr int64_t kSpacerSection = 4;
    static constexpr int64_t kSectionCount = 5;
    // Above this many rows (before or after a load) the table reloads whole.
    static constexpr size_t kAnimatedReloadLimit = 1000;
    static constexpr double kFlashSeconds = 1.0;
    static constexpr double kLongPressMovement = 10;
    static constexpr double kJumpAfterPopDelay = 0.25;
    static constexpr double kFeatureIconSide = 30;

    // Footer tool view IDs.
    static constexpr int64_t kDeleteToolViewID = 20;
    static constexpr int64_t kSortToolViewID = 59;
    static constexpr int64_t kMoreToolViewID = 66;
    static constexpr int64_t kAddToolViewID = 86;
    static constexpr int64_t kOperationToolViewID = 87;
    static constexpr int64_t kStyleToolViewID = 88;
    static constexpr int64_t kShareToolViewID = 89;
    static constexpr int64_t kBeginSelectToolViewID = 90;
    static constexpr int64_t kEndSelectToolViewID = 91;
    static constexpr int64_t kSelectionToolViewID = 92;
    static constexpr int64_t kSelectAllToolViewID = 93;
    static constexpr int64_t kDeselectAllToolViewID = 94;

    // The detail screen lives above this floor: the application binds how
    // one is made (open mode 3 view, 4 edit) with the browser behind its
    // delegate, which the browser keeps while the screen may call it.
    // Without a maker no detail screen opens.
    struct DetailScreen {
        std::shared_ptr<platform::ViewController> screen;
        std::shared_ptr<void> delegate;
    };
    using DetailScreenMaker =
        std::function<DetailScreen(const std::shared_ptr<TRItem>& item, int32_t openMode,
                                   const std::shared_ptr<TRUserItemViewController>& browser)>;
    static void setDetailScreenMaker(DetailScreenMaker maker);

    // Work mode 0, title "Category_Root_TT". Make it with std::make_shared.
    TRUserItemViewController();
    ~TRUserItemViewController() override;

    static std::shared_ptr<TRUserItemViewController>
    viewControllerWithTipsEnablePickItemBlockDidPickItemBlock(const std::string& tips,
                                                              EnablePickItemBlock enable,
                                                              DidPickItemBlock didPick);
    static std::shared_ptr<TRUserItemViewController>
    viewControllerWithTipsEnablePickItemBlockDidPickItemsBlock(const std::string& tips,
                                                               EnablePickItemBlock enable,
                                                               DidPickItemsBlock didPick);

    // --- Fields.
    TRUserItemWorkMode workMode() const { return workMode_; }
    void setWorkMode(TRUserItemWorkMode mode);
    const Entries& items() const { return items_; }
    const std::vector<std::shared_ptr<TRRecentItem>>& recentStringItems() const {
        return recentStringItems_;
    }
    const std::optional<std::string>& keywords() const { return keywords_; }
    void setKeywords(const std::optional<std::string>& keywords) { keywords_ = keywords; }
    const std::optional<std::string>& pickTips() const { return pickTips_; }
    void setTips(const std::optional<std::string>& tips);
    bool showBuildInCategory() const { return showBuildInCategory_; }
    const Items& focusItemsWhenAppear() const { return focusItemsWhenAppear_; }
    void setFocusItemsWhenAppear(const Items& items) { focusItemsWhenAppear_ = items; }
    const std::shared_ptr<TRUserCategory>& jumpToCategoryWhenAppear() const {
        return jumpToCategoryWhenAppear_;
    }
    void setJumpToCategoryWhenAppear(const std::shared_ptr<TRUserCategory>& category) {
        jumpToCategoryWhenAppear_ = category;
    }
    const EnablePickItemBlock& enablePickItemBlock() const { return enablePickItemBlock_; }
    void setEnablePickItemBlock(EnablePickItemBlock block) {
        enablePickItemBlock_ = std::move(block);
    }
    const DidPickItemBlock& didPickItemBlock() const { return didPickItemBlock_; }
    void setDidPickItemBlock(DidPickItemBlock block) { didPickItemBlock_ = std::move(block); }
    const DidPickItemsBlock& didPickItemsBlock() const { return didPickItemsBlock_; }
    void setDidPickItemsBlock(DidPickItemsBlock block) { didPickItemsBlock_ = std::move(block); }

    // --- Lists.
    void reloadDataForCurrentCategoryWithAnimation(RowAnimation animation);
    void reloadDataForCurrentCategoryWithAnimationScrollToItems(RowAnimation animation,
                                                                const Entries& scrollTo);
    void scrollToItemsWithFlashAnimation(const Entries& entries, bool flash);
    void reloadRowOfItemID(uint64_t itemID);
    std::optional<platform::IndexPath> indexPathForItemAtRow(int64_t row) const;
    std::vector<platform::IndexPath> indexPathsForItemsAtRows(const platform::IndexSet& rows) const;
    std::optional<platform::IndexPath> indexPathForItem(const Entry& entry) const;
    std::vector<platform::IndexPath> indexPathsForItems(const Entries& entries) const;
    // The header's current level; nil while searching.
    TRHierarchyItemPtr currentListItem() const;
    bool isSearching() const;
    const std::shared_ptr<TRUserItemHeaderView>& userItemHeaderView() const { return header_; }
    bool shouldInCurrentListForItem(const std::shared_ptr<TRItem>& item);
    bool shouldInCurrentListForItemOfCategoryID(const std::shared_ptr<TRItem>& item,
                                                uint64_t categoryID);
    std::shared_ptr<TRUserCategory> preferCategoryForSave();
    void showDetailOfItemEditing(const Entry& entry, bool editing);
    static std::shared_ptr<KSImage>
    featureIconImageFromImage(const std::shared_ptr<KSImage>& image);
    // Two entries stand for the same row: items with one item ID, or tags
    // with one tag ID.
    static bool entryMatches(const Entry& a, const Entry& b);
    // The entry's item: a link's origin, else the entry itself (nil for a
    // tag or a link to nothing).
    static std::shared_ptr<TRItem> itemOfEntry(const Entry& entry);
    // The list on screen is a folder, a tag, the tag root.
    bool isFolderList() const;
    bool isTagList() const;
    bool isTagRootList() const;

    // --- Navigation (map operations that move the browser).
    void performJumpToFolderOfItemsAnimated(const Items& items, bool animated);
    void performJumpToCategoryAnimated(const std::shared_ptr<TRUserCategory>& category,
                                       bool animated);
    // A navigation holding more than one screen.
    bool couldPopSelf() const;

    // --- Detail screen delegate (through the application's maker).
    void detailVCJumpToFolderOfItem(const std::shared_ptr<platform::ViewController>& detail,
                                    const std::shared_ptr<TRItem>& item);
    void detailVCDidSelectItem(const std::shared_ptr<platform::ViewController>& detail,
                               const std::shared_ptr<TRItem>& item);

    // --- The tool bar's menus and a row's operations.
    virtual void onClickAddButton(TRToolView& toolView);
    virtual void onClickMoreMenuButton(TRToolView& toolView);
    virtual void onClickOperationButton(TRToolView& toolView);
    virtual void onClickStyleButton(TRToolView& toolView);
    virtual void onClickShareButton(TRToolView& toolView);
    virtual void onClickDeleteButtonOnItems(const Entries& entries);
    virtual void onOperationOfItemIndexPath(const Entry& entry, platform::IndexPath indexPath);

    // --- Screen.
    void loadHeaderView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    platform::TableViewStyle tableViewStyle() const override {
        return platform::TableViewStyle::Plain;
    }
    bool needLayoutWithKeyboard() const override { return true; }
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;

    // --- Header delegate.
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView& header) override;
    void headerViewDidClickToChangeHierarchyToItemWithSubitem(
        TRHierarchyHeaderView& header, const TRHierarchyItemPtr& item,
        const TRHierarchyItemPtr& subitem) override;
    void headerViewDidChangeContentTypeFromToAnimated(TRUserItemHeaderView& header,
                                                      TRUserItemContentType from,
                                                      TRUserItemContentType to,
                                                      bool animated) override;
    void headerViewDidChangeSearchText(TRUserItemHeaderView& header) override;
    bool headerViewShouldReturnSearchText(TRUserItemHeaderView& header) override;

    // --- Cells and the long press.
    void cellDidTapAccessory(TRSimpleCell& cell) override;
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;
    void handleLongPress(platform::GestureRecognizer& recognizer);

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
    double tableViewHeightForFooterInSection(platform::TableView& tableView,
                                             int64_t section) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    platform::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        platform::TableView& tableView, platform::IndexPath from,
        platform::IndexPath proposed) override;
    void tableViewMoveRowAtIndexPathToIndexPath(platform::TableView& tableView,
                                                platform::IndexPath from,
                                                platform::IndexPath to) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    void tableViewDidDeselectRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;

    // search, selection and change handling
    // --- Search and sort.
    struct SearchResult {
        Items items;
        std::vector<std::shared_ptr<TRRecentItem>> recents;
    };
    // The search of a list load, run under the store's read lock off the
    // main thread: hits for the keywords, or the recent texts matching them.
    static SearchResult searchItemsInStore(TRUserDataDAO& dao,
                                           const std::optional<std::string>& keywords);
    static bool isExpressionText(const std::string& text);
    TRUserItemSortMode sortModeForFolder() const { return sortModeForFolder_; }
    TRUserItemSortMode sortModeForTag() const { return sortModeForTag_; }
    TRUserItemSortMode sortModeForSearch() const { return sortModeForSearch_; }
    TRUserItemSortMode currentSortMode() const;
    void updateCurrenrSortMode(TRUserItemSortMode mode);
    // Nil when the list offers no sort.
    std::optional<std::vector<TRUserItemSortMode>> currentAvaliableSortModes() const;
    static void resetListIndexOfItemsStartAt(const Entries& entries, uint64_t first);
    // Sorts a list by a mode (1 to 4; others keep the order).
    static void sortEntriesByMode(Entries& entries, TRUserItemSortMode mode);
    void resortItemsByMode(TRUserItemSortMode mode);
    void onClickSortButton(TRToolView& toolView);
    // The accessory tap of a recent search text: forgets it.
    void removeRecentTextOfCell(TRItemCell& cell);
    // A mode chosen in the sort menu: a copy is sorted off the main thread.
    void sortListByChosenMode(TRUserItemSortMode mode);
    // A row the user moved whose new order could not be stored goes back.
    void restoreRowAfterFailedMove(int64_t from, int64_t to);

    // --- Selection.
    bool isSelecting() const;
    void setSelectingAnimated(bool selecting, bool animated);
    int64_t selectedItemCount() const;
    Entries selectedItemsExceptLayerMember(bool exceptLayerMember) const;
    void deselectAllItems();
    void onClickSelect();
    void onClickSelectionButton(TRToolView& toolView);
    using TRBasicTableViewController::onClickSelectAll;
    void onClickSelectAll();
    void onClickDeselectAll();
    void onClickSelectInverse();
    void onClickSelectBetween();
    void onClickSelectAfter();
    // The entries of the selection menu.
    enum class SelectionCommand {
        SelectAll,
        DeselectAll,
        SelectInverse,
        SelectBetween,
        SelectAfter
    };
    std::vector<SelectionCommand> availableSelectionCommands() const;
    // The selected rows of the list, ascending.
    std::vector<int64_t> selectedItemRows() const;
    void selectItemRowsAnimatedScrolling(const std::vector<int64_t>& rows, bool scrolling);

    // --- Change handling.
    void handleDidAddItems(const Entries& entries);
    void handleDidDeleteItems(const Entries& entries);
    void handleDidEditItemOfIDs(const platform::IndexSet& itemIDs);
    void handleDidEditItemOfIDsWithUpdateBlock(const platform::IndexSet& itemIDs,
                                               const UpdateBlock& block);
    void handleDidCloneLinkOfShortcutsWithItems(const Items& links, const Items& items);
    uint32_t implementedDataNotificationHandlers() const override;
    void handleDidImportItemNotification(const platform::Notification& n) override;
    void handleDidEditItemNotification(const platform::Notification& n) override;
    void handleDidDeleteItemNotification(const platform::Notification& n) override;
    void handleDidEditIconsNotification(const platform::Notification& n) override;
    void handleDidDeleteIconsNotification(const platform::Notification& n) override;
    void handleDidRestoreAllDataNotification(const platform::Notification& n) override;
    void handleDidAddTagNotification(const platform::Notification& n);
    void startObserveDefaultNotifications() override;
    void stopObserveDefaultNotifications() override;
    void tiledMapDownloadManagerTiledMapDidChangeProgress(TRTiledMapDownloadManager& manager,
                                                          const MapRef& map) override;
    void tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(TRTiledMapDownloadManager& manager,
                                                               const MapRef& map) override;
    void tiledMapDownloadManagerTiledMapDidChangeStatus(TRTiledMapDownloadManager& manager,
                                                        const MapRef& map) override;
    void importViewControllerWillPostImportNotificationsWithRootItems(
        platform::ViewController& importViewController, const Items& rootItems) override;
    // The row of an entry (the same object or an equal one).
    std::optional<int64_t> rowOfEntry(const Entry& entry) const;
    void scrollToItemRowAfterChange(int64_t row, bool hadEntries);
    // Entries moved away and in by one edit, in one table update.
    void replaceEntriesInOneUpdate(const Entries& removed, const Entries& added);
    void returnToUserRootAfterDeletion();
    void dropEntriesMovedAwayFromCategory(uint64_t categoryID);
    void rereadUpdatedEntries(const platform::IndexSet& itemIDs);
    void redrawRowsUsingIcons(const platform::Notification& n, bool deleted);
    // end of search, selection and change handling

    // ---- Item operations: delete, move, copy and links ----
    // Deletes the items with everything below them (background, cancellable).
    void performDeleteOnItems(const Items& items);
    // Deletes the tags; the tagged items stay.
    void performDeleteOnTags(const std::vector<std::shared_ptr<TRUserTag>>& tags);
    // Folder picker, then the items move into the picked folder.
    void performMoveOnItems(const Items& items);
    // GIS-layer picker, then the items become members of the picked layer.
    void performMoveItemsToLayerOfGeometryType(const Items& items, uint8_t geometryType);
    // Folder picker, then the items are copied with their subitems
    // (background, cancellable).
    void performCopyOnItems(const Items& items);
    // Folder picker, then one link per item is added to the picked folder.
    void performCreateLinkOnItems(const Items& items);
    // Each link (other items are skipped) of the listed folder is replaced by
    // a copy of its origin (background, cancellable).
    void performCloneLinkOnItems(const Items& links);
    // YES when one entry is an item that is a GIS-layer member.
    static bool hasGISLayerMemberInList(const Entries& list);
    static bool hasGISLayerMemberInList(const Items& list);
    // The non-zero IDs of the GIS-layer members; nil when there is none.
    static std::optional<platform::IndexSet> allGISLayerMemberIDsInList(const Entries& list);
    static std::optional<platform::IndexSet> allGISLayerMemberIDsInList(const Items& list);

    // ---- Style menu and bulk style changes ----
    // Each changes the look of the given items and of everything inside
    // given folders in one store transaction (a link stands for its
    // origin), then refreshes the rows and has the map reload what it shows.
    void performTappableOnMapOnItems(bool tappable, const Items& items);
    void performChangeDisplayModeOnItemsDisplayModeMaskEnable(const Items& items,
                                                              uint32_t displayModeMask,
                                                              bool enable);
    void performChangeIconOnItems(const Items& items);
    void performChangeStrokeAndFillOnItemsCanBeFilled(const Items& items, bool canBeFilled);
    void performChangeLineWidthOnItems(const Items& items);
    void performChangeLineColorOnItems(const Items& items);
    void performChangeFillColorOnItems(const Items& items);

    // ---- GIS layer conversions and map operations ----
    // Each conversion ends by deselecting the tapped row.
    void performConvertGISLayerToCategory(const std::shared_ptr<TRUserGISLayer>& layer);
    void performConvertCategoryToGISLayerWithSubitemTypes(
        const std::shared_ptr<TRUserCategory>& category, const platform::IndexSet& subitemTypes);
    void
    performCreateGISLayerByFeatureClass(const std::shared_ptr<TRUserFeatureClass>& featureClass);
    void performMakePolylineFromDirectionRoute(const std::shared_ptr<TRUserDirectionRoute>& route);
    // Called once on the main queue: NO and nil when cancelled or failed,
    // else YES and the IDs changed or already as asked.
    using ShowOnMapCompletion =
        std::function<void(bool finished, const std::optional<platform::IndexSet>& itemIDs)>;
    void performShowOnMapOnItemsShowShowProgressOnCompletion(const Items& items, bool show,
                                                             bool showProgress,
                                                             ShowOnMapCompletion completion);
    void performFocusOnMapOnItemsShowProgress(const Items& items, bool showProgress);
    void performPanToItem(const std::shared_ptr<TRItem>& item);
    void performSelectOnMapForItem(const std::shared_ptr<TRItem>& item);
    // Pushes the detail screen of an item in an open mode (through the
    // application's maker).
    void pushDetailOfItemOpenMode(const std::shared_ptr<TRItem>& item, int32_t openMode);

    // ---- Operation menus ----
    // The share sheet for the entries' items, anchored at a view; the
    // completion runs when it closes. Nothing while the tag root is listed;
    // no entry: the no-selection alert and no completion.
    void performShareOnItemsPopTargetViewOnCompletion(const Entries& entries,
                                                      const std::shared_ptr<platform::View>& anchor,
                                                      std::function<void()> completion);
    // The more menu's web share: the listed folder (the user root outside
    // the folder tree) served to browsers on the local network.
    void startWebShareFromMoreMenu();

    // ---- Add and create actions ----
    // The add menu of a folder list (nothing while the tag root is listed):
    // a new folder, feature class, GIS layer or online map, a separator
    // line, then a file from a nearby device, a QR code, the photo library
    // and a file from the documents. Every action stores into
    // preferCategoryForSave.
    void onClickAddDataButton(TRToolView& toolView);
    void selectCreateCategory();
    void selectCreateFeatureClassAtView(const std::shared_ptr<platform::View>& view);
    void selectCreateGISLayerAtView(const std::shared_ptr<platform::View>& view);
    void selectCreateOnlineMapAtView(const std::shared_ptr<platform::View>& view);
    // The choices of the three sheets above.
    void createFeatureClassOfPreferType(uint8_t preferType);
    void createGISLayerOfGeometryType(uint8_t geometryType);
    // An online map source kind: its sheet title key, tiled-map type and the
    // template the new map starts with (a URL for type 100, else a script).
    struct OnlineMapSourceKind {
        const char* titleKey;
        uint16_t tiledMapType;
        const char* initialTemplate;
    };
    static const std::vector<OnlineMapSourceKind>& onlineMapSourceKinds();
    void createOnlineMapOfKind(const OnlineMapSourceKind& kind);
    void selectAddFromWireless();
    void importWirelesslyReceivedFileAtPath(const std::string& path);
    void selectAddFromQRCode();
    // The scanner's answer for a text read from a photo or the camera.
    bool handleScannedQRCodeTextFromPhoto(const std::optional<std::string>& text, bool fromPhoto);
    void selectAddFromPhotoAlbumAt(const std::shared_ptr<platform::View>& view);
    void selectPickPlaceMediaFromPhotoAlbum();
    void selectPickImageOverlayFromPhotoAlbum();
    // The album picker's answers: tag 0 placemarks, tag 1 an image overlay.
    void mediaPickerDidPickedMediasOfTag(int32_t tag,
                                         const std::vector<std::shared_ptr<KSMediaItem>>& medias);
    void mediaPickerDidCancel();
    void selectAddFromFile();
    // The documents the file entry offers: zip and gzip whatever they hold,
    // and files an importer takes.
    static bool acceptsDocumentForAddFromFile(const std::string& path);

    std::string className() const override { return "TRUserItemViewController"; }

private:
    struct LoadResult;

    // Rows of a list by item ID and tag ID (other entries by object), the
    // first row of each, so that a change of many entries does not walk the
    // whole list once per entry.
    class EntryRows {
    public:
        explicit EntryRows(const Entries& entries);
        std::optional<int64_t> find(const Entry& entry) const;

    private:
        using Key = std::pair<int, uint64_t>;
        static Key keyOf(const Entry& entry);
        std::map<Key, int64_t> rows_;
    };

    // This screen as one of the roles it hands to its views (held weakly).
    template <typename T> std::shared_ptr<T> browserSelfAs() {
        auto self = selfAs<TRUserItemViewController>();
        if (!self)
            return nullptr;
        return std::shared_ptr<T>(self, static_cast<T*>(self.get()));
    }

    // Reading the list (off the main thread) and applying it (main queue).
    void applyLoad(LoadResult result, RowAnimation animation, const Entries& scrollTo,
                   bool showedBusy);
    void updateTableAfterLoad(size_t oldCount, RowAnimation animation);
    void selectEntryRow(const Entry& entry, platform::IndexPath indexPath);
    void pickOneItem(const std::shared_ptr<TRItem>& item);
    void openCategory(const std::shared_ptr<TRItem>& category);
    std::shared_ptr<platform::TableViewCell> itemCellForRow(platform::TableView& tableView,
                                                            int64_t row);
    std::shared_ptr<platform::TableViewCell> tagCellForRow(platform::TableView& tableView,
                                                           int64_t row);
    std::shared_ptr<platform::TableViewCell> emptyCell(platform::TableView& tableView);
    bool isEntryEnabledForPick(const Entry& entry) const;
    bool isSecondScreenOverMainScreen() const;
    void addBrowseToolViews(KSContainerView& container);
    void addSelectingToolViews(KSContainerView& container);
    void addSelectionToolViews(KSContainerView& container);
    void setHeaderPathToChain(const Items& chain, bool animated);

    // ---- Item operations (steps) ----
    using FolderPickedBlock = std::function<void(TRUserItemViewController& self,
                                                 const std::shared_ptr<TRUserCategory>& folder)>;
    void showFolderPickerForItems(const Items& items, const std::string& footerKey,
                                  FolderPickedBlock picked);
    void moveItemsToPickedFolder(const Items& items, const std::shared_ptr<TRUserCategory>& folder);
    void moveItemsToPickedLayer(const Items& items, const std::shared_ptr<TRUserGISLayer>& layer);
    void copyItemsToPickedFolder(const Items& items, uint64_t folderID);
    void saveLinksToPickedFolder(const Items& items, uint64_t folderID);
    // Listed items bound to a deleted feature class show no class.
    void unbindListedItemsFromFeatureClassOfIDs(const platform::IndexSet& classIDs);
    void showOperationFailedAlert();

    TRUserItemWorkMode workMode_ = TRUserItemWorkModeBrowse;
    Entries items_;
    std::vector<std::shared_ptr<TRRecentItem>> recentStringItems_;
    std::optional<std::string> keywords_;
    std::optional<std::string> pickTips_;
    TRUserItemSortMode sortModeForFolder_ = 1;
    TRUserItemSortMode sortModeForTag_ = 3;
    TRUserItemSortMode sortModeForSearch_ = 3;
    bool showBuildInCategory_ = false;
    // Set when another tab or search text asks for a new list: the next
    // load shows that list from its top, not at the old list's offset.
    bool newListStartsAtTop_ = false;
    Items focusItemsWhenAppear_;
    std::shared_ptr<TRUserCategory> jumpToCategoryWhenAppear_;
    EnablePickItemBlock enablePickItemBlock_;
    DidPickItemBlock didPickItemBlock_;
    DidPickItemsBlock didPickItemsBlock_;

    std::shared_ptr<TRUserItemHeaderView> header_;
    std::shared_ptr<platform::LongPressGestureRecognizer> longPress_;
    // Raised by every load; a read that finishes after a newer load started
    // is dropped.
    uint64_t loadGeneration_ = 0;
    // The same, for the reading queue: a read a newer load has overtaken
    // before it began is not made.
    std::shared_ptr<std::atomic<uint64_t>> latestLoad_ = std::make_shared<std::atomic<uint64_t>>(0);
    // The delegate of the detail screen opened last (held weakly by it).
    std::shared_ptr<void> detailDelegate_;
    bool observingDownloads_ = false;
    platform::NotificationCenter::Token tagAddToken_ = 0;
    // Lets work queued on the main queue find out that the screen is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // ---- Add and create actions (state) ----
    // A new container item stored in the receiving folder and opened in its
    // detail screen; NO (after the alert) when the store refused it.
    bool addCreatedItemWithTitlePrefix(const std::shared_ptr<TRItem>& item,
                                       const std::string& prefixKey, bool editMapRule);
    void pushAlbumPickerOfTag(int32_t tag);
    void importAlbumMediasAsPlacemarks(const std::vector<std::shared_ptr<KSMediaItem>>& medias);
    void importAlbumMediaAsImageOverlay(const std::shared_ptr<KSMediaItem>& media);
    void importImageOverlayFile(const std::string& path, uint64_t categoryID,
                                const platform::Dictionary& options);
    // What listens to the album picker while it shows.
    std::shared_ptr<void> albumPickerKeepAlive_;
};
