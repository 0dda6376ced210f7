/*
 * Supplies the rect helpers, the default behaviour of the geometry base class, and the point, rect
 * and ellipse geometries. Copying and decoding share one pattern: a new object of the right class
 * is made first, then asked to fill itself, and given up for nil if it refuses. The three simple
 * classes store plain numbers and encode them as a fixed run of float32 values. Their readers
 * check version and length before changing a field, so a refused body leaves the object as it was.
 */
#include "markup/geometry/MUGeometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/log/KSFileLog.h"
#include "markup/encoding/MUFloatArrays.h"

namespace {

bool muGeometryFinite(double v) {
    return std::isfinite(v);
}

// Reads exactly `count` float32 values that make up the whole body.
bool muGeometryScanExactFloats(const uint8_t* bytes, size_t length, float* out, int count) {
    // The length must match to the byte: for four values 16 bytes pass, while 15 or 20 are
    // refused. Nothing is written to out in that case.
    if (!bytes || length != size_t(count) * 4)
        return false;
    for (int i = 0; i < count; ++i)
        out[i] = float(MULoadFloat32(bytes + 4 * i));
    return true;
}

} // namespace

// Returns the upright box around the four transformed corners. A quarter turn (x, y) to (-y, x)
// takes the rect at (0, 0) of size 4 by 2 to (-2, 0) with size 2 by 4. The box can grow: a 2 by 2
// square turned by 45 degrees becomes about 2.83 wide, and turning it back gives 4, not 2.
KSGRect MURectApplyTransform(const KSGRect& rect, const KSGAffineTransform2D& t) {
    KSGPoint corners[4] = {
        {rect.origin.x, rect.origin.y},
        {rect.origin.x + rect.size.width, rect.origin.y},
        {rect.origin.x, rect.origin.y + rect.size.height},
        {rect.origin.x + rect.size.width, rect.origin.y + rect.size.height},
    };
    // Beginning with the null rect lets the first corner set the box; a zero rect would draw in
    // the origin.
    KSGRect out = KSGRectNull;
    for (KSGPoint& c : corners)
        out = MURectExtend(out, KSGPointApplyAffineTransform(c, t));
    return out;
}

