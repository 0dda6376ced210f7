/*
 * Checks how the canvas answers fingers and direct calls: fitting and zoom limits, pinches and
 * drags that spring back, hit testing, point editing, the z-ordered list and the drawn handles.
 * Most tests open a 1600 x 1200 photo, which becomes 844 x 633 canvas points at a fitted zoom of
 * 390 / 844, about 0.462; the numbers expected below follow from that. Touches run on the driver's
 * clock, so a test advances time to stop in the middle of an animation or to let it end. The
 * canvas's own zoom and centre take their final values at release, while the image view's
 * presentation values show what is drawn on the way there.
 */
#include <gtest/gtest.h>

#include "MUCanvasTestSupport.h"
#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "markup/geometry/MUPolyGeometry.h"

#include <tuple>

using namespace tervio::test;
using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

const Color kRed{0.9, 0.1, 0.1, 1};
const Color kBlue{0.1, 0.2, 0.9, 1};
const Color kYellow{1, 0.85, 0.1, 1};

// The zoom the canvas shows now (the image view's scale as drawn).
double shownZoom(const MUContainerView& canvas) {
    // `a` is the horizontal scale of the drawn transform. While a pinch settles it lags behind
    // canvasZoomScale(), which already holds the final value.
    return canvas.imageView()->presentationTransform().a;
}

// Fingers straight above each other around `centre`, `distance` apart.
std::map<uint64_t, Point> pinchAt(const std::vector<uint64_t>& fingers, Point centre,
                                  double distance) {
    // Callers start with fingers 100 points apart at zoom z0 and ask for 100 * z / z0 to reach
    // zoom z. From 0.462 to 0.8 that is about 173 points. Keeping `centre` fixed makes the gesture
    // a pure zoom without a pan.
    return {{fingers[0], Point{centre.x, centre.y - distance / 2}},
            {fingers[1], Point{centre.x, centre.y + distance / 2}}};
}

// Null when the annotation has no geometry or one that isn't made of points. The pointer is
// borrowed from the annotation and must not outlive its geometry.
MUPolyGeometry* polyOf(const MUAnnotation& a) {
    return dynamic_cast<MUPolyGeometry*>(a.geometry().get());
}

// The list of units is dereferenced unchecked, so the annotation has to be prepared for editing
// first, as selecting it does. Numbers are compared among point units only. After points were
// inserted or removed the same number can mean another point, so look the unit up again.
std::shared_ptr<MUControlUnit> pointUnit(const MUAnnotation& a, uint64_t number) {
    for (const auto& unit : *a.editingUnits())
        if (unit->type() == MUControlUnitTypePoint && unit->number() == number)
            return unit;
    return nullptr;
}

} // namespace

// ---- Fitting and zoom

TEST_F(CanvasTest, PhotoIsFittedToTheScreenAndZoomLimitsFollowIt) {
    struct Case {
        uint32_t w, h;
        double canvasW, canvasH, minZoom, maxZoom, lineWidth;
    };
    // Large photo: height 1200 * 844 / 1600 = 633, lowest zoom 0.8 * 390 / 844 = 0.3697, line
    // width 844 / 160 = 5.275. Its fill zoom, 844 / 633 = 1.33, is below 1.5, so 1.5 stays the
    // maximum. Small photo: lowest zoom 0.8 * 390 / 300 = 1.04, and its line width is raised to 3.
    const Case cases[] = {
        // 844 = the screen's longer side; fit = 390 / 844.
        {1600, 1200, 844, 633, 0.3697, 1.5, 5.275},
        // Smaller than the screen: kept as it is; 300 / 160 is below 3; the
        // fill zoom 844 / 200 is above 1.5.
        {300, 200, 300, 200, 1.04, 4.22, 3},
    };
    for (const auto& c : cases) {
        open(writeCanvasPhoto("fit.jpg", c.w, c.h));
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_DOUBLE_EQ(canvas->canvasSize().width, c.canvasW);
        EXPECT_DOUBLE_EQ(canvas->canvasSize().height, c.canvasH);
        EXPECT_NEAR(canvas->canvasMinZoomScale(), c.minZoom, 1e-4);
        EXPECT_NEAR(canvas->canvasMaxZoomScale(), c.maxZoom, 1e-4);
        EXPECT_NEAR(canvas->suggestedLineWidth(), c.lineWidth, 1e-9);
        // Taken out here because open() would otherwise put the next canvas on top of this one.
        canvas->removeFromSuperview();
    }
    // The fitted photo is centred in the viewport (y 86 ... 774).
    open(writeCanvasPhoto("fit.jpg", 1600, 1200));
    // The fit uses the full screen width of 390, not the 270 left between the side insets, so the
    // photo touches both screen edges. Its centre does follow the insets: 86 + (844 - 86 - 70) / 2
    // = 430.
    EXPECT_NEAR(canvas->canvasZoomScale(), 390.0 / 844, 1e-9);
    EXPECT_EQ(canvas->canvasCenter(), (Point{195, 430}));
    Rect shown = canvas->canvasView()->frame();
    EXPECT_NEAR(shown.x, 0, 1e-9);
    EXPECT_NEAR(shown.width, 390, 1e-9);
    EXPECT_NEAR(shown.y + shown.height / 2, 430, 1e-9);
}

