/*
 * Declares a section header view and the delegate that hears of taps on its select button. The
 * owner supplies title, fonts and colours, switches editing on and off, and keeps the delegate
 * alive itself. Selection can be read or set at any time, whether or not the button is showing.
 */
#pragma once

#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/View.h"

class TRTableViewSectionHeaderView;

class TRTableViewSectionHeaderViewDelegate {
public:
    virtual ~TRTableViewSectionHeaderViewDelegate() = default;
    // Called from onClickSelect after the toggle; selected is the new state.
    virtual void tableViewSectionHeaderViewDidClickSelect(TRTableViewSectionHeaderView& header,
                                                          bool selected) = 0;
};

// A section header with a select-all button that slides in while editing,
// its title standing where the label's text stands otherwise.
class TRTableViewSectionHeaderView : public platform::View {
public:
    static constexpr double kLeftMargin = 8;
    // Used both as the button's title inset and in the frame arithmetic, so the label and the
    // button's title line up only while the two uses share this value.
    static constexpr double kTitleInset = 6;
    static constexpr double kBottomMargin = 4;
    static constexpr double kSlideDuration = 0.3;

    TRTableViewSectionHeaderView(platform::Size size, const platform::Font& font,
                                 const platform::Color& textColor, bool upperCase,
                                 bool showSeperator);
    ~TRTableViewSectionHeaderView() override;

    const std::shared_ptr<platform::View>& seperatorLine() const { return seperatorLine_; }
    const std::shared_ptr<platform::Button>& selectButton() const { return selectButton_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    bool upperCase() const { return upperCase_; }
    // Not retained.
    std::shared_ptr<TRTableViewSectionHeaderViewDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRTableViewSectionHeaderViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    std::string title() const;
    void setTitle(const std::string& title);
    platform::Font font() const;
    void setFont(const platform::Font& font);
    platform::Color textColor() const;
    void setTextColor(const platform::Color& color);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    void setEditingAnimated(bool editing, bool animated);
    bool isSelected() const;
    void setSelected(bool selected);

    void onClickSelect();
    void layoutSubviews() override;
    std::string className() const override { return "TRTableViewSectionHeaderView"; }

private:
    // Depends on editing_, the bounds and the subviews' intrinsic sizes; it serves normal layout
    // and the animated slide alike.
    void setFrameOfSubviews();
    void applyVisibility();

    // Stays null when the constructor is told to show no separator.
    std::shared_ptr<platform::View> seperatorLine_;
    std::shared_ptr<platform::Button> selectButton_;
    std::shared_ptr<platform::Label> titleLabel_;
    bool editing_ = false;
    bool upperCase_ = false;
    std::weak_ptr<TRTableViewSectionHeaderViewDelegate> delegate_;
};
