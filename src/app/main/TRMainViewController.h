#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main/TRMainScreenProtocols.h"
#include "app/mapwindow/TRMapViewerAnswers.h"
#include "app/startup/TRDatabaseMalformedPanelController.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRLocationSource.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "platform/KSError.h"
#include "platform/Value.h"
#include "ui/MailComposer.h"
#include "uikit/screen/TRBasicViewController.h"

class KSMediaItemGroup;
class TRiOSMapViewManager;
class TRMapImageOverlay;
class TRStartupRepairPanelController;
class TRUserItemViewController;

// The main map screen, root of the window: it owns the main map, the
// location source and (in the families below) the controls over the map.
// Its view loading runs the start-up chain: map, store, device identifier,
// GPS track manager, upgrade, feature classes, repair, items; each step
// starts the next when it is done, and any of them can stop start-up at a
// panel or an alert the user answers. Main thread only; made with
// std::make_shared (it hands itself to the map and the panels as delegate).
class TRMainViewController : public TRBasicViewController,
                             public TRMapViewerAnswers,
                             public TRGPSTrackManagerDelegate,
                             public TRTiledMapDownloadManagerObserver,
                             public TRDatabaseMalformedPanelControllerDelegate,
                             public TRLocationSourceDelegate,
                             public platform::MailComposeViewControllerDelegate,
                             public TRImagePickerDelegate,
                             public platform::NavigationControllerDelegate,
                             public TRRealtimePanelDelegate,
                             public TRMediaPresentViewControllerDelegate,
                             public TROnMapButtonDelegate,
                             public TRItemPickerPanelDelegate,
                             public TROnMapOverlayViewControllerDelegate,
                             public TRMainMediaPickerDelegate,
                             public TRMainMapHeaderViewDelegate,
                             public TRMeasureInfoPanelViewControllerDelegate,
                             public TREditingInfoPanelViewControllerDelegate,
                             public TROnMapEditViewDelegate,
                             public TRHRPanelViewControllerDelegate,
                             public TRInputMovePanelViewControllerDelegate,
                             public TRInputSizePanelViewControllerDelegate,
                             public TRDetailInfoViewControllerDelegate,
                             public TREditToolShadowMenuDelegate,
                             public TRAddPointViewControllerDelegate,
                             public platform::photos::PhotoLibraryChangeObserver,
                             public TRFilePropertyEditingSupportViewController {
public:
    // More items than this on the map at start-up ask the user to hide some.
    static constexpr uint64_t kTooManyItemsOnMap = 20000;
    // A start counts as failed until this long after its items loaded.
    static constexpr double kStartupSettledDelay = 2;
    // The album's photos regroup this long after they arrive.
    static constexpr double kAlbumRegroupDelay = 1;
    // The maker's address for error reports.
    static constexpr const char* kSupportMailAddress = "support@tervio.example";
    // Stores older than this get the long-time note under the upgrade title.
    static constexpr const char* kLongTimeUpgradeVersion = "2.6.1";
    // The online map sample older versions added on their own.
    static constexpr uint64_t kOnlineMapSampleItemID = 10001;
    static constexpr const char* kOnlineMapSampleTitle = "Open Street Map";

    // `initWithDefaultNib`: the screen, not loaded yet.
    static std::shared_ptr<TRMainViewController> initWithDefaultNib();
    TRMainViewController();
    ~TRMainViewController() override;

    std::string className() const override { return "TRMainViewController"; }

    // ---- View loading ----
    void loadContentView() override;
    void loadHeaderView() override;
    bool willLoadFooterViewWhenInit() const override { return false; }
    void viewDidLoad() override;
    bool layoutSubviewsOfView(platform::View& view) override;

    // ---- Start-up chain ----
    void initMapAndDatabase();
    void initDataAndMapUI();
    using DeviceIdentifierCompletion =
        std::function<void(const std::optional<std::string>& identifier, const KSError& error)>;
    // Asks the device-identifier service; the completion runs on the
    // service's queue.
    void startGetGDIDOnlineOnCompletion(DeviceIdentifierCompletion completion);
    // The service's answer, on the main queue: stored and the chain
    // restarted, or the retry alert.
    void handleDeviceIdentifierAnswer(const std::optional<std::string>& identifier,
                                      const KSError& error);
    void tryToUpdateUserDataWithCompletion(std::function<void()> completion);
    // Any thread: removes the online map sample older versions added; YES
    // when nothing qualifies or the removal committed.
    static bool tryToDeleteAutoAddedOnlineMapSample();
    void tryToRepairDataWithCompletion(std::function<void()> completion);
    // The chosen repairs of the start-up repair panel.
    void applyRepairOptionsCompletion(const platform::Dictionary& options,
                                      std::function<void()> completion);
    void loadAllMapItems();
    // The end of the item loading, on the main queue: the items on the map,
    // the warning about many items, the album, then the loaded state.
    void finishLoadingItems(const std::optional<TRMapItemArray>& items, bool finished);
    void checkToShowAlertForRateTheApp();
    // The error-report mail offered when an upgrade failed.
    void showErrorReportMail();
    // Puts the album's photos on the map (none: takes them off and forgets
    // the album); the completion runs when they are there, also when they
    // cannot be: whether the loading was cancelled, and the error.
    using AlbumLoadCompletion = std::function<void(bool cancelled, const KSError& error)>;
    void loadMediasFromGroupToMapWithCompletionBlock(const std::shared_ptr<KSMediaItemGroup>& group,
                                                     AlbumLoadCompletion completion);

    bool isInitMapDataLoaded() const { return isInitMapDataLoaded_; }
    // The store is open and upgraded: item loading may start.
    bool userDataDAOIsReady() const { return m_userDataDAOIsReady; }
    // Posted (object: the screen) each time the store has become ready:
    // opened and brought to the current data model. The program starts its
    // shares then.
    static constexpr const char* userDataDidBecomeReadyNotification =
        "TRMainViewControllerUserDataDidBecomeReadyNotification";
    // A web share that could not start: the alert naming every port tried
    // and the log line with the error of the last. The program runs on.
    static void alertWebShareNotStarted(const std::vector<uint16_t>& portsTried,
                                        const KSError& error);

    // ---- Owned parts ----
    const std::shared_ptr<TRiOSMapViewManager>& mapViewManager() const { return m_mapViewManager; }
    // The main map's manager through the base interface.
    std::shared_ptr<TRMapViewManager> mainMapViewManager() const;
    const std::shared_ptr<TRLocationSource>& locationManager() const { return m_locationManager; }
    // The source the next screen takes as its location manager (the
    // program's default has no receiver: it reports nothing).
    static void setLocationSourceFactory(std::function<std::shared_ptr<TRLocationSource>()> f);
    // The accuracy asked of the location source (best for navigation or
    // best).
    double desiredLocationAccuracy() const { return desiredAccuracy_; }
    const std::shared_ptr<TRDatabaseMalformedPanelController>& currentDatabaseMalformedPC() const {
        return currentDatabaseMalformedPC_;
    }
    const std::shared_ptr<TRStartupRepairPanelController>& currentStartupRepairPC() const {
        return currentStartupRepairPC_;
    }
    // The mail composer last presented (error reports).
    const std::shared_ptr<platform::MailComposeViewController>& currentMailComposer() const {
        return mailComposer_;
    }

    // ---- Map data source: the store's shown items ----
    void mapStartLoadAllItemsWithCompletion(TRMapViewManager& map,
                                            const LoadCompletion& completion) override;
    void mapStartLoadMapItemsInMapRectCompletion(TRMapViewManager& map, const TRMapRect& rect,
                                                 const LoadCompletion& completion) override;
    TRCoordinateRegionWithType initialRegionForMap(TRMapViewManager& map) override;

    // ---- GPS track manager ----
    bool gpsTrackManagerSavePathEditAfterSaved(TRGPSTrackManager* manager,
                                               const std::shared_ptr<TRMapTrackPath>& path,
                                               bool editAfterSaved) override;
    void gpsTrackManagerDidStartTracking(TRGPSTrackManager* manager) override;
    void gpsTrackManagerDidStopTracking(TRGPSTrackManager* manager) override;
    void gpsTrackManagerDidAddPoint(TRGPSTrackManager* manager, uint64_t count) override;

    // ---- Malformed database panel ----
    void
    databaseMalformedPanelControllerDidFinish(TRDatabaseMalformedPanelController& panel) override;

    // ---- Mail ----
    void mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                  platform::MailComposeResult result,
                                                  const KSError& error) override;

    // ---- Data-change notifications ----
    uint32_t implementedDataNotificationHandlers() const override;

    // ---- Locating ----
    // Starts locating the user on the main map: the map's locating mode
    // gains bit 2 when the location source may report.
    void tryToStartCurrentUserLocating();
    // The same, then `then` once the locating mode is settled.
    void tryToStartCurrentUserLocatingThen(std::function<void()> then);
    // Follows the map's locating mode: bit 2 starts the source (asking for
    // permission first, alerting when it is refused), bit 4 the compass.
    void updateLocationManagerWithMapLocatingMode(int32_t mode);
    void locationSourceDidUpdateLocations(TRLocationSource& source,
                                          const std::vector<TRLocationFix>& locations) override;
    void locationSourceDidChangeAuthorizationStatus(TRLocationSource& source,
                                                    TRLocationAuthorizationStatus status) override;
    // One fix: dropped when coarse, thinned against the last accepted one,
    // then fed to the map, the overlay, the recorder and the dashboard (in
    // the background to the reminders and the recorder only).
    void locationManagerDidUpdateNewLocation(const TRLocationFix& location);
    // Applies a compass reading to the map on a steady turn or a jump.
    void locationSourceDidUpdateHeading(TRLocationSource& source,
                                        const TRLocationHeading& heading) override;
    void locationSourceDidFailWithError(TRLocationSource& source, const KSError& error) override;
    void locationSourceDidFinish(TRLocationSource& source) override;
    // The thinning remembers the last fix and heading for the whole process;
    // tests start each case from nothing.
    static void resetLocationThinningForTesting();

    // ---- Families built later: each logs once and answers nothing ----
    // On-map buttons: which float over the map, where, and what they do.
    void initializeGeometryParameters();
    void loadAllOnmapButtonsAnimated(bool animated);
    bool shouldShowAddWaypointOMButton();
    void updateOnMapAddWaypointButtonVisibility();
    void showAllVisibleButtonsAnimated(bool animated);
    void restoreMainVisibleButtonsAnimated(bool animated);
    void hideAllOnMapButtonsAnimated(bool animated);
    void hideOnMapButtonsAnimatedIncludeShowAllButton(bool animated, bool includeShowAllButton);
    void showZoomButtonsAnimated(bool animated);
    void hideZoomButtonsAnimated(bool animated);
    void layoutOnMapButtons();
    platform::EdgeInsets onMapButtonsInsetsForCallout();
    void onmapButtonDidClick(const std::shared_ptr<TROnMapButton>& button) override;
    void onmapButtonDidLongPress(const std::shared_ptr<TROnMapButton>& button) override;
    bool onmapButtonSupportExpanding(const std::shared_ptr<TROnMapButton>& button) override;
    int32_t onmapButtonExpandedButtonIDForPosition(const std::shared_ptr<TROnMapButton>& button,
                                                   int32_t position) override;
    void onmapButtonDidClickExpandedButton(const std::shared_ptr<TROnMapButton>& button,
                                           int32_t buttonID) override;
    void clickLocationButton(const std::shared_ptr<TROnMapButton>& button);
    void clickUserDataButton(const std::shared_ptr<TROnMapButton>& button);
    void clickAddWayPointButton(const std::shared_ptr<TROnMapButton>& button);
    // A top-level menu opened: the buttons stay until it closes.
    void topLevelMenuDidPresent();
    // The on-map button of the id; nil when the screen has none now.
    std::shared_ptr<TROnMapButton> onmapButtonOfID(int32_t buttonID) const;
    // The buttons are collapsed behind the show-all button.
    bool hideAllButtons() const { return hideAllButtons_; }
    // The location button follows the map's locating mode.
    void mapDidChangeUserLocationModeFromTo(TRMapViewManager& map, int32_t from,
                                            int32_t to) override;

    // Location dashboard: speed, altitude and the track in the top-left corner.
    void showDashboard();
    void hideDashboard();
    void updateDashboardContent();
    void updateDashboardInfoAndLayoutSubviewResizeIfNeeded(bool layoutSubview, bool resizeIfNeeded);
    void layoutDashBoard();
    std::shared_ptr<TRLocationDashBoardView> dashboard() const;
    void setDashboard(const std::shared_ptr<TRLocationDashBoardView>& dashboard);

    // Layout, viewports, status bar and the realtime panel.
    void viewDidAppear(bool animated) override;
    void viewWillTransitionToSizeWithTransitionCoordinator(
        platform::Size size, platform::TransitionCoordinator& coordinator) override;
    void didReceiveMemoryWarning() override;
    platform::StatusBarStyle preferredStatusBarStyle() const override;
    // Pushed on a phone, beside the map on a tablet.
    void showSublevelViewControllerAnimated(const std::shared_ptr<platform::ViewController>& vc,
                                            bool animated);
    platform::EdgeInsets visibleViewportEdgeInsetsForContentUI();
    platform::EdgeInsets visibleViewportEdgeInsetsForMap();
    // The area where menus and pickers may open, in `view` (the content
    // view when none).
    platform::Rect onmapMenuViewportInViewCanOccupyInfoControllerOnTopCanOccupyContentOnTop(
        platform::View* view, bool canOccupyInfoControllerOnTop, bool canOccupyContentOnTop);
    platform::Rect onmapMenuViewportInView(platform::View* view);
    platform::Rect safeOnmapMenuViewportInView(platform::View* view);
    // Presents a menu in `host` within the viewport (the whole view while
    // nothing is laid out), pointing at `button` when it is on screen.
    void presentMenuInViewViewportPointingAt(KSShadowPanel& menu, platform::View* host,
                                             platform::Rect viewport, const platform::View* button);
    platform::Rect safeBoundsOfView(platform::View* view);
    void layoutSubviewsOfContentView();
    // Where the tablet's panel points, as a place on the map and the size
    // of its target, taken before the map takes a new size.
    struct InfoControllerAnchor {
        TRLocationCoordinate centre;
        platform::Size size;
    };
    std::optional<InfoControllerAnchor> infoControllerAnchorOnMap() const;
    void layoutInfoControllerForContent(const std::optional<InfoControllerAnchor>& anchor);
    void showRealtimePanelAnimated(bool animated);
    void dismissRealtimePanelAnimated(bool animated);
    void reloadRealtimeData();
    bool layoutMapUIOnceWhenAppear() const;
    void setLayoutMapUIOnceWhenAppear(bool layout);

    // Info panels, item pickers and the screens opened beside the map.
    void showItemPickerForItemsAtCoordinateDelegate(
        const TRMapItemArray& items, TRLocationCoordinate coordinate,
        const std::shared_ptr<TRItemPickerPanelDelegate>& delegate) override;
    void showItemPickerForItemsAtTargetRectDelegate(
        const TRMapItemArray& items, const platform::Rect& targetRect,
        const std::shared_ptr<TRItemPickerPanelDelegate>& delegate);
    platform::Rect targetRectForMapItemsDefaultCoordinateExpand(const TRMapItemArray& items,
                                                                TRLocationCoordinate coordinate,
                                                                double expand);
    void showInfoControllerForItemAtTargetRect(const std::shared_ptr<TRMapItem>& item,
                                               const platform::Rect& targetRect);
    void showInfoControllerForContent(int64_t contentType);
    void showInfoControllerForContentWithItem(int64_t contentType,
                                              const std::shared_ptr<TRItem>& item);
    void dismissCurrentInfoController();
    std::shared_ptr<TRSearchPlaceViewController> sharedSearchPlaceViewController();
    std::shared_ptr<TRSearchDirectionViewController> sharedSearchDirectionViewController();
    void showSharedSearchPlaceViewControllerWithFocusItemsWhenAppear(const TRMapItemArray& items);
    void
    showSharedSearchDirecionViewControllerWithFocusItemsWhenAppear(const TRMapItemArray& items);
    void showDetailInfoViewControllerForItemSubitemEditing(const std::shared_ptr<TRItem>& item,
                                                           const std::shared_ptr<TRItem>& subitem,
                                                           bool editing);
    void hideDetailInfoVCForSelectingNewItemAnimated(const std::shared_ptr<TRItem>& item,
                                                     bool animated);
    void hideAllViewControllersExcepteMapAnimatedExcepteSettings(bool animated,
                                                                 bool excepteSettings);
    void reloadEditingTopBannerPanel();
    void reloadMeasuringTopBannerPanelAnimated(bool animated);
    std::shared_ptr<TRItemPickerPanel> itemPicker() const;
    void setItemPicker(const std::shared_ptr<TRItemPickerPanel>& picker);
    std::shared_ptr<TROnMapOverlayViewController> infoController() const;
    void setInfoController(const std::shared_ptr<TROnMapOverlayViewController>& controller);
    std::shared_ptr<TRMeasureInfoPanelViewController> currentMeasureVC() const;
    void setCurrentMeasureVC(const std::shared_ptr<TRMeasureInfoPanelViewController>& panel);
    std::shared_ptr<TREditingInfoPanelViewController> currentEditingVC() const;
    void setCurrentEditingVC(const std::shared_ptr<TREditingInfoPanelViewController>& panel);
    platform::EdgeInsets lastOccupiedInfoControllerEdgeInsets() const;
    void setLastOccupiedInfoControllerEdgeInsets(const platform::EdgeInsets& insets);

    // Items made, saved and removed from the map.
    // A new item of the type in the visible part of the map, not stored.
    std::shared_ptr<TRMapItem> createNewMapItemOnMapForType(uint64_t itemType);
    std::shared_ptr<TRMapItem>
    saveMapItemToFavoritesSelectAfterAdded(const std::shared_ptr<TRMapItem>& item,
                                           bool selectAfterAdded);
    void startQueryAddressForAnnotationCompletionBlock(
        const std::shared_ptr<TRMapAnnotation>& annotation,
        std::function<void(bool found)> completion);
    void bulkDeleteItemsInRectangle(const std::shared_ptr<TRMapRectangle>& rectangle);
    void handleDidSavedMarkupForMediaEncodedData(const std::shared_ptr<KSMediaItem>& media,
                                                 const platform::Bytes& encodedData);

    // External keyboard shortcuts.
    bool supportExternalKeyboardShortcut();
    void handleExternalKeyboardShortcutWithCommand(const platform::KeyCommand& command);
    void handleKeyPressed(const std::string& input);
    bool selectCurrentTrackPathWhenStartRecording() const;
    void setSelectCurrentTrackPathWhenStartRecording(bool select);
    // ---- Keyboard letters ----
    void handleTrackRecordingKey();
    void handleFollowKey();

    // Tool operations of the overlay's and the screens' tool buttons on an item.
    void handleToolOperationForMapItem(int64_t operation, const std::shared_ptr<TRMapItem>& item);

    // Entries of the item edit and more menus.
    std::shared_ptr<TRShadowMenuCell>
    toolMenuCellOfIDForMapItem(uint32_t entryID, const std::shared_ptr<TRMapItem>& item);

    // Layer menu, platform map layers and their projection.
    void clickLayerButton(const std::shared_ptr<TROnMapButton>& button);
    std::shared_ptr<TRShadowMenu> menuOfLayerWithNoArrow(bool noArrow);
    void chooseSystemLayers();
    void chooseSystemLayerProjectionAtCell(const std::shared_ptr<TRShadowMenuCell>& cell);

    // Tool menu, toolbox and the screens they open.
    void clickToolButton(const std::shared_ptr<TROnMapButton>& button);
    void chooseToolbox();
    void chooseSettings();
    void chooseFavorite();
    void chooseCustomLayers();
    void chooseSearchPlace();
    void chooseSearchDirections();
    void chooseHREditingForItem(const std::shared_ptr<TRMapItem>& item);

    // Map display settings and the buttons hidden behind one show-all button.
    void chooseMapUISettings();
    void setAutoHideAllButton(bool hide);
    void hideButtonsWithAnimation();
    void clickShowAllButtons(const std::shared_ptr<TROnMapButton>& button);

    // Measure and edit tool menus.
    void clickMeasureToolButton(const std::shared_ptr<TROnMapButton>& button);
    void clickEditToolButton(const std::shared_ptr<TROnMapButton>& button);
    void chooseMeasureDistance();
    void chooseMeasureArea();
    void chooseMeasureLineSegment();
    void resetMeasuring();

    // Adding the current position as a point, and applying a feature class.
    void chooseAddPointOnly();
    void chooseAddPointWithMoreAndOnMapButton(const std::shared_ptr<TROnMapButton>& button);
    void chooseAddPointWithCamera();
    void chooseAddPointWithVoice();
    void chooseApplyFeatureClassOnItem(const std::shared_ptr<TRUserFeatureClass>& featureClass,
                                       const std::shared_ptr<TRItem>& item);

    // Map operations reported by the map, and saving edited items.
    void handleMapOperationForMapItem(uint64_t operation, const std::shared_ptr<TRMapItem>& item);
    // The map's reports of ended actions, all to the handler above.
    void mapDidFinishedOperationForItem(TRMapViewManager& map, uint64_t operation,
                                        const std::shared_ptr<TRMapItem>& item) override;
    void saveEditedItemToDBAndNotify(const std::shared_ptr<TRMapItem>& item, bool notify);
    void showSelectedItemsAtCoordinate(const TRMapItemArray& items,
                                       TRLocationCoordinate coordinate);
    void
    saveCoordinateOfPlacemarkNeedQueryAddress(const std::shared_ptr<TRUserPlacemark>& placemark,
                                              bool needQueryAddress);

    // Tile download set-up and the running download.
    void chooseDownload();
    void handleDownloadOperation(int64_t operation);

    // Map screenshot.
    void chooseScreenshot();
    void handleScreenShotOperationForItem(int64_t operation,
                                          const std::shared_ptr<TRUserScreenshot>& screenshot);

    // Leaving and returning to the foreground.
    void handleApplicationWillResignActiveNotification(const platform::Notification& notification);
    void handleApplicationDidBecomeActiveNotification(const platform::Notification& notification);
    // ---- Foreground ----
    // The overlay's and the position marker's catch-up on returning, and
    // the question whether to reload the changed photo album.
    void refreshForegroundOverlayAndMarker(int32_t mode);
    void askToReloadChangedAlbum();

    // Data-change and settings observers, the screen's own posts and the
    // item web share.
    void startObserveDefaultNotifications() override;
    void stopObserveDefaultNotifications() override;
    void handleDidImportItemNotification(const platform::Notification& n) override;
    void handleDidEditItemNotification(const platform::Notification& n) override;
    void handleDidDeleteItemNotification(const platform::Notification& n) override;
    void handleDidEditItemByControlItemNotification(const platform::Notification& n) override;
    void handleWillRestoreAllDataNotification(const platform::Notification& n) override;
    void handleDidRestoreAllDataNotification(const platform::Notification& n) override;
    void handleDidEditIconsNotification(const platform::Notification& n) override;
    void handleDidDeleteIconsNotification(const platform::Notification& n) override;
    void handleUnitDidChangeNotification(const platform::Notification& n);
    void handleGPSAccDidChangeNotification(const platform::Notification& n);
    void handleGPSActivityTypeDidChangeNotification(const platform::Notification& n);
    void handleBusinessSettingsDidChangeNotification(const platform::Notification& n);
    void photoLibraryDidChange(platform::photos::PhotoLibrary& library) override;
    bool startHTTPService();
    void postCoordinateChangeNotificationForItem(const std::shared_ptr<TRMapItem>& item);
    void postArrivalDistanceChangeNotificationForItem(const std::shared_ptr<TRMapItem>& item);
    // An import that brings tiled maps switches the projection this long
    // after they are on the map.
    static constexpr double kImportedMapProjectionDelay = 1;
    // The activity type the location source was last told.
    int64_t locationActivityType() const { return activityType_; }
    // The photo library changed while album photos are on the map; the
    // foreground handler turns it into a question.
    bool albumMapHasBeenChangedAfterLoaded() const {
        return albumMapHasBeenChangedAfterLoaded_.load();
    }
    void setAlbumMapHasBeenChangedAfterLoaded(bool changed) {
        albumMapHasBeenChangedAfterLoaded_.store(changed);
    }
    // Process-wide: the album-changed question is on screen.
    static bool albumChangedQuestionIsShown();
    static void setAlbumChangedQuestionIsShown(bool shown);

    // Track recorder's realtime panel and selecting on the map.
    void rtPanelDidShow(TRRealtimePanel& panel) override;
    void rtPanelDidDismiss(TRRealtimePanel& panel) override;
    void selectItemOnMapIfNotSelected(const std::shared_ptr<TRMapItem>& item);

    // ---- Arrival reminders ----
    // The words of a reminder whose range the map saw reached `metres` away:
    // for an untitled item or a route step the distance alone; for an item
    // reminding once, the distance and its title; else its title.
    std::string arrivalMessageForReachingItemDistance(const std::shared_ptr<TRMapItem>& item,
                                                      double metres);
    // The words of a reminder whose range the map saw left.
    std::string arrivalMessageForLeavingItem(const std::shared_ptr<TRMapItem>& item);
    // Tells the user (the message may be empty): a tip at once; while the
    // application is active the chime plays and the message is spoken 2 s
    // later; otherwise a desktop notification with the chime, the message
    // spoken 2 s after it was handed over, or, when notifications are not
    // allowed, the chime and the speech as when active.
    void postArrivalNotificationWithSoundAndMessage(const std::string& message);
    static constexpr const char* kArrivalNotificationIdentifier =
        "com.halvek.tervio.arrival.notification";
    static constexpr const char* kArrivalSoundResource = "airport_bingbong";
    static constexpr double kArrivalSpeechDelay = 2;
    static constexpr double kArrivalNotificationDelay = 0.25;

    // Overlay, item picker and detail screen answers; the download region.
    void itemPickerPanelDidPickItem(TRItemPickerPanel& panel,
                                    const std::shared_ptr<TRItem>& item) override;
    void itemPickerPanelDidChangeListMode(TRItemPickerPanel& panel, int64_t from,
                                          int64_t to) override;
    void detailVCDidSelectItem(const Detail& detail, const std::shared_ptr<TRItem>& item) override;
    void detailVCJumpToFolderOfItem(const Detail& detail,
                                    const std::shared_ptr<TRItem>& item) override;
    std::shared_ptr<TRUserCategory> preferCategoryForSave() override;
    std::shared_ptr<TRUserCategory> preferCategoryForSavePhoto();
    void controllerDidSelectToShowDetailOfItem(const Controller& controller,
                                               const Item& item) override;
    bool controllerEnableShowStyleOfItem(const Controller& controller, const Item& item) override;
    void controllerDidSelectToShowStyleOfItem(const Controller& controller,
                                              const Item& item) override;
    void controllerDidDidTapPhotoOfItem(const Controller& controller, const Item& item) override;
    void controllerDidSelectedOperationOfIDOnItem(const Controller& controller, int64_t operationID,
                                                  const Item& item) override;
    void controllerDidClickBelongsToOnItemWithParentItem(const Controller& controller,
                                                         const Item& item,
                                                         const Item& parent) override;
    void controllerDidClickFeatureClassOnItemWithFeatureClass(
        const Controller& controller, const Item& item,
        const std::shared_ptr<TRUserFeatureClass>& featureClass) override;
    void controllerDidDismiss(const Controller& controller) override;
    void controllerDidAppear(const Controller& controller) override;
    void controllerWillChangeOccupySize(const Controller& controller) override;
    void controllerDidPickItem(const Controller& controller, const Item& item) override;
    void controllerDidDeSelectItem(const Controller& controller, const Item& item) override;
    bool controllerHeadingInfoIsValid(const Controller& controller) override;
    double contentMarginTopForController(const Controller& controller) override;
    double contentMarginBottomForController(const Controller& controller) override;
    double contentMarginLeftForController(const Controller& controller) override;
    double contentMarginRightForController(const Controller& controller) override;
    bool controllerWebViewNavigationTypeShouldStartLoadWithRequest(
        const Controller& controller, platform::WebView& webView,
        platform::WebNavigationType navigationType, const net::URLRequest& request) override;
    void resetDownloadRegionConditionForCurrentScreen();
    void setDownloadRegionConditionWithShape(const std::shared_ptr<TRMapShape>& shape);

    // Camera, media browser, album picker, measuring and editing banners,
    // on-map editors, coordinate and move panels, and the header.
    void
    imagePickerControllerDidFinishPickingMediaWithInfo(platform::ViewController& picker,
                                                       const platform::Dictionary& info) override;
    void imagePickerControllerDidCancel(platform::ViewController& picker) override;
    int64_t navigationControllerPreferredInterfaceOrientationForPresentation(
        platform::NavigationController& navigation);
    uint64_t
    navigationControllerSupportedInterfaceOrientations(platform::NavigationController& navigation);
    bool mediaVCClickShowOnMapForMedia(const Browser& browser, const Media& media) override;
    bool mediaVCClickSaveForMedia(const Browser& browser, const Media& media) override;
    bool mediaVCClickDeleteForMedia(const Browser& browser, const Media& media) override;
    void mediaPickerDidPickedMediasInGroup(const Picker& picker,
                                           const std::vector<std::shared_ptr<KSMediaItem>>& medias,
                                           const std::shared_ptr<KSMediaItemGroup>& group) override;
    void mediaPickerDidCancel(const Picker& picker) override;
    bool measurePanelWillHideByCloseButton(
        const TRMeasureInfoPanelViewControllerDelegate::Panel& panel) override;
    void measurePanelDidChangeHeight(
        const TRMeasureInfoPanelViewControllerDelegate::Panel& panel) override;
    bool reserveStatusBarSpaceForMeasurePanel(
        const TRMeasureInfoPanelViewControllerDelegate::Panel& panel) override;
    void measurePanelDidClickPointCountButton(
        const TRMeasureInfoPanelViewControllerDelegate::Panel& panel,
        const std::shared_ptr<platform::View>& button) override;
    void editingInfoPanelDidChangeHeight(
        const TREditingInfoPanelViewControllerDelegate::Panel& panel) override;
    void editingInfoPanelDidClickCloseButton(
        const TREditingInfoPanelViewControllerDelegate::Panel& panel) override;
    bool reserveStatusBarSpaceForEditingInfoPanel(
        const TREditingInfoPanelViewControllerDelegate::Panel& panel) override;
    void onmapEditorDidStartEditForItem(TROnMapEditView& editor,
                                        const std::shared_ptr<TRMapAnnotation>& item) override;
    void onmapEditorDidUpdateEditForItem(TROnMapEditView& editor,
                                         const std::shared_ptr<TRMapAnnotation>& item) override;
    void onmapEditorDidEndEditForItem(TROnMapEditView& editor,
                                      const std::shared_ptr<TRMapAnnotation>& item) override;
    void hrPanelVCDidEditItem(const std::shared_ptr<TRHRPanelViewController>& panel,
                              const std::shared_ptr<TRMapItem>& item) override;
    void inputMoveVCDidEditItem(TRInputMovePanelViewController& controller,
                                const std::shared_ptr<TRMapItem>& item) override;
    void inputSizeVCDidEditItem(TRInputSizePanelViewController& controller,
                                const std::shared_ptr<TRMapItem>& item) override;
    void headerContentDidChangeHeight(const Header& header) override;
    bool modeHeaderShowDoneButton(const Header& header) override;
    void modeHeaderDidClickDoneButton(const Header& header) override;

    // Edit-tool menu actions, the add-point screen's save, documents and
    // file properties, and closing menus.
    void editToolShadowMenuDidChooseMakeDirectionRouteAtCell(
        const std::shared_ptr<TRShadowMenuCell>& cell) override;
    void editToolShadowMenuDidChooseAddPolyline(const Menu& menu) override;
    void editToolShadowMenuDidChooseAddPolygon(const Menu& menu) override;
    void editToolShadowMenuDidChooseAddCircle(const Menu& menu) override;
    void editToolShadowMenuDidChooseAddRectangle(const Menu& menu) override;
    void editToolShadowMenuDidChooseAddTextOverlay(const Menu& menu) override;
    void editToolShadowMenuDidChooseAddPlace(const Menu& menu) override;
    void editToolShadowMenuDidChooseAddWithItem(const Menu& menu,
                                                const std::shared_ptr<TRItem>& item) override;
    bool editToolShadowMenuDidChooseEnableSnapEnable(const Menu& menu, bool enable) override;
    void editToolShadowMenuDidChooseQuitEditingMode(const Menu& menu) override;
    bool addPointViewControllerDidClickSave(TRAddPointViewController& screen) override;
    void showDocumentPickerViewControllerAnimated(
        const std::shared_ptr<platform::ViewController>& picker, bool animated) override;
    void updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        const std::shared_ptr<TRPropertyRelationItem>& property, uint64_t itemID,
        const std::string& path, bool deleteSource, FilePropertyCompletion completion) override;
    void panelDidDismiss(KSShadowPanel& panel) override;
    void topLevelMenuDidDismiss();

    // Tile download observer: the overlay, the progress shape and a finished download.
    void tiledMapDownloadManagerTiledMapDidChangeProgress(TRTiledMapDownloadManager& manager,
                                                          const MapRef& map) override;
    void tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(TRTiledMapDownloadManager& manager,
                                                               const MapRef& map) override;
    void tiledMapDownloadManagerTiledMapDidChangeStatus(TRTiledMapDownloadManager& manager,
                                                        const MapRef& map) override;
    void tiledMapDownloadManagerWillStopDownloadingMap(TRTiledMapDownloadManager& manager,
                                                       const MapRef& map) override;
    void tiledMapDownloadManagerDidDownloadMapAtRect(TRTiledMapDownloadManager& manager,
                                                     const MapRef& map,
                                                     const TRMapRect& rect) override;

