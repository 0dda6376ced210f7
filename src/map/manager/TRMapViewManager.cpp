/*
 * Provides the base behaviour of a map view manager: the view hooks mostly do nothing or return a
 * neutral value, and shared logic for geometry, projection, lookups and adding blocks is built on
 * them. The initialize call builds the container and its subviews, restores the projection, asks
 * the data source for the starting state and may then register the manager as the main one. The
 * main manager sits in a process-wide slot that does not own it. Adding blocks wait in two maps
 * keyed by item, each with its own mutex, until the matching handler takes them out and runs them.
 */
#include "map/manager/TRMapViewManager.h"

#include <cmath>
#include <limits>

#include "foundation/log/KSFileLog.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/render/TRMapLabelEffectLayers.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapOverlay.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// The weak pointer lets callers reach the main manager without keeping it alive. The raw address
// is just compared, not followed: when a manager's destructor runs, its weak pointer has already
// expired and can no longer tell whose slot it is.
struct TRMapViewManagerMainSlot {
    std::mutex mutex;
    std::weak_ptr<TRMapViewManager> manager;
    const TRMapViewManager* raw = nullptr;
};

TRMapViewManagerMainSlot& mapViewManagerMainSlot() {
    // Allocated once and not freed, so a manager destroyed late during process exit can still lock
    // the mutex.
    static auto* slot = new TRMapViewManagerMainSlot();
    return *slot;
}

// Projections the manager accepts as they are. Others, 0 included, are replaced in
// setMapProjectionID.
bool mapViewManagerIsSupportedProjection(TRMapProjectionID projection) {
    return projection == 2 || projection == 3 || projection == 13857 || projection == 14326;
}

} // namespace

// ---- Ordered set ----

void TRMapItemOrderedSet::add(const std::shared_ptr<TRMapItem>& item) {
    // The index decides membership and the array keeps the order of first insertion. Pushing just
    // after a successful insert keeps both in step; a duplicate changes neither its position nor
    // the held object.
    if (item && index_.insert(item).second)
        items_.push_back(item);
}

// When the index did not hold the item the array cannot hold it either, so the scan is skipped.
void TRMapItemOrderedSet::remove(const std::shared_ptr<TRMapItem>& item) {
    if (!item || index_.erase(item) == 0)
        return;
    std::erase_if(items_, [&](const auto& held) { return TRMapItemIdentityEqual()(held, item); });
}

// Position in insertion order, or -1. Positions shift on removal: after adding A, B, C and
// removing A, C moves from 2 to 1, so an index should not be kept across changes.
int64_t TRMapItemOrderedSet::indexOf(const std::shared_ptr<TRMapItem>& item) const {
    if (!contains(item))
        return -1;
    for (size_t i = 0; i < items_.size(); i++) {
        if (TRMapItemIdentityEqual()(items_[i], item))
            return int64_t(i);
    }
    return -1;
}

// ---- Creation and teardown ----

TRMapViewManager::TRMapViewManager()
    : m_autoGroupingBusyCondition(std::make_shared<AutoGroupingState>()) {
    // The reserved sizes merely save early rehashing and are no limits. View setup is left to
    // initialize, which needs shared_from_this and so cannot run from a constructor.
    m_foregroundItems.reserve(128);
    m_backgroundItems.reserve(44);
    m_indicatingItems.reserve(128);
    m_remindingItems.reserve(32);
    m_addingItemCompeleteBlock.reserve(32);
    m_addingItemInitializeBlock.reserve(32);
}

TRMapViewManager::~TRMapViewManager() {
    if (m_mapContainerView)
        m_mapContainerView->removeFromSuperview();
    // The item may outlive the manager through other owners, so its editing flag is reset before
    // the reference is dropped.
    if (auto* editable = dynamic_cast<TRControlEditableItem*>(m_editingItem.get()))
        editable->setEditing(false);
    m_editingItem = nullptr;
    m_editingControlPoints.reset();
    auto& slot = mapViewManagerMainSlot();
    std::lock_guard lock(slot.mutex);
    // The slot is emptied just when it still belongs to this manager; a newer main manager that
    // has replaced it stays registered.
    if (slot.raw == this) {
        slot.raw = nullptr;
        slot.manager.reset();
    }
}

