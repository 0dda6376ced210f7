/*
 * Lays one image file over the map at a recorded region that control points can reshape. Loading
 * checks the file, then fills in the title, type and a starting region; nine points in a fixed
 * order stand for that region's corners, centre and edges. An edit turns the moved point into a
 * new region, refuses it if it is out of range, and writes the result back to the points. The
 * bounding rect, adjusted for the rotation, is cached for one projection behind its own mutex, and
 * changing the region or the rotation empties that cache.
 */
#include "map/tiled/TRMapImageOverlay.h"

#include <algorithm>
#include <cmath>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRMapControlPoint.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"

namespace {

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// The order is a contract: the titles below, the points made by initialControlPointsForReadOnly
// and the index found again during an edit rely on it. HandleCount also serves as the value for no
// moved handle.
enum Handle : size_t { NE, NW, SW, SE, Center, North, South, East, West, HandleCount };

const char* const kHandleTitles[HandleCount] = {
    "MapAct_Control_Point_Title_NE",     "MapAct_Control_Point_Title_NW",
    "MapAct_Control_Point_Title_SW",     "MapAct_Control_Point_Title_SE",
    "MapAct_Control_Point_Title_Center", "MapAct_Control_Point_Title_North",
    "MapAct_Control_Point_Title_South",  "MapAct_Control_Point_Title_East",
    "MapAct_Control_Point_Title_West",
};

// The pole rows of web Mercator tiles stop short of 90 degrees.
constexpr double kEdgeLatitudeLimit = 85;

TRLocationCoordinate handlePosition(Handle handle, const TRCoordinateRegion& r) {
    double south = r.southwest.latitude, north = r.northeast.latitude;
    double west = r.southwest.longitude, east = r.northeast.longitude;
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(r);
    switch (handle) {
    case NE: return {north, east};
    case NW: return {north, west};
    case SW: return {south, west};
    case SE: return {south, east};
    case Center: return centre;
    case North: return {north, centre.longitude};
    case South: return {south, centre.longitude};
    case East: return {centre.latitude, east};
    case West: return {centre.latitude, west};
    default: return centre;
    }
}

// West may be greater than east, which lets a region cross the antimeridian: 170 to -170 passes.
// South above north fails, and so does a NaN.
bool isValidRegion(const TRCoordinateRegion& r) {
    return r.southwest.latitude >= -90 && r.southwest.latitude <= r.northeast.latitude &&
           r.northeast.latitude <= 90 && r.southwest.longitude >= -180 &&
           r.southwest.longitude <= 180 && r.northeast.longitude >= -180 &&
           r.northeast.longitude <= 180;
}

// The region after the handle at `moved` went to `to` (in the region's
// type).
TRCoordinateRegion regionAfterMove(size_t moved, const TRCoordinateRegion& r,
                                   const std::vector<TRLocationCoordinate>& at) {
    TRCoordinateRegion out = r;
    // Latitudes are sorted, so a north-east corner dragged down to 5, past a south edge at 10,
    // gives 5 to 10. Longitudes are not, since west greater than east is a valid region across the
    // antimeridian.
    auto span = [&](Handle westHandle, Handle eastHandle) {
        out.southwest.latitude = std::min(at[westHandle].latitude, at[eastHandle].latitude);
        out.northeast.latitude = std::max(at[westHandle].latitude, at[eastHandle].latitude);
        out.southwest.longitude = at[westHandle].longitude;
        out.northeast.longitude = at[eastHandle].longitude;
    };
    switch (moved) {
    case NE:
    case SW: span(SW, NE); break;
    case NW:
    case SE: span(NW, SE); break;
    case Center: {
        TRMKCoordinateSpan s = TRCoordinateRegionGetSpan(r);
        out = TRCoordinateRegionMakeWithCenterAndSpan(at[Center], s.latitudeDelta, s.longitudeDelta);
        break;
    }
    case North:
        // The limit is applied first, then the south edge: with south at 20, a drag to 88 gives
        // 85, and a drag to 10 stops at 20, leaving a region of no height.
        out.northeast.latitude = std::max(
            std::clamp(at[North].latitude, -kEdgeLatitudeLimit, kEdgeLatitudeLimit),
            r.southwest.latitude);
        break;
    case South:
        out.southwest.latitude = std::min(
            std::clamp(at[South].latitude, -kEdgeLatitudeLimit, kEdgeLatitudeLimit),
            r.northeast.latitude);
        break;
    case East: out.northeast.longitude = at[East].longitude; break;
    case West: out.southwest.longitude = at[West].longitude; break;
    default: break;
    }
    return out;
}

} // namespace

