/*
 * Draws point, line and polygon features from their style values and offers their labels to a list
 * the caller draws later. Sizes given in screen points are multiplied by f, the map units per
 * screen point at the zoom scale, so they keep their size on screen. A point draws its icon first
 * and then places its label against the icon's final bounds. A line or polygon turns its styles
 * into one drawing style, offers its label and then hands its points to the common shape routine.
 * Labels already in the list are passed along when a new one is made, so their order matters.
 */
#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageProcess.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/OverlayRenderer.h"
#include "map/render/TRiOSDrawRenderElements.h"
#include "map/render/TRiOSDrawTextRenderElement.h"
#include "model/item/TRUserImage.h"
#include "model/shape/TRMapPolyline.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

constexpr const char* kElementsDrawNoContext = "Can not draw text element in NULL context.";
// Tints of this colour leave an icon as it is.
constexpr KSColor kElementsDrawWhite = 0x64FFFFFF;

// Replaces the colour's own alpha instead of multiplying it. The alpha byte runs from 0 to 100, so
// 0.5 becomes 50 and anything above 1 becomes 100. The absent colour stays absent, as giving it an
// alpha would turn it into a real one.
KSColor elementsDrawColorWithAlpha(KSColor color, double alpha) {
    if (KSColorIsNone(color))
        return color;
    return KSColorMake(KSColorRedByte(color), KSColorGreenByte(color), KSColorBlueByte(color),
                       uint8_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 100)));
}

platform::Point elementsDrawApply(double cosR, double sinR, double s, platform::Point p,
                                  platform::Point q) {
    // The offset from p is scaled and then turned, so p itself stays fixed. With p = (10, 10), q =
    // (14, 10), s = 2 and a quarter turn, the offset 4 becomes 8 and the result is (10, 18).
    double dx = (q.x - p.x) * s;
    double dy = (q.y - p.y) * s;
    return {p.x + dx * cosR - dy * sinR, p.y + dx * sinR + dy * cosR};
}