// Call this once the manager is owned by a shared_ptr, because registering it as the main one uses
// shared_from_this. Both the data source and the delegate may be null: the options are then left
// alone and the initial geometry is not set.
void TRMapViewManager::initialize(KSGRect frame, TRMapViewManagerDataSource* dataSource,
                                  TRMapViewManagerDelegate* delegate, bool isMainMapViewManager) {
    m_dataSource = dataSource;
    m_delegate = delegate;
    // The labels of shapes that show theirs (display-mode bit 32) are
    // drawn by this one layer above the items.
    m_labelLayer = std::make_shared<TRMapLabelLayer>();
    m_mapContainerView = std::make_shared<TRMapHeadlessView>(frame);
    m_mapContainerView->setUserInteractionEnabled(true);

    // A stored 0 means no projection was saved, and Web Mercator is used. The member and the
    // process-wide value are both set before createMapView, so code run from there already reads
    // the right projection.
    uint32_t projection = TRSettingsDAO::sharedDAO().lastMapProjectionID();
    m_mapProjectionID = projection ? projection : TRMapProjectionIDWebMercator;
    TRCurrentMapProjectionID.store(m_mapProjectionID);

    createMapView();
    if (std::shared_ptr<TRMapHeadlessView> map = mapView())
        m_mapContainerView->addSubview(map);

    m_scaleRuler = std::make_shared<TRMapHeadlessView>();
    m_scaleRuler->setImageName(std::string("scale_ruler_bg"));
    m_scaleRuler->setUserInteractionEnabled(true);
    m_scaleRulerDistanceImageView = std::make_shared<TRMapHeadlessView>();
    m_scaleRulerMeters = 0;
    m_baseScaleRulerMeters = 0;
    m_isScaleRulerHighlighted = false;
    m_mapContainerView->addSubview(m_scaleRuler);
    m_mapContainerView->addSubview(m_scaleRulerDistanceImageView);
    // Runs after both ruler views exist and are in the container, so the highlight state is
    // applied to a complete ruler.
    setScaleRulerHighlighted(false);

    if (m_dataSource) {
        if (m_dataSource->enableShowZoomLevelOnMap(*this))
            showZoomLevelOnMap();
        if (m_dataSource->enableCenterIndicatorOnMap(*this))
            showCenterIndicatorOnMap();
        disallowRotateAndTiltMapByGesture(
            m_dataSource->disallowRotateAndTiltMapByGestureForMap(*this));
        setSnapWhenEditingEnable(m_dataSource->enableSnapWhenEditingOnMap(*this));
    }
    m_mapContainerView->setNeedsLayout();
    m_userItemCount = 0;
    setUserLocatingMode(0);
    m_enableUpdateCurrentPosWithPrediction = true;
    // This test is what lets initializeMapGeometry use the data source without checking it again.
    if (m_dataSource && m_delegate)
        initializeMapGeometry();
    initializeMapEmbeddedLayers();
    // Done last, so whoever finds the manager through mainMapViewManager gets one whose views,
    // projection and starting region are already set up.
    if (isMainMapViewManager)
        setMainMapViewManager(shared_from_this());
}

// Sets the tile layer, then the projection, then the region. The order matters: the projection is
// derived from the tile layer just stored, and the region should be applied under the final
// projection.
void TRMapViewManager::initializeMapGeometry() {
    setMapTileLayerTypeWithOption(m_dataSource->initialMapTileLayerTypeForMap(*this),
                                  m_dataSource->initialMapTileLayerOptionForMap(*this));
    // Type 4 has no base map to follow, so the restored projection stays. For other types the tile
    // layer's own projection wins over the saved one.
    if (m_mapTileLayerType != 4) {
        TRMapProjectionID projection = mapProjectionForCurrentMapTileLayer();
        if (projection != m_mapProjectionID)
            setMapProjectionID(projection);
    }
    TRCoordinateRegionWithType region = m_dataSource->initialRegionForMap(*this);
    // An invalid type is not an error here: such a region is turned into a map rect and takes the
    // rect path, which needs no coordinate type.
    if (region.type == TRCoordinateTypeInvalid)
        setVisibleMapRectExceptEdgePaddingAnimated(TRMapRectFromCoordinateRegion(region.region),
                                                   false, false);
    else
        setVisibleRegionOfTypeExceptEdgePaddingAnimated(region.region, region.type, false, false);
}

