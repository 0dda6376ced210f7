#pragma once

#include <cstdint>
#include <memory>

#include "ui/GestureRecognizer.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class TRMapItem;

class TRMapItemIndicatorViewDelegate {
public:
    virtual ~TRMapItemIndicatorViewDelegate() = default;
    // The visible part of the container view.
    virtual platform::Rect viewportInContanerView() = 0;
    virtual void handleIndicatorTapGesture(platform::GestureRecognizer& recognizer) {
        (void)recognizer;
    }
};

// The arrow with a distance label on the edge of the visible map that
// points at an item outside it.
class TRMapItemIndicatorView : public platform::View {
public:
    // Adds itself to the container.
    static std::shared_ptr<TRMapItemIndicatorView>
    make(std::shared_ptr<TRMapItem> item, platform::View& container, double angle,
         double distance, TRMapItemIndicatorViewDelegate* delegate);
    explicit TRMapItemIndicatorView(std::shared_ptr<TRMapItem> item);

    // Angle: the direction from the viewport's centre, radians clockwise
    // from the right; distance in metres (0 hides the label).
    void setAngleDistanceAnimatedForce(double angle, double distance, bool animated, bool force);
    double distance() const { return distance_; }
    double arrowAngle() const { return arrowAngle_; }
    const std::shared_ptr<TRMapItem>& item() const { return item_; }
    uint64_t indicatorIndex() const { return indicatorIndex_; }
    void handleTapGesture(platform::GestureRecognizer& recognizer);
    void setHightlighted(bool highlighted);

    const std::shared_ptr<platform::ImageView>& arrowImageView() const { return arrow_; }
    const std::shared_ptr<platform::ImageView>& textBGImageView() const { return textBG_; }
    const std::shared_ptr<platform::Label>& textLabel() const { return label_; }
    TRMapItemIndicatorViewDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(TRMapItemIndicatorViewDelegate* delegate) { delegate_ = delegate; }

private:
    void layoutForAngle(bool animated);

    std::shared_ptr<TRMapItem> item_;
    uint64_t indicatorIndex_ = 0;
    std::shared_ptr<platform::ImageView> arrow_;
    std::shared_ptr<platform::ImageView> textBG_;
    std::shared_ptr<platform::Label> label_;
    double arrowAngle_ = 0;
    double distance_ = 0;
    TRMapItemIndicatorViewDelegate* delegate_ = nullptr;
};
