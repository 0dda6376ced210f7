/*
 * Drives a real map view by simulated touches: it puts a line and a placemark on the map, turns
 * the map with two fingers and taps the placemark. Touches are given in window points, so
 * positions are converted from view to window coordinates first. The placemark's position is
 * looked up only after the turn, because turning moves it on screen.
 */
#include "app/screens/TRScreenGalleryGestures.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <cmath>
#include <memory>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"

using namespace platform;

namespace {

constexpr double kGesturesGalleryPi = 3.14159265358979323846;

// Two fingers either side of the middle (window points), turned clockwise
// by the degrees in small steps, then lifted.
void gesturesGalleryTurn(TestDriver& driver, Point middle, double degrees) {
    // Gives a finger's place on a circle of 70 points around the middle. At 0 degrees, side -1 is
    // 70 points to the left and side 1 is 70 to the right, so the fingers stay opposite each
    // other. As y grows downwards, larger angles turn clockwise.
    auto at = [&](double deg, double side) {
        const double a = deg * kGesturesGalleryPi / 180;
        return Point{middle.x + side * 70 * std::cos(a), middle.y + side * 70 * std::sin(a)};
    };
    auto fingers = driver.touchesDown({at(0, -1), at(0, 1)});
    driver.advance(1.0 / 60);
    const int steps = 20;
    // Each step is a twentieth of the turn and one frame at 60 per second: 35 degrees makes 1.75
    // per step, ending exactly on 35.
    for (int i = 1; i <= steps; ++i) {
        const double d = degrees * i / steps;
        driver.touchesMove({{fingers[0], at(d, -1)}, {fingers[1], at(d, 1)}});
        driver.advance(1.0 / 60);
    }
    driver.touchesUp(fingers);
    driver.advance(0.5);
}

} // namespace

namespace TRScreenGalleryGestures {

void turnedAndTapped(View& root, TestDriver& driver) {
    const Rect b = root.bounds();
    const TRLocationCoordinate centre = TRLocationCoordinateMake(46.95, 7.45);
    const auto& manager = TRScreenGallerySetup::mapFillingRoot(root, centre, 6000);

    // A stored line from south-west to north-east through the centre, and a
    // placemark on it.
    std::vector<TRLocationCoordinate> points{TRLocationCoordinateMake(46.942, 7.438),
                                             TRLocationCoordinateMake(46.958, 7.462)};
    auto line = std::make_shared<TRUserPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    line->setItemID(20001);
    line->setTitle(std::string("Aare path"));
    manager->addItemToMapViewSelectedAnimated(line, false, false);
    // The line's ends average to 46.95 and 7.45, which is this centre, so the tap hits line and
    // placemark at one spot.
    auto placemark = std::make_shared<TRUserPlacemark>(centre, TRCoordinateTypeReal, 30);
    placemark->setItemID(20002);
    placemark->setTitle(std::string("Bridge"));
    manager->addItemToMapViewSelectedAnimated(placemark, false, false);
    RunLoop::drainMain();
    driver.settle();

    // Converting to a null view gives window coordinates, which the touches need.
    const Point middle =
        root.convertPointToView(Point{b.x + b.width / 2, b.y + b.height / 2}, nullptr);
    gesturesGalleryTurn(driver, middle, 35);

    // A tap where the placemark's view stands now.
    auto view = manager->platformMapView()->viewForAnnotation(placemark);
    // Without a view for the placemark there is nothing to aim at, so the tap is left out.
    if (!view)
        return;
    const Rect f = view->convertRectToView(view->bounds(), nullptr);
    driver.tap(Point{f.x + f.width / 2, f.y + f.height / 2});
    driver.advance(1);
}

} // namespace TRScreenGalleryGestures
