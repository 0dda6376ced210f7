/*
 * Offers start-up repairs as rows to tick and hands the ticked ones back as a dictionary. The
 * constructor fixes a list of operation ids; a table row is an index into that list, and the id
 * found there is an index into a constant table of texts, reuse ids and option keys. The ticks
 * live in the table view's selection until OK is tapped, when they become option keys passed to
 * the confirm block in the completion of the hide. The KSDictionary readers look up the same keys
 * on the receiving side.
 */
#include "app/startup/TRStartupRepairPanelController.h"

#include "app/startup/TRStartupLocalized.h"
#include "foundation/log/KSFileLog.h"
#include "location/gps/TRGPSTrackManager.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/table/KSTableViewExtension.h"

namespace {

// What the panel needs to show and report one repair: the string table key of its text, the reuse
// id of its cell and the key that a tick sets. A new operation needs its entry at the index equal
// to its enum value, and a new upper bound in startupRepairRowOfID.
struct StartupRepairOptionRow {
    const char* textKey;
    const char* reuseID;
    const char* optionKey;
};

// By option id.
const StartupRepairOptionRow kStartupRepairOptionRows[] = {
    {"StartupRepair_Hide_All_Media", "HideAllMediaItems",
     TRStartupRepairOptionHideAllMediaItemsKey},
    {"StartupRepair_Hide_All_Map", "HideAllItems", TRStartupRepairOptionHideAllItemsKey},
    {"StartupRepair_Discard_TrackPath_Recovery", "DiscardTrackPathRecovery",
     TRStartupRepairOptionDiscardTrackPathRecoveryKey},
};

// Ids 0 to 2 reach the array and any other gives null. That covers the -1 which
// operationIDOfRowIndex returns for a row outside the list, so the two calls can be chained
// without a check in between.
const StartupRepairOptionRow* startupRepairRowOfID(int32_t operationID) {
    if (operationID < 0 || operationID > TRStartupRepairOperationDiscardTrackPathRecovery)
        return nullptr;
    return &kStartupRepairOptionRows[operationID];
}

bool startupRepairOptionOfKey(const platform::Dictionary& options, const char* key) {
    // A missing key is the ordinary case of an unticked option and passes silently; a value of the
    // wrong type is reported.
    auto it = options.find(key);
    if (it == options.end())
        return false;
    const platform::Value& value = it->second;
    if (!KSExpect(value.isNumber()))
        return false;
    return value.boolValue();
}

// The data source methods, the heights and the OK handler all branch on these numbers, and the
// count in numberOfSectionsInTableView has to agree with them.
constexpr int64_t kStartupRepairOptionSection = 0;
constexpr int64_t kStartupRepairButtonSection = 1;

} // namespace

namespace KSDictionary {

bool hideAllItemsKey(const platform::Dictionary& options) {
    return startupRepairOptionOfKey(options, TRStartupRepairOptionHideAllItemsKey);
}

bool hideAllMediaItemsKey(const platform::Dictionary& options) {
    return startupRepairOptionOfKey(options, TRStartupRepairOptionHideAllMediaItemsKey);
}

bool discardTrackPathRecovery(const platform::Dictionary& options) {
    return startupRepairOptionOfKey(options, TRStartupRepairOptionDiscardTrackPathRecoveryKey);
}

} // namespace KSDictionary

std::shared_ptr<TRStartupRepairPanelController>
TRStartupRepairPanelController::panelWithDidConfirmBlock(DidConfirmBlock block) {
    auto panel = std::make_shared<TRStartupRepairPanelController>();
    panel->didConfirmBlock_ = std::move(block);
    return panel;
}