// A base file that can't be decoded is no error for the canvas: it opens empty at a fixed size,
// and the image view simply has no image.
TEST_F(CanvasTest, UnreadableBaseGivesA512Canvas) {
    std::string path = testHome() + "/not-a-photo.jpg";
    writeFileMakingFolders(path, "no picture here");
    open(path);
    EXPECT_EQ(canvas->canvasSize(), (platform::Size{512, 512}));
    EXPECT_EQ(canvas->imageView()->image(), nullptr);
    open("");
    EXPECT_EQ(canvas->canvasSize(), (platform::Size{512, 512}));
}

TEST_F(CanvasTest, PinchBeyondTheMaximumSpringsBackInAFifthOfASecond) {
    open(writeCanvasPhoto("pinch.jpg", 1600, 1200));
    const double z0 = canvas->canvasZoomScale();
    const Point centre{195, 422};
    // The fingers land 100 points apart around `centre`, the distance that later moves are scaled
    // from.
    auto fingers = driver->touchesDown({Point{195, 372}, Point{195, 472}});
    // Out to 3.1 (beyond twice the maximum) in steps: never applied.
    double largest = 0;
    // The maximum is 1.5, so zooms up to 3.0 may show during the pinch. 2.8 is still applied; 3.1
    // is dropped as a whole instead of being cut to 3.0, so the canvas stays at 2.8.
    for (double z : {0.8, 1.2, 1.6, 2.2, 2.8, 3.1}) {
        driver->advance(0.02);
        driver->touchesMove(pinchAt(fingers, centre, 100 * z / z0));
        largest = std::max(largest, canvas->canvasZoomScale());
        EXPECT_EQ(canvas->touchState(), MUTouchStatePinchCanvas);
    }
    EXPECT_NEAR(largest, 2.8, 1e-9);
    EXPECT_NEAR(canvas->canvasZoomScale(), 2.8, 1e-9);
    // Back to 2.0 (within twice the maximum): applied, then released.
    driver->advance(0.02);
    // The dropped step hasn't ended the gesture: zoom is still measured from the starting
    // distance, so coming back into range works at once.
    driver->touchesMove(pinchAt(fingers, centre, 100 * 2.0 / z0));
    EXPECT_NEAR(canvas->canvasZoomScale(), 2.0, 1e-9);
    driver->touchesUp(fingers);
    // The canvas's own zoom jumps to the limit on release. Only the drawn zoom travels from 2.0 to
    // 1.5, and the touch state stays on the pinch until it arrives.
    EXPECT_DOUBLE_EQ(canvas->canvasZoomScale(), 1.5);
    EXPECT_EQ(canvas->touchState(), MUTouchStatePinchCanvas) << "settling";
    driver->advance(0.1);
    double midway = shownZoom(*canvas);
    EXPECT_GT(midway, 1.5);
    EXPECT_LT(midway, 2.0);
    EXPECT_EQ(canvas->touchState(), MUTouchStatePinchCanvas);
    // Together with the 0.1 s above this makes 0.22 s, just past the 0.2 s animation.
    driver->advance(0.12);
    EXPECT_DOUBLE_EQ(shownZoom(*canvas), 1.5);
    EXPECT_EQ(canvas->touchState(), MUTouchStateNone);
    keepPicture("markup-canvas-zoomed.png");
}

