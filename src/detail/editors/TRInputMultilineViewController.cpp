/*
 * Runs a screen for editing longer text and colours that text according to its content type. The
 * factory only stores values, loadContentView builds the views, and viewDidLoad then fills them.
 * For the coloured types, the initial value and each later edit both end in colourText, which
 * replaces the text view's content while a flag blocks nested calls. Save reads the text back into
 * the stored value and lets the completion decide whether the screen closes.
 */
#include "detail/editors/TRInputMultilineViewController.h"

#include "detail/editors/TRCodeColouring.h"
#include "detail/editors/TREditorsLocalized.h"
#include "foundation/text/KSStringCore.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "ui/ScrollView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

// The layout of the screen, at the phone's width; widths follow the screen.
constexpr double kMultilineWidth = 390;
// The height is 0, so the title label takes up no room in this layout.
constexpr Rect kMultilineTitleFrame{15, 0, kMultilineWidth - 30, 0};
constexpr Rect kMultilineBGFrame{10, 10, kMultilineWidth - 20, 240};
// Inset by 5 points on each side of the background: 15 against 10 at the top, and 245 against 250
// at the bottom.
constexpr Rect kMultilineTextFrame{15, 15, kMultilineWidth - 30, 230};
// Starts 10 points below the background, 10 + 240 + 10 = 260. applyURLTextAreaHeight keeps the
// same gap.
constexpr Rect kMultilineDescriptionFrame{15, 260, kMultilineWidth - 30, 20};

// A white rounded field, stretched over the text area.
std::shared_ptr<KSImage> multilineFieldBackground() {
    auto image = KSImageProcess::imageOfRoundRectWithSizeRadiusColor(KSGSize{20, 20}, 6,
                                                                     platform::Color::whiteColor());
    // The caps of 8 points enclose the corner radius of 6, so the corners keep their shape and
    // only the middle 20 - 8 - 8 = 4 points stretch. Without an image, null is returned.
    if (image)
        image->setCapInsets(KSImageCapInsets{8, 8, 8, 8});
    return image;
}

} // namespace

// Creates no views. The values have to be in place before the view loads, because viewDidLoad
// reads them once to choose font, delegate and first text.
std::shared_ptr<TRInputMultilineViewController> TRInputMultilineViewController::
    inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& initValue, TRInputContentType contentType,
        bool startEditImmediately, Completion completion) {
    auto screen = std::make_shared<TRInputMultilineViewController>();
    screen->inputTitle_ = title;
    screen->setTitle(title);
    screen->inputDescription_ = subTitle;
    screen->inputValue_ = initValue;
    screen->completionBlock_ = std::move(completion);
    screen->startEditImmediately_ = startEditImmediately;
    screen->contentType_ = contentType;
    return screen;
}

// An empty result from this or the next two methods makes colourText show the plain text instead.
std::optional<DTAttributedString>
TRInputMultilineViewController::attributedStringForURLPattern(const std::optional<std::string>& t) {
    return TRCodeColouring::urlPattern(t);
}

std::optional<DTAttributedString>
TRInputMultilineViewController::attributedStringForJSPattern(const std::optional<std::string>& t) {
    return TRCodeColouring::javaScript(t);
}

std::optional<DTAttributedString>
TRInputMultilineViewController::attributedStringForLUAPattern(const std::optional<std::string>& t) {
    return TRCodeColouring::lua(t);
}

bool TRInputMultilineViewController::followsTextChanges() const {
    // Relies on the numeric order of the enum: types 2 to 5 pass, plain (0) and coordinate (1) do
    // not. A new coloured type has to fall inside this range and also needs a case in colourText.
    return contentType_ >= TRInputContentTypeExpression && contentType_ <= TRInputContentTypeLua;
}

