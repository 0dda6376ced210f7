/*
 * Lets the user choose a number between two limits with a slider and, if there is a step, with
 * minus and plus buttons. loadContentView makes the views empty, viewDidLoad fills them and
 * connects the controls, and layout places them. Slider and buttons write inputValue_ and then go
 * through updateUIWithValueInputChanges, which clamps the value and brings slider, buttons and
 * label into line. Save reads the slider once more and passes that value to the completion, which
 * decides about closing.
 */
#include "detail/input/TRInputRangeViewController.h"

#include <algorithm>

#include "detail/input/TRInputScreenContent.h"
#include "platform/Format.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kRangeStepButtonSide = 44;

// The platform slider keeps single precision.
double rangeSliderPrecision(double value) {
    // The round trip through float gives the number the slider would hold: 0.5 stays 0.5, while
    // 0.1 becomes about 0.10000000149.
    return double(float(value));
}

std::shared_ptr<platform::Button> rangeStepButton(const std::string& title) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::System);
    button->setTitleForState(title, platform::ControlStateNormal);
    button->titleLabel()->setFont(TRUIResourceManager::currentScheme().largeTextFont());
    button->setBackgroundColor(platform::Color::whiteColor());
    // Half of 44 is a radius of 22, which makes the button a circle in the 44 by 44 frame that
    // layout gives it.
    button->setCornerRadius(kRangeStepButtonSide / 2);
    return button;
}

std::shared_ptr<platform::Label> rangeValueLabel(const platform::Font& font,
                                                 platform::TextAlignment alignment) {
    auto label = std::make_shared<platform::Label>();
    label->setFont(font);
    label->setTextColor(TRUIResourceManager::currentScheme().commonTextColor());
    label->setTextAlignment(alignment);
    return label;
}

} // namespace

std::shared_ptr<TRInputRangeViewController> TRInputRangeViewController::
    inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
        const std::string& title, const std::optional<std::string>& subTitle, double initValue,
        double minValue, double maxValue, double stepValue, FormatBlock formatBlock,
        Completion completion) {
    return std::make_shared<TRInputRangeViewController>(title, subTitle, initValue, minValue,
                                                        maxValue, stepValue, std::move(formatBlock),
                                                        std::move(completion));
}

TRInputRangeViewController::TRInputRangeViewController(const std::string& title,
                                                       const std::optional<std::string>& subTitle,
                                                       double initValue, double minValue,
                                                       double maxValue, double stepValue,
                                                       FormatBlock formatBlock,
                                                       Completion completion)
    : inputTitle_(title), inputDescription_(subTitle), inputValue_(initValue), minValue_(minValue),
      maxValue_(maxValue), stepValue_(stepValue), completionBlock_(std::move(completion)),
      formatBlock_(std::move(formatBlock)) {
    setTitle(title);
}

std::string TRInputRangeViewController::formatDouble(double value) const {
    // The block gets the value in single precision. Without a block the number has six decimals,
    // so 2.5 reads 2.500000.
    if (formatBlock_)
        return formatBlock_(float(value));
    return KSFormat("%lf", value);
}

void TRInputRangeViewController::loadContentView() {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    innerContentView_ = std::make_shared<platform::View>();
    scrollView_ = TRInputScreenContent::scrollViewHolding(innerContentView_);
    // Title and description are made without text here; viewDidLoad sets it, so these labels must
    // exist before it runs.
    inputTitleLabel_ = TRInputScreenContent::makeHeaderLabel("");
    currentValueLabel_ = rangeValueLabel(scheme.hugeTextFont(), platform::TextAlignment::Center);
    minValueLabel_ = rangeValueLabel(scheme.smallTextFont(), platform::TextAlignment::Left);
    maxValueLabel_ = rangeValueLabel(scheme.smallTextFont(), platform::TextAlignment::Right);
    inputRangeSlider_ = std::make_shared<platform::Slider>();
    buttonDecrease_ = rangeStepButton("\u2212");
    buttonIncrease_ = rangeStepButton("+");
    inputDescriptionLabel_ = TRInputScreenContent::makeDescriptionLabel(std::nullopt);
    for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
             inputTitleLabel_, currentValueLabel_, buttonDecrease_, inputRangeSlider_,
             buttonIncrease_, minValueLabel_, maxValueLabel_, inputDescriptionLabel_})
        innerContentView_->addSubview(v);
    setContentView(scrollView_);
}

void TRInputRangeViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    // The screen owns the controls, and the controls hold these actions. A strong pointer in them
    // would close a circle and keep the screen alive, so each action locks a weak one and does
    // nothing once the screen is gone.
    std::weak_ptr<TRInputRangeViewController> weak = selfAs<TRInputRangeViewController>();
    inputRangeSlider_->addTargetActionForControlEvents(
        this,
        [weak](platform::Control&, const platform::Event*) {
            if (auto self = weak.lock())
                self->onChangeValue();
        },
        platform::ControlEventValueChanged);
    buttonIncrease_->addTargetActionForControlEvents(
        this,
        [weak](platform::Control&, const platform::Event*) {
            if (auto self = weak.lock())
                self->clickIncrease();
        },
        platform::ControlEventTouchUpInside);
    buttonDecrease_->addTargetActionForControlEvents(
        this,
        [weak](platform::Control&, const platform::Event*) {
            if (auto self = weak.lock())
                self->clickDecrease();
        },
        platform::ControlEventTouchUpInside);
    inputTitleLabel_->setText(inputTitle_);
    inputDescriptionLabel_->setText(inputDescription_.value_or(""));
    // The limits go in before the value, because a slider holds its value within the limits it has
    // at that moment.
    inputRangeSlider_->setMinimumValue(rangeSliderPrecision(minValue_));
    inputRangeSlider_->setMaximumValue(rangeSliderPrecision(maxValue_));
    inputRangeSlider_->setValue(rangeSliderPrecision(inputValue_));
    // The labels are formatted from the double members, not from the rounded numbers given to the
    // slider.
    currentValueLabel_->setText(formatDouble(inputValue_));
    minValueLabel_->setText(formatDouble(minValue_));
    maxValueLabel_->setText(formatDouble(maxValue_));
    // A step of zero or less means slider only. The same test decides the slider's width in the
    // layout, so the two must agree.
    buttonDecrease_->setHidden(stepValue_ <= 0);
    buttonIncrease_->setHidden(stepValue_ <= 0);
    view()->setNeedsLayout();
}

void TRInputRangeViewController::updateUIWithValueInputChanges() {
    // At or beyond a limit the value is set to the limit and the button leading further out is
    // disabled. With limits 0 and 10, a value of 10 turns off plus and leaves minus usable if
    // there is a step.
    if (inputValue_ >= maxValue_) {
        inputValue_ = maxValue_;
        buttonIncrease_->setEnabled(false);
    } else {
        // Enabled again as soon as the value is below the maximum, since an earlier call may have
        // disabled it.
        buttonIncrease_->setEnabled(stepValue_ > 0);
    }
    if (inputValue_ <= minValue_) {
        inputValue_ = minValue_;
        buttonDecrease_->setEnabled(false);
    } else {
        buttonDecrease_->setEnabled(stepValue_ > 0);
    }
    // Both sides are compared in slider precision. Compared as a double, 0.1 would differ from the
    // slider's 0.10000000149 every time and the slider would be set again without need.
    if (inputRangeSlider_->value() != rangeSliderPrecision(inputValue_))
        inputRangeSlider_->setValue(rangeSliderPrecision(inputValue_));
    currentValueLabel_->setText(formatDouble(inputValue_));
}

void TRInputRangeViewController::onChangeValue() {
    // After a drag the value has the slider's precision and is not rounded to a multiple of the
    // step.
    inputValue_ = inputRangeSlider_->value();
    updateUIWithValueInputChanges();
}

void TRInputRangeViewController::clickIncrease() {
    if (stepValue_ <= 0)
        return;
    // The last step may be shorter: from 9 with a step of 3 and a maximum of 10 the result is 10,
    // not 12.
    inputValue_ = std::min(inputValue_ + stepValue_, maxValue_);
    updateUIWithValueInputChanges();
}

