/*
 * Keeps the state of one finger and picks out of an event the touches that belong to a view,
 * window or recogniser. A touch refers to those three weakly, so one destroyed in mid-touch reads
 * as null or drops out of the list. The event's filters ask each touch for its current answer,
 * compare bare pointers and keep the order of the event's list.
 */
#include "ui/Touch.h"

#include <algorithm>

#include "ui/View.h"
#include "ui/Window.h"

namespace platform {

Touch::Touch(uint64_t identifier, Point windowLocation, double timestamp)
    : identifier_(identifier), location_(windowLocation), previous_(windowLocation),
      timestamp_(timestamp) {}

// The strong reference ends with this call, so the pointer holds good only while something else
// keeps the view alive.
View* Touch::view() const {
    return view_.lock().get();
}

Window* Touch::window() const {
    return window_.lock().get();
}

Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (const auto& weak : recognizers_)
        if (auto recognizer = weak.lock())
            out.push_back(recognizer);
    return out;
}

// The old location must be saved first. From (10, 10) to (12, 15), previous_ becomes (10, 10); a
// second call with (12, 15) makes both equal.
void Touch::moveTo(Point windowLocation, double timestamp) {
    previous_ = location_;
    location_ = windowLocation;
    timestamp_ = timestamp;
}

void Touch::setView(const std::shared_ptr<View>& view) {
    view_ = view;
}

void Touch::setWindow(const std::shared_ptr<Window>& window) {
    window_ = window;
}

void Touch::setGestureRecognizers(
    const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers) {
    recognizers_.assign(recognizers.begin(), recognizers.end());
}

TouchList Event::touchesForView(const View* view) const {
    TouchList out;
    for (const auto& touch : touches_)
        if (touch->view() == view)
            out.push_back(touch);
    return out;
}

TouchList Event::touchesForWindow(const Window* window) const {
    TouchList out;
    for (const auto& touch : touches_)
        if (touch->window() == window)
            out.push_back(touch);
    return out;
}

TouchList Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
    TouchList out;
    for (const auto& touch : touches_) {
        auto list = touch->gestureRecognizers();
        if (std::any_of(list.begin(), list.end(),
                        [recognizer](const auto& r) { return r.get() == recognizer; }))
            out.push_back(touch);
    }
    return out;
}

} // namespace platform
