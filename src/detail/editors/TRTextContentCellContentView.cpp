/*
 * Shows a condition expression as coloured text while it compiles and as plain text otherwise. A
 * keystroke runs through textViewDidChange, which recolours the text, measures it again and then
 * tells the delegate, adding a second call if the height differs. Both setters share the flag
 * isUpdatingAttributeText_, so a setter entered while another is still writing to the text view
 * returns at once. Lengths and ranges are counted in UTF-16 units.
 */
#include "detail/editors/TRTextContentCellContentView.h"

#include <algorithm>

#include "detail/editors/TRCodeColouring.h"
#include "detail/editors/TRNoteView.h"
#include "foundation/text/KSStringCore.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kTextContentExpressionFontSize = 14;

} // namespace

TRTextContentCellContentView::TRTextContentCellContentView(const platform::Rect& frame)
    : TRCellTextBoxView(frame, platform::EdgeInsets{6, 8, 6, 8}) {
    textView_->setEditable(false);
    // The extra 4 points above and below and 2 at the sides come on top of the text view's own
    // inset, inside the box margins.
    platform::EdgeInsets inset = textView_->textContainerInset();
    textView_->setTextContainerInset(
        platform::EdgeInsets{inset.top + 4, inset.left + 2, inset.bottom + 4, inset.right + 2});
    addSubview(textView_);
}

void TRTextContentCellContentView::showNormalText(const std::optional<std::string>& text) {
    auto& scheme = TRUIResourceManager::currentScheme();
    textView_->setAttributedText(std::nullopt);
    textView_->setFont(scheme.cellEditorFont());
    textView_->setTextColor(scheme.cellValueTitleColor());
    textView_->setText(text.value_or(""));
}

void TRTextContentCellContentView::setNormalText(const std::optional<std::string>& text) {
    // If writing the text makes the text view report a change, the nested call ends here instead
    // of recursing.
    if (isUpdatingAttributeText_)
        return;
    isUpdatingAttributeText_ = true;
    showNormalText(text);
    isUpdatingAttributeText_ = false;
}

void TRTextContentCellContentView::setExpression(const std::optional<std::string>& text) {
    if (isUpdatingAttributeText_)
        return;
    isUpdatingAttributeText_ = true;
    std::optional<DTAttributedString> styled;
    if (text && !text->empty()) {
        auto expression = DTExpression::expressionWithStringGramma(
            *text, DTExpressionComplexConditionGramma::sharedGramma());
        // A half-typed expression usually has a compile error; styled then stays empty and the
        // text is shown plain.
        if (expression && !expression->lastCompileError())
            styled = expression->defaultAttributedStringWithFontNameFontSize(
                std::nullopt, kTextContentExpressionFontSize);
    }
    if (!styled) {
        showNormalText(text);
    } else {
        // Length and selection are taken before the text is replaced. With an equal length the old
        // range still fits; otherwise it could end past the new text, so it is not restored.
        const size_t oldLength = KSString::utf16(textView_->text()).size();
        const platform::TextRange selected = textView_->selectedRange();
        textView_->setAttributedText(TRAttributedTextOfStyledString(*styled));
        if (KSString::utf16(textView_->text()).size() == oldLength)
            textView_->setSelectedRange(selected);
    }
    isUpdatingAttributeText_ = false;
}

void TRTextContentCellContentView::scrollToTop() {
    textView_->setContentOffset(platform::Point{0, 0});
}

void TRTextContentCellContentView::scrollToBottom() {
    // An empty range at the very end makes the text view scroll until the last character is in
    // view.
    const auto end = int64_t(KSString::utf16(textView_->text()).size());
    textView_->scrollRangeToVisible(platform::TextRange{end, end});
}

double TRTextContentCellContentView::bestHeightThatFitsWidth(double width) {
    lastHeight_ = TRNoteViewsBestHeight(*textView_, edgeMargin_, width);
    return lastHeight_;
}

std::shared_ptr<platform::View> TRTextContentCellContentView::keyBarWithDelegate(
    const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) {
    return TRUIResourceManager::currentScheme().expressionKeyboardAccessoryViewWithDelagte(
        delegate);
}

void TRTextContentCellContentView::textViewDidBeginEditing(platform::TextView& textView) {
    (void)textView;
    if (auto d = delegate())
        d->textContentCellContentViewDidBeginEditing(*this);
}

// Every change recolours and measures again; a new height is told apart.
void TRTextContentCellContentView::textViewDidChange(platform::TextView& textView) {
    (void)textView;
    // Read this first, because bestHeightThatFitsWidth overwrites lastHeight_. Measuring comes
    // before the delegate test, so the height stays current without a delegate too.
    const double before = lastHeight_;
    setExpression(textView_->text());
    bestHeightThatFitsWidth(bounds().width);
    auto d = delegate();
    if (!d)
        return;
    d->textContentCellContentViewDidChange(*this);
    if (lastHeight_ != before)
        d->textContentCellContentViewDidChangeHeightWhileEditing(*this);
}

void TRTextContentCellContentView::textViewDidEndEditing(platform::TextView& textView) {
    (void)textView;
    if (auto d = delegate())
        d->textContentCellContentViewDidEndEditing(*this);
}
