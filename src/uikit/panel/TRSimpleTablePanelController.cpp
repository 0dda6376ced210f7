/*
 * Runs a table panel in one of two forms: rows made on demand by blocks in a single section, or
 * ready cells grouped in sections. Whether sections_ is set decides the form, and the table
 * callbacks that supply counts, cells and titles branch on it. Taps flow back through the
 * selection, accessory and dismiss blocks, with selection waiting until the panel is hidden. Row
 * heights depend on content widths that are recorded as cells are shown and measured, so the
 * display and height callbacks share state. A removed row lowers the count first, then leaves the
 * table, and then the panel resizes.
 */
#include "uikit/panel/TRSimpleTablePanelController.h"

#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "uikit/cells/TREnablableCell.h"

namespace {

// The block-driven form has one section, so its rows all live in section 0.
platform::IndexPath trstpRowInFirstSection(uint64_t row) {
    return platform::IndexPath::indexPathForRowInSection(int64_t(row), 0);
}

} // namespace

std::shared_ptr<TRSimpleTablePanelController>
TRSimpleTablePanelController::controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
    const std::string& title, const std::optional<std::string>& footerText, uint64_t cellCount,
    CellBlock cellBlock, SelectionBlock onSelection, DismissBlock dismiss) {
    // The two null blocks are the height block and the accessory block. Rows therefore get the
    // fixed kRowHeight, and accessory taps are ignored.
    return controllerWithTitleFooterTextCellCountCellBlockCellHeightBlockOnDidTapAccessoryOnSelectionDismiss(
        title, footerText, cellCount, std::move(cellBlock), nullptr, nullptr,
        std::move(onSelection), std::move(dismiss));
}

std::shared_ptr<TRSimpleTablePanelController> TRSimpleTablePanelController::
    controllerWithTitleFooterTextCellCountCellBlockCellHeightBlockOnDidTapAccessoryOnSelectionDismiss(
        const std::string& title, const std::optional<std::string>& footerText, uint64_t cellCount,
        CellBlock cellBlock, CellHeightBlock cellHeightBlock, AccessoryBlock onDidTapAccessory,
        SelectionBlock onSelection, DismissBlock dismiss) {
    // sections_ is left unset, which is what puts the controller in the block-driven form.
    auto controller = std::make_shared<TRSimpleTablePanelController>();
    controller->setTitle(title);
    controller->footerText_ = footerText;
    controller->cellCount_ = cellCount;
    controller->cellBlock_ = std::move(cellBlock);
    controller->cellHeightBlock_ = std::move(cellHeightBlock);
    controller->accessoryBlock_ = std::move(onDidTapAccessory);
    controller->selectionBlock_ = std::move(onSelection);
    controller->dismissBlock_ = std::move(dismiss);
    return controller;
}

std::shared_ptr<TRSimpleTablePanelController>
TRSimpleTablePanelController::controllerWithTitleAndSectionsDismiss(const std::string& title,
                                                                    const Sections& sections,
                                                                    DismissBlock dismiss) {
    auto controller = std::make_shared<TRSimpleTablePanelController>();
    controller->setTitle(title);
    controller->dismissBlock_ = std::move(dismiss);
    // Null and empty sections are dropped, so the table's section numbers count the kept ones
    // only. Given A with two cells, B with none and C with one, the table shows A as section 0 and
    // C as section 1.
    Sections kept;
    for (const auto& section : sections)
        if (section && !section->cells.empty())
            kept.push_back(section);
    // Assigned even if nothing was kept. A set but empty list gives a table of zero sections,
    // whereas an unset one would fall back to the block-driven section.
    controller->sections_ = std::move(kept);
    return controller;
}

TRSimpleTablePanelController::TRSimpleTablePanelController() = default;

TRSimpleTablePanelController::~TRSimpleTablePanelController() = default;

void TRSimpleTablePanelController::viewDidLoad() {
    TRBasicTablePanelController::viewDidLoad();
    if (contentView())
        contentView()->setUserInteractionEnabled(true);
    if (panelView())
        panelView()->setUserInteractionEnabled(true);
}

// Lays the panel out again after its row count has changed. The animation block holds the
// controller weakly, so a controller released before the block runs is left alone.
void TRSimpleTablePanelController::resizePanelAnimated() {
    std::weak_ptr<TRSimpleTablePanelController> weak = selfAs<TRSimpleTablePanelController>();
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        kResizeDuration, 0, platform::ViewAnimationOptionCurveEaseOut,
        [weak] {
            auto self = weak.lock();
            if (!self || !self->contentView())
                return;
            self->layoutSubviewsOfView(*self->contentView());
            // The table follows the panel inside the same animation.
            if (self->panelView())
                self->panelView()->layoutIfNeeded();
        },
        nullptr);
}

