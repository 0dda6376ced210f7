/*
 * Sorts an annotation into an editor kind by comparing its class name with a fixed list, reading
 * the style only to tell a measure from an arrow.
 */
#include "markup/defaults/TRMarkupItemType.h"

#include <cstring>

#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"

TRMarkupItemType TRMarkupItemTypeForAnnotation(const MUAnnotation* annotation) {
    if (!annotation)
        return TRMarkupItemTypeNone;
    // The exact class decides: a subclass the editor does not make (a
    // circle is an ellipse) is none of these kinds.
    const char* name = annotation->className();
    // Compares the characters, not the pointers, so it does not matter where className keeps its
    // string.
    auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
    if (is("MUPolyline"))
        return TRMarkupItemTypeLine;
    if (is("MUArrow")) {
        const auto& style = annotation->style();
        // A missing style or a missing end type both count as 0, so the comparison below has a
        // value in either case.
        int64_t end =
            style ? style->integerForStyleOfIDDefaultValue(MUAnnotationStyleIDArrowEndType, 0) : 0;
        return end == MUArrowEndTypeBothHeads ? TRMarkupItemTypeMeasure : TRMarkupItemTypeArrow;
    }
    if (is("MUBox"))
        return TRMarkupItemTypeBox;
    if (is("MUPolygon"))
        return TRMarkupItemTypePolygon;
    if (is("MUText"))
        return TRMarkupItemTypeText;
    // An annotation reporting this very name is the editor's circle kind; other ellipse-like
    // classes fall through to none.
    if (is("MUEllipse"))
        return TRMarkupItemTypeCircle;
    if (is("MUBezierLine"))
        return TRMarkupItemTypeFreeLine;
    if (is("MUBezierLineGroup"))
        return TRMarkupItemTypeFreeLineGroup;
    if (is("MUBezierArea"))
        return TRMarkupItemTypeFreeArea;
    return TRMarkupItemTypeNone;
}
