/*
 * Draws the features of one GIS layer into a map tile. After cheap rejections by zoom, bounds and
 * geometry type, it fetches the features around the tile and draws the ordinary ones with styles
 * handed out by a per-tile plan. Highlighted features are set aside and drawn after them, outside
 * the plan and always with a full style. Drawing a feature may add to a shared label list, which
 * is drawn last of all, so labels lie over every icon, line and polygon. One extra-parameter
 * object carries the zoom and the current shape's points into each style evaluation, so it must be
 * updated before a style is asked for.
 */
#include "map/render/TRiOSGISLayerRender.h"

#include <algorithm>
#include <utility>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapViewManager.h"
#include "map/render/TRiOSDrawRenderElements.h"
#include "map/render/TRiOSDrawTextRenderElement.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"

namespace {

// Margins around the tile in screen points, for features that lie outside it but whose drawing
// reaches in. At 2 map units per point, 128 widens the query by 256 units on each side.
constexpr double kGISRenderPointMargin = 128;
constexpr double kGISRenderShapeMargin = 20;
// Caps only the memory reserved up front, not the number of labels.
constexpr size_t kGISRenderMaxReservedLabels = 256;
// Blend mode of a highlighted icon's tint: the highlight's hue over the
// icon's shading.
constexpr int32_t kGISRenderHighlightBlendMode = 14;

// Builds the faint style for features past the full-style limit. Label display is switched off
// explicitly for each geometry type, and an unknown type gives an empty style.
TRStyleDictionary gisRenderMakeSimpleStyle(uint8_t geoType) {
    TRStyleDictionary s;
    switch (geoType) {
    case TRMapGISLayerGeometryTypePoint:
        s.setBooleanStyleForID(true, TRFeatureStyleIDPlaceIconDisplay);
        s.setBooleanStyleForID(false, TRFeatureStyleIDPlaceLabelDisplay);
        s.setFloatStyleForID(0.4f, TRFeatureStyleIDPlaceIconAlpha);
        s.setImageIDStyleForID(0, TRFeatureStyleIDPlaceIcon);
        break;
    case TRMapGISLayerGeometryTypeCurve:
        s.setIntStyleForID(1, TRFeatureStyleIDLineStrokeMode);
        s.setColorStyleForID(0x64000000, TRFeatureStyleIDLineStrokeColor);
        s.setFloatStyleForID(0.1f, TRFeatureStyleIDLineStrokeAlpha);
        s.setFloatStyleForID(1, TRFeatureStyleIDLineStrokeWidth);
        s.setBooleanStyleForID(false, TRFeatureStyleIDLineLabelDisplay);
        break;
    case TRMapGISLayerGeometryTypeSurface:
        s.setBooleanStyleForID(false, TRFeatureStyleIDShapeLabelDisplay);
        s.setIntStyleForID(1, TRFeatureStyleIDShapeStrokeMode);
        s.setFloatStyleForID(1, TRFeatureStyleIDShapeStrokeWidth);
        s.setColorStyleForID(0x64000000, TRFeatureStyleIDShapeStrokeColor);
        s.setFloatStyleForID(0.1f, TRFeatureStyleIDShapeStrokeAlpha);
        s.setIntStyleForID(0, TRFeatureStyleIDShapeFillMode);
        break;
    default:
        break;
    }
    return s;
}

// Grows on both sides, hence the doubled size: a width of 256 grown by 40 starts 40 earlier and
// becomes 336.
TRMapRect gisRenderGrow(const TRMapRect& r, double dx, double dy) {
    return {{r.origin.x - dx, r.origin.y - dy}, {r.size.width + 2 * dx, r.size.height + 2 * dy}};
}

// Which style each feature of a tile gets, in drawing order: the full
// style for the first ones, then a cheap shared one for every other
// feature up to the limit, then none.
class GISRenderStylePlan {
public:
    // Keeps only a reference and raw pointers, so the class, the base style and the simple style
    // must outlive the plan.
    GISRenderStylePlan(const TRUserFeatureClass* featureClass, const TRStyleDictionary& base,
                       const TRStyleDictionary* simple)
        : class_(featureClass), base_(base), simple_(simple) {}

