/*
 * Puts the photos and videos of an album on the map as items and lets overlapping ones merge into
 * a group item. A photo takes its position, type and asset from a media item, and its icon and
 * thumbnail are made from that asset on request. The group has no picture of its own and borrows
 * those of its members. Both classes use the same helpers for the icon and its map rectangle, so
 * they are sized by one formula. Titles are worked out at each call from the shown album and the
 * main map.
 */
#include "map/manager/TRMapAssetPhotoAnnotation.h"

#include <typeinfo>

#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/manager/TRMapViewManager.h"
#include "model/image/TRImage.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"

namespace {

// In points. sizeOfIconImageForMap returns the same 32 in both classes, so the values have to
// change together for the icon and its map rectangle to match.
constexpr double assetPhotoIconSide = 32;

std::string assetPhotoLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// The icon square at the zoom scale, centred on the recorded position.
TRMapRect assetPhotoIconRect(const TRMapAnnotation& annotation, double zoomScale,
                             TRMapProjectionID projection) {
    // Map points per icon point. With a scale factor of 1 and 4 map points per screen point, the
    // side is 32 * 4 = 128 and the square starts 64 map points before the position on both axes.
    double f = annotation.scaleFactorForMapAtZoomLevel(TRZoomLevelForZoomScale(zoomScale)) *
               TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    double side = assetPhotoIconSide * f;
    TRCoordinate3D record = annotation.recordCoordinate();
    TRMapPoint p =
        TRMapPointForCoordinateInProjection(record.type, projection, annotation.regionID(),
                                            record.latlng.latitude, record.latlng.longitude);
    return TRMapRectMake(p.x - side / 2, p.y - side / 2, side, side);
}

std::shared_ptr<TRImage> assetPhotoIconOf(const TRMapAssetPhotoAnnotation* photo) {
    if (!photo)
        return nullptr;
    return TRImage::imageOfImageHotspotFXHotspotFY(
        TRMapAssetPhotoAnnotation::thumbnailOfAssetForSize(photo->mediaAsset(), assetPhotoIconSide,
                                                           assetPhotoIconSide),
        0.5f, 0.5f);
}

// Used for the debug text only. title() relies on the same numbers: 1, 3 and 5 are images, 2 and 4
// are videos.
const char* assetPhotoTypeName(uint8_t type) {
    switch (type) {
    case 1:
        return "KSMediaItemTypeAssetImage";
    case 2:
        return "KSMediaItemTypeAssetVideo";
    case 3:
        return "KSMediaItemTypeFileImage";
    case 4:
        return "KSMediaItemTypeFileVideo";
    case 5:
        return "KSMediaItemTypeMemoryImage";
    default:
        return "KSMediaItemTypeUnknown";
    }
}

} // namespace

// ---- Album photo ----

const TRItemClass& TRMapAssetPhotoAnnotation::classObject() {
    // Created at the first call and kept until the program ends, so the pointer handed out for
    // grouping stays valid.
    static const TRItemClass cls{"TRMapAssetPhotoAnnotation", &TRMapAnnotation::classObject(),
                                 &TRItemClassMake<TRMapAssetPhotoAnnotation>};
    return cls;
}

TRMapAssetPhotoAnnotation::TRMapAssetPhotoAnnotation() {
    setAnnotationType(TRAnnotationTypeAlbumAsset);
    setDisplayMode(TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeScaleWithMap |
                   TRAnnotationDisplayModePhotoMode | TRAnnotationDisplayModeAutoGrouping);
}

TRMapAssetPhotoAnnotation::TRMapAssetPhotoAnnotation(const KSMediaItem& media)
    : TRMapAssetPhotoAnnotation() {
    // The delegated constructor has already set the annotation type and display mode. The position
    // is taken without a range check, so the media item should have a location.
    KSMediaCoordinate c = media.coordinate();
    pureSetRecordCoordinateRecordType(TRLocationCoordinateMake(c.latitude, c.longitude),
                                      TRCoordinateTypeReal);
    mediaType_ = media.type();
    mediaAsset_ = media.originalAsset();
}

std::shared_ptr<KSImage>
TRMapAssetPhotoAnnotation::thumbnailOfAssetForSize(const std::shared_ptr<const Asset>& asset,
                                                   double width, double height) {
    KSError error;
    std::shared_ptr<KSImage> image = KSMediaImageOfAsset(asset, false, &error, width, height);
    if (!image) {
        KSLogError("error when get thumbnail for asset annotation: %@, %ld, %@", error.domain(),
                   (long)error.code(), error.localizedDescription());
        return nullptr;
    }
    // The framing is asked of this class even when the group wants the picture, so both look
    // alike.
    return classObject().preparedMediaThumbnail(image, width, height);
}

std::optional<std::string> TRMapAssetPhotoAnnotation::title() const {
    std::optional<std::string> own = TRMapAnnotation::title();
    if (own && !own->empty())
        return own;
    std::optional<std::string> name;
    // The shown album's name goes before the type's title, whatever the media type is.
    if (std::shared_ptr<KSMediaItemGroup> album = TRConfigurationsDAO::sharedDAO().mediaGroup();
        album && album->name() && !album->name()->empty())
        name = album->name();
    else if (mediaType_ == 1 || mediaType_ == 3 || mediaType_ == 5)
        name = assetPhotoLocalized("Placemark_TT_AssetPhoto");
    else if (mediaType_ == 2 || mediaType_ == 4)
        name = assetPhotoLocalized("Placemark_TT_AssetVideo");
    // Reached with an unknown media type, such as the initial 0, when no named album is shown.
    if (!name)
        return std::nullopt;
    if (std::shared_ptr<TRMapViewManager> map = TRMapViewManager::mainMapViewManager()) {
        // The lock gives null when no shared_ptr owns this object; the index is then -1 and the
        // title goes without a number. The const is cast away only to match the lookup's parameter
        // type.
        auto self = std::static_pointer_cast<TRMapItem>(
            std::const_pointer_cast<TRItem>(weak_from_this().lock()));
        int64_t index = self ? map->indexOfAlbumMediaItem(self) : -1;
        // The index counts from 0 and the title from 1: the first photo of an album named Trip
        // becomes "Trip - 1".
        if (index >= 0)
            return KSFormat("%@ - %@", *name, (long)(index + 1));
    }
    return name;
}

