// The tile download's region on the main map while the download is set up
// or runs: the region shape kept on the map and in editing, the online map
// and zoom levels picked inside the download overlay, and the map following
// the overlay's appearance.

#include "app/main/TRMainViewController.h"

#include <array>
#include <memory>

#include "app/measure/TRUIZoomLevelItem.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "foundation/log/KSFileLog.h"
#include "map/platform/MapView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapDownloadTiledMapProgressShape.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRUserShapes.h"

namespace {

// The region is drawn this far inside the visible screen when it has room.
constexpr double kRegionEdgeMargin = 30;
// Corners this far apart in longitude or more wrap around the world: the
// polygon then gets the edges' midpoints too.
constexpr double kRegionWrapLongitude = 180;

// Null covers both a missing manager and a download that isn't being prepared, so callers need a
// single test before using the condition.
std::shared_ptr<TRTiledMapDownloadCondition> downloadRegionCondition() {
    auto manager = TRTiledMapDownloadManager::sharedManager();
    return manager ? manager->preparingCondition() : nullptr;
}

// The visible part of the content less its viewport insets, each pair of
// opposite insets grown where the rect has room for it.
platform::Rect downloadRegionScreenRect(const platform::Rect& bounds, platform::EdgeInsets insets) {
    // Width and height are judged separately, after the viewport insets. A width of 320 with no
    // insets exceeds 60, so both sides move in by 30 and 260 remain. A width of exactly 60 keeps
    // its insets, because growing them would leave nothing.
    if (bounds.width - (insets.left + insets.right) > 2 * kRegionEdgeMargin) {
        insets.left += kRegionEdgeMargin;
        insets.right += kRegionEdgeMargin;
    }
    if (bounds.height - (insets.top + insets.bottom) > 2 * kRegionEdgeMargin) {
        insets.top += kRegionEdgeMargin;
        insets.bottom += kRegionEdgeMargin;
    }
    return platform::insetRect(bounds, insets);
}

} // namespace

// ---- Overlay appearance ----

void TRMainViewController::controllerDidAppear(const Controller& controller) {
    auto map = m_mapViewManager;
    if (controller && map && controller->isForDownloadSetRegion()) {
        auto condition = downloadRegionCondition();
        if (auto shape = condition ? condition->edgeShape() : nullptr) {
            shape->setSelectable(false);
            // The overlay can appear again with the same region. These two tests keep the shape
            // from being added twice and a running edit from being started over.
            if (!map->existsItem(shape))
                map->addItemSelectedAnimated(shape, false, false);
            if (!map->isEditingItem(shape))
                map->beginEditItem(shape);
            map->panToItemCenterlizeZoomInAnimated(shape, true, false, true);
        } else {
            // Without a region yet, the reset builds one from the visible screen, puts it on the
            // map and starts its editing. The tool views are reloaded afterwards so that they see
            // the new condition.
            resetDownloadRegionConditionForCurrentScreen();
            controller->reloadAllToolViews();
        }
    } else if (controller && map && controller->isForDownloading()) {
        auto manager = TRTiledMapDownloadManager::sharedManager();
        // A running download is framed by its own bounds. Its progress shape is added only when
        // the map lacks it, since this method can run several times during one download.
        if (auto downloading = manager ? manager->currentDownloadingMap() : nullptr) {
            map->setVisibleMapRectExceptEdgePaddingAnimated(downloading->boundingMapRect(), true,
                                                            true);
            auto progress = downloading->progressShape();
            if (progress && !map->existsItem(progress))
                map->addItemSelectedAnimated(progress, false, true);
        }
    }
    // Runs for whichever controller appeared, even a null one or one unrelated to downloads.
    updateStatusBarStyle();
}

// ---- Pickers inside the download overlay ----

void TRMainViewController::controllerDidPickItem(const Controller& controller, const Item& item) {
    auto condition = downloadRegionCondition();
    if (!controller || !condition)
        return;
    if (controller->contentType() == TROnMapOverlayContentTypeDownloadSetMap) {
        auto online = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item);
        if (!KSExpect(online != nullptr))
            return;
        // The map is stored in the condition before the next step is requested, so that step
        // already finds its base map.
        condition->setBaseMap(online);
        handleDownloadOperation(TRToolOperationDownloadNextStep);
    } else if (controller->contentType() == TROnMapOverlayContentTypeDownloadSetZoomLevels) {
        auto level = std::dynamic_pointer_cast<TRUIZoomLevelItem>(item);
        if (!KSExpect(level != nullptr))
            return;
        KSIntegerSet levels = condition->zoomLevels();
        // Taken before the level is added, because only the change from no level to one needs the
        // tool views rebuilt. Picking 12 in an empty set reloads them; picking 13 after that only
        // refreshes the estimate.
        const bool wasEmpty = levels.count() == 0;
        levels.addInteger(level->zoomLevel());
        condition->setZoomLevels(&levels);
        controller->updateDownloadSetEstimationInfo();
        if (wasEmpty)
            controller->reloadAllToolViews();
    }
}

