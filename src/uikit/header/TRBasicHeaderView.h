#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ui/Label.h"
#include "ui/View.h"
#include "uikit/header/KSCommonSubview.h"

class TRBasicHeaderView;

class TRBasicHeaderViewDelegate {
public:
    virtual ~TRBasicHeaderViewDelegate() = default;
    // The style changed: the screen refreshes its status bar.
    virtual void headerViewNeedsUpdateStyleBar(TRBasicHeaderView& header) = 0;
};

// The platform's status-bar styles.
enum TRStatusBarStyle : int64_t {
    TRStatusBarStyleDefault = 0,
    TRStatusBarStyleLightContent = 1,
    TRStatusBarStyleDarkContent = 3,
};

// A screen's header: a coloured background box and a one-point separator
// line at the bottom, both chosen by the style (0 leaves them as they are;
// 1-6 the scheme's looks, 4 and 5 floating; others none).
class TRBasicHeaderView : public platform::View, public KSCommonSubview {
public:
    // Style 1.
    explicit TRBasicHeaderView(const platform::Rect& frame = {});
    // Made from a nib of that frame: style 0, its height kept.
    static std::shared_ptr<TRBasicHeaderView> initWithCoder(const platform::Rect& frame);

    int32_t style() const { return style_; }
    virtual void setStyle(int32_t style);
    void setStyleAnimated(int32_t style, bool animated);
    const std::shared_ptr<platform::View>& seperatorLine() const { return seperatorLine_; }
    const std::shared_ptr<platform::View>& backgroundBox() const { return backgroundBox_; }
    double contentPaddingTop() const { return paddingTop_; }
    void setContentPaddingTop(double v) { paddingTop_ = v; }
    double contentPaddingLeft() const { return paddingLeft_; }
    void setContentPaddingLeft(double v) { paddingLeft_ = v; }
    double contentPaddingRight() const { return paddingRight_; }
    void setContentPaddingRight(double v) { paddingRight_ = v; }
    // Not retained.
    std::shared_ptr<TRBasicHeaderViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRBasicHeaderViewDelegate>& d) { delegate_ = d; }
    double headerHeightInNib() const { return headerHeightInNib_; }

    int64_t preferredStatusBarStyle() const;
    // 1 when the separator line is there with a colour.
    double shadowHeight() const;

    double heightThatFitsBoundSize(platform::Size size) override;
    bool isFloating() const override { return style_ == 4 || style_ == 5; }
    bool isVisible() const override;
    void setIsVisible(bool visible) override { visible_ = visible; }

    void layoutSubviews() override;
    std::string className() const override { return "TRBasicHeaderView"; }

protected:
    struct NibTag {};
    TRBasicHeaderView(const platform::Rect& frame, NibTag);
    // Paddings 0, visible; subclasses add their views.
    virtual void initializeData();
    // The look of the style: box and separator.
    void applyStyleLook(int32_t style);

private:
    int32_t style_ = 0;
    std::shared_ptr<platform::View> seperatorLine_;
    std::shared_ptr<platform::View> backgroundBox_;
    bool visible_ = true;
    double paddingTop_ = 0;
    double paddingLeft_ = 0;
    double paddingRight_ = 0;
    std::weak_ptr<TRBasicHeaderViewDelegate> delegate_;
    double headerHeightInNib_ = 0;
};

// The default header: a centred title over the style's background.
class TRTitleHeaderView : public TRBasicHeaderView {
public:
    explicit TRTitleHeaderView(const platform::Rect& frame = {});

    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    void setTitle(const std::string& title);
    // Kept for subclasses.
    bool hideTitle() const { return hideTitle_; }
    void setHideTitle(bool v) { hideTitle_ = v; }

    void setStyle(int32_t style) override;
    double heightThatFitsBoundSize(platform::Size size) override;
    bool isVisible() const override;
    void layoutSubviews() override;
    std::string className() const override { return "TRTitleHeaderView"; }

protected:
    void initializeData() override;

private:
    // The label's colours for the style.
    void applyTitleLook(int32_t style);
    // The title's size within the width left by the side paddings.
    platform::Size fittedTitleSize(platform::Size bound) const;

    std::shared_ptr<platform::Label> titleLabel_;
    bool hideTitle_ = false;
};
