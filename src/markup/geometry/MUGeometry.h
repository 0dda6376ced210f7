#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/plane/KSGTypes.h"
#include "markup/encoding/MUEncodeSupportObject.h"

// The shape of a markup annotation in canvas points (x to the right, y
// downwards): plain value holders that answer their bounding rect, move,
// transform and rescale themselves, copy from a geometry of their kind and
// read and write their own body of the markup data.
class MUGeometry : public MUEncodeSupportObject {
public:
    ~MUGeometry() override = default;

    // A new, empty geometry of the receiver's own class; copies and decoding
    // start from it.
    virtual std::shared_ptr<MUGeometry> newGeometryOfSameClass() const = 0;
    // The class name, for messages.
    virtual const char* className() const = 0;

    // Copies the other's values when it is of the receiver's kind; NO, with
    // the receiver unchanged, otherwise.
    virtual bool setWithGeometry(const MUGeometry& other);
    virtual KSGRect boundingRect() const { return KSGRect{}; }
    virtual void offset(double /*dx*/, double /*dy*/) {}
    virtual void applyTransform(const KSGAffineTransform2D& /*transform*/) {}
    virtual void scaleToFit(const KSGRect& /*rect*/) {}
    virtual void invalidateBoundingRect() {}
    // Whether every coordinate is a finite number: data from outside may
    // carry NaN or infinities, which editing and drawing divide by.
    virtual bool hasFiniteValues() const = 0;

    // Fills the geometry from a body given as bytes that stay the caller's
    // (null or none for nil); the data form below forwards here.
    virtual bool setWithEncodedBytesVersion(const uint8_t* bytes, size_t length, uint8_t version);
    bool setWithEncodedDataVersion(const std::optional<platform::Bytes>& data,
                                   uint8_t version) final;
    std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const override;
    // Appends the body to `out` (large bodies are written in place rather
    // than copied); false, with nothing appended, where the body is nil.
    virtual bool appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const;

    // A copy made with the geometry's own class; nil when it cannot be copied.
    static std::shared_ptr<MUGeometry> initWithGeometry(const MUGeometry& other);
    // A geometry of the class of `prototype` filled from a body; nil, after
    // logging, for missing or refused data.
    static std::shared_ptr<MUGeometry>
    initWithEncodedDataVersion(std::shared_ptr<MUGeometry> prototype,
                               const std::optional<platform::Bytes>& data, uint8_t version);
    static std::shared_ptr<MUGeometry>
    initWithEncodedBytesVersion(std::shared_ptr<MUGeometry> prototype, const uint8_t* bytes,
                                size_t length, uint8_t version);
};

class MUPointGeometry : public MUGeometry {
public:
    MUPointGeometry() = default;
    explicit MUPointGeometry(KSGPoint point) : point_(point) {}
    static std::shared_ptr<MUPointGeometry> initWithPoint(KSGPoint point) {
        return std::make_shared<MUPointGeometry>(point);
    }

    KSGPoint point() const { return point_; }
    void setPoint(KSGPoint point) { point_ = point; }

    std::shared_ptr<MUGeometry> newGeometryOfSameClass() const override {
        return std::make_shared<MUPointGeometry>();
    }
    const char* className() const override { return "MUPointGeometry"; }
    bool setWithGeometry(const MUGeometry& other) override;
    KSGRect boundingRect() const override { return KSGRect{point_, {0, 0}}; }
    void offset(double dx, double dy) override;
    void applyTransform(const KSGAffineTransform2D& transform) override;
    bool hasFiniteValues() const override;

    bool setWithEncodedBytesVersion(const uint8_t* bytes, size_t length, uint8_t version) override;
    std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const override;

private:
    KSGPoint point_;
};

class MURectGeometry : public MUGeometry {
public:
    MURectGeometry() = default;
    explicit MURectGeometry(const KSGRect& rect) : rect_(rect) {}
    static std::shared_ptr<MURectGeometry> initWithBoundingRect(const KSGRect& rect) {
        return std::make_shared<MURectGeometry>(rect);
    }

    void setBoundingRect(const KSGRect& rect) { rect_ = rect; }

    std::shared_ptr<MUGeometry> newGeometryOfSameClass() const override {
        return std::make_shared<MURectGeometry>();
    }
    const char* className() const override { return "MURectGeometry"; }
    bool setWithGeometry(const MUGeometry& other) override;
    KSGRect boundingRect() const override { return rect_; }
    void offset(double dx, double dy) override;
    void applyTransform(const KSGAffineTransform2D& transform) override;
    void scaleToFit(const KSGRect& rect) override { rect_ = rect; }
    bool hasFiniteValues() const override;

    bool setWithEncodedBytesVersion(const uint8_t* bytes, size_t length, uint8_t version) override;
    std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const override;

private:
    KSGRect rect_;
};

// An axis-aligned ellipse; a transform with rotation leaves it axis-aligned,
// sized to the rotated box.
class MUEllipseGeometry : public MUGeometry {
public:
    MUEllipseGeometry() = default;
    MUEllipseGeometry(KSGPoint center, double radiusX, double radiusY)
        : center_(center), radiusX_(radiusX), radiusY_(radiusY) {}
    static std::shared_ptr<MUEllipseGeometry>
    initWithCenterRadiusXRadiusY(KSGPoint center, double radiusX, double radiusY) {
        return std::make_shared<MUEllipseGeometry>(center, radiusX, radiusY);
    }
    static std::shared_ptr<MUEllipseGeometry> initWithRect(const KSGRect& rect);
    void setWithRect(const KSGRect& rect);

    KSGPoint center() const { return center_; }
    void setCenter(KSGPoint center) { center_ = center; }
    double radiusX() const { return radiusX_; }
    void setRadiusX(double r) { radiusX_ = r; }
    double radiusY() const { return radiusY_; }
    void setRadiusY(double r) { radiusY_ = r; }

    std::shared_ptr<MUGeometry> newGeometryOfSameClass() const override {
        return std::make_shared<MUEllipseGeometry>();
    }
    const char* className() const override { return "MUEllipseGeometry"; }
    bool setWithGeometry(const MUGeometry& other) override;
    KSGRect boundingRect() const override;
    void offset(double dx, double dy) override;
    void applyTransform(const KSGAffineTransform2D& transform) override;
    void scaleToFit(const KSGRect& rect) override;
    bool hasFiniteValues() const override;

    bool setWithEncodedBytesVersion(const uint8_t* bytes, size_t length, uint8_t version) override;
    std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const override;

private:
    KSGPoint center_;
    double radiusX_ = 0;
    double radiusY_ = 0;
};

// Rect helpers of the markup classes.
// The bounding box of the rect's four corners after the transform.
KSGRect MURectApplyTransform(const KSGRect& rect, const KSGAffineTransform2D& t);
// The smallest rect holding both (sizes taken as they stand, both assumed
// not null).
KSGRect MURectUnion(const KSGRect& a, const KSGRect& b);
// The rect grown to hold the point; the null rect grows into (x, y, 0, 0).
KSGRect MURectExtend(const KSGRect& rect, KSGPoint p);
