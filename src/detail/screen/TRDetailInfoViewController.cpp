/*
 * Builds the detail screen of an item, switches it between showing and editing, and settles what
 * happens when it appears, leaves or pops. The factories set the mode, delegate and scroll wish
 * before they hand over the item. Editing may be switched on before there is a table, so
 * setOpenMode() updates the content views at once and viewDidLoad() catches up on the table and a
 * pending reload. Wishes such as scrolling or jumping to another item are kept in members until
 * the matching appear or disappear call uses them up. The content views also answer questions such
 * as hasNotes() and hasTag().
 */
#include "detail/screen/TRDetailInfoViewController.h"

#include "browser/tags/TRTagContainerView.h"
#include "detail/editors/TRExpressionEditorView.h"
#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/media/KSMediaItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "platform/Bundle.h"
#include "store/config/TRConfigurationsDAO.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/View.h"

namespace {

std::string detailScreenLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The photo view is framed 320 x 100 with insets of 10.
constexpr platform::Rect kDetailImageContentFrame{0, 0, 320, 100};

} // namespace

// Creates the content views up front rather than in viewDidLoad(), because setOpenMode() and the
// has... queries use them without a null check and may run before the view is loaded.
TRDetailInfoViewController::TRDetailInfoViewController() {
    // Reserving only sets room aside; the lists are still empty after construction.
    informations_.reserve(10);
    parameters_.reserve(5);
    operations_.reserve(5);
    relationCellIDs_.reserve(5);
    linkInfos_.reserve(5);
    tagContainerView_ = std::make_shared<TRTagContainerView>(nullptr);
    titleView_ = TRDetailTitleView::instanceWithInputAccessoryViewDelegate(nullptr, nullptr);
    noteView_ = std::make_shared<TRNoteView>(platform::Rect{0, 0, 320, 44});
    expressionEditView_ = TRExpressionEditorView::viewWithFrame(platform::Rect{0, 0, 320, 88});
    textContentView_ =
        std::make_shared<TRTextContentCellContentView>(platform::Rect{0, 0, 320, 44});
    imageContentView_ = TRDetailMakeImageContent(
        kDetailImageContentFrame, detailScreenLocalized("Detail_Operation_AddImage"));
    // The screen owns the photo view, so the view never outlives it.
    imageContentView_->setActions([this] { imageViewDidClickAdd(); },
                                  [this] { imageViewDidTapImage(); });
    // The lambda asks for sharedScreen() when a player is to be presented, not now: while the
    // constructor runs, no shared pointer owns this object yet.
    imageContentView_->setPlayerPresenter(
        [this]() -> std::shared_ptr<platform::ViewController> { return sharedScreen(); });
    installContentEditingHooks();
    // titleForHeader() answers this title as long as the table is missing or not editing.
    setTitle(detailScreenLocalized("Detail_Nav_Title"));
    setShortTitle(detailScreenLocalized("Detail_Nav_Title_Short"));
    startObserveDefaultNotifications();
}

TRDetailInfoViewController::~TRDetailInfoViewController() {
    // The call is static, so it clears the preview caches for the whole class and not just for
    // this item. viewDidDisappear() does the same when the screen leaves its parent; this one
    // covers a screen that is released without that.
    TRUserImage::removeAllMediaPropertyPreviewCaches();
    stopObserveDefaultNotifications();
    // The manager was given a plain pointer to this screen, so it has to be taken back before the
    // object is gone. The manager itself may already be null, hence the check.
    if (observingDownloads_) {
        if (auto downloads = TRTiledMapDownloadManager::sharedManager())
            downloads->removeDownloadObserver(this);
    }
    deleteFeatureClassPropertyDocuments();
}

// ---- Factories ----

std::shared_ptr<TRDetailInfoViewController>
TRDetailInfoViewController::controllerWithItemOpenModeDelegate(const ItemPtr& item,
                                                               int32_t openMode,
                                                               const Delegate& delegate) {
    return controllerWithItemParentItemScrollToSubitemsAndSelectedSubitemOpenModeDelegate(
        item, nullptr, false, nullptr, openMode, delegate);
}

std::shared_ptr<TRDetailInfoViewController>
TRDetailInfoViewController::controllerWithItemOpenModeSelectToEditCellDelegate(
    const ItemPtr& item, int32_t openMode, int64_t cellID, const Delegate& delegate) {
    (void)cellID;
    return controllerWithItemOpenModeDelegate(item, openMode, delegate);
}

std::shared_ptr<TRDetailInfoViewController>
TRDetailInfoViewController::controllerWithItemScrollToSubitemsOpenModeDelegate(
    const ItemPtr& item, bool scrollToSubitems, int32_t openMode, const Delegate& delegate) {
    return controllerWithItemParentItemScrollToSubitemsAndSelectedSubitemOpenModeDelegate(
        item, nullptr, scrollToSubitems, nullptr, openMode, delegate);
}

