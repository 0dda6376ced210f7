/*
 * Turns annotations into drawing calls. renderForAnnotation picks the drawer by the annotation's
 * type; a shape drawer then gets the path from the shape, sends it down the area or the line route
 * and puts the label on top, while a text drawer paints a box and its text. Colours, widths and
 * opacity are read from the style at each draw, with defaults where the style has no value. The
 * drawers keep no drawing state of their own, and the hit-test flag switches them to plain black
 * coverage.
 */
#include "markup/render/MUAnnotationRender.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageProcess.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "markup/annotation/MUShapes.h"
#include "platform/Screen.h"
#include "platform/graphics/Text.h"

namespace {

constexpr platform::Color kMURenderBlack{0, 0, 0, 1};

// Stands in for a missing style, so that lookups fall through to their defaults. One object serves
// all annotations and must stay unchanged; it is never freed, so it remains usable while the
// program shuts down.
MUAnnotationStyle& muRenderEmptyStyle() {
    static MUAnnotationStyle* empty = new MUAnnotationStyle();
    return *empty;
}

const MUAnnotationStyle& muRenderStyleOf(const MUAnnotation& a) {
    return a.style() ? *a.style() : muRenderEmptyStyle();
}

void muRenderStroke(platform::GraphicsContext* context, const platform::Path& path,
                    const platform::Color& color, double width, bool round) {
    context->setStrokeColor(color);
    context->setLineWidth(width);
    // Without round, the caps, joins and miter limit are whatever the context already has.
    if (round) {
        context->setLineCap(platform::LineCap::Round);
        context->setLineJoin(platform::LineJoin::Round);
        context->setMiterLimit(1);
    }
    context->beginPath();
    context->addPath(path);
    context->strokePath();
}

void muRenderFill(platform::GraphicsContext* context, const platform::Path& path,
                  const platform::Color& color) {
    context->setFillColor(color);
    context->beginPath();
    context->addPath(path);
    context->fillPath();
}

// A third of the line width, held between 6 and 10: a line of 3 gets 6, one of 24 gets 8 and one
// of 60 gets 10.
double muRenderBorderWidth(double w) {
    return std::clamp(w / 3, 6.0, 10.0);
}

// A rect with elliptic corners of radii rx and ry.
platform::Path muRenderRoundedRect(const KSGRect& r, double rx, double ry) {
    // Each corner is one cubic whose control points lie k of the radius from the ends of the arc,
    // towards the corner, which comes very close to a quarter ellipse. The radii must not exceed
    // half the sides, or the straight edges would run backwards.
    const double k = 0.5522847498307936;
    double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    platform::Path p;
    p.moveTo({x0 + rx, y0});
    p.lineTo({x1 - rx, y0});
    p.curveTo({x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry}, {x1, y0 + ry});
    p.lineTo({x1, y1 - ry});
    p.curveTo({x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1}, {x1 - rx, y1});
    p.lineTo({x0 + rx, y1});
    p.curveTo({x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry}, {x0, y1 - ry});
    p.lineTo({x0, y0 + ry});
    p.curveTo({x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0}, {x0 + rx, y0});
    p.close();
    return p;
}

// Text sizes beyond this are drawn at it: Pango keeps sizes as integers of
// 1/1024 point, which a size from hostile data could overflow.
constexpr double kMURenderLargestTextSize = 4096;

} // namespace

platform::Color MUContrastColor(const std::optional<platform::Color>& color, double threshold,
                                double factor) {
    uint32_t packed = MUPackedColor(color);
    // The lowest byte weighs 0.299, the next 0.587 and the third 0.114. With just the lowest byte
    // at 255 the luminance is 0.299, above both thresholds in use (0.1 and 0.2).
    double l = 0.299 * (packed & 0xFF) / 255.0 + 0.587 * ((packed >> 8) & 0xFF) / 255.0 +
               0.114 * ((packed >> 16) & 0xFF) / 255.0;
    // The top byte counts in hundredths and is capped at 1: a byte of 50 with factor 0.2 gives
    // alpha 0.1, and any byte from 100 up gives 0.2.
    double alpha = std::min(((packed >> 24) & 0xFF) / 100.0, 1.0) * factor;
    // A packed value of 0xFF000000 or more gives white whatever its luminance.
    bool black = packed < 0xFF000000u && l > threshold;
    double v = black ? 0 : 1;
    return platform::Color{v, v, v, alpha};
}

std::unique_ptr<MUAnnotationRender>
MUAnnotationRender::renderForAnnotation(std::shared_ptr<MUAnnotation> annotation) {
    // The text test comes first, so an annotation that passes both tests gets the text drawer. A
    // null annotation fails both casts and ends up with the base drawer.
    if (dynamic_cast<MUText*>(annotation.get()))
        return std::make_unique<MUTextRender>(std::move(annotation));
    if (dynamic_cast<MUShape*>(annotation.get()))
        return std::make_unique<MUShapeRender>(std::move(annotation));
    return std::make_unique<MUAnnotationRender>(std::move(annotation));
}

// MUShapeRender

