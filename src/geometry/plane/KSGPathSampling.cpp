#include "geometry/plane/KSGPathSampling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSMemory.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/plane/KSGPointSizeRect.h"

namespace {

// An array that grows in steps (64 entries, or a quarter once it holds 260
// or more) so walking long paths allocates rarely. It frees its block
// unless handed out.
template <typename T> class GrowingArray {
public:
    explicit GrowingArray(size_t initialCapacity) {
        // The capacity is only a hint; keep it clear of size overflow.
        constexpr size_t hintLimit = size_t(1) << 20;
        capacity_ = initialCapacity == 0 ? 64 : std::min(initialCapacity, hintLimit);
        data_ = static_cast<T*>(KSMemoryAlloc(capacity_ * sizeof(T)));
    }
    ~GrowingArray() { KSMemoryFree(data_); }
    GrowingArray(const GrowingArray&) = delete;
    GrowingArray& operator=(const GrowingArray&) = delete;

    size_t count() const { return count_; }
    T& back() { return data_[count_ - 1]; }
    void push(const T& value) {
        if (count_ == capacity_)
            grow();
        data_[count_++] = value;
    }
    void pop() { --count_; }

    void handOut(T** out, size_t* outCount) {
        if (count_ == 0) {
            KSMemoryFree(data_);
            *out = nullptr;
        } else {
            *out = data_;
        }
        data_ = nullptr;
        *outCount = count_;
    }

private:
    void grow() {
        size_t next = capacity_ < 260 ? capacity_ + 64 : capacity_ + capacity_ / 4;
        if (next > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        data_ = static_cast<T*>(KSMemoryRealloc(data_, capacity_ * sizeof(T), next * sizeof(T)));
        capacity_ = next;
    }

    T* data_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

KSGPoint pointOf(const KSGPathPoint& p) {
    return KSGPoint{p.x, p.y};
}

} // namespace

void KSGPathAddPolyline(KSGPath* path, const KSGPoint* points, size_t count,
                        const KSGAffineTransform2D* transform, bool close, double minimumDistance) {
    if (!path || !points || count == 0)
        return;
    auto place = [transform](KSGPoint p) {
        return transform ? KSGPointApplyAffineTransform(p, *transform) : p;
    };
    path->moveToPoint(place(points[0]));
    if (count > 1) {
        KSGPoint lastAdded = points[0];
        for (size_t i = 1; i + 1 < count; ++i) {
            if (minimumDistance > 0 && KSGPointDistance(lastAdded, points[i]) < minimumDistance)
                continue;
            path->addLineToPoint(place(points[i]));
            lastAdded = points[i];
        }
        path->addLineToPoint(place(points[count - 1]));
    }
    if (close)
        path->closeSubpath();
}

bool KSGPathCopyPoints(const KSGPath* path, KSGPathPoint** points, size_t* count,
                       size_t initialCapacity) {
    if (!path || !points || !count)
        return false;
    try {
        GrowingArray<KSGPathPoint> array(initialCapacity);
        for (const KSGPathElement& e : path->elements()) {
            KSGPoint end;
            switch (e.type) {
            case KSGPathElementType::MoveToPoint:
                if (array.count() > 0 && array.back().moveTo)
                    array.back() = KSGPathPoint{e.points[0].x, e.points[0].y, 1};
                else
                    array.push(KSGPathPoint{e.points[0].x, e.points[0].y, 1});
                continue;
            case KSGPathElementType::AddLineToPoint:
                end = e.points[0];
                break;
            case KSGPathElementType::AddQuadCurveToPoint:
                end = e.points[1];
                break;
            case KSGPathElementType::AddCurveToPoint:
                end = e.points[2];
                break;
            case KSGPathElementType::CloseSubpath:
                continue;
            }
            if (array.count() == 0)
                return false;
            array.push(KSGPathPoint{end.x, end.y, 0});
        }
        array.handOut(points, count);
        return true;
    } catch (const KSException&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

KSGPoint KSGPointAlongSegment(double* leftover, KSGPoint from, KSGPoint to, double distance) {
    if (leftover)
        *leftover = 0;
    if (!(distance > 0) || from == to)
        return from;
    double dx = to.x - from.x, dy = to.y - from.y;
    double length = std::hypot(dx, dy);
    if (distance == length)
        return to;
    if (distance > length && leftover)
        *leftover = distance - length;
    double f = distance / length;
    return KSGPoint{from.x + dx * f, from.y + dy * f};
}

namespace {

bool isFinite(const KSGPathPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// How far a sample may fall past a segment's end and still be taken as
// lying on it: the rounding of the spacings added up along the segment (at
// most as many as the sample limit) and of the coordinates themselves,
// which may be large (map points).
double endTolerance(KSGPoint from, KSGPoint to, double length) {
    double magnitude =
        std::max({std::fabs(from.x), std::fabs(from.y), std::fabs(to.x), std::fabs(to.y), length});
    return 1e-9 * length + 64 * DBL_EPSILON * magnitude;
}

// Walks the polyline, stopping at the sample limit. Each sample is placed
// by its distance from the start of its segment rather than stepped from
// the sample before, so rounding does not pile up along a long segment;
// a sample within a hair of the segment's end is made at the end.
void samplePolyline(const KSGPathPoint* points, size_t count, GrowingArray<KSGPathSample>& out,
                    double spacing, double offset) {
    KSGPoint start = pointOf(points[0]); // the current segment's start
    KSGPoint position = start;           // the last sample, or the segment's start
    double along = offset;               // the next sample's distance from `start`
    size_t i = 1;
    while (i < count && out.count() < KSGPolylineSampleCountLimit) {
        if (points[i].moveTo) {
            while (i + 1 < count && points[i + 1].moveTo)
                ++i;
            start = position = pointOf(points[i]);
            along = offset;
            ++i;
            continue;
        }
        KSGPoint end = pointOf(points[i]);
        double length = KSGPointDistance(start, end);
        double at = std::max(along, 0.0);
        // A repeated point is no segment: nothing to measure on it.
        double tolerance = endTolerance(start, end, length);
        bool beyond = length == 0 ? at > 0 : at > length + tolerance;
        if (beyond) {
            along -= length;
            start = position = end;
            ++i;
            continue;
        }
        bool atEnd = at >= length - tolerance;
        KSGPoint q = atEnd ? end
                           : KSGPoint{start.x + (end.x - start.x) * (at / length),
                                      start.y + (end.y - start.y) * (at / length)};
        out.push(KSGPathSample{q.x, q.y, KSGPointDirectionAngle(position, q)});
        position = q;
        if (atEnd) {
            start = end;
            along = spacing;
            ++i;
        } else {
            along = at + spacing;
        }
    }
}

} // namespace

bool KSGPolylineSamplePoints(const KSGPathPoint* pathPoints, size_t count, KSGPathSample** samples,
                             size_t* sampleCount, size_t initialCapacity, double spacing,
                             double startOffset, double endMargin) {
    if (!(spacing > 0) || !std::isfinite(startOffset) || !samples || !sampleCount ||
        (count > 0 && !pathPoints))
        return false;
    // A line without end has no places to sample.
    if (!std::all_of(pathPoints, pathPoints + count, isFinite))
        return false;
    *samples = nullptr;
    *sampleCount = 0;
    if (count == 0)
        return true;
    try {
        GrowingArray<KSGPathSample> out(initialCapacity);
        if (count == 1) {
            if (startOffset == 0)
                out.push(KSGPathSample{pathPoints[0].x, pathPoints[0].y, 0});
        } else {
            samplePolyline(pathPoints, count, out, spacing, startOffset);
            if (endMargin > 0 && out.count() >= 2) {
                const KSGPathSample& last = out.back();
                KSGPoint lastPoint = pointOf(pathPoints[count - 1]);
                if (KSGPointDistance(KSGPoint{last.x, last.y}, lastPoint) < endMargin)
                    out.pop();
            }
        }
        out.handOut(samples, sampleCount);
        return true;
    } catch (const KSException&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}