// Null when no main manager was set or it has been destroyed. The returned pointer keeps the
// manager alive while the caller holds it.
std::shared_ptr<TRMapViewManager> TRMapViewManager::mainMapViewManager() {
    auto& slot = mapViewManagerMainSlot();
    std::lock_guard lock(slot.mutex);
    return slot.manager.lock();
}

void TRMapViewManager::setMainMapViewManager(const std::shared_ptr<TRMapViewManager>& manager) {
    auto& slot = mapViewManagerMainSlot();
    {
        // The lock covers the two fields alone and is released before the hook is installed. The
        // hook calls mainMapViewManager, which locks the same non-recursive mutex and would
        // deadlock if run while it was held.
        std::lock_guard lock(slot.mutex);
        slot.manager = manager;
        slot.raw = manager.get();
    }
    if (manager) {
        // The hook captures nothing and looks the main manager up on each call, so it stays usable
        // after that manager is replaced or gone, and then answers 0. Setting a null manager
        // leaves an earlier hook installed with the same result.
        TRSetMapProjectionForTileLayerTypeRoadMapHook([] {
            std::shared_ptr<TRMapViewManager> main = mainMapViewManager();
            return main ? main->mapProjectionForTileLayerTypeRoadMap() : TRMapProjectionID(0);
        });
    }
}

// ---- Hooks with a base behaviour ----

void TRMapViewManager::initializeMapEmbeddedLayers() {
    // The layer goes to the map itself: it is the manager's own, not one of
    // the items the lists count and take off.
    if (m_labelLayer)
        addItemToMapViewSelectedAnimated(m_labelLayer, false, false);
}

void TRMapViewManager::layoutMapView() {
    std::shared_ptr<TRMapHeadlessView> map = mapView();
    if (!map)
        return;
    // The parent's bounds are used rather than its frame, because a subview's frame is expressed
    // in the parent's own coordinates. A map view without a parent keeps its frame.
    if (std::shared_ptr<TRMapHeadlessView> parent = map->superview())
        map->setFrame(parent->bounds());
}

void TRMapViewManager::rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(double angle,
                                                                               KSGPoint centre,
                                                                               bool byGesture,
                                                                               bool animated) {
    (void)angle;
    (void)centre;
    (void)byGesture;
    (void)animated;
}

// The container area left after the delegate's insets. With bounds of 400 x 800 at the origin and
// insets of 100 at the top and 200 at the bottom, the result starts at y 100 and is 500 high.
KSGRect TRMapViewManager::viewportInContanerView() {
    KSGRect bounds = m_mapContainerView ? m_mapContainerView->bounds() : KSGRect{};
    KSGEdgeInsets insets =
        m_delegate ? m_delegate->viewportEdgeInsetsOfMap(*this) : KSGEdgeInsets{};
    KSGRect rect{{bounds.origin.x + insets.left, bounds.origin.y + insets.top},
                 {std::max(0.0, bounds.size.width - insets.left - insets.right),
                  std::max(0.0, bounds.size.height - insets.top - insets.bottom)}};
    // Insets that use up a whole dimension are dropped for that dimension. With a height of 800
    // and insets of 500 and 400, the clamped height is 0, so y returns to 0 and the height to 800.
    if (rect.size.width <= 0) {
        rect.origin.x = 0;
        rect.size.width = bounds.size.width;
    }
    if (rect.size.height <= 0) {
        rect.origin.y = 0;
        rect.size.height = bounds.size.height;
    }
    return rect;
}

KSGRect TRMapViewManager::calloutportInContanerView() {
    KSGRect bounds = m_mapContainerView ? m_mapContainerView->bounds() : KSGRect{};
    KSGEdgeInsets insets =
        m_delegate ? m_delegate->calloutportEdgeInsetsOfMap(*this) : KSGEdgeInsets{};
    double width = bounds.size.width - insets.right - insets.left;
    double height = bounds.size.height - insets.top - insets.bottom;
    // A size of zero or less would be useless for placing a callout, so it is logged and the full
    // size is taken: width 300 with side insets 200 and 150 gives -50, then 300.
    if (width <= 0) {
        KSLog("calloutPort width invalid %f", width);
        width = bounds.size.width;
    }
    if (height <= 0) {
        KSLog("calloutPort height invalid %f", height);
        height = bounds.size.height;
    }
    return KSGRect{{insets.left, insets.top}, {width, height}};
}

