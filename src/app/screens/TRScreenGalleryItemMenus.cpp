/*
 * Opens the edit or more menu of a sample map item on the real main screen. The public functions
 * differ only in the operation and in a callback that creates the item, while one shared routine
 * prepares a temporary home, shows the screen, opens the item's overlay and triggers the
 * operation. The order matters, since the overlay needs an item already on the map, and the menu
 * is opened from that overlay. If the home, the main screen or the item cannot be had, the routine
 * returns early and no menu opens.
 */
#include "app/screens/TRScreenGalleryItemMenus.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "app/screens/TRScreenGalleryMainScreen.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"

using namespace platform;

namespace {

constexpr const char* kItemMenusHomePrefix = "tervio-screens-item-menus-";
// Both the centre of the map region and the origin of the items' offsets, so moving it moves the
// whole scene.
const TRLocationCoordinate kItemMenusPlace{46.95, 7.44};
constexpr int8_t kItemMenusEditingMode = 1;

// Offsets are in degrees, so (-0.004, 0) gives 46.946, 7.44. The region spans 0.03 degrees, so an
// offset beyond 0.015 either way falls outside it.
TRLocationCoordinate itemMenusAt(double north, double east) {
    return {kItemMenusPlace.latitude + north, kItemMenusPlace.longitude + east};
}

// The main screen on a phone with a notch, loaded to its first look with
// the map editing; `choose` then picks the item whose menu is opened (nil:
// no picture). The overlay of the item opens where the item is, then its
// menu button is pressed; the menu has half a second to come in.
void itemMenusPicture(
    View& root, TestDriver& driver, int64_t operation,
    const std::function<std::shared_ptr<TRMapItem>(TRMainViewController&)>& choose) {
    // Made before the settings or the store are touched, and as the first local it is also
    // destroyed last.
    TRScreenGalleryTemporaryHome home(kItemMenusHomePrefix);
    if (!home.ready())
        return;
    // Stored before the main screen is created, so the region is in place when the screen starts
    // up.
    TRSettingsDAO::sharedDAO().setMapRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(kItemMenusPlace, 0.03, 0.03));
    auto main = TRScreenGalleryMainScreen::shownAtFirstLook(root, driver);
    if (!main)
        return;
    auto map = main->mapViewManager();
    map->setMapMode(kItemMenusEditingMode);
    driver.advance(0.5);
    // The callback runs once the map is in editing mode, and may itself add items, begin an edit
    // or advance the driver.
    auto item = choose(*main);
    if (!item)
        return;
    // Icons and shapes are drawn on the global queue.
    driver.advance(0.5);
    // The condition never becomes true, so the main loop runs for the full limit of 1 and results
    // of the background drawing have time to arrive.
    RunLoop::runMainUntil([] { return false; }, 1);
    driver.advance(0.5);
    const Point at =
        map->convertCoordinateToPointToView(item->coordinate(), main->contentView().get());
    // The target is a 30 by 30 square centred on the item: a point at (200, 300) gives the origin
    // (185, 285). The point is in the content view's coordinates and is converted only after the
    // map has had time to settle.
    main->showInfoControllerForItemAtTargetRect(item, Rect{at.x - 15, at.y - 15, 30, 30});
    driver.advance(0.5);
    RunLoop::runMainUntil([] { return false; }, 1);
    // The overlay is fitted to its content before the menu opens; with no overlay, this step is
    // skipped.
    if (auto overlay = main->infoController())
        overlay->resizeToFit();
    driver.advance(0.5);
    main->handleToolOperationForMapItem(operation, item);
    driver.advance(0.5);
    RunLoop::drainMain();
}

