/*
 * Lets a test drive the shared TRMapViewManager logic and then read what reached the map side and
 * the screen side. Action hooks append to calls, screen callbacks to log, while the coordinate
 * hooks compute from centre, zoom and viewSize alone. Added items go through deliver() to the main
 * queue and come back into the manager's will-add and did-add handlers; held flies and delayed
 * work wait for releaseFlies() and runDelayed(). makeRecordingMap() joins the two classes, passing
 * the screen by plain address as data source and delegate, which does not keep the screen alive.
 */
#pragma once

// A map view manager standing in for the platform map in tests: every hook
// call is logged; the view is a plain Web Mercator window of a given centre
// and zoom over a 320 x 480 point map view; items handed to the map are
// reported back as added on the main queue (as the platform map does once
// their views exist); fly animations and delayed main-queue work are held until the
// test releases them. The screen records both protocols' calls.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapItem.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"

namespace map_test {

// One hook call: its name, the items it was handed and its flags.
struct HookCall {
    // Hooks fill this by position in braces, so the order of the members is part of their
    // contract.
    std::string name;
    TRMapItemArray items;
    // setVisibleMapRect has no selection and stores its exceptPadding flag here.
    bool selected = false;
    bool animated = false;
    // Set by setVisibleMapRect and updateViewOfOverlay; the other hooks leave it null.
    TRMapRect rect = TRMapRectNull;
};

class RecordingMapViewManager : public TRMapViewManager {
public:
    struct Fly {
        std::shared_ptr<TRMapItem> item;
        TRLocationCoordinate from;
        TRLocationCoordinate to;
        TRMapFlyCompletion completion;
    };

    std::vector<HookCall> calls;
    std::vector<Fly> flies;
    // Pairs of delay in seconds and work, in the order they were asked for. The delay is there for
    // tests to check; it does not affect when the work runs.
    std::vector<std::pair<double, std::function<void()>>> delayed;
    // The window: the map point at the view's centre and screen points per
    // map point.
    TRMapPoint centre = TRMapPointForCoordinate({0, 0});
    // Screen points per map point. At 0.5, for example, the 320 x 480 view covers 640 x 960 map
    // points.
    double zoom = TRZoomScaleForZoomLevel(10) / 2;
    KSGSize viewSize{320, 480};
    // Report items back as added (the platform map's views exist).
    bool deliverAdds = true;
    // Answer fly completions at once with NO, like the base, instead of
    // holding them.
    bool flyAtOnce = false;
    // Holds one item at most. A single-item selection that is agreed to replaces it, and
    // deselectAnyItemAnimated() clears it.
    std::shared_ptr<TRMapItem> selected;
    // Rises after a regrouping pass has returned. Being atomic it may be polled from another
    // thread, which the plain vectors here do not allow.
    std::atomic<int> regroupings{0};

    // ---- What tests read ----
    std::vector<HookCall> callsNamed(const std::string& name) const {
        // The matches are copies, so they outlive a later clearCalls().
        std::vector<HookCall> found;
        for (const auto& call : calls) {
            if (call.name == name)
                found.push_back(call);
        }
        return found;
    }
    // Names must match exactly. A single-item selection is logged with its message, so look for
    // "selectItem:" and not "selectItem".
    size_t countOf(const std::string& name) const { return callsNamed(name).size(); }
    void clearCalls() { calls.clear(); }
    void releaseFlies(bool finished = true) {
        // The list is moved out first because a completion may start another fly. That one lands
        // in flies without disturbing this loop and waits for the next release.
        auto held = std::move(flies);
        flies.clear();
        for (auto& fly : held) {
            if (fly.completion)
                fly.completion(finished);
        }
    }
    void runDelayed() {
        // Same handover as in releaseFlies(): work that schedules more work leaves it for the next
        // call. Everything held runs at once, in order of arrival, whatever its delay.
        auto held = std::move(delayed);
        delayed.clear();
        for (auto& [seconds, work] : held)
            work();
    }
    void setZoomLevel(int64_t level) { zoom = TRZoomScaleForZoomLevel(level) / 2; }

    // ---- Hooks ----
    void createMapView() override {
        // Uses viewSize as it is now; a later change of viewSize moves the projection but not this
        // view's frame.
        map_ = std::make_shared<TRMapHeadlessView>(KSGRect{{0, 0}, viewSize});
        log("createMapView");
    }
    // Null until createMapView() has run.
    std::shared_ptr<TRMapHeadlessView> mapView() const override { return map_; }
    double screenZoomScale() const override {
        // The override changes only the scale reported here. The projection hooks and the visible
        // rectangle keep using zoom, so a test can make the two differ.
        return screenZoomOverride ? *screenZoomOverride : zoom;
    }
    std::optional<double> screenZoomOverride;

