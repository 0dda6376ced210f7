/*
 * Lays out image-and-title buttons by measuring the title and turning the sizes into edge insets
 * and bounds, and gives image views copies of images that stretch around cap insets. Each button
 * layout is a setter for an existing button, with a maker that creates a custom button and hands
 * it to that setter. Within a setter the content and font come before the measuring, and the
 * bounds come last. In the image view half the stretchable images, plain and highlighted, go
 * through resizableImage; the insets come from the image's middle, the caller or a shadow padding.
 */
#include "uikit/extension/KSUIButtonExtension.h"

#include <algorithm>
#include <cmath>

#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/image/KSImageProcessExtension.h"

using platform::Button;
using platform::ButtonType;
using platform::ControlContentHorizontalAlignment;
using platform::ControlContentVerticalAlignment;
using platform::ControlStateNormal;
using platform::EdgeInsets;
using platform::Size;

namespace {

// Serves as a maximum side that does not limit the label. It has to be above 0, because
// sizeThatFitsMaxSize answers a zero size for a maximum of 0 or less.
constexpr double kKSUIButtonUnlimited = 1e7;

// Image, title and tail truncation, the start of every layout.
void ksuibuttonSetContent(Button& button, const KSUIButton::ImagePtr& image,
                          const std::optional<std::string>& title) {
    // A nil image or an empty title is handed on too, so a button that is laid out again does not
    // keep the content of its earlier layout.
    button.setImageForState(image, ControlStateNormal);
    button.setTitleForState(title, ControlStateNormal);
    button.titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateTail);
}

// Measures the label as it stands, so title, line break mode and font must be set before the call.
// Without text the size is zero, and the layouts then reckon with the image alone.
Size ksuibuttonLabelSize(const Button& button, double maxWidth) {
    return KSUILabel::sizeThatFitsMaxSize(*button.titleLabel(),
                                          Size{maxWidth, kKSUIButtonUnlimited});
}

// A missing image counts as 0 x 0, which lets the layouts add and subtract its size without a case
// of their own.
Size ksuibuttonImageSize(const KSUIButton::ImagePtr& image) {
    return image ? Size{image->width(), image->height()} : Size{};
}

// Lets the label reduce its font to no less than half size, for example from 16 to 8 points,
// before tail truncation has to cut the title.
void ksuibuttonShrinkTitle(Button& button) {
    button.titleLabel()->setAdjustsFontSizeToFitWidth(true);
    button.titleLabel()->setMinimumScaleFactor(0.5);
}

void ksuibuttonSetSize(Button& button, double width, double height) {
    button.setBounds(platform::Rect{0, 0, width, height});
}

} // namespace

namespace KSUIButton {

// Works from the left and top alignment set here: both parts start at the top left corner, the
// title right after the image, and the insets carry them to the centre. With another alignment the
// offsets below would be counted from the wrong place.
void setTopButtonWithImageTitleFontWidthHeightGapY(Button& button, const ImagePtr& image,
                                                   const std::optional<std::string>& title,
                                                   const platform::Font& font, double width,
                                                   double height, double gapY) {
    ksuibuttonSetContent(button, image, title);
    button.titleLabel()->setFont(font);
    ksuibuttonShrinkTitle(button);
    button.setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    button.setContentVerticalAlignment(ControlContentVerticalAlignment::Top);
    // The label may be as wide as the whole button, not just the room beside the image, since it
    // ends up on a row of its own.
    Size label = ksuibuttonLabelSize(button, width);
    Size imageSize = ksuibuttonImageSize(image);
    // The height the image takes above the title. Without an image the gap goes as well, so a lone
    // title is centred. For height 80, an image 30 high, gap 5 and a label 20 high, block is 35
    // and top is (80 - 35 - 20) / 2 = 12.5.
    double block = image ? imageSize.height + gapY : 0;
    double top = (height - block - label.height) / 2;
    // The view layer's insets move and resize a part: the far sides take
    // the opposite of the near ones, so each part keeps its own size.
    double imageLeft = (width - imageSize.width) / 2;
    button.setImageEdgeInsets(EdgeInsets{top, imageLeft, -top, -imageLeft});
    // The image's width is taken off because the title starts out to the right of it. For width
    // 100, image 30 and label 40 this is 50 - 20 - 30 = 0: the title already starts at 30 and
    // spans 30 to 70, around the middle.
    double titleLeft = width / 2 - label.width / 2 - imageSize.width;
    // The title starts out after the image, at most as wide as the room
    // the image leaves.
    double placedWidth = std::max(0.0, std::min(label.width, width - imageSize.width));
    // The right inset makes up the difference between the placed and the measured width. With
    // width 100, image 30 and label 90, the title is placed 70 wide, titleLeft is -25 and the
    // right inset is 70 + 25 - 90 = 5, so the title runs from 5 to 95, its full 90.
    button.setTitleEdgeInsets(
        EdgeInsets{block + top, titleLeft, -(block + top), placedWidth - titleLeft - label.width});
    ksuibuttonSetSize(button, width, height);
}

ButtonPtr topbuttonWithImageTitleFontWidthHeightGapY(const ImagePtr& image,
                                                     const std::optional<std::string>& title,
                                                     const platform::Font& font, double width,
                                                     double height, double gapY) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    setTopButtonWithImageTitleFontWidthHeightGapY(*button, image, title, font, width, height, gapY);
    return button;
}

