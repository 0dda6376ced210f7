// The window host in this process on a private X display, its main queue
// never empty: the window's frames still reach the screen, and the queue's
// work, fed from another thread too, all runs in the order given.
#include <gtest/gtest.h>

#if TERVIO_HAVE_GTK_HOST
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "host/HostApplication.h"
#include "host/window/HostSession.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "support/TestHome.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace tervio::test;

namespace {

constexpr double kHostPaintStartSeconds = 60;
// From the red frame handed over to red on the screen: the paint may wait
// a moment for a busy queue, never for as long as the queue stays busy.
constexpr double kHostPaintSeconds = 10;

bool hostPaintIsRed(const HostPixel& p) {
    return p.r > 200 && p.g < 60 && p.b < 60;
}

// Work that keeps the queue due: each task takes a while, then asks for
// the next one.
struct HostPaintFlood {
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::shared_ptr<platform::View> red;
    std::atomic<double> redAt{0};

    void post() {
        platform::DispatchQueue::main()->async([this] { step(); });
    }
    void step() {
        if (stop)
            return;
        if (runs++ == 0) {
            red->setBackgroundColor(platform::Color::rgb(255, 0, 0));
            red->setNeedsDisplay();
            redAt = monotonicSeconds();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        post();
    }
};

TEST(HostPaint, ABusyMainQueueStillLetsTheWindowPaintAndLosesNoWork) {
    if (runCommand("command -v Xvfb xdotool openbox import").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool, openbox and ImageMagick";
    HostDisplay display;
    ASSERT_TRUE(display.isReady()) << "no private display";
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("XAUTHORITY", display.authority().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GSK_RENDERER", "cairo", 1);
    ASSERT_TRUE(platform::host::openDisplay());

    const platform::Size size{200, 200};
    auto window = platform::Window::makeWindow(size, 1);
    HostPaintFlood flood;
    flood.red = std::make_shared<platform::View>(platform::Rect{0, 0, size.width, size.height});
    flood.red->setBackgroundColor(platform::Color::whiteColor());
    window->addSubview(flood.red);
    const std::string title = "Tervio - paint";
    platform::host::showWindow(window, title, size);
    flood.post();

    // Watched from a thread of its own while the host's loop runs here;
    // meanwhile it numbers tasks into the queue.
    std::atomic<bool> sawRed{false};
    std::atomic<double> redSeenAt{0};
    std::atomic<int> posted{0};
    std::vector<int> ran; // main thread only
    std::thread watcher([&] {
        auto postNumbered = [&] {
            const int n = ++posted;
            platform::DispatchQueue::main()->async([&ran, n] { ran.push_back(n); });
        };
        std::optional<std::string> id = display.waitForWindow(title, kHostPaintStartSeconds);
        std::optional<std::pair<int, int>> at;
        if (id)
            at = display.pointerAt(*id, 100, 100);
        const double deadline = monotonicSeconds() + kHostPaintStartSeconds;
        while (at && !sawRed && monotonicSeconds() < deadline) {
            for (int i = 0; i < 5; ++i)
                postNumbered();
            // Away from the pointer, which stands at the window's centre.
            if (hostPaintIsRed(hostPixelAt(display.screenshot("host-paint"), at->first - 50,
                                           at->second - 50))) {
                redSeenAt = monotonicSeconds();
                sawRed = true;
            }
        }
        for (int i = 0; i < 5; ++i)
            postNumbered();
        flood.stop = true;
        platform::RunLoop::stopMain();
    });
    platform::host::run();
    watcher.join();
    platform::RunLoop::drainMain();

    EXPECT_TRUE(sawRed) << "the window never showed the frame handed over";
    EXPECT_GT(flood.runs.load(), 1);
    if (sawRed) {
        EXPECT_LT(redSeenAt - flood.redAt, kHostPaintSeconds);
    }
    std::vector<int> expected;
    for (int n = 1; n <= posted; ++n)
        expected.push_back(n);
    EXPECT_EQ(ran, expected) << "work posted from another thread lost or out of order";
}

} // namespace

#endif
