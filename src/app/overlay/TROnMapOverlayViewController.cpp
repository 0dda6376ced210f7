/*
 * Carries an overlay through its life on the map: builds the row and tool containers and the close
 * button, fills them for an item or a page, shows and removes them, and passes taps on to the
 * delegate. Presenting and dismissing run through overridable steps for adding views, layout,
 * animation and removal, with isPresenting_ and isDismissing_ marking the time until an
 * animation's completion. Each layout saves its viewport and target, so a change of content can
 * lay out again without the caller. Deferred work holds the overlay weakly and does nothing once
 * it is gone.
 */
#include "app/overlay/TROnMapOverlayViewController.h"

#include "foundation/image/KSImageNamed.h"
#include "location/source/TRLocationSource.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapItem.h"
#include "platform/Dispatch.h"

namespace {

// Presenting twice, dismissing twice or a late resize must not touch an
// overlay that is already gone.
std::weak_ptr<TROnMapOverlayViewController>
overlayWeak(const std::shared_ptr<TROnMapOverlayViewController>& self) {
    return self;
}

} // namespace

// Stores its arguments and builds no views. That is left to initializeData, which calls
// shared_from_this and so needs an object already owned by a shared_ptr.
TROnMapOverlayViewController::TROnMapOverlayViewController(
    int32_t contentType, const std::shared_ptr<TRItem>& item,
    const std::shared_ptr<Delegate>& delegate)
    : delegate_(delegate), contentType_(contentType), item_(item) {}

TROnMapOverlayViewController::~TROnMapOverlayViewController() {
    // The views may outlive the overlay in their superview: take them out.
    if (infoViewContainer_)
        infoViewContainer_->removeFromSuperview();
    if (toolViewContainer_)
        toolViewContainer_->removeFromSuperview();
    if (closeButton_)
        closeButton_->removeFromSuperview();
    lastPresenteeView_.reset();
    // Inside a destructor this reaches the version of this class and not a subclass override, so
    // subclasses take out their own views in their own destructors.
    deallocSubViews();
}

std::shared_ptr<TRInfoViewDelagete> TROnMapOverlayViewController::rowOwner() {
    // The cast names TRItemTitleInfoViewDelegate as the way up to the returned type. The pointer
    // shares ownership of the overlay, so whoever keeps it strongly keeps the overlay alive.
    return std::static_pointer_cast<TRItemTitleInfoViewDelegate>(shared_from_this());
}

std::shared_ptr<TRToolViewDelagete> TROnMapOverlayViewController::toolOwner() {
    return std::static_pointer_cast<TRToolViewDelagete>(shared_from_this());
}

std::shared_ptr<TRItemPickerDelegate> TROnMapOverlayViewController::pickerOwner() {
    return std::static_pointer_cast<TRItemPickerDelegate>(shared_from_this());
}

// May run again on a live overlay: the containers and the button are kept if they exist, while the
// last view, viewport and target are forgotten. Needs a shared_ptr owner because the overlay hands
// itself to the containers as data source.
void TROnMapOverlayViewController::initializeData() {
    lastPresenteeView_.reset();
    lastViewport_ = platform::Rect{};
    lastTargetRect_ = platform::Rect{};
    auto self = shared_from_this();
    if (!infoViewContainer_) {
        infoViewContainer_ = std::make_shared<TRInfoViewContainer>(rowOwner());
        infoViewContainer_->setDataSource(self);
    }
    if (!toolViewContainer_) {
        toolViewContainer_ = std::make_shared<TRToolViewContainer>(toolOwner());
        toolViewContainer_->setDataSource(self);
        toolViewContainer_->setAutoMarginMode(2);
    }
    if (!closeButton_) {
        auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
        button->setImageForState(KSImageNamed("onmap_panel_close2"), platform::ControlStateNormal);
        button->setImageForState(KSImageNamed("onmap_panel_close2_hl"),
                                 platform::ControlStateHighlighted);
        button->setBounds(platform::Rect{0, 0, kCloseButtonSide, kCloseButtonSide});
        // The overlay holds the button and the button holds this handler, so a strong pointer here
        // would keep both alive for good.
        auto weak = overlayWeak(self);
        button->addTargetActionForControlEvents(
            this,
            [weak](platform::Control&, const platform::Event*) {
                if (auto overlay = weak.lock())
                    overlay->clickCloseButton();
            },
            platform::ControlEventTouchUpInside);
        closeButton_ = button;
    }
}

