/*
 * Keeps the geometry of a text box with an arrow target and lets it be hit, moved and edited on
 * the map. The text region, the target and their shared coordinate type are the source data, and
 * the recorded bounding region is derived from them, so a change to any of the three has to end in
 * invalidateRecordBoundingRegion. Editing is a round trip: six control points are handed out in
 * Handle order, come back in the same order with one of them moved, and are rewritten to match the
 * new box and target.
 */
#include "model/item/TRMapTextOverlay.h"

#include <algorithm>
#include <cmath>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRMapControlPoint.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

// The order of the six handles.
enum Handle : size_t { kNE = 0, kNW, kSW, kSE, kCenter, kTarget, kHandleCount };

// Keys into the localised string table, looked up by Handle value, so the rows must keep the order
// of the enum.
constexpr const char* kHandleTitles[kHandleCount] = {
    "MapAct_Control_Point_Title_NE",     "MapAct_Control_Point_Title_NW",
    "MapAct_Control_Point_Title_SW",     "MapAct_Control_Point_Title_SE",
    "MapAct_Control_Point_Title_Center", "MapAct_Control_Point_Title_TargetPos"};

// The origin moves out by d and the size grows by 2 * d, which keeps the centre in place: a 10 by
// 4 rect with d = 1 becomes 12 by 6.
TRMapRect grownRect(const TRMapRect& r, double d) {
    return TRMapRectMake(r.origin.x - d, r.origin.y - d, r.size.width + 2 * d,
                         r.size.height + 2 * d);
}

// Latitudes must be in order, but longitudes are only checked for range: west 170 with east -170
// passes, as a box across the 180th meridian needs. A NaN in any of the four values fails its
// comparison and is refused.
bool regionIsUsable(const TRCoordinateRegion& r) {
    return r.southwest.latitude >= -90 && r.northeast.latitude <= 90 &&
           r.southwest.latitude <= r.northeast.latitude && r.southwest.longitude >= -180 &&
           r.southwest.longitude <= 180 && r.northeast.longitude >= -180 &&
           r.northeast.longitude <= 180;
}

} // namespace

const TRItemClass& TRMapTextOverlay::classObject() {
    // Local to the function, so it is built on the first call and later calls return the same
    // object.
    static const TRItemClass cls{"TRMapTextOverlay", &TRMapOverlay::classObject(),
                                 &TRItemClassMake<TRMapTextOverlay>};
    return cls;
}

TRMapTextOverlay::TRMapTextOverlay() {
    TRMapItem::setDisplayMode(TRTextOverlayDisplayModeAutoFontSize);
}

TRMapTextOverlay::TRMapTextOverlay(const TRCoordinateRegion& textRegion,
                                   TRLocationCoordinate target, TRCoordinateType type)
    : TRMapTextOverlay() {
    textRegion_ = textRegion;
    target_ = target;
    type_ = type;
    // Both calls read type_, so it has to be set before them.
    invalidateRecordBoundingRegion();
    setCalloutCoordinate({TRCoordinateRegionGetGeographicCenter(textRegion_), type_});
}

void TRMapTextOverlay::invalidateRecordBoundingRegion() {
    setRecordBoundingRegionWithType(TRCoordinateRegionNearestUnionCoordinate(textRegion_, target_),
                                    type_);
}

// Leaves the callout coordinate as it was; the setter for region and target together moves it.
void TRMapTextOverlay::setRecordTextBoundingRegion(const TRCoordinateRegion& region) {
    textRegion_ = region;
    invalidateRecordBoundingRegion();
}

void TRMapTextOverlay::setRecordTargetCoordinate(TRLocationCoordinate target) {
    target_ = target;
    invalidateRecordBoundingRegion();
}

// Changes only how the stored numbers are read. Region and target are not converted, so a caller
// that wants the same place on the ground must also set converted values.
void TRMapTextOverlay::setRecordCoordinateType(TRCoordinateType type) {
    if (type == type_)
        return;
    type_ = type;
    invalidateRecordBoundingRegion();
}

void TRMapTextOverlay::setRecordTextBoundingRegionAndTargetCoordinate(
    const TRCoordinateRegion& region, TRLocationCoordinate target) {
    textRegion_ = region;
    target_ = target;
    setCalloutCoordinate({TRCoordinateRegionGetGeographicCenter(textRegion_), type_});
    invalidateRecordBoundingRegion();
}

