/*
 * Turns requests to show a coordinate, an item or a set of ids into one of two camera moves:
 * fitting a map rect, or panning at the present scale. Items are reduced to a bounding rect, and
 * those without extent get a small square or a plain pan. Zooming works by scale factors derived
 * from displayZoomLevel. The last part decides which projection suits the tiled maps shown, and
 * whether all of them can live with a given one. Coordinates pass through the container view's
 * points when screen edges matter.
 */
#include <algorithm>
#include <cmath>

#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapTrackPath.h"

// The viewport, pans and zooms on top of the camera hooks, the display zoom
// level and the choice of the map projection for the tiled maps shown.

namespace {

// How far inside a rect's edge a pan brings a coordinate, in points.
constexpr double kViewportPanEdgeMargin = 20;
// Half sides of the squares shown around a single point, in metres.
constexpr double kViewportPointItemRadius = 200;
constexpr double kViewportPointUnionRadius = 300;

// Left and top edges count as inside, right and bottom do not. A rect without area contains
// nothing.
bool viewportRectContainsPoint(const KSGRect& rect, KSGPoint point) {
    return rect.size.width > 0 && rect.size.height > 0 && point.x >= rect.origin.x &&
           point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y &&
           point.y < rect.origin.y + rect.size.height;
}

// Rules out null rects and also those of a single point or a straight horizontal or vertical line,
// which cannot set a zoom by both sides.
bool viewportMapRectHasArea(const TRMapRect& rect) {
    return !TRMapRectIsNull(rect) && rect.size.width > 0 && rect.size.height > 0;
}

} // namespace

// ---- Centre and regions ----

TRCoordinate2D TRMapViewManager::centerCoordinateWithType() const {
    TRLocationCoordinate centre = centerCoordinate();
    return TRCoordinate2DMakeForProjection(m_mapProjectionID, 0, centre.latitude, centre.longitude);
}

TRLocationCoordinate TRMapViewManager::viewportCenterCoordinate() {
    // Without a delegate the map's own centre is the answer and the viewport is not consulted.
    if (!m_delegate)
        return centerCoordinate();
    KSGRect viewport = viewportInContanerView();
    return convertPointToCoordinateFromView(KSGRectGetCenter(viewport), m_mapContainerView.get());
}

TRCoordinate2D TRMapViewManager::viewportCenterCoordinateWithType() {
    TRLocationCoordinate centre = viewportCenterCoordinate();
    return TRCoordinate2DMakeForProjection(m_mapProjectionID, 0, centre.latitude, centre.longitude);
}

TRCoordinateRegionWithType
TRMapViewManager::visibleRegionWithTypeExceptEdgeMargin(bool exceptMargin) const {
    return TRCoordinateRegionWithTypeForMapRectInProjection(
        m_mapProjectionID, 0, visibleMapRectExceptEdgeMargin(exceptMargin));
}

// ---- Panning ----

void TRMapViewManager::panToCoordinateOfTypeWithRegionRadiusAnimated(
    TRLocationCoordinate coordinate, TRCoordinateType type, double metres, bool animated) {
    // The coordinate arrives in the caller's type and must be brought into the map's projection
    // before a rect is built on it. If that gives no valid coordinate, the view stays where it is.
    TRLocationCoordinate shown = TRCoordinateForProjection(
        type, m_mapProjectionID, 0, coordinate.latitude, coordinate.longitude);
    if (!TRLocationCoordinateIsValid(shown))
        return;
    setVisibleMapRectExceptEdgePaddingAnimated(TRMapRectMakeWithCoordinateAndRadius(shown, metres),
                                               true, animated);
}

void TRMapViewManager::panToCoordinateInViewportAtCenterAnimated(TRLocationCoordinate coordinate,
                                                                 bool atCenter, bool animated) {
    panToCoordinateInContainerRectAtCenterAnimated(coordinate, viewportInContanerView(), atCenter,
                                                   animated);
}

