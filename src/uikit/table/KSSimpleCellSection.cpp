/*
 * Keeps a table section's cells in order and builds its header lazily from a title. The header is
 * made of a label and a view around it, both created on the first non-empty title and then kept
 * for reuse. The label's text decides whether there is a header: while it is empty, the view is
 * withheld and the size is zero. Setting a title sizes the label, and both the view's layout and
 * the header height rely on that size.
 */
#include "uikit/table/KSSimpleCellSection.h"

#include <algorithm>
#include <cmath>

#include "uikit/screen/KSCustomLayoutView.h"

using platform::EdgeInsets;
using platform::Size;

KSSimpleCellSection::KSSimpleCellSection(uint64_t capacity) {
    // Capacity reserves space and sets no limit; 0 is raised to 1.
    cells_.reserve(std::max<uint64_t>(capacity, 1));
}

std::shared_ptr<KSSimpleCellSection> KSSimpleCellSection::section() {
    return std::make_shared<KSSimpleCellSection>(6);
}

std::shared_ptr<KSSimpleCellSection> KSSimpleCellSection::sectionWithCapacity(uint64_t capacity) {
    return std::make_shared<KSSimpleCellSection>(capacity);
}

std::shared_ptr<KSSimpleCellSection>
KSSimpleCellSection::sectionWithCells(const std::optional<std::vector<CellPtr>>& cells) {
    auto section = std::make_shared<KSSimpleCellSection>(6);
    // The vector is copied but the cells are shared with the caller. Null entries are not filtered
    // here as they are in addCell, so the caller must leave them out: uncheckAllCellsExcept
    // dereferences each entry.
    if (cells)
        section->cells_ = *cells;
    return section;
}

std::shared_ptr<KSSimpleCellSection>
KSSimpleCellSection::sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
    const std::optional<std::string>& title, const platform::Font& font,
    const platform::Color& color, const std::optional<platform::Color>& backgroundColor,
    const EdgeInsets& contentPadding, uint64_t capacity) {
    auto section = std::make_shared<KSSimpleCellSection>(capacity);
    section->setHeaderViewWithTitleFontColorBackgroundColorContentPadding(
        title, font, color, backgroundColor, contentPadding);
    return section;
}

void KSSimpleCellSection::setHeaderViewWithTitleFontColorBackgroundColorContentPadding(
    const std::optional<std::string>& title, const platform::Font& font,
    const platform::Color& color, const std::optional<platform::Color>& backgroundColor,
    const EdgeInsets& contentPadding) {
    contentPadding_ = contentPadding;
    // An empty title hides an existing header by clearing its text; label and view stay for the
    // next title.
    if (!title || title->empty()) {
        if (headerLabel_)
            headerLabel_->setText("");
        return;
    }
    if (!headerLabel_) {
        headerLabel_ = std::make_shared<platform::Label>();
        headerLabel_->setFont(font);
        headerLabel_->setTextColor(color);
        headerLabel_->setBackgroundColor(platform::Color::clearColor());
        headerLabel_->setTextAlignment(platform::TextAlignment::Left);
        headerLabel_->setAutoresizingMask(platform::ViewAutoresizingNone);
    }
    headerLabel_->setText(*title);
    // Gives the label the frame size that the layout block keeps and sizeOfHeaderThatFitsWidth
    // reads.
    headerLabel_->sizeToFit();
    if (!headerView_) {
        // The block holds its own copy of the padding and no pointer to the section, so the view
        // can outlive the section.
        EdgeInsets padding = contentPadding;
        auto view = std::make_shared<KSCustomLayoutView>(
            platform::Rect{}, [padding](KSCustomLayoutView& v) {
                // Calling back() on an empty list is undefined, hence the check.
                if (v.subviews().empty())
                    return;
                const auto& label = v.subviews().back();
                platform::Rect f = label->frame();
                label->setFrame(platform::Rect{padding.left, padding.top, f.width, f.height});
            });
        view->setBackgroundColor(backgroundColor);
        view->addSubview(headerLabel_);
        headerView_ = view;
    }
    // The label may have a new size, so the block has to run again.
    headerView_->setNeedsLayout();
}

void KSSimpleCellSection::addCell(const CellPtr& cell) {
    if (cell)
        cells_.push_back(cell);
}

void KSSimpleCellSection::addCellChecked(const CellPtr& cell, bool checked) {
    (void)checked;
    addCell(cell);
}

KSSimpleCellSection::CellPtr KSSimpleCellSection::cellAtIndex(int64_t index) const {
    if (index < 0 || uint64_t(index) >= cells_.size())
        return nullptr;
    return cells_[size_t(index)];
}

// Cells are matched by address; passing null unchecks the whole list. The excepted cell is left as
// it is, not checked.
void KSSimpleCellSection::uncheckAllCellsExcept(const KSSimpleCell* cell) {
    for (const auto& c : cells_)
        if (c.get() != cell)
            c->setChecked(false);
}

std::shared_ptr<platform::View> KSSimpleCellSection::headerView() const {
    if (!headerLabel_ || headerLabel_->text().empty())
        return nullptr;
    return headerView_;
}

Size KSSimpleCellSection::sizeOfHeaderThatFitsWidth(double width) const {
    if (!headerView_ || !headerLabel_ || headerLabel_->text().empty())
        return Size{0, 0};
    // The large height leaves the fit bound by width alone. With a fitted width of 80.4 and 10 of
    // padding on each side, ceil(100.4) gives 101, or 90 if only 90 is available.
    Size fit = headerLabel_->sizeThatFits(Size{width, 1e6});
    double w = std::min(std::ceil(fit.width + contentPadding_.left + contentPadding_.right), width);
    double h =
        contentPadding_.top + std::ceil(headerLabel_->bounds().height) + contentPadding_.bottom;
    return Size{w, h};
}
