/*
 * The window alone records who is first responder; a responder keeps no flag and looks it up
 * through responderWindow() each time. becomeFirstResponder has the current holder resign before
 * it records itself. Touch handlers call the same handler on the next responder, so a touch climbs
 * until an override keeps it or the chain ends.
 */
#include "ui/Responder.h"

#include "ui/UIThreadCheck.h"
#include "ui/Window.h"

namespace platform {

bool Responder::becomeFirstResponder() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !canBecomeFirstResponder())
        return false;
    Window* window = responderWindow();
    if (!window)
        return false;
    Responder* current = window->firstResponder();
    if (current == this)
        return true;
    if (current && !current->resignFirstResponder())
        return false;
    if (window->firstResponder())
        return false; // the resigning one kept its place
    window->setFirstResponderRecord(this);
    // Answers from the window's record, not a plain true, so the caller learns whether the place
    // was really taken.
    return window->firstResponder() == this;
}

bool Responder::resignFirstResponder() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !canResignFirstResponder())
        return false;
    // A responder that is not first, or has no window, still answers true and leaves the record
    // alone, so another's place is never cleared here.
    Window* window = responderWindow();
    if (window && window->firstResponder() == this)
        window->setFirstResponderRecord(nullptr);
    return true;
}

bool Responder::isFirstResponder() const {
    Window* window = responderWindow();
    return window && window->firstResponder() == this;
}

void Responder::touchesBegan(const TouchList& touches, const Event& event) {
    if (Responder* next = nextResponder())
        next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchList& touches, const Event& event) {
    if (Responder* next = nextResponder())
        next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchList& touches, const Event& event) {
    if (Responder* next = nextResponder())
        next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchList& touches, const Event& event) {
    if (Responder* next = nextResponder())
        next->touchesCancelled(touches, event);
}

bool Responder::performKeyCommand(const KeyCommand& command) {
    return performAction(command.action, this);
}

bool Responder::performAction(const std::string& action, Responder* sender) {
    (void)sender;
    // Counts as handled even if the resign itself is refused.
    if (action == "resignFirstResponder" && isFirstResponder()) {
        resignFirstResponder();
        return true;
    }
    return false;
}

} // namespace platform
