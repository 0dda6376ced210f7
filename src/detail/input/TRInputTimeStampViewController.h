#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/DatePicker.h"
#include "ui/Label.h"
#include "ui/PickerView.h"
#include "ui/ScrollView.h"
#include "uikit/screen/TRBasicViewController.h"

// The parts of a moment in the screen's calendar.
struct TRInputDateComponents {
    int64_t era = 1;
    int64_t year = 1970;
    int64_t month = 1;
    int64_t day = 1;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t second = 0;
    bool operator==(const TRInputDateComponents&) const = default;
};

// One point in time, seconds since 1970: the day on the date picker, the
// time of day on a wheel of hours, minutes and seconds, both in the
// Gregorian calendar of the process's time zone (through ICU). It can be
// limited to a date (midnight), offer "Clear" (hands back 0) and refuse
// times outside a minimum and a maximum.
class TRInputTimeStampViewController : public TRBasicViewController,
                                       public platform::PickerViewDataSource,
                                       public platform::PickerViewDelegate {
public:
    using Completion = std::function<bool(double seconds, std::optional<std::string>* message)>;

    static constexpr int64_t kClearToolViewID = 83;
    static constexpr double kDatePickerFitWidth = 280;
    static constexpr double kTimePickerFitWidth = 183;

    static std::shared_ptr<TRInputTimeStampViewController>
    viewControllerWithTitleSubTitleInitValueCanBeClearedCompleton(
        const std::string& title, const std::optional<std::string>& subTitle, double initValue,
        bool canBeCleared, Completion completion);

    TRInputTimeStampViewController(const std::string& title,
                                   const std::optional<std::string>& subTitle, double initValue,
                                   bool canBeCleared, Completion completion);
    ~TRInputTimeStampViewController() override;

    // Before the screen shows.
    void setOnlyShowDate(bool only) { onlyShowDate_ = only; }
    bool onlyShowDate() const { return onlyShowDate_; }
    // Kept rounded down to a whole second; the range applies only when the
    // maximum lies above the minimum.
    void setMinTime(double seconds);
    void setMaxTime(double seconds);
    double minTime() const { return minTime_; }
    double maxTime() const { return maxTime_; }
    bool canBeCleared() const { return canBeCleared_; }

    void setDateComponentsByTimestampUpdateUIAnimated(double seconds, bool updateUI, bool animated);
    void setDateComponentsFromCurrentPickers();
    void updateAllPickersWithCurrentComponentAnimated(bool animated);
    const TRInputDateComponents& dateComponents() const { return dateComponents_; }
    // The moment of the components in the screen's calendar.
    double dateOfComponents(const TRInputDateComponents& components) const;
    TRInputDateComponents componentsOfDate(double seconds) const;

    const std::string& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }
    const std::shared_ptr<platform::View>& innerContentView() const { return innerContentView_; }
    const std::shared_ptr<platform::DatePicker>& datePicker() const { return datePicker_; }
    const std::shared_ptr<platform::PickerView>& timePicker() const { return timePicker_; }
    const std::shared_ptr<platform::Label>& inputDescriptionLabel() const {
        return inputDescriptionLabel_;
    }
    const std::shared_ptr<platform::Label>& dateHeader() const { return dateHeader_; }
    const std::shared_ptr<platform::Label>& timeHeader() const { return timeHeader_; }

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    std::shared_ptr<platform::Label> autoFitFooterLabelForScrollableContent() override {
        return inputDescriptionLabel_;
    }
    std::optional<std::string> titleForKeyOperationButton() const override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    void onClickKeyOperation() override;
    void handleLayoutContentAtScrollable(const platform::Rect& rect, bool scrollable) override;
    // Lays the pickers, headers and description out in a content view of
    // that size.
    void layoutContentInSize(platform::Size size);

    // --- The time wheel.
    int64_t numberOfComponentsInPickerView(platform::PickerView& picker) override;
    int64_t pickerViewNumberOfRowsInComponent(platform::PickerView& picker,
                                              int64_t component) override;
    double pickerViewWidthForComponent(platform::PickerView& picker, int64_t component) override;
    double pickerViewRowHeightForComponent(platform::PickerView& picker,
                                           int64_t component) override;
    std::string pickerViewTitleForRowForComponent(platform::PickerView& picker, int64_t row,
                                                  int64_t component) override;
    void pickerViewDidSelectRowInComponent(platform::PickerView& picker, int64_t row,
                                           int64_t component) override;

    std::string className() const override { return "TRInputTimeStampViewController"; }

private:
    struct Calendar;
    void clearValue();
    void finishWithValue(double seconds);

    bool canBeCleared_ = false;
    bool onlyShowDate_ = false;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::View> innerContentView_;
    std::shared_ptr<platform::DatePicker> datePicker_;
    std::shared_ptr<platform::Label> inputDescriptionLabel_;
    std::shared_ptr<platform::PickerView> timePicker_;
    std::shared_ptr<platform::Label> dateHeader_;
    std::shared_ptr<platform::Label> timeHeader_;
    double minTime_ = 0;
    double maxTime_ = 0;
    Completion completionBlock_;
    std::string inputTitle_;
    std::optional<std::string> inputDescription_;
    std::unique_ptr<Calendar> calendar_;
    TRInputDateComponents dateComponents_;
};
