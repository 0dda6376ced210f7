/*
 * Gives the text box, box, arrow, ellipse and circle their template geometry, their handles and
 * their reaction to a dragged handle. prepareForEditing fills the handle list from the geometry;
 * editWithControlUnitOffset then changes the geometry by the dragged handle and keeps handles and
 * geometry in step. An edit casts the geometry to the class it needs and does nothing when the
 * cast fails. Rects and ellipses are held above a minimum size during a drag, while the two points
 * of an arrow move freely and may even meet.
 */
#include "markup/annotation/MUShapes.h"

#include <algorithm>

#include "geometry/plane/KSGPointSizeRect.h"
#include "markup/geometry/MUPolyGeometry.h"

namespace {

// Corner handles of a text box or box: 0 top-left, 2 bottom-right.
void muShapesPrepareCorners(MUControlUnitList& units, const KSGRect& r) {
    // Numbers 1 and 3 are not made, and muShapesEditCorner ignores them: two opposite corners are
    // enough to set the rect.
    units.clear();
    units.push_back(MUControlUnit::unitWithTypePointNumber(MUControlUnitTypeCorner, r.origin, 0));
    units.push_back(MUControlUnit::unitWithTypePointNumber(
        MUControlUnitTypeCorner, KSGPoint{r.origin.x + r.size.width, r.origin.y + r.size.height},
        2));
}

// The dragged corner moves at most so far that the rect keeps a width of 10
// and a height of `minHeight`; the rect then spans it and the opposite
// corner.
void muShapesEditCorner(MURectGeometry* g, MUControlUnit* unit, double dx, double dy,
                        double minHeight) {
    if (!g || !unit || (dx == 0 && dy == 0))
        return;
    KSGRect r = g->boundingRect();
    double w = r.size.width, h = r.size.height;
    KSGPoint opposite;
    // The limit is put on the offset, not on the result. With a width of 50, dragging corner 0 by
    // dx = 60 gives min(60, 40) = 40 and leaves a width of 10; corner 2 mirrors this, dx = -60
    // giving max(-60, -40) = -40. A rect narrower than 10 is widened to at least 10 by its first
    // drag.
    if (unit->number() == 0) {
        unit->offset(std::min(dx, w - 10), std::min(dy, h - minHeight));
        opposite = KSGPoint{r.origin.x + w, r.origin.y + h};
    } else if (unit->number() == 2) {
        unit->offset(std::max(dx, 10 - w), std::max(dy, minHeight - h));
        opposite = r.origin;
    } else {
        return;
    }
    // The opposite corner stays where its handle already sits, so only the dragged handle had to
    // move.
    g->setBoundingRect(KSGRectMakeWithPoints(unit->point(), opposite));
}

bool muShapesIsExactly(const MUGeometry& g, const char* name) {
    // The class name is compared instead of casting, so that a subclass with a name of its own is
    // refused, as is geometry with an infinite or NaN value.
    return std::string(g.className()) == name && g.hasFiniteValues();
}

} // namespace

// MUText

std::shared_ptr<MUGeometry> MUText::generateGeometryForRect(const KSGRect& rect) const {
    return MURectGeometry::initWithBoundingRect(rect);
}

bool MUText::acceptsGeometry(const MUGeometry& geometry) const {
    return muShapesIsExactly(geometry, "MURectGeometry");
}

void MUText::prepareForEditing() {
    muShapesPrepareCorners(mutableUnits(), geometryBounds());
}

std::optional<platform::Path> MUText::newEditingPath() const {
    if (!geometry())
        return std::nullopt;
    return MURectOutlinePath(geometryBounds());
}

void MUText::editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) {
    muShapesEditCorner(dynamic_cast<MURectGeometry*>(geometry().get()), unit, dx, dy, 16);
}

// MUBox

std::shared_ptr<MUGeometry> MUBox::generateGeometryForRect(const KSGRect& rect) const {
    return MURectGeometry::initWithBoundingRect(rect);
}

bool MUBox::acceptsGeometry(const MUGeometry& geometry) const {
    return muShapesIsExactly(geometry, "MURectGeometry");
}

void MUBox::prepareForEditing() {
    muShapesPrepareCorners(mutableUnits(), geometryBounds());
}

void MUBox::editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) {
    muShapesEditCorner(dynamic_cast<MURectGeometry*>(geometry().get()), unit, dx, dy, 10);
}

// MUArrow

std::shared_ptr<MUGeometry> MUArrow::generateGeometryForRect(const KSGRect& r) const {
    KSGPoint points[2] = {{r.origin.x + r.size.width, r.origin.y},
                          {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}};
    return MUPolyGeometry::initWithPointsCount(points, 2);
}

bool MUArrow::acceptsGeometry(const MUGeometry& geometry) const {
    auto poly = dynamic_cast<const MUPolyGeometry*>(&geometry);
    return poly && muShapesIsExactly(geometry, "MUPolyGeometry") && poly->count() >= 2;
}