TEST_F(CanvasTest, PinchEndingInsideTheLimitsSettlesAtOnce) {
    open(writeCanvasPhoto("pinch.jpg", 1600, 1200));
    const double z0 = canvas->canvasZoomScale();
    // Around the canvas centre, so the zoomed photo covers the viewport.
    const Point centre{195, 430};
    auto fingers = driver->touchesDown({Point{195, 380}, Point{195, 480}});
    for (double z : {0.7, 1.0, 1.2}) {
        driver->advance(0.02);
        driver->touchesMove(pinchAt(fingers, centre, 100 * z / z0));
    }
    driver->touchesUp(fingers);
    // 1.2 lies between 0.3697 and 1.5, so the release starts no animation and the touch state is
    // cleared without any time passing.
    EXPECT_NEAR(canvas->canvasZoomScale(), 1.2, 1e-9);
    EXPECT_EQ(canvas->touchState(), MUTouchStateNone);
    EXPECT_FALSE(canvas->imageView()->hasRunningAnimations());
    EXPECT_NEAR(canvas->canvasCenter().x, 195, 1e-9);
    EXPECT_NEAR(canvas->canvasCenter().y, 430, 1e-9);
}

TEST_F(CanvasTest, NoPanWhileAPinchSettles) {
    open(writeCanvasPhoto("settle.jpg", 1600, 1200));
    const double z0 = canvas->canvasZoomScale();
    const Point centre{195, 430};
    auto fingers = driver->touchesDown({Point{195, 380}, Point{195, 480}});
    // Ending at 1.8, above the maximum of 1.5, is what makes the release start a settling
    // animation.
    for (double z : {1.0, 1.8}) {
        driver->advance(0.02);
        driver->touchesMove(pinchAt(fingers, centre, 100 * z / z0));
    }
    driver->touchesUp(fingers);
    ASSERT_EQ(canvas->touchState(), MUTouchStatePinchCanvas);
    // Read after the release, when the centre already has its final value; any later change would
    // come from the dragging finger.
    Point before = canvas->canvasCenter();
    // A finger dragging during the settle moves nothing.
    uint64_t finger = driver->touchDown(Point{100, 300});
    // Five steps of 0.02 s keep the drag inside the 0.2 s settle. The finger covers 60 points, far
    // beyond the 10 that normally begin a pan, so it is the settling that holds the canvas still.
    for (int i = 1; i <= 5; ++i) {
        driver->advance(0.02);
        driver->touchMove(finger, Point{100 + 12.0 * i, 300});
    }
    EXPECT_EQ(canvas->canvasCenter(), before);
    driver->touchUp(finger);
    driver->advance(0.3);
    EXPECT_EQ(canvas->touchState(), MUTouchStateNone);
    EXPECT_DOUBLE_EQ(canvas->canvasZoomScale(), 1.5);
}

TEST_F(CanvasTest, TurningTheScreenKeepsTheZoomInItsNewLimits) {
    open(writeCanvasPhoto("turn.jpg", 1600, 1200));
    auto fingers = driver->touchesDown({Point{195, 380}, Point{195, 480}});
    const double z0 = canvas->canvasZoomScale();
    // 1.4 is inside the limits of both orientations, so the turn has no reason to change it.
    for (double z : {1.0, 1.4}) {
        driver->advance(0.02);
        driver->touchesMove(pinchAt(fingers, Point{195, 430}, 100 * z / z0));
    }
    driver->touchesUp(fingers);
    driver->advance(0.3);
    ASSERT_NEAR(canvas->canvasZoomScale(), 1.4, 1e-9);
    // Landscape: fit = 390 / 633, so the limits are 0.4929 and 1.5.
    canvas->setFrame(Rect{0, 0, 844, 390});
    EXPECT_NEAR(canvas->canvasMinZoomScale(), 0.8 * 390 / 633, 1e-9);
    EXPECT_DOUBLE_EQ(canvas->canvasMaxZoomScale(), 1.5);
    EXPECT_NEAR(canvas->canvasZoomScale(), 1.4, 1e-9);
    // The zoomed photo (1181.6 x 886.2) covers the new viewport (x 60 ... 784,
    // y 86 ... 320) without a gap.
    Rect shown = canvas->canvasView()->frame();
    // Only coverage is checked, not an exact position: no side of the photo may lie inside the
    // viewport.
    EXPECT_LE(shown.x, 60);
    EXPECT_GE(shown.maxX(), 784);
    EXPECT_LE(shown.y, 86);
    EXPECT_GE(shown.maxY(), 320);
}

