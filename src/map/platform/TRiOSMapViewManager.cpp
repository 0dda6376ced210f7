/*
 * Puts map items on the platform map view, keeps the overlays in drawing order and hands out their
 * renderers. The add, remove and redraw hooks carry map changes to the main thread and do nothing
 * to the map until createMapView has run. An added overlay is placed by its kind; the map then
 * asks for a renderer, which triggers the will-add handler, and later reports the did-add.
 * Overlays that support render sharing go into one share layer instead, so the code here calls
 * both handlers for them itself. A selection requested with an add waits in m_selectWhenAddedItem
 * for the did-add.
 */
#include "map/platform/TRiOSMapViewManager.h"

#include <algorithm>

#include "foundation/runtime/KSRuntime.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/platform/OverlayRendererMakers.h"
#include "map/platform/TRiOSMapView.h"
#include "map/render/TRMapLabelEffectLayers.h"
#include "map/render/TRMapRenderShareLayer.h"
#include "map/render/TRiOSLabelEffectLayerRender.h"
#include "map/render/TRiOSShapeRender.h"
#include "map/render/TRiOSTiledMapRender.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapOverlay.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/shape/TRMapShape.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"

namespace {

// Platform map changes run on the main thread; hooks called elsewhere queue
// their work there in call order.
void iosManagerOnMain(std::function<void()> work) {
    // On the main thread the work is finished when this returns, so it can run ahead of work
    // queued earlier from another thread.
    if (platform::isMainThread())
        work();
    else
        KSDispatchAsyncOnMainThread(std::move(work));
}

bool iosManagerIsWorldLayer(const std::shared_ptr<TRMapOverlay>& overlay) {
    return dynamic_cast<const TRMapWorldLayer*>(overlay.get()) != nullptr;
}

std::shared_ptr<TRMapOverlay> iosManagerOverlay(const std::shared_ptr<TRMapItem>& item) {
    return std::dynamic_pointer_cast<TRMapOverlay>(item);
}

bool iosManagerIsGISMember(const std::shared_ptr<TRMapItem>& item) {
    auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(item);
    return member && member->GISLayerID() != 0;
}

} // namespace

TRiOSMapViewManager::TRiOSMapViewManager()
    : m_calloutAnnotation(std::make_shared<TRMapCalloutAnnotation>()),
      m_effectLayer(std::make_shared<TRMapEffectLayer>()) {
    m_type = 1;
}

// Delegates are cleared before the views are taken down, so that nothing they report reaches a
// manager being destroyed. The map view holds its container as a plain pointer, which is reset
// here for the case that the map view lives on.
TRiOSMapViewManager::~TRiOSMapViewManager() {
    // The screen may keep the container longer than its manager.
    if (m_containerView) {
        m_containerView->setDelegate(nullptr);
        m_containerView->removeFromSuperview();
    }
    if (m_mkMapView) {
        if (TRiOSMapView* map = iosMapView())
            map->setContainerView(nullptr);
        m_mkMapView->setDelegate(nullptr);
        m_mkMapView->removeFromSuperview();
    }
}

// A second call changes nothing. Without a container the map starts with an empty frame, and
// layoutMapView gives it its size once there is one.
void TRiOSMapViewManager::createMapView() {
    if (m_mkMapView)
        return;
    const auto& container = TRMapViewManager::mapContainerView();
    const KSGRect frame = container ? container->bounds() : KSGRect{};
    m_mkMapView = platform::View::make<TRiOSMapView>(
        platform::Rect{frame.origin.x, frame.origin.y, frame.size.width, frame.size.height});
    m_mkMapView->setDelegate(this);
    m_mkCurrentOverlayLevel = 1;
    makePlatformContainerView();
    createGestureRecognizers();
}

void TRiOSMapViewManager::layoutMapView() {
    const auto& container = TRMapViewManager::mapContainerView();
    if (!m_mkMapView || !container)
        return;
    const KSGRect b = container->bounds();
    const double extension = iosMapView() ? iosMapView()->layoutExtendRightWidthForCompass() : 0;
    // The extension pushes the map's right strip past the container's edge: a container 390 wide
    // with an extension of 40 gives a map 430 wide. With an extension of 0 both are equally wide.
    m_mkMapView->setFrame(platform::Rect{0, 0, b.size.width + extension, b.size.height});
}

