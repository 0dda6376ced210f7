/*
 * Runs a paged browser over mediaItems_, with currentPageIndex_ as the shared notion of which item
 * is shown. A new list, a finished scroll or a deletion moves that index, and
 * currentPageDidChange() then refreshes the title, the footer tools and the info panel. The panel
 * loads its metadata asynchronously, and infoPanelMediaIndex_ records which page it holds, so that
 * late answers and repeated requests can be told apart. A list set before the view exists waits
 * behind needReloadData_ until viewDidLoad(). Taps and a delayed request show and hide the bars,
 * while delegate and blocks receive the user's choices.
 */
#include "media/present/TRMediaPresentViewController.h"

#include <algorithm>
#include <filesystem>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"
#include "media/picking/TRMediaPickingSeams.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

// Names the delayed hide, so that rescheduling cancels this request alone and not others made for
// the same screen.
constexpr const char* kPresentAutoDismissKey = "autoDismissAllBars";
constexpr int32_t kPresentPageRemoveAnimation = 1;

std::string presentLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A one-finger single tap that lets a double tap (the photo's zoom) fail
// first, so zooming does not toggle the bars.
class TRMediaPresentSingleTap : public platform::TapGestureRecognizer {
public:
    using platform::TapGestureRecognizer::TapGestureRecognizer;
    bool shouldRequireFailureOfGestureRecognizer(
        const platform::GestureRecognizer& other) const override {
        // Only taps that need two or more touches in a row hold the single tap back; pans and
        // other single taps do not delay it.
        const auto* tap = dynamic_cast<const platform::TapGestureRecognizer*>(&other);
        return tap && tap->numberOfTapsRequired() > 1;
    }
};

std::shared_ptr<platform::TapGestureRecognizer>
presentSingleTap(platform::GestureRecognizer::Action action) {
    auto tap = std::make_shared<TRMediaPresentSingleTap>(std::move(action));
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    return tap;
}

std::string presentPathOfURL(const std::string& url) {
    // Only a string that begins with the file: scheme is converted; a plain path comes back
    // unchanged.
    return KSURL::isFileURL(url) && url.starts_with("file:") ? KSURL::path(url) : url;
}

} // namespace

TRMediaPresentViewController::TRMediaPresentViewController() = default;

TRMediaPresentViewController::~TRMediaPresentViewController() {
    // Requests are registered under this object's address, so they must not outlive it.
    platform::UIClock::cancelPreviousPerformRequests(this);
}

std::weak_ptr<TRMediaPresentViewController> TRMediaPresentViewController::weakPresenter() {
    // Callbacks capture this weak handle and lock it when they run, so a pending timer, alert or
    // metadata load does not keep a closed screen alive.
    return selfAs<TRMediaPresentViewController>();
}

// ---- The list

void TRMediaPresentViewController::setPresentMediaItemWithArray(
    const std::shared_ptr<KSMediaItem>& item, Items items) {
    mediaItems_ = std::move(items);
    // The panel's index named a page of the old list.
    infoPanelMediaIndex_ = kNoInfoPanelIndex;
    // With an empty list the index keeps its old value, and currentMediaItem() answers null since
    // no index lies below a size of 0.
    if (!mediaItems_.empty()) {
        auto it = std::find(mediaItems_.begin(), mediaItems_.end(), item);
        // An item missing from the list gives the end position, which the next line pulls back to
        // the last page: in a list of 5, an item at position 2 gives 2, a missing one gives 5 and
        // then 4.
        const uint64_t index = item ? uint64_t(it - mediaItems_.begin()) : 0;
        currentPageIndex_ = std::min<uint64_t>(index, mediaItems_.size() - 1);
    }
    needReloadData_ = true;
    reloadDataIfNeeded();
}

void TRMediaPresentViewController::setPresentMediaItem(const std::shared_ptr<KSMediaItem>& item) {
    setPresentMediaItemWithArray(item, Items{item});
}

std::shared_ptr<KSMediaItem> TRMediaPresentViewController::currentMediaItem() const {
    return currentPageIndex_ < mediaItems_.size() ? mediaItems_[currentPageIndex_] : nullptr;
}

