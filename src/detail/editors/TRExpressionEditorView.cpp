/*
 * Edits one expression in a text view that is restyled as its text changes, with a row of buttons
 * below to insert a property or a function and to clear. The text view itself holds the text; the
 * setter, typing and the clear button all go through updateTextAttributesWithText. Focus changes,
 * edits and insert requests are passed to the delegate. One method both measures and places the
 * subviews, so the reported height and the frames agree. Views have to be made with viewWithFrame,
 * which connects the callbacks after construction.
 */
#include "detail/editors/TRExpressionEditorView.h"

#include <algorithm>
#include <cmath>

#include "detail/editors/TRCodeColouring.h"
#include "detail/editors/TREditorsLocalized.h"
#include "foundation/text/KSStringCore.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Rect;

namespace {

// An insert button: a coloured rounded background, a white plus and a title.
std::shared_ptr<platform::Button> expressionInsertButton(const Color& color,
                                                         const std::string& titleKey) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    auto background =
        KSImageProcess::imageOfRoundRectWithSizeRadiusColor(KSGSize{10, 10}, 2, color);
    // The image is 10 square with corners of 2; caps of 4 leave a middle of 2 to stretch, so the
    // corners keep their shape at the button's full width.
    if (background)
        background->setCapInsets(KSImageCapInsets{4, 4, 4, 4});
    button->setBackgroundImageForState(background, platform::ControlStateNormal);
    button->setImageForState(
        KSImageProcess::imageOfPlusSignWithLineSizeColor(KSGSize{10, 1}, Color::whiteColor()),
        platform::ControlStateNormal);
    button->setTitleForState(TREditorsLocalizedString(titleKey), platform::ControlStateNormal);
    button->setTitleColorForState(Color::whiteColor(), platform::ControlStateNormal);
    button->titleLabel()->setFont(platform::Font::systemFont(15));
    button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
    // Moved 4 to the right, not narrowed: the title keeps its whole width.
    button->setTitleEdgeInsets(platform::EdgeInsets{0, 4, 0, -4});
    button->setContentEdgeInsets(platform::EdgeInsets{0, 8, 0, 8});
    // Fitted to the plus, the title and the insets around them.
    const std::string title = button->titleForState(platform::ControlStateNormal).value_or("");
    platform::TextAttributes attributes;
    // Has to be the font set on the title label above, or the measured width no longer fits the
    // title.
    attributes.font = platform::Font::systemFont(15);
    const double titleWidth = platform::measureText(title, attributes, platform::Size{}).width;
    // The sum is the left inset, the plus, the gap, the title and the right inset: a title 70.3
    // wide gives 100.3, rounded up to 101. Layout reads this width back from the frame.
    button->setFrame(Rect{0, 0, std::ceil(8 + 10 + 4 + titleWidth + 8),
                          TRExpressionEditorView::kButtonRowHeight});
    // Stays hidden until setEditingAnimated turns editing on.
    button->setHidden(true);
    return button;
}

} // namespace

// Wiring needs sharedView(), and there is no shared owner until make_shared has returned. A view
// made directly would have buttons without actions and a text view that does not report its
// changes.
std::shared_ptr<TRExpressionEditorView> TRExpressionEditorView::viewWithFrame(const Rect& frame) {
    auto view = std::make_shared<TRExpressionEditorView>(frame);
    view->wireSubviews();
    return view;
}

