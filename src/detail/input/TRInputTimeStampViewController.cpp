/*
 * Lets the user pick one moment with a date picker and a five-column time wheel, and hands it to a
 * completion callback as seconds since 1970. The moment is held as calendar fields in
 * dateComponents_; componentsOfDate and dateOfComponents translate between these and seconds
 * through one ICU calendar owned by the screen. The pickers are made in loadContentView, so the
 * constructor fills just the fields and viewDidLoad pushes them into the pickers. Save reads the
 * pickers back, checks the range and goes through finishWithValue, which closes the screen if the
 * callback accepts.
 */
#include "detail/input/TRInputTimeStampViewController.h"

#include <algorithm>
#include <cmath>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "detail/input/TRInputScreenContent.h"
#include "foundation/runtime/KSDevice.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

constexpr double kTimeWheelRowHeight = 30;
constexpr double kTimeWheelNumberWidth = 40;
constexpr double kTimeWheelColonWidth = 20;

} // namespace

// The Gregorian calendar of the process's time zone as it was when the
// screen was made.
struct TRInputTimeStampViewController::Calendar {
    // Null when ICU could not build the calendar; the two conversion methods then fall back to
    // default fields or to 0 seconds.
    std::unique_ptr<icu::Calendar> calendar;

    Calendar() {
        UErrorCode status = U_ZERO_ERROR;
        // The calendar takes ownership of the TimeZone that detectHostTimeZone allocates. ICU
        // reports failure through status, not by an exception.
        calendar =
            std::make_unique<icu::GregorianCalendar>(icu::TimeZone::detectHostTimeZone(), status);
        if (U_FAILURE(status))
            calendar.reset();
    }
};

std::shared_ptr<TRInputTimeStampViewController>
TRInputTimeStampViewController::viewControllerWithTitleSubTitleInitValueCanBeClearedCompleton(
    const std::string& title, const std::optional<std::string>& subTitle, double initValue,
    bool canBeCleared, Completion completion) {
    return std::make_shared<TRInputTimeStampViewController>(title, subTitle, initValue,
                                                            canBeCleared, std::move(completion));
}

TRInputTimeStampViewController::TRInputTimeStampViewController(
    const std::string& title, const std::optional<std::string>& subTitle, double initValue,
    bool canBeCleared, Completion completion)
    : canBeCleared_(canBeCleared), completionBlock_(std::move(completion)), inputTitle_(title),
      inputDescription_(subTitle), calendar_(std::make_unique<Calendar>()) {
    setTitle(title);
    // No pickers exist yet, so only the fields are filled. onlyShowDate_ is still false here, so
    // they keep the time of day of initValue; setOnlyShowDate(true) does not clear it, but reading
    // the pickers on Save does.
    setDateComponentsByTimestampUpdateUIAnimated(initValue, false, false);
}

// Defined here because destroying the unique_ptr needs the complete Calendar type, which the
// header only declares.
TRInputTimeStampViewController::~TRInputTimeStampViewController() = default;

void TRInputTimeStampViewController::setMinTime(double seconds) {
    // The date picker receives the limits once, in viewDidLoad; a later change affects the check
    // on Save but not the days on offer.
    minTime_ = std::floor(seconds);
}

void TRInputTimeStampViewController::setMaxTime(double seconds) {
    maxTime_ = std::floor(seconds);
}

// Although const, this method and dateOfComponents both overwrite the state of the one shared
// calendar, so they must not run at the same time on two threads.
TRInputDateComponents TRInputTimeStampViewController::componentsOfDate(double seconds) const {
    TRInputDateComponents c;
    icu::Calendar* cal = calendar_->calendar.get();
    if (!cal)
        return c;
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts milliseconds, so 90 seconds go in as 90000. Once status holds a failure the later
    // calls do nothing, so one test at the end covers them all.
    cal->setTime(UDate(seconds * 1000.0), status);
    // ICU years count within an era, so a date before year 1 needs both values to convert back to
    // the same moment.
    c.era = cal->get(UCAL_ERA, status);
    c.year = cal->get(UCAL_YEAR, status);
    // ICU months start at 0, so January becomes 1 here; dateOfComponents subtracts the 1 again.
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    return U_SUCCESS(status) ? c : TRInputDateComponents{};
}

