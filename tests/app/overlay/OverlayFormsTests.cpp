// The overlay's three forms: the tablet panel sized and placed by the
// settings and the note's meta tags, the phone banner across the top and
// bottom, and the slider along the right edge.

#include <algorithm>

#include <gtest/gtest.h>

#include "OverlayControllerTestSupport.h"
#include "app/overlay/TROnMapOverlayBannerViewController.h"
#include "app/overlay/TROnMapOverlayPanelViewController.h"
#include "app/overlay/TROnMapOverlaySliderViewController.h"
#include "platform/Device.h"

namespace {

using namespace overlay_test;

// Margins the main screen would give the overlay.
class MarginOverlayOwner : public RecordingOverlayOwner {
public:
    double contentMarginTopForController(const Controller&) override { return margins.top; }
    double contentMarginBottomForController(const Controller&) override { return margins.bottom; }
    double contentMarginLeftForController(const Controller&) override { return margins.left; }
    double contentMarginRightForController(const Controller&) override { return margins.right; }
    platform::EdgeInsets margins;
};

class OverlayFormsTest : public OverlayMapTest {
protected:
    void SetUp() override {
        OverlayMapTest::SetUp();
        savedDevice = platform::currentDevice();
        window->setFrame(platform::Rect{0, 0, 1024, 700});
    }
    void TearDown() override {
        panel.reset();
        banner.reset();
        slider.reset();
        platform::setCurrentDevice(savedDevice);
        OverlayMapTest::TearDown();
    }
    void useTablet(bool tablet) {
        platform::DeviceDescription device = savedDevice;
        device.isTablet = tablet;
        device.screenWidth = tablet ? 768 : 390;
        device.screenHeight = tablet ? 1024 : 844;
        platform::setCurrentDevice(device);
    }
    std::shared_ptr<TRUserPlacemark> placeWithNote(const std::optional<std::string>& note) {
        auto place = addPlacemark("Spring", std::nullopt);
        if (note)
            EXPECT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
                return dao.updateItemOfIDNote(place->itemID(), *note);
            }));
        return place;
    }
    void showPanel(const std::shared_ptr<TRItem>& item, const platform::Rect& viewport) {
        panel = TROnMapOverlayPanelViewController::panelControllerForForItemDelegate(item, owner);
        panel->setMapViewManager(map);
        panel->presentInViewViewportTargetRect(window, viewport, platform::Rect{500, 300, 20, 20});
        driver->advance(0.5);
    }

    platform::DeviceDescription savedDevice;
    std::shared_ptr<TROnMapOverlayPanelViewController> panel;
    std::shared_ptr<TROnMapOverlayBannerViewController> banner;
    std::shared_ptr<TROnMapOverlaySliderViewController> slider;
};

struct PanelNoteCase {
    const char* name;
    std::optional<std::string> note;
    double contentWidth;
    int32_t position;
};