TRExpressionEditorView::TRExpressionEditorView(const Rect& frame) : platform::View(frame) {
    // The height of 40 is provisional; layoutSubviews fits it to the text.
    textView_ = std::make_shared<platform::TextView>(Rect{10, 8, frame.width - 20, 40});
    textView_->setFont(platform::Font::systemFont(15));
    textView_->setTextColor(Color::white(100 / 255.0));
    textView_->setBackgroundColor(Color::clearColor());
    textView_->setEditable(false);
    // Corrections, capitals and typographic quotes or dashes would alter the characters that the
    // expression parser reads.
    platform::TextInputTraits& traits = textView_->traits();
    traits.autocorrectionType = 1;     // no
    traits.autocapitalizationType = 0; // none
    traits.spellCheckingType = 1;      // no
    traits.smartQuotesType = 1;        // no
    traits.smartDashesType = 1;        // no
    textView_->setTextContainerInset(platform::EdgeInsets{16, 0, 16, 0});
    addSubview(textView_);

    placeholderLabel_ = std::make_shared<platform::Label>();
    placeholderLabel_->setFont(platform::Font::systemFont(16));
    placeholderLabel_->setTextColor(Color::white(225 / 255.0));
    placeholderLabel_->setText(
        TREditorsLocalizedString("PropertyDetail_Condition_Section_Expression_PL"));
    placeholderLabel_->setHidden(true);
    addSubview(placeholderLabel_);

    seperatorView_ = std::make_shared<platform::View>();
    seperatorView_->setBackgroundColor(Color::white(243 / 255.0));
    seperatorView_->setHidden(true);
    addSubview(seperatorView_);

    insertPropButton_ =
        expressionInsertButton(Color::rgb(234, 152, 62), "StyleRule_Button_TT_Add_Property");
    addSubview(insertPropButton_);
    insertFuncButton_ =
        expressionInsertButton(Color::rgb(0, 112, 182), "StyleRule_Button_TT_Add_Function");
    addSubview(insertFuncButton_);

    clearButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    // Layout keeps this size and sets only the position.
    clearButton_->setFrame(Rect{0, 0, 30, 30});
    clearButton_->setBackgroundImageForState(
        KSImageProcess::imageOfCircleWithRadiusColorAlpha(20, Color::white(200 / 255.0), 1),
        platform::ControlStateNormal);
    clearButton_->setImageForState(
        KSImageProcess::imageOfCrossLineWithLineSizeColor(KSGSize{10, 1}, Color::whiteColor()),
        platform::ControlStateNormal);
    clearButton_->setHidden(true);
    addSubview(clearButton_);
}

void TRExpressionEditorView::wireSubviews() {
    textView_->setTextViewDelegate(roleOfView<platform::TextViewDelegate>());
    // The view owns the buttons and the buttons hold these actions, so a strong pointer here would
    // form a cycle. The pointer locked inside the action keeps the view alive until the action
    // returns.
    std::weak_ptr<TRExpressionEditorView> weak =
        std::static_pointer_cast<TRExpressionEditorView>(sharedView());
    auto wire = [&](platform::Button& button, void (TRExpressionEditorView::*action)()) {
        button.addTargetActionForControlEvents(
            this,
            [weak, action](platform::Control&, const platform::Event*) {
                if (auto self = weak.lock())
                    ((*self).*action)();
            },
            platform::ControlEventTouchUpInside);
    };
    wire(*insertPropButton_, &TRExpressionEditorView::onClickInsertProperty);
    wire(*insertFuncButton_, &TRExpressionEditorView::onClickInsertFunction);
    wire(*clearButton_, &TRExpressionEditorView::onClickClear);
}

std::string TRExpressionEditorView::expressionText() const {
    return textView_->text();
}

// Takes the same path as typed text, so a nil and an empty text both leave an empty field without
// a clear button.
void TRExpressionEditorView::setExpressionText(const std::optional<std::string>& text) {
    updateTextAttributesWithText(text);
}

// Replaces the selected text, or inserts at the caret when the selection is empty.
void TRExpressionEditorView::insertText(const std::string& text) {
    textView_->replaceRangeWithText(textView_->selectedRange(), text);
}

