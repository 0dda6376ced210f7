/*
 * Draws a made-up list screen in three states: busy with a progress value, with a left panel, and
 * with a navigation on the right. One controller class serves as main screen and as panel, its
 * constructor arguments choosing rows, layout position and key button. Each picture shows the main
 * screen first, attaches its extra part to it, and then advances the test clock.
 */
#include "app/screens/TRScreenGalleryScreens.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <string>
#include <vector>

#include "ui/Label.h"
#include "ui/Window.h"
#include "uikit/screen/TRBasicViewController.h"

using namespace platform;

namespace {

// A screen of the gallery: a titled list with back and key buttons, or a
// panel's menu.
class GalleryScreensScreen : public TRBasicViewController {
public:
    GalleryScreensScreen(std::string title, std::vector<std::string> rows, int32_t position,
                         std::optional<std::string> keyTitle)
        : rows_(std::move(rows)), position_(position), keyTitle_(std::move(keyTitle)) {
        setTitle(title);
    }
    int32_t layoutPosition() const override { return position_; }
    std::optional<std::string> titleForKeyOperationButton() const override { return keyTitle_; }
    // The rows are read here, not in the constructor, so they must be kept as a member until the
    // content is loaded.
    void loadContentView() override {
        auto content = std::make_shared<View>(Rect{0, 0, 390, 844});
        content->setBackgroundColor(Color{1, 1, 1, 1});
        TRScreenGallerySetup::addListRows(*content, rows_, Color{0.13, 0.13, 0.15, 1});
        setContentView(content);
    }

private:
    std::vector<std::string> rows_;
    int32_t position_;
    std::optional<std::string> keyTitle_;
};

std::shared_ptr<TRBasicViewController> galleryScreensMain(View& root, TestDriver& driver) {
    // A busy screen left by an earlier picture is taken down, without animation, before the new
    // screen is shown. Nothing may be shown yet, hence the null check.
    if (auto shown = TRScreenGallerySetup::shownScreen())
        shown->hideAllBusyScreenAnimated(false);
    auto screen = std::make_shared<GalleryScreensScreen>(
        "Field notes",
        std::vector<std::string>{"Boundary walk", "Well 14", "North pasture", "Fence repairs",
                                 "Spring survey", "Soil samples", "Gate to the lane", "Old oak"},
        TRLayoutPositionContent, std::string("Export"));
    TRScreenGallerySetup::showScreen(root, driver, screen);
    return screen;
}

} // namespace

namespace TRScreenGalleryScreens {

void busyProgress(View& root, TestDriver& driver) {
    auto screen = galleryScreensMain(root, driver);
    screen->showBusyScreenWithTitleProgressCancelButtonAnimated("Exporting Boundary walk", true,
                                                                true, false);
    screen->updateProgress(0.42);
    driver.advance(0.3);
}

void leftPanel(View& root, TestDriver& driver) {
    auto screen = galleryScreensMain(root, driver);
    auto panel = std::make_shared<GalleryScreensScreen>(
        "Folders", std::vector<std::string>{"All items", "Surveys", "Boundaries", "Photos"},
        TRLayoutPositionLeftPanel, std::nullopt);
    // The panel slides in with animation, so the clock is moved on by 0.5 afterwards.
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(0.5);
}

void rightPanel(View& root, TestDriver& driver) {
    auto screen = galleryScreensMain(root, driver);
    auto panel = std::make_shared<GalleryScreensScreen>(
        "Layers", std::vector<std::string>{"Satellite", "Streets", "Contours", "Parcels"},
        TRLayoutPositionContent, std::nullopt);
    // The side comes from this call, not from the panel's layout position, which is the ordinary
    // content one here.
    screen->showChildNavigationOnRightWithRootViewControllerKeyAnimated(panel, "layers", true);
    driver.advance(0.5);
}

} // namespace TRScreenGalleryScreens
