/*
 * Sets up the map component when it is constructed and keeps its logo and attribution readable
 * inside the container. commonInit runs once from the constructor and picks both views out of the
 * subviews; the other methods work on what it found. Component layouts and transform changes both
 * end in layoutLogo, which acts only with a container set and an extension width above 0. The two
 * geometry questions read the live camera and projection and store nothing.
 */
#include "map/platform/TRiOSMapView.h"

#include <cmath>

#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "ui/GestureRecognizers.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

TRiOSMapView::TRiOSMapView(const platform::Rect& frame) : platform::MapView(frame) {
    commonInit();
}

TRiOSMapView::~TRiOSMapView() {
    // Views outliving the map must not call back into a manager that may be
    // gone.
    for (const auto& view : workingAnnotationViews())
        if (auto own = std::dynamic_pointer_cast<TRiOSAnnotationView>(view))
            own->setDelegate(nullptr);
}

void TRiOSMapView::commonInit() {
    workingAnnotationViews().reserve(64);
    setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                        platform::ViewAutoresizingFlexibleHeight);
    // A component whose compass cannot be switched off would need 40 points
    // past the right edge to hide it; ours shows no compass or scale of its
    // own.
    layoutExtendRightWidthForCompass_ = 0;
    // The manager's recognisers rule taps and long presses; the component
    // has no rotation or zoom gestures of its own, its pitch switch stays on.
    setPitchEnabled(true);
    // Only direct subviews present now are searched; one added later keeps its recognisers and is
    // not taken as logo or label. If several image views exist, the last one becomes the logo.
    for (const auto& view : subviews()) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto tap = std::dynamic_pointer_cast<platform::TapGestureRecognizer>(recognizer);
            // Only the one-finger single tap is switched off among taps; double taps and
            // two-finger taps stay enabled.
            if ((tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1) ||
                std::dynamic_pointer_cast<platform::LongPressGestureRecognizer>(recognizer))
                recognizer->setEnabled(false);
        }
        if (auto image = std::dynamic_pointer_cast<platform::ImageView>(view))
            logoView_ = image;
        else if (std::dynamic_pointer_cast<platform::Label>(view))
            copyrightLabel_ = view;
    }
}

void TRiOSMapView::hideSystemCopyrightAndLogo(bool hide) {
    if (logoView_)
        logoView_->setHidden(hide);
    if (copyrightLabel_)
        copyrightLabel_->setHidden(hide);
}

bool TRiOSMapView::existPitchInGeometry() const {
    return std::fabs(camera().pitch) >= 1;
}

// Projects two points of the centre's latitude, one visible span to each side, and compares their
// heights. A visible width of a quarter of the world gives 90 degrees, so the points lie at centre
// minus 90 and plus 90. The difference of 2 points left free absorbs rounding.
bool TRiOSMapView::existRotationInGeometry() const {
    const TRLocationCoordinate centre = centerCoordinate();
    const double longitudeSpan = visibleMapRect().size.width / TRMapWorldLength * 360.0;
    if (!std::isfinite(longitudeSpan) || !(longitudeSpan > 0))
        return false;
    const platform::Point west = convertCoordinateToPointToView(
        TRLocationCoordinateMake(centre.latitude, centre.longitude - longitudeSpan), this);
    const platform::Point east = convertCoordinateToPointToView(
        TRLocationCoordinateMake(centre.latitude, centre.longitude + longitudeSpan), this);
    return std::fabs(west.y - east.y) > 2;
}

void TRiOSMapView::layoutLogo() {
    if (!(layoutExtendRightWidthForCompass_ > 0) || !containerView_)
        return;
    const platform::EdgeInsets insets = containerView_->safeAreaInsets();
    const platform::Rect container = containerView_->bounds();
    // The inverse cancels the map's transform, which the two views inherit as its subviews.
    const platform::AffineTransform upright = platform::affineTransformInvert(transform());
    if (logoView_ && logoView_->superview()) {
        const platform::Rect b = logoView_->bounds();
        // In a 390 by 800 container with a bottom inset of 34 and no right inset, a 60 by 20 logo
        // gets its centre at x 390 - 4 - 30 = 356 and y 800 - 2 - 10 - 34 = 754.
        const platform::Point at{container.width - 4 - b.width / 2 - insets.right,
                                 container.height - 2 - b.height / 2 - insets.bottom};
        logoView_->setCenter(containerView_->convertPointToView(at, logoView_->superview()));
        logoView_->setTransform(upright);
    }
    if (copyrightLabel_ && copyrightLabel_->superview()) {
        const platform::Rect b = copyrightLabel_->bounds();
        const platform::Point at{insets.left + b.width / 2 + 4,
                                 container.height - 4 - b.height / 2 - insets.bottom};
        copyrightLabel_->setCenter(
            containerView_->convertPointToView(at, copyrightLabel_->superview()));
        copyrightLabel_->setTransform(upright);
    }
}

void TRiOSMapView::layoutSubviews() {
    // The component's own layout must meet both views without the inverse transform of an earlier
    // pass; layoutLogo puts it back afterwards.
    if (!platform::affineTransformIsIdentity(transform())) {
        const platform::AffineTransform identity = platform::affineTransformMakeScale(1, 1);
        if (logoView_)
            logoView_->setTransform(identity);
        if (copyrightLabel_)
            copyrightLabel_->setTransform(identity);
    }
    platform::MapView::layoutSubviews();
    layoutLogo();
}

void TRiOSMapView::transformDidChange() {
    if (layoutExtendRightWidthForCompass_ > 0)
        layoutLogo();
}