void TRiOSMapViewManager::initializeMapEmbeddedLayers() {
    TRMapViewManager::initializeMapEmbeddedLayers();
    // The share layer is made once and goes onto the map like any other item. Until it exists,
    // overlays that support render sharing are placed on the map one by one.
    if (!m_shareLayerForUserShapes) {
        m_shareLayerForUserShapes = std::make_shared<TRMapRenderShareLayer>(sharedLayerItemID);
        addItemSelectedAnimated(m_shareLayerForUserShapes, false, false);
    }
    // A map made without a screen to ask still draws the ground of its type.
    if (m_baseTiledMapLayerType < 0)
        showBaseMapOfLayerType(mapTileLayerType());
}

// ---- The overlay stack ----

std::vector<std::shared_ptr<TRMapOverlay>> TRiOSMapViewManager::levelOverlays() const {
    // Without a map the list is empty, and the index functions below then answer 0.
    return m_mkMapView ? m_mkMapView->overlays() : std::vector<std::shared_ptr<TRMapOverlay>>{};
}

TRMapItemArray TRiOSMapViewManager::allOverlaysOnMapIncludeRenderShared(
    bool includeRenderShared) const {
    TRMapItemArray result;
    for (auto& overlay : levelOverlays())
        result.push_back(overlay);
    // Members of the share layer are not overlays of the map itself, so they have to be appended;
    // their place in the result says nothing about drawing order.
    if (includeRenderShared && m_shareLayerForUserShapes)
        for (auto& member : m_shareLayerForUserShapes->allItems())
            result.push_back(member);
    return result;
}

// Finds the place after the last tiled map of the same or a lower zOrder. With tiled maps of
// zOrder 0, 5 and 10, a new one of 5 gets index 2, above its equal. The first overlay of another
// kind, world layers aside, ends the search.
int64_t TRiOSMapViewManager::indexForTiledMap(int32_t zOrder) const {
    const auto list = levelOverlays();
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        // This test comes first so that a top-layer overlay ends the search even if it is a tiled
        // map.
        if (entry->isTopLayerEnable())
            return int64_t(i);
        if (iosManagerIsWorldLayer(entry))
            continue;
        auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(entry);
        if (!tiled || tiled->zOrder() > zOrder)
            return int64_t(i);
    }
    return int64_t(list.size());
}

// Passes over tiled maps and the share layer, then orders GIS layers by zOrder. For a tiled map,
// the share layer, GIS layers of zOrder 1 and 3 and a shape, a new layer of zOrder 2 gets index 3.
int64_t TRiOSMapViewManager::indexForGISLayer(int32_t zOrder) const {
    const auto list = levelOverlays();
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        if (entry->isTopLayerEnable())
            return int64_t(i);
        if (std::dynamic_pointer_cast<TRMapTiledMap>(entry) ||
            std::dynamic_pointer_cast<TRMapRenderShareLayer>(entry))
            continue;
        auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(entry);
        if (!layer || layer->zOrder() > zOrder)
            return int64_t(i);
    }
    return int64_t(list.size());
}

// The share layer goes directly after the leading tiled maps, so its members draw beneath whatever
// follows there.
int64_t TRiOSMapViewManager::indexForShareLayer() const {
    const auto list = levelOverlays();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->isTopLayerEnable() || !std::dynamic_pointer_cast<TRMapTiledMap>(list[i]))
            return int64_t(i);
    return int64_t(list.size());
}

// Counts back from the end, so only the unbroken run of top-layer overlays at the end matters. For
// a tiled map, a shape and two top-layer overlays the answer is 2; with no such run it is the size
// of the list.
int64_t TRiOSMapViewManager::startOfTopLayerRun() const {
    const auto list = levelOverlays();
    int64_t start = int64_t(list.size());
    while (start > 0 && list[size_t(start - 1)]->isTopLayerEnable())
        --start;
    return start;
}

// The caller must have checked that the share layer exists. The write lock covers just the change
// of the member list and is released before the handlers and the redraw run.
void TRiOSMapViewManager::addRenderSharedItem(const std::shared_ptr<TRMapItem>& item) {
    m_shareLayerForUserShapes->lockForWriting();
    m_shareLayerForUserShapes->addItem(item);
    m_shareLayerForUserShapes->unlock();
    handleMapItemWillAddToMapView(item);
    updateViewOfOverlayInRect(m_shareLayerForUserShapes, item->boundingMapRect());
    // The map reports nothing for a member of the shared layer.
    handleMapItemDidAddToMapView(item);
}

