#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/media/KSMediaItem.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "media/present/TRMediaInfoPanel.h"
#include "media/present/TRMediaPresentView.h"
#include "media/share/KSActivityItems.h"
#include "ui/GestureRecognizers.h"
#include "uikit/collection/KSCollectionLayouts.h"
#include "uikit/screen/TRBasicViewController.h"

class TRMediaPresentViewController;

// Takes what the presentation screen does not do itself, with the screen
// and its current item; each answer is ignored.
class TRMediaPresentViewControllerDelegate {
public:
    using Browser = std::shared_ptr<TRMediaPresentViewController>;
    using Media = std::shared_ptr<KSMediaItem>;
    virtual ~TRMediaPresentViewControllerDelegate() = default;
    virtual bool mediaVCClickShowOnMapForMedia(const Browser& browser, const Media& media) {
        (void)browser;
        (void)media;
        return false;
    }
    virtual bool mediaVCClickSaveForMedia(const Browser& browser, const Media& media) {
        (void)browser;
        (void)media;
        return false;
    }
    virtual bool mediaVCClickDeleteForMedia(const Browser& browser, const Media& media) {
        (void)browser;
        (void)media;
        return false;
    }
};

// The full-screen browser of a list of photos and videos: one zoomable page
// each, paged sideways, with the photo's metadata in a floating panel and
// share, delete, save, locate and markup in the footer. It stores nothing:
// delete, save and locate go to the delegate, markup results to the
// opener's blocks. The bars hide by themselves; a tap on a page brings them
// back. Main thread only; made with std::make_shared.
class TRMediaPresentViewController : public TRBasicViewController,
                                     public platform::GestureRecognizerDelegate,
                                     public TRMarkUpViewControllerDelegate,
                                     public KSCollectionScrollViewDataSource,
                                     public KSCollectionScrollViewHandler,
                                     public KSMediaPresentViewController {
public:
    using Items = std::vector<std::shared_ptr<KSMediaItem>>;
    using DidSaveMarkupBlock =
        std::function<void(const std::shared_ptr<KSMediaItem>& media, const std::string& path,
                           const std::optional<platform::Bytes>& data)>;
    using ExistingMarkupLoadBlock =
        std::function<std::optional<platform::Bytes>(const std::shared_ptr<KSMediaItem>& media)>;

    static constexpr uint64_t kNoInfoPanelIndex = 0x7FFFFFFFFFFFFFFF;
    static constexpr double kFirstAutoDismissDelay = 2;
    static constexpr double kAutoDismissDelay = 3;
    static constexpr double kInfoPanelFadeDuration = 0.125;
    static constexpr int32_t kHeaderStyle = 5;
    static constexpr int32_t kFooterStyle = 4;
    // Tool view ids of the footer's own buttons.
    static constexpr int64_t kDeleteToolViewID = 20;
    static constexpr int64_t kLocateToolViewID = 84;
    static constexpr int64_t kSaveToolViewID = 18;
    static constexpr int64_t kMarkupToolViewID = 85;
    static constexpr int64_t kShareToolViewID = 62;

    TRMediaPresentViewController();
    ~TRMediaPresentViewController() override;

    // --- The list.
    // A mutable list is taken as it is; the current page is the item's
    // index (0 without an item), limited to the last page.
    void setPresentMediaItemWithArray(const std::shared_ptr<KSMediaItem>& item, Items items);
    void setPresentMediaItem(const std::shared_ptr<KSMediaItem>& item);
    const Items& mediaItems() const { return mediaItems_; }
    uint64_t currentPageIndex() const { return currentPageIndex_; }
    // Nil when the index lies outside the list.
    std::shared_ptr<KSMediaItem> currentMediaItem() const;
    bool needReloadData() const { return needReloadData_; }
    void reloadDataIfNeeded();

    // --- Footer buttons.
    bool locatingButtonEnable() const { return locatingButtonEnable_; }
    void setLocatingButtonEnable(bool enable);
    bool saveButtonEnable() const { return saveButtonEnable_; }
    void setSaveButtonEnable(bool enable);
    bool deleteButtonEnable() const { return deleteButtonEnable_; }
    void setDeleteButtonEnable(bool enable);

    // --- Properties.
    const std::optional<platform::Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<platform::Color> color) { backgroundColor_ = color; }
    std::shared_ptr<TRMediaPresentViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRMediaPresentViewControllerDelegate>& d) {
        delegate_ = d;
    }
    const DidSaveMarkupBlock& didSaveMarkupBlock() const { return didSaveMarkupBlock_; }
    void setDidSaveMarkupBlock(DidSaveMarkupBlock block) { didSaveMarkupBlock_ = std::move(block); }
    const ExistingMarkupLoadBlock& existingMarkupLoadBlock() const {
        return existingMarkupLoadBlock_;
    }
    void setExistingMarkupLoadBlock(ExistingMarkupLoadBlock block) {
        existingMarkupLoadBlock_ = std::move(block);
    }
    const std::shared_ptr<TRMediaInfoPanel>& infoPanel() const { return infoPanel_; }
    uint64_t infoPanelMediaIndex() const { return infoPanelMediaIndex_; }
    bool isInfoPanelVisible() const { return isInfoPanelVisible_; }
    bool showMediaInfoPanelByDefault() const { return showMediaInfoPanelByDefault_; }
    void setShowMediaInfoPanelByDefault(bool show) { showMediaInfoPanelByDefault_ = show; }
    const std::shared_ptr<KSPageScrollView>& contentScrollView() const {
        return contentScrollView_;
    }

    // --- Actions.
    void onClickDeleteButton();
    void onClickMarkupButton();
    void onClickShareButton(const std::shared_ptr<platform::View>& anchor);
    void autoDismissAllBarsAnimated(bool animated);
    void updateInfoPanelAnimated(bool animated);
    // The completion is told whether the page asked for is still current.
    void startReloadInfoPanelForCurrentMediaWithCompletion(std::function<void(bool)> completion);
    void handleTap(platform::GestureRecognizer& recognizer);
    void handleTapInfoPanel(platform::GestureRecognizer& recognizer);

    // --- What sharing hands the sheet.
    // The file of an album item exported, or a file item linked, into the
    // sheet's folder; nil for other items.
    static std::shared_ptr<KSActivityFileItem>
    fileItemForMedia(const std::shared_ptr<KSMediaItem>& media);
    // The composer of a mail of the item (and its screen image).
    static std::shared_ptr<KSActivityMailItem>
    mailItemForMedia(const std::shared_ptr<KSMediaItem>& media,
                     const std::shared_ptr<KSImage>& image);
    static const std::vector<std::string>& excludedActivityTypes();

    // --- Screen.
    bool needFullScreen() const override { return true; }
    bool enableAdjustsScrollViewInsets() const override { return false; }
    platform::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::StatusBarStyle::DarkContent;
    }
    void loadContentView() override;
    void loadHeaderView() override;
    void loadFooterView() override;
    void viewDidLoad() override;
    bool layoutSubviews() override;
    std::string titleForHeader() const override;
    // The tool bar's own back title.
    std::optional<std::string> titleForBackOperationButton() const override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;

    // --- Page scroller.
    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) override;
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override;
    void collectionScrollViewDidEndScroll(KSCollectionScrollView& view) override;
    std::shared_ptr<platform::ViewController>
    viewControllerForPresentMediaPlayerOf(KSMediaPresentView& view) override;

    // --- Gestures: taps wait for double taps.
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) override;

    // --- Markup editor.
    std::optional<platform::Bytes>
    existingEncodedMarkupDataForVC(TRMarkUpViewController& controller) override;
    void markupVCDidSavedMarkupOnImageAtPathWithEncodedData(
        TRMarkUpViewController& controller, const std::string& path,
        const std::optional<platform::Bytes>& data) override;
    void markupVCDidRestore(TRMarkUpViewController& controller) override { (void)controller; }

    // Lets media picking open this screen to browse an album.
    static void bindAsPickingPresentationScreen();

    std::string className() const override { return "TRMediaPresentViewController"; }

