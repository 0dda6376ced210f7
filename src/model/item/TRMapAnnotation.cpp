/*
 * Keeps a point item's coordinate as recorded and derives the rest on demand: the shown
 * coordinate, the map point and the rects in a projection. These conversions share a cached region
 * ID, which is looked up on first use and dropped when the announcing setter moves the item. A
 * table by annotation type supplies icon names, hot spot and scale range. Those feed the icon
 * geometry, which with the zoom gives the visible rect that hit testing uses. Grouping works from
 * a separate square of fixed screen size, and the display mode bits switch icon, scaling, rotation
 * and grouping.
 */
#include "model/item/TRMapAnnotation.h"

#include <typeinfo>

#include "foundation/image/KSImage.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/image/TRImage.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "platform/Format.h"

namespace {

// Fractions of the image's size, with 0.5 as the middle. The pins mark their position off-centre,
// so their icon centre has to be shifted when placed.
constexpr double kPinHotspotX = 0.3529412;
constexpr double kPinHotspotY = 0.075;

} // namespace

// The braces fill the struct by position: list icon, map icon, hot spot x and y, smallest and
// largest scale. Reordering the struct's fields would silently change the rows.
TRAnnotationTypeAppearance TRAnnotationTypeAppearanceOfType(TRAnnotationType type) {
    switch (type) {
    case TRAnnotationTypeDropPin:
        return {"icon_pin_purple", "marker_pin_purple", kPinHotspotX, kPinHotspotY, 0.3, 1.0};
    case TRAnnotationTypeSearchResult:
        return {"icon_pin_red", "marker_pin_red", kPinHotspotX, kPinHotspotY, 0.8, 1.1};
    case TRAnnotationTypeRouteStart:
        return {"marker_route_start", "marker_route_start", 0.5, 0.5, 0.7, 1.1};
    case TRAnnotationTypeRoutePass:
        return {"marker_route_pass", "marker_route_pass", 0.5, 0.5, 0.7, 1.1};
    case TRAnnotationTypeRouteStep:
        return {"marker_route_step", "marker_route_step", 0.5, 0.5, 0.4, 1.2};
    case TRAnnotationTypeRouteEnd:
        return {"marker_route_end", "marker_route_end", 0.5, 0.5, 0.7, 1.1};
    case TRAnnotationTypeTrackStart:
        return {"icon_pin_track_start", "marker_track_start", kPinHotspotX, kPinHotspotY, 0.3, 1.0};
    case TRAnnotationTypeTrackKey:
        return {"marker_track_key", "marker_track_key", kPinHotspotX, kPinHotspotY, 0.3, 1.0};
    case TRAnnotationTypeTrackEnd:
        return {"icon_pin_track_end", "marker_track_end", kPinHotspotX, kPinHotspotY, 0.3, 1.0};
    case TRAnnotationTypeStoredTrackStart:
        return {"icon_pin_track_start_small", "marker_track_start_small", 0.5, 0.5, 0.4, 1.2};
    case TRAnnotationTypeStoredTrackEnd:
        return {"icon_pin_track_end_small", "marker_track_end_small", 0.5, 0.5, 0.4, 1.2};
    // These types have a list icon but no map icon, so iconForMap() gives null for them unless a
    // subclass overrides it.
    case TRAnnotationTypeAlbumAsset:
    case TRAnnotationTypeAlbumAssetOther:
        return {"icon_album_asset", nullptr, 0.5, 0.5, 0.3, 1.0};
    case TRAnnotationTypeGroup:
        return {nullptr, "marker_group_default", 0.5, 0.5, 0.3, 1.0};
    case TRAnnotationTypeCalloutCarrier:
        return {nullptr, nullptr, 0.5, 0.5, 1.0, 1.0};
    // Types without a row, such as TRAnnotationTypeUserPlacemark, get the struct's defaults: no
    // icons, a centred hot spot and the scale range 0.3 to 1.0.
    default:
        return {};
    }
}

const TRItemClass& TRMapAnnotation::classObject() {
    // Built on the first call, so it does not depend on the order in which files initialise their
    // statics.
    static const TRItemClass cls{"TRMapAnnotation", &TRMapItem::classObject(),
                                 &TRItemClassMake<TRMapAnnotation>};
    return cls;
}