std::shared_ptr<TRImage> TRMapAssetPhotoAnnotation::iconForMap() const {
    return assetPhotoIconOf(this);
}

std::shared_ptr<KSImage> TRMapAssetPhotoAnnotation::contentThumbnailForSize(double width,
                                                                            double height) const {
    return thumbnailOfAssetForSize(mediaAsset_, width, height);
}

TRMapRect TRMapAssetPhotoAnnotation::visibleMapRectAtStandardZoomScaleProjection(
    double zoomScale, TRMapProjectionID projection) const {
    return assetPhotoIconRect(*this, zoomScale, projection);
}

bool TRMapAssetPhotoAnnotation::needAutoGroupWithItemGroupClassAtStandardZoomScale(
    const std::shared_ptr<TRMapItem>& other, const TRItemClass** groupClass,
    double zoomScale) const {
    if (!other || other.get() == this)
        return false;
    const auto& otherItem = *other;
    // typeid compares the exact class, so an item of a derived class does not count as a photo or
    // group here. It also makes the static_cast below valid.
    const bool isPhoto = typeid(otherItem) == typeid(TRMapAssetPhotoAnnotation);
    const bool isGroup = typeid(otherItem) == typeid(TRMapAssetPhotoGroup);
    if (!isPhoto && !isGroup)
        return false;
    if (isGroup) {
        std::shared_ptr<TRMapItem> key =
            static_cast<const TRMapAssetPhotoGroup&>(otherItem).keyMember();
        // The key member belongs to its group wherever the squares lie, so this comes before the
        // overlap test. The group class is not written on this path, and a caller must not read it
        // unless it set a value beforehand.
        if (key && key->isEqual(*this))
            return true;
    }
    if (!TRMapRectIntersectsRect(autoGroupingMapRectForStandardZoomScale(zoomScale),
                                 other->autoGroupingMapRectForStandardZoomScale(zoomScale)))
        return false;
    if (groupClass)
        *groupClass = &TRMapAssetPhotoGroup::classObject();
    return true;
}

std::string TRMapAssetPhotoAnnotation::debugDescription() const {
    std::string text = TRMapAnnotation::debugDescription();
    // The last character of the base text is cut so that the lines added here go before the
    // closing brace, which the final format puts back. Empty text is skipped, as pop_back on it is
    // undefined.
    if (!text.empty())
        text.pop_back();
    return text + "  ---- TRAssetPhotoAnnotation ----\n" +
           KSFormat("  mediaType: %@\n", assetPhotoTypeName(mediaType_)) +
           KSFormat("  media Local ID: %@\n}",
                    mediaAsset_ ? std::optional<std::string>(mediaAsset_->localIdentifier)
                                : std::nullopt);
}

// ---- Photo group ----

const TRItemClass& TRMapAssetPhotoGroup::classObject() {
    static const TRItemClass cls{"TRMapAssetPhotoGroup", &TRMapAnnotationGroup::classObject(),
                                 &TRItemClassMake<TRMapAssetPhotoGroup>};
    return cls;
}

TRMapAssetPhotoGroup::TRMapAssetPhotoGroup() {
    setAnnotationType(TRAnnotationTypeAlbumAssetOther);
    // The photo mode and auto grouping flags of a single photo are not set here.
    setDisplayMode(TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeScaleWithMap);
}

std::optional<std::string> TRMapAssetPhotoGroup::title() const {
    // The localized text serves as the format, so each translation needs a placeholder that fits
    // an unsigned long count.
    return KSFormat(assetPhotoLocalized("Placemark_TT_AssetPhoto_Group"),
                    (unsigned long)memberCount());
}

std::optional<std::string> TRMapAssetPhotoGroup::subtitle() const {
    return assetPhotoLocalized("Placemark_MSG_AssetPhoto_Group");
}

std::shared_ptr<TRImage> TRMapAssetPhotoGroup::iconForMap() const {
    // A key member that is missing or not an album photo becomes null in the cast, and the group
    // then has no icon.
    return assetPhotoIconOf(dynamic_cast<const TRMapAssetPhotoAnnotation*>(keyMember().get()));
}

std::shared_ptr<KSImage> TRMapAssetPhotoGroup::contentThumbnailForSize(double width,
                                                                       double height) const {
    // The first album photo among the members decides, which need not be the key member used for
    // the icon. If its thumbnail cannot be loaded the result is null, and later members are not
    // tried.
    for (const auto& member : members()) {
        if (auto* photo = dynamic_cast<const TRMapAssetPhotoAnnotation*>(member.get()))
            return photo->contentThumbnailForSize(width, height);
    }
    return nullptr;
}

TRMapRect TRMapAssetPhotoGroup::visibleMapRectAtStandardZoomScaleProjection(
    double zoomScale, TRMapProjectionID projection) const {
    // Centred on the group's own recorded position, not on that of a member.
    return assetPhotoIconRect(*this, zoomScale, projection);
}