// Puts the text into the text view, styled when it parses as an expression and plain when it does
// not, so a half-typed expression stays as it was entered.
void TRExpressionEditorView::updateTextAttributesWithText(const std::optional<std::string>& text) {
    // Stops a nested call, should setting the text lead back here through textViewDidChange. A
    // return added between setting the flag and its reset would make later updates do nothing.
    if (isUpdatingAttrText_)
        return;
    isUpdatingAttrText_ = true;
    if (!text || text->empty()) {
        textView_->setText("");
        clearButton_->setHidden(true);
    } else {
        auto expression = DTExpression::expressionWithStringGramma(
            *text, DTExpressionComplexConditionGramma::sharedGramma());
        std::optional<DTAttributedString> styled;
        if (expression)
            styled = expression->defaultAttributedStringWithFontNameFontSize(std::nullopt, 15);
        if (styled) {
            // Length and selection are read before the text is replaced, since the replacement may
            // move the caret.
            const int64_t length = int64_t(KSString::length(textView_->text()));
            const platform::TextRange selection = textView_->selectedRange();
            textView_->setAttributedText(
                TRAttributedTextOfStyledString(*styled, textView_->font()));
            // The old selection is put back only if the length is unchanged, as when typed text is
            // merely coloured. In a text of another length its offsets could point elsewhere or
            // past the end.
            if (length != 0 && int64_t(KSString::length(styled->string)) == length)
                textView_->setSelectedRange(selection);
        } else {
            textView_->setText(*text);
        }
        // Outside editing the button stays hidden; setEditingAnimated shows it later if there is
        // text.
        if (editing_ && clearButton_->isHidden())
            clearButton_->setHidden(false);
    }
    isUpdatingAttrText_ = false;
    // The new text may need another height, which moves the line and the buttons below it.
    setNeedsLayout();
}

// Takes effect at once, as animated is not used. The button row counts towards the height only
// while editing, so a height asked for before the change no longer holds.
void TRExpressionEditorView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    if (editing == editing_)
        return;
    editing_ = editing;
    textView_->setEditable(editing);
    // The accessory view gets this view as its delegate, which answers with the text view in
    // currentInputViewForAccessoryView.
    textView_->setInputAccessoryView(
        editing ? TRUIResourceManager::currentScheme()
                      .conditionExpressionKeyboardAccessoryViewWithDelagte(
                          roleOfView<TRKeyboardButtonAccessoryViewDelegate>())
                : nullptr);
    seperatorView_->setHidden(!editing);
    insertPropButton_->setHidden(!editing);
    insertFuncButton_->setHidden(!editing);
    // Placeholder and clear button exclude each other: the first needs an empty text without
    // focus, the second a text that is not empty.
    const bool empty = textView_->text().empty();
    placeholderLabel_->setHidden(!(editing && empty && !textView_->isFirstResponder()));
    clearButton_->setHidden(!(editing && !empty));
    setNeedsLayout();
}

// Measures for the view's current width, so the view has to have its width before this is asked.
double TRExpressionEditorView::bestHeightThatFitsWidth(double width) {
    (void)width; // the row is as wide as the view
    return bestHeightThatFitsWidthLayout(bounds().width, false);
}

void TRExpressionEditorView::layoutSubviews() {
    platform::View::layoutSubviews();
    bestHeightThatFitsWidthLayout(bounds().width, true);
}

