#pragma once

#include <memory>

#include "platform/graphics/GraphicsTypes.h"
#include "ui/ImageView.h"

class KSImage;

// The views of a drag item in the view that shows it (the map view or its
// container): the lifted picture that follows the finger, and the pulsing
// shadow at the point it will land on, which sits 50 points above the
// finger and keeps the start's horizontal offset from it.
class TRMapDragItemViews {
public:
    // Starts a new picture with its layer anchored at `anchor` (unit point)
    // on `from`; scale and rotation within single precision of none leave
    // it untransformed; the views of an earlier drag go.
    void start(platform::View& host, platform::Point from, const std::shared_ptr<KSImage>& image,
               platform::Point anchor, double scale, double rotate, platform::Point touch);
    // The picture's bottom edge floats `flyUpOffsetY` above the target.
    void moveWithTouch(platform::Point touch, double flyUpOffsetY, bool moveTargetPoint);
    platform::Point targetPointForTouch(platform::Point touch) const;
    void moveToDropPoint(platform::Point point);
    void moveToStartPoint();
    void clear();

    // Nil between drags.
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::ImageView>& targetView() const { return targetView_; }

private:
    double anchorToBottomHeight_ = 0;
    platform::Point touchOffset_;
    platform::Point startPoint_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::ImageView> targetView_;
};
