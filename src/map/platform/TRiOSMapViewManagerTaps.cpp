// What a tap on the map selects, and the long press that drops a pin.
// A tap looks at the annotation views first, then at the overlays under a
// small square around the finger; the order of the hits is the order the
// callout lists them in.

#include <algorithm>
#include <cmath>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/render/TRMapRenderShareLayer.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "ui/GestureRecognizers.h"

namespace {

// Side of the square around the finger that a tap or long press covers.
constexpr double kTapsSquare = 30;
// Tested before each view is looked at, so the annotation pass ends with at most 200 hits.
constexpr size_t kTapsMaxAnnotationHits = 200;
// Overlay hits: the walk stops past 99, a GIS layer is asked for what
// is left of 100.
constexpr int64_t kTapsMaxOverlayHits = 100;
// The three values are bits of the item picking type and may be combined: 0x6 admits points and
// lines but no polygons.
constexpr uint32_t kTapsPickPoints = 0x2;
constexpr uint32_t kTapsPickLines = 0x4;
constexpr uint32_t kTapsPickPolygons = 0x8;
constexpr int8_t kTapsEditingMode = 1;
constexpr int8_t kTapsMeasuringMode = 2;
constexpr uint64_t kTapsDropPinCreated = 1;

// The finger is the centre: a touch at (100, 200) covers x from 85 to 115 and y from 185 to 215.
platform::Rect tapsSquareAround(platform::Point p) {
    return platform::Rect{p.x - kTapsSquare / 2, p.y - kTapsSquare / 2, kTapsSquare, kTapsSquare};
}

// The comparisons are strict, so rectangles that only share an edge do not meet: a view ending at
// x = 85 is missed by a square starting there.
bool tapsRectsMeet(const platform::Rect& a, const platform::Rect& b) {
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

// Both collecting passes skip such members; a layer's own query delivers them instead, which keeps
// them from being listed twice.
bool tapsIsGISMember(const TRMapItem& item) {
    return item.GISLayerID() != 0;
}

// Compares pointers, so two separate objects with the same content count as different items.
bool tapsHas(const TRMapItemArray& hits, const std::shared_ptr<TRMapItem>& item) {
    return std::find(hits.begin(), hits.end(), item) != hits.end();
}

// Picking asks for the geometry of a GIS layer's members.
bool tapsLayerPickable(TRMapGISLayerGeometryType type, uint32_t picking) {
    // Only the undefined type is refused whatever the mask holds; a type without a case of its own
    // passes whatever the mask holds.
    switch (type) {
    case TRMapGISLayerGeometryTypeUndefined:
        return false;
    case TRMapGISLayerGeometryTypePoint:
        return (picking & kTapsPickPoints) != 0;
    case TRMapGISLayerGeometryTypeCurve:
        return (picking & kTapsPickLines) != 0;
    case TRMapGISLayerGeometryTypeSurface:
        return (picking & kTapsPickPolygons) != 0;
    default:
        return true;
    }
}

bool tapsShapePickable(const TRMapItem& item, uint32_t picking) {
    // The polygon test comes first, so an item that is both is judged by the polygon bit. Anything
    // that is neither cannot be picked as a shape.
    if (dynamic_cast<const TRMapPolygon*>(&item))
        return (picking & kTapsPickPolygons) != 0;
    if (dynamic_cast<const TRMapPolyline*>(&item))
        return (picking & kTapsPickLines) != 0;
    return false;
}

} // namespace

// The caller must have checked that the map view exists. Hits are appended in the order of the
// working views, and the region grows with each of them, so its centre can later serve as the
// callout's place.
void TRiOSMapViewManager::collectTappedAnnotations(platform::Rect tapRect, bool picking,
                                                   bool pointMeasuring, TRMapItemArray& hits,
                                                   TRCoordinateRegion& region) {
    platform::View* container = mapContainerView();
    for (const auto& view : m_mkMapView->workingAnnotationViews()) {
        if (hits.size() >= kTapsMaxAnnotationHits)
            break;
        auto annotation = view ? view->annotation() : nullptr;
        // The callout's own annotation is left out, or a tap on it would select the callout
        // itself.
        if (!annotation || dynamic_cast<const TRMapCalloutAnnotation*>(annotation.get()) ||
            !annotation->isSelectable() || tapsIsGISMember(*annotation))
            continue;
        if (picking && !(currentItemPickingType() & kTapsPickPoints))
            continue;
        // While points are being measured only handles react; a tap on another marker counts as a
        // tap on empty map and adds a point.
        if (pointMeasuring && !dynamic_cast<const TRMapControlPoint*>(annotation.get()))
            continue;
        // The tap square is in container coordinates, so the view's bounds are brought there
        // before the two are compared.
        if (!tapsRectsMeet(view->convertRectToView(view->bounds(), container), tapRect))
            continue;
        region = TRCoordinateRegionNearestUnionCoordinate(region, annotation->coordinate());
        hits.push_back(annotation);
    }
}

void TRiOSMapViewManager::collectTappedOverlays(platform::Rect tapRect, bool picking,
                                                TRMapItemArray& hits, TRCoordinateRegion& region) {
    platform::View* container = mapContainerView();
    // The tap square as a region of the map: the bounding region of its
    // corners (on a turned map the square stands turned on the ground).
    const platform::Point corners[4] = {{tapRect.x, tapRect.y},
                                        {tapRect.maxX(), tapRect.y},
                                        {tapRect.maxX(), tapRect.maxY()},
                                        {tapRect.x, tapRect.maxY()}};
    const TRLocationCoordinate middle = m_mkMapView->convertPointToCoordinateFromView(
        {tapRect.x + tapRect.width / 2, tapRect.y + tapRect.height / 2}, container);
    // If the centre or a corner of the square has no valid coordinate, no overlay is tested and
    // the annotation hits stand alone.
    if (!TRLocationCoordinateIsValid(middle))
        return;
    double latitudeSpan = 0, longitudeSpan = 0;
    for (const auto& corner : corners) {
        const TRLocationCoordinate c =
            m_mkMapView->convertPointToCoordinateFromView(corner, container);
        if (!TRLocationCoordinateIsValid(c))
            return;
        // Takes the short way round the date line: a middle at 179.9 and a corner at -179.9 differ
        // by 359.8, which becomes 0.2.
        double dLongitude = std::abs(c.longitude - middle.longitude);
        if (dLongitude > 180)
            dLongitude = 360 - dLongitude;
        // Each span is twice the largest distance from the middle, so a region centred there
        // reaches every corner: corners up to 0.01 degrees away give a span of 0.02.
        latitudeSpan = std::max(latitudeSpan, 2 * std::abs(c.latitude - middle.latitude));
        longitudeSpan = std::max(longitudeSpan, 2 * dLongitude);
    }
    // Corners on far sides of a pole can lie almost 180 degrees apart; the latitude span then
    // stands in, which keeps the square small.
    if (longitudeSpan >= 170)
        longitudeSpan = latitudeSpan;
    const TRMapRect square = TRMapRectFromMKCoordinateRegion(middle, latitudeSpan, longitudeSpan);
    const TRMapPoint squareCentre =
        TRMapPointMake(TRMapRectGetMidX(square), TRMapRectGetMidY(square));
    const double zoomScale = standardZoomScale();
    const auto measureItem = currentMeasureItem();
    const uint32_t pickingType = currentItemPickingType();
    // Counts overlay hits alone, so annotations already in the list do not use up the limit.
    int64_t count = 0;
    for (const auto& overlay : allOverlaysOnMapIncludeRenderShared(true)) {
        if (count >= kTapsMaxOverlayHits)
            break;
        if (!overlay || overlay.get() == static_cast<const TRMapItem*>(measureItem.get()) ||
            overlay == m_shareLayerForUserShapes || tapsIsGISMember(*overlay))
            continue;
        const auto superitem = overlay->superitem();
        // A superitem already listed is not added again, so several overlays with one common
        // superitem yield it once. An overlay that is not selectable itself is still tested for
        // the sake of its superitem.
        const bool superitemCounts =
            superitem && superitem->isSelectable() && !tapsHas(hits, superitem);
        if (!overlay->isSelectable() && !superitemCounts)
            continue;
        // The square next to the overlay, whichever copy of the world it
        // lies in.
        const TRMapRect bounds = overlay->accurateBoundingMapRect();
        const TRMapPoint near = TRMapPointOffsetToNearRect(bounds, squareCentre);
        const TRMapRect moved =
            TRMapRectMake(near.x - square.size.width / 2, near.y - square.size.height / 2,
                          square.size.width, square.size.height);
        // Starts at the centre of the moved square, so a hit test that leaves it alone still gives
        // a usable place.
        TRMapPoint joint = near;
        if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(overlay)) {
            if (picking && !tapsLayerPickable(layer->geoType(), pickingType))
                continue;
            // With 40 hits so far the layer is asked for at most 60 members.
            const auto members =
                layer
                    ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCountJointAtAccurateGeometry(
                        moved, zoomScale, true, true, kTapsMaxOverlayHits - count, &joint, true);
            for (const auto& member : members) {
                hits.push_back(member);
                const TRLocationCoordinate c =
                    member ? member->coordinate() : TRLocationCoordinateInvalid;
                if (TRLocationCoordinateIsValid(c) && c.latitude != 0 && c.longitude != 0)
                    region = TRCoordinateRegionNearestUnionCoordinate(region, c);
            }
            // A layer is finished here: it adds its members and not itself, and the shape tests
            // below do not apply to it.
            count += static_cast<int64_t>(members.size());
            continue;
        }
        if (picking && !tapsShapePickable(*overlay, pickingType))
            continue;
        if (!overlay->intersectsMapRectAtStandardZoomScaleJointAt(moved, zoomScale, &joint))
            continue;
        const TRLocationCoordinate at = TRCoordinateForMapPoint(joint);
        region = TRCoordinateRegionNearestUnionCoordinate(region, at);
        // The callout points at the place the finger met the overlay.
        overlay->setCoordinate(at);
        // The overlay goes in before its superitem. One overlay can add two hits, so a count of 99
        // may end at 101.
        if (overlay->isSelectable()) {
            hits.push_back(overlay);
            ++count;
        }
        if (superitemCounts) {
            hits.push_back(superitem);
            ++count;
        }
    }
}