void TRMediaPresentViewController::reloadDataIfNeeded() {
    // Until the scroller exists the flag stays set and nothing else happens; viewDidLoad() calls
    // again and picks up the waiting list.
    if (!needReloadData_ || !isViewLoaded() || !contentScrollView_)
        return;
    needReloadData_ = false;
    contentScrollView_->reloadDataAndScrollToCellWithIndex(currentPageIndex_);
    contentScrollView_->scrollToCellWithIndex(currentPageIndex_, false);
    currentPageDidChange(false);
}

void TRMediaPresentViewController::currentPageDidChange(bool animated) {
    // The animated argument reaches the info panel only; the title is always replaced at once.
    updateHeaderViewAnimated(false);
    // The footer's buttons depend on the item shown (stored, a file).
    reloadAllToolViews();
    updateInfoPanelAnimated(animated);
}

std::string TRMediaPresentViewController::titleForHeader() const {
    if (mediaItems_.empty())
        return std::string();
    // A display name wins if it is not empty. Otherwise the title counts from one: index 0 in a
    // list of 5 passes 1 and 5 to the localized format.
    auto item = currentMediaItem();
    if (item && item->displayName() && !item->displayName()->empty())
        return *item->displayName();
    return KSFormat(presentLocalized("Count_Of"), (unsigned long)(currentPageIndex_ + 1),
                    (unsigned long)mediaItems_.size());
}

// ---- Footer

std::optional<std::string> TRMediaPresentViewController::titleForBackOperationButton() const {
    return presentLocalized("Tool_Title_Back");
}

void TRMediaPresentViewController::setLocatingButtonEnable(bool enable) {
    // The flag is kept even before the view loads, and insertOrUpdateAllSubviewsForContainer()
    // reads it when the tools are built. Once the view is loaded the tools have to be rebuilt for
    // a change to show. The save and delete setters follow the same pattern.
    locatingButtonEnable_ = enable;
    if (isViewLoaded())
        reloadAllToolViews();
}

void TRMediaPresentViewController::setSaveButtonEnable(bool enable) {
    saveButtonEnable_ = enable;
    if (isViewLoaded())
        reloadAllToolViews();
}

void TRMediaPresentViewController::setDeleteButtonEnable(bool enable) {
    deleteButtonEnable_ = enable;
    if (isViewLoaded())
        reloadAllToolViews();
}

void TRMediaPresentViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    TRBasicViewController::insertOrUpdateAllSubviewsForContainer(container);
    // The hook is handed other containers too; only the footer's tool container gets these
    // buttons.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    auto item = currentMediaItem();
    // An item with a data ID of 0 gets no delete button, whatever the flag says.
    if (deleteButtonEnable_ && item && item->dataID() != 0)
        tools.addOrFindButtonOfViewID(kDeleteToolViewID);
    if (locatingButtonEnable_)
        tools.addOrFindButtonOfViewID(kLocateToolViewID);
    // Save and markup exclude each other. Markup needs an image item backed by a file URL and a
    // block to receive the result, so without didSaveMarkupBlock_ it is not offered. Share is
    // added in every case.
    if (saveButtonEnable_)
        tools.addOrFindButtonOfViewID(kSaveToolViewID);
    else if (item && item->type() == KSMediaItemTypeImageFile && item->fileURL() &&
             KSURL::isFileURL(*item->fileURL()) && didSaveMarkupBlock_)
        tools.addOrFindButtonOfViewID(kMarkupToolViewID);
    tools.addOrFindButtonOfViewID(kShareToolViewID);
}

