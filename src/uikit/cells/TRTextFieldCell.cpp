/*
 * Builds and runs a table row edited in place, keeping text_ as the last text the row knows of.
 * Typing arrives through a text-change notification, and the start, end and return of editing
 * through a small forwarding object. Both paths end at a delegate held weakly, so reports simply
 * stop once it is gone. Focus calls on the row are passed on to the field. The notification, the
 * forwarder and the button's action use plain pointers to the row, so the destructor has to undo
 * them.
 */
#include "uikit/cells/TRTextFieldCell.h"

#include <algorithm>

#include "foundation/runtime/KSDevice.h"
#include "platform/Screen.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

// Forwards the field's reports to the cell that owns both.
class TRTextFieldCell::FieldDelegate : public platform::TextFieldDelegate {
public:
    explicit FieldDelegate(TRTextFieldCell* cell) : cell_(cell) {}
    void textFieldDidBeginEditing(platform::TextField&) override {
        cell_->textFieldDidBeginEditing();
    }
    void textFieldDidEndEditing(platform::TextField&) override { cell_->textFieldDidEndEditing(); }
    bool textFieldShouldReturn(platform::TextField&) override {
        return cell_->textFieldShouldReturn();
    }

private:
    // A plain pointer, because the cell owns this object and a shared one back would keep both
    // alive for good.
    TRTextFieldCell* cell_;
};

TRTextFieldCell::TRTextFieldCell(const std::string& text, const std::string& placeholder,
                                 platform::TextFieldViewMode clearButtonMode,
                                 platform::KeyboardType keyboardType,
                                 const std::shared_ptr<TRTextFieldCellDelegate>& delegate)
    : TRSimpleCell(platform::TableViewCellStyle::Default, TRTableViewCellBackgroundStyleDefault,
                   std::string()),
      delegate_(delegate), text_(text) {
    // While the title is empty, layoutSubviews() starts the field at the label's left edge; a
    // title set later pushes the field to the right.
    textLabel()->setText("");
    textField_ = std::make_shared<platform::TextField>();
    textField_->setBorderStyle(platform::TextBorderStyle::None);
    textField_->setClearButtonMode(clearButtonMode);
    textField_->setKeyboardType(keyboardType);
    textField_->setReturnKeyType(platform::ReturnKeyType::Done);
    textField_->setEnablesReturnKeyAutomatically(true);
    textField_->setPlaceholder(placeholder);
    platform::TextInputTraits& traits = textField_->traits();
    traits.autocorrectionType = 1;     // no
    traits.autocapitalizationType = 0; // none
    traits.smartDashesType = 1;        // no
    traits.smartQuotesType = 1;        // no
    textField_->setTextColor(textLabel()->textColor());
    // Set before the delegate and the observer are in place, so the starting text isn't reported
    // as a change.
    textField_->setText(text);
    fieldDelegate_ = std::make_shared<FieldDelegate>(this);
    textField_->setDelegate(fieldDelegate_);
    if (KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch())
        textField_->setInputAccessoryView(
            TRUIResourceManager::currentScheme().defaultKeyboardAccessoryViewWithSelectorTarget(
                [this] { clickHideKeyboard(); }, platform::mainScreenSize().width));
    contentView()->addSubview(textField_);
    // Bound to this one field, so typing in another row's field doesn't reach this cell.
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextField::textDidChangeNotification, textField_.get(),
        [this](const platform::Notification&) { textDidChange(); }, this);
}

TRTextFieldCell::~TRTextFieldCell() {
    // These callbacks capture a plain pointer to the cell, while a view can outlive it when
    // someone else holds a reference. A late call would run on a destroyed cell.
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    textField_->setDelegate(nullptr);
    if (button_)
        button_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

std::shared_ptr<TRTextFieldCell>
TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
    const std::string& text, const std::string& placeholder,
    platform::TextFieldViewMode clearButtonMode, platform::KeyboardType keyboardType,
    const std::shared_ptr<TRTextFieldCellDelegate>& delegate) {
    return std::make_shared<TRTextFieldCell>(text, placeholder, clearButtonMode, keyboardType,
                                             delegate);
}

