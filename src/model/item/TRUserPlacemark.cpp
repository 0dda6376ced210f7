/*
 * Holds a placemark's look, place details, reminder and indicator state, and lets it be moved and
 * snapped to. Most icon getters end in _iconForUsageUseCache, which picks an image, tints it and
 * may draw the label into it. It reads the packed colour fields, whose top byte is alpha in
 * percent, through the colour getters. Place details sit in a property set that mutableProperties
 * creates when first asked. For editing, initialControlPointsForReadOnly gives out a move handle,
 * and editWithControlPointAtZoomScaleInArrayCompletion takes a handle back and copies its position
 * into the placemark.
 */
#include "model/item/TRUserPlacemark.h"

#include <algorithm>
#include <cmath>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemLabelProvider.h"
#include "model/item/TRMapControlPoint.h"
#include "model/property/TRSystemProperty.h"
#include "model/store/TRItemStore.h"
#include "platform/Format.h"

namespace {

// Room around the moved placemark for its icon and label, in screen points.
constexpr double kMoveUpdateMargin = 60;
// Alpha bytes run from 0 to 100 here, not to 255, so an opaque colour has 100 (0x64) in its top
// byte.
constexpr uint8_t kAlphaFull = 100;

// The origin moves by d and the size grows by twice that, so both sides gain the same room: x 100
// and width 20 with d 60 become x 40 and width 140.
TRMapRect grownRect(const TRMapRect& r, double d) {
    return TRMapRectMake(r.origin.x - d, r.origin.y - d, r.size.width + 2 * d,
                         r.size.height + 2 * d);
}

// Replaces the top byte and keeps the other three: 0x64FF0000 with alpha 50 becomes 0x32FF0000.
// The cast comes before the shift because a plain uint8_t would be promoted to int, where an alpha
// of 128 or more reaches the sign bit.
KSColor withAlphaByte(KSColor color, uint8_t alpha) {
    return (color & 0x00FFFFFF) | (KSColor(alpha) << 24);
}

// New red, green and blue bytes; a colour of none first gets full alpha.
KSColor withOpaqueColor(KSColor current, KSColor color) {
    // The alpha byte of the new colour is dropped; the current one survives, so changing the tint
    // of a half-transparent icon leaves it half transparent.
    uint8_t alpha = KSColorIsNone(current) ? kAlphaFull : KSColorAlphaByte(current);
    return withAlphaByte(color, alpha);
}

} // namespace

const TRItemClass& TRUserPlacemark::classObject() {
    static const TRItemClass cls{"TRUserPlacemark", &TRMapAnnotation::classObject(),
                                 &TRItemClassMake<TRUserPlacemark>};
    return cls;
}

TRUserPlacemark::TRUserPlacemark() {
    setAnnotationType(TRAnnotationTypeUserPlacemark);
}

TRUserPlacemark::TRUserPlacemark(TRLocationCoordinate coordinate, TRCoordinateType type,
                                 TRAnnotationType annotationType)
    : TRMapAnnotation(coordinate, type, annotationType) {
    if (annotationType == TRAnnotationTypeDropPin ||
        annotationType == TRAnnotationTypeSearchResult ||
        annotationType == TRAnnotationTypeCalloutCarrier)
        TRMapItem::setDisplayMode(TRAnnotationDisplayModeIcon);
}

void TRUserPlacemark::applyDefaults() {
    iconScale_ = 1;
    setIconRotate(0);
    iconColorAndAlpha_ = KSColorNone;
    labelColorAndAlpha_ = KSColorBlack;
    labelScale_ = 1;
    TRMapItem::setDisplayMode(TRAnnotationDisplayModeDefault);
    timeZoneUTCOffset_ = TRTimeZoneUTCOffsetNone;
}

