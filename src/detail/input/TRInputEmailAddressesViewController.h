#pragma once

#include <memory>
#include <string>
#include <vector>

#include "detail/input/TRInputTextsViewController.h"
#include "ui/ContactPicker.h"

// The list of e-mail addresses: the text-list editor with an address-book
// button in every row (only where there is an address book), and Save
// refusing the first value that is not one address. Made with the base's
// factory below; main thread only.
class TRInputEmailAddressesViewController : public TRInputTextsViewController,
                                            public platform::ContactPickerDelegate {
public:
    using TRInputTextsViewController::TRInputTextsViewController;

    static std::shared_ptr<TRInputEmailAddressesViewController>
    controllerWithTitleDescriptionInitValuesKeyboardTypeDelegate(
        const std::string& title, const std::string& description,
        const std::vector<std::string>& initValues, platform::KeyboardType keyboardType,
        const std::shared_ptr<TRInputTextsViewControllerDelegate>& delegate);

    // Empty or exactly one address.
    static bool isValidEmailAddressText(const std::string& text);

    std::optional<std::string> placeholderForEditingAtIndex(int64_t index) override;
    std::optional<std::string> placeholderForAdding() override;
    std::shared_ptr<platform::Button> bookmarkButton() override;
    void didClickBookmarkAtIndex(int64_t index) override;
    bool didClickKeyOperationWithValuesValidationMsgValidationIndexResultValues(
        const std::vector<std::string>& values, std::string* validationMsg,
        int64_t* validationIndex, std::vector<std::string>* resultValues) override;

    void contactPickerDidSelectContactProperty(platform::ContactPicker& picker,
                                               const platform::ContactProperty& property) override;
    void contactPickerDidCancel(platform::ContactPicker& picker) override;
    void handleDidPickValue(const std::string& value);

    // The picker shown last (kept while it shows).
    const std::shared_ptr<platform::ContactPicker>& contactPicker() const { return picker_; }

    std::string className() const override { return "TRInputEmailAddressesViewController"; }

private:
    // This screen as one of the roles it hands to its views.
    template <typename T> std::shared_ptr<T> roleOfSelf() {
        auto self = selfAs<TRInputEmailAddressesViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    std::shared_ptr<platform::ContactPicker> picker_;
};