void TRSimpleTablePanelController::reloadCells() {
    const auto& table = tableView();
    if (!table)
        return;
    // Builds one path for each row up to cellCount_. Reloading swaps cells in place and neither
    // inserts nor deletes rows, so the count must still match what the table holds.
    std::vector<platform::IndexPath> rows;
    for (uint64_t row = 0; row < cellCount_; ++row)
        rows.push_back(trstpRowInFirstSection(row));
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        kResizeDuration, 0, platform::ViewAnimationOptionCurveEaseOut,
        [this, table, rows] {
            table->reloadRowsAtIndexPathsWithRowAnimation(rows,
                                                          platform::TableViewRowAnimation::Fade);
            // Layout is forced inside the block so that the new frames take part in the animation;
            // left to a later layout pass, they would jump.
            if (contentView())
                layoutSubviewsOfView(*contentView());
            if (panelView())
                panelView()->layoutIfNeeded();
        },
        nullptr);
}

void TRSimpleTablePanelController::clickCloseButton() {
    if (dismissBlock_) {
        // The block runs from a copy because it may replace dismissBlock_ through its setter,
        // which would destroy the closure while it is running. It is called before the base class
        // handles the tap.
        auto block = dismissBlock_;
        block();
    }
    TRBasicTablePanelController::clickCloseButton();
}

void TRSimpleTablePanelController::clickBackground() {
    if (dismissBlock_) {
        // Same copy and same order as for the close button, so both ways out look alike to the
        // caller.
        auto block = dismissBlock_;
        block();
    }
    TRBasicTablePanelController::clickBackground();
}

KSGSize TRSimpleTablePanelController::panelEstimatedContentSizeThatFit(TRBasicPanel& panel,
                                                                       KSGSize size) {
    KSGSize fit = TRBasicTablePanelController::panelEstimatedContentSizeThatFit(panel, size);
    // Raises the base estimate to a floor and leaves the width alone. On a phone an estimate of
    // 180 becomes 240, while 300 stays 300; on a pad both become 400.
    const double least =
        KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ? kMinimumPhoneHeight : kMinimumPadHeight;
    fit.height = std::max(fit.height, least);
    return fit;
}

// --- Table -------------------------------------------------------------------

std::shared_ptr<TRTableSection> TRSimpleTablePanelController::sectionAt(int64_t section) const {
    // The negative test must come before the cast to size_t, which would turn -1 into a huge
    // index. The result can also be null for a valid index, since setSections does not filter its
    // list, so callers test it.
    if (!sections_ || section < 0 || section >= int64_t(sections_->size()))
        return nullptr;
    return (*sections_)[size_t(section)];
}

int64_t TRSimpleTablePanelController::numberOfSectionsInTableView(platform::TableView& table) {
    (void)table;
    // An empty section list yields 0, not 1; the single section exists only when sections_ is
    // unset.
    return sections_ ? int64_t(sections_->size()) : 1;
}

int64_t TRSimpleTablePanelController::tableViewNumberOfRowsInSection(platform::TableView& table,
                                                                     int64_t section) {
    (void)table;
    if (sections_) {
        auto s = sectionAt(section);
        return s ? int64_t(s->cells.size()) : 0;
    }
    // In the block-driven form this count is the table's only source for the number of rows, so
    // cellCount_ has to change together with the rows shown.
    return int64_t(cellCount_);
}

std::shared_ptr<platform::TableViewCell>
TRSimpleTablePanelController::tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath indexPath) {
    (void)table;
    // The cell comes from the section list or from the cell block, and either may fail to give
    // one: an index out of range, no block, or a block that returns null. The blank default cell
    // below covers those cases, so the table gets a cell for every request.
    std::shared_ptr<platform::TableViewCell> cell;
    if (sections_) {
        auto s = sectionAt(indexPath.section);
        if (s && indexPath.row >= 0 && indexPath.row < int64_t(s->cells.size()))
            cell = s->cells[size_t(indexPath.row)];
    } else if (cellBlock_) {
        cell = cellBlock_(uint64_t(indexPath.row));
    }
    if (!cell)
        cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                         std::string());
    // Set on each request, so a cell that the block reuses also reports to this panel. Without the
    // delegate, accessory taps would not reach cellDidTapAccessory. Cells of other types are
    // returned untouched.
    if (auto simple = std::dynamic_pointer_cast<TRSimpleCell>(cell))
        simple->setDelegate(selfAs<TRSimpleTablePanelController>());
    return cell;
}

std::optional<std::string>
TRSimpleTablePanelController::tableViewTitleForHeaderInSection(platform::TableView& table,
                                                               int64_t section) {
    (void)table;
    if (sections_) {
        auto s = sectionAt(section);
        return s ? s->header : std::nullopt;
    }
    // In the block-driven form the panel's title doubles as the header of the only section.
    return title();
}

std::optional<std::string>
TRSimpleTablePanelController::tableViewTitleForFooterInSection(platform::TableView& table,
                                                               int64_t section) {
    (void)table;
    if (sections_) {
        auto s = sectionAt(section);
        return s ? s->footer : std::nullopt;
    }
    return footerText_;
}