void MUArrow::prepareForEditing() {
    auto poly = dynamic_cast<MUPolyGeometry*>(geometry().get());
    MUControlUnitList& units = mutableUnits();
    units.clear();
    // Geometry with more than two points is accepted as well, but only points 0 and 1 get handles,
    // and endPoints reads just those two.
    if (!poly || poly->count() < 2)
        return;
    for (uint64_t i = 0; i < 2; ++i)
        units.push_back(
            MUControlUnit::unitWithTypePointNumber(MUControlUnitTypePoint, poly->points()[i], i));
}

void MUArrow::editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) {
    auto poly = dynamic_cast<MUPolyGeometry*>(geometry().get());
    // The number serves as the point index below, so it must lie within the points and be 0 or 1.
    if (!poly || !unit || (dx == 0 && dy == 0) || unit->number() >= poly->count() ||
        unit->number() > 1)
        return;
    unit->offset(dx, dy);
    poly->setPointAtIndex(unit->point(), unit->number());
}

int64_t MUArrow::arrowEndType() const {
    return style() ? style()->integerForStyleOfIDDefaultValue(MUAnnotationStyleIDArrowEndType, 0)
                   : 0;
}

double MUArrow::lineWidth() const {
    return style() ? style()->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 3) : 3;
}

bool MUArrow::endPoints(KSGPoint* p0, KSGPoint* p1) const {
    auto poly = dynamic_cast<const MUPolyGeometry*>(geometry().get());
    if (!poly || poly->count() < 2)
        return false;
    *p0 = poly->points()[0];
    *p1 = poly->points()[1];
    return true;
}

bool MUArrow::isDegenerate() const {
    KSGPoint p0, p1;
    // endPoints leaves both points unset when it answers false, so the comparison has to come
    // second.
    return endPoints(&p0, &p1) && p0 == p1;
}

// MUEllipse

std::shared_ptr<MUGeometry> MUEllipse::generateGeometryForRect(const KSGRect& r) const {
    return MUEllipseGeometry::initWithCenterRadiusXRadiusY(
        KSGPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, r.size.width / 2,
        r.size.height / 2);
}

bool MUEllipse::acceptsGeometry(const MUGeometry& geometry) const {
    return muShapesIsExactly(geometry, "MUEllipseGeometry");
}

void MUEllipse::placeUnits() {
    KSGRect r = geometryBounds();
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    KSGPoint at[4] = {{x + w / 2, y}, {x + w, y + h / 2}, {x + w / 2, y + h}, {x, y + h / 2}};
    MUControlUnitList& units = mutableUnits();
    // Four units already in the list are moved, not replaced: the unit being dragged must stay the
    // same object, because its holder goes on using it for the rest of the drag.
    if (units.size() != 4) {
        units.clear();
        for (uint64_t i = 0; i < 4; ++i)
            units.push_back(
                MUControlUnit::unitWithTypePointNumber(MUControlUnitTypeCorner, at[i], 4 + i));
        return;
    }
    for (auto& unit : units)
        if (unit->number() >= 4 && unit->number() <= 7)
            unit->setPoint(at[unit->number() - 4]);
}

void MUEllipse::prepareForEditing() {
    // Emptying the list first makes placeUnits build new units instead of moving old ones.
    mutableUnits().clear();
    placeUnits();
}

void MUEllipse::editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) {
    auto e = dynamic_cast<MUEllipseGeometry*>(geometry().get());
    if (!e || !unit || (dx == 0 && dy == 0))
        return;
    double rx = e->radiusX(), ry = e->radiusY();
    // Units 4 to 7 are top, right, bottom and left. Only a radius changes, never below 4: with ry
    // = 20, pulling the top handle down by dy = 30 gives 20 - min(16, 30) = 4.
    switch (unit->number()) {
    case 4:
        e->setRadiusY(ry - std::min(ry - 4, dy));
        break;
    case 5:
        e->setRadiusX(rx + std::max(4 - rx, dx));
        break;
    case 6:
        e->setRadiusY(ry + std::max(4 - ry, dy));
        break;
    case 7:
        e->setRadiusX(rx - std::min(rx - 4, dx));
        break;
    default:
        break;
    }
    // A new radius shifts more than the dragged handle, so all four are set again from the bounds.
    placeUnits();
}

// MUCircle

std::shared_ptr<MUGeometry> MUCircle::generateGeometryForRect(const KSGRect& r) const {
    // The circle takes the shorter side and sits at the rect's origin, not in its middle: 100 x 60
    // gives radius 30 around (30, 30) from the origin. Handle drags are inherited and change one
    // radius, so they can turn it into an ellipse.
    double m = std::min(r.size.width, r.size.height);
    return MUEllipseGeometry::initWithCenterRadiusXRadiusY(
        KSGPoint{r.origin.x + m / 2, r.origin.y + m / 2}, m / 2, m / 2);
}
