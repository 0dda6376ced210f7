/*
 * Plays touches, keys and text into a window under a test clock, and reads back the view tree or
 * the pixels. Input that is sent ends in settle, which runs queued tasks, due timers and layout,
 * so the caller normally sees the window at rest. The touch methods share the map of fingers now
 * down: they set phases there, and sendTouches puts every finger into one event. The constructor
 * starts test time and the destructor ends it, so UIClock runs on test time for the driver's whole
 * life.
 */
#include "ui/TestDriver.h"

#include <cmath>
#include <cstdio>

#include "platform/CNumbers.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "ui/UIThreadCheck.h"
#include "ui/ViewInternal.h"

namespace platform {
namespace {

// Up to three decimals, trailing zeros dropped: 12, 0.5, -40.333.
std::string driverNumber(double v) {
    // Anything below half of the last printed place becomes plain 0. Otherwise -0.0003 would print
    // as -0.000 and be trimmed to -0.
    if (std::fabs(v) < 0.0005)
        v = 0;
    std::string s = platform::cPrintf("%.3f", v);
    // Three decimals are always printed, so for a finite number trimming stops at the point at the
    // latest: 100.000 becomes 100. and then 100, with its own zeros kept.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// Writes one line per view, children below their parent and two spaces deeper, such as
// "TableViewCell (0, 44, 320, 44) alpha=0.5 tag=3". Alpha, hidden, tag and text appear only when
// they differ from the plain case.
void driverDumpView(const View& view, int depth, std::string& out) {
    Rect f = view.frame();
    out += std::string(static_cast<size_t>(depth) * 2, ' ');
    out += KSFormat("%@ (%@, %@, %@, %@)", view.className(), driverNumber(f.x), driverNumber(f.y),
                    driverNumber(f.width), driverNumber(f.height));
    if (view.alpha() != 1)
        out += " alpha=" + driverNumber(view.alpha());
    if (view.isHidden())
        out += " hidden";
    if (view.tag() != 0)
        out += KSFormat(" tag=%lld", static_cast<long long>(view.tag()));
    std::string text = view.debugText();
    if (!text.empty())
        out += " text=\"" + text + "\"";
    out += "\n";
    for (const auto& sub : view.subviews())
        driverDumpView(*sub, depth + 1, out);
}

} // namespace

TestDriver::TestDriver(std::shared_ptr<Window> window, double startTime)
    : window_(std::move(window)) {
    PLATFORM_UI_EXPECT_MAIN_THREAD();
    // Test time begins first, so work scheduled by makeKeyWindow or the first settle is timed from
    // startTime.
    UIClock::beginTestTime(startTime);
    if (window_ && !window_->isKeyWindow())
        window_->makeKeyWindow();
    settle();
}

TestDriver::~TestDriver() {
    // Works on a copy of the ids, because touchCancel erases from fingers_ on each pass.
    std::vector<uint64_t> fingers = activeFingers();
    for (uint64_t finger : fingers)
        touchCancel(finger);
    // What the test left waiting belongs to its own time.
    UIClock::cancelAll();
    View::Internal::abandonAnimations();
    UIClock::endTestTime();
}

// --- Time ------------------------------------------------------------------------

void TestDriver::advance(double seconds, double frame) {
    // Written as a negation so that NaN gets the default frame too, along with zero and negative
    // values, which would keep the loop below from moving forward.
    if (!(frame > 0))
        frame = 1.0 / 60;
    // The last step is cut to land exactly on the end: 0.04 seconds at 1/60 takes two full frames
    // and a shorter third. Negative seconds count as 0 and only settle.
    double end = UIClock::now() + std::max(0.0, seconds);
    while (UIClock::now() < end) {
        double next = std::min(end, UIClock::now() + frame);
        UIClock::advanceTo(next);
        settle();
    }
    settle();
}

double TestDriver::now() const {
    return UIClock::now();
}

void TestDriver::settle() {
    // Tasks queued by tasks, and layouts that queue tasks, until quiet.
    for (int round = 0; round < 16; ++round) {
        // One round drains tasks, fires due timers and lays out once. It stops when a round finds
        // nothing to do and no timer is due; the cap of 16 keeps work that requeues itself from
        // looping forever.
        size_t ran = RunLoop::drainMain();
        UIClock::advanceTo(UIClock::now()); // what fell due at this instant
        bool laidOut = false;
        if (window_ && window_->needsLayoutPass()) {
            window_->layoutPass();
            laidOut = true;
        }
        if (ran == 0 && !laidOut && UIClock::nextDueTime() > UIClock::now())
            break;
    }
}

// --- Touches -----------------------------------------------------------------------

void TestDriver::sendTouches() {
    // Carries every finger still down, not just the changed ones, so callers must set all phases
    // before calling.
    Event event(EventType::Touches, UIClock::now());
    TouchList all;
    for (auto& [id, finger] : fingers_)
        all.push_back(finger.touch);
    event.setTouches(all);
    if (window_)
        window_->sendEvent(event);
    settle();
}

// Time and distance are measured from the previous touch-down, not the first. Downs on one spot at
// 0, 0.3 and 0.6 seconds count 1, 2 and 3, though the last is 0.6 after the first.
uint64_t TestDriver::tapCountAt(Point point) {
    double now = UIClock::now();
    bool near = std::hypot(point.x - lastTapPoint_.x, point.y - lastTapPoint_.y) < 45;
    // The platform's multi-tap window.
    if (near && now - lastTapTime_ <= 0.35)
        ++lastTapCount_;
    else
        lastTapCount_ = 1;
    lastTapPoint_ = point;
    lastTapTime_ = now;
    return lastTapCount_;
}

uint64_t TestDriver::touchDown(Point point) {
    return touchesDown({point}).front();
}

std::vector<uint64_t> TestDriver::touchesDown(const std::vector<Point>& points) {
    std::vector<uint64_t> ids;
    // Fingers already down are set to Stationary first, or they would repeat the phase of their
    // last event.
    for (auto& [id, finger] : fingers_)
        finger.touch->setPhase(TouchPhase::Stationary);
    for (Point p : points) {
        uint64_t id = nextFinger_++;
        auto touch = std::make_shared<Touch>(id, p, UIClock::now());
        touch->setTapCount(tapCountAt(p));
        touch->setPhase(TouchPhase::Began);
        fingers_[id] = Finger{touch};
        ids.push_back(id);
    }
    sendTouches();
    return ids;
}

void TestDriver::touchMove(uint64_t finger, Point point) {
    touchesMove({{finger, point}});
}

void TestDriver::touchesMove(const std::map<uint64_t, Point>& moves) {
    bool moved = false;
    // Ids that are not down are ignored, and if none match, no event is sent.
    for (auto& [id, finger] : fingers_) {
        auto it = moves.find(id);
        if (it == moves.end()) {
            finger.touch->setPhase(TouchPhase::Stationary);
            continue;
        }
        finger.touch->moveTo(it->second, UIClock::now());
        finger.touch->setPhase(TouchPhase::Moved);
        moved = true;
    }
    if (moved)
        sendTouches();
}

void TestDriver::touchUp(uint64_t finger) {
    touchesUp({finger});
}

void TestDriver::touchesUp(const std::vector<uint64_t>& fingers) {
    bool lifted = false;
    for (auto& [id, finger] : fingers_) {
        bool lifts = std::find(fingers.begin(), fingers.end(), id) != fingers.end();
        finger.touch->setPhase(lifts ? TouchPhase::Ended : TouchPhase::Stationary);
        finger.touch->setTimestamp(UIClock::now());
        lifted = lifted || lifts;
    }
    if (!lifted)
        return;
    // The lifted fingers are erased only after sending, because the event has to carry them in
    // their Ended phase. touchCancel keeps the same order.
    sendTouches();
    for (uint64_t id : fingers)
        fingers_.erase(id);
}

void TestDriver::touchCancel(uint64_t finger) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end())
        return;
    for (auto& [id, f] : fingers_)
        f.touch->setPhase(id == finger ? TouchPhase::Cancelled : TouchPhase::Stationary);
    sendTouches();
    fingers_.erase(finger);
}

