#pragma once

#include <memory>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/manager/TRMapViewManager.h"
#include "map/manager/TRMapViewManagerProtocols.h"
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
class TRMapWindowScreen : public TRMapViewManagerDataSource, public TRMapViewManagerDelegate {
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

    // ---- Data source ----
    void mapStartLoadAllItemsWithCompletion(TRMapViewManager& map,
                                            const LoadCompletion& completion) override;
    void mapStartLoadMapItemsInMapRectCompletion(TRMapViewManager& map, const TRMapRect& rect,
                                                 const LoadCompletion& completion) override;
    void mapCancelLoadingAlbumMediaItems(TRMapViewManager& map) override { (void)map; }
    TRCoordinateRegionWithType initialRegionForMap(TRMapViewManager& map) override;
    float initialAlphaOfCurrentPosition() override { return 1; }
    int32_t initialColorIndexOfCurrentPosition() override { return 1; }
    int32_t initialSimpleModeOfCurrentPosition() override { return 0; }
    bool initialScaleWithMapOfCurrentPosition() override { return false; }
    int64_t initialIconSizeOfCurrentPosition() override { return 0; }
    int64_t initialMapTileLayerTypeForMap(TRMapViewManager& map) override;
    uint32_t initialMapTileLayerOptionForMap(TRMapViewManager&) override { return 0; }
    std::shared_ptr<TRMapItem>
    mapItemOfIDLayerLockForAccess(uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer,
                                  bool lockForAccess) override;
    TRMapItemArray mapItemsOfIDsLockForAccess(const platform::IndexSet& itemIDs,
                                              bool lockForAccess) override;
    std::shared_ptr<TRUserFeatureClass> featureClassOfID(uint64_t classID) override;
    void lockDataSourceForAccess() override {}
    void unlockDataSourceForAccess() override {}
    // A viewer: no gesture lock, zoom level, centre mark, snapping or
    // projection of its own.
    bool disallowRotateAndTiltMapByGestureForMap(TRMapViewManager&) override { return false; }
    bool enableShowZoomLevelOnMap(TRMapViewManager&) override { return false; }
    bool enableCenterIndicatorOnMap(TRMapViewManager&) override { return false; }
    bool enableSnapWhenEditingOnMap(TRMapViewManager&) override { return false; }
    uint32_t customSystemMapProjectionIDForMap(TRMapViewManager&) override { return 0; }
    bool maybeUsingInChina() override { return false; }

    // ---- Delegate ----
    void mapDidFinishLoading(TRMapViewManager& map) override { (void)map; }
    // A viewer answers taps, edits, reminders and links with nothing.
    void mapDidTapWithTouchedEmptySpace(TRMapViewManager&, bool) override {}
    void mapDidPan(TRMapViewManager& map) override { (void)map; }
    bool mapDidLongPressAtPoint(TRMapViewManager&, KSGPoint) override { return false; }
    void mapDidChangedRegion(TRMapViewManager& map) override { (void)map; }
    void mapDidChangedTileLayerTypeOrOption(TRMapViewManager& map) override { (void)map; }
    void mapDidChangeMapModeFromTo(TRMapViewManager&, int8_t, int8_t) override {}
    void mapDidFinishedOperationForItem(TRMapViewManager&, uint64_t,
                                        const std::shared_ptr<TRMapItem>&) override {}
    void mapFailedAddingIndicatorForItem(TRMapViewManager&,
                                         const std::shared_ptr<TRMapItem>&) override {}
    bool mapDidReachRemindingItemDistanceInMeterRangeChanged(TRMapViewManager&,
                                                             const std::shared_ptr<TRMapItem>&,
                                                             double, bool) override {
        return false;
    }
    bool mapDidLeaveRemindingItemDistanceInMeterRangeChanged(TRMapViewManager&,
                                                             const std::shared_ptr<TRMapItem>&,
                                                             double, bool) override {
        return false;
    }
    KSGEdgeInsets viewportEdgeInsetsOfMap(TRMapViewManager&) override { return {}; }
    KSGRect dashboardFrameOfMap(TRMapViewManager&) override { return {}; }
    KSGEdgeInsets calloutportEdgeInsetsOfMap(TRMapViewManager&) override { return {}; }
    void
    mapShowAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletion(
        TRMapViewManager& map, const std::string& title, const std::string& message,
        const std::string& cancelTitle, const std::function<void()>& onCancel,
        const std::string& otherTitle, const std::function<void()>& onOther,
        const std::function<void()>& completion) override;
    void mapDidChangedCurrentMeasureItem(TRMapViewManager& map) override { (void)map; }
    void mapGetLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(TRMapViewManager&, uint8_t,
                                                                   uint64_t, TRMapItemArray*,
                                                                   TRMapItemArray*, bool) override {
    }
    void mapWantStatusBarChangeHighlight(TRMapViewManager&, bool) override {}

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
