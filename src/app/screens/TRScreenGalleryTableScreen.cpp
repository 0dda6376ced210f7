/*
 * Shows a grouped table in editing mode with rows selected in both sections. The screen answers
 * the table's questions straight from sections_, and the scene function then drives it: allow
 * multiple selection, start editing, settle, press the first section's select control and pick one
 * row of the second. That order matters, since the headers and rows are looked up only after the
 * table has settled in editing mode.
 */
#include "app/screens/TRScreenGalleryTableScreen.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <string>
#include <vector>

#include "ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

using namespace platform;

namespace {

class GalleryTableScreen : public TRBasicTableViewController {
public:
    GalleryTableScreen() { setTitle("Select items"); }

    // Turns on the header selection that the scene later uses through onClickSelect.
    bool enableHeaderSelectionForMultipleSelection() const override { return true; }
    int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(sections_.size()); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t section) override {
        // The section number is used unchecked, so it must be below the count given by
        // numberOfSectionsInTableView.
        return int64_t(sections_[size_t(section)].second.size());
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&,
                                                                int64_t section) override {
        return sections_[size_t(section)].first;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&,
                                                                int64_t section) override {
        // Section 1 is the tracks, by its place in sections_; reordering the list would move this
        // footer to the wrong group.
        if (section == 1)
            return std::string("Tracks recorded on this device.");
        return std::nullopt;
    }
    TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                     IndexPath) override {
        // Asks for neither insert nor delete on any row, as editing serves only to select here.
        return TableViewCellEditingStyle::None;
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath path) override {
        return TRScreenGallerySetup::textRowCell(
            table, sections_[size_t(path.section)].second[size_t(path.row)]);
    }

private:
    // Each entry is a header title with its row texts, and section and row numbers index straight
    // into it.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections_ = {
        {"Places", {"Well 14", "Old oak", "Gate to the lane"}},
        {"Tracks", {"Boundary walk", "Spring survey"}},
    };
};

} // namespace

namespace TRScreenGalleryTableScreen {

void editingTableScreen(View& root, TestDriver& driver) {
    auto screen = std::make_shared<GalleryTableScreen>();
    TRScreenGallerySetup::showScreen(root, driver, screen);
    TableView* table = screen->tableView();
    // Without a table there is nothing to edit, and the scene ends with just the screen shown.
    if (!table)
        return;
    // Set before editing begins, so the table enters that mode already accepting several rows.
    table->setAllowsMultipleSelectionDuringEditing(true);
    screen->setTableViewEditingAnimated(true, false);
    driver.settle();
    // The header may be missing, in which case the first section is left unselected and the scene
    // goes on.
    if (auto* header = screen->sectionHeaderViewForSection(0))
        header->onClickSelect();
    // Selects "Boundary walk" alone, so the second section is only partly chosen, next to the
    // first one's header selection.
    table->selectRowAtIndexPathAnimatedScrollPosition(IndexPath{1, 0}, false,
                                                      TableViewScrollPosition::None);
    driver.advance(0.5);
}

} // namespace TRScreenGalleryTableScreen