void TRMediaPresentViewController::didSelectToolView(TRToolView& toolView) {
    auto item = currentMediaItem();
    switch (toolView.viewID()) {
    case kDeleteToolViewID:
        onClickDeleteButton();
        return;
    case kLocateToolViewID:
        // The delegate is held weakly, so it is locked for the length of the call. Without a
        // delegate or a current item the tap does nothing; saving works the same way.
        if (auto d = delegate(); d && item)
            d->mediaVCClickShowOnMapForMedia(selfAs<TRMediaPresentViewController>(), item);
        return;
    case kSaveToolViewID:
        if (auto d = delegate(); d && item)
            d->mediaVCClickSaveForMedia(selfAs<TRMediaPresentViewController>(), item);
        return;
    case kMarkupToolViewID:
        onClickMarkupButton();
        return;
    case kShareToolViewID:
        onClickShareButton(std::static_pointer_cast<platform::View>(toolView.sharedView()));
        return;
    default:
        TRBasicViewController::didSelectToolView(toolView);
    }
}

// ---- Building

void TRMediaPresentViewController::loadContentView() {
    // The size is only a starting value; the autoresizing mask lets the scroller follow its
    // container.
    contentScrollView_ =
        KSMakeCollectionScrollView<KSPageScrollView>(platform::Rect{0, 0, 320, 480});
    contentScrollView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                            platform::ViewAutoresizingFlexibleHeight);
    // The colour is read here and again when a page is created, and its setter only stores it. It
    // must therefore be set before the view loads to reach the scroller.
    contentScrollView_->setBackgroundColor(
        backgroundColor_.value_or(TRUIResourceManager::currentScheme().commonContentDrakBGColor()));
    contentScrollView_->setAllowedNextPageBuffer(true);
    // roleAs() shares ownership with the screen, so this works only for a screen that is already
    // owned by a shared pointer; otherwise it hands over null.
    contentScrollView_->setDataSource(roleAs<KSCollectionScrollViewDataSource>());
    contentScrollView_->setHandler(roleAs<KSCollectionScrollViewHandler>());
    contentScrollView_->setAllowsSelection(false);
    contentScrollView_->setIndicatorStyle(platform::ScrollViewIndicatorStyle::White);
    setContentView(contentScrollView_);
    // The panel is created here but joins the view tree in viewDidLoad(). Marking it visible makes
    // the first update without animation set its alpha to 0, so that it stays out of sight until
    // there is metadata to show.
    infoPanel_ = TRMediaInfoPanel::panel();
    isInfoPanelVisible_ = true;
}

void TRMediaPresentViewController::loadHeaderView() {
    TRBasicViewController::loadHeaderView();
    if (headerView())
        headerView()->setStyle(kHeaderStyle);
}

void TRMediaPresentViewController::loadFooterView() {
    setFooterView(std::make_shared<TRToolBarView>(selfAs<TRToolBarViewDelegate>(), kFooterStyle));
}

void TRMediaPresentViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    // Placed directly above the scroller, the panel floats over the pages and does not move with
    // them.
    if (auto root = view(); root && infoPanel_)
        root->insertSubviewAboveSubview(infoPanel_, contentScrollView_.get());
    // The screen owns the recognizers and they own their actions, so a strong capture here would
    // form a cycle.
    auto weak = weakPresenter();
    auto self = roleAs<platform::GestureRecognizerDelegate>();
    pageTap_ = presentSingleTap([weak](platform::GestureRecognizer& r) {
        if (auto s = weak.lock())
            s->handleTap(r);
    });
    pageTap_->setDelegate(self);
    contentScrollView_->addGestureRecognizer(pageTap_);
    panelTap_ = presentSingleTap([weak](platform::GestureRecognizer& r) {
        if (auto s = weak.lock())
            s->handleTapInfoPanel(r);
    });
    panelTap_->setDelegate(self);
    infoPanel_->addGestureRecognizer(panelTap_);
    if (auto item = currentMediaItem()) {
        // Judged once, by the item the screen opens with. The setter is used so that the footer's
        // tools are rebuilt as well.
        if (locatingButtonEnable_ && !platform::photos::CoordinateIsValid(item->coordinate()))
            setLocatingButtonEnable(false);
        showFooterViewAnimated(false);
    }
    scheduleAutoDismissAfter(kFirstAutoDismissDelay);
    // Comes last because it reaches the scroller and the info panel, which are both in place by
    // now. It shows the list that was set before the view loaded.
    reloadDataIfNeeded();
}