void TRMapViewManager::panToCoordinateInContainerRectAtCenterAnimated(
    TRLocationCoordinate coordinate, KSGRect rect, bool atCenter, bool animated) {
    if (!TRLocationCoordinateIsValid(coordinate))
        return;
    const TRMapHeadlessView* container = m_mapContainerView.get();
    // The anchor is the place on the map where the target shall appear after the pan. It begins at
    // the middle of the rect, which must be given in the container's coordinates.
    TRLocationCoordinate anchorCoordinate =
        convertPointToCoordinateFromView(KSGRectGetCenter(rect), container);
    TRLocationCoordinate centre = centerCoordinate();
    if (!TRLocationCoordinateIsValid(anchorCoordinate) || !TRLocationCoordinateIsValid(centre))
        return;
    TRMapPoint anchor = TRMapPointForCoordinate(anchorCoordinate);
    TRMapPoint target = TRMapPointForCoordinate(coordinate);
    // Without atCenter the map moves no further than needed: a target already inside the inset
    // rect causes no pan at all.
    if (!atCenter) {
        KSGRect inner = KSGRectInsetByEdgeInsets(
            rect, KSGEdgeInsets{kViewportPanEdgeMargin, kViewportPanEdgeMargin,
                                kViewportPanEdgeMargin, kViewportPanEdgeMargin});
        if (viewportRectContainsPoint(inner, convertCoordinateToPointToView(coordinate, container)))
            return;
        // The corners run around the rect in order, as the sides of a quadrilateral need. They are
        // converted one by one because on a rotated or tilted map a screen rect is no upright rect
        // in map points.
        KSGPoint corners[4] = {
            inner.origin,
            {inner.origin.x + inner.size.width, inner.origin.y},
            {inner.origin.x + inner.size.width, inner.origin.y + inner.size.height},
            {inner.origin.x, inner.origin.y + inner.size.height}};
        TRMapPoint q[4];
        for (int i = 0; i < 4; i++)
            q[i] = TRMapPointForCoordinate(convertPointToCoordinateFromView(corners[i], container));
        TRMapPoint crossing;
        // Where the line from the middle to the target crosses the inset edge becomes the anchor,
        // so the target lands just inside that edge. If no crossing is found the anchor remains
        // the middle, and the target is centred.
        if (TRMapSegmentIntersectsQuadrilateral(&crossing, anchor, target, q[0], q[1], q[2], q[3],
                                                visibleMapRectExceptEdgeMargin(true)))
            anchor = crossing;
    }
    // The centre shifts by the difference between target and anchor. With the centre at x 100, the
    // anchor at 90 and the target at 150, the new centre is 160; the target then sits 10 left of
    // it, as the anchor did.
    TRMapPoint now = TRMapPointForCoordinate(centre);
    TRLocationCoordinate moved =
        TRCoordinateForMapPoint({now.x + target.x - anchor.x, now.y + target.y - anchor.y});
    panToCoordinateKeepAutoCenterAnimated(moved, false, animated);
}

namespace {

// The rect a tiled map is shown in: scaled so that the view reaches the
// map's own zoom range when it lies outside.
TRMapRect viewportRectForTiledMap(const TRMapViewManager& manager, const TRMapTiledMap& map,
                                  double viewWidth) {
    TRMapRect rect = map.accurateBoundingMapRect();
    int32_t maxZoom = map.standardZoomForTileZoom(map.maxTileZoom());
    int32_t minZoom = map.standardZoomForTileZoom(map.minTileZoom());
    // Maps with such zoom limits, without area or as wide as the world are shown by their plain
    // bounds, with no adjustment.
    if (maxZoom > 24 || minZoom <= 2 || !viewportMapRectHasArea(rect) ||
        rect.size.width >= TRMapSizeWorld.width)
        return rect;
    rect = manager.visibleMapRectThatFits(rect);
    if (!viewportMapRectHasArea(rect) || !(viewWidth > 0))
        return rect;
    // The smaller of the two scales counts, so the longer side of the rect decides.
    double scale = std::min(viewWidth / rect.size.width, viewWidth / rect.size.height);
    // A screen scale of 1 corresponds to level 20, and each halving takes one level off, so 0.25
    // gives 18. A zero or infinite scale ends in a level that is not finite, caught below.
    double level = std::round(std::log2(TRZoomScaleOnScreen(scale)) + 20);
    if (!std::isfinite(level))
        return rect;
    // Too far out for the map's tiles: the rect shrinks so that the view comes closer. At level 8
    // with a minimum of 10 the factor is 1.1 / 4 = 0.275.
    if (level < minZoom)
        return TRMapRectScale(rect, 1.1 / std::exp2(minZoom - level));
    // Too close: the rect grows instead. At level 20 with a maximum of 18 the factor is 4 * 1.1 =
    // 4.4.
    if (level > maxZoom)
        return TRMapRectScale(rect, std::exp2(level - maxZoom) * 1.1);
    return rect;
}

// A polyline with exactly one point is treated like an annotation; an empty one is not, as it has
// no place to show.
bool viewportIsPointItem(const std::shared_ptr<TRMapItem>& item) {
    if (dynamic_cast<const TRMapAnnotation*>(item.get()))
        return true;
    auto* line = dynamic_cast<const TRMapPolyline*>(item.get());
    return line && line->pointCount() == 1;
}

} // namespace

