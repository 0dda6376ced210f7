/*
 * Builds small annotations from one 100 by 60 rectangle or from hand-made geometry, edits them
 * through their control units, and compares the resulting points, bounds and units with worked
 * values. An editing test runs in a fixed order: create the annotation, call prepareForEditing so
 * that its units exist, look a unit up by type and number, drag, insert or delete with it, then
 * read geometry and units back. Checking both matters because an edit has to leave the handles on
 * the new outline. The later tests cover templates, copying, and the calls between an annotation
 * and its container.
 */
#include <gtest/gtest.h>

#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/geometry/MUPolyGeometry.h"

namespace {

// A control unit flattened to plain values, so that whole unit lists can be compared with == and
// printed when they differ. The comparison is by position, which makes the order of the units part
// of what the tests pin down.
struct UnitView {
    int32_t type;
    uint64_t number;
    KSGPoint point;
    bool operator==(const UnitView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const UnitView& u) {
    return os << "{" << u.type << "," << u.number << ",(" << u.point.x << "," << u.point.y << ")}";
}

// A missing unit list and an empty one both come back as an empty vector. Tests that care about
// the difference ask editingUnits() directly.
std::vector<UnitView> unitsOf(const MUAnnotation& a) {
    std::vector<UnitView> out;
    if (a.editingUnits())
        for (const auto& u : *a.editingUnits())
            out.push_back({u->type(), u->number(), u->point()});
    return out;
}

// The cast result is used unchecked, so pass only annotations whose geometry is a MUPolyGeometry.
// The points are copied out, and a later edit does not alter a result already taken.
std::vector<KSGPoint> polyPoints(const MUAnnotation& a) {
    auto g = std::dynamic_pointer_cast<MUPolyGeometry>(a.geometry());
    return std::vector<KSGPoint>(g->points(), g->points() + g->count());
}

// Needs prepareForEditing to have run, because the unit list is dereferenced without a check. The
// pointer stays owned by the annotation's list, and an edit can renumber units, so the tests look
// a unit up again for each use instead of keeping it. An unknown type and number gives nullptr.
MUControlUnit* unitOf(const MUAnnotation& a, int32_t type, uint64_t number) {
    for (const auto& u : *a.editingUnits())
        if (u->type() == type && u->number() == number)
            return u.get();
    return nullptr;
}

constexpr int32_t P = MUControlUnitTypePoint;
constexpr int32_t I = MUControlUnitTypeInsert;
const KSGRect kRect{{0, 0}, {100, 60}};

TEST(MUPolygonEditingTest, TemplateUnitsAndInsertDrag) {
    auto polygon = MUAnnotation::initWithRectStyle<MUPolygon>(kRect, nullptr);
    ASSERT_TRUE(polygon);
    EXPECT_TRUE(polygon->style() && polygon->style()->isEmpty());
    // The template triangle has its top in the middle of the upper edge, (50, 0), and its base on
    // the lower edge. A ring repeats its first point at the end, so three corners are four stored
    // points.
    EXPECT_EQ(polyPoints(*polygon), (std::vector<KSGPoint>{{50, 0}, {100, 60}, {0, 60}, {50, 0}}));
    polygon->prepareForEditing();
    // Insert unit n sits halfway between points n-1 and n: unit 1 is at ((50 + 100) / 2, (0 + 60)
    // / 2) = (75, 30). Unit 3 lies on the closing side, between (0, 60) and the repeated (50, 0).
    // That repeated point gets no unit of its own.
    EXPECT_EQ(unitsOf(*polygon), (std::vector<UnitView>{{P, 0, {50, 0}},
                                                        {I, 1, {75, 30}},
                                                        {P, 1, {100, 60}},
                                                        {I, 2, {50, 60}},
                                                        {P, 2, {0, 60}},
                                                        {I, 3, {25, 30}}}));

    // Insert unit 2 starts at (50, 60), so dragging it down by 20 puts a new point at (50, 80),
    // between points 1 and 2.
    polygon->editWithControlUnitOffset(unitOf(*polygon, I, 2), 0, 20);
    EXPECT_EQ(polyPoints(*polygon),
              (std::vector<KSGPoint>{{50, 0}, {100, 60}, {50, 80}, {0, 60}, {50, 0}}));
    // The dragged unit's place in the list now holds point 2, and the units behind it count one
    // higher. The two halves of the split side get new insert units, (75, 70) and (25, 70),
    // appended at the end; list order is therefore not ring order after an insertion.
    EXPECT_EQ(unitsOf(*polygon), (std::vector<UnitView>{{P, 0, {50, 0}},
                                                        {I, 1, {75, 30}},
                                                        {P, 1, {100, 60}},
                                                        {P, 2, {50, 80}},
                                                        {P, 3, {0, 60}},
                                                        {I, 4, {25, 30}},
                                                        {I, 2, {75, 70}},
                                                        {I, 3, {25, 70}}}));
}

TEST(MUPolygonEditingTest, DraggingPointZeroMovesTheRepeatedLastPoint) {
    auto polygon = MUAnnotation::initWithRectStyle<MUPolygon>(kRect, nullptr);
    polygon->prepareForEditing();
    // Point 0 is stored at both ends of the ring. If just the first copy moved, the outline would
    // come open at (50, 0).
    polygon->editWithControlUnitOffset(unitOf(*polygon, P, 0), 10, 0);
    EXPECT_EQ(polyPoints(*polygon), (std::vector<KSGPoint>{{60, 0}, {100, 60}, {0, 60}, {60, 0}}));
    // Both sides that meet in point 0 have to re-centre their insert units: (60 + 100) / 2 = 80 on
    // one side and (0 + 60) / 2 = 30 on the closing side.
    EXPECT_EQ(unitOf(*polygon, I, 1)->point(), (KSGPoint{80, 30}));
    EXPECT_EQ(unitOf(*polygon, I, 3)->point(), (KSGPoint{30, 30}));
    // An offset of nothing is ignored.
    polygon->editWithControlUnitOffset(unitOf(*polygon, I, 1), 0, 0);
    // Still four points: a real drag of an insert unit would have made a fifth.
    EXPECT_EQ(polyPoints(*polygon).size(), 4u);
}

TEST(MUPolygonEditingTest, DeletingPointZeroOfARing) {
    const KSGPoint A{0, 0}, B{10, 0}, C{10, 10}, D{0, 10};
    auto polygon = std::make_shared<MUPolygon>();
    KSGPoint ring[5] = {A, B, C, D, A};
    polygon->setGeometry(MUPolyGeometry::initWithPointsCount(ring, 5));
    polygon->prepareForEditing();
    ASSERT_TRUE(polygon->canDeleteWithControlUnit(unitOf(*polygon, P, 0)));
    EXPECT_TRUE(polygon->deleteWithControlUnit(unitOf(*polygon, P, 0)));
    // With A gone from the front, its copy at the end has to become B, the new first point, or the
    // ring would no longer close.
    EXPECT_EQ(polyPoints(*polygon), (std::vector<KSGPoint>{B, C, D, B}));
    // The units are renumbered from B on. The closing side now runs from D to B, which puts insert
    // unit 3 at ((0 + 10) / 2, (10 + 0) / 2) = (5, 5).
    EXPECT_EQ(
        unitsOf(*polygon),
        (std::vector<UnitView>{
            {P, 0, B}, {I, 1, {10, 5}}, {P, 1, C}, {I, 2, {5, 10}}, {P, 2, D}, {I, 3, {5, 5}}}));
}

// The template line has two points and the template triangle three corners, and neither may lose
// one. The four-cornered ring in the test above still could.
TEST(MUPolyShapeEditingTest, SmallestShapesRefuseDeletion) {
    auto line = MUAnnotation::initWithRectStyle<MUPolyline>(kRect, nullptr);
    auto triangle = MUAnnotation::initWithRectStyle<MUPolygon>(kRect, nullptr);
    // The casts give both pointers the same base type, which the braced list needs. The class name
    // in the failure message tells which of the two shapes failed.
    for (MUPolyShape* shape :
         {static_cast<MUPolyShape*>(line.get()), static_cast<MUPolyShape*>(triangle.get())}) {
        shape->prepareForEditing();
        EXPECT_FALSE(shape->canDeleteWithControlUnit(unitOf(*shape, P, 0))) << shape->className();
        EXPECT_FALSE(shape->canDeleteWithControlUnit(unitOf(*shape, I, 1))) << shape->className();
    }
}

TEST(MUPolylineEditingTest, TappingBeyondTheLastPointAppends) {
    auto line = MUAnnotation::initWithRectStyle<MUPolyline>(kRect, nullptr);
    line->prepareForEditing();
    // The template line runs from the top right corner to the bottom left one. Being open, it has
    // one insert unit fewer than it has points.
    EXPECT_EQ(unitsOf(*line),
              (std::vector<UnitView>{{P, 0, {100, 0}}, {I, 1, {50, 30}}, {P, 1, {0, 60}}}));
    EXPECT_FALSE(line->canFreeInsertNextToControlUnit(unitOf(*line, I, 1)));
    // Point 1 is the last one, so the new point goes behind it and the returned unit carries
    // number 2.
    auto added = line->freeInsertNextToControlUnitAtPoint(unitOf(*line, P, 1), KSGPoint{0, 100});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->number(), 2u);
    EXPECT_EQ(polyPoints(*line), (std::vector<KSGPoint>{{100, 0}, {0, 60}, {0, 100}}));
    // The new side's insert unit comes after the new point unit, halfway between (0, 60) and (0,
    // 100).
    EXPECT_EQ(unitsOf(*line), (std::vector<UnitView>{{P, 0, {100, 0}},
                                                     {I, 1, {50, 30}},
                                                     {P, 1, {0, 60}},
                                                     {P, 2, {0, 100}},
                                                     {I, 2, {0, 80}}}));
    // Starting from point 0 the line grows at the front instead. The new point takes number 0 and
    // the others move up by one, so (0, 100), point 2 until now, is looked up as point 3 below.
    auto front = line->freeInsertNextToControlUnitAtPoint(unitOf(*line, P, 0), KSGPoint{200, 0});
    ASSERT_TRUE(front);
    EXPECT_EQ(front->number(), 0u);
    EXPECT_EQ(polyPoints(*line).front(), (KSGPoint{200, 0}));
    EXPECT_EQ(unitOf(*line, I, 1)->point(), (KSGPoint{150, 0}));
    EXPECT_EQ(unitOf(*line, P, 3)->point(), (KSGPoint{0, 100}));
}

TEST(MURectEditingTest, CornersKeepTheSmallestSize) {
    auto box = MUAnnotation::initWithRectStyle<MUBox>(kRect, nullptr);
    box->prepareForEditing();
    // Corner 0 is the top left one. Moved by 200 it would pass the right edge at x = 100; the
    // width stops at 10 instead, which leaves the left edge at 90 and the right edge where it was.
    box->editWithControlUnitOffset(unitOf(*box, MUControlUnitTypeCorner, 0), 200, 0);
    EXPECT_EQ(box->geometryBounds(), (KSGRect{{90, 0}, {10, 60}}));

    auto text = MUAnnotation::initWithRectStyle<MUText>(kRect, nullptr);
    text->prepareForEditing();
    // Corner 2 is the bottom right one, so here the origin stays put. Text stops at 10 by 16, a
    // larger least height than the width.
    text->editWithControlUnitOffset(unitOf(*text, MUControlUnitTypeCorner, 2), -500, -500);
    EXPECT_EQ(text->geometryBounds(), (KSGRect{{0, 0}, {10, 16}}));
    EXPECT_FALSE(text->canDeleteWithControlUnit(unitOf(*text, MUControlUnitTypeCorner, 2)));
}

TEST(MUEllipseEditingTest, TopHandleKeepsRadiusFour) {
    auto ellipse = std::make_shared<MUEllipse>();
    ellipse->setGeometry(MUEllipseGeometry::initWithCenterRadiusXRadiusY({50, 50}, 40, 30));
    ellipse->prepareForEditing();
    // Unit 4 is the top handle, at y = 50 - 30 = 20. Moving it down by 100 would carry it past the
    // centre, so the radius stops at 4 and the centre does not move.
    ellipse->editWithControlUnitOffset(unitOf(*ellipse, MUControlUnitTypeCorner, 4), 0, 100);
    auto e = std::dynamic_pointer_cast<MUEllipseGeometry>(ellipse->geometry());
    EXPECT_EQ(e->radiusY(), 4);
    EXPECT_EQ(e->center(), (KSGPoint{50, 50}));
    // The bottom edge moved up by 26 as well, and the units follow.
    EXPECT_EQ(unitOf(*ellipse, MUControlUnitTypeCorner, 6)->point(), (KSGPoint{50, 54}));
    EXPECT_EQ(unitOf(*ellipse, MUControlUnitTypeCorner, 4)->point(), (KSGPoint{50, 46}));
}

TEST(MUAnnotationTemplateTest, CircleAndArrowForARect) {
    auto circle = MUAnnotation::initWithRectStyle<MUCircle>(kRect, nullptr);
    auto e = std::dynamic_pointer_cast<MUEllipseGeometry>(circle->geometry());
    // The circle's diameter is the shorter side, 60, and it sits at the rectangle's origin rather
    // than in its middle, hence the centre (30, 30).
    EXPECT_EQ(e->center(), (KSGPoint{30, 30}));
    EXPECT_EQ(e->radiusX(), 30);
    EXPECT_EQ(e->radiusY(), 30);
    auto arrow = MUAnnotation::initWithRectStyle<MUArrow>(kRect, nullptr);
    // The arrow starts at the top right corner and ends in the middle of the rectangle.
    EXPECT_EQ(polyPoints(*arrow), (std::vector<KSGPoint>{{100, 0}, {50, 30}}));
    // The base shape has no template, and the result is null rather than an annotation without
    // geometry.
    EXPECT_FALSE(MUAnnotation::initWithRectStyle<MUShape>(kRect, nullptr));
}

TEST(MUAnnotationCopyTest, CopyHasZOrderZeroAndNoUnits) {
    MUAnnotationStyle style;
    // The value comes first and the style id second, here and in the other setters.
    style.setDoubleForStyleOfID(7, MUAnnotationStyleIDLineWidth);
    auto polygon = MUAnnotation::initWithRectStyle<MUPolygon>(kRect, &style);
    polygon->setZOrder(5);
    polygon->setRotateAngle(0.5);
    polygon->prepareForEditing();
    auto copy = MUAnnotation::initWithAnnotation(*polygon);
    // The copy must keep the concrete kind, not merely the base interface.
    ASSERT_TRUE(std::dynamic_pointer_cast<MUPolygon>(copy));
    EXPECT_EQ(copy->zOrder(), 0);
    EXPECT_EQ(copy->rotateAngle(), 0.5);
    EXPECT_FALSE(copy->editingUnits());
    EXPECT_EQ(polyPoints(*copy), polyPoints(*polygon));
    // Equal points but different pointers: the geometry is duplicated, so editing the copy leaves
    // the original alone. The style is checked the same way below.
    EXPECT_NE(copy->geometry().get(), polygon->geometry().get());
    EXPECT_EQ(copy->style()->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 0), 7);
    EXPECT_NE(copy->style().get(), polygon->style().get());
}