void TRMapViewManager::panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinate coordinate,
                                                             bool keepAutoCenter, bool animated) {
    (void)coordinate;
    (void)keepAutoCenter;
    (void)animated;
}

TRCoordinateRegion TRMapViewManager::visibleRegionExceptEdgeMargin(bool exceptMargin) const {
    (void)exceptMargin;
    // Infinite values stand for "no region", which a caller cannot confuse with a real one, as it
    // could a region of zeros.
    constexpr double inf = std::numeric_limits<double>::infinity();
    return TRCoordinateRegion{{inf, inf}, {inf, inf}};
}

void TRMapViewManager::setVisibleRegionOfTypeExceptEdgePaddingAnimated(
    const TRCoordinateRegion& region, TRCoordinateType type, bool exceptPadding, bool animated) {
    (void)region;
    (void)type;
    (void)exceptPadding;
    (void)animated;
}

TRMapRect TRMapViewManager::visibleMapRectExceptEdgeMargin(bool exceptMargin) const {
    (void)exceptMargin;
    return TRMapRectNull;
}

void TRMapViewManager::setVisibleMapRectExceptEdgePaddingAnimated(const TRMapRect& rect,
                                                                  bool exceptPadding,
                                                                  bool animated) {
    (void)rect;
    (void)exceptPadding;
    (void)animated;
    // Bit 8 keeps the map centred on the user, which conflicts with a rect set from elsewhere.
    // Mode 2 has neither bit 8 nor bit 4, so the heading light goes off as well and the delegate
    // hears of the change.
    if (m_userLocatingMode & 8)
        setUserLocatingMode(2);
}

void TRMapViewManager::zoomWithScaleFactorAtCenterAnimated(double factor,
                                                           TRLocationCoordinate centre,
                                                           bool animated) {
    // Written as a negated comparison so that NaN is refused too, along with 0, which would break
    // the division 1 / factor below.
    if (!(factor > 0))
        return;
    // An invalid centre asks for a zoom around the middle of the viewport, the part not covered by
    // insets, rather than the middle of the container.
    if (!TRLocationCoordinateIsValid(centre)) {
        KSGRect viewport = viewportInContanerView();
        centre = convertPointToCoordinateFromView({viewport.origin.x + viewport.size.width / 2,
                                                   viewport.origin.y + viewport.size.height / 2},
                                                  m_mapContainerView.get());
    }
    TRMapRect visible = visibleMapRectExceptEdgeMargin(false);
    // Zooming in shows less of the world, hence the inverse: factor 2 turns a visible rect 1000
    // wide into one 500 wide, with the centre coordinate keeping its relative place.
    TRMapRect rect =
        TRMapRectScaleAroundPoint(visible, TRMapPointForCoordinate(centre), 1 / factor, 1 / factor);
    setVisibleMapRectExceptEdgePaddingAnimated(rect, false, animated);
}

bool TRMapViewManager::supportOptionOfMapTileLayer(uint32_t option, int64_t layerType) const {
    (void)option;
    (void)layerType;
    return false;
}

// Just records the choice. The projection does not follow by itself; initializeMapGeometry shows
// the extra step of comparing and setting it.
void TRMapViewManager::setMapTileLayerTypeWithOption(int64_t layerType, uint32_t option) {
    m_mapTileLayerType = layerType;
    m_mapTileLayerOption = option;
}

std::optional<std::string> TRMapViewManager::localizedTitleForTiledLayerOfType(int64_t type) const {
    (void)type;
    return std::nullopt;
}