TRMapAnnotation::TRMapAnnotation() {
    TRMapItem::setDisplayMode(TRAnnotationDisplayModeDefault);
}

TRMapAnnotation::TRMapAnnotation(TRLocationCoordinate coordinate, TRCoordinateType type,
                                 TRAnnotationType annotationType)
    : TRMapAnnotation() {
    annotationType_ = annotationType;
    // No observer can be attached yet, so storing is all the announcement does.
    pureSetRecordCoordinateRecordType(coordinate, type);
    // This must follow the delegated constructor, which sets the whole default mode and would
    // otherwise wipe out the rotate bit.
    if (annotationType == TRAnnotationTypeStoredTrackStart)
        setNeedRotateWithMap(true);
}

const TRKeyedComparator& TRMapAnnotation::comparatorForDropPins() {
    // Allocated once and never freed, so the returned reference also holds while other statics are
    // destroyed at exit. The labels "10", "B", "2", "A" sort as A, B, 2, 10: the first getter puts
    // the lettered ones ahead, the second orders the rest by number.
    static const auto* comparator = new TRKeyedComparator({
        [](const TRItem& item) -> std::optional<platform::Value> {
            auto* pin = dynamic_cast<const TRMapAnnotation*>(&item);
            if (!pin || !pin->labelText() || pin->labelText()->empty())
                return std::nullopt;
            // Only a capital A to Z as the first byte counts as lettered. Any other label has no
            // first key, which ranks it behind the lettered pins and leaves the order to the
            // second getter.
            char first = (*pin->labelText())[0];
            if (first < 'A' || first > 'Z')
                return std::nullopt;
            return platform::Value(*pin->labelText());
        },
        [](const TRItem& item) -> std::optional<platform::Value> {
            auto* pin = dynamic_cast<const TRMapAnnotation*>(&item);
            if (!pin)
                return std::nullopt;
            // A missing label counts as 0, so such a pin comes before "1" but still after the
            // lettered ones.
            return platform::Value(
                int64_t(pin->labelText() ? KSString::integerValue(*pin->labelText()) : 0));
        },
    });
    return *comparator;
}

// ---- Coordinates ----

void TRMapAnnotation::setRecordCoordinateRecordType(TRLocationCoordinate coordinate,
                                                    TRCoordinateType type) {
    // The map layer observes these notices directly, so the new value needs
    // no trick to differ from the old one.
    announceCoordinate(false);
    // The store sits between the two notices so that observers read the old position in the first
    // and the new one in the second. The region ID has to be reset before the second notice too,
    // or an observer asking for coordinate() there would get the new position converted with the
    // old region.
    record_.latlng = coordinate;
    record_.type = type;
    regionID_.store(0);
    announceCoordinate(true);
}

// A region ID that was already looked up stays in use for the new coordinate. In the constructor
// it is still 0, so the first use looks it up.
void TRMapAnnotation::pureSetRecordCoordinateRecordType(TRLocationCoordinate coordinate,
                                                        TRCoordinateType type) {
    record_.latlng = coordinate;
    record_.type = type;
}

// Observers are held weakly: the caller must keep its observer alive, and registering does not do
// so. Expired entries are cleared on each addition, so the list does not pile up dead ones.
void TRMapAnnotation::addCoordinateObserver(
    const std::shared_ptr<TRMapAnnotationCoordinateObserver>& observer) {
    if (!observer)
        return;
    std::erase_if(observers_, [](const auto& o) { return o.expired(); });
    for (const auto& o : observers_) {
        // A second entry would tell the same observer twice for each change.
        if (o.lock() == observer)
            return;
    }
    observers_.push_back(observer);
}

void TRMapAnnotation::removeCoordinateObserver(const TRMapAnnotationCoordinateObserver* observer) {
    // Expired entries go as well. This makes the call work from an observer's own destructor,
    // where lock() already fails and the address could no longer be matched.
    std::erase_if(observers_, [&](const auto& o) {
        auto live = o.lock();
        return !live || live.get() == observer;
    });
}