// Clears the old selection, gathers hits from annotations and then overlays, lets fast adding or
// measuring use the tap first, and hands what is left to the picking block or to the selection.
void TRiOSMapViewManager::handleTapGesture(platform::GestureRecognizer& recognizer) {
    auto* tap = dynamic_cast<platform::TapGestureRecognizer*>(&recognizer);
    // The fingers have lifted when a tap is reported: the fingers and taps
    // it asks for are those it saw.
    if (!tap || tap->state() != platform::GestureRecognizerState::Ended ||
        tap->numberOfTouchesRequired() != 1 || tap->numberOfTapsRequired() != 1 || !m_mkMapView)
        return;
    endDrag();
    // Done before any hit is looked for, so a tap on empty map ends the selection too.
    deselectAnyItemAnimated(true);
    platform::View* container = mapContainerView();
    const platform::Point p = recognizer.locationInView(container);
    const platform::Rect tapRect = tapsSquareAround(p);
    // With these measuring types a tap places points, so overlays are not looked at unless picking
    // is on.
    const bool pointMeasuring = mapMode() == kTapsMeasuringMode && currentMeasuringType() < 2;
    const bool fastAdding = mapMode() == kTapsEditingMode && currentEditingItem() && isFastAdding();
    const auto pickingBlock = itemPickingResultBlock();
    // Picking needs both a type and a block; with only one of them the tap selects as usual.
    const bool picking = currentItemPickingType() != 0 && pickingBlock;
    TRMapItemArray hits;
    TRCoordinateRegion region = TRCoordinateRegionInvalid;
    collectTappedAnnotations(tapRect, picking, pointMeasuring, hits, region);

    const TRLocationCoordinate tapped = m_mkMapView->convertPointToCoordinateFromView(p, container);
    bool used = false;
    if (fastAdding) {
        const bool onControlPoint = std::any_of(hits.begin(), hits.end(), [](const auto& hit) {
            return dynamic_cast<const TRMapControlPoint*>(hit.get()) != nullptr;
        });
        // Fast adding has three outcomes. A handle under the finger ends it and stays a hit; an
        // accepted point uses up the tap and drops the hits; a refused point ends the adding and
        // the tap goes on as an ordinary one.
        if (onControlPoint) {
            endFastAddingWithNotification(true);
        } else if (handleFastAddAtCoordinate(tapped)) {
            hits.clear();
            used = true;
        } else {
            endFastAddingWithNotification(true);
        }
    }
    // A new point is added only where no handle was hit; a handle that was hit is selected below.
    // Picking takes precedence over measuring.
    if (pointMeasuring && !picking) {
        if (hits.empty())
            handleAddMeasurePointAtCoordinate(tapped);
        used = true;
    } else if (!used) {
        collectTappedOverlays(tapRect, picking, hits, region);
    }

    // A route step over its route, or a handle over the item it edits,
    // stands for both.
    if (hits.size() == 2) {
        const auto& first = hits[0];
        const auto& second = hits[1];
        auto* step = dynamic_cast<const TRMapDirectionStepAnnotation*>(first.get());
        auto* point = dynamic_cast<const TRMapControlPoint*>(first.get());
        // Testing this one order is enough, because annotations are collected before overlays.
        if ((step && step->superitem() == second) || (point && point->targetItem() == second)) {
            // The region restarts from the remaining item; otherwise the callout would point
            // midway between the handle and the place where the shape was met.
            hits.pop_back();
            region = TRCoordinateRegionNearestUnionCoordinate(TRCoordinateRegionInvalid,
                                                              first->coordinate());
        }
    }

    if (!hits.empty()) {
        const TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
        if (picking) {
            // The block decides whether picking is over; on false it stays on and the next tap
            // picks again.
            if (pickingBlock(hits, centre))
                endItemPicking();
        } else {
            selectItemsAtCoodinateWithMessageAnimated(hits, centre, std::nullopt, true);
        }
    }
    // A tap spent on adding or measuring a point is not reported. The flag is true when nothing
    // was hit.
    if (!used && delegate())
        delegate()->mapDidTapWithTouchedEmptySpace(*this, hits.empty());
}