std::shared_ptr<TRDetailInfoViewController>
TRDetailInfoViewController::controllerWithItemAndSelectedSubitemOpenModeDelegate(
    const ItemPtr& item, const ItemPtr& subitem, int32_t openMode, const Delegate& delegate) {
    return controllerWithItemParentItemScrollToSubitemsAndSelectedSubitemOpenModeDelegate(
        item, nullptr, false, subitem, openMode, delegate);
}

std::shared_ptr<TRDetailInfoViewController>
TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(const ItemPtr& item,
                                                                         const ItemPtr& parentItem,
                                                                         int32_t openMode,
                                                                         const Delegate& delegate) {
    return controllerWithItemParentItemScrollToSubitemsAndSelectedSubitemOpenModeDelegate(
        item, parentItem, false, nullptr, openMode, delegate);
}

// The other factories end up here, passing null or false for whatever their callers cannot choose.
std::shared_ptr<TRDetailInfoViewController> TRDetailInfoViewController::
    controllerWithItemParentItemScrollToSubitemsAndSelectedSubitemOpenModeDelegate(
        const ItemPtr& item, const ItemPtr& parentItem, bool scrollToSubitems,
        const ItemPtr& subitem, int32_t openMode, const Delegate& delegate) {
    auto screen = std::make_shared<TRDetailInfoViewController>();
    screen->setOpenMode(openMode);
    screen->setDelegate(delegate);
    screen->setScrollToSubitemsWhenAppear(scrollToSubitems);
    // The item goes in last, so that the open mode, the delegate and the scroll wish are already
    // in place when its setter runs.
    screen->setItemWithParentItemAndSelectedSubitem(item, parentItem, subitem);
    return screen;
}

// ---- Open modes and editing ----

void TRDetailInfoViewController::setOpenMode(int32_t openMode) {
    // Setting the mode the screen already has changes nothing: editing is not applied again and no
    // reload is requested.
    if (openMode == openMode_)
        return;
    openMode_ = openMode;
    if (openMode == TRDetailOpenModeEditWithDistance || openMode == TRDetailOpenModeEdit ||
        openMode == TRDetailOpenModeNewItem) {
        // The qualified call goes straight to the platform class and passes over any override
        // further down. It only sets the editing state; the content views follow through
        // applyEditingToContentViews() at the end.
        platform::ViewController::setEditingAnimated(true, false);
        // Only noted here, as the table may not exist yet; viewDidLoad() does the reload and
        // clears the flag.
        needReloadData_ = true;
        if (openMode == TRDetailOpenModeNewItem)
            dismissWhenEndEditing_ = true;
    }
    // Runs for every changed mode, not just the editing ones, and hands on whatever isEditing()
    // now answers.
    applyEditingToContentViews(false);
}

void TRDetailInfoViewController::applyEditingToContentViews(bool animated) {
    bool editing = isEditing();
    titleView_->setEditingAnimated(editing, animated);
    tagContainerView_->setEditingAnimated(editing, animated);
    noteView_->setEditingAnimated(editing, animated);
    textContentView_->setEditingAnimated(editing, animated);
    expressionEditView_->setEditingAnimated(editing, animated);
    // The table directly: the base's table setter sets the screen's editing
    // again, which lands here.
    if (auto* table = tableView())
        table->setEditingAnimated(editing, animated);
}

// Goes by the table's editing state, not the screen's. Before the table exists the plain title is
// used, even if the screen is already editing.
std::string TRDetailInfoViewController::titleForHeader() const {
    if (tableView() && tableView()->isEditing())
        return detailScreenLocalized("Detail_Nav_Title_Edit");
    return title();
}

// ---- Life cycle ----

void TRDetailInfoViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // An open mode set before loading found no table to switch, so the table is brought into
    // editing now. Without animation, since the screen is not yet visible.
    if (isEditing()) {
        setTableViewEditingAnimated(true, false);
        tagContainerView_->setEditingAnimated(true, false);
        titleView_->setEditingAnimated(true, false);
        imageContentView_->setEditingAnimated(true, false);
    }
    titleView_->setNeedsLayout();
    imageContentView_->view()->setNeedsLayout();
    noteView_->setNeedsLayout();
    textContentView_->setNeedsLayout();
    expressionEditView_->setNeedsLayout();
    // The flag is cleared first and used once, so a mode chosen before loading costs a single
    // reload.
    if (needReloadData_) {
        needReloadData_ = false;
        if (auto* table = tableView())
            table->reloadData();
    }
}

void TRDetailInfoViewController::viewDidAppear(bool animated) {
    TRBasicTableViewController::viewDidAppear(animated);
    // Each wish below is dropped before it is carried out. viewDidAppear() runs again when a
    // covering screen is closed, and the list must not jump a second time then.
    if (scrollToSelectedItemWhenAppear_) {
        scrollToSelectedItemWhenAppear_ = false;
        scrollToSelectedSubItemRowAnimated(true);
    }
    if (scrollToSubitemsWhenAppear_) {
        scrollToSubitemsWhenAppear_ = false;
        int64_t row = firstCellRowIndexForInformationWithCellID(TRDetailCellIDDirectionStep);
        // INT64_MAX stands for "no such row", as with an item that shows no direction steps;
        // scrolling there would ask the table for a row it does not have.
        if (row != INT64_MAX && tableView())
            tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
                platform::IndexPath{TRDetailInfoSectionInformations, row},
                platform::TableViewScrollPosition::Top, animated);
    }
    if (needsEditMapRuleWhenAppear_) {
        needsEditMapRuleWhenAppear_ = false;
        dispatchEditMapRuleOnAppear();
    }
}