TEST_F(CanvasTest, DraggedCanvasReturnsIntoTheViewport) {
    open(writeCanvasPhoto("pan.jpg", 1600, 1200));
    // Fitted, the photo is narrower than the viewport is high: a drag down
    // moves it, the release centres it again over 0.2 s.
    driver->drag(Point{200, 400}, Point{200, 500}, 10, 0.2);
    // Unlike a settling pinch, a returning pan gives up the touch state at release, although the
    // picture is still moving.
    EXPECT_EQ(canvas->touchState(), MUTouchStateNone);
    EXPECT_EQ(canvas->canvasCenter(), (Point{195, 430}));
    EXPECT_TRUE(canvas->imageView()->hasRunningAnimations());
    // The drawn centre is still below 430 on its way up, while canvasCenter() has already arrived
    // there.
    EXPECT_GT(canvas->imageView()->presentationCenter().y, 430);
    driver->advance(0.25);
    EXPECT_EQ(canvas->imageView()->presentationCenter(), (Point{195, 430}));
}

// ---- Selection and hit tests

TEST_F(CanvasTest, TapSelectsTheFrontOfTwoOverlappingBoxes) {
    open(writeCanvasPhoto("tap.jpg", 1600, 1200));
    auto back = canvasAnnotation<MUBox>(200, 200, 240, 160, canvasStyle(kRed, kRed));
    auto front = canvasAnnotation<MUBox>(320, 260, 240, 160, canvasStyle(kBlue, kBlue));
    // With no z-order set by the test, the later annotation in the list lies in front.
    canvas->addAnnotations({back, front});
    // A thin line from (760, 60) to (560, 280): only its stroke is hit, not
    // the rest of its bounding box.
    auto line =
        canvasAnnotation<MUPolyline>(560, 60, 200, 220, canvasStyle(kYellow, std::nullopt, 3));
    canvas->addAnnotation(line);
    driver->settle();

    // `back` covers x 200 ... 440 and y 200 ... 360, `front` x 320 ... 560 and y 260 ... 420, so
    // this point is inside both.
    tapCanvas(380, 300); // where both overlap
    EXPECT_EQ(canvas->selectedAnnotation(), front.get());
    tapCanvas(270, 340); // only the back one, away from all corners
    EXPECT_EQ(canvas->selectedAnnotation(), back.get());
    recorder.calls.clear();
    // The exact list shows that a tap on the selected annotation sends neither a new "select" nor
    // a "deselect".
    tapCanvas(270, 340); // again: told, stays selected
    EXPECT_EQ(canvas->selectedAnnotation(), back.get());
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"tapSelected"});
    tapCanvas(600, 100); // inside the line's box, 90 points off the line
    EXPECT_EQ(canvas->selectedAnnotation(), nullptr);
    // (660, 170) is the middle of the line from (760, 60) to (560, 280), well away from the
    // handles at its ends.
    tapCanvas(660, 170); // on it
    EXPECT_EQ(canvas->selectedAnnotation(), line.get());
    tapCanvas(100, 560); // empty canvas
    EXPECT_EQ(canvas->selectedAnnotation(), nullptr);
    EXPECT_EQ(recorder.calls.back(), "deselect");
}

