/*
 * Supplies what shapes have in common: line and fill state, drawing, thumbnails, the margins
 * around the bounds, snapping and label styles. Subclasses provide the path and may refine the hit
 * test, while the code here calls those virtual methods at fixed points. Drawing takes the path
 * for a draw rect and strokes or fills it by display mode; the thumbnail uses the same routine for
 * the shape and its subitems. Passing no colour to the drawing means the shape's own colour.
 */
#include "model/shape/TRMapShape.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImage.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "platform/Screen.h"

namespace {

bool isPad() {
    return platform::currentDevice().isTablet;
}

// Labels start 30 percent larger on tablets.
float defaultLabelScale() {
    return isPad() ? 1.3f : 1.0f;
}

// min(alpha / 100, 1); 0 for no colour.
double alphaFraction(KSColor color) {
    // Having no colour counts as fully transparent here, whereas lineAlpha answers 1 for it. An
    // alpha byte of 50 gives 0.5, and bytes above 100 are capped at 1.
    if (KSColorIsNone(color))
        return 0;
    return std::min(KSColorAlphaByte(color) / 100.0, 1.0);
}

// The rect of a content size fitted whole into the box, centred.
platform::Rect aspectFit(double width, double height, const platform::Rect& box) {
    // A side of zero puts no limit on the scale, so a straight vertical or horizontal line is
    // fitted by its other side. With both at zero the scale is infinite and becomes 0.
    double sx = width > 0 ? box.width / width : INFINITY;
    double sy = height > 0 ? box.height / height : INFINITY;
    double s = std::min(sx, sy);
    if (!std::isfinite(s))
        s = 0;
    double w = width * s, h = height * s;
    // Content of 200 by 100 in a 90 by 90 box at 5, 5 is scaled by 0.45 to 90 by 45 and placed at
    // 5, 27.5.
    return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
}

platform::Rect drawRectOfMapRect(const TRMapRect& rect, const TRMapRect& from,
                                 const platform::Rect& to) {
    // A flat source has no scale in that direction; 0 avoids the division and puts the result on
    // the edge of the target.
    double sx = from.size.width != 0 ? to.width / from.size.width : 0;
    double sy = from.size.height != 0 ? to.height / from.size.height : 0;
    // The subitem's rect is taken next to the shape's across the seam.
    TRMapPoint origin = TRMapPointOffsetToNearRect(from, rect.origin);
    // With a source from 1000, 200 wide, and a target from 5, 90 wide, x 1100 lands at 50.
    return {to.x + (origin.x - from.origin.x) * sx, to.y + (origin.y - from.origin.y) * sy,
            rect.size.width * sx, rect.size.height * sy};
}

// The part of the rect inside the world rect; the null rect when none.
TRMapRect cutToWorld(const TRMapRect& rect) {
    double x0 = std::max(rect.origin.x, 0.0), y0 = std::max(rect.origin.y, 0.0);
    double x1 = std::min(rect.origin.x + rect.size.width, TRMapWorldLength);
    double y1 = std::min(rect.origin.y + rect.size.height, TRMapWorldLength);
    // Rects that only touch the world's edge keep a zero size; the negated form makes NaN null as
    // well. An x of -30 with width 100 becomes 0 with width 70.
    if (!(x1 >= x0) || !(y1 >= y0))
        return TRMapRectNull;
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

} // namespace

const TRItemClass& TRMapShape::classObject() {
    static const TRItemClass cls{"TRMapShape", &TRMapOverlay::classObject(),
                                 &TRItemClassMake<TRMapShape>};
    return cls;
}

TRMapShape::TRMapShape() {
    setDisplayMode(TRShapeDisplayModeStroke);
    clearAllEncodeStyles();
}

KSColor TRMapShape::lineOpaqueColor() const {
    if (KSColorIsNone(lineColor_))
        return KSColorNone;
    // Alpha runs from 0 to 100 in these colours, so 100 is opaque.
    return KSColorMake(KSColorRedByte(lineColor_), KSColorGreenByte(lineColor_),
                       KSColorBlueByte(lineColor_), 100);
}

double TRMapShape::lineAlpha() const {
    if (KSColorIsNone(lineColor_))
        return 1.0;
    return KSColorAlphaByte(lineColor_) / 100.0;
}

// ---- Display mode ----

bool TRMapShape::isInvisibleStyled() const {
    // The label bit is left out: a shape that shows only its label counts as invisible.
    return !isDisplayModeMaskEnable(TRShapeDisplayModeStroke | TRShapeDisplayModeDash |
                                    TRShapeDisplayModeFill);
}

void TRMapShape::setDisplayModeMaskFromMode(TRMapItemDisplayMode mask, TRMapItemDisplayMode mode) {
    // If the mask has several bits, one of them in mode is enough to turn on the whole mask.
    setDisplayModeMaskEnable(mask, (mode & mask) != 0);
}

bool TRMapShape::needDisplayTextOnMap() const {
    return isDisplayModeMaskEnable(TRShapeDisplayModeLabel);
}

void TRMapShape::setNeedDisplayTextOnMap(bool display) {
    setDisplayModeMaskEnable(TRShapeDisplayModeLabel, display);
}

std::string TRMapShape::stringForDisplayMode(TRMapItemDisplayMode mode) {
    bool stroke = mode & TRShapeDisplayModeStroke, fill = mode & TRShapeDisplayModeFill,
         dash = mode & TRShapeDisplayModeDash;
    const char* key = "Detail_DispMode_None";
    // The combinations come before the single modes, or the fill would be lost from the text. Dash
    // goes before stroke because a dashed line has the stroke bit too when drawn.
    if (dash && fill)
        key = "Detail_DispMode_DashAndFill";
    else if (stroke && fill)
        key = "Detail_DispMode_StokeAndFill";
    else if (dash)
        key = "Detail_DispMode_DashOnly";
    else if (stroke)
        key = "Detail_DispMode_StokeOnly";
    else if (fill)
        key = "Detail_DispMode_FillOnly";
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// ---- Contract ----

void TRMapShape::setRecordCoordinateType(TRCoordinateType type) {
    // Gives the same numbers a new type without converting them. It goes through the region
    // setter, so a subclass override such as the rectangle's runs as well.
    setRecordBoundingRegionWithType(recordBoundingRegion(), type);
}

bool TRMapShape::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
    const TRControlPointArray& points, const TRControlEditCompletion& completion) {
    (void)point;
    (void)zoomScale;
    (void)points;
    // Without handles of its own this still answers the caller, with empty lists and a null redraw
    // rect.
    if (completion)
        completion({}, {}, {}, TRMapRectNull);
    return false;
}

// ---- Bounds ----

double TRMapShape::expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(double zoomScale) const {
    // Half the width, because the stroke is centred on the geometry. A line without a width is
    // measured as a road at that zoom.
    double width = effectiveLineWidth();
    if (width > 0)
        return width * TRMapPointsPerScreenPointAtZoomScale(zoomScale) * 0.5;
    return TRRoadWidthAtZoomScale(zoomScale) * 0.5;
}

TRMapRect
TRMapShape::visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                        TRMapProjectionID projection) const {
    TRMapRect rect = boundingMapRectForProjection(projection);
    // Returned as it is, since a margin would turn the null rect into something that looks real.
    if (TRMapRectIsNull(rect))
        return rect;
    double margin = expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(zoomScale);
    // Not cut to the world, so the origin may become negative. A margin of 4 turns a width of 100
    // into 108.
    rect.origin.x -= margin;
    rect.origin.y -= margin;
    rect.size.width += 2 * margin;
    rect.size.height += 2 * margin;
    return rect;
}