    KSGPoint convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                            const TRMapHeadlessView* view) const override {
        (void)view;
        TRMapPoint p = TRMapPointOffsetToNearPoint(centre, TRMapPointForCoordinate(coordinate));
        // The view's middle stands for centre. With zoom 0.5 and width 320, a point 100 map points
        // to the right of centre lands at x = 100 * 0.5 + 160 = 210.
        return {(p.x - centre.x) * zoom + viewSize.width / 2,
                (p.y - centre.y) * zoom + viewSize.height / 2};
    }
    TRLocationCoordinate
    convertPointToCoordinateFromView(KSGPoint point, const TRMapHeadlessView* view) const override {
        (void)view;
        // The same arithmetic backwards: x = 210 at zoom 0.5 gives (210 - 160) / 0.5 = 100 map
        // points right of centre.
        return TRCoordinateForMapPoint({centre.x + (point.x - viewSize.width / 2) / zoom,
                                        centre.y + (point.y - viewSize.height / 2) / zoom});
    }
    // There are no margins in this window, so both values of the flag give the same rectangle.
    TRMapRect visibleMapRectExceptEdgeMargin(bool exceptMargin) const override {
        (void)exceptMargin;
        // Half the view lies on each side of centre: at zoom 0.5 the rectangle starts 320 map
        // points left of it and 480 above, and is 640 x 960 in size.
        TRMapRect rect = TRMapRectMake(centre.x - viewSize.width / 2 / zoom,
                                       centre.y - viewSize.height / 2 / zoom, viewSize.width / zoom,
                                       viewSize.height / zoom);
        TRMapRectNormalize(rect);
        return rect;
    }
    void setVisibleMapRectExceptEdgePaddingAnimated(const TRMapRect& rect, bool exceptPadding,
                                                    bool animated) override {
        // The base runs before the entry is logged, so hook calls it makes on the way stand
        // earlier in calls. This override leaves centre and zoom alone; a test that wants the
        // window to move sets them itself.
        TRMapViewManager::setVisibleMapRectExceptEdgePaddingAnimated(rect, exceptPadding, animated);
        HookCall call{"setVisibleMapRect", {}, exceptPadding, animated, rect};
        calls.push_back(call);
    }
    void addItemToMapViewSelectedAnimated(const std::shared_ptr<TRMapItem>& item, bool sel,
                                          bool animated) override {
        // Logged at once, while the report that the item was added comes later from the main
        // queue. A test sees the call before the base learns of the view.
        calls.push_back({"addItemToMapView", {item}, sel, animated});
        deliver({item});
    }
    void addAnnotationsToMapViewSelectedAnimated(const TRMapItemArray& items, bool sel,
                                                 bool animated) override {
        // A batch makes one entry holding all its items, so countOf() counts batches here, not
        // items.
        calls.push_back({"addAnnotationsToMapView", items, sel, animated});
        deliver(items);
    }
    void addOverlaysToMapViewSelectedAnimated(const TRMapItemArray& items, bool sel,
                                              bool animated) override {
        calls.push_back({"addOverlaysToMapView", items, sel, animated});
        deliver(items);
    }
    void removeItemFromMapViewAnimated(const std::shared_ptr<TRMapItem>& item,
                                       bool animated) override {
        // Removals are logged and nothing more: no report goes back, and selected keeps its item
        // even when that is the one removed.
        calls.push_back({"removeItemFromMapView", {item}, false, animated});
    }
    void removeAnnotationsFromMapViewAnimated(const TRMapItemArray& items, bool animated) override {
        calls.push_back({"removeAnnotationsFromMapView", items, false, animated});
    }
    void removeOverlaysFromMapViewAnimated(const TRMapItemArray& items, bool animated) override {
        calls.push_back({"removeOverlaysFromMapView", items, false, animated});
    }
    void updateIconOfAnnotation(const std::shared_ptr<TRMapItem>& item) override {
        calls.push_back({"updateIconOfAnnotation", {item}});
    }
    void updateViewOfOverlayInRect(const std::shared_ptr<TRMapItem>& overlay,
                                   const TRMapRect& rect) override {
        HookCall call{"updateViewOfOverlay", {overlay}};
        // Assigned by name because rect comes after the two flags, which this hook does not have.
        call.rect = rect;
        calls.push_back(call);
    }
    void updateViewPositionOfAnnotation(const std::shared_ptr<TRMapItem>& item) override {
        calls.push_back({"updateViewPositionOfAnnotation", {item}});
    }
    void
    flyItemFromCoordinateToCoordinateCompletion(const std::shared_ptr<TRMapItem>& item,
                                                TRLocationCoordinate from, TRLocationCoordinate to,
                                                const TRMapFlyCompletion& completion) override {
        // Logged whether the fly is held or answered at once. The two coordinates are kept only in
        // flies, so they can be checked only for held ones.
        calls.push_back({"flyItem", {item}});
        if (flyAtOnce) {
            // The completion runs inside this call, so the caller finds the fly already ended as
            // unfinished when the hook returns, and nothing is added to flies.
            if (completion)
                completion(false);
            return;
        }
        flies.push_back({item, from, to, completion});
    }
    void selectItemAtCoodinateWithMessageAnimated(const std::shared_ptr<TRMapItem>& item,
                                                  TRLocationCoordinate coordinate,
                                                  const std::optional<std::string>& message,
                                                  bool animated) override {
        // The message becomes part of the name: "hi" gives "selectItem:hi". No message and an
        // empty one both give "selectItem:".
        HookCall call{"selectItem:" + message.value_or(""), {item}, false, animated};
        calls.push_back(call);
        // The attempt is logged first and may then be refused, in which case the earlier selection
        // stays. A logged selectItem alone does not prove that the item was selected.
        if (willSelectItemAtCoodinateWithMessage(item, coordinate, message))
            selected = item;
    }
    void selectItemsAtCoodinateWithMessageAnimated(const TRMapItemArray& items,
                                                   TRLocationCoordinate coordinate,
                                                   const std::optional<std::string>& message,
                                                   bool animated) override {
        // Goes into calls before the base handles the group, so hooks the base calls in turn
        // follow this entry. Nothing here sets selected directly.
        calls.push_back({"selectItems", items, false, animated});
        TRMapViewManager::selectItemsAtCoodinateWithMessageAnimated(items, coordinate, message,
                                                                    animated);
    }
    void deselectAnyItemAnimated(bool animated) override {
        calls.push_back({"deselectAnyItem", {}, false, animated});
        selected = nullptr;
    }
    bool isSelectedItem(const std::shared_ptr<TRMapItem>& item) const override {
        // Compares with isEqual and not by address, so another object that counts as equal is
        // selected too. A null item never is.
        return selected && item && selected->isEqual(*item);
    }
    bool isSelectedItemOfID(uint64_t itemID) const override {
        // ID 0 never matches, even when the selected item's own ID is 0.
        return selected && itemID != 0 && selected->itemID() == itemID;
    }
    std::optional<TRMapItemArray> allSelectedItems() const override {
        // No selection is answered with no value, not with an empty array.
        if (!selected)
            return std::nullopt;
        return TRMapItemArray{selected};
    }
    void performAutoGroupingMapItemsAnimated(bool animated) override {
        // The entry comes before the pass and the counter after it. Hooks called during the pass
        // therefore follow "regroup" in calls, and a risen counter means that the base has
        // returned.
        calls.push_back({"regroup", {}, false, animated});
        TRMapViewManager::performAutoGroupingMapItemsAnimated(animated);
        regroupings.fetch_add(1);
    }

protected:
    void performOnMainQueueAfterDelay(double seconds, std::function<void()> work) override {
        // Nothing is scheduled, so no timer can fire in the middle of a test; the work runs only
        // through runDelayed().
        delayed.emplace_back(seconds, std::move(work));
    }

private:
    void log(const std::string& name) {
        HookCall call;
        call.name = name;
        calls.push_back(call);
    }
    // The platform map makes the views of new items after the current
    // main-queue work, then reports them.
    void deliver(const TRMapItemArray& items) {
        // Read when the item is handed over, not when the queue runs: switching deliverAdds off
        // later does not stop reports already queued.
        if (!deliverAdds)
            return;
        // The queued block holds the manager weakly, so it neither prolongs its life nor touches
        // it after it is gone; the report is then dropped. The items are captured by value and
        // stay alive until the block has run.
        std::weak_ptr<TRMapViewManager> weak = weak_from_this();
        platform::DispatchQueue::main()->async([weak, items] {
            std::shared_ptr<TRMapViewManager> self = weak.lock();
            if (!self)
                return;
            for (const auto& item : items) {
                // Each item gets its will-add and its did-add before the next item's turn, so the
                // two reports come in pairs and not as two passes over the batch.
                self->handleMapItemWillAddToMapView(item);
                self->handleMapItemDidAddToMapView(item);
            }
        });
    }

