#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/TRMainScreenProtocols.h"
#include "app/overlay/TRBelongsToInfoView.h"
#include "app/overlay/TRItemTitleInfoView.h"
#include "app/overlay/TRPhotoInfoView.h"
#include "app/overlay/TRToolOperation.h"
#include "browser/picker/TRItemPicker.h"
#include "foundation/collections/KSIntegerSet.h"
#include "platform/Value.h"
#include "uikit/info/TRInfoViewContainer.h"
#include "uikit/info/TRNotesInfoView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

class TRDummyInfoView;
class TRItemDescriptionInfoView;
class TRLocationSource;
class TRMapViewManager;
class TRSeperatorInfoView;
class TRTrackInfoView;
class TRCoordinateInfoView;
class TRPropertyInfoView;
class TRPageTitleInfoView;
class TRItemPickerInfoView;
class TRDownloadErrorInfoView;
class TRFullImagePreviewInfoView;
class TRMapDirectionStepAnnotation;
class TRMapCurrentPositionAnnotation;
class TRMapControlPoint;

// What the overlay shows.
enum TROnMapOverlayContentType : int32_t {
    TROnMapOverlayContentTypeItem = 1,
    TROnMapOverlayContentTypeDownloadSetMap = 2,
    TROnMapOverlayContentTypeDownloadSetRegion = 3,
    TROnMapOverlayContentTypeDownloadSetZoomLevels = 4,
    TROnMapOverlayContentTypeDownloading = 5,
    TROnMapOverlayContentTypeNone6 = 6,
    TROnMapOverlayContentTypeNone7 = 7,
    TROnMapOverlayContentTypeScreenShot = 8,
};

// View IDs of the overlay's rows in its info container.
enum TROnMapOverlayInfoRow : int64_t {
    TROnMapOverlayRowDescription = 1,
    TROnMapOverlayRowTitle = 2,
    TROnMapOverlayRowSummary = 4,
    TROnMapOverlayRowCoordinate = 5,
    TROnMapOverlayRowNotes = 6,
    TROnMapOverlayRowPhoto = 7,
    TROnMapOverlayRowTrack = 8,
    TROnMapOverlayRowBelongsTo = 9,
    TROnMapOverlayRowSeparator = 10,
    TROnMapOverlayRowFooter = 11,
    TROnMapOverlayRowPageTitle = 12,
    TROnMapOverlayRowOnlineMapPicker = 13,
    TROnMapOverlayRowZoomLevelPicker = 14,
    TROnMapOverlayRowEstimateSummary = 15,
    TROnMapOverlayRowDownloadSummary = 16,
    TROnMapOverlayRowDownloadFooter = 17,
    TROnMapOverlayRowDownloadError = 18,
    TROnMapOverlayRowScreenShotSeparator = 19,
    TROnMapOverlayRowFollowingDistance = 20,
    TROnMapOverlayRowInstruction = 21,
    TROnMapOverlayRowFollowingProgress = 22,
    TROnMapOverlayRowFollowingFooter = 23,
    TROnMapOverlayRowFullImage = 24,
};

