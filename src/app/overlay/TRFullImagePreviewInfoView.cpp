/*
 * Shows an image fitted into the row, with a black box reaching 4 beyond it on each side. The row
 * measures as a small minimum and gets its real height through the fill-rest layout style, so
 * layoutSubviews works from the final bounds and not from the measured height. The image view
 * holds the image, and both measuring and layout read it from there.
 */
#include "app/overlay/TRFullImagePreviewInfoView.h"

#include "geometry/plane/KSGPointSizeRect.h"
#include "uikit/container/KSContainerView.h"

using platform::Rect;

namespace {

// The least room the row asks for with an image.
constexpr double kFullImageMinHeight = 13;
// The image inside the bounds, and the black box around the image.
constexpr double kFullImageInset = 4;
constexpr int64_t kFullImageFitMode = 1;

} // namespace

void TRFullImagePreviewInfoView::defaultInit() {
    TRInfoView::defaultInit();
    setUserInteractionEnabled(true);
    setLayoutStyle(KSRowContainerLayoutStyleFillRest);
    setMargin(platform::EdgeInsets{4, 8, 8, 8});

    // Added before the image view, so the box lies behind the image.
    bgBoxView_ = std::make_shared<platform::View>(Rect{});
    bgBoxView_->setBackgroundColor(platform::Color{0, 0, 0, 1});
    addSubview(bgBoxView_);
    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    addSubview(imageView_);
}

void TRFullImagePreviewInfoView::setImageDetectHeightChange(const std::shared_ptr<KSImage>& image,
                                                            bool detectHeightChange) {
    // Worked out before setImage replaces the old image; afterwards, going from an image to none
    // would look like no change.
    bool changed = detectHeightChange && (image || imageView_->image());
    imageView_->setImage(image);
    setNeedsLayout();
    if (changed)
        handleHeightChange();
}

double TRFullImagePreviewInfoView::heightThatFitsRowWidth(double width) {
    return width > 0 && imageView_->image() ? kFullImageMinHeight : 0;
}

void TRFullImagePreviewInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    const auto& image = imageView_->image();
    // Both frames are emptied, or the black box would stay behind after the image is gone.
    if (!image) {
        imageView_->setFrame(Rect{});
        bgBoxView_->setFrame(Rect{});
        return;
    }
    const Rect B = bounds();
    // Bounds of 200 by 100 leave a room of 192 by 92. An image that fills this room gets a box
    // that just meets the bounds, since the box adds the same 4 on each side again.
    KSGRect room = KSGRectMake(B.x + kFullImageInset, B.y + kFullImageInset,
                               B.width - 2 * kFullImageInset, B.height - 2 * kFullImageInset);
    // The fitted rect is computed here, not left to the image view's content mode, because the box
    // has to follow the visible image and not the whole room.
    KSGRect fitted = KSGRectLayoutSizeInRect(kFullImageFitMode,
                                             KSGSizeMake(image->width(), image->height()), room);
    Rect frame{fitted.origin.x, fitted.origin.y, fitted.size.width, fitted.size.height};
    imageView_->setFrame(frame);
    bgBoxView_->setFrame(Rect{frame.x - kFullImageInset, frame.y - kFullImageInset,
                              frame.width + 2 * kFullImageInset,
                              frame.height + 2 * kFullImageInset});
}
