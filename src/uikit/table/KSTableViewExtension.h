#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "ui/TableView.h"

// Row and section updates by comparing old and new contents, content
// height, default section headers and footers.
namespace KSUITableView {

using RowAnimation = platform::TableViewRowAnimation;
// Orders two elements: < 0, 0 (the same), > 0.
template <typename T> using Comparator = std::function<int(const T& a, const T& b)>;
using IndexSet = std::set<int64_t>;

void insertRowsInSectionWithRowAnimation(platform::TableView& table, const IndexSet& rows,
                                         int64_t section, RowAnimation animation);
void reloadRowsInSectionWithRowAnimation(platform::TableView& table, const IndexSet& rows,
                                         int64_t section, RowAnimation animation);
void deleteRowsInSectionWithRowAnimation(platform::TableView& table, const IndexSet& rows,
                                         int64_t section, RowAnimation animation);
// Rows after + 1 ... after + count.
void insertRowsWithCountAfterRowInSectionWithRowAnimation(platform::TableView& table, int64_t count,
                                                          int64_t afterRow, int64_t section,
                                                          RowAnimation animation);

// Which indexes of the old list go (R) and of the new one come (D);
// an index in both is reloaded.
struct ComparisonIndexes {
    IndexSet removed; // indexes in the old list
    IndexSet added;   // indexes in the new list
};
template <typename T>
ComparisonIndexes compareLists(const std::vector<T>& newList, const std::vector<T>& oldList,
                               const Comparator<T>& comparator) {
    auto contains = [&](const std::vector<T>& list, const T& value) {
        for (const T& other : list)
            if (comparator(value, other) == 0)
                return true;
        return false;
    };
    ComparisonIndexes result;
    for (size_t i = 0; i < oldList.size(); ++i)
        if (!contains(newList, oldList[i]))
            result.removed.insert(int64_t(i));
    for (size_t i = 0; i < newList.size(); ++i)
        if (!contains(oldList, newList[i]))
            result.added.insert(int64_t(i));
    return result;
}
// Delete, reload and insert as the comparison says, rows of one section.
void applyRowComparison(platform::TableView& table, int64_t section,
                        const ComparisonIndexes& indexes, RowAnimation animation);
template <typename T>
void updateRowsInSectionByComparingCellsWithOldCellsUsingComparatorWithRowAnimation(
    platform::TableView& table, int64_t section, const std::vector<T>& cells,
    const std::vector<T>& oldCells, const Comparator<T>& comparator, RowAnimation animation) {
    applyRowComparison(table, section, compareLists(cells, oldCells, comparator), animation);
}

// Section data: section keys in the table's order, each with its rows.
using SectionDatas = std::vector<std::pair<platform::Value, std::vector<platform::Value>>>;
// Nil after everything, strings by localised standard comparison, other
// values by their own order, values without one equal.
int compareDataValues(const platform::Value& a, const platform::Value& b);
void updateRowsByComparingDatasWithOldDatasWithRowAnimation(platform::TableView& table,
                                                            const SectionDatas& datas,
                                                            const SectionDatas& oldDatas,
                                                            RowAnimation animation);

// An empty section counts as all selected.
bool allRowsSelectedInSection(const platform::TableView& table, int64_t section);
void selectRowsAtIndexPaths(platform::TableView& table,
                            const std::vector<platform::IndexPath>& paths);
double contentHeightForPlainStyle(platform::TableView& table);
double contentViewWidthForVisibleCellAtIndexPath(const platform::TableView& table,
                                                 platform::IndexPath indexPath);
std::shared_ptr<platform::TableViewCell> cellForRowInSection(const platform::TableView& table,
                                                             int64_t row, int64_t section);

// Alignment 0 left, 1 centre, 2 right.
std::shared_ptr<platform::View>
defaultHeaderForSectionWithFontTextColorSeperatorColorBackgroundColorAligmentUpperCasePadding(
    platform::TableView& table, int64_t section, const platform::Font& font,
    const platform::Color& textColor, const std::optional<platform::Color>& seperatorColor,
    const std::optional<platform::Color>& backgroundColor, int32_t aligment, bool upperCase,
    const platform::EdgeInsets& padding);
std::shared_ptr<platform::View>
defaultFooterForSectionWithFontColorSeperatorColorBackgroundColorPadding(
    platform::TableView& table, int64_t section, const platform::Font& font,
    const platform::Color& color, const std::optional<platform::Color>& seperatorColor,
    const std::optional<platform::Color>& backgroundColor, const platform::EdgeInsets& padding);
double defaultFooterHeightForSectionWithFontPaddingDefaultHeight(
    platform::TableView& table, int64_t section, const platform::Font& font,
    const platform::EdgeInsets& padding, double defaultHeight);

} // namespace KSUITableView