void TRDetailInfoViewController::viewDidDisappear(bool animated) {
    TRBasicTableViewController::viewDidDisappear(animated);
    // Merely being covered by another screen ends here, so the preview caches and a pending jump
    // are kept for the return. The rest is for a screen that is really leaving its parent.
    if (!isMovingFromParentViewController())
        return;
    // The delegate hears of the jump only now, when this screen has disappeared, and not when the
    // pop was requested. Clearing the item afterwards keeps it from being reported twice; without
    // a delegate it simply stays set.
    if (jumpToItemAfterDismiss_) {
        if (auto listener = delegate()) {
            auto self = std::static_pointer_cast<TRDetailInfoViewController>(
                std::shared_ptr<platform::ViewController>(sharedScreen()));
            listener->detailVCJumpToFolderOfItem(self, jumpToItemAfterDismiss_);
            jumpToItemAfterDismiss_ = nullptr;
        }
    }
    TRUserImage::removeAllMediaPropertyPreviewCaches();
}

void TRDetailInfoViewController::popViewControllerAnimated(bool animated) {
    // Passing null also wipes a jump target left from an earlier request, so a plain pop never
    // jumps.
    popViewControllerAnimatedJumpToItemAfterDismiss(animated, nullptr);
}

void TRDetailInfoViewController::popViewControllerAnimatedJumpToItemAfterDismiss(
    bool animated, const ItemPtr& item) {
    // Stored before the base class pops, so that viewDidDisappear() finds it however soon it runs.
    jumpToItemAfterDismiss_ = item;
    TRBasicTableViewController::popViewControllerAnimated(animated);
}

void TRDetailInfoViewController::popToAppRootViewControllerAnimated(bool animated) {
    auto shell = TRDetailAppShellBound();
    auto* navigation = navigationController();
    if (navigation && navigation->presentingViewController()) {
        // When the navigation stack is itself presented, it is dismissed first and the shell pops
        // to its root in the completion. The lambda holds the shell and the flag but not this
        // screen, which may be gone by then.
        navigation->dismissViewControllerAnimatedCompletion(animated, [shell, animated] {
            if (shell)
                shell->popTopViewControllerToRootAnimated(animated);
        });
        // Leaves here because the completion already does the pop; going on would pop a second
        // time.
        return;
    }
    if (shell)
        shell->popTopViewControllerToRootAnimated(animated);
}

std::shared_ptr<platform::ViewController> TRDetailInfoViewController::mainViewController() const {
    auto shell = TRDetailAppShellBound();
    return shell ? shell->mainViewController() : nullptr;
}

bool TRDetailInfoViewController::isShowing() const {
    // viewIfLoaded() is used because merely asking whether the screen is showing must not load its
    // view. A loaded view without a superview counts as not showing.
    auto view = viewIfLoaded();
    return view && view->superview();
}

bool TRDetailInfoViewController::hasNotes() const {
    return !noteView_->text().empty();
}

bool TRDetailInfoViewController::hasTag() const {
    return tagContainerView_->hasAnyTags();
}

bool TRDetailInfoViewController::hasImage() const {
    return imageContentView_->hasMediaContent();
}

bool TRDetailInfoViewController::hasIcon() const {
    return titleView_->iconImage() != nullptr;
}

// Looks for the category to save into in three steps: the parent item, then the delegate's
// preference, then the configured working category. The first two may yield nothing, and the
// search then moves on.
std::shared_ptr<TRUserCategory> TRDetailInfoViewController::preferCategoryForSave() {
    if (auto category = std::dynamic_pointer_cast<TRUserCategory>(parentItem_)) {
        // The bound is exclusive: a parent category with ID 10001 is returned, while one with ID
        // 10000 is passed over and the delegate is asked. A parent that is not a TRUserCategory
        // fails the cast and is passed over too.
        if (category->itemID() > 10000)
            return category;
    }
    if (auto listener = delegate()) {
        if (auto category = listener->preferCategoryForSave())
            return category;
    }
    return TRConfigurationsDAO::sharedDAO().workingCategory();
}

// ---- Cell catalogue ----

std::optional<std::string> TRDetailInfoViewController::titleStringForCellID(int64_t cellID) const {
    // The title may depend on the item as well as on the cell, so the item goes along as a plain
    // pointer, which is null while no item is set.
    return TRDetailTitleStringForCellID(cellID, item_.get());
}

bool TRDetailInfoViewController::supportValueCopyForCellID(int64_t cellID) const {
    return TRDetailSupportValueCopyForCellID(cellID);
}

std::optional<std::string>
TRDetailInfoViewController::iconNameForCellIDHighlight(int64_t cellID, bool highlight) const {
    (void)cellID;
    (void)highlight;
    return std::nullopt;
}