double TRInputTimeStampViewController::dateOfComponents(const TRInputDateComponents& c) const {
    icu::Calendar* cal = calendar_->calendar.get();
    if (!cal)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // Drops what the last conversion left behind. The milliseconds of an earlier setTime would
    // otherwise stay in the result, as nothing below sets them.
    cal->clear();
    cal->set(UCAL_ERA, int32_t(c.era));
    cal->set(UCAL_YEAR, int32_t(c.year));
    cal->set(UCAL_MONTH, int32_t(c.month - 1));
    cal->set(UCAL_DATE, int32_t(c.day));
    cal->set(UCAL_HOUR_OF_DAY, int32_t(c.hour));
    cal->set(UCAL_MINUTE, int32_t(c.minute));
    cal->set(UCAL_SECOND, int32_t(c.second));
    // The fields become a moment only at this call. The calendar is lenient by default, so day 31
    // of a 30-day month gives the 1st of the next month and no error.
    const UDate date = cal->getTime(status);
    return U_SUCCESS(status) ? date / 1000.0 : 0;
}

void TRInputTimeStampViewController::setDateComponentsByTimestampUpdateUIAnimated(double seconds,
                                                                                  bool updateUI,
                                                                                  bool animated) {
    dateComponents_ = componentsOfDate(seconds);
    // Zeroing the fields and not the seconds gives midnight in the calendar's own time zone:
    // 15:42:10 becomes 00:00:00 of the same local day.
    if (onlyShowDate_)
        dateComponents_.hour = dateComponents_.minute = dateComponents_.second = 0;
    if (updateUI)
        updateAllPickersWithCurrentComponentAnimated(animated);
}

void TRInputTimeStampViewController::setDateComponentsFromCurrentPickers() {
    if (datePicker_) {
        // Only the day is taken from this picker; the time of day its date carries is ignored.
        const TRInputDateComponents day = componentsOfDate(datePicker_->date());
        dateComponents_.era = day.era;
        dateComponents_.year = day.year;
        dateComponents_.month = day.month;
        dateComponents_.day = day.day;
    }
    if (onlyShowDate_ || !timePicker_) {
        dateComponents_.hour = dateComponents_.minute = dateComponents_.second = 0;
        return;
    }
    // Rows match values, so row 7 of column 0 is hour 7. Columns 1 and 3 are the colons, and a
    // negative row is taken as 0.
    dateComponents_.hour = std::max<int64_t>(timePicker_->selectedRowInComponent(0), 0);
    dateComponents_.minute = std::max<int64_t>(timePicker_->selectedRowInComponent(2), 0);
    dateComponents_.second = std::max<int64_t>(timePicker_->selectedRowInComponent(4), 0);
}

void TRInputTimeStampViewController::updateAllPickersWithCurrentComponentAnimated(bool animated) {
    if (datePicker_)
        datePicker_->setDateAnimated(dateOfComponents(dateComponents_), animated);
    if (!timePicker_)
        return;
    // In date-only mode the hidden wheel jumps to 00:00:00 without animation, even if the fields
    // still hold a time of day from the constructor.
    const bool zero = onlyShowDate_;
    timePicker_->selectRowInComponentAnimated(zero ? 0 : dateComponents_.hour, 0,
                                              zero ? false : animated);
    timePicker_->selectRowInComponentAnimated(zero ? 0 : dateComponents_.minute, 2,
                                              zero ? false : animated);
    timePicker_->selectRowInComponentAnimated(zero ? 0 : dateComponents_.second, 4,
                                              zero ? false : animated);
}

// ---- Screen

void TRInputTimeStampViewController::loadContentView() {
    innerContentView_ = std::make_shared<platform::View>();
    scrollView_ = TRInputScreenContent::scrollViewHolding(innerContentView_);
    datePicker_ = std::make_shared<platform::DatePicker>();
    datePicker_->setDatePickerMode(platform::DatePickerMode::Date);
    timePicker_ = std::make_shared<platform::PickerView>();
    dateHeader_ = TRInputScreenContent::makeHeaderLabel("");
    timeHeader_ = TRInputScreenContent::makeHeaderLabel("");
    inputDescriptionLabel_ = TRInputScreenContent::makeDescriptionLabel(std::nullopt);
    for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
             dateHeader_, timeHeader_, datePicker_, timePicker_, inputDescriptionLabel_})
        innerContentView_->addSubview(v);
    setContentView(scrollView_);
}

void TRInputTimeStampViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    auto self = sharedScreen();
    // The aliasing constructor yields a pointer to the interface part of this object that shares
    // ownership with self, so no second reference count arises. Both are set before the reload and
    // the first row selection, because the columns and rows come from here.
    timePicker_->setDataSource(std::shared_ptr<platform::PickerViewDataSource>(self, this));
    timePicker_->setDelegate(std::shared_ptr<platform::PickerViewDelegate>(self, this));
    timePicker_->reloadAllComponents();
    if (KSDevice::currentDevice1stVersion() >= 13) {
        scrollView_->setBackgroundColor(platform::Color::whiteColor());
        innerContentView_->setBackgroundColor(platform::Color::whiteColor());
    }
    inputDescriptionLabel_->setText(inputDescription_.value_or(""));
    // Both limits start as 0, so the picker stays unlimited unless they are set; equal limits
    // count as no range too.
    if (maxTime_ > minTime_) {
        datePicker_->setMinimumDate(minTime_);
        datePicker_->setMaximumDate(maxTime_);
    }
    updateAllPickersWithCurrentComponentAnimated(true);
    dateHeader_->setText(TRInputScreenContent::localized("InputTime_Date_Title"));
    timeHeader_->setText(TRInputScreenContent::localized("InputTime_Time_Title"));
    timeHeader_->setHidden(onlyShowDate_);
    timePicker_->setHidden(onlyShowDate_);
    view()->setNeedsLayout();
}

std::optional<std::string> TRInputTimeStampViewController::titleForKeyOperationButton() const {
    return TRInputScreenContent::localized("Save");
}

void TRInputTimeStampViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    // Containers other than the footer's tool container, matched by address, are left alone; the
    // static_cast below relies on this.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    auto* parent = parentViewController();
    // The first of the parent's children gets a close button; a later one, or a screen without a
    // parent, gets a back button with a title.
    if (parent && !parent->childViewControllers().empty() &&
        parent->childViewControllers().front().get() == this)
        tools.addOrFindButtonOfViewIDWithStyleTitle(kCloseToolViewID, TRButtonToolStyleImageOnly,
                                                    std::nullopt);
    else
        tools.addOrFindButtonOfViewIDWithStyleTitle(kBackToolViewID,
                                                    TRButtonToolStyleImageLeftOfTitle, backTitle());
    if (canBeCleared_)
        tools.addOrFindButtonOfViewIDWithStyleTitle(kClearToolViewID, TRButtonToolStyleTextOnly,
                                                    TRInputScreenContent::localized("Clear"));
    tools.addOrFindButtonOfViewIDWithStyleTitle(kKeyToolViewID, TRButtonToolStyleTextOnly,
                                                titleForKeyOperationButton());
}

void TRInputTimeStampViewController::didSelectToolView(TRToolView& toolView) {
    if (toolView.viewID() == kClearToolViewID)
        clearValue();
    else
        TRBasicViewController::didSelectToolView(toolView);
}

// Hands over 0 without reading the pickers or checking the range, so Clear works even when the
// minimum lies above 0.
void TRInputTimeStampViewController::clearValue() {
    if (completionBlock_)
        finishWithValue(0);
}

// Needs a completion, since calling an empty std::function throws; both callers test for it. A
// message is shown whether or not the value is accepted, but only acceptance closes the screen.
void TRInputTimeStampViewController::finishWithValue(double seconds) {
    std::optional<std::string> message;
    auto block = completionBlock_;
    const bool accepted = block(seconds, &message);
    if (message && !message->empty())
        TRInputScreenContent::showMessageAlert(*message, nullptr);
    if (accepted)
        popViewControllerAnimated(true);
}

// Reads the pickers afresh because a day chosen on the date picker, unlike a wheel row, has not
// reached dateComponents_ yet.
void TRInputTimeStampViewController::onClickKeyOperation() {
    setDateComponentsFromCurrentPickers();
    const double date = dateOfComponents(dateComponents_);
    if (maxTime_ > minTime_) {
        // Both limits are inclusive and compared in whole seconds: a minimum of 1000.7 is stored
        // as 1000, so 1000 passes and 999 is too early.
        const double t = std::floor(date);
        const bool early = t < minTime_;
        if (early || t > maxTime_) {
            const double bound = early ? minTime_ : maxTime_;
            const std::string format = TRInputScreenContent::localized(
                early ? "InputTime_Range_Invalid_After" : "InputTime_Range_Invalid_Before");
            TRInputScreenContent::showMessageAlert(
                KSFormat(format, TRStringFromDateTime(bound, std::nullopt)), nullptr);
            // Moves the fields and pickers to the limit that was crossed. The completion is not
            // called, so the user has to press Save again.
            setDateComponentsByTimestampUpdateUIAnimated(bound, true, true);
            return;
        }
    }
    if (completionBlock_)
        finishWithValue(date);
}

void TRInputTimeStampViewController::handleLayoutContentAtScrollable(const platform::Rect& rect,
                                                                     bool scrollable) {
    TRBasicViewController::handleLayoutContentAtScrollable(rect, scrollable);
    if (innerContentView_)
        layoutContentInSize(platform::Size{rect.width, rect.height});
}