// Image and title keep their natural order, so no insets are needed, and the button grows with its
// title. Without a font the label is measured in the one it already has.
void setLeftButtonWithImageTitleFontMinWidthHeight(Button& button, const ImagePtr& image,
                                                   const std::optional<std::string>& title,
                                                   const std::optional<platform::Font>& font,
                                                   double minWidth, double height) {
    ksuibuttonSetContent(button, image, title);
    if (font)
        button.titleLabel()->setFont(*font);
    button.setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    button.setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
    // Both insets are cleared because the button may carry those of another layout, which would
    // still shift the parts.
    button.setImageEdgeInsets(EdgeInsets{});
    button.setTitleEdgeInsets(EdgeInsets{});
    Size label = ksuibuttonLabelSize(button, kKSUIButtonUnlimited);
    // The minimum width only ever widens the button: a label of 50 and an image of 20 give 70 for
    // a minimum of 60, and 90 for a minimum of 90, with the spare room on the right.
    ksuibuttonSetSize(button, std::max(minWidth, label.width + ksuibuttonImageSize(image).width),
                      height);
}

ButtonPtr leftButtonWithImageTitleFontMinWidthHeight(const ImagePtr& image,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<platform::Font>& font,
                                                     double minWidth, double height) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    setLeftButtonWithImageTitleFontMinWidthHeight(*button, image, title, font, minWidth, height);
    return button;
}

// Swaps the two parts by insets. For a label of 50 and an image of 20, the image moves from 0 to
// 50 and the title from 20 to 0.
void setRightButtonWithImageTitleFontMinWidthHeight(Button& button, const ImagePtr& image,
                                                    const std::optional<std::string>& title,
                                                    const platform::Font& font, double minWidth,
                                                    double height) {
    ksuibuttonSetContent(button, image, title);
    button.titleLabel()->setFont(font);
    button.setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    button.setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
    Size label = ksuibuttonLabelSize(button, kKSUIButtonUnlimited);
    double imageWidth = ksuibuttonImageSize(image).width;
    // Near and far sides are opposite numbers, so the parts move without changing size. The image
    // shifts by the label's width and the title by the image's; both must come from the same
    // measurement as the bounds, or the parts would overlap or drift apart.
    button.setImageEdgeInsets(EdgeInsets{0, label.width, 0, -label.width});
    button.setTitleEdgeInsets(EdgeInsets{0, -imageWidth, 0, imageWidth});
    ksuibuttonSetSize(button, std::max(minWidth, label.width + imageWidth), height);
}

ButtonPtr rightButtonWithImageTitleFontMinWidthHeight(const ImagePtr& image,
                                                      const std::optional<std::string>& title,
                                                      const platform::Font& font, double minWidth,
                                                      double height) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    setRightButtonWithImageTitleFontMinWidthHeight(*button, image, title, font, minWidth, height);
    return button;
}

// The nil image removes one left from an earlier layout, which would otherwise push the title off
// centre. The bounds take the title's full measured width, or minWidth if that is greater.
void setTextOnlyButtonWithTitleFontMinWidthHeight(Button& button,
                                                  const std::optional<std::string>& title,
                                                  const platform::Font& font, double minWidth,
                                                  double height) {
    ksuibuttonSetContent(button, nullptr, title);
    button.titleLabel()->setFont(font);
    ksuibuttonShrinkTitle(button);
    button.setContentHorizontalAlignment(ControlContentHorizontalAlignment::Center);
    button.setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
    button.setTitleEdgeInsets(EdgeInsets{});
    Size label = ksuibuttonLabelSize(button, kKSUIButtonUnlimited);
    ksuibuttonSetSize(button, std::max(minWidth, label.width), height);
}

ButtonPtr textOnlyButtonWithTitleFontMinWidthHeight(const std::optional<std::string>& title,
                                                    const platform::Font& font, double minWidth,
                                                    double height) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    setTextOnlyButtonWithTitleFontMinWidthHeight(*button, title, font, minWidth, height);
    return button;
}

// An empty colour is passed on as it is; what image it yields is up to KSImageProcess.
void setBackgroundImageOfColor(Button& button, const std::optional<platform::Color>& color) {
    button.setBackgroundImageForState(KSImageProcess::imageOfSizeColor(KSGSize{1, 1}, color),
                                      ControlStateNormal);
}

// A radius of 0 or less leaves the button untouched, so it does not undo a radius or clipping set
// earlier.
void setCornerRadius(Button& button, double radius) {
    if (radius <= 0)
        return;
    // Clipping is turned on along with the radius so that content such as the background image is
    // cut to the rounded outline too.
    button.setClipsToBounds(true);
    button.setCornerRadius(radius);
}

} // namespace KSUIButton