void TRiOSMapViewManager::handleLongPressGesture(platform::GestureRecognizer& recognizer) {
    // A press passes through several states; acting on Began alone gives at most one pin for each
    // press.
    if (recognizer.state() != platform::GestureRecognizerState::Began || !m_mkMapView)
        return;
    platform::View* container = mapContainerView();
    const platform::Point p = recognizer.locationInView(container);
    // In editing mode a press with one finger is offered to the delegate first, and no pin is
    // dropped if it returns true.
    if (mapMode() == kTapsEditingMode && recognizer.numberOfTouches() == 1 && delegate() &&
        delegate()->mapDidLongPressAtPoint(*this, KSGPoint{p.x, p.y}))
        return;
    const platform::Rect square = tapsSquareAround(p);
    // Unlike a tap, this takes no account of the view's kind: any working view under the square,
    // the callout's included, prevents a pin.
    for (const auto& view : m_mkMapView->workingAnnotationViews())
        if (view && tapsRectsMeet(view->convertRectToView(view->bounds(), container), square))
            return;
    const TRLocationCoordinate at = m_mkMapView->convertPointToCoordinateFromView(p, container);
    if (!TRLocationCoordinateIsValid(at))
        return;
    const TRCoordinate2D typed =
        TRCoordinate2DMakeForProjection(mapProjectionID(), 0, at.latitude, at.longitude);
    auto pin = std::make_shared<TRUserPlacemark>(typed.latlng, typed.type, TRAnnotationTypeDropPin);
    pin->setShowOnMap(true);
    if (delegate())
        delegate()->mapDidFinishedOperationForItem(*this, kTapsDropPinCreated, pin);
    // The delegate names the pin; one left without a name is not kept.
    const auto& label = pin->labelText();
    // The label is read straight after the delegate call, so the delegate has to set it before
    // returning.
    if (label && !label->empty())
        addItemSelectedAnimated(pin, true, true);
}
