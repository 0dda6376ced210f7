#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/NavigationController.h"
#include "uikit/screen/TRChildViewController.h"

// A small navigation of its own for screens shown in a popover or docked as
// a right-hand panel (identified by its key). Its bars stay hidden: every
// screen in it draws its own header and tool bar. Main thread only.
class TRChildNavigationViewController : public platform::NavigationController,
                                        public TRChildViewController {
public:
    TRChildNavigationViewController();
    explicit TRChildNavigationViewController(const std::shared_ptr<platform::ViewController>& root);

    int32_t layoutPosition() const override { return position_; }
    void setLayoutPosition(int32_t position);
    bool isRightSideLayout() const { return position_ == TRLayoutPositionRightPanel; }
    // Not retained: the view a popover points at.
    std::shared_ptr<platform::View> targetRectView() const { return targetRectView_.lock(); }
    void setTargetRectView(const std::shared_ptr<platform::View>& v) { targetRectView_ = v; }
    // Nil is a key too.
    const std::optional<std::string>& key() const { return key_; }
    void setKey(const std::optional<std::string>& key) { key_ = key; }
    const std::shared_ptr<platform::View>& gapLine() const { return gapLine_; }
    void updateGapLineView();

    platform::StatusBarStyle preferredStatusBarStyle() const override;
    platform::Size sizeToFitViewport(const platform::Rect& viewport) override;
    void layoutViewInViewport(const platform::Rect& viewport) override;
    bool layoutSubviews() override;
    // A panel slides but never fades.
    void handleShowViewInSuperViewAnimationForScene(int32_t scene) override { (void)scene; }
    void handleHideViewFromSuperViewAnimationForScene(int32_t scene) override { (void)scene; }
    bool skipWhileLayoutInSuperView() const override { return skip_; }
    void setSkipWhileLayoutInSuperView(bool skip) override { skip_ = skip; }
    void viewDidLoad() override;
    std::string className() const override { return "TRChildNavigationViewController"; }

private:
    bool skip_ = false;
    int32_t position_ = TRLayoutPositionContent;
    std::weak_ptr<platform::View> targetRectView_;
    std::optional<std::string> key_;
    std::shared_ptr<platform::View> gapLine_;
};
