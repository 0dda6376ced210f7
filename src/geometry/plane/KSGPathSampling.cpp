#include "geometry/plane/KSGPathSampling.h"

#include <algorithm>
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

// More samples than the limit would be made: the length of every drawn
// segment over the spacing, plus one at the start of each sub-path.
bool exceedsSampleLimit(const KSGPathPoint* points, size_t count, double spacing) {
    double estimate = 1;
    for (size_t i = 1; i < count; ++i) {
        if (points[i].moveTo)
            estimate += 1;
        else
            estimate += KSGPointDistance(pointOf(points[i - 1]), pointOf(points[i])) / spacing;
        if (!(estimate <= static_cast<double>(KSGPolylineSampleCountLimit)))
            return true;
    }
    return false;
}

// Walks the polyline; false when the sample limit is reached.
bool samplePolyline(const KSGPathPoint* points, size_t count, GrowingArray<KSGPathSample>& out,
                    double spacing, double offset) {
    KSGPoint position = pointOf(points[0]);
    double toGo = offset;
    size_t i = 1;
    while (i < count) {
        if (points[i].moveTo) {
            while (i + 1 < count && points[i + 1].moveTo)
                ++i;
            position = pointOf(points[i]);
            toGo = offset;
            ++i;
            continue;
        }
        KSGPoint end = pointOf(points[i]);
        // A repeated point is no segment: nothing to measure on it.
        if (position == end && toGo > 0) {
            ++i;
            continue;
        }
        double leftover = 0;
        KSGPoint q = KSGPointAlongSegment(&leftover, position, end, toGo);
        if (leftover > 0) {
            position = end;
            toGo = leftover;
            ++i;
            continue;
        }
        if (out.count() >= KSGPolylineSampleCountLimit)
            return false;
        out.push(KSGPathSample{q.x, q.y, KSGPointDirectionAngle(position, q)});
        position = q;
        toGo = spacing;
        if (q == end)
            ++i;
    }
    return true;
}

} // namespace

bool KSGPolylineSamplePoints(const KSGPathPoint* pathPoints, size_t count, KSGPathSample** samples,
                             size_t* sampleCount, size_t initialCapacity, double spacing,
                             double startOffset, double endMargin) {
    if (!(spacing > 0) || !std::isfinite(startOffset) || !samples || !sampleCount ||
        (count > 0 && !pathPoints))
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
            if (exceedsSampleLimit(pathPoints, count, spacing))
                return false;
            if (!samplePolyline(pathPoints, count, out, spacing, startOffset))
                return false;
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
