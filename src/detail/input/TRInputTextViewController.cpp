/*
 * Shows one text field, keeps its look and the Save button in step with the typing, and hands the
 * result to a completion block. The class operations pass through one constructor that only stores
 * values; loadContentView then builds the views and viewDidLoad fills them, so a value set after
 * that does not reach the field by itself. Typing arrives as a notification in
 * handleTextDidChange, which may recolour the text. Save and the return key meet in commitInput,
 * where the block's answer decides whether the screen is popped.
 */
#include "detail/input/TRInputTextViewController.h"

#include "detail/input/TRInputScreenContent.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/toolbar/TRToolViewContainer.h"

// Leaves empty text allowed and gives no placeholder, so Save starts enabled whatever the initial
// value is.
std::shared_ptr<TRInputTextViewController>
TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
    const std::string& title, const std::optional<std::string>& subTitle,
    const std::optional<std::string>& initValue, int64_t keyboardType, Completion completion) {
    return std::make_shared<TRInputTextViewController>(
        title, std::nullopt, subTitle, initValue, false, std::nullopt, keyboardType,
        TRInputTextContentTypePlain, std::move(completion));
}

// The content type is passed on unchecked; a value other than the coordinate and expression types
// behaves as plain text, since the code compares against those two alone.
std::shared_ptr<TRInputTextViewController>
TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeContentTypeCompleton(
    const std::string& title, const std::optional<std::string>& subTitle,
    const std::optional<std::string>& initValue, int64_t keyboardType, int32_t contentType,
    Completion completion) {
    return std::make_shared<TRInputTextViewController>(title, std::nullopt, subTitle, initValue,
                                                       false, std::nullopt, keyboardType,
                                                       contentType, std::move(completion));
}

// With shouldNotBeEmpty set, an absent or empty initial value opens the screen with Save disabled
// until something is typed.
std::shared_ptr<TRInputTextViewController> TRInputTextViewController::
    controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& initValue, bool shouldNotBeEmpty,
        const std::optional<std::string>& placeholder, int64_t keyboardType,
        Completion completion) {
    return std::make_shared<TRInputTextViewController>(
        title, std::nullopt, subTitle, initValue, shouldNotBeEmpty, placeholder, keyboardType,
        TRInputTextContentTypePlain, std::move(completion));
}

std::shared_ptr<TRInputTextViewController> TRInputTextViewController::
    controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeContentTypeCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& initValue, bool shouldNotBeEmpty,
        const std::optional<std::string>& placeholder, int64_t keyboardType, int32_t contentType,
        Completion completion) {
    return std::make_shared<TRInputTextViewController>(title, std::nullopt, subTitle, initValue,
                                                       shouldNotBeEmpty, placeholder, keyboardType,
                                                       contentType, std::move(completion));
}

// Touches no views, because the field does not exist before loadContentView. The screen cannot
// hand itself out here either: shared ownership is set up only after construction, which is why
// delegates and the observer wait for later calls.
TRInputTextViewController::TRInputTextViewController(
    const std::string& title, const std::optional<std::string>& prompt,
    const std::optional<std::string>& subTitle, const std::optional<std::string>& initValue,
    bool shouldNotBeEmpty, const std::optional<std::string>& placeholder, int64_t keyboardType,
    int32_t contentType, Completion completion)
    : inputTitle_(title), inputPrompt_(prompt), inputDescription_(subTitle),
      shouldNotBeEmpty_(shouldNotBeEmpty), placeholder_(placeholder), keyboardType_(keyboardType),
      contentType_(contentType), completionBlock_(std::move(completion)), inputValue_(initValue) {
    setTitle(title);
}

TRInputTextViewController::~TRInputTextViewController() {
    // A zero token means viewDidLoad never registered, as when a screen is made but not shown.
    if (textChangeToken_)
        platform::NotificationCenter::defaultCenter().removeObserver(textChangeToken_);
}