// Ids are appended in rising order and a repair that does not apply is left out, so row numbers
// and ids can differ. With no album but with recovery points the list is {1, 2}: row 0 is id 1 and
// row 1 is id 2. The list is built once; later changes to the settings or the track store do not
// alter the rows.
TRStartupRepairPanelController::TRStartupRepairPanelController() {
    auto albumID = TRSettingsDAO::sharedDAO().mediaGroupLocalID();
    if (albumID && !albumID->empty())
        m_operationIDs.push_back(TRStartupRepairOperationHideAllMediaItems);
    m_operationIDs.push_back(TRStartupRepairOperationHideAllItems);
    // The recorder is built before the repair step; without one there is no
    // recovery store it could empty.
    auto tracks = TRGPSTrackManager::sharedManager();
    if (tracks && tracks->databaseHasData())
        m_operationIDs.push_back(TRStartupRepairOperationDiscardTrackPathRecovery);
}

TRStartupRepairPanelController::~TRStartupRepairPanelController() = default;

int32_t TRStartupRepairPanelController::operationIDOfRowIndex(int64_t row) const {
    if (row < 0 || row >= int64_t(m_operationIDs.size()))
        return -1;
    return m_operationIDs[size_t(row)];
}

void TRStartupRepairPanelController::loadPanelView() {
    // The base class loads its view first; the table is asked for afterwards and may still be
    // null.
    TRBasicTablePanelController::loadPanelView();
    const auto& table = tableView();
    if (!table)
        return;
    // Every option row shows a tick circle.
    table->setAllowsMultipleSelectionDuringEditing(true);
    // Editing mode together with multiple selection makes a tap tick or untick a row, and
    // indexPathsForSelectedRows then reports the ticks to the OK handler.
    table->setEditing(true);
}

void TRStartupRepairPanelController::panelLayoutSubViewsWithinContentBounds(
    TRBasicPanel& panel, const platform::Rect& bounds) {
    TRBasicTablePanelController::panelLayoutSubViewsWithinContentBounds(panel, bounds);
    const auto& table = tableView();
    if (!table)
        return;
    // Compared after the base layout, since it needs the table's new frame. Content of 300 points
    // in a frame of 240 scrolls and flashes the indicators; content of exactly 240 does not.
    const bool scrolls = KSUITableView::contentHeightForPlainStyle(*table) > table->frame().height;
    table->setScrollEnabled(scrolls);
    if (scrolls)
        table->flashScrollIndicators();
}

void TRStartupRepairPanelController::handleDidClickOKButton(platform::Button* button) {
    (void)button;
    if (confirmed_)
        return;
    // Set before the hiding starts, so a second tap during the animation returns above and the
    // block cannot run twice.
    confirmed_ = true;
    platform::Dictionary options;
    if (const auto& table = tableView()) {
        for (const platform::IndexPath& path : table->indexPathsForSelectedRows()) {
            // A selected row of the button section is no repair and must not be looked up in the
            // option list.
            if (path.section != kStartupRepairOptionSection)
                continue;
            // With all three repairs listed, ticks on rows 0 and 2 put the media and the track
            // recovery keys in the dictionary and leave the key of row 1 out.
            if (const auto* row = startupRepairRowOfID(operationIDOfRowIndex(path.row)))
                options[row->optionKey] = platform::Value(true);
        }
    }
    // Block and options are captured by value, so the completion needs nothing from the panel
    // itself. With no row ticked the block still runs, with an empty dictionary.
    DidConfirmBlock block = didConfirmBlock_;
    hideFromParentViewControllerAnimatedCompletion(true, [block, options] {
        if (block)
            block(options);
    });
}

void TRStartupRepairPanelController::buttonCellDidTap(TRButtonCell& cell) {
    handleDidClickOKButton(&cell.button());
}

void TRStartupRepairPanelController::clickBackground() {
    // The start waits for a choice: the panel stays.
}

// --- Table ------------------------------------------------------------------

int64_t TRStartupRepairPanelController::numberOfSectionsInTableView(platform::TableView&) {
    return 2;
}