const TRItemClass& TRMapImageOverlay::classObject() {
    static const TRItemClass cls{"TRMapImageOverlay", &TRMapTiledMap::classObject(),
                                 &TRItemClassMake<TRMapImageOverlay>};
    return cls;
}

TRMapImageOverlay::TRMapImageOverlay() {
    setTiledMapType(TRTiledMapTypeImage);
}

std::shared_ptr<TRMapImageOverlay>
TRMapImageOverlay::initWithImageFilePath(const std::optional<std::string>& path) {
    auto overlay = std::make_shared<TRMapImageOverlay>();
    return overlay->loadFromImageFilePath(path) ? overlay : nullptr;
}

bool TRMapImageOverlay::loadFromImageFilePath(const std::optional<std::string>& path) {
    // Checked before any setter runs, so a failed load leaves the overlay as it was.
    if (!path || path->empty() || !KSFileExistAtPath(*path))
        return false;
    setTitle(KSString::lastPathComponent(*path));
    setTiledMapType(TRTiledMapTypeImage);
    setTileType(KSString::lowercaseString(KSString::pathExtension(*path)));
    setFilePath(*path);
    setValidDuration(KSFileSizeAtPath(*path) > kLargeImageFileSize ? -1 : 0);
    // No position is read from the image, so each load starts from this fixed region.
    setRecordBoundingRegionWithType(TRCoordinateRegion{{-61, -102}, {68, 123}}, TRCoordinateTypeReal);
    setSelectable(true);
    return true;
}

uint64_t TRMapImageOverlay::fileSize() const {
    std::optional<std::string> path = filePath();
    return path ? KSFileSizeAtPath(*path) : 0;
}

std::shared_ptr<KSImage> TRMapImageOverlay::defaultIconImageForList() const {
    return TRBundleImageNamed("menu_icon_imagemap");
}

std::optional<std::string> TRMapImageOverlay::filePath() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return filePath_;
}

void TRMapImageOverlay::setFilePath(std::optional<std::string> path) {
    {
        // The lock ends with this block, because one thread can't lock a std::mutex twice and
        // invalidateTileDAO should not run under it. Setting the same path again returns early and
        // keeps the tile DAO.
        std::lock_guard<std::mutex> lock(fieldMutex());
        if (filePath_ == path)
            return;
        filePath_ = std::move(path);
    }
    invalidateTileDAO();
}

void TRMapImageOverlay::setRotation(float radians) {
    if (rotation_.load() == radians)
        return;
    // Stored before the cache is emptied. The other way round, another thread could refill the
    // cleared cache using the old angle, and that rect would stay.
    rotation_.store(radians);
    {
        std::lock_guard<std::mutex> lock(rectMutex_);
        rotatedRect_ = TRMapRectNull;
        rotatedProjection_ = TRMapProjectionIDUndefined;
    }
    setIsBoundingRegionChanged(true);
}

void TRMapImageOverlay::setRecordBoundingRegionWithType(const TRCoordinateRegion& region,
                                                        TRCoordinateType type) {
    // The new region goes in before the cache is cleared, for the same reason as in setRotation.
    TRMapOverlay::setRecordBoundingRegionWithType(region, type);
    std::lock_guard<std::mutex> lock(rectMutex_);
    rotatedRect_ = TRMapRectNull;
    rotatedProjection_ = TRMapProjectionIDUndefined;
}

TRMapRect TRMapImageOverlay::boundingMapRectForProjection(TRMapProjectionID projection) const {
    // The lock covers the whole computation, so nothing called from here may take rectMutex_
    // again. One projection is cached at a time, so asking for two in turn computes each time; the
    // undefined ID marks an empty cache and is never a hit.
    std::lock_guard<std::mutex> lock(rectMutex_);
    if (rotatedProjection_ == projection && projection != TRMapProjectionIDUndefined)
        return rotatedRect_;
    TRMapRect rect = TRMapTiledMap::boundingMapRectForProjection(projection);
    float angle = rotation();
    if (angle != 0 && !TRMapRectIsNull(rect)) {
        double x = rect.origin.x, y = rect.origin.y;
        double w = rect.size.width, h = rect.size.height;
        // The arguments are changed in place to the upright box around the turned rect: by a
        // quarter turn, 400 by 200 becomes 200 by 400.
        KSGRectRotatedBoundingRect(x, y, w, h, angle);
        rect = {{x, y}, {w, h}};
    }
    rotatedRect_ = rect;
    rotatedProjection_ = projection;
    return rect;
}

