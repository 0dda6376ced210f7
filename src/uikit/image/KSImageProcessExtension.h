#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageProcess.h"
#include "geometry/plane/KSGLayout.h"
#include "foundation/plane/KSGTypes.h"
#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/Text.h"

// The image toolbox, as free functions on the image value (the receiver
// first): images made from scratch, composition, a tinted map icon with its
// label, scaling, rotation, cropping, tinting, and drawing into the current
// context. Each call that makes an image opens its own context on the
// calling thread. New images are not opaque and have the main screen's
// scale unless said otherwise; functions that may answer the receiver
// itself answer the same object.
namespace KSImageProcess {

using ImagePtr = std::shared_ptr<KSImage>;
using platform::Color;
using platform::Font;

// Made from scratch.
ImagePtr imageOfTextFontMaxSizeTextcolorStrokeWidthStrokeColorAlpha(
    const std::optional<std::string>& text, const std::optional<Font>& font, KSGSize maxSize,
    std::optional<Color> textColor, double strokeWidth, std::optional<Color> strokeColor,
    double alpha);
ImagePtr imageOfTextFontColor(const std::optional<std::string>& text,
                              const std::optional<Font>& font, std::optional<Color> color);
ImagePtr imageOfSizeColor(KSGSize size, std::optional<Color> color);
ImagePtr imageOfCircleWithRadiusColorAlpha(double radius, std::optional<Color> color, double alpha);
ImagePtr imageOfRoundRectWithSizeRadiusColor(KSGSize size, double radius,
                                             std::optional<Color> color);
// Size: the line's length (width) and thickness (height).
ImagePtr imageOfPlusSignWithLineSizeColor(KSGSize lineSize, std::optional<Color> color);
ImagePtr imageOfCrossLineWithLineSizeColor(KSGSize lineSize, std::optional<Color> color);
ImagePtr imageOfChessTileWithSizeXCountYCountColor1Color2(KSGSize tileSize, uint64_t xCount,
                                                          uint64_t yCount,
                                                          std::optional<Color> color1,
                                                          std::optional<Color> color2);
ImagePtr imageOfColorHueBandWihSize(KSGSize size);
// Saturation grows to the right, brightness downwards from full.
ImagePtr imageOfColorSaturationAndBrightnessBoxWithHueSize(double hue, KSGSize size);

// Composition.
ImagePtr imageOverlappedByOffset(const ImagePtr& image, const ImagePtr& other, KSGPoint offset);
ImagePtr imageOverlappedByAlignment(const ImagePtr& image, const ImagePtr& other,
                                    int64_t alignment);
ImagePtr imageCoveredByImageAtPoint(const ImagePtr& image, const ImagePtr& other, KSGPoint point);
// The tinted icon with a label at the point, placed by the anchor position;
// the hotspot fractions, when given, are rewritten for the new canvas.
ImagePtr
imageBlendWithColorAlphaOverlappedByTextWithFontTextColorTextAlphaStrokeWidthStrokeColorMaxSizeAtPointOfPositionHotspotFactionXHotspotFactionY(
    const ImagePtr& image, std::optional<Color> tintColor, float alpha,
    const std::optional<std::string>& text, const std::optional<Font>& font,
    std::optional<Color> textColor, float textAlpha, double strokeWidth,
    std::optional<Color> strokeColor, KSGSize maxSize, KSGPoint point, int64_t position,
    double* hotspotX, double* hotspotY);
// The same, the label placed by the hotspot (both fractions required).
ImagePtr
imageBlendWithColorAlphaOverlappedByTextWithFontTextColorTextAlphaStrokeWidthStrokeColorMaxSizeHotspotFactionXHotspotFactionY(
    const ImagePtr& image, std::optional<Color> tintColor, float alpha,
    const std::optional<std::string>& text, const std::optional<Font>& font,
    std::optional<Color> textColor, float textAlpha, double strokeWidth,
    std::optional<Color> strokeColor, KSGSize maxSize, double* hotspotX, double* hotspotY);
ImagePtr imageOverlappedByTextWithFontTextColorAtPointOfPosition(
    const ImagePtr& image, const std::optional<std::string>& text, const std::optional<Font>& font,
    std::optional<Color> textColor, KSGPoint point, int64_t position);

// Scaling and resizing.
ImagePtr resizeImageWithScaleModeForSizeScaleFactor(const ImagePtr& image, int64_t mode,
                                                    KSGSize size, double scale);
ImagePtr resizeImageWithScaleModeForSize(const ImagePtr& image, int64_t mode, KSGSize size);
ImagePtr resizeImageWithScaleRate(const ImagePtr& image, float rate);
ImagePtr imageForDeviceScreen(const ImagePtr& image);
ImagePtr resizeImageWithScaleModeNewSizeNewScaleBorderImageEdgeInsets(const ImagePtr& image,
                                                                      int64_t mode, KSGSize size,
                                                                      double scale,
                                                                      const ImagePtr& borderImage,
                                                                      const KSGEdgeInsets& insets);
ImagePtr resizeImageWithScaleModeNewSizeBorderImageEdgeInsets(const ImagePtr& image, int64_t mode,
                                                              KSGSize size,
                                                              const ImagePtr& borderImage,
                                                              const KSGEdgeInsets& insets);
ImagePtr resizedImageWithCapInsetsNewSize(const ImagePtr& image, const KSGEdgeInsets& insets,
                                          KSGSize size);
ImagePtr resizedImageWithDefaultCapInsetsToSize(const ImagePtr& image, KSGSize size);
ImagePtr resizableImageIfPossibleWithCapInsets(const ImagePtr& image, const KSGEdgeInsets& insets);
KSGRect contentStrechForResizeWithCapInsets(const ImagePtr& image, const KSGEdgeInsets& insets);
ImagePtr imageOfScale(const ImagePtr& image, double scale);
// The picture with lines of captions in a band under it; a caption may end
// in an icon, "text[icon]NAME[/icon]", where NAME is a resource name of
// the bundle (letters, digits, "_", "-" and "."; no "/" and no "..").
ImagePtr resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(
    const ImagePtr& image, KSGSize size, const std::vector<std::string>& texts,
    std::optional<Color> textColor, std::optional<Color> bgColor);

// Orientation and rotation.
ImagePtr imageWithNoRotation(const ImagePtr& image);
ImagePtr imageRotatedByRadiansKeepSize(const ImagePtr& image, double radians, bool keepSize);
ImagePtr imageRotatedByRadians(const ImagePtr& image, double radians);
ImagePtr imageRotatedByDegrees(const ImagePtr& image, double degrees);

// Colour.
// imageBlendWithColorBlendModeAlpha: foundation/image/KSImageProcess.h.
ImagePtr imageBlendWithColorBlendMode(const ImagePtr& image, std::optional<Color> color,
                                      platform::BlendMode mode);
ImagePtr imageBlendWithColor(const ImagePtr& image, std::optional<Color> color);
ImagePtr imageBlendWithColorAlpha(const ImagePtr& image, std::optional<Color> color, float alpha);
ImagePtr imageWithColorInverted(const ImagePtr& image);
bool hasAlphaChannel(const ImagePtr& image);
bool isOpaque(const ImagePtr& image);

// Cropping.
ImagePtr subImageInRectWithScaleOrientation(const ImagePtr& image, const KSGRect& rect,
                                            double scale, int64_t orientation);
ImagePtr subImageInRect(const ImagePtr& image, const KSGRect& rect);

// Drawing into the current context (nothing without one).
void drawInRectWithBGColor(const ImagePtr& image, const KSGRect& rect, std::optional<Color> color);
void drawInRectWithScaleModeCornerRadiusBorderWidthBorderColorShadowOffsetShadowBlur(
    const ImagePtr& image, const KSGRect& rect, int64_t mode, double cornerRadius,
    double borderWidth, std::optional<Color> borderColor, KSGSize shadowOffset, double shadowBlur);
void drawInRectWithCornerRadius(const ImagePtr& image, const KSGRect& rect, double cornerRadius);
void drawInRectWithBorderWidthBorderColor(const ImagePtr& image, const KSGRect& rect,
                                          double borderWidth, std::optional<Color> borderColor);
void drawInRectWithCapInsetsIgnoreCenterPart(const ImagePtr& image, const KSGRect& rect,
                                             const KSGEdgeInsets& insets, bool ignoreCentre);
void drawInRectWithCapInsets(const ImagePtr& image, const KSGRect& rect,
                             const KSGEdgeInsets& insets);
void drawInRectWithDefaultCapInsets(const ImagePtr& image, const KSGRect& rect);
void drawRectInRect(const ImagePtr& image, const KSGRect& source, const KSGRect& destination);

} // namespace KSImageProcess
