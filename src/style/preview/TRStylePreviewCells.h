#pragma once

#include <memory>
#include <string>

#include "foundation/image/KSImage.h"
#include "ui/GestureRecognizer.h"
#include "ui/GestureRecognizers.h"
#include "ui/ImageView.h"
#include "ui/View.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/views/KSCustomDrawView.h"
#include "uikit/views/KSTableViewCellContentView.h"

class TRPlacemarkStylePreviewCell;

// Hears the live and the final values of the preview's pinch and rotation.
class TRPlacemarkStylePreviewCellDelegate {
public:
    virtual ~TRPlacemarkStylePreviewCellDelegate() = default;
    virtual void placemarkStylePreviewCellIsChangingScale(TRPlacemarkStylePreviewCell& cell,
                                                          double scale) = 0;
    virtual void placemarkStylePreviewCellDidChangeScale(TRPlacemarkStylePreviewCell& cell,
                                                         double scale) = 0;
    virtual void placemarkStylePreviewCellIsChangingRotate(TRPlacemarkStylePreviewCell& cell,
                                                           double rotate) = 0;
    virtual void placemarkStylePreviewCellDidChangeRotate(TRPlacemarkStylePreviewCell& cell,
                                                          double rotate) = 0;
};

// The style editor's first row for a placemark: icon and label drawn as on
// the map, the icon's hot spot on the centre of a dashed crosshair, scaled
// and turned about that point. While the table is editing, a pinch scales
// (within the settings' icon scale limits) and two fingers turn the icon;
// the delegate gets the values. Made with initWithReuseIdentifier; main
// thread only.
class TRPlacemarkStylePreviewCell : public TRTableViewCell,
                                    public KSCustomDrawViewDrawer,
                                    public platform::GestureRecognizerDelegate {
public:
    static std::shared_ptr<TRPlacemarkStylePreviewCell>
    initWithReuseIdentifier(const std::string& reuseIdentifier);
    explicit TRPlacemarkStylePreviewCell(const std::string& reuseIdentifier);

    // Hot spot fractions: x from the left, y from the bottom edge.
    void setOriginalImageAlphaTextImageTextAlphaHotspotFxHotspotFyScaleRotate(
        const std::shared_ptr<KSImage>& image, double alpha,
        const std::shared_ptr<KSImage>& textImage, double textAlpha, double hotspotFx,
        double hotspotFy, double scale, double rotate);

    std::shared_ptr<TRPlacemarkStylePreviewCellDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRPlacemarkStylePreviewCellDelegate>& delegate) {
        delegate_ = delegate;
    }

    double curScale() const { return curScale_; }
    double curRotate() const { return curRotate_; }
    const std::shared_ptr<platform::View>& iconView() const { return iconView_; }
    const std::shared_ptr<platform::ImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<platform::ImageView>& iconTextView() const { return iconTextView_; }
    const std::shared_ptr<KSCustomDrawView>& backgroundDrawView() const { return bgDrawView_; }
    const std::shared_ptr<platform::PinchGestureRecognizer>& pinch() const { return pinch_; }
    const std::shared_ptr<platform::RotationGestureRecognizer>& rotation() const {
        return rotation_;
    }

    void layoutSubviews() override;
    void drawCustomViewInRect(KSCustomDrawView& view, const platform::Rect& rect) override;
    void handlePinchGesture(platform::PinchGestureRecognizer& recognizer);
    void handleRotateGesture(platform::RotationGestureRecognizer& recognizer);
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) override;

    std::string className() const override { return "TRPlacemarkStylePreviewCell"; }

private:
    void setUp();
    void applyTransform();

    double basScale_ = 1;
    double baseRotate_ = 0;
    double curScale_ = 1;
    double curRotate_ = 0;
    double hotspotFX_ = 0.5;
    double hotspotFY_ = 0.5;
    std::shared_ptr<platform::View> iconView_;
    std::shared_ptr<platform::ImageView> iconImageView_;
    std::shared_ptr<platform::ImageView> iconTextView_;
    std::shared_ptr<KSCustomDrawView> bgDrawView_;
    std::shared_ptr<platform::PinchGestureRecognizer> pinch_;
    std::shared_ptr<platform::RotationGestureRecognizer> rotation_;
    std::weak_ptr<TRPlacemarkStylePreviewCellDelegate> delegate_;
};

// The preview row of shapes and text overlays: one thumbnail centred, 10
// points from the top, 10 below.
class TRItemStylePreviewCellView : public platform::View, public KSTableViewCellContentView {
public:
    static constexpr double kMargin = 10;

    explicit TRItemStylePreviewCellView(const platform::Rect& frame = {});

    void setImage(const std::shared_ptr<KSImage>& image);
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }

    double bestHeightThatFitsWidth(double width) override;
    double bestHeightThatFitsWidthLayout(double width, bool layout);
    void layoutSubviews() override;

    std::string className() const override { return "TRItemStylePreviewCellView"; }

private:
    std::shared_ptr<platform::ImageView> imageView_;
};