void MUShapeRender::drawInBoundsContextZoomScaleHitTest(const KSGRect& bounds,
                                                        platform::GraphicsContext* context,
                                                        double zoomScale, bool hitTest) {
    auto shape = dynamic_cast<MUShape*>(annotation().get());
    if (!context || !shape)
        return;
    std::optional<platform::Path> path = shape->newPathWithTransform(nullptr);
    // Leaving here, before saveState, keeps the saves and restores of the context balanced.
    if (!path)
        return;
    const MUAnnotationStyle& style = muRenderStyleOf(*shape);
    context->saveState();
    if (!hitTest) {
        // Opacity is skipped in a hit test because it would lower the pixel alpha the test reads.
        // A value outside 0 to 0.99999 leaves the context's alpha as it is.
        double a = style.doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDAlpha, 1);
        if (a >= 0 && a < 0.99999)
            context->setAlpha(a);
    }
    KSGRect geoBounds = shape->geometryBounds();
    if (shape->isShapeOfArea())
        drawAreaWithPath(*path, style, bounds, context, zoomScale, hitTest, kMURenderBlack,
                         shape->isSelected(), geoBounds);
    else
        drawLineWithPath(*path, style, bounds, context, zoomScale, hitTest, kMURenderBlack);
    // Drawn after the shape so that it lies on top, and before restoreState so that it shares the
    // shape's opacity.
    if (!hitTest) {
        auto text = style.textForStyleOfIDDefaultValue(MUAnnotationStyleIDText, std::nullopt);
        if (text && !text->empty())
            drawLabel(*text, style, bounds, context, geoBounds);
    }
    context->restoreState();
}

void MUShapeRender::drawLineWithPath(const platform::Path& path, const MUAnnotationStyle& style,
                                     const KSGRect&, platform::GraphicsContext* context, double,
                                     bool hitTest, platform::Color defaultColor) {
    platform::Color c =
        *style.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, defaultColor);
    double w =
        MUDrawableLineWidth(style.doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 3));
    // Lines have the border unless the style turns it off; areas have it only when the style asks.
    // A line of width 3 gets an underlay of 9, so 3 shows on either side.
    if (!hitTest &&
        style.booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDContrastBorder, true)) {
        // Cairo cannot turn a stroke into its outline path; stroking the
        // outline with width b puts the border's outer edge at W/2 + b/2 from
        // the centre line, so an underlay stroke of width W + b has the same
        // outer edge. (Its inner part lies under the line itself.)
        double b = muRenderBorderWidth(w);
        muRenderStroke(context, path, MUContrastColor(c, 0.1, 0.2), w + b, true);
    }
    // The line must come after the underlay, which would otherwise cover it.
    muRenderStroke(context, path, c, w, true);
}

void MUShapeRender::drawAreaWithPath(const platform::Path& path, const MUAnnotationStyle& style,
                                     const KSGRect&, platform::GraphicsContext* context,
                                     double zoomScale, bool hitTest, platform::Color,
                                     bool isSelected, const KSGRect& geoBounds) {
    std::optional<platform::Color> s =
        style.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, std::nullopt);
    std::optional<platform::Color> f =
        style.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDFillColor, std::nullopt);
    double w =
        MUDrawableLineWidth(style.doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 3));
    bool border = style.booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDContrastBorder, false);
    // The inside is filled even when the style has no fill colour, so a touch within an outlined
    // area hits it.
    if (hitTest) {
        context->setFillColor(kMURenderBlack);
        context->setStrokeColor(kMURenderBlack);
        context->setLineWidth(w);
        context->beginPath();
        context->addPath(path);
        context->drawPath(platform::PathDrawingMode::FillStroke);
        return;
    }
    // The border takes over the stroke: its colour becomes the contrast colour and its width the
    // border width. The old stroke colour moves to the fill if there is none, so a red outline of
    // width 9 without fill turns into a red area with a border stroke of 6.
    bool borderApplied = border && s;
    if (borderApplied) {
        platform::Color old = *s;
        s = MUContrastColor(old, 0.1, 0.2);
        w = muRenderBorderWidth(w);
        if (!f)
            f = old;
    }
    auto image = style.imageForStyleOfIDDefaultValue(MUAnnotationStyleIDFillImage, nullptr);
    // An image takes the place of the fill colour. The clip has its own save and restore, since
    // the stroke that follows would otherwise lose its outer half.
    if (image) {
        context->saveState();
        context->beginPath();
        context->addPath(path);
        context->clip();
        KSImageProcess::drawImageInRect(*context, *image, KSPlatformRect(geoBounds));
        context->restoreState();
        if (s && w > 0)
            muRenderStroke(context, path, *s, w, false);
        return;
    }
    if (w > 0 && s && f) {
        // The fill goes over the border stroke and hides its inner half, so a border stroke of 6
        // shows 3 outside the path. In the other branch the stroke lies on top of the fill at its
        // full width.
        if (borderApplied) {
            muRenderStroke(context, path, *s, w, false);
            muRenderFill(context, path, *f);
        } else {
            context->setFillColor(*f);
            context->setStrokeColor(*s);
            context->setLineWidth(w);
            context->beginPath();
            context->addPath(path);
            context->drawPath(platform::PathDrawingMode::FillStroke);
        }
    } else if (w > 0 && s) {
        muRenderStroke(context, path, *s, w, false);
    } else if (f) {
        muRenderFill(context, path, *f);
    } else if (isSelected) {
        // A selected area with nothing else to paint gets a faint outline. Dividing by the zoom
        // keeps its width on screen roughly steady: at screen scale 2, zoom 0.5 gives 4 and zoom 4
        // gives 1. A zoom of 0 or less counts as 1.
        double zoom = zoomScale > 0 ? zoomScale : 1;
        muRenderStroke(context, path, platform::Color{0, 1, 0, 0.1},
                       std::ceil(platform::mainScreenScale() / zoom), false);
    }
}

