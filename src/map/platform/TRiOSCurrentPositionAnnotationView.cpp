/*
 * Shows the user's position as stacked layers: accuracy circle, heading light, wave, main icon and
 * an arrow that doubles as a dot. The annotation holds the facts, and updateMainIconAnimated
 * compares them with the status, mode and colour last shown to change just what differs. Arrow and
 * light point in map directions, so their angles are worked out from the annotation's angle, the
 * view's own rotation and the map's. The map's rotation must therefore be stored before the base
 * class updates the transform.
 */
#include "map/platform/TRiOSCurrentPositionAnnotationView.h"

#include <cmath>

#include "foundation/image/KSImage.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/item/TRBundleImages.h"
#include "ui/UIClock.h"

namespace {

// One wave at a time in the whole process, so two maps never play it at once.
bool positionViewWavePlaying = false;

// Scheduling and cancelling must use the same key, or an old reset would still fire after a new
// update.
constexpr const char* positionViewResetKey = "resetAnnotationStatusAsStop";
// Beginning from the current state lets a new turn take over from a running one without a jump.
constexpr uint64_t positionViewTurnOptions = platform::ViewAnimationOptionAllowUserInteraction |
                                             platform::ViewAnimationOptionBeginFromCurrentState;

// Sized to its image at once, because layoutSubviews sets centres and no sizes.
std::shared_ptr<platform::ImageView> positionViewImage(const char* name) {
    auto view = std::make_shared<platform::ImageView>(TRBundleImageNamed(name));
    view->sizeToFit();
    return view;
}

} // namespace

TRiOSCurrentPositionAnnotationView::TRiOSCurrentPositionAnnotationView(
    std::shared_ptr<TRMapAnnotation> annotation, std::string reuseIdentifier)
    : TRiOSAnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
    circle_ = std::make_shared<TRCircleView>(platform::Point{}, 300);
    circle_->setCircleBorderWidth(1);
    circle_->setMinRadius(15);
    light_ = positionViewImage("marker_user_location_light");
    // The middle of the light's bottom edge is its pivot, so it sits on the position and swings
    // around it.
    light_->setAnchorPoint({0.5, 1.0});
    wave_ = positionViewImage("marker_user_location_wave");
    // Invisible and tiny until playWaveAnimation runs.
    wave_->setAlpha(0);
    wave_->setTransform(platform::affineTransformMakeScale(0.01, 0.01));
    main_ = std::make_shared<platform::ImageView>();
    arrow_ = positionViewImage("marker_user_location_arrow");
    // One image view serves both looks: highlighted shows the dot, not highlighted the arrow.
    arrow_->setHighlightedImage(TRBundleImageNamed("marker_user_location_dot"));
    arrow_->setHighlighted(true);
    // The order of adding is the order of drawing, with the circle at the bottom and the arrow on
    // top.
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             circle_, light_, wave_, main_, arrow_})
        addSubview(view);
    // Read back through the base, since the constructor's own pointer has been moved from.
    if (auto position = positionAnnotation()) {
        light_->setAlpha(position->showHeadingLight() ? 1 : 0);
        circle_->setHidden(position->useSimpleDisplayMode());
    }
    updateMainIconAnimated(false);
}

std::shared_ptr<TRMapCurrentPositionAnnotation>
TRiOSCurrentPositionAnnotationView::positionAnnotation() const {
    return std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(annotation());
}

// The icon passed in is ignored, because the picture comes from the annotation's status and
// colour.
void TRiOSCurrentPositionAnnotationView::setImageWithIcon(const std::shared_ptr<TRImage>& icon) {
    (void)icon;
    updateMainIconAnimated(false);
}

// For the light this places its pivot, not its middle, on the centre.
void TRiOSCurrentPositionAnnotationView::layoutSubviews() {
    platform::Point c{bounds().width / 2, bounds().height / 2};
    circle_->setCenter(c);
    light_->setCenter(c);
    wave_->setCenter(c);
    main_->setCenter(c);
    arrow_->setCenter(c);
}

