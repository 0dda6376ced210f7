/*
 * Sends a switch change, a key command, an outside URL and a background notification to an
 * installed gallery and compares what it records. The same input is then sent again after the
 * gallery's last owner has let go. The window and the shared application outlive the gallery, so
 * their callbacks must neither keep it alive nor need it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screens/TRLiveGallery.h"
#include "platform/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/Switch.h"
#include "ui/Touch.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Depth first; null when no switch exists.
std::shared_ptr<Switch> liveGalleryTestSwitch(const View& view) {
    for (const auto& sub : view.subviews()) {
        if (auto found = std::dynamic_pointer_cast<Switch>(sub))
            return found;
        if (auto found = liveGalleryTestSwitch(*sub))
            return found;
    }
    return nullptr;
}

// Everything the page's views and the application hand to the gallery.
void liveGalleryTestSendInput(Window& window) {
    ASSERT_FALSE(window.subviews().empty());
    View& root = *window.subviews().front();
    auto toggle = liveGalleryTestSwitch(root);
    ASSERT_TRUE(toggle);
    // Flips the current state, so the expected "switch on" relies on a switch that starts off.
    toggle->setOn(!toggle->isOn());
    toggle->sendActionsForControlEvents(ControlEventValueChanged);
    root.performKeyCommand(
        KeyCommand::keyCommandWithInputModifierFlagsAction("T", KeyModifierNone, ""));
    Application::shared().openURLFromOutside("file:///tmp/a.kml");
    NotificationCenter::defaultCenter().post(Application::didEnterBackgroundNotification);
}

} // namespace

TEST(LiveGallery, RecordsInputWhileItLivesAndIgnoresItSafelyAfter) {
    auto window = Window::makeWindow(Size{390, 844}, 1);
    auto gallery = TRLiveGallery::install(window);
    liveGalleryTestSendInput(*window);
    // The order follows the sending order, and an extra event fails too.
    std::vector<std::string> expected = {"valueChanged switch on", "keyCommand T",
                                         "openURL file:///tmp/a.kml", "didEnterBackground"};
    EXPECT_EQ(gallery->events(), expected);

    // The window keeps its views, and with them their callbacks, after the
    // gallery that made them is gone.
    std::weak_ptr<TRLiveGallery> weak = gallery;
    gallery.reset();
    // Expiry proves that no callback holds a strong reference.
    EXPECT_TRUE(weak.expired());
    liveGalleryTestSendInput(*window);
    EXPECT_FALSE(Application::shared().delegate());
}