void TRSimpleTablePanelController::tableViewWillDisplayCellForRowAtIndexPath(
    platform::TableView& table, platform::TableViewCell& cell, platform::IndexPath indexPath) {
    TRBasicTablePanelController::tableViewWillDisplayCellForRowAtIndexPath(table, cell, indexPath);
    // Each cell about to appear overwrites this width, so it holds the latest one. Rows that have
    // no width of their own borrow it.
    if (cell.contentView())
        cellContentViewWidth_ = cell.contentView()->bounds().width;
}

double TRSimpleTablePanelController::rememberedWidthForRow(platform::TableView& table,
                                                           uint64_t row) const {
    // Tries the most exact source first: the row's own measured width, then the width of the last
    // cell displayed, then the table's width. With 280 recorded for row 3 and 300 last displayed,
    // row 3 gets 280 and row 7 gets 300; before any cell has been displayed, row 7 gets the
    // table's width.
    auto it = cellContentViewWidths_.find(row);
    if (it != cellContentViewWidths_.end())
        return it->second;
    // Infinity marks that no cell has been displayed yet. Passed on to a height block, it would
    // make text measure as if it never wrapped.
    if (!std::isinf(cellContentViewWidth_))
        return cellContentViewWidth_;
    return table.bounds().width;
}

double
TRSimpleTablePanelController::tableViewEstimatedHeightForRowAtIndexPath(platform::TableView& table,
                                                                        platform::IndexPath ip) {
    if (!cellHeightBlock_)
        return kRowHeight;
    // Uses the same block as the real height, so the two agree whenever the width is the same. It
    // works from remembered widths alone and does not ask the table for a cell.
    const uint64_t row = uint64_t(ip.row);
    return cellHeightBlock_(row, rememberedWidthForRow(table, row));
}

double TRSimpleTablePanelController::tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                                      platform::IndexPath ip) {
    if (!cellHeightBlock_)
        return kRowHeight;
    const uint64_t row = uint64_t(ip.row);
    double width = 0;
    // The table has a cell to offer only for a row it is showing. Its real content width is used
    // and recorded, so the row keeps its own width after it scrolls away; otherwise the remembered
    // width has to do.
    auto shown = table.cellForRowAtIndexPath(ip);
    if (shown && shown->contentView()) {
        width = shown->contentView()->bounds().width;
        cellContentViewWidths_[row] = width;
    } else {
        width = rememberedWidthForRow(table, row);
    }
    return cellHeightBlock_(row, width);
}

std::optional<platform::IndexPath>
TRSimpleTablePanelController::tableViewWillSelectRowAtIndexPath(platform::TableView& table,
                                                                platform::IndexPath ip) {
    // Returning no path refuses the selection, and tableViewDidSelectRowAtIndexPath is then not
    // called for the row. A row without a cell passes, as there is nothing to check it against.
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell)
        return ip;
    if (cell->selectionStyle() == platform::TableViewCellSelectionStyle::None)
        return std::nullopt;
    // Only cells that are TREnablableCell can be disabled; other types fail the cast and stay
    // selectable.
    if (auto* enablable = dynamic_cast<TREnablableCell*>(cell.get());
        enablable && !enablable->isEnabled())
        return std::nullopt;
    return ip;
}

void TRSimpleTablePanelController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                    platform::IndexPath ip) {
    (void)table;
    // Without a selection block the tap leaves the panel open.
    if (!selectionBlock_)
        return;
    // The block outlives the panel: it runs after the hide has finished.
    auto block = selectionBlock_;
    // The completion captures copies of the block and the row instead of the controller, so it
    // does not depend on the controller's members once the panel is gone.
    const uint64_t row = uint64_t(ip.row);
    hideFromParentViewControllerAnimatedCompletion(true, [block, row] { block(row); });
}

void TRSimpleTablePanelController::cellDidTapAccessory(TRSimpleCell& cell) {
    if (!accessoryBlock_)
        return;
    const auto& table = tableView();
    if (!table)
        return;
    // The tap names a cell, not a row, so the row is looked up at this moment. Earlier removals
    // may have shifted it, and a cell that is no longer in the table has none.
    auto ip = table->indexPathForCell(&cell);
    if (!ip)
        return;
    // Starts as false, so a block that ignores the flag keeps the row.
    bool remove = false;
    auto block = accessoryBlock_;
    block(uint64_t(ip->row), &remove);
    if (!remove)
        return;
    // Removal belongs to the block-driven form: with sections the count and
    // the row it would change are not the ones shown.
    if (sections_) {
        KSLogError("Simple table panel refused to remove row %lld of section %lld: the panel "
                   "shows sections",
                   (long long)ip->row, (long long)ip->section);
        return;
    }
    // Guards the decrement below: the count is unsigned, and taking one from 0 would wrap to a
    // huge number of rows.
    if (cellCount_ == 0 || ip->section != 0)
        return;
    // The count must drop before the deletion, because the table asks for the number of rows again
    // and expects it to fit. With five rows and one deleted, it has to hear 4.
    --cellCount_;
    table->deleteRowsAtIndexPathsWithRowAnimation({*ip}, platform::TableViewRowAnimation::Fade);
    resizePanelAnimated();
}