// Position and subtitle are copied from any source, while the other values depend on a
// dynamic_cast: a source without the matching interface gives null, and the new placemark keeps
// its default for that value. A source of annotation type 1 does not pass on its indicator index
// even if it has one.
std::shared_ptr<TRUserPlacemark>
TRUserPlacemark::initWithMapAnnotation(const TRMapAnnotation& source) {
    auto placemark = std::make_shared<TRUserPlacemark>();
    TRCoordinate3D c = source.recordCoordinate();
    placemark->pureSetRecordCoordinateRecordType(c.latlng, c.type);
    placemark->setSubtitle(source.subtitle());
    if (auto* indicated = dynamic_cast<const TRIndicatorSupportItem*>(&source);
        indicated && source.annotationType() != 1)
        placemark->indicatorIndex_ = indicated->indicatorIndex();
    if (auto* reminded = dynamic_cast<const TRRemindSupportItem*>(&source)) {
        placemark->remindRange_ = reminded->remindRangeInMeter();
    }
    if (auto* shown = dynamic_cast<const TRShowOnMapSupportItem*>(&source))
        placemark->setShowOnMap(shown->isShowOnMap());
    return placemark;
}

// ---- Place details ----

TRItemProperties* TRUserPlacemark::mutableProperties() {
    // Created on demand, so properties() returns null until something has asked for a mutable set.
    // The placemark owns the set; callers get a plain pointer that they must not delete.
    if (!places_)
        places_ = std::make_unique<TRItemProperties>();
    return places_.get();
}

// Reads back the blob that setRegion stores under the same property ID. A missing property and a
// value that is not a blob both end in the invalid region, so callers need to test for it.
TRCoordinateRegionWithType TRUserPlacemark::region() const {
    std::optional<DTValue> value = propertyValueOfID(TRSystemPropertyIDRegion);
    std::optional<platform::Bytes> blob = value ? value->blobValue() : std::nullopt;
    if (!blob)
        return TRCoordinateRegionWithTypeInvalid;
    return TRCoordinateRegionWithTypeFromEncodedBlob(*blob);
}

void TRUserPlacemark::setRegion(const TRCoordinateRegionWithType& region) {
    DTValue blob =
        DTValue::blobValueOf(TRCoordinateRegionEncodeBlobWithType(region.type, region.region));
    setPropertyValueForID(&blob, TRSystemPropertyIDRegion);
}

// ---- Icons ----

std::shared_ptr<TRImage> TRUserPlacemark::iconForUsageUseCache(TRUserImageUsage usage,
                                                               bool useCache) const {
    // Without a layer the placemark's own fields decide the look, and no store access is needed.
    if (GISLayerID() == 0)
        return _iconForUsageUseCache(usage, useCache);
    // Items of a GIS layer take their look from the layer's style.
    std::shared_ptr<TRItem> reloaded;
    // The block writes into a local variable that is read right after the call, so the query has
    // to finish before queryWithBlock returns.
    if (std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO()) {
        store->queryWithBlock([&](TRItemStore& s) {
            reloaded = s.itemOfIDWithDetailAndLayerStyleApplied(itemID(), nullptr);
        });
    }
    // The underscore version is called on the reloaded item because that item would otherwise go
    // through the store again. The result is null when there is no store, the item is not found or
    // it is not a placemark.
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(reloaded);
    return placemark ? placemark->_iconForUsageUseCache(usage, useCache) : nullptr;
}

