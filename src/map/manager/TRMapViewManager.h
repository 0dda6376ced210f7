#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "foundation/plane/KSGTypes.h"
#include "map/manager/TRMapHeadlessViews.h"
#include "map/manager/TRMapViewManagerProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "model/shape/TRLocationFix.h"
#include "platform/Value.h"

class TRControlEditableItem;
class TRMapAnnotation;
class TRMapCircle;
class TRMapControlPoint;
class TRMapCurrentPositionAnnotation;
class TRMapGISLayer;
class TRMapPolyline;
class TRCoordinateList;

// Hashed containers of map items by item identity (equal ids, or the same
// object for unsaved items), so a lookup finds the held instance.
struct TRMapItemIdentityHash {
    size_t operator()(const std::shared_ptr<TRMapItem>& item) const {
        return item ? size_t(item->hash()) : 0;
    }
};
struct TRMapItemIdentityEqual {
    bool operator()(const std::shared_ptr<TRMapItem>& a,
                    const std::shared_ptr<TRMapItem>& b) const {
        return a == b || (a && b && a->isEqual(*b));
    }
};
using TRMapItemSet =
    std::unordered_set<std::shared_ptr<TRMapItem>, TRMapItemIdentityHash, TRMapItemIdentityEqual>;

// An insertion-ordered set of map items by identity.
class TRMapItemOrderedSet {
public:
    const TRMapItemArray& array() const { return items_; }
    size_t size() const { return items_.size(); }
    bool contains(const std::shared_ptr<TRMapItem>& item) const { return index_.count(item) != 0; }
    void add(const std::shared_ptr<TRMapItem>& item);
    void remove(const std::shared_ptr<TRMapItem>& item);
    // The position of the item; -1 when absent.
    int64_t indexOf(const std::shared_ptr<TRMapItem>& item) const;

private:
    TRMapItemArray items_;
    TRMapItemSet index_;
};

// A block run once the item has reached (or is about to reach) the
// platform map.
using TRMapItemAddingBlock = std::function<void(const std::shared_ptr<TRMapItem>& item)>;
// Gets the tapped items and the middle of the place they were found at;
// answers YES when picking is done.
using TRMapItemPickingBlock =
    std::function<bool(const TRMapItemArray& items, TRLocationCoordinate coordinate)>;
// The completion of a fly animation: finished or not.
using TRMapFlyCompletion = std::function<void(bool finished)>;

