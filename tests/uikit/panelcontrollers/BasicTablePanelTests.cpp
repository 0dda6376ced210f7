#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "uikit/panel/TRBasicTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRScreenTestSupport.h"
#include "uikit/table/KSTableViewExtension.h"

using platform::IndexPath;
using platform::Rect;
using platform::Size;

namespace {

// A table panel of given sections, counting how often each footer title
// is asked for (each footer measurement asks once).
class BtpSectionsPanel : public TRBasicTablePanelController {
public:
    struct Section {
        int64_t rows = 0;
        std::optional<std::string> header;
        std::optional<std::string> footer;
    };
    std::vector<Section> sections;
    std::map<int64_t, int> footerQueries;

    int64_t numberOfSectionsInTableView(platform::TableView&) override {
        return int64_t(sections.size());
    }
    int64_t tableViewNumberOfRowsInSection(platform::TableView&, int64_t section) override {
        return sections[size_t(section)].rows;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView&,
                                                                int64_t section) override {
        return sections[size_t(section)].header;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView&,
                                                                int64_t section) override {
        ++footerQueries[section];
        return sections[size_t(section)].footer;
    }
};

class BasicTablePanelTest : public TRScreenTest {
protected:
    void show(const std::shared_ptr<TRBasicPanelController>& panel) {
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(0.5);
    }
};

} // namespace

// Header heights: an empty section 0 gets the smallest positive height,
// other empty sections 0; sections with rows 44 with a title, else 20.
// Footers: 0 without rows, else the measured text, and a panel footer view
// adds its height and a gap of 9 (15 when there is no text).
TEST_F(BasicTablePanelTest, HeaderAndFooterHeightsBySection) {
    makeWindow(Size{390, 844});
    auto panel = std::make_shared<BtpSectionsPanel>();
    panel->sections = {{0, "Empty first", "No footer"},
                       {0, "Empty", "No footer"},
                       {2, "Titled", std::nullopt},
                       {2, "", std::nullopt},
                       {2, std::nullopt, "A footer"}};
    show(panel);
    auto& table = *panel->tableView();
    const double headers[] = {std::numeric_limits<double>::min(), 0, 44, 20, 20};
    for (int64_t s = 0; s < 5; ++s)
        EXPECT_EQ(panel->tableViewHeightForHeaderInSection(table, s), headers[s]) << s;

    const double text = KSUITableView::defaultFooterHeightForSectionWithFontPaddingDefaultHeight(
        table, 4, TRUIResourceManager::currentScheme().normalTextFont(),
        platform::EdgeInsets{6, 10, 8, 10}, 0);
    ASSERT_GT(text, 14);
    const double footers[] = {0, 0, 0, 0, text};
    for (int64_t s = 0; s < 5; ++s)
        EXPECT_EQ(panel->tableViewHeightForFooterInSection(table, s), footers[s]) << s;

    panel->setPanelFooterView(std::make_shared<platform::View>(Rect{0, 0, 100, 30}));
    panel->clearAllCachedFooterHeight();
    EXPECT_EQ(panel->tableViewHeightForFooterInSection(table, 0), 0);
    EXPECT_EQ(panel->tableViewHeightForFooterInSection(table, 2), 15 + 30);
    EXPECT_EQ(panel->tableViewHeightForFooterInSection(table, 4), text + 9 + 30);
}

// Footers of sections 0-29 are measured once until the panel lays out its
// content again; those of sections 30 and above on every query.
TEST_F(BasicTablePanelTest, FootersFromSectionThirtyAreMeasuredOnEveryQuery) {
    makeWindow(Size{390, 844});
    auto panel = std::make_shared<BtpSectionsPanel>();
    panel->sections.assign(32, BtpSectionsPanel::Section{1, std::nullopt, "Footer"});
    show(panel);
    auto& table = *panel->tableView();
    for (int64_t s : {0, 29, 30, 31}) {
        panel->tableViewHeightForFooterInSection(table, s);
        const int before = panel->footerQueries[s];
        const double first = panel->tableViewHeightForFooterInSection(table, s);
        const double second = panel->tableViewHeightForFooterInSection(table, s);
        EXPECT_EQ(first, second) << s;
        EXPECT_EQ(panel->footerQueries[s] - before, s < 30 ? 0 : 2) << s;
        EXPECT_EQ(panel->cachedFooterHeightOfSection(s), s < 30 ? first : -1) << s;
    }
    // A layout of the panel's content clears the cache.
    panel->panelView()->setNeedsLayout();
    panel->panelView()->layoutIfNeeded();
    EXPECT_EQ(panel->cachedFooterHeightOfSection(0), -1);
    const int before = panel->footerQueries[0];
    panel->tableViewHeightForFooterInSection(table, 0);
    EXPECT_EQ(panel->footerQueries[0], before + 1);
}