    std::shared_ptr<TRMapHeadlessView> map_;
};

// The main screen as the map sees it: both protocols, every call logged;
// items the data source answers come from `items` by id.
class RecordingMapScreen : public TRMapViewManagerDataSource, public TRMapViewManagerDelegate {
public:
    // One list for both protocols, so the order between data source questions and delegate reports
    // can be checked too.
    std::vector<std::string> log;
    // Told of every operation report as it arrives.
    std::function<void(uint64_t operation, const std::shared_ptr<TRMapItem>& item)> onOperation;
    // Filled by the test. The map is sorted, so a load of all items hands them out by ascending
    // ID.
    std::map<uint64_t, std::shared_ptr<TRMapItem>> items;
    std::vector<std::pair<uint64_t, std::shared_ptr<TRMapItem>>> operations;
    // Title and message of each plain alert. These do not appear in log, so countOf() cannot find
    // them.
    std::vector<std::pair<std::string, std::string>> alerts;
    bool implementsAlerts = true;
    // The answer to mapWillSelectItemsWithMessage; false makes the screen refuse each selection it
    // is asked about.
    bool allowSelection = true;

    size_t countOf(const std::string& entry) const {
        size_t n = 0;
        // Whole entries are compared, numbers included: "operation 3" does not count "operation
        // 31".
        for (const auto& line : log)
            n += line == entry ? 1 : 0;
        return n;
    }

