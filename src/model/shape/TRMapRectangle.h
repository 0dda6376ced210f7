#pragma once

#include <cstdint>

#include "model/shape/TRMapAreaShapeBase.h"
#include "model/shape/TRShapeSupport.h"

// A shape bounded by two parallels and two meridians: its geometry is its
// recorded bounding region alone (west greater than east crosses the
// antimeridian). Edited by five handles: the four corners and the centre.
// Stored as the 32-byte region blob.
class TRMapRectangle : public TRMapAreaShapeBase {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Display mode 1 (stroke), no region yet.
    TRMapRectangle();
    TRMapRectangle(const TRCoordinateRegion& region, TRCoordinateType type);

    // Under the write lock. A well-formed region also moves the callout: to the centre when the
    // rectangle is filled, else to the middle of its north edge.
    using TRMapOverlay::setRecordBoundingRegionWithType;
    void setRecordBoundingRegionWithType(const TRCoordinateRegion& region,
                                         TRCoordinateType type) override;

    // Computed once from the two corners (100 when they lie in different
    // regions) and kept.
    uint32_t regionID() const override;

    bool canBeAssociatedWithClassType(uint8_t classType) const override;
    double distanceInMeters() const override;
    double areaInSquarMeters() const override;

    std::optional<platform::Bytes> encodedCoordinatesData() const override;
    // Any length but 32 gives the invalid region.
    void setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                              TRCoordinateType type) override;
    // The same spans around the new centre, in its type.
    void setCoordinatesWithNewCenter(const TRCoordinate3D& centre) override;

    std::unique_ptr<platform::Path>
    newPathForBoundingDrawRectSkipPointPointCount(const platform::Rect& drawRect, double skip,
                                                  uint64_t* pointCount) const override;

    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;

    // ---- Editing: NE, NW, SW, SE and centre, in that order ----

    TRControlPointArray initialControlPointsForReadOnly(bool readOnly) override;
    // NO, without calling the completion, unless there are five handles.
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) override;

private:
    // The region a drag of one handle asks for; the recorded one when the
    // drag gives no well-formed region.
    TRCoordinateRegion regionForEditedHandle(const TRControlPointArray& points,
                                             const TRMapControlPoint* handle) const;

    TRShapeCornerRegionID regionID_;
};
