/*
 * Builds images by drawing into a fresh context or, for the colour pickers, by filling pixels
 * directly. The overlay functions first work out the union of the picture and what is laid on it,
 * then shift both so that the union starts at 0,0. The icon label functions funnel into one long
 * function that also converts hotspot fractions to the enlarged canvas. The caption function works
 * in pixels and derives its text metrics from one font size. Coordinates grow downwards, while the
 * vertical hotspot fraction is counted from the bottom.
 */
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/values/KSColor.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "platform/Screen.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/image/KSImageProcessExtension.h"

using platform::GraphicsContext;

namespace KSImageProcess {

namespace {

// A context at the main screen's scale (not opaque) for the drawing block.
ImagePtr draw(KSGSize size, const DrawBlock& block, bool opaque = false, double scale = 0) {
    return imageOfSizeOpaqueScaleOnDraw(size.width, size.height, opaque, scale, block);
}

platform::TextAttributes labelAttributes(const Font& font, std::optional<Color> color) {
    platform::TextAttributes a;
    a.font = font;
    a.lineBreak = platform::LineBreakMode::WordWrap;
    a.alignment = platform::TextAlignment::Left;
    a.color = color;
    return a;
}

// A bitmap of the screen's scale filled pixel by pixel from RGB values.
template <typename Pixel> ImagePtr rgbBitmap(KSGSize size, const Pixel& pixel) {
    double scale = platform::mainScreenScale();
    // Sizes arrive in points and are rounded to whole pixels: 10.5 points at scale 2 make 21.
    double w = std::round(size.width * scale), h = std::round(size.height * scale);
    // The negated comparisons also turn away NaN, which must not reach the integer casts below.
    if (!(w >= 1) || !(h >= 1) || w > 32767 || h > 32767)
        return nullptr;
    uint32_t pw = uint32_t(w), ph = uint32_t(h);
    std::vector<uint8_t> rgba(size_t(pw) * ph * 4);
    for (uint32_t j = 0; j < ph; ++j)
        for (uint32_t i = 0; i < pw; ++i) {
            double r = 0, g = 0, b = 0;
            // The callback receives column, row, column count and row count, and must leave r, g
            // and b within 0..1, since the bytes below are made by a plain cast. The cast
            // truncates: 0.5 becomes 127.
            pixel(i, j, pw, ph, r, g, b);
            uint8_t* p = &rgba[(size_t(j) * pw + i) * 4];
            p[0] = uint8_t(r * 255), p[1] = uint8_t(g * 255), p[2] = uint8_t(b * 255), p[3] = 255;
        }
    auto image = std::make_shared<KSImage>(pw, ph, std::move(rgba), scale);
    // The fourth byte is only filler, so the image is marked as having no alpha to read.
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    return image;
}

} // namespace

ImagePtr imageOfTextFontMaxSizeTextcolorStrokeWidthStrokeColorAlpha(
    const std::optional<std::string>& text, const std::optional<Font>& font, KSGSize maxSize,
    std::optional<Color> textColor, double strokeWidth, std::optional<Color> strokeColor,
    double alpha) {
    if (!text || !font)
        return nullptr;
    std::unique_ptr<GraphicsContext> context;
    double scale = platform::mainScreenScale();
    // The text's size is not known beforehand, so the context is made inside the callback, once
    // KSDrawText passes the width and height. If the callback is not run or cannot make a context,
    // the function returns null.
    KSDrawText(
        [&](double width, double height) -> GraphicsContext* {
            // Rounded up so that no fraction of a point is cut off: 40.2 by 14.5 becomes 41 by 15.
            context = GraphicsContext::makeImageContext(
                platform::Size{std::ceil(width), std::ceil(height)}, false, scale);
            // Set before the context is handed back, so that it applies to everything KSDrawText
            // paints.
            if (context && alpha < 1)
                context->setAlpha(alpha);
            return context.get();
        },
        text, false, font, textColor, strokeColor, false,
        KSGRectMake(0, 0, maxSize.width, maxSize.height), strokeWidth);
    if (!context)
        return nullptr;
    auto bitmap = context->finishBitmap();
    return bitmap ? std::make_shared<KSImage>(std::move(bitmap), scale) : nullptr;
}

ImagePtr imageOfTextFontColor(const std::optional<std::string>& text,
                              const std::optional<Font>& font, std::optional<Color> color) {
    return imageOfTextFontMaxSizeTextcolorStrokeWidthStrokeColorAlpha(
        text, font, KSGSizeMake(1024, 1024), color, 0, std::nullopt, 1);
}

ImagePtr imageOfSizeColor(KSGSize size, std::optional<Color> color) {
    return draw(size, [&](GraphicsContext& context) {
        // Without a colour the result is a transparent image of the asked size, not null.
        if (!color)
            return;
        context.setFillColor(*color);
        context.fillRect(platform::Rect{0, 0, size.width, size.height});
    });
}

ImagePtr imageOfCircleWithRadiusColorAlpha(double radius, std::optional<Color> color,
                                           double alpha) {
    return draw(KSGSizeMake(2 * radius, 2 * radius), [&](GraphicsContext& context) {
        if (alpha < 1)
            context.setAlpha(alpha);
        context.setFillColor(color.value_or(Color{0, 0, 0, 0}));
        context.fillEllipseInRect(platform::Rect{0, 0, 2 * radius, 2 * radius});
    });
}

ImagePtr imageOfRoundRectWithSizeRadiusColor(KSGSize size, double radius,
                                             std::optional<Color> color) {
    // Corners that do not fit fall back to a plain rectangle: 30 by 10 with radius 6 needs 12 of
    // height. A side of exactly twice the radius is still rounded.
    if (size.width < 2 * radius || size.height < 2 * radius)
        return imageOfSizeColor(size, color);
    return draw(size, [&](GraphicsContext& context) {
        context.setFillColor(color.value_or(Color{0, 0, 0, 0}));
        context.beginPath();
        context.addPath(
            KSCreateRoundedRectPath(KSGRectMake(0, 0, size.width, size.height), radius));
        context.fillPath();
    });
}

namespace {

// Draws two crossed bars on a square canvas as wide as a bar is long; the angle turns both about
// the centre. The plus and the cross differ only in that angle.
ImagePtr signImage(KSGSize lineSize, std::optional<Color> color, double angle) {
    double l = lineSize.width, t = lineSize.height;
    // A bar no longer than it is thick cannot form a sign, so the result is a filled rectangle of
    // lineSize.
    if (l <= t)
        return imageOfSizeColor(lineSize, color);
    return draw(KSGSizeMake(l, l), [&](GraphicsContext& context) {
        if (angle != 0) {
            // Rotation works about the origin, so the centre is moved there and back. A cross of
            // length 20 and thickness 4 then reaches (10 + 2) / 1.414, about 8.5, from the centre
            // and stays inside the canvas.
            context.translate(l / 2, l / 2);
            context.rotate(angle);
            context.translate(-l / 2, -l / 2);
        }
        context.setFillColor(color.value_or(Color{0, 0, 0, 0}));
        // For length 20 and thickness 4 both bars start 8 in from the edge they run along. They
        // share one path and one fill, so a translucent colour is not laid twice where they cross.
        context.addRect(platform::Rect{0, (l - t) / 2, l, t});
        context.addRect(platform::Rect{(l - t) / 2, 0, t, l});
        context.fillPath();
    });
}

} // namespace

ImagePtr imageOfPlusSignWithLineSizeColor(KSGSize lineSize, std::optional<Color> color) {
    return signImage(lineSize, color, 0);
}

ImagePtr imageOfCrossLineWithLineSizeColor(KSGSize lineSize, std::optional<Color> color) {
    return signImage(lineSize, color, M_PI / 4);
}

ImagePtr imageOfChessTileWithSizeXCountYCountColor1Color2(KSGSize tileSize, uint64_t xCount,
                                                          uint64_t yCount,
                                                          std::optional<Color> color1,
                                                          std::optional<Color> color2) {
    // One missing colour is allowed and leaves its tiles transparent; with both missing there is
    // nothing to draw.
    if (xCount == 0 || yCount == 0 || tileSize.width <= 0 || tileSize.height <= 0 ||
        (!color1 && !color2))
        return nullptr;
    KSGSize size = KSGSizeMake(tileSize.width * double(xCount), tileSize.height * double(yCount));
    return draw(size, [&](GraphicsContext& context) {
        // One pass per colour gathers all its tiles into a single path, so the fill colour is set
        // and the path filled at most twice, whatever the tile count.
        for (int parity = 0; parity < 2; ++parity) {
            const std::optional<Color>& color = parity == 0 ? color1 : color2;
            if (!color)
                continue;
            context.setFillColor(*color);
            for (uint64_t i = 0; i < yCount; ++i)
                for (uint64_t j = 0; j < xCount; ++j)
                    if (int((i + j) % 2) == parity)
                        context.addRect(platform::Rect{tileSize.width * double(j),
                                                       tileSize.height * double(i), tileSize.width,
                                                       tileSize.height});
            context.fillPath();
        }
    });
}

ImagePtr imageOfColorHueBandWihSize(KSGSize size) {
    // Dividing by the row count keeps the last row short of 360, which would repeat the red of row
    // 0: four rows give 0, 90, 180 and 270 degrees.
    return rgbBitmap(size, [](uint32_t, uint32_t j, uint32_t, uint32_t rows, double& r, double& g,
                              double& b) { KSColorHSVToRGB(j * 360.0 / rows, 1, 1, &r, &g, &b); });
}

ImagePtr imageOfColorSaturationAndBrightnessBoxWithHueSize(double hue, KSGSize size) {
    return rgbBitmap(size, [hue](uint32_t i, uint32_t j, uint32_t columns, uint32_t rows, double& r,
                                 double& g, double& b) {
        // Dividing by one less than the count makes the edges hit 0 and 1 exactly: five columns
        // give 0, 0.25, 0.5, 0.75 and 1. A single column or row takes 1, which avoids dividing by
        // zero.
        double saturation = columns > 1 ? double(i) / (columns - 1) : 1;
        double value = rows > 1 ? 1 - double(j) / (rows - 1) : 1;
        KSColorHSVToRGB(hue, saturation, value, &r, &g, &b);
    });
}

// Enlarges the canvas to hold both pictures, with the second on top. A missing second picture
// gives a redrawn copy of the first at its own size.
ImagePtr imageOverlappedByOffset(const ImagePtr& image, const ImagePtr& other, KSGPoint offset) {
    if (!image)
        return nullptr;
    KSGRect own = KSGRectMake(0, 0, image->width(), image->height());
    KSGRect union_ = own;
    if (other) {
        // A 100 by 50 image with a 20 by 20 one at (-10, 40) spans x from -10 to 100 and y from 0
        // to 60. The canvas is 110 by 60, the image lands at (10, 0) and the other at (0, 40).
        double x1 = std::min(0.0, offset.x), y1 = std::min(0.0, offset.y);
        double x2 = std::max(own.size.width, offset.x + other->width());
        double y2 = std::max(own.size.height, offset.y + other->height());
        union_ = KSGRectMake(x1, y1, x2 - x1, y2 - y1);
    }
    return draw(
        union_.size,
        [&](GraphicsContext& context) {
            drawImageInRect(context, *image,
                            platform::Rect{-union_.origin.x, -union_.origin.y, own.size.width,
                                           own.size.height});
            if (other)
                drawImageInRect(context, *other,
                                platform::Rect{offset.x - union_.origin.x,
                                               offset.y - union_.origin.y, other->width(),
                                               other->height()});
        },
        false, image->scale());
}

ImagePtr imageOverlappedByAlignment(const ImagePtr& image, const ImagePtr& other,
                                    int64_t alignment) {
    if (!image)
        return nullptr;
    KSGPoint offset =
        other ? KSGPointAlignSizeToRect(alignment, KSGSizeMake(other->width(), other->height()),
                                        KSGRectMake(0, 0, image->width(), image->height()))
              : KSGPoint{};
    return imageOverlappedByOffset(image, other, offset);
}

ImagePtr imageCoveredByImageAtPoint(const ImagePtr& image, const ImagePtr& other, KSGPoint point) {
    if (!image)
        return nullptr;
    // Unlike imageOverlappedByOffset, the canvas keeps the first image's size, so whatever part of
    // the other lies outside it is cut off.
    return draw(
        KSGSizeMake(image->width(), image->height()),
        [&](GraphicsContext& context) {
            drawImageInRect(context, *image, platform::Rect{0, 0, image->width(), image->height()});
            if (other)
                drawImageInRect(context, *other,
                                platform::Rect{point.x, point.y, other->width(), other->height()});
        },
        false, image->scale());
}

ImagePtr
imageBlendWithColorAlphaOverlappedByTextWithFontTextColorTextAlphaStrokeWidthStrokeColorMaxSizeAtPointOfPositionHotspotFactionXHotspotFactionY(
    const ImagePtr& image, std::optional<Color> tintColor, float alpha,
    const std::optional<std::string>& text, const std::optional<Font>& font,
    std::optional<Color> textColor, float textAlpha, double strokeWidth,
    std::optional<Color> strokeColor, KSGSize maxSize, KSGPoint point, int64_t position,
    double* hotspotX, double* hotspotY) {
    if (!image)
        return nullptr;
    // The outline's width is set aside before measuring, half for each side: a maximum of 100 by
    // 40 with a stroke of 4 leaves 96 by 36. The clamp keeps a stroke wider than the maximum from
    // giving negative room.
    KSGSize room = KSGSizeMake(std::max(maxSize.width - strokeWidth, 0.0),
                               std::max(maxSize.height - strokeWidth, 0.0));
    bool stroke = strokeWidth > 0 && strokeColor;
    // The fallback only keeps the attributes and the division by the point size valid; without a
    // font no text is measured or drawn.
    Font labelFont = font.value_or(Font::systemFont(12));
    platform::TextAttributes fill = labelAttributes(labelFont, textColor.value_or(Color{}));
    platform::TextAttributes outline = fill;
    // The outline pass carries no fill colour; the letters themselves are painted by the second
    // pass.
    outline.color.reset();
    outline.strokeColor = strokeColor;
    // The text attribute takes the stroke as a percentage of the font size: 3 at 12 points becomes
    // 25.
    outline.strokeWidth = strokeWidth * 100 / labelFont.pointSize;
    platform::Size measured =
        text && font ? platform::measureText(*text, fill, platform::Size{room.width, room.height})
                     : platform::Size{};
    // Adds the reserved stroke back. The height is held to the room, so lines that do not fit
    // cannot enlarge the canvas.
    KSGSize box = KSGSizeMake(measured.width + strokeWidth,
                              std::min(measured.height, room.height) + strokeWidth);
    KSGRect label = KSGRectMakeAnchoredAtPoint(position, point, box);
    double iw = image->width(), ih = image->height();
    double x1 = std::min(0.0, KSGRectGetMinX(label)), y1 = std::min(0.0, KSGRectGetMinY(label));
    double x2 = std::max(iw, KSGRectGetMaxX(label)), y2 = std::max(ih, KSGRectGetMaxY(label));
    KSGRect u = KSGRectMake(x1, y1, x2 - x1, y2 - y1);
    // The fractions are rewritten in place, so each call needs fresh ones. For an icon 20 wide, a
    // hotspot of 0.5 and a label reaching to -10 on the left, the canvas is 30 wide and the result
    // (10 + 10) / 30, about 0.67.
    if (hotspotX && u.size.width > 0)
        *hotspotX = (*hotspotX * iw - u.origin.x) / u.size.width;
    // This fraction counts up from the bottom edge. An icon 20 high with hotspot 0 and a label
    // reaching down to 30 gives (30 - 20) / 30, about 0.33, which is still the icon's bottom.
    if (hotspotY && u.size.height > 0)
        *hotspotY = (KSGRectGetMaxY(u) - (1 - *hotspotY) * ih) / u.size.height;
    ImagePtr tinted = imageBlendWithColorAlpha(image, tintColor, alpha);
    // Drawn at the default scale rather than the icon's own, unlike the two overlay functions
    // above.
    return draw(u.size, [&](GraphicsContext& context) {
        if (tinted)
            drawImageInRect(context, *tinted, platform::Rect{-u.origin.x, -u.origin.y, iw, ih});
        if (!text || !font)
            return;
        platform::CurrentContextGuard current(&context);
        context.saveState();
        if (textAlpha < 1)
            context.setAlpha(textAlpha);
        // Inset by half the stroke on every side, so the outer half of the outline falls inside
        // the box counted in the union.
        platform::Rect textRect{label.origin.x - u.origin.x + strokeWidth / 2,
                                label.origin.y - u.origin.y + strokeWidth / 2,
                                box.width - strokeWidth, box.height - strokeWidth};
        if (stroke) {
            // Outline under the fill: Cairo has no stroke-to-path, so the
            // halo is a wider stroke of the glyph outlines.
            context.setLineCap(platform::LineCap::Round);
            context.setLineJoin(platform::LineJoin::Round);
            platform::drawText(context, *text, textRect, outline);
        }
        platform::drawText(context, *text, textRect, fill);
        context.restoreState();
    });
}

ImagePtr
imageBlendWithColorAlphaOverlappedByTextWithFontTextColorTextAlphaStrokeWidthStrokeColorMaxSizeHotspotFactionXHotspotFactionY(
    const ImagePtr& image, std::optional<Color> tintColor, float alpha,
    const std::optional<std::string>& text, const std::optional<Font>& font,
    std::optional<Color> textColor, float textAlpha, double strokeWidth,
    std::optional<Color> strokeColor, KSGSize maxSize, double* hotspotX, double* hotspotY) {
    // The label's place is computed from the hotspot, so here both pointers are needed, not
    // optional.
    if (!image || !hotspotX || !hotspotY)
        return nullptr;
    KSGPoint point;
    int64_t position = 0;
    // Reads the old fractions by value to choose the point and anchor. It has to come before the
    // call below, which overwrites them.
    KSTextPositionForIconHotspot(image->width(), image->height(), *hotspotX, *hotspotY, &point,
                                 &position);
    return imageBlendWithColorAlphaOverlappedByTextWithFontTextColorTextAlphaStrokeWidthStrokeColorMaxSizeAtPointOfPositionHotspotFactionXHotspotFactionY(
        image, tintColor, alpha, text, font, textColor, textAlpha, strokeWidth, strokeColor,
        maxSize, point, position, hotspotX, hotspotY);
}

ImagePtr imageOverlappedByTextWithFontTextColorAtPointOfPosition(
    const ImagePtr& image, const std::optional<std::string>& text, const std::optional<Font>& font,
    std::optional<Color> textColor, KSGPoint point, int64_t position) {
    // No tint, full alpha and no stroke reduce the long function to a plain label; null hotspots
    // mean nothing is written back.
    return imageBlendWithColorAlphaOverlappedByTextWithFontTextColorTextAlphaStrokeWidthStrokeColorMaxSizeAtPointOfPositionHotspotFactionXHotspotFactionY(
        image, std::nullopt, 1, text, font, textColor, 1, 0, std::nullopt, KSGSizeMake(1024, 1024),
        point, position, nullptr, nullptr);
}

namespace {

// A null icon means that text holds the whole line, markers included.
struct Caption {
    std::string text;
    ImagePtr icon;
};

// "text[icon]NAME[/icon]": the icon only for a resource name that exists;
// anything else, markers included, is plain text.
Caption splitCaption(const std::string& line) {
    size_t close = line.rfind("[/icon]");
    if (close == std::string::npos)
        return {line, nullptr};
    // Searching backwards from the closing marker picks the last pair, so earlier markers stay in
    // the text. The 6 is the length of the opening marker, and the test after it also refuses an
    // empty name.
    size_t open = line.rfind("[icon]", close);
    if (open == std::string::npos || close <= open + 6)
        return {line, nullptr};
    // In "Pace[icon]run[/icon]" open is 4 and close is 13, so the name is the 3 characters from
    // 10, "run", and the text is "Pace". Anything after the closing marker is dropped.
    std::string name = line.substr(open + 6, close - open - 6);
    // Tested before the lookup, so a name that breaks the resource-name rule does not reach
    // KSImageNamed.
    if (!KSImageIsResourceName(name))
        return {line, nullptr};
    ImagePtr icon = KSImageNamed(name);
    if (!icon)
        return {line, nullptr};
    return {line.substr(0, open), icon};
}

} // namespace

ImagePtr resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(
    const ImagePtr& image, KSGSize size, const std::vector<std::string>& texts,
    std::optional<Color> textColor, std::optional<Color> bgColor) {
    if (!image)
        return nullptr;
    // One zero side is enough to discard both and use the image's own size.
    if (size.width == 0 || size.height == 0)
        size = KSGSizeMake(image->width(), image->height());
    if (texts.empty())
        return resizeImageWithScaleModeForSizeScaleFactor(image, 2, size, image->scale());
    double s = image->scale();
    // From here on all lengths are pixels, which is why the canvas is made at scale 1: 400 by 300
    // at scale 2 becomes 800 by 600.
    double pw = s * std::round(size.width), ph = s * std::round(size.height);
    if (KSImageOrientationIsRotated(image->orientation()))
        std::swap(pw, ph);
    // The font follows the shorter side with a floor of 10: 768 gives 24, 600 gives 19 and 200
    // gives 10. Row height, margin and gaps are fractions of it, so the band keeps its
    // proportions.
    double f = std::max(std::round(std::min(pw, ph) * 24 / 768), 10.0);
    double rowHeight = f * 36 / 24, margin = f * 20 / 24;
    // Captions go two to a row, an odd one taking a row of its own. At font size 24, three
    // captions make two rows and a band of 40 + 1 + 72 = 113; the 1 is the dividing line.
    size_t rows = (texts.size() + 1) / 2;
    double band = 2 * margin + 1 + rowHeight * double(rows);
    platform::TextAttributes attributes;
    attributes.font = Font::systemFont(f);
    attributes.lineBreak = platform::LineBreakMode::TruncateTail;
    attributes.alignment = platform::TextAlignment::Left;
    attributes.color = textColor.value_or(Color::white(50 / 255.0));
    double gap = f * 10 / 24;
    // Half of what the margins and the space between columns leave: 1024 wide at font size 24
    // gives (1024 - 40 - 16) / 2 = 484.
    double column = std::floor((pw - 2 * margin - f * 16 / 24) / 2);
    double rightLimit = pw - margin;
    return draw(
        KSGSizeMake(pw, ph + band),
        [&](GraphicsContext& context) {
            KSDrawImageInRectWithContentMode(&context, image.get(), 2, false,
                                             KSGRectMake(0, 0, pw, ph));
            context.setFillColor(bgColor.value_or(Color{1, 1, 1, 1}));
            context.fillRect(platform::Rect{0, ph, pw, band});
            context.setFillColor(Color::white(20 / 255.0));
            context.fillRect(platform::Rect{0, ph, pw, 1});
            // Starts at the middle of the first row, below the dividing line and the top margin;
            // text and icon are both centred on it.
            double rowCentre = ph + 1 + margin + rowHeight / 2;
            bool right = false;
            for (const std::string& line : texts) {
                Caption caption = splitCaption(line);
                double iconWidth = 0, iconGap = 0;
                // The height test guards the division. An icon is scaled to the font size in
                // height, so 40 by 20 at size 24 becomes 48 wide.
                if (caption.icon && caption.icon->width() > 0 && caption.icon->height() > 0) {
                    iconWidth = f * caption.icon->width() / caption.icon->height();
                    iconGap = gap;
                }
                // The icon and its gap come off the column first, so a long text is truncated and
                // the icon keeps its full width.
                platform::Size measured =
                    platform::measureText(caption.text, attributes,
                                          platform::Size{column - iconWidth - iconGap, rowHeight});
                double tw = std::ceil(measured.width), th = std::ceil(measured.height);
                double textX = margin, iconX = margin + tw + iconGap;
                // A right-hand caption is built backwards from the right margin, icon first, so it
                // ends flush with the edge; a left-hand one starts at the left margin with its
                // text.
                if (right) {
                    iconX = rightLimit - iconWidth;
                    textX = iconX - iconGap - tw;
                }
                if (measured.width > 0 && measured.height > 0)
                    platform::drawText(
                        context, caption.text,
                        platform::Rect{textX, std::floor(rowCentre - th / 2), tw, th}, attributes);
                if (iconWidth > 0)
                    drawImageInRect(context, *caption.icon,
                                    platform::Rect{iconX, rowCentre - f / 2, iconWidth, f});
                // The row advances only after its right-hand caption, so captions fill left,
                // right, then the next row.
                if (right)
                    rowCentre += rowHeight;
                right = !right;
            }
        },
        !image->hasAlphaChannel(), 1);
}

} // namespace KSImageProcess
