#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "map/manager/TRMapViewManager.h"
#include "map/manager/TRMapViewManagerProtocols.h"

// How a screen that only shows the store's items answers the map: the
// first look at the road map, the current position plainly drawn, taps,
// edits, reminders and links answered with nothing and every question
// answered as cancelled. The items to show and where the map first looks
// are the screen's own. Main thread only.
class TRMapViewerAnswers : public TRMapViewManagerDataSource, public TRMapViewManagerDelegate {
public:
    // Base map type of the first look: the road map.
    static constexpr int64_t kRoadMapTileLayerType = 0;

    // ---- Data source ----
    // The items to show and the first look stay with the screen.
    void mapCancelLoadingAlbumMediaItems(TRMapViewManager& map) override { (void)map; }
    float initialAlphaOfCurrentPosition() override { return 1; }
    int32_t initialColorIndexOfCurrentPosition() override { return 1; }
    int32_t initialSimpleModeOfCurrentPosition() override { return 0; }
    bool initialScaleWithMapOfCurrentPosition() override { return false; }
    int64_t initialIconSizeOfCurrentPosition() override { return 0; }
    int64_t initialMapTileLayerTypeForMap(TRMapViewManager& map) override;
    uint32_t initialMapTileLayerOptionForMap(TRMapViewManager&) override { return 0; }
    // An item asked for by id: read from the open store, with detail.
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
};
