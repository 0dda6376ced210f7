/*
 * Keeps an editable list of points and converts it to and from its encoded body. The points live
 * in a MUPointBuffer whose insert and remove do not check the index they get, so the methods
 * taking an index call hasIndex first. An edit changes the buffer before it touches the cached
 * rect, and a refused edit returns early with both unchanged. Encoding and decoding share one
 * frame, a count followed by 8 bytes a point, and decoding writes straight into the buffer.
 */
#include "markup/geometry/MUPolyGeometry.h"

#include <cmath>
#include <vector>

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "markup/encoding/MUByteView.h"
#include "markup/encoding/MUFloatArrays.h"
#include "platform/Format.h"

std::shared_ptr<MUPolyGeometry> MUPolyGeometry::initWithCapacity(uint64_t n) {
    auto g = std::make_shared<MUPolyGeometry>();
    if (!g->setCapacity(n))
        return nullptr;
    return g;
}

std::shared_ptr<MUPolyGeometry> MUPolyGeometry::initWithPointsCount(const KSGPoint* points,
                                                                    uint64_t n) {
    auto g = std::make_shared<MUPolyGeometry>();
    // At least n slots exist after this, so the assign below never has to grow the array and its
    // result needs no check. For n = 3 the capacity is 8.
    if (!g->buffer_.setCapacity(std::max<uint64_t>(n, 8)))
        return nullptr;
    if (points && n > 0)
        g->buffer_.assign(points, n);
    g->recalculateBundingRect();
    return g;
}

KSGPoint MUPolyGeometry::pointAtIndex(uint64_t i) const {
    if (!buffer_.hasIndex(i, false, "Access", "MUGeometry"))
        return KSGPoint{};
    return buffer_.items()[i];
}

bool MUPolyGeometry::addPoint(KSGPoint p) {
    if (!buffer_.add(p))
        return false;
    // The count already includes the new point, so 1 means the list was empty and the rect starts
    // at p with zero size.
    boundingRect_ = count() == 1 ? KSGRect{p, {0, 0}} : MURectExtend(boundingRect_, p);
    return true;
}

bool MUPolyGeometry::insertPointAt(KSGPoint p, uint64_t i) {
    if (!buffer_.hasIndex(i, true, "Insert", "MUGeometry"))
        return false;
    // An insert at the end is an addition, which also covers the empty list; past here at least
    // one point exists.
    if (i == count())
        return addPoint(p);
    if (!buffer_.insert(p, i))
        return false;
    boundingRect_ = MURectExtend(boundingRect_, p);
    return true;
}

bool MUPolyGeometry::deletePointAtIndexKeepClosed(uint64_t i, bool keepClosed) {
    if (!buffer_.hasIndex(i, false, "Delete", "MUGeometry"))
        return false;
    uint64_t n = count();
    if (!buffer_.items()) {
        KSLogError("Delete MUGeometry point with NULL points buffer");
        return false;
    }
    KSGPoint* p = buffer_.items();
    // Must be worked out before the removal, while p[n - 1] is still the old last point.
    bool closed = keepClosed && (i == 0 || i == n - 1) && n > 1 && p[0] == p[n - 1];
    buffer_.remove(i);
    uint64_t m = count();
    // The end that was not deleted takes the value of its new opposite end. From A B C A, deleting
    // index 0 leaves B C A, which becomes B C B; deleting index 3 leaves A B C, which becomes C B
    // C. The pointer p stays valid because remove shifts records within the same array.
    if (closed && m > 0) {
        if (i != 0)
            p[0] = p[m - 1];
        else
            p[m - 1] = p[0];
    }
    recalculateBundingRect();
    return true;
}

bool MUPolyGeometry::removeAllPoints() {
    // Only the count drops to 0; the slots stay allocated for later additions.
    buffer_.removeAll();
    recalculateBundingRect();
    return true;
}

bool MUPolyGeometry::setPointAtIndex(KSGPoint p, uint64_t i) {
    if (!buffer_.hasIndex(i, false, "Change", "MUGeometry"))
        return false;
    buffer_.items()[i] = p;
    // The old value may have defined an edge of the rect, so extending it would not be enough.
    recalculateBundingRect();
    return true;
}

bool MUPolyGeometry::addPointsCount(const KSGPoint* points, uint64_t n) {
    if (!points || n == 0)
        return false;
    if (!buffer_.append(points, n))
        return false;
    recalculateBundingRect();
    return true;
}

