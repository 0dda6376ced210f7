/*
 * Declares the grid screen that shows one album's media and the interface through which it reports
 * back. The album list creates the grid, stores the filter and mode in it, hands over the group
 * and names itself as delegate before showing it. Answers then travel the other way: a pick, an
 * error or a cancel reaches the delegate with the grid itself as first argument, so the receiver
 * can still ask the grid for its group.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/media/KSMediaFunctions.h"
#include "media/view/KSMediaPresentView.h"
#include "uikit/collection/KSCollectionLayouts.h"
#include "uikit/screen/TRBasicViewController.h"

class TRMediaInGroupPickerViewController;

// The answers are pure virtual, so an implementer has to handle a pick, an error and a cancel
// alike. The album list forwards a pick to its own delegate and returns to itself on the other
// two.
class TRMediaInGroupPickerViewControllerDelegate {
public:
    virtual ~TRMediaInGroupPickerViewControllerDelegate() = default;
    virtual void mediaPickerDidPickedMedias(TRMediaInGroupPickerViewController& grid,
                                            const std::vector<std::shared_ptr<KSMediaItem>>& m) = 0;
    virtual void mediaPickerHasErrorInPicking(TRMediaInGroupPickerViewController& grid,
                                              const KSError& error) = 0;
    virtual void mediaPickerDidCancel(TRMediaInGroupPickerViewController& grid) = 0;
};

// These values are the album list's grid modes less 2: its modes 3, 4 and 5 become 1, 2 and 3
// here. Renumbering either enum means changing the other and the subtraction in openGridOfGroup as
// well.
enum TRMediaInGroupPickerMode : int32_t {
    TRMediaInGroupPickerModePickOne = 1,
    TRMediaInGroupPickerModePickSeveral = 2,
    TRMediaInGroupPickerModeBrowse = 3,
};

// One album's photos and videos as a grid of thumbnails, newest last: a tap
// picks one (mode 1), selects several for "Continue" (mode 2), or opens the
// presentation screen (mode 3, where videos also play). Reloads whenever it
// gets another album.
class TRMediaInGroupPickerViewController : public TRBasicViewController,
                                           public KSCollectionScrollViewDataSource,
                                           public KSCollectionScrollViewHandler,
                                           public KSMediaPresentViewController {
public:
    static constexpr double kSlotSide = 72;

    TRMediaInGroupPickerViewController();

    const std::shared_ptr<KSMediaItemGroup>& group() const { return group_; }
    void setGroup(const std::shared_ptr<KSMediaItemGroup>& group);
    int32_t filter() const { return filter_; }
    // Only stores the number and starts no load, so set it before the group, as the album list
    // does.
    void setFilter(int32_t filter) { filter_ = filter; }
    int32_t mode() const { return mode_; }
    void setMode(int32_t mode);
    const std::vector<std::shared_ptr<KSMediaItem>>& mediaItems() const { return mediaItems_; }
    // Null once the delegate is gone, because the grid holds it weakly. Test the result before
    // use.
    std::shared_ptr<TRMediaInGroupPickerViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRMediaInGroupPickerViewControllerDelegate>& d) {
        delegate_ = d;
    }
    bool needReloadData() const { return needReloadData_; }
    const std::shared_ptr<KSGridVerticalScrollView>& contentScrollView() const { return grid_; }

    void loadContentView() override;
    void viewDidLoad() override;
    std::string titleForHeader() const override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    void onClickBackOperation() override;
    std::string className() const override { return "TRMediaInGroupPickerViewController"; }

    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) override;
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override;
    void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                    uint64_t index) override;
    void collectionScrollViewDidDeselectedCellAtIndex(KSCollectionScrollView& view,
                                                      uint64_t index) override;
    std::shared_ptr<platform::ViewController>
    viewControllerForPresentMediaPlayerOf(KSMediaPresentView& view) override;

private:
    void loadMediaItems();
    void refreshToolsAndHeader();

    std::shared_ptr<KSMediaItemGroup> group_;
    int32_t filter_ = 7;
    int32_t mode_ = TRMediaInGroupPickerModePickOne;
    std::vector<std::shared_ptr<KSMediaItem>> mediaItems_;
    std::weak_ptr<TRMediaInGroupPickerViewControllerDelegate> delegate_;
    std::shared_ptr<KSGridVerticalScrollView> grid_;
    bool needReloadData_ = false;
    uint64_t loadGeneration_ = 0;
};
