/*
 * Holds the state of a one-icon picker that serves as data source and handler of its own grid, as
 * delegate of the icon library and as receiver of icon notifications. The factory functions create
 * it and start the loading; until hasLoaded() turns true the lists are empty. Positions taken and
 * returned by the public methods are grid indexes over the system, custom and bundle lists in that
 * order. The accessors are read-only, and the lists change through loading, finished thumbnails,
 * library additions and notifications.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/item/TRUserImage.h"
#include "style/icons/TRIconDownload.h"
#include "style/icons/TRIconsViewController.h"
#include "uikit/collection/KSCollectionLayouts.h"
#include "uikit/collection/KSCollectionScrollView.h"
#include "uikit/screen/TRBasicViewController.h"

// The screen on which one icon is picked: the item's own thumbnails and the
// default icon first, then the custom icons of the store and the built-in
// icons, in one grid. A tap hands the record to the completion and closes
// the screen; the caller stores the choice. Main thread only.
class TRChooseIconViewController : public TRBasicViewController,
                                   public KSCollectionScrollViewDataSource,
                                   public KSCollectionScrollViewHandler,
                                   public TRIconsViewControllerDelegate {
public:
    using IconList = std::vector<std::shared_ptr<TRUserImage>>;
    using Completion = std::function<void(const std::shared_ptr<TRUserImage>& icon)>;
    // Called off the main thread; nil when there is nothing to show.
    using IconCreateBlock = std::function<std::shared_ptr<TRUserImage>()>;

    // Used for both width and height of the preferred slot size.
    static constexpr double kSlotSide = 40;

    // Create the screen through this or the shorter form. The constructor alone does not load the
    // lists, so a screen made with it stays empty and its view stays busy. A null block leaves out
    // its entry, and mediaThumbnailIconID counts only together with the media block.
    static std::shared_ptr<TRChooseIconViewController>
    controllerWithPreviousIconID(uint64_t previousIconID, bool showDefaultIcon,
                                 IconCreateBlock contentThumbnailIconCreateBlock,
                                 uint64_t mediaThumbnailIconID,
                                 IconCreateBlock mediaThumbnailIconCreateBlock,
                                 Completion completion);
    static std::shared_ptr<TRChooseIconViewController>
    controllerWithPreviousIconID(uint64_t previousIconID, bool showDefaultIcon,
                                 Completion completion);

    // Public because make_shared has to reach it.
    TRChooseIconViewController(uint64_t previousIconID, bool showDefaultIcon,
                               IconCreateBlock contentThumbnailIconCreateBlock,
                               uint64_t mediaThumbnailIconID,
                               IconCreateBlock mediaThumbnailIconCreateBlock,
                               Completion completion);
    ~TRChooseIconViewController() override;

    // Stays the id given at creation; a new choice goes to the completion and is not written back
    // here.
    uint64_t previousIconID() const { return previousIconID_; }
    const IconList& systemIcons() const { return systemIcons_; }
    const IconList& customIcons() const { return customIcons_; }
    const IconList& bundleIcons() const { return bundleIcons_; }
    // Null until loadContentView has run.
    const std::shared_ptr<KSGridVerticalScrollView>& gridView() const { return gridView_; }
    // Tells that the lists are in place, which says nothing about the view: either can be ready
    // first.
    bool hasLoaded() const { return loaded_; }
    // The request time-out of downloads (seconds).
    void setDownloadTimeout(double seconds) { downloadTimeout_ = seconds; }

    // The first index of the icon of this id (a media thumbnail only for a
    // stored id); -1 when none.
    int64_t indexOfIconWithID(uint64_t iconID) const;
    // Nil out of range.
    std::shared_ptr<TRUserImage> iconAtIndex(int64_t index) const;

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    std::string className() const override { return "TRChooseIconViewController"; }

    // --- Grid.
    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) override;
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override;
    void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                    uint64_t index) override;

    // --- The library and the icon notifications.
    void iconsViewControllerDidAddIcon(TRIconsViewController& controller,
                                       const std::shared_ptr<TRUserImage>& icon) override;
    // Names the two handlers overridden below; keep the flags and the overrides in step.
    uint32_t implementedDataNotificationHandlers() const override {
        return TRHandlesDidEditIcons | TRHandlesDidDeleteIcons;
    }
    void handleDidEditIconsNotification(const platform::Notification& n) override;
    void handleDidDeleteIconsNotification(const platform::Notification& n) override;

private:
    // The returned pointer shares ownership with the whole screen but points at its T base. The
    // static_cast matters because with several bases the T part can lie at another address than
    // the object itself. Gives null when there is no shared owner.
    template <typename T> std::shared_ptr<T> chooserSelfAs() {
        auto self = selfAs<TRChooseIconViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    void loadIconLists();
    // Takes the lists by value so that the caller can move them in.
    void applyLoadedLists(IconList system, IconList custom, IconList bundle);
    void selectPreviousIcon();
    // Runs on the main thread and starts the matching block elsewhere; applyThumbnail is the
    // return leg.
    void makeThumbnailLazily(const std::shared_ptr<TRUserImage>& icon);
    void applyThumbnail(TRUserImageType type, const std::shared_ptr<TRUserImage>& made);
    void askToDownload(const std::shared_ptr<TRUserImage>& icon, uint64_t index);
    void startDownload(const std::shared_ptr<TRUserImage>& icon, uint64_t index);
    void finishDownload(const std::shared_ptr<TRUserImage>& icon, uint64_t index,
                        TRIconDownloadStatus status, const TRIconDownloadTask& task);
    // Shows its own alert before returning false, and changes the passed record only on success.
    bool updateImageOfIconWithFileAtPath(const std::shared_ptr<TRUserImage>& icon,
                                         const std::string& path);
    // The common end of each way to choose: completion first, then the screen closes.
    void finishWithIcon(const std::shared_ptr<TRUserImage>& icon);

    uint64_t previousIconID_ = 0;
    bool showDefaultIcon_ = false;
    uint64_t mediaThumbnailIconID_ = 0;
    // The two blocks double as switches: a null one means no entry in systemIcons_. applyThumbnail
    // reads them again to find the index, so they must not change after loading has begun.
    IconCreateBlock contentThumbnailIconCreateBlock_;
    IconCreateBlock mediaThumbnailIconCreateBlock_;
    // May be empty; the screen then just closes.
    Completion completion_;
    // Content thumbnail, media thumbnail, default icon, in this order, each present only if asked
    // for.
    IconList systemIcons_;
    // Grows at the end when the library adds an icon and shrinks on deletion, with the grid told
    // each time it exists.
    IconList customIcons_;
    // Entries may be swapped for their stored record after an edit, but the length stays as
    // loaded.
    IconList bundleIcons_;
    // Notifications can arrive before the view exists, so code reached from them checks this for
    // null.
    std::shared_ptr<KSGridVerticalScrollView> gridView_;
    bool loaded_ = false;
    // Both flags are set when the block is started and stay set, which limits each block to one
    // run.
    bool makingContentThumbnail_ = false;
    bool makingMediaThumbnail_ = false;
    // Read when a download starts, so a change affects later downloads and not a running one.
    double downloadTimeout_ = kTRIconDownloadRequestTimeout;
};
