/*
 * Supplies the platform map with views for its annotations and keeps those views current. The map
 * first asks for a view, which is dequeued or made and given its icon; once views are added, a
 * second callback sets their zoom and rotation, starts their animations and settles the stacking.
 * Views report their own arrival and removal, which maintains the set of working views that icon
 * changes and taps walk through. Icon changes also reach stored placemarks without a view and the
 * GIS layers that use the icon. The last part moves regrouped markers and computes the frames of
 * items.
 */
#include <algorithm>
#include <cmath>

#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapHeadlessViews.h"
#include "map/manager/TRMapViewManagerProtocols.h"
#include "map/platform/TRiOSCurrentPositionAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"

// The annotation views of the platform map: made per annotation type,
// reused per type, and kept in step with icons, zoom and rotation.

namespace {

constexpr TRAnnotationType kViewsCurrentPosition = 1;

// These types get their icon at once, while the view is being prepared. A type with no branch of
// its own in mapViewViewForAnnotation leaves there without an icon being set.
bool viewsTakesPlainIcon(TRAnnotationType type) {
    switch (type) {
    case 4: case 10: case 11: case 12: case 13: case 14: case 20: case 21: case 22: case 24:
    case 25: case 30:
        return true;
    default:
        return false;
    }
}

// For these types iconForMap runs on a global queue, so a type added here needs an iconForMap that
// can run away from the main thread.
bool viewsMakesIconOffMain(TRAnnotationType type) {
    return type == TRAnnotationTypeAlbumAsset || type == TRAnnotationTypeGroup ||
           type == TRAnnotationTypeAlbumAssetOther;
}

} // namespace

// Returns 0 without a map view, so a caller that divides by the scale has to check first.
double TRiOSMapViewManager::screenZoomScale() const {
    return m_mkMapView ? m_mkMapView->zoomScale() : 0;
}

// The class of the view follows from the annotation type alone. This matters for reuse, as the
// reuse identifier is built from the same type.
std::shared_ptr<platform::MapAnnotationView>
TRiOSMapViewManager::newAnnotationView(const std::shared_ptr<TRMapAnnotation>& annotation,
                                       const std::string& reuseIdentifier) {
    if (annotation->annotationType() == kViewsCurrentPosition) {
        auto view = platform::View::make<TRiOSCurrentPositionAnnotationView>(annotation,
                                                                              reuseIdentifier);
        if (auto position = std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(annotation))
            view->setAlpha(position->maxAlpha());
        return view;
    }
    // If no callout view can be made, control falls through and the annotation gets an ordinary
    // view.
    if (annotation->annotationType() == TRMapCalloutAnnotation::annotationTypeCallout)
        if (auto callout = TRiOSCalloutAnnotationView::make(annotation, reuseIdentifier))
            return callout;
    return platform::View::make<TRiOSAnnotationView>(annotation, reuseIdentifier);
}

// Runs for new views only. A reused view keeps the delegate set here, while its dragging is reset
// in mapViewViewForAnnotation.
void TRiOSMapViewManager::setUpAnnotationView(platform::MapAnnotationView& view,
                                              const std::shared_ptr<TRMapAnnotation>& annotation) {
    (void)annotation;
    // The platform's own dragging stays off: the system drags by long press.
    view.setDraggable(false);
    if (auto own = dynamic_cast<TRiOSAnnotationView*>(&view)) {
        own->setTrDraggable(false);
        own->setDelegate(this);
    }
}

