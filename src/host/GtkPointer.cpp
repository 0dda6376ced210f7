// The pointer, the touch screen and the touchpad as touches: the primary
// button is one finger, each touch-screen sequence one finger, a touchpad
// pinch or rotation two fingers around the pointer; the wheel scrolls the
// scroll view under the pointer, or pinches over a map.
#include <algorithm>
#include <cmath>

#include "host/GtkHostInternal.h"
#include "ui/ScrollView.h"
#include "ui/UIClock.h"

namespace platform::host {

namespace {

constexpr uintptr_t kPointerMouseKey = 1;
constexpr uintptr_t kPointerPinchKeyA = 2;
constexpr uintptr_t kPointerPinchKeyB = 3;
// Points a wheel click scrolls.
constexpr double kPointerWheelStep = 40;
// Ctrl+wheel: the zoom factor of one click, reached in this many moves.
constexpr double kPointerWheelZoom = 1.1;
constexpr int kPointerWheelSteps = 8;
// Deceleration ends below this speed (points per second).
constexpr double kPointerMinimumSpeed = 10;
constexpr double kPointerFrame = 1.0 / 60;

Point pointerLocation(double x, double y) {
    return Point{x, y};
}

// --- Touchpad gestures as two fingers -----------------------------------------

void pointerPlaceGestureFingers(HostWindow& host, bool begin) {
    double half = host.gestureSpread * host.gestureScale / 2;
    double dx = std::cos(host.gestureAngle) * half;
    double dy = std::sin(host.gestureAngle) * half;
    Point a{host.gestureCentre.x - dx, host.gestureCentre.y - dy};
    Point b{host.gestureCentre.x + dx, host.gestureCentre.y + dy};
    Window& window = *host.window;
    if (begin) {
        host.fingers.down(window, kPointerPinchKeyA, a);
        host.fingers.down(window, kPointerPinchKeyB, b);
    } else {
        host.fingers.move(window, kPointerPinchKeyA, a);
        host.fingers.move(window, kPointerPinchKeyB, b);
    }
}

void pointerGestureBegin(HostWindow& host) {
    if (host.gestureActive || !host.window)
        return;
    host.gestureActive = true;
    host.gestureCentre = host.pointer;
    host.gestureScale = 1;
    host.gestureAngle = 0;
    pointerPlaceGestureFingers(host, true);
}

void pointerGestureEnd(HostWindow& host) {
    if (!host.gestureActive || !host.window)
        return;
    host.gestureActive = false;
    // Each finger lifts where it last was.
    double half = host.gestureSpread * host.gestureScale / 2;
    double dx = std::cos(host.gestureAngle) * half;
    double dy = std::sin(host.gestureAngle) * half;
    host.fingers.up(*host.window, kPointerPinchKeyA,
                    Point{host.gestureCentre.x - dx, host.gestureCentre.y - dy});
    host.fingers.up(*host.window, kPointerPinchKeyB,
                    Point{host.gestureCentre.x + dx, host.gestureCentre.y + dy});
    refreshWindow(host);
}

void pointerZoomBegin(GtkGesture* gesture, GdkEventSequence* sequence, gpointer data) {
    (void)gesture;
    (void)sequence;
    pointerGestureBegin(*static_cast<HostWindow*>(data));
}

void pointerZoomScale(GtkGestureZoom* gesture, double scale, gpointer data) {
    (void)gesture;
    auto* host = static_cast<HostWindow*>(data);
    pointerGestureBegin(*host);
    host->gestureScale = std::clamp(scale, 0.05, 20.0);
    pointerPlaceGestureFingers(*host, false);
    refreshWindow(*host);
}

void pointerRotateAngle(GtkGestureRotate* gesture, double angle, double delta, gpointer data) {
    (void)gesture;
    (void)delta;
    auto* host = static_cast<HostWindow*>(data);
    pointerGestureBegin(*host);
    host->gestureAngle = angle;
    pointerPlaceGestureFingers(*host, false);
    refreshWindow(*host);
}

void pointerGestureFinished(GtkGesture* gesture, GdkEventSequence* sequence, gpointer data) {
    (void)sequence;
    // Zoom and rotation run together: the fingers lift when both ended.
    auto* host = static_cast<HostWindow*>(data);
    (void)gesture;
    pointerGestureEnd(*host);
}

// --- Wheel and touchpad scrolling ---------------------------------------------

// What the wheel moves at a point: the nearest view around the one under
// it that zooms with the wheel (a map) or scrolls.
struct PointerWheelTarget {
    View* zooms = nullptr;
    ScrollView* scroll = nullptr;
};

PointerWheelTarget pointerWheelTargetAt(HostWindow& host, Point point) {
    View* hit = host.window->hitTest(point, nullptr);
    for (View* v = hit; v; v = v->superview()) {
        if (v->zoomsWithWheel())
            return {v, nullptr};
        if (auto* scroll = dynamic_cast<ScrollView*>(v); scroll && scroll->isScrollEnabled())
            return {nullptr, scroll};
    }
    return {};
}

// Moves the content by the delta, kept inside the scrollable range;
// answers whether it moved.
bool pointerScrollBy(ScrollView& scroll, double dx, double dy) {
    EdgeInsets inset = scroll.adjustedContentInset();
    Size content = scroll.contentSize();
    Rect bounds = scroll.bounds();
    double maxX = std::max(-inset.left, content.width + inset.right - bounds.width);
    double maxY = std::max(-inset.top, content.height + inset.bottom - bounds.height);
    Point from = scroll.contentOffset();
    Point to{std::clamp(from.x + dx, -inset.left, maxX), std::clamp(from.y + dy, -inset.top, maxY)};
    if (to.x == from.x && to.y == from.y)
        return false;
    scroll.setContentOffset(to);
    return true;
}

void pointerStopDeceleration(HostWindow& host) {
    if (host.decelerationTask)
        UIClock::cancel(host.decelerationTask);
    host.decelerationTask = 0;
}

void pointerDecelerationFrame(HostWindow* host) {
    host->decelerationTask = 0;
    auto view = host->scrolled.lock();
    auto* scroll = dynamic_cast<ScrollView*>(view.get());
    if (!scroll)
        return;
    // The rate is the fraction of the speed kept per millisecond.
    double keep = std::pow(scroll->decelerationRate(), kPointerFrame * 1000);
    host->scrollVelocity.x *= keep;
    host->scrollVelocity.y *= keep;
    bool moved = pointerScrollBy(*scroll, host->scrollVelocity.x * kPointerFrame,
                                 host->scrollVelocity.y * kPointerFrame);
    double speed = std::hypot(host->scrollVelocity.x, host->scrollVelocity.y);
    if (moved && speed >= kPointerMinimumSpeed)
        host->decelerationTask =
            UIClock::scheduleAfter(kPointerFrame, [host] { pointerDecelerationFrame(host); });
}

void pointerZoomByWheel(HostWindow& host, double clicks) {
    // A pinch opening (wheel up, away from the user: zoom in) or closing
    // around the pointer. The fingers move in steps, one finger an event as
    // a touch screen reports them: a pinch begins only once the fingers'
    // distance changed by its hysteresis and zooms only on the moves after
    // that, so a click's whole opening or closing in one step would begin
    // the pinch at most and never zoom (a closing of one click not even
    // that, as the first finger's half of it stays under the hysteresis).
    host.gestureCentre = host.pointer;
    host.gestureAngle = 0;
    host.gestureScale = 1;
    host.gestureActive = true;
    pointerPlaceGestureFingers(host, true);
    const double factor = std::pow(kPointerWheelZoom, -clicks);
    for (int step = 1; step <= kPointerWheelSteps; ++step) {
        host.gestureScale = std::pow(factor, double(step) / kPointerWheelSteps);
        pointerPlaceGestureFingers(host, false);
    }
    pointerGestureEnd(host);
}

gboolean pointerScrolled(GtkEventControllerScroll* controller, double dx, double dy,
                         gpointer data) {
    auto* host = static_cast<HostWindow*>(data);
    if (!host->window)
        return FALSE;
    GdkModifierType state =
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    bool wheel = gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL;
    pointerStopDeceleration(*host);
    PointerWheelTarget target = pointerWheelTargetAt(*host, host->pointer);
    // Ctrl+wheel pinches anywhere, the plain wheel over a map; a list
    // scrolled before must not glide on after it.
    if ((state & GDK_CONTROL_MASK) || target.zooms) {
        host->scrolled.reset();
        if (dy != 0)
            pointerZoomByWheel(*host, wheel ? dy : dy / kPointerWheelStep);
        return TRUE;
    }
    ScrollView* scroll = target.scroll;
    if (!scroll)
        return FALSE;
    host->scrolled = scroll->sharedView();
    double step = wheel ? kPointerWheelStep : 1;
    pointerScrollBy(*scroll, dx * step, dy * step);
    refreshWindow(*host);
    return TRUE;
}

void pointerDecelerate(GtkEventControllerScroll* controller, double vx, double vy, gpointer data) {
    auto* host = static_cast<HostWindow*>(data);
    double step = gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL
                      ? kPointerWheelStep
                      : 1;
    host->scrollVelocity = Point{vx * step, vy * step};
    pointerStopDeceleration(*host);
    pointerDecelerationFrame(host);
    refreshWindow(*host);
}

// --- Buttons and touches --------------------------------------------------------

gboolean pointerEvent(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer data) {
    auto* host = static_cast<HostWindow*>(data);
    if (!host->window)
        return FALSE;
    Window& window = *host->window;
    GdkEventType type = gdk_event_get_event_type(event);
    double x = 0;
    double y = 0;
    bool located = gdk_event_get_position(event, &x, &y);
    Point point = pointerLocation(x, y);
    bool handled = false;
    switch (type) {
    case GDK_BUTTON_PRESS:
        // A press on the window's own views over a page takes the keys
        // back from the page.
        if (host->area && !gtk_widget_has_focus(host->area) &&
            gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)) != host->area)
            gtk_widget_grab_focus(host->area);
        if (gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY) {
            pointerStopDeceleration(*host);
            host->fingers.down(window, kPointerMouseKey, point);
            handled = true;
        }
        break;
    case GDK_MOTION_NOTIFY:
        if (located)
            host->pointer = point;
        if (host->fingers.has(kPointerMouseKey)) {
            host->fingers.move(window, kPointerMouseKey, point);
            handled = true;
        }
        break;
    case GDK_BUTTON_RELEASE:
        if (gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY &&
            host->fingers.has(kPointerMouseKey)) {
            host->fingers.up(window, kPointerMouseKey, point);
            handled = true;
        }
        break;
    case GDK_GRAB_BROKEN:
        if (host->fingers.has(kPointerMouseKey))
            host->fingers.cancel(window, kPointerMouseKey);
        break;
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
        auto key = reinterpret_cast<uintptr_t>(gdk_event_get_event_sequence(event));
        // Keys of the mouse and the pinch are small numbers, never a
        // sequence's address.
        if (key <= kPointerPinchKeyB)
            break;
        if (type == GDK_TOUCH_BEGIN) {
            pointerStopDeceleration(*host);
            host->fingers.down(window, key, point);
        } else if (type == GDK_TOUCH_UPDATE) {
            host->fingers.move(window, key, point);
        } else if (type == GDK_TOUCH_END) {
            host->fingers.up(window, key, point);
        } else {
            host->fingers.cancel(window, key);
        }
        handled = true;
        break;
    }
    default:
        break;
    }
    if (handled)
        refreshWindow(*host);
    return handled;
}

