#include "app/mapwindow/TRMapWindowScreen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapOnlineDAO.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/Color.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"
#include "platform/OperationQueue.h"
#include "platform/Screen.h"
#include "ui/Window.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// A picture waits for online tiles: their loads time out after 6 s, so one
// round of loads ends within this; a drawing that asks for tiles again (a
// missing tile drawn from another zoom) gets a few more rounds.
constexpr double kMapWindowTileWaitSeconds = 15;
constexpr int kMapWindowDrawRounds = 4;

} // namespace

TRMapItemArray TRMapWindowScreen::loadShownItems() {
    TRMapItemArray items;
    if (!TRUserDataDAO::sharedDAO())
        return items;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        auto shown = dao.getAllVisibleItemsOnProgress({});
        if (!shown)
            return;
        for (const auto& item : *shown) {
            if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
                items.push_back(std::move(mapItem));
        }
    });
    return items;
}

TRMapRect TRMapWindowScreen::initialMapRectOfItems(const TRMapItemArray& items) {
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const auto& item : items) {
        if (std::dynamic_pointer_cast<TRMapTiledMap>(item))
            continue;
        // A place without a position is not drawn, so it takes no room.
        if (auto* point = dynamic_cast<const TRMapAnnotation*>(item.get());
            point && !point->hasValidCoordinate())
            continue;
        const TRMapRect r = item->boundingMapRect();
        if (TRMapRectIsNull(r) || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) ||
            !std::isfinite(r.size.width) || !std::isfinite(r.size.height))
            continue;
        minX = std::min(minX, TRMapRectGetMinX(r));
        minY = std::min(minY, TRMapRectGetMinY(r));
        maxX = std::max(maxX, TRMapRectGetMaxX(r));
        maxY = std::max(maxY, TRMapRectGetMaxY(r));
    }
    if (!(minX <= maxX && minY <= maxY))
        return TRMapRectWorld;
    const double width = std::max((maxX - minX) * 1.4, minimumSide);
    const double height = std::max((maxY - minY) * 1.4, minimumSide);
    TRMapRect rect = TRMapRectMakeWithCenterAndSize(
        TRMapPointMake((minX + maxX) / 2, (minY + maxY) / 2), TRMapSizeMake(width, height));
    // Kept inside the world from north to south.
    rect.size.height = std::min(rect.size.height, TRMapWorldLength);
    rect.origin.y = std::clamp(rect.origin.y, 0.0, TRMapWorldLength - rect.size.height);
    return rect;
}

TRMapWindowScreen::TRMapWindowScreen(TRMapItemArray items, double width, double height,
                                     double screenScale)
    : items_(std::move(items)), width_(width), height_(height) {
    if (screenScale > 0) {
        platform::setMainScreenSizeScale(platform::Size{width_, height_}, screenScale);
        // The screen's density is kept from its first use; the map about to
        // be made must see this screen's.
        tr_detail::resetScreenDensity();
    }
    manager_ =
        TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<TRiOSMapViewManager>(
            KSGRect{{0, 0}, {width_, height_}}, this, this, true);
    if (auto view = topView()) {
        view->setFrame(platform::Rect{0, 0, width_, height_});
        view->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                  platform::ViewAutoresizingFlexibleHeight);
    }
    manager_->addItemsSelectedAnimated(items_, false, false);
    // The views and renderers of the items arrive on the main queue.
    platform::RunLoop::drainMain();
}

TRMapWindowScreen::~TRMapWindowScreen() {
    if (auto view = topView())
        view->removeFromSuperview();
    platform::RunLoop::drainMain();
    manager_.reset();
}

std::shared_ptr<platform::View> TRMapWindowScreen::topView() const {
    return manager_ ? std::static_pointer_cast<platform::View>(manager_->platformContainerView())
                    : nullptr;
}

std::optional<platform::Bytes> TRMapWindowScreen::snapshotPNG(double scale, KSError* error) {
    auto view = topView();
    if (!view) {
        KSSetError(error, KSError::errorWithDomainCodeSimpleMessage(
                              "TRMapWindowError", 1, std::string("The map could not be made.")));
        return std::nullopt;
    }
    // A picture has no time in which views arriving in the window could
    // grow into place: they are drawn where they settle.
    std::optional<platform::Bytes> png;
    platform::View::performWithoutAnimation([&] { png = drawPNG(*view, scale); });
    if (!png)
        KSSetError(error, KSError::errorWithDomainCodeSimpleMessage(
                              "TRMapWindowError", 1, std::string("The map could not be drawn.")));
    return png;
}

std::optional<platform::Bytes> TRMapWindowScreen::drawPNG(platform::View& view, double scale) {
    auto window = platform::Window::makeWindow(platform::Size{width_, height_}, scale);
    // The window host paints white under the views: the picture shows what
    // the window would, opaque where no tile lies.
    window->setBackgroundColor(platform::Color::whiteColor());
    window->addSubview(view.sharedView());
    view.setFrame(window->bounds());
    platform::RunLoop::drainMain();
    window->layoutPass();
    platform::RunLoop::drainMain();
    drawUntilTilesArrived(*window);
    std::optional<platform::Bytes> png;
    if (auto bitmap = window->renderBitmap())
        png = KSImageCodecEncodePNG(KSImage(bitmap, scale), {});
    view.removeFromSuperview();
    return png;
}

void TRMapWindowScreen::drawUntilTilesArrived(platform::Window& window) {
    platform::MapView& map = *manager_->platformMapView();
    auto online = TRTiledMapOnlineDAO::sharedOnlineQueue();
    map.takeRedrawnMapRects();
    for (int round = 0; round < kMapWindowDrawRounds; ++round) {
        window.renderBitmap();
        // A loaded tile asks for its redraw on the main queue before its
        // load ends.
        platform::RunLoop::runMainUntil(
            [&] { return online->operationCount() == 0 && !platform::RunLoop::hasPendingMain(); },
            kMapWindowTileWaitSeconds);
        if (map.takeRedrawnMapRects().empty())
            return;
        window.layoutPass();
    }
    window.renderBitmap();
}

// ---- Data source ----

void TRMapWindowScreen::mapStartLoadAllItemsWithCompletion(TRMapViewManager& map,
                                                           const LoadCompletion& completion) {
    (void)map;
    if (completion)
        completion(items_, true);
}

void TRMapWindowScreen::mapStartLoadMapItemsInMapRectCompletion(TRMapViewManager& map,
                                                                const TRMapRect& rect,
                                                                const LoadCompletion& completion) {
    (void)map;
    (void)rect;
    if (completion)
        completion(items_, true);
}

TRCoordinateRegionWithType TRMapWindowScreen::initialRegionForMap(TRMapViewManager& map) {
    (void)map;
    return {TRCoordinateRegionFromMapRect(initialMapRectOfItems(items_)), TRCoordinateTypeReal};
}

std::shared_ptr<TRMapItem> TRMapWindowScreen::mapItemOfIDLayerLockForAccess(
    uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer, bool lockForAccess) {
    for (const auto& item : items_) {
        if (item->itemID() == itemID)
            return item;
    }
    return TRMapViewerAnswers::mapItemOfIDLayerLockForAccess(itemID, layer, lockForAccess);
}