// The controller behind the callout or panel describing what is selected
// on the main map: an item, a page of the map download, or a fresh
// screenshot. It owns the rows, the tool buttons and the close button,
// decides which rows and buttons the content gets and in which order, keeps
// the item's edit and more menus, and hands every tap to its delegate (the
// main screen), which performs it. It places no view and plays no
// animation: its forms (panel, banner, slider) do. Made with make();
// main thread only.
class TROnMapOverlayViewController
    : public KSContainerViewDataSource,
      public TRItemTitleInfoViewDelegate,
      public TRPhotoInfoViewDelgate,
      public TRBelongsToInfoViewDelgate,
      public TRNotesInfoViewDelegate,
      public TRToolViewDelagete,
      public TRItemPickerDelegate,
      public std::enable_shared_from_this<TROnMapOverlayViewController> {
public:
    using Delegate = TROnMapOverlayViewControllerDelegate;

    static constexpr double kCloseButtonSide = 48;

    // A new overlay of the class, its views made (initializeData runs once
    // the object is shared, so the containers can hold it weakly).
    template <typename T = TROnMapOverlayViewController>
    static std::shared_ptr<T> make(int32_t contentType, const std::shared_ptr<TRItem>& item,
                                   const std::shared_ptr<Delegate>& delegate) {
        auto overlay = std::make_shared<T>(contentType, item, delegate);
        overlay->initializeData();
        return overlay;
    }
    TROnMapOverlayViewController(int32_t contentType, const std::shared_ptr<TRItem>& item,
                                 const std::shared_ptr<Delegate>& delegate);
    ~TROnMapOverlayViewController() override;
    TROnMapOverlayViewController(const TROnMapOverlayViewController&) = delete;
    TROnMapOverlayViewController& operator=(const TROnMapOverlayViewController&) = delete;

    // Clears where it is shown and makes whatever view is missing; a
    // subclass calls the base first.
    virtual void initializeData();
    // Drops the containers and the close button.
    virtual void deallocSubViews();

    // ---- Presentation ----
    void presentInViewViewportTargetRect(const std::shared_ptr<platform::View>& view,
                                         const platform::Rect& viewport,
                                         const platform::Rect& targetRect);
    void presentInViewViewport(const std::shared_ptr<platform::View>& view,
                               const platform::Rect& viewport) {
        presentInViewViewportTargetRect(view, viewport, platform::Rect{});
    }
    virtual void layoutInViewViewportTargetRect(const std::shared_ptr<platform::View>& view,
                                                const platform::Rect& viewport,
                                                const platform::Rect& targetRect);
    // A form lays out first and calls the base last.
    virtual void resizeToFitViewportTargetRect(const platform::Rect& viewport,
                                               const platform::Rect& targetRect);
    void resizeToFit();
    void resizeToFitAnimated();
    void dismiss();
    void clickCloseButton();
    void setCloseButtonHidden(bool hidden);
    // The base plays nothing and calls no completion: a form plays its
    // animation, then calls the completion.
    virtual void playPresentAnimationWithCompletion(std::function<void()> completion);
    virtual void playDismissAnimationWithCompletion(std::function<void()> completion);
    // A form adds its views, then calls the base, which records the view.
    virtual void addViewsToPresenteeView(const std::shared_ptr<platform::View>& view);
    virtual void removeViewsFromPresenteeView();
    std::shared_ptr<platform::View> currentPresenteeView() const {
        return lastPresenteeView_.lock();
    }
    platform::Rect currentViewport() const { return lastViewport_; }
    platform::Rect currentTargetRect() const { return lastTargetRect_; }
    std::shared_ptr<TRItem> currentItem() const { return item_; }
    // The edges the overlay covers in its view; the base covers none.
    virtual platform::EdgeInsets occupySizeInSuperview() const;
    void handleOccupySizeWillChange();
    bool isPresenting() const { return isPresenting_; }
    bool isDismissing() const { return isDismissing_; }

    // ---- Notes hooks (the tablet panel reads the notes' meta tags) ----
    virtual void resetDataForHTMLNoteChanged() {}
    virtual bool willStartParseMetaTagInHTMLNote() { return false; }
    virtual bool parseMetaTagInHTMLNoteForNameValue(const std::string& name,
                                                    const std::string& value) {
        (void)name;
        (void)value;
        return false;
    }

    // ---- Content ----
    void reloadAllData();
    void reloadAllInfoViews();
    void reloadAllToolViews();
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    virtual void insertOrUpdateAllInfoViews();
    virtual void insertOrUpdateAllToolViews();
    // Keep-order updates of one row; each answers whether the row exists
    // afterwards.
    bool updateBasicInfoForCurrentItem();
    bool updateCoordinateForCurrentItem();
    bool updateTrackPathInfoForCurrentItem();
    bool updateDataNotesInfoForCurrentItem();
    // Stores the item and rebuilds the tools; answers whether the overlay
    // is a region page.
    bool updateDownloadRegionToolForItem(const std::shared_ptr<TRItem>& item);
    std::shared_ptr<TRButtonToolView> toolViewOfID(int64_t viewID) const;
    platform::Rect
    targetRectForToolViewOfIDInView(int64_t viewID,
                                    const std::shared_ptr<platform::View>& view) const;
    bool tryToChangeToolViewOperationIDOfTo(int64_t fromID, int64_t toID);
    bool isForItemOf(const std::shared_ptr<TRItem>& item) const;
    bool isForItemWithInIDs(const platform::IndexSet& itemIDs) const;

    // ---- Item rows (each answers its row, or null when not shown) ----
    std::shared_ptr<TRItemTitleInfoView> appendOrUpdateTitleInfoViewWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRPhotoInfoView> appendOrUpdatePhotoInfoViewWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRSeperatorInfoView> appendOrUpdateSeperatorWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRTrackInfoView> appendOrUpdateTrackInfoViewWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRNotesInfoView> appendOrUpdateNoteInfoViewWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRCoordinateInfoView>
    appendOrUpdateCoordinateInfoViewWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRBelongsToInfoView>
    appendOrUpdateBelongsInfoViewWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRDummyInfoView> appendOrUpdateDummyFooterWhileKeepOrder(bool keepOrder);
    void appendOrUpdateInfoViewsForDirectionStepWhileKeepOrder(bool keepOrder);
    void appendOrUpdatePolylineFollowingInfoViewWhileKeepOrder(bool keepOrder);
    void appendOrUpdateDirectionRouteFollowingInfoViewWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRItemDescriptionInfoView>
    appendOrUpdateDescriptionInfoViewWithTextWhileKeepOrder(const std::optional<std::string>& text,
                                                            bool keepOrder);
    // The summary row of the content: row 4 for an item, 15 for the
    // estimate of a planned download, 16 for a running one.
    virtual std::shared_ptr<TRPropertyInfoView>
    appendOrUpdatePropertyInfoViewWhileKeepOrder(bool keepOrder);
    // The rows of the download and screenshot pages, in page order.
    virtual void appendOrUpdatePageInfoViewsWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRPageTitleInfoView> appendOrUpdatePageTitleInfoViewWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRItemPickerInfoView>
    appendOrUpdateOnlineMapItemPickerWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRItemPickerInfoView>
    appendOrUpdateZoomLevelItemPickerWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRDownloadErrorInfoView>
    appendOrUpdateDownloadErrorInfoWhileKeepOrder(bool keepOrder);
    // The levels the zoom page offers (the base map's range, 0 to 20 when
    // that is upside down) and the condition's levels inside it; the
    // cleaned set is stored back into the condition, the default first when
    // it had none.
    static KSIntegerSet cleanedDownloadZoomLevels(int64_t* minLevel, int64_t* maxLevel);
    std::shared_ptr<TRFullImagePreviewInfoView>
    appendOrUpdateFullscreenImagePreviewWhileKeepOrder(bool keepOrder);
    // Keep-order refills of the summary row (the estimate is counted again
    // on a global queue; a late count of a left or rebuilt page is dropped).
    void updatePropertyInfo();
    void updateDownloadSetEstimationInfo();
    void updateCurrentPositionHeading();

    // ---- Callbacks of the rows and tools ----
    void infoViewDidChangeHeight(TRInfoView& infoView) override;
    void toolViewDidChangeSize(TRToolView& toolView) override;
    void didSelectToolView(TRToolView& toolView) override;
    void titleInfoViewDidTap(TRItemTitleInfoView& view) override;
    bool titleInfoViewEnableTapIcon(TRItemTitleInfoView& view) override;
    bool titleInfoViewShowIconBorderAndTitle(TRItemTitleInfoView& view) override;
    void titleInfoViewDidTapIcon(TRItemTitleInfoView& view) override;
    void infoViewDidTapPhoto(TRPhotoInfoView& view) override;
    void infoViewDidTapBelongsTo(TRBelongsToInfoView& view) override;
    void infoViewDidTapFeatureClass(TRBelongsToInfoView& view) override;
    void itemPickerDidPickItem(TRItemPicker& picker, const std::shared_ptr<TRItem>& item) override;
    void itemPickerDidDeselectItem(TRItemPicker& picker,
                                   const std::shared_ptr<TRItem>& item) override;
    bool notesInfoViewWebViewNavigationTypeShouldStartLoadWithRequest(
        TRNotesInfoView& infoView, platform::WebView& webView,
        platform::WebNavigationType navigationType, const net::URLRequest& request) override;
    // Lays out again with the stored rects, animated in 0.25 s or at once;
    // from another thread, on the main queue.
    void handleSubviewChangeHeightAnimated(bool animated);

    // ---- Fields ----
    const std::shared_ptr<TRInfoViewContainer>& infoViewContainer() const {
        return infoViewContainer_;
    }
    const std::shared_ptr<TRToolViewContainer>& toolViewContainer() const {
        return toolViewContainer_;
    }
    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }
    std::shared_ptr<Delegate> delegate() const { return delegate_.lock(); }
    const std::vector<uint32_t>& editMenuItemIDs() const { return editMenuItemIDs_; }
    const std::vector<uint32_t>& moreMenuItemIDs() const { return moreMenuItemIDs_; }
    bool containsValidNotesInDB() const { return containsValidNotesInDB_; }
    int32_t contentType() const { return contentType_; }
    const std::shared_ptr<TRItem>& item() const { return item_; }
    // The main screen reloads after replacing it.
    void setItem(const std::shared_ptr<TRItem>& item) { item_ = item; }
    double alignTitleGuideLine() const { return alignTitleGuideLine_; }
    bool isForItem() const { return contentType_ == TROnMapOverlayContentTypeItem; }
    bool isForDownloadSet() const { return contentType_ >= 2 && contentType_ <= 4; }
    bool isForDownloadSetRegion() const {
        return contentType_ == TROnMapOverlayContentTypeDownloadSetRegion;
    }
    bool isForDownloading() const { return contentType_ == TROnMapOverlayContentTypeDownloading; }
    bool isForScreenShot() const { return contentType_ == TROnMapOverlayContentTypeScreenShot; }

    // The map the overlay reads its modes from; the main map view manager
    // unless one is set.
    std::shared_ptr<TRMapViewManager> mapViewManager() const;
    void setMapViewManager(const std::shared_ptr<TRMapViewManager>& manager) {
        mapViewManager_ = manager;
    }
    // Whether the device reports heading comes from the main screen's
    // location source; without one, no heading.
    std::shared_ptr<TRLocationSource> locationSource() const { return locationSource_.lock(); }
    void setLocationSource(const std::shared_ptr<TRLocationSource>& source) {
        locationSource_ = source;
    }

    // The rules of the edit and more menus for the current item.
    std::vector<uint32_t> getEditMenuItemIDsWithEnableHide(bool enableHide) const;
    std::vector<uint32_t> getMoreMenuItemIDs() const;

