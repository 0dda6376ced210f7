/*
 * Declares a table panel fed either by blocks, with a row count, or by a list of ready sections.
 * The factories fill one form or the other; a default-constructed controller is block-driven with
 * no rows. The controller is the table's source of rows, titles and heights as well as the
 * delegate of its simple cells, so scrolling, selection and accessory taps all come back to it.
 * Setters replace stored values without touching the table, so the order of a change and a reload
 * is up to the caller.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/cells/TRSimpleCell.h"
#include "uikit/panel/TRBasicTablePanelController.h"

// One section of ready cells for a simple table panel.
class TRTableSection {
public:
    // Unset means that the section has no header title; the footer works the same way.
    std::optional<std::string> header;
    std::optional<std::string> footer;
    // The section shares ownership of its cells, and the table is handed these very objects
    // instead of fresh ones. One cell should therefore not stand for two rows.
    std::vector<std::shared_ptr<platform::TableViewCell>> cells;
};

// A ready-made table panel for one-shot choices: a title, rows from blocks
// (or sections of ready cells), a footer text, a selection block that runs
// after the panel has closed and a dismiss block for the close button and
// the backdrop; exactly one of the two runs per use. Main thread only.
class TRSimpleTablePanelController : public TRBasicTablePanelController,
                                     public TRSimpleCellDelegate {
public:
    using CellBlock = std::function<std::shared_ptr<platform::TableViewCell>(uint64_t row)>;
    using CellHeightBlock = std::function<double(uint64_t row, double width)>;
    // Setting *remove to YES asks for the row's removal.
    using AccessoryBlock = std::function<void(uint64_t row, bool* remove)>;
    using SelectionBlock = std::function<void(uint64_t row)>;
    using DismissBlock = std::function<void()>;
    using Sections = std::vector<std::shared_ptr<TRTableSection>>;

    // Height of each row when no height block is set, for both the estimate and the final value.
    static constexpr double kRowHeight = 44;
    // Lower bounds for the estimated content height, so a table with only a few rows still opens
    // at a usable size.
    static constexpr double kMinimumPhoneHeight = 240;
    static constexpr double kMinimumPadHeight = 400;
    // In seconds, and shared by the reload and the resize after a removal so that both move at the
    // same pace.
    static constexpr double kResizeDuration = 0.25;

    static std::shared_ptr<TRSimpleTablePanelController>
    controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
        const std::string& title, const std::optional<std::string>& footerText, uint64_t cellCount,
        CellBlock cellBlock, SelectionBlock onSelection, DismissBlock dismiss);
    // Any block may be null. Without a cell block the rows are blank, without a height block they
    // are 44 points high, without an accessory block those taps do nothing, and without a
    // selection block a chosen row leaves the panel open.
    static std::shared_ptr<TRSimpleTablePanelController>
    controllerWithTitleFooterTextCellCountCellBlockCellHeightBlockOnDidTapAccessoryOnSelectionDismiss(
        const std::string& title, const std::optional<std::string>& footerText, uint64_t cellCount,
        CellBlock cellBlock, CellHeightBlock cellHeightBlock, AccessoryBlock onDidTapAccessory,
        SelectionBlock onSelection, DismissBlock dismiss);
    // Only sections holding at least one cell are kept.
    static std::shared_ptr<TRSimpleTablePanelController>
    controllerWithTitleAndSectionsDismiss(const std::string& title, const Sections& sections,
                                          DismissBlock dismiss);

    // Leaves the blocks empty and the sections unset, so the factories can fill in just the
    // members that their form needs.
    TRSimpleTablePanelController();
    ~TRSimpleTablePanelController() override;

    const std::optional<std::string>& footerText() const { return footerText_; }
    void setFooterText(const std::optional<std::string>& text) { footerText_ = text; }
    uint64_t cellCount() const { return cellCount_; }
    // The table is not told. reloadCells only refreshes existing rows, so it cannot make up for a
    // count that has changed while the table is loaded.
    void setCellCount(uint64_t count) { cellCount_ = count; }
    const CellBlock& cellBlock() const { return cellBlock_; }
    void setCellBlock(CellBlock block) { cellBlock_ = std::move(block); }
    const CellHeightBlock& cellHeightBlock() const { return cellHeightBlock_; }
    // The block may run many times for one row, once per estimate and once per height query, and
    // with different widths. It should be cheap and depend only on its arguments.
    void setCellHeightBlock(CellHeightBlock block) { cellHeightBlock_ = std::move(block); }
    const AccessoryBlock& didTapAccessoryBlock() const { return accessoryBlock_; }
    void setDidTapAccessoryBlock(AccessoryBlock block) { accessoryBlock_ = std::move(block); }
    const SelectionBlock& selectionBlock() const { return selectionBlock_; }
    void setSelectionBlock(SelectionBlock block) { selectionBlock_ = std::move(block); }
    const DismissBlock& dismissBlock() const { return dismissBlock_; }
    void setDismissBlock(DismissBlock block) { dismissBlock_ = std::move(block); }
    // When set (even empty), rows and titles come from here.
    const std::optional<Sections>& sections() const { return sections_; }
    // Stores the list as given, without the filtering done by the sections factory. A null entry
    // then shows as a section with no rows and no titles. Passing an unset value returns the panel
    // to the block-driven form.
    void setSections(const std::optional<Sections>& sections) { sections_ = sections; }
    // The content width of the last cell shown; +infinity before.
    double cellContentViewWidth() const { return cellContentViewWidth_; }

    void viewDidLoad() override;
    // Rows 0 to cellCount - 1 fade to their new look; the panel resizes.
    void reloadCells();
    bool willLoadCloseButtonWhenInit() const override { return true; }
    void clickCloseButton() override;
    void clickBackground() override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView& tableView,
                                                   platform::TableViewCell& cell,
                                                   platform::IndexPath indexPath) override;
    double tableViewEstimatedHeightForRowAtIndexPath(platform::TableView& tableView,
                                                     platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    // Runs the accessory block for the tapped cell's row and, in the block-driven form, removes
    // the row if the block asks for it.
    void cellDidTapAccessory(TRSimpleCell& cell) override;

    std::string className() const override { return "TRSimpleTablePanelController"; }

private:
    // Null for an index outside the list and whenever sections_ is unset.
    std::shared_ptr<TRTableSection> sectionAt(int64_t section) const;
    // Never yields the infinite starting value of cellContentViewWidth_; the table's own width
    // stands in for it.
    double rememberedWidthForRow(platform::TableView& tableView, uint64_t row) const;
    void resizePanelAnimated();

    // Shown only in the block-driven form; sections bring their own footers.
    std::optional<std::string> footerText_;
    // The row count reported to the table in the block-driven form. It goes down by one for each
    // row removed through an accessory tap.
    uint64_t cellCount_ = 0;
    CellBlock cellBlock_;
    CellHeightBlock cellHeightBlock_;
    AccessoryBlock accessoryBlock_;
    SelectionBlock selectionBlock_;
    DismissBlock dismissBlock_;
    // Unset and empty differ: unset selects the block-driven form, empty is a table with no
    // sections.
    std::optional<Sections> sections_;
    // Infinity stands for "not known yet", as no real cell can have that width.
    double cellContentViewWidth_ = std::numeric_limits<double>::infinity();
    // Content widths by row number, written when the height of a row on screen is asked for. An
    // entry here wins over cellContentViewWidth_.
    std::map<uint64_t, double> cellContentViewWidths_;
};
