/*
 * Runs a list screen in a phone window of 320 by 568 and checks what it adds to a table: header
 * and footer heights, cached footer measuring, select-all buttons, headers that select their
 * section, rows kept in their section, and cell colours. The screen is the table's data source and
 * answers from public fields, which a test fills before show() makes it the window's root and lays
 * it out. Some checks call the screen's table methods directly, others read the views the table
 * has made. Two tests go down to the pixels, one looking for ink in the last text line and one
 * measuring the contrast of text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/graphics/Bitmap.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRBasicTableViewController.h"

using platform::IndexPath;
using platform::TableView;

namespace {

// A list screen whose sections the test describes.
class ListScreen : public TRBasicTableViewController {
public:
    // One row count for each section; the length of the list is the number of sections.
    std::vector<int64_t> rows;
    // May be shorter than rows: a section past the end has no title. The footers work the same
    // way.
    std::vector<std::optional<std::string>> headers;
    std::vector<std::optional<std::string>> footers;
    bool headerSelection = false;
    bool showSelectAll = false;
    bool selectAllHidden = true;
    bool rowsMove = true;
    // Counts every request for a footer title, which shows from outside whether a height was
    // measured or taken from the cache.
    int footerTitleQueries = 0;
    std::vector<std::pair<int64_t, bool>> selectAllClicks;
    std::vector<std::pair<int64_t, bool>> headerClicks;

    int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(rows.size()); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t section) override {
        return rows.at(size_t(section));
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&,
                                                                int64_t section) override {
        return size_t(section) < headers.size() ? headers[size_t(section)] : std::nullopt;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&,
                                                                int64_t section) override {
        ++footerTitleQueries;
        return size_t(section) < footers.size() ? footers[size_t(section)] : std::nullopt;
    }
    bool tableViewCanMoveRowAtIndexPath(TableView&, IndexPath) override { return rowsMove; }
    bool enableHeaderSelectionForMultipleSelection() const override { return headerSelection; }
    bool showSelectAllButtonInHeaderForSection(int64_t) override { return showSelectAll; }
    bool selectAllButtonHiddenInSection(int64_t) override { return selectAllHidden; }
    void didClickSelectAllButtonWithSelectedInSection(bool selected, int64_t section) override {
        // Stored with the section first, the other way round from the arguments, to match the
        // pairs of headerClicks.
        selectAllClicks.push_back({section, selected});
    }
    void headerOfSectionDidClickSelect(int64_t section, bool selected) override {
        headerClicks.push_back({section, selected});
    }
};

class TableScreenTest : public ::testing::Test {
protected:
    void SetUp() override { savedDevice_ = platform::currentDevice(); }
    void TearDown() override {
        driver.reset();
        // A test that has already closed its own window leaves none here.
        if (window) {
            window->setRootViewController(nullptr);
            // Walks a copy, because removing a view changes the window's own list.
            for (auto v : std::vector(window->subviews()))
                v->removeFromSuperview();
        }
        window.reset();
        platform::setCurrentDevice(savedDevice_);
    }
    // The screen as the root of a phone window, laid out.
    TableView& show(const std::shared_ptr<ListScreen>& screen) {
        auto device = platform::currentDevice();
        device.isTablet = false;
        device.screenWidth = 320;
        device.screenHeight = 568;
        // Set before the window and the screen's views are made, so that what they read of the
        // device is already the phone.
        platform::setCurrentDevice(device);
        window = platform::Window::makeWindow(platform::Size{320, 568}, 2);
        window->setRootViewController(screen);
        driver = std::make_unique<platform::TestDriver>(window);
        // Settling lays the table out, so its headers, footers and cells can be asked for
        // afterwards.
        driver->settle();
        TableView* table = screen->tableView();
        EXPECT_TRUE(table);
        return *table;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;

private:
    platform::DeviceDescription savedDevice_;
};

// Joins the texts of the visible labels, parents before children, each in brackets. A hidden
// subview is left out with everything below it, so a stray visible label would show as an extra
// pair, as in "[SECOND][OTHER]".
std::string labelTextsOf(const platform::View& view) {
    std::string texts;
    if (auto* label = dynamic_cast<const platform::Label*>(&view);
        label && !label->isHidden() && !label->text().empty())
        texts += "[" + label->text() + "]";
    for (const auto& sub : view.subviews())
        if (!sub->isHidden())
            texts += labelTextsOf(*sub);
    return texts;
}

// Rows of product cells with titles, in one background style.
class TitledListScreen : public ListScreen {
public:
    // Read when a cell is created, so it has to be set before the screen is shown.
    int32_t backgroundStyle = 1;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(TableView&, IndexPath path) override {
        auto cell = std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default,
                                                      backgroundStyle, std::string());
        cell->textLabel()->setText("Waypoint " + std::to_string(path.row + 1));
        return cell;
    }
};

// WCAG's relative luminance of an sRGB colour and the contrast of two.
double tsLuminance(const platform::PixelRGBA& p) {
    // Turns a stored 0 to 255 value into linear light: a straight line near black, a power curve
    // above it. 0 gives 0 and 255 gives 1, and as the three weights add up to 1, white has a
    // luminance of 1.
    auto channel = [](uint8_t v) {
        double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(p.r) + 0.7152 * channel(p.g) + 0.0722 * channel(p.b);
}

// The order of the colours doesn't matter, as the lighter one always goes on top. Black and white
// give 1.05 / 0.05 = 21, equal colours give 1.
double tsContrast(const platform::PixelRGBA& a, const platform::PixelRGBA& b) {
    double la = tsLuminance(a);
    double lb = tsLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a label's text with the ground it stands on, probed in
// the picture: the ground is the pixel at the label's right end (past the
// text), the text the probed pixel that differs from it most.
double tsTextContrast(const platform::Bitmap& picture, const platform::Label& label, double scale) {
    std::vector<uint8_t> rgba(size_t(picture.width()) * picture.height() * 4);
    picture.copyToRGBA(rgba.data());
    // Four bytes a pixel, row after row. The position isn't checked, so the label must lie wholly
    // inside the picture.
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rgba[(size_t(y) * picture.width() + x) * 4];
        return platform::PixelRGBA{p[0], p[1], p[2], p[3]};
    };
    // Window coordinates, because the picture is of the whole window.
    platform::Rect r = label.convertRectToView(label.bounds(), nullptr);
    // From points to pixels; scale must be the one the picture was rendered at.
    auto px = [&](double v) { return uint32_t(std::lround(v * scale)); };
    // Two pixels in from the right edge, so still inside the label. This holds only while the text
    // is shorter than the label; otherwise ink could be taken for the ground.
    platform::PixelRGBA ground = at(px(r.maxX()) - 2, px(r.y + r.height / 2));
    // 1 is the lowest contrast there is. Taking the greatest finds the full colour inside the
    // strokes, since the blended pixels at their edges differ less from the ground.
    double best = 1;
    for (uint32_t y = px(r.y); y < px(r.maxY()); ++y)
        for (uint32_t x = px(r.x); x < px(r.maxX()); ++x)
            best = std::max(best, tsContrast(at(x, y), ground));
    return best;
}

} // namespace

TEST_F(TableScreenTest, SectionHeaderAndFooterHeights) {
    auto screen = std::make_shared<ListScreen>();
    // Five sections, each a different mix of rows and titles; the lists below go by the same
    // index.
    screen->rows = {0, 0, 2, 2, 2};
    screen->headers = {std::string("Empty"), std::nullopt, std::string(""), std::string("Title"),
                       std::nullopt};
    screen->footers = {std::nullopt, std::string("Gone"), std::nullopt,
                       std::string("A footer under the rows"), std::nullopt};
    TableView& table = show(screen);
    EXPECT_EQ(table.style(), platform::TableViewStyle::Grouped);

    struct Case {
        int64_t section;
        double header;
        bool headerView;
        bool footerPositive;
    };
    // Section 0 has a title but no rows and gets the smallest normal positive double: more than 0,
    // yet nothing to see, and no view. Section 1 has neither rows nor a title and gets 0. Section
    // 2's empty title counts as none, so it gets the same 10 as section 4, while a real title gets
    // 44. The footer title of section 1 gives no height, because that section has no rows.
    const std::vector<Case> cases = {
        {0, 2.2250738585072014e-308, false, false},
        {1, 0, false, false},
        {2, 10, true, false},
        {3, 44, true, true},
        {4, 10, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        double header = screen->tableViewHeightForHeaderInSection(table, c.section);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(header > 0, c.section != 1);
        EXPECT_EQ(bool(screen->tableViewViewForHeaderInSection(table, c.section)), c.headerView);
        EXPECT_EQ(screen->tableViewHeightForFooterInSection(table, c.section) > 0,
                  c.footerPositive);
    }
    // The title shows in upper case in its header.
    auto titled = screen->tableViewViewForHeaderInSection(table, 3);
    ASSERT_TRUE(titled);
    // The label texts are read after a layout pass, from a header the screen made for this call
    // and the table doesn't show.
    titled->layoutIfNeeded();
    EXPECT_EQ(labelTextsOf(*titled), "[TITLE]");
}

TEST_F(TableScreenTest, FooterHeightsCachedForTheFirstThirtySections) {
    auto screen = std::make_shared<ListScreen>();
    // 32 sections, so that two lie beyond the thirty whose heights are kept.
    screen->rows.assign(32, 1);
    screen->footers.assign(32, std::string("Some words below the section"));
    TableView& table = show(screen);

    // Asks for the height twice and counts the title requests: 1 means the first answer was kept,
    // 2 that neither was, and 0 that it had been kept earlier.
    auto queriesFor = [&](int64_t section) {
        int before = screen->footerTitleQueries;
        double first = screen->tableViewHeightForFooterInSection(table, section);
        double second = screen->tableViewHeightForFooterInSection(table, section);
        EXPECT_EQ(first, second);
        EXPECT_GT(first, 0);
        return screen->footerTitleQueries - before;
    };
    // Showing the screen may already have filled the cache, so it is emptied to make the first
    // count start from nothing.
    screen->clearAllCachedFooterHeight();
    EXPECT_EQ(queriesFor(0), 1);
    EXPECT_EQ(queriesFor(29), 1);
    // Index 29 is the last one kept; from 30 on, each call measures again.
    EXPECT_EQ(queriesFor(30), 2);
    EXPECT_EQ(queriesFor(31), 2);
    // Still kept from the first call, unharmed by the sections asked for in between.
    EXPECT_EQ(queriesFor(0), 0);
    // Every layout pass measures again.
    screen->layoutSubviews();
    EXPECT_EQ(queriesFor(0), 1);
}

namespace {

// The footer view's label, found in its subtree.
const platform::Label* footerLabelIn(const platform::View& view) {
    // Searches depth first and answers the first label found, which may be the view itself, or
    // null when there is none.
    if (auto* label = dynamic_cast<const platform::Label*>(&view))
        return label;
    for (const auto& sub : view.subviews())
        if (auto* label = footerLabelIn(*sub))
            return label;
    return nullptr;
}

// The lowest row of the picture whose pixels differ from its top-left
// pixel (the background); -1 for a blank picture.
int lowestInkRowOf(const platform::Bitmap& bitmap) {
    std::vector<uint8_t> rgba(size_t(bitmap.width()) * bitmap.height() * 4);
    bitmap.copyToRGBA(rgba.data());
    int lowest = -1;
    // Goes through all rows from the top down, so the last match is the lowest.
    for (uint32_t y = 0; y < bitmap.height(); ++y)
        for (uint32_t x = 0; x < bitmap.width(); ++x) {
            const uint8_t* p = &rgba[(size_t(y) * bitmap.width() + x) * 4];
            int diff = 0;
            for (int c = 0; c < 3; ++c)
                diff += std::abs(int(p[c]) - int(rgba[size_t(c)]));
            // The differences of red, green and blue are added and alpha is left out. Three
            // channels that are each 20 off make 60 and don't count yet, so faint blending isn't
            // taken for ink.
            if (diff > 60)
                lowest = int(y);
        }
    return lowest;
}

} // namespace

// A footer title of several lines gets every line inside the height the
// screen measured for it, and draws them; a short title keeps one line.
TEST_F(TableScreenTest, FooterTitlesShowEveryLineWithinTheirMeasuredHeight) {
    auto screen = std::make_shared<ListScreen>();
    screen->rows = {1, 1};
    screen->footers = {std::string("Only these layers are sent when the map is shared with "
                                   "another device. Photos and recorded tracks stay on this one "
                                   "unless they are added here."),
                       std::string("Short.")};
    TableView& table = show(screen);
    // Gives the height of a single line in the scheme's normal text font, which the line counts
    // below are measured in.
    platform::Label probe;
    probe.setFont(TRUIResourceManager::currentScheme().normalTextFont());
    probe.setText("Short.");
    const double lineHeight = probe.intrinsicContentSize().height;
    ASSERT_GT(lineHeight, 0);

    // The long title must wrap to 3 or 4 lines and the short one stay at 1. A range is used
    // because the breaks depend on the width of the letters.
    struct Case {
        int64_t section;
        int minLines, maxLines;
    } cases[] = {{0, 3, 4}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        platform::View* footer = table.footerViewForSection(c.section);
        ASSERT_TRUE(footer);
        const platform::Label* label = footerLabelIn(*footer);
        ASSERT_TRUE(label);
        platform::Rect f = label->convertRectToView(label->bounds(), footer);
        double measured = screen->tableViewHeightForFooterInSection(table, c.section);
        EXPECT_EQ(f.x, 10);
        EXPECT_EQ(f.width, 320 - 20);
        EXPECT_EQ(f.y, 6);
        // The measured height includes 6 of padding above and 6 below; the half point allows for
        // rounding.
        EXPECT_LE(f.maxY(), measured - 6 + 0.5) << "inside the footer's bottom padding";
        // Turns the label's height into a number of lines; a tenth of a line either way allows for
        // rounding.
        double lines = f.height / lineHeight;
        EXPECT_GE(lines, c.minLines - 0.1);
        EXPECT_LE(lines, c.maxLines + 0.1);
        // The last line is drawn, not cut off.
        auto picture = footer->snapshotBitmap(1);
        ASSERT_TRUE(picture);
        int lowest = lowestInkRowOf(*picture);
        // For the long title the ink must reach below 6 plus two line heights, so into the third
        // line at least.
        EXPECT_GT(lowest, f.y + (c.minLines - 1) * lineHeight) << "ink in the last line";
        // Measured from the label's bottom instead, so a fourth line must be drawn too when there
        // is one.
        EXPECT_GT(lowest, f.maxY() - lineHeight) << "ink in the last line";
        EXPECT_LE(lowest, f.maxY());
    }
}

TEST_F(TableScreenTest, SelectAllButtonInHeader) {
    auto screen = std::make_shared<ListScreen>();
    screen->rows = {2, 2};
    screen->headers = {std::string("First"), std::string("Second")};
    screen->showSelectAll = true;
    screen->selectAllHidden = true;
    TableView& table = show(screen);

    auto* hidden = screen->selectAllButtonInSection(1);
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->isHidden());
    auto* header = table.headerViewForSection(1);
    ASSERT_TRUE(header);
    // The button exists in the header but is hidden, so only the title is visible.
    EXPECT_EQ(labelTextsOf(*header), "[SECOND]");

    // A shown button sits 6 above the header's bottom, 20 inside its right
    // edge; a tap toggles it and names its section.
    screen->selectAllHidden = false;
    // The header on show was built while the button was hidden, so the new setting needs a reload
    // to take effect.
    table.reloadData();
    driver->settle();
    // Button and header are looked up again, because the earlier pointers come from before the
    // reload.
    auto* button = screen->selectAllButtonInSection(1);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(button->isSelected());
    header = table.headerViewForSection(1);
    platform::Rect inHeader = button->convertRectToView(button->bounds(), header);
    EXPECT_DOUBLE_EQ(inHeader.y + inHeader.height, header->bounds().height - 6);
    EXPECT_DOUBLE_EQ(inHeader.x + inHeader.width, header->bounds().width - 20);
    EXPECT_GT(inHeader.width, 0);
    // The state changes to unselected, and the callback gets that new state, so the record is
    // section 1 with false.
    button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_FALSE(button->isSelected());
    ASSERT_EQ(screen->selectAllClicks.size(), 1u);
    EXPECT_EQ(screen->selectAllClicks[0], (std::pair<int64_t, bool>{1, false}));
    // The test's screen only noted the tap, so refreshing the state brings the button back to
    // selected.
    screen->updateSelectAllButtonStatusInSection(1);
    EXPECT_TRUE(button->isSelected());
}

TEST_F(TableScreenTest, RowsMoveOnlyInsideTheirSection) {
    auto screen = std::make_shared<ListScreen>();
    screen->rows = {3, 3};
    TableView& table = show(screen);
    struct Case {
        bool canMove;
        IndexPath from;
        IndexPath proposed;
        IndexPath expected;
    };
    // A refused move answers with the path the row came from, which leaves it in place. That
    // happens for a proposal in another section, in either direction, and whenever the row can't
    // move at all.
    const std::vector<Case> cases = {
        {true, {0, 0}, {0, 2}, {0, 2}},
        {true, {0, 0}, {1, 0}, {0, 0}},
        {true, {1, 2}, {0, 1}, {1, 2}},
        {false, {0, 0}, {0, 2}, {0, 0}},
    };
    for (const Case& c : cases) {
        screen->rowsMove = c.canMove;
        EXPECT_EQ(screen->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
                      table, c.from, c.proposed),
                  c.expected);
    }
}

TEST_F(TableScreenTest, SelectableHeadersSelectTheirSection) {
    auto screen = std::make_shared<ListScreen>();
    screen->rows = {3, 2};
    screen->headers = {std::string("Places"), std::string("Tracks")};
    // Set before show(), because the headers are built while the screen is laid out.
    screen->headerSelection = true;
    TableView& table = show(screen);
    // Has to be allowed for editing, or the header could not select several rows together.
    table.setAllowsMultipleSelectionDuringEditing(true);
    screen->setTableViewEditingAnimated(true, false);
    driver->settle();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(table.isEditing());

    TRTableViewSectionHeaderView* places = screen->sectionHeaderViewForSection(0);
    ASSERT_TRUE(places);
    EXPECT_TRUE(places->isEditing());
    EXPECT_EQ(places->title(), "Places");
    // It fills its header, above the first row.
    EXPECT_EQ(places->convertRectToView(places->bounds(), &table), table.rectForHeaderInSection(0));
    EXPECT_FALSE(places->isSelected());

    auto selectedRows = [&] { return table.indexPathsForSelectedRows(); };
    // Calls the handler that a click runs: all three rows of section 0 become selected, and the
    // screen is told once.
    places->onClickSelect();
    EXPECT_EQ(selectedRows(), (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_TRUE(places->isSelected());
    ASSERT_EQ(screen->headerClicks.size(), 1u);
    EXPECT_EQ(screen->headerClicks[0], (std::pair<int64_t, bool>{0, true}));

    // A row tapped off and on: the header follows whether all are selected.
    auto tapRow = [&](IndexPath path) {
        platform::Rect r = table.rectForRowAtIndexPath(path);
        // rectForRow answers in the table's coordinates, but the driver taps in the window's.
        platform::Rect w = table.convertRectToView(r, nullptr);
        driver->tap(platform::Point{w.x + w.width / 2, w.y + w.height / 2});
        driver->settle();
    };
    // Two of the three rows are left, which is enough to unselect the header; tapping the row
    // again makes it three of three.
    tapRow({0, 1});
    EXPECT_FALSE(places->isSelected());
    tapRow({0, 1});
    EXPECT_TRUE(places->isSelected());
    // One of the two rows isn't enough to select the second header.
    tapRow({1, 0});
    EXPECT_FALSE(screen->sectionHeaderViewForSection(1)->isSelected());
    tapRow({1, 1});
    EXPECT_TRUE(screen->sectionHeaderViewForSection(1)->isSelected());

    // The header is selected now, so this click clears its own section and leaves the rows of
    // section 1 selected.
    places->onClickSelect();
    EXPECT_EQ(selectedRows(), (std::vector<IndexPath>{{1, 0}, {1, 1}}));
    EXPECT_FALSE(places->isSelected());

    // Status from the selection as a whole.
    table.selectRowAtIndexPathAnimatedScrollPosition(IndexPath{0, 0}, false,
                                                     platform::TableViewScrollPosition::None);
    // Now row 0 of three and row 1 of two are selected. As in UITableView, selection from code
    // isn't reported to the delegate, so the headers need the explicit update that follows.
    table.deselectRowAtIndexPathAnimated(IndexPath{1, 0}, false);
    screen->updateAllHeaderSelectionStatus();
    EXPECT_FALSE(places->isSelected());
    EXPECT_FALSE(screen->sectionHeaderViewForSection(1)->isSelected());

    // Leaving the editing mode on the screen ends it for the table and for the section header
    // alike.
    screen->setTableViewEditingAnimated(false, false);
    EXPECT_FALSE(table.isEditing());
    EXPECT_FALSE(places->isEditing());
}

TEST_F(TableScreenTest, CellBackgroundsFollowTheirStyle) {
    auto screen = std::make_shared<ListScreen>();
    screen->rows = {1};
    TableView& table = show(screen);
    // A colour of the test's own, so that the table's background can be told from the scheme's
    // cell colour.
    table.setBackgroundColor(platform::Color{0.1, 0.2, 0.3, 1});
    const platform::Color cellColor = TRUIResourceManager::currentScheme().cellBackgroundColor();
    for (int32_t style : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(style);
        TRTableViewCell cell(platform::TableViewCellStyle::Default, style, std::string());
        // Called directly with a cell that isn't in the table, as only the colour it sets matters.
        // Styles 0 to 2 get the scheme's cell colour, 3 and 4 the table's background.
        screen->tableViewWillDisplayCellForRowAtIndexPath(table, cell, IndexPath{0, 0});
        EXPECT_EQ(cell.backgroundColor(), style <= 2 ? cellColor : *table.backgroundColor());
    }
    // A cell that isn't a TRTableViewCell has no background style, and its colour must stay as it
    // was.
    platform::TableViewCell plain(platform::TableViewCellStyle::Default, std::string());
    auto before = plain.backgroundColor();
    screen->tableViewWillDisplayCellForRowAtIndexPath(table, plain, IndexPath{0, 0});
    EXPECT_EQ(plain.backgroundColor(), before);
}

// Selected rows of an editing list: light text only over the solid
// selection, the row's own text over the pale multiple-selection tint;
// either way at least the 4.5:1 contrast readable text needs.
TEST_F(TableScreenTest, SelectedRowsOfAnEditingListKeepTheirTextReadable) {
    struct Case {
        const char* name;
        int32_t backgroundStyle; // 2 adds the multiple-selection tint
        bool lightText;
    };
    const Case cases[] = {{"solid selection", 1, true}, {"multiple-selection tint", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<TitledListScreen>();
        screen->rows = {4};
        screen->backgroundStyle = c.backgroundStyle;
        TableView& table = show(screen);
        table.setAllowsMultipleSelectionDuringEditing(true);
        screen->setTableViewEditingAnimated(true, false);
        driver->settle();
        // Rows 0 and 2 are selected and row 1 between them is not, so the picture holds both kinds
        // for the comparison below.
        for (int64_t row : {0, 2})
            table.selectRowAtIndexPathAnimatedScrollPosition(
                IndexPath{0, row}, false, platform::TableViewScrollPosition::None);
        // The picture is taken only once the selection has settled, so no half-finished state is
        // measured.
        driver->settle();
        auto picture = driver->render();
        ASSERT_TRUE(picture);
        auto selected = table.cellForRowAtIndexPath(IndexPath{0, 2});
        auto plain = table.cellForRowAtIndexPath(IndexPath{0, 1});
        ASSERT_TRUE(selected && plain);
        // A highlighted label is the one drawn in the light text colour: expected over the solid
        // selection, not over the tint.
        EXPECT_EQ(selected->textLabel()->isHighlighted(), c.lightText);
        // The 2 is the scale show() made the window with, so label positions meet the right
        // pixels.
        double selectedContrast = tsTextContrast(*picture, *selected->textLabel(), 2);
        double plainContrast = tsTextContrast(*picture, *plain->textLabel(), 2);
        EXPECT_GE(selectedContrast, 4.5);
        EXPECT_GE(plainContrast, 4.5);
        // Pictures are written only when this variable is set, to the folder it names. The style
        // number in the file name keeps the two cases from overwriting each other.
        if (const char* folder = std::getenv("TERVIO_UI_PNG_DIR")) {
            KSError error;
            driver->renderPNG(std::string(folder) + "/editing-list-" +
                                  std::to_string(c.backgroundStyle) + ".png",
                              &error);
        }
        // The next case shows its screen in a window of its own.
        driver.reset();
        // The driver has already gone, and the screen is detached before its window is released.
        // After the last case TearDown finds no window and only restores the device.
        window->setRootViewController(nullptr);
        window.reset();
    }
}
