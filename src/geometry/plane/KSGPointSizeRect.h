#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/plane/KSGTypes.h"

// Plain value functions on points, sizes and rects of the screen or of an
// image (y grows downwards). A few change their arguments in place.

// How a content size is laid into a rect. Any other value acts as fill.
enum KSGFitMode : int64_t {
    KSGFitModeFill = 0,
    KSGFitModeAspectFit = 1,
    KSGFitModeAspectFill = 2,
    KSGFitModeCenter = 3,
    KSGFitModeTopLeft = 4,
    KSGFitModeTopRight = 5,
    KSGFitModeBottomLeft = 6,
    KSGFitModeBottomRight = 7,
};

// Which point of a rect stands at the anchor point. Other values act as 0.
enum KSGAnchorMode : int64_t {
    KSGAnchorModeRightBelow = 0,  // the point is the top-left corner
    KSGAnchorModeLeftBelow = 1,   // top-right corner
    KSGAnchorModeRightAbove = 2,  // bottom-left corner
    KSGAnchorModeLeftAbove = 3,   // bottom-right corner
    KSGAnchorModeCenterBelow = 4, // middle of the top edge
    KSGAnchorModeRightCenter = 5, // middle of the left edge
    KSGAnchorModeCenterAbove = 6, // middle of the bottom edge
    KSGAnchorModeLeftCenter = 7,  // middle of the right edge
    KSGAnchorModeCenter = 8,
};

// Where a size goes relative to a rect: inside it (0-8) or beside it (9-12).
enum KSGAlignMode : int64_t {
    KSGAlignModeInnerTopLeft = 0,
    KSGAlignModeInnerTopRight = 1,
    KSGAlignModeInnerBottomLeft = 2,
    KSGAlignModeInnerBottomRight = 3,
    KSGAlignModeInnerTopMiddle = 4,
    KSGAlignModeInnerLeftMiddle = 5,
    KSGAlignModeInnerBottomMiddle = 6,
    KSGAlignModeInnerRightMiddle = 7,
    KSGAlignModeCenter = 8,
    KSGAlignModeOutsideAbove = 9,
    KSGAlignModeOutsideLeft = 10,
    KSGAlignModeOutsideBelow = 11,
    KSGAlignModeOutsideRight = 12,
};

// Device orientations understood by KSGAffineTransformForDeviceOrientation.
enum KSGDeviceOrientation : int64_t {
    KSGDeviceOrientationUnknown = 0,
    KSGDeviceOrientationPortrait = 1,
    KSGDeviceOrientationPortraitUpsideDown = 2,
    KSGDeviceOrientationLandscapeLeft = 3,
    KSGDeviceOrientationLandscapeRight = 4,
};

// Points.
KSGPoint KSGPointMidpoint(KSGPoint p, KSGPoint q);
// The vector from p to q.
KSGPoint KSGPointDifference(KSGPoint p, KSGPoint q);
KSGPoint KSGPointAdd(KSGPoint p, KSGPoint q);
KSGPoint KSGPointScale(KSGPoint p, double factor);
KSGSize KSGPointScale(KSGSize s, double factor);
double KSGPointDistance(KSGPoint p, KSGPoint q);
// Length of a vector, taken in single precision.
double KSGVectorLength(KSGPoint v);
KSGPoint KSGPointRelativeToRect(const KSGRect& rect, KSGPoint p);
KSGPoint KSGPointRotateAroundPoint(KSGPoint p, KSGPoint centre, double angle);
KSGPoint KSGPointScaleAroundPoint(KSGPoint p, KSGPoint centre, double fx, double fy);
KSGPoint KSGPointScaleUniformAroundPoint(KSGPoint p, KSGPoint centre, double factor);
// Maps a point of `from` onto the same relative place in `to`; a source
// rect of zero width or height gives factor 0 on that axis.
void KSGPointConvertBetweenRects(double& x, double& y, const KSGRect& from, const KSGRect& to);
void KSGPointRotateInPlace(double& x, double& y, KSGPoint centre, double angle);
void KSGPointScaleInPlace(double& x, double& y, KSGPoint centre, double fx, double fy);