// Starts by cancelling the pending reset, so each call either sets a new one below or leaves none.
// Without a position annotation nothing else happens.
void TRiOSCurrentPositionAnnotationView::updateMainIconAnimated(bool animated) {
    platform::UIClock::cancelPreviousPerformRequests(this, positionViewResetKey);
    auto position = positionAnnotation();
    if (!position)
        return;
    bool statusChanged = position->status() != currentStatus_;
    if (statusChanged || position->useSimpleDisplayMode() != isSimpleMode_) {
        currentStatus_ = position->status();
        isSimpleMode_ = position->useSimpleDisplayMode();
        currentColorIndex_ = position->colorIndex();
        // A new status may bring an icon of another size, so the bounds follow it and the layers
        // are centred again. A change of mode alone keeps the icon.
        if (statusChanged) {
            main_->setImage(position->iconImageForMap());
            main_->sizeToFit();
            setBounds({0, 0, main_->bounds().width, main_->bounds().height});
            setNeedsLayout();
        }
        switch (currentStatus_) {
        case 1:
            circle_->setHidden(isSimpleMode_);
            arrow_->setHidden(false);
            arrow_->setHighlighted(true);
            // Clears the turn left over from status 2.
            arrow_->setTransform({});
            break;
        case 2:
            circle_->setHidden(isSimpleMode_);
            arrow_->setHidden(false);
            arrow_->setHighlighted(false);
            break;
        case 3:
            circle_->setHidden(true);
            arrow_->setHidden(true);
            break;
        default:
            break;
        }
    }
    // A change of colour on its own swaps the picture and keeps the size.
    if (position->colorIndex() != currentColorIndex_) {
        currentColorIndex_ = position->colorIndex();
        main_->setImage(position->iconImageForMap());
    }
    // Each update in status 2 restarts the 5 seconds, so the arrow falls back to the dot once
    // updates have stopped for that long. The block holds the view weakly, so a waiting reset does
    // not keep it alive.
    if (currentStatus_ == 2) {
        std::weak_ptr<platform::View> weak = sharedView();
        platform::UIClock::performAfterDelay(this, positionViewResetKey, 5, [weak] {
            if (auto self = std::static_pointer_cast<TRiOSCurrentPositionAnnotationView>(weak.lock()))
                self->resetAnnotationStatusAsStop();
        });
        // The arrow is a subview and turns with the view, so the view's rotation is taken off and
        // the map's added: 1.0 - 0.25 + 0.5 gives 1.25.
        double angle = position->movingAngle() - m_transformRotate + m_mapRotate;
        if (animated)
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                0.2, 0, positionViewTurnOptions | platform::ViewAnimationOptionCurveEaseOut,
                [&] { turnArrow(angle); }, nullptr);
        else
            turnArrow(angle);
    }
}

// The annotation is changed first, so that the update sees a new status and shows the dot. Status
// 1 sets no further timer.
void TRiOSCurrentPositionAnnotationView::resetAnnotationStatusAsStop() {
    if (auto position = positionAnnotation())
        position->setStatus(1);
    updateMainIconAnimated(false);
}

void TRiOSCurrentPositionAnnotationView::turnArrow(double angle) {
    arrow_->setTransform(platform::affineTransformMakeRotation(angle));
}

void TRiOSCurrentPositionAnnotationView::turnLight(double angle) {
    light_->setTransform(platform::affineTransformMakeRotation(angle));
}

void TRiOSCurrentPositionAnnotationView::setAccuracyCircleStyle(int32_t style) {
    if (style == 0 || style == circleStyle_)
        return;
    // Styles other than 1 and 2 return before the fill is touched, leaving the circle as it was.
    if (style == 1)
        circle_->setBorderColor(platform::Color{0, 0.5, 1.0, 0.4});
    else if (style == 2)
        circle_->setBorderColor(platform::Color{1.0, 1.0, 1.0, 0.6});
    else
        return;
    circle_->setFillColor(platform::Color{0, 0.5, 1.0, 0.06});
    if (!isSimpleMode_)
        circle_->setNeedsDisplay();
}

// Turns metres into map points at the position's latitude, as the map's projection stretches with
// latitude, and then into the current zoom. With 20 metres, 8 points per metre and a zoom scale of
// 0.25 the radius is 40. An accuracy of 0 or less gives 0. Status 3 is left out because its circle
// is hidden.
void TRiOSCurrentPositionAnnotationView::updateAccuracyCircleForZoomScaleAnimated(double zoomScale,
                                                                                 bool animated) {
    auto position = positionAnnotation();
    if (!position || currentStatus_ == 0 || currentStatus_ == 3)
        return;
    double accuracy = position->horizontalAccuracy();
    double radius = accuracy > 0 ? accuracy *
                                       TRMapPointsPerMeterAtLatitude(
                                           position->recordCoordinate2D().latlng.latitude) *
                                       zoomScale
                                 : 0;
    circle_->setRadiusAnimated(radius, animated && !isSimpleMode_);
}

// The light needs both the annotation's flag and a maximum alpha above 0. Its own alpha is just
// switched between 0 and 1 here.
void TRiOSCurrentPositionAnnotationView::updateHeadingLightAnimated(bool animated) {
    auto position = positionAnnotation();
    if (!position)
        return;
    if (position->showHeadingLight() && position->maxAlpha() > 0) {
        // Fades in only from dark; a light already lit would gain nothing from it.
        if (light_->alpha() == 0 && animated)
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                0.2, 0, platform::ViewAnimationOptionAllowUserInteraction,
                [&] { light_->setAlpha(1); }, nullptr);
        else
            light_->setAlpha(1);
        double angle = position->headingLightAngle() - m_transformRotate + m_mapRotate;
        // The turn is animated even when the caller asked for no animation, which applies to the
        // fading alone.
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            0.2, 0, positionViewTurnOptions, [&] { turnLight(angle); }, nullptr);
    } else if (light_->alpha() > 0) {
        if (animated)
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                0.2, 0, 0, [&] { light_->setAlpha(0); }, nullptr);
        else
            light_->setAlpha(0);
    }
}

