/*
 * Makes icons from bitmaps, bundle pictures and drawn text, and converts their hot spots between
 * units. One helper renders text, both for icons of text alone and for labels joined with a tinted
 * icon on a larger canvas. The joining works in fractions, whatever unit the icon holds, and
 * computes new ones for that canvas. Pixel units are read against the current bitmap, so they must
 * be turned into fractions before a bitmap of another size replaces it.
 */
#include "model/image/TRImage.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageProcess.h"
#include "geometry/plane/KSGLayout.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "model/item/TRBundleImages.h"
#include "platform/Format.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"

namespace {

constexpr double kTextFontSize = 15;
constexpr double kTextMaxWidth = 300;
constexpr double kTextMaxHeight = 303;
constexpr double kHaloAlpha = 0.75;

// Bitmap pixels of an image: its point size times its scale.
double pixelWidthOf(const KSImage& image) {
    return image.width() * image.scale();
}
double pixelHeightOf(const KSImage& image) {
    return image.height() * image.scale();
}

// Fractions pass through even without a bitmap; the pixel units need a side above 0 to divide by.
// On a side of 32, a value of 8 gives 0.25 in pixels and 1 - 8/32 = 0.75 in inset pixels.
double fractionOf(const KSImage* image, TRImageHotspotUnit unit, float value, double side) {
    if (unit == TRImageHotspotUnitFraction)
        return value;
    if (image && side > 0 && unit == TRImageHotspotUnitInsetPixels)
        return 1 - value / side;
    if (image && side > 0 && unit == TRImageHotspotUnitPixels)
        return value / side;
    return 0.5;
}

std::shared_ptr<KSImage> textBitmap(const std::string& text, const TRImage::TextColors& colors,
                                    float alpha, double scale) {
    platform::TextAttributes attributes;
    attributes.font = platform::Font::boldSystemFont(kTextFontSize * scale);
    attributes.alignment = platform::TextAlignment::Center;
    double haloWidth = std::max(3 * scale, 2.0);
    platform::Size measured =
        platform::measureText(text, attributes, platform::Size{kTextMaxWidth, kTextMaxHeight});
    // Half of the stroke falls outside the letters, so each axis gets one halo width more and the
    // text starts half a halo in. A measured width of 40.2 with a halo of 3 gives ceil(43.2) = 44,
    // of which 41 are for the text.
    double width = std::ceil(std::min(measured.width, kTextMaxWidth) + haloWidth);
    double height = std::ceil(std::min(measured.height, kTextMaxHeight) + haloWidth);
    platform::Rect rect{haloWidth / 2, haloWidth / 2, width - haloWidth, height - haloWidth};
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        width, height, false, 0, [&](platform::GraphicsContext& context) {
            context.setAlpha(alpha);
            context.setLineJoin(platform::LineJoin::Round);
            context.setLineCap(platform::LineCap::Round);
            platform::TextAttributes halo = attributes;
            halo.color = colors.halo;
            halo.strokeColor = colors.halo;
            // The stroke width is a percentage of the font size: at scale 2, a halo of 6 on a
            // 30-point font gives 20.
            halo.strokeWidth = haloWidth * 100 / attributes.font.pointSize;
            // The halo goes first so that the fill covers the part of the stroke inside the
            // letters; in the other order it would eat into them.
            platform::drawText(context, text, rect, halo);
            platform::TextAttributes fill = attributes;
            fill.color = colors.text;
            platform::drawText(context, text, rect, fill);
        });
}

std::shared_ptr<TRImage> bundleIcon(const char* name) {
    return std::make_shared<TRImage>(TRBundleImageNamed(name), 0.5f, 0.5f);
}

} // namespace

TRImage::TRImage(std::shared_ptr<KSImage> image, float hotspotXFraction, float hotspotYFraction)
    : image_(std::move(image)), hotspotX_(hotspotXFraction), hotspotY_(hotspotYFraction) {}

std::shared_ptr<TRImage> TRImage::imageOfImage(const std::shared_ptr<KSImage>& image) {
    return imageOfImageHotspotFXHotspotFY(image, 0.5f, 0.5f);
}

std::shared_ptr<TRImage>
TRImage::imageOfImageHotspotFXHotspotFY(const std::shared_ptr<KSImage>& image, float hotspotFX,
                                        float hotspotFY) {
    if (!image)
        return nullptr;
    return std::make_shared<TRImage>(image, hotspotFX, hotspotFY);
}

