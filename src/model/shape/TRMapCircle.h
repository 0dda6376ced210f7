#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/shape/TRMapAreaShapeBase.h"
#include "model/shape/TRShapeSupport.h"

// The points per quadrant of a circle's ring (0-8), from its radius and the
// absolute latitude of its centre: large and high-latitude circles get more
// points so that their Mercator outline stays smooth.
uint32_t TRMapCircleCountInQuadrantForRadius(double radius, double latitude);

// A circle on the sphere: a centre with its coordinate type and a radius in
// metres. It keeps a ring of points on the circle and draws it as cubic
// curves through the ring's key points, their handles computed once per
// projection under the circle's own mutex. Measured as a spherical cap,
// edited by five handles (north, west, south, east, centre), stored as the
// 25-byte circle blob.
class TRMapCircle : public TRMapAreaShapeBase {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Display mode 3 (stroke and fill), no ring, centre (-180, -180) of
    // type 100, radius 0.
    TRMapCircle();
    TRMapCircle(const TRCoordinate2D& centre, double radius);
    ~TRMapCircle() override;

    // Under the write lock: rebuilds ring, region and callout. A circle that would pass latitude
    // 85 is shrunk to reach it.
    void setRecordCenterCoordinate2DRadiusInMeters(const TRCoordinate2D& centre, double radius);

    TRCoordinate2D recordCenterCoordinate() const { return centre_; }
    TRCoordinate2D recordCenterCoordinateOfType(TRCoordinateType type) const;
    double radiusInMeters() const { return radius_; }
    // North-south extent in degrees.
    double latitudeSpan() const { return latitudeSpan_; }
    uint32_t countInQuadrant() const { return countInQuadrant_; }
    bool enableSlopeAssist() const { return enableSlopeAssist_; }
    // 4n + 4, 0 without a ring.
    uint32_t keyPointsCount() const;
    // The ring: key points first, then (with slope assist) the two rings
    // beside them. Null without a ring.
    std::shared_ptr<TRCoordinateList> coordinateList() const;

    TRLineDashStyle dashPattern() const override { return dashPattern_; }
    void setDashPattern(TRLineDashStyle style) { dashPattern_ = style; }

    TRCoordinateType recordCoordinateType() const override { return centre_.type; }
    // The centre takes the type without conversion; the ring is rebuilt.
    void setRecordCoordinateType(TRCoordinateType type) override;
    // The ring's region id; 0 without a ring.
    uint32_t regionID() const override;

    bool canBeAssociatedWithClassType(uint8_t classType) const override;
    // Perimeter and area of the spherical cap.
    double distanceInMeters() const override;
    double areaInSquarMeters() const override;

    std::optional<platform::Bytes> encodedCoordinatesData() const override;
    void setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                              TRCoordinateType type) override;
    void setCoordinatesWithNewCenter(const TRCoordinate3D& centre) override;

    // The circle's points with n per quadrant and no side rings, as a
    // polygon list in the centre's type; null when no points can be made.
    std::shared_ptr<TRCoordinateList>
    coordinateListForPointsOnCircleWithCountInQuadrant(uint32_t countInQuadrant) const;

    // Brings the curve handles up to date for the projection.
    void updateAllControlPointsBuffersForProjection(TRMapProjectionID projection) const;

    std::unique_ptr<platform::Path>
    newPathForBoundingDrawRectSkipPointPointCount(const platform::Rect& drawRect, double skip,
                                                  uint64_t* pointCount) const override;

    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;
    // The point of the outline in the direction of the given point, when it
    // lies within the snap square around that point.
    bool findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(TRMapPoint point, double snapSize,
                                                                double zoomScale,
                                                                TRMapPoint* snapAt) const override;

    // ---- Editing: north, west, south, east and centre, in that order ----

    TRControlPointArray initialControlPointsForReadOnly(bool readOnly) override;
    // The centre handle moves the circle, every other handle sets the
    // radius (refused at the centre). NO, without calling the completion,
    // unless there are five handles.
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) override;

private:
    // What render threads read of the geometry, taken under the mutex.
    struct Geometry {
        std::shared_ptr<TRCoordinateList> list;
        TRCoordinate2D centre;
        bool slopeAssist = false;
    };
    Geometry geometry() const;
    // With the mutex held.
    void updateBuffersLocked(const Geometry& g, TRMapProjectionID projection) const;
    // The positions of handles 0-4 after a change.
    void placeHandles(const TRControlPointArray& points) const;

    // Guards the ring pointer and the curve handles, which render threads
    // read and rebuild while the main thread may replace the ring.
    mutable std::mutex mutex_;
    std::shared_ptr<TRCoordinateList> coordinateList_;
    mutable std::vector<TRMapPoint> bufferedControlPoint1_;
    mutable std::vector<TRMapPoint> bufferedControlPoint2_;
    mutable TRMapProjectionID bufferedPointProjID_ = 0;

    uint32_t countInQuadrant_ = 2;
    bool enableSlopeAssist_ = true;
    double latitudeSpan_ = 0;
    TRLineDashStyle dashPattern_ = TRLineDashStyleDash;
    double radius_ = 0;
    TRCoordinate2D centre_ = TRCoordinate2DInvalid;
};