// The mode is a set of bits, with 0 meaning off. The new value is stored before the marker and the
// delegate are touched, so calls made back into the manager read the new mode, and repeating the
// same mode returns at once.
void TRMapViewManager::setUserLocatingMode(int32_t mode) {
    if (mode == m_userLocatingMode)
        return;
    int32_t old = m_userLocatingMode;
    m_userLocatingMode = mode;
    // The local shared pointer keeps the marker alive through the calls below, even if one of them
    // resets the member.
    if (std::shared_ptr<TRMapCurrentPositionAnnotation> marker = m_currentLocationAnnotation) {
        if (mode != 0) {
            marker->setStatus(1);
            // Bits 4 and 8 are independent: mode 12 turns the heading light on and pans to the
            // marker, while mode 2 does neither.
            marker->setShowHeadingLight((mode & 4) != 0);
            if (mode & 8)
                panToCoordinateKeepAutoCenterAnimated(marker->coordinate(), true, true);
            if (marker->isIndicatorEnable())
                addIndicatorForItem(marker);
        } else {
            marker->setStatus(3);
            removeIndicatorOfItem(marker);
        }
    }
    // Told last and also when there is no marker, so the delegate sees the finished state together
    // with the previous mode.
    if (m_delegate)
        m_delegate->mapDidChangeUserLocationModeFromTo(*this, old, mode);
}

void TRMapViewManager::setMapProjectionID(TRMapProjectionID projection) {
    // An unsupported value is replaced before the equality test, so a fallback equal to the
    // current projection ends there without writing anything.
    if (!mapViewManagerIsSupportedProjection(projection)) {
        TRMapProjectionID roadMap = mapProjectionForTileLayerTypeRoadMap();
        KSLog("Try to set map projection to %@, which is not supported. reset to %@ instead.",
              (unsigned long)projection, (unsigned long)roadMap);
        projection = roadMap;
    }
    if (projection == m_mapProjectionID)
        return;
    // These three must change together: the member serves this manager, the process-wide value
    // serves code without a manager, and the setting is what initialize restores next time.
    m_mapProjectionID = projection;
    TRCurrentMapProjectionID.store(projection);
    TRSettingsDAO::sharedDAO().setLastMapProjectionID(projection);
}

KSGPoint TRMapViewManager::convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                                          const TRMapHeadlessView* view) const {
    (void)coordinate;
    (void)view;
    return KSGPoint{};
}

TRLocationCoordinate
TRMapViewManager::convertPointToCoordinateFromView(KSGPoint point,
                                                   const TRMapHeadlessView* view) const {
    (void)point;
    (void)view;
    // The invalid coordinate tells callers that no conversion took place; screenZoomScale, for
    // one, checks for it and returns 0.
    return TRLocationCoordinateInvalid;
}

void TRMapViewManager::addItemToMapViewSelectedAnimated(const std::shared_ptr<TRMapItem>& item,
                                                        bool selected, bool animated) {
    (void)item;
    (void)selected;
    (void)animated;
}

void TRMapViewManager::addAnnotationsToMapViewSelectedAnimated(const TRMapItemArray& annotations,
                                                               bool selected, bool animated) {
    (void)annotations;
    (void)selected;
    (void)animated;
}

void TRMapViewManager::addOverlaysToMapViewSelectedAnimated(const TRMapItemArray& overlays,
                                                            bool selected, bool animated) {
    (void)overlays;
    (void)selected;
    (void)animated;
}

void TRMapViewManager::removeItemFromMapViewAnimated(const std::shared_ptr<TRMapItem>& item,
                                                     bool animated) {
    (void)item;
    (void)animated;
}

void TRMapViewManager::removeAnnotationsFromMapViewAnimated(const TRMapItemArray& annotations,
                                                            bool animated) {
    (void)annotations;
    (void)animated;
}

void TRMapViewManager::removeOverlaysFromMapViewAnimated(const TRMapItemArray& overlays,
                                                         bool animated) {
    (void)overlays;
    (void)animated;
}

void TRMapViewManager::updateHotspotAndImageOfIconIDs(const platform::IndexSet& iconIDs) {
    for (uint64_t iconID : iconIDs)
        updateHotspotAndImageOfIconID(iconID);
}

void TRMapViewManager::updateIconOfAnnotation(const std::shared_ptr<TRMapItem>& annotation) {
    (void)annotation;
}

void TRMapViewManager::flyItemFromCoordinateToCoordinateCompletion(
    const std::shared_ptr<TRMapItem>& item, TRLocationCoordinate from, TRLocationCoordinate to,
    const TRMapFlyCompletion& completion) {
    (void)item;
    (void)from;
    (void)to;
    // Reports "not finished" at once, before this call returns, so a caller that continues its
    // work in the completion is not left waiting.
    if (completion)
        completion(false);
}