// The drawing-unit bounds of a rect turned by r and scaled by s about p.
platform::Rect elementsDrawTransformedRect(const platform::Rect& rect, platform::Point p, double r,
                                           double s) {
    double c = std::cos(r), sn = std::sin(r);
    platform::Point corners[4] = {{rect.x, rect.y},
                                  {rect.x + rect.width, rect.y},
                                  {rect.x, rect.y + rect.height},
                                  {rect.x + rect.width, rect.y + rect.height}};
    // The infinities let the first corner set all four limits. Taking the extremes of the turned
    // corners gives an upright box around them: a square of side 10 turned by 45 degrees needs a
    // box of about 14.1.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (auto q : corners) {
        platform::Point t = elementsDrawApply(c, sn, s, p, q);
        minX = std::min(minX, t.x);
        maxX = std::max(maxX, t.x);
        minY = std::min(minY, t.y);
        maxY = std::max(maxY, t.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

TRMapPoint elementsDrawRectCentre(const TRMapRect& r) {
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// The icon of a point feature drawn upright into its rect, tinted where the
// icon is not transparent.
void elementsDrawIcon(platform::GraphicsContext& context, const KSImage& image,
                      const platform::Rect& rect, KSColor tint, int32_t blendMode) {
    KSImageProcess::drawImageInRect(context, image, rect);
    // The match is on the full value, alpha included, so a half-transparent white still tints.
    if (KSColorIsNone(tint) || tint == kElementsDrawWhite)
        return;
    // Without a bitmap there is no mask to tint through, and the icon stays as drawn above.
    auto bitmap = image.bitmap();
    if (!bitmap)
        return;
    platform::Rect out;
    // The call also fills out, the rect to use once the transform is applied. The mask and the
    // fill both use it, so the tint follows the icon's orientation.
    platform::AffineTransform t =
        KSImageProcess::transformForImageOrientation(image.orientation(), rect, &out);
    // The transform, the mask and the blend mode would otherwise carry over to whatever is drawn
    // next.
    context.saveState();
    context.concat(t);
    context.clipToMask(out, *bitmap);
    context.setBlendMode(platform::BlendMode(blendMode));
    context.setFillColor(TRDrawingColorOfKSColor(tint));
    context.fillRect(out);
    context.restoreState();
}

} // namespace

bool TRLineLabelAnchor(const TRMapPoint* points, uint64_t count, const TRMapRect& bounds,
                       TRMapPoint* anchor, double* angle) {
    if (!points || count == 0)
        return false;
    // A single point is its own anchor with angle 0; the bounds play no part for one or two
    // points.
    TRMapPoint a = points[0];
    double r = 0;
    if (count == 2) {
        a = {(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2};
        r = TRMapPointAngleToNearPoint(points[0], points[1]);
    } else if (count > 2) {
        TRMapPoint c = elementsDrawRectCentre(bounds);
        bool wide = bounds.size.width > bounds.size.height;
        bool found = false;
        // The first segment that reaches the centre line wins, so a line that winds back over it
        // gets its label at the earliest crossing in point order.
        for (uint64_t i = 0; i + 1 < count && !found; ++i) {
            TRMapPoint p = points[i], q = points[i + 1];
            if (wide) {
                if (c.x < std::min(p.x, q.x) || c.x > std::max(p.x, q.x))
                    continue;
                // Linear interpolation at the centre's x: for a centre at 5, the segment from (2,
                // 10) to (8, 40) gives 10 + 30 * 3 / 6 = 25. A vertical segment would divide by
                // zero, so its middle is taken.
                double y = p.x == q.x ? (p.y + q.y) / 2 : p.y + (q.y - p.y) * (c.x - p.x) / (q.x - p.x);
                a = {c.x, y};
            } else {
                if (c.y < std::min(p.y, q.y) || c.y > std::max(p.y, q.y))
                    continue;
                // The same interpolation with the axes exchanged, where a horizontal segment is
                // the one that would divide by zero.
                double x = p.y == q.y ? (p.x + q.x) / 2 : p.x + (q.x - p.x) * (c.y - p.y) / (q.y - p.y);
                a = {x, c.y};
            }
            r = TRMapPointAngleToNearPoint(p, q);
            found = true;
        }
        if (!found)
            return false;
    }
    // Both outputs are optional and are written only on success, so after a false result the
    // caller's values are unchanged.
    if (anchor)
        *anchor = a;
    if (angle)
        *angle = r;
    return true;
}

double TRiOSDrawPointRenderElement::iconScaleForScaleWithMapAtStandardZoomScale(double zoomScale) {
    double level = double(TRZoomLevelAdjustedForScreen(TRZoomLevelForZoomScale(zoomScale)));
    // The growth is linear, so level 9 gives 0.65. It is not capped here: a level above 18 gives a
    // scale above 1.
    return level * 0.7 / 18 + 0.3;
}

void TRiOSDrawPointRenderElement::drawForRenderAtZoomScaleWithStyleClassIDInContextLabelsAddTo(
    const platform::OverlayRenderer& render, double zoomScale, const TRStyleDictionary& style,
    uint64_t classID, platform::GraphicsContext* context,
    TRiOSDrawTextRenderElementList* labels) const {
    bool iconShown = style.booleanStyleForID(TRFeatureStyleIDPlaceIconDisplay);
    bool labelShown = style.booleanStyleForID(TRFeatureStyleIDPlaceLabelDisplay);
    // Hidden points leave before the context is checked, so they log nothing when there is no
    // context.
    if (!iconShown && !labelShown)
        return;
    if (!context) {
        KSLog(kElementsDrawNoContext);
        return;
    }
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    double s = style.floatStyleForID(TRFeatureStyleIDPlaceScale);
    // A hidden part gets alpha 0 here, and its style alpha is not read.
    double a = iconShown ? style.floatStyleForID(TRFeatureStyleIDPlaceIconAlpha) : 0;
    double b = labelShown ? style.floatStyleForID(TRFeatureStyleIDPlaceLabelAlpha) : 0;
    bool iconDrawable = iconShown && a > 0 && s > 0;
    bool labelDrawable = labelShown && b > 0 && s > 0;
    auto expression = style.textStyleForID(TRFeatureStyleIDPlaceLabelText);
    double labelScale = style.floatStyleForID(TRFeatureStyleIDPlaceLabelScale);
    TRMapSize maxSize{300 * f, 303 * f};
    auto offerLabel = [&](uint8_t alignment, KSColor color, double offsetY) {
        // Without a list the icon is still drawn and the label is dropped.
        if (!labels)
            return;
        auto e = TRiOSDrawTextRenderElement::
            textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor(
                featureID_, classID, expression, false, mapPoint_, 0, maxSize, {0, offsetY},
                alignment, color, s * labelScale, *labels, f);
        // The factory may return null, in which case nothing is added.
        if (e)
            labels->push_back(std::move(e));
    };
    if (!iconDrawable) {
        // The label alone stands for the point, centred on it.
        if (labelDrawable && s != 0)
            offerLabel(TRiOSDrawTextRenderElement::alignmentCentre,
                       style.colorStyleForID(TRFeatureStyleIDPlaceLabelColor), 0);
        return;
    }
    uint64_t imageID = style.imageIDStyleForID(TRFeatureStyleIDPlaceIcon);
    // Image ID 0 selects the default GIS icon instead of a lookup by ID.
    auto userImage = imageID == 0
                         ? TRUserImage::defaultGISIcon()
                         : TRUserImage::imageWithIDForUsageUseCache(imageID, TRUserImageUsageMap, true);
    auto image = userImage ? userImage->image() : nullptr;
    if (!image)
        return;
    double hx = userImage->hotspotXOfUnitFraction();
    double hy = userImage->hotspotYOfUnitFraction();
    double r = style.floatStyleForID(TRFeatureStyleIDPlaceRotate);
    KSColor tint = style.colorStyleForID(TRFeatureStyleIDPlaceIconColor);
    double iconScale = s;
    if (style.booleanStyleForID(TRFeatureStyleIDPlaceScaleWithMap))
        iconScale *= iconScaleForScaleWithMapAtStandardZoomScale(zoomScale);

    platform::Point p = render.pointForMapPoint(mapPoint_);
    double w = f * image->width(), h = f * image->height();
    // The hotspot lands on p, with its vertical fraction counted from the icon's bottom edge. For
    // h = 40, a fraction of 0 puts the top at p.y - 40 and the bottom on the point, while 0.5
    // centres the icon on it.
    platform::Rect iconRect{p.x - w * hx, p.y - h * (1 - hy), w, h};
    bool transformed = r != 0 || iconScale != 1;
    // The saved state confines the alpha and the transform to this icon.
    context->saveState();
    if (a < 1)
        context->setAlpha(a);
    if (transformed) {
        // Moving the origin to p and back makes the turn and the scaling pivot on the hotspot, so
        // the icon stays pinned to its map point at any size. elementsDrawTransformedRect repeats
        // this calculation for the label and must stay in step with it.
        context->translate(p.x, p.y);
        context->rotate(r);
        context->scaleBy(iconScale, iconScale);
        context->translate(-p.x, -p.y);
    }
    elementsDrawIcon(*context, *image, iconRect, tint,
                     style.intStyleForID(TRFeatureStyleIDPlaceIconColorBlendMode));
    context->restoreState();

    if (!labelDrawable)
        return;
    // The label is placed against the icon as shown, not as stored. With h = 40, a hotspot
    // fraction of 0.5 and scale 2, the icon spans p.y - 40 to p.y + 40 and the label above it is
    // offset by -40, where the unscaled rect would give -20 and overlap the icon.
    platform::Rect shown =
        transformed ? elementsDrawTransformedRect(iconRect, p, r, iconScale) : iconRect;
    // A hotspot near the icon's bottom means the icon stands above the point, so the label goes
    // underneath.
    bool below = hy < 0.4;
    double offsetY = below ? shown.y + shown.height - p.y : shown.y - p.y;
    KSColor color = style.colorStyleForID(TRFeatureStyleIDPlaceLabelColor);
    if (b < 1)
        color = elementsDrawColorWithAlpha(color, b);
    offerLabel(below ? TRiOSDrawTextRenderElement::alignmentBelow
                     : TRiOSDrawTextRenderElement::alignmentAbove,
               color, offsetY);
}

TRPolyShapeStyle TRiOSDrawPolyShapeRenderElement::styleFromStyleSetZoomFactorIsPolygon(
    const TRStyleDictionary& set, double f, bool isPolygon) {
    TRPolyShapeStyle style;
    // The stroke and fill start switched off, so a polygon with stroke mode 0 and a line's missing
    // fill need no branch of their own.
    KSColor stroke = KSColorNone;
    double width = 0, opacity = 0;
    bool strokeOn = false;
    KSColor fill = KSColorNone;
    double fillOpacity = 0;
    bool fillOn = false;
    if (isPolygon) {
        int32_t mode = set.intStyleForID(TRFeatureStyleIDShapeStrokeMode);
        // For polygons mode 0 means no stroke and mode 2 a dashed one; any other value gives a
        // solid stroke.
        if (mode != 0) {
            stroke = set.colorStyleForID(TRFeatureStyleIDShapeStrokeColor);
            // A width of 3 screen points at f = 4 becomes 12 map units.
            width = set.floatStyleForID(TRFeatureStyleIDShapeStrokeWidth) * f;
            opacity = set.floatStyleForID(TRFeatureStyleIDShapeStrokeAlpha);
            style.dashed = mode == 2;
            strokeOn = width > 0 && !KSColorIsNone(stroke) && opacity > 0;
        }
        fill = set.colorStyleForID(TRFeatureStyleIDShapeFillColor);
        fillOpacity = set.floatStyleForID(TRFeatureStyleIDShapeFillAlpha);
        // Fill mode 1 alone turns the fill on, and it also needs a colour and an opacity above 0.
        fillOn = set.intStyleForID(TRFeatureStyleIDShapeFillMode) == 1 && !KSColorIsNone(fill) &&
                 fillOpacity > 0;
    } else {
        stroke = set.colorStyleForID(TRFeatureStyleIDLineStrokeColor);
        width = set.floatStyleForID(TRFeatureStyleIDLineStrokeWidth) * f;
        opacity = set.floatStyleForID(TRFeatureStyleIDLineStrokeAlpha);
        style.dashed = set.intStyleForID(TRFeatureStyleIDLineStrokeMode) == 2;
        strokeOn = width > 0 && !KSColorIsNone(stroke) && opacity > 0;
        // Decorations would break up the dashes.
        if (!style.dashed) {
            style.halo = set.booleanStyleForID(TRFeatureStyleIDLineStrokeWithEdge);
            style.arrows = set.booleanStyleForID(TRFeatureStyleIDLineStrokeWithDirArrow);
            if (set.intStyleForID(TRFeatureStyleIDLineStrokeWithGradient) != 0)
                style.gradient = TRPolyShapeGradientRelative;
        }
        style.lineEnds = set.booleanStyleForID(TRFeatureStyleIDPathEndsDisplay);
        style.endRadius =
            TRMapPolyline::lineEndsMarkerRadiusForStandardZoomScale(TRLineWidthFactorAtZoomScale(f)) *
            f;
    }
    // A stroke that is off loses both its colour and its width, so later tests on either one
    // agree.
    style.strokeColor = strokeOn ? elementsDrawColorWithAlpha(stroke, opacity) : KSColorNone;
    style.width = strokeOn ? width : 0;
    style.fillColor = fillOn ? elementsDrawColorWithAlpha(fill, fillOpacity) : KSColorNone;
    // The pattern is worked out from the final width, so this must follow the assignment above. It
    // is stored for solid strokes too.
    TRLineDash dash = TRLineDashPattern(TRLineDashStyleDash, style.width, f);
    style.dashPhase = dash.phase;
    style.dashCount = dash.count;
    // The whole source array is copied whatever the count, so dashLengths needs at least as many
    // places as dash.lengths.
    std::copy(std::begin(dash.lengths), std::end(dash.lengths), style.dashLengths);
    style.nearestMode = true;
    style.wrapAtEdges = !isPolygon;
    return style;
}

void TRiOSDrawPolyShapeRenderElement::
    drawForRenderWithStyleSetClassIDInContextIsPolygonAtZoomScaleLabelsAddTo(
        const platform::OverlayRenderer& render, const TRStyleDictionary& set, uint64_t classID,
        platform::GraphicsContext* context, bool isPolygon, double zoomScale,
        TRiOSDrawTextRenderElementList* labels) const {
    if (!coordinateList_ || coordinateList_->count() == 0)
        return;
    if (!context) {
        KSLog(kElementsDrawNoContext);
        return;
    }
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    TRPolyShapeStyle style = styleFromStyleSetZoomFactorIsPolygon(set, f, isPolygon);
    // The drawing routine's own rule for a stroke.
    bool stroked = style.width > 0 &&
                   ((!style.dashed && style.gradient != 0) ||
                    (!KSColorIsNone(style.strokeColor) && KSColorAlphaByte(style.strokeColor) > 0));
    // The alpha byte is tested again because rounding can empty it: an opacity of 0.004 passes the
    // style's test for more than 0 but becomes alpha 0.
    bool filled = isPolygon && !KSColorIsNone(style.fillColor) && KSColorAlphaByte(style.fillColor) > 0;
    // A feature with neither a visible stroke nor a visible fill offers no label either.
    if (!stroked && !filled)
        return;
    const TRMapPoint* points = coordinateList_->mapPoints();
    uint32_t count = coordinateList_->count();
    if (labels) {
        TRFeatureStyleID shownID = isPolygon ? TRFeatureStyleIDShapeLabelDisplay
                                             : TRFeatureStyleIDLineLabelDisplay;
        auto expression = set.textStyleForID(isPolygon ? TRFeatureStyleIDShapeLabelText
                                                       : TRFeatureStyleIDLineLabelText);
        if (set.booleanStyleForID(shownID) && expression && !expression->empty()) {
            // The centre of the bounds is the polygon's anchor; for a line it is overwritten when
            // a segment is found.
            TRMapPoint anchor = elementsDrawRectCentre(boundingMapRect_);
            double rotate = 0;
            bool placed = true;
            TRMapPoint offset{0, 0};
            uint8_t alignment = TRiOSDrawTextRenderElement::alignmentCentre;
            KSColor color;
            double scale;
            if (isPolygon) {
                color = set.colorStyleForID(TRFeatureStyleIDShapeLabelColor);
                scale = set.floatStyleForID(TRFeatureStyleIDShapeLabelSize);
            } else {
                placed = TRLineLabelAnchor(points, count, boundingMapRect_, &anchor, &rotate);
                // The negative offset lifts the label off the line by the full stroke width: 4
                // screen points at f = 2 give -8.
                offset = {0, -set.floatStyleForID(TRFeatureStyleIDLineStrokeWidth) * f};
                alignment = TRiOSDrawTextRenderElement::alignmentAbove;
                color = set.colorStyleForID(TRFeatureStyleIDLineLabelColor);
                scale = set.floatStyleForID(TRFeatureStyleIDLineLabelSize);
            }
            // A line without a usable anchor loses its label but is still drawn below.
            if (placed) {
                // The text may take up to twice the feature's bounds each way, so small features
                // on screen get little room for a label.
                TRMapSize maxSize{boundingMapRect_.size.width * 2, boundingMapRect_.size.height * 2};
                auto e = TRiOSDrawTextRenderElement::
                    textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor(
                        featureID_, classID, expression, false, anchor, rotate, maxSize, offset,
                        alignment, color, scale, *labels, f);
                if (e) {
                    // The text was handed over as not yet evaluated, so it is evaluated with this
                    // feature's coordinates before the label joins the list.
                    e->evaluateForPolyShapeTextWithCoordinateList(coordinateList_);
                    labels->push_back(std::move(e));
                }
            }
        }
    }
    // This test comes after the labels because a feature with a single point can still carry one,
    // although it has no outline to draw.
    if (count < 2 || !points)
        return;
    TRPolyShapeGeometry geometry;
    geometry.closed = isPolygon;
    geometry.bounds = boundingMapRect_;
    // The geometry borrows the list's arrays without copying them. The element's shared pointer
    // keeps them alive, so the list must not be replaced or changed during the draw.
    geometry.points = points;
    // The altitudes go along as the values paired with the points.
    geometry.values = coordinateList_->altitudes();
    geometry.count = count;
    geometry.partCount = coordinateList_->segmentCount();
    geometry.partStarts = coordinateList_->segmentIndexes();
    TRDrawPolyShapeInContext(context, geometry, style, nullptr,
                             render.rectForMapRect(boundingMapRect_));
}
