#pragma once

#include <memory>
#include <string>

#include "platform/graphics/GraphicsTypes.h"
#include "ui/TextView.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/views/KSTableViewCellContentView.h"

class TRNoteView;

class TRNoteViewDelegate {
public:
    virtual ~TRNoteViewDelegate() = default;
    virtual void noteViewDidBeginEditing(TRNoteView& view) = 0;
    virtual void noteViewDidChange(TRNoteView& view) = 0;
    virtual void noteViewDidEndEditing(TRNoteView& view) = 0;
};

// The height rule both views share: the text fitted to the width inside
// the margins; past 600 points on a phone (700 on a tablet) a scrolling box
// of 400 points while editable, 200 while not; plus the margins.
double TRNoteViewsBestHeight(platform::TextView& textView, const platform::EdgeInsets& margins,
                             double width);
// The text view's frame: the box inside the margins, never negative.
platform::Rect TRNoteViewsTextFrame(const platform::Rect& box, const platform::EdgeInsets& margins);
// The text view both views start from, framed inside the margins: the
// scheme's cell font on a clear background, no automatic capitals,
// corrections, smart quotes or dashes, not scrolling.
std::shared_ptr<platform::TextView> TRNoteViewsMakeTextView(const platform::Rect& frame,
                                                            const platform::EdgeInsets& margins);
// What the note view and the condition cell share: a text view inside the
// margins, told of its owner once the owner is shared, carrying a key bar
// while editing. Main thread only; the views are made with std::make_shared.
class TRCellTextBoxView : public platform::View,
                          public KSTableViewCellContentView,
                          public TRKeyboardButtonAccessoryViewDelegate,
                          public platform::TextViewDelegate {
public:
    std::string text() const { return textView_->text(); }
    bool isEditing() const { return textView_ && textView_->isEditable(); }
    void setEditingAnimated(bool editing, bool animated) override;
    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) override;
    const std::shared_ptr<platform::TextView>& textView() const { return textView_; }
    platform::EdgeInsets edgeMargin() const { return edgeMargin_; }

    void layoutSubviews() override;
    void didMoveToSuperview() override;

protected:
    TRCellTextBoxView(const platform::Rect& frame, const platform::EdgeInsets& margin);
    // The scheme's key bar for this kind of text, reporting to the delegate.
    virtual std::shared_ptr<platform::View>
    keyBarWithDelegate(const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) = 0;
    void wireTextView();

    platform::EdgeInsets edgeMargin_;
    std::shared_ptr<platform::TextView> textView_;
};

// The editor of an item's note (plain text or HTML) in a detail cell: it
// grows with the text up to a limit, then scrolls; while editing it carries
// the scheme's HTML key bar. Main thread only; made with std::make_shared.
class TRNoteView : public TRCellTextBoxView {
public:
    explicit TRNoteView(const platform::Rect& frame);

    void setText(const std::string& text) { textView_->setText(text); }
    double bestHeightThatFitsWidth(double width) override;
    void setEdgeMargin(const platform::EdgeInsets& margin) { edgeMargin_ = margin; }
    // Not retained.
    std::shared_ptr<TRNoteViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRNoteViewDelegate>& delegate) { delegate_ = delegate; }

    void textViewDidBeginEditing(platform::TextView& textView) override;
    void textViewDidChange(platform::TextView& textView) override;
    void textViewDidEndEditing(platform::TextView& textView) override;
    std::string className() const override { return "TRNoteView"; }

private:
    std::shared_ptr<platform::View> keyBarWithDelegate(
        const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) override;

    std::weak_ptr<TRNoteViewDelegate> delegate_;
};