std::shared_ptr<TRImage> TRUserPlacemark::_iconForUsageUseCache(TRUserImageUsage usage,
                                                                bool useCache) const {
    // The display settings choose between four results: nothing to show, label alone, icon alone,
    // or both in one image.
    bool iconShown = needDisplayIconOnMap(), labelShown = needDisplayTextOnMap();
    bool combine = false;
    std::optional<std::string> label;
    // A preview ignores the label entirely: a hidden icon gives null, even if the label is shown.
    if (usage == TRUserImageUsagePreview) {
        if (!iconShown)
            return nullptr;
    } else {
        if (!iconShown && !labelShown)
            return TRImage::imageOfImage(TRBundleImageNamed("marker_dummy"));
        // The label is asked for with its cache on whatever useCache says; that argument affects
        // the image lookup below.
        if (labelShown)
            label = TRItemLabelProvider::sharedManager()->onMapLabelForItemUseCache(*this, true);
        if (!iconShown)
            return TRImage::imageOfTextColorAlphaScale(label.value_or(""), labelOpaqueColor(),
                                                       labelAlpha(), labelScale_);
        // Lists and grids get the icon without its label, while map and detail images have the
        // label drawn in.
        combine = labelShown && usage != TRUserImageUsageList && usage != TRUserImageUsageGrid;
    }

    std::shared_ptr<TRUserImage> record =
        TRUserImage::imageWithIDForUsageUseCache(mapIconID_, usage, useCache);
    // An icon ID with no image record falls back to a default icon, chosen by whether the item
    // belongs to a GIS layer.
    if (!record)
        record = GISLayerID() != 0 ? TRUserImage::defaultGISIcon() : TRUserImage::defaultUserIcon();
    std::shared_ptr<TRImage> icon = record;
    // Even the default may be null or carry no image, so a bundled error marker stands in, with
    // its hotspot at the centre. From here on icon is not null, which the blend calls below rely
    // on.
    if (!record || !record->image()) {
        bool onMap = usage == TRUserImageUsageMap || usage == TRUserImageUsagePreview;
        icon = std::make_shared<TRUserImage>();
        icon->setImageHotspotXFractionHotspotYFraction(
            TRBundleImageNamed(onMap ? "marker_pin_invalid" : "icon_error"), 0.5f, 0.5f);
    }
    // Previews keep the tint but use full alpha, so a nearly transparent placemark can still be
    // seen.
    if (usage == TRUserImageUsagePreview)
        return icon->imageBlendWithColorAlpha(iconOpaqueColor(), 1.0f);
    if (combine)
        return icon->imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(
            iconOpaqueColor(), iconAlpha(), label.value_or(""), labelOpaqueColor(), labelAlpha(),
            labelScale_);
    return icon->imageBlendWithColorAlpha(iconOpaqueColor(), iconAlpha());
}

std::shared_ptr<TRImage> TRUserPlacemark::iconForMap() const {
    // An icon supplied by the base class wins over the stored icon, tint and label;
    // iconImageForDetail follows the same order.
    if (std::shared_ptr<TRImage> icon = TRMapAnnotation::iconForMap())
        return icon;
    return _iconForUsageUseCache(TRUserImageUsageMap, true);
}

std::shared_ptr<KSImage> TRUserPlacemark::iconImageForDetail() const {
    if (std::shared_ptr<TRImage> icon = TRMapAnnotation::iconForMap())
        return icon->image();
    std::shared_ptr<TRImage> icon = _iconForUsageUseCache(TRUserImageUsageDetail, true);
    return icon ? icon->image() : nullptr;
}

std::shared_ptr<KSImage> TRUserPlacemark::iconImageForList() const {
    // Tries the default list icon first, then the drawn icon, then a bundled image. The drawn icon
    // may exist without an image, so both are tested before use.
    if (std::shared_ptr<KSImage> image = defaultIconImageForList())
        return image;
    if (std::shared_ptr<TRImage> icon = _iconForUsageUseCache(TRUserImageUsageList, true);
        icon && icon->image())
        return icon->image();
    return TRBundleImageNamed("icon_default");
}

std::shared_ptr<KSImage> TRUserPlacemark::iconImageForGrid() const {
    if (std::shared_ptr<KSImage> image = defaultIconImageForGrid())
        return image;
    if (std::shared_ptr<TRImage> icon = _iconForUsageUseCache(TRUserImageUsageGrid, true);
        icon && icon->image())
        return icon->image();
    return TRBundleImageNamed("icon_default");
}

std::shared_ptr<TRImage> TRUserPlacemark::iconForPreview() const {
    return _iconForUsageUseCache(TRUserImageUsagePreview, true);
}