// The base panel is 296 x 200 of content; a table panel is as high as its
// rows between one row and the backdrop less 80, the least winning in a
// backdrop too low for both.
TEST_F(BasicTablePanelTest, ContentHeightBetweenOneRowAndTheBackdrop) {
    struct Case {
        Size window;
        int64_t rows;
        double height;
    };
    const Case cases[] = {
        {{390, 844}, 0, 44 + 18},           // no rows: the least
        {{390, 844}, 3, 1 + 132 + 20 + 18}, // one untitled header of 20
        {{390, 844}, 40, 844 - 80},         // cut at the backdrop
        {{390, 100}, 3, 44 + 18},           // the least beats a maximum of 20
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        makeWindow(c.window);
        auto panel = std::make_shared<BtpSectionsPanel>();
        panel->sections = {{c.rows, std::nullopt, std::nullopt}};
        show(panel);
        const KSGSize fit =
            panel->panelEstimatedContentSizeThatFit(*panel->panelView(), KSGSize{1000, 1000});
        EXPECT_DOUBLE_EQ(fit.width, 296);
        EXPECT_DOUBLE_EQ(fit.height, c.height);
        EXPECT_EQ(panel->closeButton(), nullptr);
        EXPECT_DOUBLE_EQ(panel->bottomPadding(), 0);
    }
    TRBasicPanelController plain;
    TRBasicPanel dummy(nullptr);
    const KSGSize base = plain.panelEstimatedContentSizeThatFit(dummy, KSGSize{1000, 1000});
    EXPECT_DOUBLE_EQ(base.width, 296);
    EXPECT_DOUBLE_EQ(base.height, 200);
}

// The right view sits at the right end of a header, 12 points in and
// centred vertically; the panel footer view spans a footer's bottom.
TEST_F(BasicTablePanelTest, RightViewAndPanelFooterViewPlacement) {
    makeWindow(Size{390, 844});
    auto panel = std::make_shared<BtpSectionsPanel>();
    panel->sections = {{2, "Layers", "Tap a layer to show it"}};
    panel->setRightView(std::make_shared<platform::View>(Rect{0, 0, 30, 20}));
    panel->setPanelFooterView(std::make_shared<platform::View>(Rect{0, 0, 50, 24}));
    show(panel);
    auto& table = *panel->tableView();
    auto header = panel->tableViewViewForHeaderInSection(table, 0);
    ASSERT_TRUE(header);
    header->setFrame(Rect{0, 0, table.bounds().width, 44});
    header->layoutIfNeeded();
    EXPECT_EQ(panel->rightView()->superview(), header.get());
    EXPECT_EQ(panel->rightView()->frame(), (Rect{table.bounds().width - 12 - 30, 12, 30, 20}));

    auto footer = panel->tableViewViewForFooterInSection(table, 0);
    ASSERT_TRUE(footer);
    const Rect f = footer->frame();
    EXPECT_EQ(panel->panelFooterView()->superview(), footer.get());
    EXPECT_EQ(panel->panelFooterView()->frame(), (Rect{0, f.maxY() - 24, f.width, 24}));
}

namespace {

// A base panel bringing its own content view and a close button.
class BtpNibPanel : public TRBasicPanelController {
public:
    BtpNibPanel() {
        setPanelContentFromNIB(std::make_shared<platform::View>(Rect{0, 0, 100, 100}));
    }
    bool willLoadCloseButtonWhenInit() const override { return true; }
};

} // namespace

// The base panel: its content view fills the panel's 296 x 200 content,
// the close button sits on the content's bottom edge 24 in from the right,
// the backdrop is black at half alpha over a clear root, and the status bar
// is light.
TEST_F(BasicTablePanelTest, BasePanelContentAndCloseButton) {
    makeWindow(Size{390, 844});
    auto panel = std::make_shared<BtpNibPanel>();
    show(panel);
    EXPECT_DOUBLE_EQ(panel->bottomPadding(), 24);
    const Rect frame = panel->panelView()->frame();
    EXPECT_EQ(frame, (Rect{(390 - 320) / 2.0, (844 - 220) / 2.0, 320, 220}));
    EXPECT_EQ(panel->panelContentFromNIB()->frame(), (Rect{12, 4, 296, 200}));
    EXPECT_EQ(panel->panelContentFromNIB()->superview(), panel->panelView().get());
    EXPECT_EQ(panel->closeButton()->frame(), (Rect{12 + 296 - 24 - 24, 4 + 200 - 24, 48, 48}));
    EXPECT_EQ(panel->contentView()->backgroundColor(), (platform::Color{0, 0, 0, 0.5}));
    EXPECT_EQ(panel->view()->backgroundColor(), std::nullopt);
    EXPECT_EQ(panel->view()->alpha(), 1);
    EXPECT_EQ(panel->contentView()->subviews().front(), panel->panelView());
    EXPECT_EQ(panel->preferredStatusBarStyle(), platform::StatusBarStyle::LightContent);
    // The panel itself leaves taps to the screen.
    EXPECT_FALSE(panel->panelView()->enableAutoDismissWhenTouchOutside());
    EXPECT_FALSE(panel->panelView()->enableAutoDismissWhenTouchInside());
    driver->tap(middle(inWindow(*panel->closeButton())));
    driver->advance(0.5);
    EXPECT_EQ(panel->parentViewController(), nullptr);
}