// Prepares a view in three steps: take one from the reuse pool or make one, give it what its type
// needs, and announce that the item is about to be added. The matching did-add call comes later,
// from mapViewDidAddAnnotationViews.
std::shared_ptr<platform::MapAnnotationView>
TRiOSMapViewManager::mapViewViewForAnnotation(platform::MapView& mapView,
                                              const std::shared_ptr<TRMapAnnotation>& annotation) {
    const TRAnnotationType type = annotation->annotationType();
    // The type number is the identifier, for example "60", so a dequeued view was made for an
    // annotation of the same type.
    const std::string identifier = KSFormat("%d", int(type));
    auto view = mapView.dequeueReusableAnnotationViewWithIdentifier(identifier);
    if (view) {
        // A reused view never keeps its previous annotation's dragging.
        view->setDraggable(false);
        // Only the branches for drop pins and for type 60 below switch dragging on again.
        if (auto own = std::dynamic_pointer_cast<TRiOSAnnotationView>(view))
            own->setTrDraggable(false);
        view->setAnnotation(annotation);
    } else {
        view = newAnnotationView(annotation, identifier);
        if (!view)
            return nullptr;
        setUpAnnotationView(*view, annotation);
    }
    auto own = std::dynamic_pointer_cast<TRiOSAnnotationView>(view);
    if (own) {
        if (auto position = std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(own)) {
            const int64_t layer = mapTileLayerType();
            // Tile layer types 0 and 3 give circle style 1, all others style 2.
            position->setAccuracyCircleStyle(layer == 0 || layer == 3 ? 1 : 2);
            position->updateMainIconAnimated(false);
            position->updateAccuracyCircleForZoomScaleAnimated(screenZoomScale(), false);
            position->updateHeadingLightAnimated(false);
        } else if (type == TRAnnotationTypeDropPin) {
            own->setTrDraggable(true);
            own->setImageWithIcon(annotation->iconForMap());
        } else if (viewsTakesPlainIcon(type)) {
            own->setImageWithIcon(annotation->iconForMap());
        } else if (viewsMakesIconOffMain(type)) {
            // Photo and group icons are made off the main thread; a view
            // reused meanwhile for another annotation keeps its own.
            std::weak_ptr<TRiOSAnnotationView> weakView = own;
            // The task holds the annotation strongly and the view weakly, so the icon can be
            // finished even if the view goes away in the meantime.
            platform::DispatchQueue::global()->async([weakView, annotation] {
                auto icon = annotation->iconForMap();
                // Views may be changed on the main thread only, so the finished icon travels back
                // there before it is set.
                platform::DispatchQueue::main()->async([weakView, annotation, icon] {
                    auto strong = weakView.lock();
                    if (strong && strong->annotation() == annotation)
                        strong->setImageWithIcon(icon);
                });
            });
        } else if (type == 60) {
            auto point = std::dynamic_pointer_cast<TRMapControlPoint>(annotation);
            // A handle can be dragged if it may be moved or may insert a new point. An annotation
            // of this type that is no control point stays fixed.
            own->setTrDraggable(point && (point->enableMove() || point->enableInsert()));
            own->setImageWithIcon(annotation->iconForMap());
        }
        // A starting value: when the view is added, mapViewDidAddAnnotationViews sets the
        // transform from the map's real zoom scale and rotation.
        own->updateTransformForZoomScale(1.1);
    }
    // Sent for every view handed out, reused or new, and before the map has added it.
    handleMapItemWillAddToMapView(annotation);
    return view;
}

