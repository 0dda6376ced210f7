// Drawing elements and hit tests of a GIS layer: a walk over the compact
// feature list under the layer's read lock (after the store's lock where
// members are read), reading members only for features the rect meets.

#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapPolyline.h"
#include "store/dao/TRUserDataDAO.h"

// A query rect grown by a margin, normalised once, tested against the
// normalised feature rects by comparing edges (the rect or the feature may
// run past the seam of the world, so the rect is also tried one world to
// either side).
struct TRMapGISLayer::HitQuery {
    // Edges of the grown, normalised rect in map points. They are kept as edges rather than origin
    // and size, so that meets() needs only comparisons for each feature.
    double x0, x1, y0, y1;

    HitQuery(const TRMapRect& rect, double growth) {
        // The growth is the total for both sides, so half of it goes to each. A rect from x 100
        // with width 50 and growth 30 becomes 85 to 165.
        TRMapRect r{{rect.origin.x - growth / 2, rect.origin.y - growth / 2},
                    {rect.size.width + growth, rect.size.height + growth}};
        // Normalising has to come after growing, because the margin can push the origin across the
        // edge of the world.
        TRMapRectNormalize(r);
        x0 = r.origin.x;
        x1 = TRMapRectGetMaxX(r);
        y0 = r.origin.y;
        y1 = TRMapRectGetMaxY(r);
    }

    bool meets(const TRMapRect& f) const {
        // Only x is tried in neighbouring worlds, since the map does not repeat in y. Comparisons
        // are inclusive, so a zero-size point lying exactly on an edge still meets the rect.
        double fy0 = f.origin.y;
        if (fy0 > y1 || fy0 + f.size.height < y0)
            return false;
        double fx0 = f.origin.x, fx1 = fx0 + f.size.width;
        constexpr double W = TRMapWorldLength;
        // The second and third tests move the query one world left and right. With a query from
        // W-10 to W+20 and a point at x 5, the first test fails (W-10 > 5), but the moved query
        // spans -10 to 20 and meets it.
        return (fx0 <= x1 && x0 <= fx1) || (fx0 <= x1 - W && x0 - W <= fx1) ||
               (fx0 <= x1 + W && x0 + W <= fx1);
    }
    // The grown rect again, for the one coarse test against the union of the features before a
    // walk starts.
    TRMapRect rect() const { return TRMapRect{{x0, y0}, {x1 - x0, y1 - y0}}; }
};

