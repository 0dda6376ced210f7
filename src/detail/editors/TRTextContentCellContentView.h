#pragma once

#include <memory>
#include <optional>
#include <string>

#include "detail/editors/TRNoteView.h"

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
class TRTextContentCellContentView : public TRCellTextBoxView {
public:
    explicit TRTextContentCellContentView(const platform::Rect& frame);

    void setNormalText(const std::optional<std::string>& text);
    void setExpression(const std::optional<std::string>& text);
    void scrollToTop();
    void scrollToBottom();
    double bestHeightThatFitsWidth(double width) override;
    bool isUpdatingAttributeText() const { return isUpdatingAttributeText_; }
    double lastHeight() const { return lastHeight_; }
    // Not retained.
    std::shared_ptr<TRTextContentCellContentViewDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRTextContentCellContentViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    void textViewDidBeginEditing(platform::TextView& textView) override;
    void textViewDidChange(platform::TextView& textView) override;
    void textViewDidEndEditing(platform::TextView& textView) override;
    std::string className() const override { return "TRTextContentCellContentView"; }

private:
    std::shared_ptr<platform::View> keyBarWithDelegate(
        const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) override;
    void showNormalText(const std::optional<std::string>& text);

    bool isUpdatingAttributeText_ = false;
    double lastHeight_ = 0;
    std::weak_ptr<TRTextContentCellContentViewDelegate> delegate_;
};
