/*
 * Records a path as a list of elements, one appended per call in call order. Point slots a type
 * doesn't use stay value-initialised. Start with a move-to, since KSGPathCopyPoints refuses a path
 * whose line or curve comes first.
 */
#include "geometry/plane/KSGPath.h"

void KSGPath::moveToPoint(KSGPoint p) {
    elements_.push_back(KSGPathElement{KSGPathElementType::MoveToPoint, {p, {}, {}}});
}

void KSGPath::addLineToPoint(KSGPoint p) {
    elements_.push_back(KSGPathElement{KSGPathElementType::AddLineToPoint, {p, {}, {}}});
}

void KSGPath::addQuadCurveToPoint(KSGPoint control, KSGPoint end) {
    elements_.push_back(
        KSGPathElement{KSGPathElementType::AddQuadCurveToPoint, {control, end, {}}});
}

void KSGPath::addCurveToPoint(KSGPoint control1, KSGPoint control2, KSGPoint end) {
    elements_.push_back(
        KSGPathElement{KSGPathElementType::AddCurveToPoint, {control1, control2, end}});
}

void KSGPath::closeSubpath() {
    elements_.push_back(KSGPathElement{KSGPathElementType::CloseSubpath, {}});
}
