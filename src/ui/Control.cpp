/*
 * Turns the touches of one finger into highlight changes and control events. touchesBegan picks
 * the finger and holds it weakly; the later handlers act only while it is down and among the
 * touches they are given. Each handler brings the tracking fields and the highlight up to date
 * before it sends, because actions run outside code that may read or change the control. Sending
 * matches event bits against the registrations and works from a copy of them.
 */
#include "ui/Control.h"

#include <algorithm>

#include "ui/GestureRecognizers.h"
#include "ui/UIThreadCheck.h"

namespace platform {

Control::Control() = default;

Control::Control(const Rect& frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || enabled == enabled_)
        return;
    enabled_ = enabled;
    // The highlight is dropped directly, not through setHighlighted, so that stateDidChange runs
    // once for both changes.
    if (!enabled)
        highlighted_ = false;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    stateDidChange();
    setNeedsDisplay();
}

// The bits combine: a highlighted and selected control gives 1 | 4 = 5.
uint64_t Control::state() const {
    uint64_t s = ControlStateNormal;
    if (highlighted_)
        s |= ControlStateHighlighted;
    if (!enabled_)
        s |= ControlStateDisabled;
    if (selected_)
        s |= ControlStateSelected;
    return s;
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ControlContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

// An empty action or an empty event mask registers nothing. Adding the same target twice keeps two
// registrations, and both run.
void Control::addTargetActionForControlEvents(const void* target, Action action, uint64_t events) {
    if (!action || events == 0)
        return;
    registrations_.push_back(Registration{target, std::move(action), events});
}

// Takes the given bits away from each matching registration and drops it once none are left. One
// registered for touch-up inside and outside (64 | 128 = 192) that loses 64 stays with 128.
void Control::removeTargetActionForControlEvents(const void* target, uint64_t events) {
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        if (target == nullptr || it->target == target) {
            it->events &= ~events;
            if (it->events == 0) {
                it = registrations_.erase(it);
                // erase has already moved on to the next registration, so the increment must be
                // skipped.
                continue;
            }
        }
        ++it;
    }
}

uint64_t Control::allControlEvents() const {
    uint64_t all = 0;
    for (const auto& r : registrations_)
        all |= r.events;
    return all;
}

void Control::sendActionsForControlEvents(uint64_t events) {
    sendActionsForControlEventsWithEvent(events, nullptr);
}

void Control::sendActionsForControlEventsWithEvent(uint64_t events, const Event* event) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // An action may remove registrations or the control itself.
    auto keep = sharedView();
    // Actions may add or remove registrations, which would invalidate a loop over the member
    // itself. With the copy, a registration removed by an earlier action still runs in this round,
    // and one just added waits for the next.
    auto registrations = registrations_;
    for (const auto& r : registrations) {
        if (r.events & events)
            r.action(*this, event);
    }
}

bool Control::beginTrackingWithTouch(const Touch& touch, const Event& event) {
    (void)touch;
    (void)event;
    return true;
}

bool Control::continueTrackingWithTouch(const Touch& touch, const Event& event) {
    (void)touch;
    (void)event;
    return true;
}

void Control::endTrackingWithTouch(const Touch* touch, const Event* event) {
    (void)touch;
    (void)event;
}

void Control::cancelTrackingWithEvent(const Event* event) {
    (void)event;
}

bool Control::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const {
    auto* tap = dynamic_cast<const TapGestureRecognizer*>(&recognizer);
    if (tap && tap->view() != this && tap->numberOfTapsRequired() == 1 &&
        tap->numberOfTouchesRequired() == 1)
        return false;
    return true;
}

View* Control::hitTest(Point point, const Event* event) {
    if (!enabled_)
        return nullptr;
    return View::hitTest(point, event);
}

// After a true answer touch_ can be locked, as the list also holds the touch; the handlers rely on
// this and use it without a null check.
bool Control::isOurTouch(const TouchList& touches) const {
    auto touch = touch_.lock();
    return touch && std::find(touches.begin(), touches.end(), touch) != touches.end();
}

void Control::touchesBegan(const TouchList& touches, const Event& event) {
    // A second finger is ignored while the first is down.
    if (!enabled_ || touchDown_ || touches.empty())
        return;
    // The hooks, the state change and the actions may release the last outside reference, so the
    // control is kept alive until the handler returns.
    auto keep = sharedView();
    const auto& touch = touches.front();
    touch_ = touch;
    touchDown_ = true;
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch(*touch, event);
    setHighlighted(true);
    uint64_t events = ControlEventTouchDown;
    if (touch->tapCount() > 1)
        events |= ControlEventTouchDownRepeat;
    sendActionsForControlEventsWithEvent(events, &event);
}

void Control::touchesMoved(const TouchList& touches, const Event& event) {
    if (!touchDown_ || !isOurTouch(touches))
        return;
    auto keep = sharedView();
    auto touch = touch_.lock();
    bool inside = pointInside(touch->locationInView(this), &event);
    uint64_t events = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // Crossing the edge is sent together with the drag: leaving gives 8 | 32 = 40, so a
    // registration for both bits runs once.
    if (inside != touchInside_)
        events |= inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    touchInside_ = inside;
    setHighlighted(inside);
    if (tracking_)
        tracking_ = continueTrackingWithTouch(*touch, event);
    sendActionsForControlEventsWithEvent(events, &event);
}

void Control::touchesEnded(const TouchList& touches, const Event& event) {
    if (!touchDown_ || !isOurTouch(touches))
        return;
    auto keep = sharedView();
    auto touch = touch_.lock();
    bool inside = pointInside(touch->locationInView(this), &event);
    touchInside_ = inside;
    touchDown_ = false;
    // The local pointer outlives this reset, so the end hook still receives the touch.
    touch_.reset();
    setHighlighted(false);
    if (tracking_)
        endTrackingWithTouch(touch.get(), &event);
    tracking_ = false;
    // The control may have been disabled while the finger was down; the touch then ends without a
    // touch-up event.
    if (enabled_)
        sendActionsForControlEventsWithEvent(
            inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside, &event);
}

void Control::touchesCancelled(const TouchList& touches, const Event& event) {
    if (!touchDown_ || !isOurTouch(touches))
        return;
    auto keep = sharedView();
    touchDown_ = false;
    touchInside_ = false;
    touch_.reset();
    setHighlighted(false);
    if (tracking_)
        cancelTrackingWithEvent(&event);
    tracking_ = false;
    // Sent even if the control was disabled during the touch, unlike the touch-up events.
    sendActionsForControlEventsWithEvent(ControlEventTouchCancel, &event);
}

} // namespace platform