void TROnMapOverlayViewController::deallocSubViews() {
    infoViewContainer_.reset();
    toolViewContainer_.reset();
    // The button may live on in a superview after the overlay lets go of it, so its handler is
    // taken off first.
    if (closeButton_)
        closeButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
    closeButton_.reset();
}

// ---- Presentation ----

void TROnMapOverlayViewController::presentInViewViewportTargetRect(
    const std::shared_ptr<platform::View>& view, const platform::Rect& viewport,
    const platform::Rect& targetRect) {
    // A call during a running presentation or dismissal is dropped whole: its view, viewport and
    // target are not kept for later.
    if (isPresenting_ || isDismissing_)
        return;
    // Set before the layout below, which calls the delegate, so a delegate that presents again
    // from that callback is turned away by the check above.
    isPresenting_ = true;
    // Already in this view: the overlay is laid out for the new rects with no animation, and
    // controllerDidAppear is not sent again.
    if (view && view == currentPresenteeView()) {
        layoutInViewViewportTargetRect(view, viewport, targetRect);
        isPresenting_ = false;
        isDismissing_ = false;
        return;
    }
    // The views go in before the layout because the layout tells the delegate of the occupied
    // size, and an override of occupySizeInSuperview may count the overlay as present only once it
    // has a superview.
    addViewsToPresenteeView(view);
    resizeToFitViewportTargetRect(viewport, targetRect);
    auto weak = overlayWeak(shared_from_this());
    // The completion may run before this call returns, as it does in the base form, or after an
    // animation. Until then isPresenting_ stays set and further presentations are ignored.
    playPresentAnimationWithCompletion([weak] {
        auto self = weak.lock();
        // Closed before it was all in: it has not appeared, and the
        // dismissal's end clears the state.
        if (!self || self->isDismissing_)
            return;
        // The flags are cleared before the delegate is told, so it finds the overlay settled and
        // may present or dismiss from the callback.
        self->isPresenting_ = false;
        self->isDismissing_ = false;
        if (auto delegate = self->delegate())
            delegate->controllerDidAppear(self);
    });
}

void TROnMapOverlayViewController::layoutInViewViewportTargetRect(
    const std::shared_ptr<platform::View>& view, const platform::Rect& viewport,
    const platform::Rect& targetRect) {
    (void)view;
    resizeToFitViewportTargetRect(viewport, targetRect);
}

// Saves the rects for resizeToFit and then tells the delegate. An override that places views
// should call this after it has done so, since the delegate may ask for the occupied size at once.
void TROnMapOverlayViewController::resizeToFitViewportTargetRect(const platform::Rect& viewport,
                                                                 const platform::Rect& targetRect) {
    lastViewport_ = viewport;
    lastTargetRect_ = targetRect;
    handleOccupySizeWillChange();
}

// Repeats the last layout with its saved rects. After initializeData these are empty until a first
// layout has run, so the reload methods check for a current view before they come here.
void TROnMapOverlayViewController::resizeToFit() {
    resizeToFitViewportTargetRect(lastViewport_, lastTargetRect_);
}

void TROnMapOverlayViewController::resizeToFitAnimated() {
    auto weak = overlayWeak(shared_from_this());
    platform::View::animateWithDurationAnimations(0.2, [weak] {
        if (auto self = weak.lock())
            self->resizeToFit();
    });
}