void TRiOSMapViewManager::mapViewDidAddAnnotationViews(platform::MapView& mapView,
                                                       const platform::MapAnnotationViews& views) {
    (void)mapView;
    // The manager must be owned by a shared_ptr, as shared_from_this throws otherwise.
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    bool draggingHandled = false;
    bool calloutInBatch = false;
    for (auto& view : views) {
        auto annotation = view ? view->annotation() : nullptr;
        if (!annotation)
            continue;
        if (annotation != m_calloutAnnotation)
            draggingHandled = annotation == m_draggingUserPlacemark;
        else
            calloutInBatch = true;
        auto own = std::dynamic_pointer_cast<TRiOSAnnotationView>(view);
        // Scale and rotation are set before the animations below start, so a view does not first
        // appear at the wrong size or angle.
        if (own)
            own->updateTransformForMapZoomScaleMapRotateAngle(screenZoomScale(),
                                                              m_lastMapCameraRotateAngle);
        // The callout takes its own path and gets no did-add call; calloutViewArrived selects it
        // and orders it among the other views.
        if (auto callout = std::dynamic_pointer_cast<TRiOSCalloutAnnotationView>(view)) {
            calloutViewArrived(*callout);
        } else if (auto position =
                       std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(view)) {
            // Held weakly, so a running animation does not keep the manager alive. If the manager
            // is gone when it ends, the did-add call is dropped.
            std::weak_ptr<TRiOSMapViewManager> weakSelf = self;
            position->playInitAnimationWithCompletion([weakSelf, annotation] {
                if (auto strong = weakSelf.lock())
                    strong->handleMapItemDidAddToMapView(annotation);
            });
        } else if (annotation->isAutoGroupingEnable() || !own) {
            handleMapItemDidAddToMapView(annotation);
        } else {
            std::weak_ptr<TRiOSMapViewManager> weakSelf = self;
            own->playGrowUpAnimationWithCompletion([weakSelf, annotation] {
                if (auto strong = weakSelf.lock())
                    strong->handleMapItemDidAddToMapView(annotation);
            });
        }
    }
    // The dragged placemark and a callout with text stay above newcomers.
    if (!draggingHandled && m_draggingUserPlacemark && m_mkMapView) {
        auto dragged = std::dynamic_pointer_cast<TRiOSAnnotationView>(
            m_mkMapView->viewForAnnotation(m_draggingUserPlacemark));
        if (dragged && dragged->trDraggable() && dragged->superview())
            dragged->superview()->bringSubviewToFront(dragged.get());
    }
    // A callout that arrived in this batch was already placed by calloutViewArrived, so only an
    // older one has to be raised again.
    if (!calloutInBatch && m_calloutAnnotation->isShowOnMap() &&
        m_calloutAnnotation->calloutItemCount() > 0 && m_mkMapView) {
        auto callout = std::dynamic_pointer_cast<TRiOSCalloutAnnotationView>(
            m_mkMapView->viewForAnnotation(m_calloutAnnotation));
        if (callout && callout->hasText() && callout->superview())
            callout->superview()->bringSubviewToFront(callout.get());
    }
}

// Together with annotationViewDidRemove this maintains the working set. Taps find markers only
// through that set, so a view missing from it could not be tapped.
void TRiOSMapViewManager::annotationViewDidAdd(TRiOSAnnotationView& view) {
    if (!m_mkMapView)
        return;
    if (auto shared = std::dynamic_pointer_cast<platform::MapAnnotationView>(view.sharedView()))
        m_mkMapView->workingAnnotationViews().insert(shared);
}

void TRiOSMapViewManager::annotationViewDidRemove(TRiOSAnnotationView& view) {
    if (!m_mkMapView)
        return;
    // The set holds shared pointers, so a view that stayed in it would be kept alive and would
    // still be found by taps.
    if (auto shared = std::dynamic_pointer_cast<platform::MapAnnotationView>(view.sharedView()))
        m_mkMapView->workingAnnotationViews().erase(shared);
}

// ---- Icons ----

void TRiOSMapViewManager::refreshIconOfView(TRiOSAnnotationView& view) {
    // The view must have an annotation, since it is used unchecked. The transform is set again
    // afterwards because the image has changed.
    view.setImageWithIcon(view.annotation()->iconForMap());
    view.updateTransformForMapZoomScaleMapRotateAngle(screenZoomScale(),
                                                      m_lastMapCameraRotateAngle);
}

