/*
 * Keeps track of which rows of the item list are selected and offers the commands that change that
 * selection. The table view holds the selection itself, and nothing here caches it:
 * selectedItemRows() reads it afresh as a sorted, range-checked list of indexes into items_, and
 * the commands and the menu build on that list. The menu first works out which commands make sense
 * for the current selection, then shows a row for each, whose tap calls the matching onClick
 * method. Commands that add rows share one method, which selects them and then redraws the tool
 * views. In the mode for picking several items, the select button confirms the pick instead of
 * switching selection on or off.
 */
#include "browser/screen/TRUserItemViewController.h"

#include <algorithm>

#include "model/item/TRItem.h"
#include "platform/Bundle.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

std::string selectionLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A null entry or one that is no TRGISLayerSupportItem makes the cast give null, so the answer is
// false. A supporting item counts as a member only when its layer ID is not 0.
bool isGISLayerMemberEntry(const TRUserItemViewController::Entry& entry) {
    const auto* member = dynamic_cast<const TRGISLayerSupportItem*>(entry.get());
    return member && member->GISLayerID() != 0;
}

} // namespace

// --- State ---------------------------------------------------------------------

bool TRUserItemViewController::isSelecting() const {
    // Selecting is the same state as the table's editing mode; no second flag exists that could
    // drift away from it.
    return isEditing();
}

void TRUserItemViewController::setSelectingAnimated(bool selecting, bool animated) {
    if (selecting == isSelecting())
        return;
    // The table switches first, because isSelecting() reads the editing state: tool views and
    // header redrawn afterwards find the new value when they ask.
    setTableViewEditingAnimated(selecting, animated);
    reloadAllToolViews();
    updateHeaderViewAnimated(animated);
    if (auto root = view())
        root->setNeedsLayout();
}

// Counts selected rows of every section, unlike selectedItemRows(), which keeps just those that
// map to an entry of items_.
int64_t TRUserItemViewController::selectedItemCount() const {
    auto* table = tableView();
    return table ? int64_t(table->indexPathsForSelectedRows().size()) : 0;
}