void pointerMotion(GtkEventControllerMotion* controller, double x, double y, gpointer data) {
    (void)controller;
    static_cast<HostWindow*>(data)->pointer = pointerLocation(x, y);
}

} // namespace

// --- Fingers -------------------------------------------------------------------

uint64_t HostFingers::tapCountAt(Point point) {
    double now = UIClock::now();
    bool near = std::hypot(point.x - lastTapPoint_.x, point.y - lastTapPoint_.y) < 45;
    lastTapCount_ = near && now - lastTapTime_ <= 0.35 ? lastTapCount_ + 1 : 1;
    lastTapPoint_ = point;
    lastTapTime_ = now;
    return lastTapCount_;
}

void HostFingers::send(Window& window) {
    Event event(EventType::Touches, UIClock::now());
    TouchList all;
    for (auto& [key, touch] : fingers_)
        all.push_back(touch);
    event.setTouches(all);
    window.sendEvent(event);
}

void HostFingers::down(Window& window, uintptr_t key, Point point) {
    if (fingers_.count(key))
        cancel(window, key);
    for (auto& [k, touch] : fingers_)
        touch->setPhase(TouchPhase::Stationary);
    auto touch = std::make_shared<Touch>(nextIdentifier_++, point, UIClock::now());
    touch->setTapCount(tapCountAt(point));
    touch->setPhase(TouchPhase::Began);
    fingers_[key] = touch;
    send(window);
}

