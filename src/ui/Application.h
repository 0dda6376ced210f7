#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Value.h"
#include "ui/Responder.h"
#include "ui/View.h"

namespace platform {

class Window;

enum class ApplicationState : int32_t { Active = 0, Inactive = 1, Background = 2 };

class Application;

// What the application asks of the program above it. Optional calls answer
// "not handled".
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // A file or link handed over from outside the program (the command
    // line, the desktop's open action); answers whether it was taken.
    virtual bool applicationOpenURLOptions(Application& application, const std::string& url,
                                           const Dictionary& options) {
        (void)application;
        (void)url;
        (void)options;
        return false;
    }
};

// The process's application object: its activity state and notifications,
// the keyboard's notifications, opening URLs, the idle timer, and actions
// sent along the responder chain. One instance for the whole process.
// Main thread only.
class Application : public Responder {
public:
    // Notification names (object: the application). The keyboard ones
    // carry the user info keys below.
    static constexpr const char* didBecomeActiveNotification =
        "ApplicationDidBecomeActiveNotification";
    static constexpr const char* willResignActiveNotification =
        "ApplicationWillResignActiveNotification";
    static constexpr const char* didEnterBackgroundNotification =
        "ApplicationDidEnterBackgroundNotification";
    static constexpr const char* willEnterForegroundNotification =
        "ApplicationWillEnterForegroundNotification";
    static constexpr const char* willTerminateNotification = "ApplicationWillTerminateNotification";
    static constexpr const char* didReceiveMemoryWarningNotification =
        "ApplicationDidReceiveMemoryWarningNotification";
    static constexpr const char* keyboardWillShowNotification = "KeyboardWillShowNotification";
    static constexpr const char* keyboardDidShowNotification = "KeyboardDidShowNotification";
    static constexpr const char* keyboardWillHideNotification = "KeyboardWillHideNotification";
    static constexpr const char* keyboardDidHideNotification = "KeyboardDidHideNotification";
    // User info of the keyboard notifications: the frame in screen
    // coordinates as a dictionary of "x", "y", "width", "height" (doubles),
    // the duration (double) and the curve (int32, AnimationCurve).
    static constexpr const char* keyboardFrameBeginKey = "KeyboardFrameBegin";
    static constexpr const char* keyboardFrameEndKey = "KeyboardFrameEnd";
    static constexpr const char* keyboardAnimationDurationKey = "KeyboardAnimationDuration";
    static constexpr const char* keyboardAnimationCurveKey = "KeyboardAnimationCurve";

    static Application& shared();

    // Not retained: a delegate that is gone is not asked.
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate) { delegate_ = delegate; }
    // Hands a URL from outside to the delegate; false without one.
    bool openURLFromOutside(const std::string& url, const Dictionary& options = {});
    // Options key of a URL from outside: the sending program's id (text).
    static constexpr const char* openURLOptionsSourceApplicationKey =
        "ApplicationOpenURLOptionsSourceApplicationKey";

    // Moving between states posts the platform's notifications in its
    // order: active -> background posts will-resign-active then
    // did-enter-background; background -> active posts
    // will-enter-foreground then did-become-active.
    ApplicationState applicationState() const { return state_; }
    void setApplicationState(ApplicationState state);
    void simulateMemoryWarning();
    void terminate();

    // The keyboard: shows or hides with the frame, posting will-show /
    // did-show (did- after the duration on the UI clock), will-hide /
    // did-hide.
    void showKeyboard(const Rect& frame, double duration = 0.25,
                      AnimationCurve curve = AnimationCurve::EaseInOut);
    void hideKeyboard(double duration = 0.25, AnimationCurve curve = AnimationCurve::EaseInOut);
    bool isKeyboardShown() const { return keyboardShown_; }
    Rect keyboardFrame() const { return keyboardFrame_; }

    // Opening URLs goes through the opener a host or a test installs;
    // without one nothing opens. The completion (when given) runs on the
    // main queue with the answer.
    using URLOpener = std::function<bool(const std::string& url)>;
    void setURLOpener(URLOpener opener);
    // Whether something would take the URL (a file URL: whether the desktop
    // has a program for its type); without a checker every URL the opener
    // is asked for counts.
    using URLCanOpenChecker = std::function<bool(const std::string& url)>;
    void setURLCanOpenChecker(URLCanOpenChecker checker);
    bool canOpenURL(const std::string& url) const;
    void openURL(const std::string& url, std::function<void(bool success)> completion = {});
    // Every URL asked to open, in order (for tests).
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // The idle timer off keeps the screen awake (platform::setScreenKeepAwake).
    bool isIdleTimerDisabled() const;
    void setIdleTimerDisabled(bool disabled);

    // The key window and all windows (Window's list).
    std::shared_ptr<Window> keyWindow() const;

    // Sends an action: to the target when given, else along the responder
    // chain from the key window's first responder (then the window, then
    // the application); answers whether a responder handled it. An action
    // "resignFirstResponder" without a target resigns whatever has the
    // keyboard.
    bool sendAction(const std::string& action, Responder* target, Responder* sender);

    Responder* nextResponder() const override { return nullptr; }

private:
    Application() = default;

    ApplicationState state_ = ApplicationState::Active;
    bool keyboardShown_ = false;
    Rect keyboardFrame_;
    URLOpener opener_;
    URLCanOpenChecker canOpenChecker_;
    std::weak_ptr<ApplicationDelegate> delegate_;
    std::vector<std::string> openedURLs_;
};

} // namespace platform