// Needs an existing map view and the main thread; callers see to both. The order of the tests
// decides: a world layer goes to the bottom before its other traits are asked, and a top-layer
// tiled map or GIS layer goes to the end instead of being sorted by zOrder.
void TRiOSMapViewManager::placeOverlay(const std::shared_ptr<TRMapOverlay>& overlay) {
    auto& map = *m_mkMapView;
    if (iosManagerIsWorldLayer(overlay)) {
        map.insertOverlayAtIndexLevel(overlay, 0, overlayLevel);
    } else if (overlay->supportRenderShare() && m_shareLayerForUserShapes) {
        addRenderSharedItem(overlay);
    } else if (overlay->isTopLayerEnable()) {
        map.addOverlayLevel(overlay, overlayLevel);
    } else if (auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(overlay)) {
        map.insertOverlayAtIndexLevel(overlay, indexForTiledMap(tiled->zOrder()), overlayLevel);
    } else if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(overlay)) {
        const int64_t index = indexForGISLayer(layer->zOrder());
        // The features are brought to the current map projection before the layer goes onto the
        // map, ahead of the request for its renderer.
        layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRCurrentMapProjectionID.load(), true);
        map.insertOverlayAtIndexLevel(overlay, index, overlayLevel);
    } else if (std::dynamic_pointer_cast<TRMapRenderShareLayer>(overlay)) {
        map.insertOverlayAtIndexLevel(overlay, indexForShareLayer(), overlayLevel);
    } else {
        // Other overlays go just below the trailing top-layer run. Without such a run the index
        // equals the count and a plain append is enough.
        const int64_t index = startOfTopLayerRun();
        if (index < int64_t(map.overlays().size()))
            map.insertOverlayAtIndexLevel(overlay, index, overlayLevel);
        else
            map.addOverlayLevel(overlay, overlayLevel);
    }
}

void TRiOSMapViewManager::addItemToMapViewSelectedAnimated(const std::shared_ptr<TRMapItem>& item,
                                                           bool selected, bool animated) {
    (void)animated;
    if (!item)
        return;
    // The captured pointer keeps the manager alive until queued work has run. It requires the
    // manager to be owned by a shared pointer, so this cannot be called from the constructor.
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    iosManagerOnMain([self, item, selected] {
        // Must be set before the item is added: for a member of the share layer the did-add
        // handler, which consumes it, runs within placeOverlay. There is one slot, so a later
        // request replaces one still waiting.
        if (selected)
            self->m_selectWhenAddedItem = item;
        if (!self->m_mkMapView)
            return;
        if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
            if (annotation->hasValidCoordinate())
                self->m_mkMapView->addAnnotation(annotation);
            return;
        }
        if (auto overlay = iosManagerOverlay(item))
            self->placeOverlay(overlay);
    });
}

void TRiOSMapViewManager::addAnnotationsToMapViewSelectedAnimated(const TRMapItemArray& annotations,
                                                                  bool selected, bool animated) {
    (void)animated;
    if (annotations.empty())
        return;
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    iosManagerOnMain([self, annotations, selected] {
        // Of the whole batch only the first item is marked for selection.
        if (selected)
            self->m_selectWhenAddedItem = annotations.front();
        if (!self->m_mkMapView)
            return;
        std::vector<std::shared_ptr<TRMapAnnotation>> valid;
        for (auto& item : annotations)
            if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item))
                if (annotation->hasValidCoordinate())
                    valid.push_back(annotation);
        self->m_mkMapView->addAnnotations(valid);
    });
}

