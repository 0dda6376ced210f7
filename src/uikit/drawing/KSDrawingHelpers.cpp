/*
 * Draws shapes, images, text and repeated symbols into a platform graphics context, and holds the
 * geometry those drawings rest on. The drawing functions turn their input into a path, a frame or
 * a transform first, then apply it to the context. Changes to transform, clip, colour, shadow and
 * blend mode sit between saveState and restoreState, so the caller gets its context state back.
 * Oriented bitmaps and sub-images share one orientation transform, which keeps drawing and
 * cropping in agreement. Optional inputs such as the context, image or text are tested first, and
 * a missing one means nothing is drawn.
 */
#include "uikit/drawing/KSDrawingHelpers.h"

#include <cmath>

#include "foundation/image/KSImageProcess.h"
#include "foundation/runtime/KSMemory.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/plane/KSGPathSampling.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "platform/Format.h"

using platform::Color;
using platform::GraphicsContext;
using platform::Path;
using platform::Point;

namespace {

constexpr double kOneDegree = 0.017453292519943295;

Point P(double x, double y) {
    return Point{x, y};
}

// Rectangles that only touch give an empty but non-null result, because the test is strict: 0 to
// 10 against 10 to 20 yields x 10 and width 0. Only a real gap on either axis gives KSGRectNull,
// which callers test for.
KSGRect intersection(const KSGRect& a, const KSGRect& b) {
    double x1 = std::max(KSGRectGetMinX(a), KSGRectGetMinX(b));
    double y1 = std::max(KSGRectGetMinY(a), KSGRectGetMinY(b));
    double x2 = std::min(KSGRectGetMaxX(a), KSGRectGetMaxX(b));
    double y2 = std::min(KSGRectGetMaxY(a), KSGRectGetMaxY(b));
    if (x2 < x1 || y2 < y1)
        return KSGRectNull;
    return KSGRect{{x1, y1}, {x2 - x1, y2 - y1}};
}

// The size is in image units, not bitmap pixels; code that crops the bitmap multiplies by scale()
// first.
KSGSize imageSize(const KSImage& image) {
    return KSGSize{image.width(), image.height()};
}

platform::TextAttributes textAttributes(const platform::Font& font, bool centred,
                                        const std::optional<Color>& color) {
    platform::TextAttributes a;
    a.font = font;
    a.lineBreak = platform::LineBreakMode::WordWrap;
    a.alignment = centred ? platform::TextAlignment::Center : platform::TextAlignment::Left;
    a.color = color;
    return a;
}

// Takes the fill attributes by value, so the outline keeps the same font, wrapping and alignment
// and its glyphs land exactly under the filled ones.
platform::TextAttributes strokeAttributes(platform::TextAttributes fill, const Color& strokeColor,
                                          double strokeWidth) {
    fill.color.reset();
    fill.strokeColor = strokeColor;
    // The attribute is a percentage of the font size, not a length: a 3 wide stroke on a 20 point
    // font becomes 15.
    fill.strokeWidth = strokeWidth * 100 / fill.font.pointSize;
    return fill;
}

// The outline first, under round caps and joins, then the fill over it.
// Cairo cannot turn a stroke into a path, so an outlined text is a wider
// stroke of the glyph outlines laid under the filled glyphs.
void drawOutlinedText(GraphicsContext& context, const std::string& text, const platform::Rect& rect,
                      const platform::TextAttributes& fill,
                      const std::optional<platform::TextAttributes>& stroke) {
    if (stroke) {
        // Cap and join stay changed on the context after this function, so callers wrap the call
        // in saveState and restoreState.
        context.setLineCap(platform::LineCap::Round);
        context.setLineJoin(platform::LineJoin::Round);
        platform::drawText(context, text, rect, *stroke);
    }
    platform::drawText(context, text, rect, fill);
}

// A bitmap drawn upright with its top at the rect's top.
void drawBitmapUpright(GraphicsContext& context, const platform::Bitmap& bitmap,
                       const KSGRect& rect) {
    KSContextDrawImage(&context, &bitmap, rect);
}

} // namespace

