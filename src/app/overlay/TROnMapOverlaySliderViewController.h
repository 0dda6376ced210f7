#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "ui/ImageView.h"

// The overlay as one box along a side of the map (320 points wide where
// there is room): the rows above the tools, a shadow toward the map. It
// slides in from its side, or, for a step between the pages of a region
// download, slides and fades in from the opposite direction. Main thread
// only.
class TROnMapOverlaySliderViewController : public TROnMapOverlayViewController {
public:
    static constexpr double kSlideWidth = 320;

    using TROnMapOverlayViewController::TROnMapOverlayViewController;
    ~TROnMapOverlaySliderViewController() override;

    static std::shared_ptr<TROnMapOverlaySliderViewController>
    slideControllerForItemDelegate(const std::shared_ptr<TRItem>& item,
                                   const std::shared_ptr<Delegate>& delegate);
    static std::shared_ptr<TROnMapOverlaySliderViewController>
    slideControllerForContentTypeShowCloseButtonDelegate(int64_t contentType, bool showCloseButton,
                                                         const std::shared_ptr<Delegate>& delegate);
    static std::shared_ptr<TROnMapOverlaySliderViewController>
    slideControllerForContentTypeItemShowCloseButtonDelegate(
        int64_t contentType, const std::shared_ptr<TRItem>& item, bool showCloseButton,
        const std::shared_ptr<Delegate>& delegate);

    // Plain presentation and dismissal; the oppersite forms run the next
    // one in the other direction with a fade.
    void presentInViewViewportTargetRect(const std::shared_ptr<platform::View>& view,
                                         const platform::Rect& viewport,
                                         const platform::Rect& targetRect);
    void dismiss();
    void oppersitePresentInViewViewportTargetRect(const std::shared_ptr<platform::View>& view,
                                                  const platform::Rect& viewport,
                                                  const platform::Rect& targetRect);
    void oppersiteDismiss();

    void initializeData() override;
    void deallocSubViews() override;
    void addViewsToPresenteeView(const std::shared_ptr<platform::View>& view) override;
    void removeViewsFromPresenteeView() override;
    platform::EdgeInsets occupySizeInSuperview() const override;
    void resizeToFitViewportTargetRect(const platform::Rect& viewport,
                                       const platform::Rect& targetRect) override;
    void playPresentAnimationWithCompletion(std::function<void()> completion) override;
    void playDismissAnimationWithCompletion(std::function<void()> completion) override;

    bool oppersiteAnimation() const { return oppersiteAnimation_; }
    void setOppersiteAnimation(bool opposite) { oppersiteAnimation_ = opposite; }
    // 0 at the right edge, 1 at the left.
    int32_t slideDirection() const { return slideDirection_; }
    void setSlideDirection(int32_t direction);
    std::string shadowImageName() const;
    const std::shared_ptr<platform::View>& slideBox() const { return slideBox_; }
    const std::shared_ptr<platform::ImageView>& slideShadow() const { return slideShadow_; }
    const std::shared_ptr<platform::View>& seperatorLine() const { return seperatorLine_; }
    double occupyWidth() const { return occupyWidth_; }

private:
    // How far the box starts or ends from its place along x: towards its
    // edge, or away from it with the opposite flag.
    double slideOffset() const;
    void placeBoxAndShadow(double dx, double alpha, bool setAlpha);

    bool oppersiteAnimation_ = false;
    int32_t slideDirection_ = 0;
    std::shared_ptr<platform::View> slideBox_;
    std::shared_ptr<platform::ImageView> slideShadow_;
    std::shared_ptr<platform::View> seperatorLine_;
    double occupyWidth_ = 0;
};
