/*
 * Stacks the dots in the scroll view and turns a tapped dot's tag into a width of the current
 * range. The tag is the dot's index, and the width is worked out at the tap, so the range can
 * change without rebuilding the buttons. The disabled state marks the chosen dot.
 */
#include "markup/editors/MULineWidthEditor.h"

#include <cmath>

#include "uikit/image/KSImageProcessExtension.h"

using platform::Rect;

void MULineWidthEditor::loadContentViewsWithInitialValue(const MUEditorValue& initialValue,
                                                         const Options&) {
    contentIsResizable_ = false;
    double y = 8;
    std::weak_ptr<platform::View> weakSelf = sharedView();
    for (uint64_t i = 0; i < stepCount_; ++i) {
        // Radii run from 8 to 24. Half of the button's height is added to y before its centre is
        // set and half after, so the rows touch: the first is centred at 28 and ends at 48.
        double r = std::round(8 + 2.0 * double(i));
        auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
        button->setTag(int64_t(i));
        button->setImageForState(
            KSImageProcess::imageOfCircleWithRadiusColorAlpha(r, platform::Color::whiteColor(), 1),
            platform::ControlStateNormal);
        button->setImageForState(KSImageProcess::imageOfCircleWithRadiusColorAlpha(
                                     r, platform::Color::rgb(219, 190, 156), 1),
                                 platform::ControlStateDisabled);
        button->setAdjustsImageWhenDisabled(false);
        button->setFrame(Rect{0, 0, 48, 2 * r + 24});
        y += r + 12;
        button->setCenter(platform::Point{contentWidth_ / 2, y});
        y += r + 12;
        // The handler belongs to the button itself, so a shared pointer here would keep the button
        // alive for ever.
        platform::Button* raw = button.get();
        button->addTargetActionForControlEvents(
            this,
            [weakSelf, raw](platform::Control&, const platform::Event*) {
                if (auto self = std::static_pointer_cast<MULineWidthEditor>(weakSelf.lock()))
                    self->buttonTapped(raw);
            },
            platform::ControlEventTouchUpInside);
        scrollView()->addSubview(button);
        widthButtons_.push_back(button);
    }
    contentFullHeight_ = y + 20;
    if (auto number = std::get_if<float>(&initialValue))
        selectButtonOfLineWidth(*number);
}

// In the range 1 to 60, tag 1 gives 8.375, rounded to 8, and tag 4 gives 30.5, rounded to 31.
double MULineWidthEditor::lineWidthForTag(int64_t tag) const {
    double count = double(stepCount_ > 1 ? stepCount_ - 1 : 1);
    return std::round(minLineWidth_ + (maxLineWidth_ - minLineWidth_) * double(tag) / count);
}

// The chosen button is disabled, so tapping it again reports nothing. The raw pointer stays valid
// because widthButtons_ owns the button.
void MULineWidthEditor::highlightButton(platform::Button* button) {
    if (highlightedBtn_)
        highlightedBtn_->setEnabled(true);
    highlightedBtn_ = button;
    if (button)
        button->setEnabled(false);
}

void MULineWidthEditor::buttonTapped(platform::Button* button) {
    highlightButton(button);
    reportValue(float(lineWidthForTag(button->tag())));
}

void MULineWidthEditor::setMinLineWidthMaxLineWidthWithCurrentValue(double minimum, double maximum,
                                                                    double value) {
    minLineWidth_ = minimum;
    maxLineWidth_ = maximum;
    if (value >= minimum && value <= maximum)
        selectButtonOfLineWidth(value);
}

// Picks the first button whose rounded width is less than 1 away. In the range 1 to 60, 8.4 finds
// the button of 8, while 30 is a full 1 from 31, finds none and leaves the highlight unchanged.
void MULineWidthEditor::selectButtonOfLineWidth(double value) {
    double step = (maxLineWidth_ - minLineWidth_) / double(stepCount_ - 1);
    for (uint64_t i = 0; i < stepCount_ && i < widthButtons_.size(); ++i) {
        if (std::fabs(std::round(minLineWidth_ + step * double(i)) - value) < 1) {
            highlightButton(widthButtons_[i].get());
            return;
        }
    }
}