void TRiOSMapViewManager::addOverlaysToMapViewSelectedAnimated(const TRMapItemArray& overlays,
                                                               bool selected, bool animated) {
    // A single overlay takes the item path and is placed exactly. A larger batch is sorted into
    // groups: tiled maps and GIS layers still need an index each, while the rest is handed over in
    // one call per group.
    if (overlays.size() == 1) {
        addItemToMapViewSelectedAnimated(overlays.front(), selected, animated);
        return;
    }
    if (overlays.empty())
        return;
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    iosManagerOnMain([self, overlays, selected] {
        if (!self->m_mkMapView)
            return;
        auto& map = *self->m_mkMapView;
        TRMapItemArray shared;
        std::vector<std::shared_ptr<TRMapOverlay>> top, ordinary;
        bool first = true;
        for (auto& item : overlays) {
            auto overlay = iosManagerOverlay(item);
            if (!overlay)
                continue;
            // The flag follows real overlays, so a leading item of another kind does not use up
            // the selection.
            if (first && selected)
                self->m_selectWhenAddedItem = overlay;
            first = false;
            if (overlay->supportRenderShare() && self->m_shareLayerForUserShapes)
                shared.push_back(overlay);
            else if (overlay->isTopLayerEnable())
                top.push_back(overlay);
            else if (std::dynamic_pointer_cast<TRMapTiledMap>(overlay) ||
                     std::dynamic_pointer_cast<TRMapGISLayer>(overlay))
                self->placeOverlay(overlay);
            else
                ordinary.push_back(overlay);
        }
        if (!ordinary.empty()) {
            // The trailing top-layer run leaves and comes back above them.
            const auto list = map.overlays();
            // Read after the loop, because placing tiled maps and GIS layers has shifted the
            // indices. With a tiled map, shape A and top overlay T on the map, adding B and C
            // takes T off, appends B and C and puts T back: tiled map, A, B, C, T.
            const int64_t start = self->startOfTopLayerRun();
            std::vector<std::shared_ptr<TRMapOverlay>> run(list.begin() + start, list.end());
            map.removeOverlays(run);
            map.addOverlaysLevel(ordinary, overlayLevel);
            map.addOverlaysLevel(run, overlayLevel);
        }
        // New top-layer overlays come after the old run has returned, so they end up above it.
        if (!top.empty())
            map.addOverlaysLevel(top, overlayLevel);
        // One redraw over the union of the rectangles serves the whole group. The did-add calls
        // come last, when all members are in the layer, since one of them may start the selection.
        if (!shared.empty()) {
            for (auto& item : shared)
                self->handleMapItemWillAddToMapView(item);
            self->m_shareLayerForUserShapes->addItems(shared);
            self->updateViewOfOverlayInRect(self->m_shareLayerForUserShapes,
                                            TRMapItem::unionAllBoundingRectOfItems(shared));
            for (auto& item : shared)
                self->handleMapItemDidAddToMapView(item);
        }
    });
}

// ---- Taking items off ----

void TRiOSMapViewManager::removeItemFromMapViewAnimated(const std::shared_ptr<TRMapItem>& item,
                                                        bool animated) {
    (void)animated;
    if (!item)
        return;
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    iosManagerOnMain([self, item] {
        if (!self->m_mkMapView)
            return;
        auto& map = *self->m_mkMapView;
        if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
            map.removeAnnotation(annotation);
            return;
        }
        auto overlay = iosManagerOverlay(item);
        if (!overlay)
            return;
        if (auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(overlay)) {
            // Loads still queued for the store would draw into a map that
            // no longer shows it.
            if (auto dao = tiled->tileDAO())
                dao->cancelAllLoadings();
            map.removeOverlay(overlay);
        } else if (overlay->supportRenderShare() && self->m_shareLayerForUserShapes) {
            // The share layer has to redraw the area the item covered, as the map does not know
            // the member and cannot clear it.
            const TRMapRect rect = item->boundingMapRect();
            self->m_shareLayerForUserShapes->lockForWriting();
            self->m_shareLayerForUserShapes->removeItem(item);
            self->m_shareLayerForUserShapes->unlock();
            self->updateViewOfOverlayInRect(self->m_shareLayerForUserShapes, rect);
        } else {
            map.removeOverlay(overlay);
        }
    });
}

void TRiOSMapViewManager::removeAnnotationsFromMapViewAnimated(const TRMapItemArray& annotations,
                                                               bool animated) {
    (void)animated;
    if (annotations.empty())
        return;
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    iosManagerOnMain([self, annotations] {
        if (!self->m_mkMapView)
            return;
        // Unlike when adding, coordinates are not tested: an annotation whose coordinate has
        // become invalid since must still come off.
        std::vector<std::shared_ptr<TRMapAnnotation>> list;
        for (auto& item : annotations)
            if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item))
                list.push_back(annotation);
        self->m_mkMapView->removeAnnotations(list);
    });
}