// The map display's platform-free half: which items the map draws, holds,
// groups, selects, highlights and edits. Every step that would touch the
// platform map is a virtual member (a hook) whose base version does nothing
// or answers a fixed value; the platform map's subclass overrides them. All
// members run on the main thread, except the grouping waiter and the
// highlight reads of render threads.
class TRMapViewManager : public TRFeatureSelecting,
                         public std::enable_shared_from_this<TRMapViewManager> {
public:
    // Fields only; initWithFrame... finishes the creation (the hooks it
    // calls are virtual, so it cannot run inside the constructor).
    TRMapViewManager();
    ~TRMapViewManager() override;
    TRMapViewManager(const TRMapViewManager&) = delete;
    TRMapViewManager& operator=(const TRMapViewManager&) = delete;

    // A new manager of the class, created on the frame of its container.
    template <typename T = TRMapViewManager>
    static std::shared_ptr<T> initWithFrameDataSourceDelegateIsMainMapViewManager(
        KSGRect frame, TRMapViewManagerDataSource* dataSource, TRMapViewManagerDelegate* delegate,
        bool isMainMapViewManager) {
        auto manager = std::make_shared<T>();
        manager->initialize(frame, dataSource, delegate, isMainMapViewManager);
        return manager;
    }

    // The main manager (not retained) or nil. Setting it also makes the
    // road-map projection of the import options ask it.
    static std::shared_ptr<TRMapViewManager> mainMapViewManager();
    static void setMainMapViewManager(const std::shared_ptr<TRMapViewManager>& manager);

    // ---- Properties ----
    TRMapViewManagerDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TRMapViewManagerDataSource* dataSource) { m_dataSource = dataSource; }
    TRMapViewManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TRMapViewManagerDelegate* delegate) { m_delegate = delegate; }
    // 0 for this class, 1 for the platform map's.
    int32_t type() const { return m_type; }
    const std::shared_ptr<TRMapHeadlessView>& mapContainerView() const {
        return m_mapContainerView;
    }
    const std::shared_ptr<TRMapHeadlessView>& scaleRulerView() const { return m_scaleRuler; }
    const std::shared_ptr<TRMapHeadlessView>& scaleRulerDistanceView() const {
        return m_scaleRulerDistanceImageView;
    }
    std::shared_ptr<TRMapItem> labelLayer() const { return m_labelLayer; }

    // ---- Platform hooks ----
    virtual void createMapView() {}
    virtual std::shared_ptr<TRMapHeadlessView> mapView() const { return nullptr; }
    virtual void handleMemoryWarning() {}
    virtual void initializeMapEmbeddedLayers();
    virtual void layoutMapView();
    virtual double mapRotateAngle() const { return 0; }
    virtual void rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(double angle,
                                                                         KSGPoint centre,
                                                                         bool byGesture,
                                                                         bool animated);
    virtual void resetMapViewRotateAndTiltAnimated(bool animated) { (void)animated; }
    virtual KSGRect calloutportInContanerView();
    virtual TRLocationCoordinate centerCoordinate() const { return TRLocationCoordinateInvalid; }
    virtual void panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinate coordinate,
                                                       bool keepAutoCenter, bool animated);
    virtual TRCoordinateRegion visibleRegionExceptEdgeMargin(bool exceptMargin) const;
    virtual void setVisibleRegionOfTypeExceptEdgePaddingAnimated(const TRCoordinateRegion& region,
                                                                 TRCoordinateType type,
                                                                 bool exceptPadding, bool animated);
    virtual TRMapRect visibleMapRectExceptEdgeMargin(bool exceptMargin) const;
    virtual TRMapRect visibleMapRectThatFits(const TRMapRect& rect) const { return rect; }
    virtual void setVisibleMapRectExceptEdgePaddingAnimated(const TRMapRect& rect,
                                                            bool exceptPadding, bool animated);
    virtual void zoomWithScaleFactorAtCenterAnimated(double factor, TRLocationCoordinate centre,
                                                     bool animated);
    virtual void setMapZoomOutForTripleTapEnabled(bool enabled) { (void)enabled; }
    virtual bool supportOptionOfMapTileLayer(uint32_t option, int64_t layerType) const;
    virtual bool isViewing3DGround() const { return false; }
    virtual void setMapTileLayerTypeWithOption(int64_t layerType, uint32_t option);
    virtual std::optional<std::vector<int64_t>> allAvailableLayerTypes() const {
        return std::nullopt;
    }
    virtual std::optional<std::string> localizedTitleForTiledLayerOfType(int64_t type) const;
    virtual TRMapProjectionID mapProjectionForCurrentMapTileLayer() const { return 0; }
    virtual TRMapProjectionID mapProjectionForTileLayerTypeRoadMap() const {
        return TRMapProjectionIDWebMercator;
    }
    virtual void setUserLocatingMode(int32_t mode);
    virtual void setMapProjectionID(TRMapProjectionID projection);
    virtual KSGPoint convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                                    const TRMapHeadlessView* view) const;
    virtual TRLocationCoordinate
    convertPointToCoordinateFromView(KSGPoint point, const TRMapHeadlessView* view) const;
    virtual void addItemToMapViewSelectedAnimated(const std::shared_ptr<TRMapItem>& item,
                                                  bool selected, bool animated);
    virtual void addAnnotationsToMapViewSelectedAnimated(const TRMapItemArray& annotations,
                                                         bool selected, bool animated);
    virtual void addOverlaysToMapViewSelectedAnimated(const TRMapItemArray& overlays, bool selected,
                                                      bool animated);
    virtual void removeItemFromMapViewAnimated(const std::shared_ptr<TRMapItem>& item,
                                               bool animated);
    virtual void removeAnnotationsFromMapViewAnimated(const TRMapItemArray& annotations,
                                                      bool animated);
    virtual void removeOverlaysFromMapViewAnimated(const TRMapItemArray& overlays, bool animated);
    virtual void updateHotspotAndImageOfIconID(uint64_t iconID) { (void)iconID; }
    virtual void updateHotspotAndImageOfIconIDs(const platform::IndexSet& iconIDs);
    virtual void deleteIconID(uint64_t iconID) { (void)iconID; }
    virtual void deleteIconIDs(const platform::IndexSet& iconIDs) { (void)iconIDs; }
    virtual void updateIconOfAnnotation(const std::shared_ptr<TRMapItem>& annotation);
    virtual void flyItemFromCoordinateToCoordinateCompletion(const std::shared_ptr<TRMapItem>& item,
                                                             TRLocationCoordinate from,
                                                             TRLocationCoordinate to,
                                                             const TRMapFlyCompletion& completion);
    virtual void selectItemAtCoodinateWithMessageAnimated(const std::shared_ptr<TRMapItem>& item,
                                                          TRLocationCoordinate coordinate,
                                                          const std::optional<std::string>& message,
                                                          bool animated);
    virtual void selectItemsAtCoodinateWithMessageAnimated(
        const TRMapItemArray& items, TRLocationCoordinate coordinate,
        const std::optional<std::string>& message, bool animated);
    virtual void deselectAnyItemAnimated(bool animated) { (void)animated; }
    virtual void reselectAnimated(bool animated) { (void)animated; }
    virtual bool isSelectedItem(const std::shared_ptr<TRMapItem>& item) const;
    virtual bool isSelectedItemOfID(uint64_t itemID) const;
    virtual std::optional<TRMapItemArray> allSelectedItems() const { return std::nullopt; }
    virtual TRLocationCoordinate currentSelectedCoordinate() const {
        return TRLocationCoordinateInvalid;
    }
    virtual bool allowAutogrouping() const { return true; }
    virtual KSGRect frameOfItemInView(const std::shared_ptr<TRMapItem>& item,
                                      const TRMapHeadlessView* view) const;
    virtual void handleMapItemDidAddToMapView(const std::shared_ptr<TRMapItem>& item);
    virtual bool updateUserLocation(const TRLocationFix& location);
    // Moves the marker and what goes with it to the coordinate (WGS-84).
    virtual void updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(
        TRLocationCoordinate coordinate, bool animated);
    virtual bool updateHeadingAngle(double angle);
    virtual void handleVisibleRegionDidChangeAnimated(bool animated);
    virtual void handleZoomScaleDidChangeAnimated(bool animated);
    virtual bool canDragItem(const std::shared_ptr<TRMapItem>& item) const;
    virtual void beginDragItem(const std::shared_ptr<TRMapItem>& item) { (void)item; }
    virtual void endDrag() {}
    virtual void disallowRotateAndTiltMapByGesture(bool disallow) { (void)disallow; }
    virtual void updateViewOfOverlayInRect(const std::shared_ptr<TRMapItem>& overlay,
                                           const TRMapRect& rect);
    virtual void updateViewPositionOfAnnotation(const std::shared_ptr<TRMapItem>& annotation);

    // ---- Item lists ----
    void reloadMapItemsInRectAnimated(const TRMapRect& rect, bool animated);
    // The held object of the same identity: drawn first, then held.
    std::shared_ptr<TRMapItem> existsItem(const std::shared_ptr<TRMapItem>& item) const;
    std::shared_ptr<TRMapItem> existsItemOfID(uint64_t itemID) const;
    uint64_t countOfVisibleItems() const { return m_foregroundItems.size(); }
    uint64_t myMapItemCount() const { return m_userItemCount; }
    const TRMapItemArray& allTiledMaps() const { return m_allTiledMaps.array(); }
    const TRMapItemArray& allGISLayers() const { return m_allGISLayers.array(); }
    const TRMapItemArray& albumMediaItems() const { return m_albumMediaItems.array(); }
    // The 0-based position among the album photos; -1 when not there.
    int64_t indexOfAlbumMediaItem(const std::shared_ptr<TRMapItem>& item) const;
    bool isForegroundItem(const std::shared_ptr<TRMapItem>& item) const {
        return m_foregroundItems.count(item) != 0;
    }
    bool isBackgroundItem(const std::shared_ptr<TRMapItem>& item) const {
        return m_backgroundItems.count(item) != 0;
    }
    std::shared_ptr<TRMapGISLayer> existingGISLayerOfID(uint64_t layerID) const;
    std::shared_ptr<TRMapGISLayer> existingGISLayerForMemberID(uint64_t memberID) const;
    std::shared_ptr<TRMapGISLayer>
    existingGISLayerOfMemberItem(const std::shared_ptr<TRMapItem>& item) const;
    KSGRect convertMapRectToRectToView(const TRMapRect& rect, const TRMapHeadlessView* view) const;
    TRMapRect convertRectToMapRectFromView(KSGRect rect, const TRMapHeadlessView* view) const;

    void addItemSelectedAnimated(const std::shared_ptr<TRMapItem>& item, bool selected,
                                 bool animated);
    void addItemsHandleAutoGroupSelectedAnimated(const std::optional<TRMapItemArray>& items,
                                                 bool handleAutoGroup, bool selected,
                                                 bool animated);
    void addItemsSelectedAnimated(const std::optional<TRMapItemArray>& items, bool selected,
                                  bool animated) {
        addItemsHandleAutoGroupSelectedAnimated(items, true, selected, animated);
    }
    void addItemsWithIDsSelectedPantoAnimated(const platform::IndexSet& itemIDs, bool selected,
                                              bool panto, bool animated);
    void addItemsToMapViewAnimated(const TRMapItemArray& items, bool animated);

    void removeItemAnimated(const std::shared_ptr<TRMapItem>& item, bool animated);
    void removeItemsAnimated(const TRMapItemArray& items, bool animated);
    void removeItemsByIDsAnimatedWithoutSaveEditing(const platform::IndexSet& itemIDs,
                                                    bool animated, bool withoutSaveEditing);
    void removeGISLayerMemberOfIDsAnimatedWithoutSaveEditing(const platform::IndexSet& itemIDs,
                                                             bool animated,
                                                             bool withoutSaveEditing);
    void removeItemsFromMapViewAnimated(const TRMapItemArray& items, bool animated);

    void hideItem(const std::shared_ptr<TRMapItem>& item);
    void hideItems(const TRMapItemArray& items);
    // Hides the held items of the ids, never the shared render layer (51).
    void removeItemsWithIDs(const platform::IndexSet& itemIDs);
    void showItem(const std::shared_ptr<TRMapItem>& item);
    void showItems(const TRMapItemArray& items);

    bool reloadItem(const std::shared_ptr<TRMapItem>& item);
    void reloadItems(const TRMapItemArray& items);
    void reloadItemsWithIDs(const platform::IndexSet& itemIDs);

    // Adding blocks by item identity; a nil block removes the entry.
    void setAddinggComepetionBlockForItemCompletion(const std::shared_ptr<TRMapItem>& item,
                                                    TRMapItemAddingBlock block);
    TRMapItemAddingBlock addingComepetionBlockOfItem(const std::shared_ptr<TRMapItem>& item) const;
    bool hasAddingComepetionBlockOfItem(const std::shared_ptr<TRMapItem>& item) const;
    void removeAddingComepetionBlockOfItem(const std::shared_ptr<TRMapItem>& item);
    void setAddinggInitializeBlockForItemCompletion(const std::shared_ptr<TRMapItem>& item,
                                                    TRMapItemAddingBlock block);
    TRMapItemAddingBlock addingInitializeBlockOfItem(const std::shared_ptr<TRMapItem>& item) const;
    bool hasAddingInitializeBlockOfItem(const std::shared_ptr<TRMapItem>& item) const;
    void removeAddingInitializeBlockOfItem(const std::shared_ptr<TRMapItem>& item);
    void handleMapItemWillAddToMapView(const std::shared_ptr<TRMapItem>& item);

    // ---- Selection ----
    bool willSelectItemAtCoodinateWithMessage(const std::shared_ptr<TRMapItem>& item,
                                              TRLocationCoordinate coordinate,
                                              const std::optional<std::string>& message);
    bool willSelectItemsAtCoodinateWithMessage(const TRMapItemArray& items,
                                               TRLocationCoordinate coordinate,
                                               const std::optional<std::string>& message);
    void selectItemAnimated(const std::shared_ptr<TRMapItem>& item, bool animated);
    void selectItemWithMessageAnimated(const std::shared_ptr<TRMapItem>& item,
                                       const std::optional<std::string>& message, bool animated);
    bool selectFeatureOfIDAnimated(uint64_t itemID, bool animated) override;
    // The ids are taken in ascending order.
    bool selectFeatureOfIDsAnimated(const std::vector<uint64_t>& itemIDs, bool animated) override;

    // ---- Highlight (render threads read it) ----
    void addHighlightedItemOfID(uint64_t itemID);
    void addHighlightedItemOfIDs(const platform::IndexSet* itemIDs);
    void clearHighlightedItemOfID(uint64_t itemID);
    void clearHighlightedItemOfIDs(const platform::IndexSet* itemIDs);
    bool isItemOfIDHighlighted(uint64_t itemID) const;
    uint64_t countOfHighlightedItems() const;
    void highlightedItemOfIDs(const platform::IndexSet& itemIDs);
    void dehighlightedItemOfIDs(const platform::IndexSet& itemIDs);
    void toggleHightlightForItemOfID(uint64_t itemID);
    void dehighlightAll();

    // ---- Editing ----
    void beginEditItem(const std::shared_ptr<TRMapItem>& item) {
        beginEditItemReadyOnly(item, false);
    }
    void beginEditItemReadyOnly(const std::shared_ptr<TRMapItem>& item, bool readOnly);
    void handleEditItemWithControlPoint(const std::shared_ptr<TRMapItem>& item,
                                        const std::shared_ptr<TRMapControlPoint>& point);
    void clearEditing();
    void stopEditing() { stopEditingWithDeselectAnyItem(true); }
    void stopEditingWithDeselectAnyItem(bool deselect);
    bool isEditingItem(const std::shared_ptr<TRMapItem>& item) const;
    std::shared_ptr<TRMapItem> currentEditingItem() const { return m_editingItem; }
    const std::optional<std::vector<std::shared_ptr<TRMapControlPoint>>>&
    editingControlPoints() const {
        return m_editingControlPoints;
    }
    bool hasUnsavedEditing() const { return m_hasUnsavedEditing; }
    void setHasUnsavedEditing(bool unsaved) { m_hasUnsavedEditing = unsaved; }
    bool isSnapWhenEditingEnable() const { return m_enableSnapWhenEditing; }
    void setSnapWhenEditingEnable(bool enable) { m_enableSnapWhenEditing = enable; }

    bool isFastAdding() const { return m_fastAddBaseAnnotation != nullptr; }
    bool isFastAddingAfter(const std::shared_ptr<TRMapControlPoint>& point) const;
    bool beginFastAddingAfterWithTips(const std::shared_ptr<TRMapControlPoint>& point, bool tips);
    void endFastAddingWithNotification(bool notify);
    bool handleFastAddAtCoordinate(TRLocationCoordinate coordinate);

    void beginEditingPointForOperation(const std::shared_ptr<TRMapAnnotation>& point,
                                       int32_t operation);
    void clearEditingPoint();
    bool isEditingPoint() const { return m_editingPoint && m_editingPointOperation != 0; }
    std::shared_ptr<TRMapAnnotation> currentEditingPoint() const { return m_editingPoint; }
    int32_t currentEditingPointOperation() const { return m_editingPointOperation; }

    void beginItemPickingOfTypeWithBlock(uint32_t type, TRMapItemPickingBlock block);
    void endItemPicking();
    uint32_t currentItemPickingType() const { return m_itemPickingType; }
    TRMapItemPickingBlock itemPickingResultBlock() const;
    void setItemPickingResultBlock(TRMapItemPickingBlock block);

    // ---- Auto grouping ----
    // Queues a regrouping behind the one running and the animations still
    // flying; returns at once.
    void autoGroupingMapItemsAnimated(bool animated);
    // The regrouping itself, on the main thread.
    virtual void performAutoGroupingMapItemsAnimated(bool animated);
    void detachAndShowGrouppedItemCompletion(const std::shared_ptr<TRMapItem>& item,
                                             TRMapItemAddingBlock completion);
    bool isAutoGroupingBusy() const { return m_autoGroupingBusyCondition->isBusy.load(); }
    int64_t autoGroupingAnimationCount1() const {
        return m_autoGroupingBusyCondition->animationCount1.load();
    }
    int64_t autoGroupingAnimationCount2() const {
        return m_autoGroupingBusyCondition->animationCount2.load();
    }
    double autoGroupingLastZoomScale() const { return m_autoGroupingLastZoomScale; }
    // How long a waiter waits for one signal before it takes the flying
    // animations as finished (2 s); tests shorten it.
    void setAutoGroupingWaitTimeout(double seconds) {
        m_autoGroupingBusyCondition->waitTimeout.store(seconds);
    }

    // ---- Measuring, indicators, reminders and following ----
    // Measuring: 0 distance, 1 area, 2 segment (a line given from outside).
    // Map mode and measuring state are read by render threads (the label
    // layer) while the main thread changes them.
    int8_t currentMeasuringType() const { return m_measureType.load(); }
    void setCurrentMeasuringType(int8_t type);
    void resetMeasuring();
    std::shared_ptr<TRMapPolyline> currentMeasureItem() const {
        std::lock_guard<std::mutex> lock(m_currentMeasureItemMutex);
        return m_currentMeasureItem;
    }
    void _setCurrentMeasureItem(const std::shared_ptr<TRMapPolyline>& item);
    // A tap in measuring mode; YES when it changed the measurement.
    bool handleAddMeasurePointAtCoordinate(TRLocationCoordinate coordinate);
    void setMeasureSegmentLineWithCoordinateList(const std::shared_ptr<TRCoordinateList>& list);

    // Indicators: indexes 1..99999; 0 when none is free.
    int64_t generateNewIndicatorIndexByOld(int64_t oldIndex) const;
    // The highest index handed out (99999); tests lower it to run out.
    void setIndicatorIndexLimit(int64_t limit) { m_indicatorIndexLimit = limit; }
    void updateIndicatorOfItemForce(const std::shared_ptr<TRMapItem>& item, bool force);
    void updateAllIndicators(bool force);
    // A tap on the indicators: the recogniser's state and the touch in the
    // container view.
    void handleIndicatorTapGesture(int32_t state, KSGPoint pointInContainer);
    uint64_t trackedItemCount() const;
    std::shared_ptr<TRMapItemIndicatorViewRecord>
    indicatorViewOfItem(const std::shared_ptr<TRMapItem>& item) const;

    // Reminders.
    void updateRemindOfItem(const std::shared_ptr<TRMapItem>& item);
    TRMapItemArray allRemindItems() const;
    uint64_t remindItemCount() const;
    std::shared_ptr<TRMapCircle> remindCircleOfItem(const std::shared_ptr<TRMapItem>& item) const;
    // The user's coordinate (WGS-84) against every reminder.
    void handleRemindLocationChanged(const TRCoordinate2D& coordinate);

    // Album photos.
    uint64_t albumMediaItemCount() const { return m_albumMediaItems.size(); }
    bool isShowingAlbumMediaItems() const { return albumMediaItemCount() > 0; }
    const TRMapItemArray& allAlbumMediaItems() const { return m_albumMediaItems.array(); }
    bool removeAlbumAnnotationOfMediaLocalIDAnimated(const std::string& localIdentifier,
                                                     bool animated);
    void removeAllAlbumMediaItems();
    void reloadAllAlbumMediaItemsAnimated(bool animated);
    void panToAllAlbumMediaItemsAnimated(bool animated);

    // Following and the position marker.
    bool isCurrentFollowingItem(const std::shared_ptr<TRMapItem>& item) const;
    void updateLocationRelatedItemsWithLocationBackgroundMode(const TRLocationFix& location,
                                                              bool backgroundMode);
    bool clearCurrentPositionAnnotation();
    bool checkAndQuitAutoCenterModeIfNeeded();

    // The held items along the polyline within the buffer (metres).
    TRMapItemArray
    itemsThatIntersectPolylineWithBuffer(const std::shared_ptr<TRMapPolyline>& polyline,
                                         double buffer) const;

    // ---- Neighbouring state the lists and the editor use ----
    int8_t mapMode() const { return m_mapMode.load(); }
    void setMapMode(int8_t mode);
    int32_t userLocatingMode() const { return m_userLocatingMode; }
    TRMapProjectionID mapProjectionID() const { return m_mapProjectionID; }
    int64_t mapTileLayerType() const { return m_mapTileLayerType; }
    // The layer type last chosen, which the settings keep: a map that draws
    // another type in its place (one it has no ground for) still answers
    // the one chosen.
    virtual int64_t requestedMapTileLayerType() const { return m_mapTileLayerType; }
    uint32_t mapTileLayerOption() const { return m_mapTileLayerOption; }
    // Screen points per map point at the centre of the map view; 0 while no
    // map view answers. A platform map may answer it from its camera.
    virtual double screenZoomScale() const;
    double standardZoomScale() const;
    KSGRect viewportInContanerView();
    void setVisibleMapRectAnimated(const TRMapRect& rect, bool animated) {
        setVisibleMapRectExceptEdgePaddingAnimated(rect, true, animated);
    }
    // Redraws the items of the ids (icons of points, rects of overlays, the
    // features of GIS layers).
    void updateViewOfItemIDs(const platform::IndexSet& itemIDs);
    std::shared_ptr<TRMapItem> currentFollowingItem() const { return m_currentFollowingItem; }
    void setCurrentFollowingItem(const std::shared_ptr<TRMapItem>& item);
    std::shared_ptr<TRMapCurrentPositionAnnotation> currentUserPositionAnnotation() const {
        return m_currentLocationAnnotation;
    }
    bool isIndicatingItem(const std::shared_ptr<TRMapItem>& item) const {
        std::lock_guard lock(m_indicatingItemsLock);
        return m_indicatingItems.count(item) != 0;
    }
    bool isRemindingItem(const std::shared_ptr<TRMapItem>& item) const {
        std::lock_guard lock(m_remindingItemsLock);
        return m_remindingItems.count(item) != 0;
    }
    virtual void addIndicatorForItem(const std::shared_ptr<TRMapItem>& item);
    virtual void removeIndicatorOfItem(const std::shared_ptr<TRMapItem>& item);
    virtual void addRemindForItem(const std::shared_ptr<TRMapItem>& item);
    virtual void removeRemindOfItem(const std::shared_ptr<TRMapItem>& item);
    bool isShowingLabelForMapItem(const std::shared_ptr<TRMapItem>& item) const;
    void showLabelForMapItem(const std::shared_ptr<TRMapItem>& item);
    void hideLabelForMapItem(const std::shared_ptr<TRMapItem>& item);

    // ---- Viewport, pan, zoom and modes ----
    TRCoordinate2D centerCoordinateWithType() const;
    // The coordinate under the viewport's centre (the map centre without a
    // delegate).
    TRLocationCoordinate viewportCenterCoordinate();
    TRCoordinate2D viewportCenterCoordinateWithType();
    TRCoordinateRegionWithType visibleRegionWithTypeExceptEdgeMargin(bool exceptMargin) const;
    void panToCoordinateAnimated(TRLocationCoordinate coordinate, bool animated) {
        panToCoordinateKeepAutoCenterAnimated(coordinate, false, animated);
    }
    void panToCoordinateOfTypeWithRegionRadiusAnimated(TRLocationCoordinate coordinate,
                                                       TRCoordinateType type, double metres,
                                                       bool animated);
    void panToCoordinateInViewportAtCenterAnimated(TRLocationCoordinate coordinate, bool atCenter,
                                                   bool animated);
    // Brings the coordinate into the rect (container coordinates) with the
    // least movement, or to its centre.
    void panToCoordinateInContainerRectAtCenterAnimated(TRLocationCoordinate coordinate,
                                                        KSGRect rect, bool atCenter, bool animated);
    void panToItemCenterlizeZoomInAnimated(const std::shared_ptr<TRMapItem>& item, bool centerlize,
                                           bool zoomIn, bool animated);
    void panToItemsAnimated(const TRMapItemArray& items, bool animated);
    void panToExistItemsOfIDsIgnoreIfIntersectedAnimated(const platform::IndexSet& itemIDs,
                                                         bool ignoreIfIntersected, bool animated);
    void zoomInAnimated(bool animated);
    void zoomOutAnimated(bool animated);
    void zoomToDisplayLevelAnimated(int32_t level, bool animated);
    int32_t displayZoomLevel() const;
    void changeMapTileLayerType(int64_t layerType) {
        setMapTileLayerTypeWithOption(layerType, m_mapTileLayerOption);
    }
    void changeMapTileLayerOption(uint32_t option) {
        setMapTileLayerTypeWithOption(m_mapTileLayerType, option);
    }
    static std::optional<std::string> iconNameForTiledLayerOfType(int64_t type);
    TRMapProjectionID bestMapProjectionIDForCurrentVisibleMaps() const;
    bool isAllVisibleMapsMatchMapProjection(TRMapProjectionID projection) const;

    // ---- On-map controls and layout ----
    // The round distance (1, 2 or 5 times a power of ten in the unit of the
    // distance format) just above the base distance, in metres, and the
    // unit's format code.
    bool calculateScaleRulerDistanceForBaseDistanceOutDistanceInMetersOutFormat(
        double baseMetres, double* outMetres, int8_t* outFormat) const;
    void updateScaleRulerAndForceLayout(bool force);
    void updateScaleRulerDisplay();
    bool isScaleRulerHighlighted() const { return m_isScaleRulerHighlighted; }
    void setScaleRulerHighlighted(bool highlighted);
    // The ruler's tap recognizer fired with that many fingers.
    void handleScaleRulerTapGesture(uint64_t numberOfTouches);
    double scaleRulerMeters() const { return m_scaleRulerMeters; }
    double baseScaleRulerMeters() const { return m_baseScaleRulerMeters; }
    const platform::Color& scaleRulerColor() const { return m_scaleRulerColor; }
    const platform::Color& scaleRulerHaloColor() const { return m_scaleRulerHaloColor; }
    // The text the distance view shows as its image; empty before the first.
    const std::string& scaleRulerDistanceText() const { return m_scaleRulerDistanceText; }
    void showZoomLevelOnMap();
    void hideZoomLevelOnMap();
    int32_t scaleRulerLevel() const { return m_scaleRulerLevel; }
    const std::shared_ptr<TRMapHeadlessView>& scaleRulerLevelBackgroundView() const {
        return m_scaleRulerLevelBG;
    }
    const std::shared_ptr<TRMapHeadlessLabel>& scaleRulerLevelLabel() const {
        return m_scaleRulerLevelLabel;
    }
    void showCenterIndicatorOnMap();
    void hideCenterIndicatorOnMap();
    void layoutCenterIndicator();
    bool isShowingCenterIndicatorOnMap() const;
    const std::shared_ptr<TRMapHeadlessView>& centerPositionIndicatorView() const {
        return m_centerPositionIndicator;
    }
    void showCompassAnimatedWithMapAngle(double angle);
    void hideCompassAnimated(bool animated);
    void handleClickCompass();
    void layoutCompass();
    const std::shared_ptr<TRMapHeadlessView>& compassButton() const { return m_compassButton; }
    // The container's layout asks first; NO: the manager laid out its own
    // controls (when the bounds changed).
    bool mapContainerWillLayoutSubviews(const std::shared_ptr<TRMapHeadlessView>& container);
    void layoutOnMapUI();
    void layoutAllUIInContainer();
    // Interface orientations 1 portrait, 2 upside down, 3 landscape left,
    // 4 landscape right.
    void handleDidRotateToInterfaceOrientation(int64_t orientation);
    double baseAngleOfCurrentOrientation() const { return m_baseAngleOfCurrentOrientation; }

