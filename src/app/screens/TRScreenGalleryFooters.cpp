/*
 * Shows section footers of different lengths, on a list screen and in a table panel. One list
 * screen class serves both pictures: its table methods answer from a single vector of sections,
 * and the panel picture opens a panel on top of it. The data is fixed, and selecting a panel row
 * does nothing.
 */
#include "app/screens/TRScreenGalleryFooters.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/screen/TRBasicTableViewController.h"

using namespace platform;

namespace {

// One table section. The row count is taken from the rows vector, so the count and the texts can't
// drift apart.
struct GalleryFootersSection {
    std::string header;
    std::vector<std::string> rows;
    std::string footer;
};

// A list screen whose footers wrap over three lines, one line, and two.
class GalleryFootersScreen : public TRBasicTableViewController {
public:
    GalleryFootersScreen() { setTitle("Sharing"); }

    int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(sections_.size()); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t section) override {
        return int64_t(sections_[size_t(section)].rows.size());
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&,
                                                                int64_t section) override {
        return sections_[size_t(section)].header;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&,
                                                                int64_t section) override {
        return sections_[size_t(section)].footer;
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath path) override {
        // Indexes without a range check, relying on the table to ask only for sections and rows
        // within the counts given above.
        return TRScreenGallerySetup::textRowCell(
            table, sections_[size_t(path.section)].rows[size_t(path.row)]);
    }

private:
    // The order here is the order on screen. A section added here shows up without changes to the
    // methods above, as they read their counts from this vector.
    std::vector<GalleryFootersSection> sections_ = {
        {"Shared layers",
         {"Boundary walk", "Well 14"},
         "Only these layers are sent when the map is shared with another device. Photos and "
         "recorded tracks stay on this one unless they are added here."},
        {"Base map", {"Satellite"}, "Shown under every layer."},
        {"Offline areas",
         {"North pasture", "Creek crossing"},
         "Areas are kept for use without a connection until they are removed."},
    };
};

void galleryFootersShow(View& root, TestDriver& driver,
                        std::shared_ptr<TRBasicViewController> screen) {
    TRScreenGallerySetup::showScreen(root, driver, std::move(screen));
}

} // namespace

namespace TRScreenGalleryFooters {

void tableScreenFooters(View& root, TestDriver& driver) {
    galleryFootersShow(root, driver, std::make_shared<GalleryFootersScreen>());
}

void tablePanelFooter(View& root, TestDriver& driver) {
    auto screen = std::make_shared<GalleryFootersScreen>();
    // The list screen has to be on show first, because the panel is added to it as a child below.
    galleryFootersShow(root, driver, screen);
    const std::vector<std::string> rows = {"Points", "Lines", "Areas"};
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            "Export",
            std::string("Items are written in the order they were recorded. Hidden "
                        "layers are left out of the file."),
            rows.size(),
            [rows](uint64_t row) {
                auto cell = std::make_shared<TRSimpleCell>(std::string("row"));
                cell->textLabel()->setText(rows[row]);
                return cell;
            },
            [](uint64_t) {}, [] {});
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    // The panel opens with an animation, so half a second of driver time passes before the picture
    // is taken.
    driver.advance(0.5);
}

} // namespace TRScreenGalleryFooters
