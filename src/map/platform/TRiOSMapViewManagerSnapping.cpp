#include <algorithm>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapShape.h"
#include "ui/UIClock.h"

// Snapping of dragged items: the shapes near the dragged item are gathered
// once when the drag begins, and every move report of the drag asks the
// snappable annotation views and those shapes for a point near the finger.
// Move reports come faster than a test needs to run, so tests are spaced.

namespace {

constexpr size_t kSnappingMaxCandidates = 2000;
// Side of the square around the target point, in screen points.
constexpr double kSnappingReach = 20;
// Share of the visible map around the dragged item searched for shapes.
constexpr double kSnappingWindowShare = 0.95;
constexpr double kSnappingMinInterval = 0.2;
// A test still marked running after this long is taken as lost.
constexpr double kSnappingStaleRun = 2;

bool snappingPointInBounds(platform::Point point, platform::Rect bounds) {
    return point.x >= bounds.x && point.y >= bounds.y && point.x < bounds.x + bounds.width &&
           point.y < bounds.y + bounds.height;
}

} // namespace

void TRiOSMapViewManager::annotationViewDidBeginDragAnnotation(TRiOSAnnotationView& view) {
    if (!isSnapWhenEditingEnable()) {
        if (m_mkMapView)
            hideSnapPoint();
        return;
    }
    m_snapCandidates.clear();
    m_snapCandidates.reserve(kSnappingMaxCandidates);
    auto annotation = view.annotation();
    if (!annotation)
        return;
    const TRMapRect visible = visibleMapRectExceptEdgeMargin(true);
    const double side =
        kSnappingWindowShare * std::min(visible.size.width, visible.size.height);
    const TRMapRect window = TRMapRectMakeWithCenterAndSize(
        TRMapPointForCoordinate(annotation->coordinate()), TRMapSize{side, side});
    const double zoomScale = standardZoomScale();
    for (const auto& item : allOverlaysOnMapIncludeRenderShared(true)) {
        if (m_snapCandidates.size() >= kSnappingMaxCandidates)
            break;
        if (!item || !TRMapRectIntersectsRect(item->accurateBoundingMapRect(), window))
            continue;
        if (std::dynamic_pointer_cast<TRMapShape>(item)) {
            if (std::find(m_snapCandidates.begin(), m_snapCandidates.end(), item) ==
                m_snapCandidates.end())
                m_snapCandidates.push_back(item);
        } else if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(item)) {
            const auto room =
                static_cast<int64_t>(kSnappingMaxCandidates - m_snapCandidates.size());
            for (auto& member :
                 layer->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
                     window, zoomScale, true, false, room)) {
                if (m_snapCandidates.size() >= kSnappingMaxCandidates)
                    break;
                if (std::dynamic_pointer_cast<TRSnapSupportItem>(member))
                    m_snapCandidates.push_back(member);
            }
        }
    }
}

void TRiOSMapViewManager::annotationViewDidEndDragAnnotation(TRiOSAnnotationView& view) {
    (void)view;
    m_snapCandidates.clear();
    m_snapCandidates.shrink_to_fit();
}

void TRiOSMapViewManager::annotationViewSnapForPointInMapContainerView(TRiOSAnnotationView& view,
                                                                      platform::Point point) {
    (void)view;
    platform::View* container = mapContainerView();
    if (!m_mkMapView || !container)
        return;
    if (!isSnapWhenEditingEnable() || !snappingPointInBounds(point, container->bounds())) {
        hideSnapPoint();
        return;
    }
    const double now = platform::UIClock::now();
    const double sinceLast = now - m_lastTestingSnapTime;
    if (sinceLast < kSnappingStaleRun && (sinceLast < kSnappingMinInterval || m_isTestingSnap))
        return;
    m_isTestingSnap = true;
    float best = -1;
    platform::Point snap{0, 0};
    bool closeEnough = false;
    for (const auto& annotation : m_mkMapView->annotations()) {
        auto other =
            std::dynamic_pointer_cast<TRiOSAnnotationView>(m_mkMapView->viewForAnnotation(annotation));
        if (!other || !other->enableSnapToAnnotation())
            continue;
        // The view's centre is its anchor, the item's own place, wherever
        // the icon's transform puts the image around it.
        const platform::View* parent = other->superview();
        if (!parent)
            continue;
        const platform::Point centre = parent->convertPointToView(other->center(), container);
        const double dx = centre.x - point.x;
        const double dy = centre.y - point.y;
        if (std::abs(dx) > kSnappingReach || std::abs(dy) > kSnappingReach)
            continue;
        const auto distance = static_cast<float>(dx * dx + dy * dy);
        if (best < 0 || best > distance) {
            best = distance;
            snap = centre;
        }
        if (best < 1) {
            closeEnough = true;
            break;
        }
    }
    if (!closeEnough && !m_snapCandidates.empty()) {
        const double zoomScale = standardZoomScale();
        const double snapSize = kSnappingReach * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
        const TRMapPoint target = m_mkMapView->mapPointForPoint(
            container->convertPointToView(point, m_mkMapView.get()));
        for (size_t i = 0; i < m_snapCandidates.size(); ++i) {
            auto shape = std::dynamic_pointer_cast<TRSnapSupportItem>(m_snapCandidates[i]);
            TRMapPoint snapAt;
            if (!shape ||
                !shape->findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(target, snapSize,
                                                                             zoomScale, &snapAt))
                continue;
            // The shape that snapped is asked first next time.
            std::swap(m_snapCandidates[0], m_snapCandidates[i]);
            snap = m_mkMapView->convertPointToView(m_mkMapView->pointForMapPoint(snapAt), container);
            break;
        }
    }
    m_lastTestingSnapTime = now;
    m_isTestingSnap = false;
    if (snap.x > 0 && snap.y > 0)
        showSnapPointAt(snap);
    else if (snap.x == 0 && snap.y == 0)
        hideSnapPoint();
}