// Undoes a zoom level pick only. Deselecting in the online map picker changes nothing, as a base
// map is replaced by the next pick.
void TRMainViewController::controllerDidDeSelectItem(const Controller& controller,
                                                     const Item& item) {
    auto condition = downloadRegionCondition();
    if (!controller || !condition ||
        controller->contentType() != TROnMapOverlayContentTypeDownloadSetZoomLevels)
        return;
    auto level = std::dynamic_pointer_cast<TRUIZoomLevelItem>(item);
    if (!KSExpect(level != nullptr))
        return;
    KSIntegerSet levels = condition->zoomLevels();
    levels.removeInteger(level->zoomLevel());
    condition->setZoomLevels(&levels);
    controller->updateDownloadSetEstimationInfo();
    // Tested after the removal: taking 13 from 12 and 13 just updates the estimate, while taking
    // 12 as well empties the set and reloads the tools.
    if (levels.count() == 0)
        controller->reloadAllToolViews();
}

// ---- The region shape ----

void TRMainViewController::resetDownloadRegionConditionForCurrentScreen() {
    auto content = contentView();
    auto map = m_mapViewManager;
    auto mapView = map ? map->platformMapView() : nullptr;
    if (!content || !mapView)
        return;
    const platform::Rect rect =
        downloadRegionScreenRect(content->bounds(), visibleViewportEdgeInsetsForMap());
    // Insets can use up the whole content. Returning here keeps the region that is already set,
    // since the setter below would first remove it.
    if (rect.width <= 0 || rect.height <= 0)
        return;
    // The corners run around the rect from its origin, so the ring doesn't cross itself, and
    // entries 0 and 1 are the two ends of the top edge, which the longitude test relies on.
    const std::array<platform::Point, 4> corners = {
        platform::Point{rect.x, rect.y}, platform::Point{rect.maxX(), rect.y},
        platform::Point{rect.maxX(), rect.maxY()}, platform::Point{rect.x, rect.maxY()}};
    std::array<TRLocationCoordinate, 4> at{};
    for (size_t i = 0; i < corners.size(); ++i)
        at[i] = mapView->convertPointToCoordinateFromView(corners[i], content.get());
    std::vector<TRLocationCoordinate> ring;
    // A top edge from longitude -100 to 100 spans 200, so the ring gets eight points; one from 10
    // to 30 spans 20 and keeps the four corners.
    if (at[1].longitude - at[0].longitude < kRegionWrapLongitude) {
        ring.assign(at.begin(), at.end());
    } else {
        // Each corner is followed by the middle of the edge leaving it, and the modulo joins
        // corner 3 back to corner 0. The middle is taken on screen and then converted, so no
        // longitudes are averaged across the wrap.
        for (size_t i = 0; i < corners.size(); ++i) {
            const platform::Point& from = corners[i];
            const platform::Point& to = corners[(i + 1) % corners.size()];
            ring.push_back(at[i]);
            ring.push_back(mapView->convertPointToCoordinateFromView(
                platform::Point{(from.x + to.x) / 2, (from.y + to.y) / 2}, content.get()));
        }
    }
    setDownloadRegionConditionWithShape(TRMapPolygon::polygonForDisplayCoordinatesCountProjectionID(
        ring.data(), ring.size(), map->mapProjectionID()));
}

// Replaces the download region with one built from the given shape; a null shape just clears it.
// The shape passed in is only read, and the map and the condition receive a separate region shape.
void TRMainViewController::setDownloadRegionConditionWithShape(
    const std::shared_ptr<TRMapShape>& shape) {
    auto condition = downloadRegionCondition();
    if (!condition)
        return;
    auto map = m_mapViewManager;
    // The old shape leaves the map while the condition still refers to it; once the condition is
    // cleared there would be nothing left to remove it by.
    if (auto previous = condition->edgeShape()) {
        if (map && map->existsItem(previous))
            map->removeItemAnimated(previous, false);
        condition->setEdgeShape(nullptr);
    }
    if (!shape)
        return;
    const auto data = shape->encodedCoordinatesData();
    auto region = data ? TRDownloadRegionShapeCreate(TRDownloadRegionShapeType(shape.get()), *data,
                                                     shape->recordCoordinateType())
                       : nullptr;
    // The previous region is already gone here, so coordinates that can't be turned into a region
    // leave the condition without one.
    if (!region)
        return;
    condition->setEdgeShape(region);
    // Without a map the condition still holds the region, and controllerDidAppear adds it when the
    // overlay next appears with a map.
    if (!map)
        return;
    map->addItemSelectedAnimated(region, false, false);
    map->panToItemCenterlizeZoomInAnimated(region, true, true, true);
    map->beginEditItem(region);
}