void TRMapAnnotation::announceCoordinate(bool didChange) const {
    // A copy: observers may remove themselves while being told.
    std::vector<std::weak_ptr<TRMapAnnotationCoordinateObserver>> observers = observers_;
    for (const auto& weak : observers) {
        // The locked pointer keeps the observer alive through its call. Because the round runs
        // over the copy, an observer taken off the list meanwhile is still told if it is alive,
        // and one added meanwhile waits for the next notice.
        if (auto observer = weak.lock()) {
            if (didChange)
                observer->annotationDidChangeCoordinate(*this);
            else
                observer->annotationWillChangeCoordinate(*this);
        }
    }
}

bool TRMapAnnotation::hasValidCoordinate() const {
    // The type is checked as well as the numbers: a new item still carries TRCoordinateTypeInvalid
    // and fails here whatever its latitude and longitude.
    return (record_.type == TRCoordinateTypeReal || record_.type == TRCoordinateTypeGCJ02) &&
           TRLocationCoordinateIsValid(record_.latlng);
}

TRLocationCoordinate TRMapAnnotation::realCoordinate() const {
    return coordinate2DForType(TRCoordinateTypeReal);
}

TRLocationCoordinate TRMapAnnotation::coordinate2DForType(TRCoordinateType type) const {
    return TRCoordinateConvertType(record_.type, type, record_.latlng);
}

TRLocationCoordinate TRMapAnnotation::coordinate() const {
    TRLocationCoordinate shown =
        TRCoordinateForProjection(record_.type, TRCurrentMapProjectionID.load(), regionID(),
                                  record_.latlng.latitude, record_.latlng.longitude);
    // Both values name the same meridian, and folding them gives callers one form. The check
    // follows the conversion, since that can change the longitude.
    if (shown.longitude == 180)
        shown.longitude = -180;
    return shown;
}

TRMapPoint TRMapAnnotation::displayMapPoint() const {
    // Projects the recorded coordinate directly and not the result of coordinate(), so the folding
    // of 180 to -180 does not apply here.
    return TRMapPointForCoordinateInProjection(record_.type, TRCurrentMapProjectionID.load(),
                                               regionID(), record_.latlng.latitude,
                                               record_.latlng.longitude);
}

uint32_t TRMapAnnotation::regionID() const {
    uint32_t id = regionID_.load();
    // 0 means "not looked up yet". Threads that find 0 at the same time each do the lookup, and
    // the last store stays. If the lookup itself gives 0, it is repeated on the next call.
    if (id == 0) {
        id = TRRegionIDForCoordinate(record_.type, record_.latlng);
        regionID_.store(id);
    }
    return id;
}

// ---- Appearance ----

bool TRMapAnnotation::isInvisibleStyled() const {
    return !isDisplayModeMaskEnable(TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeLabel);
}

std::shared_ptr<KSImage> TRMapAnnotation::defaultIconImageForList() const {
    // The pins' letters are drawn over the image by the UI kit's text
    // routine once it lands; the plain pin stands in until then.
    const char* name = TRAnnotationTypeAppearanceOfType(annotationType_).listIcon;
    return name ? TRBundleImageNamed(name) : nullptr;
}

std::shared_ptr<KSImage> TRMapAnnotation::iconImageForList() const {
    if (!needDisplayIconOnMap())
        return nullptr;
    return TRMapItem::iconImageForList();
}

std::shared_ptr<KSImage> TRMapAnnotation::iconImageForGrid() const {
    if (!needDisplayIconOnMap())
        return nullptr;
    // The default grid image has priority, and the base class is asked only when there is none.
    if (std::shared_ptr<KSImage> icon = defaultIconImageForGrid())
        return icon;
    return TRMapItem::iconImageForGrid();
}

std::optional<std::string> TRMapAnnotation::iconImageNameForFly() const {
    if (annotationType_ == TRAnnotationTypeDropPin)
        return "marker_pin_purple_fly";
    if (annotationType_ == TRAnnotationTypeSearchResult)
        return "marker_pin_red_fly";
    return std::nullopt;
}

std::shared_ptr<TRImage> TRMapAnnotation::iconForMap() const {
    if (!needDisplayIconOnMap())
        return nullptr;
    // The pins' letters (or "?") are drawn over the image by the UI kit's
    // text routine; the plain pin stands in until the placemark icons use it.
    TRAnnotationTypeAppearance a = TRAnnotationTypeAppearanceOfType(annotationType_);
    if (!a.mapIcon)
        return nullptr;
    return TRImage::imageOfImageHotspotFXHotspotFY(TRBundleImageNamed(a.mapIcon), float(a.hotspotX),
                                                   float(a.hotspotY));
}