TEST(MUAnnotationEditingTest, BoundingRectEditKeepsCornerUnitsOnTheCorners) {
    auto box = MUAnnotation::initWithRectStyle<MUBox>(kRect, nullptr);
    box->prepareForEditing();
    box->editWithBoundingRect(KSGRect{{-50, -30}, {200, 120}});
    EXPECT_EQ(box->geometryBounds(), (KSGRect{{-50, -30}, {200, 120}}));
    // A box has units on two opposite corners, 0 and 2. Corner 2 belongs at (-50 + 200, -30 + 120)
    // = (150, 90).
    EXPECT_EQ(unitsOf(*box), (std::vector<UnitView>{{MUControlUnitTypeCorner, 0, {-50, -30}},
                                                    {MUControlUnitTypeCorner, 2, {150, 90}}}));
    box->editWithOffset(10, 10);
    EXPECT_EQ(unitOf(*box, MUControlUnitTypeCorner, 0)->point(), (KSGPoint{-40, -20}));
    box->clearEditing();
    EXPECT_FALSE(box->editingUnits());
    EXPECT_TRUE(box->needUpdateBuffer());
}

// Logs joins and leaves in order and keeps one raw, unowned selection pointer. addAnnotation
// passes the container back through editContainer, so joining is a call in both directions.
// removeAnnotation leaves the selection as it is, which the test below relies on.
class RecordingContainer : public MUContainer {
public:
    bool addAnnotation(MUAnnotation* a) override {
        events.push_back("add");
        a->editContainer(this);
        return true;
    }
    bool removeAnnotation(MUAnnotation*) override {
        events.push_back("remove");
        return true;
    }
    MUAnnotation* selectedAnnotation() const override { return selected; }
    void selectAnnotation(MUAnnotation* a) override { selected = a; }
    std::vector<std::string> events;
    MUAnnotation* selected = nullptr;
};

TEST(MUAnnotationContainerTest, JoiningLeavingAndSelection) {
    // The containers are declared outside the inner block so that they outlive the box, which
    // still calls its container when it is destroyed.
    RecordingContainer first, second;
    {
        auto box = MUAnnotation::initWithRectStyle<MUBox>(kRect, nullptr);
        EXPECT_FALSE(box->isSelected());
        box->setContainer(&first);
        // Setting the same container again must do nothing; the log of the first container holds a
        // single "add".
        box->setContainer(&first);
        first.selectAnnotation(box.get());
        EXPECT_TRUE(box->isSelected());
        box->setContainer(&second);
        // The first container still points at the box as its selection, so the false answer has to
        // come from the second one, where nothing is selected.
        EXPECT_FALSE(box->isSelected());
    }
    EXPECT_EQ(first.events, (std::vector<std::string>{"add", "remove"}));
    // This "remove" comes from the end of the block, where the last reference to the box goes
    // away.
    EXPECT_EQ(second.events, (std::vector<std::string>{"add", "remove"}));
}

} // namespace
