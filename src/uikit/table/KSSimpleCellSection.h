#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Label.h"
#include "ui/View.h"
#include "uikit/table/KSSimpleCell.h"

// An ordered list of ready-made cells with an optional header of one label.
class KSSimpleCellSection {
public:
    using CellPtr = std::shared_ptr<KSSimpleCell>;

    explicit KSSimpleCellSection(uint64_t capacity = 6);

    static std::shared_ptr<KSSimpleCellSection> section();
    static std::shared_ptr<KSSimpleCellSection> sectionWithCapacity(uint64_t capacity);
    // A copy of the list; nil or empty gives an empty section.
    static std::shared_ptr<KSSimpleCellSection>
    sectionWithCells(const std::optional<std::vector<CellPtr>>& cells);
    static std::shared_ptr<KSSimpleCellSection>
    sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
        const std::optional<std::string>& title, const platform::Font& font,
        const platform::Color& color, const std::optional<platform::Color>& backgroundColor,
        const platform::EdgeInsets& contentPadding, uint64_t capacity);

    // Font and colours count only when the header is first made.
    void setHeaderViewWithTitleFontColorBackgroundColorContentPadding(
        const std::optional<std::string>& title, const platform::Font& font,
        const platform::Color& color, const std::optional<platform::Color>& backgroundColor,
        const platform::EdgeInsets& contentPadding);

    void addCell(const CellPtr& cell);
    // Not used by the menus: adds the cell and leaves its check state.
    void addCellChecked(const CellPtr& cell, bool checked);
    // Nil for a negative or too large index.
    CellPtr cellAtIndex(int64_t index) const;
    uint64_t cellsCount() const { return cells_.size(); }
    std::vector<CellPtr>& cells() { return cells_; }
    const std::vector<CellPtr>& cells() const { return cells_; }
    void setCells(std::vector<CellPtr> cells) { cells_ = std::move(cells); }
    void uncheckAllCellsExcept(const KSSimpleCell* cell);

    // Nil while the header label has no text.
    std::shared_ptr<platform::View> headerView() const;
    const std::shared_ptr<platform::Label>& headerLabel() const { return headerLabel_; }
    platform::EdgeInsets contentPadding() const { return contentPadding_; }
    void setContentPadding(const platform::EdgeInsets& padding) { contentPadding_ = padding; }
    platform::Size sizeOfHeaderThatFitsWidth(double width) const;

private:
    std::vector<CellPtr> cells_;
    std::shared_ptr<platform::View> headerView_;
    std::shared_ptr<platform::Label> headerLabel_;
    platform::EdgeInsets contentPadding_;
};
