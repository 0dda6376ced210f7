/*
 * Shows the media items of one album in a grid and reports what the user picks to a delegate.
 * setGroup starts a load, at once or from viewDidLoad if the grid is not there yet, and the answer
 * fills mediaItems_, which the grid reads through the data source methods. The mode decides what a
 * tap does: pick one item, add to a selection that the key button confirms, or open the item for
 * browsing. The header and the key button follow the grid's selection, so changes to it go through
 * refreshToolsAndHeader.
 */
#include "media/picking/TRMediaInGroupPickerViewController.h"

#include "media/picking/TRMediaPickingSeams.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "ui/NavigationController.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

std::string albumGridString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

TRMediaInGroupPickerViewController::TRMediaInGroupPickerViewController() {
    setTitle(albumGridString("Album_Media_Title"));
}

// Setting the same group again does not reload it. Before the grid exists the group is only marked
// for loading, and viewDidLoad picks up the mark.
void TRMediaInGroupPickerViewController::setGroup(const std::shared_ptr<KSMediaItemGroup>& group) {
    if (group == group_)
        return;
    group_ = group;
    needReloadData_ = true;
    if (isViewLoaded() && grid_)
        loadMediaItems();
}

// Without a grid the mode is only stored; loadContentView applies it when it makes the grid.
void TRMediaInGroupPickerViewController::setMode(int32_t mode) {
    mode_ = mode;
    if (grid_) {
        grid_->setAllowsMultipleSelection(mode_ == TRMediaInGroupPickerModePickSeveral);
        refreshToolsAndHeader();
    }
}

void TRMediaInGroupPickerViewController::loadContentView() {
    grid_ = KSMakeCollectionScrollView<KSGridVerticalScrollView>(platform::Rect{0, 0, 320, 480});
    grid_->setPreferSlotSize({kSlotSide, kSlotSide}, false, false);
    grid_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                               platform::ViewAutoresizingFlexibleHeight);
    grid_->setBackgroundColor(TRUIResourceManager::currentScheme().commonContentBGColor());
    grid_->setAllowsSelection(true);
    grid_->setAllowsMultipleSelection(mode_ == TRMediaInGroupPickerModePickSeveral);
    // This form of shared_ptr points at this object but shares the screen's existing reference
    // count. A shared_ptr made from the bare pointer would start a second count and delete the
    // screen twice.
    grid_->setDataSource(std::shared_ptr<KSCollectionScrollViewDataSource>(sharedScreen(), this));
    grid_->setHandler(std::shared_ptr<KSCollectionScrollViewHandler>(sharedScreen(), this));
    setContentView(grid_);
}

void TRMediaInGroupPickerViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    if (needReloadData_)
        loadMediaItems();
}

void TRMediaInGroupPickerViewController::loadMediaItems() {
    needReloadData_ = false;
    if (!group_)
        return;
    // Each load takes a new number, and an answer with an older one is dropped. If album A starts
    // load 1 and album B then starts load 2, A's answer finds 1 != 2 and changes neither the items
    // nor B's progress screen.
    const uint64_t generation = ++loadGeneration_;
    const std::string name = group_->name().value_or(std::string());
    showProgressWithTitleCancelButtonAnimated(
        KSFormat(albumGridString("Album_Media_Loading_Title"), name), true, true);
    std::weak_ptr<TRMediaInGroupPickerViewController> weak =
        std::static_pointer_cast<TRMediaInGroupPickerViewController>(sharedScreen());
    auto group = group_;
    KSMediaGroupFetchItemsAsync(
        group_, uint32_t(filter_), KSMediaStopFlag(sharedScreen(), pointerOfDidClickCancel()),
        updateProgressBlock(),
        [weak, generation, group, name](const auto& items, const KSError& error) {
            // The answer is handled on the main queue, because it touches views and the load
            // number.
            platform::DispatchQueue::main()->async([weak, generation, group, name, items, error] {
                auto self = weak.lock();
                if (!self || generation != self->loadGeneration_)
                    return;
                // Comes before the error test so that a failed load also takes its progress screen
                // away. On an error the previous items stay as they were.
                self->hideAllBusyScreenAnimated(true);
                if (error) {
                    if (auto d = self->delegate())
                        d->mediaPickerHasErrorInPicking(*self, error);
                    return;
                }
                self->mediaItems_ = items.value_or(std::vector<std::shared_ptr<KSMediaItem>>{});
                // Scrolls to the last item. The empty case is separate because 0 - 1 on an
                // unsigned size would wrap to a huge index.
                self->grid_->reloadDataAndScrollToCellWithIndex(
                    self->mediaItems_.empty() ? 0 : self->mediaItems_.size() - 1);
                self->refreshToolsAndHeader();
                // An empty grid is explained only when the album itself reports a known count
                // above zero and the located-only filter is on. An album of 12 items without
                // locations gets the alert; a truly empty album does not.
                const uint64_t count = group->subitemCount();
                if (self->mediaItems_.empty() && count != 0 &&
                    count != platform::photos::AssetCountNotFound &&
                    (self->filter_ & KSMediaFilterLocatedOnly))
                    self->showAlertWithTitleMessage(
                        std::nullopt,
                        KSFormat(albumGridString("Album_Media_No_Meda_With_Location"), name));
            });
        });
}

