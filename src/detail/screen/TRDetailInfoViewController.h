#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "detail/model/TRDetailCellID.h"
#include "detail/model/TRDetailInfoSection.h"
#include "detail/model/TRDetailLinkInfo.h"
#include "detail/model/TRDetailListItem.h"
#include "detail/properties/TRFilePropertyEditingSupportViewController.h"
#include "detail/properties/TRPropertyDetailViewController.h"
#include "detail/screen/TRDetailInfoViewControllerDelegate.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "platform/Value.h"
#include "ui/WebView.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRCustomPropertyRelationCell;
class KSMediaItem;
class TRDetailCellDelegates;
class TRSimpleCell;
class TRDetailContentEditingHooks;
class TRDetailConditionExpressionEditing;
class TRDocumentItem;
class TRDetailImageContent;
class TRDetailTitleView;
struct TRDetailDeleteOutcome;
class TRExpressionEditorView;
class TRFullScreenWebViewController;
class TRImagePickerDelegate;
class TRItem;
class TRMapTiledMap;
class TRPropertyItem;
class TRNoteView;
class TRPropertyRelationItem;
class TRRemindInfoCell;
class TRStyleDictionary;
class TRSwitchCell;
class TRTagContainerView;
class TRTextContentCellContentView;
class TRToolViewContainer;
class TRUserCategory;
class TRUserFeatureClass;

