#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/GraphicsTypes.h"
#include "ui/TextView.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/views/KSTableViewCellContentView.h"

class TRTextContentCellContentView;

class TRTextContentCellContentViewDelegate {
public:
    virtual ~TRTextContentCellContentViewDelegate() = default;
    virtual void textContentCellContentViewDidBeginEditing(TRTextContentCellContentView& view) = 0;
    virtual void textContentCellContentViewDidChange(TRTextContentCellContentView& view) = 0;
    virtual void textContentCellContentViewDidEndEditing(TRTextContentCellContentView& view) = 0;
    virtual void
    textContentCellContentViewDidChangeHeightWhileEditing(TRTextContentCellContentView& view) = 0;
};

// A condition expression in a detail cell, syntax-coloured while it
// compiles, growing with its text up to a limit like the note view; while
// editing it carries the scheme's expression key bar and recolours on
// every change. Main thread only; made with std::make_shared.
class TRTextContentCellContentView : public platform::View,
                                     public KSTableViewCellContentView,
                                     public TRKeyboardButtonAccessoryViewDelegate,
                                     public platform::TextViewDelegate {
public:
    explicit TRTextContentCellContentView(const platform::Rect& frame);

    std::string text() const { return textView_->text(); }
    void setNormalText(const std::optional<std::string>& text);
    void setExpression(const std::optional<std::string>& text);
    void scrollToTop();
    void scrollToBottom();
    double bestHeightThatFitsWidth(double width) override;
    bool isEditing() const { return textView_ && textView_->isEditable(); }
    void setEditingAnimated(bool editing, bool animated) override;
    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) override;
    const std::shared_ptr<platform::TextView>& textView() const { return textView_; }
    platform::EdgeInsets edgeMargin() const { return edgeMargin_; }
    bool isUpdatingAttributeText() const { return isUpdatingAttributeText_; }
    double lastHeight() const { return lastHeight_; }
    // Not retained.
    std::shared_ptr<TRTextContentCellContentViewDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRTextContentCellContentViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void textViewDidBeginEditing(platform::TextView& textView) override;
    void textViewDidChange(platform::TextView& textView) override;
    void textViewDidEndEditing(platform::TextView& textView) override;
    std::string className() const override { return "TRTextContentCellContentView"; }

private:
    void wireTextView();
    void showNormalText(const std::optional<std::string>& text);

    platform::EdgeInsets edgeMargin_{6, 8, 6, 8};
    std::shared_ptr<platform::TextView> textView_;
    bool isUpdatingAttributeText_ = false;
    double lastHeight_ = 0;
    std::weak_ptr<TRTextContentCellContentViewDelegate> delegate_;
};
