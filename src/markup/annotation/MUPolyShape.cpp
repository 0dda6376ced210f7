/*
 * Edits polylines and polygons through two kinds of handle: point handles, numbered by the index
 * of their point, and insert handles at the middle of a segment, numbered by the index a new point
 * there would take. Each drag, insertion or deletion changes the geometry first and then renumbers
 * or moves the handles to match. A closed shape repeats its first point as its last, and handle 0
 * stands for both.
 */
#include "markup/annotation/MUPolyShape.h"

#include "markup/geometry/MUPolyGeometry.h"

namespace {

KSGPoint muPolyMid(KSGPoint a, KSGPoint b) {
    return KSGPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

} // namespace

// Null when there is no geometry or it is of another kind, so entry points test the result before
// use.
MUPolyGeometry* MUPolyShape::poly() const {
    return dynamic_cast<MUPolyGeometry*>(geometry().get());
}

bool MUPolyShape::acceptsGeometry(const MUGeometry& geometry) const {
    return std::string(geometry.className()) == "MUPolyGeometry" && geometry.hasFiniteValues();
}

void MUPolyShape::prepareForEditing() {
    MUControlUnitList& units = mutableUnits();
    units.clear();
    MUPolyGeometry* g = poly();
    uint64_t n = g ? g->count() : 0;
    if (n < 2)
        return;
    units.reserve(size_t(n) + 16);
    const KSGPoint* p = g->points();
    // An open line of three points gets point 0, insert 1, point 1, insert 2 and point 2. A closed
    // triangle holds four points and gets points 0 to 2 and inserts 1 to 3; its last point equals
    // the first and gets no handle.
    for (uint64_t i = 0; i + 1 < n; ++i) {
        units.push_back(MUControlUnit::unitWithTypePointNumber(MUControlUnitTypePoint, p[i], i));
        units.push_back(MUControlUnit::unitWithTypePointNumber(MUControlUnitTypeInsert,
                                                               muPolyMid(p[i], p[i + 1]), i + 1));
    }
    if (!(p[0] == p[n - 1]))
        units.push_back(
            MUControlUnit::unitWithTypePointNumber(MUControlUnitTypePoint, p[n - 1], n - 1));
}

// Both type and number are needed, as a point handle and an insert handle can share a number.
std::shared_ptr<MUControlUnit> MUPolyShape::editingUnitOfTypeNumber(int32_t type,
                                                                    uint64_t number) const {
    if (!editingUnits())
        return nullptr;
    for (const auto& unit : *editingUnits())
        if (unit->type() == type && unit->number() == number)
            return unit;
    return nullptr;
}

// Relies on the caller having checked poly(); a handle that is not found is skipped.
void MUPolyShape::moveInsertUnit(uint64_t number, uint64_t a, uint64_t b) {
    MUPolyGeometry* g = poly();
    if (auto unit = editingUnitOfTypeNumber(MUControlUnitTypeInsert, number))
        unit->setPoint(muPolyMid(g->pointAtIndex(a), g->pointAtIndex(b)));
}

void MUPolyShape::editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) {
    // A zero drag stops here, so merely touching an insert handle does not add a point.
    if (!unit || !poly() || (dx == 0 && dy == 0))
        return;
    if (unit->type() == MUControlUnitTypeInsert)
        dragInsertUnit(unit, dx, dy);
    else if (unit->type() == MUControlUnitTypePoint)
        dragPointUnit(unit, dx, dy);
}

void MUPolyShape::dragInsertUnit(MUControlUnit* unit, double dx, double dy) {
    MUPolyGeometry* g = poly();
    uint64_t k = unit->number();
    KSGPoint q{unit->point().x + dx, unit->point().y + dy};
    if (k == 0 || !g->insertPointAt(q, k))
        return;
    unit->setType(MUControlUnitTypePoint);
    unit->setPoint(q);
    MUControlUnitList& units = mutableUnits();
    // The dragged handle becomes point k, so the others from k up move on by one before two new
    // insert handles fill the halves. Dragging insert 2 of a three-point line makes it point 2,
    // turns the old point 2 into 3 and adds inserts 2 and 3.
    for (auto& other : units)
        if (other.get() != unit && other->number() >= k)
            other->setNumber(other->number() + 1);
    units.push_back(MUControlUnit::unitWithTypePointNumber(
        MUControlUnitTypeInsert, muPolyMid(g->pointAtIndex(k), g->pointAtIndex(k - 1)), k));
    if (k + 1 < g->count())
        units.push_back(MUControlUnit::unitWithTypePointNumber(
            MUControlUnitTypeInsert, muPolyMid(g->pointAtIndex(k), g->pointAtIndex(k + 1)), k + 1));
}

void MUPolyShape::dragPointUnit(MUControlUnit* unit, double dx, double dy) {
    MUPolyGeometry* g = poly();
    uint64_t k = unit->number(), n = g->count();
    if (k >= n)
        return;
    KSGPoint q{unit->point().x + dx, unit->point().y + dy};
    // Closedness is tested before any point moves, since moving point 0 alone would break the
    // equality. In a closed triangle of four points, dragging handle 0 moves points 0 and 3 and
    // then inserts 1 and 3.
    bool closed = n > 1 && g->points()[0] == g->points()[n - 1];
    if (k == 0 && closed)
        g->setPointAtIndex(q, n - 1);
    g->setPointAtIndex(q, k);
    unit->setPoint(q);
    if (k > 0)
        moveInsertUnit(k, k - 1, k);
    else if (closed)
        moveInsertUnit(n - 1, n - 2, n - 1);
    if (k + 1 < n)
        moveInsertUnit(k + 1, k, k + 1);
}

