/*
 * Shows a date, a time or a countdown on the wheels of a PickerView and reads the choice back.
 * date_ holds seconds since 1970 and countDown_ a length in seconds; syncWheels turns them into
 * rows. A turned wheel comes back through the delegate to wheelChanged, which rebuilds the value,
 * stores it and sends ControlEventValueChanged. The mode decides the list of wheels, and a wheel's
 * place in that list is its component number, so the list must be replaced before the picker
 * reloads.
 */
#include "ui/DatePicker.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "platform/Format.h"

namespace platform {

namespace {

// Hour and Minute are a time of day from date_; Hours and Minutes are a length from countDown_.
enum class DpWheel { Month, Day, Year, Hour, Minute, Hours, Minutes };

constexpr int64_t kDpFirstYear = 1;
constexpr int64_t kDpLastYear = 9999;

std::vector<DpWheel> dpWheelsOf(DatePickerMode mode) {
    switch (mode) {
    case DatePickerMode::Time:
        return {DpWheel::Hour, DpWheel::Minute};
    case DatePickerMode::Date:
        return {DpWheel::Month, DpWheel::Day, DpWheel::Year};
    case DatePickerMode::DateAndTime:
        return {DpWheel::Month, DpWheel::Day, DpWheel::Year, DpWheel::Hour, DpWheel::Minute};
    case DatePickerMode::CountDownTimer:
        return {DpWheel::Hours, DpWheel::Minutes};
    }
    return {};
}

// 1900 divides by 100 but not by 400, so its February has 28 days; that of 2000 has 29. The month
// indexes the table and must be in range.
int dpDaysInMonth(int year, int month) { // month 1-12
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

const char* const kDpMonths[] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

} // namespace

// The components of the date on the wheels, and the picker's data source
// and delegate.
struct DatePicker::Wheels : PickerViewDataSource, PickerViewDelegate {
    // Must be set before the picker gets its data source, since row counts and titles read the
    // minute interval through it.
    DatePicker* owner = nullptr; // the picker holds this
    std::vector<DpWheel> wheels;

