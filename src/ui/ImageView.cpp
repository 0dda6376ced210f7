/*
 * Draws an image, a highlighted image or a timed sequence of frames inside a view. Setters and the
 * animation timer only change state and ask for a redraw; drawRect then gets the current picture
 * from displayedImage, which the size methods use as well. For the filling content modes, the
 * picture goes through a nine-part stretch that keeps its cap insets from being distorted.
 */
#include "ui/ImageView.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageProcess.h"

namespace platform {

namespace {

bool imageViewHasCaps(const KSImage& image) {
    const auto& c = image.capInsets();
    return c.top > 0 || c.left > 0 || c.bottom > 0 || c.right > 0;
}

} // namespace

void drawImageStretchedInRect(GraphicsContext& context, const KSImage& image, const Rect& rect) {
    // Without caps there is nothing to protect, so the image is drawn whole. So is one with
    // another orientation, since the insets are applied below directly to the stored bitmap's rows
    // and columns.
    if (!imageViewHasCaps(image) || image.orientation() != KSImageOrientationUp) {
        KSImageProcess::drawImageInRect(context, image, rect);
        return;
    }
    auto bitmap = image.bitmap();
    if (!bitmap)
        return;
    const auto& c = image.capInsets();
    // Insets and image size are multiplied by this scale to reach bitmap pixels; a scale of zero
    // or less counts as 1.
    double s = image.scale() > 0 ? image.scale() : 1;
    double w = image.width(), h = image.height();
    // Caps wider than the rect shrink in proportion.
    double fx = std::min(1.0, c.left + c.right > 0 ? rect.width / (c.left + c.right) : 1);
    // The factor never exceeds 1, so caps shrink but do not grow. Caps of 20 and 20 in a rect 30
    // wide give 0.75: each is drawn 15 wide and the middle column has no width left. Without caps
    // on an axis the factor is 1, which avoids a division by zero.
    double fy = std::min(1.0, c.top + c.bottom > 0 ? rect.height / (c.top + c.bottom) : 1);
    // Four edges on each axis bound three columns and three rows. Corners keep their size unless
    // the caps shrink, edge pieces stretch along one axis and the centre along both.
    double srcX[4] = {0, c.left, w - c.right, w};
    double srcY[4] = {0, c.top, h - c.bottom, h};
    double dstX[4] = {rect.x, rect.x + c.left * fx, rect.maxX() - c.right * fx, rect.maxX()};
    double dstY[4] = {rect.y, rect.y + c.top * fy, rect.maxY() - c.bottom * fy, rect.maxY()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double sw = srcX[col + 1] - srcX[col], sh = srcY[row + 1] - srcY[row];
            double dw = dstX[col + 1] - dstX[col], dh = dstY[row + 1] - dstY[row];
            // Pieces with no area are skipped, such as the column of a missing cap or a middle
            // squeezed out by the caps.
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
                continue;
            auto part = bitmap->croppedTo(
                int64_t(std::lround(srcX[col] * s)), int64_t(std::lround(srcY[row] * s)),
                int64_t(std::lround(sw * s)), int64_t(std::lround(sh * s)));
            if (!part)
                continue;
            // The piece carries the same scale as the whole image, so its size in points still
            // matches the part it was cut from.
            KSImage piece(part, s);
            KSImageProcess::drawImageInRect(context, piece, Rect{dstX[col], dstY[row], dw, dh});
        }
    }
}

// Image views start out ignoring touches, and not opaque since the picture may be transparent or
// leave part of the bounds uncovered.
ImageView::ImageView() {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(std::shared_ptr<KSImage> image, std::shared_ptr<KSImage> highlightedImage)
    : image_(std::move(image)), highlightedImage_(std::move(highlightedImage)) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    // The frame takes the size of the normal image only; a highlighted image given alone leaves it
    // unset.
    if (image_)
        setFrame(Rect{0, 0, image_->width(), image_->height()});
}

ImageView::~ImageView() {
    if (animationTimer_)
        animationTimer_->invalidate();
}