TEST_F(CanvasTest, LongPressOnTheSelectedAnnotationIsTold) {
    open(writeCanvasPhoto("press.jpg", 1600, 1200));
    auto box = canvasAnnotation<MUBox>(200, 200, 240, 160, canvasStyle(kRed, kBlue));
    auto other = canvasAnnotation<MUBox>(500, 200, 240, 160, canvasStyle(kRed, kBlue));
    canvas->addAnnotations({box, other});
    canvas->selectAnnotation(box.get());
    driver->settle();
    // Both points are box centres: the first in the selected box, the second in the other one. The
    // last value is the exact number of messages expected, so a press told twice would fail as
    // well.
    for (auto [x, y, told] : {std::tuple{320.0, 280.0, 1u}, {620.0, 280.0, 0u}}) {
        recorder.calls.clear();
        uint64_t finger = driver->touchDown(toWindow(x, y));
        // Held for 0.6 s without moving, so that the touch counts as a long press and not as a tap
        // or a pan.
        driver->advance(0.6);
        driver->touchUp(finger);
        driver->advance(0.1);
        EXPECT_EQ(recorder.count("longPress"), told) << x;
        EXPECT_EQ(canvas->selectedAnnotation(), box.get()) << "a long press selects nothing";
    }
}

TEST_F(CanvasTest, ChosenEndPointExtendsAPolylineAndInnerPointDeselects) {
    open(writeCanvasPhoto("line.jpg", 1600, 1200));
    // From (500, 200) to (300, 400).
    auto line = canvasAnnotation<MUPolyline>(300, 200, 200, 200, canvasStyle(kRed, std::nullopt));
    canvas->addAnnotationSelected(line, true);
    driver->settle();
    ASSERT_EQ(canvas->selectedAnnotation(), line.get());

    tapCanvas(500, 200); // the first point
    ASSERT_NE(canvas->selectedEditingUnit(), nullptr);
    EXPECT_EQ(canvas->selectedEditingUnit(), pointUnit(*line, 0).get());
    EXPECT_TRUE(canvas->canDeleteSelectedPoint() == false) << "a two-point line keeps both";

    recorder.calls.clear();
    // With the first point chosen, the new one goes in front of it: (700, 100), (500, 200), (300,
    // 400). The old end point thereby becomes an inner one, which the steps below depend on.
    tapCanvas(700, 100); // empty canvas: a new first point there, chosen
    ASSERT_EQ(polyOf(*line)->count(), 3u);
    EXPECT_NEAR(polyOf(*line)->pointAtIndex(0).x, 700, 1e-6);
    EXPECT_NEAR(polyOf(*line)->pointAtIndex(0).y, 100, 1e-6);
    ASSERT_NE(canvas->selectedEditingUnit(), nullptr);
    // Looked up again, because number 0 now belongs to the inserted point.
    EXPECT_EQ(canvas->selectedEditingUnit(), pointUnit(*line, 0).get());
    EXPECT_EQ(canvas->selectedAnnotation(), line.get());
    // Adding the point and choosing it are told as one change of the selected point.
    EXPECT_EQ(recorder.count("point"), 1u);

    tapCanvas(700, 100); // the chosen point again: unchosen
    EXPECT_EQ(canvas->selectedEditingUnit(), nullptr);
    EXPECT_EQ(canvas->selectedAnnotation(), line.get());

    tapCanvas(500, 200); // now an inner point
    ASSERT_NE(canvas->selectedEditingUnit(), nullptr);
    // With three points, removing one still leaves a line.
    EXPECT_TRUE(canvas->canDeleteSelectedPoint());
    // An inner point has no open end to grow from, so the same tap on empty canvas adds nothing
    // and drops both the point and the annotation.
    tapCanvas(100, 560);
    EXPECT_EQ(polyOf(*line)->count(), 3u);
    EXPECT_EQ(canvas->selectedAnnotation(), nullptr);
    EXPECT_EQ(canvas->selectedEditingUnit(), nullptr);
}

TEST_F(CanvasTest, ChosenPolygonPointDoesNotExtendIt) {
    open(writeCanvasPhoto("polygon.jpg", 1600, 1200));
    // In this rectangle the polygon starts with four points, the first in the middle of the top
    // edge at (400, 200).
    auto polygon = canvasAnnotation<MUPolygon>(300, 200, 200, 200, canvasStyle(kRed, kBlue));
    canvas->addAnnotationSelected(polygon, true);
    driver->settle();
    tapCanvas(400, 200); // its first point
    ASSERT_NE(canvas->selectedEditingUnit(), nullptr);
    tapCanvas(700, 560);
    // A closed outline has no end to extend, so the tap outside is an ordinary deselecting tap and
    // the count stays at four.
    EXPECT_EQ(polyOf(*polygon)->count(), 4u);
    EXPECT_EQ(canvas->selectedAnnotation(), nullptr);
}