// Has no special case for the zero rect, which counts as a point at the origin; a caller that
// means "empty" by it has to leave it out beforehand.
KSGRect MURectUnion(const KSGRect& a, const KSGRect& b) {
    double x0 = std::min(KSGRectGetMinX(a), KSGRectGetMinX(b));
    double y0 = std::min(KSGRectGetMinY(a), KSGRectGetMinY(b));
    double x1 = std::max(KSGRectGetMaxX(a), KSGRectGetMaxX(b));
    double y1 = std::max(KSGRectGetMaxY(a), KSGRectGetMaxY(b));
    return KSGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

KSGRect MURectExtend(const KSGRect& rect, KSGPoint p) {
    // A null rect has no edges to compare with, so the point itself becomes a box of size zero.
    if (KSGRectIsNull(rect))
        return KSGRect{p, {0, 0}};
    double x0 = std::min(rect.origin.x, p.x), y0 = std::min(rect.origin.y, p.y);
    double x1 = std::max(rect.origin.x + rect.size.width, p.x);
    double y1 = std::max(rect.origin.y + rect.size.height, p.y);
    return KSGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

// MUGeometry

bool MUGeometry::setWithGeometry(const MUGeometry&) {
    // A class that does not override this cannot be copied: initWithGeometry turns the false into
    // nil.
    return false;
}

bool MUGeometry::setWithEncodedBytesVersion(const uint8_t*, size_t, uint8_t) {
    return false;
}

bool MUGeometry::setWithEncodedDataVersion(const std::optional<platform::Bytes>& data,
                                           uint8_t version) {
    // nil data becomes a null pointer with length 0, so a subclass needs only the bytes reader to
    // serve both calls.
    return setWithEncodedBytesVersion(data ? data->data() : nullptr, data ? data->size() : 0,
                                      version);
}

std::optional<platform::Bytes> MUGeometry::encodedDataOfVersion(uint8_t) const {
    return std::nullopt;
}

bool MUGeometry::appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const {
    // This default builds the body through encodedDataOfVersion and copies it over. Bezier and
    // collection geometries do the reverse and build encodedDataOfVersion on their own append. A
    // subclass has to override at least one of the two; with neither, encoding yields nil and
    // false. On failure out is left unchanged.
    std::optional<platform::Bytes> body = encodedDataOfVersion(version);
    if (!body)
        return false;
    out.insert(out.end(), body->begin(), body->end());
    return true;
}

std::shared_ptr<MUGeometry> MUGeometry::initWithGeometry(const MUGeometry& other) {
    // The virtual call makes an object of the source's own class, which the dynamic_cast in the
    // setWithGeometry overrides relies on.
    std::shared_ptr<MUGeometry> copy = other.newGeometryOfSameClass();
    if (!copy || !copy->setWithGeometry(other))
        return nullptr;
    return copy;
}

std::shared_ptr<MUGeometry>
MUGeometry::initWithEncodedDataVersion(std::shared_ptr<MUGeometry> prototype,
                                       const std::optional<platform::Bytes>& data,
                                       uint8_t version) {
    return initWithEncodedBytesVersion(std::move(prototype), data ? data->data() : nullptr,
                                       data ? data->size() : 0, version);
}

std::shared_ptr<MUGeometry>
MUGeometry::initWithEncodedBytesVersion(std::shared_ptr<MUGeometry> prototype, const uint8_t* bytes,
                                        size_t length, uint8_t version) {
    // The prototype is filled in place and handed back. An object may be half filled when its
    // reader fails, as a collection can be, so the return value is then nil and not the prototype.
    if (!prototype || !bytes || length == 0 ||
        !prototype->setWithEncodedBytesVersion(bytes, length, version)) {
        KSLogError("Could not decode markup geometry from invalid data");
        return nullptr;
    }
    return prototype;
}

// MUPointGeometry

bool MUPointGeometry::setWithGeometry(const MUGeometry& other) {
    // A geometry of another kind is refused and the point keeps its value.
    auto o = dynamic_cast<const MUPointGeometry*>(&other);
    if (!o)
        return false;
    point_ = o->point_;
    return true;
}

void MUPointGeometry::offset(double dx, double dy) {
    point_.x += dx;
    point_.y += dy;
}

void MUPointGeometry::applyTransform(const KSGAffineTransform2D& t) {
    point_ = KSGPointApplyAffineTransform(point_, t);
}

bool MUPointGeometry::hasFiniteValues() const {
    return muGeometryFinite(point_.x) && muGeometryFinite(point_.y);
}

bool MUPointGeometry::setWithEncodedBytesVersion(const uint8_t* bytes, size_t length,
                                                 uint8_t version) {
    if (version == 0) {
        KSLogError("Unknown markup encode version for point geometry %d", int(version));
        return false;
    }
    float v[2];
    if (!muGeometryScanExactFloats(bytes, length, v, 2)) {
        KSLogError("can not decode point markup geo with length (%ld)", int64_t(length));
        return false;
    }
    point_ = KSGPoint{v[0], v[1]};
    return true;
}

std::optional<platform::Bytes> MUPointGeometry::encodedDataOfVersion(uint8_t version) const {
    if (version == 0) {
        KSLogError("Unknown markup encode version for point geometry %d", int(version));
        return std::nullopt;
    }
    platform::Bytes out;
    // Two float32 values, x then y, make the 8 bytes the reader insists on. Coordinates are
    // doubles in memory, so digits beyond float precision are lost on saving.
    KSData::appendFloat(out, float(point_.x));
    KSData::appendFloat(out, float(point_.y));
    return out;
}

// MURectGeometry

bool MURectGeometry::setWithGeometry(const MUGeometry& other) {
    auto o = dynamic_cast<const MURectGeometry*>(&other);
    if (!o)
        return false;
    rect_ = o->rect_;
    return true;
}

void MURectGeometry::offset(double dx, double dy) {
    rect_.origin.x += dx;
    rect_.origin.y += dy;
}

void MURectGeometry::applyTransform(const KSGAffineTransform2D& t) {
    // A rect cannot hold an angle, so after a rotation it is the upright box around the turned
    // one.
    rect_ = MURectApplyTransform(rect_, t);
}

bool MURectGeometry::hasFiniteValues() const {
    return muGeometryFinite(rect_.origin.x) && muGeometryFinite(rect_.origin.y) &&
           muGeometryFinite(rect_.size.width) && muGeometryFinite(rect_.size.height);
}

bool MURectGeometry::setWithEncodedBytesVersion(const uint8_t* bytes, size_t length,
                                                uint8_t version) {
    if (version == 0) {
        KSLogError("Unknown markup encode version for rect geometry %d", int(version));
        return false;
    }
    float v[4];
    if (!muGeometryScanExactFloats(bytes, length, v, 4)) {
        KSLogError("can not decode rect markup geo with length (%ld)", int64_t(length));
        return false;
    }
    // Origin first, then size; the encoder below must keep this order.
    rect_ = KSGRect{{v[0], v[1]}, {v[2], v[3]}};
    return true;
}

std::optional<platform::Bytes> MURectGeometry::encodedDataOfVersion(uint8_t version) const {
    if (version == 0) {
        KSLogError("Unknown markup encode version for rect geometry %d", int(version));
        return std::nullopt;
    }
    platform::Bytes out;
    KSData::appendFloat(out, float(rect_.origin.x));
    KSData::appendFloat(out, float(rect_.origin.y));
    KSData::appendFloat(out, float(rect_.size.width));
    KSData::appendFloat(out, float(rect_.size.height));
    return out;
}

// MUEllipseGeometry

std::shared_ptr<MUEllipseGeometry> MUEllipseGeometry::initWithRect(const KSGRect& rect) {
    auto e = std::make_shared<MUEllipseGeometry>();
    e->setWithRect(rect);
    return e;
}

void MUEllipseGeometry::setWithRect(const KSGRect& rect) {
    // The rect (10, 20) of size 40 by 30 gives centre (30, 35) and radii 20 and 15. A negative
    // width or height gives a negative radius, which is stored as it is.
    center_ = KSGPoint{rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
    radiusX_ = rect.size.width / 2;
    radiusY_ = rect.size.height / 2;
}

bool MUEllipseGeometry::setWithGeometry(const MUGeometry& other) {
    auto o = dynamic_cast<const MUEllipseGeometry*>(&other);
    if (!o)
        return false;
    center_ = o->center_;
    radiusX_ = o->radiusX_;
    radiusY_ = o->radiusY_;
    return true;
}

KSGRect MUEllipseGeometry::boundingRect() const {
    // Radii may be negative, from setWithRect or from decoded data, and the absolute value keeps
    // the size of the box from going below zero. With centre x = -10 and radiusX = -20 the box
    // still runs from -30 to 10.
    double rx = std::abs(radiusX_), ry = std::abs(radiusY_);
    return KSGRect{{center_.x - rx, center_.y - ry}, {2 * rx, 2 * ry}};
}

void MUEllipseGeometry::offset(double dx, double dy) {
    center_.x += dx;
    center_.y += dy;
}

void MUEllipseGeometry::applyTransform(const KSGAffineTransform2D& t) {
    // With only a centre and two radii there is no room for an angle, so the result is the ellipse
    // inside the box around the transformed corners. A quarter turn swaps the radii. Going through
    // boundingRect() also makes negative radii positive.
    setWithRect(MURectApplyTransform(boundingRect(), t));
}

void MUEllipseGeometry::scaleToFit(const KSGRect& rect) {
    // Only the size of the rect is used; the centre stays where it is.
    radiusX_ = rect.size.width / 2;
    radiusY_ = rect.size.height / 2;
}

bool MUEllipseGeometry::hasFiniteValues() const {
    return muGeometryFinite(center_.x) && muGeometryFinite(center_.y) &&
           muGeometryFinite(radiusX_) && muGeometryFinite(radiusY_);
}

bool MUEllipseGeometry::setWithEncodedBytesVersion(const uint8_t* bytes, size_t length,
                                                   uint8_t version) {
    if (version == 0) {
        KSLogError("Unknown markup encode version for ellipse geometry %d", int(version));
        return false;
    }
    float v[4];
    if (!muGeometryScanExactFloats(bytes, length, v, 4)) {
        KSLogError("can not decode rect markup geo with length (%ld)", int64_t(length));
        return false;
    }
    // The body is 16 bytes like that of a rect but holds the centre and the radii, not an origin
    // and a size. The length cannot tell the two apart; only the type byte in front of the body
    // does.
    center_ = KSGPoint{v[0], v[1]};
    radiusX_ = v[2];
    radiusY_ = v[3];
    return true;
}

std::optional<platform::Bytes> MUEllipseGeometry::encodedDataOfVersion(uint8_t version) const {
    if (version == 0) {
        KSLogError("Unknown markup encode version for ellipse geometry %d", int(version));
        return std::nullopt;
    }
    platform::Bytes out;
    KSData::appendFloat(out, float(center_.x));
    KSData::appendFloat(out, float(center_.y));
    KSData::appendFloat(out, float(radiusX_));
    KSData::appendFloat(out, float(radiusY_));
    return out;
}
