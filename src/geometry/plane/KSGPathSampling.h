#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/plane/KSGPath.h"
#include "foundation/plane/KSGTypes.h"

// Point arrays to paths and back, and points at even spacing along a
// polyline (symbols repeated along a line style). Arrays handed out are
// taken with KSMemoryAlloc and belong to the caller, who frees them with
// KSMemoryFree.

// A point of a path; `moveTo` is set on the first point of each sub-path.
struct KSGPathPoint {
    double x = 0;
    double y = 0;
    uint8_t moveTo = 0;
};

// A point along a polyline with the direction of the line there (radians
// from +x towards +y).
struct KSGPathSample {
    double x = 0;
    double y = 0;
    double angle = 0;
};

// The most samples one call hands out; a request for more gets the first
// this many.
inline constexpr size_t KSGPolylineSampleCountLimit = 1000000;

// Adds a sub-path through the points, each passed through the transform
// when one is given. Middle points closer than `minimumDistance` to the
// last point kept are dropped (none when it is 0 or less); the first and
// last points are always kept.
void KSGPathAddPolyline(KSGPath* path, const KSGPoint* points, size_t count,
                        const KSGAffineTransform2D* transform, bool close, double minimumDistance);

// The points of a path: the end point of every element (curve control
// points dropped), move-to points flagged. A move-to right after another
// replaces it. False, with nothing handed out, for a line or curve before
// any move-to, missing arguments or an exhausted heap. An empty result
// hands out no array (nullptr, count 0).
bool KSGPathCopyPoints(const KSGPath* path, KSGPathPoint** points, size_t* count,
                       size_t initialCapacity);

// The point `distance` from `from` towards `to` (on past `to` when the
// distance is longer); `leftover` receives how far it lies beyond `to`, or
// 0. A distance of 0 or less, or `from` equal to `to`, answers `from`.
KSGPoint KSGPointAlongSegment(double* leftover, KSGPoint from, KSGPoint to, double distance);

// Samples every `spacing` along the polyline, the first at `startOffset`
// from the start of each sub-path; a sample that falls within rounding of
// a segment's end is made at the end. With `endMargin` above 0 a last
// sample closer than that to the last point is dropped (when there are at
// least two). At most KSGPolylineSampleCountLimit samples, the first ones.
// False, with nothing handed out, for a spacing that is not above 0, an
// offset or a point that is not finite, missing arguments or an exhausted
// heap. No samples hand out no array (nullptr, count 0).
bool KSGPolylineSamplePoints(const KSGPathPoint* pathPoints, size_t count, KSGPathSample** samples,
                             size_t* sampleCount, size_t initialCapacity, double spacing,
                             double startOffset, double endMargin);
