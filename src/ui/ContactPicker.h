#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace platform {

class ContactPicker;

// The property a person picked of a contact: its key ("emailAddresses")
// and its value, a text for an address or anything else for other kinds.
struct ContactProperty {
    std::string key;
    Value value;
};

// Told once per presentation: the picked property, or a cancel.
class ContactPickerDelegate {
public:
    virtual ~ContactPickerDelegate() = default;
    virtual void contactPickerDidSelectContactProperty(ContactPicker& picker,
                                                       const ContactProperty& property) {
        (void)picker;
        (void)property;
    }
    virtual void contactPickerDidCancel(ContactPicker& picker) { (void)picker; }
};

// One scripted answer of the picker.
struct ContactPickerAnswer {
    enum class Kind { TextProperty, OtherProperty, Cancel };
    Kind kind = Kind::Cancel;
    ContactProperty property;

    static ContactPickerAnswer text(const std::string& key, const std::string& text) {
        return {Kind::TextProperty, {key, Value(text)}};
    }
    static ContactPickerAnswer other(const std::string& key, Value value) {
        return {Kind::OtherProperty, {key, std::move(value)}};
    }
    static ContactPickerAnswer cancel() { return {}; }
};

// The address book's contact picker. Linux has no address book: the
// picker is unavailable unless a test makes it available, and then it
// answers from the test's script, one answer per presentation (a cancel
// when the script is empty), from the main queue. Main thread only.
class ContactPicker : public std::enable_shared_from_this<ContactPicker> {
public:
    static constexpr const char* kEmailAddressesKey = "emailAddresses";

    static bool isAvailable();
    static void setAvailableForTesting(bool available);
    // Appends answers for the next presentations.
    static void scriptAnswersForTesting(const std::vector<ContactPickerAnswer>& answers);
    // Drops what is left of the script.
    static void resetForTesting();
    // How many pickers were presented since the last reset.
    static int presentationCountForTesting();

    // Not retained.
    std::shared_ptr<ContactPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ContactPickerDelegate>& delegate) {
        delegate_ = delegate;
    }
    const std::vector<std::string>& displayedPropertyKeys() const { return displayedKeys_; }
    void setDisplayedPropertyKeys(std::vector<std::string> keys) {
        displayedKeys_ = std::move(keys);
    }
    const std::string& predicateForEnablingContact() const { return enablingPredicate_; }
    void setPredicateForEnablingContact(std::string predicate) {
        enablingPredicate_ = std::move(predicate);
    }

    // Shows the picker; false (nothing shown, nothing told) when the
    // picker is unavailable or already showing.
    bool present();
    bool isPresented() const { return presented_; }

private:
    void answer(const ContactPickerAnswer& reply);

    std::weak_ptr<ContactPickerDelegate> delegate_;
    std::vector<std::string> displayedKeys_;
    std::string enablingPredicate_;
    bool presented_ = false;
};

} // namespace platform
