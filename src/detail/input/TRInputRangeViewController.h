/*
 * Declares a screen that edits one number and reports it through a callback. The range, step,
 * callbacks and views are private members handed out through read-only accessors, while the change
 * handler, the two step handlers and the display update are public methods. The base class reaches
 * the screen through overrides that build the content, set it up, lay it out, and name and run the
 * key operation. The format block is the one constructor argument without an accessor;
 * formatDouble() is the way to its result.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/Slider.h"
#include "uikit/screen/TRBasicViewController.h"

// One number between a minimum and a maximum, chosen with a slider and
// optional step buttons; a caller's block formats the numbers shown. Values
// outside the range are taken as given and clamped at the first change;
// "Save" hands the slider's single-precision value to the completion.
class TRInputRangeViewController : public TRBasicViewController {
public:
    using Completion = std::function<bool(double value, std::optional<std::string>* message)>;
    using FormatBlock = std::function<std::string(float value)>;

    // Takes the constructor's arguments in the same order. The four numbers are all doubles in a
    // row, so the compiler accepts them swapped: 5, 0, 10, 1 means a start of 5 in the range 0 to
    // 10 with a step of 1.
    static std::shared_ptr<TRInputRangeViewController>
    inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
        const std::string& title, const std::optional<std::string>& subTitle, double initValue,
        double minValue, double maxValue, double stepValue, FormatBlock formatBlock,
        Completion completion);

    TRInputRangeViewController(const std::string& title, const std::optional<std::string>& subTitle,
                               double initValue, double minValue, double maxValue, double stepValue,
                               FormatBlock formatBlock, Completion completion);

    // The format block's text of the single-precision value, else "%lf".
    std::string formatDouble(double value) const;
    void updateUIWithValueInputChanges();
    void onChangeValue();
    void clickIncrease();
    void clickDecrease();

    const std::string& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }
    // Held as a double although the format block takes a float, so digits can be lost on the way
    // to the text: 16777217 becomes 16777216 in single precision.
    double inputValue() const { return inputValue_; }
    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    double stepValue() const { return stepValue_; }
    // May hold an empty function, which throws std::bad_function_call when called, so test it
    // first.
    const Completion& completionBlock() const { return completionBlock_; }
    // The view accessors return references to members that start out null. Copy the pointer to
    // keep a view beyond the controller's life.
    const std::shared_ptr<platform::View>& innerContentView() const { return innerContentView_; }
    const std::shared_ptr<platform::Label>& inputTitleLabel() const { return inputTitleLabel_; }
    const std::shared_ptr<platform::Label>& inputDescriptionLabel() const {
        return inputDescriptionLabel_;
    }
    const std::shared_ptr<platform::Label>& currentValueLabel() const { return currentValueLabel_; }
    const std::shared_ptr<platform::Label>& minValueLabel() const { return minValueLabel_; }
    const std::shared_ptr<platform::Label>& maxValueLabel() const { return maxValueLabel_; }
    const std::shared_ptr<platform::Slider>& inputRangeSlider() const { return inputRangeSlider_; }
    const std::shared_ptr<platform::Button>& buttonDecrease() const { return buttonDecrease_; }
    const std::shared_ptr<platform::Button>& buttonIncrease() const { return buttonIncrease_; }

    void loadContentView() override;
    void viewDidLoad() override;
    // Gives the base class null if it asks before the label has been made.
    std::shared_ptr<platform::Label> autoFitFooterLabelForScrollableContent() override {
        return inputDescriptionLabel_;
    }
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    void handleLayoutContentAtScrollable(const platform::Rect& rect, bool scrollable) override;
    std::string className() const override { return "TRInputRangeViewController"; }

private:
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::View> innerContentView_;
    std::shared_ptr<platform::Label> inputTitleLabel_;
    std::shared_ptr<platform::Label> inputDescriptionLabel_;
    std::shared_ptr<platform::Label> currentValueLabel_;
    std::shared_ptr<platform::Label> minValueLabel_;
    std::shared_ptr<platform::Label> maxValueLabel_;
    std::shared_ptr<platform::Slider> inputRangeSlider_;
    std::string inputTitle_;
    std::optional<std::string> inputDescription_;
    double inputValue_ = 0;
    double minValue_ = 0;
    double maxValue_ = 0;
    double stepValue_ = 0;
    std::shared_ptr<platform::Button> buttonDecrease_;
    std::shared_ptr<platform::Button> buttonIncrease_;
    Completion completionBlock_;
    FormatBlock formatBlock_;
};