void TRMapViewManager::panToItemCenterlizeZoomInAnimated(const std::shared_ptr<TRMapItem>& item,
                                                         bool centerlize, bool zoomIn,
                                                         bool animated) {
    if (!item)
        return;
    TRMapRect rect;
    auto* track = dynamic_cast<const TRMapTrackPath*>(item.get());
    if (auto* tiled = dynamic_cast<const TRMapTiledMap*>(item.get())) {
        std::shared_ptr<TRMapHeadlessView> map = mapView();
        // Falls back from the map view to the container and then to 0. With 0,
        // viewportRectForTiledMap leaves out the zoom adjustment.
        double width = map ? map->bounds().size.width
                           : (m_mapContainerView ? m_mapContainerView->bounds().size.width : 0);
        rect = viewportRectForTiledMap(*this, *tiled, width);
    } else if (track && (track->isTracking() || track->isStopped())) {
        // A track being recorded, or stopped, is shown by the region of its recorded data,
        // converted from its own coordinate type to the map's projection. Before the first point
        // the rect is null and the view does not move.
        rect = track->pointCount() > 0
                   ? TRMapRectForCoordinateRegionInProjection(track->recordCoordinateType(),
                                                              m_mapProjectionID, track->regionID(),
                                                              track->recordedDataRegion())
                   : TRMapRectNull;
    } else {
        rect = item->accurateBoundingMapRect();
    }
    if (!viewportMapRectHasArea(rect) && viewportIsPointItem(item)) {
        TRLocationCoordinate coordinate = item->coordinate();
        if (zoomIn) {
            TRMapRect square =
                TRMapRectMakeWithCoordinateAndRadius(coordinate, kViewportPointItemRadius);
            // The square is used when the visible rect is at least as large in both directions, so
            // zoomIn can bring the view closer but not push it out. A user who is already nearer
            // gets a pan at the present scale.
            TRMapRect visible = visibleMapRectExceptEdgeMargin(true);
            if (TRLocationCoordinateIsValid(coordinate) && !TRMapRectIsNull(visible) &&
                visible.size.width >= square.size.width &&
                visible.size.height >= square.size.height)
                setVisibleMapRectExceptEdgePaddingAnimated(square, true, animated);
            else
                panToCoordinateInViewportAtCenterAnimated(coordinate, true, animated);
        } else if (centerlize) {
            panToCoordinateInViewportAtCenterAnimated(coordinate, true, animated);
        } else if (TRLocationCoordinateIsValid(coordinate)) {
            panToCoordinateKeepAutoCenterAnimated(coordinate, false, animated);
        }
        return;
    }
    // Items that are not points are shown even if their rect lacks width or height; a null rect
    // moves nothing.
    if (!TRMapRectIsNull(rect))
        setVisibleMapRectExceptEdgePaddingAnimated(rect, true, animated);
}