// Each element type uses a fixed number of its points: one for a move or line, two for a quadratic
// curve, three for a cubic and none for a close. Entries beyond that number are not read. An empty
// source gives an empty path.
Path KSPathFromKSGPath(const KSGPath& path) {
    Path out;
    for (const KSGPathElement& e : path.elements()) {
        switch (e.type) {
        case KSGPathElementType::MoveToPoint:
            out.moveTo(P(e.points[0].x, e.points[0].y));
            break;
        case KSGPathElementType::AddLineToPoint:
            out.lineTo(P(e.points[0].x, e.points[0].y));
            break;
        case KSGPathElementType::AddQuadCurveToPoint:
            out.quadTo(P(e.points[0].x, e.points[0].y), P(e.points[1].x, e.points[1].y));
            break;
        case KSGPathElementType::AddCurveToPoint:
            out.curveTo(P(e.points[0].x, e.points[0].y), P(e.points[1].x, e.points[1].y),
                        P(e.points[2].x, e.points[2].y));
            break;
        case KSGPathElementType::CloseSubpath:
            out.close();
            break;
        }
    }
    return out;
}

// A radius of zero or less gives a plain rectangle. The radius is not limited from above, so the
// caller has to keep it within half of the shorter side.
Path KSCreateRoundedRectPath(const KSGRect& rect, double radius) {
    double minX = KSGRectGetMinX(rect), minY = KSGRectGetMinY(rect);
    double maxX = KSGRectGetMaxX(rect), maxY = KSGRectGetMaxY(rect);
    double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    Path path;
    if (radius <= 0) {
        path.moveTo(P(minX, minY));
        path.lineTo(P(maxX, minY));
        path.lineTo(P(maxX, maxY));
        path.lineTo(P(minX, maxY));
        path.close();
        return path;
    }
    // Starting mid-edge leaves a straight run before the first arc. For a 100 by 40 rect at the
    // origin with radius 8, the path starts at (50, 0), runs to (92, 0) and curves to (100, 8).
    // The midpoints passed as second arc points only set the direction in which each arc leaves
    // its corner.
    path.moveTo(P(midX, minY));
    path.arcTo(P(maxX, minY), P(maxX, midY), radius);
    path.arcTo(P(maxX, maxY), P(midX, maxY), radius);
    path.arcTo(P(minX, maxY), P(minX, midY), radius);
    path.arcTo(P(minX, minY), P(midX, minY), radius);
    path.close();
    return path;
}

// Builds a speech bubble whose pointer ends at tip. The line from the tip to the rect's centre is
// cut with the rect, and the edge holding the cut point q carries the pointer. A tip inside the
// rect or on its border, or a line with no cut, gives the plain rounded rect.
Path KSCreateBubblePath(const KSGRect& rect, double radius, KSGPoint tip, double pointerWidth) {
    double minX = KSGRectGetMinX(rect), minY = KSGRectGetMinY(rect);
    double maxX = KSGRectGetMaxX(rect), maxY = KSGRectGetMaxY(rect);
    double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    double r = radius, h = pointerWidth / 2;
    // The corners clockwise, each arcing from its incoming side.
    auto topLeft = [&](Path& p) { p.arcTo(P(minX, minY), P(midX, minY), r); };
    auto topRight = [&](Path& p) { p.arcTo(P(maxX, minY), P(maxX, midY), r); };
    auto bottomRight = [&](Path& p) { p.arcTo(P(maxX, maxY), P(midX, maxY), r); };
    auto bottomLeft = [&](Path& p) { p.arcTo(P(minX, maxY), P(minX, midY), r); };
    // The same four corners as the pointer outlines, closed along the bottom edge instead of
    // through a tip.
    auto plain = [&] {
        Path p;
        p.moveTo(P(midX, maxY));
        bottomLeft(p);
        topLeft(p);
        topRight(p);
        bottomRight(p);
        p.close();
        return p;
    };
    bool inside = tip.x >= minX && tip.x <= maxX && tip.y >= minY && tip.y <= maxY;
    KSGPoint q;
    if (inside || !KSGSegmentIntersectsRect(true, &q, tip, KSGPointMake(midX, midY), rect))
        return plain();
    // Keeps the pointer's base clear of the rounded corners. On an edge from 0 to 100 with radius
    // 6 and half base 5, a tip at 2 gives a centre of 11, so the base runs from 6 to 16. On an
    // edge too short for both limits the low one wins, since max is applied last.
    auto clampBase = [&](double v, double low, double high) {
        return std::max(low + r + h, std::min(v, high - r - h));
    };
    Path p;
    p.moveTo(P(tip.x, tip.y));
    // The tolerance of 1 absorbs rounding in q, and the second test makes sure the tip lies
    // outward of this edge. The sides are tried before top and bottom, so a cut at a corner goes
    // to a side edge.
    if (std::fabs(q.x - minX) <= 1 && tip.x <= q.x) {
        double c = clampBase(tip.y, minY, maxY);
        p.lineTo(P(q.x, c - h));
        // The corners run in clockwise order from the one next to the first base point. Starting
        // at another corner would make the outline cross itself. The other branches follow the
        // same pattern from their own edge.
        topLeft(p), topRight(p), bottomRight(p), bottomLeft(p);
        p.lineTo(P(q.x, c + h));
    } else if (std::fabs(q.x - maxX) <= 1 && tip.x >= q.x) {
        double c = clampBase(tip.y, minY, maxY);
        p.lineTo(P(q.x, c + h));
        bottomRight(p), bottomLeft(p), topLeft(p), topRight(p);
        p.lineTo(P(q.x, c - h));
    } else if (std::fabs(q.y - minY) <= 1 && tip.y <= q.y) {
        double c = clampBase(tip.x, minX, maxX);
        p.lineTo(P(c + h, q.y));
        topRight(p), bottomRight(p), bottomLeft(p), topLeft(p);
        p.lineTo(P(c - h, q.y));
    } else if (tip.y >= maxY) {
        // With a rect from (0, 0) to (100, 50), radius 6, pointer width 10 and tip (20, 70), the
        // centre line cuts the bottom edge near x 33. The base still centres on the tip's own x,
        // so it runs from 15 to 25.
        double c = clampBase(tip.x, minX, maxX);
        p.lineTo(P(c - h, q.y));
        bottomLeft(p), topLeft(p), topRight(p), bottomRight(p);
        p.lineTo(P(c + h, q.y));
    } else {
        return plain();
    }
    p.close();
    return p;
}

