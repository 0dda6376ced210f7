#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "platform/graphics/Bitmap.h"
#include "ui/Window.h"

namespace platform {

// Drives a window without a screen: it takes over the UI clock (test
// time), injects touches with any number of fingers, key presses and typed
// text, advances the clock in frames (timers, delayed calls, animations and
// layout passes run as they fall due), renders the window and dumps its
// tree as text. Destroying the driver cancels its fingers, drops what is
// still scheduled on the clock and hands the clock back. One driver at a time; main thread only.
class TestDriver {
public:
    // Makes the window key when it is not; the clock starts at `startTime`.
    explicit TestDriver(std::shared_ptr<Window> window, double startTime = 1000);
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    const std::shared_ptr<Window>& window() const { return window_; }

    // --- Time. Advances in frames of at most `frame` seconds, running the
    // main queue and a layout pass after each.
    void advance(double seconds, double frame = 1.0 / 60);
    double now() const;
    // Runs the main queue and the pending layout pass without moving time.
    void settle();

    // --- Touches, positions in window coordinates. Each call is one event
    // holding every finger down (the others stationary).
    uint64_t touchDown(Point point);
    std::vector<uint64_t> touchesDown(const std::vector<Point>& points);
    void touchMove(uint64_t finger, Point point);
    void touchesMove(const std::map<uint64_t, Point>& moves);
    void touchUp(uint64_t finger);
    void touchesUp(const std::vector<uint64_t>& fingers);
    void touchCancel(uint64_t finger);
    // Fingers down now.
    std::vector<uint64_t> activeFingers() const;
    // A tap (down and up at the point, taps in a row counted), the time
    // between events `interval`.
    void tap(Point point, uint64_t taps = 1, double interval = 0.05);
    // Down at `from`, `steps` moves to `to` over `duration`, up.
    void drag(Point from, Point to, uint64_t steps = 10, double duration = 0.2);

    // --- Keys and text.
    bool pressKey(const std::string& input, uint64_t modifierFlags = 0);
    bool typeText(const std::string& text);

    // --- Output.
    // One line per view, indented two spaces a level:
    // "Class (x, y, w, h)" then " alpha=0.5" when not 1, " hidden" when
    // hidden, " tag=N" when not 0 and " text=\"...\"" when the view shows
    // text. Numbers print with up to 3 decimals, trailing zeros dropped.
    std::string dumpTree() const;
    static std::string dumpTreeOfView(const View& view);
    std::shared_ptr<const Bitmap> render();
    bool renderPNG(const std::string& path, KSError* error);

private:
    struct Finger {
        std::shared_ptr<Touch> touch;
    };
    // One event with every finger, each in its phase.
    void sendTouches();
    uint64_t tapCountAt(Point point);

    std::shared_ptr<Window> window_;
    uint64_t nextFinger_ = 1;
    std::map<uint64_t, Finger> fingers_;
    Point lastTapPoint_;
    double lastTapTime_ = -1e9;
    uint64_t lastTapCount_ = 0;
};

// Straight RGBA of one pixel of a bitmap (for pixel tests).
struct PixelRGBA {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
};
PixelRGBA pixelAt(const Bitmap& bitmap, uint32_t x, uint32_t y);

} // namespace platform