void TRInputMultilineViewController::loadContentView() {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const uint32_t flexibleWidth = platform::ViewAutoresizingFlexibleWidth;
    auto scroll = std::make_shared<platform::ScrollView>(Rect{0, 0, kMultilineWidth, 600});
    scroll->setBackgroundColor(scheme.commonContentBGColor());
    scroll->setAlwaysBounceVertical(true);

    // The height is the bottom of the description plus a margin, 260 + 20 + 10 = 290.
    innerContentView_ = std::make_shared<platform::View>(Rect{0, 0, kMultilineWidth, 290});
    innerContentView_->setAutoresizingMask(flexibleWidth);
    scroll->addSubview(innerContentView_);

    inputTitleLabel_ = std::make_shared<platform::Label>(kMultilineTitleFrame);
    inputTitleLabel_->setFont(scheme.bigBoldTextFont());
    inputTitleLabel_->setTextColor(scheme.commonTitleColor());
    inputTitleLabel_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(inputTitleLabel_);

    // Added before the text view so that it lies behind it; the text view's clear background lets
    // the white field show through.
    inputTextViewBG_ = std::make_shared<platform::ImageView>(kMultilineBGFrame);
    inputTextViewBG_->setImage(multilineFieldBackground());
    inputTextViewBG_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(inputTextViewBG_);

    inputTextView_ = std::make_shared<platform::TextView>(kMultilineTextFrame);
    inputTextView_->setFont(platform::Font::systemFont(15));
    inputTextView_->setTextColor(scheme.commonTextColor());
    inputTextView_->setBackgroundColor(platform::Color::clearColor());
    inputTextView_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(inputTextView_);

    inputDescriptionLabel_ = std::make_shared<platform::Label>(kMultilineDescriptionFrame);
    inputDescriptionLabel_->setFont(scheme.smallTextFont());
    inputDescriptionLabel_->setTextColor(scheme.commonTextLightColor());
    // Zero means no limit on the number of lines.
    inputDescriptionLabel_->setNumberOfLines(0);
    inputDescriptionLabel_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(inputDescriptionLabel_);
    setContentView(scroll);
}

void TRInputMultilineViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    // From here on the views are used without null tests, so loadContentView must have run before.
    inputDescriptionLabel_->setText(inputDescription_.value_or(""));
    // The font has to be set before the first colouring, since colourText passes the text view's
    // current font on with the styled text. Expressions keep the system font set in
    // loadContentView.
    if (contentType_ >= TRInputContentTypeURL && contentType_ <= TRInputContentTypeLua)
        inputTextView_->setFont(TRFontOfTextFont(TRCodeColouring::baseFont()));
    if (followsTextChanges()) {
        // Only coloured types get the delegate; the others need no notice of edits, as Save reads
        // the text view directly.
        inputTextView_->setTextViewDelegate(roleOfScreen<platform::TextViewDelegate>());
        updateStyledTextFor(inputValue_);
    } else {
        inputTextView_->setText(inputValue_.value_or(""));
    }
    inputTextView_->setInputAccessoryView(keyboardAccessoryView());
    // Automatic capitals or corrections would alter code while it is being typed.
    inputTextView_->traits().autocapitalizationType = 0; // none
    inputTextView_->traits().autocorrectionType = 1;     // no
    if (contentType_ == TRInputContentTypeURL)
        applyURLTextAreaHeight();
}

// The URL template is short: a lower text area, the description under it.
void TRInputMultilineViewController::applyURLTextAreaHeight() {
    Rect bg = inputTextViewBG_->frame();
    Rect text = inputTextView_->frame();
    // Taken before the background height is overwritten. With the layout's frames it is 240 - 230
    // = 10, so the text view ends up 10 points lower in height than the new background. If the
    // difference is not positive, the text frame stays as it is.
    const double difference = bg.height - text.height;
    bg.height = kURLTextAreaHeight;
    inputTextViewBG_->setFrame(bg);
    if (difference > 0) {
        text.height = kURLTextAreaHeight - difference;
        inputTextView_->setFrame(text);
    }
    Rect description = inputDescriptionLabel_->frame();
    description.y = bg.maxY() + 10;
    inputDescriptionLabel_->setFrame(description);
}

void TRInputMultilineViewController::viewDidAppear(bool animated) {
    TRBasicViewController::viewDidAppear(animated);
    // Done only once the screen has appeared, because a view has to be in a window to become first
    // responder.
    if (startEditImmediately_ && inputTextView_)
        inputTextView_->becomeFirstResponder();
}

void TRInputMultilineViewController::viewWillDisappear(bool animated) {
    if (inputTextView_)
        inputTextView_->resignFirstResponder();
    TRBasicViewController::viewWillDisappear(animated);
}