    // ---- Data source ----
    void mapStartLoadAllItemsWithCompletion(TRMapViewManager&, const LoadCompletion&) override {
        // The completion is never called, so a load of all items stays open for as long as the
        // test runs.
        log.push_back("startLoadAllItems");
    }
    void mapStartLoadMapItemsInMapRectCompletion(TRMapViewManager&, const TRMapRect&,
                                                 const LoadCompletion& completion) override {
        log.push_back("startLoadMapItemsInMapRect");
        // The rectangle is ignored: all items are handed over, before this call returns, so the
        // caller must be ready for its completion to run at once.
        TRMapItemArray all;
        for (const auto& [id, item] : items)
            all.push_back(item);
        completion(all, true);
    }
    void mapCancelLoadingAlbumMediaItems(TRMapViewManager&) override {
        log.push_back("cancelAlbum");
    }
    TRCoordinateRegionWithType initialRegionForMap(TRMapViewManager&) override {
        log.push_back("initialRegion");
        return {{{-10, -10}, {10, 10}}, TRCoordinateTypeReal};
    }
    float initialAlphaOfCurrentPosition() override { return 1; }
    int32_t initialColorIndexOfCurrentPosition() override { return 0; }
    int32_t initialSimpleModeOfCurrentPosition() override { return 0; }
    bool initialScaleWithMapOfCurrentPosition() override { return true; }
    int64_t initialIconSizeOfCurrentPosition() override { return 0; }
    int64_t initialMapTileLayerTypeForMap(TRMapViewManager&) override {
        log.push_back("initialMapTileLayerType");
        return 0;
    }
    uint32_t initialMapTileLayerOptionForMap(TRMapViewManager&) override { return 0; }
    std::shared_ptr<TRMapItem>
    mapItemOfIDLayerLockForAccess(uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer,
                                  bool lock) override {
        // Looking up ID 7 without a layer and with the lock logs "mapItemOfID 7 layer=0 lock=1".
        // The entry is written for unknown IDs as well, which are answered with null.
        log.push_back(KSFormat("mapItemOfID %llu layer=%d lock=%d", (unsigned long long)itemID,
                               int(layer != nullptr), int(lock)));
        auto found = items.find(itemID);
        return found == items.end() ? nullptr : found->second;
    }
    TRMapItemArray mapItemsOfIDsLockForAccess(const platform::IndexSet& ids, bool lock) override {
        // Only the number of IDs is logged, not which ones: three IDs with the lock give
        // "mapItemsOfIDs 3 lock=1".
        log.push_back(KSFormat("mapItemsOfIDs %lu lock=%d", (unsigned long)ids.size(), int(lock)));
        TRMapItemArray found;
        for (uint64_t id : ids) {
            // Unknown IDs are left out, so the answer may be shorter than the question and
            // positions in the two need not match.
            if (auto it = items.find(id); it != items.end())
                found.push_back(it->second);
        }
        return found;
    }
    std::shared_ptr<TRUserFeatureClass> featureClassOfID(uint64_t) override { return nullptr; }
    // No lock is taken here or in the unlock below. The entries let a test check that the calls
    // come in pairs and in order.
    void lockDataSourceForAccess() override { log.push_back("lockDataSource"); }
    void unlockDataSourceForAccess() override { log.push_back("unlockDataSource"); }
    bool disallowRotateAndTiltMapByGestureForMap(TRMapViewManager&) override { return false; }
    bool enableShowZoomLevelOnMap(TRMapViewManager&) override { return false; }
    bool enableCenterIndicatorOnMap(TRMapViewManager&) override { return false; }
    bool enableSnapWhenEditingOnMap(TRMapViewManager&) override { return true; }
    uint32_t customSystemMapProjectionIDForMap(TRMapViewManager&) override { return 0; }
    bool maybeUsingInChina() override { return false; }