void TRiOSMapViewManager::removeOverlaysFromMapViewAnimated(const TRMapItemArray& overlays,
                                                            bool animated) {
    (void)animated;
    if (overlays.empty())
        return;
    TRMapItemArray shared;
    std::vector<std::shared_ptr<TRMapOverlay>> others;
    for (auto& item : overlays) {
        auto overlay = iosManagerOverlay(item);
        if (!overlay)
            continue;
        if (overlay->supportRenderShare() && m_shareLayerForUserShapes)
            shared.push_back(item);
        else
            others.push_back(overlay);
    }
    if (!shared.empty()) {
        m_shareLayerForUserShapes->removeItems(shared);
        // The items carry their own rectangles, so the union can still be formed after they have
        // left the layer.
        updateViewOfOverlayInRect(m_shareLayerForUserShapes,
                                  TRMapItem::unionAllBoundingRectOfItems(shared));
    }
    if (others.empty())
        return;
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    iosManagerOnMain([self, others] {
        if (self->m_mkMapView)
            self->m_mkMapView->removeOverlays(others);
    });
}

// ---- Redrawing ----

void TRiOSMapViewManager::redrawOverlayRect(
    const std::shared_ptr<platform::OverlayRenderer>& renderer, const TRMapRect& rect) {
    TRMapRect normal = rect;
    TRMapRectNormalize(normal);
    renderer->setNeedsDisplayInMapRect(normal);
    // For a normalised rectangle starting at 0.9 of the world's width and 0.3 wide, 0.2 lies
    // beyond the edge, so the strip from 0 to 0.2 is redrawn as well. The strip is capped at one
    // world width.
    if (TRMapRectGetMaxX(normal) > TRMapWorldLength) {
        // The part beyond the world's east edge is the west end of the world.
        const double beyond = TRMapRectGetMaxX(normal) - TRMapWorldLength;
        renderer->setNeedsDisplayInMapRect(
            TRMapRectMake(0, normal.origin.y, std::min(beyond, TRMapWorldLength), normal.size.height));
    }
}

// Redraws in place as long as the overlay's extent is unchanged, and otherwise takes it off and
// puts it back. Members of a GIS layer are not refreshed here.
void TRiOSMapViewManager::updateViewOfOverlayInRect(const std::shared_ptr<TRMapItem>& item,
                                                    const TRMapRect& rect) {
    if (!item || iosManagerIsGISMember(item))
        return;
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    iosManagerOnMain([self, item, rect] {
        if (!self->m_mkMapView)
            return;
        auto& map = *self->m_mkMapView;
        const bool shared = item->supportRenderShare() && self->m_shareLayerForUserShapes;
        auto overlay = iosManagerOverlay(item);
        if (!overlay || !overlay->isBoundingRegionChanged() || shared) {
            // Only this branch needs a rectangle; an overlay with a changed extent is replaced
            // even when the rectangle is null.
            if (TRMapRectIsNull(rect))
                return;
            // The map has no renderer for a member of the share layer, so the layer's own renderer
            // redraws the area.
            const TRMapItem* target =
                shared ? static_cast<const TRMapItem*>(self->m_shareLayerForUserShapes.get())
                       : item.get();
            auto renderer = map.rendererForOverlay(dynamic_cast<const TRMapOverlay*>(target));
            if (renderer)
                self->redrawOverlayRect(renderer, rect);
            return;
        }
        // A new extent needs a new renderer: the overlay goes back in its place.
        for (auto level : {platform::MapOverlayLevel::AboveLabels,
                           platform::MapOverlayLevel::AboveRoads}) {
            const auto list = map.overlaysInLevel(level);
            auto it = std::find(list.begin(), list.end(), overlay);
            if (it == list.end())
                continue;
            // The index counts within one level, so the overlay must return to that same level. In
            // A, B, C, taking B out at 1 and inserting it at 1 restores the order. The new
            // renderer request also repeats the will-add call; an overlay found in neither level
            // is left alone.
            const int64_t index = it - list.begin();
            map.removeOverlay(overlay);
            map.insertOverlayAtIndexLevel(overlay, index, level);
            return;
        }
    });
}