// The one screen that shows and edits any item: a grouped table of 18 fixed
// sections whose rows are chosen by the item's kind. Made only through the
// factories, which set the open mode and then the item; every store read of
// the set-up happens under one hold of the store's access lock. The sources
// are split by family: creation and set-up, sections, cell catalogue here;
// the information rows and their updates in detail/info/.
class TRDetailInfoViewController : public TRBasicTableViewController,
                                   public TRTiledMapDownloadManagerObserver,
                                   public TRDetailInfoViewControllerDelegate,
                                   public TRParentItemDetailInfoViewController,
                                   public TRFilePropertyEditingSupportViewController,
                                   public TRPropertyDetailViewControllerDelegate {
public:
    using ItemPtr = std::shared_ptr<TRItem>;
    using InformationList = std::vector<std::shared_ptr<TRDetailListItem>>;
    using Delegate = std::shared_ptr<TRDetailInfoViewControllerDelegate>;
    using RelationList = std::vector<std::shared_ptr<TRPropertyRelationItem>>;
    // The selected and key step indexes when there is none.
    static constexpr int64_t kNoSubItemIndex = INT64_MAX;

    // initWithDefaultNib: empty lists, the content views, the titles, and
    // the default data-change observers.
    TRDetailInfoViewController();
    ~TRDetailInfoViewController() override;

    // ---- Factories (all forward to the last one) ----
    static std::shared_ptr<TRDetailInfoViewController>
    controllerWithItemOpenModeDelegate(const ItemPtr& item, int32_t openMode,
                                       const Delegate& delegate);
    // The cell argument is ignored.
    static std::shared_ptr<TRDetailInfoViewController>
    controllerWithItemOpenModeSelectToEditCellDelegate(const ItemPtr& item, int32_t openMode,
                                                       int64_t cellID, const Delegate& delegate);
    static std::shared_ptr<TRDetailInfoViewController>
    controllerWithItemScrollToSubitemsOpenModeDelegate(const ItemPtr& item, bool scrollToSubitems,
                                                       int32_t openMode, const Delegate& delegate);
    static std::shared_ptr<TRDetailInfoViewController>
    controllerWithItemAndSelectedSubitemOpenModeDelegate(const ItemPtr& item,
                                                         const ItemPtr& subitem, int32_t openMode,
                                                         const Delegate& delegate);
    static std::shared_ptr<TRDetailInfoViewController>
    controllerWithItemParentItemOpenModeDelegate(const ItemPtr& item, const ItemPtr& parentItem,
                                                 int32_t openMode, const Delegate& delegate);
    static std::shared_ptr<TRDetailInfoViewController>
    controllerWithItemParentItemScrollToSubitemsAndSelectedSubitemOpenModeDelegate(
        const ItemPtr& item, const ItemPtr& parentItem, bool scrollToSubitems,
        const ItemPtr& subitem, int32_t openMode, const Delegate& delegate);

    // ---- State ----
    const ItemPtr& item() const { return item_; }
    const ItemPtr& parentItem() const { return parentItem_; }
    // Not retained.
    Delegate delegate() const { return delegate_.lock(); }
    void setDelegate(const Delegate& delegate) { delegate_ = delegate; }
    int32_t openMode() const { return openMode_; }
    InformationList& informations() { return informations_; }
    const InformationList& informations() const { return informations_; }
    const std::vector<int64_t>& parameters() const { return parameters_; }
    const std::vector<int64_t>& operations() const { return operations_; }
    const std::vector<int64_t>& relationCellIDs() const { return relationCellIDs_; }
    const std::optional<std::vector<ItemPtr>>& subitems() const { return subitems_; }
    const std::vector<std::shared_ptr<TRDetailLinkInfo>>& linkInfos() const { return linkInfos_; }
    // None for an unstored item.
    const std::optional<RelationList>& customProperties() const { return customProperties_; }
    // Pending files of a feature class's file and image properties, by the
    // identity of the property relation.
    const std::map<const TRPropertyRelationItem*, std::shared_ptr<TRDocumentItem>>&
    featureClassPropertyDocumentItems() const {
        return featureClassPropertyDocumentItems_;
    }
    const std::shared_ptr<TRUserFeatureClass>& associatedFeatureClass() const {
        return associatedFeatureClass_;
    }
    const std::optional<platform::IndexSet>& referByItemOfIDs() const { return referByItemOfIDs_; }
    const std::optional<std::map<uint32_t, uint64_t>>& featureClassLinkTypeWithCountInfos() const {
        return featureClassLinkTypeWithCountInfos_;
    }
    const std::optional<std::string>& itemGUID() const { return itemGUID_; }
    int64_t selectedSubItemIndex() const { return selectedSubItemIndex_; }
    int64_t keySubItemIndex() const { return keySubItemIndex_; }
    bool scrollToSelectedItemWhenAppear() const { return scrollToSelectedItemWhenAppear_; }
    bool scrollToSubitemsWhenAppear() const { return scrollToSubitemsWhenAppear_; }
    void setScrollToSubitemsWhenAppear(bool flag) { scrollToSubitemsWhenAppear_ = flag; }
    bool needsEditMapRuleWhenAppear() const { return needsEditMapRuleWhenAppear_; }
    bool isFixedSubitem() const { return isFixedSubitem_; }
    bool isBuildInData() const { return isBuildInData_; }
    bool needReloadData() const { return needReloadData_; }
    bool dismissWhenEndEditing() const { return dismissWhenEndEditing_; }
    bool needToApplyFeatureClassWhileDone() const { return needToApplyFeatureClassWhileDone_; }
    const ItemPtr& jumpToItemAfterDismiss() const { return jumpToItemAfterDismiss_; }
    double iconRotate() const { return iconRotate_; }
    uint64_t lastIconID() const { return lastIconID_; }
    // The row the pending map-rule edit opened on appearance (72, 75 or 76),
    // 0 when none; the editors themselves come with the row dispatch.
    int64_t lastEditMapRuleCellID() const { return lastEditMapRuleCellID_; }

    // ---- Content views of the fixed sections ----
    const std::shared_ptr<TRDetailTitleView>& titleView() const { return titleView_; }
    const std::shared_ptr<TRDetailImageContent>& imageContentView() const {
        return imageContentView_;
    }
    const std::shared_ptr<TRNoteView>& noteView() const { return noteView_; }
    const std::shared_ptr<TRTextContentCellContentView>& textContentView() const {
        return textContentView_;
    }
    const std::shared_ptr<TRExpressionEditorView>& expressionEditView() const {
        return expressionEditView_;
    }
    const std::shared_ptr<TRTagContainerView>& tagContainerView() const {
        return tagContainerView_;
    }

    // ---- Creation, open modes and set-up ----
    // No effect when the mode does not change; 2, 4 and 5 start editing.
    void setOpenMode(int32_t openMode);
    void setItem(const ItemPtr& item);
    void setItemWithParentItemAndSelectedSubitem(const ItemPtr& item, const ItemPtr& parentItem,
                                                 const ItemPtr& subitem);
    void setItemParentRefreshUI(const ItemPtr& parent, bool refresh);
    void setItemIcon();
    void setItemNotesForEditingRefreshUI(const std::optional<std::string>& notes, bool editing,
                                         bool refresh);
    void setExpressionTextRefreshUI(const std::optional<std::string>& text, bool refresh);
    void setSelectedIndexAndKeyIndexForItemSubitem(const ItemPtr& item, const ItemPtr& subitem);
    void setItemParametersWithItemRefreshUI(const ItemPtr& item, bool refresh);
    void setItemOperationsWithItemRefreshUI(const ItemPtr& item, bool refresh);
    // The custom-property rows as stored, read under the store's lock when
    // asked; the table reloads section 10 when asked.
    void reloadCustomPropertiesNeedLockNeedUpdateUI(bool needLock, bool needUpdateUI);
    void setNeedsEditMapRuleWhenAppear() { needsEditMapRuleWhenAppear_ = true; }
    std::shared_ptr<TRUserCategory> preferCategoryForSave() override;
    void scrollToSelectedSubItemRowAnimated(bool animated);
    void updateUITableRowHeights();
    void popViewControllerAnimatedJumpToItemAfterDismiss(bool animated, const ItemPtr& item);
    void popViewControllerAnimated(bool animated) override;
    void popToAppRootViewControllerAnimated(bool animated);
    std::shared_ptr<platform::ViewController> mainViewController() const;
    bool isShowing() const;
    bool hasNotes() const;
    bool hasTag() const;
    bool hasParent() const { return parentItem_ != nullptr; }
    bool hasImage() const;
    bool hasIcon() const;
    void updateItemInfo() {}

    // ---- Custom-property values, attached files, media and tile cache ----
    // Runs the change of the list, then updates section 10 row by row by
    // comparing it with a copy taken before (id, name and value type).
    void changeDataAndUpdateCustomPropertiesCell(const std::function<void()>& change);
    void showDocumentPickerViewControllerAnimated(
        const std::shared_ptr<platform::ViewController>& picker, bool animated) override;
    // A file or photo for the property's row: a feature class keeps a
    // temporary copy until Done, a stored item stores it at once.
    void updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        const std::shared_ptr<TRPropertyRelationItem>& property, uint64_t itemID,
        const std::string& path, bool deleteSource, FilePropertyCompletion completion) override;
    void updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
        platform::IndexPath indexPath, const std::shared_ptr<TRDocumentItem>& document,
        KSQuitFlag* quit, FilePropertyCompletion completion);
    // Feature classes: the document kept for the relation, the previous
    // one deleted from disk (nil only drops it).
    void replaceFeatureClassPropertyRelationWithDocumentItem(
        const std::shared_ptr<TRPropertyRelationItem>& relation,
        const std::shared_ptr<TRDocumentItem>& document);
    void clearFeatureClassPropertyDocumentItems() { deleteFeatureClassPropertyDocuments(); }
    // The file becomes the item's media, only while the photo view is in
    // its adding state; the completion runs in every case.
    void updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
        const std::string& path, bool fileIsTemp, const KSProgressBlock& progress,
        KSQuitFlag* quit, std::function<void()> completion);
    void clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(
        const std::shared_ptr<TRMapTiledMap>& map, bool alert, bool doneAlert, bool notification);

    // ---- Custom-property relation edits ----
    static constexpr size_t kNoPropertyIndex = SIZE_MAX;
    // A feature class's own definition object, any other item's by id.
    size_t indexInCustomPropertiesForProperty(const std::shared_ptr<TRPropertyItem>& property) const;
    void handleDidEditProperty(const std::shared_ptr<TRPropertyItem>& property);
    void handleDidAddProperty(const std::shared_ptr<TRPropertyItem>& property);
    void handleDidDeleteProperty(const std::shared_ptr<TRPropertyItem>& property);
    // The relation's value changed in memory: stored, or for a feature
    // class kept for Done. A refused write puts the stored value back.
    void saveValueOfCustomPropertyRelationAtIndexPath(
        const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath);
    void handlePresentMediaForMediaPropertyRelation(
        const std::shared_ptr<TRPropertyRelationItem>& relation);
    void handleDidSelectFilePropertyRelationAtIndexPath(
        const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath);

    // ---- Custom-property rows: taps, accessory menu, name button ----
    // The accessory of a row of section 10: Edit, Reset to the class's
    // value, Clear, as they apply; one entry runs at once.
    void cellDidTapAccessory(TRSimpleCell& cell);
    void customPropertyRelationCellDidTapName(TRCustomPropertyRelationCell& cell);
    void vcDidEditPropertyNewProperty(TRPropertyDetailViewController& vc,
                                      const std::shared_ptr<TRPropertyItem>& property,
                                      const std::shared_ptr<TRPropertyItem>& newProperty) override;
    void vcDidAddProperty(TRPropertyDetailViewController& vc,
                          const std::shared_ptr<TRPropertyItem>& property) override;
    void vcDidDeleteProperty(TRPropertyDetailViewController& vc,
                             const std::shared_ptr<TRPropertyItem>& property) override;
    // Whether the row's value differs from the associated class's value of
    // the same property (what a reset would change).
    bool customPropertyRelationDiffersFromClassDefault(const TRPropertyRelationItem& relation) const;
    void resetCustomPropertyRelationToDefaultAtIndexPath(
        const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath);
    void clearCustomPropertyRelationAtIndexPath(
        const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath);

    // ---- Cell catalogue ----
    std::optional<std::string> titleStringForCellID(int64_t cellID) const;
    bool supportValueCopyForCellID(int64_t cellID) const;
    // Information rows carry no icon.
    std::optional<std::string> iconNameForCellIDHighlight(int64_t cellID, bool highlight) const;

    // ---- Information rows (section 5) and their updates ----
    // Defined with the rows per item kind in detail/info/.
    void setItemInformationsAndRefreshUI(bool refresh);
    bool addInformationCellWithTextValueCopyValueEditable(int64_t cellID,
                                                          const std::optional<std::string>& text,
                                                          const std::optional<std::string>& copy,
                                                          bool editable);
    bool addInformationCellWithTextValueEditable(int64_t cellID,
                                                 const std::optional<std::string>& text,
                                                 bool editable);
    bool addInformationCellWithIntValueEditable(int64_t cellID, int32_t value, bool editable);
    bool addInformationCellWithColorValueEditable(int64_t cellID, KSColor color, bool editable);
    bool addInformationCellWithPropertyIDEditableFormat(int64_t cellID, uint64_t propertyID,
                                                        bool editable, int32_t format);
    // INT64_MAX when no row has the id.
    int64_t firstCellRowIndexForInformationWithCellID(int64_t cellID) const;
    void updateInformationCellWithTextValueCopyValueRefreshUI(
        int64_t cellID, const std::optional<std::string>& text,
        const std::optional<std::string>& copy, bool refresh);
    void updateInformationCellWithTextValueRefreshUI(int64_t cellID,
                                                     const std::optional<std::string>& text,
                                                     bool refresh);
    void updateInformationCellWithIntValueRefreshUI(int64_t cellID, int32_t value, bool refresh);
    void updateInformationCellWithColorValueRefreshUI(int64_t cellID, KSColor color, bool refresh);
    void insertInformationCellsAfterCellOfID(const InformationList& rows, int64_t cellID);
    void removeInformationCellOfIDs(const std::vector<int64_t>& cellIDs);
    void updateItemCoordinateRefreshUI(const TRCoordinate3D& coordinate, bool refresh);
    void updateAssistCoordinateCellWithCoordinateRefreshUI(const TRCoordinate2D& coordinate,
                                                           bool refresh);
    void updateRegionAndRadiusInforCellsForRegionRefreshUI(const TRCoordinateRegion& region,
                                                           bool refresh);
    void handleUserLocationChanges();
    void handleTimeZoneChangesTo(int32_t offset);
    void handleStaticChangesForItem(const ItemPtr& item);
    void handleArrivalNotificationChangesOfItem(const ItemPtr& item);

    // ---- Sections ----
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    double tableViewHeightForFooterInSection(platform::TableView& tableView,
                                             int64_t section) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;

    // ---- Table cells and section header buttons ----
    // The notes and text-overlay sections get a text button in their header.
    std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                    int64_t section) override;
    // The notes as a web page, with the item's feature script in front.
    void handleClickPreviewHTML();
    // The raw expression of a text overlay, in a panel.
    void handleClickTextContentExpression();
    // The content heights last measured by the notes and expression cells.
    double lastNoteViewHeight() const { return lastNoteViewHeight_; }
    double lastExpressionEditViewHeight() const { return lastExpressionEditViewHeight_; }

    // ---- Screen ----
    bool disableLoadFromDefaultNib() const override { return true; }
    bool needLayoutWithKeyboard() const override { return true; }
    std::optional<std::string> titleForKeyOperationButton() const override { return std::nullopt; }
    std::string titleForHeader() const override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void setEditingAnimated(bool editing, bool animated) override;
    std::string className() const override { return "TRDetailInfoViewController"; }

    // ---- Change notifications posted and followed ----
    // Every edit of the screen ends in one of these posts, so the map and the
    // other open screens follow it.
    void handleDidEditItem() { handleDidEditItemAndNotifyMapIfNecessary(true); }
    void handleDidEditItemAndNotifyMapIfNecessary(bool notifyMap);
    void handleDidEditItemAndNotifyMapWithOperation(uint32_t operation);
    // Before a change of a shape drawn in the shared render layer.
    void handleWillEditRenderShareItem();
    void handleDidReplaceWithItem(const ItemPtr& oldItem, const ItemPtr& newItem);
    void handleDidSelectItem(const ItemPtr& item);
    // The on-map operation an edit of the item asks of the map.
    uint32_t onMapOperationForEditNotifyingMap(bool notifyMap) const;
    uint32_t implementedDataNotificationHandlers() const override;
    void startObserveDefaultNotifications() override;
    void stopObserveDefaultNotifications() override;
    void handleDidEditItemNotification(const platform::Notification& n) override;
    void handleDidDeleteItemNotification(const platform::Notification& n) override;
    void handleDidEditIconsNotification(const platform::Notification& n) override;
    void handleDidDeleteIconsNotification(const platform::Notification& n) override;
    void handleUnitDidChangeNotification(const platform::Notification& n);
    void handleCoordinateDataChangeNotification(const platform::Notification& n);
    void handleDistanceArrivalChangeNotification(const platform::Notification& n);

    // ---- Footer tool bar and item operations ----
    // The footer's buttons follow the item and the editing state: whoever
    // changes either calls the base reloadAllToolViews(), which rebuilds them
    // here.
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    // After the delete confirmation.
    void handleClickDeleteButton();
    void handleClickSelectOnMapButton();

    // ---- Row selection and edit dispatch ----
    // A tap on a row: an editor, another screen, a small menu of actions, or
    // nothing, by section and row.
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    // The row whose picker is open, read when the picker reports back.
    const std::optional<platform::IndexPath>& currentEditingIndexPath() const {
        return currentEditingIndexPath_;
    }
    void setCurrentEditingIndexPath(std::optional<platform::IndexPath> indexPath) {
        currentEditingIndexPath_ = indexPath;
    }
    // ---- Style values of a feature class or rule ----
    // The class's base style or the rule's style values; none for other
    // items. Changes stay in memory and raise the re-apply flag.
    TRStyleDictionary* editedStyleValues();
    // The style section's rows: the empty row, the style rows, the add row.
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForStyleSectionAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath);
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowOfStyleValuesAtIndexPath(platform::TableView& tableView,
                                                const TRStyleDictionary& styleValues,
                                                platform::IndexPath indexPath);
    // Pushes the editor of the row's style.
    void tableViewDidSelectRowOfStyleValuesAtIndexPath(platform::TableView& tableView,
                                                       const TRStyleDictionary& styleValues,
                                                       platform::IndexPath indexPath);
    // A none value removes the style.
    void updateFeatureStyleOfIDWithValueAtIndexPath(uint32_t styleID,
                                                    const std::optional<platform::Value>& value,
                                                    platform::IndexPath indexPath);
    // The style-ID picker's choice: the style's editor is pushed above the
    // picker; its value is added (or changes the present one) and the
    // screen comes back on top. Id 0 and styles without an editor do nothing.
    void featureStyleIDPickerDidPickFeatureStyleOfID(
        const std::shared_ptr<platform::ViewController>& picker, uint32_t styleID);
    std::optional<platform::Value> startValueOfNewFeatureStyleOfID(uint32_t styleID) const;

    // ---- Row deletion, insertion and reordering ----
    // Edit mode only: delete controls, the add rows of sections 7, 9 and 10
    // and reorder handles in sections 8, 9 and 10. A feature class changes
    // in memory until Done; any other item is written at once, and the
    // screen's lists change only after the store committed.
    void tableViewCommitEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                      platform::TableViewCellEditingStyle style,
                                                      platform::IndexPath indexPath) override;
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    void tableViewMoveRowAtIndexPathToIndexPath(platform::TableView& tableView,
                                                platform::IndexPath from,
                                                platform::IndexPath to) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;

    // ---- Edit mode, key and back operations ----
    // Save (an unstored item), Edit or Done: buttons 18, 24 and 28.
    void onClickKeyOperation() override;
    // Back, Close or Discard: buttons 70, 72 and 27.
    void onClickBackOperation() override;
    // Toggles the edit mode: entering it stores an unstored item first,
    // leaving it closes a screen made for a new item.
    void clickRight_core();
    // A feature class (or rule) changed in memory: written and re-applied
    // to its items at Done.
    void setNeedToApplyFeatureClassWhileDone(bool flag);
    // Writes the edited class in one cancellable transaction; on a rollback
    // the fields and rules added while editing get id 0 back, so a later
    // Done adds them again. Main thread only: it reads the screen's class
    // and picked files (the apply at Done takes them on the main thread and
    // hands its worker a copy).
    bool updateFeatureClassWithChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        platform::IndexSet* changedItemIDs, platform::IndexSet* changedAndShownItemIDs,
        const KSProgressBlock& progress, KSQuitFlag* quit, KSError* error);
    // A rule screen this class screen opened changed its rule.
    void detailVCDidEditSubitem(TRDetailInfoViewController& detail,
                                const ItemPtr& subitem) override;

    // ---- Rule condition expression row ----
    // What the condition's editor reports (through a delegate object the
    // screen keeps, as the editor keeps its delegate weakly). Edits reach a
    // rule only: it changes in memory and the re-apply flag goes up.
    void expressionViewDidBeginEdit(TRExpressionEditorView& view);
    void expressionViewDidEditText(TRExpressionEditorView& view);
    void expressionViewDidEndEdit(TRExpressionEditorView& view);
    // Lists of the class's properties and of the functions, whose choice is
    // inserted at the cursor.
    void expressionViewDidChoosePickProperty(TRExpressionEditorView& view);
    void expressionViewDidChoosePickFunction(TRExpressionEditorView& view);
    // The inserted text of each offered function with the key of its
    // explanation.
    static const std::vector<std::pair<std::string, std::string>>& conditionExpressionFunctions();

    // ---- Switch rows and arrival reminder ----
    // What the switch rows and the reminder cell report (through the cell
    // delegate object the screen keeps): each changes the item, writes the
    // store and tells the map; a refused write puts item and switch back.
    void switchCellDidChange(TRSwitchCell& cell);
    void cellDidChangeSwitchOfRepeat(TRRemindInfoCell& cell);
    void cellDidChangeRangeOfRemind(TRRemindInfoCell& cell);
    // The range last set with the slider, restored when the reminder is
    // switched on again; outside 50..5000 until the slider moved.
    int64_t tmpLastValidRemindRange() const { return tmpLastValidRemindRange_; }
    void setTmpLastValidRemindRange(int64_t range) { tmpLastValidRemindRange_ = range; }

    // ---- Sub-detail screens and the notes page ----
    // A sub-detail screen's reports go on to this screen's own delegate.
    void detailVCDidSelectItem(const Detail& detail, const std::shared_ptr<TRItem>& item) override;
    bool respondsToJumpToFolderOfItem() const override;
    void detailVCJumpToFolderOfItem(const Detail& detail,
                                    const std::shared_ptr<TRItem>& item) override;
    // The notes page loads only what a page from an imported file may: never
    // the program's own store-changing links, local files only beside the
    // page or in the bundle, tapped web links outside the program.
    bool notePreviewShouldStartLoadWithRequest(TRFullScreenWebViewController& page,
                                               platform::WebNavigationType navigationType,
                                               const net::URLRequest& request);

    // ---- Download progress of a downloaded map (rows 80, 87, 88, 89) ----
    void tiledMapDownloadManagerTiledMapDidChangeProgress(TRTiledMapDownloadManager& manager,
                                                          const MapRef& map) override;
    void tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(TRTiledMapDownloadManager& manager,
                                                               const MapRef& map) override;
    void tiledMapDownloadManagerTiledMapDidChangeStatus(TRTiledMapDownloadManager& manager,
                                                        const MapRef& map) override;

