/*
 * Declares an editable row and the interface it reports to. The row owns its field, its button and
 * the object that listens to the field, but holds its delegate weakly, so the owner of the
 * delegate must keep it alive. Reports pass the row itself, from which the delegate reads the new
 * text through textField().
 */
#pragma once

#include <memory>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/TextField.h"
#include "uikit/cells/TRSimpleCell.h"

// Named ahead because the delegate's methods take the cell by reference.
class TRTextFieldCell;

class TRTextFieldCellDelegate {
public:
    virtual ~TRTextFieldCellDelegate() = default;
    // The one report a delegate must handle; the others do nothing unless overridden.
    virtual void textFieldCellDidChangeText(TRTextFieldCell& cell) = 0;
    virtual void textFieldCellDidBeginEditing(TRTextFieldCell& cell) { (void)cell; }
    virtual void textFieldCellDidEndEditing(TRTextFieldCell& cell) { (void)cell; }
    virtual void textFieldCellDidClickButton(TRTextFieldCell& cell) { (void)cell; }
};

// A row with an optional title and a borderless text field that reports
// every change of its text, with an optional button inside the field.
// Main thread only.
class TRTextFieldCell : public TRSimpleCell {
public:
    // Used twice in the layout: between title and field, and between field and right edge.
    static constexpr double kFieldGap = 10;

    TRTextFieldCell(const std::string& text, const std::string& placeholder,
                    platform::TextFieldViewMode clearButtonMode,
                    platform::KeyboardType keyboardType,
                    const std::shared_ptr<TRTextFieldCellDelegate>& delegate);
    ~TRTextFieldCell() override;

    static std::shared_ptr<TRTextFieldCell>
    cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        const std::string& text, const std::string& placeholder,
        platform::TextFieldViewMode clearButtonMode, platform::KeyboardType keyboardType,
        const std::shared_ptr<TRTextFieldCellDelegate>& delegate);

    // Valid as long as the cell lives: the field is made in the constructor and never replaced.
    platform::TextField& textField() const { return *textField_; }
    // Null until setButtonImage() gets an image, and again after it gets null.
    const std::shared_ptr<platform::Button>& button() const { return button_; }
    bool buttonVisible() const { return buttonVisible_; }
    void setButtonVisible(bool visible);
    void setButtonImage(const std::shared_ptr<KSImage>& image);

    bool isFirstResponder() const;
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    bool resignFirstResponder() override;
    bool endEditing(bool force);

    // Also run by the keyboard's accessory view on phones; ends editing by force.
    void clickHideKeyboard();
    void handleClickButton();
    void layoutSubviews() override;
    std::string className() const override { return "TRTextFieldCell"; }

    // The field's reports (the field's delegate forwards them).
    void textFieldDidBeginEditing();
    void textFieldDidEndEditing();
    bool textFieldShouldReturn();

private:
    class FieldDelegate;

    void textDidChange();

    std::shared_ptr<platform::TextField> textField_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::shared_ptr<platform::Button> button_;
    // Locked for each report, so a delegate that has gone away is skipped.
    std::weak_ptr<TRTextFieldCellDelegate> delegate_;
    // The text last seen, compared with the field's when editing ends.
    std::string text_;
    // Kept apart from button_, so it can be set before there is a button.
    bool buttonVisible_ = true;
    // Needed by the destructor to end the observation.
    platform::NotificationCenter::Token observer_ = 0;
};
