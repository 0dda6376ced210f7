/*
 * Checks the overlay's title rows: the item title with icon, header and subtitle, its one-line
 * simple mode, and the page title with a description. Tests set texts and icon through the row's
 * long setters, whose last argument says whether a change of height is to be reported to the
 * delegate. They then ask for heights, or show the row in the fixture's window and read frames,
 * pixels and taps. A recording delegate supplies the answers that shape the icon and counts
 * questions, taps and reports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/OverlayInfoTestSupport.h"
#include "app/overlay/TRItemTitleInfoView.h"
#include "app/overlay/TRPageTitleInfoView.h"
#include "uikit/info/TRInfoViewContainer.h"
#include "uikit/scheme/TRUIResourceManager.h"

using overlay_info_test::OverlayInfoTest;
using overlay_info_test::overlaySolidImage;
using platform::Rect;
using platform::Size;

namespace {

// Answers the two questions as told and counts what it was asked and sent.
class RecordingTitleOwner : public TRItemTitleInfoViewDelegate {
public:
    // The parameters have the members' names: in the initialiser list the name outside the
    // brackets is the member, the one inside the parameter.
    RecordingTitleOwner(bool enableTapIcon, bool showBorder)
        : enableTapIcon(enableTapIcon), showBorder(showBorder) {}
    void infoViewDidChangeHeight(TRInfoView&) override { ++heightChanges; }
    void titleInfoViewDidTap(TRItemTitleInfoView&) override { ++titleTaps; }
    // Counts before it answers, so a test can tell a question that was never asked from one
    // answered with false.
    bool titleInfoViewEnableTapIcon(TRItemTitleInfoView&) override {
        ++tapIconAsked;
        return enableTapIcon;
    }
    bool titleInfoViewShowIconBorderAndTitle(TRItemTitleInfoView&) override {
        ++borderAsked;
        return showBorder;
    }
    void titleInfoViewDidTapIcon(TRItemTitleInfoView&) override { ++iconTaps; }

    bool enableTapIcon;
    bool showBorder;
    int heightChanges = 0;
    int titleTaps = 0;
    int tapIconAsked = 0;
    int borderAsked = 0;
    int iconTaps = 0;
};

// Holds the two steps the item title tests share: making a row for an owner and filling it from a
// stored item.
class TitleInfoViewTest : public OverlayInfoTest {
protected:
    std::shared_ptr<TRItemTitleInfoView>
    titleRow(const std::shared_ptr<RecordingTitleOwner>& owner) {
        return TRInfoView::viewWithID<TRItemTitleInfoView>(2, owner);
    }
    // The stored placemark's list texts, as the overlay fills the row.
    void fill(TRItemTitleInfoView& row, const TRItem& item, const std::shared_ptr<KSImage>& icon,
              bool detect) {
        // Fill gives no header and uses the scheme's large font each time, so two calls with the
        // same item differ only in icon and detection.
        row.setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
            std::nullopt, TRUIResourceManager::currentScheme().largeTextFont(), item.titleForList(),
            item.subtitleForList(), icon, detect);
    }
};

} // namespace

// Small icons are padded to 32 points and centred; larger ones are scaled
// to fit, and the text column starts 8 points right of the icon.
TEST_F(TitleInfoViewTest, SmallIconsArePaddedAndCentredLargeOnesScaledToFit) {
    auto place = addPlacemark("Alp hut", std::string("Saddle"));
    // The size drawn is each side raised to at least 32: 20 x 40 becomes 32 x 40 and 40 x 12
    // becomes 40 x 32. One short side is enough to have the image centred; 64 x 64 needs no
    // padding and is scaled to fit.
    struct IconCase {
        uint32_t width, height;
        Size shown;
        platform::ViewContentMode mode;
    };
    const std::vector<IconCase> cases = {
        {20, 40, {32, 40}, platform::ViewContentMode::Center},
        {64, 64, {64, 64}, platform::ViewContentMode::ScaleAspectFit},
        {40, 12, {40, 32}, platform::ViewContentMode::Center},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto owner = std::make_shared<RecordingTitleOwner>(false, false);
        auto row = titleRow(owner);
        fill(*row, *place, overlaySolidImage(c.width, c.height), false);
        show(row, 300);
        // What the button holds is the padded image, not the one handed in, so its own size
        // already includes the clear border.
        auto image = row->iconButton()->imageForState(platform::ControlStateNormal);
        ASSERT_TRUE(image);
        // The extra brackets keep the comma inside the braces from splitting the macro's argument
        // in two.
        EXPECT_EQ((Size{image->width(), image->height()}), c.shown);
        EXPECT_EQ(row->iconButton()->imageView()->contentMode(), c.mode);
        EXPECT_EQ(row->iconButton()->frame().width, c.shown.width);
        EXPECT_EQ(row->iconButton()->frame().height, c.shown.height);
        // The text column follows the padded width: 32 + 8 = 40 for a 20-point icon, 64 + 8 = 72
        // for the large one.
        EXPECT_EQ(row->titlePaddingLeft(), c.shown.width + 8);
        EXPECT_EQ(row->titleButton()->frame().x, c.shown.width + 8);
        // Each case shows a fresh row in the same window, so the old one is taken out before the
        // next is put up.
        row->removeFromSuperview();
    }
    // Drawn: the 20-point icon stands in the middle of its 32 points.
    auto owner = std::make_shared<RecordingTitleOwner>(false, false);
    auto row = titleRow(owner);
    // Strong in blue and weak in red, so one look at red tells the icon from the white ground.
    fill(*row, *place, overlaySolidImage(20, 40, 30, 90, 220), false);
    show(row, 300);
    auto bitmap = renderAndKeep("overlay-title-small-icon.png");
    Rect icon = row->iconButton()->frame();
    auto at = [&](double x, double y) {
        // The row stands 8 points into the window and a point is 2 pixels, so point 16 of the row
        // is read at pixel 2 * 24 = 48.
        return platform::pixelAt(*bitmap, uint32_t(2 * (8 + x)), uint32_t(2 * (8 + y)));
    };
    // The padded image is 32 x 40, so (16, 20) is its middle. The 20-point icon covers 6 to 26
    // across, since (32 - 20) / 2 = 6; the samples at 2 and 30 below fall into the padding on
    // either side.
    EXPECT_GT(at(icon.x + 16, icon.y + 20).b, 200);
    EXPECT_LT(at(icon.x + 16, icon.y + 20).r, 60);
    EXPECT_GT(at(icon.x + 2, icon.y + 20).r, 240) << "the padding is clear";
    EXPECT_GT(at(icon.x + 30, icon.y + 20).r, 240);
}

// How the delegate's two answers shape the icon: borders are asked for only
// when icon taps are allowed.
TEST_F(TitleInfoViewTest, BordersAreAskedOnlyOfADelegateThatAllowsIconTaps) {
    auto place = addPlacemark("Spring", std::nullopt);
    struct OwnerCase {
        const char* name;
        bool enableTap, showBorder;
        int borderAsked;
        bool bordered;
    };
    // The first owner would say yes to a border but refuses icon taps. Its count of 0 shows that
    // the second question is skipped, not merely ignored.
    const std::vector<OwnerCase> cases = {
        {"refuses icon taps", false, true, 0, false},
        {"allows taps, no border", true, false, 1, false},
        {"allows taps and borders", true, true, 1, true},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_shared<RecordingTitleOwner>(c.enableTap, c.showBorder);
        auto row = titleRow(owner);
        fill(*row, *place, overlaySolidImage(32, 32), false);
        show(row, 300);
        // Read after both filling and showing the row: the two together put the question once.
        EXPECT_EQ(owner->tapIconAsked, 1);
        EXPECT_EQ(owner->borderAsked, c.borderAsked);
        EXPECT_EQ(row->showIconBorderAndTitle(), c.bordered);
        EXPECT_EQ(row->iconButton()->isUserInteractionEnabled(), c.enableTap);
        EXPECT_EQ(row->iconButton()->borderWidth(), c.bordered ? 1 : 0);
        // The bordered button carries a word under its image; otherwise there is no title at all,
        // which differs from an empty one.
        EXPECT_EQ(row->iconButton()->titleForState(platform::ControlStateNormal),
                  c.bordered ? std::optional<std::string>("style") : std::nullopt);
        const Rect icon = row->iconButton()->frame();
        // Measured from the button's real right edge, as a button with a word in it need not be as
        // wide as its 32-point image.
        EXPECT_EQ(row->titleButton()->frame().x, icon.maxX() + 8);
        if (c.bordered) {
            // The word under the image, both centred in the button.
            Rect image = row->iconButton()->imageView()->frame();
            Rect word = row->iconButton()->titleLabel()->frame();
            EXPECT_EQ(image.y, 4);
            EXPECT_EQ(word.y, image.maxY());
            // Centres come from halved widths that may be fractions, so the comparison allows for
            // the last bits of a double.
            EXPECT_DOUBLE_EQ(image.x + image.width / 2, icon.width / 2);
            EXPECT_DOUBLE_EQ(word.x + word.width / 2, icon.width / 2);
            // The 8 are the 4 points above the image, checked before, and 4 more under the word.
            EXPECT_EQ(icon.height, image.height + word.height + 8);
        }
        // Taps reach the owner; the icon only when it may be tapped.
        driver->tap(platform::Point{8 + icon.x + icon.width / 2, 8 + icon.y + icon.height / 2});
        Rect title = row->titleButton()->frame();
        // Five points into the title button, which itself starts 8 points right of the icon, so
        // this tap cannot land on the icon.
        driver->tap(platform::Point{8 + title.x + 5, 8 + title.y + title.height / 2});
        EXPECT_EQ(owner->iconTaps, c.enableTap ? 1 : 0);
        // One tap in each case, also where the icon refuses taps: the tap on such an icon is not
        // passed on to the title.
        EXPECT_EQ(owner->titleTaps, 1);
        if (c.bordered)
            renderAndKeep("overlay-title-style-button.png");
        row->removeFromSuperview();
    }
}

// Setting what is shown again reports nothing; a change of a text, of the
// icon's shown size or of the mode is reported once.
TEST_F(TitleInfoViewTest, OnlyChangesThatMayMoveTheHeightAreReported) {
    auto place = addPlacemark("Bridge", std::string("Over the gorge"));
    // A case is one call made on a row that is already filled; reports is how many height changes
    // that single call may send.
    struct ChangeCase {
        const char* name;
        std::function<void(TRItemTitleInfoView&)> change;
        int reports;
    };
    // The same font that fill uses, so a case that sets the texts directly does not change the
    // font as well.
    const platform::Font font = TRUIResourceManager::currentScheme().largeTextFont();
    // The starting icon of 20 x 40 is shown as 32 x 40. An icon of 12 x 40 is padded to the same
    // size and reports nothing, while 48 x 48 is not and reports once. The lambdas hold place and
    // font by reference, so both must live as long as this list.
    const std::vector<ChangeCase> cases = {
        {"the same texts, another icon of the same size",
         [&](TRItemTitleInfoView& row) { fill(row, *place, overlaySolidImage(20, 40, 200), true); },
         0},
        {"an icon padded to the same size",
         [&](TRItemTitleInfoView& row) { fill(row, *place, overlaySolidImage(12, 40), true); }, 0},
        {"a bigger icon",
         [&](TRItemTitleInfoView& row) { fill(row, *place, overlaySolidImage(48, 48), true); }, 1},
        {"another title",
         [&](TRItemTitleInfoView& row) {
             // The subtitle and the icon's size stay as they were, so the one report can only come
             // from the title.
             row.setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
                 std::nullopt, font, std::string("Bridge 2"), place->subtitleForList(),
                 overlaySolidImage(20, 40), true);
         },
         1},
        {"the simple mode with the same title",
         [&](TRItemTitleInfoView& row) {
             // The title text is unchanged; going over to the one-line layout is reported by
             // itself.
             row.setSimpleModeWithHeaderTextTitleDetectHeightChange(std::nullopt,
                                                                    place->titleForList(), true);
         },
         1},
        {"the same icon size alone",
         [&](TRItemTitleInfoView& row) {
             // Changes the icon and leaves the texts alone; the shown size is compared here just
             // as in the long setter.
             row.setIconImageDetectHeightChange(overlaySolidImage(20, 40), true);
         },
         0},
        {"another icon size alone",
         [&](TRItemTitleInfoView& row) {
             // From 32 x 40 shown to 64 x 64: one report, without any text being set.
             row.setIconImageDetectHeightChange(overlaySolidImage(64, 64), true);
         },
         1},
        {"without detection", [&](TRItemTitleInfoView& row) { fill(row, *place, nullptr, false); },
         0},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner and row for each case, so the counts are not running totals and the cases
        // may stand in any order.
        auto owner = std::make_shared<RecordingTitleOwner>(false, false);
        auto row = titleRow(owner);
        // Filled without detection, so the owner's count is still 0 when the change under test is
        // made.
        fill(*row, *place, overlaySolidImage(20, 40), false);
        c.change(*row);
        EXPECT_EQ(owner->heightChanges, c.reports);
    }
}

// Heights in the fixed text metrics (a line is 1.2 of the point size,
// rounded up): the large title font of 20 points is 24 high a line, the
// small one of 12 points 15.
TEST_F(TitleInfoViewTest, HeightsFollowIconTextsAndHeader) {
    const platform::Font font = TRUIResourceManager::currentScheme().largeTextFont();
    // Header, title and subtitle can be absent or empty; the first two cases show that both take
    // no room.
    struct HeightCase {
        const char* name;
        std::optional<std::string> header, title, subtitle;
        std::shared_ptr<KSImage> icon;
        double width;
        double height;
    };
    // The taller of icon and text decides. The long title has 35 characters, so at 19 a line it
    // takes two lines, 48 high, and the icon's 64 wins. In the last case the text ends at 8 + 24 +
    // 6 + 15 = 53, below the icon's 40, so the text wins, and the header's 21 make it 74.
    const std::vector<HeightCase> cases = {
        {"nothing to show", std::nullopt, std::nullopt, std::nullopt, nullptr, 300, 0},
        {"empty texts", std::string(), std::string(), std::string(), nullptr, 300, 0},
        {"a title at width 0", std::nullopt, std::string("Hut"), std::nullopt, nullptr, 0, 0},
        {"a title", std::nullopt, std::string("Hut"), std::nullopt, nullptr, 300, 24},
        // The text column is 300 - 72 = 228 wide: 19 characters of 12 a line.
        {"a long title beside a big icon", std::nullopt,
         std::string("Hut by the lake of the upper valley"), std::nullopt,
         overlaySolidImage(64, 64), 300, 64},
        // Title 24 at (40 - 24) / 2 = 8, then 6 and the subtitle's 15;
        // over it the header's 15 and 6.
        {"header, icon, title and subtitle", std::string("Header"), std::string("Hut"),
         std::string("Lake"), overlaySolidImage(20, 40), 300, 15 + 6 + 8 + 24 + 6 + 15},
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = TRInfoView::viewWithID<TRItemTitleInfoView>(2, nullptr);
        row->setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(c.header, font, c.title,
                                                                       c.subtitle, c.icon, false);
        // Asked of a row that was never given a frame: the height follows from the content and the
        // width passed in alone.
        EXPECT_EQ(row->heightThatFitsRowWidth(c.width), c.height);
    }
    // A row with nothing takes no room among the other rows.
    auto owner = std::make_shared<overlay_info_test::RecordingInfoOwner>();
    auto container = std::make_shared<TRInfoViewContainer>(owner);
    container->setFrame(Rect{0, 0, 320, 200});
    // The container makes the row here, as it holds none of ID 2 yet, and gives back the typed
    // view to be filled.
    auto empty = container->addOrFindInfoViewOfIDWithClassReorder<TRItemTitleInfoView>(2, true);
    empty->setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
        std::nullopt, font, std::nullopt, std::nullopt, nullptr, false);
    window->addSubview(container);
    // The container sets its rows' frames during layout, so the frame is read only once the window
    // has settled.
    driver->settle();
    EXPECT_EQ(empty->frame().height, 0);
    container->removeFromSuperview();
}

// The simple mode: header and title on one line at the title's natural
// width, however long, no icon and no subtitle.
TEST_F(TitleInfoViewTest, TheSimpleModeKeepsHeaderAndTitleOnOneLine) {
    auto row = TRInfoView::viewWithID<TRItemTitleInfoView>(2, nullptr);
    row->setSimpleModeWithHeaderTextTitleDetectHeightChange(
        std::string("FollowItem_Title_Header"),
        std::string("A very long route name that will never fit on the line of the panel"), false);
    show(row, 300);
    // One line of the 12-point font: 12 * 1.2 = 14.4, rounded up to 15. The title is far too long
    // for 300 points, and it is not wrapped to a second line.
    EXPECT_EQ(row->heightThatFitsRowWidth(300), 15);
    EXPECT_TRUE(row->iconButton()->isHidden());
    EXPECT_TRUE(row->subtitleLabel()->isHidden());
    const Rect header = row->headerLabel()->frame();
    const Rect title = row->titleButton()->frame();
    // The title begins right at the header's edge, with no gap between them.
    EXPECT_EQ(title.x, header.maxX());
    // The button gets just what the header leaves of the 300 points, however long its text is.
    EXPECT_EQ(title.width, 300 - header.width);
    EXPECT_EQ(title.height, 15);
}

// The page title: the large title and the description, each with 8 points
// under it; equal texts again report nothing.
TEST_F(TitleInfoViewTest, PageTitleStacksTitleAndDescription) {
    auto owner = std::make_shared<overlay_info_test::RecordingInfoOwner>();
    auto row = TRInfoView::viewWithID<TRPageTitleInfoView>(12, owner);
    // The row had no texts before, so this first call is a change and is reported.
    row->setTitleDescriptionDetectHeightChange(std::string("DownloadMap_Title"),
                                               std::string("Choose the map to download."), true);
    EXPECT_EQ(owner->heightChanges.size(), 1u);
    row->setTitleDescriptionDetectHeightChange(std::string("DownloadMap_Title"),
                                               std::string("Choose the map to download."), true);
    EXPECT_EQ(owner->heightChanges.size(), 1u);
    // Title: 26 points, 32 high (31.2 rounded up); description: 15.
    EXPECT_EQ(row->heightThatFitsRowWidth(300), 32 + 8 + 15 + 8);
    // The texts are set, but without a width the row asks for no height.
    EXPECT_EQ(row->heightThatFitsRowWidth(0), 0);
    show(row, 300);
    // The 8 points of each block are split into 4 above and 4 below the text. The title's block is
    // 32 + 8 = 40 high, so the description starts at 44 and ends at 59, and the last 4 points make
    // the 63 expected above.
    EXPECT_EQ(row->titleLabel()->frame().y, 4);
    EXPECT_EQ(row->descriptionLabel()->frame().y, 32 + 8 + 4);
    // With both texts gone the 8-point spaces go too, so the row closes up completely.
    row->setTitleDescriptionDetectHeightChange(std::nullopt, std::nullopt, true);
    EXPECT_EQ(row->heightThatFitsRowWidth(300), 0);
}
