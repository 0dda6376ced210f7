#pragma once

#include <memory>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/manager/TRMapViewManager.h"
#include "map/manager/TRMapViewManagerProtocols.h"
#include "platform/ui/View.h"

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

    TRMapWindowScreen(TRMapItemArray items, double width, double height);
    ~TRMapWindowScreen() override;
    TRMapWindowScreen(const TRMapWindowScreen&) = delete;
    TRMapWindowScreen& operator=(const TRMapWindowScreen&) = delete;

    const std::shared_ptr<TRiOSMapViewManager>& manager() const { return manager_; }
    // The view to put in a window: the map with everything drawn over it.
    std::shared_ptr<platform::View> topView() const;
    // Draws the whole map once into a PNG file of width x height points at
    // the scale, written atomically; online tiles are waited for.
    bool writeSnapshotPNG(const std::string& path, double scale, KSError* error);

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
    uint32_t initialMapTileLayerOptionForMap(TRMapViewManager& map) override;
    std::shared_ptr<TRMapItem>
    mapItemOfIDLayerLockForAccess(uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer,
                                  bool lockForAccess) override;
    TRMapItemArray mapItemsOfIDsLockForAccess(const platform::IndexSet& itemIDs,
                                              bool lockForAccess) override;
    std::shared_ptr<TRUserFeatureClass> featureClassOfID(uint64_t classID) override;
    void lockDataSourceForAccess() override {}
    void unlockDataSourceForAccess() override {}
    bool disallowRotateAndTiltMapByGestureForMap(TRMapViewManager& map) override;
    bool enableShowZoomLevelOnMap(TRMapViewManager& map) override;
    bool enableCenterIndicatorOnMap(TRMapViewManager& map) override;
    bool enableSnapWhenEditingOnMap(TRMapViewManager& map) override;
    uint32_t customSystemMapProjectionIDForMap(TRMapViewManager& map) override;
    bool maybeUsingInChina() override { return false; }

    // ---- Delegate ----
    void mapDidFinishLoading(TRMapViewManager& map) override { (void)map; }
    void mapDidTapWithTouchedEmptySpace(TRMapViewManager& map, bool emptySpace) override;
    void mapDidPan(TRMapViewManager& map) override { (void)map; }
    bool mapDidLongPressAtPoint(TRMapViewManager& map, KSGPoint point) override;
    void mapDidChangedRegion(TRMapViewManager& map) override { (void)map; }
    void mapDidChangedTileLayerTypeOrOption(TRMapViewManager& map) override { (void)map; }
    void mapDidChangeMapModeFromTo(TRMapViewManager& map, int8_t from, int8_t to) override;
    void mapDidFinishedOperationForItem(TRMapViewManager& map, uint64_t operation,
                                        const std::shared_ptr<TRMapItem>& item) override;
    void mapFailedAddingIndicatorForItem(TRMapViewManager& map,
                                         const std::shared_ptr<TRMapItem>& item) override;
    bool mapDidReachRemindingItemDistanceInMeterRangeChanged(TRMapViewManager& map,
                                                             const std::shared_ptr<TRMapItem>& item,
                                                             double distance,
                                                             bool rangeChanged) override;
    bool mapDidLeaveRemindingItemDistanceInMeterRangeChanged(TRMapViewManager& map,
                                                             const std::shared_ptr<TRMapItem>& item,
                                                             double distance,
                                                             bool rangeChanged) override;
    KSGEdgeInsets viewportEdgeInsetsOfMap(TRMapViewManager& map) override;
    KSGRect dashboardFrameOfMap(TRMapViewManager& map) override;
    KSGEdgeInsets calloutportEdgeInsetsOfMap(TRMapViewManager& map) override;
    void
    mapShowAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletion(
        TRMapViewManager& map, const std::string& title, const std::string& message,
        const std::string& cancelTitle, const std::function<void()>& onCancel,
        const std::string& otherTitle, const std::function<void()>& onOther,
        const std::function<void()>& completion) override;
    void mapDidChangedCurrentMeasureItem(TRMapViewManager& map) override { (void)map; }
    void mapGetLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(
        TRMapViewManager& map, uint8_t linkType, uint64_t itemID, TRMapItemArray* fromItems,
        TRMapItemArray* toItems, bool detail) override;
    void mapWantStatusBarChangeHighlight(TRMapViewManager& map, bool highlight) override;

private:
    // Draws the window, and again while online tiles the drawing asked for
    // arrive (bounded in time and rounds).
    void drawUntilTilesArrived(platform::Window& window);

    TRMapItemArray items_;
    double width_;
    double height_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
};
