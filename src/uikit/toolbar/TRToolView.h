#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "ui/Button.h"
#include "uikit/container/KSContainerView.h"

class TRToolView;

// Told of a tool view's tap and of a change of its size; both optional.
class TRToolViewDelagete {
public:
    virtual ~TRToolViewDelagete() = default;
    virtual void didSelectToolView(TRToolView& toolView) { (void)toolView; }
    virtual void toolViewDidChangeSize(TRToolView& toolView) { (void)toolView; }
};

// A brick of a tool bar, keyed by its view ID (the code of the operation it
// starts).
class TRToolView : public platform::View, public KSBrickContainerSubview {
public:
    TRToolView(int64_t viewID, const std::shared_ptr<TRToolViewDelagete>& delegate);

    std::shared_ptr<TRToolViewDelagete> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRToolViewDelagete>& d) { delegate_ = d; }
    int64_t viewID() const override { return viewID_; }
    void setViewID(int64_t viewID) override { viewID_ = viewID; }
    bool removableMark() const override { return removableMark_; }
    void setRemovableMark(bool mark) override { removableMark_ = mark; }
    // Zero: subclasses size themselves.
    platform::Size brickSizeThatFitsRowWidth(double width) override;
    void handleSizeChange();

    std::string className() const override { return "TRToolView"; }

private:
    std::weak_ptr<TRToolViewDelagete> delegate_;
    int64_t viewID_ = 0;
    bool removableMark_ = false;
};

// Button styles of a tool button.
enum TRButtonToolStyle : int32_t {
    TRButtonToolStylePlain = 0,
    TRButtonToolStyleImageAboveTitle = 1,
    TRButtonToolStyleImageLeftOfTitle = 2,
    TRButtonToolStyleImageRightOfTitle = 3,
    TRButtonToolStyleImageOnly = 4,
    TRButtonToolStyleTextOnly = 5,
};

// A tool button: its title, image and colour come from its view ID. ID 1 is
// a spacer without a button.
class TRButtonToolView : public TRToolView {
public:
    static constexpr int64_t kSpacerViewID = 1;

    TRButtonToolView(int64_t viewID, const std::shared_ptr<TRToolViewDelagete>& delegate);

    const std::shared_ptr<platform::Button>& button() const { return button_; }
    int32_t buttonStyle() const { return buttonStyle_; }
    // A new ID resets the style to 0 and blanks the button until a style
    // is applied again.
    void setViewID(int64_t viewID) override;
    // A different style, with the ID's default title.
    void setButtonStyle(int32_t style);
    void setButtonStyleWithTitle(int32_t style, const std::optional<std::string>& title);
    void setEnable(bool enable);
    void handleClickButton();

    // The size right after the style was applied; (0, 1) without a button.
    platform::Size brickSizeThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRButtonToolView"; }

    static platform::Color buttonColorForToolViewID(int64_t viewID);
    static std::shared_ptr<KSImage> buttonImageForToolViewID(int64_t viewID);
    // The localised default title; nil for IDs without one.
    static std::optional<std::string> buttonTitleForToolViewID(int64_t viewID);
    // The names behind them, from the table of tool view IDs.
    static std::optional<std::string> buttonTitleKeyForToolViewID(int64_t viewID);
    static std::optional<std::string> buttonImageNameForToolViewID(int64_t viewID);

private:
    void makeButton();

    std::shared_ptr<platform::Button> button_;
    int32_t buttonStyle_ = 0;
    platform::Size naturalSize_;
};
