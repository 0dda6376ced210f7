#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detail/cells/TRPropertyInfoCell.h"
#include "uikit/info/TRInfoView.h"

// Named values in a grid of equal cells, filled row by row, the values of
// one column lined up. The owner refreshes them in place by cell ID with a
// sweep: mark all, update or insert the wanted ones, remove the rest.
// Made through viewWithID.
class TRPropertyInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;

    bool useLargeStyle() const { return useLargeStyle_; }
    // Cells made from now on are of the large kind (with a unit).
    void setUseLargeStyle(bool large);
    int64_t columnCount() const { return columnCount_; }
    // 0 or less means 2.
    void setColumnCount(int64_t count);

    std::shared_ptr<TRPropertyInfoCell> existCellForID(uint64_t cellID) const;
    // Appends a cell of the current kind, named by its ID, kept by the
    // sweep.
    std::shared_ptr<TRPropertyInfoCell> insertPropertyCellOfIDValue(uint64_t cellID,
                                                                    const std::string& value);
    std::shared_ptr<TRPropertyInfoCell>
    insertCustomPropertyCellForNameValue(const std::string& name, const std::string& value);
    // Nil when there is no cell of the ID.
    std::shared_ptr<TRPropertyInfoCell> updatePropertyCellOfIDValue(uint64_t cellID,
                                                                    const std::string& value);
    // Update, inserting when missing; with forceInsert a new cell is added
    // without looking, so force only on a fresh view.
    std::shared_ptr<TRPropertyInfoCell>
    amendPropertyCellOfIDValueForceInsert(uint64_t cellID, const std::string& value,
                                          bool forceInsert);
    // The same, then the unit on a cell of the large kind.
    std::shared_ptr<TRPropertyInfoCell>
    amendPropertyCellOfIDValueUnitForceInsert(uint64_t cellID, const std::string& value,
                                              const std::string& unit, bool forceInsert);
    std::shared_ptr<TRPropertyInfoCell> removePropertyCellOfID(uint64_t cellID);
    void removeAllCells();
    void markAllCellsAsRemovable();
    void removeAllRemovableCells();

    // In subview order.
    std::vector<std::shared_ptr<TRPropertyInfoCell>> cells() const;
    // The width of each cell at the view's width: the whole width for one
    // column, else the share of the width, at most 320 / columns.
    double cellWidthForWidth(double width) const;

    // The first cell's minimum height per row of the grid.
    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRPropertyInfoView"; }

private:
    std::shared_ptr<TRPropertyInfoCell> makeCell(uint64_t cellID) const;
    std::shared_ptr<TRPropertyInfoCell> appendCell(const std::shared_ptr<TRPropertyInfoCell>& cell,
                                                   const std::string& value);

    bool useLargeStyle_ = false;
    int64_t columnCount_ = 2;
};