// With layout false this only measures; with layout true it also sets the frames in the same
// steps. A text height of 50 gives 66 when not editing, and 83 plus the button row while editing.
double TRExpressionEditorView::bestHeightThatFitsWidthLayout(double width, bool layout) {
    const double w = width - 20;
    // Text taller than the limit does not make the view grow further and is left to scroll inside
    // the text view.
    const double h =
        std::min(textView_->sizeThatFits(platform::Size{w, 1e9}).height, kMaxTextHeight);
    if (layout)
        textView_->setFrame(Rect{10, 8, w, h});
    double y = h + 8;
    // A hidden placeholder gets no frame, so code that shows it has to ask for layout afterwards.
    // It is centred on the text: a label 20 high in a text of 50 is placed at 23.
    if (layout && !placeholderLabel_->isHidden()) {
        platform::Size fit = placeholderLabel_->sizeThatFits(platform::Size{w, 1e9});
        const double fw = std::min(fit.width, w);
        placeholderLabel_->setFrame(Rect{10, 8 + (h - fit.height) / 2, fw, fit.height});
    }
    if (!editing_)
        return y + 8;
    if (layout)
        seperatorView_->setFrame(Rect{10, y, w, 1});
    // The line's own height and the gap under it: with h at 50 the line lies at 58 and the buttons
    // at 71.
    y += 1 + 12;
    if (layout) {
        // The widths were fitted to the titles when the buttons were made and are kept. A property
        // button 101 wide puts the function button at 127.
        const double propWidth = insertPropButton_->frame().width;
        insertPropButton_->setFrame(Rect{10, y, propWidth, kButtonRowHeight});
        insertFuncButton_->setFrame(
            Rect{10 + propWidth + 16, y, insertFuncButton_->frame().width, kButtonRowHeight});
        // In a view 320 wide w is 300, so the clear button, 30 wide, spans 270 to 300; it is
        // centred on the height of the button row.
        const Rect clear = clearButton_->frame();
        clearButton_->setFrame(Rect{w - clear.width, y + (kButtonRowHeight - clear.height) / 2,
                                    clear.width, clear.height});
    }
    return y + kButtonRowHeight + 12;
}

// Focus belongs to the text view; this and the next three methods pass the question or request on
// to it.
bool TRExpressionEditorView::canBecomeFirstResponder() const {
    return textView_->canBecomeFirstResponder();
}

bool TRExpressionEditorView::canResignFirstResponder() const {
    return textView_->canResignFirstResponder();
}

bool TRExpressionEditorView::becomeFirstResponder() {
    return textView_->becomeFirstResponder();
}

bool TRExpressionEditorView::resignFirstResponder() {
    // The view's own answer is dropped; the text view's decides the result.
    platform::View::resignFirstResponder();
    return textView_->resignFirstResponder();
}

void TRExpressionEditorView::textViewDidBeginEditing(platform::TextView& textView) {
    (void)textView;
    // Hidden as soon as the text view has focus, even while the text is still empty.
    placeholderLabel_->setHidden(true);
    if (auto d = delegate())
        d->expressionViewDidBeginEdit(*this);
}

void TRExpressionEditorView::textViewDidEndEditing(platform::TextView& textView) {
    // Done before the delegate is told, so it finds the placeholder already in its new state.
    if (textView.text().empty()) {
        placeholderLabel_->setHidden(false);
        setNeedsLayout();
    }
    if (auto d = delegate())
        d->expressionViewDidEndEdit(*this);
}

void TRExpressionEditorView::textViewDidChange(platform::TextView& textView) {
    auto keep = sharedView(); // the owner may let go of the view
    // Marked text is input still being composed, as with Chinese or Japanese keyboards. Replacing
    // the text then would disturb the composition, so styling waits for a change without it, while
    // the delegate is told either way.
    const auto marked = textView.markedTextRange();
    if (!marked || marked->isEmpty())
        updateTextAttributesWithText(textView.text());
    if (auto d = delegate())
        d->expressionViewDidEditText(*this);
}

// The accessory view's keys are to act on the text view and not on this container. The plain
// pointer passes no ownership.
platform::View*
TRExpressionEditorView::currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) {
    (void)view;
    return textView_.get();
}

// The delegate is told as for a typed change. The button action that calls this already holds the
// view, so it needs no pointer of its own as textViewDidChange does.
void TRExpressionEditorView::onClickClear() {
    if (!textView_->isEditable())
        return;
    updateTextAttributesWithText(std::nullopt);
    if (auto d = delegate())
        d->expressionViewDidEditText(*this);
}

// Inserts nothing itself: the delegate does the picking, and insertText can then put the chosen
// text at the selection.
void TRExpressionEditorView::onClickInsertProperty() {
    if (auto d = delegate())
        d->expressionViewDidChoosePickProperty(*this);
}

void TRExpressionEditorView::onClickInsertFunction() {
    if (auto d = delegate())
        d->expressionViewDidChoosePickFunction(*this);
}