// Goes no further than the will-select step. Its result is dropped because no selection is kept
// here, in line with isSelectedItem returning false.
void TRMapViewManager::selectItemAtCoodinateWithMessageAnimated(
    const std::shared_ptr<TRMapItem>& item, TRLocationCoordinate coordinate,
    const std::optional<std::string>& message, bool animated) {
    (void)animated;
    (void)willSelectItemAtCoodinateWithMessage(item, coordinate, message);
}

void TRMapViewManager::selectItemsAtCoodinateWithMessageAnimated(
    const TRMapItemArray& items, TRLocationCoordinate coordinate,
    const std::optional<std::string>& message, bool animated) {
    (void)animated;
    (void)willSelectItemsAtCoodinateWithMessage(items, coordinate, message);
}

bool TRMapViewManager::isSelectedItem(const std::shared_ptr<TRMapItem>& item) const {
    (void)item;
    return false;
}

bool TRMapViewManager::isSelectedItemOfID(uint64_t itemID) const {
    (void)itemID;
    return false;
}

KSGRect TRMapViewManager::frameOfItemInView(const std::shared_ptr<TRMapItem>& item,
                                            const TRMapHeadlessView* view) const {
    if (!item)
        return KSGRect{};
    return convertMapRectToRectToView(item->boundingMapRect(), view);
}

void TRMapViewManager::handleMapItemDidAddToMapView(const std::shared_ptr<TRMapItem>& item) {
    if (!item)
        return;
    // The block is moved out and its entry erased under the lock, so it runs once even if the item
    // is announced again. Running it after the lock is released lets it register a new block for
    // the same item without a deadlock.
    TRMapItemAddingBlock block;
    {
        std::lock_guard lock(m_addingCompleteMutex);
        auto it = m_addingItemCompeleteBlock.find(item);
        if (it != m_addingItemCompeleteBlock.end()) {
            block = std::move(it->second);
            m_addingItemCompeleteBlock.erase(it);
        }
    }
    if (block)
        block(item);
    // Reset after the block has run, so a bounding region change flagged by the block is cleared
    // as well. Items that are not overlays have no such flag.
    if (auto* overlay = dynamic_cast<TRMapOverlay*>(item.get()))
        overlay->setIsBoundingRegionChanged(false);
}

void TRMapViewManager::updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(
    TRLocationCoordinate coordinate, bool animated) {
    (void)coordinate;
    (void)animated;
}

bool TRMapViewManager::updateHeadingAngle(double angle) {
    (void)angle;
    return true;
}

bool TRMapViewManager::canDragItem(const std::shared_ptr<TRMapItem>& item) const {
    (void)item;
    return false;
}

void TRMapViewManager::updateViewOfOverlayInRect(const std::shared_ptr<TRMapItem>& overlay,
                                                 const TRMapRect& rect) {
    (void)overlay;
    (void)rect;
}

void TRMapViewManager::updateViewPositionOfAnnotation(
    const std::shared_ptr<TRMapItem>& annotation) {
    (void)annotation;
}

// The work is not tied to the manager's lifetime: a function that uses the manager must hold it,
// or check a weak pointer when it finally runs.
void TRMapViewManager::performOnMainQueueAfterDelay(double seconds, std::function<void()> work) {
    platform::DispatchQueue::main()->after(seconds, std::move(work));
}

// ---- Queries ----

std::shared_ptr<TRMapItem>
TRMapViewManager::existsItem(const std::shared_ptr<TRMapItem>& item) const {
    if (!item)
        return nullptr;
    // Returns the object the manager holds, which can be another instance than the one passed in.
    // Foreground items are looked up first, so they win if both sets have a match.
    if (auto it = m_foregroundItems.find(item); it != m_foregroundItems.end())
        return *it;
    if (auto it = m_backgroundItems.find(item); it != m_backgroundItems.end())
        return *it;
    return nullptr;
}

std::shared_ptr<TRMapItem> TRMapViewManager::existsItemOfID(uint64_t itemID) const {
    if (itemID == 0)
        return nullptr;
    // The sets are searched by item, not by number, so a bare item carrying just the ID serves as
    // the key. This relies on their comparison treating items with equal IDs as the same. ID 0
    // means no item and is refused above.
    auto probe = std::make_shared<TRMapItem>();
    probe->setItemID(itemID);
    return existsItem(probe);
}