TEST_F(CanvasTest, DeletingTheChosenPointOfALine) {
    open(writeCanvasPhoto("delete.jpg", 1600, 1200));
    auto line = canvasAnnotation<MUPolyline>(300, 200, 200, 200, canvasStyle(kRed, std::nullopt));
    canvas->addAnnotationSelected(line, true);
    auto* poly = polyOf(*line);
    // Index 2 is one past the last point, so this appends: (500, 200), (300, 400), (400, 500).
    // Point 1 becomes an inner point.
    poly->insertPointAt(KSGPoint{400, 500}, 2);
    // The point went straight into the geometry, behind the canvas's back. The editing units have
    // to be dropped and built again before one can be looked up for the new set of points.
    line->clearEditing();
    line->prepareForEditing();
    canvas->setSelectedEditingUnit(pointUnit(*line, 1));
    ASSERT_TRUE(canvas->canDeleteSelectedPoint());
    recorder.calls.clear();
    canvas->deleteSelectedPoint();
    EXPECT_EQ(poly->count(), 2u);
    EXPECT_EQ(canvas->selectedEditingUnit(), nullptr);
    // The point is unchosen before the edit is told, so a delegate handling "edit" no longer finds
    // the deleted point selected.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"point", "edit"}));
}

// ---- Dragging

TEST_F(CanvasTest, DraggedBoxStaysOnTheCanvas) {
    open(writeCanvasPhoto("drag.jpg", 1600, 1200));
    auto box = canvasAnnotation<MUBox>(500, 250, 250, 200, canvasStyle(kRed, kBlue));
    canvas->addAnnotationSelected(box, true);
    driver->settle();
    recorder.calls.clear();
    // 300 canvas points to the right: only 94 are left.
    panCanvas(625, 350, 925, 380);
    KSGRect b = box->geometryBounds();
    // The box ends at x = 844 - 250 = 594 with its size unchanged. Its full 30 points downwards
    // are kept, so the limit on one axis doesn't hold back the other.
    EXPECT_NEAR(b.origin.x + b.size.width, 844, 1e-6);
    EXPECT_NEAR(b.size.width, 250, 1e-6);
    EXPECT_NEAR(b.origin.y, 280, 1e-6);
    EXPECT_GT(recorder.count("edit"), 0u);
    EXPECT_EQ(canvas->touchState(), MUTouchStateNone);
    EXPECT_EQ(canvas->canvasCenter(), (Point{195, 430})) << "the canvas itself stays";
}

TEST_F(CanvasTest, DraggedCornerResizesTheBoxAndMoveModeMovesItInstead) {
    open(writeCanvasPhoto("corner.jpg", 1600, 1200));
    auto box = canvasAnnotation<MUBox>(200, 200, 200, 100, canvasStyle(kRed, kBlue));
    canvas->addAnnotationSelected(box, true);
    driver->settle();
    // The bottom-right corner handle, dragged by (100, 60).
    panCanvas(400, 300, 500, 360);
    KSGRect b = box->geometryBounds();
    // The opposite corner at (200, 200) stays fixed, so the box grows from 200 x 100 to 300 x 160.
    EXPECT_NEAR(b.origin.x, 200, 1e-6);
    EXPECT_NEAR(b.size.width, 300, 1e-6);
    EXPECT_NEAR(b.size.height, 160, 1e-6);

    // In move mode a drag on the corner moves the whole box.
    canvas->setMoveModeOn(true);
    EXPECT_TRUE(canvas->isMoveModeOn());
    // Takes hold of the corner where the resize left it, (500, 360). The drag of (-50, -20) shifts
    // the origin from (200, 200) to (150, 180).
    panCanvas(500, 360, 450, 340);
    b = box->geometryBounds();
    EXPECT_NEAR(b.origin.x, 150, 1e-6);
    EXPECT_NEAR(b.origin.y, 180, 1e-6);
    EXPECT_NEAR(b.size.width, 300, 1e-6);
    keepPicture("markup-canvas-move-mode.png");
    canvas->setMoveModeOn(false);
}

