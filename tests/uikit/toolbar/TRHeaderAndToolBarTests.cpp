/*
 * Drives the header and tool bar views inside a real window and checks their styles, measured
 * heights, subview frames, button looks and tap reports. A tool bar asks its delegate for view IDs
 * on reload, its container turns those IDs into buttons, and a tap on a button travels back to the
 * delegate with the tapped view. The header tests set a style or a title and then measure or lay
 * out the view. Frames are read only after a layout or a settled driver, and expected colours come
 * from the shared resource manager, so a change to the scheme does not break them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/header/TRBasicHeaderView.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/toolbar/TRToolBarView.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

// Each test gets its own window and a driver bound to it, so views, running animations and taps do
// not leak from one test to the next.
class TRHeaderToolBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(Size{375, 812}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
    }
    void TearDown() override {
        driver.reset();
        // The loop walks a copy of the list, because removing a view from its parent changes the
        // window's own list while it is being walked.
        for (auto v : std::vector(window->subviews()))
            v->removeFromSuperview();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

// A screen's side of the tool bar: the IDs it wants and the taps.
class TRTestToolBarDelegate : public TRToolBarViewDelegate {
public:
    std::vector<int64_t> wanted;
    std::vector<int64_t> selected;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override {
        // The cast is to a reference, so a container of another type throws std::bad_cast and
        // fails the test instead of being skipped quietly.
        auto& tools = dynamic_cast<TRToolViewContainer&>(container);
        // The order of the wanted list is the order in which buttons are asked for.
        for (int64_t id : wanted)
            tools.addOrFindButtonOfViewID(id);
    }
    void didSelectToolView(TRToolView& view) override { selected.push_back(view.viewID()); }
};

struct TRStatusCounter : TRBasicHeaderViewDelegate {
    int calls = 0;
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView&) override { ++calls; }
};

} // namespace

TEST_F(TRHeaderToolBarTest, HeaderStyles) {
    const TRUIResourceManager& s = TRUIResourceManager::currentScheme();
    // One row per style with the looks expected after switching to it from a new header. Box and
    // separator are optional colours, where an empty one means that the view itself must be
    // absent, not merely uncoloured.
    struct Case {
        int32_t style;
        std::optional<Color> box;       // none: no box
        std::optional<Color> separator; // none: no line
        bool floating;
        bool lightStatusBar;
    } cases[] = {
        // Style 0 keeps what style 1 made.
        {0, s.pageHeaderBGColorDefault(), Color{0, 0, 0, 0.5}, false, false},
        {1, s.pageHeaderBGColorDefault(), Color{0, 0, 0, 0.5}, false, true},
        {2, s.pageHeaderBGColorEdit(), Color::rgb(158, 206, 145), false, true},
        {3, s.commonContentDrakBGColor(), Color{0, 0, 0, 0.15}, false, true},
        {4, s.pageHeaderBGColorDarkTransparent(), Color{1, 1, 1, 0.25}, true, true},
        {5, s.pageHeaderBGColorWhiteTransparent(), Color{0, 0, 0, 0.25}, true, false},
        {6, s.commonOpaqueBarBGColor(), Color::white(200 / 255.0, 0.5), false, false},
        {7, std::nullopt, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        auto header = std::make_shared<TRBasicHeaderView>(Rect{0, 0, 375, 44});
        auto counter = std::make_shared<TRStatusCounter>();
        // The delegate is attached after construction, so the count covers only the style change
        // made below.
        header->setDelegate(counter);
        EXPECT_EQ(header->style(), 1);
        header->setStyle(c.style);
        // Setting the style the header already has is no change and sends no notice. Style 0 does
        // send one, although box and line stay as they were.
        EXPECT_EQ(counter->calls, c.style == 1 ? 0 : 1) << c.style;
        // ASSERT rather than EXPECT, because the checks below dereference the box and would crash
        // on a null one.
        ASSERT_EQ(bool(header->backgroundBox()), bool(c.box)) << c.style;
        if (c.box) {
            EXPECT_EQ(header->backgroundBox()->backgroundColor(), c.box) << c.style;
            // The box has to be first in the subview list and the separator last, so that whatever
            // else a header holds lies between them.
            EXPECT_EQ(header->subviews().front(), header->backgroundBox());
        }
        ASSERT_EQ(bool(header->seperatorLine()), bool(c.separator)) << c.style;
        if (c.separator) {
            EXPECT_EQ(header->seperatorLine()->backgroundColor(), c.separator) << c.style;
            EXPECT_EQ(header->subviews().back(), header->seperatorLine());
        }
        EXPECT_EQ(header->shadowHeight(), c.separator ? 1 : 0);
        EXPECT_EQ(header->isFloating(), c.floating) << c.style;
        // The status bar follows the style number, not the box: style 0 shows the box of style 1
        // but does not ask for light content.
        EXPECT_EQ(header->preferredStatusBarStyle() == TRStatusBarStyleLightContent,
                  c.lightStatusBar)
            << c.style;
        // The separator takes the lowest point of the header and the box the rest: with a height
        // of 44 the box is 43 high and the line sits at y 43.
        header->layoutIfNeeded();
        if (c.box)
            EXPECT_EQ(header->backgroundBox()->frame(), (Rect{0, 0, 375, 43}));
        if (c.separator)
            EXPECT_EQ(header->seperatorLine()->frame(), (Rect{0, 43, 375, 1}));
    }
    // A header from a nib starts at style 0 with its own height.
    auto nib = TRBasicHeaderView::initWithCoder(Rect{0, 0, 320, 52});
    EXPECT_EQ(nib->style(), 0);
    EXPECT_FALSE(nib->backgroundBox());
    // The nib's height of 52 is returned as it is and is not stretched to the 100 on offer.
    EXPECT_EQ(nib->heightThatFitsBoundSize(Size{320, 100}), 52);
}

TEST_F(TRHeaderToolBarTest, TitleHeaderMeasuresItsTitle) {
    auto header = std::make_shared<TRTitleHeaderView>(Rect{0, 0, 375, 44});
    window->addSubview(header);
    // Without a title the header counts as invisible and measures 0, so it takes no room even
    // though its frame is 44 high.
    EXPECT_FALSE(header->isVisible());
    EXPECT_EQ(header->heightThatFitsBoundSize(Size{375, 1000}), 0);
    header->setTitle("A title long enough to need more than one line on a phone held upright, "
                     "and then some more words");
    EXPECT_TRUE(header->isVisible());
    double height = header->heightThatFitsBoundSize(Size{375, 1000});
    header->setFrame(Rect{0, 0, 375, height});
    header->layoutIfNeeded();
    Rect label = header->titleLabel()->frame();
    // The label may use the 375 points less 8 on either side, which leaves 359.
    EXPECT_LE(label.width, 359);
    EXPECT_GT(label.height, 20); // two lines at least
    // The height is built from 4 above the label, 8 below it and 1 for the separator. The checks
    // after it confirm the split: the label is centred across and ends 9 points above the bottom
    // edge.
    EXPECT_EQ(height, label.height + 4 + 8 + 1);
    EXPECT_DOUBLE_EQ(label.x + label.width / 2, 375 / 2.0);
    EXPECT_DOUBLE_EQ(label.y + label.height, height - 8 - 1);
    // Paddings narrow it.
    header->setContentPaddingLeft(44);
    header->setContentPaddingRight(44);
    // Layout is requested by hand, so the check does not depend on the padding setters doing it.
    // The two paddings of 44 come off the 359, leaving at most 271.
    header->setNeedsLayout();
    header->layoutIfNeeded();
    EXPECT_LE(header->titleLabel()->frame().width, 359 - 88);
    // Hidden or transparent headers are not visible.
    header->setAlpha(0);
    EXPECT_FALSE(header->isVisible());
    // Alpha goes back to 1 first, so that the next check can fail only because of the visibility
    // flag.
    header->setAlpha(1);
    header->setIsVisible(false);
    EXPECT_FALSE(header->isVisible());

    // The label follows the style's colours.
    const TRUIResourceManager& s = TRUIResourceManager::currentScheme();
    header->setStyle(5);
    EXPECT_EQ(header->titleLabel()->textColor(), s.pageHeaderBlackTitleColor());
    EXPECT_FALSE(header->titleLabel()->backgroundColor());
    // Style 6 gives the label the same background colour as the header's box, while style 5 leaves
    // the label without one.
    header->setStyle(6);
    EXPECT_EQ(header->titleLabel()->textColor(), s.commonTextDarkColor());
    EXPECT_EQ(header->titleLabel()->backgroundColor(), s.commonOpaqueBarBGColor());
}

TEST_F(TRHeaderToolBarTest, ToolBarStyles) {
    auto delegate = std::make_shared<TRTestToolBarDelegate>();
    delegate->wanted = {70, 2};
    // The lines flag covers the background box and the separator together, since a style has both
    // or neither. Style 2 has a row of buttons without them, and style 0 has no container at all,
    // so a reload must cope with a missing one.
    struct Case {
        int32_t style;
        bool lines;
        bool container;
        bool floating;
    } cases[] = {
        {0, false, false, false}, {1, true, true, false}, {2, false, true, true},
        {3, true, true, true},    {4, true, true, true},  {9, true, true, true},
    };
    for (const auto& c : cases) {
        auto bar = std::make_shared<TRToolBarView>(delegate, c.style);
        window->addSubview(bar);
        bar->reloadAllToolViews();
        EXPECT_EQ(bool(bar->backgroundBox()), c.lines) << c.style;
        EXPECT_EQ(bool(bar->seperatorLine()), c.lines) << c.style;
        EXPECT_EQ(bool(bar->toolContainer()), c.container) << c.style;
        EXPECT_EQ(bar->isFloating(), c.floating) << c.style;
        EXPECT_EQ(bar->isVisible(), c.style != 0) << c.style;
        EXPECT_FALSE(bar->shadowImageView());
        // The separator adds its point to the row: style 1 gives 41, style 2 without a line gives
        // 40, and style 0 gives 0.
        double height = bar->heightThatFitsBoundSize(Size{375, 100});
        if (!c.container)
            EXPECT_EQ(height, 0);
        else
            // Style-1 buttons are 60 high, capped to 40 in a row under 400.
            EXPECT_EQ(height, 40 + (c.lines ? 1 : 0)) << c.style;
        // Style 9 gets the same views as styles 3 and 4, but its box and line are left uncoloured.
        if (c.style == 9) {
            EXPECT_FALSE(bar->backgroundBox()->backgroundColor());
            EXPECT_FALSE(bar->seperatorLine()->backgroundColor());
        }
        bar->removeFromSuperview();
    }
    // Laid out: line on top, box under it to the bottom, the row inset.
    auto bar = std::make_shared<TRToolBarView>(delegate, 1);
    bar->setFrame(Rect{0, 700, 375, 75});
    bar->setPaddingBottom(34);
    window->addSubview(bar);
    // The height of 75 splits into 1 for the line, 40 for the row and 34 of bottom padding. The
    // box runs on under the padding, hence 74, while the row stops above it and is inset by 8 on
    // each side, hence 359.
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->seperatorLine()->frame(), (Rect{0, 0, 375, 1}));
    EXPECT_EQ(bar->backgroundBox()->frame(), (Rect{0, 1, 375, 74}));
    EXPECT_EQ(bar->toolContainer()->frame(), (Rect{8, 1, 359, 40}));
    EXPECT_EQ(bar->backgroundBox()->backgroundColor(),
              TRUIResourceManager::currentScheme().commonOpaqueBarBGColor());
    // Emptied: no height at all.
    delegate->wanted.clear();
    bar->reloadAllToolViews();
    // The separator's point is dropped too, so a bar without buttons measures 0 and not 1.
    EXPECT_EQ(bar->heightThatFitsBoundSize(Size{375, 100}), 0);
}

TEST_F(TRHeaderToolBarTest, ButtonRowsAndSpacers) {
    auto container = std::make_shared<TRToolViewContainer>();
    // In this mode the free width is shared out between the buttons, with none left at the ends.
    // Three buttons of 50 in 300 leave 150, so two gaps of 75 put them at 0, 125 and 250.
    container->setAutoMarginMode(2);
    container->setFrame(Rect{0, 0, 300, 48});
    for (int64_t id : {2, 3, 4})
        container->addOrFindButtonOfViewID(id);
    container->layoutIfNeeded();
    std::vector<double> xs;
    for (const auto& v : container->subviews()) {
        xs.push_back(v->frame().x);
        EXPECT_EQ(v->frame().y, -6); // 60 high, centred in 48
        EXPECT_EQ(v->frame().width, 50);
    }
    EXPECT_EQ(xs, (std::vector<double>{0, 125, 250}));
    // The width is the same in both calls, so the height on offer decides: 48 caps the row at 40,
    // while 400 lets the buttons have their full 60. Layout does not apply this cap, as the y of
    // -6 above shows.
    EXPECT_EQ(container->contentSizeThatFits(Size{300, 48}), (Size{300, 40}));
    EXPECT_EQ(container->contentSizeThatFits(Size{300, 400}), (Size{300, 60}));

    // A spacer takes no width but keeps the first place.
    auto spaced = std::make_shared<TRToolViewContainer>();
    spaced->setAutoMarginMode(2);
    spaced->setFrame(Rect{0, 0, 300, 48});
    auto spacer = spaced->addOrFindButtonOfViewID(1);
    ASSERT_TRUE(spacer);
    EXPECT_FALSE(spacer->button());
    EXPECT_EQ(spacer->brickSizeThatFitsRowWidth(300), (Size{0, 1}));
    spaced->addOrFindButtonOfViewID(71);
    // ID 71 counts as a key operation here, so ID 2 lands in front of it although it was added
    // later. The spacer stays first.
    spaced->insertBeforeKeyOperationOrFindButtonOfViewIDWithStyle(2, 1);
    spaced->layoutIfNeeded();
    std::vector<int64_t> order;
    for (const auto& v : spaced->containerSubviews())
        order.push_back(KSContainerView::containerSubviewOf(v.get())->viewID());
    EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 71}));
    EXPECT_EQ(spacer->frame().x, 0);
    EXPECT_EQ(spacer->frame().width, 0);
    // The spacer still counts as an item when the gaps are worked out: three items make two gaps,
    // and 200 free points give 100 each. The first gap starts at the spacer's zero width, so ID 2
    // begins at 100.
    EXPECT_EQ(spaced->subviewOfID(2)->frame().x, 100); // margin (300 - 100) / 2

    // Too wide for any automatic margin: the first button takes the rest.
    auto crowded = std::make_shared<TRToolViewContainer>();
    crowded->setAutoMarginMode(2);
    crowded->setFrame(Rect{0, 0, 140, 48});
    for (int64_t id : {70, 2, 3})
        crowded->addOrFindButtonOfViewID(id);
    crowded->layoutIfNeeded();
    // The later buttons keep their width of 50 and a gap of 16 each, 132 together, which leaves 8
    // for the first. The others then start at 24 and 90, and the row ends exactly at 140.
    EXPECT_EQ(crowded->subviewOfID(70)->frame().width, 140 - 2 * (16 + 50));
    EXPECT_EQ(crowded->subviewOfID(2)->frame().x, 8 + 16);
    EXPECT_EQ(crowded->subviewOfID(3)->frame().x, 8 + 16 + 50 + 16);
}

TEST_F(TRHeaderToolBarTest, ButtonLooksByViewID) {
    const TRUIResourceManager& s = TRUIResourceManager::currentScheme();
    EXPECT_EQ(TRButtonToolView::buttonColorForToolViewID(6), s.commonDistructionActionColor());
    EXPECT_EQ(TRButtonToolView::buttonColorForToolViewID(54), s.commonDistructionActionColor());
    EXPECT_EQ(TRButtonToolView::buttonColorForToolViewID(72), (Color{0, 0, 0, 1}));
    EXPECT_EQ(TRButtonToolView::buttonColorForToolViewID(70), s.commonActionColor());
    EXPECT_EQ(TRButtonToolView::buttonTitleKeyForToolViewID(70), "Tool_Title_Back");
    EXPECT_EQ(TRButtonToolView::buttonTitleForToolViewID(70),
              platform::Bundle::main()->localizedStringForKeyValueTable("Tool_Title_Back", ""));
    // The comparison with the bundle could still pass if the key were missing there, so the
    // literal text pins down the real translation.
    EXPECT_EQ(TRButtonToolView::buttonTitleForToolViewID(70), "Back");
    EXPECT_EQ(TRButtonToolView::buttonImageNameForToolViewID(70), "tool_operation_prev");
    EXPECT_TRUE(TRButtonToolView::buttonImageForToolViewID(70));
    // Title, image and colour are looked up separately, so an ID may lack one and have another: 72
    // has no title but does have its own colour.
    EXPECT_FALSE(TRButtonToolView::buttonTitleForToolViewID(71));
    EXPECT_FALSE(TRButtonToolView::buttonTitleForToolViewID(72));
    EXPECT_FALSE(TRButtonToolView::buttonImageForToolViewID(33));
    EXPECT_FALSE(TRButtonToolView::buttonTitleForToolViewID(48)); // not in the table
    // Every image the table names is in the bundle.
    for (int64_t id = 1; id <= 94; ++id)
        if (auto name = TRButtonToolView::buttonImageNameForToolViewID(id))
            EXPECT_TRUE(KSImageNamed(*name)) << *name;

    auto button = std::make_shared<TRButtonToolView>(6, nullptr);
    button->setButtonStyle(TRButtonToolStyleImageLeftOfTitle);
    EXPECT_EQ(button->button()->titleColorForState(platform::ControlStateNormal),
              s.commonDistructionActionColor());
    EXPECT_EQ(button->button()->titleForState(platform::ControlStateNormal),
              TRButtonToolView::buttonTitleForToolViewID(6));
    EXPECT_EQ(button->brickSizeThatFitsRowWidth(10).height, 48);
    // A new ID blanks the button until a style is applied again.
    button->setViewID(22);
    // The style falls back to 0 and has to be applied again by whoever changes the ID, which is
    // why the exchange test checks the style after a swap.
    EXPECT_EQ(button->buttonStyle(), 0);
    EXPECT_FALSE(button->button()->titleForState(platform::ControlStateNormal));
    EXPECT_FALSE(button->button()->imageForState(platform::ControlStateNormal));
    button->setButtonStyle(TRButtonToolStyleImageOnly);
    // The size ignores the row width passed in: the button asks for 50 even in a row of 10.
    EXPECT_EQ(button->brickSizeThatFitsRowWidth(10), (Size{50, 48}));
    EXPECT_FALSE(button->button()->titleForState(platform::ControlStateNormal));
    EXPECT_TRUE(button->button()->imageForState(platform::ControlStateNormal));
}

// The buttons show their images untinted, so each image is drawn 25 points
// square in its title's colour (the bin red like "Delete"), with real ink.
TEST_F(TRHeaderToolBarTest, ButtonImagesTakeTheirTitlesColour) {
    for (int64_t id = 1; id <= 94; ++id) {
        auto image = TRButtonToolView::buttonImageForToolViewID(id);
        if (!image)
            continue;
        const auto name = *TRButtonToolView::buttonImageNameForToolViewID(id);
        EXPECT_EQ((Size{image->width(), image->height()}), (Size{25, 25})) << name;
        const Color title = TRButtonToolView::buttonColorForToolViewID(id);
        int solid = 0, offColour = 0;
        for (uint32_t y = 0; y < image->pixelHeight(); ++y)
            for (uint32_t x = 0; x < image->pixelWidth(); ++x) {
                const uint8_t* p = image->pixelAt(x, y);
                // Pixels on soft edges can hold a blended colour, so only fully opaque ones are
                // compared.
                if (p[3] != 255)
                    continue;
                ++solid;
                // A difference of 2 out of 255 is allowed for rounding: a component of 0.5 is
                // 127.5, and a stored 127 or 128 both pass.
                if (std::abs(p[0] - title.red * 255) > 2 || std::abs(p[1] - title.green * 255) > 2 ||
                    std::abs(p[2] - title.blue * 255) > 2)
                    ++offColour;
            }
        // Without a minimum of solid pixels, a blank image would pass the colour check, having
        // nothing to compare.
        EXPECT_GT(solid, 60) << name;
        EXPECT_EQ(offColour, 0) << name << " for " << id;
    }
}

TEST_F(TRHeaderToolBarTest, ExchangingAndTapping) {
    auto delegate = std::make_shared<TRTestToolBarDelegate>();
    delegate->wanted = {70, 24, 71};
    auto bar = std::make_shared<TRToolBarView>(delegate, 1);
    bar->setFrame(Rect{0, 700, 375, 49});
    window->addSubview(bar);
    bar->reloadAllToolViews();
    auto tools = bar->toolContainer();
    EXPECT_EQ(tools->countOfButtons(), 3);
    EXPECT_FALSE(tools->tryToExchangeButtonFromViewIDToViewID(24, 70)); // present
    // Swapping an ID for itself is refused, and so is a swap whose source is not in the row, as
    // with 99 below.
    EXPECT_FALSE(tools->tryToExchangeButtonFromViewIDToViewID(24, 24));
    EXPECT_FALSE(tools->tryToExchangeButtonFromViewIDToViewID(99, 26));
    // The swap reuses this very view and changes its ID in place, so the pointer stays good
    // throughout.
    auto edit = tools->subviewOfIDAs<TRButtonToolView>(24);
    EXPECT_TRUE(tools->tryToExchangeButtonFromViewIDToViewID(24, 26));
    EXPECT_EQ(edit->viewID(), 24); // until it has shrunk
    // Time is advanced in halves to look at the middle of the animation. After the first 0.25 the
    // button has shrunk and takes on the new ID, style and title; during the second it grows back
    // to the identity transform.
    driver->advance(0.25);
    EXPECT_EQ(edit->viewID(), 26);
    EXPECT_EQ(edit->buttonStyle(), 1);
    EXPECT_EQ(edit->button()->titleForState(platform::ControlStateNormal),
              TRButtonToolView::buttonTitleForToolViewID(26));
    driver->advance(0.25);
    EXPECT_TRUE(platform::affineTransformIsIdentity(edit->transform()));

    // A tap reports the button's view.
    driver->settle();
    // The bounds are converted to window coordinates, because the driver taps in the window and
    // not in the row.
    Rect frame = edit->convertRectToView(edit->bounds(), nullptr);
    driver->tap(platform::Point{frame.x + frame.width / 2, frame.y + frame.height / 2});
    EXPECT_EQ(delegate->selected, (std::vector<int64_t>{26}));
    // Disabled: no report.
    tools->setButtonOfViewIDEnable(26, false);
    driver->tap(platform::Point{frame.x + frame.width / 2, frame.y + frame.height / 2});
    EXPECT_EQ(delegate->selected.size(), 1u);
    // Titles keep the style; removal and reload.
    tools->setButtonOfViewIDTitle(70, std::string("Maps"));
    EXPECT_EQ(tools->subviewOfIDAs<TRButtonToolView>(70)->buttonStyle(), 1);
    EXPECT_EQ(tools->subviewOfIDAs<TRButtonToolView>(70)->button()->titleForState(0), "Maps");
    tools->removeButtonOfViewID(71);
    EXPECT_EQ(tools->countOfButtons(), 2);
    delegate->wanted = {70};
    // The reload drops 26, which the delegate no longer wants, and works on the same container, so
    // the pointer taken earlier sees the new count.
    bar->reloadAllToolViews();
    EXPECT_EQ(tools->countOfButtons(), 1);
}

TEST_F(TRHeaderToolBarTest, ATapThatChangesTheToolBarKeepsTheTappedView) {
    // The screen answers a tap on "Edit" with the editing buttons; the
    // tapped button is swept while the screen still looks at it.
    struct Switcher : TRTestToolBarDelegate {
        // A plain pointer, so the delegate does not own the bar. The test's own shared pointer
        // keeps the bar alive during the tap.
        TRToolBarView* bar = nullptr;
        std::vector<int64_t> seenAfterReload;
        void didSelectToolView(TRToolView& view) override {
            selected.push_back(view.viewID());
            wanted = {70, 26, 27};
            bar->reloadAllToolViews();
            // Reads the view after the reload has removed it from the row. This works only if the
            // caller of the delegate holds on to the view until the callback returns.
            seenAfterReload.push_back(view.viewID());
        }
    };
    auto delegate = std::make_shared<Switcher>();
    delegate->wanted = {70, 24, 71};
    auto bar = std::make_shared<TRToolBarView>(delegate, 1);
    // The bar needs the delegate for its construction, so the link back can be set only
    // afterwards, and it must be in place before the tap, which dereferences it.
    delegate->bar = bar.get();
    bar->setFrame(Rect{0, 700, 375, 49});
    window->addSubview(bar);
    bar->reloadAllToolViews();
    driver->settle();
    // Held weakly, because a strong pointer here would itself keep the button alive and hide a
    // premature release.
    std::weak_ptr<platform::View> edit = bar->toolContainer()->subviewOfID(24);
    Rect frame = edit.lock()->convertRectToView(edit.lock()->bounds(), nullptr);
    driver->tap(platform::Point{frame.x + frame.width / 2, frame.y + frame.height / 2});
    EXPECT_EQ(delegate->selected, (std::vector<int64_t>{24}));
    // The removed button still reports 24, so it was not turned into one of the new buttons.
    EXPECT_EQ(delegate->seenAfterReload, (std::vector<int64_t>{24}));
    // Whatever kept the button alive during the callback must let go afterwards, otherwise swept
    // buttons would pile up.
    EXPECT_TRUE(edit.expired());
    EXPECT_TRUE(bar->toolContainer()->subviewOfID(26));
}