bool TRMediaPresentViewController::layoutSubviews() {
    // The base class lays out first, since the panel's viewport is measured from the header's
    // frame.
    const bool result = TRBasicViewController::layoutSubviews();
    layoutInfoPanel();
    return result;
}

void TRMediaPresentViewController::layoutInfoPanel() {
    auto* parent = infoPanel_ ? infoPanel_->superview() : nullptr;
    if (!parent)
        return;
    const platform::EdgeInsets safe = parent->safeAreaInsets();
    const platform::Rect b = parent->bounds();
    platform::Rect viewport{b.x + safe.left, b.y + safe.top, b.width - safe.left - safe.right,
                            b.height - safe.top - safe.bottom};
    const auto& header = headerView();
    // A header that is hidden, transparent or slid away takes no room from the panel.
    if (header && !header->isHidden() && header->alpha() > 0 && header->isVisible()) {
        const double headerBottom = header->frame().y + header->frame().height;
        // Only the part of the header below the safe area is cut off, and the bottom edge stays
        // put. With bounds 480 high and a top inset of 20, the viewport starts at 20 and is 460
        // high; a header ending at 64 makes that 64 and 416.
        if (headerBottom > viewport.y) {
            viewport.height -= headerBottom - viewport.y;
            viewport.y = headerBottom;
        }
    }
    // Insets and header can add up to more than a small parent has, so negative sizes are raised
    // to 0.
    viewport.width = std::max(0.0, viewport.width);
    viewport.height = std::max(0.0, viewport.height);
    infoPanel_->resizeToFitViewportTargetRect(viewport, viewport);
}

// ---- Page scroller

uint64_t
TRMediaPresentViewController::numberOfCellsForCollectionScrollView(KSCollectionScrollView&) {
    return mediaItems_.size();
}

std::shared_ptr<KSCollectionScrollCell>
TRMediaPresentViewController::collectionScrollViewCellForIndex(KSCollectionScrollView& view,
                                                               uint64_t index) {
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // type; either way a new page is made.
    auto page = std::dynamic_pointer_cast<TRMediaPresentView>(view.dequeueReusableCell());
    if (!page) {
        page = std::make_shared<TRMediaPresentView>(
            view.bounds(), roleAs<KSMediaPresentViewController>(), KSMediaPresentStylePage);
        page->setBackgroundColor(backgroundColor_.value_or(
            TRUIResourceManager::currentScheme().commonContentDrakBGColor()));
    }
    page->setWaitDurationForLoadFullscreen(mediaItems_.size() == 1 ? 0 : 0.01);
    // Set for new and reused pages alike. An index outside the list clears the page and does not
    // read past the end.
    page->setMedia(index < mediaItems_.size() ? mediaItems_[index] : nullptr);
    return page;
}

void TRMediaPresentViewController::collectionScrollViewDidEndScroll(KSCollectionScrollView& view) {
    const uint64_t first = view.currentFirstVisibleCellIndex();
    // An empty list, or an index that no longer fits it, leaves the current page alone.
    if (first >= mediaItems_.size())
        return;
    // A swipe that springs back to the same page must not rebuild the footer or fade the panel.
    const bool changed = first != currentPageIndex_;
    currentPageIndex_ = first;
    if (changed)
        currentPageDidChange(true);
}

std::shared_ptr<platform::ViewController>
TRMediaPresentViewController::viewControllerForPresentMediaPlayerOf(KSMediaPresentView&) {
    return sharedScreen();
}

// ---- Bars and taps

void TRMediaPresentViewController::scheduleAutoDismissAfter(double seconds) {
    // At most one hide is pending, so each new call restarts the countdown and does not add a
    // second one.
    cancelAutoDismiss();
    auto weak = weakPresenter();
    platform::UIClock::performAfterDelay(this, kPresentAutoDismissKey, seconds, [weak] {
        if (auto self = weak.lock())
            self->autoDismissAllBarsAnimated(true);
    });
}

void TRMediaPresentViewController::cancelAutoDismiss() {
    platform::UIClock::cancelPreviousPerformRequests(this, kPresentAutoDismissKey);
}

