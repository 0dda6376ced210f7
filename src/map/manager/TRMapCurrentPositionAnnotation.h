#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/item/TRMapAnnotation.h"

inline constexpr TRAnnotationType TRAnnotationTypeCurrentPosition = 1;

// The marker of the device's own position on the main map: a point item
// holding the values of the last location fix (accuracies, speed, floor,
// direction of motion, compass heading) and the marker's look. Status: 0
// none, 1 located, 2 moving (a direction of motion is known), 3 off (the
// last known position while locating is stopped).
class TRMapCurrentPositionAnnotation : public TRMapAnnotation, public TRIndicatorSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Annotation type 1, display mode 5 (icon, scaled with the map), maximum
    // alpha 1, no address query yet; every other value 0 or off.
    explicit TRMapCurrentPositionAnnotation(int32_t status = 0);

    // The list icon of a marker colour: "icon_user_location_%d" for 1..6,
    // else (or when that image is missing) "icon_user_location".
    static std::shared_ptr<KSImage> iconImageOfColorIndex(int32_t index);
    // The localised title of a marker size 0..2; nil for any other.
    static std::optional<std::string> titleOfIconSize(int64_t size);

    // A new marker with the status, title, subtitle, recorded coordinate,
    // region, moving angle, accuracies, speed, heading-light angle and
    // floor of this one; the look and the address query start afresh.
    std::shared_ptr<TRMapCurrentPositionAnnotation> clone() const;

    bool isOn() const { return status_ != 0 && status_ != 3; }
    int32_t status() const { return status_; }
    void setStatus(int32_t status) { status_ = status; }
    double movingAngle() const { return movingAngle_; }
    // Stores the angle; the marker is moving (2) unless it is off (3).
    void setMovingAngle(double radians);
    // From an azimuth (radians clockwise from north) to the map angle
    // clockwise from east, in [0, 2 pi).
    void setMovingAngleWithAzimuth(double azimuth);

    double horizontalAccuracy() const { return horizontalAccuracy_; }
    void setHorizontalAccuracy(double metres) { horizontalAccuracy_ = metres; }
    double verticalAccuracy() const { return verticalAccuracy_; }
    void setVerticalAccuracy(double metres) { verticalAccuracy_ = metres; }
    float speedInMPS() const { return speedInMPS_; }
    void setSpeedInMPS(float speed) { speedInMPS_ = speed; }
    double headingLightAngle() const { return headingLightAngle_; }
    void setHeadingLightAngle(double radians) { headingLightAngle_ = radians; }
    bool showHeadingLight() const { return showHeadingLight_; }
    void setShowHeadingLight(bool show) { showHeadingLight_ = show; }
    bool hasBeenFocused() const { return hasBeenFocused_; }
    void setHasBeenFocused(bool focused) { hasBeenFocused_ = focused; }
    bool isLightOn() const { return isLightOn_; }
    void setIsLightOn(bool on) { isLightOn_ = on; }
    bool useSimpleDisplayMode() const { return useSimpleDisplayMode_; }
    void setUseSimpleDisplayMode(bool simple) { useSimpleDisplayMode_ = simple; }
    float maxAlpha() const { return maxAlpha_; }
    void setMaxAlpha(float alpha) { maxAlpha_ = alpha; }
    int32_t colorIndex() const { return colorIndex_; }
    void setColorIndex(int32_t index) { colorIndex_ = index; }
    double lightRotateAngle() const { return lightRotateAngle_; }
    void setLightRotateAngle(double angle) { lightRotateAngle_ = angle; }
    // The largest signed 64-bit value when the fix named no floor.
    int64_t floorLevel() const { return floorLevel_; }
    void setFloorLevel(int64_t level) { floorLevel_ = level; }
    // 0 default, 1 big, 2 small.
    int64_t iconSize() const { return iconSize_; }
    void setIconSize(int64_t size) { iconSize_ = size; }
    double lastQueryAddressTime() const { return lastQueryAddressTime_; }
    void setLastQueryAddressTime(double time) { lastQueryAddressTime_ = time; }
    TRCoordinate2D lastQueryAddressCoordinate() const { return lastQueryAddressCoordinate_; }
    void setLastQueryAddressCoordinate(TRCoordinate2D coordinate) {
        lastQueryAddressCoordinate_ = coordinate;
    }

    // 0.3 + 0.38 z / 18 when scaled with the map, else 0.625; halved when
    // small, doubled when big; held inside [0.3, 2].
    double scaleFactorForMapAtZoomLevel(int64_t zoomLevel) const override;
    // The own title when not empty, else the current or previous position.
    std::optional<std::string> title() const override;
    std::optional<std::string> subtitle() const override;
    std::shared_ptr<KSImage> iconImageForMap() const;
    std::shared_ptr<TRImage> iconForMap() const override;
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForDetail() const override { return iconImageForList(); }
    std::shared_ptr<KSImage> iconImageForGrid() const override { return iconImageForList(); }

    // Pointed at unless off; always at the user's own index.
    bool isIndicatorEnable() const override { return status_ != 3; }
    void setIndicatorEnable(bool enable) override { (void)enable; }
    int64_t indicatorIndex() const override { return TRIndicatorIndexUserPosition; }
    void setIndicatorIndex(int64_t index) override { (void)index; }

    std::string debugDescription() const override;

private:
    int32_t status_ = 0;
    double movingAngle_ = 0;
    double horizontalAccuracy_ = 0;
    double verticalAccuracy_ = 0;
    float speedInMPS_ = 0;
    double headingLightAngle_ = 0;
    bool showHeadingLight_ = false;
    bool hasBeenFocused_ = false;
    bool isLightOn_ = false;
    bool useSimpleDisplayMode_ = false;
    float maxAlpha_ = 1.0f;
    int32_t colorIndex_ = 0;
    double lightRotateAngle_ = 0;
    int64_t floorLevel_ = 0;
    int64_t iconSize_ = 0;
    double lastQueryAddressTime_ = 0;
    TRCoordinate2D lastQueryAddressCoordinate_ = TRCoordinate2DInvalid;
};
