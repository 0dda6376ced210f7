/*
 * Builds stretchable button backgrounds, fits a button's width to its title and runs a stored
 * block on a tap. The background setters all end in the one that takes four insets, which
 * remembers them; adjustFrameToFitTitle later adds the side insets to the title's width, so set
 * the background before fitting.
 */
#include "uikit/controls/KSResizableButton.h"

#include <algorithm>

#include "foundation/text/KSStringLayout.h"
#include "uikit/extension/KSUIButtonExtension.h"

using platform::EdgeInsets;

namespace {

// Large enough in both directions that the title is measured at its natural width.
constexpr double kKSResizableButtonUnlimited = 1e7;

} // namespace

void KSResizableButton::setResizeableBackgroundImageWithCapInsets(
    const std::shared_ptr<KSImage>& image, const EdgeInsets& insets) {
    // Kept even without an image: the current background then stays, but fitting uses the new
    // insets.
    capInsets_ = insets;
    if (!image)
        return;
    setBackgroundImageForState(
        KSUIImageView::resizableImage(
            image, KSImageCapInsets{insets.top, insets.left, insets.bottom, insets.right}),
        platform::ControlStateNormal);
}

void KSResizableButton::setResizeableBackgroundImage(const std::shared_ptr<KSImage>& image) {
    // An image 20 points wide gets 9 on the left and 10 on the right, which leaves one point in
    // the middle to stretch. Without an image the insets are 0.
    double w = image ? image->width() : 0, h = image ? image->height() : 0;
    // Under two points a side the formula's caps would be negative.
    setResizeableBackgroundImageWithCapInsets(
        image, EdgeInsets{std::max(h / 2 - 1, 0.0), std::max(w / 2 - 1, 0.0), std::max(h / 2, 0.0),
                          std::max(w / 2, 0.0)});
}

void KSResizableButton::setResizeableBackgroundImageWithCapInsetTopLeft(
    const std::shared_ptr<KSImage>& image, double top, double left) {
    double w = image ? image->width() : 0, h = image ? image->height() : 0;
    // The far insets are what remains after a one-point middle: width 20 with left 6 gives right
    // 13. The given top and left are used unchanged.
    setResizeableBackgroundImageWithCapInsets(
        image, EdgeInsets{top, left, std::max(h - top - 1, 0.0), std::max(w - left - 1, 0.0)});
}

void KSResizableButton::adjustFrameToFitTitle() {
    std::string title = titleForState(platform::ControlStateNormal).value_or(std::string());
    double titleWidth =
        KSString::sizeWithFontMaxSizeLineBreakMode(
            title, titleLabel()->font(),
            platform::Size{kKSResizableButtonUnlimited, kKSResizableButtonUnlimited},
            platform::LineBreakMode::TruncateTail)
            .width;
    platform::Rect old = frame();
    // A title of 60 with side insets 9 and 10 gives 95. A frame at x 100, 80 wide, then moves to
    // 92.5 to keep its centre, to 85 to keep its right edge, or stays at 100. With both margins
    // flexible the right edge is kept.
    double width = titleWidth + capInsets_.left + capInsets_.right + 16;
    double x = old.x + (old.width - width) / 2;
    if (autoresizingMask() & platform::ViewAutoresizingFlexibleLeftMargin)
        x = old.x + old.width - width;
    else if (autoresizingMask() & platform::ViewAutoresizingFlexibleRightMargin)
        x = old.x;
    setFrame(platform::Rect{x, old.y, width, old.height});
}

TRBasicButton::~TRBasicButton() {
    didClickBlock_ = nullptr;
}

void TRBasicButton::didClick() {
    if (didClickBlock_) {
        // A block that replaces itself must not be destroyed while it runs.
        auto block = didClickBlock_;
        block();
    }
}

void TRBasicButton::didMoveToSuperview() {
    Button::didMoveToSuperview();
    // Leaving a view also lands here, with no superview, and registers nothing.
    if (!superview())
        return;
    // Removing the action first keeps a button that moves from view to view from running its block
    // twice for one tap.
    removeTargetActionForControlEvents(this, platform::ControlEventTouchUpInside);
    addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { didClick(); },
        platform::ControlEventTouchUpInside);
}