// Paints in two passes, first the gradient, then fill and stroke together. A gradient replaces the
// fill colour, and a stroke needs both a colour and a positive width. With a shadow, the shape
// shrinks first so that shape and shadow stay within the given rect.
void KSContextDrawRoundedRect(GraphicsContext* context, std::optional<Color> strokeColor,
                              const platform::Gradient* gradient, std::optional<Color> fillColor,
                              bool withShadow, KSGRect rect, double radius, double strokeWidth,
                              KSGSize shadowOffset, double shadowBlur) {
    if (!context)
        return;
    if (withShadow)
        rect = KSRectInsetForShadow(rect, shadowOffset, shadowBlur);
    bool stroke = strokeWidth > 0 && strokeColor;
    KSGRect pathRect = rect;
    // A stroke is centred on its path, so the path moves in by half the width. A 4 wide stroke on
    // a rect from 0 to 100 follows 2 to 98 and covers 0 to 100.
    if (stroke)
        pathRect = KSGRectMake(rect.origin.x + strokeWidth / 2, rect.origin.y + strokeWidth / 2,
                               rect.size.width - strokeWidth, rect.size.height - strokeWidth);
    Path path = KSCreateRoundedRectPath(pathRect, radius);
    if (gradient) {
        // The clip has to be undone before the stroke is drawn, or the outer half of the stroke
        // would be cut away.
        context->saveState();
        context->beginPath();
        context->addPath(path);
        context->clip();
        context->drawLinearGradient(*gradient, P(rect.origin.x, rect.origin.y),
                                    P(rect.origin.x, KSGRectGetMaxY(rect)), true, true);
        context->restoreState();
    }
    bool fill = !gradient && fillColor;
    context->saveState();
    if (stroke) {
        context->setLineJoin(platform::LineJoin::Round);
        context->setLineWidth(strokeWidth);
        context->setStrokeColor(*strokeColor);
    }
    if (fill)
        context->setFillColor(*fillColor);
    if (withShadow)
        context->setShadow(platform::Size{shadowOffset.width, shadowOffset.height}, shadowBlur);
    if (stroke || fill) {
        context->beginPath();
        context->addPath(path);
        // One call paints both fill and stroke where both are wanted, so the path is set only
        // once.
        context->drawPath(stroke && fill ? platform::PathDrawingMode::FillStroke
                          : stroke       ? platform::PathDrawingMode::Stroke
                                         : platform::PathDrawingMode::Fill);
    }
    context->restoreState();
}

// Shrinks the rect so that a shape drawn in the result, together with its shadow, fits the
// original. Both axes follow the same rule. The size is not kept from going negative, so the rect
// has to be larger than the space the shadow needs.
KSGRect KSRectInsetForShadow(const KSGRect& rect, KSGSize shadowOffset, double blur) {
    auto axis = [blur](double& start, double& size, double o) {
        // The shadow reaches past the shape on both sides. With blur 4 and offset 2, a span from 0
        // to 100 becomes 2 to 94; its shadow then covers 4 to 96, and 0 to 100 with the blur.
        if (std::fabs(o) < blur) {
            start += blur - o;
            size -= 2 * blur;
        } else if (o <= -blur) {
            start += blur - o;
            size -= std::fabs(o) + blur;
        } else {
            size -= o + blur;
        }
    };
    KSGRect out = rect;
    axis(out.origin.x, out.size.width, shadowOffset.width);
    axis(out.origin.y, out.size.height, shadowOffset.height);
    return out;
}

