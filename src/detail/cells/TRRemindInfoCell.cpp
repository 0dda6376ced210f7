/*
 * Keeps the reminder range in step between a slider, a typed number field and the unit label
 * beside it. The slider holds the range in metres and is what rangeInmeter() reads; the field and
 * unit are text derived from it. Dragging goes through updateCurValueWithSlider, which rounds the
 * value and writes the text; typing comes back through updateSliderWithCurrentValue when editing
 * ends. The delegate is told only after the slider has its new value. The parameter rows share one
 * container view, hidden while the reminder is off and laid out only while it is on.
 */
#include "detail/cells/TRRemindInfoCell.h"

#include <algorithm>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSStringNumbers.h"
#include "platform/Bundle.h"
#include "platform/Screen.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

std::string trricLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The return type picks the part of the text, as the callers here use it: 0 for number and unit, 1
// for the number alone, 2 for the unit alone. A distance the formatter has no text for becomes an
// empty string.
std::string trricDistanceText(double meters, int8_t format, int8_t returnType) {
    return TRMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
               float(meters), format, true, returnType)
        .value_or("");
}

// Asks with a zero size instead of the current frame, so an earlier layout has no influence on the
// result.
Size trricFittingSize(const platform::View& view) {
    return view.sizeThatFits(Size{0, 0});
}

// A view 20 high in a row that starts at 44 and is 44 high gets y = 44 + (44 - 20) / 2 = 56.
double trricCentredY(double rowY, double rowHeight, double height) {
    return rowY + (rowHeight - height) / 2;
}

} // namespace

// The cell answers its number field; the field holds its delegate weakly,
// so the cell keeps this forwarder.
class TRRemindInfoCell::FieldDelegate : public platform::TextFieldDelegate {
public:
    explicit FieldDelegate(TRRemindInfoCell* cell) : cell_(cell) {}
    bool textFieldShouldReturn(platform::TextField&) override {
        return cell_->textFieldShouldReturn();
    }
    void textFieldDidEndEditing(platform::TextField&) override { cell_->textFieldDidEndEditing(); }

private:
    // A plain pointer, because a shared one would make a cycle with the cell's fieldDelegate_ and
    // neither would be freed.
    TRRemindInfoCell* cell_; // owns this
};

TRRemindInfoCell::TRRemindInfoCell(double disabledHeight, std::string reuseIdentifier)
    : TRSwitchCell(platform::TableViewCellStyle::Subtitle, TRTableViewCellBackgroundStyleDefault,
                   std::move(reuseIdentifier)),
      disabledHeight_(disabledHeight) {
    imageView()->setImage(KSImageNamed("icon_remind"));
    imageView()->setHighlightedImage(KSImageNamed("icon_remind_hl"));
    textLabel()->setText(trricLocalized("Detail_Cell_Title_Remind"));
    buildParameterViews();
    // Must follow buildParameterViews, since it dereferences parameterView_. It gives the rows
    // their first visibility from the state of the base switch.
    switchDidChanged(isOn());
}

