#pragma once

#include <cstdint>

class MUAnnotation;

// The kinds of annotation the markup editor offers.
enum TRMarkupItemType : uint8_t {
    TRMarkupItemTypeNone = 0,
    TRMarkupItemTypeLine = 1,
    TRMarkupItemTypeArrow = 2,
    TRMarkupItemTypeMeasure = 3,
    TRMarkupItemTypeBox = 4,
    TRMarkupItemTypePolygon = 5,
    TRMarkupItemTypeText = 6,
    TRMarkupItemTypeCircle = 7,
    TRMarkupItemTypeFreeLine = 8,
    TRMarkupItemTypeFreeArea = 9,
    TRMarkupItemTypeFreeLineGroup = 10,
};

// The kind of an annotation by its exact class (a measure is an arrow with
// heads at both ends); 0 for nil and for classes the editor does not make
// (a circle among them).
TRMarkupItemType TRMarkupItemTypeForAnnotation(const MUAnnotation* annotation);
