/*
 * Keeps a list of bezier points in a point buffer together with a cached rect around their end
 * points and control points. Each change goes to the buffer first and then brings the rect up to
 * date: adding one point stretches it, offset shifts it, and deleting, replacing or transforming
 * points scans the list again. The encoded body is a frame from the point buffer helpers with 28
 * bytes for each point, and reading it ends with the same scan. Code that writes through
 * buffer_.items() must therefore refresh the rect itself.
 */
#include "markup/geometry/MUBezierGeometry.h"

#include <cmath>
#include <vector>

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "markup/encoding/MUByteView.h"
#include "markup/encoding/MUFloatArrays.h"
#include "platform/Format.h"

namespace {

bool muBezierFinite(KSGPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

std::shared_ptr<MUBezierGeometry> MUBezierGeometry::initWithCapacity(uint64_t n) {
    auto g = std::make_shared<MUBezierGeometry>();
    // A capacity the buffer refuses gives nil, not an object with less room.
    if (!g->setCapacity(n))
        return nullptr;
    return g;
}

std::shared_ptr<MUBezierGeometry>
MUBezierGeometry::initWithBezierPointsCount(const MUBezierPoint* points, uint64_t n) {
    auto g = std::make_shared<MUBezierGeometry>();
    // Room for at least 8 points is taken even for a short list: n = 3 asks for 8, n = 20 asks for
    // 20. With null points the result is an empty geometry, whatever n says.
    if (!g->buffer_.setCapacity(std::max<uint64_t>(n, 8)))
        return nullptr;
    if (points && n > 0)
        g->buffer_.assign(points, n);
    g->recalculateBundingRect();
    return g;
}

MUBezierPoint MUBezierGeometry::bezierPointAtIndex(uint64_t i) const {
    // An index out of range yields a default point, so firstPoint() on an empty list returns one
    // too and does not fail.
    if (!buffer_.hasIndex(i, false, "Access", "MUBezierGeometry"))
        return MUBezierPoint{};
    return buffer_.items()[i];
}

KSGPoint MUBezierGeometry::lastPoint() const {
    if (count() == 0) {
        KSLogError("Access point of a empty MUBezierGeometry");
        return KSGPoint{};
    }
    return buffer_.items()[count() - 1].point;
}

void MUBezierGeometry::extendBoundingRect(const MUBezierPoint& p) {
    // Runs after the point is in the buffer, so a count of 1 means it is the first. The rect of an
    // empty list is the zero rect; stretching that would pull the origin into the box, so the
    // first point starts a new one.
    if (count() == 1)
        boundingRect_ = KSGRect{p.point, {0, 0}};
    else
        boundingRect_ = MURectExtend(boundingRect_, p.point);
    boundingRect_ = MURectExtend(boundingRect_, p.cp1);
    boundingRect_ = MURectExtend(boundingRect_, p.cp2);
}

bool MUBezierGeometry::addBezierPoint(const MUBezierPoint& p) {
    if (!buffer_.add(p))
        return false;
    extendBoundingRect(p);
    return true;
}

bool MUBezierGeometry::insertBezierPointAt(const MUBezierPoint& p, uint64_t i) {
    if (!buffer_.hasIndex(i, true, "Insert", "MUBezierGeometry"))
        return false;
    // An index equal to the count is an append. Past this line at least one point was there
    // before, so extendBoundingRect stretches the existing rect.
    if (i == count())
        return addBezierPoint(p);
    if (!buffer_.insert(p, i))
        return false;
    extendBoundingRect(p);
    return true;
}

bool MUBezierGeometry::deleteBezierPointAtIndex(uint64_t i) {
    if (!buffer_.hasIndex(i, false, "Delete", "MUBezierGeometry"))
        return false;
    if (!buffer_.items()) {
        KSLogError("Delete MUBezierGeometry point with NULL points buffer");
        return false;
    }
    buffer_.remove(i);
    // The removed point may have been the one that held an edge of the rect, and stretching cannot
    // shrink it, so the rest is scanned again.
    recalculateBundingRect();
    return true;
}

bool MUBezierGeometry::removeAllPoints() {
    buffer_.removeAll();
    recalculateBundingRect();
    return true;
}

bool MUBezierGeometry::setBezierPointAtIndex(const MUBezierPoint& p, uint64_t i) {
    if (!buffer_.hasIndex(i, false, "Change", "MUBezierGeometry"))
        return false;
    buffer_.items()[i] = p;
    // The old point at i may have defined an edge, hence the full scan.
    recalculateBundingRect();
    return true;
}

bool MUBezierGeometry::addBezierPointsCount(const MUBezierPoint* points, uint64_t n) {
    // Null points or n = 0 count as failure here, and the list and its rect stay as they were.
    if (!points || n == 0 || !buffer_.append(points, n))
        return false;
    recalculateBundingRect();
    return true;
}

bool MUBezierGeometry::setBezierPointsCount(const MUBezierPoint* points, uint64_t n) {
    if (!buffer_.replaceWith(points, n))
        return false;
    recalculateBundingRect();
    return true;
}

void MUBezierGeometry::recalculateBundingRect() {
    if (count() == 0) {
        boundingRect_ = KSGRect{};
        return;
    }
    const MUBezierPoint* p = buffer_.items();
    double x0 = p[0].point.x, y0 = p[0].point.y, x1 = x0, y1 = y0;
    // Starts at 0 although point 0 seeded the limits, because its two control points still have to
    // be taken in.
    for (uint64_t i = 0; i < count(); ++i) {
        for (const KSGPoint* q : {&p[i].point, &p[i].cp1, &p[i].cp2}) {
            x0 = std::min(x0, q->x);
            x1 = std::max(x1, q->x);
            y0 = std::min(y0, q->y);
            y1 = std::max(y1, q->y);
        }
    }
    boundingRect_ = KSGRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

std::string MUBezierGeometry::debugDescription() const {
    std::string text = KSFormat("MUBezierGeometry count: %ld", int64_t(count()));
    const MUBezierPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i) {
        // Prints the first eight points and the last two. With 12 points, 8 and 9 are left out and
        // 10 and 11 appear; with 10 points or fewer nothing is skipped.
        if (i >= 8 && i + 2 < count())
            continue;
        text +=
            KSFormat("\n  [%ld] (%.3f, %.3f) cp1 (%.3f, %.3f) cp2 (%.3f, %.3f)", int64_t(i),
                     p[i].point.x, p[i].point.y, p[i].cp1.x, p[i].cp1.y, p[i].cp2.x, p[i].cp2.y);
    }
    return text;
}

bool MUBezierGeometry::setWithGeometry(const MUGeometry& other) {
    auto o = dynamic_cast<const MUBezierGeometry*>(&other);
    if (!o)
        return false;
    // A copy from itself stops here, so the buffer is not asked to replace its contents from its
    // own array.
    if (o == this)
        return true;
    return setBezierPointsCount(o->bezierPoints(), o->count());
}

void MUBezierGeometry::offset(double dx, double dy) {
    // The rect of an empty list has to stay the zero rect, so it must not be shifted below.
    if (count() == 0)
        return;
    MUBezierPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i) {
        for (KSGPoint* q : {&p[i].point, &p[i].cp1, &p[i].cp2}) {
            q->x += dx;
            q->y += dy;
        }
    }
    boundingRect_.origin.x += dx;
    boundingRect_.origin.y += dy;
}

void MUBezierGeometry::applyTransform(const KSGAffineTransform2D& t) {
    MUBezierPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i)
        for (KSGPoint* q : {&p[i].point, &p[i].cp1, &p[i].cp2})
            *q = KSGPointApplyAffineTransform(*q, t);
    // Transforming the old rect would give too large a box under rotation, so it is measured from
    // the moved points.
    recalculateBundingRect();
}