void TROnMapOverlayViewController::dismiss() {
    // Only a running dismissal stops this one. A presentation still under way can be dismissed,
    // and its completion then sees isDismissing_ and leaves the flags alone.
    if (isDismissing_)
        return;
    // Set before the delegate hears of the change, so an overlay that reports no room while
    // dismissing gives its space back as the animation starts and not at its end.
    isDismissing_ = true;
    handleOccupySizeWillChange();
    auto weak = overlayWeak(shared_from_this());
    playDismissAnimationWithCompletion([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // The views are out and both flags are clear before controllerDidDismiss, so the delegate
        // can present the same overlay again from that call.
        self->removeViewsFromPresenteeView();
        self->isPresenting_ = false;
        self->isDismissing_ = false;
        if (auto delegate = self->delegate())
            delegate->controllerDidDismiss(self);
    });
}

void TROnMapOverlayViewController::clickCloseButton() {
    dismiss();
}

void TROnMapOverlayViewController::setCloseButtonHidden(bool hidden) {
    // Does nothing before initializeData has made the button; the wish is not remembered for
    // later.
    if (closeButton_)
        closeButton_->setHidden(hidden);
}

// The base form has nothing to animate: it finishes at once, so whoever
// waits for the end of a presentation or dismissal is not left waiting.
void TROnMapOverlayViewController::playPresentAnimationWithCompletion(
    std::function<void()> completion) {
    if (completion)
        completion();
}

void TROnMapOverlayViewController::playDismissAnimationWithCompletion(
    std::function<void()> completion) {
    if (completion)
        completion();
}

void TROnMapOverlayViewController::addViewsToPresenteeView(
    const std::shared_ptr<platform::View>& view) {
    lastPresenteeView_ = view;
}

void TROnMapOverlayViewController::removeViewsFromPresenteeView() {
    lastPresenteeView_.reset();
}

platform::EdgeInsets TROnMapOverlayViewController::occupySizeInSuperview() const {
    // The base form claims no room at the edges. Forms that cover a side of the map override this.
    return {};
}

void TROnMapOverlayViewController::handleOccupySizeWillChange() {
    if (auto delegate = this->delegate())
        delegate->controllerWillChangeOccupySize(shared_from_this());
}

// Lays out again after a row or tool has changed size. On the main thread the layout starts before
// this returns; from another thread it is queued there, and the overlay is looked up again when
// its turn comes.
void TROnMapOverlayViewController::handleSubviewChangeHeightAnimated(bool animated) {
    auto weak = overlayWeak(shared_from_this());
    auto relayout = [weak, animated] {
        auto self = weak.lock();
        if (!self)
            return;
        if (!animated) {
            self->resizeToFit();
            return;
        }
        // The block takes the weak pointer and not self, so the animation does not hold on to the
        // overlay.
        platform::View::animateWithDurationAnimations(0.25, [weak] {
            if (auto overlay = weak.lock())
                overlay->resizeToFit();
        });
    };
    if (platform::isMainThread())
        relayout();
    else
        platform::DispatchQueue::main()->async(relayout);
}

// ---- Content ----

void TROnMapOverlayViewController::reloadAllData() {
    if (infoViewContainer_)
        infoViewContainer_->reloadAllSubviews();
    if (toolViewContainer_)
        toolViewContainer_->reloadAllSubviews();
    // An overlay in no view has no current place to be laid out in, and its next presentation does
    // a layout anyway.
    if (currentPresenteeView())
        resizeToFit();
}

void TROnMapOverlayViewController::reloadAllInfoViews() {
    if (infoViewContainer_)
        infoViewContainer_->reloadAllSubviews();
    if (currentPresenteeView())
        resizeToFit();
}

void TROnMapOverlayViewController::reloadAllToolViews() {
    if (toolViewContainer_)
        toolViewContainer_->reloadAllSubviews();
    if (currentPresenteeView())
        resizeToFit();
}