private:
    // ---- Tile download observer, on the main queue ----
    bool infoControllerShowsRunningDownload() const;
    void handleTiledMapDownloadStatusOfMap(TRTiledMapDownloadManager& manager, const MapRef& map);
    void showDownloadDoneAlert(TRTiledMapDownloadManager& manager);
    void accumulateDownloadedRectOfMap(const MapRef& map, const TRMapRect& rect);
    // ---- Tile download set-up ----
    void quitDownloadSetUp(TRTiledMapDownloadManager& manager);
    void startDownloadFromSetUp(TRTiledMapDownloadManager& manager);
    void moveDownloadSetUpStep(bool forward);
    void confirmDiscardDownload(TRTiledMapDownloadManager& manager);
    void showDownloadMenuForOperation(int64_t operation);
    std::shared_ptr<TRShadowMenu> downloadRegionMenu();
    std::shared_ptr<TRShadowMenu> downloadOptionsMenu();
    void pickDownloadRegionFromMyMap();
    void useDownloadRegionOfPickedItem(const std::shared_ptr<TRItem>& item);

public:
    // ---- Documents and links opened from outside ----
    // A file (a copy in the inbox, which is deleted unless it is kept) or a
    // "trps" link handed over by another program, `sourceApplication` being
    // the sender's id (nil when unknown). Decided by the screen on top:
    // imported, offered for a restore, filed into Documents, attached to an
    // item, or shown on the map. Answers whether it was taken.
    bool openURLFromOutsideSourceApplication(const std::string& url,
                                             const std::optional<std::string>& sourceApplication);
    // A file no importer reads: attached to a file property of the item in
    // hand on `screen` (after asking), else filed into Documents.
    bool
    tryToImportUnknownFileAtPathWithBasicVC(const std::string& path,
                                            const std::shared_ptr<TRBasicViewController>& screen);

    // ---- Map data source and delegate ----
    // The map's start-up answers come from the settings; items by id are
    // read under the store's lock (only map items answer).
    void mapCancelLoadingAlbumMediaItems(TRMapViewManager& map) override;
    float initialAlphaOfCurrentPosition() override;
    int32_t initialColorIndexOfCurrentPosition() override;
    int32_t initialSimpleModeOfCurrentPosition() override;
    bool initialScaleWithMapOfCurrentPosition() override;
    int64_t initialIconSizeOfCurrentPosition() override;
    int64_t initialMapTileLayerTypeForMap(TRMapViewManager& map) override;
    uint32_t initialMapTileLayerOptionForMap(TRMapViewManager& map) override;
    std::shared_ptr<TRMapItem>
    mapItemOfIDLayerLockForAccess(uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer,
                                  bool lockForAccess) override;
    TRMapItemArray mapItemsOfIDsLockForAccess(const platform::IndexSet& itemIDs,
                                              bool lockForAccess) override;
    std::shared_ptr<TRUserFeatureClass> featureClassOfID(uint64_t classID) override;
    void lockDataSourceForAccess() override;
    void unlockDataSourceForAccess() override;
    bool disallowRotateAndTiltMapByGestureForMap(TRMapViewManager& map) override;
    bool enableShowZoomLevelOnMap(TRMapViewManager& map) override;
    bool enableCenterIndicatorOnMap(TRMapViewManager& map) override;
    bool enableSnapWhenEditingOnMap(TRMapViewManager& map) override;
    uint32_t customSystemMapProjectionIDForMap(TRMapViewManager& map) override;
    bool maybeUsingInChina() override;
    // The map asked to stop loading album photos; the album loader reads it.
    bool cancelLoadingAlbumMedias() const { return cancelLoadingAlbumMedias_.load(); }
    void setCancelLoadingAlbumMedias(bool cancel) { cancelLoadingAlbumMedias_.store(cancel); }

    // What happens on the map, turned into screen behaviour.
    void mapDidTapWithTouchedEmptySpace(TRMapViewManager& map, bool emptySpace) override;
    // Saves where the map looks: at once when the last save is the interval
    // old, else once the map has been still for the interval.
    void mapDidChangedRegion(TRMapViewManager& map) override;
    void mapDidChangedTileLayerTypeOrOption(TRMapViewManager& map) override;
    void mapDidChangeFollowingItem(TRMapViewManager& map,
                                   const std::shared_ptr<TRMapItem>& item) override;
    void mapWillFailFollowingItem(TRMapViewManager& map,
                                  const std::shared_ptr<TRMapItem>& item) override;
    void mapDidArriveFollowingItem(TRMapViewManager& map,
                                   const std::shared_ptr<TRMapItem>& item) override;
    // Creates the editing or measuring banner on entering the mode, hides it
    // on leaving, and shows the mode's tool button.
    void mapDidChangeMapModeFromTo(TRMapViewManager& map, int8_t from, int8_t to) override;
    bool mapWillSelectItemsWithMessage(TRMapViewManager& map, const TRMapItemArray& items,
                                       const std::optional<std::string>& message) override;
    // A dragged or turned point is written in one transaction; when that
    // fails the map shows the stored point again and the error is shown.
    void
    mapDidFinishedPointEditingOperationForPoint(TRMapViewManager& map, int32_t operation,
                                                const std::shared_ptr<TRMapItem>& point) override;
    void mapFailedAddingIndicatorForItem(TRMapViewManager& map,
                                         const std::shared_ptr<TRMapItem>& item) override;
    void mapDidTapIndicatorsOfItemsAtPoint(TRMapViewManager& map, const TRMapItemArray& items,
                                           KSGPoint point) override;
    bool mapDidReachRemindingItemDistanceInMeterRangeChanged(TRMapViewManager& map,
                                                             const std::shared_ptr<TRMapItem>& item,
                                                             double metres,
                                                             bool rangeChanged) override;
    bool mapDidLeaveRemindingItemDistanceInMeterRangeChanged(TRMapViewManager& map,
                                                             const std::shared_ptr<TRMapItem>& item,
                                                             double metres,
                                                             bool rangeChanged) override;
    KSGEdgeInsets viewportEdgeInsetsOfMap(TRMapViewManager& map) override;
    KSGRect dashboardFrameOfMap(TRMapViewManager& map) override;
    KSGEdgeInsets calloutportEdgeInsetsOfMap(TRMapViewManager& map) override;
    bool respondsToShowAlertWithTitleMessgae() const override { return true; }
    void mapShowAlertWithTitleMessgae(TRMapViewManager& map, const std::string& title,
                                      const std::string& message) override;
    void
    mapShowAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletion(
        TRMapViewManager& map, const std::string& title, const std::string& message,
        const std::string& cancelTitle, const std::function<void()>& onCancel,
        const std::string& otherTitle, const std::function<void()>& onOther,
        const std::function<void()>& completion) override;
    void mapDidChangedCurrentEditItem(TRMapViewManager& map) override;
    void mapDidEndFastAdding(TRMapViewManager& map) override;
    void mapDidChangedCurrentEditingPoint(TRMapViewManager& map) override;
    void mapDidChangedCurrentMeasureItem(TRMapViewManager& map) override;
    void mapGetLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(TRMapViewManager& map,
                                                                   uint8_t type, uint64_t itemID,
                                                                   TRMapItemArray* fromItemsTo,
                                                                   TRMapItemArray* toItemsTo,
                                                                   bool withDetail) override;
    void mapWantStatusBarChangeHighlight(TRMapViewManager& map, bool highlight) override;
    // Region saves are this far apart at least; the last change of a burst
    // is saved this long after it.
    static constexpr double kMapRegionSaveInterval = 2;
    // Saves the visible region now (leaving the foreground, ending).
    void saveMapRegionNow();