// Sizes.
KSGSize KSGSizeMakeSquare(double value);
KSGSize KSGSizeInsetByEdgeInsets(KSGSize size, const KSGEdgeInsets& insets);
KSGSize KSGSizeRotatedBoundingSize(KSGSize size, double angle);
void KSGSizeRotateInPlace(KSGSize& size, double angle);
KSGSize KSGSizeFitInSize(int64_t mode, KSGSize content, KSGSize container);

// Rects.
KSGRect KSGRectMake(double x, double y, double width, double height);
KSGRect KSGRectMakeWithOriginAndSize(KSGPoint origin, KSGSize size);
KSGRect KSGRectMakeWithPoints(KSGPoint p, KSGPoint q);
KSGRect KSGRectMakeWithCenterAndSize(KSGPoint centre, KSGSize size);
KSGRect KSGRectMakeAnchoredAtPoint(int64_t mode, KSGPoint point, KSGSize size);
KSGPoint KSGRectGetCenter(const KSGRect& rect);
KSGPoint KSGRectGetTopRight(const KSGRect& rect);
KSGPoint KSGRectGetBottomLeft(const KSGRect& rect);
KSGPoint KSGRectGetBottomRight(const KSGRect& rect);
KSGPoint KSGRectGetTopCenter(const KSGRect& rect);
KSGPoint KSGRectGetRightCenter(const KSGRect& rect);
KSGPoint KSGRectGetBottomCenter(const KSGRect& rect);
KSGPoint KSGRectGetLeftCenter(const KSGRect& rect);
// Writes the four corners clockwise from the origin (five with `close`,
// the origin again) and answers the first. `points` holds room for them.
KSGPoint KSGRectGetCornerPoints(KSGPoint* points, bool close, const KSGRect& rect);
KSGRect KSGRectOffset(const KSGRect& rect, double dx, double dy);
KSGRect KSGRectScale(const KSGRect& rect, double factor);
KSGRect KSGRectScaleAroundPoint(const KSGRect& rect, KSGPoint anchor, double fx, double fy);
KSGRect KSGRectRotateAroundPoint(const KSGRect& rect, KSGPoint centre, double angle);
void KSGRectRotateAroundPointInPlace(KSGRect& rect, KSGPoint centre, double angle);
// The size becomes the rotated bounding size; the centre stays.
void KSGRectRotatedBoundingRect(double& x, double& y, double& width, double& height, double angle);
void KSGRectConvertBetweenRects(double& x, double& y, double& width, double& height,
                                const KSGRect& from, const KSGRect& to);
KSGRect KSGRectIntegral(const KSGRect& rect);
KSGRect KSGRectIntegralInside(const KSGRect& rect);
KSGRect KSGRectInsetByEdgeInsets(const KSGRect& rect, const KSGEdgeInsets& insets);
KSGEdgeInsets KSGEdgeInsetsBetweenRects(const KSGRect& inner, const KSGRect& outer);
KSGEdgeInsets KSGEdgeInsetsMax(const KSGEdgeInsets& i, const KSGEdgeInsets& j);
KSGRect KSGRectUnionPoint(const KSGRect& rect, KSGPoint p);
// The null rect for no points.
KSGRect KSGRectBoundingPoints(const KSGPoint* points, size_t count);
// The origin of a rect of `size` standing at origin + offset, moved inside
// the bounds (the left and top edges win when it cannot fit).
KSGPoint KSGRectKeepInsideRect(KSGPoint origin, KSGPoint offset, KSGSize size,
                               const KSGRect& bounds);

// The frame of a content size laid into a rect by a fit mode; each out
// value is written when given.
void KSGFitContentSize(int64_t mode, KSGSize content, const KSGRect& rect, double* x, double* y,
                       double* width, double* height);
KSGRect KSGRectFitSizeInRect(int64_t mode, KSGSize content, const KSGRect& rect);
KSGRect KSGRectLayoutSizeInRect(int64_t mode, KSGSize content, const KSGRect& rect);
KSGPoint KSGPointAlignSizeToRect(int64_t mode, KSGSize size, const KSGRect& rect);
KSGRect KSGRectAlignSizeToRect(int64_t mode, KSGSize size, const KSGRect& rect);

// Carries `from` onto `to`; a source rect of zero width or height gives
// scale 0 on that axis, as the point conversion does.
KSGAffineTransform2D KSGAffineTransformFromRectToRect(const KSGRect& from, const KSGRect& to);
KSGAffineTransform2D KSGAffineTransformForDeviceOrientation(int64_t orientation);
