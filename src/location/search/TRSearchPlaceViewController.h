#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/search/TRSearchTextField.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "location/directions/TRGeoQuery.h"
#include "location/search/TRSearchSettingsMenu.h"
#include "map/manager/TRMapViewManagerProtocols.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/controls/TROperationListView.h"
#include "uikit/screen/TRBasicTableViewController.h"
#include "uikit/shadow/KSShadowPanel.h"

class TRItem;
class TRMapItem;
class TRRecentItem;
class TRUserPlacemark;
namespace platform {
class ImageView;
} // namespace platform

// What the main screen lends the place search screen; bound when the main
// screen is built. The screen's footer tools live in the main screen's tool
// bar on a phone, so a status change asks it to rebuild them too.
struct TRSearchPlaceMainScreenHooks {
    std::function<void()> reloadAllToolViews;
};
void TRSearchPlaceBindMainScreenHooks(TRSearchPlaceMainScreenHooks hooks);

// The place search screen: a keyword, a coordinate text (decimal degrees,
// UTM, MGRS, plus code), a recent text, a category button or a contact's
// address lists places with their distance; picked places become stored
// placemarks of the search-result category and are shown on the map.
// Everything runs on the main thread except the search run, which waits for
// the address look-ups of coordinate places on a global queue.
class TRSearchPlaceViewController : public TRBasicTableViewController,
                                    public TRSimpleCellDelegate,
                                    public TROperationListViewDelegate,
                                    public TRSearchTextFieldDelegate,
                                    public KSShadowPanelDelegate,
                                    public TRSearchSettingsMenuOwner {
public:
    // The fixed category of search results.
    static constexpr uint64_t kSearchResultCategoryID = 4;
    // The footer's show-on-map tool.
    static constexpr int64_t kShowOnMapToolViewID = 33;
    // How long the run waits for one coordinate place's address, in seconds.
    static constexpr double kDefaultAddressLookupWait = 10;
    static constexpr double kSearchBarHeight = 48;

    enum Status : int32_t {
        TRSearchPlaceStatusNone = 0,
        TRSearchPlaceStatusEmptyKeyword = 1,
        TRSearchPlaceStatusSuggestions = 2,
        TRSearchPlaceStatusResults = 3,
    };

    TRSearchPlaceViewController();
    ~TRSearchPlaceViewController() override;
    static std::shared_ptr<TRSearchPlaceViewController> initWithDefaultNib();

    // ---- Reading a keyword (no store, no network) ----
    // The places a text names by itself: decimal pair, UTM, MGRS, plus code
    // (short codes completed near `center`), in that order; unstored
    // search-result placemarks titled with the normalised text.
    static std::vector<std::shared_ptr<TRUserPlacemark>>
    coordinatePlacesOfKeyword(const std::string& keyword, TRLocationCoordinate center);
    // The alert text of a finished search with nothing listed; nothing for
    // a status that shows none. `serviceIndex` names the service of 4.
    static std::optional<std::string> messageForStatus(TRGeoQueryStatus status,
                                                       const KSError& error, int64_t serviceIndex);
    // The back end of a service setting: 0 Google, 3 AutoNavi, else the
    // platform's.
    static std::shared_ptr<TRGeoQuery> geoQueryForService(int64_t service);
    static std::optional<std::string> titleForSystemSearchItemWithID(int64_t operationID);
    static std::optional<std::string> imageNameForSystemSearchItemWithID(int64_t operationID);

    // ---- Properties ----
    int32_t status() const { return _status; }
    const std::optional<std::string>& keyword() const { return _keyword; }
    const std::vector<std::shared_ptr<TRRecentItem>>& suggestList() const { return _suggestList; }
    const std::vector<std::shared_ptr<TRUserPlacemark>>& resultList() const { return _resultList; }
    bool isCanceled() const { return _runCanceled && _runCanceled->load(); }
    bool isSearching() const { return _query != nullptr; }
    const std::shared_ptr<TRSearchTextField>& searchField() const { return _searchField; }
    const std::shared_ptr<platform::Button>& settingsButton() const { return _settingsButton; }
    const std::shared_ptr<platform::View>& searchBar() const { return _searchBar; }
    const std::shared_ptr<TROperationListView>& nearbyListView() const { return _nearbyListView; }
    const std::shared_ptr<TRShadowMenu>& settingsMenu() const { return _settingsMenu; }
    const TRMapItemArray& focusItemsWhenAppear() const { return _focusItemsWhenAppear; }
    void setFocusItemsWhenAppear(const TRMapItemArray& items) { _focusItemsWhenAppear = items; }
    double addressLookupWait() const { return _addressLookupWait; }
    void setAddressLookupWait(double seconds) { _addressLookupWait = seconds; }
    // The busy title of the last search.
    const std::string& lastBusyTitle() const { return _lastBusyTitle; }

    // ---- Operations ----
    void setKeyword(const std::optional<std::string>& keyword);
    void setStatus(int32_t status) { setStatusReloadData(status, true); }
    void setStatusReloadData(int32_t status, bool reload);
    void startSearch();
    void clearResult();
    void showResultOnMap();
    void updateSearchResultList();
    void handleTapNearByItem();
    bool enablesSearchByTypes() const;
    void focusItems(const TRMapItemArray& items);
    void updateAllPlaceIndicators();
    // Fills the field from a contact's postal address; starts no search.
    void handleDidPickStreetCityCountry(const std::optional<std::string>& street,
                                        const std::optional<std::string>& city,
                                        const std::optional<std::string>& country);
    void onClickSettingsButton(platform::Button& button);
    // The result row picked (section 2).
    void didPickResultAtRow(int64_t row);
    // The user position of the map's position marker, or the invalid value.
    static TRCoordinate3D currentUserLocation();

    // ---- Screen ----
    std::string className() const override { return "TRSearchPlaceViewController"; }
    platform::TableViewStyle tableViewStyle() const override {
        return platform::TableViewStyle::Plain;
    }
    bool needLayoutWithKeyboard() const override { return true; }
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool layoutSubviews() override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    void handleShowViewInSuperViewAnimationForScene(int32_t scene) override;
    void handleHideViewFromSuperViewAnimationForScene(int32_t scene) override;
    void progressPanelDidClickCancel(TRProgressPanel& panel) override;

    // ---- Table ----
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView& tableView,
                                                   platform::TableViewCell& cell,
                                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    // ---- Delegates ----
    bool textFieldShouldReturn(platform::TextField& field) override;
    void textFieldDidChangeText(TRSearchTextField& field) override;
    void textFieldDidBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    void textFieldDidClickBookmark(TRSearchTextField& field, platform::Button& bookmark) override;
    void listViewDidClickOperationOfID(TROperationListView& view, int64_t operationID) override;
    void cellDidTapAccessory(TRSimpleCell& cell) override;
    void panelDidDismiss(KSShadowPanel& panel) override;
    // Without the mask the observers above are never subscribed.
    uint32_t implementedDataNotificationHandlers() const override {
        return TRHandlesDidEditItem | TRHandlesDidDeleteItem;
    }
    void handleDidEditItemNotification(const platform::Notification& n) override;
    void handleDidDeleteItemNotification(const platform::Notification& n) override;

    // ---- Settings menu owner ----
    TRBasicViewController* searchSettingsScreen() override { return this; }
    std::shared_ptr<TRShadowMenu> searchSettingsMenu() const override { return _settingsMenu; }
    std::vector<SectionPtr> sectionsOfSettingsMenu() override;
    void searchSettingsServiceDidChange() override;

private:
    template <typename T> std::shared_ptr<T> placeSelfAs() {
        auto self = selfAs<TRSearchPlaceViewController>();
        if (!self)
            return nullptr;
        return std::shared_ptr<T>(self, static_cast<T*>(this));
    }
    void reloadToolViews();
    void reloadSection(int64_t section, platform::TableViewRowAnimation animation);
    void refillSuggestList();
    void loadSearchBar();
    void loadNearbyListView();
    // The run of one search on a global queue; `canceled` is the run's own
    // flag, so a late answer of an earlier run never reaches a later one.
    void runSearch(std::shared_ptr<TRGeoQuery> query,
                   std::vector<std::shared_ptr<TRUserPlacemark>> coordinatePlaces,
                   std::string keyword, TRCoordinate2D center, double radius,
                   std::shared_ptr<std::atomic<bool>> canceled);
    void finishSearch(TRGeoQueryStatus status, const KSError& error);
    void cancelRunningQuery();

    bool _didAppear = false;
    int32_t _status = TRSearchPlaceStatusNone;
    std::optional<std::string> _keyword;
    std::vector<std::shared_ptr<TRRecentItem>> _suggestList;
    std::vector<std::shared_ptr<TRUserPlacemark>> _resultList;
    std::shared_ptr<TRGeoQuery> _query;
    std::shared_ptr<platform::View> _searchBar;
    std::shared_ptr<platform::ImageView> _inputBox;
    std::shared_ptr<TRSearchTextField> _searchField;
    std::shared_ptr<platform::Button> _settingsButton;
    std::shared_ptr<TROperationListView> _nearbyListView;
    std::shared_ptr<TRShadowMenu> _settingsMenu;
    std::shared_ptr<std::atomic<bool>> _runCanceled;
    TRMapItemArray _focusItemsWhenAppear;
    double _addressLookupWait = kDefaultAddressLookupWait;
    std::string _lastBusyTitle;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
