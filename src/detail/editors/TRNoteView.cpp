/*
 * Sizes, wires and runs the text boxes shown inside detail cells. The free functions hold the
 * geometry and the basic text view set-up; the base class adds the delegate link and the key bar,
 * and the note view passes text events on to its own weakly held delegate. The link needs a shared
 * pointer to the view, which does not exist inside the constructor, so it is made on the first
 * move to a superview or the first change of editing state, whichever comes first.
 */
#include "detail/editors/TRNoteView.h"

#include <algorithm>

#include "platform/Device.h"
#include "uikit/scheme/TRUIResourceManager.h"

double TRNoteViewsBestHeight(platform::TextView& textView, const platform::EdgeInsets& margins,
                             double width) {
    // A width smaller than the two side margins counts as 0 instead of going negative.
    const double inner = std::max(0.0, width - margins.left - margins.right);
    // The huge height leaves the fit bounded by the width alone, so the text's full height comes
    // back.
    double height = textView.sizeThatFits(platform::Size{inner, 1e7}).height;
    const double limit = platform::currentDevice().isTablet ? 700 : 600;
    // The limit is tested before the margins are added, and measuring also switches scrolling on
    // or off. On a phone with margins of 10, a text 580 high gives 600 without scrolling; one 640
    // high gives 420 with scrolling while editable, 220 otherwise.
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
    // The origin is relative to the box's own corner, so the box's position plays no part: a box
    // of 300 by 100 with margins of 10 gives 10, 10, 280, 80.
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

TRCellTextBoxView::TRCellTextBoxView(const platform::Rect& frame,
                                     const platform::EdgeInsets& margin)
    : platform::View(frame), edgeMargin_(margin),
      textView_(TRNoteViewsMakeTextView(frame, margin)) {}

// The text view reports to this view, which exists as a shared object only
// once it is made.
void TRCellTextBoxView::wireTextView() {
    // A delegate that is already set is kept, which makes repeated calls harmless.
    if (textView_->textViewDelegate())
        return;
    // The pointer shares ownership with the view but points at its delegate base. Without a shared
    // owner nothing is set, and a later call tries again.
    if (auto self = sharedResponder())
        textView_->setTextViewDelegate(std::shared_ptr<platform::TextViewDelegate>(
            self, static_cast<platform::TextViewDelegate*>(this)));
}

void TRCellTextBoxView::didMoveToSuperview() {
    platform::View::didMoveToSuperview();
    wireTextView();
}

void TRCellTextBoxView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    wireTextView();
    textView_->setEditable(editing);
    // The bar stays null when editing ends, so the assignment below also takes the old bar away.
    std::shared_ptr<platform::View> bar;
    if (editing) {
        if (auto self = sharedResponder())
            bar = keyBarWithDelegate(std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>(
                self, static_cast<TRKeyboardButtonAccessoryViewDelegate*>(this)));
    }
    textView_->setInputAccessoryView(bar);
}

platform::View*
TRCellTextBoxView::currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) {
    (void)view;
    return textView_.get();
}

void TRCellTextBoxView::layoutSubviews() {
    platform::View::layoutSubviews();
    // The margins are read again here, so a margin changed by setEdgeMargin takes effect at the
    // next layout.
    textView_->setFrame(TRNoteViewsTextFrame(bounds(), edgeMargin_));
}

TRNoteView::TRNoteView(const platform::Rect& frame)
    : TRCellTextBoxView(frame, platform::EdgeInsets{10, 10, 10, 10}) {
    textView_->setTextColor(TRUIResourceManager::currentScheme().commonTextColor());
    textView_->setDelaysContentTouches(true);
    textView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                   platform::ViewAutoresizingFlexibleHeight);
    addSubview(textView_);
}

double TRNoteView::bestHeightThatFitsWidth(double width) {
    return TRNoteViewsBestHeight(*textView_, edgeMargin_, width);
}

std::shared_ptr<platform::View> TRNoteView::keyBarWithDelegate(
    const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) {
    return TRUIResourceManager::currentScheme().htmlKeyboardAccessoryViewWithDelagte(delegate);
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