// Data source call of both containers, told apart by address. A container that is neither of the
// two is left untouched.
void TROnMapOverlayViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    if (&container == infoViewContainer_.get())
        insertOrUpdateAllInfoViews();
    else if (&container == toolViewContainer_.get())
        insertOrUpdateAllToolViews();
}

// Decides which rows the overlay shows. The first matching case wins, from followed item to
// direction step to ordinary item, and the rows are asked for in the order they are to appear, so
// moving a call moves its row.
void TROnMapOverlayViewController::insertOrUpdateAllInfoViews() {
    if (!infoViewContainer_)
        return;
    switch (contentType_) {
    case TROnMapOverlayContentTypeItem:
        break;
    // These two types get no rows at all, while the types under default get the rows of a page.
    case TROnMapOverlayContentTypeNone6:
    case TROnMapOverlayContentTypeNone7:
        return;
    default:
        appendOrUpdatePageInfoViewsWhileKeepOrder(false);
        return;
    }
    if (!item_)
        return;
    // Tested before the other kinds, so an item being followed shows its title and one row about
    // the following, without photo, notes or coordinate. A route and any other polyline differ in
    // that second row.
    if (isFollowedItem()) {
        appendOrUpdateTitleInfoViewWhileKeepOrder(false);
        if (std::dynamic_pointer_cast<TRUserDirectionRoute>(item_))
            appendOrUpdateDirectionRouteFollowingInfoViewWhileKeepOrder(false);
        else
            appendOrUpdatePolylineFollowingInfoViewWhileKeepOrder(false);
        return;
    }
    if (std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item_)) {
        appendOrUpdateInfoViewsForDirectionStepWhileKeepOrder(false);
        return;
    }
    // For the current position the track row comes first, with a separator before the title. Other
    // items start with the title and have no separator here.
    if (isCurrentPositionItem()) {
        appendOrUpdateTrackInfoViewWhileKeepOrder(false);
        appendOrUpdateSeperatorWhileKeepOrder(false);
        appendOrUpdateTitleInfoViewWhileKeepOrder(false);
    } else {
        appendOrUpdateTitleInfoViewWhileKeepOrder(false);
        appendOrUpdateTrackInfoViewWhileKeepOrder(false);
    }
    appendOrUpdatePhotoInfoViewWhileKeepOrder(false);
    appendOrUpdatePropertyInfoViewWhileKeepOrder(false);
    appendOrUpdateNoteInfoViewWhileKeepOrder(false);
    appendOrUpdateCoordinateInfoViewWhileKeepOrder(false);
    appendOrUpdateBelongsInfoViewWhileKeepOrder(false);
    appendOrUpdateDummyFooterWhileKeepOrder(false);
}

// Refreshes one row in place; the three methods after it do the same for coordinate, track and
// notes. They pass true where the full fill passes false, because the other rows already stand.
// False means no container, no item to show or no row made.
bool TROnMapOverlayViewController::updateBasicInfoForCurrentItem() {
    if (!infoViewContainer_ || !isForItem() || !item_)
        return false;
    return appendOrUpdateTitleInfoViewWhileKeepOrder(true) != nullptr;
}

bool TROnMapOverlayViewController::updateCoordinateForCurrentItem() {
    if (!infoViewContainer_ || !isForItem() || !item_)
        return false;
    return appendOrUpdateCoordinateInfoViewWhileKeepOrder(true) != nullptr;
}

bool TROnMapOverlayViewController::updateTrackPathInfoForCurrentItem() {
    if (!infoViewContainer_ || !isForItem() || !item_)
        return false;
    return appendOrUpdateTrackInfoViewWhileKeepOrder(true) != nullptr;
}

bool TROnMapOverlayViewController::updateDataNotesInfoForCurrentItem() {
    if (!infoViewContainer_ || !isForItem() || !item_)
        return false;
    return appendOrUpdateNoteInfoViewWhileKeepOrder(true) != nullptr;
}

