#pragma once

#include <cstdint>
#include <memory>

#include "model/shape/TRMapAreaShapeBase.h"
#include "model/shape/TRShapeSupport.h"

// The ellipse inscribed in its recorded bounding region. On the map it is
// two half-ellipses of different heights meeting at the row of its centre,
// which is how an ellipse on the ground looks in Mercator. Also serves as a
// circle given by centre and radius. Stored as the 32-byte region blob;
// edited by four handles (north, east, south, west).
class TRMapEllipse : public TRMapAreaShapeBase {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Display mode 3 (stroke and fill), no region yet.
    TRMapEllipse();
    TRMapEllipse(const TRCoordinateRegion& region, TRCoordinateType type);

    // The circle inscribed in the region's map rect (display mode 1); null
    // for a region that is not well-formed.
    static std::shared_ptr<TRMapEllipse>
    initCircleWithinRegionRecordCoordinateType(const TRCoordinateRegion& region,
                                               TRCoordinateType type);
    // The region of that half extent around the centre.
    static std::shared_ptr<TRMapEllipse>
    initCircleWithRecordCenterCoordinateCoordinateTypeRadiusInMeters(TRLocationCoordinate centre,
                                                                     TRCoordinateType type,
                                                                     double radius);

    // Under the write lock; the callout stays where it is.
    using TRMapOverlay::setRecordBoundingRegionWithType;
    void setRecordBoundingRegionWithType(const TRCoordinateRegion& region,
                                         TRCoordinateType type) override;

    // Under the write lock; a well-formed region puts the callout at the
    // east end of the ellipse.
    void setRecordEllipseRegionRecordCoordinateType(const TRCoordinateRegion& region,
                                                    TRCoordinateType type);
    void setCircleRadiusInMeters(double radius);
    void setCircleRecordCenterCoordinateOfTypeRadiusInMeters(TRLocationCoordinate centre,
                                                             TRCoordinateType type, double radius);

    // The region's geographic centre in the region's type.
    TRCoordinate2D recordCenterCoordinate() const;
    TRCoordinate2D recordCenterCoordinateOfType(TRCoordinateType type) const;
    // Geodesic distances from the centre to the north edge and the east
    // end; 0 for a region that is not well-formed or has no height or width.
    double radiusToNorthInMeters() const;
    double radiusToEastInMeters() const;

    // Computed once from the two corners (100 when they differ) and kept.
    uint32_t regionID() const override;

    double distanceInMeters() const override;
    double areaInSquarMeters() const override;

    std::optional<platform::Bytes> encodedCoordinatesData() const override;
    void setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                              TRCoordinateType type) override;
    void setCoordinatesWithNewCenter(const TRCoordinate3D& centre) override;

    std::unique_ptr<platform::Path>
    newPathForBoundingDrawRectSkipPointPointCount(const platform::Rect& drawRect, double skip,
                                                  uint64_t* pointCount) const override;

    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;

    // ---- Editing: north, east, south, west, in that order ----

    TRControlPointArray initialControlPointsForReadOnly(bool readOnly) override;
    // NO, without calling the completion, unless there are four handles.
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) override;

private:
    // The centre's map point in a projection.
    TRMapPoint centerMapPointForProjection(TRMapProjectionID projection) const;
    // 0 for regions without height or width.
    double radiusToInMeters(bool north) const;

    TRShapeCornerRegionID regionID_;
};