    // ---- Delegate ----
    void mapDidFinishLoading(TRMapViewManager&) override { log.push_back("didFinishLoading"); }
    void mapDidTapWithTouchedEmptySpace(TRMapViewManager&, bool) override {
        log.push_back("didTap");
    }
    void mapDidPan(TRMapViewManager&) override { log.push_back("didPan"); }
    bool mapDidLongPressAtPoint(TRMapViewManager&, KSGPoint) override { return false; }
    void mapDidChangedRegion(TRMapViewManager&) override { log.push_back("didChangedRegion"); }
    void mapDidChangedTileLayerTypeOrOption(TRMapViewManager&) override {}
    void mapDidChangeMapModeFromTo(TRMapViewManager&, int8_t from, int8_t to) override {
        log.push_back(KSFormat("didChangeMapMode %d %d", int(from), int(to)));
    }
    bool mapWillSelectItemsWithMessage(TRMapViewManager&, const TRMapItemArray& items,
                                       const std::optional<std::string>& message) override {
        // Logged before the answer, so refused selections are in the log as well.
        log.push_back(KSFormat("willSelect %lu %@", (unsigned long)items.size(), message));
        return allowSelection;
    }
    void mapDidFinishedOperationForItem(TRMapViewManager&, uint64_t operation,
                                        const std::shared_ptr<TRMapItem>& item) override {
        // The log and operations are filled before the callback runs, so onOperation already finds
        // this report as the last entry in both.
        log.push_back(KSFormat("operation %llu", (unsigned long long)operation));
        operations.emplace_back(operation, item);
        if (onOperation)
            onOperation(operation, item);
    }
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
    // With implementsAlerts off the screen says it cannot show plain alerts, which lets a test
    // take the manager's other path.
    bool respondsToShowAlertWithTitleMessgae() const override { return implementsAlerts; }
    void mapShowAlertWithTitleMessgae(TRMapViewManager&, const std::string& title,
                                      const std::string& message) override {
        alerts.emplace_back(title, message);
    }
    // An alert with buttons leaves no trace, and none of its three callbacks runs, so code that
    // waits for a choice or for the completion goes on waiting.
    void
    mapShowAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletion(
        TRMapViewManager&, const std::string&, const std::string&, const std::string&,
        const std::function<void()>&, const std::string&, const std::function<void()>&,
        const std::function<void()>&) override {}
    void mapDidChangedCurrentEditItem(TRMapViewManager&) override {
        log.push_back("didChangedEditItem");
    }
    void mapDidEndFastAdding(TRMapViewManager&) override { log.push_back("didEndFastAdding"); }
    void mapDidChangedCurrentMeasureItem(TRMapViewManager&) override {
        log.push_back("didChangedMeasureItem");
    }
    // Both arrays are left as the caller passed them, so the map sees no links added.
    void mapGetLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(TRMapViewManager&, uint8_t,
                                                                   uint64_t, TRMapItemArray*,
                                                                   TRMapItemArray*, bool) override {
    }
    void mapWantStatusBarChangeHighlight(TRMapViewManager&, bool) override {}
};

// A recording manager over a recording screen, as the main screen makes it.
inline std::shared_ptr<RecordingMapViewManager> makeRecordingMap(RecordingMapScreen& screen,
                                                                 bool isMain = false) {
    // The frame has the size of the default viewSize, but the projection follows viewSize and not
    // this frame.
    return TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
        RecordingMapViewManager>(KSGRect{{0, 0}, {320, 480}}, &screen, &screen, isMain);
}

} // namespace map_test