namespace {

// Total growth, in screen units, of a feature for hit tests and elements.
double hitMarginOfGeometry(TRMapGISLayerGeometryType type) {
    // Points have zero-size rects, so the margin alone gives them an area: 30 in total means 15
    // screen units on each side. Callers multiply by the map points per screen point to get map
    // units.
    return type == TRMapGISLayerGeometryTypePoint ? 30 : 2;
}

bool reached(uint64_t count, int64_t maxCount) {
    // Zero and negative counts mean no limit here. The sign is tested first, because a negative
    // count cast to unsigned would turn into a huge limit. Callers ask after adding an element, so
    // a result holds at most maxCount.
    return maxCount > 0 && count >= uint64_t(maxCount);
}

// The rect moved by whole world widths next to the member's rect.
TRMapRect rectNextTo(const TRMapRect& rect, const TRMapRect& member) {
    // A null rect has no usable middle to measure from, so the query rect stays where it is.
    if (TRMapRectIsNull(member))
        return rect;
    // The distance between the middles is rounded to whole worlds. With middles at 0.1 and 1.05
    // worlds the difference 0.95 rounds to 1, and the rect moves to 1.1, beside the member.
    double worlds =
        std::round((TRMapRectGetMidX(member) - TRMapRectGetMidX(rect)) / TRMapWorldLength);
    TRMapRect shifted = rect;
    shifted.origin.x += worlds * TRMapWorldLength;
    return shifted;
}

// Holds the store's lock for a walk; the layer's lock is taken inside it.
class StoreLock {
public:
    // Locking in the constructor and unlocking in the destructor releases the store on each early
    // return of a walk.
    explicit StoreLock(TRUserDataDAO& dao) : dao_(dao) { dao_.lockForAccess(); }
    ~StoreLock() { dao_.unlockForAccess(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    // Only a reference, so the caller's shared pointer to the store must be declared before this
    // guard and outlive it.
    TRUserDataDAO& dao_;
};

class LayerReadLock {
public:
    explicit LayerReadLock(const TRMapGISLayer& layer) : layer_(layer) { layer_.lockForReading(); }
    ~LayerReadLock() { layer_.unlock(); }
    LayerReadLock(const LayerReadLock&) = delete;
    LayerReadLock& operator=(const LayerReadLock&) = delete;

private:
    const TRMapGISLayer& layer_;
};

} // namespace

// ---- Drawing elements ----

std::vector<std::shared_ptr<TRiOSDrawPointRenderElement>>
TRMapGISLayer::allPointsInMapRectAtStandardZoomScaleMaxCount(const TRMapRect& rect,
                                                             double zoomScale,
                                                             int64_t maxCount) const {
    std::vector<std::shared_ptr<TRiOSDrawPointRenderElement>> elements;
    if (geoType_ != TRMapGISLayerGeometryTypePoint || TRMapRectIsNull(rect))
        return elements;
    // Taken before the layer's lock. The shared pointer keeps the item alive for the whole walk,
    // even if another one is set for editing meanwhile.
    std::shared_ptr<TRMapItem> editing = editingItem();
    const auto* editingPoint = dynamic_cast<const TRMapAnnotation*>(editing.get());
    HitQuery query(rect,
                   hitMarginOfGeometry(geoType_) * TRMapPointsPerScreenPointAtZoomScale(zoomScale));
    // The store's lock is not needed here: positions come from the feature rects or the editing
    // item, and no member is read.
    LayerReadLock guard(*this);
    // A query clear of the union cannot meet a feature, so the walk is skipped.
    if (features_.empty() || !TRMapRectIntersectsRect(query.rect(), unionRect_))
        return elements;
    for (const TRMapGISFeature& feature : features_) {
        const TRMapRect& r = feature.boundingMapRect();
        if (!query.meets(r))
            continue;
        // The middle of a zero-size rect is the member's own map point.
        TRMapPoint point{TRMapRectGetMidX(r), TRMapRectGetMidY(r)};
        if (editingPoint && editingPoint->itemID() == feature.itemID()) {
            TRCoordinate3D record = editingPoint->recordCoordinate();
            // The point being edited is drawn from its current record coordinate, projected into
            // the features' projection so that it lines up with the other elements.
            point = TRMapPointForCoordinateInProjection(
                record.type, unionProjection_, editingPoint->regionID(), record.latlng.latitude,
                record.latlng.longitude);
        }
        elements.push_back(TRiOSDrawPointRenderElement::elementOfIDPoint(feature.itemID(), point));
        if (reached(elements.size(), maxCount))
            break;
    }
    return elements;
}

std::vector<std::shared_ptr<TRiOSDrawPolyShapeRenderElement>>
TRMapGISLayer::allPolyShapesInMapRectAtStandardZoomScaleMaxCount(const TRMapRect& rect,
                                                                 double zoomScale,
                                                                 int64_t maxCount) const {
    std::vector<std::shared_ptr<TRiOSDrawPolyShapeRenderElement>> elements;
    if ((geoType_ != TRMapGISLayerGeometryTypeCurve &&
         geoType_ != TRMapGISLayerGeometryTypeSurface) ||
        TRMapRectIsNull(rect))
        return elements;
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return elements;
    std::shared_ptr<TRMapItem> editing = editingItem();
    auto editingLine = std::dynamic_pointer_cast<TRMapPolyline>(editing);
    // Surfaces ask the store for closed sub-paths, curves for open ones.
    bool closed = geoType_ == TRMapGISLayerGeometryTypeSurface;
    HitQuery query(rect,
                   hitMarginOfGeometry(geoType_) * TRMapPointsPerScreenPointAtZoomScale(zoomScale));
    // Locals are destroyed in reverse order, so declaring the store's guard first also releases
    // the layer's lock before the store's.
    StoreLock storeLock(*dao);
    LayerReadLock guard(*this);
    if (features_.empty() || !TRMapRectIntersectsRect(query.rect(), unionRect_))
        return elements;
    for (const TRMapGISFeature& feature : features_) {
        if (!query.meets(feature.boundingMapRect()))
            continue;
        std::shared_ptr<TRiOSDrawPolyShapeRenderElement> element;
        if (editingLine && editingLine->itemID() == feature.itemID()) {
            // The line being edited brings its own rect and coordinates, as the store and the
            // feature list may not hold its changes yet.
            element = TRiOSDrawPolyShapeRenderElement::elementOfIDBoundingMapRectList(
                feature.itemID(), editingLine->boundingMapRectForProjection(unionProjection_),
                editingLine->coordinateList());
        } else {
            std::shared_ptr<TRCoordinateList> list =
                coordinateListOfShapeIDCloseSubPath(*dao, feature.itemID(), closed);
            // A member without a coordinate list is skipped and does not count towards maxCount.
            if (!list)
                continue;
            element = TRiOSDrawPolyShapeRenderElement::elementOfIDBoundingMapRectList(
                feature.itemID(), feature.boundingMapRect(), std::move(list));
        }
        elements.push_back(std::move(element));
        if (reached(elements.size(), maxCount))
            break;
    }
    return elements;
}

// ---- Hit tests ----

bool TRMapGISLayer::memberMeetsAccurately(const TRMapItem& member, const TRMapRect& rect,
                                          double zoomScale, TRMapPoint* joint) const {
    // An attached test replaces the member's own geometry test entirely. In both cases joint may
    // be null when the caller does not want the hit point.
    if (accurateHitTest_)
        return accurateHitTest_(member, rect, zoomScale, joint);
    return member.intersectsMapRectAtStandardZoomScaleJointAt(rect, zoomScale, joint);
}

std::shared_ptr<TRMapItem> TRMapGISLayer::hitMember(TRUserDataDAO& dao, uint64_t itemID,
                                                    const TRStyleSetExtraParam& extra,
                                                    bool excludeInvisible,
                                                    bool excludeUntappable) const {
    // No error is collected: a member that cannot be read comes back as null, fails the cast below
    // and is left out of the hits.
    std::shared_ptr<TRItem> item =
        itemOfIDWithDetailAndLayerStyleAppliedExtraParam(dao, itemID, &extra, nullptr);
    auto member = std::dynamic_pointer_cast<TRMapItem>(item);
    if (!member)
        return nullptr;
    if (excludeUntappable && !member->isSelectable())
        return nullptr;
    if (excludeInvisible && member->isInvisibleStyled())
        return nullptr;
    return member;
}

std::vector<std::shared_ptr<TRMapItem>>
TRMapGISLayer::allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
    const TRMapRect& rect, double zoomScale, bool excludeInvisible, bool excludeUntappable,
    int64_t maxCount) const {
    // Without accurate geometry, meeting the grown rect is enough, and the members keep their own
    // coordinates.
    return allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCountJointAtAccurateGeometry(
        rect, zoomScale, excludeInvisible, excludeUntappable, maxCount, nullptr, false);
}

std::vector<std::shared_ptr<TRMapItem>> TRMapGISLayer::
    allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCountJointAtAccurateGeometry(
        const TRMapRect& rect, double zoomScale, bool excludeInvisible, bool excludeUntappable,
        int64_t maxCount, TRMapPoint* joint, bool accurateGeometry) const {
    std::vector<std::shared_ptr<TRMapItem>> items;
    // Zero must be caught here, because reached() would take it as no limit.
    if (maxCount == 0 || TRMapRectIsNull(rect))
        return items;
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return items;
    TRStyleSetExtraParam extra;
    // Layer styles can depend on the zoom, so members are styled for the level matching this
    // scale. That style then decides whether a member counts as invisible.
    extra.zoom =
        platform::Value(int64_t(TRZoomLevelAdjustedForScreen(TRZoomLevelForZoomScale(zoomScale))));
    std::shared_ptr<TRMapItem> editing = editingItem();
    HitQuery query(rect,
                   hitMarginOfGeometry(geoType_) * TRMapPointsPerScreenPointAtZoomScale(zoomScale));
    StoreLock storeLock(*dao);
    LayerReadLock guard(*this);
    // The rect is taken to be in the map's current projection. While the features are still those
    // of another one, comparing them would be meaningless, so nothing is hit.
    if (unionProjection_ != TRCurrentMapProjectionID.load() ||
        !TRMapRectIntersectsRect(query.rect(), unionRect_))
        return items;
    for (const TRMapGISFeature& feature : features_) {
        if (!query.meets(feature.boundingMapRect()))
            continue;
        // The editing item is used as it is, without the invisible and untappable filters that
        // hitMember applies to stored members.
        std::shared_ptr<TRMapItem> member =
            editing && editing->itemID() == feature.itemID()
                ? editing
                : hitMember(*dao, feature.itemID(), extra, excludeInvisible, excludeUntappable);
        if (!member)
            continue;
        // Points skip this step, since meeting the grown rect already decides them. Other members
        // that are not polylines are dropped.
        if (accurateGeometry && !dynamic_cast<const TRMapAnnotation*>(member.get())) {
            if (!dynamic_cast<const TRMapPolyline*>(member.get()))
                continue;
            TRMapPoint hit;
            // The exact test uses the caller's rect without the margin, moved to the world copy
            // where the feature lies. Otherwise a feature past the seam would be compared a whole
            // world away.
            TRMapRect near = rectNextTo(rect, feature.boundingMapRect());
            if (!memberMeetsAccurately(*member, near, zoomScale, joint ? &hit : nullptr))
                continue;
            // Each kept line overwrites joint, so after several hits it holds the point of the
            // last one. Points leave it untouched.
            if (joint) {
                *joint = hit;
                // The hit is a map point: it is turned into a coordinate of the member's region
                // first, then into the type used for the projection.
                TRCoordinate2D at = TRCoordinate2DForMapPointInProjection(
                    unionProjection_, member->regionID(), hit.x, hit.y);
                member->setCoordinate(
                    TRCoordinateForProjection(at.type, unionProjection_, member->regionID(),
                                              at.latlng.latitude, at.latlng.longitude));
            }
        }
        items.push_back(std::move(member));
        if (reached(items.size(), maxCount))
            break;
    }
    return items;
}

std::vector<std::shared_ptr<TRMapPolygon>>
TRMapGISLayer::allPolygonContainsPointMaxCount(TRMapPoint point, int64_t maxCount) const {
    std::vector<std::shared_ptr<TRMapPolygon>> polygons;
    if (geoType_ != TRMapGISLayerGeometryTypeSurface)
        return polygons;
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return polygons;
    StoreLock storeLock(*dao);
    LayerReadLock guard(*this);
    // No margin is applied here: the point itself must lie in the union, then in the feature's
    // rect, then in the polygon.
    if (features_.empty() || !TRMapRectContainsPoint(unionRect_, point))
        return polygons;
    for (const TRMapGISFeature& feature : features_) {
        if (!TRMapRectContainsPoint(feature.boundingMapRect(), point))
            continue;
        // No extra style parameter is passed, and invisible or untappable polygons are not
        // filtered out.
        auto polygon = std::dynamic_pointer_cast<TRMapPolygon>(
            itemOfIDWithDetailAndLayerStyleAppliedExtraParam(*dao, feature.itemID(), nullptr,
                                                             nullptr));
        if (!polygon)
            continue;
        // A style without fill still makes the area what the point is in.
        if (!polygon->isDisplayModeMaskEnable(TRShapeDisplayModeFill))
            polygon->setDisplayModeMaskEnable(TRShapeDisplayModeFill, true);
        // The point is brought to the world copy of the feature's rect before the geometry is
        // asked, for features that run past the seam.
        TRMapPoint near = TRMapPointOffsetToNearRect(feature.boundingMapRect(), point);
        if (!polygon->containsPointOfProjectionID(near, unionProjection_))
            continue;
        polygons.push_back(std::move(polygon));
        // Unlike the rect hit test, a maxCount of 0 means no limit here.
        if (reached(polygons.size(), maxCount))
            break;
    }
    return polygons;
}

std::shared_ptr<TRMapPolygon>
TRMapGISLayer::findPolygonContainsCoordinate(const TRCoordinate2D& coordinate) const {
    if (coordinate.type == TRCoordinateTypeInvalid ||
        !TRLocationCoordinateIsValid(coordinate.latlng))
        return nullptr;
    // The point must be in the projection the features were computed in, because the walk compares
    // it with their rects directly.
    TRMapPoint point = TRMapPointForCoordinateInProjection(coordinate.type, unionProjectionID(),
                                                           regionID(), coordinate.latlng.latitude,
                                                           coordinate.latlng.longitude);
    // With a limit of 1 the walk stops at the first match, so where polygons overlap the earliest
    // in the feature list wins.
    std::vector<std::shared_ptr<TRMapPolygon>> found = allPolygonContainsPointMaxCount(point, 1);
    return found.empty() ? nullptr : found.front();
}