std::shared_ptr<KSImage> TRMapAnnotation::iconImageForDetail() const {
    std::shared_ptr<TRImage> icon = iconForMap();
    return icon ? icon->image() : nullptr;
}

TRAnnotationIconGeometry TRMapAnnotation::iconGeometryForMap() const {
    std::shared_ptr<TRImage> icon = iconForMap();
    if (!icon || !icon->image())
        return {};
    const KSImage& image = *icon->image();
    // The hot spot's offset from the centre comes in bitmap pixels; the
    // centre lies that far the other way from the position, in points.
    KSGPoint offset = icon->centerOffset();
    // A scale of 0 or less would break the division below, so it counts as 1.
    double scale = image.scale() > 0 ? image.scale() : 1;
    // The offset runs from the centre to the hot spot, hence the minus signs. With an offset of
    // (-6, 10) pixels and an image scale of 2, the centre lies at (3, -5) points from the
    // position.
    return {image.width(), image.height(), -offset.x / scale, -offset.y / scale};
}

float TRMapAnnotation::iconAlphaForMapWithOperationMode(uint8_t mode) const {
    if (mode == 2)
        return 0.6f;
    if (mode == 1)
        return 0.2f;
    return 1.0f;
}

double TRMapAnnotation::scaleFactorForMapAtZoomLevel(int64_t zoomLevel) const {
    if (!needScaleWithMap() || annotationType_ == TRAnnotationTypeCalloutCarrier)
        return 1;
    TRAnnotationTypeAppearance a = TRAnnotationTypeAppearanceOfType(annotationType_);
    // A drop pin (0.3 to 1.0) gets 0.3 + 0.7 * 9 / 18 = 0.65 at level 9 and 1.0 at level 18. Level
    // 20 goes past the range, to about 1.08.
    return a.minScale + (a.maxScale - a.minScale) * double(zoomLevel) / 18.0;
}

double TRMapAnnotation::rotateAngleForMapAtRotateAngle(double mapAngle) const {
    // The icon's own rotation is in radians, so the map's angle has to be in radians as well.
    return iconRotate_ + (needRotateWithMap() ? mapAngle : 0);
}

double TRMapAnnotation::rotateAngleForList() const {
    // The start marker of a stored track ignores its own rotation in lists. Other types keep
    // theirs, as passing a map angle of 0 leaves just the icon's part.
    if (annotationType_ == TRAnnotationTypeStoredTrackStart)
        return 0;
    return rotateAngleForMapAtRotateAngle(0);
}

// ---- On the map ----

bool TRMapAnnotation::isEditable() const {
    // The range test relies on the route types being numbered without a gap, 10 to 13. A new type
    // given a number in between would be treated as a route point.
    if (annotationType_ >= TRAnnotationTypeRouteStart &&
        annotationType_ <= TRAnnotationTypeRouteEnd) {
        std::shared_ptr<TRMapItem> parent = superitem();
        // A route point follows the item that contains it, and without a parent it cannot be
        // edited.
        return parent && parent->isEditable();
    }
    return annotationType_ == TRAnnotationTypeUserPlacemark;
}

bool TRMapAnnotation::isSelectable() const {
    // The base class can refuse first; the end markers of stored tracks are refused even when it
    // agrees.
    return TRMapItem::isSelectable() && annotationType_ != TRAnnotationTypeStoredTrackStart &&
           annotationType_ != TRAnnotationTypeStoredTrackEnd;
}

TRMapRect TRMapAnnotation::boundingMapRectForProjection(TRMapProjectionID projection) const {
    TRMapPoint p = TRMapPointForCoordinateInProjection(
        record_.type, projection, regionID(), record_.latlng.latitude, record_.latlng.longitude);
    return TRMapRectMake(p.x, p.y, 0, 0);
}