// On a tablet whose long side is 1024, with the settings asking for 40 %
// (content 410 - 16) beside the target; the viewport is wide enough for
// every width.
TEST_F(OverlayFormsTest, TabletPanelTakesWidthAndPositionFromTheNotesMetaTags) {
    useTablet(true);
    TRSettingsDAO::sharedDAO().setOnmapInfoPanelDefaultWidthPercentage(0.4);
    const std::string meta50 = "<meta name=\"callout.width\" value=\"50%\">";
    const std::vector<PanelNoteCase> cases = {
        {"no note: the fixed width, whatever the setting", std::nullopt, 304, 0},
        {"plain note: the setting", "<p>Water</p>", 394, 0},
        {"50 %", meta50 + "<p>Water</p>", 496, 0},
        {"the tablet form of the name", "<meta name=\"callout.width.ipad\" value=\"50%\">", 496, 0},
        {"a fraction of 2: the largest share", "<meta name=\"callout.width\" value=\"2\">", 908, 0},
        {"letters and a percent sign: ignored", "<meta name=\"callout.width\" value=\"abc%\">", 394,
         0},
        {"negative: ignored", "<meta name=\"callout.width\" value=\"-5\">", 394, 0},
        {"system: the fixed width", "<meta name=\"callout.width\" value=\"System\">", 304, 0},
        {"position in capitals", "<meta name=\"callout.position\" value=\"TOP LEFT\">", 394, 1},
        {"position with a hyphen: ignored", "<meta name=\"callout.position\" value=\"top-left\">",
         394, 0},
        {"the last tag wins",
         meta50 + "<meta name=\"callout.position\" value=\"bottom\">"
                  "<meta name=\"callout.width\" value=\"60%\">",
         598, 7},
        {"a leading space: not scanned", " " + meta50, 394, 0},
        {"a leading line break: scanned", "\n" + meta50, 496, 0},
        {"a content attribute ends the scan, earlier tags stay",
         meta50 + "<meta name=\"callout.position\" content=\"top left\">"
                  "<meta name=\"callout.width\" value=\"60%\">",
         496, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showPanel(placeWithNote(c.note), platform::Rect{0, 0, 1024, 700});
        EXPECT_EQ(panel->infoViewContainer()->frame().width, c.contentWidth);
        EXPECT_EQ(panel->panelGroup()->frame().width, c.contentWidth + 40);
        EXPECT_EQ(panel->panelPopPosition(), c.position);
        if (c.position == 1)
            EXPECT_EQ(panel->panelGroup()->frame().y, 0);
        panel->dismiss();
        driver->advance(0.5);
        EXPECT_EQ(panel->panelGroup()->superview(), nullptr);
    }
}

// The panel never leaves the viewport: 344 wide in one 300 wide.
TEST_F(OverlayFormsTest, TabletPanelIsClampedToTheViewport) {
    useTablet(true);
    TRSettingsDAO::sharedDAO().setOnmapInfoPanelDefaultPosition(3);
    showPanel(placeWithNote(std::nullopt), platform::Rect{100, 50, 300, 600});
    EXPECT_EQ(panel->infoViewContainer()->frame().width, 260);
    EXPECT_EQ(panel->panelGroup()->frame().x, 100);
    EXPECT_EQ(panel->panelGroup()->frame().width, 300);
    EXPECT_EQ(panel->panelGroup()->frame().y, 50);
}

// A phone reads no tag: the settings stay.
TEST_F(OverlayFormsTest, PhonePanelReadsNoMetaTag) {
    useTablet(false);
    TRSettingsDAO::sharedDAO().setOnmapInfoPanelDefaultWidthPercentage(0.4);
    showPanel(placeWithNote("<meta name=\"callout.width\" value=\"50%\">"
                            "<meta name=\"callout.position\" value=\"top\">"),
              platform::Rect{0, 0, 1024, 700});
    EXPECT_EQ(panel->preferWidthPercent(), 0.4);
    EXPECT_EQ(panel->panelPopPosition(), 0);
}

// A viewport without height leaves the panel where it is and tells nobody.
TEST_F(OverlayFormsTest, PanelIgnoresAViewportWithoutHeight) {
    useTablet(true);
    showPanel(placeWithNote(std::nullopt), platform::Rect{0, 0, 1024, 700});
    const platform::Rect frame = panel->panelGroup()->frame();
    const int told = owner->occupySizeChanges;
    panel->resizeToFitViewportTargetRect(platform::Rect{0, 0, 800, 0}, platform::Rect{});
    EXPECT_EQ(panel->panelGroup()->frame(), frame);
    EXPECT_EQ(owner->occupySizeChanges, told);
    EXPECT_EQ(panel->currentViewport(), (platform::Rect{0, 0, 1024, 700}));
}

// The content starts below the close button's half that stands above the
// shadow (32), or 12 below the top without the button.
TEST_F(OverlayFormsTest, PanelContentStartsBelowTheCloseButton) {
    useTablet(true);
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        panel = TROnMapOverlayPanelViewController::panelControllerForForItemDelegate(
            placeWithNote(std::nullopt), owner);
        panel->setMapViewManager(map);
        panel->setCloseButtonHidden(hidden);
        panel->presentInViewViewportTargetRect(window, platform::Rect{0, 0, 1024, 700},
                                               platform::Rect{500, 300, 20, 20});
        driver->advance(0.5);
        EXPECT_EQ(panel->infoViewContainer()->frame().y, hidden ? 12 : 32);
        EXPECT_EQ(panel->panelGroupBG()->frame().y, hidden ? 0 : 20);
        panel->dismiss();
        driver->advance(0.5);
    }
}

