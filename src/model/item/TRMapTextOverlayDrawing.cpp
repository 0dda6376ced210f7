// Drawing of text overlays: the box with its arrow and the text, into a
// graphics context given by the map's renderer or a thumbnail.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "foundation/image/KSImageProcess.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRItemLabelProvider.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRMapTextOverlayGeometry.h"
#include "platform/Screen.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Text.h"

using platform::GraphicsContext;

namespace {

constexpr double kDegree = std::numbers::pi / 180;
// The wings open by this angle on each side of the shaft, so the head spans 40 degrees in all.
constexpr double kArrowWingAngle = 0.3490658503988659; // 20 degrees
// Only the size at which the text is measured. The context is scaled afterwards to fill the box,
// so this is not the size seen in the drawing.
constexpr double kAutoFontSize = 15;
constexpr double kHaloStrokeWidth = 10; // percent of the point size, outline only

// Alpha bytes 1..254: a colour that is set and not transparent.
bool isVisible(KSColor color) {
    uint8_t a = KSColorAlphaByte(color);
    return a >= 1 && a <= 254;
}

// Alpha is divided by 100 while the other channels are divided by 255, so an alpha byte of 70
// gives an opacity of 0.7.
platform::Color colorOf(KSColor c) {
    return platform::Color{KSColorRedByte(c) / 255.0, KSColorGreenByte(c) / 255.0,
                           KSColorBlueByte(c) / 255.0, KSColorAlphaByte(c) / 100.0};
}

// Extends past the second point when the distance is longer than the gap: from (0, 0) toward (3,
// 4) by 10 gives (6, 8). Equal points have no direction, so the start is returned instead of
// dividing by zero.
KSGPoint toward(KSGPoint from, KSGPoint to, double distance) {
    double d = KSGPointDistance(from, to);
    if (d <= 0)
        return from;
    return KSGPointMake(from.x + (to.x - from.x) * distance / d,
                        from.y + (to.y - from.y) * distance / d);
}

platform::Point pointOf(KSGPoint p) {
    return platform::Point{p.x, p.y};
}

platform::Path roundedRect(const platform::Rect& r, double radius) {
    platform::Path path;
    double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    // Starts one radius to the right of the corner, where the last arc ends. Each arcTo also draws
    // the straight edge that leads up to its corner.
    path.moveTo({x0 + radius, y0});
    path.arcTo({x1, y0}, {x1, y1}, radius);
    path.arcTo({x1, y1}, {x0, y1}, radius);
    path.arcTo({x0, y1}, {x0, y0}, radius);
    path.arcTo({x0, y0}, {x1, y0}, radius);
    path.close();
    return path;
}

// A map rect and a map point placed in the drawing rect that shows `from`.
KSGRect drawingRectOf(const TRMapRect& rect, const TRMapRect& from, const platform::Rect& to) {
    TRMapRect r =
        TRMapRectConvertBetweenRects(rect, from, TRMapRectMake(to.x, to.y, to.width, to.height));
    return KSGRectMake(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

} // namespace

// Returns the angle in radians at which the text is drawn. 100 degrees comes back as 280, and 180
// as 360, which looks unturned but still counts as rotated for a caller that compares with 0. The
// result can go up to 450 degrees, as it is not reduced again after the half turn.
double TRMapTextOverlayAppliedRotation(double rotation) {
    // Any turn is read in [0, 2 pi).
    double a = std::fmod(rotation, 2 * std::numbers::pi);
    // fmod keeps the sign of its argument, so a turn of -30 degrees has to be lifted to 330 before
    // the range tests.
    if (a < 0)
        a += 2 * std::numbers::pi;
    if (a < kDegree)
        return 0;
    // Text between 90 and 270 degrees would stand on its head.
    if (a > 90 * kDegree && a <= 270 * kDegree)
        a += std::numbers::pi;
    return a;
}

// Fills the points in drawing order: the notch on the shaft, one wing, the tip, the other wing.
// They are left untouched when the answer is false.
bool TRMapTextOverlayArrowHeadPoints(KSGPoint start, KSGPoint target, double lineWidth,
                                     double arrowGap, KSGPoint points[4]) {
    double head = 3 * lineWidth;
    // The arrow needs half as much length again as its head and gap. With a line width of 2 and a
    // gap of 4 the head is 6, so the distance must be above 15.
    if (!(KSGPointDistance(start, target) > (head + arrowGap) * 1.5))
        return false;
    KSGPoint tip = toward(target, start, arrowGap);
    KSGPoint base = toward(tip, start, head);
    // Turning the base around the tip makes each wing as long as the head. Their joining line
    // crosses the shaft slightly in front of the base, about 5.6 behind the tip for a head of 6,
    // and the shaft ends there.
    KSGPoint w1 = KSGPointRotateAroundPoint(base, tip, -kArrowWingAngle);
    KSGPoint w2 = KSGPointRotateAroundPoint(base, tip, kArrowWingAngle);
    KSGPoint cross;
    if (!KSGSegmentIntersection(&cross, w1, w2, base, tip))
        return false;
    points[0] = cross, points[1] = w1, points[2] = tip, points[3] = w2;
    return true;
}

bool TRMapTextOverlay::drawBGBoxInContextAtTargetPointLineWidthArrowHeadGapDistance(
    GraphicsContext& context, const platform::Rect& box, platform::Point target, double lineWidth,
    double arrowGap) const {
    // Comes before the early return, so the caller owes one restoreState for each call, even when
    // the answer is false.
    context.saveState();
    KSColor line = lineColor(), fill = fillColor();
    // Tests the width passed in, which the caller has fitted to the drawing, and not the overlay's
    // own lineWidth_.
    bool stroke = lineWidth > 0 && isVisible(line);
    bool filled = isVisible(fill);
    if (!stroke && !filled)
        return false;
    if (stroke) {
        context.setStrokeColor(colorOf(line));
        context.setLineJoin(platform::LineJoin::Round);
        context.setLineCap(platform::LineCap::Round);
        context.setLineWidth(lineWidth);
    }
    if (filled)
        context.setFillColor(colorOf(fill));
    context.beginPath();
    context.addPath(roundedRect(box, 0.08 * std::min(box.width, box.height)));
    context.drawPath(stroke && filled ? platform::PathDrawingMode::EOFillStroke
                     : stroke         ? platform::PathDrawingMode::Stroke
                                      : platform::PathDrawingMode::EOFill);
    // The arrow is drawn in the outline's colour and width, so there is none without an outline.
    if (!stroke)
        return true;

    KSGRect b = KSGRectMake(box.x, box.y, box.width, box.height);
    // The arrow starts where the line from the box centre to the target crosses this rect, two
    // line widths outside the box. Without such a crossing only the box is drawn, which still
    // counts as success.
    KSGRect grown = KSGRectMake(b.origin.x - 2 * lineWidth, b.origin.y - 2 * lineWidth,
                                b.size.width + 4 * lineWidth, b.size.height + 4 * lineWidth);
    KSGPoint p = KSGPointMake(target.x, target.y);
    KSGPoint s;
    if (!KSGSegmentIntersectsRect(true, &s, KSGRectGetCenter(b), p, grown))
        return true;
    KSGPoint head[4];
    if (!TRMapTextOverlayArrowHeadPoints(s, p, lineWidth, arrowGap, head))
        return true;
    // The head is filled with the line colour, replacing the box fill set above. Miter joins and
    // butt caps keep its corners sharp, where the box used round ones.
    context.setFillColor(colorOf(line));
    context.setLineJoin(platform::LineJoin::Miter);
    context.setLineCap(platform::LineCap::Butt);
    platform::Path arrow;
    // Runs down the shaft to the notch, around the head and back to the notch; closing it retraces
    // the shaft. The shaft encloses no area, so the fill affects the head only.
    arrow.moveTo(pointOf(s));
    arrow.lineTo(pointOf(head[0]));
    arrow.lineTo(pointOf(head[1]));
    arrow.lineTo(pointOf(head[2]));
    arrow.lineTo(pointOf(head[3]));
    arrow.lineTo(pointOf(head[0]));
    arrow.close();
    context.beginPath();
    context.addPath(arrow);
    context.drawPath(platform::PathDrawingMode::EOFillStroke);
    return true;
}

bool TRMapTextOverlay::drawInContextDrawRectLineWidthFontSizeArrowHeadGapDistanceIsEditing(
    GraphicsContext& context, const platform::Rect& drawRect, double w, double fontSize, double gap,
    bool isEditing) const {
    // Read once, so that all the conversions below use the same projection even if the current one
    // changes meanwhile.
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    TRMapRect m = boundingMapRectForProjection(projection);
    // The sizes are scaled against this rect below, so an empty one cannot be placed. The negated
    // form also refuses NaN.
    if (TRMapRectIsNull(m) || !(m.size.width > 0) || !(m.size.height > 0))
        return false;
    TRMapRect t = TRMapRectForCoordinateRegionInProjection(type_, projection, 0, textRegion_);
    TRMapPoint p = TRMapPointForCoordinateInProjection(type_, projection, 0, target_.latitude,
                                                       target_.longitude);
    // A bounding rect that runs past the right edge of the world crosses the 180th meridian. Box
    // and target may have been projected at the other end of the world, so they are brought next
    // to it first.
    if (TRMapRectGetMaxX(m) > TRMapWorldLength) {
        p = TRMapPointOffsetToNearRect(m, p);
        t.origin = TRMapPointOffsetToNearRect(m, t.origin);
    }
    KSGRect b = drawingRectOf(t, m, drawRect);
    // Pulled in by half the line width on each side, because a stroke lies half outside its path
    // and would otherwise leave the drawing rect.
    b = KSGRectIntegralInside(
        KSGRectMake(b.origin.x + w / 2, b.origin.y + w / 2, b.size.width - w, b.size.height - w));
    // The target is passed as a rect without size, so the same conversion serves for a point.
    KSGRect pr = drawingRectOf(TRMapRectMake(p.x, p.y, 0, 0), m, drawRect);
    KSGPoint target = pr.origin;

    // Counts the saved graphics states. Every return from here on has to go through finish, or the
    // caller gets its context back with states left over.
    int saves = 0;
    bool boxDrawn = false;
    auto drawBox = [&](const KSGRect& box, KSGPoint to, double lineWidth, double arrowGap) {
        // Counted whatever the box drawing answers, since it saves the state even when nothing is
        // visible.
        ++saves;
        boxDrawn |= drawBGBoxInContextAtTargetPointLineWidthArrowHeadGapDistance(
            context, platform::Rect{box.origin.x, box.origin.y, box.size.width, box.size.height},
            pointOf(to), lineWidth, arrowGap);
    };
    auto finish = [&](bool answer) {
        while (saves-- > 0)
            context.restoreState();
        return answer;
    };

    std::optional<std::string> label =
        TRItemLabelProvider::sharedManager()->onMapLabelForItemUseCache(*this, true);
    // While editing, the box keeps its recorded height so that it matches the handles.
    bool autoBox = enableAutoAdjustBoxHeight() && !isEditing;
    double angle = TRMapTextOverlayAppliedRotation(rotation_);
    bool rotated = angle != 0;
    // An automatic height is known only after the text is measured, and a turned box needs the
    // rotated context. In both cases the box waits, but it is still drawn before the text, which
    // must lie on top.
    bool lateBox = autoBox || rotated;
    if (!lateBox)
        drawBox(b, target, w, gap);

    bool automatic = fontSize <= 0;
    // With an outline the text gets the inner 80 percent: a box of 200 by 50 leaves 160 by 40.
    // Without one it may use the whole box.
    double insetX = w > 0 ? 0.1 * b.size.width : 0, insetY = w > 0 ? 0.1 * b.size.height : 0;
    KSGRect q = KSGRectMake(b.origin.x + insetX, b.origin.y + insetY, b.size.width - 2 * insetX,
                            b.size.height - 2 * insetY);
    platform::TextAttributes textAttributes;
    textAttributes.font = platform::Font::systemFont(automatic ? kAutoFontSize : fontSize);
    textAttributes.lineBreak = platform::LineBreakMode::WordWrap;
    textAttributes.alignment = platform::TextAlignment::Left;
    textAttributes.color = colorOf(textColor_);
    std::optional<platform::TextAttributes> haloAttributes;
    if (isVisible(haloColor_)) {
        haloAttributes = textAttributes;
        // Without a fill colour the halo pass draws the outline only.
        haloAttributes->color.reset();
        haloAttributes->strokeColor = colorOf(haloColor_);
        haloAttributes->strokeWidth = kHaloStrokeWidth;
    }

    bool fits = false;
    platform::Size measured;
    if (isVisible(textColor_) && label) {
        double unbounded = std::numeric_limits<double>::max();
        // Automatic text is measured without a limit, so it is not wrapped to the box; the scale k
        // fits it in later. A fixed font size wraps within the room instead.
        platform::Size room = automatic ? platform::Size{unbounded, unbounded}
                                        : platform::Size{q.size.width, q.size.height};
        measured = platform::measureText(*label, haloAttributes.value_or(textAttributes), room);
        if (automatic)
            fits = q.size.height > 2 && measured.width > 0 && measured.height > 0;
        else
            fits = !((measured.height > q.size.height && measured.width > q.size.width) ||
                     measured.height > 2 * q.size.height);
    }
    // Hidden, missing or unfitting text ends here. A box that was held back is still drawn, in the
    // unturned context, and the answer depends on the box alone.
    if (!fits) {
        if (lateBox)
            drawBox(b, target, w, gap);
        return finish(boxDrawn);
    }

    platform::CurrentContextGuard current(&context);
    context.saveState();
    ++saves;
    context.setLineCap(platform::LineCap::Butt);
    context.setLineJoin(platform::LineJoin::Miter);
    KSGPoint centre = KSGRectGetCenter(b);
    if (rotated) {
        context.translate(centre.x, centre.y);
        context.rotate(angle);
        context.translate(-centre.x, -centre.y);
        // The target must stay at its place on the map while box and text turn, so it is turned
        // the other way first and the context's rotation cancels out.
        target = KSGPointRotateAroundPoint(target, centre, -angle);
    }
    double k = 1;
    if (automatic) {
        // The smaller ratio wins so that both directions fit: text of 80 by 16 in a room of 160 by
        // 40 gives min(2, 2.5) = 2. Scaling around the corner of q keeps that corner fixed.
        k = std::min(q.size.width / measured.width, q.size.height / measured.height);
        context.translate(q.origin.x, q.origin.y);
        context.scaleBy(k, k);
        context.translate(-q.origin.x, -q.origin.y);
        // Undoes the scale in advance, so that the arrow still ends at the target's real position.
        target = KSGPointMake(q.origin.x + (target.x - q.origin.x) / k,
                              q.origin.y + (target.y - q.origin.y) / k);
    }
    if (lateBox) {
        KSGRect box = b;
        // Sizes are divided by k because the context multiplies them again. With k = 2, an inset
        // of 5 and text 16 high, the box comes out 2 * 16 + 10 = 42 high, whatever its recorded
        // height.
        if (autoBox)
            box = KSGRectMake(q.origin.x - insetX / k, q.origin.y - insetY / k, b.size.width / k,
                              measured.height + 2 * insetY / k);
        drawBox(box, target, w / k, gap / k);
    }
    platform::Rect textRect{q.origin.x, q.origin.y, measured.width, measured.height};
    if (haloAttributes)
        platform::drawText(context, *label, textRect, *haloAttributes);
    // Drawn after the halo, so the letters cover the part of the outline that falls inside them.
    platform::drawText(context, *label, textRect, textAttributes);
    return finish(true);
}

std::shared_ptr<KSImage> TRMapTextOverlay::generateImageForSizeImageScaleMeetBoundingRect(
    double width, double height, double imageScale, bool meet) const {
    TRMapRect m = boundingMapRectForProjection(TRCurrentMapProjectionID.load());
    if (TRMapRectIsNull(m) || !(m.size.width > 0) || !(m.size.height > 0) || !(width > 0) ||
        !(height > 0))
        return nullptr;
    KSGSize content = KSGSizeMake(m.size.width, m.size.height);
    KSGRect frame;
    KSGSize imageSize;
    // Fixed values for the picture with a margin; the meet branch replaces them with scaled ones.
    double line = 2, font = 2, gap = 0;
    if (meet) {
        frame = KSGRectIntegral(
            KSGRectFitSizeInRect(KSGFitModeAspectFit, content, KSGRectMake(0, 0, width, height)));
        // The image is the frame's size, so the drawing starts at its corner.
        frame.origin = KSGPointMake(0, 0);
        imageSize = frame.size;
        // Grows with the image and shrinks as the overlay covers more of the map. A 512 by 256
        // request for a rect 4096 wide gives 0.5 * 0.5 = 0.25, so a line width of 2 becomes 0.5
        // and is raised to 2, and the gap is 5.
        double k =
            (std::max(width, height) / 1024) * (2048 / std::max(m.size.width, m.size.height));
        line = std::max(k * lineWidth_, 2.0);
        gap = 20 * k;
        font = k * textScale_ * 24;
    } else {
        // The image keeps the requested size, with the overlay fitted inside a margin of 5 on each
        // side.
        frame = KSGRectIntegral(KSGRectFitSizeInRect(KSGFitModeAspectFit, content,
                                                     KSGRectMake(5, 5, width - 10, height - 10)));
        imageSize = KSGSizeMake(width, height);
    }
    // Has to follow both branches, since each of them gives a line of at least 2 even to an
    // overlay without one.
    if (lineWidth_ <= 0)
        line = 0;
    // Zero asks the drawing method for automatic size.
    if (enableAutoAdjustFontSize())
        font = 0;
    // Set from inside the drawing callback, so that a picture in which nothing was drawn is
    // dropped and nil returned instead of a blank image.
    bool drawn = false;
    auto image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        imageSize.width, imageSize.height, false, imageScale, [&](GraphicsContext& context) {
            drawn = drawInContextDrawRectLineWidthFontSizeArrowHeadGapDistanceIsEditing(
                context,
                platform::Rect{frame.origin.x, frame.origin.y, frame.size.width, frame.size.height},
                line, font, gap, false);
        });
    return drawn ? image : nullptr;
}

std::shared_ptr<KSImage> TRMapTextOverlay::contentThumbnailForSize(double width,
                                                                   double height) const {
    return generateImageForSizeImageScaleMeetBoundingRect(width, height,
                                                          platform::mainScreenScale(), false);
}