void HostFingers::move(Window& window, uintptr_t key, Point point) {
    auto it = fingers_.find(key);
    if (it == fingers_.end())
        return;
    Point was = it->second->windowLocation();
    if (was.x == point.x && was.y == point.y)
        return;
    for (auto& [k, touch] : fingers_) {
        touch->setPhase(k == key ? TouchPhase::Moved : TouchPhase::Stationary);
        touch->setTimestamp(UIClock::now());
    }
    it->second->moveTo(point, UIClock::now());
    send(window);
}

void HostFingers::up(Window& window, uintptr_t key, Point point) {
    auto it = fingers_.find(key);
    if (it == fingers_.end())
        return;
    move(window, key, point);
    for (auto& [k, touch] : fingers_) {
        touch->setPhase(k == key ? TouchPhase::Ended : TouchPhase::Stationary);
        touch->setTimestamp(UIClock::now());
    }
    send(window);
    fingers_.erase(key);
}

void HostFingers::cancel(Window& window, uintptr_t key) {
    if (!fingers_.count(key))
        return;
    for (auto& [k, touch] : fingers_)
        touch->setPhase(k == key ? TouchPhase::Cancelled : TouchPhase::Stationary);
    send(window);
    fingers_.erase(key);
}

void HostFingers::cancelAll(Window& window) {
    if (fingers_.empty())
        return;
    for (auto& [k, touch] : fingers_)
        touch->setPhase(TouchPhase::Cancelled);
    send(window);
    fingers_.clear();
}

