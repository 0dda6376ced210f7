/*
 * Fills its area with a black tint or a stretched image, takes the taps that land there and passes
 * them to a weakly held delegate. Both constructors set the background first and then run the
 * shared setup, so the spinner is added after the image view and lies above it. Subviews do not
 * autoresize; layoutSubviews gives them their places.
 */
#include "uikit/busy/KSBusyScreenView.h"

#include "foundation/runtime/KSDevice.h"
#include "ui/GestureRecognizers.h"

std::shared_ptr<platform::ActivityIndicatorView> KSMakeBusyScreenSpinner() {
    std::shared_ptr<platform::ActivityIndicatorView> spinner;
    if (KSDevice::currentDevice1stVersion() >= 13) {
        spinner = std::make_shared<platform::ActivityIndicatorView>(
            platform::ActivityIndicatorViewStyle::Large);
        // The white-large style is white by itself; the large one is not, so its colour is set
        // here.
        spinner->setColor(platform::Color{1, 1, 1, 1});
    } else {
        spinner = std::make_shared<platform::ActivityIndicatorView>(
            platform::ActivityIndicatorViewStyle::WhiteLarge);
    }
    spinner->setHidesWhenStopped(true);
    return spinner;
}

KSBusyScreenView::KSBusyScreenView(double backgroundAlpha, bool enableIndicator) {
    setBackgroundColor(platform::Color{0, 0, 0, backgroundAlpha});
    setUpCommon(enableIndicator);
}

KSBusyScreenView::KSBusyScreenView(const std::shared_ptr<KSImage>& backgroundImage,
                                   bool enableIndicator) {
    if (!backgroundImage) {
        setBackgroundColor(platform::Color{0, 0, 0, 0.7});
    } else {
        setBackgroundColor(platform::Color{0, 0, 0, 0});
        backgroundView_ = std::make_shared<platform::ImageView>(backgroundImage);
        backgroundView_->setContentMode(platform::ViewContentMode::ScaleToFill);
        addSubview(backgroundView_);
    }
    setUpCommon(enableIndicator);
}

KSBusyScreenView::~KSBusyScreenView() {
    // indicator() shares the spinner, so another holder could keep it spinning after this view is
    // gone.
    if (indicator_)
        indicator_->stopAnimating();
}

void KSBusyScreenView::setUpCommon(bool enableIndicator) {
    setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                        platform::ViewAutoresizingFlexibleHeight);
    setAutoresizesSubviews(false);
    setUserInteractionEnabled(true);
    addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>(
        [this](platform::GestureRecognizer&) { clickBusyScreen(); }));
    if (enableIndicator) {
        indicator_ = KSMakeBusyScreenSpinner();
        addSubview(indicator_);
        indicator_->startAnimating();
        // The spinner has no proper position until layoutSubviews centres it.
        setNeedsLayout();
    }
}

void KSBusyScreenView::clickBusyScreen() {
    if (auto d = delegate())
        d->buyScreenDidTapScreen(*this);
}

void KSBusyScreenView::layoutSubviews() {
    const platform::Rect b = bounds();
    if (backgroundView_)
        backgroundView_->setFrame(b);
    // Only the centre is set, so the spinner keeps its size: bounds of 320 by 480 at 0,0 put it at
    // 160,240.
    if (indicator_)
        indicator_->setCenter(platform::Point{b.x + b.width / 2, b.y + b.height / 2});
}
