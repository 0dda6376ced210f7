/*
 * Edits a list of e-mail addresses, typed in or picked from the contacts. A bookmark click opens
 * the contact picker, whose answer comes back through the delegate call and is written to the row
 * clicked last. The confirming key checks the rows in order against one pattern: the first bad one
 * stops it with a message and its index, otherwise the filled rows are handed out.
 */
#include "detail/input/TRInputEmailAddressesViewController.h"

#include "foundation/image/KSImageNamed.h"
#include "foundation/text/KSRegularExpression.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

std::string emailLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// One address or nothing: the group may not repeat, or two addresses run
// together ("a@b.cca@d.ee") would pass as one.
const KSRegularExpression& emailAddressExpression() {
    // Built on the first call and never deleted, so the returned reference stays valid until the
    // program ends. The anchors tie the pattern to the whole text, and the final "?" lets empty
    // text match. "a.b@c-d.org" passes; "a@b" fails, as the part after the @ needs a dot.
    static auto* expression = new std::shared_ptr<KSRegularExpression>(
        KSRegularExpression::regularExpressionWithPatternOptions(
            R"(^(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)?$)", 0));
    return **expression;
}

} // namespace

std::shared_ptr<TRInputEmailAddressesViewController>
TRInputEmailAddressesViewController::controllerWithTitleDescriptionInitValuesKeyboardTypeDelegate(
    const std::string& title, const std::string& description,
    const std::vector<std::string>& initValues, platform::KeyboardType keyboardType,
    const std::shared_ptr<TRInputTextsViewControllerDelegate>& delegate) {
    return std::make_shared<TRInputEmailAddressesViewController>(title, description, initValues,
                                                                 keyboardType, delegate);
}

bool TRInputEmailAddressesViewController::isValidEmailAddressText(const std::string& text) {
    // With both ends anchored the count is 0 or 1. Empty text counts as valid, which lets blank
    // rows through the check of the confirming key.
    return emailAddressExpression().numberOfMatchesInString(text) == 1;
}

std::optional<std::string>
TRInputEmailAddressesViewController::placeholderForEditingAtIndex(int64_t) {
    return emailLocalized("Other_Set_Mail_Share_Address_AddNew");
}

std::optional<std::string> TRInputEmailAddressesViewController::placeholderForAdding() {
    return emailLocalized("Other_Set_Mail_Share_Address_AddNew");
}

// No address book, no button.
std::shared_ptr<platform::Button> TRInputEmailAddressesViewController::bookmarkButton() {
    if (!platform::ContactPicker::isAvailable())
        return nullptr;
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    auto image = KSImageNamed("search_bookmark_button");
    button->setImageForState(image, platform::ControlStateNormal);
    // The button takes the size of its image; without an image there is no size to read and the
    // frame stays as created.
    if (image)
        button->setFrame(platform::Rect{0, 0, image->width(), image->height()});
    return button;
}

void TRInputEmailAddressesViewController::didClickBookmarkAtIndex(int64_t) {
    // Kept in a member so that the picker outlives this call. The row isn't stored here;
    // handleDidPickValue asks for it once a value arrives.
    picker_ = std::make_shared<platform::ContactPicker>();
    picker_->setDelegate(roleOfSelf<platform::ContactPickerDelegate>());
    picker_->setDisplayedPropertyKeys({platform::ContactPicker::kEmailAddressesKey});
    picker_->setPredicateForEnablingContact("emailAddresses.@count > 0");
    picker_->present();
}

void TRInputEmailAddressesViewController::contactPickerDidSelectContactProperty(
    platform::ContactPicker&, const platform::ContactProperty& property) {
    // A value of another kind is dropped and the row keeps its text.
    if (property.value.isString())
        handleDidPickValue(property.value.string());
}

void TRInputEmailAddressesViewController::contactPickerDidCancel(platform::ContactPicker&) {}

void TRInputEmailAddressesViewController::handleDidPickValue(const std::string& value) {
    updateValueAtIndex(value, lastClickedBookmarkButtonIndex());
}

bool TRInputEmailAddressesViewController::
    didClickKeyOperationWithValuesValidationMsgValidationIndexResultValues(
        const std::vector<std::string>& values, std::string* validationMsg,
        int64_t* validationIndex, std::vector<std::string>* resultValues) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (isValidEmailAddressText(values[i]))
            continue;
        if (validationMsg)
            *validationMsg = KSFormat(emailLocalized("%@ is not a valid email"), values[i]);
        if (validationIndex)
            *validationIndex = int64_t(i);
        return false;
    }
    if (resultValues) {
        resultValues->clear();
        for (const auto& value : values)
            if (!value.empty())
                resultValues->push_back(value);
    }
    return true;
}