    // The feature's style, or nil when it is not drawn. A full style is
    // built into own; the cheap ones are shared, never copied per feature.
    const TRStyleDictionary* styleForFeature(uint64_t featureID, const TRStyleSetExtraParam& extra,
                                             TRStyleDictionary& own) {
        // A fully styled feature counts one, each later feature two. With limits of 10 and 20,
        // say, features 1 to 10 get the full style, the next four take the counter to 12, 14, 16
        // and 18, and the fifteenth reaches 20 and is not drawn. The result depends on call order,
        // so ask once per feature, in drawing order.
        if (counter_ + 1 <= TRiOSGISLayerRender::maxFullStyledFeatures) {
            counter_ += 1;
            // Overwrites the caller's dictionary, so the returned pointer describes this feature
            // only until the next call.
            own = class_ ? class_->styleSetForApplyingToItemOfIDExtraParam(featureID, &extra)
                         : TRStyleDictionary();
            return &own;
        }
        counter_ += 2;
        if (counter_ >= uint64_t(TRiOSGISLayerRender::maxFeaturesPerTile))
            return nullptr;
        // Without conditional styles the base style can stand in for the feature's own. Otherwise,
        // or without a class, the simple style is used.
        if (class_ && !class_->hasConditionalStyles())
            return &base_;
        return simple_;
    }

private:
    const TRUserFeatureClass* class_;
    const TRStyleDictionary& base_;
    const TRStyleDictionary* simple_;
    uint64_t counter_ = 0;
};

// Changes only colours, and the blend mode for icons, so widths and other settings of the
// feature's own style survive.
void gisRenderHighlightStyle(TRStyleDictionary& style, uint8_t geoType) {
    KSColor h = TRiOSGISLayerRender::highlightColor;
    if (geoType == TRMapGISLayerGeometryTypePoint) {
        style.setColorStyleForID(h, TRFeatureStyleIDPlaceIconColor);
        style.setIntStyleForID(kGISRenderHighlightBlendMode,
                               TRFeatureStyleIDPlaceIconColorBlendMode);
    } else if (geoType == TRMapGISLayerGeometryTypeCurve) {
        style.setColorStyleForID(h, TRFeatureStyleIDLineStrokeColor);
    } else {
        style.setColorStyleForID(h, TRFeatureStyleIDShapeStrokeColor);
        // The fill is recoloured only where one is already in use, so a polygon drawn as an
        // outline does not turn solid.
        if (style.intStyleForID(TRFeatureStyleIDShapeFillMode) == 1 &&
            !KSColorIsNone(style.colorStyleForID(TRFeatureStyleIDShapeFillColor)))
            style.setColorStyleForID(h, TRFeatureStyleIDShapeFillColor);
    }
}

} // namespace

// The base class is initialised before the member, so it still sees the layer that is then moved
// into layer_.
TRiOSGISLayerRender::TRiOSGISLayerRender(std::shared_ptr<TRMapGISLayer> layer,
                                         const TRiOSMapEffectManager* effectManager)
    : TRiOSMapItemRender(layer, effectManager), layer_(std::move(layer)) {}

// Each style is built once, on the first call, and C++ makes that initialisation thread-safe. The
// pointers stay valid for the whole run, so the plan can share them between features.
const TRStyleDictionary* TRiOSGISLayerRender::simpleStyleForGeoType(uint8_t geoType) {
    // Never destroyed: layers are drawn off the main thread up to exit.
    static const auto& point =
        *new TRStyleDictionary(gisRenderMakeSimpleStyle(TRMapGISLayerGeometryTypePoint));
    static const auto& line =
        *new TRStyleDictionary(gisRenderMakeSimpleStyle(TRMapGISLayerGeometryTypeCurve));
    static const auto& polygon =
        *new TRStyleDictionary(gisRenderMakeSimpleStyle(TRMapGISLayerGeometryTypeSurface));
    switch (geoType) {
    case TRMapGISLayerGeometryTypePoint:
        return &point;
    case TRMapGISLayerGeometryTypeCurve:
        return &line;
    case TRMapGISLayerGeometryTypeSurface:
        return &polygon;
    default:
        return nullptr;
    }
}

