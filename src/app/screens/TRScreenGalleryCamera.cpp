/*
 * Stages a turned and tilted map with a line between two placemarks and the snap marker showing.
 * The items are added first, then the camera is turned, and the snap test comes last, because it
 * needs the screen point of the northern placemark as the turned map shows it.
 */
#include "app/screens/TRScreenGalleryCamera.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Dispatch.h"

using namespace platform;

namespace {

constexpr double kCameraGalleryPi = 3.14159265358979323846;

// The id is set before the placemark goes to the map. The object is returned because the map's
// annotation view is later looked up by it.
std::shared_ptr<TRUserPlacemark> cameraGalleryPlacemark(TRiOSMapViewManager& manager,
                                                        TRLocationCoordinate at, uint64_t id) {
    auto placemark = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal, 30);
    placemark->setItemID(id);
    manager.addItemToMapViewSelectedAnimated(placemark, false, false);
    return placemark;
}

} // namespace

namespace TRScreenGalleryCamera {

void turnedMapWithSnap(View& root, TestDriver& driver) {
    const TRLocationCoordinate centre = TRLocationCoordinateMake(47.37, 8.54);
    const auto& manager = TRScreenGallerySetup::mapFillingRoot(root, centre, 6000);
    auto container = manager->platformContainerView();

    const TRLocationCoordinate south = TRLocationCoordinateMake(47.3665, 8.54);
    const TRLocationCoordinate north = TRLocationCoordinateMake(47.3735, 8.54);
    std::vector<TRLocationCoordinate> points{south, north};
    // The count of 2 passed with the raw pointer must match the size of the points vector.
    auto line = std::make_shared<TRMapPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    line->setItemID(10);
    manager->addItemToMapViewSelectedAnimated(line, false, false);
    auto southern = cameraGalleryPlacemark(*manager, south, 11);
    auto northern = cameraGalleryPlacemark(*manager, north, 12);
    RunLoop::drainMain();

    // Turned 60 degrees counter-clockwise and tilted: north lies up and to
    // the right, where the compass points.
    manager->setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(
        centre, kCameraGalleryPi / 3, 25, -1, 0, false);
    driver.settle();

    // A snap test a few points from the northern placemark puts the marker
    // on its place.
    manager->setSnapWhenEditingEnable(true);
    // The southern placemark's view plays the one being moved, so the northern one is there to be
    // snapped to. The cast gives null when the map has no such view, and the snap test is then
    // skipped.
    auto southView = std::dynamic_pointer_cast<TRiOSAnnotationView>(
        manager->platformMapView()->viewForAnnotation(southern));
    // Converted after the camera has settled; a point taken before the turn would lie elsewhere on
    // the screen.
    const Point place = manager->platformMapView()->convertCoordinateToPointToView(
        north, container.get());
    // For a place at (200, 150) the tested point is (207, 144), about 9.2 points away, so the
    // marker landing on the placemark shows a real snap and not an exact hit.
    if (southView)
        manager->annotationViewSnapForPointInMapContainerView(*southView,
                                                              {place.x + 7, place.y - 6});
    driver.advance(0.3);
}

} // namespace TRScreenGalleryCamera