protected:
    void initialize(KSGRect frame, TRMapViewManagerDataSource* dataSource,
                    TRMapViewManagerDelegate* delegate, bool isMainMapViewManager);
    void initializeMapGeometry();
    // Queues work on the main queue after a delay; the platform's timer in
    // the base, tests hold the work instead.
    virtual void performOnMainQueueAfterDelay(double seconds, std::function<void()> work);

    int32_t m_type = 0;

    // The drawn and the held items, for the platform part's walks over them
    // (main thread).
    const TRMapItemSet& foregroundItems() const { return m_foregroundItems; }
    const TRMapItemSet& backgroundItems() const { return m_backgroundItems; }

    // Whether the platform map reports a region change under way.
    bool isChangingRegion() const { return m_isChangingRegion; }
    void setChangingRegion(bool changing) { m_isChangingRegion = changing; }

private:
    friend struct TRMapViewManagerGroupingSteps;

    bool addItemToList(const std::shared_ptr<TRMapItem>& item);
    void removeItemFromList(const std::shared_ptr<TRMapItem>& item);
    void iterateAddItemAndSubitemsToListAnnotationsToMapOverlaysToMap(
        const std::shared_ptr<TRMapItem>& item, TRMapItemArray& annotations,
        TRMapItemArray& overlays);
    void iterateRemoveItemAndSubitemsFromListAnnotationsFromMapOverlaysFromMapGroupsNeedToUpdate(
        const std::shared_ptr<TRMapItem>& item, TRMapItemArray& annotations,
        TRMapItemArray& overlays, TRMapItemArray& groupsToUpdate);
    bool reloadGISLayerForMemberChangeIsRemove(const std::shared_ptr<TRMapItem>& member,
                                               bool isRemove);
    void redrawGISLayerOverRect(const std::shared_ptr<TRMapGISLayer>& layer, const TRMapRect& rect);
    void refreshGISLayer(const std::shared_ptr<TRMapGISLayer>& layer, bool accurateRect);
    void moveToBackgroundCollecting(const std::shared_ptr<TRMapItem>& item,
                                    TRMapItemArray& annotations, TRMapItemArray& overlays);
    void moveToForegroundCollecting(const std::shared_ptr<TRMapItem>& item,
                                    TRMapItemArray& annotations, TRMapItemArray& overlays);
    void hideCollected(const TRMapItemArray& annotations, const TRMapItemArray& overlays);
    void deselectAndUnhighlight(const std::shared_ptr<TRMapItem>& item);
    void setCurrentEditingItem(const std::shared_ptr<TRMapItem>& item);
    void beginEditItemNow(const std::shared_ptr<TRMapItem>& item, bool readOnly);
    void applyEditCompletion(const std::shared_ptr<TRMapItem>& item,
                             const std::shared_ptr<TRMapControlPoint>& point,
                             const TRControlPointArray& added, const TRControlPointArray& updated,
                             const TRControlPointArray& removed, const TRMapRect& rect);
    void redrawOverlayIfNeededForEditing(const std::shared_ptr<TRMapItem>& item);
    void alertEditFailure(const std::shared_ptr<TRMapControlPoint>& point);
    void setEditingPointForOperation(const std::shared_ptr<TRMapAnnotation>& point,
                                     int32_t operation);
    std::shared_ptr<TRMapItem> lookUpFeatureOfID(uint64_t itemID);
    void reportUnsavedEditing();

    // Grouping steps (TRMapViewManagerGrouping.cpp).
    void releaseMembersOfGroups(TRMapItemArray& candidates, TRMapItemSet& released,
                                const TRMapRect& visible, double zoomScale);
    void clusterCandidates(const TRMapItemArray& candidates, TRMapItemSet& released,
                           const TRMapRect& visible, double zoomScale);
    void signalAutoGroupingCondition();

    TRMapItemSet m_foregroundItems;
    TRMapItemSet m_backgroundItems;
    TRMapItemOrderedSet m_albumMediaItems;
    TRMapItemOrderedSet m_allTiledMaps;
    TRMapItemOrderedSet m_allGISLayers;
    TRMapItemSet m_indicatingItems;
    std::unordered_map<std::shared_ptr<TRMapItem>, std::shared_ptr<TRMapItemIndicatorViewRecord>,
                       TRMapItemIdentityHash, TRMapItemIdentityEqual>
        m_indicatorViewGroupDict;
    TRMapItemSet m_remindingItems;
    std::unordered_map<std::shared_ptr<TRMapItem>, std::shared_ptr<TRMapCircle>,
                       TRMapItemIdentityHash, TRMapItemIdentityEqual>
        m_remindItemOverlayDict;
    // The locks of the indicator and reminder sets: region and location
    // callbacks may overlap with list changes.
    mutable std::recursive_mutex m_indicatingItemsLock;
    mutable std::recursive_mutex m_remindingItemsLock;
    int64_t m_indicatorIndexLimit = 99999;
    std::shared_ptr<TRMapItem> m_labelLayer;
    std::shared_ptr<TRMapItem> m_currentFollowingItem;
    std::shared_ptr<TRMapCurrentPositionAnnotation> m_currentLocationAnnotation;
    mutable std::mutex m_highlightMutex;
    platform::IndexSet m_highlightedItemIDs;
    uint64_t m_userItemCount = 0;
    int32_t m_userLocatingMode = 0;
    int64_t m_mapTileLayerType = 0;
    uint32_t m_mapTileLayerOption = 0;
    TRMapProjectionID m_mapProjectionID = TRMapProjectionIDWebMercator;
    std::atomic<int8_t> m_mapMode = 0;
    TRMapViewManagerDataSource* m_dataSource = nullptr;
    TRMapViewManagerDelegate* m_delegate = nullptr;
    std::shared_ptr<TRMapHeadlessView> m_mapContainerView;
    std::shared_ptr<TRMapHeadlessView> m_scaleRuler;
    std::shared_ptr<TRMapHeadlessView> m_scaleRulerDistanceImageView;
    bool m_isScaleRulerHighlighted = false;
    double m_scaleRulerMeters = 0;
    double m_baseScaleRulerMeters = 0;
    bool m_isChangingRegion = false;
    double m_oldScreenZoomScale = 0;
    std::shared_ptr<TRMapItem> m_editingItem;
    std::optional<std::vector<std::shared_ptr<TRMapControlPoint>>> m_editingControlPoints;
    bool m_hasUnsavedEditing = false;
    std::atomic<int8_t> m_measureType = 0;
    uint32_t m_itemPickingType = 0;
    mutable std::mutex m_itemPickingMutex;
    TRMapItemPickingBlock m_itemPickingResultBlock;
    std::shared_ptr<TRMapAnnotation> m_editingPoint;
    int32_t m_editingPointOperation = 0;
    std::shared_ptr<TRMapControlPoint> m_fastAddBaseAnnotation;
    // Written on the main thread under its mutex; read elsewhere through
    // currentMeasureItem().
    std::shared_ptr<TRMapPolyline> m_currentMeasureItem;
    mutable std::mutex m_currentMeasureItemMutex;
    mutable std::mutex m_addingCompleteMutex;
    std::unordered_map<std::shared_ptr<TRMapItem>, TRMapItemAddingBlock, TRMapItemIdentityHash,
                       TRMapItemIdentityEqual>
        m_addingItemCompeleteBlock;
    mutable std::mutex m_addingInitializeMutex;
    std::unordered_map<std::shared_ptr<TRMapItem>, TRMapItemAddingBlock, TRMapItemIdentityHash,
                       TRMapItemIdentityEqual>
        m_addingItemInitializeBlock;
    bool m_ignoreUnsavedEditingWhenRemove = false;
    // The grouping condition with the busy flag and the two animation
    // counters, shared with the waiters for as long as one may still run.
    // The main thread changes flag and counters without the lock while
    // waiters read them: atomics, so those reads are no data race (they stay
    // advisory; the time-out bounds any wait).
    struct AutoGroupingState {
        std::mutex mutex;
        std::condition_variable condition;
        std::atomic<bool> isBusy{false};
        std::atomic<int64_t> animationCount1{0};
        std::atomic<int64_t> animationCount2{0};
        std::atomic<double> waitTimeout{2.0};
    };
    std::shared_ptr<AutoGroupingState> m_autoGroupingBusyCondition;
    double m_autoGroupingLastZoomScale = 0;
    bool m_enableSnapWhenEditing = false;
    bool m_enableUpdateCurrentPosWithPrediction = true;
    TRMapItemArray m_tempSnapShapes;
    // The manager's own lock, held while an item edits itself.
    std::recursive_mutex m_selfLock;
    // On-map controls: the ruler's look, the zoom level display, the compass,
    // the centre mark and the orientation's base angle (degrees).
    platform::Font m_scaleRulerFont = platform::Font::systemFont(11);
    platform::Color m_scaleRulerColor = platform::Color::white(0);
    platform::Color m_scaleRulerHaloColor = platform::Color::white(1, 0.5);
    std::string m_scaleRulerDistanceText;
    std::shared_ptr<TRMapHeadlessView> m_scaleRulerLevelBG;
    std::shared_ptr<TRMapHeadlessLabel> m_scaleRulerLevelLabel;
    int32_t m_scaleRulerLevel = 0;
    std::shared_ptr<TRMapHeadlessView> m_compassButton;
    std::shared_ptr<TRMapHeadlessView> m_centerPositionIndicator;
    double m_baseAngleOfCurrentOrientation = 0;
};
