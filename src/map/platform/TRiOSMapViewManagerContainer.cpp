/*
 * Builds the view tree that hosts the map and keeps the base's headless control records in step
 * with it. makePlatformContainerView sizes the container from the records and stacks the controls
 * view over the map. On a layout pass the container's real geometry is copied into the records,
 * the base lays them out, and they are redrawn. Taps on drawn controls come back through handlers
 * that hold the manager weakly. The conversions at the end go through the map view and shift
 * points between a record's space and the container's.
 */
#include "map/platform/TRiOSMapViewManager.h"

#include "map/platform/TRMapHeadlessControlsView.h"
#include "map/platform/TRiOSMapView.h"
#include "ui/ImageView.h"

// The container view around the platform map: made with the map view, it
// holds the map at its origin with the drawing of the base's on-map control
// records above it; its layout is the base's.

namespace {

platform::Rect containerGlueRect(const KSGRect& r) {
    return platform::Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

} // namespace

// Null when there is no map view or when it is of another class, so the result has to be tested
// before use.
TRiOSMapView* TRiOSMapViewManager::iosMapView() const {
    return dynamic_cast<TRiOSMapView*>(m_mkMapView.get());
}

bool TRiOSMapViewManager::setGoogleLogoToTopLeft() {
    if (!m_mkMapView)
        return false;
    // The pictures lie in the map view's own space.
    const double height = m_mkMapView->bounds().height;
    for (const auto& view : m_mkMapView->subviews()) {
        // A drag running on the map itself keeps its picture where it is.
        if (!std::dynamic_pointer_cast<platform::ImageView>(view) ||
            view == m_mkMapView->dragImageView() || view == m_mkMapView->dragTargetView())
            continue;
        const platform::Rect f = view->frame();
        // Mirrors the picture vertically, keeping its distance to the edge: in a map 800 high, y
        // 760 with height 20 becomes 800 - 760 - 20 = 20. The new y lies in the upper half, so a
        // second call leaves the picture there.
        if (f.y > height / 2)
            view->setFrame(platform::Rect{f.x, height - f.y - f.height, f.width, f.height});
    }
    return false;
}

// Can run again: the container, the controls view and its handlers are made once, while a later
// call puts the current map view in and asks for a new layout.
void TRiOSMapViewManager::makePlatformContainerView() {
    const auto& records = TRMapViewManager::mapContainerView();
    if (!records || !m_mkMapView)
        return;
    if (!m_containerView) {
        m_containerView =
            platform::View::make<TRMapContainerView>(containerGlueRect(records->frame()));
        m_containerView->setDelegate(this);
        m_controlsView = TRMapHeadlessControlsView::makeWithRecords(records);
        m_controlsView->setFrame(m_containerView->bounds());
        // The manager holds the controls view, which holds these handlers; a strong pointer in
        // them would close a cycle and keep both alive.
        std::weak_ptr<TRMapViewManager> weakSelf = weak_from_this();
        m_controlsView->setViewportProvider([weakSelf]() {
            auto self = std::static_pointer_cast<TRiOSMapViewManager>(weakSelf.lock());
            return self ? self->viewportInContanerView() : platform::Rect{};
        });
        m_controlsView->setIndicatorTapHandler([weakSelf](int32_t state, platform::Point point) {
            if (auto self = weakSelf.lock())
                self->handleIndicatorTapGesture(state, KSGPoint{point.x, point.y});
        });
        // The compass button and the scale ruler's tap, as the records ask.
        m_controlsView->setControlTapHandler(
            [weakSelf](const std::shared_ptr<TRMapHeadlessView>& record, uint64_t touches) {
                auto self = weakSelf.lock();
                if (!self || !record)
                    return;
                // Records are told apart by identity, and a tap on a record other than these two
                // does nothing here.
                if (record == self->compassButton())
                    self->handleClickCompass();
                else if (record == self->scaleRulerView())
                    self->handleScaleRulerTapGesture(touches);
            });
        m_containerView->addSubview(m_controlsView);
    }
    // Index 0 puts the map below the controls view, which was added first. This runs outside the
    // block above so that a replaced map view gets in too.
    m_containerView->insertSubviewAtIndex(m_mkMapView, 0);
    if (TRiOSMapView* map = iosMapView())
        map->setContainerView(m_containerView.get());
    m_containerView->setNeedsLayout();
}

bool TRiOSMapViewManager::mapContainerWillLayoutSubviews(TRMapContainerView& container) {
    const auto& records = TRMapViewManager::mapContainerView();
    if (!records || &container != m_containerView.get())
        return true;
    const platform::Rect frame = container.frame();
    const platform::Rect bounds = container.bounds();
    const platform::EdgeInsets insets = container.safeAreaInsets();
    // Frame, bounds and insets have to reach the records before the base call below, which would
    // otherwise lay them out for the previous size.
    records->setFrame(KSGRect{{frame.x, frame.y}, {frame.width, frame.height}});
    records->setBounds(KSGRect{{bounds.x, bounds.y}, {bounds.width, bounds.height}});
    records->setSafeAreaInsets(KSGEdgeInsets{insets.top, insets.left, insets.bottom, insets.right});
    const bool answer = TRMapViewManager::mapContainerWillLayoutSubviews(records);
    if (m_controlsView)
        m_controlsView->setFrame(bounds);
    // Comes after the base's layout, so that the drawing picks up the new record frames.
    redrawControlRecords();
    return answer;
}

void TRiOSMapViewManager::layoutOnMapUI() {
    TRMapViewManager::layoutOnMapUI();
    redrawControlRecords();
}

void TRiOSMapViewManager::redrawControlRecords() {
    if (!m_controlsView)
        return;
    m_controlsView->syncIndicatorViews();
    m_controlsView->setNeedsDisplay();
}

platform::Point TRiOSMapViewManager::convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                                                    const platform::View* view) {
    return m_mkMapView ? m_mkMapView->convertCoordinateToPointToView(coordinate, view)
                       : platform::Point{};
}