int64_t TRMapViewManager::indexOfAlbumMediaItem(const std::shared_ptr<TRMapItem>& item) const {
    return m_albumMediaItems.indexOf(item);
}

std::shared_ptr<TRMapGISLayer> TRMapViewManager::existingGISLayerOfID(uint64_t layerID) const {
    if (layerID == 0)
        return nullptr;
    for (const auto& layer : m_allGISLayers.array()) {
        if (layer->itemID() == layerID)
            return std::dynamic_pointer_cast<TRMapGISLayer>(layer);
    }
    return nullptr;
}

std::shared_ptr<TRMapGISLayer>
TRMapViewManager::existingGISLayerForMemberID(uint64_t memberID) const {
    if (memberID == 0)
        return nullptr;
    for (const auto& item : m_allGISLayers.array()) {
        // The cast comes first because the member query belongs to the layer type; entries of
        // another type are passed over. If several layers contain the member, the first in
        // insertion order is returned.
        auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(item);
        if (layer && layer->existsMemberOfID(memberID))
            return layer;
    }
    return nullptr;
}

std::shared_ptr<TRMapGISLayer>
TRMapViewManager::existingGISLayerOfMemberItem(const std::shared_ptr<TRMapItem>& item) const {
    // Trusts the layer ID recorded on the item instead of searching the members. The result is
    // null when the item names no layer or that layer is not among those held.
    if (!item || item->GISLayerID() == 0)
        return nullptr;
    return existingGISLayerOfID(item->GISLayerID());
}

KSGRect TRMapViewManager::convertMapRectToRectToView(const TRMapRect& rect,
                                                     const TRMapHeadlessView* view) const {
    // Two opposite corners are converted, and either may land left of or above the other. Minimum
    // and absolute difference put them in order: (200, 50) and (120, 90) give origin (120, 50) and
    // size 80 x 40.
    KSGPoint a = convertCoordinateToPointToView(TRCoordinateForMapPoint(rect.origin), view);
    KSGPoint b = convertCoordinateToPointToView(
        TRCoordinateForMapPoint({TRMapRectGetMaxX(rect), TRMapRectGetMaxY(rect)}), view);
    return KSGRect{{std::min(a.x, b.x), std::min(a.y, b.y)},
                   {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}};
}

TRMapRect TRMapViewManager::convertRectToMapRectFromView(KSGRect rect,
                                                         const TRMapHeadlessView* view) const {
    TRLocationCoordinate topRight =
        convertPointToCoordinateFromView({rect.origin.x + rect.size.width, rect.origin.y}, view);
    TRLocationCoordinate bottomLeft =
        convertPointToCoordinateFromView({rect.origin.x, rect.origin.y + rect.size.height}, view);
    return TRMapRectMakeWithCoordinates(topRight, bottomLeft);
}

// Screen points per map point, measured at the middle of the map view by converting two points
// that lie one screen point apart. Returns 0 when there is no map view or a conversion fails, so
// callers must be ready for 0 before dividing.
double TRMapViewManager::screenZoomScale() const {
    std::shared_ptr<TRMapHeadlessView> map = mapView();
    if (!map)
        return 0;
    KSGRect bounds = map->bounds();
    KSGPoint centre{bounds.origin.x + bounds.size.width / 2,
                    bounds.origin.y + bounds.size.height / 2};
    TRLocationCoordinate c1 = convertPointToCoordinateFromView(centre, map.get());
    TRLocationCoordinate c2 = convertPointToCoordinateFromView({centre.x + 1, centre.y}, map.get());
    if (!TRLocationCoordinateIsValid(c1) || !TRLocationCoordinateIsValid(c2))
        return 0;
    TRMapPoint p1 = TRMapPointForCoordinate(c1), p2 = TRMapPointForCoordinate(c2);
    const double world = TRMapSizeWorld.width;
    // The two points can lie on either side of the world's edge. With world width W, x values W -
    // 1 and 1 seem W - 2 apart; adding W to the smaller gives W + 1, a true distance of 2 and a
    // scale of 0.5.
    if (std::fabs(p1.x - p2.x) > world / 2) {
        if (p1.x < p2.x)
            p1.x += world;
        else
            p2.x += world;
    }
    // Both axes count, because on a rotated map a horizontal step on screen changes x and y. A
    // distance of 0 gives 0 instead of a division by zero.
    double distance = std::hypot(p2.x - p1.x, p2.y - p1.y);
    return distance > 0 ? 1 / distance : 0;
}