void TRMediaInGroupPickerViewController::refreshToolsAndHeader() {
    reloadAllToolViews();
    updateHeaderViewAnimated(false);
}

// With 3 of 40 items selected in the several mode, the numbers 3 and 40 go into the localized
// text. Otherwise 40 items give the title followed by "(40)", and a single item or none gives the
// title alone.
std::string TRMediaInGroupPickerViewController::titleForHeader() const {
    const size_t selected = grid_ ? grid_->selectedIndexeCount() : 0;
    if (mode_ == TRMediaInGroupPickerModePickSeveral && selected > 0)
        return KSFormat(albumGridString("Selected_Of"), static_cast<unsigned long>(selected),
                        static_cast<unsigned long>(mediaItems_.size()));
    if (mediaItems_.size() >= 2)
        return KSFormat("%@ (%lu)", title(), static_cast<unsigned long>(mediaItems_.size()));
    return title();
}

// The key button has a title only while something is selected, which is why both selecting and
// deselecting refresh the tools.
std::optional<std::string> TRMediaInGroupPickerViewController::titleForKeyOperationButton() const {
    if (mode_ == TRMediaInGroupPickerModePickSeveral && grid_ && grid_->selectedIndexeCount() > 0)
        return albumGridString("Continue");
    return std::nullopt;
}

void TRMediaInGroupPickerViewController::onClickKeyOperation() {
    if (!grid_)
        return;
    std::vector<std::shared_ptr<KSMediaItem>> picked;
    // Indexes past the end of the current items are skipped. The picked items keep the order in
    // which the grid lists its selection.
    for (uint64_t index : grid_->selectedIndexes())
        if (index < mediaItems_.size())
            picked.push_back(mediaItems_[index]);
    if (auto d = delegate())
        d->mediaPickerDidPickedMedias(*this, picked);
}

void TRMediaInGroupPickerViewController::onClickBackOperation() {
    // With a delegate, going back is reported as a cancel and the delegate decides what closes;
    // the base class's own back step runs only without one.
    if (auto d = delegate()) {
        d->mediaPickerDidCancel(*this);
        return;
    }
    TRBasicViewController::onClickBackOperation();
}

uint64_t
TRMediaInGroupPickerViewController::numberOfCellsForCollectionScrollView(KSCollectionScrollView&) {
    return mediaItems_.size();
}

std::shared_ptr<KSCollectionScrollCell>
TRMediaInGroupPickerViewController::collectionScrollViewCellForIndex(KSCollectionScrollView& view,
                                                                     uint64_t index) {
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // type; either way a new one is made.
    auto cell = std::dynamic_pointer_cast<KSMediaPresentView>(view.dequeueReusableCell());
    if (!cell)
        cell = std::make_shared<KSMediaPresentView>(
            platform::Rect{0, 0, kSlotSide, kSlotSide},
            std::shared_ptr<KSMediaPresentViewController>(sharedScreen(), this),
            KSMediaPresentStyleGrid);
    cell->setContentInset({1, 1, 1, 1});
    // Set on every pass and not just for new cells, because a reused cell may date from another
    // mode.
    cell->setEnableVideoPlay(mode_ == TRMediaInGroupPickerModeBrowse);
    if (index < mediaItems_.size())
        cell->setMedia(mediaItems_[index]);
    return cell;
}

void TRMediaInGroupPickerViewController::collectionScrollViewDidSelectedCellAtIndex(
    KSCollectionScrollView& view, uint64_t index) {
    if (index >= mediaItems_.size())
        return;
    switch (mode_) {
    case TRMediaInGroupPickerModePickOne:
        // Picking one and browsing clear the selection at once, so the same item can be tapped
        // again. Only the several mode, handled by the default case, lets it stand.
        view.deselectCellWithIndex(index, true);
        if (auto d = delegate())
            d->mediaPickerDidPickedMedias(*this, {mediaItems_[index]});
        return;
    case TRMediaInGroupPickerModeBrowse: {
        view.deselectCellWithIndex(index, true);
        const auto& maker = TRMediaPickingPresentationScreenMakerBound();
        // Without a navigation controller or a bound maker, a tap in browse mode does no more than
        // clear the selection.
        if (!navigationController() || !maker)
            return;
        if (auto screen = maker(mediaItems_, size_t(index)))
            pushViewControllerAnimated(screen, true);
        return;
    }
    default:
        refreshToolsAndHeader();
    }
}

void TRMediaInGroupPickerViewController::collectionScrollViewDidDeselectedCellAtIndex(
    KSCollectionScrollView&, uint64_t) {
    if (mode_ == TRMediaInGroupPickerModePickSeveral)
        refreshToolsAndHeader();
}

std::shared_ptr<platform::ViewController>
TRMediaInGroupPickerViewController::viewControllerForPresentMediaPlayerOf(KSMediaPresentView&) {
    // Matches the cells, which have video play enabled only in browse mode; the other modes offer
    // no screen to present a player from.
    if (mode_ != TRMediaInGroupPickerModeBrowse)
        return nullptr;
    return sharedScreen();
}