// Moves each edge so that the outer side of the stroke falls on a whole coordinate, rounding
// inward. With line width 1, a left edge at 10.2 becomes 10.5 and a right edge at 50.7 becomes
// 50.5, so the stroke covers 10 to 11 and 50 to 51. The arithmetic is in float, so results carry
// single precision.
KSGRect KSRectAlignedForStroke(const KSGRect& rect, double lineWidth) {
    float h = float(lineWidth) / 2;
    float left = std::ceil(float(rect.origin.x) - h) + h;
    float top = std::ceil(float(rect.origin.y) - h) + h;
    float right = std::floor(float(rect.origin.x + rect.size.width) + h) - h;
    float bottom = std::floor(float(rect.origin.y + rect.size.height) + h) - h;
    return KSGRectMake(left, top, right - left, bottom - top);
}

// Puts the stretchable band in the middle of the area inside the paddings and leaves it 2 units
// wide on each axis. For height 40 with paddings 4 above and 8 below, top is 4 + 28 / 2 = 18 and
// bottom is 40 - 18 - 2 = 20. Without an image all insets are zero.
KSGEdgeInsets KSCapInsetsForShadowImage(const KSImage* image, double paddingTop, double paddingLeft,
                                        double paddingBottom, double paddingRight) {
    if (!image)
        return KSGEdgeInsets{};
    double w = image->width(), h = image->height();
    double top = std::floor(paddingTop + (h - paddingTop - paddingBottom) / 2);
    double left = std::floor(paddingLeft + (w - paddingLeft - paddingRight) / 2);
    return KSGEdgeInsets{top, left, h - top - 2, w - left - 2};
}

// The transform and outRect belong together: the caller applies the transform and then draws the
// bitmap into outRect, not into the rect it passed. outRect may be null when only the transform is
// wanted.
KSGAffineTransform2D KSTransformForImageOrientation(int64_t orientation, const KSGRect& rect,
                                                    KSGRect* outRect) {
    platform::Rect out;
    platform::AffineTransform t =
        KSImageProcess::transformForImageOrientation(orientation, KSPlatformRect(rect), &out);
    if (outRect)
        *outRect = KSGRectFromPlatform(out);
    return KSGAffineTransform2D{t.a, t.b, t.c, t.d, t.tx, t.ty};
}

// Gives the CSS transform that shows a stored image upright and scaled to fit the box. CSS applies
// the list from right to left, so the image is turned, then shifted back into positive
// coordinates, then scaled. The shifts are therefore in unscaled pixels, and they assume a
// transform origin at the element's top left corner.
std::optional<std::string> KSCSSTransformForImageOrientation(int64_t orientation, double imageWidth,
                                                             double imageHeight, double boxWidth,
                                                             double boxHeight,
                                                             KSGSize* fittedSize) {
    // Also keeps the divisions below away from zero. The caller still gets a size, the unscaled
    // one, along with no transform.
    if (imageWidth <= 1 || imageHeight <= 1 || boxWidth <= 1 || boxHeight <= 1) {
        if (fittedSize)
            *fittedSize = KSGSizeMake(imageWidth, imageHeight);
        return std::nullopt;
    }
    long w = std::lround(imageWidth), h = std::lround(imageHeight);
    // From here on w and h are the upright size, which both the fit and the shifts rely on.
    if (KSImageOrientationIsRotated(orientation))
        std::swap(w, h);
    // The limit of 1.0 means a small image is not enlarged. A 4000 by 3000 image turned by 90
    // degrees counts as 3000 by 4000; in a 600 by 600 box the factors are 0.2 and 0.15, so it fits
    // as 450 by 600.
    double s = std::min({boxWidth / double(w), boxHeight / double(h), 1.0});
    if (fittedSize)
        *fittedSize = KSGSizeMake(s * double(w), s * double(h));
    const char* format = "scale(%.2f, %.2f) translate(%dpx, %dpx) rotate(%ddeg)";
    int W = int(w), H = int(h);
    switch (orientation) {
    case KSImageOrientationUp:
        return KSFormat("scale(%.2f,%.2f)", s, s);
    case KSImageOrientationDown:
        return KSFormat(format, s, s, W, H, 180);
    case KSImageOrientationLeft:
        return KSFormat(format, s, s, 0, H, 270);
    case KSImageOrientationRight:
        return KSFormat(format, s, s, W, 0, 90);
    case KSImageOrientationUpMirrored:
        // Mirrored cases flip through the negative x scale, so the shift has to leave the image on
        // the negative side of x, from -W to 0, for the flip to bring it back to 0 to W.
        return KSFormat(format, -s, s, -W, 0, 0);
    case KSImageOrientationDownMirrored:
        return KSFormat(format, -s, s, 0, H, 180);
    case KSImageOrientationLeftMirrored:
        return KSFormat(format, -s, s, 0, 0, 90);
    case KSImageOrientationRightMirrored:
        return KSFormat(format, -s, s, -W, H, 270);
    // An unknown orientation gives no transform, but fittedSize has already been written by then.
    default:
        return std::nullopt;
    }
}

