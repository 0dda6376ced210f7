/*
 * Keeps a grid of named values whose cells are simply the view's subviews of the cell type; there
 * is no separate list to keep in step. Inserting, updating and removing cells change those
 * subviews or their contents and ask for layout, which places them by their index. A refresh marks
 * the cells removable, amends the wanted ones, which clears their mark, and then removes those
 * still marked, in that order.
 */
#include "app/overlay/TRPropertyInfoView.h"

#include <algorithm>
#include <cmath>

using platform::Rect;

namespace {

// Gap between two columns of the grid.
constexpr double kPropertyInfoColumnGap = 4;
// Cells never grow wider than this width shared by the columns.
constexpr double kPropertyInfoMaxRowWidth = 320;

} // namespace

// Existing cells keep their kind; the flag decides what makeCell builds next and how
// layoutSubviews aligns all values.
void TRPropertyInfoView::setUseLargeStyle(bool large) {
    if (useLargeStyle_ == large)
        return;
    useLargeStyle_ = large;
    setNeedsLayout();
}

void TRPropertyInfoView::setColumnCount(int64_t count) {
    // The count thus stays at least 1, which the divisions by it in the height and layout code
    // rely on.
    if (count <= 0)
        count = 2;
    if (columnCount_ == count)
        return;
    columnCount_ = count;
    setNeedsLayout();
}

// Built anew on each call. The result is a snapshot that owns its cells, so callers can remove
// subviews while looping over it.
std::vector<std::shared_ptr<TRPropertyInfoCell>> TRPropertyInfoView::cells() const {
    std::vector<std::shared_ptr<TRPropertyInfoCell>> found;
    for (const auto& view : subviews())
        if (auto cell = std::dynamic_pointer_cast<TRPropertyInfoCell>(view))
            found.push_back(cell);
    return found;
}

// The first match wins. Duplicates made by a forced insert, and custom cells, which share one ID,
// are not reached beyond the first.
std::shared_ptr<TRPropertyInfoCell> TRPropertyInfoView::existCellForID(uint64_t cellID) const {
    for (const auto& cell : cells())
        if (cell->cellID() == cellID)
            return cell;
    return nullptr;
}

std::shared_ptr<TRPropertyInfoCell> TRPropertyInfoView::makeCell(uint64_t cellID) const {
    if (useLargeStyle_)
        return TRPropertyInfoCell::cellWithID<TRLargePropertyInfoCell>(cellID);
    return TRPropertyInfoCell::cellWithID<TRPropertyInfoCell>(cellID);
}

std::shared_ptr<TRPropertyInfoCell>
TRPropertyInfoView::appendCell(const std::shared_ptr<TRPropertyInfoCell>& cell,
                               const std::string& value) {
    if (!cell)
        return nullptr;
    // A new cell starts unmarked, so a sweep already under way does not remove it.
    cell->setRemovable(false);
    cell->setValue(value);
    addSubview(cell);
    setNeedsLayout();
    return cell;
}

std::shared_ptr<TRPropertyInfoCell>
TRPropertyInfoView::insertPropertyCellOfIDValue(uint64_t cellID, const std::string& value) {
    return appendCell(makeCell(cellID), value);
}

std::shared_ptr<TRPropertyInfoCell>
TRPropertyInfoView::insertCustomPropertyCellForNameValue(const std::string& name,
                                                         const std::string& value) {
    std::shared_ptr<TRPropertyInfoCell> cell;
    if (useLargeStyle_)
        cell = std::make_shared<TRLargePropertyInfoCell>(TRPropertyInfoCell::kCustomPropertyCellID,
                                                         name, std::nullopt);
    else
        cell = std::make_shared<TRPropertyInfoCell>(TRPropertyInfoCell::kCustomPropertyCellID, name,
                                                    std::nullopt);
    return appendCell(cell, value);
}

std::shared_ptr<TRPropertyInfoCell>
TRPropertyInfoView::updatePropertyCellOfIDValue(uint64_t cellID, const std::string& value) {
    auto cell = existCellForID(cellID);
    if (!cell)
        return nullptr;
    cell->setValue(value);
    // Clears the mark even when the value is unchanged; otherwise the sweep would drop a cell that
    // is still wanted.
    cell->setRemovable(false);
    setNeedsLayout();
    return cell;
}