private:
    std::shared_ptr<TRMainViewController> sharedMainController();
    void configureLocationManager();
    // ---- Location thinning and feeding ----
    void checkUseRegionWithLocation(const TRLocationFix& location);
    bool acceptLocation(const TRLocationFix& location);
    void updateInfoControllerWithLocation(const TRLocationFix& location);
    void feedTrackRecorderWithLocation(const TRLocationFix& location, bool background);

    void afterUserDataUpdated();
    void afterRepairStep();
    void offerInterruptedDownload();
    void recoverTrackAtStart();
    void observeSessionEndForRecording();
    void loadAlbumThenFinish();
    void markInitMapDataLoaded();
    void setUserDataDAOIsReady(bool ready);
    void showUpgradeFailedAlert();
    void showDeviceIdentifierRetryAlert(const KSError& error, bool hasError);
    // ---- Banners, editors and the coordinate panels ----
    void relayoutForBannerPanelHeight();
    // The rotate editor's angle on its placemark, redrawn; nil for other
    // editors and items.
    std::shared_ptr<TRUserPlacemark>
    applyRotateEditorToItem(TROnMapEditView& editor, const std::shared_ptr<TRMapAnnotation>& item);
    void takeOverPositionEditedItem(const std::shared_ptr<TRMapItem>& item);
    // ---- Camera and media browser ----
    // On the main queue, after the camera's file was stored (or not).
    void finishCameraSaveWithPlacemark(const std::shared_ptr<TRUserPlacemark>& placemark,
                                       uint64_t categoryID);
    void finishMediaSaveWithPlacemark(const std::shared_ptr<TRUserPlacemark>& placemark,
                                      const std::string& localIdentifier, uint64_t categoryID);

    std::shared_ptr<TRiOSMapViewManager> m_mapViewManager;
    std::shared_ptr<TRLocationSource> m_locationManager;
    // The overlay describing the selection; null while none is shown.
    std::shared_ptr<TROnMapOverlayViewController> m_infoController;
    // Overlays of the selection still playing their dismissal.
    std::vector<std::shared_ptr<TROnMapOverlayViewController>> closingInfoControllers_;
    double desiredAccuracy_ = 0;
    bool initVisibleMapRect_ = false;
    bool isInitMapDataLoaded_ = false;
    bool m_userDataDAOIsReady = false;
    std::shared_ptr<TRDatabaseMalformedPanelController> currentDatabaseMalformedPC_;
    std::shared_ptr<TRStartupRepairPanelController> currentStartupRepairPC_;
    std::shared_ptr<platform::MailComposeViewController> mailComposer_;
    // Answers arriving after the screen is gone find nothing to call.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

    // ---- On-map buttons, the map UI settings and the hiding mode ----
    struct OnMapButtonGeometry {
        platform::Size slotSize;
        platform::Size marginToBounds;
        platform::Size marginToSlot;
    };
    void makeShowAllButtonIfMissing();
    void layoutOnMapButtonsAnimated();
    void layoutOnMapButtonsOnPhone(double x, double y, double left, double right, bool addPoint);
    void layoutOnMapButtonsOnTablet(double x, double y, double left, bool addPoint);
    OnMapButtonGeometry onmapButtonGeometry_;
    std::shared_ptr<TROnMapButton> ombtnLocation_;
    std::shared_ptr<TROnMapButton> ombtnUserData_;
    std::shared_ptr<TROnMapButton> ombtnTools_;
    // The tool button's menu, replaced on each press.
    std::shared_ptr<TRShadowMenu> toolMenu_;
    std::shared_ptr<TROnMapButton> ombtnShowAllButton_;
    std::shared_ptr<TROnMapButton> ombtnLayer_;
    std::shared_ptr<TROnMapButton> ombtnZoomIn_;
    std::shared_ptr<TROnMapButton> ombtnZoomOut_;
    std::shared_ptr<TROnMapButton> ombtnAddPoint_;
    std::shared_ptr<TROnMapButton> ombtnEditTools_;
    std::shared_ptr<TROnMapButton> ombtnMeasureTools_;
    bool hideAllButtons_ = false;

    // ---- Layout, viewports, status bar and the realtime panel ----
    // What the content view was last laid out for, per screen: a pass for
    // the same frame, paddings, safe area and realtime panel re-lays
    // nothing.
    struct ContentLayoutState {
        platform::Rect frame;
        platform::EdgeInsets paddings;
        platform::EdgeInsets safeArea;
        bool realtimePanel = false;
        double realtimePanelHeight = 0;
        bool operator==(const ContentLayoutState&) const = default;
    };
    ContentLayoutState currentContentLayoutState() const;
    std::optional<ContentLayoutState> lastContentLayout_;
    std::shared_ptr<TRRealtimePanel> m_realtimePanel;
    bool m_isShowingRTPanel = false;
    bool layoutMapUIOnceWhenAppear_ = false;
    // The loaded items made the map's first look (the stored region is
    // the first appearance's, guarded by initVisibleMapRect_).
    bool itemsFirstLookTaken_ = false;

    // ---- Layer menu, tool menu and the screens they open ----
    std::shared_ptr<TRShadowMenuCell> layerMenuAlbumCell();
    std::shared_ptr<TRShadowMenuCell> layerMenuFollowedOrTrackCell();
    std::shared_ptr<TRShadowMenuCell> layerMenuRemindCell();
    std::shared_ptr<TRShadowMenuCell> layerMenuDropPinCell();
    std::shared_ptr<TRShadowMenuCell> layerMenuSystemMapCell();
    std::shared_ptr<TRShadowMenuCell> layerMenuProjectionCell();
    void showAlbumPickerInPopoverAtRect(const platform::Rect& rect);
    void showAlbumPickerAtCell(const std::shared_ptr<platform::View>& cell);
    void turnOffRemindersOfItems(const TRMapItemArray& items);
    void removeAllDropPins(const std::vector<std::shared_ptr<TRItem>>& pins);
    // The layer button's menu, replaced on each press.
    std::shared_ptr<TRShadowMenu> layerMenu_;
    // Kept while the album picker may answer.
    std::shared_ptr<void> albumPickerAnswers_;
    // Closes the album picker: a popover goes; a pushed picker pops back to
    // this screen, or to the navigation's root after a pick.
    void closeAlbumPickerPoppingToRoot(bool toRoot);
    // Made once: the browser keeps its place between two visits.
    std::shared_ptr<TRUserItemViewController> userItemVC_;

    // ---- Tool operations ----
    void toolOpZoom(const std::shared_ptr<TRMapItem>& item);
    void toolOpDataList(const std::shared_ptr<TRMapItem>& item);
    void toolOpRecording(int64_t operation);
    void toolOpNeighbour(const std::shared_ptr<TRMapItem>& neighbour);
    void toolOpStartFollowing(const std::shared_ptr<TRMapItem>& item);
    void toolOpStopFollowing(const std::shared_ptr<TRMapItem>& item);
    void toolOpMute(bool mute, const std::shared_ptr<TRMapItem>& item);
    void toolOpSlideshow(const std::shared_ptr<TRMapItem>& item);
    void toolOpPresentMedias(const std::shared_ptr<KSMediaItem>& start,
                             std::vector<std::shared_ptr<KSMediaItem>> medias, bool albumPhotos);
    void toolOpAddToFavorites(const std::shared_ptr<TRMapItem>& item);
    void toolOpDiscardTrack(const std::shared_ptr<TRMapItem>& item);
    void toolOpConfirmDelete(const std::shared_ptr<TRMapItem>& item);
    void toolOpDelete(const std::shared_ptr<TRMapItem>& item);
    void toolOpDeletePoint(const std::shared_ptr<TRMapItem>& item);
    void toolOpItemMenu(int64_t operation, const std::shared_ptr<TRMapItem>& item);
    void toolOpSaveEdit(const std::shared_ptr<TRMapItem>& item);
    void toolOpCancelEdit(const std::shared_ptr<TRMapItem>& item);
    void toolOpSaveMeasure();
    void toolOpHide(const std::shared_ptr<TRMapItem>& item);
    void toolOpLocationOff();
    void toolOpTurnMap(int64_t operation);
    void toolOpDetail(const std::shared_ptr<TRMapItem>& item);
    void toolOpLineSegment(int64_t operation, const std::shared_ptr<TRMapItem>& item);
    bool selectCurrentTrackPathWhenStartRecording_ = false;
    // The edit or more menu of the selected item, replaced on each press.
    std::shared_ptr<TRShadowMenu> itemToolMenu_;

    // ---- Location dashboard ----
    std::shared_ptr<TRLocationDashBoardView> dashboard_;

    // ---- Info panels, pickers and side screens ----
    // At most one picker open; the banners live while the map edits or
    // measures; the search screens are made once and kept.
    std::shared_ptr<TRItemPickerPanel> itemPicker_;
    std::shared_ptr<TRMeasureInfoPanelViewController> currentMeasureVC_;
    std::shared_ptr<TREditingInfoPanelViewController> currentEditingVC_;
    std::shared_ptr<TRSearchPlaceViewController> searchPlaceVC_;
    std::shared_ptr<TRSearchDirectionViewController> searchDirectionVC_;
    platform::EdgeInsets lastOccupiedInfoControllerEdgeInsets_;

    // ---- Edit-tool actions and adding points ----
    // The route through the places in their order (at least two).
    void
    makeDirectionRouteThroughPlaces(const std::vector<std::shared_ptr<TRMapAnnotation>>& places);
    // A new item of the type stored in the preferred category and put on
    // the map; nil when none of the class was made or the store refused.
    std::shared_ptr<TRMapItem>
    addNewMapItemOfTypeFromEditTool(uint64_t itemType,
                                    const std::function<bool(const TRMapItem&)>& isOfClass);
    static std::vector<uint64_t> itemTypesForFeatureClassPreferType(uint8_t preferType);
    void addWithFeatureClass(const std::shared_ptr<TRUserFeatureClass>& featureClass);
    void addItemOfTypeForFeatureClass(uint64_t itemType,
                                      const std::shared_ptr<TRUserFeatureClass>& featureClass);
    void addMemberToGISLayer(const std::shared_ptr<TRMapGISLayer>& layer);
    void addCopyOfTemplateItem(const std::shared_ptr<TRItem>& item);
    // A clone of the position marker titled with the date; nil without one.
    std::shared_ptr<TRMapCurrentPositionAnnotation> newPointAtCurrentPosition();

    // ---- Data-change and settings observers ----
    void showEditedItemsOfIDs(const platform::IndexSet& ids, bool panTo);
    void reloadEditedItemsOfIDs(const platform::IndexSet& ids,
                                const std::shared_ptr<TRMapItem>& item);
    void refreshInfoControllerForEditedIDs(const platform::IndexSet& ids,
                                           const std::shared_ptr<TRMapItem>& item);
    void applyEditedIndicatorOfItem(const std::shared_ptr<TRMapItem>& item);
    void applyEditedLabelOfItem(const std::shared_ptr<TRMapItem>& item);
    void applyEditedReminderOfItem(const std::shared_ptr<TRMapItem>& item);
    // Registers the screen with the photo library (once, however often it
    // is asked) and has the library watch its folders.
    void observePhotoLibraryChanges();
    int64_t activityType_ = 0;
    // Written on the photo library's queue.
    std::atomic<bool> albumMapHasBeenChangedAfterLoaded_{false};

    // ---- Items placed, saved and removed ----
    // A found address into the placemark (and the store when it still has
    // it); false when the store refused it.
    bool writeQueriedAddressOfPlacemark(const std::shared_ptr<TRUserPlacemark>& place,
                                        const std::string& address);
    void finishBulkDelete(bool succeeded, size_t count, const platform::IndexSet& itemIDs,
                          const platform::IndexSet& featureClassIDs,
                          const platform::IndexSet& shownIDs, const platform::IndexSet& changedIDs,
                          const platform::IndexSet& gisLayerMemberIDs);
    void finishAlbumLoad(const std::string& name, bool cancelled,
                         const std::optional<std::vector<std::shared_ptr<KSMediaItem>>>& items,
                         const KSError& error, const AlbumLoadCompletion& completion);
    void replaceAlbumMediaOnMap(const std::vector<std::shared_ptr<KSMediaItem>>& medias);

    // ---- Map data source and delegate ----
    void saveVisibleRegionOfMap(TRMapViewManager& map, double now);
    void observeLeavingForRegionSaving();
    void switchOverlayToolViewsForLocatingMode(TRMapViewManager& map, int32_t from, int32_t to);
    void showToolButtonsForMapMode(int8_t mode);
    void storeRemindRangeOfItem(const std::shared_ptr<TRMapItem>& item);
    // Region saves are serialised on the screen.
    std::recursive_mutex regionSaveMonitor_;
    // UI-clock time of the last region save; 0 before the first.
    double lastRegionSaveTime_ = 0;
    // The settings held a region the map saved when the map was made.
    bool mapRegionWasSavedAtStart_ = false;
    std::atomic<bool> cancelLoadingAlbumMedias_{false};

    // ---- Map operations and saving edited items ----
    void mapOpDropPin(const std::shared_ptr<TRMapItem>& item);
    void mapOpMoved(const std::shared_ptr<TRMapItem>& item);
    void mapOpDeselected();
    void mapOpControlPointChanged(const std::shared_ptr<TRMapItem>& item);
    // After a refused write: the stored item back on the map, and an alert.
    void mapOpReloadStoredItem(const std::shared_ptr<TRMapItem>& item);
    void mapOpClearTileCacheOfMovedImage(TRMapImageOverlay& image);
};
