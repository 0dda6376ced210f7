#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/TRExpandButton.h"
#include "platform/Color.h"
#include "ui/View.h"

// The ring of up to five buttons an on-map button opens around itself on
// touch-down: a dark disc the finger picks from by sliding onto a button,
// lifting on it, or a quick swipe towards it. It lives from the touch-down
// to its dismissal: idle, presenting, ready, dismissing. Main thread only.
class TRExpandButtonGroup : public platform::View {
public:
    enum Status : int32_t { kIdle = 0, kPresenting = 1, kReady = 2, kDismissing = 3 };
    static constexpr double kMinimumRadius = 105;
    // How near the finger must come to a button (on both axes).
    static constexpr double kHitRange = 40;
    // A swipe: lifted this soon, moved this far along and at most this far across.
    static constexpr double kSwipeTime = 2;
    static constexpr double kSwipeMin = 40;
    static constexpr double kSwipeMax = 300;
    static constexpr double kSwipeAcross = 30;

    // Nil when every id is 0.
    static std::shared_ptr<TRExpandButtonGroup>
    groupWithButtonIDs(int32_t leftID, int32_t topID, int32_t rightID, int32_t bottomID,
                       int32_t centerID, double radius,
                       const std::shared_ptr<TRExpandButtonDelegate>& delegate);
    TRExpandButtonGroup(double radius, std::vector<std::shared_ptr<TRExpandButton>> buttons);
    ~TRExpandButtonGroup() override;

    double radius() const { return radius_; }
    void setRadius(double radius);
    const std::vector<std::shared_ptr<TRExpandButton>>& buttons() const { return buttons_; }
    void setButtons(std::vector<std::shared_ptr<TRExpandButton>> buttons);
    // Nil (logged) outside the list.
    std::shared_ptr<TRExpandButton> buttonAtIndex(int64_t index) const;
    const platform::Color& backgroundFillColor() const { return fillColor_; }
    void setBackgroundFillColor(const platform::Color& color);
    int32_t status() const { return status_; }
    bool isReady() const { return status_ == kReady; }
    bool needRedraw() const { return needRedraw_; }
    bool isTouching() const { return isTouching_; }
    double touchingStartTime() const { return touchingStartTime_; }
    platform::Point touchingStartPointInSuperView() const { return startPoint_; }
    void setDismissCompletionBlock(std::function<void()> block) {
        dismissCompletion_ = std::move(block);
    }

    void presentInViewCenterAtCompletion(platform::View* view, platform::Point center,
                                         std::function<void()> completion);
    void dismiss();
    // The first button (in list order) whose centre is within reach of the
    // point (in the superview), or nil.
    std::shared_ptr<TRExpandButton> touchHasHitButton(platform::Point point) const;
    // The first button the move from the touch-down to the point swipes to.
    std::shared_ptr<TRExpandButton> touchHasSwipeToButton(platform::Point point) const;

    void layoutSubviews() override;
    void drawRect(const platform::Rect& rect) override;
    platform::View* hitTest(platform::Point point, const platform::Event* event) override;
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchList& touches,
                          const platform::Event& event) override;
    std::string className() const override { return "TRExpandButtonGroup"; }

private:
    platform::Point pointInSuperview(const platform::Touch& touch) const;
    void unhighlightAllAnimated(bool animated);
    void finishPresenting(bool finished);

    double radius_ = kMinimumRadius;
    std::vector<std::shared_ptr<TRExpandButton>> buttons_;
    platform::Color fillColor_;
    int32_t status_ = kIdle;
    bool needRedraw_ = true;
    bool isTouching_ = false;
    double touchingStartTime_ = 0;
    platform::Point startPoint_;
    std::function<void()> dismissCompletion_;
    std::function<void()> presentCompletion_;
};