TRMapRect
TRMapAnnotation::visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                             TRMapProjectionID projection) const {
    int64_t zoomLevel = TRZoomLevelForZoomScale(zoomScale);
    // Map points per icon point: the type's zoom scaling times the size of a screen point on the
    // map. Sizes and centre offsets must use the same factor, or the rect would drift off the
    // drawn icon.
    double f =
        scaleFactorForMapAtZoomLevel(zoomLevel) * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    TRAnnotationIconGeometry icon = iconGeometryForMap();
    double width = icon.width * f, height = icon.height * f;
    TRMapPoint p = TRMapPointForCoordinateInProjection(
        record_.type, projection, regionID(), record_.latlng.latitude, record_.latlng.longitude);
    // The rect is built around the icon's centre, not the position. With a 40 point wide icon,
    // centerX 5 and f 2, the width is 80 and the left edge is p.x + 10 - 40 = p.x - 30.
    return TRMapRectMake(p.x + icon.centerX * f - width / 2, p.y + icon.centerY * f - height / 2,
                         width, height);
}

bool TRMapAnnotation::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)options;
    // Scale 0 is turned away before the visible rect is worked out from it.
    if (zoomScale == 0 || TRMapRectIsNull(rect))
        return false;
    TRMapRect visible = visibleMapRectAtStandardZoomScaleProjection(zoomScale, projection);
    // An invalid coordinate has no map point to hit.
    if (!std::isfinite(visible.origin.x) || !std::isfinite(visible.origin.y) ||
        !TRMapRectIntersectsRect(visible, rect))
        return false;
    // Written on a hit only, so after a miss the caller's value is unchanged. It is the marked
    // position, which for a pin differs from the icon's centre.
    if (joint)
        *joint =
            TRMapPointForCoordinateInProjection(record_.type, projection, regionID(),
                                                record_.latlng.latitude, record_.latlng.longitude);
    return true;
}

TRMapRect TRMapAnnotation::autoGroupingMapRectForStandardZoomScale(double zoomScale) const {
    // At 4 map points per screen point the side is 120, so two such squares meet when their
    // centres are within 120 map points, or 30 screen points, on both axes. Scale 0 shrinks the
    // square to a point.
    double side = zoomScale == 0 ? 0 : 30 * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    return TRMapRectMakeWithCenterAndSize(TRMapPointForCoordinate(coordinate()),
                                          TRMapSizeMake(side, side));
}

bool TRMapAnnotation::needAutoGroupWithItemGroupClassAtStandardZoomScale(
    const std::shared_ptr<TRMapItem>& other, const TRItemClass** groupClass,
    double zoomScale) const {
    if (!isAutoGroupingEnable() || !other || other.get() == this)
        return false;
    const auto& otherItem = *other;
    // typeid compares the exact run-time class, which dynamic_cast would not. An item of a
    // subclass therefore joins items of that same subclass or a plain group, not its base class's
    // items. The exact match is also what permits the static_cast below.
    const bool otherIsGroup = typeid(otherItem) == typeid(TRMapAnnotationGroup);
    if (!otherIsGroup && typeid(otherItem) != typeid(*this))
        return false;
    if (otherIsGroup) {
        auto* group = static_cast<const TRMapAnnotationGroup*>(other.get());
        std::shared_ptr<TRMapItem> key = group->keyMember();
        // A group keeps its key member without a distance test. This path returns before
        // groupClass is written, so the caller's value stays as it was.
        if (key && key->isEqual(*this))
            return true;
    }
    if (!TRMapRectIntersectsRect(autoGroupingMapRectForStandardZoomScale(zoomScale),
                                 other->autoGroupingMapRectForStandardZoomScale(zoomScale)))
        return false;
    // The out pointer is optional; callers that need just the answer may pass null.
    if (groupClass)
        *groupClass = &TRMapAnnotationGroup::classObject();
    return true;
}

std::string TRMapAnnotation::debugDescription() const {
    std::string text = TRMapItem::debugDescription();
    // Takes off the closing brace so that this class's block goes inside the outer one, and the
    // return puts it back. The base text must not be empty and has to end with that brace.
    text.pop_back();
    std::string lines =
        KSFormat("\tannotationType: %u\n\tcoordinate: (%f, %f) type %u altitude %f\n\tlabel: %@\n",
                 unsigned(annotationType_), record_.latlng.latitude, record_.latlng.longitude,
                 unsigned(record_.type), double(record_.altitude), labelText_);
    return text + debugBlock("TRMapAnnotation", lines) + "\n}";
}
