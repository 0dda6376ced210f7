#pragma once

#include <cstdint>
#include <memory>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "ui/ImageView.h"

// The overlay on a phone: the rows in a box across the top of the map and
// the tools in a box across the bottom, each with a shadow edge toward the
// map; they slide in from the top and the bottom. Main thread only.
class TROnMapOverlayBannerViewController : public TROnMapOverlayViewController {
public:
    using TROnMapOverlayViewController::TROnMapOverlayViewController;
    ~TROnMapOverlayBannerViewController() override;

    static std::shared_ptr<TROnMapOverlayBannerViewController>
    bannerControllerForItemDelegate(const std::shared_ptr<TRItem>& item,
                                    const std::shared_ptr<Delegate>& delegate);
    static std::shared_ptr<TROnMapOverlayBannerViewController>
    bannerControllerForContentTypeShowCloseButtonDelegate(int64_t contentType,
                                                          bool showCloseButton,
                                                          const std::shared_ptr<Delegate>& delegate);

    void initializeData() override;
    void deallocSubViews() override;
    void addViewsToPresenteeView(const std::shared_ptr<platform::View>& view) override;
    void removeViewsFromPresenteeView() override;
    platform::EdgeInsets occupySizeInSuperview() const override;
    void resizeToFitViewportTargetRect(const platform::Rect& viewport,
                                       const platform::Rect& targetRect) override;
    void playPresentAnimationWithCompletion(std::function<void()> completion) override;
    void playDismissAnimationWithCompletion(std::function<void()> completion) override;

    const std::shared_ptr<platform::View>& infoContainerBox() const { return infoContainerBox_; }
    const std::shared_ptr<platform::ImageView>& infoContainerShadow() const {
        return infoContainerShadow_;
    }
    const std::shared_ptr<platform::View>& toolContainerBox() const { return toolContainerBox_; }
    const std::shared_ptr<platform::ImageView>& toolContainerShadow() const {
        return toolContainerShadow_;
    }
    double infoOccupyHeight() const { return infoOccupyHeight_; }
    double toolOccupyHeight() const { return toolOccupyHeight_; }

private:
    // The tools' box and shadow placed; answers the top of the tool area.
    double layoutToolArea(const platform::Rect& viewport, const platform::EdgeInsets& margins);
    // The rows' box and shadow placed below the top; answers whether the
    // rows got any height.
    bool layoutInfoArea(const platform::Rect& viewport, const platform::EdgeInsets& margins,
                        double toolTop);
    platform::EdgeInsets contentMargins();
    // The five views and how far each starts away from its place.
    void moveAwayAndFade(bool fade);

    std::shared_ptr<platform::View> infoContainerBox_;
    std::shared_ptr<platform::ImageView> infoContainerShadow_;
    std::shared_ptr<platform::View> toolContainerBox_;
    std::shared_ptr<platform::ImageView> toolContainerShadow_;
    double infoOccupyHeight_ = 0;
    double toolOccupyHeight_ = 0;
};
