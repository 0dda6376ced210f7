#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

// The plane records of screens and images: points, sizes, rects and edge
// insets of doubles, y growing downwards, and the 2D affine transform.

struct KSGPoint {
    double x = 0;
    double y = 0;
    bool operator==(const KSGPoint&) const = default;
};

struct KSGSize {
    double width = 0;
    double height = 0;
    bool operator==(const KSGSize&) const = default;
};

struct KSGRect {
    KSGPoint origin;
    KSGSize size;
    bool operator==(const KSGRect&) const = default;
};

struct KSGEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const KSGEdgeInsets&) const = default;
};

// Maps (x, y) to (a x + c y + tx, b x + d y + ty).
struct KSGAffineTransform2D {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;
    bool operator==(const KSGAffineTransform2D&) const = default;
};

inline constexpr KSGAffineTransform2D KSGAffineTransform2DIdentity{1, 0, 0, 1, 0, 0};

inline KSGPoint KSGPointMake(double x, double y) {
    return KSGPoint{x, y};
}
inline KSGSize KSGSizeMake(double width, double height) {
    return KSGSize{width, height};
}
inline KSGEdgeInsets KSGEdgeInsetsMake(double top, double left, double bottom, double right) {
    return KSGEdgeInsets{top, left, bottom, right};
}

inline KSGPoint KSGPointApplyAffineTransform(KSGPoint p, const KSGAffineTransform2D& t) {
    return KSGPoint{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// The null rect: no rect at all (the bounding rect of no points). Its
// origin is at positive infinity and its size is zero.
inline constexpr KSGRect KSGRectNull{
    {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}, {0, 0}};

inline bool KSGRectIsNull(const KSGRect& r) {
    return r.origin.x == KSGRectNull.origin.x && r.origin.y == KSGRectNull.origin.y;
}

// Edges of a rect; a negative width or height counts from the other side.
inline double KSGRectGetMinX(const KSGRect& r) {
    return std::min(r.origin.x, r.origin.x + r.size.width);
}
inline double KSGRectGetMaxX(const KSGRect& r) {
    return std::max(r.origin.x, r.origin.x + r.size.width);
}
inline double KSGRectGetMidX(const KSGRect& r) {
    return r.origin.x + r.size.width / 2;
}
inline double KSGRectGetMinY(const KSGRect& r) {
    return std::min(r.origin.y, r.origin.y + r.size.height);
}
inline double KSGRectGetMaxY(const KSGRect& r) {
    return std::max(r.origin.y, r.origin.y + r.size.height);
}
inline double KSGRectGetMidY(const KSGRect& r) {
    return r.origin.y + r.size.height / 2;
}
inline double KSGRectGetWidth(const KSGRect& r) {
    return std::fabs(r.size.width);
}
inline double KSGRectGetHeight(const KSGRect& r) {
    return std::fabs(r.size.height);
}

// Immutable boxes that let a point or a transform travel in collections
// (control-point pairs of an image calibration, for instance).
class KSGPointValue {
public:
    explicit KSGPointValue(KSGPoint data) : data_(data) {}
    static std::shared_ptr<const KSGPointValue> valueWithData(KSGPoint data) {
        return std::make_shared<const KSGPointValue>(data);
    }
    KSGPoint data() const { return data_; }

private:
    const KSGPoint data_;
};

class KSGAffineTransform2DValue {
public:
    explicit KSGAffineTransform2DValue(const KSGAffineTransform2D& data) : data_(data) {}
    static std::shared_ptr<const KSGAffineTransform2DValue>
    valueWithData(const KSGAffineTransform2D& data) {
        return std::make_shared<const KSGAffineTransform2DValue>(data);
    }
    KSGAffineTransform2D data() const { return data_; }

private:
    const KSGAffineTransform2D data_;
};