TRMapRect TRMapShape::renderMapRectForUpdateRectAtStandardZoomScale(const TRMapRect& updateRect,
                                                                    double zoomScale) const {
    if (TRMapRectIsNull(updateRect))
        return updateRect;
    // Negative widths count as 0 here too: the road width.
    double width = effectiveLineWidth();
    double w = width > 0 ? width * TRMapPointsPerScreenPointAtZoomScale(zoomScale)
                         : TRRoadWidthAtZoomScale(zoomScale);
    // Half of w on each side, the same margin as for the visible rect: a line just outside the
    // update rect can still paint into it.
    TRMapRect rect{{updateRect.origin.x - w / 2, updateRect.origin.y - w / 2},
                   {updateRect.size.width + w, updateRect.size.height + w}};
    return cutToWorld(rect);
}

// ---- Drawing ----

bool TRMapShape::drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
    platform::GraphicsContext* context, const platform::Rect& drawRect, double lineWidth,
    KSColor lineColor, KSColor fillColor, TRShapeRenderMode renderMode, double zoomFactor) const {
    if (!context)
        return false;
    if (KSColorIsNone(lineColor))
        lineColor = lineColor_;
    if (KSColorIsNone(fillColor))
        fillColor = fillColor_;
    bool stroke =
        isDisplayModeMaskEnable(TRShapeDisplayModeStroke) && alphaFraction(lineColor) != 0;
    // Dashes need the stroke bit as well, and the effect mode draws a dashed line solid.
    bool dash = stroke && isDisplayModeMaskEnable(TRShapeDisplayModeDash) &&
                renderMode != TRShapeRenderModeEffect;
    bool fill = isDisplayModeMaskEnable(TRShapeDisplayModeFill) && alphaFraction(fillColor) != 0;
    // Leaves before the context is touched, so there is no state to restore.
    if (!stroke && !fill)
        return false;
    lineWidth = std::max(lineWidth, 0.0);

    // Paired with the restore at the end; a return between the two would leave the caller's
    // context changed.
    context->saveState();
    if (stroke) {
        context->setStrokeColor(TRDrawingColorOfKSColor(lineColor));
        context->setLineJoin(platform::LineJoin::Round);
        context->setLineCap(platform::LineCap::Round);
        context->setLineWidth(lineWidth);
        if (dash) {
            TRLineDash d = TRLineDashPattern(dashPattern(), lineWidth, zoomFactor);
            context->setLineDash(0, std::vector<double>(d.lengths, d.lengths + d.count));
        }
    }
    if (fill)
        context->setFillColor(TRDrawingColorOfKSColor(fillColor));

    // The line width doubles as the skip distance for points. A null path still passes the restore
    // below and gives false.
    std::unique_ptr<platform::Path> path =
        newPathForBoundingDrawRectSkipPointPointCount(drawRect, lineWidth, nullptr);
    if (path) {
        // Filled by the even-odd rule, so a ring inside another stays a hole.
        platform::PathDrawingMode mode = stroke && fill ? platform::PathDrawingMode::EOFillStroke
                                         : stroke       ? platform::PathDrawingMode::Stroke
                                                        : platform::PathDrawingMode::EOFill;
        context->beginPath();
        context->addPath(*path);
        context->drawPath(mode);
        if (!breakPathIfOutOfBound()) {
            // Copies beyond the antimeridian: the same path, moved a world.
            auto drawCopies = [&](int count, double dx) {
                // Saved for each direction, so the left copies do not shift the right ones. Within
                // a direction the moves add up: two copies at a width of 256 land at 256 and 512.
                context->saveState();
                for (int i = 1; i <= count; ++i) {
                    context->translate(dx, 0);
                    context->beginPath();
                    context->addPath(*path);
                    context->drawPath(mode);
                }
                context->restoreState();
            };
            drawCopies(crossLeftBounderCount(), drawRect.width);
            drawCopies(crossRightBounderCount(), -drawRect.width);
        }
    }
    context->restoreState();
    return path != nullptr;
}