void TRMapViewManager::panToItemsAnimated(const TRMapItemArray& items, bool animated) {
    TRMapRect rect = TRMapItem::unionAllBoundingRectOfItems(items);
    // A union as wide or as high as the world says nothing about where to look, so the view is
    // left alone.
    if (TRMapRectIsNull(rect) || rect.size.width >= TRMapSizeWorld.width ||
        rect.size.height >= TRMapSizeWorld.height)
        return;
    if (viewportMapRectHasArea(rect)) {
        setVisibleMapRectExceptEdgePaddingAnimated(rect, true, animated);
        return;
    }
    // The items share one spot or one straight line: a square around the middle is shown instead.
    TRLocationCoordinate centre = TRCoordinateForMapPoint(
        {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2});
    if (TRLocationCoordinateIsValid(centre))
        setVisibleMapRectExceptEdgePaddingAnimated(
            TRMapRectMakeWithCoordinateAndRadius(centre, kViewportPointUnionRadius), true,
            animated);
}

void TRMapViewManager::panToExistItemsOfIDsIgnoreIfIntersectedAnimated(
    const platform::IndexSet& itemIDs, bool ignoreIfIntersected, bool animated) {
    if (itemIDs.empty())
        return;
    TRMapRect visible = visibleMapRectExceptEdgeMargin(true);
    // Zoomed far out, items in view are too small to see: show them anyway.
    bool ignore = ignoreIfIntersected && displayZoomLevel() >= 10;
    // Collects the rects of the ids that could be found. It starts as null, so the first rect is
    // taken as it is and later ones are joined to it.
    TRMapRect all = TRMapRectNull;
    std::shared_ptr<TRMapGISLayer> lastLayer;
    for (uint64_t itemID : itemIDs) {
        TRMapRect rect = TRMapRectNull;
        if (std::shared_ptr<TRMapItem> held = existsItemOfID(itemID)) {
            rect = held->accurateBoundingMapRect();
        } else {
            std::shared_ptr<TRMapGISLayer> layer = lastLayer && lastLayer->existsMemberOfID(itemID)
                                                       ? lastLayer
                                                       : existingGISLayerForMemberID(itemID);
            if (layer) {
                lastLayer = layer;
                rect = layer->boundingMapRectForFeatureOfID(itemID);
            }
        }
        if (TRMapRectIsNull(rect))
            continue;
        // An item spanning half the world or more would pull the view far out. If part of it is
        // already visible it is left out of the union; otherwise it still counts.
        bool huge = rect.size.width >= TRMapSizeWorld.width / 2 ||
                    rect.size.height >= TRMapSizeWorld.height / 2;
        if (huge && !TRMapRectIsNull(visible) && TRMapRectIntersectsRect(rect, visible))
            continue;
        all = TRMapRectIsNull(all) ? rect : TRMapRectNearestUnion(all, rect);
    }
    if (TRMapRectIsNull(all))
        return;
    // Despite the parameter's name, the pan is skipped when the whole union lies in view. A mere
    // overlap still moves the map.
    if (ignore && !TRMapRectIsNull(visible) && TRMapRectContainsRect(visible, all))
        return;
    if (!(all.size.width > 0) || !(all.size.height > 0)) {
        TRLocationCoordinate centre = TRCoordinateForMapPoint(
            {all.origin.x + all.size.width / 2, all.origin.y + all.size.height / 2});
        if (!TRLocationCoordinateIsValid(centre))
            return;
        all = TRMapRectMakeWithCoordinateAndRadius(centre, kViewportPointUnionRadius);
    }
    setVisibleMapRectExceptEdgePaddingAnimated(all, true, animated);
}

// ---- Zooming ----

int32_t TRMapViewManager::displayZoomLevel() const {
    // Goes from the zoom scale to a level and then adjusts it for the screen. The zoom steps below
    // and the far-out test above rely on this same number.
    return int32_t(TRZoomLevelAdjustedForScreen(TRZoomLevelForZoomScale(standardZoomScale())));
}

