#pragma once

#include <cstdint>
#include <memory>

#include "uikit/container/KSContainerView.h"
#include "uikit/header/KSCommonSubview.h"
#include "uikit/toolbar/TRToolViewContainer.h"

// What a screen gives its tool bar: taps and size changes of the buttons,
// and the buttons themselves in the container's reload.
class TRToolBarViewDelegate : public TRToolViewDelagete, public KSContainerViewDataSource {};

// A screen's tool bar: a tool container over a background box under a
// separator line, by style (0 none and never visible; 2 floating without
// box or line; 1, 3, 4 the scheme's looks; above 1 floating).
class TRToolBarView : public platform::View, public KSCommonSubview {
public:
    TRToolBarView(const std::shared_ptr<TRToolBarViewDelegate>& delegate, int32_t style);

    int32_t style() const { return style_; }
    void setStyle(int32_t style);
    std::shared_ptr<TRToolBarViewDelegate> delegate() const { return delegate_.lock(); }
    double paddingBottom() const { return paddingBottom_; }
    void setPaddingBottom(double v) { paddingBottom_ = v; }
    double paddingLeft() const { return paddingLeft_; }
    void setPaddingLeft(double v) { paddingLeft_ = v; }
    double paddingRight() const { return paddingRight_; }
    void setPaddingRight(double v) { paddingRight_ = v; }
    const std::shared_ptr<TRToolViewContainer>& toolContainer() const { return toolContainer_; }
    const std::shared_ptr<platform::View>& backgroundBox() const { return backgroundBox_; }
    const std::shared_ptr<platform::View>& seperatorLine() const { return seperatorLine_; }
    // Never filled here.
    const std::shared_ptr<platform::View>& shadowImageView() const { return shadowImageView_; }

    // The container's reload: the delegate rebuilds the buttons.
    void reloadAllToolViews();

    double heightThatFitsBoundSize(platform::Size size) override;
    bool isFloating() const override { return style_ > 1; }
    bool isVisible() const override;
    void setIsVisible(bool visible) override { visible_ = visible; }
    void layoutSubviews() override;
    std::string className() const override { return "TRToolBarView"; }

private:
    bool hasLines() const { return style_ != 0 && style_ != 2; }

    int32_t style_ = -1;
    std::weak_ptr<TRToolBarViewDelegate> delegate_;
    bool visible_ = true;
    double paddingBottom_ = 0;
    double paddingLeft_ = 0;
    double paddingRight_ = 0;
    std::shared_ptr<TRToolViewContainer> toolContainer_;
    std::shared_ptr<platform::View> backgroundBox_;
    std::shared_ptr<platform::View> seperatorLine_;
    std::shared_ptr<platform::View> shadowImageView_;
};