// The item titled, stored and shown on the map; null when the store
// refuses it.
template <class Item>
std::shared_ptr<Item> itemMenusShown(TRMainViewController& main, std::shared_ptr<Item> item,
                                     const char* title) {
    // Title and visibility are set before storing, so the stored item already has them.
    item->setTitle(std::string(title));
    item->setShowOnMap(true);
    if (!TRScreenGalleryMainScreen::store(item))
        return nullptr;
    // Added only once the store has taken the item, and neither selected nor animated, so that
    // opening the overlay is left to the caller.
    main.mapViewManager()->addItemSelectedAnimated(item, false, false);
    return item;
}

std::shared_ptr<TRMapItem> itemMenusPlacemark(TRMainViewController& main) {
    return itemMenusShown(main,
                          std::make_shared<TRUserPlacemark>(itemMenusAt(-0.004, 0),
                                                            TRCoordinateTypeReal,
                                                            TRAnnotationTypeUserPlacemark),
                          "Spring below the ridge");
}

// Returns the line by its own type, since the control point screen passes it on for editing. It
// has four vertices, with indexes 0 to 3.
std::shared_ptr<TRUserPolyline> itemMenusLine(TRMainViewController& main) {
    const std::vector<TRLocationCoordinate> points = {
        itemMenusAt(-0.008, -0.008), itemMenusAt(-0.004, -0.002), itemMenusAt(-0.006, 0.004),
        itemMenusAt(-0.002, 0.008)};
    auto line = std::make_shared<TRUserPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size())));
    return itemMenusShown(main, line, "Path to the lake");
}

} // namespace

namespace TRScreenGalleryItemMenus {

void placemarkEditMenu(View& root, TestDriver& driver) {
    itemMenusPicture(root, driver, TRToolOperationEditMenu, itemMenusPlacemark);
}

void placemarkMoreMenu(View& root, TestDriver& driver) {
    itemMenusPicture(root, driver, TRToolOperationMore, itemMenusPlacemark);
}

void polylineEditMenu(View& root, TestDriver& driver) {
    itemMenusPicture(root, driver, TRToolOperationEditMenu,
                     [](TRMainViewController& main) -> std::shared_ptr<TRMapItem> {
                         return itemMenusLine(main);
                     });
}

// The second vertex of a line whose points are being edited.
void controlPointEditMenu(View& root, TestDriver& driver) {
    // The lambda uses the driver by reference, which is fine because the callback is run before
    // this call returns.
    itemMenusPicture(root, driver, TRToolOperationEditMenu,
                     [&](TRMainViewController& main) -> std::shared_ptr<TRMapItem> {
                         auto line = itemMenusLine(main);
                         if (!line)
                             return nullptr;
                         auto map = main.mapViewManager();
                         map->beginEditItem(line);
                         // The control points are read only after the map has had time to enter
                         // the edit and pending main queue work is done.
                         driver.advance(0.5);
                         RunLoop::drainMain();
                         // The index alone does not decide: the point must also be a data point of
                         // the line. Index 1 is the vertex made from (-0.004, -0.002), at 46.946,
                         // 7.438.
                         if (const auto& points = map->editingControlPoints())
                             for (const auto& point : *points)
                                 if (point->isDataPointOfTarget() && point->index() == 1)
                                     return point;
                         // With no such point the picture ends here, just as when the store
                         // refuses the line.
                         return nullptr;
                     });
}

void rectangleEditMenu(View& root, TestDriver& driver) {
    itemMenusPicture(
        root, driver, TRToolOperationEditMenu,
        [](TRMainViewController& main) -> std::shared_ptr<TRMapItem> {
            auto region = std::make_shared<TRUserRegion>();
            // The corners are southwest, then northeast: 46.941, 7.434 and 46.948, 7.446. They are
            // set before the region is stored and added to the map.
            region->setRecordBoundingRegionWithType(
                TRCoordinateRegion{itemMenusAt(-0.009, -0.006), itemMenusAt(-0.002, 0.006)},
                TRCoordinateTypeReal);
            return itemMenusShown(main, region, "Survey area");
        });
}

} // namespace TRScreenGalleryItemMenus