void TRMapViewManager::zoomInAnimated(bool animated) {
    int32_t level = displayZoomLevel();
    // A factor of 4 is two levels and 2 is one: from level 11 to 13, but from 12 to 13. Above
    // level 20 nothing happens.
    if (level <= 20)
        zoomWithScaleFactorAtCenterAnimated(level < 12 ? 4 : 2, TRLocationCoordinateInvalid,
                                            animated);
}

void TRMapViewManager::zoomOutAnimated(bool animated) {
    int32_t level = displayZoomLevel();
    // The reverse steps, with the large one starting a level higher: from 13 to 12, but from 12 to
    // 10. At level 1 or lower nothing happens.
    if (level > 1)
        zoomWithScaleFactorAtCenterAnimated(level < 13 ? 0.25 : 0.5, TRLocationCoordinateInvalid,
                                            animated);
}

void TRMapViewManager::zoomToDisplayLevelAnimated(int32_t level, bool animated) {
    // Each level doubles the scale, so going from 10 to 13 is a factor of 8 and from 13 to 10 one
    // of 1/8.
    zoomWithScaleFactorAtCenterAnimated(std::exp2(double(level) - displayZoomLevel()),
                                        TRLocationCoordinateInvalid, animated);
}

// ---- Tile layer and projection ----

std::optional<std::string> TRMapViewManager::iconNameForTiledLayerOfType(int64_t type) {
    switch (type) {
    case 0:
        return std::string("menu_icon_layer_roadmap");
    case 1:
        return std::string("menu_icon_layer_saterllite");
    case 2:
        return std::string("menu_icon_layer_hybird");
    case 3:
        return std::string("menu_icon_layer_terrain");
    // The type with the disable icon is also the one for which isAllVisibleMapsMatchMapProjection
    // does not ask the tile layer for its projection.
    case 4:
        return std::string("menu_icon_layer_disable");
    default:
        return std::nullopt;
    }
}

namespace {

// A tiled map whose projection counts: one with a projection id that is no
// image overlay (those are drawn into any projection).
const TRMapTiledMap* viewportProjectedTiledMap(const std::shared_ptr<TRMapItem>& item) {
    // A null item fails the cast and is treated like one that is no tiled map.
    auto* tiled = dynamic_cast<const TRMapTiledMap*>(item.get());
    if (!tiled || dynamic_cast<const TRMapImageOverlay*>(item.get()))
        return nullptr;
    return tiled->projectionID() != 0 ? tiled : nullptr;
}

} // namespace

TRMapProjectionID TRMapViewManager::bestMapProjectionIDForCurrentVisibleMaps() const {
    const TRMapItemArray& maps = m_allTiledMaps.array();
    // Walks from the end of the array, and the first map with a projection of its own settles the
    // matter; those before it are not asked.
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        const TRMapTiledMap* tiled = viewportProjectedTiledMap(*it);
        if (!tiled)
            continue;
        TRMapProjectionID own = tiled->projectionID();
        // The current projection is kept if it is compatible within that map's region, which
        // avoids a switch that would gain nothing.
        return TRProjectionsAreCompatibleInRegion(own, tiled->recordBoundingRegionWithType(),
                                                  m_mapProjectionID)
                   ? m_mapProjectionID
                   : own;
    }
    // No tiled map has a say, so the tile layer decides.
    return mapProjectionForCurrentMapTileLayer();
}

bool TRMapViewManager::isAllVisibleMapsMatchMapProjection(TRMapProjectionID projection) const {
    // 0 stands for no projection, as in viewportProjectedTiledMap, and so matches nothing.
    if (projection == 0)
        return false;
    if (m_mapTileLayerType != 4 && mapProjectionForCurrentMapTileLayer() != projection)
        return false;
    // Here a single incompatible map is enough for false, unlike the choice above, where one map
    // decides. Image overlays and maps without a projection are passed over.
    for (const auto& item : m_allTiledMaps.array()) {
        const TRMapTiledMap* tiled = viewportProjectedTiledMap(item);
        if (tiled && !TRProjectionsAreCompatibleInRegion(
                         tiled->projectionID(), tiled->recordBoundingRegionWithType(), projection))
            return false;
    }
    return true;
}