std::shared_ptr<TRPropertyInfoCell>
TRPropertyInfoView::amendPropertyCellOfIDValueForceInsert(uint64_t cellID, const std::string& value,
                                                          bool forceInsert) {
    if (forceInsert)
        return insertPropertyCellOfIDValue(cellID, value);
    if (auto cell = updatePropertyCellOfIDValue(cellID, value))
        return cell;
    return insertPropertyCellOfIDValue(cellID, value);
}

std::shared_ptr<TRPropertyInfoCell> TRPropertyInfoView::amendPropertyCellOfIDValueUnitForceInsert(
    uint64_t cellID, const std::string& value, const std::string& unit, bool forceInsert) {
    auto cell = amendPropertyCellOfIDValueForceInsert(cellID, value, forceInsert);
    // The cast yields null for a plain cell, and the unit is then ignored. The cell's own type
    // decides, not the current style, as an older cell may be of the other kind.
    if (auto large = std::dynamic_pointer_cast<TRLargePropertyInfoCell>(cell))
        large->setUnit(unit);
    return cell;
}

// Hands the detached cell back to the caller, or null when the ID is not found.
std::shared_ptr<TRPropertyInfoCell> TRPropertyInfoView::removePropertyCellOfID(uint64_t cellID) {
    auto cell = existCellForID(cellID);
    if (cell) {
        cell->removeFromSuperview();
        setNeedsLayout();
    }
    return cell;
}

void TRPropertyInfoView::removeAllCells() {
    for (const auto& cell : cells())
        cell->removeFromSuperview();
    setNeedsLayout();
}

void TRPropertyInfoView::markAllCellsAsRemovable() {
    for (const auto& cell : cells())
        cell->setRemovable(true);
}

void TRPropertyInfoView::removeAllRemovableCells() {
    for (const auto& cell : cells())
        if (cell->removable())
            cell->removeFromSuperview();
    setNeedsLayout();
}

double TRPropertyInfoView::cellWidthForWidth(double width) const {
    const double n = double(columnCount_);
    // A single column has no gap to subtract and is not capped at 320.
    if (columnCount_ <= 1)
        return width;
    // std::round rounds halves away from zero.
    return std::min(std::round((width - kPropertyInfoColumnGap * (n - 1)) / n),
                    kPropertyInfoMaxRowWidth / n);
}

double TRPropertyInfoView::heightThatFitsRowWidth(double width) {
    auto all = cells();
    if (width <= 0 || all.empty())
        return 0;
    const auto n = uint64_t(columnCount_);
    // Division rounded up: 5 cells in 2 columns give (5 + 1) / 2 = 3 rows.
    uint64_t rows = (all.size() + n - 1) / n;
    return all.front()->minHeight() * double(rows);
}

void TRPropertyInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    auto all = cells();
    if (all.empty())
        return;
    const auto n = size_t(columnCount_);
    // The values of one column start where the widest name of the column
    // lets them; large cells put their value under the name.
    std::vector<double> valueX(n, 0);
    // A first pass finds the widest name start per column, because no value can be placed before
    // the whole column has been measured.
    if (!useLargeStyle_)
        for (size_t k = 0; k < all.size(); ++k)
            valueX[k % n] = std::max(valueX[k % n], all[k]->minOriginOXForValueLabel());
    const double cellWidth = cellWidthForWidth(bounds().width);
    // The same first-cell height that heightThatFitsRowWidth multiplies, so the rows fill exactly
    // the height it returned.
    const double rowHeight = all.front()->minHeight();
    for (size_t k = 0; k < all.size(); ++k) {
        const size_t column = k % n;
        const size_t row = k / n;
        all[k]->setOriginXForValueLabel(useLargeStyle_ ? 0 : valueX[column]);
        // With 2 columns and a width of 320, a cell is (320 - 4) / 2 = 158 wide. Index 5 falls in
        // column 1, row 2, so x is 162 and y is two row heights. At width 500 the cap holds cells
        // to 160, leaving the rest empty on the right.
        all[k]->setFrame(Rect{double(column) * (cellWidth + kPropertyInfoColumnGap),
                              double(row) * rowHeight, cellWidth, rowHeight});
    }
}