// ---- The list

TEST_F(CanvasTest, BroughtToFrontSurvivesAReload) {
    open(writeCanvasPhoto("order.jpg", 1600, 1200));
    std::vector<std::shared_ptr<MUAnnotation>> boxes;
    for (int i = 0; i < 3; ++i) {
        auto box = canvasAnnotation<MUBox>(100 + 80 * i, 100 + 60 * i, 200, 150,
                                           canvasStyle(kRed, Color{0.3 * i, 0.5, 0.9, 1}));
        // Numbers 1, 2 and 3 follow the boxes' x positions 100, 180 and 260.
        box->setZOrder(i + 1);
        boxes.push_back(box);
    }
    // Added out of order: the z-order sorts them.
    canvas->addAnnotations({boxes[2], boxes[0], boxes[1]});
    EXPECT_EQ(canvas->allAnnotations(),
              (MUContainerView::AnnotationList{boxes[0], boxes[1], boxes[2]}));

    canvas->bringAnnotationToFront(boxes[0].get());
    EXPECT_EQ(boxes[0]->zOrder(), 3);
    canvas->sendAnnotationToBack(boxes[2].get());
    // The box now at the back holds 2, not 1, so its number alone doesn't mark the rearmost place.
    // The comparisons below use the list's order instead.
    EXPECT_EQ(boxes[2]->zOrder(), 2);
    // Decoding makes new objects, so pointers can't be compared across the reload. The x origins
    // differ from box to box and serve as their identity.
    auto order = [](const MUContainerView::AnnotationList& list) {
        std::vector<double> xs;
        for (const auto& a : list)
            xs.push_back(a->geometryBounds().origin.x);
        return xs;
    };
    std::vector<double> before = order(canvas->allAnnotations());
    EXPECT_EQ(before, (std::vector<double>{260, 180, 100}));

    // Encoded before the reset below, which empties the list that allAnnotations() refers to.
    auto data = TRMarkUpViewController::encodedDataOfAnnotations(&canvas->allAnnotations());
    auto decoded = TRMarkUpViewController::annotationsFromEncodedData(data);
    ASSERT_TRUE(decoded);
    canvas->resetWithBaseImageFilePath(testHome() + "/order.jpg");
    EXPECT_FALSE(canvas->hasMarkup());
    canvas->addAnnotations(*decoded);
    EXPECT_EQ(order(canvas->allAnnotations()), before);
}

TEST_F(CanvasTest, AddingAndRemovingTellTheDelegateAndTheAnnotations) {
    open(writeCanvasPhoto("list.jpg", 1600, 1200));
    auto box = canvasAnnotation<MUBox>(100, 100, 100, 100, canvasStyle(kRed, kBlue));
    auto text = canvasAnnotation<MUText>(300, 300, 100, 60, MUAnnotationStyle::style());
    auto plain = std::make_shared<MUShape>(); // no geometry, but a shape: drawn as nothing
    EXPECT_TRUE(canvas->addAnnotationSelected(box, true));
    EXPECT_TRUE(canvas->addAnnotation(text));
    // Adding the same object twice is refused and leaves the count at two.
    EXPECT_FALSE(canvas->addAnnotation(text)) << "already there";
    EXPECT_EQ(box->container(), canvas.get());
    EXPECT_TRUE(box->isSelected());
    EXPECT_EQ(canvas->countOfMarkups(), 2u);

    recorder.calls.clear();
    EXPECT_TRUE(canvas->removeAnnotation(box.get()));
    // The deselection comes first, so the delegate never has a removed annotation still selected.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"deselect", "remove"}));
    EXPECT_EQ(box->container(), nullptr);
    // Removing something that isn't in the list reports false instead of failing.
    EXPECT_FALSE(canvas->removeAnnotation(box.get()));
    canvas->addAnnotation(box);
    recorder.calls.clear();
    canvas->removeAllAnnotations();
    // Clearing the list tells the delegate about each annotation separately: the text and the box
    // that was added again.
    EXPECT_EQ(recorder.count("remove"), 2u);
    EXPECT_FALSE(canvas->hasMarkup());
    EXPECT_EQ(text->container(), nullptr);
    (void)plain;
}

