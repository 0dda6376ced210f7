#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/TextField.h"
#include "uikit/cells/TRSwitchCell.h"

class TRRemindInfoCell;

// What the detail screen hears from the reminder cell beside the switch
// cell's own report of the reminder switch.
class TRRemindInfoCellDelegate : public TRSwitchCellDelegate {
public:
    virtual void cellDidChangeSwitchOfRepeat(TRRemindInfoCell& cell) { (void)cell; }
    // When the finger leaves the slider and when typing the range ends.
    virtual void cellDidChangeRangeOfRemind(TRRemindInfoCell& cell) { (void)cell; }
};

// The arrival reminder of an item: the switch row turns it on and off;
// while on, a repeat switch and a range from 50 m to 5000 m, set with a
// slider or typed in the user's distance unit. The range moves in two
// significant digits of that unit (whole metres below 100 m, tens below
// 1000 m, hundreds above). Main thread only.
class TRRemindInfoCell : public TRSwitchCell {
public:
    static constexpr double kEnabledHeight = 152;
    static constexpr float kMinimumRange = 50;
    static constexpr float kMaximumRange = 5000;

    // `disabledHeight` is the height while off and of each row inside.
    TRRemindInfoCell(double disabledHeight, std::string reuseIdentifier);
    ~TRRemindInfoCell() override;

    static double cellHeightForRemindEnabledWithRemindDisabledHeight(bool enabled,
                                                                     double disabledHeight);
    // The distance format of the slider: the settings' format with the
    // automatic ones fixed to their small unit (1 -> 3 m, 2 -> 4 yd,
    // 10 -> 5 ft).
    static int8_t distanceFormatForSlider();
    // Number and unit in the slider's format, short.
    static std::string formattedStringForDistanceInMeter(double meters);

    double disabledHeight() const { return disabledHeight_; }

    // Only while the reminder is on; does nothing while off.
    void setRangeInmeterRepeat(float meters, bool repeat);
    float rangeInmeter() const { return float(rangeSlider_->value()); }
    bool enableRepeat() const { return repeatSwitch_->isOn(); }

    // The base switch, then the parameter rows follow it.
    void setOnAnimated(bool on, bool animated) override;
    void switchDidChanged(bool isOn) override;

    platform::View& remindParameterView() const { return *parameterView_; }
    platform::Label& repeatTitleLabel() const { return *repeatTitleLabel_; }
    platform::Switch& repeatSwitch() const { return *repeatSwitch_; }
    platform::Slider& rangeSlider() const { return *rangeSlider_; }
    platform::Label& minValueLabel() const { return *minValueLabel_; }
    platform::Label& maxValueLabel() const { return *maxValueLabel_; }
    platform::TextField& curValueTextField() const { return *curValueTextField_; }
    platform::Label& curUnitLabel() const { return *curUnitLabel_; }

    // Control actions.
    void repeatSwitchDidChange();
    void rangeSliderChanging();
    void rangeSliderDidChange();
    void clickHideKeyboard();
    bool textFieldShouldReturn();
    void textFieldDidEndEditing();

    // Shows the slider's value, first moving it to two significant digits
    // of the unit when that stays in range.
    void updateCurValueWithSlider();
    // Takes the typed range; out of range the slider goes to the nearer end
    // and the field shows it (NO); in range the typed text stays (YES).
    bool updateSliderWithCurrentValue();

    void layoutSubviews() override;
    std::string className() const override { return "TRRemindInfoCell"; }

private:
    class FieldDelegate;

    void buildParameterViews();
    std::shared_ptr<TRRemindInfoCellDelegate> remindDelegate() const;

    double disabledHeight_;
    std::shared_ptr<platform::View> parameterView_;
    std::shared_ptr<platform::Label> repeatTitleLabel_;
    std::shared_ptr<platform::Switch> repeatSwitch_;
    std::shared_ptr<platform::Slider> rangeSlider_;
    std::shared_ptr<platform::Label> minValueLabel_;
    std::shared_ptr<platform::Label> maxValueLabel_;
    std::shared_ptr<platform::ImageView> curValueBackgroundView_;
    std::shared_ptr<platform::TextField> curValueTextField_;
    std::shared_ptr<platform::Label> curUnitLabel_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
};