void TRInputTextViewController::setMiddleButtonClickBlock(const std::optional<std::string>& title,
                                                          ClickBlock block) {
    middleButtonTitle_ = title;
    middleButtonClickBlock_ = std::move(block);
}

// Both parts are needed: a title without a block, or a block with an empty title, gives no button.
bool TRInputTextViewController::hasMiddleButton() const {
    return middleButtonTitle_ && !middleButtonTitle_->empty() && middleButtonClickBlock_;
}

// ---- Screen

void TRInputTextViewController::loadContentView() {
    // The inner view has to exist before the scroll view is made around it; the labels and the
    // field go into the inner view, whose frame is set during layout.
    innerContentView_ = std::make_shared<platform::View>();
    scrollView_ = TRInputScreenContent::scrollViewHolding(innerContentView_);
    inputTitleLabel_ = TRInputScreenContent::makeHeaderLabel("");
    inputTextField_ = TRInputScreenContent::makeInputField();
    inputDescriptionLabel_ = TRInputScreenContent::makeDescriptionLabel(std::nullopt);
    innerContentView_->addSubview(inputTitleLabel_);
    innerContentView_->addSubview(inputTextField_);
    innerContentView_->addSubview(inputDescriptionLabel_);
    setContentView(scrollView_);
}

void TRInputTextViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    auto& field = *inputTextField_;
    // The notification centre keeps the callback until the destructor removes it. A strong pointer
    // here would keep the screen alive through its own observer, and that destructor would not
    // run.
    std::weak_ptr<TRInputTextViewController> weak = selfAs<TRInputTextViewController>();
    textChangeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextField::textDidChangeNotification, &field,
        [weak](const platform::Notification& n) {
            if (auto self = weak.lock())
                self->handleTextDidChange(n);
        });
    // The shared pointer built here points at this object as a field delegate but shares ownership
    // with the screen's own pointer, so no second owner count arises that would delete the screen
    // twice.
    field.setDelegate(std::shared_ptr<platform::TextFieldDelegate>(sharedScreen(), this));
    field.traits().smartQuotesType = 1;
    field.traits().smartDashesType = 1;
    inputDescriptionLabel_->setText(inputDescription_.value_or(""));
    field.setPlaceholder(placeholder_.value_or(""));
    if (enableExpressionStyle()) {
        // The font goes in before the styling call, which reads the font family back from the
        // field.
        field.setFont(TRUIResourceManager::currentScheme().bigTextFont());
        field.setTextColor(platform::Color{0, 0, 0, 1});
        updateStyleTextWithExpressionText(inputValue_);
    } else {
        field.setText(inputValue_.value_or(""));
    }
    field.setInputAccessoryView(keyboardAccessoryView());
    field.setKeyboardType(static_cast<platform::KeyboardType>(keyboardType_));
    // This check has to follow the filling of the field, because it looks at the field's text and
    // not at inputValue_.
    if (shouldNotBeEmpty_ && field.text().empty())
        setKeyOperationButtonEnable(false);
    view()->setNeedsLayout();
}

void TRInputTextViewController::viewDidAppear(bool animated) {
    TRBasicViewController::viewDidAppear(animated);
    if (inputTextField_ && inputTextField_->canBecomeFirstResponder())
        inputTextField_->becomeFirstResponder();
}

// The keyboard is dismissed before the base class handles the disappearance; viewDidAppear brings
// it back if the screen shows again.
void TRInputTextViewController::viewWillDisappear(bool animated) {
    if (inputTextField_)
        inputTextField_->resignFirstResponder();
    TRBasicViewController::viewWillDisappear(animated);
}

std::optional<std::string> TRInputTextViewController::titleForKeyOperationButton() const {
    return TRInputScreenContent::localized("Save");
}

