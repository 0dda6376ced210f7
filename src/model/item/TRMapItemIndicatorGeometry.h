#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/plane/KSGTypes.h"

// The geometry of the arrow with a distance label that sits on the edge of
// the visible map and points at an item outside it. The view that shows it
// belongs to the map display; these plain functions decide where it goes
// and what it says, so they can be checked without a screen.

// The arrow and label background images of an indicator index.
struct TRMapItemIndicatorImageNames {
    std::string arrow;
    std::string textBackground;
};
TRMapItemIndicatorImageNames TRMapItemIndicatorImageNamesForIndex(uint64_t indicatorIndex);

enum class TRMapItemIndicatorEdge { Left, Top, Right, Bottom };
// Where the label sits beside the arrow.
enum class TRMapItemIndicatorLabelSide { Above, Below, Left, Right };

inline constexpr double TRMapItemIndicatorLabelHeight = 16;
inline constexpr double TRMapItemIndicatorSpacing = 4;
// Angle changes up to this are not worth a new layout.
inline constexpr double TRMapItemIndicatorAngleTolerance = 0.0001;

// The edge through which the ray from the viewport's centre leaves at the
// angle (radians, 0 to the right, growing clockwise with y downwards), and
// the point where it leaves.
TRMapItemIndicatorEdge TRMapItemIndicatorEdgeForAngle(const KSGRect& viewport, double angle);
KSGPoint TRMapItemIndicatorExitPoint(const KSGRect& viewport, double angle,
                                     TRMapItemIndicatorEdge* edge);

// A layout in the container's coordinates: the view's frame; inside the
// view the arrow's tip (which sits on the exit point) and the label's
// frame. Invalid when the origin is not finite (a degenerate viewport).
struct TRMapItemIndicatorLayout {
    bool valid = false;
    TRMapItemIndicatorEdge edge = TRMapItemIndicatorEdge::Right;
    TRMapItemIndicatorLabelSide labelSide = TRMapItemIndicatorLabelSide::Above;
    KSGPoint exitPoint;
    KSGRect frame;
    KSGPoint arrowPosition;
    KSGRect labelFrame;
};
// labelTextWidth: the width the label's text needs at height 16.
TRMapItemIndicatorLayout TRMapItemIndicatorLayoutMake(const KSGRect& viewport, double angle,
                                                      KSGSize arrowSize, double labelTextWidth);

// The label: the distance in the settings' distance format with short
// unit names and, beyond 10 m, the compass heading of the direction. Nil
// for distance 0 (the label is hidden then).
std::optional<std::string> TRMapItemIndicatorLabelText(double distance, double angle);

// What a new angle and distance change of a shown indicator.
struct TRMapItemIndicatorUpdate {
    bool storeDistance = false; // and hide the label exactly when it is 0
    bool updateText = false;
    bool relayout = false; // store the angle and lay out again
};
TRMapItemIndicatorUpdate TRMapItemIndicatorUpdateFor(double oldAngle, double oldDistance,
                                                     double angle, double distance, bool force);