TRMapRect TRMapImageOverlay::boundingMapRectWithoutRotation() const {
    // Without rotation the ordinary bounding rect is already the answer. Otherwise it is computed
    // from the recorded region on each call, past the cache, which holds the rotated box.
    if (rotation() == 0)
        return boundingMapRect();
    return TRMapRectForCoordinateRegionInProjection(recordBoundingRegionType(),
                                                    TRCurrentMapProjectionID.load(), regionID(),
                                                    recordBoundingRegion());
}

TRControlPointArray TRMapImageOverlay::initialControlPointsForReadOnly(bool readOnly) {
    TRCoordinateRegion region = recordBoundingRegion();
    TRCoordinateType type = recordBoundingRegionType();
    // Throws std::bad_weak_ptr if no shared_ptr owns the overlay.
    auto self = std::static_pointer_cast<TRMapItem>(shared_from_this());
    TRControlPointArray points;
    for (size_t i = 0; i < HandleCount; ++i) {
        points.push_back(
            TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
                handlePosition(Handle(i), region), type, readOnly, localized(kHandleTitles[i]),
                self));
    }
    return points;
}

bool TRMapImageOverlay::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
    const TRControlPointArray& points, const TRControlEditCompletion& completion) {
    (void)zoomScale;
    if (points.size() != HandleCount)
        return false;
    TRCoordinateRegion region = recordBoundingRegion();
    TRCoordinateType type = recordBoundingRegionType();
    std::vector<TRLocationCoordinate> at;
    size_t moved = HandleCount;
    for (size_t i = 0; i < HandleCount; ++i) {
        const auto& handle = points[i];
        // A missing point takes the place the current region gives it; the others are converted to
        // the region's own coordinate type before they are used as its edges.
        at.push_back(handle ? TRCoordinate2DConvertToType(handle->recordCoordinate2D(), type).latlng
                            : handlePosition(Handle(i), region));
        if (handle && handle == point)
            moved = i;
    }
    // If point is not in the array, moved stays HandleCount and the region comes back unchanged.
    TRCoordinateRegion changed = regionAfterMove(moved, region, at);
    // A refused change, such as an east edge at 190, keeps the old region, and the loop below puts
    // the dragged handle back. The other handles are rewritten too, since moving one corner shifts
    // the centre and edge points.
    if (isValidRegion(changed))
        region = changed;
    for (size_t i = 0; i < HandleCount; ++i) {
        if (points[i])
            points[i]->setRecordCoordinateRecordType(handlePosition(Handle(i), region), type);
    }
    setRecordBoundingRegionWithType(region, type);
    if (completion)
        completion({}, points, {}, TRMapRectFromCoordinateRegion(region));
    return true;
}

std::string TRMapImageOverlay::formatedSimpleDescription() const {
    std::string text = TRMapTiledMap::formatedSimpleDescription();
    TRCoordinateRegion r = recordBoundingRegion();
    // A region from -180 to 180 differs by 360 and gets no edge rows.
    if (isValidRegion(r) && std::fabs(r.northeast.longitude - r.southwest.longitude) < 360) {
        for (const auto& [title, value] : regionEdgeRows(r))
            text += KSFormat(", %@: %@", title, value);
    }
    text += "\n";
    text += KSFormat(localized("ShareItem_Footer_ShareFrom"), TRAppInfo::appLocalizedName().value_or(""));
    return text;
}

std::string TRMapImageOverlay::debugDescription() const {
    std::string text = TRMapTiledMap::debugDescription();
    // Takes off the last character of the base text, its closing brace, so that the lines added
    // here stand inside it; the return puts one back. A right angle prints as 1.571 (90.0).
    text.pop_back();
    double angle = rotation();
    std::string lines = KSFormat(
        "  ---- TRMapImageOverlay ----\n\tfile: %@\n\tvalid duration: %d\n\trotation: %.3f (%.1f)\n",
        filePath().value_or(""), validDuration(), angle, angle * 180.0 / M_PI);
    return text + lines + "}";
}

const TRItemClass& TRUserImageOverlay::classObject() {
    static const TRItemClass cls{"TRUserImageOverlay", &TRMapImageOverlay::classObject(),
                                 &TRItemClassMake<TRUserImageOverlay>};
    return cls;
}

// The inherited factory would make a plain TRMapImageOverlay, so this one repeats its steps for
// the derived type.
std::shared_ptr<TRUserImageOverlay>
TRUserImageOverlay::initWithImageFilePath(const std::optional<std::string>& path) {
    auto overlay = std::make_shared<TRUserImageOverlay>();
    return overlay->loadFromImageFilePath(path) ? overlay : nullptr;
}