std::shared_ptr<platform::View> TRInputTextViewController::keyboardAccessoryView() {
    if (contentType_ != TRInputTextContentTypeExpression &&
        contentType_ != TRInputTextContentTypeCoordinate)
        return TRBasicViewController::keyboardAccessoryView();
    // The typed accessory is built once and then reused, so the content type must be final before
    // the first call, which viewDidLoad makes.
    if (!typedAccessory_) {
        const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
        auto delegate =
            std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>(sharedScreen(), this);
        typedAccessory_ = contentType_ == TRInputTextContentTypeExpression
                              ? scheme.expressionKeyboardAccessoryViewWithDelagte(delegate)
                              : scheme.coordinateKeyboardAccessoryViewWithDelagte(delegate);
        setKeyboardAccessoryView(typedAccessory_);
    }
    return typedAccessory_;
}

void TRInputTextViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    TRBasicViewController::insertOrUpdateAllSubviewsForContainer(container);
    // The base class may pass other containers through here, so the button is added just to the
    // footer's own tool container. The cast below relies on this comparison.
    if (!footerView() || footerView()->toolContainer().get() != &container || !hasMiddleButton())
        return;
    static_cast<TRToolViewContainer&>(container)
        .insertBeforeKeyOperationOrFindButtonOfViewIDWithStyleTitle(
            kMiddleButtonToolViewID, kMiddleButtonStyle, middleButtonTitle_);
}

void TRInputTextViewController::didSelectToolView(TRToolView& toolView) {
    // Tool views with another ID, including the Save button's, are left to the base class.
    if (toolView.viewID() != kMiddleButtonToolViewID) {
        TRBasicViewController::didSelectToolView(toolView);
        return;
    }
    if (middleButtonClickBlock_) {
        // The copy keeps the callable alive while it runs, even if it replaces the stored block
        // through setMiddleButtonClickBlock.
        auto block = middleButtonClickBlock_;
        block();
    }
}

void TRInputTextViewController::onClickKeyOperation() {
    commitInput();
}

void TRInputTextViewController::handleLayoutContentAtScrollable(const platform::Rect& rect,
                                                                bool scrollable) {
    TRBasicViewController::handleLayoutContentAtScrollable(rect, scrollable);
    // A layout pass can do nothing useful before loadContentView has made the views.
    if (!innerContentView_)
        return;
    const double width = rect.width;
    const double margin = TRInputScreenContent::kSideMargin;
    const double fieldHeight = TRInputScreenContent::kFieldHeight;
    // The title label gets no text: it keeps no room.
    inputTitleLabel_->setFrame(platform::Rect{margin, 20, width - 2 * margin, 0});
    // The field starts at 20, the same top as the zero-height title label. With a field height of
    // 44, for example, it would end at 64 and the description would start at 74.
    inputTextField_->setFrame(platform::Rect{margin, 20, width - 2 * margin, fieldHeight});
    // The description keeps the height it already has; this method only places it. The inner view
    // below then ends exactly at the description's bottom edge, so a taller description makes the
    // content taller.
    inputDescriptionLabel_->setFrame(platform::Rect{margin, inputTextField_->frame().maxY() + 10,
                                                    width - 2 * margin,
                                                    inputDescriptionLabel_->frame().height});
    innerContentView_->setFrame(
        platform::Rect{0, 0, width, inputDescriptionLabel_->frame().maxY()});
}

platform::View*
TRInputTextViewController::currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) {
    (void)view;
    return inputTextField_.get();
}

// ---- Field

bool TRInputTextViewController::textFieldShouldClear(platform::TextField& field) {
    (void)field;
    // The field still holds its old text when this question is asked, so the button is switched
    // off on the assumption that the clear goes ahead, which the answer true allows.
    if (shouldNotBeEmpty_)
        setKeyOperationButtonEnable(false);
    return true;
}

bool TRInputTextViewController::textFieldShouldReturn(platform::TextField& field) {
    // The return key stays live while Save is disabled, so the empty case is refused here, before
    // the completion block is asked.
    if (shouldNotBeEmpty_ && field.text().empty())
        return false;
    return commitInput();
}

