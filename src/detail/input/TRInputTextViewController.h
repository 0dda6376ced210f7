#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/screen/TRBasicViewController.h"

// What the one-line text editor edits; any other value is plain text.
enum TRInputTextContentType : int32_t {
    TRInputTextContentTypePlain = 0,
    TRInputTextContentTypeCoordinate = 1,
    TRInputTextContentTypeExpression = 2,
};

// The one-line text editor every screen pushes to edit a single text: a
// field with a description under it, "Save" in the footer and an optional
// middle button. The screen owns no data: the completion block checks and
// stores the text and answers whether the screen may close; a message it
// hands back shows in an alert without title. Expressions (content type 2)
// are coloured while they compile. Made with the class operations (the
// screen hands itself to its views, so it lives in a shared pointer).
class TRInputTextViewController : public TRBasicViewController,
                                  public platform::TextFieldDelegate,
                                  public TRKeyboardButtonAccessoryViewDelegate {
public:
    // The entered text and a message out-parameter (nil at the call); YES
    // lets the screen close.
    using Completion =
        std::function<bool(const std::string& text, std::optional<std::string>* message)>;
    using ClickBlock = std::function<void()>;

    static constexpr int64_t kMiddleButtonToolViewID = 95;
    static constexpr int32_t kMiddleButtonStyle = 5;
    static constexpr double kExpressionFontSize = 16;

    static std::shared_ptr<TRInputTextViewController>
    controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& initValue, int64_t keyboardType, Completion completion);
    static std::shared_ptr<TRInputTextViewController>
    controllerWithTitleSubTitleInitValueKeyboardTypeContentTypeCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& initValue, int64_t keyboardType, int32_t contentType,
        Completion completion);
    static std::shared_ptr<TRInputTextViewController>
    controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& initValue, bool shouldNotBeEmpty,
        const std::optional<std::string>& placeholder, int64_t keyboardType, Completion completion);
    static std::shared_ptr<TRInputTextViewController>
    controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeContentTypeCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& initValue, bool shouldNotBeEmpty,
        const std::optional<std::string>& placeholder, int64_t keyboardType, int32_t contentType,
        Completion completion);

    TRInputTextViewController(const std::string& title, const std::optional<std::string>& prompt,
                              const std::optional<std::string>& subTitle,
                              const std::optional<std::string>& initValue, bool shouldNotBeEmpty,
                              const std::optional<std::string>& placeholder, int64_t keyboardType,
                              int32_t contentType, Completion completion);
    ~TRInputTextViewController() override;

    // Before the tool bar is built (before the screen shows).
    void setMiddleButtonClickBlock(const std::optional<std::string>& title, ClickBlock block);
    bool hasMiddleButton() const;
    bool enableExpressionStyle() const { return contentType_ == TRInputTextContentTypeExpression; }
    // Puts the text into the field, coloured when it compiles.
    void updateStyleTextWithExpressionText(const std::optional<std::string>& text);

    const std::string& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputPrompt() const { return inputPrompt_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }
    bool shouldNotBeEmpty() const { return shouldNotBeEmpty_; }
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    int64_t keyboardType() const { return keyboardType_; }
    int32_t contentType() const { return contentType_; }
    void setContentType(int32_t type) { contentType_ = type; }
    const Completion& completionBlock() const { return completionBlock_; }
    void setCompletionBlock(Completion block) { completionBlock_ = std::move(block); }
    const std::optional<std::string>& inputValue() const { return inputValue_; }
    void setInputValue(const std::optional<std::string>& v) { inputValue_ = v; }
    const std::optional<std::string>& middleButtonTitle() const { return middleButtonTitle_; }
    const ClickBlock& middleButtonClickBlock() const { return middleButtonClickBlock_; }
    const std::shared_ptr<platform::View>& innerContentView() const { return innerContentView_; }
    const std::shared_ptr<platform::Label>& inputTitleLabel() const { return inputTitleLabel_; }
    const std::shared_ptr<platform::Label>& inputDescriptionLabel() const {
        return inputDescriptionLabel_;
    }
    const std::shared_ptr<platform::TextField>& inputTextField() const { return inputTextField_; }

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool needLayoutWithKeyboard() const override { return true; }
    std::shared_ptr<platform::Label> autoFitFooterLabelForScrollableContent() override {
        return inputDescriptionLabel_;
    }
    std::optional<std::string> titleForKeyOperationButton() const override;
    std::shared_ptr<platform::View> keyboardAccessoryView() override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    void onClickKeyOperation() override;
    void handleLayoutContentAtScrollable(const platform::Rect& rect, bool scrollable) override;

    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) override;

    // --- Field.
    bool textFieldShouldClear(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    void handleTextDidChange(const platform::Notification& notification);

    std::string className() const override { return "TRInputTextViewController"; }

private:
    // The commit of "Save" and the return key: the block's answer.
    bool commitInput();

    std::string inputTitle_;
    std::optional<std::string> inputPrompt_;
    std::optional<std::string> inputDescription_;
    bool shouldNotBeEmpty_ = false;
    std::optional<std::string> placeholder_;
    int64_t keyboardType_ = 0;
    bool isUpdatingAttributeText_ = false;
    int32_t contentType_ = TRInputTextContentTypePlain;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::View> innerContentView_;
    std::shared_ptr<platform::Label> inputTitleLabel_;
    std::shared_ptr<platform::Label> inputDescriptionLabel_;
    std::shared_ptr<platform::TextField> inputTextField_;
    std::optional<std::string> middleButtonTitle_;
    ClickBlock middleButtonClickBlock_;
    Completion completionBlock_;
    std::optional<std::string> inputValue_;
    std::shared_ptr<platform::View> typedAccessory_;
    platform::NotificationCenter::Token textChangeToken_ = 0;
};