void TRInputRangeViewController::clickDecrease() {
    if (stepValue_ <= 0)
        return;
    // The same at the lower end: from 2 with a step of 3 and a minimum of 0 the result is 0, not
    // -1.
    inputValue_ = std::max(inputValue_ - stepValue_, minValue_);
    updateUIWithValueInputChanges();
}

std::optional<std::string> TRInputRangeViewController::titleForKeyOperationButton() const {
    return TRInputScreenContent::localized("Save");
}

void TRInputRangeViewController::onClickKeyOperation() {
    // The slider has the last word here, not inputValue_, so a value of 0.1 reached by steps is
    // handed over as about 0.10000000149. The label is written from the same number, so it matches
    // what the completion gets.
    inputValue_ = rangeSliderPrecision(inputRangeSlider_->value());
    currentValueLabel_->setText(formatDouble(inputValue_));
    // Without a completion Save only refreshes the label, and the screen stays open.
    if (!completionBlock_)
        return;
    std::optional<std::string> message;
    // A local copy keeps the callable alive while it runs.
    auto block = completionBlock_;
    const bool accepted = block(inputValue_, &message);
    // Message and answer are separate: an accepted value may still bring a message, and a refusal
    // without one leaves the screen open with no alert.
    if (message && !message->empty())
        TRInputScreenContent::showMessageAlert(*message, nullptr);
    if (accepted)
        popViewControllerAnimated(true);
}

void TRInputRangeViewController::handleLayoutContentAtScrollable(const platform::Rect& rect,
                                                                 bool scrollable) {
    TRBasicViewController::handleLayoutContentAtScrollable(rect, scrollable);
    // A layout pass may come before the views exist. They are all made together with the inner
    // view, so this one test covers them.
    if (!innerContentView_)
        return;
    const double m = TRInputScreenContent::kSideMargin;
    const double w = rect.width;
    inputTitleLabel_->setFrame(platform::Rect{m, 16, w - 2 * m, 22});
    currentValueLabel_->setFrame(platform::Rect{m, 46, w - 2 * m, 36});
    const double rowY = 96;
    const double side = kRangeStepButtonSide;
    buttonDecrease_->setFrame(platform::Rect{m, rowY, side, side});
    buttonIncrease_->setFrame(platform::Rect{w - m - side, rowY, side, side});
    // Without step buttons the slider takes their room.
    const double sliderX = stepValue_ > 0 ? m + side + 10 : m + 10;
    // The width takes the same inset off both sides. At a width of 320 and with margin m, the
    // slider gets 212 - 2m beside the buttons and 300 - 2m without them.
    const double sliderW = stepValue_ > 0 ? w - 2 * (m + side + 10) : w - 2 * (m + 10);
    // The slider is 31 high in a row of 44, so it moves down by 6.5 to y 102.5 and shares its
    // centre line with the buttons.
    inputRangeSlider_->setFrame(platform::Rect{sliderX, rowY + (side - 31) / 2, sliderW, 31});
    // The two limit labels split the slider's width in half, and their outward alignment puts each
    // number under its end of the slider.
    minValueLabel_->setFrame(platform::Rect{sliderX, rowY + side + 2, sliderW / 2, 18});
    maxValueLabel_->setFrame(
        platform::Rect{sliderX + sliderW / 2, rowY + side + 2, sliderW / 2, 18});
    // The limit labels run from y 142 to 160, so the description starts at 180. Its height is
    // taken over from its present frame and not measured here.
    inputDescriptionLabel_->setFrame(platform::Rect{
        m, minValueLabel_->frame().maxY() + 20, w - 2 * m, inputDescriptionLabel_->frame().height});
    // This must come last: the inner view ends where the description ends, so its height depends
    // on the frame set just before.
    innerContentView_->setFrame(platform::Rect{0, 0, w, inputDescriptionLabel_->frame().maxY()});
}