TEST_F(CanvasTest, AnnotationDrawnInAnotherViewLandsInCanvasPoints) {
    open(writeCanvasPhoto("overlay.jpg", 1600, 1200));
    // The hand-drawing overlay covers the container.
    auto overlay = platform::View::make<platform::View>(Rect{0, 0, 390, 844});
    window->addSubview(overlay);
    Point a = toWindow(100, 100), b = toWindow(300, 250);
    auto box = canvasAnnotation<MUBox>(a.x, a.y, b.x - a.x, b.y - a.y, canvasStyle(kRed, kBlue));
    // Converts the geometry from the overlay's points into canvas points: about 92.4 screen points
    // of width at zoom 0.462 become 200 again.
    canvas->addAnnotationGemetryViewSelected(box, overlay.get(), true);
    KSGRect r = box->geometryBounds();
    EXPECT_NEAR(r.origin.x, 100, 1e-6);
    EXPECT_NEAR(r.origin.y, 100, 1e-6);
    EXPECT_NEAR(r.size.width, 200, 1e-6);
    EXPECT_NEAR(r.size.height, 150, 1e-6);
    EXPECT_EQ(canvas->selectedAnnotation(), box.get());
    overlay->removeFromSuperview();
}

TEST_F(CanvasTest, VisibleRectInCanvasPoints) {
    open(writeCanvasPhoto("visible.jpg", 1600, 1200));
    // The viewport is the window less the insets: 390 - 60 - 60 = 270 wide and 844 - 86 - 70 = 688
    // high. Unclipped, its height is about 1489 canvas points, far more than the photo has.
    Rect visible = canvas->convertRectToCanvasClipToBounds(canvas->visibleBounds(), false);
    double z = canvas->canvasZoomScale();
    EXPECT_NEAR(visible.width, 270 / z, 1e-6);
    EXPECT_NEAR(visible.height, 688 / z, 1e-6);
    Rect clipped = canvas->convertRectToCanvasClipToBounds(canvas->visibleBounds(), true);
    EXPECT_NEAR(clipped.y, 0, 1e-6);
    EXPECT_NEAR(clipped.height, 633, 1e-6);
    // Clipping cuts the height to 633 but leaves the width, since 270 / z is about 584 and fits
    // into 844. Centred, the rectangle begins near x = 129.8.
    EXPECT_NEAR(clipped.x, (844 - 270 / z) / 2, 1e-6);
}

// ---- Pictures

TEST_F(CanvasTest, EditingDecorationsAreDrawn) {
    open(writeCanvasPhoto("decorations.jpg", 1600, 1200));
    auto line =
        canvasAnnotation<MUPolyline>(120, 380, 260, 180, canvasStyle(kYellow, std::nullopt, 8));
    auto box = canvasAnnotation<MUBox>(420, 120, 260, 180, canvasStyle(kRed, std::nullopt, 8));
    canvas->addAnnotations({box});
    canvas->addAnnotationSelected(line, true);
    // Done after the line was selected, because the lookup needs its editing units.
    canvas->setSelectedEditingUnit(pointUnit(*line, 0));
    driver->settle();
    keepPicture("markup-canvas-selected-line.png");
    auto shot = driver->render();
    // The chosen end point's handle (orange) sits on (380, 380).
    Point p = toWindow(380, 380);
    // The window is rendered at scale 2, so points are doubled to find the pixel.
    auto px = platform::pixelAt(*shot, uint32_t(p.x * 2), uint32_t(p.y * 2));
    EXPECT_GT(px.r, 200);
    EXPECT_LT(px.b, 60);
    // The other end's plain handle has a white centre.
    Point q = toWindow(120, 560);
    // Blue is what tells the handle from the line beneath it, whose yellow has a blue part of only
    // 0.1.
    auto qx = platform::pixelAt(*shot, uint32_t(q.x * 2), uint32_t(q.y * 2));
    EXPECT_GT(qx.r, 230);
    EXPECT_GT(qx.g, 230);
    EXPECT_GT(qx.b, 230);
}