void TRMediaPresentViewController::autoDismissAllBarsAnimated(bool animated) {
    // The info panel is not one of the bars and stays up when they go.
    hideHeaderViewAnimated(animated);
    hideFooterViewAnimated(animated);
}

bool TRMediaPresentViewController::
    gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        platform::GestureRecognizer&, platform::GestureRecognizer& other) {
    // The taps may run beside pans and other single taps, but not beside a multiple tap, which
    // would otherwise also count as a tap on the page.
    const auto* tap = dynamic_cast<const platform::TapGestureRecognizer*>(&other);
    return !(tap && tap->numberOfTapsRequired() > 1);
}

void TRMediaPresentViewController::handleTap(platform::GestureRecognizer& recognizer) {
    if (recognizer.state() != platform::GestureRecognizerState::Ended || !footerView())
        return;
    // Cancelled in both directions: a hide left over from earlier could otherwise take away bars
    // that this tap has just brought up.
    cancelAutoDismiss();
    // The footer's visibility stands for both bars, which are shown and hidden together here.
    if (footerView()->isVisible()) {
        hideHeaderViewAnimated(true);
        hideFooterViewAnimated(true);
        return;
    }
    // Bringing the bars back also brings back a panel that was tapped away. The default flag must
    // be set before the update, which reads nothing while it is false. If the panel already holds
    // this page it only fades in, without a new load, and an empty panel stays hidden.
    if (infoPanel_ && !isInfoPanelVisible_) {
        if (infoPanelMediaIndex_ != currentPageIndex_) {
            // The panel still holds an earlier page (it was tapped away
            // while paging): read the current one before showing it.
            showMediaInfoPanelByDefault_ = true;
            updateInfoPanelAnimated(true);
        } else if (!infoPanel_->isEmpty()) {
            showMediaInfoPanelByDefault_ = true;
            fadeInfoPanel(true, nullptr);
        }
    }
    showFooterViewAnimated(true);
    showHeaderViewAnimated(true);
    // The header takes room again, so the panel is fitted once more after it is shown.
    layoutInfoPanel();
    scheduleAutoDismissAfter(kAutoDismissDelay);
}

void TRMediaPresentViewController::handleTapInfoPanel(platform::GestureRecognizer& recognizer) {
    if (recognizer.state() != platform::GestureRecognizerState::Ended)
        return;
    // Tapping the panel away also holds for the pages that follow, until a tap that shows the bars
    // sets the flag again.
    showMediaInfoPanelByDefault_ = false;
    if (infoPanel_ && (isInfoPanelVisible_ || infoPanel_->alpha() > 0))
        fadeInfoPanel(false, nullptr);
}

// ---- Info panel

void TRMediaPresentViewController::fadeInfoPanel(bool in, std::function<void()> completion) {
    // The flag takes the target state at once, not when the fade ends, so a tap during the
    // animation already sees where the panel is heading.
    isInfoPanelVisible_ = in;
    // The animation holds its own reference to the panel and needs nothing from the screen.
    auto panel = infoPanel_;
    // Fitted before it fades in, so the panel appears in its final place.
    if (in)
        layoutInfoPanel();
    platform::View::animateWithDurationAnimationsCompletion(
        kInfoPanelFadeDuration, [panel, in] { panel->setAlpha(in ? 1 : 0); },
        [completion](bool) {
            // Runs whether or not the animation was completed, because the next metadata load may
            // hang on it.
            if (completion)
                completion();
        });
}

