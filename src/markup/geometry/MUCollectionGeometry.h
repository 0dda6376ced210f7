#pragma once

#include <vector>

#include "markup/geometry/MUGeometry.h"

// An ordered list of member geometries of any kind. Its bounding rect is
// the union of the members' rects, leaving out members whose rect is
// exactly the zero rect.
class MUCollectionGeometry : public MUGeometry {
public:
    // Collections nest at most this deep in decoded data; deeper members do
    // not decode (the reader does not recurse further).
    static constexpr int kMaximumDecodeDepth = 16;

    MUCollectionGeometry() = default;
    static std::shared_ptr<MUCollectionGeometry> initWithCapacity(uint64_t n);

    const std::vector<std::shared_ptr<MUGeometry>>& geometries() const { return geometries_; }
    std::shared_ptr<MUGeometry> lastGeometry() const {
        return geometries_.empty() ? nullptr : geometries_.back();
    }
    uint64_t geometryCount() const { return geometries_.size(); }
    void addGeometry(std::shared_ptr<MUGeometry> geometry);
    void removeGeometry(const MUGeometry* geometry);
    void removeAllGeometries() { geometries_.clear(); }

    std::shared_ptr<MUGeometry> newGeometryOfSameClass() const override {
        return std::make_shared<MUCollectionGeometry>();
    }
    const char* className() const override { return "MUCollectionGeometry"; }
    bool setWithGeometry(const MUGeometry& other) override;
    KSGRect boundingRect() const override;
    void offset(double dx, double dy) override;
    void applyTransform(const KSGAffineTransform2D& transform) override;
    void scaleToFit(const KSGRect& rect) override;
    void invalidateBoundingRect() override;
    bool hasFiniteValues() const override;

    bool setWithEncodedBytesVersion(const uint8_t* bytes, size_t length, uint8_t version) override;
    std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const override;
    bool appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const override;

private:
    std::vector<std::shared_ptr<MUGeometry>> geometries_;
};