void ImageView::setImage(std::shared_ptr<KSImage> image) {
    // Compares pointers, not pixels: setting the same object again causes neither a layout nor a
    // redraw.
    if (image == image_)
        return;
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<KSImage> image) {
    highlightedImage_ = std::move(image);
    if (highlighted_)
        setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void ImageView::setAnimationImages(std::vector<std::shared_ptr<KSImage>> images) {
    animationImages_ = std::move(images);
    // An empty list has no frame to show, and animationTick takes a remainder by its size, so the
    // animation must stop here.
    if (animationImages_.empty())
        stopAnimating();
}

void ImageView::startAnimating() {
    if (animating_ || animationImages_.empty())
        return;
    animating_ = true;
    frameIndex_ = 0;
    // The first frame shows at once, before any tick, so it is already counted.
    framesShown_ = 1;
    // The duration covers one pass through all frames: 1.5 seconds for 3 images gives 0.5 each.
    // Without a positive duration, each frame lasts a thirtieth of a second.
    double perFrame =
        animationDuration_ > 0 ? animationDuration_ / double(animationImages_.size()) : 1.0 / 30;
    // The repeating timer holds the view weakly, so animating does not keep it alive.
    std::weak_ptr<View> weak = sharedView();
    animationTimer_ =
        Timer::scheduledTimerWithTimeIntervalRepeatsBlock(perFrame, true, [weak](Timer& timer) {
            auto self = std::static_pointer_cast<ImageView>(weak.lock());
            if (!self) {
                // The view is gone, so the timer ends itself instead of repeating for nothing.
                timer.invalidate();
                return;
            }
            self->animationTick();
        });
    setNeedsDisplay();
}

void ImageView::animationTick() {
    if (!animating_)
        return;
    int64_t total =
        animationRepeatCount_ > 0 ? animationRepeatCount_ * int64_t(animationImages_.size()) : -1;
    // With 3 images and 2 repeats the total is 6. Five ticks bring framesShown_ to 6 and the sixth
    // stops, so the last frame gets its full time. A repeat count of zero or less gives -1, which
    // runs until stopped.
    if (total >= 0 && framesShown_ >= total) {
        stopAnimating();
        return;
    }
    frameIndex_ = (frameIndex_ + 1) % animationImages_.size();
    ++framesShown_;
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    if (!animating_)
        return;
    // Cleared before the redraw request, so displayedImage falls back to the still image.
    animating_ = false;
    if (animationTimer_)
        animationTimer_->invalidate();
    animationTimer_.reset();
    setNeedsDisplay();
}

std::shared_ptr<KSImage> ImageView::displayedImage() const {
    // Running frames win over the highlighted image, which wins over the normal one. The remainder
    // keeps the index in range if a shorter list was set during the animation.
    if (animating_ && !animationImages_.empty())
        return animationImages_[frameIndex_ % animationImages_.size()];
    if (highlighted_ && highlightedImage_)
        return highlightedImage_;
    return image_;
}

void ImageView::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    auto image = displayedImage();
    if (!context || !image || image->width() <= 0 || image->height() <= 0)
        return;
    // The layout uses the whole bounds, not the passed rect, so a partial redraw puts the picture
    // in the same place.
    Rect b = bounds();
    if (contentMode() == ViewContentMode::ScaleToFill || contentMode() == ViewContentMode::Redraw) {
        drawImageStretchedInRect(*context, *image, b);
        return;
    }
    // The remaining modes position the image by its own size and draw it in one piece, without
    // regard to caps.
    Rect r = contentRectForMode(contentMode(), Size{image->width(), image->height()}, b);
    KSImageProcess::drawImageInRect(*context, *image, r);
}

Size ImageView::sizeThatFits(Size size) const {
    (void)size;
    auto image = displayedImage();
    if (!image)
        return {};
    return Size{image->width(), image->height()};
}

Size ImageView::intrinsicContentSize() const {
    auto image = displayedImage();
    // No image means no preferred size, which differs from the empty size that sizeThatFits
    // returns.
    if (!image)
        return Size{ViewNoIntrinsicMetric, ViewNoIntrinsicMetric};
    return Size{image->width(), image->height()};
}

} // namespace platform