// Treats the stored pixels as upright; a caller that knows of another orientation has to use the
// function below.
void KSContextDrawImage(GraphicsContext* context, const platform::Bitmap* bitmap,
                        const KSGRect& rect) {
    KSContextDrawImageWithOrientation(context, bitmap, KSImageOrientationUp, rect);
}

void KSContextDrawImageWithOrientation(GraphicsContext* context, const platform::Bitmap* bitmap,
                                       int64_t orientation, const KSGRect& rect) {
    if (!context || !bitmap)
        return;
    KSGRect out;
    KSGAffineTransform2D t = KSTransformForImageOrientation(orientation, rect, &out);
    context->saveState();
    context->concat(platform::AffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty});
    context->drawBitmap(*bitmap, KSPlatformRect(out));
    context->restoreState();
}

// Replaces what lies under the rect with the colour-inverted bitmap. Copy mode lays the bitmap
// down without blending, then the difference with white turns each channel c of an opaque pixel
// into 1 - c, for example 0.2 into 0.8.
void KSContextDrawInvertedImage(GraphicsContext* context, const platform::Bitmap* bitmap,
                                int64_t orientation, const KSGRect& rect) {
    if (!context || !bitmap)
        return;
    KSGRect out;
    KSGAffineTransform2D t = KSTransformForImageOrientation(orientation, rect, &out);
    context->saveState();
    context->setBlendMode(platform::BlendMode::Copy);
    context->concat(platform::AffineTransform{t.a, t.b, t.c, t.d, t.tx, t.ty});
    context->drawBitmap(*bitmap, KSPlatformRect(out));
    context->setBlendMode(platform::BlendMode::Difference);
    context->setFillColor(Color{1, 1, 1, 1});
    // Filled under the same transform and into the same rect as the bitmap, so the inversion
    // covers exactly the pixels just drawn.
    context->fillRect(KSPlatformRect(out));
    context->restoreState();
}

void KSDrawImageInRectWithContentMode(GraphicsContext* context, const KSImage* image,
                                      int64_t contentMode, bool clip, const KSGRect& rect) {
    if (!context || !image || image->width() == 0 || image->height() == 0)
        return;
    KSGRect frame = KSGRectFitSizeInRect(contentMode, imageSize(*image), rect);
    // A frame no larger than the rect on both axes is drawn directly, without the cost of a clip.
    if (!clip || (frame.size.width <= rect.size.width && frame.size.height <= rect.size.height)) {
        KSImageProcess::drawImageInRect(*context, *image, KSPlatformRect(frame));
        return;
    }
    KSGRect visible = intersection(frame, rect);
    if (KSGRectIsNull(visible))
        return;
    context->saveState();
    // Only the clip is narrowed to the overlap. The image still goes into its full frame, so it is
    // cropped and not squeezed.
    context->clipToRect(KSPlatformRect(visible));
    KSImageProcess::drawImageInRect(*context, *image, KSPlatformRect(frame));
    context->restoreState();
}

