#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/plane/KSGTypes.h"

enum MUControlUnitType : int32_t {
    MUControlUnitTypeCorner = 1,
    MUControlUnitTypePoint = 2,
    MUControlUnitTypeInsert = 3,
    // The canvas has an image for it; no annotation class makes one.
    MUControlUnitTypeSize = 4,
};

// An editing handle of an annotation: its type, a number that identifies it
// within the annotation (meaning per class) and its point in canvas points.
class MUControlUnit {
public:
    MUControlUnit(int32_t type, KSGPoint point, uint64_t number)
        : type_(type), number_(number), point_(point) {}
    static std::shared_ptr<MUControlUnit> unitWithTypePointNumber(int32_t type, KSGPoint point,
                                                                  uint64_t number) {
        return std::make_shared<MUControlUnit>(type, point, number);
    }

    int32_t type() const { return type_; }
    void setType(int32_t type) { type_ = type; }
    uint64_t number() const { return number_; }
    void setNumber(uint64_t number) { number_ = number; }
    KSGPoint point() const { return point_; }
    void setPoint(KSGPoint point) { point_ = point; }

    void offset(double dx, double dy) {
        point_.x += dx;
        point_.y += dy;
    }
    void applyTransform(const KSGAffineTransform2D& t) {
        point_ = KSGPointApplyAffineTransform(point_, t);
    }
    std::string debugDescription() const;

private:
    int32_t type_;
    uint64_t number_;
    KSGPoint point_;
};