    std::tm breakDown(double date) const {
        // Rounding down keeps times before 1970 in their own second: -0.5 becomes -1, where a
        // plain cast would give 0.
        std::time_t t = std::time_t(std::floor(date));
        std::tm tm{};
        if (owner->tzOffset_) {
            // The offset is added and the sum read as UTC: date 0 with an offset of 3600 shows
            // 01:00 on 1 January 1970.
            t += std::time_t(*owner->tzOffset_);
            gmtime_r(&t, &tm);
        } else {
            localtime_r(&t, &tm);
        }
        return tm;
    }
    // The inverse of breakDown: 01:00 on that day, less the offset of 3600, is 0 again. The fields
    // are taken by value because timegm and mktime rewrite what they are given.
    double compose(std::tm tm, double seconds) const {
        if (owner->tzOffset_)
            return double(timegm(&tm) - *owner->tzOffset_) + seconds;
        // Lets mktime decide whether daylight saving holds on the chosen date. The flag left from
        // the old date could put the result an hour off when the month changes.
        tm.tm_isdst = -1;
        return double(mktime(&tm)) + seconds;
    }
    int64_t numberOfComponentsInPickerView(PickerView&) override { return int64_t(wheels.size()); }
    int64_t pickerViewNumberOfRowsInComponent(PickerView&, int64_t c) override {
        switch (wheels[size_t(c)]) {
        case DpWheel::Month:
            return 12;
        case DpWheel::Day:
            // The same for every month; wheelChanged pulls back a day the month does not have.
            return 31;
        case DpWheel::Year:
            return kDpLastYear - kDpFirstYear + 1;
        case DpWheel::Hour:
        case DpWheel::Hours:
            return 24;
        case DpWheel::Minute:
        case DpWheel::Minutes:
            // An interval of 15 gives 4 rows, titled 00, 15, 30 and 45.
            return 60 / std::max<int64_t>(1, owner->minuteInterval_);
        }
        return 0;
    }
    double pickerViewWidthForComponent(PickerView&, int64_t c) override {
        switch (wheels[size_t(c)]) {
        case DpWheel::Month:
            return 120;
        case DpWheel::Year:
            return 70;
        default:
            return 50;
        }
    }
    std::string pickerViewTitleForRowForComponent(PickerView&, int64_t row, int64_t c) override {
        switch (wheels[size_t(c)]) {
        case DpWheel::Month:
            return kDpMonths[row];
        case DpWheel::Day:
            return KSFormat("%lld", (long long)row + 1);
        case DpWheel::Year:
            return KSFormat("%lld", (long long)(row + kDpFirstYear));
        case DpWheel::Hour:
        case DpWheel::Hours:
            return KSFormat("%02lld", (long long)row);
        case DpWheel::Minute:
        case DpWheel::Minutes:
            return KSFormat("%02lld", (long long)(row * owner->minuteInterval_));
        }
        return {};
    }
    void pickerViewDidSelectRowInComponent(PickerView&, int64_t, int64_t) override {
        owner->wheelChanged();
    }
};

DatePicker::DatePicker() : Control(Rect{0, 0, 320, PickerView::kDefaultHeight}) {
    initDatePicker();
}

DatePicker::DatePicker(const Rect& frame) : Control(frame) {
    initDatePicker();
}

DatePicker::~DatePicker() = default;

void DatePicker::initDatePicker() {
    date_ = std::floor(double(std::time(nullptr)));
    // The order matters: owner and wheel list are ready before the picker is given its data
    // source, and syncWheels needs both wheels_ and picker_.
    wheels_ = std::make_shared<Wheels>();
    wheels_->owner = this;
    wheels_->wheels = dpWheelsOf(mode_);
    picker_ = std::make_shared<PickerView>(bounds());
    picker_->setDataSource(wheels_);
    picker_->setDelegate(wheels_);
    addSubview(picker_);
    syncWheels(false);
}

void DatePicker::setDatePickerMode(DatePickerMode mode) {
    mode_ = mode;
    wheels_->wheels = dpWheelsOf(mode);
    picker_->reloadAllComponents();
    // The components now mean something else, so their rows are chosen afresh; the date and the
    // countdown are kept.
    syncWheels(false);
}

// The maximum is applied last, so it wins if the minimum is later than the maximum.
double DatePicker::clamped(double date) const {
    if (minimum_ && date < *minimum_)
        date = *minimum_;
    if (maximum_ && date > *maximum_)
        date = *maximum_;
    return date;
}

void DatePicker::setDateAnimated(double date, bool animated) {
    date_ = clamped(date);
    syncWheels(animated);
}

void DatePicker::setMinimumDate(std::optional<double> date) {
    minimum_ = date;
    // The date is set again to meet the new limit. Lifting a limit later does not bring back a
    // date it had moved, as only the moved one is stored.
    setDate(date_);
}

void DatePicker::setMaximumDate(std::optional<double> date) {
    maximum_ = date;
    setDate(date_);
}

// An interval of 20 is kept; 7 leaves 60 % 7 = 4 and becomes 1. The row count depends on the
// interval, so the reload comes before the rows are selected.
void DatePicker::setMinuteInterval(int64_t minutes) {
    // The interval divides the hour evenly, as the platform requires.
    minuteInterval_ = minutes >= 1 && minutes <= 30 && 60 % minutes == 0 ? minutes : 1;
    picker_->reloadAllComponents();
    syncWheels(false);
}

void DatePicker::setCountDownDuration(double seconds) {
    // The top is 23:59:59, which keeps the hours row within its 24 rows: 86399 / 3600 = 23.
    countDown_ = std::clamp(seconds, 0.0, 86399.0);
    syncWheels(false);
}

// The moment in date_ stays the same; only the rows showing it move.
void DatePicker::setTimeZoneOffset(std::optional<int64_t> seconds) {
    tzOffset_ = seconds;
    syncWheels(false);
}

void DatePicker::syncWheels(bool animated) {
    std::tm tm = wheels_->breakDown(date_);
    int64_t interval = std::max<int64_t>(1, minuteInterval_);
    for (size_t c = 0; c < wheels_->wheels.size(); ++c) {
        int64_t row = 0;
        switch (wheels_->wheels[c]) {
        case DpWheel::Month:
            row = tm.tm_mon;
            break;
        case DpWheel::Day:
            row = tm.tm_mday - 1;
            break;
        case DpWheel::Year:
            // tm_year counts from 1900, so 2024 is held as 124 and gives row 124 + 1900 - 1 =
            // 2023.
            row = int64_t(tm.tm_year) + 1900 - kDpFirstYear;
            break;
        case DpWheel::Hour:
            row = tm.tm_hour;
            break;
        case DpWheel::Minute:
            // Rounds down to the wheel's step: minute 47 at an interval of 15 selects row 3, shown
            // as 45, while date_ keeps the 47.
            row = tm.tm_min / interval;
            break;
        case DpWheel::Hours:
            row = int64_t(countDown_) / 3600;
            break;
        case DpWheel::Minutes:
            // For 5400 seconds at an interval of 15: 5400 % 3600 = 1800, which is 30 minutes and
            // so row 2.
            row = (int64_t(countDown_) % 3600) / 60 / interval;
            break;
        }
        picker_->selectRowInComponentAnimated(row, int64_t(c), animated);
    }
}

void DatePicker::wheelChanged() {
    if (mode_ == DatePickerMode::CountDownTimer) {
        // Components 0 and 1 are Hours and Minutes, as dpWheelsOf lists them. Rows 1 and 2 at an
        // interval of 15 give 3600 + 2 * 15 * 60 = 5400.
        countDown_ = double(picker_->selectedRowInComponent(0) * 3600 +
                            picker_->selectedRowInComponent(1) * minuteInterval_ * 60);
        sendActionsForControlEvents(ControlEventValueChanged);
        return;
    }
    // Starting from the current date keeps the fields this mode has no wheel for: the day in time
    // mode, the hour and minute in date mode.
    std::tm tm = wheels_->breakDown(date_);
    int64_t interval = std::max<int64_t>(1, minuteInterval_);
    for (size_t c = 0; c < wheels_->wheels.size(); ++c) {
        int64_t row = picker_->selectedRowInComponent(int64_t(c));
        switch (wheels_->wheels[c]) {
        case DpWheel::Month:
            tm.tm_mon = int(row);
            break;
        case DpWheel::Day:
            tm.tm_mday = int(row + 1);
            break;
        case DpWheel::Year:
            tm.tm_year = int(row + kDpFirstYear - 1900);
            break;
        case DpWheel::Hour:
            tm.tm_hour = int(row);
            break;
        case DpWheel::Minute:
            tm.tm_min = int(row * interval);
            break;
        default:
            break;
        }
    }
    // A day the month lacks (31 February) falls back to its last day.
    tm.tm_mday = std::min(tm.tm_mday, dpDaysInMonth(tm.tm_year + 1900, tm.tm_mon + 1));
    tm.tm_sec = 0;
    // Storing the date also clamps it and moves the wheels to the date really held, so they agree
    // with it before the targets are told.
    setDateAnimated(wheels_->compose(tm, 0), true);
    sendActionsForControlEvents(ControlEventValueChanged);
}

// Takes a narrower width when offered one, but the height offered is ignored.
Size DatePicker::sizeThatFits(Size size) const {
    return Size{std::min(size.width, 320.0), PickerView::kDefaultHeight};
}

void DatePicker::layoutSubviews() {
    Control::layoutSubviews();
    picker_->setFrame(bounds());
}

} // namespace platform
