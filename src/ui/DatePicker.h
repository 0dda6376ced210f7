#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ui/Control.h"
#include "ui/PickerView.h"

namespace platform {

enum class DatePickerMode : int32_t { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

// A date (seconds since 1970) chosen on wheels: month, day and year for
// dates, hour and minute for times (both for date and time), hours and
// minutes for a countdown. The date always stays within the minimum and
// maximum; a turn of a wheel by the user sends value-changed.
class DatePicker : public Control {
public:
    DatePicker();
    explicit DatePicker(const Rect& frame);
    ~DatePicker() override;

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode mode);
    double date() const { return date_; }
    // Clamped to the minimum and maximum.
    void setDate(double date) { setDateAnimated(date, false); }
    void setDateAnimated(double date, bool animated);
    std::optional<double> minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<double> date);
    std::optional<double> maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<double> date);
    int64_t minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int64_t minutes);
    double countDownDuration() const { return countDown_; }
    void setCountDownDuration(double seconds);
    // Seconds east of UTC the wheels show; none: the device's time zone.
    std::optional<int64_t> timeZoneOffset() const { return tzOffset_; }
    void setTimeZoneOffset(std::optional<int64_t> seconds);

    PickerView* pickerView() const { return picker_.get(); }
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    std::string className() const override { return "DatePicker"; }

    // The wheels' side (the picker's data source and delegate call these).
    struct Wheels;

private:
    void initDatePicker();
    void syncWheels(bool animated);
    void wheelChanged();
    double clamped(double date) const;

    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    double date_ = 0;
    std::optional<double> minimum_;
    std::optional<double> maximum_;
    int64_t minuteInterval_ = 1;
    double countDown_ = 0;
    std::optional<int64_t> tzOffset_;
    std::shared_ptr<PickerView> picker_;
    std::shared_ptr<Wheels> wheels_;
};

} // namespace platform