protected:
    std::shared_ptr<TROnMapOverlayViewController> sharedSelf() { return shared_from_this(); }
    // The overlay as the owner its rows and buttons hold.
    std::shared_ptr<TRInfoViewDelagete> rowOwner();
    std::shared_ptr<TRToolViewDelagete> toolOwner();
    std::shared_ptr<TRItemPickerDelegate> pickerOwner();
    bool mapIsInCommonMode() const;
    bool mapIsInEditingMode() const;
    bool mapIsInMeasuringMode() const;
    bool isFollowedItem() const;
    bool isCurrentPositionItem() const;

private:
    struct ToolLists;
    struct SummaryWriter;
    std::shared_ptr<TRPropertyInfoView> appendOrUpdateItemSummaryWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRPropertyInfoView> appendOrUpdateEstimateSummaryWhileKeepOrder(bool keepOrder);
    std::shared_ptr<TRPropertyInfoView> appendOrUpdateDownloadSummaryWhileKeepOrder(bool keepOrder);
    void writeItemSummaryCells(SummaryWriter& cells);
    void writeStepSummaryCells(SummaryWriter& cells, const TRMapDirectionStepAnnotation& step,
                               const std::shared_ptr<TRMapCurrentPositionAnnotation>& position);
    void writeControlPointSummaryCells(SummaryWriter& cells, const TRMapControlPoint& point);
    static void applyDownloadEstimate(TRPropertyInfoView& row, int64_t count,
                                      int64_t averageTileSize);
    void addToolsForItem();
    void addToolsForPages();
    void addBrowsingOrEditingTools(ToolLists& lists);
    void addMeasuringTools(ToolLists& lists);
    void addOtherItemTools(ToolLists& lists);
    void addControlPointTools(ToolLists& lists);
    bool hideAllowed() const;
    bool headingAvailable() const;
    static std::vector<uint32_t> cleanedMenu(std::vector<uint32_t> ids);
    void applyTitleForItem(const std::shared_ptr<TRItemTitleInfoView>& row, bool existed);
    void loadLateTitleIcon(const std::shared_ptr<TRItemTitleInfoView>& row);
    void loadPhoto(const std::shared_ptr<TRPhotoInfoView>& row);

    std::shared_ptr<TRInfoViewContainer> infoViewContainer_;
    std::shared_ptr<TRToolViewContainer> toolViewContainer_;
    std::shared_ptr<platform::Button> closeButton_;
    std::weak_ptr<Delegate> delegate_;
    std::vector<uint32_t> editMenuItemIDs_;
    std::vector<uint32_t> moreMenuItemIDs_;
    bool isPresenting_ = false;
    bool isDismissing_ = false;
    bool containsValidNotesInDB_ = false;
    int32_t contentType_ = 0;
    std::shared_ptr<TRItem> item_;
    double alignTitleGuideLine_ = 0;
    std::weak_ptr<platform::View> lastPresenteeView_;
    platform::Rect lastViewport_;
    platform::Rect lastTargetRect_;
    std::weak_ptr<TRMapViewManager> mapViewManager_;
    std::weak_ptr<TRLocationSource> locationSource_;
};
