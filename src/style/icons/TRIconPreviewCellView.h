#pragma once

#include <memory>
#include <string>

#include "model/item/TRUserImage.h"
#include "ui/GestureRecognizer.h"
#include "ui/GestureRecognizers.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "uikit/views/KSCustomDrawView.h"
#include "uikit/views/KSTableViewCellContentView.h"

// The icon under a fixed crosshair, dragged by a finger to choose its hot
// spot: the image view's anchor point is the hot spot being edited (x from
// the left, 1 - y from the top, as layers count), so the crosshair centre
// always marks it. The icon record itself changes only when the editor
// saves. Made with viewWithIcon; main thread only.
class TRIconPreviewCellView : public platform::View,
                              public KSTableViewCellContentView,
                              public platform::GestureRecognizerDelegate {
public:
    // Room around the label: the crosshair area's height and margins.
    static constexpr double kExtraHeight = 210;
    static constexpr double kBackgroundInset = 10;
    static constexpr double kCrossArm = 95;

    static std::shared_ptr<TRIconPreviewCellView>
    viewWithIcon(const std::shared_ptr<TRUserImage>& icon);
    TRIconPreviewCellView();

    const std::shared_ptr<TRUserImage>& icon() const { return icon_; }
    void setIcon(const std::shared_ptr<TRUserImage>& icon) { icon_ = icon; }
    // Takes the icon's picture and stored hot spot again.
    void reload();

    // The edited hot spot, fractions rounded to hundredths (y from the
    // bottom).
    double hotspotXOfUnitFraction() const;
    double hotspotYOfUnitFraction() const;
    // "X: %.2f  Y: %.2f"
    std::string hotspotFormattedString() const;

    const std::shared_ptr<KSCustomDrawView>& backgroundDrawView() const {
        return backgroundDrawView_;
    }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::Label>& hotspotInfoLabel() const { return hotspotInfoLabel_; }

    double bestHeightThatFitsWidth(double width) override;
    double bestHeightThatFitsWidthLayout(double width, bool layout);
    void layoutSubviews() override;

    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer& recognizer,
                                             const platform::Touch& touch) override;
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) override;

    std::string className() const override { return "TRIconPreviewCellView"; }

private:
    void handlePanGesture(platform::PanGestureRecognizer& recognizer);
    void drawCrosshair(const platform::Rect& rect);
    void updateLabel();

    std::shared_ptr<TRUserImage> icon_;
    std::shared_ptr<KSCustomDrawView> backgroundDrawView_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::Label> hotspotInfoLabel_;
    std::shared_ptr<platform::PanGestureRecognizer> pan_;
    platform::Point lastDragPoint_{0, 0};
};

// Rounded to hundredths, as the editor shows and stores hot spots.
double TRIconHotspotRounded(double value);
