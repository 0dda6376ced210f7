#pragma once

#include <memory>
#include <string>

#include "foundation/image/KSImage.h"
#include "ui/ImageView.h"
#include "uikit/info/TRInfoView.h"

// A whole image on a black box, taking the rest of the overlay's height
// (layout style 1): the fresh screenshot of the screenshot page. Made
// through viewWithID.
class TRFullImagePreviewInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;

    // Margins top 4, left 8, bottom 8, right 8.
    void defaultInit() override;
    // With detection, a change is reported when the new or the old image
    // exists.
    void setImageDetectHeightChange(const std::shared_ptr<KSImage>& image, bool detectHeightChange);
    const std::shared_ptr<KSImage>& image() const { return imageView_->image(); }

    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::View>& bgBoxView() const { return bgBoxView_; }

    // 13 with an image (what the overlay measures), else 0; laid out it
    // fills what the other rows leave.
    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRFullImagePreviewInfoView"; }

private:
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::View> bgBoxView_;
};
