#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/Touch.h"

namespace platform {

class Window;

// An object in the responder chain: a view, a view controller, the window
// and the application. Touches a responder does not handle go on to the
// next responder; key commands and actions without a target are offered
// along the chain from the first responder. Main thread only.
class Responder : public std::enable_shared_from_this<Responder> {
public:
    Responder() = default;
    virtual ~Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Views: their controller (when they are its root view) or superview;
    // the window: the application; controllers: as ViewController says.
    virtual Responder* nextResponder() const { return nullptr; }
    // The window the responder shows in (it keeps the first responder).
    virtual Window* responderWindow() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Becomes the window's first responder when it can and is in a window;
    // the one before resigns first (a refusal keeps it).
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Told once the window dropped this responder as its first responder
    // without a resign it agreed to (it left the window, or editing was
    // ended by force): a text input ends its editing here, so that it no
    // longer shows a caret nor thinks it takes the keys.
    virtual void firstResponderWasDropped() {}

    // The Esc key: a view that closes as its cancel button would (a menu,
    // an alert, an action sheet) does so and answers yes; the default
    // answers no. The window offers it to its views front to back.
    virtual bool accessibilityPerformEscape() { return false; }

    // Touch handlers; the defaults pass the touches on to the next
    // responder.
    virtual void touchesBegan(const TouchList& touches, const Event& event);
    virtual void touchesMoved(const TouchList& touches, const Event& event);
    virtual void touchesEnded(const TouchList& touches, const Event& event);
    virtual void touchesCancelled(const TouchList& touches, const Event& event);

    // The key commands this responder answers now (asked whenever a key is
    // pressed); none by default.
    virtual std::vector<KeyCommand> keyCommands() const { return {}; }
    // Runs a matched command; answers whether it was handled. The default
    // offers its action to performAction.
    virtual bool performKeyCommand(const KeyCommand& command);

    // An action sent along the chain without a target (Application::
    // sendAction): answers whether this responder handled it. The default
    // handles "resignFirstResponder" for the first responder.
    virtual bool performAction(const std::string& action, Responder* sender);

    // Text input: a responder that takes typed text says so and receives it
    // while it is the first responder.
    virtual bool isTextInput() const { return false; }
    virtual bool hasText() const { return false; }
    virtual void insertText(const std::string& text) { (void)text; }
    virtual void deleteBackward() {}

    // A controller hears when its root view moves into or out of a window
    // (its appear and disappear calls follow); the view calls these only
    // when its window really changes.
    virtual void rootViewWillMoveToWindow(Window* window) { (void)window; }
    virtual void rootViewDidMoveToWindow() {}

    // A shared pointer to this responder, or empty while it is being made
    // or destroyed.
    std::shared_ptr<Responder> sharedResponder() { return weak_from_this().lock(); }
};

} // namespace platform