// After the panel has grown out of its target, a tap on its close button
// dismisses it.
TEST_F(OverlayFormsTest, PanelCloseButtonTakesTapsAfterThePopAnimation) {
    useTablet(true);
    window->setFrame(platform::Rect{0, 0, 1024, 700});
    showPanel(placeWithNote(std::nullopt), platform::Rect{0, 0, 1024, 700});
    const auto& button = panel->closeButton();
    const platform::Rect onWindow = button->convertRectToView(button->bounds(), window.get());
    EXPECT_EQ(panel->panelGroup()->frame().y + panel->panelGroup()->frame().height > 0, true);
    driver->tap({onWindow.x + onWindow.width / 2, onWindow.y + onWindow.height / 2});
    driver->advance(0.5);
    EXPECT_EQ(owner->calls.back(), "dismissed");
    EXPECT_EQ(panel->panelGroup()->superview(), nullptr);
}

// Closed at any moment of its presentation, by either way it comes in: the
// panel fades out and leaves, and says so once, and never that it appeared;
// what is left of its coming in never brings it back.
TEST_F(OverlayFormsTest, APanelClosedWhileItComesInLeaves) {
    useTablet(true);
    for (int position : {0, 3}) { // grown out of its target, slid in from the side
        TRSettingsDAO::sharedDAO().setOnmapInfoPanelDefaultPosition(position);
        for (double after : {0.0, 0.02, 0.05, 0.1, 0.12, 0.15, 0.2, 0.25, 0.29}) {
            SCOPED_TRACE(KSFormat("position %d, closed after %g s", position, after));
            owner->calls.clear();
            panel = TROnMapOverlayPanelViewController::panelControllerForForItemDelegate(
                placeWithNote(std::nullopt), owner);
            panel->setMapViewManager(map);
            panel->presentInViewViewportTargetRect(window, platform::Rect{0, 0, 1024, 700},
                                                   platform::Rect{500, 300, 20, 20});
            if (after > 0)
                driver->advance(after);
            panel->clickCloseButton();
            driver->advance(0.15);
            // Fading, never back to whole.
            EXPECT_LT(panel->panelGroup()->presentationAlpha(), 1);
            driver->advance(1);
            EXPECT_EQ(panel->panelGroup()->superview(), nullptr);
            EXPECT_EQ(std::count(owner->calls.begin(), owner->calls.end(), "dismissed"), 1);
            EXPECT_EQ(std::count(owner->calls.begin(), owner->calls.end(), "appeared"), 0);
            EXPECT_FALSE(panel->isPresenting() || panel->isDismissing());
        }
    }
}