void TRMapTextOverlay::setCoordinatesWithNewCenter(const TRCoordinate2D& centre) {
    // The new centre may come in another coordinate type, while the offsets below are only
    // meaningful between values in type_.
    TRLocationCoordinate c = TRCoordinateConvertType(centre.type, type_, centre.latlng);
    // Old centre and span are taken before textRegion_ is replaced, as the target's offset and the
    // box size depend on them. With the box centre at (10, 20) and the target at (11, 22), a new
    // centre of (30, 40) puts the target at (31, 42).
    TRLocationCoordinate oldCentre = TRCoordinateRegionGetGeographicCenter(textRegion_);
    TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(textRegion_);
    target_ = TRLocationCoordinateMake(c.latitude + (target_.latitude - oldCentre.latitude),
                                       c.longitude + (target_.longitude - oldCentre.longitude));
    textRegion_ =
        TRCoordinateRegionMakeWithCenterAndSpan(c, span.latitudeDelta, span.longitudeDelta);
    setCalloutCoordinate(centre);
    invalidateRecordBoundingRegion();
}

std::shared_ptr<KSImage> TRMapTextOverlay::defaultIconImageForList() const {
    return TRBundleImageNamed("icon_textoverlay");
}

TRMapRect
TRMapTextOverlay::visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                              TRMapProjectionID projection) const {
    TRMapRect rect = boundingMapRectForProjection(projection);
    if (TRMapRectIsNull(rect))
        return rect;
    // Half of the line width is added on each side, but the total growth is capped at the room
    // left in the world. A rect 10 short of the world's width with a line of 16 grows by 5 a side
    // instead of 8, so the result is no wider than the world.
    double line = lineWidth_ * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    return grownRect(rect, std::min(line, TRMapWorldLength - rect.size.width) / 2);
}

bool TRMapTextOverlay::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    if (TRMapItemInteractModeOfOptions(options) == TRMapItemInteractModeSnap)
        return false;
    // Without a joint pointer this coarse test against the bounding rect is the final answer. With
    // one, the steps below also require the box or the arrow to be touched, so the two kinds of
    // call can differ.
    bool hit = TRMapRectIntersectsRect(boundingMapRectForProjection(projection), rect);
    if (!joint || !hit)
        return hit;
    TRMapRect box = TRMapRectForCoordinateRegionInProjection(type_, projection, 0, textRegion_);
    if (TRMapRectContainsRect(rect, box)) {
        *joint = TRMapPointMake(TRMapRectGetMidX(box), TRMapRectGetMidY(box));
        return true;
    }
    if (TRMapRectIntersectsRect(rect, box)) {
        *joint = TRMapPointMake(TRMapRectGetMidX(rect), TRMapRectGetMidY(rect));
        return true;
    }
    // The box is out of reach by now, so only the arrow is left: the segment from the box centre
    // to the target is cut with the search rect, and the crossing becomes the joint.
    TRMapPoint target = TRMapPointForCoordinateInProjection(type_, projection, 0, target_.latitude,
                                                            target_.longitude);
    double x = 0, y = 0;
    if (!KSGSegmentIntersectsBox(
            false, &x, &y, KSGPointMake(TRMapRectGetMidX(box), TRMapRectGetMidY(box)),
            KSGPointMake(target.x, target.y), KSGPointMake(rect.origin.x, rect.origin.y),
            KSGPointMake(TRMapRectGetMaxX(rect), TRMapRectGetMaxY(rect))))
        return false;
    *joint = TRMapPointMake(x, y);
    return true;
}

bool TRMapTextOverlay::contentThumbnailShouldLoadFromDB() const {
    return recordBoundingRegionType() == TRCoordinateTypeInvalid || GISLayerID() != 0;
}

TRControlPointArray TRMapTextOverlay::initialControlPointsForReadOnly(bool readOnly) {
    const TRCoordinateRegion& r = textRegion_;
    // Listed in Handle order, because the edit method knows a handle by its index. NW and SE are
    // put together from the two stored corners.
    TRLocationCoordinate places[kHandleCount] = {r.northeast,
                                                 {r.northeast.latitude, r.southwest.longitude},
                                                 r.southwest,
                                                 {r.southwest.latitude, r.northeast.longitude},
                                                 TRCoordinateRegionGetGeographicCenter(r),
                                                 target_};
    // Needs the overlay to be owned by a shared_ptr already, so this method cannot be called from
    // a constructor.
    auto self = std::static_pointer_cast<TRMapItem>(shared_from_this());
    TRControlPointArray points;
    for (size_t i = 0; i < kHandleCount; ++i)
        points.push_back(
            TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
                places[i], type_, readOnly,
                platform::Bundle::main()->localizedStringForKeyValueTable(kHandleTitles[i],
                                                                          std::nullopt),
                self));
    return points;
}