bool MUPolyGeometry::setPointsCount(const KSGPoint* points, uint64_t n) {
    // Null or zero points empty the list and count as success, whereas addPointsCount refuses
    // them.
    if (!buffer_.replaceWith(points, n))
        return false;
    recalculateBundingRect();
    return true;
}

void MUPolyGeometry::recalculateBundingRect() {
    if (count() == 0) {
        boundingRect_ = KSGRectNull;
        return;
    }
    const KSGPoint* p = buffer_.items();
    double x0 = p[0].x, y0 = p[0].y, x1 = x0, y1 = y0;
    for (uint64_t i = 1; i < count(); ++i) {
        x0 = std::min(x0, p[i].x);
        x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y);
        y1 = std::max(y1, p[i].y);
    }
    boundingRect_ = KSGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

std::string MUPolyGeometry::debugDescription() const {
    std::string text = KSFormat("MUPolyGeometry count: %ld", int64_t(count()));
    const KSGPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i) {
        // Long lists show the first eight points and the last two: with 12 points, indexes 8 and 9
        // are left out.
        if (i >= 8 && i + 2 < count())
            continue;
        text += KSFormat("\n  [%ld] (%.3f, %.3f)", int64_t(i), p[i].x, p[i].y);
    }
    return text;
}

bool MUPolyGeometry::setWithGeometry(const MUGeometry& other) {
    auto o = dynamic_cast<const MUPolyGeometry*>(&other);
    if (!o)
        return false;
    // Copying onto itself would hand memcpy overlapping ranges.
    if (o == this)
        return true;
    return setPointsCount(o->points(), o->count());
}

void MUPolyGeometry::offset(double dx, double dy) {
    if (count() == 0)
        return;
    KSGPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i) {
        p[i].x += dx;
        p[i].y += dy;
    }
    boundingRect_.origin.x += dx;
    boundingRect_.origin.y += dy;
}

void MUPolyGeometry::applyTransform(const KSGAffineTransform2D& t) {
    KSGPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i)
        p[i] = KSGPointApplyAffineTransform(p[i], t);
    recalculateBundingRect();
}

void MUPolyGeometry::scaleToFit(const KSGRect& r) {
    if (count() < 2)
        return;
    KSGRect b = boundingRect_;
    KSGPoint c{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    // A box without width would divide by zero; its points all share one x, so a factor of 0 loses
    // nothing.
    double sx = b.size.width > 0 ? r.size.width / b.size.width : 0;
    double sy = b.size.height > 0 ? r.size.height / b.size.height : 0;
    KSGPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i)
        p[i] = KSGPoint{c.x + (p[i].x - c.x) * sx, c.y + (p[i].y - c.y) * sy};
    boundingRect_ = r;
}

// Reads the points, not the cached rect, since std::min and std::max can pass over a NaN that is
// not in the first point.
bool MUPolyGeometry::hasFiniteValues() const {
    const KSGPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i)
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y))
            return false;
    return true;
}

bool MUPolyGeometry::setWithEncodedBytesVersion(const uint8_t* bytes, size_t length,
                                                uint8_t version) {
    if (!MUPointListVersionKnown(version, "poly"))
        return false;
    // On success the buffer's count is already the encoded one, so the loop below fills exactly
    // those records. Three points need 24 bytes after the count; a count of 0 is refused.
    const uint8_t* in = MUPointBufferReadFrame(buffer_, bytes, length, 8);
    if (!in) {
        removeAllPoints();
        return false;
    }
    KSGPoint* points = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i, in += 8)
        points[i] = KSGPoint{MULoadFloat32(in), MULoadFloat32(in + 4)};
    recalculateBundingRect();
    return true;
}

bool MUPolyGeometry::appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const {
    if (!MUPointListVersionKnown(version, "poly"))
        return false;
    // Points into `out`, so `out` must not be resized until the loop is done.
    uint8_t* o = MUPointBufferAppendFrame(out, count(), 8);
    const KSGPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i, o += 8) {
        MUStoreFloat32(o, p[i].x);
        MUStoreFloat32(o + 4, p[i].y);
    }
    return true;
}

std::optional<platform::Bytes> MUPolyGeometry::encodedDataOfVersion(uint8_t version) const {
    platform::Bytes out;
    if (!appendEncodedBodyOfVersion(out, version))
        return std::nullopt;
    return out;
}
