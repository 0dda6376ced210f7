#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "uikit/cells/TRButtonCell.h"
#include "uikit/panel/TRBasicTablePanelController.h"

class TRDatabaseMalformedPanelController;

class TRDatabaseMalformedPanelControllerDelegate {
public:
    virtual ~TRDatabaseMalformedPanelControllerDelegate() = default;
    // After the repaired file has replaced the damaged one and the panel has
    // gone; the shared store is released by then.
    virtual void
    databaseMalformedPanelControllerDidFinish(TRDatabaseMalformedPanelController& panel) = 0;
};

// The panel a start shows instead of the map when the item database is
// damaged: export the damaged file to Documents for repair by hand, put the
// repaired file back under a fixed name and let the panel check it and
// replace the damaged one; or go to the backups, or report the error. A tap
// beside it does nothing. Main thread only; made with std::make_shared.
class TRDatabaseMalformedPanelController : public TRBasicTablePanelController,
                                           public TRButtonCellDelegate {
public:
    static constexpr const char* kExportedFileName = "data-malformed.sqlite";
    static constexpr const char* kRepairedFileName = "data-fixed.sqlite";

    enum Button : int64_t {
        ButtonExport = 0,
        ButtonReplace = 1,
        ButtonBackup = 2,
        ButtonErrorReport = 3,
    };

    static std::shared_ptr<TRDatabaseMalformedPanelController> panelControllerWithDelegate(
        const std::shared_ptr<TRDatabaseMalformedPanelControllerDelegate>& delegate);
    explicit TRDatabaseMalformedPanelController(
        const std::shared_ptr<TRDatabaseMalformedPanelControllerDelegate>& delegate = nullptr);
    ~TRDatabaseMalformedPanelController() override;

    // Not retained.
    std::shared_ptr<TRDatabaseMalformedPanelControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRDatabaseMalformedPanelControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // The damaged database, its exported copy and the repaired file.
    static std::string damagedDatabasePath();
    static std::string exportedFilePath();
    static std::string repairedFilePath();

    void buttonCellDidTap(TRButtonCell& cell) override;
    void clickBackground() override;

    // The steps behind the buttons.
    void exportDamagedDatabase();
    // Checks the repaired file and asks before the replacement.
    void replaceWithRepairedDatabase();
    // The replacement itself (the confirmation's "Continue").
    void replaceDamagedDatabaseAfterConfirm();
    void showBackupScreen();
    void showErrorReportMail();

    // --- Table.
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;

    std::string className() const override { return "TRDatabaseMalformedPanelController"; }

private:
    static bool repairedFileIsValid(const std::string& path);
    void finishAfterReplacement();

    std::weak_ptr<TRDatabaseMalformedPanelControllerDelegate> delegate_;
};