void TRInputTextViewController::handleTextDidChange(const platform::Notification& notification) {
    // Changes from another field, or from before the field exists, are ignored.
    if (!inputTextField_ || notification.object != inputTextField_.get())
        return;
    // Runs ahead of the early returns below, so the button follows the text in plain mode and
    // during a composition too.
    if (shouldNotBeEmpty_)
        setKeyOperationButtonEnable(!inputTextField_->text().empty());
    if (!enableExpressionStyle())
        return;
    // An input-method composition is restyled once it ends.
    if (auto marked = inputTextField_->markedTextRange(); marked && !marked->isEmpty())
        return;
    updateStyleTextWithExpressionText(inputTextField_->text());
}

void TRInputTextViewController::updateStyleTextWithExpressionText(
    const std::optional<std::string>& text) {
    // Setting the field's text below may itself report a change and lead back here through
    // handleTextDidChange; the flag stops that loop. It has to be cleared on the way out, so a new
    // early return between the two assignments would end styling for good.
    if (isUpdatingAttributeText_ || !inputTextField_)
        return;
    isUpdatingAttributeText_ = true;
    auto& field = *inputTextField_;
    std::shared_ptr<DTExpression> expression;
    // Empty or absent text skips the compiler, leaves the expression null and ends in the plain
    // branch.
    if (text && !text->empty())
        expression = DTExpression::expressionWithStringGramma(
            *text, DTExpressionComplexConditionGramma::sharedGramma());
    std::optional<DTAttributedString> styled;
    // A half-typed expression is normal here: a compile error leaves the styled string unset, and
    // the text is shown as typed. Only the font family comes from the field; the size is fixed.
    if (expression && !expression->lastCompileError())
        styled = expression->defaultAttributedStringWithFontNameFontSize(field.font().family,
                                                                         kExpressionFontSize);
    if (!styled) {
        field.setText(text.value_or(""));
    } else {
        // Length and selection are read before the replacement, since setting new text can move
        // the cursor.
        const int64_t oldLength = field.endOfDocument();
        const platform::TextRange selected = field.selectedTextRange();
        // The field never scrolls sideways: the position nearest its left
        // edge is the beginning of the text.
        const int64_t leftEdge = field.beginningOfDocument();
        field.setAttributedText(TRInputScreenContent::attributedTextOfStyledString(*styled));
        // Offsets keep their meaning only if the length is unchanged. With 5 characters before and
        // after, a cursor at 3 is put back at 3; if styling turned them into 7, offset 3 could
        // fall elsewhere, so the selection is left alone.
        if (field.endOfDocument() == oldLength) {
            field.setSelectedTextRange(platform::TextRange{leftEdge, leftEdge});
            field.setSelectedTextRange(selected);
        }
    }
    isUpdatingAttributeText_ = false;
}

// The typed text is stored before the block is asked and stays in inputValue_ even when the block
// refuses it.
bool TRInputTextViewController::commitInput() {
    if (!inputTextField_)
        return false;
    inputValue_ = inputTextField_->text();
    if (!completionBlock_)
        return true;
    std::optional<std::string> message;
    // Calling a copy lets the block replace completionBlock_ without destroying the function that
    // is running.
    auto block = completionBlock_;
    const bool accepted = block(*inputValue_, &message);
    // The message and the answer are independent: a block may accept and still show a message, or
    // refuse silently.
    if (message && !message->empty()) {
        inputTextField_->resignFirstResponder();
        std::weak_ptr<platform::TextField> field = inputTextField_;
        // The alert can outlive the screen, so it holds the field weakly. A field without a window
        // is no longer on screen and does not get the keyboard back.
        TRInputScreenContent::showMessageAlert(*message, [field] {
            if (auto f = field.lock(); f && f->window())
                f->becomeFirstResponder();
        });
    }
    if (accepted)
        popViewControllerAnimated(true);
    return accepted;
}