// The control actions capture the bare cell pointer, and the controls are shared with their
// superview, so they can outlive the cell. Removing the actions by target keeps a late event from
// reaching a destroyed cell.
TRRemindInfoCell::~TRRemindInfoCell() {
    repeatSwitch_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
    rangeSlider_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

void TRRemindInfoCell::buildParameterViews() {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    parameterView_ = std::make_shared<platform::View>();
    contentView()->addSubview(parameterView_);

    repeatTitleLabel_ = std::make_shared<platform::Label>();
    repeatTitleLabel_->setText(trricLocalized("Detail_Cell_SubTitle_RepeatRemind"));
    repeatTitleLabel_->setFont(scheme.cellTitleFont());
    repeatTitleLabel_->setTextColor(scheme.commonTitleColor());
    parameterView_->addSubview(repeatTitleLabel_);

    repeatSwitch_ = std::make_shared<platform::Switch>();
    repeatSwitch_->setOnTintColor(scheme.commonActionColor());
    repeatSwitch_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { repeatSwitchDidChange(); },
        platform::ControlEventValueChanged);
    parameterView_->addSubview(repeatSwitch_);

    rangeSlider_ = std::make_shared<platform::Slider>();
    rangeSlider_->setMinimumValue(kMinimumRange);
    rangeSlider_->setMaximumValue(kMaximumRange);
    rangeSlider_->setMinimumTrackTintColor(scheme.commonActionColor());
    rangeSlider_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { rangeSliderChanging(); },
        platform::ControlEventValueChanged);
    // The slider has two actions: each value change only refreshes the text, while lifting the
    // finger, inside or outside the control, also reports the range to the delegate.
    rangeSlider_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { rangeSliderDidChange(); },
        platform::ControlEventTouchUpInside | platform::ControlEventTouchUpOutside);
    parameterView_->addSubview(rangeSlider_);

    // The end labels are formatted once, here, in the distance format set at the time the cell is
    // built.
    auto smallLabel = [&](double meters) {
        auto label = std::make_shared<platform::Label>();
        label->setFont(platform::Font::systemFont(11));
        label->setTextColor(scheme.commonTextLightColor());
        label->setText(formattedStringForDistanceInMeter(meters));
        parameterView_->addSubview(label);
        return label;
    };
    minValueLabel_ = smallLabel(kMinimumRange);
    maxValueLabel_ = smallLabel(kMaximumRange);

    std::shared_ptr<KSImage> background = KSImageNamed("bg_input.png");
    if (background) {
        // Leaves a two-point strip in the middle to stretch: an image 30 high gets insets of 14 at
        // top and bottom. The lower bound of 0 keeps a very small image from getting negative
        // insets.
        double v = std::max(0.0, background->height() / 2 - 1);
        double h = std::max(0.0, background->width() / 2 - 1);
        background->setCapInsets(KSImageCapInsets{v, h, v, h});
    }
    curValueBackgroundView_ = std::make_shared<platform::ImageView>();
    curValueBackgroundView_->setImage(background);
    // Added before the text field so that the field is drawn on top of it.
    parameterView_->addSubview(curValueBackgroundView_);

    curValueTextField_ = std::make_shared<platform::TextField>();
    curValueTextField_->setFont(platform::Font::systemFont(14));
    curValueTextField_->setTextColor(platform::Color{1.0, 128 / 255.0, 74 / 255.0, 1});
    curValueTextField_->setTextAlignment(platform::TextAlignment::Center);
    curValueTextField_->setKeyboardType(platform::KeyboardType::NumberPad);
    curValueTextField_->setReturnKeyType(platform::ReturnKeyType::Done);
    fieldDelegate_ = std::make_shared<FieldDelegate>(this);
    curValueTextField_->setDelegate(fieldDelegate_);
    // The phone's number pad has no return key, so there the accessory view offers the way to end
    // editing.
    if (!KSDevice::currentDeviceIsIPad())
        curValueTextField_->setInputAccessoryView(
            scheme.defaultKeyboardAccessoryViewWithSelectorTarget(
                [this] { clickHideKeyboard(); }, platform::mainScreenSize().width));
    parameterView_->addSubview(curValueTextField_);

    curUnitLabel_ = std::make_shared<platform::Label>();
    curUnitLabel_->setFont(platform::Font::systemFont(14));
    curUnitLabel_->setTextColor(scheme.cellValueColor());
    parameterView_->addSubview(curUnitLabel_);
}

// With a disabled height of 44, the enabled 152 holds the switch row, two parameter rows of 44 and
// 20 points more, which gives the end labels under the slider room.
double TRRemindInfoCell::cellHeightForRemindEnabledWithRemindDisabledHeight(bool enabled,
                                                                            double disabledHeight) {
    return enabled ? kEnabledHeight : disabledHeight;
}

// Reads the settings at each call and caches nothing. Formats other than 1, 2 and 10 pass through
// unchanged.
int8_t TRRemindInfoCell::distanceFormatForSlider() {
    int8_t format = TRSettingsDAO::sharedDAO().distanceFormat();
    switch (format) {
    case 1:
        return 3;
    case 2:
        return 4;
    case 10:
        return 5;
    default:
        return format;
    }
}

