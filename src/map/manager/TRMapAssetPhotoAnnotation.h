#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/media/KSMediaItem.h"
#include "foundation/plane/KSGTypes.h"
#include "model/item/TRMapAnnotationGroup.h"

class KSImage;

// A located photo or video of a photo album laid over the map: a point item
// that is never stored and shows the asset's thumbnail as its icon.
// Overlapping ones merge into a TRMapAssetPhotoGroup.
class TRMapAssetPhotoAnnotation : public TRMapAnnotation, public TRContentThumbnailSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    using Asset = platform::photos::Asset;

    // Annotation type 41, display mode 53 (icon, scaled with the map, photo
    // mode, grouping), no media.
    TRMapAssetPhotoAnnotation();
    // The media item's position (WGS-84), type and asset.
    explicit TRMapAssetPhotoAnnotation(const KSMediaItem& media);

    // The framed thumbnail of the asset at the size in points; none when the
    // library cannot give its picture (the error is logged).
    static std::shared_ptr<KSImage>
    thumbnailOfAssetForSize(const std::shared_ptr<const Asset>& asset, double width, double height);

    uint8_t mediaType() const { return mediaType_; }
    void setMediaType(uint8_t type) { mediaType_ = type; }
    const std::shared_ptr<const Asset>& mediaAsset() const { return mediaAsset_; }
    void setMediaAsset(std::shared_ptr<const Asset> asset) { mediaAsset_ = std::move(asset); }

    // The own title when set; else the shown album's name (or the type's
    // title), numbered by the photo's place among the main map's album
    // photos when it is there.
    std::optional<std::string> title() const override;
    KSGSize sizeOfIconImageForMap() const { return KSGSize{32, 32}; }
    std::shared_ptr<TRImage> iconForMap() const override;
    std::shared_ptr<KSImage> contentThumbnailForSize(double width, double height) const override;
    bool contentThumbnailShouldLoadFromDB() const override { return false; }
    // The icon square centred on the position.
    TRMapRect
    visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                TRMapProjectionID projection) const override;
    bool isAutoGroupingEnable() const override { return true; }
    // Only with another album photo or a photo group: YES for the group it
    // is the key member of, else when the grouping squares meet (across
    // the antimeridian too), naming the photo group.
    bool needAutoGroupWithItemGroupClassAtStandardZoomScale(const std::shared_ptr<TRMapItem>& other,
                                                            const TRItemClass** groupClass,
                                                            double zoomScale) const override;

    std::string debugDescription() const override;

private:
    uint8_t mediaType_ = 0;
    std::shared_ptr<const Asset> mediaAsset_;
};

// The marker of overlapping album photos: the key member's thumbnail and
// the member count.
class TRMapAssetPhotoGroup : public TRMapAnnotationGroup, public TRContentThumbnailSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Annotation type 51, display mode 5.
    TRMapAssetPhotoGroup();

    std::optional<std::string> title() const override;
    std::optional<std::string> subtitle() const override;
    KSGSize sizeOfIconImageForMap() const { return KSGSize{32, 32}; }
    std::shared_ptr<TRImage> iconForMap() const override;
    std::shared_ptr<KSImage> contentThumbnailForSize(double width, double height) const override;
    bool contentThumbnailShouldLoadFromDB() const override { return false; }
    TRMapRect
    visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                TRMapProjectionID projection) const override;
};