// Puts the pickers side by side if the width allows, otherwise one below the other. A hidden wheel
// still counts in that choice.
void TRInputTimeStampViewController::layoutContentInSize(platform::Size size) {
    const double W = size.width;
    const double H = size.height;
    const platform::Size dp = datePicker_->sizeThatFits(platform::Size{kDatePickerFitWidth, H});
    const platform::Size tp = timePicker_->sizeThatFits(platform::Size{kTimePickerFitWidth, H});
    const platform::Size dh = dateHeader_->sizeThatFits(platform::Size{W, H});
    const platform::Size th = timeHeader_->sizeThatFits(platform::Size{W, H});
    // The margin is half the spare width, held between 0 and 10: for a date picker 280 wide, a
    // width of 320 gives 10, 290 gives 5 and 260 gives 0.
    const double m = std::clamp((W - dp.width) / 2, 0.0, 10.0);
    dateHeader_->setFrame(platform::Rect{m + (dp.width - dh.width) / 2, 8, dh.width, dh.height});
    const double y0 = std::max(dh.height, th.height) + 12;
    datePicker_->setFrame(platform::Rect{m, y0, dp.width, dp.height});
    const platform::Rect datePickerFrame = datePicker_->frame();
    double descX = m;
    double descY = 0;
    // With pickers 280 and 183 wide and a margin of 10, this needs 280 + 20 + 183 + 20 = 503.
    if (W >= dp.width + 20 + tp.width + 2 * m) {
        const double x = datePickerFrame.maxX() + 20;
        timeHeader_->setFrame(
            platform::Rect{x + (dp.width - dh.width) / 2, 8, th.width, th.height});
        timePicker_->setFrame(platform::Rect{x, y0, tp.width, tp.height});
        descY = y0 + std::max(dp.height, tp.height) + 20;
    } else {
        timeHeader_->setFrame(platform::Rect{dateHeader_->frame().x, datePickerFrame.maxY() + 8,
                                             th.width, th.height});
        timePicker_->setFrame(
            platform::Rect{m, timeHeader_->frame().maxY() + 4, tp.width, tp.height});
        descX = 10;
        // In date-only mode the description moves up into the wheel's place, while the hidden time
        // header still takes its height.
        descY = (onlyShowDate_ ? timeHeader_->frame().maxY() : timePicker_->frame().maxY()) + 20;
    }
    // The height is taken from the label's present frame, so it has to be set before this runs.
    // The label's bottom edge then gives the inner view its height.
    inputDescriptionLabel_->setFrame(
        platform::Rect{descX, descY, W - 2 * m, inputDescriptionLabel_->frame().height});
    innerContentView_->setFrame(platform::Rect{0, 0, W, inputDescriptionLabel_->frame().maxY()});
}

// ---- The time wheel

int64_t TRInputTimeStampViewController::numberOfComponentsInPickerView(platform::PickerView&) {
    // Hours, colon, minutes, colon, seconds. The methods that select, read or store wheel rows
    // rely on the numbers being columns 0, 2 and 4.
    return 5;
}

int64_t TRInputTimeStampViewController::pickerViewNumberOfRowsInComponent(platform::PickerView&,
                                                                          int64_t component) {
    switch (component) {
    case 0:
        return 24;
    case 1:
    case 3:
        return 1;
    case 2:
    case 4:
        return 60;
    default:
        return 0;
    }
}

double TRInputTimeStampViewController::pickerViewWidthForComponent(platform::PickerView&,
                                                                   int64_t component) {
    if (component < 0 || component > 4)
        return 0;
    return component % 2 == 0 ? kTimeWheelNumberWidth : kTimeWheelColonWidth;
}

double TRInputTimeStampViewController::pickerViewRowHeightForComponent(platform::PickerView&,
                                                                       int64_t component) {
    return component >= 0 && component <= 4 ? kTimeWheelRowHeight : 0;
}

std::string TRInputTimeStampViewController::pickerViewTitleForRowForComponent(platform::PickerView&,
                                                                              int64_t row,
                                                                              int64_t component) {
    if (component == 1 || component == 3)
        return ":";
    if (component < 0 || component > 4)
        return {};
    // Row 7 reads 07. The cast matches %ld on platforms where int64_t is not long.
    return KSFormat("%02ld", long(row));
}

// Keeps the fields in step with the wheel between saves; the colon columns change nothing.
void TRInputTimeStampViewController::pickerViewDidSelectRowInComponent(platform::PickerView&,
                                                                       int64_t row,
                                                                       int64_t component) {
    switch (component) {
    case 0:
        dateComponents_.hour = row;
        break;
    case 2:
        dateComponents_.minute = row;
        break;
    case 4:
        dateComponents_.second = row;
        break;
    default:
        break;
    }
}
