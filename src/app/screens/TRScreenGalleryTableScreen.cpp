#include "app/screens/TRScreenGalleryTableScreen.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

using namespace platform;

namespace {

class GalleryTableScreen : public TRBasicTableViewController {
public:
    GalleryTableScreen() { setTitle("Select items"); }

    bool enableHeaderSelectionForMultipleSelection() const override { return true; }
    int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(sections_.size()); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t section) override {
        return int64_t(sections_[size_t(section)].second.size());
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&,
                                                                int64_t section) override {
        return sections_[size_t(section)].first;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&,
                                                                int64_t section) override {
        if (section == 1)
            return std::string("Tracks recorded on this device.");
        return std::nullopt;
    }
    TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                     IndexPath) override {
        return TableViewCellEditingStyle::None;
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath path) override {
        auto cell =
            std::dynamic_pointer_cast<TRSimpleCell>(table.dequeueReusableCellWithIdentifier("row"));
        if (!cell)
            cell = std::make_shared<TRSimpleCell>(std::string("row"));
        cell->textLabel()->setText(sections_[size_t(path.section)].second[size_t(path.row)]);
        return cell;
    }

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> sections_ = {
        {"Places", {"Well 14", "Old oak", "Gate to the lane"}},
        {"Tracks", {"Boundary walk", "Spring survey"}},
    };
};

// Kept until the next build, and taken out of its window while that is
// still whole.
struct GalleryTableHeld {
    std::shared_ptr<TRBasicViewController> screen;
    std::shared_ptr<Window> window;
};

GalleryTableHeld& galleryTableHeld() {
    static auto* held = new GalleryTableHeld; // lives for the whole process
    return *held;
}

} // namespace

namespace TRScreenGalleryTableScreen {

void editingTableScreen(View& root, TestDriver& driver) {
    auto& held = galleryTableHeld();
    if (held.screen && held.window)
        held.window->setRootViewController(nullptr);
    auto screen = std::make_shared<GalleryTableScreen>();
    held.screen = screen;
    held.window = std::static_pointer_cast<Window>(root.window()->sharedView());
    held.window->setRootViewController(screen);
    driver.settle();
    TableView* table = screen->tableView();
    if (!table)
        return;
    table->setAllowsMultipleSelectionDuringEditing(true);
    screen->setTableViewEditingAnimated(true, false);
    driver.settle();
    if (auto* header = screen->sectionHeaderViewForSection(0))
        header->onClickSelect();
    table->selectRowAtIndexPathAnimatedScrollPosition(IndexPath{1, 0}, false,
                                                      TableViewScrollPosition::None);
    driver.advance(0.5);
}

} // namespace TRScreenGalleryTableScreen
