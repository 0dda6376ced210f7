/*
 * Builds one scene on a map and leaves it in one of two states for a picture. A shared builder
 * adds two placemarks, opens the rotate editor on the first, starts a drag with its snap marker
 * and returns the editor. The idle state stops there; the other presses the editor's handle and
 * turns it. Items and camera are settled before the editor and the drag go on top.
 */
#include "app/screens/TRScreenGalleryMap.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <cmath>
#include <memory>

#include "map/platform/TRMapContainerView.h"
#include "map/platform/TROnMapRotateEditor.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"

using namespace platform;

namespace {

constexpr double kMapGalleryPi = 3.14159265358979323846;

std::shared_ptr<TROnMapRotateEditor> mapGalleryScene(View& root, TestDriver& driver) {
    const TRLocationCoordinate centre = TRLocationCoordinateMake(47.37, 8.54);
    const auto& manager = TRScreenGallerySetup::mapFillingRoot(root, centre, 6000);
    auto container = manager->platformContainerView();
    manager->showCenterIndicatorOnMap();

    auto placemark = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(47.372, 8.538),
                                                       TRCoordinateTypeReal, 30);
    placemark->setItemID(1);
    placemark->setIconRotate(float(kMapGalleryPi / 3));
    manager->addItemToMapViewSelectedAnimated(placemark, false, false);
    // A placemark beyond the right edge, pointed at from there.
    auto far = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(47.36, 8.62),
                                                 TRCoordinateTypeReal, 30);
    far->setItemID(2);
    far->setIndicatorIndex(1);
    manager->addItemSelectedAnimated(far, false, false);
    RunLoop::drainMain();
    // Set after both placemarks are in, so the view ends at this centre and 6000 whatever adding
    // them did to it.
    manager->platformMapView()->setCamera({centre, 6000, 0});
    driver.settle();

    auto editor =
        TROnMapEditView::initWithTargetItemDelegate<TROnMapRotateEditor>(placemark, nullptr);
    container->showOnMapEditor(editor);

    // A placemark lifted by the finger, its target pulsing under it, and
    // the snap marker where it would land.
    if (auto pin = TRBundleImageNamed("marker_pin_red"))
        container->startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
            {100, 620}, pin, {0.5, 1}, 1, 0, {100, 680});
    container->moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint({110, 690}, 16, true);
    container->showSnapPointAt(container->targetPointForDragItemMoveTouchTo({110, 690}));
    driver.advance(0.4);
    return editor;
}

} // namespace

namespace TRScreenGalleryMap {

void containerWithEditor(View& root, TestDriver& driver) {
    mapGalleryScene(root, driver);
}

void rotateEditorDragging(View& root, TestDriver& driver) {
    auto editor = mapGalleryScene(root, driver);
    // The finger holds the handle and has turned it a little further.
    const Point handle = editor->rotateControl()->superview()->convertPointToView(
        editor->rotateControl()->center(), nullptr);
    const Point middle = editor->superview()->convertPointToView(editor->center(), nullptr);
    // No touch up follows, so the handle is still held when the picture is taken.
    const uint64_t finger = driver.touchDown(handle);
    // The target lies 45 degrees past the present angle, on a circle of 64 points about the
    // editor's centre. From 60 degrees it comes to 105, about 17 points left of the centre and 62
    // below it, as y grows downwards.
    const double turned = editor->rotateAngle() + kMapGalleryPi / 4;
    driver.touchMove(finger, {middle.x + 64 * std::cos(turned), middle.y + 64 * std::sin(turned)});
    driver.advance(0.1);
}

} // namespace TRScreenGalleryMap
