/*
 * Turns differences between old and new table contents into row and section updates, and supplies
 * measurements and stock header and footer views. For updates, compareLists finds the unmatched
 * indexes, kstveSplit sorts them into deletes, reloads and inserts, and applyRowComparison passes
 * them to the table. The height and view helpers question the table's data source and delegate
 * directly and keep no state between calls. The footer view and the footer height function lay
 * text out to the same width, so they agree only when given the same font and padding.
 */
#include "uikit/table/KSTableViewExtension.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/KSStringCore.h"
#include "ui/Label.h"

using platform::IndexPath;
using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::Rect;
using platform::Size;
using platform::TableView;

namespace KSUITableView {

namespace {

// The set is ordered and free of duplicates, so the paths come out in ascending row order, each
// row once.
std::vector<IndexPath> kstveIndexPaths(const IndexSet& rows, int64_t section) {
    std::vector<IndexPath> paths;
    paths.reserve(rows.size());
    for (int64_t row : rows)
        paths.push_back(IndexPath::indexPathForRowInSection(row, section));
    return paths;
}

// The delegate's answer, or nothing when it leaves the value to the table.
std::optional<double> kstveAnswered(double value) {
    if (value == platform::TableViewAutomaticDimension)
        return std::nullopt;
    return value;
}

// Deleted indexes are positions in the old list and inserted ones positions in the new list; a
// reloaded index is a position in both.
struct KstveSplit {
    IndexSet deleted;
    IndexSet reloaded;
    IndexSet inserted;
};

// An index that is both removed and added means the element at that position was replaced, which
// becomes one reload instead of a delete and an insert. For example, removed {1, 3} and added {1,
// 4} give reloaded {1}, deleted {3} and inserted {4}. The three sets never overlap.
KstveSplit kstveSplit(const ComparisonIndexes& indexes) {
    KstveSplit split;
    for (int64_t i : indexes.removed)
        (indexes.added.count(i) ? split.reloaded : split.deleted).insert(i);
    for (int64_t i : indexes.added)
        if (!indexes.removed.count(i))
            split.inserted.insert(i);
    return split;
}

// A line one point high that stretches with its parent's width and keeps its distance from the
// parent's top.
std::shared_ptr<platform::View> kstveLine(double y, double width, const platform::Color& color) {
    auto line = std::make_shared<platform::View>(Rect{0, y, width, 1});
    line->setBackgroundColor(color);
    line->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                              platform::ViewAutoresizingFlexibleBottomMargin);
    return line;
}

} // namespace

void insertRowsInSectionWithRowAnimation(TableView& table, const IndexSet& rows, int64_t section,
                                         RowAnimation animation) {
    table.insertRowsAtIndexPathsWithRowAnimation(kstveIndexPaths(rows, section), animation);
}

void reloadRowsInSectionWithRowAnimation(TableView& table, const IndexSet& rows, int64_t section,
                                         RowAnimation animation) {
    table.reloadRowsAtIndexPathsWithRowAnimation(kstveIndexPaths(rows, section), animation);
}

void deleteRowsInSectionWithRowAnimation(TableView& table, const IndexSet& rows, int64_t section,
                                         RowAnimation animation) {
    table.deleteRowsAtIndexPathsWithRowAnimation(kstveIndexPaths(rows, section), animation);
}

void insertRowsWithCountAfterRowInSectionWithRowAnimation(TableView& table, int64_t count,
                                                          int64_t afterRow, int64_t section,
                                                          RowAnimation animation) {
    // With afterRow 4 and count 3 the set is {5, 6, 7}; afterRow -1 starts at row 0. A count of
    // zero or less leaves the set empty, and the insert is still sent with no paths.
    IndexSet rows;
    for (int64_t i = 1; i <= count; ++i)
        rows.insert(afterRow + i);
    insertRowsInSectionWithRowAnimation(table, rows, section, animation);
}

// Each kind of change is its own call to the table, sent only when it has rows. No update batch is
// begun or ended here.
void applyRowComparison(TableView& table, int64_t section, const ComparisonIndexes& indexes,
                        RowAnimation animation) {
    KstveSplit split = kstveSplit(indexes);
    if (!split.deleted.empty())
        deleteRowsInSectionWithRowAnimation(table, split.deleted, section, animation);
    if (!split.reloaded.empty())
        reloadRowsInSectionWithRowAnimation(table, split.reloaded, section, animation);
    if (!split.inserted.empty())
        insertRowsInSectionWithRowAnimation(table, split.inserted, section, animation);
}