// An item's banner: rows in a box at the top, tools in one at the bottom;
// without tools nothing is covered at the bottom, and rows needing no
// height leave a box of the top margin with the close button out of sight.
TEST_F(OverlayFormsTest, BannerBoxesCoverTheTopAndBottom) {
    auto margins = std::make_shared<MarginOverlayOwner>();
    margins->margins = {20, 0, 10, 0};
    const platform::Rect viewport{0, 0, 375, 500};

    banner = TROnMapOverlayBannerViewController::bannerControllerForItemDelegate(
        addPlacemark("Spring", std::string("By the hut")), margins);
    banner->setMapViewManager(map);
    banner->reloadAllData();
    banner->presentInViewViewport(window, viewport);
    driver->advance(0.5);
    const platform::Rect top = banner->infoContainerBox()->frame();
    EXPECT_GT(top.height, 20);
    EXPECT_EQ(banner->infoViewContainer()->frame().y, 20);
    const platform::Rect bottom = banner->toolContainerBox()->frame();
    EXPECT_EQ(bottom.maxY(), 500);
    EXPECT_GT(bottom.height, 10);
    EXPECT_EQ(banner->toolOccupyHeight(),
              bottom.height + banner->toolContainerShadow()->frame().height);
    EXPECT_EQ(banner->occupySizeInSuperview(),
              (platform::EdgeInsets{banner->infoOccupyHeight(), 0, banner->toolOccupyHeight(), 0}));
    EXPECT_EQ(banner->closeButton()->frame().maxX(), 375);
    EXPECT_EQ(banner->closeButton()->center().y, top.maxY());
    banner->dismiss();
    EXPECT_EQ(banner->occupySizeInSuperview(), platform::EdgeInsets{});
    driver->advance(0.5);
    EXPECT_EQ(banner->infoContainerBox()->superview(), nullptr);

    // A page without rows or tools.
    banner =
        TROnMapOverlayBannerViewController::bannerControllerForContentTypeShowCloseButtonDelegate(
            TROnMapOverlayContentTypeNone6, true, margins);
    banner->presentInViewViewport(window, viewport);
    driver->advance(0.5);
    EXPECT_EQ(banner->toolOccupyHeight(), 0);
    EXPECT_EQ(banner->infoContainerBox()->frame().height, 20);
    EXPECT_EQ(banner->infoOccupyHeight(), 20 + banner->infoContainerShadow()->frame().height);
    EXPECT_GE(banner->closeButton()->frame().x, 375);
}

// 320 wide where 150 remain beside it, else the whole width; the margin of
// its edge is added. Dismissing covers nothing.
TEST_F(OverlayFormsTest, SliderWidthFollowsTheViewport) {
    auto margins = std::make_shared<MarginOverlayOwner>();
    margins->margins = {0, 0, 0, 12};
    const std::vector<std::pair<double, double>> cases = {{460, 472}, {470, 332}, {1024, 332}};
    for (const auto& [width, boxWidth] : cases) {
        SCOPED_TRACE(width);
        slider = TROnMapOverlaySliderViewController::
            slideControllerForContentTypeShowCloseButtonDelegate(
                TROnMapOverlayContentTypeScreenShot, false, margins);
        slider->presentInViewViewport(window, platform::Rect{0, 0, width, 500});
        driver->advance(0.5);
        EXPECT_EQ(slider->occupyWidth(), boxWidth);
        EXPECT_EQ(slider->slideBox()->frame(),
                  (platform::Rect{width - boxWidth, 0, boxWidth, 500}));
        EXPECT_EQ(slider->slideShadow()->frame().maxX(), width - boxWidth);
        EXPECT_EQ(slider->occupySizeInSuperview(), (platform::EdgeInsets{0, 0, 0, boxWidth}));
        slider->dismiss();
        EXPECT_EQ(slider->occupySizeInSuperview(), platform::EdgeInsets{});
        driver->advance(0.5);
        EXPECT_EQ(slider->slideBox()->superview(), nullptr);
    }
}

// The opposite presentation of a right-edge slider comes from the left,
// fading in; the plain one from the right at full opacity.
TEST_F(OverlayFormsTest, SliderOppositePresentationStartsLeftAndTransparent) {
    for (const bool opposite : {false, true}) {
        SCOPED_TRACE(opposite);
        slider = TROnMapOverlaySliderViewController::
            slideControllerForContentTypeShowCloseButtonDelegate(
                TROnMapOverlayContentTypeScreenShot, false, owner);
        if (opposite)
            slider->oppersitePresentInViewViewportTargetRect(window, platform::Rect{0, 0, 800, 500},
                                                             platform::Rect{});
        else
            slider->presentInViewViewport(window, platform::Rect{0, 0, 800, 500});
        const auto& box = slider->slideBox();
        EXPECT_EQ(box->presentationTransform().tx, opposite ? -320 : 320);
        EXPECT_EQ(box->presentationAlpha(), opposite ? 0 : 1);
        driver->advance(0.5);
        EXPECT_EQ(box->presentationTransform().tx, 0);
        EXPECT_EQ(box->presentationAlpha(), 1);
        slider->dismiss();
        driver->advance(0.5);
    }
}

} // namespace