std::string TRRemindInfoCell::formattedStringForDistanceInMeter(double meters) {
    return trricDistanceText(meters, distanceFormatForSlider(), 0);
}

// Gives null when there is no delegate or when it is only a plain TRSwitchCellDelegate; callers
// then skip the report.
std::shared_ptr<TRRemindInfoCellDelegate> TRRemindInfoCell::remindDelegate() const {
    return std::dynamic_pointer_cast<TRRemindInfoCellDelegate>(delegate());
}

// Turn the cell on before calling this, or both values are dropped. The range is rounded like a
// dragged one, so rangeInmeter() may differ from the metres passed in. It calls no delegate method
// itself.
void TRRemindInfoCell::setRangeInmeterRepeat(float meters, bool repeat) {
    if (!isOn())
        return;
    repeatSwitch_->setOnAnimated(repeat, false);
    rangeSlider_->setValue(meters);
    updateCurValueWithSlider();
}

// The base goes first so that isOn() has the new state by the time layoutSubviews asks for it.
void TRRemindInfoCell::setOnAnimated(bool on, bool animated) {
    TRSwitchCell::setOnAnimated(on, animated);
    switchDidChanged(on);
}

void TRRemindInfoCell::switchDidChanged(bool isOn) {
    parameterView_->setHidden(!isOn);
    // The rows are not placed while the reminder is off, so turning it on needs a new layout pass.
    setNeedsLayout();
}

void TRRemindInfoCell::repeatSwitchDidChange() {
    if (auto d = remindDelegate())
        d->cellDidChangeSwitchOfRepeat(*this);
}

void TRRemindInfoCell::rangeSliderChanging() {
    updateCurValueWithSlider();
}

void TRRemindInfoCell::rangeSliderDidChange() {
    // Rounds before reporting, so a delegate that reads rangeInmeter() gets the value the field
    // shows.
    updateCurValueWithSlider();
    if (auto d = remindDelegate())
        d->cellDidChangeRangeOfRemind(*this);
}

void TRRemindInfoCell::clickHideKeyboard() {
    curValueTextField_->resignFirstResponder();
}

// Only gives up the focus; the typed range is taken over in textFieldDidEndEditing, so the return
// key and the accessory button share one path.
bool TRRemindInfoCell::textFieldShouldReturn() {
    curValueTextField_->resignFirstResponder();
    return true;
}

// The slider takes the typed value first because the delegate reads the range from it. The report
// is sent also when the value was moved to an end of the range.
void TRRemindInfoCell::textFieldDidEndEditing() {
    updateSliderWithCurrentValue();
    if (auto d = remindDelegate())
        d->cellDidChangeRangeOfRemind(*this);
}

void TRRemindInfoCell::updateCurValueWithSlider() {
    int8_t format = distanceFormatForSlider();
    double value = rangeSlider_->value();
    std::string number = trricDistanceText(value, format, 1);
    // A text of one or two characters has no third digit to cut. With the slider at 1234 m and the
    // text "1234", the cut gives "1200", the slider moves to 1200 and the number is formatted
    // again from there.
    if (number.size() > 2) {
        std::string cut = KSString::stringOfFloorNumberWithSignificateDigiCount(number, 2);
        double meters = TRMeasurementFormatter::parseDistanceInMetersForInputNumberUnitString(
            cut, trricDistanceText(value, format, 2));
        // The slider stays put when the cut value parses to 0, equals the present one or leaves
        // the range. In feet, 50 m is about 164 ft; cut to 160 ft it would be 48.8 m, below the
        // minimum, so the field keeps the uncut number.
        if (meters != 0 && float(meters) != float(value) && meters >= kMinimumRange &&
            meters <= kMaximumRange) {
            rangeSlider_->setValueAnimated(float(meters), false);
            number = trricDistanceText(rangeSlider_->value(), format, 1);
        }
    }
    curValueTextField_->setText(number);
    curUnitLabel_->setText(trricDistanceText(rangeSlider_->value(), format, 2));
    // The unit label's width may have changed, and the number box and slider are placed from its
    // left edge.
    setNeedsLayout();
}