void TRTextFieldCell::setButtonImage(const std::shared_ptr<KSImage>& image) {
    if (image) {
        // Made once and then reused: a second image replaces the first without adding a second tap
        // action.
        if (!button_) {
            button_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
            // A visibility chosen before there was an image takes effect here.
            button_->setHidden(!buttonVisible_);
            button_->addTargetActionForControlEvents(
                this, [this](platform::Control&, const platform::Event*) { handleClickButton(); },
                platform::ControlEventTouchUpInside);
        }
        button_->setImageForState(image, platform::ControlStateNormal);
        // Ten wider than the image, so a 20 by 20 image gives a 30 by 20 button.
        button_->setFrame(Rect{0, 0, image->width() + 10, image->height()});
        if (buttonVisible_)
            textField_->setRightView(button_);
    } else {
        // A null image removes the button altogether. buttonVisible_ keeps its value, so a later
        // image brings the button back in the same state.
        textField_->setRightView(nullptr);
        if (button_)
            button_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
        button_ = nullptr;
    }
    setNeedsLayout();
}

void TRTextFieldCell::setButtonVisible(bool visible) {
    if (visible == buttonVisible_)
        return;
    buttonVisible_ = visible;
    if (button_)
        button_->setHidden(!visible);
    // Without an image button_ is null, and so is the right view; the choice is then just
    // remembered.
    textField_->setRightView(visible ? button_ : nullptr);
    setNeedsLayout();
}

bool TRTextFieldCell::isFirstResponder() const {
    return textField_->isFirstResponder();
}

bool TRTextFieldCell::canBecomeFirstResponder() const {
    return textField_->canBecomeFirstResponder();
}

bool TRTextFieldCell::becomeFirstResponder() {
    return textField_->becomeFirstResponder();
}

bool TRTextFieldCell::canResignFirstResponder() const {
    return textField_->canResignFirstResponder();
}

bool TRTextFieldCell::resignFirstResponder() {
    // If the field keeps the focus, the base class isn't asked and the caller gets false.
    if (!textField_->resignFirstResponder())
        return false;
    return TRSimpleCell::resignFirstResponder();
}

bool TRTextFieldCell::endEditing(bool force) {
    return textField_->endEditing(force);
}

void TRTextFieldCell::clickHideKeyboard() {
    endEditing(true);
}

void TRTextFieldCell::handleClickButton() {
    if (auto delegate = delegate_.lock())
        delegate->textFieldCellDidClickButton(*this);
}

void TRTextFieldCell::textDidChange() {
    // Stored before the report, so textFieldDidEndEditing() sees no difference and doesn't report
    // the same change again.
    text_ = textField_->text();
    if (auto delegate = delegate_.lock())
        delegate->textFieldCellDidChangeText(*this);
}

void TRTextFieldCell::textFieldDidBeginEditing() {
    if (auto delegate = delegate_.lock())
        delegate->textFieldCellDidBeginEditing(*this);
}

void TRTextFieldCell::textFieldDidEndEditing() {
    auto delegate = delegate_.lock();
    // Catches a change that came without a notification: with "ab" in text_ and "abc" in the
    // field, the change is reported first and the end of editing after it. The delegate locked
    // above stays alive through both calls.
    if (text_ != textField_->text()) {
        text_ = textField_->text();
        if (delegate)
            delegate->textFieldCellDidChangeText(*this);
    }
    if (delegate)
        delegate->textFieldCellDidEndEditing(*this);
}

bool TRTextFieldCell::textFieldShouldReturn() {
    // Not forced, unlike clickHideKeyboard(); the result becomes the answer to the field.
    return endEditing(false);
}

void TRTextFieldCell::layoutSubviews() {
    TRSimpleCell::layoutSubviews();
    Rect b = contentView()->bounds();
    Size fit = textField_->sizeThatFits(Size{b.width, b.height});
    platform::Label* title = textLabel();
    Rect t = title->frame();
    // Uses the label position the base layout has just set, so that call must come first.
    double x = t.x;
    if (!title->text().empty()) {
        t.width = title->sizeThatFits(Size{b.width, b.height}).width;
        title->setFrame(t);
        x = t.x + t.width + kFieldGap;
    }
    // In a row 320 wide with a title at 15 that is 60 wide, the field starts at 85 and gets 320 -
    // 10 - 85 = 225. A title that fills the row leaves 0, not a negative width.
    double width = std::max(0.0, b.width - kFieldGap - x);
    textField_->setFrame(Rect{x, (b.height - fit.height) / 2, width, fit.height});
}
