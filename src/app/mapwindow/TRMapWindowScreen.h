#pragma once

#include <memory>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "app/mapwindow/TRMapViewerAnswers.h"
#include "platform/Value.h"
#include "ui/View.h"

class KSError;
class TRiOSMapViewManager;

namespace platform {
class Window;
}

// The map of the store's items on its own: the platform map's manager over
// the items the store shows on the map, first looking at all of them, with
// the base map of the home's configuration below. It answers the manager
// as a plain viewer: selecting shows the callout, nothing is stored.
// Main thread only.
class TRMapWindowScreen : public TRMapViewerAnswers {
public:
    // The items the open store shows on the map (none without a store).
    static TRMapItemArray loadShownItems();
    // Where the map first looks: the map rect around the items' bounds,
    // grown by a fifth of its size on each side and to at least
    // `minimumSide` map points; the world without items. Tiled maps are
    // left out (they cover the world).
    static TRMapRect initialMapRectOfItems(const TRMapItemArray& items);
    static constexpr double minimumSide = TRMapWorldLength / 16384;

    // The screen scale is the one the map is shown at (the picture's, or
    // the window's): the main screen takes it before the map is made, so
    // that tiles and line widths are chosen for it; 0 keeps the device's.
    TRMapWindowScreen(TRMapItemArray items, double width, double height, double screenScale = 0);
    ~TRMapWindowScreen() override;
    TRMapWindowScreen(const TRMapWindowScreen&) = delete;
    TRMapWindowScreen& operator=(const TRMapWindowScreen&) = delete;

    const std::shared_ptr<TRiOSMapViewManager>& manager() const { return manager_; }
    // The view to put in a window: the map with everything drawn over it.
    std::shared_ptr<platform::View> topView() const;
    // Draws the whole map once into a PNG picture of width x height points
    // at the scale; online tiles are waited for.
    std::optional<platform::Bytes> snapshotPNG(double scale, KSError* error);

    // ---- Data source: the items given ----
    void mapStartLoadAllItemsWithCompletion(TRMapViewManager& map,
                                            const LoadCompletion& completion) override;
    void mapStartLoadMapItemsInMapRectCompletion(TRMapViewManager& map, const TRMapRect& rect,
                                                 const LoadCompletion& completion) override;
    TRCoordinateRegionWithType initialRegionForMap(TRMapViewManager& map) override;
    // One of the items given, else the store's.
    std::shared_ptr<TRMapItem>
    mapItemOfIDLayerLockForAccess(uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer,
                                  bool lockForAccess) override;

private:
    // The map's view in a window of the picture's size, drawn and encoded.
    std::optional<platform::Bytes> drawPNG(platform::View& view, double scale);
    // Draws the window, and again while online tiles the drawing asked for
    // arrive (bounded in time and rounds).
    void drawUntilTilesArrived(platform::Window& window);

    TRMapItemArray items_;
    double width_;
    double height_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
};