// Reads the number in the unit now shown, so updateCurValueWithSlider must have filled the unit
// label before. With metres, "30" moves the slider to 50 and "7000" to 5000. A value in range is
// not rounded: 1234 m stays 1234 until the slider's text is next updated.
bool TRRemindInfoCell::updateSliderWithCurrentValue() {
    double meters = TRMeasurementFormatter::parseDistanceInMetersForInputNumberUnitString(
        curValueTextField_->text(), curUnitLabel_->text());
    if (meters < kMinimumRange || meters > kMaximumRange) {
        rangeSlider_->setValueAnimated(meters < kMinimumRange ? kMinimumRange : kMaximumRange,
                                       false);
        updateCurValueWithSlider();
        return false;
    }
    rangeSlider_->setValueAnimated(float(meters), false);
    return true;
}

void TRRemindInfoCell::layoutSubviews() {
    TRSwitchCell::layoutSubviews();
    const double h = disabledHeight_;
    platform::View* content = contentView();
    Rect bounds = content->bounds();
    // The base lays out for the whole cell height; these three are centred again in the top row,
    // so they keep their place when the cell grows.
    for (platform::View* view :
         {static_cast<platform::View*>(imageView()), static_cast<platform::View*>(textLabel()),
          static_cast<platform::View*>(&theSwitch())}) {
        Rect f = view->frame();
        f.y = trricCentredY(0, h, f.height);
        view->setFrame(f);
    }
    // The container starts at x = 0, so x positions taken from the title and main switch also hold
    // inside it, while y counts from below the switch row. While off, the cell is about h high and
    // the height comes to 0.
    parameterView_->setFrame(Rect{0, h, bounds.width, std::max(0.0, bounds.height - h)});
    if (!isOn())
        return;
    Rect title = textLabel()->frame();
    Rect mainSwitch = theSwitch().frame();

    Size labelSize = trricFittingSize(*repeatTitleLabel_);
    repeatTitleLabel_->setFrame(
        Rect{title.x, trricCentredY(0, h, labelSize.height), labelSize.width, labelSize.height});
    Rect repeat = repeatSwitch_->frame();
    Size switchSize = trricFittingSize(*repeatSwitch_);
    repeat.width = switchSize.width;
    repeat.height = switchSize.height;
    repeat.x = mainSwitch.x;
    repeat.y = trricCentredY(0, h, repeat.height);
    repeatSwitch_->setFrame(repeat);

    // The second row is built from right to left. With the right edge at 300, a unit 12 wide and
    // the title at 15, the unit starts at 288, the box at 220 and the field at 226, and the slider
    // gets 220 - 10 - 15 = 195. In a very narrow cell its width stops at 0.
    double right = mainSwitch.x + mainSwitch.width;
    Size unitSize = trricFittingSize(*curUnitLabel_);
    Rect unit{right - unitSize.width, trricCentredY(h, h, unitSize.height), unitSize.width,
              unitSize.height};
    curUnitLabel_->setFrame(unit);
    double sliderHeight = trricFittingSize(*rangeSlider_).height;
    double rowY = trricCentredY(h, h, sliderHeight);
    Rect background{unit.x - 6 - 62, rowY, 62, sliderHeight};
    curValueBackgroundView_->setFrame(background);
    curValueTextField_->setFrame(Rect{background.x + 6, rowY, 50, sliderHeight});
    Rect slider{title.x, rowY, std::max(0.0, background.x - 10 - title.x), sliderHeight};
    rangeSlider_->setFrame(slider);

    // The end labels hang under the slider, the minimum flush with its left end and the maximum
    // with its right.
    Size minSize = trricFittingSize(*minValueLabel_);
    minValueLabel_->setFrame(
        Rect{slider.x, slider.y + slider.height, minSize.width, minSize.height});
    Size maxSize = trricFittingSize(*maxValueLabel_);
    maxValueLabel_->setFrame(Rect{slider.x + slider.width - maxSize.width, slider.y + slider.height,
                                  maxSize.width, maxSize.height});
}
