/*
 * Lays out a photo centred across the row, with corner images over it and a property grid below.
 * defaultInit creates these subviews and must run before the other methods, which use them
 * unchecked. Setting an image asks for layout, and both the height calculation and the layout then
 * take the photo's size from aspectedImageSizeOfWidth, which keeps them in agreement. A finished
 * tap goes from the recognizer through handleTap to the delegate.
 */
#include "app/overlay/TRPhotoInfoView.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Room between the photo and the camera values.
constexpr double kPhotoInfoExifGap = 12;
constexpr int64_t kPhotoInfoFitMode = 1;

struct PhotoInfoCorner {
    const char* image;
    platform::ViewContentMode mode;
    // As a fraction of the corner image's own size: {1, 1} is its bottom right point.
    Point anchor;
};

// Top left, top right, bottom right, bottom left: each corner image hangs
// from its corner of the photo into the photo.
const PhotoInfoCorner kPhotoInfoCorners[4] = {
    {"photo_round_corner1", platform::ViewContentMode::TopLeft, {0, 0}},
    {"photo_round_corner2", platform::ViewContentMode::TopRight, {1, 0}},
    {"photo_round_corner3", platform::ViewContentMode::BottomRight, {1, 1}},
    {"photo_round_corner4", platform::ViewContentMode::BottomLeft, {0, 1}},
};

} // namespace

// The recognizer's action holds a bare pointer to this view, and the recognizer is shared, so it
// may outlive the view. Dropping the action keeps a late tap from reaching a destroyed object.
// tap_ is null when defaultInit never ran.
TRPhotoInfoView::~TRPhotoInfoView() {
    if (tap_)
        tap_->removeAllTargetActions();
}

void TRPhotoInfoView::defaultInit() {
    TRInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 4;
    insets.bottom = 4;
    setMargin(insets);
    setUserInteractionEnabled(true);

    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setBackgroundColor(TRUIResourceManager::currentScheme().commonOpaqueBarBGColor());
    imageView_->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    imageView_->setUserInteractionEnabled(true);
    tap_ = std::make_shared<KSTapGestureRecognizer>(
        [this](platform::GestureRecognizer& recognizer) { handleTap(recognizer); });
    imageView_->addGestureRecognizer(tap_);
    addSubview(imageView_);

    // Added after the photo so that they lie above it, and hidden until setImage receives an
    // image. The order must match both the table and cornerPoints in layoutSubviews, since all
    // three share the index.
    for (size_t i = 0; i < photoCorners_.size(); ++i) {
        const PhotoInfoCorner& corner = kPhotoInfoCorners[i];
        auto view = std::make_shared<platform::ImageView>(KSImageNamed(corner.image));
        view->setBackgroundColor(std::nullopt);
        view->setContentMode(corner.mode);
        view->setAnchorPoint(corner.anchor);
        view->setHidden(true);
        photoCorners_[i] = view;
        addSubview(view);
    }

    extraExifPropertyView_ = TRInfoView::viewWithID<TRPropertyInfoView>(0, nullptr);
    extraExifPropertyView_->setColumnCount(1);
    addSubview(extraExifPropertyView_);
}

void TRPhotoInfoView::handleTap(platform::GestureRecognizer& recognizer) {
    if (recognizer.state() != platform::GestureRecognizerState::Ended)
        return;
    // A delegate that is not a TRPhotoInfoViewDelgate, or none at all, leaves the tap without
    // effect.
    if (auto owner = std::dynamic_pointer_cast<TRPhotoInfoViewDelgate>(delegate()))
        owner->infoViewDidTapPhoto(*this);
}

void TRPhotoInfoView::setImageWithExifMetadataDetectHeightChange(
    const std::shared_ptr<KSImage>& image, const platform::Dictionary& metadata,
    bool detectHeightChange) {
    // A copy of the pointer, taken before setImage replaces it, to compare against below.
    const std::shared_ptr<KSImage> shown = imageView_->image();
    setImage(image);
    setEXIFWithMetadata(metadata);
    // Objects are compared, not sizes: another image of equal size still reports a change.
    if (detectHeightChange && (image || shown) && image != shown)
        handleHeightChange();
}

void TRPhotoInfoView::setImage(const std::shared_ptr<KSImage>& image) {
    imageView_->setImage(image);
    for (const auto& corner : photoCorners_)
        corner->setHidden(!image);
    setNeedsLayout();
}

void TRPhotoInfoView::setEXIFWithMetadata(const platform::Dictionary& metadata) {
    (void)metadata;
    extraExifPropertyView_->removeAllCells();
}

Size TRPhotoInfoView::aspectedImageSizeOfWidth(double width) const {
    const auto& image = imageView_->image();
    if (!image)
        return {};
    Size natural{image->width(), image->height()};
    // For a width of 300 the box is 300 x 200: a 120 x 90 photo keeps its size, while a 600 x 600
    // one shrinks to 200 x 200.
    const double maxHeight = width * 2 / 3;
    if (natural.width <= width && natural.height <= maxHeight)
        return natural;
    KSGSize fitted = KSGSizeFitInSize(kPhotoInfoFitMode, KSGSizeMake(natural.width, natural.height),
                                      KSGSizeMake(width, maxHeight));
    return Size{fitted.width, fitted.height};
}

double TRPhotoInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0)
        return 0;
    double height = aspectedImageSizeOfWidth(width).height;
    double exif = extraExifPropertyView_->heightThatFitsRowWidth(width);
    // The gap counts only when the grid has height. At width 300, a photo 200 high and a grid of
    // 30 give 200 + 30 + 12 = 242.
    if (exif > 0)
        height += exif + kPhotoInfoExifGap;
    return height;
}

void TRPhotoInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    const Rect B = bounds();
    Size photo = aspectedImageSizeOfWidth(B.width);
    // Rounded up so that the left offset relative to the row is whole: width 301 with a photo 200
    // wide gives 50.5, hence 51.
    Rect frame{std::ceil((B.width - photo.width) / 2), B.y, photo.width, photo.height};
    imageView_->setFrame(frame);
    const Point cornerPoints[4] = {{frame.x, frame.y},
                                   {frame.maxX(), frame.y},
                                   {frame.maxX(), frame.maxY()},
                                   {frame.x, frame.maxY()}};
    for (size_t i = 0; i < photoCorners_.size(); ++i) {
        auto& corner = photoCorners_[i];
        // A corner takes its image's natural size, or keeps its current bounds when it has no
        // image.
        Rect bounds = corner->bounds();
        if (const auto& image = corner->image())
            bounds = Rect{0, 0, image->width(), image->height()};
        corner->setBounds(bounds);
        // The centre is where the anchor point lands. With anchor {1, 0} at the photo's top right,
        // the image extends left and down, staying over the photo.
        corner->setCenter(cornerPoints[i]);
    }
    double top = photo.height > 0 ? frame.maxY() + kPhotoInfoExifGap : B.y + kPhotoInfoExifGap;
    double exif = extraExifPropertyView_->heightThatFitsRowWidth(B.width);
    // Limited to the room left below top, and never negative. With an empty grid and a photo that
    // fills the row's height, top already lies 12 past the bottom and the height becomes 0.
    extraExifPropertyView_->setFrame(
        Rect{0, top, B.width, std::max(0.0, std::min(exif, B.maxY() - top))});
}