int64_t TRStartupRepairPanelController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                       int64_t section) {
    if (section == kStartupRepairOptionSection)
        return int64_t(m_operationIDs.size());
    return section == kStartupRepairButtonSection ? 1 : 0;
}

std::optional<std::string>
TRStartupRepairPanelController::tableViewTitleForHeaderInSection(platform::TableView&,
                                                                 int64_t section) {
    if (section == kStartupRepairOptionSection)
        return TRStartupLocalizedString("StartupRepair");
    return std::nullopt;
}

std::optional<std::string>
TRStartupRepairPanelController::tableViewTitleForFooterInSection(platform::TableView&,
                                                                 int64_t section) {
    // The section is tested first, so the failure count is read only for the option section.
    if (section == kStartupRepairOptionSection &&
        TRSettingsDAO::sharedDAO().startupContinuouslyFailedTimes() >= kFooterFailedStartCount)
        return TRStartupLocalizedString("StartupRepair_MSG");
    return std::nullopt;
}

std::shared_ptr<platform::TableViewCell>
TRStartupRepairPanelController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                               platform::IndexPath indexPath) {
    if (indexPath.section == kStartupRepairOptionSection)
        return optionCellForRow(tableView, indexPath.row);
    return okButtonCell(tableView);
}

std::shared_ptr<platform::TableViewCell>
TRStartupRepairPanelController::optionCellForRow(platform::TableView& tableView, int64_t row) {
    // A row outside the list gets a blank cell instead of null, as the table expects a cell for
    // each row it asks about.
    const auto* option = startupRepairRowOfID(operationIDOfRowIndex(row));
    if (!option)
        return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                         std::string());
    // The reuse ids differ by option, so a dequeued cell was made for the same repair. The text is
    // set on new and reused cells alike.
    auto cell = tableView.dequeueReusableCellWithIdentifier(option->reuseID);
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Default,
                                              TRTableViewCellBackgroundStyleMultiSelect,
                                              option->reuseID);
    cell->textLabel()->setText(TRStartupLocalizedString(option->textKey));
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRStartupRepairPanelController::okButtonCell(platform::TableView&) {
    // The panel is the button's delegate, and a tap comes back through buttonCellDidTap. Getting
    // the shared pointer to itself relies on the panel being owned by one.
    auto cell = TRButtonCell::cellWithTitleButtonBackgroundStyleButtonIDDelegate(
        TRStartupLocalizedString("OK"), 0, 0, selfAs<TRStartupRepairPanelController>());
    cell->setButtonEdgeInsets(platform::EdgeInsets{5, 10, 5, 10});
    return cell;
}

bool TRStartupRepairPanelController::tableViewCanEditRowAtIndexPath(platform::TableView&,
                                                                    platform::IndexPath indexPath) {
    // Keeps the OK row out of editing, so it gets no tick circle.
    return indexPath.section == kStartupRepairOptionSection;
}

double
TRStartupRepairPanelController::tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                                                  int64_t section) {
    if (section == kStartupRepairButtonSection)
        return kButtonSectionHeaderHeight;
    return TRBasicTablePanelController::tableViewHeightForHeaderInSection(tableView, section);
}

std::shared_ptr<platform::View>
TRStartupRepairPanelController::tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) {
    if (section == kStartupRepairButtonSection) {
        // As high as tableViewHeightForHeaderInSection reports for this section; both use the same
        // constant and should change together.
        auto gap = std::make_shared<platform::View>(
            platform::Rect{0, 0, tableView.bounds().width, kButtonSectionHeaderHeight});
        gap->setBackgroundColor(platform::Color::clearColor());
        return gap;
    }
    return TRBasicTablePanelController::tableViewViewForHeaderInSection(tableView, section);
}

double
TRStartupRepairPanelController::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                                 platform::IndexPath indexPath) {
    if (indexPath.section == kStartupRepairOptionSection)
        return kOptionRowHeight;
    return TRButtonCell::defaultHeight() - 10;
}
