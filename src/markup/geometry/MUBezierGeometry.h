#pragma once

#include <string>

#include "markup/geometry/MUGeometry.h"
#include "markup/geometry/MUPointBuffer.h"

// The end point of a curve segment with the segment's two control points;
// the segment runs from the previous bezier point's `point`. The control
// points of the first one are carried but not drawn. `reserved` is copied
// and encoded with the point and read by nothing else.
struct MUBezierPoint {
    KSGPoint point;
    KSGPoint cp1;
    KSGPoint cp2;
    double reserved = 0;
    bool operator==(const MUBezierPoint&) const = default;
};

// A list of bezier points in one flat array with a cached bounding rect
// holding every point, cp1 and cp2 (the zero rect while empty); not the
// tight box of the drawn curves. Same growth rules as the poly geometry.
class MUBezierGeometry : public MUGeometry {
public:
    MUBezierGeometry() = default;
    static std::shared_ptr<MUBezierGeometry> initWithCapacity(uint64_t n);
    static std::shared_ptr<MUBezierGeometry> initWithBezierPointsCount(const MUBezierPoint* points,
                                                                       uint64_t n);

    uint64_t count() const { return buffer_.count(); }
    uint64_t capacity() const { return buffer_.capacity(); }
    const MUBezierPoint* bezierPoints() const { return buffer_.items(); }
    MUBezierPoint bezierPointAtIndex(uint64_t i) const;
    KSGPoint pointAtIndex(uint64_t i) const { return bezierPointAtIndex(i).point; }
    KSGPoint firstPoint() const { return pointAtIndex(0); }
    KSGPoint lastPoint() const;

    bool setCapacity(uint64_t n) { return buffer_.setCapacity(n); }
    bool addBezierPoint(const MUBezierPoint& p);
    bool addPointWithCp1Cp2(KSGPoint point, KSGPoint cp1, KSGPoint cp2) {
        return addBezierPoint(MUBezierPoint{point, cp1, cp2, 0});
    }
    bool insertBezierPointAt(const MUBezierPoint& p, uint64_t i);
    bool deleteBezierPointAtIndex(uint64_t i);
    bool removeAllPoints();
    bool setBezierPointAtIndex(const MUBezierPoint& p, uint64_t i);
    bool addBezierPointsCount(const MUBezierPoint* points, uint64_t n);
    bool setBezierPointsCount(const MUBezierPoint* points, uint64_t n);
    void recalculateBundingRect();
    std::string debugDescription() const;

    std::shared_ptr<MUGeometry> newGeometryOfSameClass() const override {
        return std::make_shared<MUBezierGeometry>();
    }
    const char* className() const override { return "MUBezierGeometry"; }
    bool setWithGeometry(const MUGeometry& other) override;
    KSGRect boundingRect() const override { return boundingRect_; }
    void offset(double dx, double dy) override;
    void applyTransform(const KSGAffineTransform2D& transform) override;
    void scaleToFit(const KSGRect& rect) override;
    void invalidateBoundingRect() override { recalculateBundingRect(); }
    bool hasFiniteValues() const override;

    bool setWithEncodedBytesVersion(const uint8_t* bytes, size_t length, uint8_t version) override;
    std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const override;
    bool appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const override;

private:
    void extendBoundingRect(const MUBezierPoint& p);

    MUPointBuffer<MUBezierPoint> buffer_;
    KSGRect boundingRect_;
};
