/*
 * Keeps the process-wide application state and tells the rest of the program about changes through
 * the default notification center. Activity and keyboard changes update the fields here and post
 * around that update, with the keyboard's did- notifications following later on the UI clock. URLs
 * go out through an installed opener and come in through the delegate, and actions walk the
 * responder chain until one responder takes them. Calls that post, open or send first check for
 * the main thread and do nothing off it.
 */
#include "ui/Application.h"

#include "platform/NotificationCenter.h"
#include "platform/Screen.h"
#include "ui/UIThreadCheck.h"
#include "ui/Window.h"

namespace platform {
namespace {

Value applicationRectValue(const Rect& r) {
    return Value(Dictionary{{"x", Value(r.x)},
                            {"y", Value(r.y)},
                            {"width", Value(r.width)},
                            {"height", Value(r.height)}});
}

} // namespace

Application& Application::shared() {
    // Never deleted, so references to it and the delayed blocks that capture this stay valid until
    // the process ends.
    static auto* application = new Application; // lives for the whole process
    return *application;
}

void Application::setApplicationState(ApplicationState state) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || state == state_)
        return;
    auto& center = NotificationCenter::defaultCenter();
    ApplicationState old = state_;
    // Posted before state_ changes, so an observer that asks for the state still reads Active.
    // Going to Inactive posts this one alone.
    if (old == ApplicationState::Active)
        center.post(willResignActiveNotification, this);
    if (state == ApplicationState::Background) {
        // Set before posting, so observers of did-enter-background already read Background.
        state_ = state;
        center.post(didEnterBackgroundNotification, this);
        return;
    }
    // Depends on the old state only: background to inactive posts this without did-become-active,
    // and observers still read Background.
    if (old == ApplicationState::Background)
        center.post(willEnterForegroundNotification, this);
    state_ = state;
    if (state == ApplicationState::Active)
        center.post(didBecomeActiveNotification, this);
}

bool Application::openURLFromOutside(const std::string& url, const Dictionary& options) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return false;
    // The locked pointer keeps the delegate alive for the length of the call.
    auto delegate = delegate_.lock();
    return delegate && delegate->applicationOpenURLOptions(*this, url, options);
}

void Application::simulateMemoryWarning() {
    if (PLATFORM_UI_EXPECT_MAIN_THREAD())
        NotificationCenter::defaultCenter().post(didReceiveMemoryWarningNotification, this);
}

void Application::terminate() {
    if (PLATFORM_UI_EXPECT_MAIN_THREAD())
        NotificationCenter::defaultCenter().post(willTerminateNotification, this);
}

void Application::showKeyboard(const Rect& frame, double duration, AnimationCurve curve) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // A hidden keyboard starts just below the screen, at y equal to the screen height. One already
    // shown starts from its present frame, so a second call describes a move or a resize.
    Rect begin = keyboardShown_ ? keyboardFrame_
                                : Rect{frame.x, mainScreenSize().height, frame.width, frame.height};
    // Both fields are set before posting, so observers that query the application see the new
    // keyboard.
    keyboardShown_ = true;
    keyboardFrame_ = frame;
    Dictionary info{{keyboardFrameBeginKey, applicationRectValue(begin)},
                    {keyboardFrameEndKey, applicationRectValue(frame)},
                    {keyboardAnimationDurationKey, Value(duration)},
                    {keyboardAnimationCurveKey, Value(static_cast<int32_t>(curve))}};
    NotificationCenter::defaultCenter().post(keyboardWillShowNotification, this, info);
    // The block looks at keyboardShown_ again when it runs, so a keyboard hidden before the
    // duration is over posts no did-show.
    UIClock::scheduleAfter(duration, [this, info] {
        if (keyboardShown_)
            NotificationCenter::defaultCenter().post(keyboardDidShowNotification, this, info);
    });
}

void Application::hideKeyboard(double duration, AnimationCurve curve) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !keyboardShown_)
        return;
    // Built from keyboardFrame_, so this and the info below must come before the frame is cleared.
    Rect end{keyboardFrame_.x, mainScreenSize().height, keyboardFrame_.width,
             keyboardFrame_.height};
    Dictionary info{{keyboardFrameBeginKey, applicationRectValue(keyboardFrame_)},
                    {keyboardFrameEndKey, applicationRectValue(end)},
                    {keyboardAnimationDurationKey, Value(duration)},
                    {keyboardAnimationCurveKey, Value(static_cast<int32_t>(curve))}};
    keyboardShown_ = false;
    keyboardFrame_ = Rect{};
    NotificationCenter::defaultCenter().post(keyboardWillHideNotification, this, info);
    UIClock::scheduleAfter(duration, [this, info] {
        if (!keyboardShown_)
            NotificationCenter::defaultCenter().post(keyboardDidHideNotification, this, info);
    });
}

void Application::setURLOpener(URLOpener opener) {
    opener_ = std::move(opener);
}

void Application::setURLCanOpenChecker(URLCanOpenChecker checker) {
    canOpenChecker_ = std::move(checker);
}

bool Application::canOpenURL(const std::string& url) const {
    // Without an opener the answer is false, whatever the checker would say.
    return opener_ && !url.empty() && (!canOpenChecker_ || canOpenChecker_(url));
}

void Application::openURL(const std::string& url, std::function<void(bool)> completion) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // Recorded before the attempt, so empty and refused URLs are listed too.
    openedURLs_.push_back(url);
    // The opener is never called with an empty URL; the completion then gets false.
    bool ok = opener_ && !url.empty() && opener_(url);
    // Queued even though this is the main thread, so the completion runs after openURL has
    // returned.
    if (completion)
        DispatchQueue::main()->async([completion, ok] { completion(ok); });
}

bool Application::isIdleTimerDisabled() const {
    return isScreenKeepAwake();
}

void Application::setIdleTimerDisabled(bool disabled) {
    setScreenKeepAwake(disabled);
}

std::shared_ptr<Window> Application::keyWindow() const {
    return Window::keyWindow();
}

bool Application::sendAction(const std::string& action, Responder* target, Responder* sender) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return false;
    // A given target is the only one asked: if it refuses, the action doesn't go on along the
    // chain.
    if (target)
        return target->performAction(action, sender);
    auto window = Window::keyWindow();
    Responder* start = window ? window->firstResponder() : nullptr;
    if (!start)
        start = window ? static_cast<Responder*>(window.get()) : this;
    // Stops at the first responder that answers true. Without a key window the walk starts and
    // ends at the application, whose nextResponder is null.
    for (Responder* r = start; r; r = r->nextResponder())
        if (r->performAction(action, sender))
            return true;
    return false;
}

} // namespace platform
