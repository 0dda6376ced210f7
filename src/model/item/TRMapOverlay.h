#pragma once

#include <mutex>

#include "model/item/TRMapItem.h"

// An area item: its geographic extent as recorded, that extent as a map rect
// of one projection at a time (cached), the coordinate its callout points
// at, and a flag telling the map to re-add the overlay after the extent
// changed.
class TRMapOverlay : public TRMapItem,
                     public TRRecordBoundingRegionItem,
                     public TRSafeAccessObject {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // The callout coordinate shown in the current projection.
    TRLocationCoordinate coordinate() const override;
    // A valid coordinate is a position shown in the current projection; an
    // invalid one puts the callout at the centre of the recorded region.
    void setCoordinate(TRLocationCoordinate coordinate) override;
    TRCoordinate2D calloutCoordinate() const { return calloutCoordinate_; }
    void setCalloutCoordinate(const TRCoordinate2D& coordinate) { calloutCoordinate_ = coordinate; }

    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;

    TRCoordinateRegionWithType recordBoundingRegionWithType() const override {
        return recordRegion_;
    }
    TRCoordinateRegion recordBoundingRegion() const { return recordRegion_.region; }
    TRCoordinateType recordBoundingRegionType() const { return recordRegion_.type; }
    void setRecordBoundingRegionWithType(const TRCoordinateRegionWithType& region) override {
        setRecordBoundingRegionWithType(region.region, region.type);
    }
    // Nothing happens when region and type are unchanged; otherwise the
    // cached rect is dropped, the changed flag set and the callout moved to
    // the region's centre.
    virtual void setRecordBoundingRegionWithType(const TRCoordinateRegion& region,
                                                 TRCoordinateType type);

    bool isTopLayerEnable() const { return isDisplayModeMaskEnable(TRMapItemDisplayModeTopLayer); }
    void setIsTopLayerEnable(bool enable) {
        setDisplayModeMaskEnable(TRMapItemDisplayModeTopLayer, enable);
    }
    bool isBoundingRegionChanged() const { return isBoundingRegionChanged_; }
    void setIsBoundingRegionChanged(bool changed) { isBoundingRegionChanged_ = changed; }

    // The rect to redraw for an update; shapes widen it by their line.
    virtual TRMapRect renderMapRectForUpdateRectAtStandardZoomScale(const TRMapRect& updateRect,
                                                                    double zoomScale) const {
        (void)zoomScale;
        return updateRect;
    }

    std::string debugDescription() const override;

private:
    TRCoordinateRegionWithType recordRegion_ = TRCoordinateRegionWithTypeInvalid;
    TRCoordinate2D calloutCoordinate_{{0, 0}, TRCoordinateTypeReal};
    bool isBoundingRegionChanged_ = true;
    // Render threads ask for the rect while the main thread draws.
    mutable std::mutex cacheMutex_;
    mutable TRMapRect cachedRect_ = TRMapRectNull;
    mutable TRMapProjectionID cachedProjection_ = TRMapProjectionIDUndefined;
};