void TRiOSGISLayerRender::drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                                        platform::GraphicsContext& context) {
    if (!layer_)
        return;
    TRMapGISLayer& layer = *layer_;
    int64_t level = TRZoomLevelAdjustedForScreen(TRZoomLevelForZoomScale(zoomScale));
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    if (level < layer.minZoom() || level > layer.maxZoom() || layer.countOfFeatures() == 0)
        return;
    // The layer's bounds are widened by a whole tile, since drawing can reach past the features'
    // own coordinates. With bounds starting at x 1000 and a tile 256 wide, a tile ending at 900
    // still passes, because the widened bounds start at 744.
    TRMapRect reach =
        gisRenderGrow(layer.accurateBoundingMapRect(), mapRect.size.width, mapRect.size.height);
    if (!TRMapRectIntersectsRect(mapRect, reach))
        return;

    uint8_t geoType = layer.geoType();
    bool isPoint = geoType == TRMapGISLayerGeometryTypePoint;
    bool isShape =
        geoType == TRMapGISLayerGeometryTypeCurve || geoType == TRMapGISLayerGeometryTypeSurface;
    // Past this point the type is one of the three known ones, so the simple style handed to the
    // plan is not null.
    if (!isPoint && !isShape)
        return;
    // This local keeps the class alive while the plan holds a raw pointer to it.
    auto featureClass =
        TRUserFeatureClassManager::sharedManager().featureClassOfID(layer.associatedClassID());
    TRStyleDictionary base = featureClass ? featureClass->baseStyleValues() : TRStyleDictionary();
    TRFeatureStyleID labelStyle = isPoint ? TRFeatureStyleIDPlaceLabelDisplay
                                  : geoType == TRMapGISLayerGeometryTypeCurve
                                      ? TRFeatureStyleIDLineLabelDisplay
                                      : TRFeatureStyleIDShapeLabelDisplay;
    double margin = isPoint ? kGISRenderPointMargin : kGISRenderShapeMargin;
    // Labels get a pass of their own only when some feature may show one;
    // the cheap styles never do.
    TRiOSDrawTextRenderElementList labelList;
    TRiOSDrawTextRenderElementList* labels = nullptr;
    if (featureClass && featureClass->maybeTrueValueForBooleanFeatureStyleOfID(labelStyle)) {
        // The plan may hand the base style to features past the full-style limit; without this
        // step they could add labels too.
        base.erase(labelStyle);
        labelList.reserve(
            std::clamp<uint64_t>(layer.countOfFeatures(), 1, kGISRenderMaxReservedLabels));
        labels = &labelList;
    }
    // The margin is in screen points and the rectangle in map units, hence the factor.
    TRMapRect query = gisRenderGrow(mapRect, margin * f, margin * f);
    TRStyleSetExtraParam extra;
    extra.zoom = platform::Value(int32_t(level));
    const TRiOSMapEffectManager* effects = effectManager();
    // Asked once per tile, so the lookup for each feature is skipped when nothing is highlighted.
    bool anyHighlighted = effects && effects->countOfHighlightedItems() > 0;
    uint64_t classID = featureClass ? featureClass->itemID() : 0;
    GISRenderStylePlan plan(featureClass.get(), base, simpleStyleForGeoType(geoType));
    TRStyleDictionary style;
    // Bypasses the plan, so a highlighted feature neither uses up the counter nor gets a cheap
    // style. It reads extra by reference: for shapes, the coordinate list must be set before the
    // call.
    auto highlightedStyle = [&](uint64_t featureID) {
        TRStyleDictionary s =
            featureClass ? featureClass->styleSetForApplyingToItemOfIDExtraParam(featureID, &extra)
                         : TRStyleDictionary();
        gisRenderHighlightStyle(s, geoType);
        return s;
    };

    if (isPoint) {
        auto points = layer.allPointsInMapRectAtStandardZoomScaleMaxCount(query, zoomScale,
                                                                          maxFeaturesPerTile);
        // Holds plain pointers to elements owned by the fetched list, which must stay alive and
        // unchanged until the second loop ends.
        std::vector<const TRiOSDrawPointRenderElement*> setAside;
        for (const auto& p : points) {
            if (anyHighlighted && effects->isItemOfIDHighlighted(p->featureID())) {
                setAside.push_back(p.get());
                continue;
            }
            if (const TRStyleDictionary* s = plan.styleForFeature(p->featureID(), extra, style))
                p->drawForRenderAtZoomScaleWithStyleClassIDInContextLabelsAddTo(
                    *this, zoomScale, *s, classID, &context, labels);
        }
        // Drawn after the ordinary points so that no neighbour covers a highlighted one.
        for (const auto* p : setAside)
            p->drawForRenderAtZoomScaleWithStyleClassIDInContextLabelsAddTo(
                *this, zoomScale, highlightedStyle(p->featureID()), classID, &context, labels);
    } else {
        bool isPolygon = geoType == TRMapGISLayerGeometryTypeSurface;
        auto shapes = layer.allPolyShapesInMapRectAtStandardZoomScaleMaxCount(query, zoomScale,
                                                                              maxFeaturesPerTile);
        std::vector<const TRiOSDrawPolyShapeRenderElement*> setAside;
        for (const auto& e : shapes) {
            if (anyHighlighted && effects->isItemOfIDHighlighted(e->featureID())) {
                setAside.push_back(e.get());
                continue;
            }
            // Set before the plan is asked, because the full style is evaluated with these points;
            // otherwise it would use those of the previous shape.
            extra.coordinateList = e->coordinateList();
            if (const TRStyleDictionary* s = plan.styleForFeature(e->featureID(), extra, style))
                e->drawForRenderWithStyleSetClassIDInContextIsPolygonAtZoomScaleLabelsAddTo(
                    *this, *s, classID, &context, isPolygon, zoomScale, labels);
        }
        for (const auto* e : setAside) {
            // The first loop left the points of another shape here, so they are set again for each
            // highlighted one.
            extra.coordinateList = e->coordinateList();
            e->drawForRenderWithStyleSetClassIDInContextIsPolygonAtZoomScaleLabelsAddTo(
                *this, highlightedStyle(e->featureID()), classID, &context, isPolygon, zoomScale,
                labels);
        }
        extra.coordinateList = nullptr;
    }

    if (!labelList.empty()) {
        // Labels draw into the thread's current context rather than one passed in, so this context
        // is made current for the loop.
        platform::CurrentContextGuard guard(&context);
        for (const auto& label : labelList)
            label->drawForRenderAtZoomFactor(*this, f);
    }
}

// Without a manager nothing counts as highlighted.
bool TRMapViewManagerEffectManager::isItemOfIDHighlighted(uint64_t itemID) const {
    return manager_ && manager_->isItemOfIDHighlighted(itemID);
}

// Zero without a manager, which makes the layer renderer skip its highlight checks.
uint64_t TRMapViewManagerEffectManager::countOfHighlightedItems() const {
    return manager_ ? manager_->countOfHighlightedItems() : 0;
}
