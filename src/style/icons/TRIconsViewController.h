/*
 * Declares a table screen that shows two icon lists in two grids, one for each table section,
 * along with the interface through which it announces added icons. The section number, 0 or 1,
 * ties the parts together: it picks the list, the grid view and the table cell. An add first
 * stores the record, then appends it to list 0, tells that grid, and calls the delegate last. The
 * adding code uses the grids without a null check, so they must exist before an add method runs.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/media/KSMediaItem.h"
#include "model/item/TRUserImage.h"
#include "style/icons/TRIconDownload.h"
#include "style/icons/TRIconEditViewController.h"
#include "uikit/collection/KSCollectionLayouts.h"
#include "uikit/collection/KSCollectionScrollView.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRDocumentItem;
class TRIconsViewController;

// Called once the new icon is stored, listed and shown as a selected cell, so the controller's
// lists already contain it. An icon added by web link is stored without image data, so a receiver
// must not count on a picture being there yet.
class TRIconsViewControllerDelegate {
public:
    virtual ~TRIconsViewControllerDelegate() = default;
    virtual void iconsViewControllerDidAddIcon(TRIconsViewController& controller,
                                               const std::shared_ptr<TRUserImage>& icon) = 0;
};

// The icon library: the custom icons of the store and the built-in icons in
// two grids; custom icons are added from the album, from an image file or
// by a web link, deleted while selecting, and any icon opens the icon
// editor. Changes reach other screens through the icon notifications and,
// for added icons, the delegate. Main thread only.
class TRIconsViewController : public TRBasicTableViewController,
                              public KSCollectionScrollViewDataSource,
                              public KSCollectionScrollViewHandler,
                              public TRIconEditViewControllerDelegate {
public:
    using IconList = std::vector<std::shared_ptr<TRUserImage>>;

    static constexpr int64_t kDeleteToolViewID = 20;
    static constexpr int64_t kAddToolViewID = 82;
    static constexpr int64_t kBeginSelectToolViewID = 90;
    static constexpr int64_t kEndSelectToolViewID = 91;
    // These section numbers are also the positions in iconsArray_, gridViews_ and gridCells_.
    // Another section would need wider arrays and a new count in numberOfSectionsInTableView().
    static constexpr int64_t kCustomSection = 0;
    static constexpr int64_t kBuiltInSection = 1;
    static constexpr double kSlotSide = 40;
    // The selection an added or downloaded icon keeps before it fades.
    static constexpr double kAddedSelectionSeconds = 2;
    static constexpr double kEditorReturnSelectionSeconds = 0.5;

    TRIconsViewController();
    ~TRIconsViewController() override;

    // Null when no delegate is set or it has been destroyed, so test the result before use. While
    // held, the returned pointer keeps the delegate alive, which covers the length of a callback.
    std::shared_ptr<TRIconsViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // Not retained.
    void setDelegate(const std::shared_ptr<TRIconsViewControllerDelegate>& d) { delegate_ = d; }
    // [0] the custom icons in store order, [1] the built-in icons.
    const IconList& iconsOfSection(int64_t section) const { return iconsArray_.at(section); }
    // at() throws std::out_of_range for a section other than 0 or 1. A negative number becomes a
    // huge unsigned index and throws too.
    const std::shared_ptr<KSGridVerticalScrollView>& gridViewOfSection(int64_t section) const {
        return gridViews_.at(section);
    }
    bool isSelecting() const { return selecting_; }
    bool hasLoaded() const { return loaded_; }
    // The request time-out of downloads (seconds).
    void setDownloadTimeout(double seconds) { downloadTimeout_ = seconds; }

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    void updateUIForEditingAnimated(bool editing, bool animated);
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    std::string className() const override { return "TRIconsViewController"; }

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView&) override { return 2; }
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView&, int64_t) override {
        return false;
    }
    // Table rows offer no editing control of their own, since a row hosts a grid and deleting
    // works on the icons selected inside it.
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
        return platform::TableViewCellEditingStyle::None;
    }
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView&,
                                                         platform::IndexPath) override {
        return false;
    }

    // --- Grids.
    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) override;
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override;
    void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                    uint64_t index) override;
    void collectionScrollViewDidDeselectedCellAtIndex(KSCollectionScrollView& view,
                                                      uint64_t index) override;

    // --- Adding.
    void onClickAddButton(TRToolView& toolView);
    void pickFromAlbum();
    void pickFromFile();
    void addFromURL();
    // The link input's completion: true closes the input.
    bool addIconOfURLText(const std::string& text, std::optional<std::string>* message);
    // A missing path or file, or a failed store call, ends in the failure alert and leaves the
    // lists as they were. The album import passes true for deleteSource, a picked document false.
    void addImageFromFilePathDeleteSource(const std::optional<std::string>& path,
                                          bool deleteSource);
    void mediaPickerDidPickedMedias(const std::vector<std::shared_ptr<KSMediaItem>>& medias);
    void mediaPickerDidCancel();
    void documentPickerViewControllerDidPickDocument(const std::shared_ptr<TRDocumentItem>& doc);
    // Asks only about an icon that is in the custom list; for null or an unlisted icon it does
    // nothing. Declining starts the fade of the selection, agreeing starts the download.
    void alertForDownloadIcon(const std::shared_ptr<TRUserImage>& icon);
    void startDownloadIcon(const std::shared_ptr<TRUserImage>& icon);

    // --- Deleting: asks first; answers whether the store deleted them all.
    void onClickDeleteButton();
    bool deleteSelectedIcons();

    // --- Editor results.
    void iconEditViewControllerDidEditIcon(TRIconEditViewController& editor,
                                           const std::shared_ptr<TRUserImage>& icon) override;
    void iconEditViewControllerDidDeleteIconOfID(TRIconEditViewController& editor,
                                                 uint64_t iconID) override;
    void iconEditViewControllerDidDismiss(TRIconEditViewController& editor) override;

private:
    // This screen as one of the roles it hands to its grids and the editor.
    template <typename T> std::shared_ptr<T> iconsSelfAs() {
        // The aliasing constructor shares ownership with the screen while pointing at its T base.
        // With several bases that address can differ from the screen's own, so the cast has to
        // work on the typed pointer. No second owner count arises.
        auto self = selfAs<TRIconsViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    void loadIconLists();
    void applyLoadedLists(IconList custom, IconList builtIn);
    void updateDeleteButton();
    void deselectAllCellsOfGridAfter(int64_t section, double seconds);
    void appendAddedIcon(const std::shared_ptr<TRUserImage>& icon);
    void showAddIconFailed();
    // Needs both the Downloaded status and a file path to replace the picture. Whatever the
    // outcome, the selection of the custom grid fades afterwards.
    void finishDownloadOfIcon(const std::shared_ptr<TRUserImage>& icon, TRIconDownloadStatus status,
                              const TRIconDownloadTask& task);
    void removeDeletedIconsFromFeatureClasses(const std::vector<uint64_t>& iconIDs);
    void openEditorForIcon(const std::shared_ptr<TRUserImage>& icon);
    int64_t sectionOfGrid(const KSCollectionScrollView& view) const;
    // Negative when the section has no icon of that id. Check this before converting to uint64_t
    // for a grid call, as -1 would turn into the largest index.
    int64_t indexOfIconID(int64_t section, uint64_t iconID) const;
    std::shared_ptr<platform::TableViewCell> gridCellOfSection(int64_t section);
    void reloadTableSection(int64_t section);

    // A position in a list is also the cell index in that section's grid. The adding code depends
    // on this: with 5 custom icons, push_back puts the sixth at index 5, and the cell is inserted
    // at index 5 as well.
    std::array<IconList, 2> iconsArray_;
    std::array<std::shared_ptr<KSGridVerticalScrollView>, 2> gridViews_;
    std::array<std::shared_ptr<platform::TableViewCell>, 2> gridCells_;
    std::weak_ptr<TRIconsViewControllerDelegate> delegate_;
    bool selecting_ = false;
    bool loaded_ = false;
    // Read when a download starts, so a new value applies to downloads started after it was set.
    double downloadTimeout_ = kTRIconDownloadRequestTimeout;
};