void TRMediaPresentViewController::updateInfoPanelAnimated(bool animated) {
    // Equal indexes mean the panel already holds this page. Code that changes the item behind an
    // index must therefore reset infoPanelMediaIndex_ first, as deletion and a new list do.
    if (!infoPanel_ || infoPanelMediaIndex_ == currentPageIndex_)
        return;
    auto weak = weakPresenter();
    if (animated) {
        auto reloadThenShow = [weak] {
            auto self = weak.lock();
            // Tested after the fade-out, so a tap on the panel in the meantime stops the load. The
            // panel's index then still names the earlier page, and handleTap() can tell that a
            // load is due.
            if (!self || !self->showMediaInfoPanelByDefault_)
                return;
            self->startReloadInfoPanelForCurrentMediaWithCompletion([weak](bool current) {
                auto s = weak.lock();
                if (!s || !current)
                    return;
                // Without any texts the panel is faded to hidden, so no empty box is shown.
                s->fadeInfoPanel(!s->infoPanel_->isEmpty(), nullptr);
            });
        };
        // The old texts fade out before they are cleared; a panel already out of sight goes
        // straight to the load.
        if (isInfoPanelVisible_ || infoPanel_->alpha() > 0)
            fadeInfoPanel(false, reloadThenShow);
        else
            reloadThenShow();
        return;
    }
    // Without animation the old texts vanish at once, even if the panel is not to be shown for the
    // new page.
    if (isInfoPanelVisible_ || infoPanel_->alpha() > 0) {
        infoPanel_->setAlpha(0);
        isInfoPanelVisible_ = false;
    }
    if (!showMediaInfoPanelByDefault_)
        return;
    startReloadInfoPanelForCurrentMediaWithCompletion([weak](bool current) {
        auto s = weak.lock();
        if (!s || !current || s->infoPanel_->isEmpty())
            return;
        s->layoutInfoPanel();
        s->infoPanel_->setAlpha(1);
        s->isInfoPanelVisible_ = true;
    });
}

void TRMediaPresentViewController::startReloadInfoPanelForCurrentMediaWithCompletion(
    std::function<void(bool)> completion) {
    // A page already held returns without calling the completion, so callers must not count on
    // hearing back.
    if (!infoPanel_ || infoPanelMediaIndex_ == currentPageIndex_)
        return;
    infoPanel_->clearAllInfo();
    // No page is named while the load runs, so a failed or outdated load is not mistaken for a
    // finished one.
    infoPanelMediaIndex_ = kNoInfoPanelIndex;
    auto item = currentMediaItem();
    // A video or missing item completes at once with a cleared panel. The index stays unset, so
    // the next update for this page runs through here again.
    if (!item || !item->isImage()) {
        if (completion)
            completion(true);
        return;
    }
    const uint64_t asked = currentPageIndex_;
    auto weak = weakPresenter();
    KSMediaItemLoadMetadataAsync(
        item, true,
        [weak, asked, item, completion](const std::optional<platform::Dictionary>& properties,
                                        const KSError&) {
            platform::DispatchQueue::main()->async([weak, asked, item, completion, properties] {
                auto self = weak.lock();
                if (!self)
                    return;
                // Both tests are needed. Deleting page 2 of 5 puts another item at index 2, which
                // the index alone would miss, while a list holding the same item twice differs
                // only by index.
                if (self->currentMediaItem() != item || self->currentPageIndex_ != asked) {
                    if (completion)
                        completion(false);
                    return;
                }
                // Recorded even when no metadata came, so a page without any is not loaded again
                // on each update.
                self->infoPanelMediaIndex_ = asked;
                if (properties)
                    self->infoPanel_->setInfoTexts(TRMediaInfoTexts::fromMetadata(*properties));
                // Fitted only now, because the panel's size depends on the texts just set.
                self->layoutInfoPanel();
                self->infoPanel_->setNeedsLayout();
                if (completion)
                    completion(true);
            });
        });
}

// ---- Delete

void TRMediaPresentViewController::onClickDeleteButton() {
    if (!currentMediaItem())
        return;
    // Nothing is deleted until the alert is confirmed, and the handler does nothing if the screen
    // has gone by then.
    auto weak = weakPresenter();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            presentLocalized("Media_Delete_Place_Confirm_TT"),
            presentLocalized("Media_Delete_Place_Confirm_MSG"), presentLocalized("Cancel"),
            presentLocalized("Delete"),
            [weak] {
                if (auto self = weak.lock())
                    self->deleteCurrentMedia();
            },
            this);
}