std::optional<std::string> TRInputMultilineViewController::titleForKeyOperationButton() const {
    return TREditorsLocalizedString("Save");
}

// The stored value is updated even when there is no completion or the completion refuses to close.
// Missing text reaches the completion as an empty string.
void TRInputMultilineViewController::onClickKeyOperation() {
    if (inputTextView_)
        inputValue_ = inputTextView_->text();
    if (!completionBlock_)
        return;
    auto keep = sharedScreen(); // the completion may drop the caller's reference
    std::optional<std::string> message;
    // Message and result are independent: a completion can show a message and still close the
    // screen, or keep it open without any message.
    const bool close = completionBlock_(inputValue_.value_or(""), message);
    if (message && !message->empty())
        KSPopAlertController::showAlertWithTitleMessageInViewController(std::nullopt, *message,
                                                                        nullptr);
    if (close)
        popViewControllerAnimated(true);
}

std::shared_ptr<platform::View> TRInputMultilineViewController::keyboardAccessoryView() {
    if (contentType_ == TRInputContentTypeExpression && !madeExpressionBar_) {
        // Set before the bar is made, so a call arriving here in the meantime does not make a
        // second one. Later calls go straight to the base class.
        madeExpressionBar_ = true;
        setKeyboardAccessoryView(
            TRUIResourceManager::currentScheme().expressionKeyboardAccessoryViewWithDelagte(
                roleOfScreen<TRKeyboardButtonAccessoryViewDelegate>()));
    }
    return TRBasicViewController::keyboardAccessoryView();
}

platform::View*
TRInputMultilineViewController::currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView&) {
    // A non-owning pointer, null until the text view exists. The bar passed in is ignored, since
    // there is just one text view to type into.
    return inputTextView_.get();
}

void TRInputMultilineViewController::textViewDidChange(platform::TextView& textView) {
    if (&textView != inputTextView_.get() || !followsTextChanges())
        return;
    // An input method composing: the text is coloured once it ends.
    if (auto marked = textView.markedTextRange(); marked && !marked->isEmpty())
        return;
    colourText(textView.text(), true);
}

void TRInputMultilineViewController::updateStyledTextFor(const std::optional<std::string>& text) {
    colourText(text, false);
}

// `shown`: the text is the text view's own, so the selection is kept
// without comparing lengths.
void TRInputMultilineViewController::colourText(const std::optional<std::string>& text,
                                                bool shown) {
    // Setting text below can report a change and lead back here through textViewDidChange; the
    // flag ends that loop. Each path after it is set has to reach the reset at the end, as an
    // early return would block all later colouring.
    if (isUpdatingAttributeText_ || !inputTextView_)
        return;
    isUpdatingAttributeText_ = true;
    // Stays empty for empty text, for types without a case and for an expression that does not
    // parse; all of these take the plain branch below.
    std::optional<DTAttributedString> styled;
    if (text && !text->empty()) {
        switch (contentType_) {
        case TRInputContentTypeExpression:
            if (auto expression = DTExpression::expressionWithStringGramma(
                    *text, DTExpressionComplexConditionGramma::sharedGramma()))
                styled = expression->defaultAttributedStringWithFontNameFontSize(std::nullopt, 14);
            break;
        case TRInputContentTypeURL:
            styled = attributedStringForURLPattern(text);
            break;
        case TRInputContentTypeJavaScript:
            styled = attributedStringForJSPattern(text);
            break;
        case TRInputContentTypeLua:
            styled = attributedStringForLUAPattern(text);
            break;
        default:
            break;
        }
    }
    if (styled) {
        // Read before the text is replaced, because the replacement can move the selection.
        const platform::TextRange selection = inputTextView_->selectedRange();
        // For text from outside, the old range is restored only if the lengths match: 12 old and
        // 12 new characters keep it, while an empty view receiving 12 does not.
        const bool sameLength =
            shown || KSString::length(inputTextView_->text()) == KSString::length(styled->string);
        inputTextView_->setAttributedText(
            TRAttributedTextOfStyledString(*styled, inputTextView_->font()));
        if (sameLength)
            inputTextView_->setSelectedRange(selection);
    } else {
        inputTextView_->setText(text.value_or(""));
    }
    isUpdatingAttributeText_ = false;
}