// Works for the region download type alone; for other types the item is left unchanged. The new
// item is stored before the reload, so the tools are built from it, and the rows are not rebuilt.
bool TROnMapOverlayViewController::updateDownloadRegionToolForItem(
    const std::shared_ptr<TRItem>& item) {
    if (!isForDownloadSetRegion())
        return false;
    item_ = item;
    reloadAllToolViews();
    return true;
}

std::shared_ptr<TRButtonToolView> TROnMapOverlayViewController::toolViewOfID(int64_t viewID) const {
    return toolViewContainer_ ? toolViewContainer_->subviewOfIDAs<TRButtonToolView>(viewID)
                              : nullptr;
}

// The tool's bounds in the coordinates of the given view. With no such tool or no view the result
// is an empty rect, which callers have to tell apart from a real place.
platform::Rect TROnMapOverlayViewController::targetRectForToolViewOfIDInView(
    int64_t viewID, const std::shared_ptr<platform::View>& view) const {
    auto tool = toolViewOfID(viewID);
    if (!tool || !view)
        return platform::Rect{};
    return tool->convertRectToView(tool->bounds(), view.get());
}

bool TROnMapOverlayViewController::tryToChangeToolViewOperationIDOfTo(int64_t fromID,
                                                                      int64_t toID) {
    return toolViewContainer_ &&
           toolViewContainer_->tryToExchangeButtonFromViewIDToViewID(fromID, toID);
}

bool TROnMapOverlayViewController::isForItemOf(const std::shared_ptr<TRItem>& item) const {
    // Compares the objects and not their IDs, so a second object for the same item does not match.
    // Null does not match even when the overlay has no item.
    return isForItem() && item && item == item_;
}

bool TROnMapOverlayViewController::isForItemWithInIDs(const platform::IndexSet& itemIDs) const {
    if (!isForItem() || !item_)
        return false;
    // A nonzero ID decides alone: item 42 matches a set of 42 and 43. With ID 0 the layer ID is
    // looked up instead, so a layer with ID 7 matches a set holding 7, and an item that has
    // neither matches a set holding 0.
    if (item_->itemID() != 0)
        return itemIDs.contains(item_->itemID());
    if (auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(item_))
        return itemIDs.contains(member->GISLayerID());
    return itemIDs.contains(0);
}

// ---- Map state ----

std::shared_ptr<TRMapViewManager> TROnMapOverlayViewController::mapViewManager() const {
    if (auto map = mapViewManager_.lock())
        return map;
    return TRMapViewManager::mainMapViewManager();
}

bool TROnMapOverlayViewController::mapIsInCommonMode() const {
    auto map = mapViewManager();
    // No map counts as common mode, while the editing and measuring checks below need a map and
    // give false without one.
    return !map || map->mapMode() == 0;
}

bool TROnMapOverlayViewController::mapIsInEditingMode() const {
    auto map = mapViewManager();
    return map && map->mapMode() == 1;
}

bool TROnMapOverlayViewController::mapIsInMeasuringMode() const {
    auto map = mapViewManager();
    return map && map->mapMode() == 2;
}

bool TROnMapOverlayViewController::isFollowedItem() const {
    // The cast gives null for a null item and for anything that is not a polyline, so neither
    // counts as followed.
    auto polyline = std::dynamic_pointer_cast<TRMapPolyline>(item_);
    auto map = mapViewManager();
    return polyline && map && map->isCurrentFollowingItem(polyline);
}

bool TROnMapOverlayViewController::isCurrentPositionItem() const {
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item_);
    return point && point->annotationType() == TRAnnotationTypeCurrentPosition;
}

bool TROnMapOverlayViewController::headingAvailable() const {
    auto source = locationSource();
    return source && source->headingAvailable();
}

// ---- Callbacks of the rows and tools ----

void TROnMapOverlayViewController::infoViewDidChangeHeight(TRInfoView&) {
    // Laid out without an animation of its own, so on the main thread the new frames are in place
    // when the row's call returns.
    handleSubviewChangeHeightAnimated(false);
}

