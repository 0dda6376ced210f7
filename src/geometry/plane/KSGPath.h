#pragma once

#include <cstddef>
#include <vector>

#include "foundation/plane/KSGTypes.h"

// A drawing path of our own: sub-paths of straight lines and quadratic and
// cubic curves. The drawing layer converts it for its renderer.

enum class KSGPathElementType : uint8_t {
    MoveToPoint,         // points[0]
    AddLineToPoint,      // points[0]
    AddQuadCurveToPoint, // points[0] control, points[1] end
    AddCurveToPoint,     // points[0], points[1] controls, points[2] end
    CloseSubpath,        // no points
};

struct KSGPathElement {
    KSGPathElementType type = KSGPathElementType::MoveToPoint;
    KSGPoint points[3];
    bool operator==(const KSGPathElement&) const = default;
};

class KSGPath {
public:
    void moveToPoint(KSGPoint p);
    void addLineToPoint(KSGPoint p);
    void addQuadCurveToPoint(KSGPoint control, KSGPoint end);
    void addCurveToPoint(KSGPoint control1, KSGPoint control2, KSGPoint end);
    void closeSubpath();
    void removeAllElements() { elements_.clear(); }

    const std::vector<KSGPathElement>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

private:
    std::vector<KSGPathElement> elements_;
};
