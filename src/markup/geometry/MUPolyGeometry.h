#pragma once

#include <string>

#include "markup/geometry/MUGeometry.h"
#include "markup/geometry/MUPointBuffer.h"

// A list of points in one flat array with a cached bounding rect (the null
// rect while empty). Adding or inserting one point extends the cached rect
// by that point; replacing, deleting and bulk changes recompute it.
class MUPolyGeometry : public MUGeometry {
public:
    MUPolyGeometry() = default;
    // Empty with room for n points; nil when the array cannot be had.
    static std::shared_ptr<MUPolyGeometry> initWithCapacity(uint64_t n);
    // Capacity n, at least 8; copies the points when given and n > 0.
    static std::shared_ptr<MUPolyGeometry> initWithPointsCount(const KSGPoint* points, uint64_t n);

    uint64_t count() const { return buffer_.count(); }
    uint64_t capacity() const { return buffer_.capacity(); }
    const KSGPoint* points() const { return buffer_.items(); }
    KSGPoint pointAtIndex(uint64_t i) const;

    bool setCapacity(uint64_t n) { return buffer_.setCapacity(n); }
    bool addPoint(KSGPoint p);
    bool insertPointAt(KSGPoint p, uint64_t i);
    bool deletePointAtIndex(uint64_t i) { return deletePointAtIndexKeepClosed(i, false); }
    bool deletePointAtIndexKeepClosed(uint64_t i, bool keepClosed);
    bool removeAllPoints();
    bool setPointAtIndex(KSGPoint p, uint64_t i);
    bool addPointsCount(const KSGPoint* points, uint64_t n);
    bool setPointsCount(const KSGPoint* points, uint64_t n);
    void recalculateBundingRect();
    std::string debugDescription() const;

    std::shared_ptr<MUGeometry> newGeometryOfSameClass() const override {
        return std::make_shared<MUPolyGeometry>();
    }
    const char* className() const override { return "MUPolyGeometry"; }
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
    MUPointBuffer<KSGPoint> buffer_;
    KSGRect boundingRect_ = KSGRectNull;
};
