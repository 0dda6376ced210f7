/*
 * Holds the look of a rounded image and hands it in one call to KSImageProcess during the draw
 * pass. Setters store their value and mostly skip the redraw when it is unchanged. The tappable
 * subclass adds a delegate call to the base touch handling.
 */
#include "uikit/views/KSRoundRectImageView.h"

#include "uikit/image/KSImageProcessExtension.h"

KSRoundRectImageView::KSRoundRectImageView(const platform::Rect& frame) : View(frame) {}

// There is no equality check, so setting the same image object again still requests a redraw.
void KSRoundRectImageView::setImage(std::shared_ptr<KSImage> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void KSRoundRectImageView::setBorderWidth(double width) {
    if (width == borderWidth_)
        return;
    borderWidth_ = width;
    setNeedsDisplay();
}

void KSRoundRectImageView::setBorderColor(std::optional<platform::Color> color) {
    borderColor_ = color;
    setNeedsDisplay();
}

void KSRoundRectImageView::setHasBorderShadow(bool v) {
    if (v == hasBorderShadow_)
        return;
    hasBorderShadow_ = v;
    setNeedsDisplay();
}

void KSRoundRectImageView::setBorderShadowOffset(platform::Size offset) {
    if (offset == borderShadowOffset_)
        return;
    borderShadowOffset_ = offset;
    setNeedsDisplay();
}

void KSRoundRectImageView::setBorderShadowBlur(double blur) {
    if (blur == borderShadowBlur_)
        return;
    borderShadowBlur_ = blur;
    setNeedsDisplay();
}

void KSRoundRectImageView::setEnableLightEffect(bool v) {
    if (v == enableLightEffect_)
        return;
    enableLightEffect_ = v;
    setNeedsDisplay();
}

void KSRoundRectImageView::setBackgroundColor(std::optional<platform::Color> color) {
    View::setBackgroundColor(color);
    setNeedsDisplay();
}

void KSRoundRectImageView::drawRect(const platform::Rect& rect) {
    // Without an image neither the border nor the shadow is drawn.
    if (!image_)
        return;
    // With the shadow off, zero offset and blur are passed, while the stored values stay ready for
    // when it is turned on again.
    KSGSize offset{0, 0};
    double blur = 0;
    if (hasBorderShadow_) {
        offset = KSGSize{borderShadowOffset_.width, borderShadowOffset_.height};
        blur = borderShadowBlur_;
    }
    KSImageProcess::drawInRectWithScaleModeCornerRadiusBorderWidthBorderColorShadowOffsetShadowBlur(
        image_, KSGRectFromPlatform(rect), 2, roundRectRadius_, borderWidth_, borderColor_, offset,
        blur);
}

void KSExtRroundRectImageView::touchesEnded(const platform::TouchList& touches,
                                            const platform::Event& event) {
    // The base handling runs before the delegate hears of the tap, and the locked pointer keeps
    // the delegate alive during the call.
    KSRoundRectImageView::touchesEnded(touches, event);
    if (auto delegate = delegate_.lock())
        delegate->imageViewDidClicked(*this);
}