namespace KSUIImageView {

// Leaves a middle of one pixel to stretch. A height of 10 gives top 5 and bottom 4, a height of 11
// gives 5 and 5; the width is split the same way.
KSImageCapInsets defaultCapInsetsOfImage(const KSImage& image) {
    double w = image.width(), h = image.height();
    double top = std::floor(float(h / 2)), left = std::floor(float(w / 2));
    // An image under a pixel row a side has no stretchable middle.
    return KSImageCapInsets{top, left, std::max(h - top - 1, 0.0), std::max(w - left - 1, 0.0)};
}

// The insets go onto a copy, so the caller's image, which others may hold through the same shared
// pointer, keeps its own.
ImagePtr resizableImage(const ImagePtr& image, const KSImageCapInsets& insets) {
    if (!image)
        return nullptr;
    auto copy = std::make_shared<KSImage>(*image);
    copy->setCapInsets(insets);
    return copy;
}

namespace {

// Padding goes in and cap insets come out, both in the order top, left, bottom, right; only the
// type changes on the way back.
KSImageCapInsets ksuiimageviewShadowInsets(const ImagePtr& image, const KSImageCapInsets& p) {
    KSGEdgeInsets insets = KSCapInsetsForShadowImage(image.get(), p.top, p.left, p.bottom, p.right);
    return KSImageCapInsets{insets.top, insets.left, insets.bottom, insets.right};
}

} // namespace

// The nil check comes before the image is dereferenced. The zero insets are mere filler, as
// resizableImage returns nil for a nil image and the view starts without one.
ImageViewPtr initWithResizeableImage(const ImagePtr& image) {
    return initWithResizeableImageCapInsets(image, image ? defaultCapInsetsOfImage(*image)
                                                         : KSImageCapInsets{});
}

ImageViewPtr initWithResizeableImageCapInsets(const ImagePtr& image,
                                              const KSImageCapInsets& insets) {
    return std::make_shared<platform::ImageView>(resizableImage(image, insets));
}

ImageViewPtr initWithResizeableShadowImageShadowPadding(const ImagePtr& image,
                                                        const KSImageCapInsets& shadowPadding) {
    return std::make_shared<platform::ImageView>(
        resizableImage(image, ksuiimageviewShadowInsets(image, shadowPadding)));
}

// The image is made at the frame's size, and scaling to fill keeps the colour covering the view if
// its size changes later.
ImageViewPtr initWithFrameColor(const platform::Rect& frame,
                                const std::optional<platform::Color>& color) {
    auto view = std::make_shared<platform::ImageView>(frame);
    view->setImage(KSImageProcess::imageOfSizeColor(KSGSize{frame.width, frame.height}, color));
    view->setContentMode(platform::ViewContentMode::ScaleToFill);
    return view;
}

// Nil clears the view's image here, because the default insets can only be worked out from an
// actual image.
void setImageWithResizeableImage(platform::ImageView& view, const ImagePtr& image) {
    if (!image) {
        view.setImage(nullptr);
        return;
    }
    setImageWithResizeableImageCapInsets(view, image, defaultCapInsetsOfImage(*image));
}

// Needs no nil check of its own: resizableImage hands nil through, which clears the image.
void setImageWithResizeableImageCapInsets(platform::ImageView& view, const ImagePtr& image,
                                          const KSImageCapInsets& insets) {
    view.setImage(resizableImage(image, insets));
}

// Returns early on nil, so the shadow insets are computed only for an actual image.
void setImageWithResizeableShadowImageShadowPadding(platform::ImageView& view,
                                                    const ImagePtr& image,
                                                    const KSImageCapInsets& shadowPadding) {
    if (!image) {
        view.setImage(nullptr);
        return;
    }
    view.setImage(resizableImage(image, ksuiimageviewShadowInsets(image, shadowPadding)));
}

// Follows setImageWithResizeableImage but touches only the highlighted image; the normal one has
// to be set separately.
void setHighlightedImageWithResizeableImage(platform::ImageView& view, const ImagePtr& image) {
    if (!image) {
        view.setHighlightedImage(nullptr);
        return;
    }
    setHighlightedImageWithResizeableImageCapInsets(view, image, defaultCapInsetsOfImage(*image));
}

void setHighlightedImageWithResizeableImageCapInsets(platform::ImageView& view,
                                                     const ImagePtr& image,
                                                     const KSImageCapInsets& insets) {
    view.setHighlightedImage(resizableImage(image, insets));
}

// The padding describes the shadow, not the caps: it is converted for this very image, so it
// cannot be swapped for ready cap insets.
void setHighlightedImageWithResizeableShadowImageShadowPadding(
    platform::ImageView& view, const ImagePtr& image, const KSImageCapInsets& shadowPadding) {
    if (!image) {
        view.setHighlightedImage(nullptr);
        return;
    }
    view.setHighlightedImage(
        resizableImage(image, ksuiimageviewShadowInsets(image, shadowPadding)));
}

} // namespace KSUIImageView