std::vector<uint64_t> TestDriver::activeFingers() const {
    std::vector<uint64_t> ids;
    for (const auto& [id, finger] : fingers_)
        ids.push_back(id);
    return ids;
}

// The interval is both the hold and the gap, so touch-downs are two intervals apart. At 0.05 they
// are 0.1 seconds apart and count as a multi-tap; at 0.2 the 0.4 exceeds the window and each tap
// counts as 1.
void TestDriver::tap(Point point, uint64_t taps, double interval) {
    for (uint64_t i = 0; i < taps; ++i) {
        if (i > 0)
            advance(interval);
        uint64_t finger = touchDown(point);
        advance(interval);
        touchUp(finger);
    }
}

void TestDriver::drag(Point from, Point to, uint64_t steps, double duration) {
    // At least one step is needed, since the time and the position are divided by it.
    if (steps == 0)
        steps = 1;
    uint64_t finger = touchDown(from);
    for (uint64_t i = 1; i <= steps; ++i) {
        advance(duration / static_cast<double>(steps));
        // Each point is worked out from the start, so rounding does not add up and the last move
        // lands at t = 1. Dragging x from 0 to 100 in 4 steps over 0.2 seconds visits 25, 50, 75
        // and 100, one every 0.05 seconds.
        double t = static_cast<double>(i) / static_cast<double>(steps);
        touchMove(finger, Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    touchUp(finger);
}

// --- Keys and text -------------------------------------------------------------------

bool TestDriver::pressKey(const std::string& input, uint64_t modifierFlags) {
    // Without a window the key counts as not handled, but queued work is still settled.
    bool handled = window_ && window_->handleKeyPress(input, modifierFlags);
    settle();
    return handled;
}

bool TestDriver::typeText(const std::string& text) {
    bool handled = window_ && window_->typeText(text);
    settle();
    return handled;
}

// --- Output ----------------------------------------------------------------------------

std::string TestDriver::dumpTree() const {
    // Reads the tree as it stands, without settling first, unlike the two render methods.
    return window_ ? dumpTreeOfView(*window_) : std::string();
}

std::string TestDriver::dumpTreeOfView(const View& view) {
    std::string out;
    driverDumpView(view, 0, out);
    return out;
}

std::shared_ptr<const Bitmap> TestDriver::render() {
    // Settles first so that pending layout shows in the picture; without a window the result is
    // null.
    settle();
    return window_ ? window_->renderBitmap() : nullptr;
}

bool TestDriver::renderPNG(const std::string& path, KSError* error) {
    settle();
    return window_ && window_->writePNG(path, error);
}

PixelRGBA pixelAt(const Bitmap& bitmap, uint32_t x, uint32_t y) {
    PixelRGBA out;
    // Cuts out a single pixel, so the four-byte buffer below is enough for the copy. If no crop
    // comes back, the caller gets a default PixelRGBA.
    auto one = bitmap.croppedTo(x, y, 1, 1);
    if (!one)
        return out;
    uint8_t rgba[4] = {0, 0, 0, 0};
    one->copyToRGBA(rgba);
    return PixelRGBA{rgba[0], rgba[1], rgba[2], rgba[3]};
}

} // namespace platform