void MUShapeRender::drawLabel(const std::string& text, const MUAnnotationStyle& style,
                              const KSGRect&, platform::GraphicsContext* context,
                              const KSGRect& geoBounds) {
    // The label takes the text colour, then the stroke colour, then black.
    platform::Color c =
        style
            .colorForStyleOfIDDefaultValue(
                MUAnnotationStyleIDTextColor,
                style.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, kMURenderBlack))
            .value_or(kMURenderBlack);
    double size = std::clamp(style.doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDTextSize, 30),
                             15.0, 300.0);
    platform::Font font = platform::Font::systemFont(size);
    std::optional<platform::Color> outline;
    double outlineWidth = 0;
    // A label without a fill colour behind it is outlined even if the style does not ask for it,
    // so it stands out from whatever lies below.
    if (style.booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDTextBorder, false) ||
        !style.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDFillColor, std::nullopt)) {
        outline = MUContrastColor(c, 0.2, 0.3);
        outlineWidth = 2;
    }
    // Annotations that supply an anchor place the label themselves; the others get it inside their
    // bounds.
    if (auto anchored = dynamic_cast<const MUAnchorTextSupportAnnotation*>(annotation().get())) {
        KSDrawTextGeoParameter g = anchored->geoParamForDrawingTextAtAnchorPoint();
        KSContextDrawTextAtAnchor(context, text, g, font, c, outline, true, outlineWidth);
        return;
    }
    // The margin is a tenth of the width, at most 32: a shape 200 wide leaves 160 for the text,
    // one 400 wide leaves 336.
    double inset = std::min(geoBounds.size.width / 10, 32.0);
    KSGRect r = KSGRectMake(geoBounds.origin.x + inset, geoBounds.origin.y + inset,
                            geoBounds.size.width - 2 * inset, geoBounds.size.height - 2 * inset);
    KSDrawText([context](double, double) { return context; }, text, false, font, c, outline, true,
               r, outlineWidth);
}

// MUTextRender

void MUTextRender::drawInBoundsContextZoomScaleHitTest(const KSGRect&,
                                                       platform::GraphicsContext* context, double,
                                                       bool hitTest) {
    MUAnnotation* text = annotation().get();
    if (!context || !text || !text->geometry())
        return;
    const MUAnnotationStyle& style = muRenderStyleOf(*text);
    KSGRect r = text->geometryBounds();
    // The whole box is covered, so a touch between the letters hits as well.
    if (hitTest) {
        context->setFillColor(kMURenderBlack);
        context->fillRect(KSPlatformRect(r));
        return;
    }
    double a = style.doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDAlpha, 1);
    auto content = style.textForStyleOfIDDefaultValue(MUAnnotationStyleIDText, std::nullopt);
    double s = style.doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDTextSize, 50);
    platform::Color c = *style.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDTextColor,
                                                             platform::Color{1, 1, 1, 1});
    auto k = style.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDFillColor, std::nullopt);
    std::optional<platform::Color> outline;
    double outlineWidth = 0;
    // A filled box needs no outline around its letters. Otherwise the outline is a tenth of the
    // text size and at least 2: size 50 gives 5, size 12 gives 2.
    if (!k && style.booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDTextBorder, true)) {
        outline = MUContrastColor(c, 0.2, 0.5);
        outlineWidth = std::max(s / 10, 2.0);
    }
    context->saveState();
    if (a >= 0 && a < 0.99)
        context->setAlpha(a);
    if (k && r.size.width > 0 && r.size.height > 0) {
        // Half a side less 1, at most 40: a box of 60 by 200 gets radii 29 and 40. The lower bound
        // of 0 covers sides shorter than 2.
        double rx = std::max(0.0, std::min(r.size.width / 2 - 1, 40.0));
        double ry = std::max(0.0, std::min(r.size.height / 2 - 1, 40.0));
        muRenderFill(context, muRenderRoundedRect(r, rx, ry), *k);
    }
    if (content && !content->empty() && s > 0) {
        platform::Font font = platform::Font::systemFont(std::min(s, kMURenderLargestTextSize));
        // The outline width was computed from the uncapped size, so it needs a cap of its own.
        KSDrawText([context](double, double) { return context; }, content, false, font, c, outline,
                   true, r, std::min(outlineWidth, kMURenderLargestTextSize));
    }
    context->restoreState();
}