double TRMapViewManager::standardZoomScale() const {
    return TRZoomScaleOnScreen(screenZoomScale());
}

// ---- Adding blocks ----

void TRMapViewManager::setAddinggComepetionBlockForItemCompletion(
    const std::shared_ptr<TRMapItem>& item, TRMapItemAddingBlock block) {
    if (!item)
        return;
    std::lock_guard lock(m_addingCompleteMutex);
    // One block per item: a new one replaces the old without running it, and passing an empty
    // block is a way to cancel.
    if (block)
        m_addingItemCompeleteBlock[item] = std::move(block);
    else
        m_addingItemCompeleteBlock.erase(item);
}

TRMapItemAddingBlock
TRMapViewManager::addingComepetionBlockOfItem(const std::shared_ptr<TRMapItem>& item) const {
    std::lock_guard lock(m_addingCompleteMutex);
    auto it = m_addingItemCompeleteBlock.find(item);
    // Hands out a copy made under the lock and leaves the entry in place, unlike
    // handleMapItemDidAddToMapView, which takes it away. An empty function means none is
    // registered.
    return it == m_addingItemCompeleteBlock.end() ? TRMapItemAddingBlock() : it->second;
}

bool TRMapViewManager::hasAddingComepetionBlockOfItem(
    const std::shared_ptr<TRMapItem>& item) const {
    std::lock_guard lock(m_addingCompleteMutex);
    // The answer holds for the moment of the call; another thread may add or take the block once
    // the lock is released.
    return item && m_addingItemCompeleteBlock.count(item) != 0;
}

void TRMapViewManager::removeAddingComepetionBlockOfItem(const std::shared_ptr<TRMapItem>& item) {
    std::lock_guard lock(m_addingCompleteMutex);
    if (item)
        m_addingItemCompeleteBlock.erase(item);
}

void TRMapViewManager::setAddinggInitializeBlockForItemCompletion(
    const std::shared_ptr<TRMapItem>& item, TRMapItemAddingBlock block) {
    if (!item)
        return;
    // Initialize blocks have their own map and mutex, so an item can have one of each kind and
    // setting one leaves the other untouched.
    std::lock_guard lock(m_addingInitializeMutex);
    if (block)
        m_addingItemInitializeBlock[item] = std::move(block);
    else
        m_addingItemInitializeBlock.erase(item);
}

TRMapItemAddingBlock
TRMapViewManager::addingInitializeBlockOfItem(const std::shared_ptr<TRMapItem>& item) const {
    std::lock_guard lock(m_addingInitializeMutex);
    auto it = m_addingItemInitializeBlock.find(item);
    return it == m_addingItemInitializeBlock.end() ? TRMapItemAddingBlock() : it->second;
}

bool TRMapViewManager::hasAddingInitializeBlockOfItem(
    const std::shared_ptr<TRMapItem>& item) const {
    std::lock_guard lock(m_addingInitializeMutex);
    return item && m_addingItemInitializeBlock.count(item) != 0;
}

void TRMapViewManager::removeAddingInitializeBlockOfItem(const std::shared_ptr<TRMapItem>& item) {
    std::lock_guard lock(m_addingInitializeMutex);
    // Drops the block without calling it, which differs from handleMapItemWillAddToMapView, where
    // removal is followed by the call.
    if (item)
        m_addingItemInitializeBlock.erase(item);
}

void TRMapViewManager::handleMapItemWillAddToMapView(const std::shared_ptr<TRMapItem>& item) {
    if (!item)
        return;
    TRMapItemAddingBlock block;
    {
        std::lock_guard lock(m_addingInitializeMutex);
        auto it = m_addingItemInitializeBlock.find(item);
        if (it != m_addingItemInitializeBlock.end()) {
            // Moved out before the erase, which destroys what the entry still holds. After this
            // the item has no initialize block, while its completion block stays registered for
            // handleMapItemDidAddToMapView.
            block = std::move(it->second);
            m_addingItemInitializeBlock.erase(it);
        }
    }
    // Called outside the lock, so the block may use the initialize-block methods itself; with the
    // mutex held, they would wait forever on the same thread.
    if (block)
        block(item);
}