TRImage::TextColors TRImage::textColorsOfColor(KSColor color) {
    if (KSColorIsNone(color))
        return {platform::Color::white(1.0 / 3), platform::Color::white(1.0, kHaloAlpha)};
    double red = KSColorRedByte(color) / 255.0, green = KSColorGreenByte(color) / 255.0,
           blue = KSColorBlueByte(color) / 255.0;
    // Pure red gives 0.299 and so a white halo; yellow gives 0.299 + 0.587 = 0.886 and a dark grey
    // one.
    double luminance = 0.299 * red + 0.587 * green + 0.114 * blue;
    // The alpha byte counts in hundredths, unlike the colour bytes: 50 gives 0.5 and 100 is
    // opaque.
    platform::Color text{red, green, blue, KSColorAlphaByte(color) / 100.0};
    return {text, platform::Color::white(luminance < 0.5 ? 1.0 : 0.2, kHaloAlpha)};
}

std::shared_ptr<TRImage> TRImage::imageOfTextColorAlphaScale(const std::string& text, KSColor color,
                                                             float alpha, double scale) {
    // A scale of 0 is read as 1, since it would make the font size 0, and textBitmap divides by
    // that size.
    auto bitmap = textBitmap(text.empty() ? std::string(" ") : text, textColorsOfColor(color),
                             alpha, scale == 0 ? 1 : scale);
    return imageOfImage(bitmap);
}

std::shared_ptr<TRImage> TRImage::defaultIcon() {
    // Made at the first call, so a bundle loader set later no longer changes it. The pointer is
    // never deleted, which keeps the icon valid during static destruction. Every caller gets the
    // same object: clone it before changing its hot spot or bitmap.
    static const auto* icon = new std::shared_ptr<TRImage>(bundleIcon("marker_default"));
    return *icon;
}

std::shared_ptr<TRImage> TRImage::defaultEmptyIcon() {
    static const auto* icon = new std::shared_ptr<TRImage>(bundleIcon("icon_unknown"));
    return *icon;
}

namespace {

std::optional<platform::Color> tintOfColor(KSColor color) {
    if (KSColorIsNone(color))
        return std::nullopt;
    return platform::Color::rgb(KSColorRedByte(color), KSColorGreenByte(color),
                                KSColorBlueByte(color));
}

} // namespace

// The clone carries the hot spot over in its own units and only its bitmap is replaced, so this
// icon stays unchanged. Since clone makes a plain TRImage, the result is one too, even when called
// on a subclass.
std::shared_ptr<TRImage> TRImage::imageBlendWithColorAlpha(KSColor color, float alpha) const {
    auto tinted = KSImageProcess::imageBlendWithColorBlendModeAlpha(
        image_, tintOfColor(color), platform::BlendMode::Multiply, alpha);
    if (!tinted)
        return nullptr;
    auto out = clone();
    out->setImage(std::move(tinted));
    return out;
}

std::shared_ptr<TRImage>
TRImage::imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(
    KSColor color, float alpha, const std::string& text, KSColor textColor, float textAlpha,
    double textScale) const {
    auto tinted = imageBlendWithColorAlpha(color, alpha);
    if (!tinted)
        return nullptr;
    auto label = textBitmap(text.empty() ? std::string(" ") : text, textColorsOfColor(textColor),
                            textAlpha, textScale == 0 ? 1 : textScale);
    if (!label)
        return tinted;
    const KSImage& icon = *tinted->image();
    double iw = icon.width(), ih = icon.height();
    double hx = hotspotXOfUnitFraction(), hy = hotspotYOfUnitFraction();
    KSGPoint point;
    int64_t position = 0;
    KSTextPositionForIconHotspot(iw, ih, hx, hy, &point, &position);
    KSGRect box =
        KSGRectMakeAnchoredAtPoint(position, point, KSGSizeMake(label->width(), label->height()));
    // The canvas is the union of the icon, at (0, 0), and the label box, which may start at
    // negative coordinates. A 32-wide icon with a box from x = -42 to -2 gives x1 = -42, x2 = 32
    // and a width of 74; the icon is then drawn at x = 42.
    double x1 = std::min(0.0, box.origin.x), y1 = std::min(0.0, box.origin.y);
    double x2 = std::max(iw, box.origin.x + box.size.width);
    double y2 = std::max(ih, box.origin.y + box.size.height);
    auto canvas = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        x2 - x1, y2 - y1, false, icon.scale(), [&](platform::GraphicsContext& context) {
            KSImageProcess::drawImageInRect(context, icon, platform::Rect{-x1, -y1, iw, ih});
            KSImageProcess::drawImageInRect(context, *label,
                                            platform::Rect{box.origin.x - x1, box.origin.y - y1,
                                                           box.size.width, box.size.height});
        });
    if (!canvas)
        return nullptr;
    // Fractions of the new canvas, y from its bottom edge.
    double fx = (hx * iw - x1) / (x2 - x1);
    // (1 - hy) * ih is the hot spot's distance from the icon's top, as the canvas runs downwards.
    // For a 32-high icon with hy = 0.5 and a canvas from y1 = -20 to y2 = 32, this gives (32 - 16)
    // / 52, about 0.31.
    double fy = (y2 - (1 - hy) * ih) / (y2 - y1);
    return std::make_shared<TRImage>(canvas, float(fx), float(fy));
}

