#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextView.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/views/KSTableViewCellContentView.h"

class TRExpressionEditorView;

class TRExpressionEditorViewDelegate {
public:
    virtual ~TRExpressionEditorViewDelegate() = default;
    virtual void expressionViewDidBeginEdit(TRExpressionEditorView& view) = 0;
    // After every change of the text, the clear button's included.
    virtual void expressionViewDidEditText(TRExpressionEditorView& view) = 0;
    virtual void expressionViewDidEndEdit(TRExpressionEditorView& view) = 0;
    virtual void expressionViewDidChoosePickProperty(TRExpressionEditorView& view) = 0;
    virtual void expressionViewDidChoosePickFunction(TRExpressionEditorView& view) = 0;
};

// A condition expression in a table row: the text coloured by the
// expression engine as the user types, and while editing a row of buttons
// that ask the owner for a property or a function to insert, and one that
// clears the text. It lays its subviews out itself. Main thread only.
class TRExpressionEditorView : public platform::View,
                               public platform::TextViewDelegate,
                               public TRKeyboardButtonAccessoryViewDelegate,
                               public KSTableViewCellContentView {
public:
    static constexpr double kMaxTextHeight = 100;
    static constexpr double kButtonRowHeight = 30;

    // Views hand themselves to their subviews as delegates, so they are
    // made through this call.
    static std::shared_ptr<TRExpressionEditorView> viewWithFrame(const platform::Rect& frame);
    explicit TRExpressionEditorView(const platform::Rect& frame);

    const std::shared_ptr<platform::TextView>& textView() const { return textView_; }
    const std::shared_ptr<platform::Label>& placeholderLabel() const { return placeholderLabel_; }
    const std::shared_ptr<platform::View>& seperatorView() const { return seperatorView_; }
    const std::shared_ptr<platform::Button>& insertPropButton() const { return insertPropButton_; }
    const std::shared_ptr<platform::Button>& insertFuncButton() const { return insertFuncButton_; }
    const std::shared_ptr<platform::Button>& clearButton() const { return clearButton_; }
    bool isUpdatingAttrText() const { return isUpdatingAttrText_; }

    // Not retained.
    std::shared_ptr<TRExpressionEditorViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRExpressionEditorViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    std::string expressionText() const;
    void setExpressionText(const std::optional<std::string>& text);
    void insertText(const std::string& text) override;
    bool isEditing() const { return editing_; }
    void setEditingAnimated(bool editing, bool animated) override;

    // The height at the view's own width.
    double bestHeightThatFitsWidth(double width) override;
    void layoutSubviews() override;

    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void textViewDidBeginEditing(platform::TextView& textView) override;
    void textViewDidEndEditing(platform::TextView& textView) override;
    void textViewDidChange(platform::TextView& textView) override;
    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) override;

    void onClickClear();
    void onClickInsertProperty();
    void onClickInsertFunction();

    std::string className() const override { return "TRExpressionEditorView"; }

private:
    template <typename T> std::shared_ptr<T> roleOfView() {
        auto self = sharedView();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(this)) : nullptr;
    }
    void wireSubviews();
    void updateTextAttributesWithText(const std::optional<std::string>& text);
    double bestHeightThatFitsWidthLayout(double width, bool layout);

    std::shared_ptr<platform::TextView> textView_;
    std::shared_ptr<platform::Label> placeholderLabel_;
    std::shared_ptr<platform::View> seperatorView_;
    std::shared_ptr<platform::Button> insertPropButton_;
    std::shared_ptr<platform::Button> insertFuncButton_;
    std::shared_ptr<platform::Button> clearButton_;
    bool editing_ = false;
    bool isUpdatingAttrText_ = false;
    std::weak_ptr<TRExpressionEditorViewDelegate> delegate_;
};