// compareLists only asks whether the result is 0, so here equality means "same element, no update
// needed". Values of different kinds, such as a string and a number, fall through to 0 and
// therefore count as the same.
int compareDataValues(const platform::Value& a, const platform::Value& b) {
    // Two nulls are equal; a single null sorts last, giving 1 when it is a and -1 when it is b.
    // This must come first, since the later branches expect real values.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? 1 : -1);
    if (a.isString() && b.isString()) {
        // Reduced to its sign, so the 64-bit result is never narrowed to int.
        int64_t r = KSString::localizedStandardCompare(a.string(), b.string());
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (a.isNumber() && b.isNumber()) {
        double x = a.doubleValue(), y = b.doubleValue();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.isDate() && b.isDate()) {
        double x = a.dateValue(), y = b.dateValue();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return 0;
}

void updateRowsByComparingDatasWithOldDatasWithRowAnimation(TableView& table,
                                                            const SectionDatas& datas,
                                                            const SectionDatas& oldDatas,
                                                            RowAnimation animation) {
    Comparator<platform::Value> comparator = compareDataValues;
    std::vector<platform::Value> keys, oldKeys;
    for (const auto& [key, rows] : datas)
        keys.push_back(key);
    for (const auto& [key, rows] : oldDatas)
        oldKeys.push_back(key);
    // Keys are matched by value, not by position: a section that merely moved is in neither set
    // and gets no section update.
    ComparisonIndexes sections = compareLists(keys, oldKeys, comparator);
    for (size_t n = 0; n < datas.size(); ++n) {
        // Looks for the old section with the same key and compares the rows of the two; row
        // updates are addressed to n, the position in the new data. The first match ends the
        // search, so a repeated old key is used once. A new section without a match gets no row
        // updates, because its key is in the added set and the whole section is inserted or
        // reloaded below.
        for (const auto& [oldKey, oldRows] : oldDatas) {
            if (comparator(datas[n].first, oldKey) != 0)
                continue;
            applyRowComparison(table, int64_t(n),
                               compareLists(datas[n].second, oldRows, comparator), animation);
            break;
        }
    }
    KstveSplit split = kstveSplit(sections);
    // The table's section calls are given vectors, so the ordered sets are copied, which keeps the
    // indexes ascending.
    auto list = [](const IndexSet& set) { return std::vector<int64_t>(set.begin(), set.end()); };
    if (!split.deleted.empty())
        table.deleteSectionsWithRowAnimation(list(split.deleted), animation);
    if (!split.reloaded.empty())
        table.reloadSectionsWithRowAnimation(list(split.reloaded), animation);
    if (!split.inserted.empty())
        table.insertSectionsWithRowAnimation(list(split.inserted), animation);
}

// Compares counts instead of testing each row, which relies on the table listing a selected row
// once.
bool allRowsSelectedInSection(const TableView& table, int64_t section) {
    int64_t selected = 0;
    for (const IndexPath& path : table.indexPathsForSelectedRows())
        if (path.section == section)
            ++selected;
    return selected == table.numberOfRowsInSection(section);
}

void selectRowsAtIndexPaths(TableView& table, const std::vector<IndexPath>& paths) {
    for (const IndexPath& path : paths)
        table.selectRowAtIndexPathAnimatedScrollPosition(path, false,
                                                         platform::TableViewScrollPosition::None);
}

// Adds up heights by asking the data source and delegate, not the table's laid-out content. It
// calls the delegate once per row, so the cost grows with the row count. The sum starts at 1,
// which is also the answer without a data source: three rows of 44 and a section header of 20 give
// 1 + 132 + 20 = 153.
double contentHeightForPlainStyle(TableView& table) {
    auto dataSource = table.dataSource();
    if (!dataSource)
        return 1;
    auto delegate = table.tableDelegate();
    double height = 1;
    int64_t sections = dataSource->numberOfSectionsInTableView(table);
    for (int64_t s = 0; s < sections; ++s) {
        int64_t rows = dataSource->tableViewNumberOfRowsInSection(table, s);
        for (int64_t r = 0; r < rows; ++r) {
            std::optional<double> h;
            if (delegate)
                h = kstveAnswered(delegate->tableViewHeightForRowAtIndexPath(
                    table, IndexPath::indexPathForRowInSection(r, s)));
            // A row without an answer from the delegate takes the table's rowHeight; section
            // headers and footers without one add nothing.
            height += h ? *h : table.rowHeight();
        }
        if (delegate) {
            if (auto h = kstveAnswered(delegate->tableViewHeightForHeaderInSection(table, s)))
                height += *h;
            if (auto h = kstveAnswered(delegate->tableViewHeightForFooterInSection(table, s)))
                height += *h;
        }
    }
    if (const auto& header = table.tableHeaderView())
        height += header->frame().height;
    if (const auto& footer = table.tableFooterView())
        height += footer->frame().height;
    return height;
}

// Returns 0 when the path is not among the visible rows. A visible row whose cell or content view
// can't be had falls back to the full table width.
double contentViewWidthForVisibleCellAtIndexPath(const TableView& table, IndexPath indexPath) {
    for (const IndexPath& visible : table.indexPathsForVisibleRows()) {
        if (visible != indexPath)
            continue;
        auto cell = table.cellForRowAtIndexPath(indexPath);
        if (!cell || !cell->contentView())
            return table.bounds().width;
        return cell->contentView()->bounds().width;
    }
    return 0;
}

std::shared_ptr<platform::TableViewCell> cellForRowInSection(const TableView& table, int64_t row,
                                                             int64_t section) {
    return table.cellForRowAtIndexPath(IndexPath::indexPathForRowInSection(row, section));
}

// Returns null, meaning no header, when the section has no rows, there is no delegate, or the
// delegate's header height is zero or less. Without a title the view still comes back with its
// background and separator. The label hangs from the bottom edge, so padding.top plays no part,
// and left or right padding counts only for the matching alignment.
std::shared_ptr<platform::View>
defaultHeaderForSectionWithFontTextColorSeperatorColorBackgroundColorAligmentUpperCasePadding(
    TableView& table, int64_t section, const platform::Font& font, const platform::Color& textColor,
    const std::optional<platform::Color>& seperatorColor,
    const std::optional<platform::Color>& backgroundColor, int32_t aligment, bool upperCase,
    const platform::EdgeInsets& padding) {
    auto delegate = table.tableDelegate();
    if (table.numberOfRowsInSection(section) <= 0 || !delegate)
        return nullptr;
    double h = delegate->tableViewHeightForHeaderInSection(table, section);
    if (h <= 0)
        return nullptr;
    double width = table.bounds().width;
    auto view = std::make_shared<platform::View>(Rect{0, 0, width, h});
    view->setBackgroundColor(backgroundColor);
    // The line takes the lowest point inside the view, which is why the label is later measured
    // against h - 1.
    if (seperatorColor)
        view->addSubview(kstveLine(h - 1, width, *seperatorColor));
    auto dataSource = table.dataSource();
    std::optional<std::string> title =
        dataSource ? dataSource->tableViewTitleForHeaderInSection(table, section) : std::nullopt;
    if (!title || title->empty())
        return view;
    auto label = std::make_shared<platform::Label>();
    label->setFont(font);
    label->setTextColor(textColor);
    label->setTextAlignment(aligment == 1   ? platform::TextAlignment::Center
                            : aligment == 2 ? platform::TextAlignment::Right
                                            : platform::TextAlignment::Left);
    label->setBackgroundColor(platform::Color::clearColor());
    // Uppercasing comes before sizeThatFits, since capitals usually need more width.
    label->setText(upperCase ? KSString::uppercaseString(*title) : *title);
    label->setAutoresizingMask(platform::ViewAutoresizingFlexibleRightMargin |
                               platform::ViewAutoresizingFlexibleTopMargin);
    // Without this the autoresizing mask would be turned into constraints that clash with the
    // explicit ones below.
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The label must be in the view before constraints linking the two are added.
    view->addSubview(label);
    Size fit = label->sizeThatFits(Size{width, seperatorColor ? h - 1 : h});
    view->addConstraint(LayoutConstraint::constraintWithItem(
        label, LayoutAttribute::Bottom, view, LayoutAttribute::Bottom, 1, -padding.bottom));
    view->addConstraint(
        LayoutConstraint::constraintWithItemConstant(label, LayoutAttribute::Height, fit.height));
    // Leaves at least one spare point, so rounding doesn't cut the text: a fitted width of 57.3
    // becomes ceil(58.3) = 59.
    view->addConstraint(LayoutConstraint::constraintWithItemConstant(label, LayoutAttribute::Width,
                                                                     std::ceil(fit.width + 1)));
    // Exactly one horizontal constraint is added, since the width is already fixed. Values other
    // than 1 and 2 mean left, as in the text alignment above. The safe area keeps the label clear
    // of screen cutouts.
    if (aligment == 2)
        view->addConstraint(LayoutConstraint::constraintWithItemToSafeArea(
            label, LayoutAttribute::Right, view, LayoutAttribute::Right, -padding.right));
    else if (aligment == 1)
        view->addConstraint(LayoutConstraint::constraintWithItemToSafeArea(
            label, LayoutAttribute::CenterX, view, LayoutAttribute::CenterX, 0));
    else
        view->addConstraint(LayoutConstraint::constraintWithItemToSafeArea(
            label, LayoutAttribute::Left, view, LayoutAttribute::Left, padding.left));
    return view;
}

// Follows the same rules as the header for returning null, but differs in its label: the text
// wraps over as many lines as needed and hangs from the top edge. A title that is present but
// empty still gets a label here.
std::shared_ptr<platform::View>
defaultFooterForSectionWithFontColorSeperatorColorBackgroundColorPadding(
    TableView& table, int64_t section, const platform::Font& font, const platform::Color& color,
    const std::optional<platform::Color>& seperatorColor,
    const std::optional<platform::Color>& backgroundColor, const platform::EdgeInsets& padding) {
    auto delegate = table.tableDelegate();
    if (table.numberOfRowsInSection(section) <= 0 || !delegate)
        return nullptr;
    double g = delegate->tableViewHeightForFooterInSection(table, section);
    if (g <= 0)
        return nullptr;
    double width = table.bounds().width;
    auto view = std::make_shared<platform::View>(Rect{0, 0, width, g});
    view->setBackgroundColor(backgroundColor);
    view->setAutoresizingMask(platform::ViewAutoresizingFlexibleRightMargin |
                              platform::ViewAutoresizingFlexibleBottomMargin);
    // At y = -1 the line lies just above the footer's own bounds, so it shows only while the view
    // does not clip its subviews.
    if (seperatorColor)
        view->addSubview(kstveLine(-1, width, *seperatorColor));
    auto dataSource = table.dataSource();
    std::optional<std::string> title =
        dataSource ? dataSource->tableViewTitleForFooterInSection(table, section) : std::nullopt;
    if (!title)
        return view;
    // The starting frame is the footer minus its padding, clamped at zero so that padding larger
    // than the footer can't give a negative size. With a width of 320 and 15 on each side the
    // label is 290 wide.
    auto label = std::make_shared<platform::Label>(
        Rect{padding.left, padding.top, std::max(0.0, width - padding.left - padding.right),
             std::max(0.0, g - padding.top - padding.bottom)});
    label->setFont(font);
    label->setTextColor(color);
    label->setLineBreakMode(platform::LineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    label->setAdjustsFontSizeToFitWidth(false);
    label->setText(*title);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(label);
    // Left, right and top are pinned, while the height is left to the wrapped text. The right
    // constant is negative because it moves the label's edge inwards from the view's edge.
    view->addConstraint(LayoutConstraint::constraintWithItem(
        label, LayoutAttribute::Left, view, LayoutAttribute::Left, 1, padding.left));
    view->addConstraint(LayoutConstraint::constraintWithItem(
        label, LayoutAttribute::Right, view, LayoutAttribute::Right, 1, -padding.right));
    view->addConstraint(LayoutConstraint::constraintWithItem(label, LayoutAttribute::Top, view,
                                                             LayoutAttribute::Top, 1, padding.top));
    return view;
}

// Asks the data source and the table's bounds but never the delegate, so a delegate can call it
// from its own footer height method without recursion. Only a missing title yields defaultHeight;
// an empty one is measured like other text.
double defaultFooterHeightForSectionWithFontPaddingDefaultHeight(
    TableView& table, int64_t section, const platform::Font& font,
    const platform::EdgeInsets& padding, double defaultHeight) {
    auto dataSource = table.dataSource();
    std::optional<std::string> title =
        dataSource ? dataSource->tableViewTitleForFooterInSection(table, section) : std::nullopt;
    if (!title)
        return defaultHeight;
    platform::Label measure;
    // Font, wrapping and line count must stay in step with the label in the footer builder, or the
    // measured height won't suit the text shown.
    measure.setFont(font);
    measure.setLineBreakMode(platform::LineBreakMode::WordWrap);
    measure.setNumberOfLines(0);
    measure.setText(*title);
    double width = std::max(0.0, table.bounds().width - padding.left - padding.right);
    // The huge height lets the text wrap freely within the width. A text height of 33.4 with 8 of
    // padding above and below gives ceil(49.4) = 50; rounding up keeps the last line from being
    // cut.
    double textHeight = measure.sizeThatFits(Size{width, 1e9}).height;
    return std::ceil(padding.top + padding.bottom + textHeight);
}

} // namespace KSUITableView
