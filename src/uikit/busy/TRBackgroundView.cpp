/*
 * Covers its area with a tint or an image and keeps at most one centre view above it, which can be
 * swapped at run time. The image view is added in the constructor, before a centre view can be
 * set, so the centre view lies on top. Subviews do not autoresize; layoutSubviews places them.
 */
#include "uikit/busy/TRBackgroundView.h"

#include <algorithm>

#include "ui/GestureRecognizers.h"

TRBackgroundView::TRBackgroundView(double backgroundAlpha) {
    setBackgroundColor(platform::Color{0, 0, 0, backgroundAlpha});
    setUpCommon();
}

TRBackgroundView::TRBackgroundView(const std::shared_ptr<KSImage>& backgroundImage) {
    if (!backgroundImage) {
        setBackgroundColor(platform::Color{0, 0, 0, 0.7});
    } else {
        setBackgroundColor(platform::Color{0, 0, 0, 0});
        backgroundView_ = std::make_shared<platform::ImageView>(backgroundImage);
        backgroundView_->setContentMode(platform::ViewContentMode::ScaleToFill);
        addSubview(backgroundView_);
    }
    setUpCommon();
}

void TRBackgroundView::setUpCommon() {
    setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                        platform::ViewAutoresizingFlexibleHeight);
    setAutoresizesSubviews(false);
    setUserInteractionEnabled(true);
    addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>(
        [this](platform::GestureRecognizer&) { clickBusyScreen(); }));
}

void TRBackgroundView::clickBusyScreen() {
    // The lock holds the delegate for the length of the call; once it has gone, the tap ends here.
    if (auto d = delegate())
        d->buyScreenDidTapScreen(*this);
}

void TRBackgroundView::setCenterView(const std::shared_ptr<platform::View>& view) {
    if (view == centerView_)
        return;
    if (centerView_)
        centerView_->removeFromSuperview();
    // Null is allowed and leaves the centre empty.
    centerView_ = view;
    if (centerView_)
        addSubview(centerView_);
    setNeedsLayout();
}

void TRBackgroundView::layoutSubviews() {
    const platform::Rect b = bounds();
    if (backgroundView_)
        backgroundView_->setFrame(b);
    if (!centerView_)
        return;
    platform::Size s = centerView_->sizeThatFits(platform::Size{b.width, b.height});
    // A view asking for 400 by 60 in bounds of 320 by 480 is cut to 320 by 60 and placed at 0,210.
    const double w = std::min(s.width, b.width);
    const double h = std::min(s.height, b.height);
    centerView_->setFrame(platform::Rect{(b.width - w) / 2, (b.height - h) / 2, w, h});
}