double TRMapShape::thumbnailLineWidthForLineWidth(double lineWidth) {
    // Zero and negative widths give 2. NaN also enters here, as it is not greater than 0, and
    // gives 1.
    if (!(lineWidth > 0))
        return lineWidth == 0 || lineWidth < 0 ? 2 : 1;
    // A width of 0.4 becomes 1 and one of 8 becomes 3, so lines stay visible without filling the
    // small image.
    return std::clamp(lineWidth, 1.0, 3.0);
}

std::shared_ptr<KSImage> TRMapShape::contentThumbnailForSize(double width, double height) const {
    TRMapRect bounds = boundingMapRect();
    // One flat side is fine, as for a straight vertical line; only a single point has nothing to
    // show.
    if (TRMapRectIsNull(bounds) || (bounds.size.width == 0 && bounds.size.height == 0))
        return nullptr;
    double scale = platform::mainScreenScale();
    auto context = platform::GraphicsContext::makeImageContext({width, height}, false, scale);
    if (!context)
        return nullptr;
    // Leaves 5 points free on each side for the stroke: an image of 100 by 60 has 90 by 50 to draw
    // in.
    platform::Rect drawRect =
        aspectFit(bounds.size.width, bounds.size.height, {5, 5, width - 10, height - 10});
    double lineWidth = thumbnailLineWidthForLineWidth(lineWidth_);
    KSColor lineColor = KSColorNone;
    if (!KSColorIsNone(lineColor_) && TRLuminanceOfKSColor(lineColor_) > 0.98) {
        // Near-white lines would vanish on the white list background.
        auto alpha = uint8_t(std::lround(alphaFraction(lineColor_) * 100));
        lineColor = KSColorMake(250, 250, 250, alpha);
    }
    bool drawn = drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        context.get(), drawRect, lineWidth, lineColor, KSColorNone, TRShapeRenderModeThumbnail,
        1.0);
    for (const std::shared_ptr<TRMapItem>& item : subitems()) {
        auto shape = std::dynamic_pointer_cast<TRMapShape>(item);
        if (!shape)
            continue;
        platform::Rect rect = drawRectOfMapRect(shape->boundingMapRect(), bounds, drawRect);
        // The result is joined without short-circuiting, so each subitem is drawn even when the
        // shape itself already was. They are placed relative to this shape's bounds and use their
        // own colours.
        drawn |= shape->drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
            context.get(), rect, thumbnailLineWidthForLineWidth(shape->lineWidth()), KSColorNone,
            KSColorNone, TRShapeRenderModeThumbnail, 1.0);
    }
    // Accessories do not count as drawn: with no shape or subitem on it the image is dropped.
    drawThumbnailAccessoriesInContextDrawRectLineWidth(context.get(), drawRect, lineWidth);
    if (!drawn)
        return nullptr;
    return std::make_shared<KSImage>(context->finishBitmap(), scale);
}