// The container counts as host just while the map view really sits in it; otherwise the map view
// itself is the answer, or null without one. This method hides the base's of the same name, which
// returns the records, hence the qualified calls above.
platform::View* TRiOSMapViewManager::mapContainerView() {
    if (m_containerView && m_mkMapView && m_mkMapView->superview() == m_containerView.get())
        return m_containerView.get();
    return m_mkMapView.get();
}

TRMapDragItemContainer* TRiOSMapViewManager::dragItemContainer() {
    return dynamic_cast<TRMapDragItemContainer*>(mapContainerView());
}

void TRiOSMapViewManager::showSnapPointAt(platform::Point point) {
    // With neither view made, both pointers are null and compare equal; the extra test of host
    // keeps that case away from the null container.
    if (platform::View* host = mapContainerView(); host == m_containerView.get() && host)
        m_containerView->showSnapPointAt(point);
    else if (m_mkMapView)
        m_mkMapView->showSnapPointAt(point);
}

void TRiOSMapViewManager::hideSnapPoint() {
    if (platform::View* host = mapContainerView(); host == m_containerView.get() && host)
        m_containerView->hideSnapPoint();
    else if (m_mkMapView)
        m_mkMapView->hideSnapPoint();
}

namespace {

// Where a record's bounds origin lies in the space of the root record (the
// container's): each frame's origin less its bounds' origin, up the chain.
KSGPoint containerGlueOriginInRoot(const TRMapHeadlessView* view) {
    KSGPoint offset{0, 0};
    for (std::shared_ptr<const TRMapHeadlessView> at = view ? view->shared_from_this() : nullptr;
         at; at = at->superview()) {
        if (!at->superview())
            break; // the root: its space is the container's
        // A record at (10, 20) with bounds origin (0, 5), in a parent at (100, 200) directly under
        // the root, gives (10 + 100, 20 - 5 + 200) = (110, 215). The root's own frame is not
        // added, and a null view yields (0, 0), the root's space.
        offset.x += at->frame().origin.x - at->bounds().origin.x;
        offset.y += at->frame().origin.y - at->bounds().origin.y;
    }
    return offset;
}

} // namespace

KSGPoint TRiOSMapViewManager::convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                                             const TRMapHeadlessView* view) const {
    if (!m_mkMapView)
        return KSGPoint{};
    // The map view lies at the container's origin (layoutMapView).
    const platform::Point p =
        m_mkMapView->convertCoordinateToPointToView(coordinate, m_mkMapView.get());
    const KSGPoint origin = containerGlueOriginInRoot(view);
    // With the map point (150, 260) and a record origin of (110, 215), the answer is (40, 45) in
    // the record's space.
    return KSGPoint{p.x - origin.x, p.y - origin.y};
}

TRLocationCoordinate
TRiOSMapViewManager::convertPointToCoordinateFromView(KSGPoint point,
                                                      const TRMapHeadlessView* view) const {
    if (!m_mkMapView)
        return TRLocationCoordinateInvalid;
    // The inverse of the conversion above: the origin is added, so (40, 45) goes back to (150,
    // 260) before the map view is asked.
    const KSGPoint origin = containerGlueOriginInRoot(view);
    return m_mkMapView->convertPointToCoordinateFromView(
        platform::Point{point.x + origin.x, point.y + origin.y}, m_mkMapView.get());
}