// Draws an image clipped to rounded corners, with an optional border and shadow. The corners
// follow the visible part of the image, not the whole rect: a 200 by 100 image fitted whole into a
// 100 by 100 area gets its corners on the 100 by 50 frame.
void KSContextDrawImageInRoundedRect(GraphicsContext* context, const KSImage* image,
                                     int64_t contentMode, std::optional<Color> borderColor,
                                     KSGRect rect, double cornerRadius, double borderWidth,
                                     KSGSize shadowOffset, double shadowBlur) {
    if (!context || !image || image->width() == 0 || image->height() == 0)
        return;
    bool shadow = !(shadowOffset.width == 0 && shadowOffset.height == 0 && !(shadowBlur > 0));
    if (shadow) {
        rect = KSRectInsetForShadow(rect, shadowOffset, shadowBlur);
        context->saveState();
        context->setShadow(platform::Size{shadowOffset.width, shadowOffset.height}, shadowBlur);
        // Image and border are gathered in one layer and cast a single shadow as a group. Without
        // the layer the border would also throw a shadow onto the image.
        context->beginTransparencyLayer();
    }
    // Half the border width on each side keeps the outer edge of the border stroke on the rect.
    // The inset applies even when no border colour is given.
    KSGRect inner = KSGRectMake(rect.origin.x + borderWidth / 2, rect.origin.y + borderWidth / 2,
                                rect.size.width - borderWidth, rect.size.height - borderWidth);
    KSGRect frame = KSGRectFitSizeInRect(contentMode, imageSize(*image), inner);
    KSGRect visible = intersection(frame, inner);
    Path path = KSGRectIsNull(visible) ? Path() : KSCreateRoundedRectPath(visible, cornerRadius);
    context->saveState();
    context->beginPath();
    context->addPath(path);
    context->clip();
    KSImageProcess::drawImageInRect(*context, *image, KSPlatformRect(frame));
    context->restoreState();
    // Stroked after the image clip is restored, since that clip would hide the outer half of the
    // border.
    if (borderWidth > 0 && borderColor) {
        context->saveState();
        context->setLineWidth(borderWidth);
        context->setStrokeColor(*borderColor);
        context->beginPath();
        context->addPath(path);
        context->strokePath();
        context->restoreState();
    }
    if (shadow) {
        // The layer has to end while the shadow is still set, because the shadow is applied when
        // the layer is composited.
        context->endTransparencyLayer();
        context->restoreState();
    }
}

// Draws the image in nine parts: corners keep their size, edges stretch along one axis and the
// centre along both. A 30 by 30 image with insets of 10, drawn into 100 by 50, gets a top strip 80
// wide and a centre of 80 by 30. The rect has to be at least l + r wide and t + b high, or the
// stretched sizes turn negative.
void KSContextDrawImageWithCapInsets(GraphicsContext* context, const KSImage* image,
                                     bool ignoreCentre, const KSGRect& rect, double t, double l,
                                     double b, double r) {
    if (!context || !image)
        return;
    auto bitmap = image->bitmap();
    if (!bitmap)
        return;
    double iw = image->width(), ih = image->height(), s = image->scale();
    double cw = iw - l - r, ch = ih - t - b;
    double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    auto part = [&](double sx, double sy, double sw, double sh, double dx, double dy, double dw,
                    double dh) {
        // The source position is in image units and the crop is in pixels: at scale 2, an inset of
        // 10 takes 20 pixels. A crop that yields no bitmap is skipped.
        auto piece = bitmap->croppedTo(std::llround(sx * s), std::llround(sy * s),
                                       std::llround(sw * s), std::llround(sh * s));
        if (piece)
            drawBitmapUpright(*context, *piece, KSGRectMake(dx, dy, dw, dh));
    };
    context->saveState();
    if (t > 0) {
        if (l > 0)
            part(0, 0, l, t, x, y, l, t);
        if (cw > 0)
            part(l, 0, cw, t, x + l, y, w - l - r, t);
        if (r > 0)
            part(iw - r, 0, r, t, x + w - r, y, r, t);
    }
    if (ch > 0) {
        double dh = h - t - b;
        if (l > 0)
            part(0, t, l, ch, x, y + t, l, dh);
        if (cw > 0 && !ignoreCentre)
            part(l, t, cw, ch, x + l, y + t, w - l - r, dh);
        if (r > 0)
            part(iw - r, t, r, ch, x + w - r, y + t, r, dh);
    }
    if (b > 0) {
        if (l > 0)
            part(0, ih - b, l, b, x, y + h - b, l, b);
        if (cw > 0)
            part(l, ih - b, cw, b, x + l, y + h - b, w - l - r, b);
        if (r > 0)
            part(iw - r, ih - b, r, b, x + w - r, y + h - b, r, b);
    }
    context->restoreState();
}

