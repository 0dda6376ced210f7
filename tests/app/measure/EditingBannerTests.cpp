#include <gtest/gtest.h>

#include <memory>

#include "app/measure/MeasureTestSupport.h"
#include "app/measure/TREditingBannerView.h"
#include "app/measure/TREditingInfoPanelViewController.h"

using measure_test::MeasureViewTest;
using platform::Rect;
using platform::Size;

namespace {

class EditingBannerTest : public MeasureViewTest {};

class RecordingEditingPanelOwner : public TREditingInfoPanelViewControllerDelegate {
public:
    void editingInfoPanelDidChangeHeight(const Panel&) override {
        ++heightChanges;
    }
    void editingInfoPanelDidClickCloseButton(const Panel&) override {
        ++closes;
    }
    bool reserveStatusBarSpaceForEditingInfoPanel(const Panel&) override {
        return reserveStatusBar;
    }
    int heightChanges = 0;
    int closes = 0;
    bool reserveStatusBar = true;
};

} // namespace

// Without a message the badge sits in the middle of a 44-point banner.
TEST_F(EditingBannerTest, AnEmptyMessageGivesFortyFourPointsWithTheBadgeCentred) {
    makeWindow(390, 200);
    auto banner = std::make_shared<TREditingBannerView>(Rect{}, "Move points", "");
    double height = banner->contentSizeThatFits(Size{390, 0}).height;
    EXPECT_EQ(height, 44);
    show(banner, Rect{0, 0, 390, height});
    const Rect badge = banner->titleLabelBG()->frame();
    const Rect title = banner->titleLabel()->frame();
    ASSERT_LE(title.height, 26);
    // Centred in the inner height (34) plus the 4-point top margin.
    EXPECT_DOUBLE_EQ(badge.y + badge.height / 2, (34 + 4) / 2.0);
    EXPECT_DOUBLE_EQ(title.y + title.height / 2, (34 + 4) / 2.0);
    EXPECT_EQ(badge.x, 10);
    EXPECT_EQ(badge.width, title.width + 20);

    // With a message the badge goes to the top and the message below it.
    banner->setTitleMessage("Move points", "Drag a point to move it; tap the line to add one.");
    double taller = banner->contentSizeThatFits(Size{390, 0}).height;
    EXPECT_GT(taller, 44);
    banner->setFrame(Rect{0, 0, 390, taller});
    driver->settle();
    EXPECT_EQ(banner->titleLabelBG()->frame().y, 4);
    EXPECT_EQ(banner->messageLabel()->frame().y,
              banner->titleLabel()->frame().y + banner->titleLabel()->frame().height + 6);
}

// Up to 125 points wide there is no room for the title, but the quit button
// stays inside the banner; 20 points or less measure nothing.
TEST_F(EditingBannerTest, NarrowBannersDropTheTitleButKeepTheCloseButton) {
    makeWindow(390, 200);
    struct Case {
        double width;
        bool titleShown;
        double height;
    };
    for (const Case& c : {Case{125, false, 44}, Case{120, false, 44}, Case{126, true, 44},
                          Case{20, false, 0}}) {
        SCOPED_TRACE(c.width);
        auto banner = std::make_shared<TREditingBannerView>(Rect{}, "Add", "");
        EXPECT_EQ(banner->contentSizeThatFits(Size{c.width, 0}).height, c.height);
        if (c.height == 0)
            continue;
        show(banner, Rect{0, 0, c.width, c.height});
        const Rect title = banner->titleLabel()->frame();
        EXPECT_EQ(title.width > 0 && title.height > 0, c.titleShown);
        const Rect close = banner->closeButton()->frame();
        EXPECT_EQ(close.width, 60);
        EXPECT_EQ(close.x, c.width - 95 + 23);
        EXPECT_LE(close.x + close.width, c.width);
        banner->removeFromSuperview();
    }
}

// Texts set before the banner exists are lost; the initial ones show.
TEST_F(EditingBannerTest, PanelTextsBeforeTheBannerExistsChangeNothing) {
    auto panel = std::make_shared<TREditingInfoPanelViewController>("Edit line", "Drag points");
    auto owner = std::make_shared<RecordingEditingPanelOwner>();
    panel->setDelegate(owner);
    panel->setTitleMessage("Other", "Other message");
    EXPECT_EQ(owner->heightChanges, 0);
    auto banner = std::dynamic_pointer_cast<TREditingBannerView>(panel->panelContentView());
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner, panel->infoView());
    EXPECT_EQ(banner->titleLabel()->text(), "Edit line");
    EXPECT_EQ(banner->messageLabel()->text(), "Drag points");
    EXPECT_EQ(panel->defaultSnapPanelViewMode(), TRSnapPanelViewModeTopBanner);

    // Once it exists, texts go through and the owner hears of the height.
    panel->setTitleMessage("Add points", "Tap the map");
    EXPECT_EQ(banner->titleLabel()->text(), "Add points");
    EXPECT_EQ(owner->heightChanges, 1);
    banner->closeButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(owner->closes, 1);
}

TEST_F(EditingBannerTest, AnOwnerRefusingTheStatusBarSpaceGetsNone) {
    auto panel = std::make_shared<TREditingInfoPanelViewController>("Edit", "");
    auto owner = std::make_shared<RecordingEditingPanelOwner>();
    panel->setDelegate(owner);
    owner->reserveStatusBar = false;
    EXPECT_EQ(panel->statusBarHeight(), 0);
}

// A picture for people: the banner with a message, on a phone.
TEST_F(EditingBannerTest, PictureOfTheEditingBanner) {
    platform::setTextMeasurerForTesting(nullptr);
    makeWindow(390, 140);
    auto banner = std::make_shared<TREditingBannerView>(
        Rect{}, "Move points", "Drag a point to move it, or tap the line to add a point.");
    banner->setBackgroundColor(platform::Color{1, 1, 1, 1});
    show(banner, Rect{0, 20, 390, banner->contentSizeThatFits(Size{390, 0}).height});
    auto bitmap = renderAndKeep("editing-banner.png");
    ASSERT_TRUE(bitmap);
    // The green badge under the title.
    const Rect badge = banner->titleLabelBG()->frame();
    auto px = platform::pixelAt(*bitmap, uint32_t((badge.x + 3) * 2),
                                uint32_t((20 + badge.y + badge.height / 2) * 2));
    EXPECT_EQ(px.r, 49);
    EXPECT_EQ(px.g, 185);
    EXPECT_EQ(px.b, 81);
}