void TRMediaPresentViewController::deleteCurrentMedia() {
    auto item = currentMediaItem();
    if (!item)
        return;
    // The delegate is told while the item is still in the list and its page is still current.
    if (auto d = delegate())
        d->mediaVCClickDeleteForMedia(selfAs<TRMediaPresentViewController>(), item);
    // With the only item gone there is no page left to show, so the screen closes and its list is
    // not touched.
    if (mediaItems_.size() == 1) {
        popViewControllerAnimated(true);
        return;
    }
    // The list shrinks before the cell is removed, because the scroller gets its page count from
    // mediaItems_.
    mediaItems_.erase(mediaItems_.begin() + int64_t(currentPageIndex_));
    if (contentScrollView_ && isViewLoaded())
        contentScrollView_->removeCellAtIndex(currentPageIndex_, kPresentPageRemoveAnimation);
    // Deleting index 2 of 3 leaves size 2, so the index drops to 1. Deleting index 0 keeps index
    // 0, which now names the item that followed.
    if (currentPageIndex_ == mediaItems_.size()) {
        --currentPageIndex_;
        // The removed page was the last: the scroller must move back a page.
        if (contentScrollView_ && isViewLoaded())
            contentScrollView_->scrollToCellWithIndex(currentPageIndex_, true);
    }
    // The panel's index now names another item: read it again.
    infoPanelMediaIndex_ = kNoInfoPanelIndex;
    // Called directly because the index often stays the same, and a finished scroll reports only a
    // changed index.
    currentPageDidChange(true);
}

// ---- Markup

void TRMediaPresentViewController::onClickMarkupButton() {
    auto item = currentMediaItem();
    if (item && item->type() == KSMediaItemTypeImageFile && item->fileURL() &&
        KSURL::isFileURL(*item->fileURL())) {
        const std::string path = presentPathOfURL(*item->fileURL());
        // With an error code the check reports a failure as false and does not throw, so an
        // unreadable path ends in the log.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            KSLogError("Mark up imgae file not exist at %@", path);
            return;
        }
        auto editor = TRMarkUpViewController::initWithImageSaveFilePath(path);
        editor->setDelegate(roleAs<TRMarkUpViewControllerDelegate>());
        pushViewControllerAnimated(editor, true);
        return;
    }
    KSLogError("Can not mark up imgae without a file, media url: %@",
               item ? item->fileURL() : std::optional<std::string>());
}

std::optional<platform::Bytes>
TRMediaPresentViewController::existingEncodedMarkupDataForVC(TRMarkUpViewController&) {
    // The block is optional; without it the editor is told that there is no earlier markup.
    if (!existingMarkupLoadBlock_)
        return std::nullopt;
    return existingMarkupLoadBlock_(currentMediaItem());
}

void TRMediaPresentViewController::markupVCDidSavedMarkupOnImageAtPathWithEncodedData(
    TRMarkUpViewController&, const std::string& path, const std::optional<platform::Bytes>& data) {
    auto item = currentMediaItem();
    if (item)
        item->invalidateSuggestedExtName();
    if (contentScrollView_) {
        auto page = std::dynamic_pointer_cast<TRMediaPresentView>(
            contentScrollView_->cellAtIndex(currentPageIndex_));
        // The reload hands the page the same item again, and setMedia() reloads the captions only
        // for a different one. Emptying the page first makes the item count as new.
        if (page)
            page->setMedia(nullptr);
        contentScrollView_->reloadCellAtIndex(currentPageIndex_, 0);
    }
    // Called last and outside the scroller test, so the opener gets the result even if there is no
    // page to refresh.
    if (didSaveMarkupBlock_)
        didSaveMarkupBlock_(item, path, data);
}

// ---- Media picking

void TRMediaPresentViewController::bindAsPickingPresentationScreen() {
    // Each call of the maker builds a new screen. An index outside the list passes a null item,
    // which opens the first page. The list is set before the view loads, so it is shown from
    // viewDidLoad().
    TRMediaPickingSetPresentationScreenMaker(
        [](const Items& items, size_t index) -> std::shared_ptr<platform::ViewController> {
            auto screen = std::make_shared<TRMediaPresentViewController>();
            screen->setPresentMediaItemWithArray(index < items.size() ? items[index] : nullptr,
                                                 items);
            return screen;
        });
}
