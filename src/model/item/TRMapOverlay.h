#pragma once

#include <atomic>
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
    // Set by writers on any thread (a GIS layer's updates), read and reset
    // by the map on the main thread.
    bool isBoundingRegionChanged() const { return isBoundingRegionChanged_.load(); }
    void setIsBoundingRegionChanged(bool changed) { isBoundingRegionChanged_.store(changed); }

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
    std::atomic<bool> isBoundingRegionChanged_{true};
    // Render threads ask for the rect while the main thread draws.
    mutable std::mutex cacheMutex_;
    mutable TRMapRect cachedRect_ = TRMapRectNull;
    mutable TRMapProjectionID cachedProjection_ = TRMapProjectionIDUndefined;
};

// Where a hit test meets an overlay whose rect `own` meets the query rect:
// the centre of `own` when the query holds it whole, else where its outline
// (a closed path through its corners and the middles of its top and bottom
// sides) meets the query, else the centre of the query.
TRMapPoint TRMapOverlayJointInRect(const TRMapRect& own, const TRMapRect& query);
