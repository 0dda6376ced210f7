/*
 * Declares a text input row and the interface through which it reports editing. The row owns its
 * text field, its optional background and the adapter that listens to the field, but holds its
 * delegate weakly, so someone else must keep the delegate alive. Text and placeholder go straight
 * to the field, while margin and background changes also wait for a layout pass to set frames.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/ImageView.h"
#include "ui/TextField.h"
#include "ui/View.h"
#include "uikit/views/KSTableViewCellContentView.h"

class TRInputTextFieldView;

// What the one-line input row tells; every call is optional (Return counts
// as allowed when not answered).
class TRInputTextFieldViewDelegate {
public:
    virtual ~TRInputTextFieldViewDelegate() = default;
    virtual void textFiledViewDidBeginEditing(TRInputTextFieldView& view) { (void)view; }
    virtual void textFiledViewDidChangeText(TRInputTextFieldView& view) { (void)view; }
    virtual bool textFiledViewShouldReturn(TRInputTextFieldView& view) {
        (void)view;
        return true;
    }
    virtual void textFiledViewDidEndEditing(TRInputTextFieldView& view) { (void)view; }
};

// The one-line input row at the top of the suggestion screen and the
// property chooser: a padded field over an optional input background,
// reporting its editing to a delegate.
class TRInputTextFieldView : public platform::View, public KSTableViewCellContentView {
public:
    // The one type that gets a background view; with other values the row is clear and
    // backgroundView() is null.
    static constexpr int32_t kBackgroundTypeInput = 1;
    // Less the default margins of 8 above and below, this leaves 30 points for the background.
    static constexpr double kBestHeight = 46;

    TRInputTextFieldView(const platform::Rect& frame, int32_t bgType,
                         const std::shared_ptr<platform::View>& inputAccessoryView,
                         const std::shared_ptr<TRInputTextFieldViewDelegate>& delegate);
    // With the input background (type 1).
    TRInputTextFieldView(const platform::Rect& frame,
                         const std::shared_ptr<platform::View>& inputAccessoryView,
                         const std::shared_ptr<TRInputTextFieldViewDelegate>& delegate);
    ~TRInputTextFieldView() override;

    // Top, left, bottom, right.
    const platform::EdgeInsets& edgeMargin() const { return edgeMargin_; }
    void setEdgeMargin(const platform::EdgeInsets& margin);
    // Not retained.
    std::shared_ptr<TRInputTextFieldViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRInputTextFieldViewDelegate>& d) { delegate_ = d; }
    // Made in the constructor and not replaced later; the text observer is bound to this very
    // object.
    const std::shared_ptr<platform::TextField>& textField() const { return textField_; }
    // A change of type discards the view, so fetch it again after setBgType.
    const std::shared_ptr<platform::View>& backgroundView() const { return backgroundView_; }
    int32_t bgType() const { return bgType_; }
    void setBgType(int32_t type);

    std::string text() const { return textField_->text(); }
    void setText(const std::optional<std::string>& text);
    void setPlaceholder(const std::optional<std::string>& placeholder);
    void setLeftViewAsSearchIcon();

    double bestHeightThatFitsWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRInputTextFieldView"; }

private:
    // Defined in the source file; the shared_ptr member below needs no more than this declaration.
    class FieldDelegate;
    void applyBgType(int32_t type);

    platform::EdgeInsets edgeMargin_{8, 10, 8, 10};
    std::weak_ptr<TRInputTextFieldViewDelegate> delegate_;
    std::shared_ptr<platform::TextField> textField_;
    std::shared_ptr<platform::View> backgroundView_;
    int32_t bgType_ = 0;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    platform::NotificationCenter::Token textChangeToken_ = 0;
};