// Gives every placemark with the old icon the new one and returns how many views changed;
// placemarks without a view are not counted. Equal IDs mean that the picture behind the ID
// changed, so the views are only drawn again.
int64_t TRiOSMapViewManager::updateHotspotAndImageOfIconIDTo(uint64_t oldID, uint64_t newID) {
    // Ends the selection even when there is no map view, so no callout stays open with the former
    // icon.
    deselectAnyItemAnimated(false);
    if (!m_mkMapView)
        return 0;
    int64_t changed = 0;
    // A copy: refreshing a view must not disturb the walk.
    const auto working = m_mkMapView->workingAnnotationViews();
    for (const auto& view : working) {
        auto own = std::dynamic_pointer_cast<TRiOSAnnotationView>(view);
        auto placemark = own ? std::dynamic_pointer_cast<TRUserPlacemark>(own->annotation()) : nullptr;
        if (!placemark || placemark->mapIconID() != oldID)
            continue;
        placemark->setMapIconID(newID);
        refreshIconOfView(*own);
        ++changed;
    }
    // With equal IDs no stored value changes, so the passes over placemarks and layers are
    // skipped.
    if (oldID == newID)
        return changed;
    // Stored placemarks without a view (held, grouped or off screen) follow
    // too, and GIS layers whose style draws the old icon are drawn again.
    for (const TRMapItemSet* items : {&foregroundItems(), &backgroundItems()})
        for (const auto& item : *items) {
            // Placemarks updated through their view already carry the new ID and fail the test for
            // the old one. Those not in the database keep their icon ID.
            auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
            if (placemark && placemark->isInDB() && placemark->mapIconID() == oldID)
                placemark->setMapIconID(newID);
        }
    // The data source is needed to find the feature class behind a layer, so without one no layer
    // is drawn again.
    if (!dataSource())
        return changed;
    for (const auto& item : allGISLayers()) {
        auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(item);
        if (!layer || layer->associatedClassID() == 0)
            continue;
        auto featureClass = dataSource()->featureClassOfID(layer->associatedClassID());
        // The whole bounding rectangle is refreshed, as members that use the icon may lie anywhere
        // in the layer.
        if (featureClass && featureClass->allPlaceIconIDsUsedByStyle().count(oldID))
            updateViewOfOverlayInRect(layer, layer->boundingMapRect());
    }
    return changed;
}

void TRiOSMapViewManager::updateHotspotAndImageOfIconID(uint64_t iconID) {
    if (updateHotspotAndImageOfIconIDTo(iconID, iconID) == 0 || !m_mkMapView)
        return;
    if (auto callout = std::dynamic_pointer_cast<TRiOSCalloutAnnotationView>(
            m_mkMapView->viewForAnnotation(m_calloutAnnotation)))
        callout->reloadForAllItemsAnimated(false);
}

void TRiOSMapViewManager::updateHotspotAndImageOfIconIDs(const platform::IndexSet& iconIDs) {
    // Each pass deselects, but the delegate hears of it once at most, because after the first pass
    // no callout is shown.
    for (uint64_t iconID : iconIDs)
        updateHotspotAndImageOfIconIDTo(iconID, iconID);
}

void TRiOSMapViewManager::deleteIconID(uint64_t iconID) {
    // Deleting is a replacement by ID 0, so views, stored placemarks and layers are all handled by
    // the same pass.
    updateHotspotAndImageOfIconIDTo(iconID, 0);
}

void TRiOSMapViewManager::deleteIconIDs(const platform::IndexSet& iconIDs) {
    for (uint64_t iconID : iconIDs)
        updateHotspotAndImageOfIconIDTo(iconID, 0);
}

void TRiOSMapViewManager::updateIconOfAnnotation(const std::shared_ptr<TRMapItem>& item) {
    auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(item);
    // A member of a GIS layer is refreshed through reloadItem and not through an annotation view
    // of its own.
    if (member && member->GISLayerID() != 0) {
        reloadItem(item);
        return;
    }
    // The view is looked up with the instance that existsItem returns, which need not be the
    // object passed in. If there is none, the cast gives null and nothing happens.
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(existsItem(item));
    if (!annotation || !m_mkMapView)
        return;
    auto own = std::dynamic_pointer_cast<TRiOSAnnotationView>(m_mkMapView->viewForAnnotation(annotation));
    if (!own)
        return;
    // The current position view updates its icon in its own way, and its opacity can change along
    // with it.
    if (auto position = std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(own)) {
        position->updateMainIconAnimated(false);
        if (auto record = std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(annotation))
            position->setAlpha(record->maxAlpha());
    } else {
        own->setImageWithIcon(annotation->iconForMap());
    }
    own->updateTransformForMapZoomScaleMapRotateAngle(screenZoomScale(), m_lastMapCameraRotateAngle);
}

// ---- Fly animation of regrouped markers ----

