#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/overlay/TRPropertyInfoView.h"
#include "foundation/image/KSImage.h"
#include "platform/Value.h"
#include "ui/ImageView.h"
#include "uikit/controls/KSTapGestureRecognizer.h"
#include "uikit/info/TRInfoView.h"

class TRPhotoInfoView;

// The owner of a photo row: opens the photo on a tap.
class TRPhotoInfoViewDelgate : public TRInfoViewDelagete {
public:
    virtual void infoViewDidTapPhoto(TRPhotoInfoView& view) = 0;
};

// The photo of a point in the on-map overlay, fitted to the row's width
// and at most two thirds of it high, its corners rounded by four corner
// images, over a one-column view for camera values. A finished tap on the
// photo goes to the delegate. Made through viewWithID.
class TRPhotoInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;
    ~TRPhotoInfoView() override;

    // Margins top 4 and bottom 4.
    void defaultInit() override;

    // With detection, a new image object (also none after one) reports a
    // height change; the same object again does not.
    void setImageWithExifMetadataDetectHeightChange(const std::shared_ptr<KSImage>& image,
                                                    const platform::Dictionary& metadata,
                                                    bool detectHeightChange);
    // The corners show only over a photo.
    void setImage(const std::shared_ptr<KSImage>& image);
    // Camera values are not shown: the view is emptied.
    void setEXIFWithMetadata(const platform::Dictionary& metadata);
    const std::shared_ptr<KSImage>& image() const { return imageView_->image(); }

    // Zero without a photo; the natural size when it fits the width and two
    // thirds of it; else fitted into that box, keeping its aspect.
    platform::Size aspectedImageSizeOfWidth(double width) const;

    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<TRPropertyInfoView>& extraExifPropertyView() const {
        return extraExifPropertyView_;
    }
    // Top left, top right, bottom right, bottom left.
    const std::array<std::shared_ptr<platform::ImageView>, 4>& photoCorners() const {
        return photoCorners_;
    }

    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRPhotoInfoView"; }

private:
    void handleTap(platform::GestureRecognizer& recognizer);

    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<KSTapGestureRecognizer> tap_;
    std::shared_ptr<TRPropertyInfoView> extraExifPropertyView_;
    std::array<std::shared_ptr<platform::ImageView>, 4> photoCorners_;
};
