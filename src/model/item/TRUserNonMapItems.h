#pragma once

#include <memory>
#include <mutex>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/item/TRUserNonMapItem.h"

// A second place in the item tree for another item: it answers with the
// texts, icons and editability of the item it stands for.
class TRUserShortcut : public TRUserNonMapItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    std::shared_ptr<TRItem> originItem() const { return originItem_; }
    void setOriginItem(std::shared_ptr<TRItem> item) { originItem_ = std::move(item); }

    // Without an origin: no texts, no icons, not editable.
    bool isEditable() const override;
    std::optional<std::string> title() const override;
    std::optional<std::string> subtitle() const override;
    std::optional<std::string> subtitleForList() const override;
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override;

private:
    std::shared_ptr<TRItem> originItem_;
};

// A picture of the map with the region it shows.
class TRUserScreenshot : public TRUserNonMapItem, public TRRecordBoundingRegionItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    std::shared_ptr<KSImage> image() const { return image_; }
    void setImage(std::shared_ptr<KSImage> image) { image_ = std::move(image); }

    const TRCoordinateRegion& recordBoundingRegion() const { return region_.region; }
    TRCoordinateType recordBoundingRegionType() const { return region_.type; }
    // A plain store: no map rect is kept for it.
    void setRecordBoundingRegionWithType(const TRCoordinateRegion& region, TRCoordinateType type) {
        region_ = {region, type};
    }
    TRCoordinateRegionWithType recordBoundingRegionWithType() const override { return region_; }
    void setRecordBoundingRegionWithType(const TRCoordinateRegionWithType& region) override {
        region_ = region;
    }

    // A screenshot is its own thumbnail: the image unchanged.
    static std::shared_ptr<KSImage> preparedMediaThumbnailForSize(std::shared_ptr<KSImage> image,
                                                                  double width, double height);

private:
    std::shared_ptr<KSImage> image_;
    TRCoordinateRegionWithType region_ = TRCoordinateRegionWithTypeInvalid;
};

// A record of a GIS layer without geometry.
class TRUserDataItem : public TRUserNonMapItem,
                       public TRClassifiedItem,
                       public TRGISLayerSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    uint64_t GISLayerID() const override { return GISLayerID_; }
    void setGISLayerID(uint64_t layerID) override { GISLayerID_ = layerID; }
    uint64_t associatedClassID() const override { return associatedClassID_; }
    void setAssociatedClassID(uint64_t classID) override { associatedClassID_ = classID; }
    // Only feature classes of data records (kind 100).
    bool canBeAssociatedWithClassType(uint8_t classType) const override { return classType == 100; }
    std::shared_ptr<KSImage> defaultIconImageForList() const override;

private:
    uint64_t GISLayerID_ = 0;
    uint64_t associatedClassID_ = 0;
};