bool TRMapTextOverlay::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
    const TRControlPointArray& points, const TRControlEditCompletion& completion) {
    // All checks and reads come before the first write, so an answer of false leaves both the
    // overlay and the points unchanged.
    if (points.size() != kHandleCount || !point)
        return false;
    TRLocationCoordinate c[kHandleCount];
    size_t moved = kHandleCount;
    for (size_t i = 0; i < kHandleCount; ++i) {
        if (!points[i])
            return false;
        c[i] = TRCoordinateConvertType(points[i]->recordCoordinateType(), type_,
                                       points[i]->recordCoordinate().latlng);
        // Found by identity, not by position. A point that is not in the array leaves moved at
        // kHandleCount, and the points are then just set back to the stored geometry.
        if (points[i] == point)
            moved = i;
    }
    TRCoordinateRegion region = textRegion_;
    TRLocationCoordinate target = target_;
    // Rebuilds the box from two opposite corners. Latitudes are sorted, so NE dragged to 5 with SW
    // at 10 gives a box from 5 to 10. Longitudes stay as given, since west above east is a valid
    // box across the 180th meridian.
    auto corners = [&](size_t a, size_t b, double west, double east) {
        region = TRCoordinateRegionMake(std::min(c[a].latitude, c[b].latitude), west,
                                        std::max(c[a].latitude, c[b].latitude), east);
    };
    switch (moved) {
    case kCenter: {
        // Only the box moves here and the target stays, unlike in setCoordinatesWithNewCenter.
        TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(textRegion_);
        region = TRCoordinateRegionMakeWithCenterAndSpan(c[kCenter], span.latitudeDelta,
                                                         span.longitudeDelta);
        break;
    }
    case kNE:
    case kSW:
        corners(kNE, kSW, c[kSW].longitude, c[kNE].longitude);
        break;
    case kNW:
    case kSE:
        corners(kNW, kSE, c[kNW].longitude, c[kSE].longitude);
        break;
    case kTarget:
        target = c[kTarget];
        break;
    default:
        break;
    }
    // An unusable drag falls back to the last stored geometry, and the rewrite below then returns
    // the handle to its old place.
    if (!regionIsUsable(region))
        region = textRegion_;
    if (!TRLocationCoordinateIsValid(target))
        target = target_;

    const TRCoordinateRegion& r = region;
    TRLocationCoordinate places[kHandleCount] = {r.northeast,
                                                 {r.northeast.latitude, r.southwest.longitude},
                                                 r.southwest,
                                                 {r.southwest.latitude, r.northeast.longitude},
                                                 TRCoordinateRegionGetGeographicCenter(r),
                                                 target};
    // One moved handle shifts others, for example NE also changes NW, SE and the centre, so all
    // six are written again, now in type_.
    for (size_t i = 0; i < kHandleCount; ++i)
        points[i]->setRecordCoordinateRecordType(places[i], type_);
    setRecordTextBoundingRegionAndTargetCoordinate(region, target);

    if (completion) {
        // The margin is at least 3 screen points, so a line width of 2 still gives 3.
        double margin =
            std::max(double(lineWidth_), 3.0) * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
        TRMapRect update =
            TRMapRectFromCoordinateRegion(TRCoordinateRegionNearestUnionCoordinate(region, target));
        completion({}, points, {}, grownRect(update, margin));
    }
    return true;
}

std::string TRMapTextOverlay::debugDescription() const {
    std::string text = TRMapOverlay::debugDescription();
    // Removes the last character of the base text, which must not be empty, so that this block can
    // go in before the closing brace is written again.
    text.pop_back();
    std::string lines =
        KSFormat("\ttext: %@\n\ttarget: (%f, %f)\n\trotation: %f\n\tlineWidth: %f\n", text_,
                 target_.latitude, target_.longitude, double(rotation_), double(lineWidth_));
    return text + debugBlock("TRMapTextOverlay", lines) + "\n}";
}