// Scales the main icon to 0.6, 1.2, 0.75 and 1, then pulses it towards 0.85 for 0.3 seconds, about
// 0.75 seconds in all. The blocks hold the icon weakly, so the animation does not keep it alive.
void TRiOSCurrentPositionAnnotationView::playInitAnimationWithCompletion(
    std::function<void()> completion) {
    std::weak_ptr<platform::ImageView> weakMain = main_;
    auto scaleTo = [weakMain](double s) {
        if (auto main = weakMain.lock())
            main->setTransform(platform::affineTransformMakeScale(s, s));
    };
    auto finish = [weakMain, completion](bool) {
        if (auto main = weakMain.lock())
            main->setTransform({});
        // Outside the check for the icon, so the caller hears of the end even if the view has gone
        // meanwhile.
        if (completion)
            completion();
    };
    // A repeating animation does not complete by itself, so a timer ends it and calls finish.
    auto repeat = [scaleTo, finish](bool) {
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            0.1, 0, positionViewTurnOptions | platform::ViewAnimationOptionRepeat,
            [scaleTo] { scaleTo(0.85); }, nullptr);
        // Three turns of 0.1 s, then back to full size.
        platform::UIClock::scheduleAfter(0.3, [finish] { finish(true); });
    };
    // Returns a completion block that starts the next scaling, which lets the steps be chained.
    auto step = [scaleTo](double s, std::function<void(bool)> next) {
        return [scaleTo, s, next](bool) {
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                0.1, 0, positionViewTurnOptions, [scaleTo, s] { scaleTo(s); }, next);
        };
    };
    // Built from last to first, as each step takes its successor.
    auto to1 = step(1.0, repeat);
    auto to075 = step(0.75, to1);
    auto to12 = step(1.2, to075);
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.15, 0, positionViewTurnOptions | platform::ViewAnimationOptionCurveEaseOut,
        [scaleTo] { scaleTo(0.6); }, to12);
}

// Does nothing in simple mode or while any view in the process is playing its wave; such a call is
// dropped, not queued.
void TRiOSCurrentPositionAnnotationView::playWaveAnimation() {
    if (isSimpleMode_ || positionViewWavePlaying)
        return;
    positionViewWavePlaying = true;
    auto wave = wave_;
    // Puts the wave back to its visible start at once, so that only the growth and fade are seen.
    platform::View::performWithoutAnimation([&] {
        wave->setAlpha(1);
        wave->setTransform(platform::affineTransformMakeScale(0.01, 0.01));
    });
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        1.0, 0, platform::ViewAnimationOptionAllowUserInteraction,
        [&] {
            wave->setTransform(platform::affineTransformMakeScale(5, 5));
            wave->setAlpha(0);
        },
        [weakWave = std::weak_ptr<platform::ImageView>(wave)](bool) {
            if (auto wave = weakWave.lock())
                wave->setTransform(platform::affineTransformMakeScale(0.01, 0.01));
            // Cleared even when the wave view is gone, otherwise no view could play a wave again.
            positionViewWavePlaying = false;
        });
}

void TRiOSCurrentPositionAnnotationView::updateTransformForMapZoomScaleMapRotateAngle(
    double mapZoomScale, double mapRotate) {
    // Compares with the last stored angle, not the last one passed in, so small turns add up: two
    // steps of 0.006 make 0.012 and the second one is taken.
    if (std::fabs(mapRotate - m_mapRotate) > 0.01) {
        m_mapRotate = mapRotate;
        m_invalidateRotate = true;
    }
    TRiOSAnnotationView::updateTransformForMapZoomScaleMapRotateAngle(mapZoomScale, mapRotate);
}

void TRiOSCurrentPositionAnnotationView::updateTransformForMapRotateAngle(double mapRotate) {
    if (std::fabs(mapRotate - m_mapRotate) > 0.01) {
        m_mapRotate = mapRotate;
        m_invalidateRotate = true;
    }
    // Called after the angle is stored, so that anything the base triggers already sees the new
    // map rotation.
    TRiOSAnnotationView::updateTransformForMapRotateAngle(mapRotate);
}

// Uses the rotation about to apply in place of m_transformRotate, so arrow and light keep their
// direction as the view turns. A dark light and an arrow outside status 2 are skipped, as they get
// their angle when next shown.
void TRiOSCurrentPositionAnnotationView::viewWillChangeRotateFrom(double from, double to) {
    (void)from;
    if (auto position = positionAnnotation()) {
        if (light_->alpha() > 0)
            turnLight(position->headingLightAngle() - to + m_mapRotate);
        if (currentStatus_ == 2)
            turnArrow(position->movingAngle() - to + m_mapRotate);
    }
    m_invalidateRotate = false;
}