void TROnMapOverlayViewController::toolViewDidChangeSize(TRToolView&) {
    handleSubviewChangeHeightAnimated(false);
}

void TROnMapOverlayViewController::didSelectToolView(TRToolView& toolView) {
    // The tool's view ID doubles as the operation ID, so exchanging a button's ID also changes
    // what the delegate is asked to do.
    if (auto delegate = this->delegate())
        delegate->controllerDidSelectedOperationOfIDOnItem(shared_from_this(), toolView.viewID(),
                                                           item_);
}

void TROnMapOverlayViewController::titleInfoViewDidTap(TRItemTitleInfoView&) {
    if (auto delegate = this->delegate())
        delegate->controllerDidSelectToShowDetailOfItem(shared_from_this(), item_);
}

bool TROnMapOverlayViewController::titleInfoViewEnableTapIcon(TRItemTitleInfoView&) {
    auto delegate = this->delegate();
    // Without a delegate the icon cannot be tapped, as nobody would show the style.
    return delegate && delegate->controllerEnableShowStyleOfItem(shared_from_this(), item_);
}

bool TROnMapOverlayViewController::titleInfoViewShowIconBorderAndTitle(TRItemTitleInfoView&) {
    // The current position is left out even in editing mode.
    return mapIsInEditingMode() && !isCurrentPositionItem();
}

void TROnMapOverlayViewController::titleInfoViewDidTapIcon(TRItemTitleInfoView&) {
    if (auto delegate = this->delegate())
        delegate->controllerDidSelectToShowStyleOfItem(shared_from_this(), item_);
}

void TROnMapOverlayViewController::infoViewDidTapPhoto(TRPhotoInfoView&) {
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item_);
    if (!isForItem() || !point)
        return;
    const bool album = point->annotationType() == TRAnnotationTypeAlbumAsset;
    const bool placemarkPhoto =
        point->annotationType() == TRAnnotationTypeUserPlacemark && point->isPhotoModeEnable();
    // A tap goes on for an album photo, or for a user placemark with its photo mode enabled. On
    // other annotations, and on items that are not annotations, it is ignored.
    if (!album && !placemarkPhoto)
        return;
    if (auto delegate = this->delegate())
        delegate->controllerDidDidTapPhotoOfItem(shared_from_this(), item_);
}

void TROnMapOverlayViewController::infoViewDidTapBelongsTo(TRBelongsToInfoView& view) {
    if (auto delegate = this->delegate())
        delegate->controllerDidClickBelongsToOnItemWithParentItem(shared_from_this(), item_,
                                                                  view.parentItem());
}

void TROnMapOverlayViewController::infoViewDidTapFeatureClass(TRBelongsToInfoView& view) {
    if (auto delegate = this->delegate())
        delegate->controllerDidClickFeatureClassOnItemWithFeatureClass(shared_from_this(), item_,
                                                                       view.featureClass());
}

void TROnMapOverlayViewController::itemPickerDidPickItem(TRItemPicker&,
                                                         const std::shared_ptr<TRItem>& item) {
    // Passes on the item from the picker and not item_, which stays as it is.
    if (auto delegate = this->delegate())
        delegate->controllerDidPickItem(shared_from_this(), item);
}

void TROnMapOverlayViewController::itemPickerDidDeselectItem(TRItemPicker&,
                                                             const std::shared_ptr<TRItem>& item) {
    if (auto delegate = this->delegate())
        delegate->controllerDidDeSelectItem(shared_from_this(), item);
}

bool TROnMapOverlayViewController::notesInfoViewWebViewNavigationTypeShouldStartLoadWithRequest(
    TRNotesInfoView&, platform::WebView& webView, platform::WebNavigationType navigationType,
    const net::URLRequest& request) {
    auto delegate = this->delegate();
    // Without a delegate the notes may load the request; with one, its answer decides.
    return !delegate || delegate->controllerWebViewNavigationTypeShouldStartLoadWithRequest(
                            shared_from_this(), webView, navigationType, request);
}
