/*
 * Shows how far away a place is and in which direction, as a rotated arrow with a short distance
 * text below it. Each call of updateFromCurrentLocation brings both ends to one coordinate type,
 * measures between them, and either hides the view through setValid or fills the label and turns
 * the arrow through setAngle. A place given through setCoordiante therefore shows only after the
 * next update. The valid flag, the hidden state, the text and the stored angle change together, so
 * hiding also resets what the next showing starts from.
 */
#include "browser/search/TRPlaceDistanceView.h"

#include <algorithm>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageNamed.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kDistanceArrowHeight = 15;
constexpr double kDistanceLabelHeight = 12;
constexpr double kDistanceLabelInset = 3;
constexpr double kDistanceLabelFontSize = 10;
constexpr double kDistanceLabelMinScale = 0.7;
// Metres, from 1000 m kilometres, whatever the user's distance setting.
constexpr int8_t kDistanceMetricFormat = 1;
constexpr int8_t kDistanceNumberAndUnit = 0;

} // namespace

TRPlaceDistanceView::TRPlaceDistanceView(const platform::Rect& frame) : platform::View(frame) {
    // Matches the initial valid_ of false: setValid returns early on an unchanged flag, so it
    // would not hide a fresh view itself.
    setHidden(true);
    setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                        platform::ViewAutoresizingFlexibleHeight);
    const platform::Rect b = bounds();
    imageView_ =
        std::make_shared<platform::ImageView>(platform::Rect{0, 0, b.width, kDistanceArrowHeight});
    imageView_->setImage(KSImageNamed("icon_place_direction"));
    imageView_->setContentMode(platform::ViewContentMode::Center);
    imageView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                    platform::ViewAutoresizingFlexibleBottomMargin);
    addSubview(imageView_);

    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // The width is held at zero or more: a view 50 wide gives a label of 44, while one 4 wide
    // would otherwise give -2.
    textLabel_ = std::make_shared<platform::Label>(
        platform::Rect{kDistanceLabelInset, b.height - kDistanceLabelHeight,
                       std::max(b.width - 2 * kDistanceLabelInset, 0.0), kDistanceLabelHeight});
    textLabel_->setFont(platform::Font::systemFont(kDistanceLabelFontSize));
    textLabel_->setAdjustsFontSizeToFitWidth(true);
    textLabel_->setMinimumScaleFactor(kDistanceLabelMinScale);
    textLabel_->setTextAlignment(platform::TextAlignment::Center);
    textLabel_->setTextColor(scheme.cellSubtitleColor());
    textLabel_->setBackgroundColor(scheme.cellBackgroundColor());
    textLabel_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                    platform::ViewAutoresizingFlexibleTopMargin);
    addSubview(textLabel_);
}

void TRPlaceDistanceView::updateFromCurrentLocation(TRCoordinate3D* location) {
    if (!location || location->type == TRCoordinateTypeInvalid ||
        coordiante_.type == TRCoordinateTypeInvalid) {
        setValid(false);
        return;
    }
    // Value and type have to change together, or the next call would convert the same point twice.
    // As the caller's object is changed, passing it on to further rows skips this step.
    if (location->type != TRCoordinateTypeReal) {
        location->latlng =
            TRCoordinateConvertType(location->type, TRCoordinateTypeReal, location->latlng);
        location->type = TRCoordinateTypeReal;
    }
    if (coordiante_.type != TRCoordinateTypeReal) {
        coordiante_.latlng =
            TRCoordinateConvertType(coordiante_.type, TRCoordinateTypeReal, coordiante_.latlng);
        coordiante_.type = TRCoordinateTypeReal;
    }
    const double meters = TRMetersBetweenCoordinatesWithAltitudes(
        location->latlng, coordiante_.latlng, location->altitude, coordiante_.altitude);
    // Written as a negation so that NaN is refused along with zero; two equal points have no
    // direction to show either.
    if (!(meters > 0)) {
        setValid(false);
        return;
    }
    setValid(true);
    textLabel_->setText(
        KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
            float(meters), kDistanceMetricFormat, true, kDistanceNumberAndUnit)
            .value_or(""));
    setAngle(TRAzimuthBetweenCoordinates(location->latlng, coordiante_.latlng));
}

void TRPlaceDistanceView::setValid(bool valid) {
    if (valid == valid_)
        return;
    valid_ = valid;
    setHidden(!valid);
    if (!valid) {
        textLabel_->setText("");
        imageView_->setTransform(platform::AffineTransform{});
        // The next angle is taken whatever it is, as the arrow points nowhere now.
        angle_ = 0;
    }
}

void TRPlaceDistanceView::setAngle(double angle) {
    // The comparison is with the last angle applied, not the last one offered, so slow turns add
    // up. From 1.0, an offer of 1.1 is ignored, and a following 1.2 differs by 0.2 and is taken. A
    // stored 0 means no direction yet and lets any angle through.
    if (!(std::fabs(angle - angle_) > kMinimumTurn || angle_ == 0))
        return;
    angle_ = angle;
    imageView_->setTransform(platform::affineTransformMakeRotation(angle));
}
