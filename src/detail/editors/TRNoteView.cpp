#include "detail/editors/TRNoteView.h"

#include <algorithm>

#include "platform/Device.h"
#include "uikit/scheme/TRUIResourceManager.h"

double TRNoteViewsBestHeight(platform::TextView& textView, const platform::EdgeInsets& margins,
                             double width) {
    const double inner = std::max(0.0, width - margins.left - margins.right);
    double height = textView.sizeThatFits(platform::Size{inner, 1e7}).height;
    const double limit = platform::currentDevice().isTablet ? 700 : 600;
    if (height <= limit) {
        textView.setScrollEnabled(false);
    } else {
        height = textView.isEditable() ? 400 : 200;
        textView.setScrollEnabled(true);
    }
    return height + margins.top + margins.bottom;
}

TRNoteView::TRNoteView(const platform::Rect& frame) : platform::View(frame) {
    auto& scheme = TRUIResourceManager::currentScheme();
    textView_ = std::make_shared<platform::TextView>(
        platform::Rect{edgeMargin_.left, edgeMargin_.top,
                       std::max(0.0, frame.width - edgeMargin_.left - edgeMargin_.right),
                       std::max(0.0, frame.height - edgeMargin_.top - edgeMargin_.bottom)});
    textView_->setFont(scheme.cellEditorFont());
    textView_->setTextColor(scheme.commonTextColor());
    textView_->setBackgroundColor(platform::Color::clearColor());
    auto& traits = textView_->traits();
    traits.autocapitalizationType = 0;
    traits.autocorrectionType = 1; // no
    traits.smartQuotesType = 1;
    traits.smartDashesType = 1;
    textView_->setScrollEnabled(false);
    textView_->setDelaysContentTouches(true);
    textView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                   platform::ViewAutoresizingFlexibleHeight);
    addSubview(textView_);
}

// The text view reports to this view, which exists as a shared object only
// once it is made.
void TRNoteView::wireTextView() {
    if (textView_->textViewDelegate())
        return;
    auto self = sharedResponder();
    if (self)
        textView_->setTextViewDelegate(std::shared_ptr<platform::TextViewDelegate>(
            self, static_cast<platform::TextViewDelegate*>(this)));
}

void TRNoteView::didMoveToSuperview() {
    platform::View::didMoveToSuperview();
    wireTextView();
}

double TRNoteView::bestHeightThatFitsWidth(double width) {
    return TRNoteViewsBestHeight(*textView_, edgeMargin_, width);
}

void TRNoteView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    wireTextView();
    textView_->setEditable(editing);
    std::shared_ptr<platform::View> bar;
    if (editing) {
        if (auto self = sharedResponder())
            bar = TRUIResourceManager::currentScheme().htmlKeyboardAccessoryViewWithDelagte(
                std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>(
                    self, static_cast<TRKeyboardButtonAccessoryViewDelegate*>(this)));
    }
    textView_->setInputAccessoryView(bar);
}

platform::View* TRNoteView::currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) {
    (void)view;
    return textView_.get();
}

void TRNoteView::layoutSubviews() {
    platform::View::layoutSubviews();
    const platform::Rect b = bounds();
    textView_->setFrame(
        platform::Rect{edgeMargin_.left, edgeMargin_.top,
                       std::max(0.0, b.width - edgeMargin_.left - edgeMargin_.right),
                       std::max(0.0, b.height - edgeMargin_.top - edgeMargin_.bottom)});
}

void TRNoteView::textViewDidBeginEditing(platform::TextView& textView) {
    (void)textView;
    if (auto d = delegate())
        d->noteViewDidBeginEditing(*this);
}

void TRNoteView::textViewDidChange(platform::TextView& textView) {
    (void)textView;
    if (auto d = delegate())
        d->noteViewDidChange(*this);
}

void TRNoteView::textViewDidEndEditing(platform::TextView& textView) {
    (void)textView;
    if (auto d = delegate())
        d->noteViewDidEndEditing(*this);
}
