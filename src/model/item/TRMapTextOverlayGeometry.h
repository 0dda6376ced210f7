#pragma once

#include "foundation/plane/KSGTypes.h"

// The rules of text-overlay drawing that do not need a context.

// The angle the box and text are drawn at for a rotation (radians): none
// below 1 degree; between 90 and 270 degrees (270 included) half a turn
// more, so that the text never stands on its head.
double TRMapTextOverlayAppliedRotation(double rotation);

// The head of the arrow from start to target for a line width and the gap
// left before the target: the crossing of the wings with the shaft, one
// wing, the tip and the other wing. NO when the arrow is too short
// (1.5 x (3 x width + gap) or less) or the wings do not cross the shaft.
bool TRMapTextOverlayArrowHeadPoints(KSGPoint start, KSGPoint target, double lineWidth,
                                     double arrowGap, KSGPoint points[4]);