// The placemark's own scale applies in both cases. When it scales with the map, the two factors
// multiply: a base factor of 0.5 and an icon scale of 2 give 1.
double TRUserPlacemark::scaleFactorForMapAtZoomLevel(int64_t zoomLevel) const {
    if (!needScaleWithMap())
        return iconScale_;
    return TRMapAnnotation::scaleFactorForMapAtZoomLevel(zoomLevel) * iconScale_;
}

// ---- Colours ----

KSColor TRUserPlacemark::iconOpaqueColor() const {
    // White at any alpha leaves the icon as it is: that is how an alpha is
    // kept for an untinted icon.
    if (KSColorIsNone(iconColorAndAlpha_) ||
        withAlphaByte(iconColorAndAlpha_, kAlphaFull) == KSColorWhite)
        return KSColorNone;
    // The image calls take colour and alpha as separate arguments, so the stored alpha is replaced
    // by full here and reported by iconAlpha instead.
    return withAlphaByte(iconColorAndAlpha_, kAlphaFull);
}

void TRUserPlacemark::setIconOpaqueColor(KSColor color) {
    iconColorAndAlpha_ = withOpaqueColor(iconColorAndAlpha_, color);
}

uint8_t TRUserPlacemark::iconAlphaByte() const {
    return KSColorIsNone(iconColorAndAlpha_) ? kAlphaFull : KSColorAlphaByte(iconColorAndAlpha_);
}

void TRUserPlacemark::setIconAlphaByte(uint8_t alpha) {
    // A colour of none has no usable alpha, so it becomes white first, which iconOpaqueColor
    // reports as untinted. Setting 50 on an untinted icon thus fades it without colouring it.
    if (KSColorIsNone(iconColorAndAlpha_))
        iconColorAndAlpha_ = KSColorWhite;
    // Alpha is a percentage; 0xFF in the byte would turn the colour into none.
    iconColorAndAlpha_ = withAlphaByte(iconColorAndAlpha_, std::min(alpha, kAlphaFull));
}

float TRUserPlacemark::iconAlpha() const {
    if (KSColorIsNone(iconColorAndAlpha_))
        return 1.0f;
    // Turns the percentage into a fraction: a byte of 50 gives 0.5.
    return float(KSColorAlphaByte(iconColorAndAlpha_)) / 100.0f;
}

// Unlike the icon colour, white is a real colour for a label and is returned as such.
KSColor TRUserPlacemark::labelOpaqueColor() const {
    if (KSColorIsNone(labelColorAndAlpha_))
        return KSColorNone;
    return withAlphaByte(labelColorAndAlpha_, kAlphaFull);
}

void TRUserPlacemark::setLabelOpaqueColor(KSColor color) {
    labelColorAndAlpha_ = withOpaqueColor(labelColorAndAlpha_, color);
}

uint8_t TRUserPlacemark::labelAlphaByte() const {
    return KSColorIsNone(labelColorAndAlpha_) ? kAlphaFull : KSColorAlphaByte(labelColorAndAlpha_);
}

void TRUserPlacemark::setLabelAlphaByte(uint8_t alpha) {
    // Black is the default label colour, so setting an alpha on a label without a colour gives it
    // black text.
    if (KSColorIsNone(labelColorAndAlpha_))
        labelColorAndAlpha_ = KSColorBlack;
    labelColorAndAlpha_ = withAlphaByte(labelColorAndAlpha_, std::min(alpha, kAlphaFull));
}

float TRUserPlacemark::labelAlpha() const {
    if (KSColorIsNone(labelColorAndAlpha_))
        return 1.0f;
    return float(KSColorAlphaByte(labelColorAndAlpha_)) / 100.0f;
}

// ---- Flags, reminder, indicator ----

bool TRUserPlacemark::isIndicatorEnable() const {
    // Both ends count as enabled; 0, negative indexes and those above TRIndicatorIndexUserPosition
    // count as off.
    return indicatorIndex_ >= 1 && indicatorIndex_ <= TRIndicatorIndexUserPosition;
}

