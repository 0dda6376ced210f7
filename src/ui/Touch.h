#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"

namespace platform {

class View;
class Window;
class GestureRecognizer;

// The phases of one finger on the screen, numbered as the platform numbers
// them.
enum class TouchPhase : int32_t {
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Cancelled = 4,
};

// One finger from the moment it comes down until it lifts. The same object
// travels through every phase, so a touch keeps its identity; positions are
// kept in window coordinates and converted on request.
class Touch {
public:
    Touch(uint64_t identifier, Point windowLocation, double timestamp);

    uint64_t identifier() const { return identifier_; }
    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    // Taps in quick succession at nearly the same place: 1, 2, 3...
    uint64_t tapCount() const { return tapCount_; }

    // The view hit when the finger came down (kept for the whole touch) and
    // its window; neither is retained.
    View* view() const;
    Window* window() const;

    // In the view's coordinates; a null view means the window's.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point windowLocation() const { return location_; }
    Point previousWindowLocation() const { return previous_; }

    // The recognisers of the hit view and its ancestors, deepest first, as
    // found when the touch began.
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

    // A view that takes one touch at a time (multiple touch off) is not
    // given a second finger: the window marks that touch, and its view
    // hears nothing of it (recognisers still do).
    bool isIgnoredByView() const { return ignoredByView_; }
    void setIgnoredByView(bool ignored) { ignoredByView_ = ignored; }

    // For the window's dispatch and the test driver.
    void setPhase(TouchPhase phase) { phase_ = phase; }
    void moveTo(Point windowLocation, double timestamp);
    void setTimestamp(double timestamp) { timestamp_ = timestamp; }
    void setTapCount(uint64_t count) { tapCount_ = count; }
    void setView(const std::shared_ptr<View>& view);
    void setWindow(const std::shared_ptr<Window>& window);
    void setGestureRecognizers(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers);

private:
    uint64_t identifier_;
    TouchPhase phase_ = TouchPhase::Began;
    Point location_;
    Point previous_;
    double timestamp_;
    uint64_t tapCount_ = 1;
    bool ignoredByView_ = false;
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
};

using TouchList = std::vector<std::shared_ptr<Touch>>;

// The platform's event types; only touches reach views here.
enum class EventType : int32_t { Touches = 0, Motion = 1, RemoteControl = 2, Presses = 3 };

// One touch event: every finger on the screen, each in its phase.
class Event {
public:
    Event(EventType type, double timestamp) : type_(type), timestamp_(timestamp) {}

    EventType type() const { return type_; }
    double timestamp() const { return timestamp_; }

    const TouchList& allTouches() const { return touches_; }
    TouchList touchesForView(const View* view) const;
    TouchList touchesForWindow(const Window* window) const;
    TouchList touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

    void setTouches(TouchList touches) { touches_ = std::move(touches); }
    void setTimestamp(double timestamp) { timestamp_ = timestamp; }

private:
    EventType type_;
    double timestamp_;
    TouchList touches_;
};

// Modifier keys of a key command, as the platform's flag bits.
enum KeyModifierFlags : uint64_t {
    KeyModifierNone = 0,
    KeyModifierAlphaShift = 1 << 16,
    KeyModifierShift = 1 << 17,
    KeyModifierControl = 1 << 18,
    KeyModifierAlternate = 1 << 19,
    KeyModifierCommand = 1 << 20,
    KeyModifierNumericPad = 1 << 21,
};

// A key (its input text: "t", "\r", an arrow name) with modifiers that a
// responder answers; the action names what the responder runs when it is
// pressed (Responder::performKeyCommand).
struct KeyCommand {
    std::string input;
    uint64_t modifierFlags = KeyModifierNone;
    std::string action;
    std::string discoverabilityTitle;

    static KeyCommand keyCommandWithInputModifierFlagsAction(std::string input, uint64_t flags,
                                                             std::string action) {
        return KeyCommand{std::move(input), flags, std::move(action), {}};
    }
};

} // namespace platform
