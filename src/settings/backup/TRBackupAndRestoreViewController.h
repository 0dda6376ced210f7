#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/picker/TRCloudMetadataQuery.h"
#include "foundation/files/KSFileReaders.h"
#include "foundation/files/KSFileUtilities.h"
#include "model/document/TRDocumentItem.h"
#include "platform/NotificationCenter.h"
#include "settings/backup/TRBackupRestore.h"
#include "uikit/cells/TRButtonCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

namespace platform {
class ActivityIndicatorView;
}

// The backup screen: the size a backup of the data folder will have, a
// button writing a backup into Documents or the cloud container's
// Documents (offered only where there is a container), and the backup
// files found in both places with restore,
// delete, delete-the-local-copy and download. The size estimate, the
// backup and deletions run on global queues; the lists change on the main
// thread only. Made with viewController().
class TRBackupAndRestoreViewController : public TRBasicTableViewController,
                                         public TRButtonCellDelegate {
public:
    using Item = std::shared_ptr<TRDocumentItem>;

    enum Section : int64_t { SectionButton = 0, SectionDocuments = 1, SectionCloud = 2 };
    enum Target : int { TargetDocuments = 1, TargetCloud = 2 };
    static constexpr int64_t kReloadToolViewID = 60;
    static constexpr int64_t kScreenAlwaysOnReasonBackup = 7;
    static constexpr double kListRowHeight = 44;
    static constexpr const char* kBackupFileExtension = "trr";

    static std::shared_ptr<TRBackupAndRestoreViewController> viewController();

    // The backup writer and the restore routine (TRBackupFile,
    // TRBackupRestore): the screen's own class operations.
    static std::optional<std::string>
    restoreFilePathCreateToDirAtPathOnProgressQuit(const std::string& folder,
                                                   const KSProgressBlock& progress,
                                                   const KSQuitFlag* quit, KSError* error);
    static void restoreWithFileAtPathByViewControllerCompletion(
        const std::string& path, const std::shared_ptr<TRBasicViewController>& viewController,
        TRBackupRestore::Completion completion, std::function<void()> willStart = {});

    // How the estimate walks the data folder (KSDirectorySizeWithProgress
    // unless set; the gallery holds a picture in its estimating state).
    using SizeWalker = std::function<uint64_t(const std::string& folder, const KSQuitFlag* quit,
                                              const KSDirectorySizeBlock& block)>;
    static void setSizeWalkerForTesting(SizeWalker walker);

    TRBackupAndRestoreViewController();
    ~TRBackupAndRestoreViewController() override;

    // --- State.
    uint64_t currentTRDirSize() const { return currentTRDirSize_; }
    const std::optional<std::string>& iCloudURL() const { return iCloudURL_; }
    const std::shared_ptr<TRCloudMetadataQuery>& query() const { return query_; }
    const std::vector<Item>& restoreItemsInDocument() const { return restoreItemsInDocument_; }
    const std::vector<Item>& restoreItemsIniCloud() const { return restoreItemsIniCloud_; }
    bool isCalculatingCurrentTRDirSize() const { return calculating_; }
    // The create button's title now.
    std::string createButtonTitle() const;
    // The cloud container's Documents folder; nil without a container.
    std::optional<std::string> iCloudDocumentsPath() const;
    // Whether the cloud's section and backup target are offered: only where
    // the platform has a cloud container.
    bool hasCloudSection() const { return iCloudURL_.has_value(); }

    // --- Work.
    void startCalculatingCurrentTRDirSize();
    void reloadData();
    void handleiCloudRootURLDidChange();
    void handleMetadataQueryDidFinishGathering();
    void handleMetadataQueryDidUpdate();
    void showCreateBackupChoice();
    void createBackupToTarget(Target target);
    void showOperationsForRowAtIndexPath(platform::IndexPath indexPath);

    // --- Screen.
    void viewDidLoad() override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    void onClickBackOperation() override;
    void buttonCellDidTap(TRButtonCell& cell) override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    std::string className() const override { return "TRBackupAndRestoreViewController"; }

private:
    std::vector<Item>& listOfSection(int64_t section);
    void refreshButtonCell();
    void setReloadEnabled(bool enabled);
    void stopQuery();
    void applyQueryResults();
    void finishBackup(Target target, const std::optional<std::string>& path,
                      const std::optional<KSError>& error, bool cancelled);
    void restoreItem(const Item& item, platform::IndexPath indexPath);
    void confirmDeleteItem(const Item& item, platform::IndexPath indexPath, bool localOnly);
    void deleteItem(const Item& item, platform::IndexPath indexPath);
    void evictItem(const Item& item, platform::IndexPath indexPath);
    void downloadItem(const Item& item, platform::IndexPath indexPath);
    void deselectRow(platform::IndexPath indexPath);
    void removeItemFromList(const Item& item, int64_t section);

    uint64_t currentTRDirSize_ = 0;
    std::optional<std::string> iCloudURL_;
    std::shared_ptr<TRCloudMetadataQuery> query_;
    std::vector<Item> restoreItemsInDocument_;
    std::vector<Item> restoreItemsIniCloud_;
    bool calculating_ = false;
    // Shared with the estimate's worker, which may outlive the screen.
    std::shared_ptr<KSQuitFlag> quitCalculating_ = std::make_shared<KSQuitFlag>(false);
    std::shared_ptr<TRButtonCell> buttonCell_;
    std::shared_ptr<platform::ActivityIndicatorView> indicator_;
    platform::NotificationCenter::Token rootChangeToken_ = 0;
};
