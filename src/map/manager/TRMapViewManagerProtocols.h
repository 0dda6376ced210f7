/*
 * Declares the two interfaces between the map manager and its owner. Through
 * TRMapViewManagerDataSource the manager asks for items, start values and switches; through
 * TRMapViewManagerDelegate it reports gestures, mode changes, edits and reminders. The delegate is
 * more than a listener, because several of its methods return values the map works with, such as
 * insets and frames. Item loading hands over a completion instead of returning a result, so an
 * answer may come later. Methods that take the manager as an argument let one object serve more
 * than one map.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "foundation/plane/KSGTypes.h"
#include "platform/Value.h"

// The interfaces use these classes through references and shared pointers alone, so naming them is
// enough here. Code that calls into them needs their full headers.
class TRUserFeatureClass;
class TRMapGISLayer;
class TRMapItem;
class TRMapViewManager;

using TRMapItemArray = std::vector<std::shared_ptr<TRMapItem>>;

// Operation codes the manager reports through didFinishedOperation.
inline constexpr uint64_t TRMapOperationControlEditApplied = 6;
// Both codes are uint64_t to match the operation parameter of mapDidFinishedOperationForItem. The
// point editing report takes an int32_t instead, so its numbers are a separate set.
inline constexpr uint64_t TRMapOperationEditEndedUnsaved = 8;

// What the map asks of the screen that owns it. Every method is required;
// those the manager never sends still have to be answered.
class TRMapViewManagerDataSource {
public:
    virtual ~TRMapViewManagerDataSource() = default;

    using LoadCompletion =
        std::function<void(const std::optional<TRMapItemArray>& items, bool finished)>;

    // The completion comes by const reference, so an implementation that answers after this call
    // has returned must keep its own copy. Its items are optional: nullopt can be told apart from
    // a load that found an empty array, and finished is passed separately from both.
    virtual void mapStartLoadAllItemsWithCompletion(TRMapViewManager& map,
                                                    const LoadCompletion& completion) = 0;
    // The rect is a reference as well as the completion. Work that outlives the call has to copy
    // both.
    virtual void mapStartLoadMapItemsInMapRectCompletion(TRMapViewManager& map,
                                                         const TRMapRect& rect,
                                                         const LoadCompletion& completion) = 0;
    virtual void mapCancelLoadingAlbumMediaItems(TRMapViewManager& map) = 0;
    virtual TRCoordinateRegionWithType initialRegionForMap(TRMapViewManager& map) = 0;
    virtual float initialAlphaOfCurrentPosition() = 0;
    virtual int32_t initialColorIndexOfCurrentPosition() = 0;
    virtual int32_t initialSimpleModeOfCurrentPosition() = 0;
    virtual bool initialScaleWithMapOfCurrentPosition() = 0;
    virtual int64_t initialIconSizeOfCurrentPosition() = 0;
    virtual int64_t initialMapTileLayerTypeForMap(TRMapViewManager& map) = 0;
    virtual uint32_t initialMapTileLayerOptionForMap(TRMapViewManager& map) = 0;
    // With a layer: a feature of that layer.
    virtual std::shared_ptr<TRMapItem>
    mapItemOfIDLayerLockForAccess(uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer,
                                  bool lockForAccess) = 0;
    virtual TRMapItemArray mapItemsOfIDsLockForAccess(const platform::IndexSet& itemIDs,
                                                      bool lockForAccess) = 0;
    virtual std::shared_ptr<TRUserFeatureClass> featureClassOfID(uint64_t classID) = 0;
    // Lock and unlock are two plain calls without a scoped guard, so whoever locks must also
    // unlock on each way out, early returns included.
    virtual void lockDataSourceForAccess() = 0;
    virtual void unlockDataSourceForAccess() = 0;
    virtual bool disallowRotateAndTiltMapByGestureForMap(TRMapViewManager& map) = 0;
    virtual bool enableShowZoomLevelOnMap(TRMapViewManager& map) = 0;
    virtual bool enableCenterIndicatorOnMap(TRMapViewManager& map) = 0;
    virtual bool enableSnapWhenEditingOnMap(TRMapViewManager& map) = 0;
    virtual uint32_t customSystemMapProjectionIDForMap(TRMapViewManager& map) = 0;
    virtual bool maybeUsingInChina() = 0;
};

// What the map tells the screen that owns it. The methods with bodies are
// the optional ones: their bodies do what "not implemented" means, and
// respondsTo... lets the manager tell an answer from that default where the
// difference shows (an alert shown or not).
class TRMapViewManagerDelegate {
public:
    virtual ~TRMapViewManagerDelegate() = default;

    virtual void mapDidFinishLoading(TRMapViewManager& map) = 0;
    virtual void mapDidTapWithTouchedEmptySpace(TRMapViewManager& map, bool emptySpace) = 0;
    virtual void mapDidPan(TRMapViewManager& map) = 0;
    virtual bool mapDidLongPressAtPoint(TRMapViewManager& map, KSGPoint point) = 0;
    virtual void mapDidChangedRegion(TRMapViewManager& map) = 0;
    virtual void mapDidChangedTileLayerTypeOrOption(TRMapViewManager& map) = 0;
    // An empty body makes this report optional; the casts to void merely keep the unused
    // parameters from raising warnings. The other optional methods follow the same pattern.
    virtual void mapDidChangeFollowingItem(TRMapViewManager& map,
                                           const std::shared_ptr<TRMapItem>& item) {
        (void)map;
        (void)item;
    }
    virtual void mapWillFailFollowingItem(TRMapViewManager& map,
                                          const std::shared_ptr<TRMapItem>& item) {
        (void)map;
        (void)item;
    }
    virtual void mapDidArriveFollowingItem(TRMapViewManager& map,
                                           const std::shared_ptr<TRMapItem>& item) {
        (void)map;
        (void)item;
    }
    virtual void mapDidChangeUserLocationModeFromTo(TRMapViewManager& map, int32_t from,
                                                    int32_t to) {
        (void)map;
        (void)from;
        (void)to;
    }
    // setMapMode sends this last, after the new mode is stored and the editing of the old one is
    // stopped. It is not sent when the mode stays the same, so from and to differ.
    virtual void mapDidChangeMapModeFromTo(TRMapViewManager& map, int8_t from, int8_t to) = 0;
    // An optional method that must still return something. The default is true, so a delegate with
    // no interest in selections does not turn them down.
    virtual bool mapWillSelectItemsWithMessage(TRMapViewManager& map, const TRMapItemArray& items,
                                               const std::optional<std::string>& message) {
        (void)map;
        (void)items;
        (void)message;
        return true;
    }
    virtual void mapDidFinishedOperationForItem(TRMapViewManager& map, uint64_t operation,
                                                const std::shared_ptr<TRMapItem>& item) = 0;
    virtual void
    mapDidFinishedPointEditingOperationForPoint(TRMapViewManager& map, int32_t operation,
                                                const std::shared_ptr<TRMapItem>& point) {
        (void)map;
        (void)operation;
        (void)point;
    }
    virtual void mapFailedAddingIndicatorForItem(TRMapViewManager& map,
                                                 const std::shared_ptr<TRMapItem>& item) = 0;
    virtual void mapDidTapIndicatorsOfItemsAtPoint(TRMapViewManager& map,
                                                   const TRMapItemArray& items, KSGPoint point) {
        (void)map;
        (void)items;
        (void)point;
    }
    // Sent by handleRemindLocationChanged once the item's reminder has already been changed, so
    // the item shows its new state here, not the one that fired. The manager passes rangeChanged
    // as true for a reminder that does not repeat, and that includes one just switched off. It
    // ignores the returned value. The call runs under the reminder lock, so a slow answer holds up
    // other threads that want the reminders.
    virtual bool
    mapDidReachRemindingItemDistanceInMeterRangeChanged(TRMapViewManager& map,
                                                        const std::shared_ptr<TRMapItem>& item,
                                                        double metres, bool rangeChanged) = 0;
    // The counterpart for reminders that fire on leaving, sent under the same lock and with the
    // same meaning of the arguments.
    virtual bool
    mapDidLeaveRemindingItemDistanceInMeterRangeChanged(TRMapViewManager& map,
                                                        const std::shared_ptr<TRMapItem>& item,
                                                        double metres, bool rangeChanged) = 0;
    virtual KSGEdgeInsets viewportEdgeInsetsOfMap(TRMapViewManager& map) = 0;
    virtual KSGRect dashboardFrameOfMap(TRMapViewManager& map) = 0;
    virtual KSGEdgeInsets calloutportEdgeInsetsOfMap(TRMapViewManager& map) = 0;
    // Optional: alerts of failed edits are shown only when implemented.
    virtual bool respondsToShowAlertWithTitleMessgae() const { return false; }
    // Belongs with respondsToShowAlertWithTitleMessgae. A class that overrides this method alone
    // still answers false there, so both have to be overridden together.
    virtual void mapShowAlertWithTitleMessgae(TRMapViewManager& map, const std::string& title,
                                              const std::string& message) {
        (void)map;
        (void)title;
        (void)message;
    }
    // The three callbacks are const references: copy them if the alert outlives the call. A
    // std::function can also be empty, and calling an empty one throws, so test each before use.
    virtual void
    mapShowAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletion(
        TRMapViewManager& map, const std::string& title, const std::string& message,
        const std::string& cancelTitle, const std::function<void()>& onCancel,
        const std::string& otherTitle, const std::function<void()>& onOther,
        const std::function<void()>& completion) = 0;
    // This notice and the two after it carry no item or point, just the map; a receiver that wants
    // the new one has to ask the map for it.
    virtual void mapDidChangedCurrentEditItem(TRMapViewManager& map) { (void)map; }
    virtual void mapDidEndFastAdding(TRMapViewManager& map) { (void)map; }
    virtual void mapDidChangedCurrentEditingPoint(TRMapViewManager& map) { (void)map; }
    virtual void mapDidChangedCurrentMeasureItem(TRMapViewManager& map) = 0;
    // Results go back through the two array pointers into storage of the caller, as the method
    // itself returns nothing.
    virtual void mapGetLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(
        TRMapViewManager& map, uint8_t type, uint64_t itemID, TRMapItemArray* fromItemsTo,
        TRMapItemArray* toItemsTo, bool withDetail) = 0;
    // handleScaleRulerTapGesture sends this after the ruler has switched, so highlight is the new
    // state.
    virtual void mapWantStatusBarChangeHighlight(TRMapViewManager& map, bool highlight) = 0;
};