// Cuts out a part given in upright image units. The pixels are returned in the bitmap's stored
// orientation, not turned upright, so the result still has to be shown with the image's
// orientation.
std::shared_ptr<const platform::Bitmap> KSCreateSubImageInRect(const KSImage& image,
                                                               const KSGRect& rect) {
    auto bitmap = image.bitmap();
    if (!bitmap)
        return nullptr;
    double s = image.scale();
    KSGRect r = KSGRectMake(rect.origin.x * s, rect.origin.y * s, rect.size.width * s,
                            rect.size.height * s);
    if (image.orientation() != KSImageOrientationUp) {
        KSGRect out;
        // This transform maps the stored bitmap to the upright image at pixel size, so its inverse
        // takes the requested rect back to the bitmap.
        KSGAffineTransform2D t = KSTransformForImageOrientation(
            image.orientation(), KSGRectMake(0, 0, image.width() * s, image.height() * s), &out);
        double det = t.a * t.d - t.b * t.c;
        KSGAffineTransform2D inverse{t.d / det,
                                     -t.b / det,
                                     -t.c / det,
                                     t.a / det,
                                     (t.c * t.ty - t.d * t.tx) / det,
                                     (t.b * t.tx - t.a * t.ty) / det};
        // A turn or mirror changes which corner is the smallest, so all four are mapped and their
        // bounding box is taken.
        KSGPoint corners[4] = {
            KSGPointApplyAffineTransform(r.origin, inverse),
            KSGPointApplyAffineTransform(KSGPointMake(KSGRectGetMaxX(r), r.origin.y), inverse),
            KSGPointApplyAffineTransform(KSGPointMake(r.origin.x, KSGRectGetMaxY(r)), inverse),
            KSGPointApplyAffineTransform(KSGPointMake(KSGRectGetMaxX(r), KSGRectGetMaxY(r)),
                                         inverse)};
        r = KSGRectBoundingPoints(corners, 4);
        // The mapped rect measures y from the opposite edge to the crop, so it is flipped within
        // the bitmap's height: with height 100, a part at y 10 that is 20 high starts at row 70.
        r.origin.y = out.size.height - r.origin.y - r.size.height;
    }
    KSGRect whole = KSGRectIntegral(r);
    return bitmap->croppedTo(std::llround(whole.origin.x), std::llround(whole.origin.y),
                             std::llround(whole.size.width), std::llround(whole.size.height));
}

// Measures the text first and only then asks the provider for a context, so the provider can size
// its canvas from the result. A provider that returns null ends the call with nothing drawn.
void KSDrawText(const KSContextProvider& provider, const std::optional<std::string>& text,
                bool scaleToFit, const std::optional<platform::Font>& font,
                std::optional<Color> color, std::optional<Color> strokeColor, bool centred,
                const KSGRect& rect, double strokeWidth) {
    if (!provider || !text || !font)
        return;
    bool stroke = strokeWidth > 0 && strokeColor;
    // Clearing the width stops a stroke without a colour from adding space around the text.
    if (!stroke)
        strokeWidth = 0;
    platform::TextAttributes fill = textAttributes(*font, centred, color.value_or(Color{}));
    std::optional<platform::TextAttributes> strokeAttrs;
    if (stroke)
        strokeAttrs = strokeAttributes(fill, *strokeColor, strokeWidth);
    platform::Size measured =
        platform::measureText(*text, fill, platform::Size{rect.size.width, rect.size.height});
    double w = measured.width, textHeight = std::min(rect.size.height, measured.height);
    // The stroke adds half its width on every side: text of 80 by 20 with stroke 4 needs a box of
    // 84 by 24, and the text starts 2 inside it.
    double boxWidth = w + strokeWidth, boxHeight = textHeight + strokeWidth;
    double m = strokeWidth / 2;
    double midX = KSGRectGetMidX(rect), midY = KSGRectGetMidY(rect);
    KSGPoint textOrigin;
    KSGRect box;
    if (centred) {
        textOrigin = KSGPointMake(midX - w / 2, midY - textHeight / 2);
        box = KSGRectMake(midX - boxWidth / 2, midY - boxHeight / 2, boxWidth, boxHeight);
    } else {
        box = KSGRectMake(rect.origin.x, rect.origin.y, boxWidth, boxHeight);
        textOrigin = KSGPointMake(rect.origin.x + m, rect.origin.y + m);
    }
    double k = 1;
    if (scaleToFit && boxWidth > 0 && boxHeight > 0)
        k = std::min(rect.size.width / boxWidth, rect.size.height / boxHeight);
    // The provider is given the far corner of the unscaled box.
    GraphicsContext* context = provider(KSGRectGetMaxX(box), KSGRectGetMaxY(box));
    if (!context)
        return;
    platform::CurrentContextGuard current(context);
    context->saveState();
    platform::Rect textRect{textOrigin.x, textOrigin.y, w, textHeight};
    if (scaleToFit) {
        // Centred text scales about the rect's middle and other text about the box's top left
        // corner. Either way the box then starts at the origin, which is why the text rect is
        // reset to (m, m).
        context->translate(centred ? midX : box.origin.x, centred ? midY : box.origin.y);
        context->scaleBy(k, k);
        if (centred)
            context->translate(-boxWidth / 2, -boxHeight / 2);
        textRect = platform::Rect{m, m, w, textHeight};
    }
    drawOutlinedText(*context, *text, textRect, fill, strokeAttrs);
    context->restoreState();
}

