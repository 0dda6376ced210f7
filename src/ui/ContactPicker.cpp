/*
 * Answers each presentation from a script shared by the whole process instead of from an address
 * book. present() takes the next scripted answer and queues it on the main queue; answer() then
 * clears the presented flag and tells the delegate. As all pickers draw on the one script, answers
 * go out in the order of presentation.
 */
#include "ui/ContactPicker.h"

#include "platform/Dispatch.h"
#include "ui/UIThreadCheck.h"

namespace platform {

namespace {

struct ContactPickerScript {
    bool available = false;
    std::deque<ContactPickerAnswer> answers;
    int presentations = 0;
};

ContactPickerScript& contactPickerScript() {
    static auto* script = new ContactPickerScript; // lives for the whole process
    return *script;
}

} // namespace

bool ContactPicker::isAvailable() {
    return contactPickerScript().available;
}

void ContactPicker::setAvailableForTesting(bool available) {
    contactPickerScript().available = available;
}

void ContactPicker::scriptAnswersForTesting(const std::vector<ContactPickerAnswer>& answers) {
    auto& script = contactPickerScript();
    script.answers.insert(script.answers.end(), answers.begin(), answers.end());
}

// Availability stays as it was, and an answer present() has already queued still arrives.
void ContactPicker::resetForTesting() {
    auto& script = contactPickerScript();
    script.answers.clear();
    script.presentations = 0;
}

int ContactPicker::presentationCountForTesting() {
    return contactPickerScript().presentations;
}

bool ContactPicker::present() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || presented_ || !isAvailable())
        return false;
    presented_ = true;
    auto& script = contactPickerScript();
    ++script.presentations;
    ContactPickerAnswer reply;
    if (!script.answers.empty()) {
        reply = script.answers.front();
        script.answers.pop_front();
    }
    // The queued block owns the picker until the answer is delivered, and holds its own copy of
    // the reply.
    auto self = shared_from_this();
    DispatchQueue::main()->async([self, reply] { self->answer(reply); });
    return true;
}

void ContactPicker::answer(const ContactPickerAnswer& reply) {
    // Cleared before the delegate is told, so that its callback can present the picker again.
    presented_ = false;
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    if (reply.kind == ContactPickerAnswer::Kind::Cancel)
        delegate->contactPickerDidCancel(*this);
    else
        delegate->contactPickerDidSelectContactProperty(*this, reply.property);
}

} // namespace platform
