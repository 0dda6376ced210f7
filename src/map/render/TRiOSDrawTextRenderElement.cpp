/*
 * Builds map labels and draws each as filled text over an outlined copy of itself. One field holds
 * either the finished text or an expression still to be evaluated, and a flag tells which; the
 * first evaluation replaces the expression with its result. The checked factory compares fixed
 * boxes placed by anchor, alignment and offset, while drawing measures the real text, so the two
 * sizes can differ. Drawing evaluates a pending expression itself, so evaluation over a shape's
 * points has to happen before it.
 */
#include "map/render/TRiOSDrawTextRenderElement.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "foundation/log/KSFileLog.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/OverlayRenderer.h"
#include "model/draw/TRPolyShapeDrawing.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"

namespace {

// Thinning box of a label at scale 1, in screen points.
constexpr double kTextElementBoxWidth = 24;
constexpr double kTextElementBoxHeight = 12;
constexpr double kTextElementFontSize = 14;
// Halo outline width in percent of the font size.
constexpr double kTextElementHaloWidth = 15;
// Texts smaller than this (screen points) cannot be read.
constexpr double kTextElementMinReadable = 6;
// In radians, about one degree; text turned by less is drawn level.
constexpr double kTextElementMinRotation = 0.017453292519943295;

} // namespace

std::shared_ptr<TRiOSDrawTextRenderElement>
TRiOSDrawTextRenderElement::textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScale(
    uint64_t featureID, uint64_t classID, std::optional<std::string> text, bool evaluated,
    TRMapPoint anchor, double rotate, TRMapSize maxSize, TRMapPoint offset, uint8_t alignment,
    KSColor color, double scale) {
    auto e = std::make_shared<TRiOSDrawTextRenderElement>();
    e->featureID_ = featureID;
    e->classID_ = classID;
    e->textOrExpression_ = std::move(text);
    e->evaluated_ = evaluated;
    e->anchor_ = anchor;
    e->rotate_ = rotate;
    e->maxSize_ = maxSize;
    e->offset_ = offset;
    e->alignment_ = alignment;
    e->color_ = color;
    e->scale_ = scale;
    return e;
}

std::shared_ptr<TRiOSDrawTextRenderElement>
TRiOSDrawTextRenderElement::textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor(
    uint64_t featureID, uint64_t classID, std::optional<std::string> text, bool evaluated,
    TRMapPoint anchor, double rotate, TRMapSize maxSize, TRMapPoint offset, uint8_t alignment,
    KSColor color, double scale, const List& accepted, double zoomFactor) {
    // Only a finished text can be found empty here. A pending expression passes and takes up its
    // box, even if it later evaluates to nothing.
    if (evaluated && (!text || text->empty()))
        return nullptr;
    auto e = textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScale(
        featureID, classID, std::move(text), evaluated, anchor, rotate, maxSize, offset, alignment,
        color, scale);
    // A fixed box instead of the measured text: thinning costs no layout.
    double w = kTextElementBoxWidth * zoomFactor * scale;
    double h = kTextElementBoxHeight * zoomFactor * scale;
    TRMapRect box = e->overlapBoxOfSize(w, h);
    // Accepted labels are boxed at the new label's size, whatever their own scale. At 2 map units
    // per screen point and scale 1 the box is 48 by 24, so centred labels without offsets both
    // stay when their anchors lie more than 48 apart across or 24 down.
    for (const auto& other : accepted) {
        if (other && TRMapRectIntersectsRect(box, other->overlapBoxOfSize(w, h)))
            return nullptr;
    }
    return e;
}

TRMapRect TRiOSDrawTextRenderElement::overlapBoxOfSize(double width, double height) const {
    // For an anchor at y 100 and a height of 24, the box spans 88 to 112 when centred, 76 to 100
    // above and 100 to 124 below, before the offset. An alignment outside the three constants
    // counts as centred, as it does in drawing.
    double y = anchor_.y - height / 2;
    if (alignment_ == alignmentAbove)
        y = anchor_.y - height;
    else if (alignment_ == alignmentBelow)
        y = anchor_.y;
    return {{anchor_.x - width / 2 + offset_.x, y + offset_.y}, {width, height}};
}

std::string TRiOSDrawTextRenderElement::evaluatedText() {
    evaluate();
    return textOrExpression_.value_or(std::string());
}

void TRiOSDrawTextRenderElement::evaluate() {
    // The result overwrites the expression, so a second run would take the finished text for an
    // expression.
    if (evaluated_)
        return;
    textOrExpression_ =
        TRTextLabelExpressionManager::sharedManager()->onMapLabelForItemIDFeatureClassIDExpressionUseCache(
            featureID_, classID_, textOrExpression_, true);
    evaluated_ = true;
}

