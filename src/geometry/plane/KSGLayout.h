#pragma once

#include <cstdint>

#include "foundation/plane/KSGTypes.h"

// Layouts of the user interface in screen coordinates (y grows downwards):
// callouts with an arrow beside their target, floating panels beside a
// target inside a viewport, the offset that fits content in a viewport and
// the spacing of a row of equal items.

// The side of its target a callout stands on.
enum KSGPopoverDirection : int64_t {
    KSGPopoverDirectionAbove = 0,
    KSGPopoverDirectionLeft = 1,
    KSGPopoverDirectionBelow = 2,
    KSGPopoverDirectionRight = 3,
};

// The frame of a callout pointing at `target` inside `container`, never
// smaller than `minimumSize`; `edge` is the free space a side needs to be
// preferred. The chosen direction and the arrow's tip are written when
// given.
KSGRect KSGPopoverFrameForSourceRect(int64_t* direction, KSGPoint* arrowPoint,
                                     const KSGRect& target, const KSGRect& container,
                                     KSGSize wantedSize, KSGSize minimumSize, double edge);

// How a panel may stand beside its target rather than above or below it.
enum KSGPanelSidePreference : int64_t {
    KSGPanelSidePreferenceDecide = 0,
    KSGPanelSidePreferenceBeside = 1,
    KSGPanelSidePreferenceNever = 2,
};

// The frame of a floating panel for a target inside a viewport, in whole
// units (origin rounded down, size rounded up).
KSGRect KSGPanelFrameForTargetRect(bool alignWithTarget, int64_t preferSides, const KSGRect& target,
                                   const KSGRect& viewport, KSGSize panelSize, double edgeRange);

// How far to move content so that it fits the viewport, per axis; content
// smaller than the viewport is centred when asked.
KSGPoint KSGOffsetToFitRectInRect(bool centreIfSmaller, const KSGRect& content,
                                  const KSGRect& viewport);

// The spacing of at least `minimumCount` items of `itemSize` over a length
// less its margins, as many as fit with at least `minimumSpacing` between.
double KSGSpacingForItemsInLength(int64_t minimumCount, double length, double margins,
                                  double itemSize, double minimumSpacing);

// Where the label of a map icon goes for its hotspot (fractions from the
// left and from the bottom edge): the point and the anchor position.
void KSTextPositionForIconHotspot(double width, double height, double hotspotX, double hotspotY,
                                  KSGPoint* point, int64_t* position);
