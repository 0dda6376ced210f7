#pragma once

#include <memory>

#include "map/platform/TRCircleView.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "ui/ImageView.h"

class TRMapCurrentPositionAnnotation;

// The user's own position: accuracy circle, heading light, wave, the marker
// of the annotation's colour and in front a dot (standing) or an arrow
// turned to the direction of movement. The arrow and the light keep their
// compass directions however the map and the marker turn.
class TRiOSCurrentPositionAnnotationView : public TRiOSAnnotationView {
public:
    TRiOSCurrentPositionAnnotationView(std::shared_ptr<TRMapAnnotation> annotation,
                                       std::string reuseIdentifier);

    // The icon is the annotation's own; any given one is ignored.
    void setImageWithIcon(const std::shared_ptr<TRImage>& icon) override;
    void updateMainIconAnimated(bool animated);
    void setAccuracyCircleStyle(int32_t style);
    void updateAccuracyCircleForZoomScaleAnimated(double zoomScale, bool animated);
    void updateHeadingLightAnimated(bool animated);
    void playInitAnimationWithCompletion(std::function<void()> completion);
    void playWaveAnimation();
    void resetAnnotationStatusAsStop();

    void updateTransformForMapZoomScaleMapRotateAngle(double mapZoomScale,
                                                      double mapRotate) override;
    void updateTransformForMapRotateAngle(double mapRotate) override;
    void viewWillChangeRotateFrom(double from, double to) override;

    const std::shared_ptr<TRCircleView>& accuracyCircleImageView() const { return circle_; }
    const std::shared_ptr<platform::ImageView>& headingLightImageView() const { return light_; }
    const std::shared_ptr<platform::ImageView>& waveAnimImageView() const { return wave_; }
    const std::shared_ptr<platform::ImageView>& mainImageView() const { return main_; }
    const std::shared_ptr<platform::ImageView>& arrowImageView() const { return arrow_; }
    int32_t currentStatus() const { return currentStatus_; }
    double mapRotate() const { return m_mapRotate; }

    void layoutSubviews() override;

private:
    std::shared_ptr<TRMapCurrentPositionAnnotation> positionAnnotation() const;
    void turnLight(double angle);
    void turnArrow(double angle);

    std::shared_ptr<TRCircleView> circle_;
    std::shared_ptr<platform::ImageView> light_;
    std::shared_ptr<platform::ImageView> wave_;
    std::shared_ptr<platform::ImageView> main_;
    std::shared_ptr<platform::ImageView> arrow_;
    int32_t circleStyle_ = 0;
    int32_t currentStatus_ = 0;
    int32_t currentColorIndex_ = 0;
    double m_mapRotate = 0;
    bool isSimpleMode_ = false;
};