bool TRMapShape::contentThumbnailShouldLoadFromDB() const {
    return recordCoordinateType() == TRCoordinateTypeInvalid || GISLayerID() != 0;
}

// ---- Hit tests and snapping ----

bool TRMapShape::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    (void)joint;
    (void)options;
    // Compares bounds only and leaves joint unwritten; TRMapRectangle overrides this with a test
    // of its outline.
    return TRMapRectIntersectsRect(boundingMapRectForProjection(projection), rect);
}

bool TRMapShape::findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(TRMapPoint point,
                                                                        double snapSize,
                                                                        double zoomScale,
                                                                        TRMapPoint* snapAt) const {
    // The snap size is the full side of the square: 20 reaches 10 map points each way.
    TRMapRect query = TRMapRectMakeWithCenterAndSize(point, {snapSize, snapSize});
    // Turns far shapes away before the options are built and the full test runs.
    if (!TRMapRectIntersectsRect(boundingMapRect(), query))
        return false;
    platform::Dictionary options{
        {TRMapItemInteractModeKey, platform::Value(TRMapItemInteractModeSnap)}};
    return intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        query, zoomScale, TRCurrentMapProjectionID.load(), snapAt, &options);
}

bool TRMapShape::isAreaHitTestWithOptions(const platform::Dictionary* options) const {
    // Mode 0 leaves the choice to the display mode, so a filled shape is hit inside. A mode other
    // than 0 or area tests the outline, filled or not.
    uint8_t mode = TRMapItemInteractModeOfOptions(options);
    if (mode == TRMapItemInteractModeArea)
        return true;
    return mode == 0 && isDisplayModeMaskEnable(TRShapeDisplayModeFill);
}

// ---- Label styles ----

TRFeatureStyleID TRMapShape::labelColorStyleID() const {
    // Lines and areas keep their label styles under different IDs. Encoding and decoding both ask
    // these methods, so a value saved under the line ID is ignored by a shape that is not a line.
    return isLineShape() ? TRFeatureStyleIDLineLabelColor : TRFeatureStyleIDShapeLabelColor;
}

TRFeatureStyleID TRMapShape::labelSizeStyleID() const {
    return isLineShape() ? TRFeatureStyleIDLineLabelSize : TRFeatureStyleIDShapeLabelSize;
}

void TRMapShape::clearAllEncodeStyles() {
    labelColor_ = TRMapShapeDefaultLabelColor;
    labelScale_ = defaultLabelScale();
}

TRStyleDictionary TRMapShape::encodedStyles() const {
    TRStyleDictionary styles;
    styles.setColorStyleForID(labelColor_, labelColorStyleID());
    styles.setFloatStyleForID(labelScale_, labelSizeStyleID());
    return styles;
}

void TRMapShape::setStyleOfIDWithEncodedStyleValue(TRFeatureStyleID styleID,
                                                   const platform::Value& value) {
    // Other IDs are passed over without an error.
    if (styleID == labelColorStyleID())
        labelColor_ = TRFeatureStyleColorValue(value, styleID);
    else if (styleID == labelSizeStyleID())
        labelScale_ = TRFeatureStyleFloatValue(value, styleID);
}

// ---- Render sharing ----

bool TRMapShape::supportRenderShare() const {
    return itemID() > TRMapShapeMaxFixedItemID;
}

bool TRMapShape::isShareRenderOfLayer(const TRItem* layer) const {
    // Zero stands for no layer; without that test, an unset shape would match a layer whose ID is
    // 0.
    return layer && renderShareLayerID_ != 0 && renderShareLayerID_ == layer->itemID();
}

void TRMapShape::setRenderShareLayer(const TRItem* layer) {
    // Only the ID is kept, so the shape neither owns the layer nor keeps it alive.
    renderShareLayerID_ = layer ? layer->itemID() : 0;
}

std::string TRMapShape::debugDescription() const {
    std::string text = TRMapOverlay::debugDescription();
    // Takes off the base text's last character, its closing brace, so that more fields can follow;
    // the format below ends with a new one. The base text must not be empty, as pop_back is
    // undefined then.
    text.pop_back();
    text += "  ---- TRMapShape ----\n";
    text += KSFormat("  lineColorRGB: %@\n  fillColorRGB: %@\n  lineWidth: %.1f\n labelColor: "
                     "%@\n labelScale: %f\n z-order: %d\n}",
                     KSColorHexString(lineColor_), KSColorHexString(fillColor_), lineWidth_,
                     KSColorHexString(labelColor_), double(labelScale_), int(zOrder_));
    return text;
}
