/*
 * Draws two overlay layers: text labels for shapes, and a translucent glow over the effect layer's
 * shapes. A label draw holds its layer's read lock while it collects the items near the tile,
 * places and evaluates their labels, and paints the resulting list. A label is offered a place
 * before its text is worked out and joins the list only with a non-empty text, so a label without
 * one takes no room from later labels. The glow pass also runs under its layer's read lock but
 * paints the shapes directly, without a list in between.
 */
#include "map/render/TRiOSLabelEffectLayerRender.h"

#include <algorithm>
#include <optional>
#include <string>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/manager/TRMapViewManager.h"
#include "map/render/TRiOSDrawRenderElements.h"
#include "map/render/TRiOSDrawTextRenderElement.h"
#include "map/render/TRiOSShapeRender.h"
#include "model/item/TRMapAnnotation.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRMapShape.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "store/format/TRMeasurementFormatter.h"

namespace {

constexpr KSColor kLayerRenderLabelGrey = 0x64141414;
// Caps only the memory reserved up front, not the number of labels: 10000 items reserve 256
// places, and the list can still grow past that.
constexpr size_t kLayerRenderMaxReserved = 256;
constexpr int8_t kLayerRenderMeasureMode = 2;
constexpr int8_t kLayerRenderMeasureDistance = 0;
constexpr int8_t kLayerRenderMeasureArea = 1;
constexpr int8_t kLayerRenderMeasureSegment = 2;

// The edges move out on both sides, so a tile 256 wide grown by 256 becomes 768 wide: the tile and
// a neighbour on either side.
TRMapRect layerRenderGrow(const TRMapRect& r, double dx, double dy) {
    return {{r.origin.x - dx, r.origin.y - dy}, {r.size.width + 2 * dx, r.size.height + 2 * dy}};
}

TRMapPoint layerRenderCentre(const TRMapRect& r) {
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// A closed polyline answers false, so it is labelled by its bounding rect and not along its line.
bool layerRenderIsOpenPolyline(const TRMapItem& item) {
    auto line = dynamic_cast<const TRMapPolyline*>(&item);
    return line && !line->closeSubpath();
}

// What the main map says about measuring, read once per draw.
struct LayerRenderMeasuring {
    // Compared with the layer's shapes by address, not by ID; null matches no shape.
    const TRMapItem* item = nullptr;
    // -1 equals none of the measuring constants above.
    int8_t type = -1;
    // Shares ownership of the measured line during the draw, so the address in item stays valid
    // even if the manager drops the line meanwhile.
    std::shared_ptr<TRMapPolyline> keep;
};

// Outside measuring mode, or without a main manager, the defaults come back and no shape counts as
// measured.
LayerRenderMeasuring layerRenderMeasuringState() {
    LayerRenderMeasuring m;
    auto manager = TRMapViewManager::mainMapViewManager();
    if (!manager || manager->mapMode() != kLayerRenderMeasureMode)
        return m;
    m.keep = manager->currentMeasureItem();
    m.item = m.keep.get();
    m.type = manager->currentMeasuringType();
    return m;
}

std::string layerRenderNotAvailable() {
    return platform::Bundle::main()->localizedStringForKeyValueTable("N/A", std::nullopt);
}

using LayerRenderMake = decltype(
    &TRiOSDrawTextRenderElement::
        textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor);
// A short name for the element factory. It receives the labels accepted so far, and a null answer
// means that this label is to be left out.
constexpr LayerRenderMake layerRenderOffer = &TRiOSDrawTextRenderElement::
    textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor;

// One running-distance label per vertex after the first of the line being
// measured.
void layerRenderOfferVertexDistances(TRMapPolyline& line, double f,
                                     TRiOSDrawTextRenderElementList& labels) {
    auto list = line.coordinateList();
    if (!list)
        return;
    const TRMapPoint* points = list->mapPoints();
    uint32_t count = list->count();
    if (!points || count < 2)
        return;
    TRMapRect bounds = line.boundingMapRect();
    TRMapSize maxSize{bounds.size.width * 2, bounds.size.height * 2};
    double scale = platform::currentDevice().isTablet ? 1.3 : 1.0;
    // Starts at the second vertex, as the running distance at the first is zero.
    for (uint32_t i = 1; i < count; ++i) {
        // The label turns with the segment that arrives at the vertex, not with the one that
        // leaves it.
        double angle = TRMapPointAngleToNearPoint(points[i - 1], points[i]);
        // The offset lifts the label by one line width in map points: a 4-point line with f = 2
        // gives 8.
        auto e = layerRenderOffer(0, 0, std::nullopt, false, points[i], angle, maxSize,
                                  {0, -line.lineWidth() * f},
                                  TRiOSDrawTextRenderElement::alignmentAbove, kLayerRenderLabelGrey,
                                  scale, labels, f);
        if (!e)
            continue;
        // Takes in i + 1 points from the start, so i = 2 measures the first two segments together.
        double meters = list->distanceInMetersOfRange({0, i + 1});
        // Written as a negation so that NaN is dropped along with zero, which the first two
        // vertices give when they coincide.
        if (!(meters > 0))
            continue;
        std::string text = TRStringFromDistance(true, meters);
        if (text.empty())
            continue;
        e->setEvaluatedText(text);
        labels.push_back(std::move(e));
    }
}

// The label of one shape, or nothing when the text is missing.
void layerRenderOfferShapeLabel(const TRiOSLabelLayerRender& render, TRMapShape& shape,
                                double zoomScale, double f, const LayerRenderMeasuring& measuring,
                                TRiOSDrawTextRenderElementList& labels) {
    double angle = 0;
    TRMapPoint anchor =
        TRiOSLabelLayerRender::labelCenterPointForMapItemZoomScaleRotate(shape, zoomScale, &angle);
    (void)render;
    TRMapRect bounds = shape.boundingMapRect();
    uint8_t alignment = TRiOSDrawTextRenderElement::alignmentCentre;
    TRMapPoint offset{0, 0};
    // Unless the shape's kind says otherwise below, a label may take 768 screen points each way; f
    // turns them into map points.
    TRMapSize maxSize{768 * f, 768 * f};
    if (layerRenderIsOpenPolyline(shape)) {
        alignment = TRiOSDrawTextRenderElement::alignmentAbove;
        offset = {0, -shape.lineWidth() * f};
        maxSize = {bounds.size.width * 2, bounds.size.height * 2};
    } else if (dynamic_cast<const TRMapRectangle*>(&shape) ||
               dynamic_cast<const TRMapCircle*>(&shape)) {
        // The room is the shape's own bounds in map points, so on screen it shrinks as the map is
        // zoomed out.
        maxSize = bounds.size;
    }
    KSColor color = KSColorIsNone(shape.labelColor()) ? kLayerRenderLabelGrey : shape.labelColor();
    // A scale of zero or below counts as unset.
    double scale = shape.labelScale() > 0 ? shape.labelScale() : 1;
    // Offered without a text first: a label that is turned down returns below, before the cost of
    // evaluating its text.
    auto e = layerRenderOffer(shape.itemID(), shape.associatedClassID(), std::nullopt, false,
                              anchor, angle, maxSize, offset, alignment, color, scale, labels, f);
    if (!e)
        return;
    std::optional<std::string> text;
    bool measured = measuring.item == &shape;
    if (measured && measuring.type == kLayerRenderMeasureSegment) {
        text = TRStringFromDistance(true, shape.distanceInMeters());
    } else if (measured && measuring.type == kLayerRenderMeasureArea) {
        text = TRStringFromArea(true, shape.areaInSquarMeters());
    } else {
        // Reached by shapes that are not being measured, and by a measured one whose type is
        // neither segment nor area.
        text = TRTextLabelExpressionManager::sharedManager()->onMapLabelForItemUseCache(shape, true);
    }
    // A shape measured by segment or area shows nothing in place of the "N/A" text; for a shape
    // that is not being measured that text is drawn like any other.
    if (measured && measuring.type != kLayerRenderMeasureDistance && text &&
        *text == layerRenderNotAvailable())
        return;
    if (!text || text->empty())
        return;
    e->setEvaluatedText(std::move(text));
    labels.push_back(std::move(e));
}

} // namespace

// The base is initialised first, so it is handed the layer before the move empties the parameter.
TRiOSLabelLayerRender::TRiOSLabelLayerRender(std::shared_ptr<TRMapLabelLayer> layer)
    : platform::OverlayRenderer(layer), layer_(std::move(layer)) {}

// Annotations use their own display point, open polylines an anchor with the line's angle,
// unfilled shapes the middle of their top edge, and other items the centre of their bounds. The
// rotate pointer may be null; otherwise it is set to 0 before any return, so the caller never
// reads an unset angle.
TRMapPoint TRiOSLabelLayerRender::labelCenterPointForMapItemZoomScaleRotate(const TRMapItem& item,
                                                                            double zoomScale,
                                                                            double* rotate) {
    (void)zoomScale;
    if (rotate)
        *rotate = 0;
    if (auto annotation = dynamic_cast<const TRMapAnnotation*>(&item))
        return annotation->displayMapPoint();
    TRMapRect bounds = item.boundingMapRect();
    TRMapPoint c = layerRenderCentre(bounds);
    if (layerRenderIsOpenPolyline(item)) {
        // The cast needs no check, because layerRenderIsOpenPolyline has already found the item to
        // be a polyline.
        auto line = static_cast<const TRMapPolyline*>(&item);
        auto list = line->coordinateList();
        const TRMapPoint* points = list ? list->mapPoints() : nullptr;
        TRMapPoint anchor;
        double angle = 0;
        // Without points, or when no anchor is found, the label falls back to the centre of the
        // bounds, unrotated.
        if (points && TRLineLabelAnchor(points, list->count(), bounds, &anchor, &angle)) {
            if (rotate)
                *rotate = angle;
            return anchor;
        }
        return c;
    }
    auto shape = dynamic_cast<const TRMapShape*>(&item);
    // Bounds at (100, 200) sized 40 x 20 give the point (120, 200).
    if (shape && !shape->isDisplayModeMaskEnable(TRShapeDisplayModeFill))
        return {c.x, bounds.origin.y};
    return c;
}

// Items are offered in the layer's order, each against the labels accepted before it, so changing
// the item order can change which labels appear.
TRiOSDrawTextRenderElementList
TRiOSLabelLayerRender::labelsInMapRectAtZoomScaleLocked(const TRMapRect& mapRect,
                                                        double zoomScale) const {
    TRiOSDrawTextRenderElementList labels;
    const auto& items = layer_->mapItemsLocked();
    if (items.empty())
        return labels;
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    labels.reserve(std::min(items.size(), kLayerRenderMaxReserved));
    TRMapRect around = layerRenderGrow(mapRect, mapRect.size.width, mapRect.size.height);
    LayerRenderMeasuring measuring = layerRenderMeasuringState();
    for (const auto& item : items) {
        // A null item fails the cast as well and is skipped with the items that are not shapes.
        auto shape = dynamic_cast<TRMapShape*>(item.get());
        if (!shape || !shape->isDisplayModeMaskEnable(TRShapeDisplayModeLabel) ||
            !TRMapRectIntersectsRect(shape->boundingMapRect(), around))
            continue;
        auto line = dynamic_cast<TRMapPolyline*>(shape);
        // The vertex distances replace the line's own label. With fewer than two points there is
        // no distance yet, so the line goes on to the ordinary label below.
        if (measuring.item == shape && measuring.type == kLayerRenderMeasureDistance && line &&
            line->pointCount() >= 2) {
            layerRenderOfferVertexDistances(*line, f, labels);
            continue;
        }
        layerRenderOfferShapeLabel(*this, *shape, zoomScale, f, measuring, labels);
    }
    return labels;
}

// The texts are already set in the elements when the lock is released.
TRiOSDrawTextRenderElementList
TRiOSLabelLayerRender::labelsInMapRectAtZoomScale(const TRMapRect& mapRect,
                                                  double zoomScale) const {
    if (!layer_)
        return {};
    layer_->lockForReading();
    auto labels = labelsInMapRectAtZoomScaleLocked(mapRect, zoomScale);
    layer_->unlock();
    return labels;
}

void TRiOSLabelLayerRender::drawMapRectZoomScaleInContext(const TRMapRect& mapRect,
                                                          double zoomScale,
                                                          platform::GraphicsContext& context) {
    if (!layer_)
        return;
    // Held for the whole pass: the labels are evaluated and drawn from the
    // items as they are now.
    layer_->lockForReading();
    // Calls the locked variant directly, since the public one would take the read lock a second
    // time.
    auto labels = labelsInMapRectAtZoomScaleLocked(mapRect, zoomScale);
    if (!labels.empty()) {
        double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
        platform::CurrentContextGuard guard(&context);
        for (const auto& label : labels)
            label->drawForRenderAtZoomFactor(*this, f);
    }
    layer_->unlock();
}

TRiOSEffectLayerRender::TRiOSEffectLayerRender(std::shared_ptr<TRMapEffectLayer> layer)
    : platform::OverlayRenderer(layer), layer_(std::move(layer)) {}

void TRiOSEffectLayerRender::drawMapRectZoomScaleInContext(const TRMapRect& mapRect,
                                                           double zoomScale,
                                                           platform::GraphicsContext& context) {
    if (!layer_)
        return;
    layer_->lockForReading();
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    TRMapRect around = layerRenderGrow(mapRect, mapRect.size.width, mapRect.size.height);
    for (const auto& item : layer_->mapItemsLocked()) {
        auto shape = dynamic_cast<const TRMapShape*>(item.get());
        if (!shape || shape->isDisplayModeMaskEnable(TRShapeDisplayModeNotOnMap))
            continue;
        TRMapRect bounds = shape->boundingMapRect();
        // A cheap first cull against the tile and its neighbours, before the reach test that may
        // look at the shape's real outline.
        if (!TRMapRectIntersectsRect(bounds, around))
            continue;
        // With f = 2 a 4-point line gives w = 8 and a glow of 24; a 6-point line gives w = 12 and,
        // with the smaller factor, also 24.
        double w = TRShapeLineWidthInMapUnitsAtZoomScale(*shape, zoomScale);
        // A wider glow keeps thin lines visible under it.
        double glow = shape->lineWidth() < 6 ? w * 3 : w * 2;
        // Culled by the glow's width, not the line's: the glow reaches half
        // of it beside the line, so a line just outside the tile still
        // glows into it.
        if (!TRShapeReachesMapRectAtZoomScale(*shape, layerRenderGrow(mapRect, glow, glow),
                                              zoomScale))
            continue;
        // The whole shape is drawn with the glow as its line width; the rect comes from its full
        // bounds, not from the part inside the tile.
        shape->drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
            &context, rectForMapRect(bounds), glow, KSColorMake(255, 0, 0, 20), 0x32FFFFFF,
            TRShapeRenderModeEffect, f);
    }
    layer_->unlock();
}
