#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/media/KSMediaFunctions.h"
#include "media/picking/TRMediaInGroupPickerViewController.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRMediaItemPickerViewController;

using TRMediaItemList = std::vector<std::shared_ptr<KSMediaItem>>;

class TRMediaItemPickerViewControllerDelegate {
public:
    virtual ~TRMediaItemPickerViewControllerDelegate() = default;
    // The picked media (nil in mode 1, where the album itself is the pick).
    virtual void
    mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController& picker,
                                      const std::optional<TRMediaItemList>& medias,
                                      const std::shared_ptr<KSMediaItemGroup>& group) = 0;
    // Optional: answers NO when the delegate does not take cancels, and the
    // list then pops back to the delegate screen itself.
    virtual bool mediaPickerDidCancel(TRMediaItemPickerViewController& picker) {
        (void)picker;
        return false;
    }
};

// Album list modes.
enum TRMediaItemPickerMode : int32_t {
    TRMediaItemPickerModeSelectGroup = 1,
    TRMediaItemPickerModeGroupMedias = 2,
    TRMediaItemPickerModePickOne = 3,
    TRMediaItemPickerModePickSeveral = 4,
    TRMediaItemPickerModeBrowse = 5,
};

// The photo library's albums (smart albums first) as rows; choosing one acts
// by the mode: the album itself, all its media, or its grid for picking
// one, several, or browsing. Loads once, after the library's authorisation.
class TRMediaItemPickerViewController : public TRBasicTableViewController,
                                        public TRMediaInGroupPickerViewControllerDelegate {
public:
    static constexpr double kRowHeight = 68;

    TRMediaItemPickerViewController(
        int32_t mode, int32_t filter,
        const std::shared_ptr<TRMediaItemPickerViewControllerDelegate>& d);

    int32_t mode() const { return mode_; }
    int32_t filter() const { return filter_; }
    const std::string& footerText() const { return footerText_; }
    void setFooterText(std::string text) { footerText_ = std::move(text); }
    const std::vector<std::shared_ptr<KSMediaItemGroup>>& mediaGroups() const { return groups_; }
    std::shared_ptr<TRMediaItemPickerViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    bool needReloadData() const { return needReloadData_; }

    // Pops the navigation back to the list, or dismisses what it presented.
    void backToSelf();
    void handleLoadingError(const KSError& error);
    // The row's title: with the count when the filter is exactly 3.
    std::string titleOfGroup(const KSMediaItemGroup& group) const;

    void viewDidLoad() override;
    void onClickBackOperation() override;
    std::string className() const override { return "TRMediaItemPickerViewController"; }

    // Table.
    int64_t numberOfSectionsInTableView(platform::TableView&) override { return 1; }
    int64_t tableViewNumberOfRowsInSection(platform::TableView&, int64_t) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath path) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
        return kRowHeight;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView&,
                                                                int64_t) override {
        return footerText_;
    }
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath path) override;

    // From the grid.
    void mediaPickerDidPickedMedias(TRMediaInGroupPickerViewController& grid,
                                    const TRMediaItemList& medias) override;
    void mediaPickerHasErrorInPicking(TRMediaInGroupPickerViewController& grid,
                                      const KSError& error) override;
    void mediaPickerDidCancel(TRMediaInGroupPickerViewController& grid) override;

private:
    void checkAuthorisationAndLoad();
    void loadGroups();
    void fetchMediasOfGroup(const std::shared_ptr<KSMediaItemGroup>& group);
    void openGridOfGroup(const std::shared_ptr<KSMediaItemGroup>& group);
    void tellCancel();
    KSMediaStopFlag cancelFlag();

    int32_t mode_;
    int32_t filter_;
    std::string footerText_;
    std::vector<std::shared_ptr<KSMediaItemGroup>> groups_;
    std::weak_ptr<TRMediaItemPickerViewControllerDelegate> delegate_;
    bool needReloadData_ = true;
    bool loadStarted_ = false;
};
