#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/View.h"

namespace platform {

class GestureRecognizer;

// The states of a control (the platform's bits); normal is none of them.
enum ControlState : uint64_t {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

// What a control reports to its targets (the platform's bits).
enum ControlEvents : uint64_t {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventAllTouchEvents = 0x0FFF,
    ControlEventAllEvents = 0xFFFFFFFF,
};

enum class ControlContentHorizontalAlignment : int32_t {
    Center = 0,
    Left = 1,
    Right = 2,
    Fill = 3
};
enum class ControlContentVerticalAlignment : int32_t { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

// A view that turns touches into events for its targets: it tracks one
// finger from touch-down, is highlighted while that finger is inside, and
// reports touch-up inside or outside when it lifts. A disabled control takes
// no touches (they go to the view beneath). Main thread only.
class Control : public View {
public:
    // The sender and the touch event that caused the report (null when
    // sent in code).
    using Action = std::function<void(Control& sender, const Event* event)>;

    Control();
    explicit Control(const Rect& frame);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    // The ControlState bits now.
    uint64_t state() const;

    // A finger is being followed, and whether it is inside now.
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    ControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ControlContentHorizontalAlignment a);
    ControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ControlContentVerticalAlignment a);

    // Target-action: the target (not retained, never called) only names the
    // registration for removal; a null target in removal means every one.
    void addTargetActionForControlEvents(const void* target, Action action, uint64_t events);
    void removeTargetActionForControlEvents(const void* target, uint64_t events);
    uint64_t allControlEvents() const;
    // Runs the actions registered for any of the events, in the order they
    // were added.
    void sendActionsForControlEvents(uint64_t events);

    // Tracking hooks for subclasses; answering NO from begin or continue
    // stops the tracking callbacks (the touch events go on).
    virtual bool beginTrackingWithTouch(const Touch& touch, const Event& event);
    virtual bool continueTrackingWithTouch(const Touch& touch, const Event& event);
    virtual void endTrackingWithTouch(const Touch* touch, const Event* event);
    virtual void cancelTrackingWithEvent(const Event* event);

    // Asked before a recogniser that saw a touch on this control
    // recognises: a one-tap recogniser of another view does not take a tap
    // meant for the control.
    virtual bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const;

    View* hitTest(Point point, const Event* event) override;
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;

    std::string className() const override { return "Control"; }

protected:
    // After enabled, selected or highlighted changed.
    virtual void stateDidChange() {}
    void sendActionsForControlEventsWithEvent(uint64_t events, const Event* event);

private:
    struct Registration {
        const void* target;
        Action action;
        uint64_t events;
    };
    bool isOurTouch(const TouchList& touches) const;

    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchDown_ = false;
    bool touchInside_ = false;
    std::weak_ptr<Touch> touch_;
    ControlContentHorizontalAlignment hAlign_ = ControlContentHorizontalAlignment::Center;
    ControlContentVerticalAlignment vAlign_ = ControlContentVerticalAlignment::Center;
    std::vector<Registration> registrations_;
};

} // namespace platform