void TRUserPlacemark::setIndicatorEnable(bool enable) {
    if (enable && isIndicatorEnable())
        return;
    indicatorIndex_ = enable ? 1 : 0;
}

bool TRUserPlacemark::isRemindEnable() const {
    // The range itself is the on/off state: 50 to 5000 metres, both included, means on.
    return remindRange_ >= 50 && remindRange_ <= 5000;
}

void TRUserPlacemark::setRemindEnable(bool enable) {
    // Keeps a range that is already valid: enabling at 300 leaves 300, while enabling at 0 or 6000
    // goes on to set 50.
    if (enable == isRemindEnable())
        return;
    if (enable) {
        remindRange_ = 50;
    } else {
        setRemindForLeaving(false);
        remindRange_ = 0;
    }
}

// ---- Snapping and editing ----

bool TRUserPlacemark::findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(
    TRMapPoint point, double snapSize, double zoomScale, TRMapPoint* snapAt) const {
    (void)zoomScale;
    // Own position, given point and snap size are compared in map points, without any conversion.
    TRMapPoint own = TRMapPointForCoordinate(coordinate());
    double half = snapSize / 2;
    // Tests a square around the placemark, edges included: a snap size of 20 accepts up to 10 on
    // each axis. The condition is written as a negated match so that a NaN coordinate counts as a
    // miss.
    if (!(std::fabs(own.x - point.x) <= half && std::fabs(own.y - point.y) <= half))
        return false;
    // snapAt may be null when the caller just wants to know about a hit; on a miss it is left
    // untouched.
    if (snapAt)
        *snapAt = own;
    return true;
}

TRControlPointArray TRUserPlacemark::initialControlPointsForReadOnly(bool readOnly) {
    TRCoordinate3D c = recordCoordinate();
    // The placemark must already be owned by a shared_ptr, because shared_from_this throws
    // otherwise. A placemark on the stack cannot give out handles.
    auto self = std::static_pointer_cast<TRMapItem>(shared_from_this());
    return {TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
        c.latlng, c.type, readOnly, title(), self)};
}

bool TRUserPlacemark::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
    const TRControlPointArray& points, const TRControlEditCompletion& completion) {
    (void)points;
    if (!point)
        return false;
    // Must be read before the position is set, or the old place would be lost and missing from the
    // update rect.
    TRMapPoint before = TRMapPointForCoordinate(coordinate());
    TRCoordinate3D moved = point->recordCoordinate();
    setRecordCoordinateRecordType(moved.latlng, moved.type);
    TRMapPoint after = point->displayMapPoint();
    // Converts screen points to map points: at 4 map points per screen point, the margin is 240.
    double margin = kMoveUpdateMargin * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    TRMapRect update = grownRect(TRMapRectMakeWithMapPoints(before, after), margin);
    // The completion is optional; the move has already been made when it runs, so it can read the
    // new position.
    if (completion)
        completion({}, {}, {}, update);
    return true;
}

std::string TRUserPlacemark::debugDescription() const {
    std::string text = TRMapAnnotation::debugDescription();
    // Drops the last character of the base text so that this class's block lands inside it; the
    // brace added at the end closes it again. The base text must not be empty, since pop_back on
    // an empty string is undefined.
    text.pop_back();
    std::string lines = KSFormat(
        "\tmapIconID: %llu\n\ticonColorAndAlpha: 0x%08x\n\tlabelColorAndAlpha: 0x%08x\n"
        "\tindicatorIndex: %lld\n\tremindRange: %lld\n\tflags: %u\n",
        (unsigned long long)mapIconID_, unsigned(iconColorAndAlpha_), unsigned(labelColorAndAlpha_),
        (long long)indicatorIndex_, (long long)remindRange_, unsigned(flags_));
    return text + debugBlock("TRUserPlacemark", lines) + "\n}";
}
