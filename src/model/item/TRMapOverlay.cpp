/*
 * Keeps an area's recorded region and callout position in their own coordinate types and converts
 * them to a projection when asked. A new region drops the cached rect, raises the changed flag and
 * recentres the callout; the next request for a rect fills the cache again. A separate helper
 * picks the point to report when a query rect meets an overlay's rect.
 */
#include "model/item/TRMapOverlay.h"

#include "geometry/hittest/TRHitTest.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "platform/Format.h"

const TRItemClass& TRMapOverlay::classObject() {
    // The null maker means this class object offers no way to create a bare overlay, unlike the
    // one of TRMapItem.
    static const TRItemClass cls{"TRMapOverlay", &TRMapItem::classObject(), nullptr};
    return cls;
}

TRLocationCoordinate TRMapOverlay::coordinate() const {
    // Converted on every read, so a change of projection needs no update of the stored callout.
    return TRCoordinateForProjection(calloutCoordinate_.type, TRCurrentMapProjectionID.load(),
                                     regionID(), calloutCoordinate_.latlng.latitude,
                                     calloutCoordinate_.latlng.longitude);
}

void TRMapOverlay::setCoordinate(TRLocationCoordinate coordinate) {
    if (TRLocationCoordinateIsValid(coordinate)) {
        calloutCoordinate_ = TRCoordinate2DMakeForProjection(
            TRCurrentMapProjectionID.load(), regionID(), coordinate.latitude, coordinate.longitude);
        return;
    }
    const TRCoordinateRegion& r = recordRegion_.region;
    // The centre is taken just from a region with a known type and well-formed corners; failing
    // that, the callout falls back to latitude 0, longitude 0.
    if (recordRegion_.type != TRCoordinateTypeInvalid && TRCoordinateRegionIsWellFormed(r))
        calloutCoordinate_ = {TRCoordinateRegionGetGeographicCenter(r), recordRegion_.type};
    else
        calloutCoordinate_ = {{0, 0}, TRCoordinateTypeReal};
}

TRMapRect TRMapOverlay::boundingMapRectForProjection(TRMapProjectionID projection) const {
    // The rect and the projection it belongs to are tested and replaced under one lock, so a
    // caller cannot get a rect cached for another projection. There is room for one projection, so
    // alternating between two recomputes each time.
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (cachedProjection_ == projection)
        return cachedRect_;
    // A region of type 100 or with non-finite values gives the null rect.
    cachedRect_ = TRMapRectForCoordinateRegionInProjection(recordRegion_.type, projection,
                                                           regionID(), recordRegion_.region);
    cachedProjection_ = projection;
    return cachedRect_;
}

namespace {

bool sameRegion(const TRCoordinateRegionWithType& a, const TRCoordinateRegion& region,
                TRCoordinateType type) {
    return a.type == type && a.region == region;
}

} // namespace

void TRMapOverlay::setRecordBoundingRegionWithType(const TRCoordinateRegion& region,
                                                   TRCoordinateType type) {
    // Leaving early also keeps a callout that was moved away from the centre, and does not raise
    // the changed flag.
    if (sameRegion(recordRegion_, region, type))
        return;
    recordRegion_ = {region, type};
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        cachedRect_ = TRMapRectNull;
        // The undefined projection marks the cache as empty.
        cachedProjection_ = TRMapProjectionIDUndefined;
    }
    isBoundingRegionChanged_ = true;
    // Overwrites any callout set before, so when restoring an item set the region first and the
    // callout afterwards.
    calloutCoordinate_ = {TRCoordinateRegionGetGeographicCenter(region), type};
}

std::string TRMapOverlay::debugDescription() const {
    std::string text = TRMapItem::debugDescription();
    // Reopens the inherited text by dropping its closing brace, which the return line adds again.
    text.pop_back();
    const TRCoordinateRegion& r = recordRegion_.region;
    std::string lines =
        KSFormat("\tregion: (%f, %f)-(%f, %f) type %u\n\tchanged: %d\n", r.southwest.latitude,
                 r.southwest.longitude, r.northeast.latitude, r.northeast.longitude,
                 unsigned(recordRegion_.type), int(isBoundingRegionChanged_.load()));
    return text + debugBlock("TRMapOverlay", lines) + "\n}";
}

TRMapPoint TRMapOverlayJointInRect(const TRMapRect& own, const TRMapRect& query) {
    // Handled first because the outline then lies wholly inside the query and would give a point
    // on the border instead of the middle.
    if (TRMapRectContainsRect(query, own))
        return {TRMapRectGetMidX(own), TRMapRectGetMidY(own)};
    double x = own.origin.x, y = own.origin.y;
    double w = own.size.width, h = own.size.height;
    // For an own rect at (0, 0) sized 4 by 2 the path runs (0, 0), (0, 2), (2, 2), (4, 2), (4, 0),
    // (2, 0), (0, 0). The first point is repeated to close it.
    const TRMapPoint outline[7] = {
        {x, y}, {x, y + h}, {x + w / 2, y + h}, {x + w, y + h}, {x + w, y}, {x + w / 2, y}, {x, y}};
    TRMapPoint joint;
    if (TRMapPolylineIntersectsRect(outline, 7, &joint, true, false, query, own))
        return joint;
    // Reached when the query lies inside the rect without touching its outline. That the two rects
    // meet at all is for the caller to establish; it is not tested here.
    return {TRMapRectGetMidX(query), TRMapRectGetMidY(query)};
}