protected:
    // ---- Footer tool bar and item operations ----
    bool isSecondChildOfMainScreen() const;
    void adjustBackToolView(TRToolViewContainer& tools);
    void addViewingToolViews(TRToolViewContainer& tools);
    void addEditingToolViews(TRToolViewContainer& tools);
    void confirmDeleteItem();
    void finishDeleteOfItem(const ItemPtr& item, const TRDetailDeleteOutcome& outcome);
    void shareItemFromToolView(TRToolView& toolView);
    void turnOnShowOnMapRow();
    void showMoreMenuFromToolView(TRToolView& toolView);

    // The content views take the screen's editing state.
    void applyEditingToContentViews(bool animated);
    void readStoredItemContent(const ItemPtr& item);
    void readLinksOfItem(const ItemPtr& item);
    void adoptFeatureClassOfItem(const ItemPtr& item);
    void setTitleViewForItem(const ItemPtr& item);
    void resetUnstoredItemContent(const ItemPtr& item, bool parentGiven);
    void deleteFeatureClassPropertyDocuments();
    void finishMediaUpdate(const std::string& path, bool written,
                           const std::shared_ptr<KSMediaItem>& media, const KSError& error);
    void dispatchEditMapRuleOnAppear();

    // ---- Change notifications followed ----
    // Puts the re-read (or key) items in place of the listed sub-items.
    void replaceEditedSubitems(const platform::IndexSet& itemIDs, const ItemPtr& keyItem);
    // Whether an icon post concerns the screen's item at all.
    bool followsIconNotification(const platform::Notification& n) const;
    void reloadSectionsForIconChanges(const std::vector<int64_t>& sections,
                                      platform::TableViewRowAnimation animation);

    // ---- Table cells and section header buttons ----
    double lastNoteViewHeight_ = 0;
    double lastExpressionEditViewHeight_ = 0;
    // Made with the first cell: the switch, reminder, property-name and web
    // page delegate of what the cells open.
    std::shared_ptr<TRDetailCellDelegates> cellDelegates_;

    // ---- Edit mode, key and back operations ----
    void askToSaveRecordingTrack();
    void applyFeatureClassAtDone();
    void finishApplyFeatureClassAtDone(bool committed, bool cancelled,
                                       platform::IndexSet changedItemIDs,
                                       const platform::IndexSet& changedAndShownItemIDs);
    void enterEditModeStoringItem();
    void showTextOverlayContentForEditing(bool editing);
    void reloadSectionsForEditModeChange();
    void confirmDiscardOfFeatureClassChanges();

    ItemPtr item_;
    ItemPtr parentItem_;
    std::weak_ptr<TRDetailInfoViewControllerDelegate> delegate_;
    int32_t openMode_ = 0;
    InformationList informations_;
    std::vector<int64_t> parameters_;
    std::vector<int64_t> operations_;
    std::vector<int64_t> relationCellIDs_;
    std::optional<std::vector<ItemPtr>> subitems_;
    std::vector<std::shared_ptr<TRDetailLinkInfo>> linkInfos_;
    std::optional<RelationList> customProperties_;
    std::map<const TRPropertyRelationItem*, std::shared_ptr<TRDocumentItem>>
        featureClassPropertyDocumentItems_;
    std::shared_ptr<TRUserFeatureClass> associatedFeatureClass_;
    std::optional<platform::IndexSet> referByItemOfIDs_;
    std::optional<std::map<uint32_t, uint64_t>> featureClassLinkTypeWithCountInfos_;
    std::optional<std::string> itemGUID_;
    int64_t selectedSubItemIndex_ = kNoSubItemIndex;
    int64_t keySubItemIndex_ = kNoSubItemIndex;
    bool scrollToSelectedItemWhenAppear_ = false;
    bool scrollToSubitemsWhenAppear_ = false;
    bool needsEditMapRuleWhenAppear_ = false;
    bool isFixedSubitem_ = false;
    bool isBuildInData_ = false;
    bool needReloadData_ = false;
    bool dismissWhenEndEditing_ = false;
    bool needToApplyFeatureClassWhileDone_ = false;
    ItemPtr jumpToItemAfterDismiss_;
    double iconRotate_ = 0;
    uint64_t lastIconID_ = 0;
    int64_t lastEditMapRuleCellID_ = 0;
    // Registered with the download manager (made only when needed, since it
    // starts watching the network).
    bool observingDownloads_ = false;
    int64_t tmpLastValidRemindRange_ = 0;
    // Bumped by every set-up, so a late icon of an earlier item is dropped.
    uint64_t iconGeneration_ = 0;

    std::shared_ptr<TRDetailTitleView> titleView_;
    std::shared_ptr<TRDetailImageContent> imageContentView_;
    std::shared_ptr<TRNoteView> noteView_;
    std::shared_ptr<TRTextContentCellContentView> textContentView_;
    std::shared_ptr<TRExpressionEditorView> expressionEditView_;
    std::shared_ptr<TRTagContainerView> tagContainerView_;

    // ---- Row selection and edit dispatch ----
    void didSelectInformationRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath);
    void didSelectStyleRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath);
    void showTransitAgencyActionsOfRowAtIndexPath(platform::TableView& tableView,
                                                  const TRDetailListItem& row,
                                                  platform::IndexPath indexPath);
    void showCopyMenuOfRowAtIndexPath(platform::TableView& tableView, const TRDetailListItem& row,
                                      platform::IndexPath indexPath);
    void openEditorOfInformationRowAtIndexPath(platform::TableView& tableView,
                                               const TRDetailListItem& row,
                                               platform::IndexPath indexPath);
    void applyPickedFeatureStyleOfID(uint32_t styleID, const std::optional<platform::Value>& value,
                                     bool present, platform::IndexPath indexPath);
    // Hooks of the row editors not built yet (one file, each logs once).
    void editCoordinateRowAtIndexPath(const TRDetailListItem& row, platform::IndexPath indexPath);
    void editTimeOrRegionRowAtIndexPath(const TRDetailListItem& row,
                                        platform::IndexPath indexPath);
    void editTiledMapOrOrderRowAtIndexPath(const TRDetailListItem& row,
                                           platform::IndexPath indexPath);
    void didSelectCustomPropertyRowAtIndexPath(platform::TableView& tableView,
                                               platform::IndexPath indexPath);
    void editValueOfCustomPropertyRelationAtIndexPath(
        const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath);
    void actOnValueOfCustomPropertyRelationAtIndexPath(
        const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath);
    void showPhotoSourcesOfCustomPropertyRelationAtIndexPath(
        const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath);
    void pushDocumentPickerOfCustomPropertyWithTag(int64_t tag, bool imagesOnly);
    void pushAlbumPickerOfCustomProperty();
    void finishDocumentPickOfCustomProperty(int64_t tag,
                                            const std::shared_ptr<TRDocumentItem>& document);
    void finishAlbumPickOfCustomProperty(const std::vector<std::shared_ptr<KSMediaItem>>& medias);
    // The row's cell, or the table when the cell is not on screen.
    std::shared_ptr<platform::View> anchorOfRowAtIndexPath(platform::IndexPath indexPath);
    void didSelectStructureRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath);
    void showDataTableRecordsOfItem();
    // The title, notes, text-overlay and tag views report their edits to
    // one object the screen keeps.
    void installContentEditingHooks();
    std::optional<platform::IndexPath> currentEditingIndexPath_;
    std::shared_ptr<TRDetailContentEditingHooks> contentEditingHooks_;
    friend class TRDetailContentEditingHooks;
    // ---- Row deletion, insertion and reordering ----
    platform::TableViewCellEditingStyle editingStyleOfCustomPropertyRow(int64_t row,
                                                                        bool isFeatureClass) const;
    void moveCustomPropertyRow(platform::TableView& tableView, size_t from, size_t to);
    void moveSubItemRow(platform::TableView& tableView, size_t from, size_t to);
    void moveFieldRow(platform::TableView& tableView, size_t from, size_t to);
    void insertRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    void pushStyleIDPickerForNewStyleValue();
    void showValueTypePanelForNewClassProperty();
    void pushPropertyInputForNewPropertyValue();
    void addRuleAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    void deleteRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    void deleteImageOfItem(platform::TableView& tableView);
    void deleteStyleValueAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    void deleteRuleAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    void deleteCustomPropertyAtIndexPath(platform::TableView& tableView,
                                         platform::IndexPath indexPath);
    // False, with the rows reloaded and the error shown, when the store refused.
    bool removeCustomPropertyValueFromStore(platform::TableView& tableView,
                                            const std::shared_ptr<TRPropertyItem>& property);
    void unbindFeatureClass(platform::TableView& tableView);
    void deleteLinkAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    // ---- Rule condition expression row ----
    void installConditionExpressionEditing();
    std::shared_ptr<TRDetailConditionExpressionEditing> conditionExpressionEditing_;
    // ---- Structure rows: fields, rules, class, relations, folder, GUID, links ----
    void selectFieldRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    void selectRuleRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    void selectFeatureClassRow(platform::TableView& tableView);
    void associateWithPickedFeatureClass(const ItemPtr& picked);
    void selectClassRelationRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath);
    void clearLinksOfTypeAtIndexPath(uint32_t linkType, platform::IndexPath indexPath);
    void selectParentRow(platform::TableView& tableView);
    void selectLinkRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
    bool acceptEditedGUID(const std::string& guid, std::optional<std::string>* message);
    // ---- Photo and media import (section 1) ----
public:
    void imageViewDidClickAdd();
    void imageViewDidTapImage();
    // What the camera, album and document pickers report.
    void cameraDidFinishPickingMediaWithInfo(platform::ViewController& picker,
                                             const platform::Dictionary& info);
    void cameraDidCancel(platform::ViewController& picker);
    void albumDidPickMediasWithTag(int64_t tag,
                                   const std::vector<std::shared_ptr<KSMediaItem>>& medias);
    void documentDidPickWithTag(int64_t tag, const std::shared_ptr<TRDocumentItem>& document);
    // The item's icon becomes a thumbnail of its media when it wants one.
    void tryAutoUpdateMediaIconOfItem();

protected:
    void pushAlbumPickerOfItemMedia();
    void pushDocumentPickerOfItemMedia();
    void saveCameraPhotoWithInfo(const platform::Dictionary& info, const TRLocationCoordinate& at,
                                 float altitude, double heading);
    void finishAlbumCopyWithTag(int64_t tag, const std::optional<std::string>& copied,
                                const std::string& placeholder, const KSError& error);
    std::shared_ptr<TRImagePickerDelegate> cameraForwarder_;
};