void attachPointerControllers(HostWindow& host, GtkWidget* widget) {
    // First, in the capture phase: the primary button and touch sequences
    // never reach the gestures below, which so see only the touchpad.
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    g_signal_connect(legacy, "event", G_CALLBACK(pointerEvent), &host);
    gtk_widget_add_controller(widget, legacy);

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(pointerMotion), &host);
    g_signal_connect(motion, "enter", G_CALLBACK(pointerMotion), &host);
    gtk_widget_add_controller(widget, motion);

    GtkGesture* zoom = gtk_gesture_zoom_new();
    g_signal_connect(zoom, "begin", G_CALLBACK(pointerZoomBegin), &host);
    g_signal_connect(zoom, "scale-changed", G_CALLBACK(pointerZoomScale), &host);
    g_signal_connect(zoom, "end", G_CALLBACK(pointerGestureFinished), &host);
    g_signal_connect(zoom, "cancel", G_CALLBACK(pointerGestureFinished), &host);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(zoom));
    GtkGesture* rotate = gtk_gesture_rotate_new();
    g_signal_connect(rotate, "begin", G_CALLBACK(pointerZoomBegin), &host);
    g_signal_connect(rotate, "angle-changed", G_CALLBACK(pointerRotateAngle), &host);
    g_signal_connect(rotate, "end", G_CALLBACK(pointerGestureFinished), &host);
    g_signal_connect(rotate, "cancel", G_CALLBACK(pointerGestureFinished), &host);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(rotate));
    gtk_gesture_group(zoom, rotate);

    GtkEventController* scroll = gtk_event_controller_scroll_new(GtkEventControllerScrollFlags(
        GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES | GTK_EVENT_CONTROLLER_SCROLL_KINETIC));
    g_signal_connect(scroll, "scroll", G_CALLBACK(pointerScrolled), &host);
    g_signal_connect(scroll, "decelerate", G_CALLBACK(pointerDecelerate), &host);
    gtk_widget_add_controller(widget, scroll);
}

} // namespace platform::host