std::shared_ptr<TRImage> TRImage::clone() const {
    auto copy = std::make_shared<TRImage>(image_, hotspotX_, hotspotY_);
    copy->hotspotXUnit_ = hotspotXUnit_;
    copy->hotspotYUnit_ = hotspotYUnit_;
    return copy;
}

void TRImage::setImageHotspotXFractionHotspotYFraction(std::shared_ptr<KSImage> image,
                                                       float hotspotXFraction,
                                                       float hotspotYFraction) {
    setImage(std::move(image));
    hotspotX_ = hotspotXFraction;
    hotspotY_ = hotspotYFraction;
    hotspotXUnit_ = hotspotYUnit_ = TRImageHotspotUnitFraction;
}

double TRImage::hotspotXOfUnitFraction() const {
    return fractionOf(image_.get(), hotspotXUnit_, hotspotX_, image_ ? pixelWidthOf(*image_) : 0);
}

double TRImage::hotspotYOfUnitFraction() const {
    return fractionOf(image_.get(), hotspotYUnit_, hotspotY_, image_ ? pixelHeightOf(*image_) : 0);
}

// Call this while the bitmap the pixel values refer to is still set. Each value is computed before
// its unit changes, because the conversion reads the unit. Without a bitmap a pixel value is lost
// and becomes 0.5.
void TRImage::updateHotspotToFactionUnit() {
    if (hotspotXUnit_ != TRImageHotspotUnitFraction) {
        hotspotX_ = float(hotspotXOfUnitFraction());
        hotspotXUnit_ = TRImageHotspotUnitFraction;
    }
    if (hotspotYUnit_ != TRImageHotspotUnitFraction) {
        hotspotY_ = float(hotspotYOfUnitFraction());
        hotspotYUnit_ = TRImageHotspotUnitFraction;
    }
}

KSGPoint TRImage::centerOffset() const {
    if (!image_)
        return {0, 0};
    double w = pixelWidthOf(*image_), h = pixelHeightOf(*image_);
    KSGPoint offset;
    switch (hotspotXUnit_) {
    case TRImageHotspotUnitFraction:
        offset.x = w * (hotspotX_ - 0.5);
        break;
    case TRImageHotspotUnitPixels:
        offset.x = hotspotX_ - w / 2;
        break;
    case TRImageHotspotUnitInsetPixels:
        offset.x = w / 2 - hotspotX_;
        break;
    }
    // The signs are opposite to those of x, because hot spots count up from the bottom and the
    // offset counts downwards. With h = 40 the bottom edge gives 20 in each unit: 40 * (0.5 - 0),
    // 20 - 0 and 40 - 20.
    switch (hotspotYUnit_) {
    case TRImageHotspotUnitFraction:
        offset.y = h * (0.5 - hotspotY_);
        break;
    case TRImageHotspotUnitPixels:
        offset.y = h / 2 - hotspotY_;
        break;
    case TRImageHotspotUnitInsetPixels:
        offset.y = hotspotY_ - h / 2;
        break;
    }
    return offset;
}

std::string TRImage::debugDescription() const {
    std::string bitmap = image_ ? KSFormat("<KSImage: %p>", static_cast<const void*>(image_.get()))
                                : std::string("(null)");
    int width = image_ ? int(image_->width()) : 0, height = image_ ? int(image_->height()) : 0;
    double scale = image_ ? image_->scale() : 0;
    return KSFormat("image:[%@], size:[%d x %d], scale %.1f,hotX %.2f, hotY %.2f, hotX Unit %d, "
                    "hotY Unit %d.",
                    bitmap, width, height, scale, hotspotX_, hotspotY_, hotspotXUnit_,
                    hotspotYUnit_);
}
