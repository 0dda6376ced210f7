/*
 * Holds a list of shared geometries and answers most calls by passing them on to each member.
 * Nothing about the members is cached, so the bounding rect is worked out anew on each request.
 * The encoded body is a member count followed by length-prefixed geometry records, and since a
 * member may itself be a collection, reading recurses through MUGeometryFromEncodedBytes. A
 * counter for each thread limits that recursion.
 */
#include "markup/geometry/MUCollectionGeometry.h"

#include <algorithm>

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/log/KSFileLog.h"
#include "markup/encoding/MUByteView.h"
#include "markup/encoding/MUEncoding.h"

namespace {

// How many collection bodies the reader of this thread is inside.
thread_local int muCollectionDecodeDepth = 0;

// Ties the counter to a scope, so that each of the reader's early returns lowers it again. A copy
// would lower it twice, so copying is ruled out.
class MUCollectionDepthGuard {
public:
    MUCollectionDepthGuard() { ++muCollectionDecodeDepth; }
    ~MUCollectionDepthGuard() { --muCollectionDecodeDepth; }
    MUCollectionDepthGuard(const MUCollectionDepthGuard&) = delete;
    MUCollectionDepthGuard& operator=(const MUCollectionDepthGuard&) = delete;
};

} // namespace

std::shared_ptr<MUCollectionGeometry> MUCollectionGeometry::initWithCapacity(uint64_t n) {
    auto g = std::make_shared<MUCollectionGeometry>();
    // The capacity is only a hint: a request for 5000 reserves 1024, and the list still grows
    // beyond that.
    g->geometries_.reserve(size_t(std::min<uint64_t>(n, 1024)));
    return g;
}

void MUCollectionGeometry::addGeometry(std::shared_ptr<MUGeometry> geometry) {
    // nil is dropped because the loops below call the members without a null check.
    if (geometry)
        geometries_.push_back(std::move(geometry));
}

void MUCollectionGeometry::removeGeometry(const MUGeometry* geometry) {
    // Compares by identity, not content, and takes out every entry that points to this object.
    geometries_.erase(std::remove_if(geometries_.begin(), geometries_.end(),
                                     [&](const auto& g) { return g.get() == geometry; }),
                      geometries_.end());
}

bool MUCollectionGeometry::setWithGeometry(const MUGeometry& other) {
    auto o = dynamic_cast<const MUCollectionGeometry*>(&other);
    if (!o)
        return false;
    if (o == this)
        return true;
    // The copies are built aside and swapped in last, so other may be a collection held by this
    // one: its members are read before the old list goes.
    std::vector<std::shared_ptr<MUGeometry>> copies;
    copies.reserve(o->geometries_.size());
    for (const auto& member : o->geometries_) {
        auto copy = MUGeometry::initWithGeometry(*member);
        // A member that cannot be copied is logged and left out, and the call still returns true,
        // so the copy may be shorter than the source.
        if (!copy) {
            KSLogError("Can not copy geometry from %@", std::string(member->className()));
            continue;
        }
        copies.push_back(std::move(copy));
    }
    geometries_ = std::move(copies);
    return true;
}

KSGRect MUCollectionGeometry::boundingRect() const {
    KSGRect out;
    bool any = false;
    for (const auto& member : geometries_) {
        KSGRect r = member->boundingRect();
        // An empty bezier geometry reports the zero rect. Joined with a box at (10, 10) of size 5
        // by 5 it would stretch the result to (0, 0) with size 15 by 15.
        if (r == KSGRect{})
            continue;
        out = any ? MURectUnion(out, r) : r;
        any = true;
    }
    return any ? out : KSGRect{};
}

void MUCollectionGeometry::offset(double dx, double dy) {
    for (auto& member : geometries_)
        member->offset(dx, dy);
}

void MUCollectionGeometry::applyTransform(const KSGAffineTransform2D& t) {
    for (auto& member : geometries_)
        member->applyTransform(t);
}

void MUCollectionGeometry::scaleToFit(const KSGRect& rect) {
    // Each member is fitted to the whole rect on its own, not as a part of one common box.
    for (auto& member : geometries_)
        member->scaleToFit(rect);
}

void MUCollectionGeometry::invalidateBoundingRect() {
    for (auto& member : geometries_)
        member->invalidateBoundingRect();
}

bool MUCollectionGeometry::hasFiniteValues() const {
    return std::all_of(geometries_.begin(), geometries_.end(),
                       [](const auto& g) { return g->hasFiniteValues(); });
}

bool MUCollectionGeometry::setWithEncodedBytesVersion(const uint8_t* bytes, size_t length,
                                                      uint8_t version) {
    if (version == 0) {
        KSLogError("Unknown markup encode version for collection geometry %d", int(version));
        return false;
    }
    // The outermost body finds 0 and raises it to 1; a body that finds 16 is refused. Its parent
    // then gets nil for that member, skips it and reads on. Members held before the call are still
    // intact at this point.
    if (muCollectionDecodeDepth >= kMaximumDecodeDepth)
        return false;
    MUCollectionDepthGuard depth;
    geometries_.clear();
    std::optional<KSDataScanner> scanner = MUScannerOfBytes(bytes, length);
    int64_t n = 0;
    if (!scanner || !scanner->scanLBEncodedInt(&n))
        return false;
    // A count of zero or below is an empty collection, valid only if no bytes follow it.
    if (n <= 0)
        return scanner->isAtEnd();
    for (int64_t i = 0; i < n; ++i) {
        // Every member takes at least one byte, so a count past the bytes
        // left ends the rounds once the data is used up.
        if (scanner->isAtEnd())
            return false;
        MUByteView member;
        // A failed read does not move on, so no later round could succeed
        // and the body cannot end up read whole.
        if (!MUScanLBView(*scanner, bytes, length, &member))
            return false;
        // The scanner is already past the member, so one that is absent, of unknown type or
        // damaged is skipped without upsetting the next. The list may end up shorter than n.
        if (auto g = MUGeometryFromEncodedBytes(member.bytes, member.length, version))
            geometries_.push_back(std::move(g));
    }
    return scanner->isAtEnd();
}

bool MUCollectionGeometry::appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const {
    if (version == 0) {
        KSLogError("Unknown markup encode version for collection geometry %d", int(version));
        return false;
    }
    // The count comes first and the records follow in list order, as the reader expects them.
    KSData::appendLBEncodedInt(out, int64_t(geometries_.size()));
    for (const auto& member : geometries_)
        KSData::appendLBEncodedData(out, MUEncodedDataOfGeometry(member.get(), version));
    return true;
}

std::optional<platform::Bytes> MUCollectionGeometry::encodedDataOfVersion(uint8_t version) const {
    platform::Bytes out;
    if (!appendEncodedBodyOfVersion(out, version))
        return std::nullopt;
    return out;
}
