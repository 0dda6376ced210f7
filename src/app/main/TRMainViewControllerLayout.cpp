// The main screen's layout over the map: the content view's own pass, the
// parts of the map that count as visible, appearing and rotating, the
// status bar, and the realtime panel of a recording.

#include "app/main/TRMainViewController.h"

#include <algorithm>
#include <cmath>

#include "app/overlay/TROnMapOverlayPanelViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "foundation/runtime/KSDevice.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/ui/TRRealtimePanel.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/shape/TRMapTrackPath.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Window.h"
#include "uikit/shadow/KSShadowMenu.h"

namespace {

// Turns the content view's paddings, the safe area and the shown overlay's occupied edges into one
// set of insets, from which the free rects for the map and its menus are cut. Layout is driven by
// a snapshot: the content's pass compares the current inputs with the last ones, does nothing when
// they are equal, and otherwise places panel, buttons, dashboard, map and overlay in that order.
// The overlay comes last because its place on the map is read before the map is resized and
// projected back afterwards. The realtime panel joins through a flag set by its own show and
// dismiss callbacks, which then ask for a new pass.
platform::EdgeInsets mainLayoutInsetsMax(const platform::EdgeInsets& a,
                                         const platform::EdgeInsets& b) {
    return {std::max(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
}

// A rect reduced by insets, never to a negative size.
platform::Rect mainLayoutRectInset(const platform::Rect& r, const platform::EdgeInsets& i) {
    // The origin moves by the full left and top inset even when the size is clamped: a width of
    // 100 with 60 on each side gives x + 60 and width 0. Callers must therefore test for an empty
    // size before using the rect.
    return {r.x + i.left, r.y + i.top, std::max(r.width - i.left - i.right, 0.0),
            std::max(r.height - i.top - i.bottom, 0.0)};
}

} // namespace

// ---- Appearing, rotating, memory ------------------------------------------------

void TRMainViewController::viewDidAppear(bool animated) {
    TRBasicViewController::viewDidAppear(animated);
    // A one-shot request: the flag is cleared first, then the views are laid out at once, so the
    // map's own UI is placed against final sizes. A later appearance skips this unless the flag is
    // set again.
    if (layoutMapUIOnceWhenAppear_) {
        layoutMapUIOnceWhenAppear_ = false;
        if (auto root = viewIfLoaded()) {
            root->setNeedsLayout();
            root->layoutIfNeeded();
        }
        if (m_mapViewManager)
            m_mapViewManager->layoutOnMapUI();
    }
    // Where the user left the map at the last run; coming back from a
    // pushed screen keeps where it is now.
    if (!initVisibleMapRect_ && m_mapViewManager) {
        // Set before the move so that it happens once per controller. It stays unset while there
        // is no map manager, leaving the restore to a later appearance.
        initVisibleMapRect_ = true;
        m_mapViewManager->setVisibleMapRectExceptEdgePaddingAnimated(
            TRMapRectFromCoordinateRegion(TRSettingsDAO::sharedDAO().mapRegion()), false, false);
    }
}

void TRMainViewController::viewWillTransitionToSizeWithTransitionCoordinator(
    platform::Size size, platform::TransitionCoordinator& coordinator) {
    TRBasicViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
    // A size with both sides zero gives nothing to lay out for, so the overlay and the map's
    // orientation stay as they are.
    if (size.width == 0 && size.height == 0)
        return;
    // A turned tablet closes its item panel; banners and sliders follow
    // the content's layout.
    if (std::dynamic_pointer_cast<TROnMapOverlayPanelViewController>(m_infoController))
        dismissCurrentInfoController();
    // The animation block may run after the screen is gone; a weak reference keeps the block from
    // prolonging its life.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    coordinator.animateAlongsideTransitionCompletion(
        [weak](platform::TransitionCoordinator&) {
            auto self = weak.lock();
            if (!self || !self->m_mapViewManager)
                return;
            auto root = self->viewIfLoaded();
            // The orientation is read from the window, so a view that is not in one leaves the
            // map's orientation alone.
            platform::Window* window = root ? root->window() : nullptr;
            if (window)
                self->m_mapViewManager->handleDidRotateToInterfaceOrientation(
                    static_cast<int64_t>(window->interfaceOrientation()));
        },
        nullptr);
}

void TRMainViewController::didReceiveMemoryWarning() {
    TRBasicViewController::didReceiveMemoryWarning();
    if (m_mapViewManager)
        m_mapViewManager->handleMemoryWarning();
}

std::shared_ptr<TROnMapOverlayViewController> TRMainViewController::infoController() const {
    return m_infoController;
}

void TRMainViewController::setInfoController(
    const std::shared_ptr<TROnMapOverlayViewController>& controller) {
    // The overlay's heading buttons ask the screen's location source.
    if (controller)
        controller->setLocationSource(m_locationManager);
    // Null is accepted and means that no overlay is shown; the insets and the layout pass test for
    // it.
    m_infoController = controller;
}

platform::StatusBarStyle TRMainViewController::preferredStatusBarStyle() const {
    // Order of precedence: a visible header decides first, then an overlay on a phone, then the
    // base class.
    if (const auto& header = headerView(); header && header->isVisible())
        return static_cast<platform::StatusBarStyle>(header->preferredStatusBarStyle());
    // From iOS 13 the default style follows the light or dark appearance, so dark text has to be
    // asked for by name; earlier systems draw it dark by default.
    if (infoController() && KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch())
        return KSDevice::currentDeviceVersion() >= 13 ? platform::StatusBarStyle::DarkContent
                                                      : platform::StatusBarStyle::Default;
    return TRBasicViewController::preferredStatusBarStyle();
}

void TRMainViewController::showSublevelViewControllerAnimated(
    const std::shared_ptr<platform::ViewController>& vc, bool animated) {
    (void)animated;
    if (KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch())
        pushViewControllerAnimated(vc, true);
    else
        showChildNavigationOnRightWithRootViewControllerAnimated(vc, true);
}

// ---- Viewports -----------------------------------------------------------------

platform::EdgeInsets TRMainViewController::visibleViewportEdgeInsetsForContentUI() {
    return {contentPaddingTop(), contentPaddingLeft(), contentPaddingBottom(),
            contentPaddingRight()};
}

platform::EdgeInsets TRMainViewController::visibleViewportEdgeInsetsForMap() {
    platform::EdgeInsets insets = visibleViewportEdgeInsetsForContentUI();
    // The larger inset wins on each edge and they are not added up, since both are measured from
    // the same edge: a bottom padding of 50 under an overlay occupying 300 gives 300, not 350.
    if (m_infoController)
        insets = mainLayoutInsetsMax(insets, m_infoController->occupySizeInSuperview());
    return insets;
}

// Gathers what must stay uncovered edge by edge, then cuts it from the content's bounds. The
// result is in the given view's coordinates, or in the content's own when the view is null. It is
// empty when there is no content view or the insets leave no room.
platform::Rect
TRMainViewController::onmapMenuViewportInViewCanOccupyInfoControllerOnTopCanOccupyContentOnTop(
    platform::View* view, bool canOccupyInfoControllerOnTop, bool canOccupyContentOnTop) {
    auto content = contentView();
    if (!content)
        return {};
    platform::EdgeInsets insets = visibleViewportEdgeInsetsForContentUI();
    // Dropped before the safe area is merged in, so the menu may cover the content's top padding
    // but still keeps clear of the safe area: with a padding of 90 and a safe area of 47, the top
    // inset becomes 47 instead of 90.
    if (canOccupyContentOnTop)
        insets.top = 0;
    insets = mainLayoutInsetsMax(insets, content->safeAreaInsets());
    if (m_infoController) {
        // A menu may open over the panel's top part when either may be
        // covered.
        platform::EdgeInsets occupied = m_infoController->occupySizeInSuperview();
        if (canOccupyInfoControllerOnTop || canOccupyContentOnTop)
            occupied.top = 0;
        insets = mainLayoutInsetsMax(insets, occupied);
    }
    // Merged last, after the tops were dropped, so the map buttons' insets hold whichever flags
    // are passed.
    insets = mainLayoutInsetsMax(insets, onMapButtonsInsetsForCallout());
    const platform::Rect rect = mainLayoutRectInset(content->bounds(), insets);
    if (view && view != content.get())
        return content->convertRectToView(rect, view);
    return rect;
}

platform::Rect TRMainViewController::onmapMenuViewportInView(platform::View* view) {
    // The roomiest variant, for menus that may cover the top of both the content and the overlay.
    return onmapMenuViewportInViewCanOccupyInfoControllerOnTopCanOccupyContentOnTop(view, true,
                                                                                    true);
}

platform::Rect TRMainViewController::safeOnmapMenuViewportInView(platform::View* view) {
    // The strict variant: the top padding and the overlay's top both count. The overlay's own
    // layout uses it as its free area.
    return onmapMenuViewportInViewCanOccupyInfoControllerOnTopCanOccupyContentOnTop(view, false,
                                                                                    false);
}

void TRMainViewController::presentMenuInViewViewportPointingAt(KSShadowPanel& menu,
                                                               platform::View* host,
                                                               platform::Rect viewport,
                                                               const platform::View* button) {
    // With no free room left, the menu gets the whole host, covering things rather than being
    // squeezed into nothing.
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = host->bounds();
    platform::Rect target;
    // A frame is expressed in the superview's coordinates, so the conversion starts there and not
    // at the button. Without a button in a view tree the target stays an empty rect.
    if (button && button->superview())
        target = button->superview()->convertRectToView(button->frame(), host);
    menu.presentInViewViewportTargetRectAnimation(host, viewport, target,
                                                  KSShadowPanelPresentAnimationPopOutOfTarget);
}

platform::Rect TRMainViewController::safeBoundsOfView(platform::View* view) {
    if (!view)
        return {};
    return mainLayoutRectInset(view->bounds(), view->safeAreaInsets());
}

// ---- The content view's layout ---------------------------------------------------

TRMainViewController::ContentLayoutState TRMainViewController::currentContentLayoutState() const {
    // Holds what the layout pass depends on. Any new input to that pass must be added here too, or
    // a change in it alone will compare equal and be skipped.
    ContentLayoutState state;
    if (const auto& content = contentView()) {
        state.frame = content->frame();
        state.safeArea = content->safeAreaInsets();
    }
    state.paddings = {contentPaddingTop(), contentPaddingLeft(), contentPaddingBottom(),
                      contentPaddingRight()};
    state.realtimePanel = m_realtimePanel && m_isShowingRTPanel;
    state.realtimePanelHeight = m_realtimePanel ? m_realtimePanel->contentHeight() : 0;
    return state;
}

void TRMainViewController::layoutSubviewsOfContentView() {
    auto content = contentView();
    if (!content)
        return;
    const ContentLayoutState state = currentContentLayoutState();
    // Laying out the children can trigger further passes over the content; equal inputs end them
    // here. Code that needs a real pass has to change one of the inputs, as setNeedsLayout alone
    // does not get past this test.
    if (lastContentLayout_ && *lastContentLayout_ == state)
        return;
    // Stored before the work starts, so a nested pass with the same inputs returns at once.
    lastContentLayout_ = state;
    const platform::Rect bounds = content->bounds();
    if (m_realtimePanel && m_isShowingRTPanel) {
        // A view's frame is not meaningful while its transform is other than identity, so the
        // transform is reset before the frame is set.
        m_realtimePanel->setTransform(platform::AffineTransform{});
        m_realtimePanel->setFrame(platform::Rect{
            0, 0, bounds.width, m_realtimePanel->contentHeight() + contentPaddingTop()});
    }
    layoutOnMapButtons();
    layoutDashBoard();
    // Open menus point at places from the old layout, so they go at once, without animation.
    KSUIView::dismissAllSubShadowMenuAnimated(*content, false);
    // Must come before the container is resized: the map still has its old size here, and the
    // target's old screen position converts to the right coordinate only then.
    const auto anchor = infoControllerAnchorOnMap();
    if (m_mapViewManager) {
        if (auto container = m_mapViewManager->platformContainerView())
            container->setFrame(bounds);
        m_mapViewManager->layoutAllUIInContainer();
    }
    layoutInfoControllerForContent(anchor);
}

std::optional<TRMainViewController::InfoControllerAnchor>
TRMainViewController::infoControllerAnchorOnMap() const {
    // Banners and sliders give no anchor, as they span the bounds and point at nothing.
    auto panel = std::dynamic_pointer_cast<TROnMapOverlayPanelViewController>(m_infoController);
    auto content = contentView();
    auto mapView = m_mapViewManager ? m_mapViewManager->platformMapView() : nullptr;
    if (!panel || !content || !mapView)
        return std::nullopt;
    const platform::Rect target = panel->currentTargetRect();
    // A target with just one side at zero, such as a line, still has a place; it takes both to
    // mean that there is none.
    if (target.width <= 0 && target.height <= 0)
        return std::nullopt;
    // The centre is what gets tied to the map, while the size stays in points: a target at 100,
    // 200 sized 40 by 20 is anchored at 120, 210.
    const platform::Point centre{target.x + target.width / 2, target.y + target.height / 2};
    return InfoControllerAnchor{mapView->convertPointToCoordinateFromView(centre, content.get()),
                                platform::Size{target.width, target.height}};
}

// The shown overlay takes the content's new size at once, as the map does:
// a banner or a slider spans the new bounds; the tablet's panel stays
// within the new free area, beside the place on the map it pointed at.
void TRMainViewController::layoutInfoControllerForContent(
    const std::optional<InfoControllerAnchor>& anchor) {
    auto overlay = m_infoController;
    auto content = contentView();
    // An overlay on its way out, or one presented in another view, is left alone; resizing it here
    // would disturb its dismissal or use the wrong coordinates.
    if (!overlay || !content || overlay->isDismissing() ||
        overlay->currentPresenteeView() != content)
        return;
    if (!std::dynamic_pointer_cast<TROnMapOverlayPanelViewController>(overlay)) {
        overlay->resizeToFitViewportTargetRect(content->bounds(), platform::Rect{});
        return;
    }
    platform::Rect target = overlay->currentTargetRect();
    auto mapView = m_mapViewManager ? m_mapViewManager->platformMapView() : nullptr;
    if (anchor && mapView) {
        const platform::Point at =
            mapView->convertCoordinateToPointToView(anchor->centre, content.get());
        // A coordinate that does not project to a finite point would spoil the frame, so the old
        // target is kept. Otherwise the rect is rebuilt round the new point: an anchor now at 300,
        // 150 with size 40 by 20 gives 280, 140, 40, 20.
        if (std::isfinite(at.x) && std::isfinite(at.y))
            target = {at.x - anchor->size.width / 2, at.y - anchor->size.height / 2,
                      anchor->size.width, anchor->size.height};
    }
    overlay->resizeToFitViewportTargetRect(safeOnmapMenuViewportInView(content.get()), target);
}

bool TRMainViewController::layoutMapUIOnceWhenAppear() const {
    return layoutMapUIOnceWhenAppear_;
}

void TRMainViewController::setLayoutMapUIOnceWhenAppear(bool layout) {
    layoutMapUIOnceWhenAppear_ = layout;
}

void TRMainViewController::headerContentDidChangeHeight(const Header& header) {
    (void)header;
    // Just marks the view; the layout runs in the next pass, so several height changes in a row
    // cost one.
    if (auto root = viewIfLoaded())
        root->setNeedsLayout();
}

// ---- Realtime panel ----------------------------------------------------------------

void TRMainViewController::showRealtimePanelAnimated(bool animated) {
    auto content = contentView();
    if (!content)
        return;
    if (!m_realtimePanel) {
        // Loaded on first use and kept until its dismissal is reported, so showing it again before
        // then reuses the same panel.
        m_realtimePanel = TRRealtimePanel::loadFromNib();
        if (!m_realtimePanel)
            return;
        m_realtimePanel->setDelegate(sharedMainController());
    }
    // Filled before its height is asked for the frame. The showing flag is not set here but by the
    // did-show callback; until then the content's pass leaves the panel's frame to the
    // presentation.
    reloadRealtimeData();
    m_realtimePanel->presentInViewFrameAnimated(
        *content,
        platform::Rect{0, 0, content->bounds().width,
                       m_realtimePanel->contentHeight() + contentPaddingTop()},
        animated);
}

void TRMainViewController::dismissRealtimePanelAnimated(bool animated) {
    // The panel is kept here because it may still be animating; the did-dismiss callback releases
    // it.
    if (m_realtimePanel)
        m_realtimePanel->dismissAnimated(animated);
}

void TRMainViewController::reloadRealtimeData() {
    if (!m_realtimePanel)
        return;
    auto manager = TRGPSTrackManager::sharedManager();
    // Without a recording the panel goes to live mode and starts empty.
    if (!manager || !manager->isTracking()) {
        m_realtimePanel->setMode(TRRealtimePanelModeLive);
        m_realtimePanel->clear();
        return;
    }
    m_realtimePanel->setMode(TRRealtimePanelModeRecorded);
    // The whole track is added again below, so old samples must go first or a second reload would
    // show them twice.
    m_realtimePanel->clear();
    const auto& path = manager->trackPath();
    if (!path)
        return;
    // The recorder appends to the track from its own callbacks.
    path->lockForReading();
    // No return may be put between the lock and the unlock, or the recorder could not append
    // again.
    if (auto list = path->coordinateList(); list && list->count() > 0)
        m_realtimePanel->addDataFromCoordinateListRefreshUI(*list, true);
    path->unlock();
}

void TRMainViewController::rtPanelDidShow(TRRealtimePanel& panel) {
    (void)panel;
    // Set before the layouts are requested: the flag is part of the compared state, so changing it
    // is what lets the content's next pass run.
    m_isShowingRTPanel = true;
    updateStatusBarStyle();
    if (m_mapViewManager)
        m_mapViewManager->layoutOnMapUI();
    if (contentView())
        contentView()->setNeedsLayout();
}

void TRMainViewController::rtPanelDidDismiss(TRRealtimePanel& panel) {
    (void)panel;
    m_isShowingRTPanel = false;
    if (m_mapViewManager)
        m_mapViewManager->layoutOnMapUI();
    updateStatusBarStyle();
    // The next show loads a fresh panel, and the panel height in the layout state falls to 0.
    m_realtimePanel.reset();
    if (contentView())
        contentView()->setNeedsLayout();
}