void MUBezierGeometry::scaleToFit(const KSGRect& r) {
    if (count() < 2)
        return;
    KSGRect b = boundingRect_;
    KSGPoint c{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    // Points are scaled about the centre of the current rect. A box 10 wide fitted to 20 gives sx
    // = 2, so a point 3 right of the centre ends up 6 right of it. A side of length 0 gets factor
    // 0 in place of a division by zero, which keeps its points on the centre line.
    double sx = b.size.width > 0 ? r.size.width / b.size.width : 0;
    double sy = b.size.height > 0 ? r.size.height / b.size.height : 0;
    MUBezierPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i)
        for (KSGPoint* q : {&p[i].point, &p[i].cp1, &p[i].cp2})
            *q = KSGPoint{c.x + (q->x - c.x) * sx, c.y + (q->y - c.y) * sy};
    boundingRect_ = r;
}

// Decoding accepts NaN and infinity as they come, so this is the separate test for them; it covers
// reserved as well.
bool MUBezierGeometry::hasFiniteValues() const {
    const MUBezierPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i)
        if (!muBezierFinite(p[i].point) || !muBezierFinite(p[i].cp1) || !muBezierFinite(p[i].cp2) ||
            !std::isfinite(p[i].reserved))
            return false;
    return true;
}

bool MUBezierGeometry::setWithEncodedBytesVersion(const uint8_t* bytes, size_t length,
                                                  uint8_t version) {
    // An unknown version leaves the current points alone, whereas a bad frame empties the list.
    if (!MUPointListVersionKnown(version, "bezier"))
        return false;
    const uint8_t* in = MUPointBufferReadFrame(buffer_, bytes, length, 28);
    if (!in) {
        removeAllPoints();
        return false;
    }
    MUBezierPoint* points = buffer_.items();
    // The frame read has already sized the buffer, so count() is the number of records to fill.
    // Each is seven float32 values in the order point, cp1, cp2, reserved: 7 * 4 = 28 bytes.
    for (uint64_t i = 0; i < count(); ++i, in += 28) {
        double v[7];
        for (int k = 0; k < 7; ++k)
            v[k] = MULoadFloat32(in + 4 * k);
        points[i] = MUBezierPoint{{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, v[6]};
    }
    recalculateBundingRect();
    return true;
}

bool MUBezierGeometry::appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const {
    if (!MUPointListVersionKnown(version, "bezier"))
        return false;
    // The pointer leads into out, so out must not grow until the records are written.
    uint8_t* o = MUPointBufferAppendFrame(out, count(), 28);
    const MUBezierPoint* p = buffer_.items();
    for (uint64_t i = 0; i < count(); ++i, o += 28) {
        const MUBezierPoint& b = p[i];
        // Same order as the reader. Values are narrowed to float32, so 0.1 comes back as about
        // 0.1000000015.
        const double v[7] = {b.point.x, b.point.y, b.cp1.x, b.cp1.y, b.cp2.x, b.cp2.y, b.reserved};
        for (int k = 0; k < 7; ++k)
            MUStoreFloat32(o + 4 * k, v[k]);
    }
    return true;
}

std::optional<platform::Bytes> MUBezierGeometry::encodedDataOfVersion(uint8_t version) const {
    platform::Bytes out;
    if (!appendEncodedBodyOfVersion(out, version))
        return std::nullopt;
    return out;
}