void TRiOSMapViewManager::flyItemFromCoordinateToCoordinateCompletion(
    const std::shared_ptr<TRMapItem>& item, TRLocationCoordinate from, TRLocationCoordinate to,
    const TRMapFlyCompletion& completion) {
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    if (!annotation || !TRLocationCoordinateIsValid(from) || !TRLocationCoordinateIsValid(to))
        return;
    auto own = m_mkMapView ? std::dynamic_pointer_cast<TRiOSAnnotationView>(
                                 m_mkMapView->viewForAnnotation(annotation))
                           : nullptr;
    // Without a view on screen there is nothing to move, so the completion is called at once with
    // true and a waiting caller can go on.
    if (!own || !own->superview()) {
        if (completion)
            completion(true);
        return;
    }
    platform::View* parent = own->superview();
    const auto pFrom = m_mkMapView->convertCoordinateToPointToView(from, parent);
    const auto pTo = m_mkMapView->convertCoordinateToPointToView(to, parent);
    // Offsets are measured from the annotation's present place, since only the transform changes.
    // With from at x = 100 and both to and the present place at 160, the view starts at -60 and
    // ends at 0.
    const auto pNow = m_mkMapView->convertCoordinateToPointToView(annotation->coordinate(), parent);
    // Set outside the animation block, so the view jumps to its starting place and only the way to
    // the end is animated.
    own->updateTransformForOffset({pFrom.x - pNow.x, pFrom.y - pNow.y});
    const platform::Point end{pTo.x - pNow.x, pTo.y - pNow.y};
    std::weak_ptr<TRiOSAnnotationView> weakView = own;
    platform::View::animateWithDurationAnimationsCompletion(
        0.2,
        [weakView, end] {
            if (auto strong = weakView.lock())
                strong->updateTransformForOffset(end);
        },
        [completion](bool finished) {
            if (completion)
                completion(finished);
        });
}

// The headless container stands for the platform map view, so a request for it is answered by the
// overload below. Any other headless view is left to the base class.
KSGRect TRiOSMapViewManager::frameOfItemInView(const std::shared_ptr<TRMapItem>& item,
                                               const TRMapHeadlessView* view) const {
    if (item && m_mkMapView && view && view == TRMapViewManager::mapContainerView().get())
        return frameOfItemInView(item, m_mkMapView.get());
    return TRMapViewManager::frameOfItemInView(item, view);
}

KSGRect TRiOSMapViewManager::frameOfItemInView(const std::shared_ptr<TRMapItem>& item,
                                               const platform::View* view) const {
    if (!item || !m_mkMapView)
        return KSGRect{};
    platform::Rect frame;
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    auto shown = annotation ? m_mkMapView->viewForAnnotation(annotation) : nullptr;
    // A visible marker gives its real frame on screen; shapes, and annotations without a view, are
    // measured by their map rectangle instead.
    if (shown) {
        frame = shown->convertRectToView(shown->bounds(), view);
    } else {
        const TRMapRect rect = item->boundingMapRect();
        // An item without an extent gives a zero rectangle, the same answer as a missing item or
        // map view.
        if (TRMapRectIsNull(rect))
            return KSGRect{};
        // All four corners: the map may be turned.
        const platform::Point corners[] = {
            m_mkMapView->pointForMapPoint(TRMapPointMake(rect.origin.x, rect.origin.y)),
            m_mkMapView->pointForMapPoint(TRMapPointMake(TRMapRectGetMaxX(rect), rect.origin.y)),
            m_mkMapView->pointForMapPoint(TRMapPointMake(rect.origin.x, TRMapRectGetMaxY(rect))),
            m_mkMapView->pointForMapPoint(
                TRMapPointMake(TRMapRectGetMaxX(rect), TRMapRectGetMaxY(rect)))};
        // Takes the smallest upright rectangle around the corners: (10, 0), (20, 10), (10, 20) and
        // (0, 10) give x and y from 0 to 20, so the frame of an item on a turned map can be larger
        // than the item.
        double minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
        for (const auto& c : corners) {
            minX = std::min(minX, c.x);
            maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y);
            maxY = std::max(maxY, c.y);
        }
        // The corners are points of the map view, so the result still has to be converted into the
        // view that was asked for.
        frame = m_mkMapView->convertRectToView(platform::Rect{minX, minY, maxX - minX, maxY - minY},
                                               view);
    }
    return KSGRect{{frame.x, frame.y}, {frame.width, frame.height}};
}