// Returns the selected rows in ascending order. Callers rely on that order for binary_search and
// for taking front() and back() as the first and last selected row.
std::vector<int64_t> TRUserItemViewController::selectedItemRows() const {
    std::vector<int64_t> rows;
    auto* table = tableView();
    if (!table)
        return rows;
    // The section and range checks let callers index items_ directly, even if the table still
    // reports a row beyond the current list.
    for (const auto& path : table->indexPathsForSelectedRows())
        if (path.section == kItemSection && path.row >= 0 && path.row < int64_t(items_.size()))
            rows.push_back(path.row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Entries come back in list order, since the rows are sorted. With false, layer members are kept.
TRUserItemViewController::Entries
TRUserItemViewController::selectedItemsExceptLayerMember(bool exceptLayerMember) const {
    Entries entries;
    for (int64_t row : selectedItemRows()) {
        const Entry& entry = items_[size_t(row)];
        // Members are drawn only as part of their layer: operations on
        // single items leave them out when asked.
        if (exceptLayerMember && isGISLayerMemberEntry(entry))
            continue;
        entries.push_back(entry);
    }
    return entries;
}

void TRUserItemViewController::deselectAllItems() {
    auto* table = tableView();
    if (!table)
        return;
    for (const auto& path : table->indexPathsForSelectedRows())
        table->deselectRowAtIndexPathAnimated(path, false);
}

// --- Commands ------------------------------------------------------------------

void TRUserItemViewController::onClickSelect() {
    // In this mode the button means "done". At least two items are needed: none or one brings up
    // an alert and the screen stays open.
    if (workMode_ == TRUserItemWorkModePickSeveral) {
        Entries picked = selectedItemsExceptLayerMember(false);
        if (picked.empty()) {
            showAlertWithTitleMessage(
                selectionLocalized("MyMap_MultiplePicker_Alert_NoSelect_TT"),
                selectionLocalized("MyMap_MultiplePicker_Alert_NoSelect_MSG"));
            return;
        }
        if (picked.size() == 1) {
            showAlertWithTitleMessage(
                selectionLocalized("MyMap_MultiplePicker_Alert_OneSelect_TT"),
                selectionLocalized("MyMap_MultiplePicker_Alert_OneSelect_MSG"));
            return;
        }
        // Popping may drop the last other owner of this screen, yet didPickItemsBlock_ is a member
        // read after the pop. The local shared pointer keeps the object alive until the block has
        // run.
        auto keep = selfAs<TRUserItemViewController>();
        popViewControllerAnimated(true);
        if (didPickItemsBlock_)
            didPickItemsBlock_(picked);
        return;
    }
    if (header_ && header_->isSearching())
        header_->endEditing(true);
    setSelectingAnimated(!isSelecting(), true);
}

void TRUserItemViewController::selectItemRowsAnimatedScrolling(const std::vector<int64_t>& rows,
                                                               bool scrolling) {
    auto* table = tableView();
    if (!table)
        return;
    // Select All and Inverse pass true to bring rows to the middle; Between and After pass false,
    // so the list stays where it is.
    const auto position = scrolling ? platform::TableViewScrollPosition::Middle
                                    : platform::TableViewScrollPosition::None;
    for (int64_t row : rows)
        table->selectRowAtIndexPathAnimatedScrollPosition(platform::IndexPath{kItemSection, row},
                                                          true, position);
    reloadAllToolViews();
}

void TRUserItemViewController::onClickSelectAll() {
    if (header_)
        header_->endEditing(true);
    const int64_t count = int64_t(items_.size());
    // Nothing to do for an empty list or when every row is already selected.
    if (count == 0 || int64_t(selectedItemRows().size()) >= count)
        return;
    std::vector<int64_t> rows(static_cast<size_t>(count));
    for (int64_t row = 0; row < count; ++row)
        rows[size_t(row)] = row;
    selectItemRowsAnimatedScrolling(rows, true);
}

void TRUserItemViewController::onClickDeselectAll() {
    if (header_)
        header_->endEditing(true);
    deselectAllItems();
    reloadAllToolViews();
}

void TRUserItemViewController::onClickSelectInverse() {
    if (header_)
        header_->endEditing(true);
    auto* table = tableView();
    // Taken before any row is deselected, because the loop below changes the table's selection
    // while it still needs the old one.
    const std::vector<int64_t> selected = selectedItemRows();
    const int64_t count = int64_t(items_.size());
    // Inverting nothing or everything is refused, matching the menu, which offers this command
    // only for a partial selection.
    if (!table || selected.empty() || int64_t(selected.size()) >= count)
        return;
    std::vector<int64_t> others;
    // One pass deselects the old rows and gathers the rest. With 5 rows and 1 and 3 selected,
    // others becomes 0, 2, 4.
    for (int64_t row = 0; row < count; ++row) {
        if (std::binary_search(selected.begin(), selected.end(), row))
            table->deselectRowAtIndexPathAnimated(platform::IndexPath{kItemSection, row}, true);
        else
            others.push_back(row);
    }
    selectItemRowsAnimatedScrolling(others, true);
}

void TRUserItemViewController::onClickSelectBetween() {
    const std::vector<int64_t> selected = selectedItemRows();
    if (selected.size() < 2)
        return;
    // Fills the gaps between the first and last selected row. With 2, 5 and 6 selected the loop
    // visits 3, 4 and 5, skips 5 as already selected, and selects 3 and 4.
    std::vector<int64_t> rows;
    for (int64_t row = selected.front() + 1; row < selected.back(); ++row)
        if (!std::binary_search(selected.begin(), selected.end(), row))
            rows.push_back(row);
    selectItemRowsAnimatedScrolling(rows, false);
}

void TRUserItemViewController::onClickSelectAfter() {
    const std::vector<int64_t> selected = selectedItemRows();
    if (selected.empty())
        return;
    std::vector<int64_t> rows;
    // Starts behind the last selected row, so gaps further up stay as they are. If the last row is
    // selected the list stays empty.
    for (int64_t row = selected.back() + 1; row < int64_t(items_.size()); ++row)
        rows.push_back(row);
    selectItemRowsAnimatedScrolling(rows, false);
}

// --- The selection menu --------------------------------------------------------

std::vector<TRUserItemViewController::SelectionCommand>
TRUserItemViewController::availableSelectionCommands() const {
    const std::vector<int64_t> selected = selectedItemRows();
    const int64_t n = int64_t(items_.size());
    const int64_t k = int64_t(selected.size());
    std::vector<SelectionCommand> commands;
    // An empty list fails this test and the next, so no command is returned at all.
    if (k < n)
        commands.push_back(SelectionCommand::SelectAll);
    if (k > 0)
        commands.push_back(SelectionCommand::DeselectAll);
    if (k > 0 && k < n) {
        const int64_t first = selected.front();
        const int64_t last = selected.back();
        commands.push_back(SelectionCommand::SelectInverse);
        // The span last - first + 1 equals k when the selection has no gaps. Rows 2, 3, 4 give 3
        // against 3, so there is nothing between; rows 2 and 5 give 2 against 4, so the command is
        // offered.
        if (k >= 2 && k < last - first + 1)
            commands.push_back(SelectionCommand::SelectBetween);
        if (last + 1 < n)
            commands.push_back(SelectionCommand::SelectAfter);
    }
    return commands;
}

void TRUserItemViewController::onClickSelectionButton(TRToolView& toolView) {
    struct MenuEntry {
        SelectionCommand command;
        const char* titleKey;
        const char* iconName;
        void (TRUserItemViewController::*action)();
    };
    // The order of this table is the order of the menu rows; the list of available commands is
    // used only to test membership. A new command needs an entry here as well as in
    // availableSelectionCommands().
    static const MenuEntry kEntries[] = {
        {SelectionCommand::SelectAll, "MyMap_Selection_SelectAll", "featureicon_selection_all",
         &TRUserItemViewController::onClickSelectAll},
        {SelectionCommand::DeselectAll, "MyMap_Selection_DeselectAll", "featureicon_selection_none",
         &TRUserItemViewController::onClickDeselectAll},
        {SelectionCommand::SelectInverse, "MyMap_Selection_SelectInverse",
         "featureicon_selection_invert", &TRUserItemViewController::onClickSelectInverse},
        {SelectionCommand::SelectBetween, "MyMap_Selection_SelectBetween",
         "featureicon_selection_between", &TRUserItemViewController::onClickSelectBetween},
        {SelectionCommand::SelectAfter, "MyMap_Selection_SelectAfter",
         "featureicon_selection_after", &TRUserItemViewController::onClickSelectAfter},
    };
    auto root = view();
    if (!root)
        return;
    const std::vector<SelectionCommand> commands = availableSelectionCommands();
    auto menu = TRShadowMenu::menuWithCellCapacity(commands.size());
    menu->setCancelTouchWhenAutoDismiss(true);
    // The rows hold the screen weakly, so an open menu does not keep it alive and a late tap on a
    // closed screen does nothing.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    for (const MenuEntry& entry : kEntries) {
        if (std::find(commands.begin(), commands.end(), entry.command) == commands.end())
            continue;
        auto action = entry.action;
        menu->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            selectionLocalized(entry.titleKey), std::string(entry.iconName), nullptr,
            [weak, action](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                if (auto self = weak.lock())
                    ((*self).*action)();
            }));
    }
    menu->presentInViewViewportTargetRectAnimation(
        root.get(), root->bounds(), toolView.convertRectToView(toolView.bounds(), root.get()), 0);
}