// Marks the text as finished, so the label manager is not asked for it later. An empty optional
// reads back as an empty string and draws nothing.
void TRiOSDrawTextRenderElement::setEvaluatedText(std::optional<std::string> text) {
    textOrExpression_ = std::move(text);
    evaluated_ = true;
}

// Shares the flag with evaluate(), so whichever runs first decides the text; after evaluatedText()
// or drawing, the points are ignored.
void TRiOSDrawTextRenderElement::evaluateForPolyShapeTextWithCoordinateList(
    const std::shared_ptr<const TRCoordinateList>& coordinateList) {
    if (evaluated_)
        return;
    evaluated_ = true;
    textOrExpression_ = TRTextLabelExpressionManager::sharedManager()
                            ->onMapLabelForPolyShapeIDFeatureClassIDExpressionCoordinateListUseCache(
                                featureID_, classID_, textOrExpression_, coordinateList, true);
}

void TRiOSDrawTextRenderElement::drawForRenderAtZoomFactor(const platform::OverlayRenderer& render,
                                                           double zoomFactor) {
    // The negated comparisons refuse NaN as well as zero and negative values.
    if (!(scale_ > 0) || !(zoomFactor > 0))
        return;
    // Alpha is a percentage: 50 gives an opacity of 0.5, and values above 100 are capped at 1.
    double opacity = std::min(KSColorAlphaByte(color_) / 100.0, 1.0);
    if (KSColorIsNone(color_) || opacity <= 0)
        return;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context) {
        KSLog("Can not draw text element in NULL context");
        return;
    }
    // The opacity is applied through the context's alpha, so the text colour must be opaque here
    // or the fill would fade twice.
    KSColor opaque = KSColorMake(KSColorRedByte(color_), KSColorGreenByte(color_),
                                 KSColorBlueByte(color_), 100);
    // The text is laid out in screen points and scaled into map units: the
    // same size as a font of 14 f s map units, but it keeps the text
    // layer's numbers small at low zooms and its layouts reusable.
    platform::TextAttributes text;
    text.font = platform::Font::systemFont(kTextElementFontSize * scale_);
    text.lineBreak = platform::LineBreakMode::WordWrap;
    text.alignment = platform::TextAlignment::Center;
    text.color = TRDrawingColorOfKSColor(opaque);
    platform::TextAttributes halo = text;
    halo.color.reset();
    halo.strokeWidth = kTextElementHaloWidth;
    // Text with a luminance below 0.7 gets a white halo, lighter text a dark grey one.
    double level = TRLuminanceOfKSColor(opaque) < 0.7 ? 1.0 : 0.2;
    halo.strokeColor = platform::Color{level, level, level, 0.7};

    std::string s = evaluatedText();
    if (s.empty())
        return;
    platform::Size size = platform::measureText(s, halo, {0, 0});
    double tw = size.width * zoomFactor;
    double th = size.height * zoomFactor;
    platform::Point p = render.pointForMapPoint(anchor_);
    // The maximum drops a label only when both sides exceed it, so a long text that still fits in
    // height is drawn. For the minimum, one side that is too small is enough.
    if ((maxSize_.width < tw && maxSize_.height < th) || tw < kTextElementMinReadable * zoomFactor ||
        th < kTextElementMinReadable * zoomFactor)
        return;
    double x = p.x - tw / 2 + offset_.x;
    double y = offset_.y + (alignment_ == alignmentBelow  ? p.y
                            : alignment_ == alignmentAbove ? p.y - th
                                                           : p.y - th / 2);
    // The label's opacity stays in the context: whoever draws labels into a
    // shared context saves and restores its state around them.
    context->setAlpha(opacity);
    bool rotated = rotate_ >= kTextElementMinRotation;
    // Saved after setAlpha, so the restore at the end undoes the transform and line join but keeps
    // the opacity.
    context->saveState();
    if (rotated) {
        // Text never stands upside down.
        double angle = rotate_;
        // Angles past 90 and up to 270 degrees get a half turn: 120 becomes 300, a tilt of 60 the
        // other way.
        if (angle > std::numbers::pi / 2 && angle <= 3 * std::numbers::pi / 2)
            angle += std::numbers::pi;
        // The turn is around the anchor, not the label's middle. The offset is applied later,
        // along the turned axes, so it swings round with the text.
        context->translate(p.x, p.y);
        context->rotate(angle);
        context->translate(-p.x, -p.y);
    }
    context->setLineJoin(platform::LineJoin::Round);
    // After these two steps one unit is one screen point and the text starts at the origin, which
    // matches the measured size.
    context->translate(x, y);
    context->scaleBy(zoomFactor, zoomFactor);
    platform::Rect box{0, 0, size.width, size.height};
    // The fill has to come second: it covers the part of the outline that runs inside the letters.
    platform::drawText(*context, s, box, halo);
    platform::drawText(*context, s, box, text);
    context->restoreState();
}
