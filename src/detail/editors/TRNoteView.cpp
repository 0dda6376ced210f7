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

platform::Rect TRNoteViewsTextFrame(const platform::Rect& box,
                                    const platform::EdgeInsets& margins) {
    return platform::Rect{margins.left, margins.top,
                          std::max(0.0, box.width - margins.left - margins.right),
                          std::max(0.0, box.height - margins.top - margins.bottom)};
}

std::shared_ptr<platform::TextView> TRNoteViewsMakeTextView(const platform::Rect& frame,
                                                            const platform::EdgeInsets& margins) {
    auto textView = std::make_shared<platform::TextView>(TRNoteViewsTextFrame(frame, margins));
    textView->setFont(TRUIResourceManager::currentScheme().cellEditorFont());
    textView->setBackgroundColor(platform::Color::clearColor());
    auto& traits = textView->traits();
    traits.autocapitalizationType = 0;
    traits.autocorrectionType = 1; // no
    traits.smartQuotesType = 1;
    traits.smartDashesType = 1;
    textView->setScrollEnabled(false);
    return textView;
}

// The text view reports to its owner, which exists as a shared object only
// once it is made.
void TRNoteViewsWireTextView(platform::View& owner, platform::TextViewDelegate& delegate,
                             platform::TextView& textView) {
    if (textView.textViewDelegate())
        return;
    if (auto self = owner.sharedResponder())
        textView.setTextViewDelegate(std::shared_ptr<platform::TextViewDelegate>(self, &delegate));
}

std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>
TRNoteViewsBarDelegate(platform::View& owner, TRKeyboardButtonAccessoryViewDelegate& delegate) {
    auto self = owner.sharedResponder();
    if (!self)
        return nullptr;
    return std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>(self, &delegate);
}

TRNoteView::TRNoteView(const platform::Rect& frame)
    : platform::View(frame), textView_(TRNoteViewsMakeTextView(frame, edgeMargin_)) {
    textView_->setTextColor(TRUIResourceManager::currentScheme().commonTextColor());
    textView_->setDelaysContentTouches(true);
    textView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                   platform::ViewAutoresizingFlexibleHeight);
    addSubview(textView_);
}

void TRNoteView::wireTextView() {
    TRNoteViewsWireTextView(*this, *this, *textView_);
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
        if (auto barDelegate = TRNoteViewsBarDelegate(*this, *this))
            bar = TRUIResourceManager::currentScheme().htmlKeyboardAccessoryViewWithDelagte(
                barDelegate);
    }
    textView_->setInputAccessoryView(bar);
}

platform::View* TRNoteView::currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) {
    (void)view;
    return textView_.get();
}

void TRNoteView::layoutSubviews() {
    platform::View::layoutSubviews();
    textView_->setFrame(TRNoteViewsTextFrame(bounds(), edgeMargin_));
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
