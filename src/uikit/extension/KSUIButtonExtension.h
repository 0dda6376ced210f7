#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/Color.h"
#include "platform/graphics/Text.h"
#include "ui/Button.h"
#include "ui/ImageView.h"

// Stock button layouts. Each sets the normal-state image and title, the
// title label's tail truncation, and ends with bounds (0, 0, width, height).
namespace KSUIButton {

using ImagePtr = std::shared_ptr<KSImage>;
using ButtonPtr = std::shared_ptr<platform::Button>;

// Image above the title, both centred; the title shrinks to fit.
void setTopButtonWithImageTitleFontWidthHeightGapY(platform::Button& button, const ImagePtr& image,
                                                   const std::optional<std::string>& title,
                                                   const platform::Font& font, double width,
                                                   double height, double gapY);
ButtonPtr topbuttonWithImageTitleFontWidthHeightGapY(const ImagePtr& image,
                                                     const std::optional<std::string>& title,
                                                     const platform::Font& font, double width,
                                                     double height, double gapY);
// Image left of the title; the font is set only when given.
void setLeftButtonWithImageTitleFontMinWidthHeight(platform::Button& button, const ImagePtr& image,
                                                   const std::optional<std::string>& title,
                                                   const std::optional<platform::Font>& font,
                                                   double minWidth, double height);
ButtonPtr leftButtonWithImageTitleFontMinWidthHeight(const ImagePtr& image,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<platform::Font>& font,
                                                     double minWidth, double height);
// Image right of the title.
void setRightButtonWithImageTitleFontMinWidthHeight(platform::Button& button, const ImagePtr& image,
                                                    const std::optional<std::string>& title,
                                                    const platform::Font& font, double minWidth,
                                                    double height);
ButtonPtr rightButtonWithImageTitleFontMinWidthHeight(const ImagePtr& image,
                                                      const std::optional<std::string>& title,
                                                      const platform::Font& font, double minWidth,
                                                      double height);
// The title alone, centred; it shrinks to fit.
void setTextOnlyButtonWithTitleFontMinWidthHeight(platform::Button& button,
                                                  const std::optional<std::string>& title,
                                                  const platform::Font& font, double minWidth,
                                                  double height);
ButtonPtr textOnlyButtonWithTitleFontMinWidthHeight(const std::optional<std::string>& title,
                                                    const platform::Font& font, double minWidth,
                                                    double height);

// Normal-state background of a 1 x 1 image of the colour.
void setBackgroundImageOfColor(platform::Button& button,
                               const std::optional<platform::Color>& color);
// Above 0: clips to the bounds and rounds the corners; else nothing.
void setCornerRadius(platform::Button& button, double radius);
// A custom button of the class with the coloured background and corners.
template <typename T = platform::Button>
std::shared_ptr<T>
buttonWithBackgroundImageOfColorCornerRadius(const std::optional<platform::Color>& color,
                                             double radius) {
    auto button = std::make_shared<T>(platform::ButtonType::Custom);
    setBackgroundImageOfColor(*button, color);
    setCornerRadius(*button, radius);
    return button;
}

} // namespace KSUIButton

// Image views with stretchable images. Default cap insets of an image of
// (w, h): top floor(h / 2), left floor(w / 2), the rest minus one pixel row.
namespace KSUIImageView {

using ImagePtr = std::shared_ptr<KSImage>;
using ImageViewPtr = std::shared_ptr<platform::ImageView>;

KSImageCapInsets defaultCapInsetsOfImage(const KSImage& image);
// The image with the insets (nil stays nil).
ImagePtr resizableImage(const ImagePtr& image, const KSImageCapInsets& insets);

ImageViewPtr initWithResizeableImage(const ImagePtr& image);
ImageViewPtr initWithResizeableImageCapInsets(const ImagePtr& image,
                                              const KSImageCapInsets& insets);
ImageViewPtr initWithResizeableShadowImageShadowPadding(const ImagePtr& image,
                                                        const KSImageCapInsets& shadowPadding);
ImageViewPtr initWithFrameColor(const platform::Rect& frame,
                                const std::optional<platform::Color>& color);

void setImageWithResizeableImage(platform::ImageView& view, const ImagePtr& image);
void setImageWithResizeableImageCapInsets(platform::ImageView& view, const ImagePtr& image,
                                          const KSImageCapInsets& insets);
void setImageWithResizeableShadowImageShadowPadding(platform::ImageView& view,
                                                    const ImagePtr& image,
                                                    const KSImageCapInsets& shadowPadding);
void setHighlightedImageWithResizeableImage(platform::ImageView& view, const ImagePtr& image);
void setHighlightedImageWithResizeableImageCapInsets(platform::ImageView& view,
                                                     const ImagePtr& image,
                                                     const KSImageCapInsets& insets);
void setHighlightedImageWithResizeableShadowImageShadowPadding(
    platform::ImageView& view, const ImagePtr& image, const KSImageCapInsets& shadowPadding);

} // namespace KSUIImageView
