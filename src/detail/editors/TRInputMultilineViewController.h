#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "detail/editors/TRInputContentType.h"
#include "model/expression/DTExpressionAttributedText.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextView.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/screen/TRBasicViewController.h"

// The full-screen editor of a longer text: plain text, an expression, or
// the URL template or JavaScript or Lua tile script of an online map, the
// last four coloured as the user types. Save hands the text to the
// completion, which answers whether the screen may close; a message it
// leaves is shown in an alert without title. Main thread only.
class TRInputMultilineViewController : public TRBasicViewController,
                                       public platform::TextViewDelegate,
                                       public TRKeyboardButtonAccessoryViewDelegate {
public:
    // The edited text and a message out-parameter (nil at first); YES closes.
    using Completion =
        std::function<bool(const std::string& text, std::optional<std::string>& message)>;

    static constexpr double kURLTextAreaHeight = 150;

    static std::shared_ptr<TRInputMultilineViewController>
    inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& initValue, TRInputContentType contentType,
        bool startEditImmediately, Completion completion);

    // The coloured copies of a text, nil for a nil text or one shorter than
    // two UTF-16 units.
    static std::optional<DTAttributedString>
    attributedStringForURLPattern(const std::optional<std::string>& text);
    static std::optional<DTAttributedString>
    attributedStringForJSPattern(const std::optional<std::string>& text);
    static std::optional<DTAttributedString>
    attributedStringForLUAPattern(const std::optional<std::string>& text);

    const std::optional<std::string>& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }
    const std::optional<std::string>& inputValue() const { return inputValue_; }
    bool startEditImmediately() const { return startEditImmediately_; }
    TRInputContentType contentType() const { return contentType_; }
    bool isUpdatingAttributeText() const { return isUpdatingAttributeText_; }

    // The views of the screen's layout (after the view loaded).
    const std::shared_ptr<platform::View>& innerContentView() const { return innerContentView_; }
    const std::shared_ptr<platform::Label>& inputTitleLabel() const { return inputTitleLabel_; }
    const std::shared_ptr<platform::Label>& inputDescriptionLabel() const {
        return inputDescriptionLabel_;
    }
    const std::shared_ptr<platform::TextView>& inputTextView() const { return inputTextView_; }
    const std::shared_ptr<platform::ImageView>& inputTextViewBG() const { return inputTextViewBG_; }

    // Colours the whole text for the content type and shows it, keeping the
    // selection when the length stayed.
    void updateStyledTextFor(const std::optional<std::string>& text);

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    bool needLayoutWithKeyboard() const override { return true; }
    std::shared_ptr<platform::Label> autoFitFooterLabelForScrollableContent() override {
        return inputDescriptionLabel_;
    }
    std::shared_ptr<platform::View> keyboardAccessoryView() override;

    // --- Text view and key bar.
    void textViewDidChange(platform::TextView& textView) override;
    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) override;

    std::string className() const override { return "TRInputMultilineViewController"; }

private:
    // This screen as one of the roles it hands to its views (held weakly).
    template <typename T> std::shared_ptr<T> roleOfScreen() {
        auto self = sharedScreen();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(this)) : nullptr;
    }
    bool followsTextChanges() const;
    void colourText(const std::optional<std::string>& text, bool shown);
    void applyURLTextAreaHeight();

    std::optional<std::string> inputTitle_;
    std::optional<std::string> inputDescription_;
    std::optional<std::string> inputValue_;
    bool startEditImmediately_ = false;
    TRInputContentType contentType_ = TRInputContentTypePlain;
    Completion completionBlock_;
    bool isUpdatingAttributeText_ = false;
    bool madeExpressionBar_ = false;

    std::shared_ptr<platform::View> innerContentView_;
    std::shared_ptr<platform::Label> inputTitleLabel_;
    std::shared_ptr<platform::Label> inputDescriptionLabel_;
    std::shared_ptr<platform::TextView> inputTextView_;
    std::shared_ptr<platform::ImageView> inputTextViewBG_;
};