bool MUPolyShape::canDeleteWithControlUnit(const MUControlUnit* unit) const {
    MUPolyGeometry* g = poly();
    if (!unit || !g || unit->type() != MUControlUnitTypePoint)
        return false;
    // A closed triangle counts four points, so an area needs at least five before one may go; a
    // line keeps at least two.
    return g->count() > (isShapeOfArea() ? 4u : 2u);
}

bool MUPolyShape::deleteWithControlUnit(MUControlUnit* unit) {
    MUPolyGeometry* g = poly();
    if (!unit || !g || unit->type() != MUControlUnitTypePoint || unit->number() >= g->count())
        return false;
    uint64_t k = unit->number(), n = g->count();
    uint64_t c = n - 1;
    bool closed = isShapeOfArea() && n > 1 && g->points()[0] == g->points()[c];
    if (!g->deletePointAtIndexKeepClosed(k, isShapeOfArea()))
        return false;
    MUControlUnitList& units = mutableUnits();
    MUControlUnitList kept;
    kept.reserve(units.size());
    // Both handles numbered k go, and insert k + 1 becomes the one for the joined segment.
    // Deleting point 1 of a three-point line drops point 1 and insert 1, moves insert 2 to the new
    // middle as insert 1 and turns point 2 into 1.
    for (auto& u : units) {
        uint64_t number = u->number();
        if (number == k)
            continue;
        if (u->type() == MUControlUnitTypeInsert && number == k + 1) {
            if (k == 0)
                continue;
            u->setPoint(muPolyMid(g->pointAtIndex(k), g->pointAtIndex(k - 1)));
            u->setNumber(k);
        } else if (k == 0 && closed && u->type() == MUControlUnitTypeInsert && number == c &&
                   c >= 2) {
            // Deleting the first point of a ring gives its closing segment a new end. With five
            // points c is 4, so insert 4 moves to the middle of points 0 and 2 and becomes insert
            // 3.
            u->setPoint(muPolyMid(g->pointAtIndex(0), g->pointAtIndex(c - 2)));
            u->setNumber(c - 1);
        } else if (number > k) {
            u->setNumber(number - 1);
        }
        kept.push_back(u);
    }
    // Replacing the list releases the deleted handle, so the caller must not use the unit
    // afterwards unless it holds its own reference.
    units = std::move(kept);
    return true;
}

// MUPolyline

std::shared_ptr<MUGeometry> MUPolyline::generateGeometryForRect(const KSGRect& r) const {
    KSGPoint points[2] = {{r.origin.x + r.size.width, r.origin.y},
                          {r.origin.x, r.origin.y + r.size.height}};
    return MUPolyGeometry::initWithPointsCount(points, 2);
}

bool MUPolyline::canFreeInsertNextToControlUnit(const MUControlUnit* unit) const {
    MUPolyGeometry* g = poly();
    if (!unit || !g || g->count() == 0 || unit->type() != MUControlUnitTypePoint)
        return false;
    return unit->number() == 0 || unit->number() == g->count() - 1;
}

std::shared_ptr<MUControlUnit> MUPolyline::freeInsertNextToControlUnitAtPoint(MUControlUnit* unit,
                                                                              KSGPoint q) {
    if (!canFreeInsertNextToControlUnit(unit))
        return nullptr;
    MUPolyGeometry* g = poly();
    bool front = unit->number() == 0;
    if (front ? !g->insertPointAt(q, 0) : !g->addPoint(q))
        return nullptr;
    MUControlUnitList& units = mutableUnits();
    // A new first point shifts the existing numbers up, so the handle that was 0 becomes 1 and the
    // new segment's insert handle is 1. Adding at the end shifts nothing: a three-point line gains
    // point 3 and insert 3.
    if (front)
        for (auto& u : units)
            u->setNumber(u->number() + 1);
    uint64_t last = g->count() - 1;
    auto added =
        MUControlUnit::unitWithTypePointNumber(MUControlUnitTypePoint, q, front ? 0 : last);
    units.push_back(added);
    units.push_back(MUControlUnit::unitWithTypePointNumber(
        MUControlUnitTypeInsert, muPolyMid(q, unit->point()), front ? 1 : last));
    return added;
}

// MUPolygon

std::shared_ptr<MUGeometry> MUPolygon::generateGeometryForRect(const KSGRect& r) const {
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    // A triangle whose first point is repeated to close it: the rect (0, 0, 10, 10) gives (5, 0),
    // (10, 10), (0, 10), (5, 0). The ends must be exactly equal, because the editing code compares
    // them with ==.
    KSGPoint points[4] = {{x + w / 2, y}, {x + w, y + h}, {x, y + h}, {x + w / 2, y}};
    return MUPolyGeometry::initWithPointsCount(points, 4);
}