// Keeps labels readable along a slanted line. Angles above 90 and up to 270 degrees gain half a
// turn, so 120 becomes 300 and the text is not upside down.
double KSTextLabelRotationForAngle(double angle) {
    // Written as a negated test so that NaN, negative angles and those under one degree all give
    // 0, and the caller then skips the rotation.
    if (!(angle >= kOneDegree))
        return 0;
    if (angle > M_PI / 2 && angle <= 3 * M_PI / 2)
        return angle + M_PI;
    return angle;
}

void KSContextDrawTextAtAnchor(GraphicsContext* context, const std::optional<std::string>& text,
                               const KSTextLabelPlacement& placement,
                               const std::optional<platform::Font>& font,
                               std::optional<Color> color, std::optional<Color> strokeColor,
                               bool centred, double strokeWidth) {
    if (!context || !text || !font)
        return;
    bool stroke = strokeWidth > 0 && strokeColor;
    platform::TextAttributes fill = textAttributes(*font, centred, color.value_or(Color{}));
    std::optional<platform::TextAttributes> strokeAttrs;
    if (stroke)
        strokeAttrs = strokeAttributes(fill, *strokeColor, strokeWidth);
    platform::Size size = platform::measureText(*text, fill, platform::Size{placement.maxWidth, 0});
    KSGRect label =
        KSGRectMakeAnchoredAtPoint(placement.anchorMode, KSGPointMake(placement.x, placement.y),
                                   KSGSizeMake(size.width, size.height));
    // The offset is applied before the rotation, so it turns with the label: an offset of (0, -10)
    // at a quarter turn ends up as (10, 0) from the anchor point.
    label = KSGRectOffset(label, placement.offsetX, placement.offsetY);
    platform::CurrentContextGuard current(context);
    double rotation = KSTextLabelRotationForAngle(placement.angle);
    context->saveState();
    if (rotation != 0) {
        // The pair of translations makes the placement point the pivot; a rotation alone would
        // swing the label around the context's origin.
        context->translate(placement.x, placement.y);
        context->rotate(rotation);
        context->translate(-placement.x, -placement.y);
    }
    drawOutlinedText(*context, *text, KSPlatformRect(label), fill, strokeAttrs);
    context->restoreState();
}

// Repeats a symbol along a guide path, turned to the angle sampled at each position. The symbol is
// converted once and reused, and its own origin is what lands on the guide.
void KSContextDrawPathAlongPath(GraphicsContext* context, const KSGPath* symbol,
                                const KSGPath* guide, size_t pointCapacity,
                                platform::PathDrawingMode mode, double scale, double spacing,
                                double startOffset, double endGap) {
    if (!context || !symbol || !guide)
        return;
    Path symbolPath = KSPathFromKSGPath(*symbol);
    auto drawSymbol = [&] {
        context->beginPath();
        context->addPath(symbolPath);
        context->drawPath(mode);
    };
    // With no spacing, offset or gap, the symbol is drawn once where it stands, without scale or
    // rotation. Zero spacing with an offset or gap draws nothing, as there is no step to walk by.
    if (spacing == 0 && startOffset == 0 && endGap == 0) {
        drawSymbol();
        return;
    }
    if (spacing == 0)
        return;
    // This function owns both arrays once they are filled and has to release them with
    // KSMemoryFree. A return added after the points are copied would leak them.
    KSGPathPoint* points = nullptr;
    size_t count = 0;
    if (!KSGPathCopyPoints(guide, &points, &count, pointCapacity))
        return;
    KSGPathSample* samples = nullptr;
    size_t sampleCount = 0;
    if (KSGPolylineSamplePoints(points, count, &samples, &sampleCount, 128, spacing, startOffset,
                                endGap)) {
        for (size_t i = 0; i < sampleCount; ++i) {
            // Each symbol starts from the caller's transform; without the restore the moves would
            // add up. Scaling comes last in code and so acts first on the symbol: with scale 2, a
            // quarter turn and sample (50, 30), the symbol point (1, 0) lands at (50, 32).
            context->saveState();
            context->translate(samples[i].x, samples[i].y);
            context->rotate(samples[i].angle);
            context->scaleBy(scale, scale);
            drawSymbol();
            context->restoreState();
        }
    }
    KSMemoryFree(samples);
    KSMemoryFree(points);
}