private:
    void deleteCurrentMedia();
    void scheduleAutoDismissAfter(double seconds);
    void cancelAutoDismiss();
    void fadeInfoPanel(bool in, std::function<void()> completion);
    void currentPageDidChange(bool animated);
    void layoutInfoPanel();
    void presentShareSheet(const KSActivityItems& items,
                           const std::shared_ptr<platform::View>& anchor);
    std::weak_ptr<TRMediaPresentViewController> weakPresenter();
    // This screen as one of the roles it hands its views (held weakly).
    template <typename T> std::shared_ptr<T> roleAs() {
        auto screen = sharedScreen();
        if (!screen)
            return nullptr;
        return std::shared_ptr<T>(screen, static_cast<T*>(this));
    }

    std::optional<platform::Color> backgroundColor_;
    Items mediaItems_;
    uint64_t currentPageIndex_ = 0;
    bool needReloadData_ = true;
    std::shared_ptr<KSPageScrollView> contentScrollView_;
    bool locatingButtonEnable_ = false;
    bool saveButtonEnable_ = false;
    bool deleteButtonEnable_ = false;
    std::weak_ptr<TRMediaPresentViewControllerDelegate> delegate_;
    bool isInfoPanelVisible_ = false;
    bool showMediaInfoPanelByDefault_ = true;
    DidSaveMarkupBlock didSaveMarkupBlock_;
    ExistingMarkupLoadBlock existingMarkupLoadBlock_;
    std::shared_ptr<TRMediaInfoPanel> infoPanel_;
    uint64_t infoPanelMediaIndex_ = kNoInfoPanelIndex;
    std::shared_ptr<platform::TapGestureRecognizer> pageTap_;
    std::shared_ptr<platform::TapGestureRecognizer> panelTap_;
};
