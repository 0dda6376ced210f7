#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "uikit/cells/TRButtonCell.h"
#include "uikit/panel/TRBasicTablePanelController.h"

// Keys of the option dictionary the panel confirms; a ticked option maps to
// YES, an unticked one is missing.
inline constexpr const char* TRStartupRepairOptionHideAllMediaItemsKey =
    "TRStartupRepairOptionHideAllMediaItemsKey";
inline constexpr const char* TRStartupRepairOptionHideAllItemsKey =
    "TRStartupRepairOptionHideAllItemsKey";
inline constexpr const char* TRStartupRepairOptionDiscardTrackPathRecoveryKey =
    "TRStartupRepairOptionDiscardTrackPathRecoveryKey";

// The repairs the panel can offer, in row order.
enum TRStartupRepairOperation : int32_t {
    TRStartupRepairOperationHideAllMediaItems = 0,
    TRStartupRepairOperationHideAllItems = 1,
    TRStartupRepairOperationDiscardTrackPathRecovery = 2,
};

// Readers of the option dictionary: NO when the key is missing, and NO (with
// a logged expectation) when its value is no number.
namespace KSDictionary {
bool hideAllItemsKey(const platform::Dictionary& options);
bool hideAllMediaItemsKey(const platform::Dictionary& options);
bool discardTrackPathRecovery(const platform::Dictionary& options);
} // namespace KSDictionary

// The panel a start shows after starts that ended while the map's items
// were loading: the repairs that apply on this device as rows to tick, and
// an OK button that hands the ticked ones back. It has no cancel; a tap
// beside it does nothing. Main thread only; made with std::make_shared.
class TRStartupRepairPanelController : public TRBasicTablePanelController,
                                       public TRButtonCellDelegate {
public:
    using DidConfirmBlock = std::function<void(const platform::Dictionary& options)>;

    static constexpr double kOptionRowHeight = 44;
    static constexpr double kButtonSectionHeaderHeight = 9;
    // The footer shows from this many failed starts in a row.
    static constexpr uint32_t kFooterFailedStartCount = 2;

    static std::shared_ptr<TRStartupRepairPanelController>
    panelWithDidConfirmBlock(DidConfirmBlock block);

    // Decides the rows: the album row when an album is shown on the map, the
    // recovery row when the track recorder's recovery store holds points.
    TRStartupRepairPanelController();
    ~TRStartupRepairPanelController() override;

    const std::vector<int32_t>& operationIDs() const { return m_operationIDs; }
    const DidConfirmBlock& didConfirmBlock() const { return didConfirmBlock_; }
    void setDidConfirmBlock(DidConfirmBlock block) { didConfirmBlock_ = std::move(block); }

    int32_t operationIDOfRowIndex(int64_t row) const;

    void handleDidClickOKButton(platform::Button* button);
    void buttonCellDidTap(TRButtonCell& cell) override;
    void clickBackground() override;

    void loadPanelView() override;
    void panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                const platform::Rect& bounds) override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                    int64_t section) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;

    std::string className() const override { return "TRStartupRepairPanelController"; }

protected:
    std::vector<int32_t> m_operationIDs;

private:
    std::shared_ptr<platform::TableViewCell> optionCellForRow(platform::TableView& tableView,
                                                              int64_t row);
    std::shared_ptr<platform::TableViewCell> okButtonCell(platform::TableView& tableView);

    DidConfirmBlock didConfirmBlock_;
    // OK hands the options over once, however often it is tapped.
    bool confirmed_ = false;
};