void TRiOSMapViewManager::updateViewPositionOfAnnotation(
    const std::shared_ptr<TRMapItem>& item) {
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    if (!annotation)
        return;
    // Setting the coordinate again makes the map move the view.
    const TRCoordinate2D record = annotation->recordCoordinate2D();
    annotation->setRecordCoordinateRecordType(record.latlng, record.type);
}

void TRiOSMapViewManager::handleMapItemDidAddToMapView(const std::shared_ptr<TRMapItem>& item) {
    TRMapViewManager::handleMapItemDidAddToMapView(item);
    // The base class handles the item before it is selected. The mark is cleared first, so a later
    // did-add of the same item, such as after a change of extent, does not select it again.
    if (item && m_selectWhenAddedItem && TRMapItemIdentityEqual()(item, m_selectWhenAddedItem)) {
        m_selectWhenAddedItem = nullptr;
        selectItemWithMessageAnimated(item, std::nullopt, true);
    }
}


// ---- Views and renderers ----

std::shared_ptr<platform::OverlayRenderer>
TRiOSMapViewManager::mapViewRendererForOverlay(platform::MapView& mapView,
                                               const std::shared_ptr<TRMapOverlay>& overlay) {
    // The first matching type decides, so the order of the tests matters for an overlay that fits
    // several. Renderers given the effect manager receive a pointer to this manager's own member
    // and must not use it after the manager is gone.
    std::shared_ptr<platform::OverlayRenderer> renderer;
    bool willAdd = true;
    if (auto shape = std::dynamic_pointer_cast<TRMapShape>(overlay)) {
        renderer = std::make_shared<TRiOSShapeRender>(shape, &m_effectManager);
    } else if (auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(overlay)) {
        auto tiledRenderer = std::make_shared<TRiOSTiledMapRender>(tiled);
        // The renderer's redraws reach the map like any other renderer's.
        std::weak_ptr<platform::OverlayRenderer> weakRenderer = tiledRenderer;
        tiledRenderer->setRedrawHandler([weakRenderer](const TRMapRect& rect, double zoomScale) {
            if (auto strong = weakRenderer.lock())
                strong->setNeedsDisplayInMapRectZoomScale(rect, zoomScale);
        });
        renderer = tiledRenderer;
    } else if (auto label = std::dynamic_pointer_cast<TRMapLabelLayer>(overlay)) {
        renderer = std::make_shared<TRiOSLabelLayerRender>(label);
    } else if (auto text = std::dynamic_pointer_cast<TRMapTextOverlay>(overlay)) {
        renderer = std::make_shared<TRiOSTextOverlayRender>(text);
    } else if (auto registered = platform::makeRegisteredRendererForOverlay(overlay)) {
        // Overlays of the libraries above the map (the GDAL file layer).
        renderer = registered;
    } else if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(overlay)) {
        renderer = std::make_shared<TRiOSGISLayerRender>(layer, &m_effectManager);
    } else if (auto effect = std::dynamic_pointer_cast<TRMapEffectLayer>(overlay)) {
        renderer = std::make_shared<TRiOSEffectLayerRender>(effect);
    } else if (auto share = std::dynamic_pointer_cast<TRMapRenderShareLayer>(overlay)) {
        renderer = std::make_shared<TRiOSRenderSharedRender>(share, &m_effectManager);
        // The share layer and the plain fallback get no will-add call, though their did-add is
        // still passed on below.
        willAdd = false;
    } else {
        renderer = std::make_shared<TRiOSMapItemRender>(overlay, nullptr);
        willAdd = false;
    }
    (void)mapView;
    // The handler runs before the renderer is returned, so it comes ahead of the map's did-add
    // report for this overlay.
    if (willAdd)
        handleMapItemWillAddToMapView(overlay);
    return renderer;
}

void TRiOSMapViewManager::mapViewDidAddOverlayRenderers(
    platform::MapView& mapView, const platform::MapOverlayRenderers& renderers) {
    (void)mapView;
    // Completes the adding of overlays that the map holds itself, and with it a waiting selection.
    // Entries without a renderer or an overlay are skipped.
    for (auto& renderer : renderers)
        if (renderer && renderer->overlay())
            handleMapItemDidAddToMapView(renderer->overlay());
}
