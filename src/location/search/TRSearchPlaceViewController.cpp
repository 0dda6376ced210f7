/*
 * Runs the place search screen, a search bar above a table with three sections: nearby operations,
 * recent searches and found places. The status value decides which sections have rows, so a change
 * of keyword or results sets the data first and the status after it. Found places are mirrored
 * between _resultList and the store; a result with item ID 0 is not stored yet and gets stored
 * when it is picked or shown on the map. Store writes run inside TRUserDataDAO blocks, and a
 * notification tells the other screens once the write has succeeded. Notifications from elsewhere
 * come back through the two handlers near the end, which refresh or drop single results.
 */
#include "location/search/TRSearchPlaceViewController.h"

#include <algorithm>
#include <mutex>

#include "browser/cells/TRItemCell.h"
#include "browser/search/TRPlaceDistanceView.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/text/KSStringBuilding.h"
#include "location/search/TRContactAddressPickerViewController.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRRecentItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/ImageView.h"
#include "ui/UIClock.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

// These numbers are used as table sections in index paths and reloads. They must stay 0 to 2
// without gaps, to match the fixed count of 3 given by numberOfSectionsInTableView.
constexpr int64_t kNearbySection = 0;
constexpr int64_t kRecentsSection = 1;
constexpr int64_t kResultsSection = 2;
// Height of the recent and result rows, and the nearby list's starting height when there is no
// table to ask.
constexpr double kPlaceRowHeight = 44;

std::string placeScreenLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The lock guards the hooks against a bind on one thread while another reads them. Copy a hook out
// under the lock and call it after the release, as reloadToolViews does.
struct PlaceScreenHookSlot {
    std::mutex lock;
    TRSearchPlaceMainScreenHooks hooks;
};
// Created on first use and not deleted, so the slot can still be reached while other static
// objects are torn down at exit.
PlaceScreenHookSlot& placeScreenHooks() {
    static auto* slot = new PlaceScreenHookSlot;
    return *slot;
}

// One entry of the nearby list. The title key is looked up in the bundle's strings at the time of
// use, and both pointers lead to string literals, which last as long as the program.
struct NearbyOperation {
    int64_t operationID;
    const char* titleKey;
    const char* imageName;
};
// The order here is the order of the buttons in the nearby list. The IDs come back through
// listViewDidClickOperationOfID and must be unique, because the lookup stops at the first match.
constexpr NearbyOperation kNearbyOperations[] = {
    {2, "Search_Item_Restaurant", "button_nearby_restaurant"},
    {3, "Search_Item_Hotel", "button_nearby_hotel"},
    {4, "Search_Item_Bank", "button_nearby_bank"},
    {5, "Search_Item_Petrol", "button_nearby_petrol"},
    {6, "Search_Item_Hospital", "button_nearby_hospital"},
    {7, "Search_Item_Market", "button_nearby_market"},
};

// Gives a pointer into the constant table, so the caller does not own it and it does not expire.
// An ID outside the table, such as 1 or 8, gives null.
const NearbyOperation* nearbyOperationOfID(int64_t operationID) {
    for (const auto& operation : kNearbyOperations)
        if (operation.operationID == operationID)
            return &operation;
    return nullptr;
}

// Gives null when the notification has no item IDs or holds them as another kind of value, and the
// handlers then do nothing. The result is not a copy: use it only while the notification lives.
const platform::IndexSet* placeChangesIndexSet(const platform::Notification& n) {
    auto it = n.userInfo.find(TRNotificationKeyItemIDs);
    if (it == n.userInfo.end() || !it->second.isIndexSet())
        return nullptr;
    return &it->second.indexSet();
}

// Process-wide: the main screen calls in on every fix and heading, and a
// cell update must not start another round.
bool& placeIndicatorsUpdating() {
    // A plain bool without a lock, so the code that reads and sets it has to stay on one thread.
    static bool updating = false;
    return updating;
}

// Cuts blanks and line breaks from both ends and leaves those inside. For two blanks, "Rome" and a
// line break, first is 2 and the last kept index is 5, so 5 - 2 + 1 = 4 characters remain.
std::string placeTrimmedOfBlanksAndLineBreaks(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text ends here; going on would hand npos to substr, which throws.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

// Replaces the whole set of hooks at once. A hook left empty in the new set is no longer called.
void TRSearchPlaceBindMainScreenHooks(TRSearchPlaceMainScreenHooks hooks) {
    std::lock_guard hold(placeScreenHooks().lock);
    placeScreenHooks().hooks = std::move(hooks);
}

// ---- Creation ---------------------------------------------------------------

TRSearchPlaceViewController::TRSearchPlaceViewController() {
    setTitle(placeScreenLocalized("Search_Place_Title"));
    setShortTitle(placeScreenLocalized("Search_Place_ShortTitle"));
    // Reserves room only; both lists may grow past ten.
    _suggestList.reserve(10);
    _resultList.reserve(10);
}

// Use this rather than a bare make_shared: the constructor does not start the observing, and
// during construction no shared_ptr owns the screen yet.
std::shared_ptr<TRSearchPlaceViewController> TRSearchPlaceViewController::initWithDefaultNib() {
    auto screen = std::make_shared<TRSearchPlaceViewController>();
    screen->startObserveDefaultNotifications();
    return screen;
}

TRSearchPlaceViewController::~TRSearchPlaceViewController() {
    *_alive = false;
    // The shared flags are set before the query is cancelled, so work that looks at them while
    // cancel() runs already sees that the screen is going away.
    if (_runCanceled)
        _runCanceled->store(true);
    if (_query)
        _query->cancel();
    stopObserveDefaultNotifications();
    _focusItemsWhenAppear.clear();
}

// The title also serves as the search text when the nearby button is clicked, so a changed
// translation changes what is searched for. Unknown IDs give nullopt.
std::optional<std::string>
TRSearchPlaceViewController::titleForSystemSearchItemWithID(int64_t operationID) {
    if (const auto* operation = nearbyOperationOfID(operationID))
        return placeScreenLocalized(operation->titleKey);
    return std::nullopt;
}

std::optional<std::string>
TRSearchPlaceViewController::imageNameForSystemSearchItemWithID(int64_t operationID) {
    if (const auto* operation = nearbyOperationOfID(operationID))
        return std::string(operation->imageName);
    return std::nullopt;
}

// Decides whether the nearby section has its row. The setting is read on each call, so after a
// change of service a reload of that section is enough.
bool TRSearchPlaceViewController::enablesSearchByTypes() const {
    const int64_t service = TRSettingsDAO::sharedDAO().searchAPI();
    return service == 0 || service == 3;
}

// Gives the recorded position only while the map's position annotation exists and is on. Otherwise
// the caller gets a marker value, not an error.
TRCoordinate3D TRSearchPlaceViewController::currentUserLocation() {
    if (auto manager = TRMapViewManager::mainMapViewManager())
        if (auto annotation = manager->currentUserPositionAnnotation();
            annotation && annotation->isOn())
            return annotation->recordCoordinate();
    TRCoordinate3D invalid;
    // No real place has latitude -180, as latitudes run from -90 to 90, so this cannot be mistaken
    // for a position.
    invalid.latlng = {-180, -180};
    invalid.type = TRCoordinateType(100);
    invalid.altitude = -100000;
    return invalid;
}

// ---- Keyword and status -------------------------------------------------------

void TRSearchPlaceViewController::refillSuggestList() {
    // Rebuilds the list from the store without touching the table; callers have to reload
    // afterwards. An unset keyword is looked up as an empty string, and entries that are not
    // TRRecentItem are dropped.
    _suggestList.clear();
    const std::string keyword = _keyword.value_or(std::string());
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (const auto& item : dao.suggestionsForSearchPlacesMatchKeyword(keyword))
            if (auto recent = std::dynamic_pointer_cast<TRRecentItem>(item))
                _suggestList.push_back(recent);
    });
}

// An unchanged keyword returns at once, which spares a store query and a reload. Unset and empty
// count as different here, so going from nullopt to "" still does the work, though both end in the
// empty-keyword status.
void TRSearchPlaceViewController::setKeyword(const std::optional<std::string>& keyword) {
    if (keyword == _keyword)
        return;
    _keyword = keyword;
    refillSuggestList();
    // The reload is forced because the status often stays the same while the rows change: from
    // "ro" to "rom" both are suggestions, but the list has been refilled.
    setStatusReloadData(_keyword && !_keyword->empty() ? TRSearchPlaceStatusSuggestions
                                                       : TRSearchPlaceStatusEmptyKeyword,
                        true);
}

// With reload false, an unchanged status does nothing and a changed one refreshes the tool views
// alone. Row counts depend on _status, so the caller must then bring the table up to date itself.
void TRSearchPlaceViewController::setStatusReloadData(int32_t status, bool reload) {
    if (status == _status && !reload)
        return;
    _status = status;
    if (reload && isViewLoaded())
        if (auto* table = tableView())
            table->reloadData();
    reloadToolViews();
}

void TRSearchPlaceViewController::reloadToolViews() {
    reloadAllToolViews();
    // The hook is copied under the lock and called without it. std::mutex is not recursive, so a
    // hook that binds new hooks or comes back here would otherwise lock it twice on one thread.
    std::function<void()> hook;
    {
        std::lock_guard hold(placeScreenHooks().lock);
        hook = placeScreenHooks().hooks.reloadAllToolViews;
    }
    if (hook)
        hook();
}

// Does nothing before the view is loaded; viewDidLoad ends with a full reload that picks up the
// current lists.
void TRSearchPlaceViewController::reloadSection(int64_t section,
                                                platform::TableViewRowAnimation animation) {
    if (!isViewLoaded())
        return;
    if (auto* table = tableView())
        table->reloadSectionsWithRowAnimation({section}, animation);
}

// ---- Results in the store -------------------------------------------------------

void TRSearchPlaceViewController::clearResult() {
    // The store block fills both sets, which then go into the delete notification so that other
    // screens can drop the same items.
    platform::IndexSet deleted;
    platform::IndexSet deletedAndShown;
    const bool cleared =
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
            return dao.clearSearchPlaceResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
                &deleted, &deletedAndShown, error);
        });
    // When the store write fails the list is kept, so the screen goes on matching what is stored.
    if (!cleared)
        return;
    // The list must be emptied before the section reload, because the table takes its row count
    // from it. The status is left alone; callers set it next.
    _resultList.clear();
    reloadSection(kResultsSection, platform::TableViewRowAnimation::Fade);
    reloadToolViews();
    // Results that were not stored have no ID to announce, so clearing only those posts nothing.
    if (!deleted.empty())
        postNotificationForDidDeleteItemOfIDsShownItemOfIDs(deleted, deletedAndShown);
}

// Stores the results that are not stored yet and turns on those that are stored but hidden, all in
// one store block. Results already on the map are passed over.
void TRSearchPlaceViewController::showResultOnMap() {
    if (_status != TRSearchPlaceStatusResults || _resultList.empty())
        return;
    Items added;
    Items shown;
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
        for (const auto& result : _resultList) {
            if (result->itemID() == 0) {
                // The flag is set before the write so that the item goes into the store as shown.
                // If the write fails it is set back, which keeps the object and the store in
                // agreement.
                result->setShowOnMap(true);
                if (dao.addItemToParentOfID(result, kSearchResultCategoryID, nullptr)) {
                    added.push_back(result);
                    shown.push_back(result);
                } else {
                    result->setShowOnMap(false); // not stored: not shown either
                }
            } else if (!result->isShowOnMap()) {
                result->setShowOnMap(true);
                if (dao.updateShowOnMapOfItem(true, result, nullptr))
                    shown.push_back(result);
                else
                    result->setShowOnMap(false);
            }
        }
        // True even when single items failed: those were undone above, and one failure should not
        // fail the block for the others.
        return true;
    });
    // One notification covers both groups. With one new result, one stored but hidden and one
    // already shown, added holds 1 item and shown holds 2, and the import post carries both lists.
    // The edit post is used only when nothing was added.
    if (!added.empty()) {
        postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
            added, kSearchResultCategoryID, {}, {}, {}, {}, shown, false);
    } else if (!shown.empty()) {
        // With added empty, the items in shown were stored before this call, so their IDs are not
        // 0.
        platform::IndexSet ids;
        for (const auto& item : shown)
            ids.insert(item->itemID());
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(ids, nullptr,
                                                                 TROnMapOperationShow);
    }
    // The title colour of a result row follows isShowOnMap, so the rows are drawn again.
    reloadSection(kResultsSection, platform::TableViewRowAnimation::None);
    if (auto manager = TRMapViewManager::mainMapViewManager())
        manager->panToItemsAnimated(TRMapItemArray(_resultList.begin(), _resultList.end()), true);
}

// Puts one result on the map and moves the map to it. It takes the same two paths as
// showResultOnMap, for a result not stored yet and for one stored but hidden; one already shown
// goes straight to the map step.
void TRSearchPlaceViewController::didPickResultAtRow(int64_t row) {
    if (row < 0 || row >= int64_t(_resultList.size()))
        return;
    // A copy of the shared_ptr, not a reference into the list: the item stays alive even if the
    // list changes while the notifications below are handled.
    auto result = _resultList[size_t(row)];
    if (result->itemID() == 0) {
        result->setShowOnMap(true);
        // Inside the store's runner: an import may be writing the store on
        // another thread at the same time.
        const bool added =
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
                return dao.addItemToParentOfID(result, kSearchResultCategoryID, error);
            });
        if (added)
            postNotificationForDidImportItemCategoryIDTryToShow(result, kSearchResultCategoryID,
                                                                true);
        else
            result->setShowOnMap(false); // the row keeps telling the truth
    } else if (!result->isShowOnMap()) {
        result->setShowOnMap(true);
        const bool written =
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
                return dao.updateShowOnMapOfItem(true, result, error);
            });
        if (written)
            postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({result->itemID()}, nullptr,
                                                                     TROnMapOperationShow);
        else
            result->setShowOnMap(false);
    }
    if (auto manager = TRMapViewManager::mainMapViewManager()) {
        // Zooms in only from a level below 15. At level 12 the map moves closer, at 16 it keeps
        // its zoom and just centres the place.
        manager->panToItemCenterlizeZoomInAnimated(result, true, manager->displayZoomLevel() < 15,
                                                   true);
        manager->selectItemAnimated(result, true);
    }
    if (auto* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({platform::IndexPath{kResultsSection, row}},
                                                      platform::TableViewRowAnimation::None);
    // On a device that is not a tablet the screen is hidden after a pick.
    if (!platform::currentDevice().isTablet)
        hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

// Joins the parts that are present with ", ". A street "Main Road 1", an empty city and a country
// "Italy" give "Main Road 1, Italy", with no doubled comma.
void TRSearchPlaceViewController::handleDidPickStreetCityCountry(
    const std::optional<std::string>& street, const std::optional<std::string>& city,
    const std::optional<std::string>& country) {
    // The old results belong to the old text, so they go before the new keyword sets the status.
    clearResult();
    std::string text;
    for (const auto& part : {street, city, country}) {
        if (!part || part->empty())
            continue;
        if (!text.empty())
            text += ", ";
        text += *part;
    }
    if (_searchField)
        _searchField->setText(text);
    // The keyword is trimmed while the field shows the text as joined. This leads to suggestions;
    // it does not start a search.
    setKeyword(placeTrimmedOfBlanksAndLineBreaks(text));
}

// ---- The view ---------------------------------------------------------------------

void TRSearchPlaceViewController::loadSearchBar() {
    // Builds the bar without frames, which layoutSubviews sets later.
    auto& scheme = TRUIResourceManager::currentScheme();
    _searchBar = std::make_shared<platform::View>();
    _searchBar->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    _inputBox = std::make_shared<platform::ImageView>();
    _inputBox->setImage(KSImageNamed("bg_input"));
    _searchBar->addSubview(_inputBox);
    _searchField = std::make_shared<TRSearchTextField>(platform::Rect{}, true);
    _searchField->setDelegate(placeSelfAs<platform::TextFieldDelegate>());
    _searchField->setTextColor(scheme.cellDefaultTitleColor());
    _searchField->setLeftViewAsSearchIndicator();
    _searchField->setInputAccessoryView(keyboardAccessoryView());
    _searchField->setText(_keyword.value_or(std::string()));
    _searchBar->addSubview(_searchField);
    _settingsButton = platform::Button::buttonWithType(platform::ButtonType::Custom);
    _settingsButton->setImageForState(KSImageNamed("nav_icon_setting"),
                                      platform::ControlStateNormal);
    _settingsButton->addTargetActionForControlEvents(
        this,
        [this](platform::Control& control, const platform::Event*) {
            if (auto* button = dynamic_cast<platform::Button*>(&control))
                onClickSettingsButton(*button);
        },
        platform::ControlEventTouchUpInside);
    _searchBar->addSubview(_settingsButton);
    // The bar goes into the table's parent and not into the table, so it stays in place while the
    // rows scroll.
    if (auto* table = tableView())
        if (auto* parent = table->superview())
            parent->addSubview(_searchBar);
}

void TRSearchPlaceViewController::loadNearbyListView() {
    // Without a table the list starts with width 0. The row's real height comes later from
    // bestHeightThatFitsWidth, once the table's width is known.
    auto* table = tableView();
    const double width = table ? table->bounds().width : 0;
    _nearbyListView = std::make_shared<TROperationListView>(
        platform::Rect{0, 0, width, table ? table->rowHeight() : kPlaceRowHeight},
        placeSelfAs<TROperationListViewDelegate>());
    for (const auto& operation : kNearbyOperations)
        _nearbyListView->addOperationWithImageNamedTitleOperationID(
            operation.imageName, placeScreenLocalized(operation.titleKey), operation.operationID);
}

void TRSearchPlaceViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // Bar and nearby list are kept if they exist already, so a repeated load does not add a second
    // bar or lose the typed text.
    if (!_searchBar)
        loadSearchBar();
    if (!_nearbyListView)
        loadNearbyListView();
    if (auto* table = tableView())
        table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    refillSuggestList();
    // The results are read afresh from the store, so results with ID 0 do not survive a load of
    // the view.
    _resultList.clear();
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        auto stored = dao.subitemsOfItemIDShouldBeTypesWithDetail(kSearchResultCategoryID,
                                                                  platform::IndexSet{2}, true);
        // No answer from the store is treated like no results.
        if (!stored)
            return;
        for (const auto& item : *stored)
            if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item))
                _resultList.push_back(place);
    });
    // Stored results win over the keyword. With the keyword "cafe" and three stored places the
    // screen opens on the results; with none it opens on the suggestions.
    int32_t status = TRSearchPlaceStatusEmptyKeyword;
    if (!_resultList.empty())
        status = TRSearchPlaceStatusResults;
    else if (_keyword && !_keyword->empty())
        status = TRSearchPlaceStatusSuggestions;
    setStatusReloadData(status, true);
}

void TRSearchPlaceViewController::viewDidAppear(bool animated) {
    TRBasicTableViewController::viewDidAppear(animated);
    // Must be set before the indicators are updated, since updateAllPlaceIndicators returns while
    // it is false.
    _didAppear = true;
    updateAllPlaceIndicators();
    if (!_focusItemsWhenAppear.empty()) {
        // Carries out a focus that was put off until the screen appeared. The list is cleared
        // afterwards so that the next appearance does not highlight the same rows again.
        focusItems(_focusItemsWhenAppear);
        _focusItemsWhenAppear.clear();
    }
    // The keyboard is not raised over results or while the settings menu is open.
    if (_status != TRSearchPlaceStatusResults && !_settingsMenu && _searchField)
        _searchField->becomeFirstResponder();
}

void TRSearchPlaceViewController::viewDidDisappear(bool animated) {
    TRBasicTableViewController::viewDidDisappear(animated);
    _didAppear = false;
}

bool TRSearchPlaceViewController::layoutSubviews() {
    const bool result = TRBasicTableViewController::layoutSubviews();
    auto* table = tableView();
    if (!_searchBar || !table)
        return result;
    const platform::Rect tableFrame = table->frame();
    // A frame is not reliable while a transform is set, so the bar is laid out with the identity
    // transform. The old one is put back afterwards, or a layout during the show or hide animation
    // would make the bar jump.
    const auto transform = _searchBar->transform();
    _searchBar->setTransform(platform::AffineTransform{});
    _searchBar->setFrame({tableFrame.x, tableFrame.y, tableFrame.width, kSearchBarHeight});
    _searchBar->setTransform(transform);
    const platform::Rect bar = _searchBar->bounds();
    const double buttonSide = 34;
    const platform::Rect button{bar.width - 6 - buttonSide, (bar.height - buttonSide) / 2,
                                buttonSide, buttonSide};
    _settingsButton->setFrame(button);
    // This comes to button.x + 2. For a bar 320 wide the button starts at 280, boxWidth is 282 and
    // the box runs from 8 to 274, which leaves a gap of 6 before the button.
    const double boxWidth = bar.width - (bar.width - button.x + 6 - 8);
    const platform::Rect box{bar.x + 8, bar.y + 8, boxWidth - 16, bar.height - 16};
    _inputBox->setFrame(box);
    _searchField->setFrame({box.x + 4, box.y + 4, box.width - 8, box.height - 8});
    platform::EdgeInsets insets = table->contentInset();
    insets.top = 1;
    table->setContentInset(insets);
    // Makes room for the bar by moving the table down and shortening it by the same amount. It
    // counts on the base layout having set the table's full frame in this pass; starting from the
    // reduced frame, the table would sink further each time.
    table->setFrame({tableFrame.x, tableFrame.y + kSearchBarHeight, tableFrame.width,
                     tableFrame.height - kSearchBarHeight});
    return result;
}

void TRSearchPlaceViewController::handleShowViewInSuperViewAnimationForScene(int32_t scene) {
    TRBasicTableViewController::handleShowViewInSuperViewAnimationForScene(scene);
    if (!_searchBar)
        return;
    // Scene 0 puts the bar one bar height above its place and scene 1 brings it back, so it slides
    // in from above. Hiding does the reverse in its own scene 1.
    if (scene == 0)
        _searchBar->setTransform(platform::affineTransformMakeTranslation(0, -kSearchBarHeight));
    else if (scene == 1)
        _searchBar->setTransform(platform::AffineTransform{});
}

void TRSearchPlaceViewController::handleHideViewFromSuperViewAnimationForScene(int32_t scene) {
    TRBasicTableViewController::handleHideViewFromSuperViewAnimationForScene(scene);
    if (_searchBar && scene == 1)
        _searchBar->setTransform(platform::affineTransformMakeTranslation(0, -kSearchBarHeight));
}

// ---- Footer tools -------------------------------------------------------------------

std::optional<std::string> TRSearchPlaceViewController::titleForKeyOperationButton() const {
    // The same test as for the show-on-map button, so both tools come and go together with the
    // results.
    if (_status == TRSearchPlaceStatusResults && !_resultList.empty())
        return placeScreenLocalized("Clear");
    return std::nullopt;
}

void TRSearchPlaceViewController::onClickKeyOperation() {
    clearResult();
    if (_searchField)
        _searchField->setText(std::string());
    // Set directly and not through setKeyword, so the suggestions have to be refilled here before
    // the status changes.
    _keyword = std::nullopt;
    refillSuggestList();
    setStatus(TRSearchPlaceStatusEmptyKeyword);
}

// Adds or removes the show-on-map button to fit the current state, so it can run again on each
// refresh of the tool views. Other kinds of container get only the base class's views.
void TRSearchPlaceViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    auto* tools = dynamic_cast<TRToolViewContainer*>(&container);
    if (!tools)
        return;
    if (_status == TRSearchPlaceStatusResults && !_resultList.empty())
        tools->insertBeforeKeyOperationOrFindButtonOfViewIDWithStyle(kShowOnMapToolViewID, 5);
    else
        tools->removeButtonOfViewID(kShowOnMapToolViewID);
}

void TRSearchPlaceViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kShowOnMapToolViewID:
        showResultOnMap();
        if (!platform::currentDevice().isTablet)
            hideFromParentViewControllerAnimatedCompletion(true, nullptr);
        break;
    case kBackToolViewID:
    case kCloseToolViewID:
        onClickBackOperation();
        break;
    case kKeyToolViewID:
        onClickKeyOperation();
        break;
    default:
        // IDs this screen does not handle itself must go on to the base class, or its own tools
        // would stop working.
        TRBasicTableViewController::didSelectToolView(toolView);
    }
}

// ---- Table ----------------------------------------------------------------------------

int64_t TRSearchPlaceViewController::numberOfSectionsInTableView(platform::TableView&) {
    return 3;
}

// A section is hidden by giving it 0 rows, which keeps the section numbers fixed. With four
// suggestions in the suggestions status the counts are 0, 4 and 0. The nearby section has at most
// one row, which holds the whole list of buttons.
int64_t TRSearchPlaceViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                    int64_t section) {
    switch (section) {
    case kNearbySection:
        return _status == TRSearchPlaceStatusEmptyKeyword && enablesSearchByTypes() ? 1 : 0;
    case kRecentsSection:
        return _status == TRSearchPlaceStatusEmptyKeyword ||
                       _status == TRSearchPlaceStatusSuggestions
                   ? int64_t(_suggestList.size())
                   : 0;
    case kResultsSection:
        return _status == TRSearchPlaceStatusResults ? int64_t(_resultList.size()) : 0;
    default:
        return 0;
    }
}

std::shared_ptr<platform::TableViewCell>
TRSearchPlaceViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                            platform::IndexPath indexPath) {
    auto& scheme = TRUIResourceManager::currentScheme();
    if (indexPath.section == kNearbySection) {
        auto cell = std::dynamic_pointer_cast<TRTableViewCell>(
            tableView.dequeueReusableCellWithIdentifier("nearby"));
        if (!cell)
            cell =
                std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default, "nearby");
        // There is a single nearby view, moved into whichever cell is handed out. That works
        // because the section has no more than one row.
        cell->setSubContentView(_nearbyListView);
        return cell;
    }
    if (indexPath.section == kRecentsSection) {
        auto cell = std::dynamic_pointer_cast<TRItemCell>(
            tableView.dequeueReusableCellWithIdentifier("recents"));
        if (!cell)
            cell =
                std::make_shared<TRItemCell>("recents", false, placeSelfAs<TRSimpleCellDelegate>());
        // A row outside the list still gets a cell, just without an item, since the table needs
        // one back.
        if (indexPath.row >= 0 && indexPath.row < int64_t(_suggestList.size()))
            cell->setItem(_suggestList[size_t(indexPath.row)]);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TRTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier("places"));
    if (!cell) {
        cell = std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Subtitle, "places");
        // The distance view is made once with the cell and reused with it, so its coordinate has
        // to be set again for each result below.
        cell->setAccessoryView(std::make_shared<TRPlaceDistanceView>(platform::Rect{0, 0, 45, 30}));
    }
    if (indexPath.row < 0 || indexPath.row >= int64_t(_resultList.size()))
        return cell;
    const auto& result = _resultList[size_t(indexPath.row)];
    cell->imageView()->setImage(result->iconImageForList());
    cell->textLabel()->setText(result->title().value_or(std::string()));
    cell->textLabel()->setTextColor(result->isShowOnMap() ? scheme.cellTitleShowOnMapColor()
                                                          : scheme.cellDefaultTitleColor());
    cell->detailTextLabel()->setText(result->subtitle().value_or(std::string()));
    if (auto distance = std::dynamic_pointer_cast<TRPlaceDistanceView>(cell->accessoryView())) {
        // The place's coordinate goes in before the update, which measures from it. Without a
        // current position the update receives the marker value from currentUserLocation.
        distance->setCoordiante(result->recordCoordinate());
        TRCoordinate3D here = currentUserLocation();
        distance->updateFromCurrentLocation(&here);
    }
    return cell;
}

double
TRSearchPlaceViewController::tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                              platform::IndexPath indexPath) {
    // The nearby row grows when its list is switched to several lines, so its height is asked from
    // the view each time.
    if (indexPath.section == kNearbySection && _nearbyListView)
        return _nearbyListView->bestHeightThatFitsWidth(tableView.bounds().width);
    return kPlaceRowHeight;
}

double TRSearchPlaceViewController::tableViewHeightForHeaderInSection(platform::TableView&,
                                                                      int64_t) {
    return 0;
}

void TRSearchPlaceViewController::tableViewWillDisplayCellForRowAtIndexPath(
    platform::TableView& tableView, platform::TableViewCell& cell, platform::IndexPath) {
    // Background styles other than 0 and 1 take the table's own colour. A cell that is not a
    // TRTableViewCell gets the scheme's cell colour.
    auto* styled = dynamic_cast<TRTableViewCell*>(&cell);
    if (styled && styled->backgroundStyle() != 0 && styled->backgroundStyle() != 1)
        cell.setBackgroundColor(tableView.backgroundColor());
    else
        cell.setBackgroundColor(TRUIResourceManager::currentScheme().cellBackgroundColor());
}

void TRSearchPlaceViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                                                   platform::IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    switch (indexPath.section) {
    case kNearbySection:
        handleTapNearByItem();
        break;
    case kRecentsSection:
        if (indexPath.row >= 0 && indexPath.row < int64_t(_suggestList.size()) && _searchField) {
            // The title is put into the field before the search starts, so the field shows what is
            // being searched for.
            _searchField->setText(_suggestList[size_t(indexPath.row)]->title().value_or(""));
            startSearch();
        }
        break;
    case kResultsSection:
        didPickResultAtRow(indexPath.row);
        break;
    default:
        break;
    }
}

void TRSearchPlaceViewController::handleTapNearByItem() {
    if (!_nearbyListView)
        return;
    // Several pages allow the list to unfold. The first test lets an unfolded list fold again
    // whatever its page count is by then. The section is reloaded so that the table asks for the
    // new height.
    if (_nearbyListView->enableMultiline() || _nearbyListView->numberOfPages() > 1) {
        _nearbyListView->setEnableMultiline(!_nearbyListView->enableMultiline());
        reloadSection(kNearbySection, platform::TableViewRowAnimation::None);
    }
}

// ---- Delegates ----------------------------------------------------------------------------

bool TRSearchPlaceViewController::textFieldShouldReturn(platform::TextField&) {
    startSearch();
    return true;
}

void TRSearchPlaceViewController::textFieldDidChangeText(TRSearchTextField& field) {
    // Results found for the earlier text are removed first, from the store too, so each change of
    // text costs a store write. setKeyword then moves the screen to suggestions or the empty
    // state.
    clearResult();
    setKeyword(field.text());
}

void TRSearchPlaceViewController::textFieldDidBeginEditing(platform::TextField&) {
    // Leaves the results status while the field is edited, but keeps _resultList. If the text is
    // not changed, textFieldDidEndEditing brings the same results back.
    setStatus(_keyword && !_keyword->empty() ? TRSearchPlaceStatusSuggestions
                                             : TRSearchPlaceStatusEmptyKeyword);
    reloadToolViews();
}

void TRSearchPlaceViewController::textFieldDidEndEditing(platform::TextField&) {
    if (!_resultList.empty())
        setStatus(TRSearchPlaceStatusResults);
    reloadToolViews();
}

void TRSearchPlaceViewController::textFieldDidClickBookmark(TRSearchTextField&, platform::Button&) {
    // Both callbacks hold the screen weakly, so an open picker does not keep it alive and a late
    // answer after its end is ignored.
    std::weak_ptr<TRSearchPlaceViewController> weakSelf = selfAs<TRSearchPlaceViewController>();
    TRContactAddressPickerViewController::presentFromViewController(
        *this,
        [weakSelf](const std::optional<std::string>& street, const std::optional<std::string>& city,
                   const std::optional<std::string>& country) {
            if (auto self = weakSelf.lock())
                self->handleDidPickStreetCityCountry(street, city, country);
        },
        [weakSelf] {
            if (auto self = weakSelf.lock(); self && self->_searchField)
                self->_searchField->becomeFirstResponder();
        });
}

void TRSearchPlaceViewController::listViewDidClickOperationOfID(TROperationListView&,
                                                                int64_t operationID) {
    auto title = titleForSystemSearchItemWithID(operationID);
    if (!title || !_searchField)
        return;
    _searchField->setText(*title);
    startSearch();
}

void TRSearchPlaceViewController::cellDidTapAccessory(TRSimpleCell& cell) {
    auto* itemCell = dynamic_cast<TRItemCell*>(&cell);
    if (!itemCell)
        return;
    auto recent = std::dynamic_pointer_cast<TRRecentItem>(itemCell->item());
    if (!recent)
        return;
    // The store removes a recent search by its text, so the label must still show exactly the
    // stored string.
    const std::string text = itemCell->textLabel()->text();
    const bool removed =
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
            return dao.removeRecentSearchPlaceString(text, error);
        });
    // The row leaves only after the store has dropped the entry; otherwise it would return with
    // the next refill.
    if (!removed)
        return;
    // Compares pointers, not texts. If the list was refilled since the cell got its item, nothing
    // is found and no row is deleted.
    auto it = std::find(_suggestList.begin(), _suggestList.end(), recent);
    if (it == _suggestList.end())
        return;
    const int64_t row = int64_t(it - _suggestList.begin());
    // The list must shrink before the row is deleted, because the table then expects a row count
    // lower by one. The row number is taken beforehand, while the iterator is still valid.
    _suggestList.erase(it);
    if (auto* table = tableView())
        table->deleteRowsAtIndexPathsWithRowAnimation({platform::IndexPath{kRecentsSection, row}},
                                                      platform::TableViewRowAnimation::Fade);
}

void TRSearchPlaceViewController::onClickSettingsButton(platform::Button& button) {
    // Kept while the menu is open: viewDidAppear reads it to leave the keyboard down, and
    // panelDidDismiss clears it.
    _settingsMenu =
        TRSearchPresentSettingsMenu(*this, button, placeSelfAs<KSShadowPanelDelegate>());
}

std::vector<TRSearchSettingsMenuOwner::SectionPtr>
TRSearchPlaceViewController::sectionsOfSettingsMenu() {
    return TRSearchPlaceSettingsMenuSections(placeSelfAs<TRSearchSettingsMenuOwner>());
}

void TRSearchPlaceViewController::searchSettingsServiceDidChange() {
    // The new service may or may not allow the search by types, which changes this section's row
    // count between 0 and 1.
    reloadSection(kNearbySection, platform::TableViewRowAnimation::Fade);
}

void TRSearchPlaceViewController::panelDidDismiss(KSShadowPanel& panel) {
    // Only the panel now held is released, so a late dismissal of an earlier one does not drop a
    // newer menu.
    if (_settingsMenu && static_cast<KSShadowPanel*>(_settingsMenu.get()) == &panel)
        _settingsMenu = nullptr;
}

void TRSearchPlaceViewController::handleDidEditItemNotification(const platform::Notification& n) {
    // The screen's own changes are already in its list and rows by the time it posts, so only
    // posts from elsewhere are handled.
    if (isOwnNotification(n) || !isViewLoaded() || _resultList.empty())
        return;
    const auto* ids = placeChangesIndexSet(n);
    if (!ids)
        return;
    std::vector<platform::IndexPath> changed;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (size_t i = 0; i < _resultList.size(); ++i) {
            const uint64_t itemID = _resultList[i]->itemID();
            // ID 0 marks a result that is not stored, which no store change can concern.
            if (itemID == 0 || !ids->count(itemID))
                continue;
            // A result gone from the store keeps its old entry: the row
            // still names a place.
            if (auto fresh = std::dynamic_pointer_cast<TRUserPlacemark>(
                    dao.itemOfIDWithDetail(itemID, true, nullptr))) {
                // Replaces the object in place. The order and length of the list do not change, so
                // the row numbers collected here stay right.
                _resultList[i] = fresh;
                changed.push_back({kResultsSection, int64_t(i)});
            }
        }
    });
    if (!changed.empty())
        if (auto* table = tableView())
            table->reloadRowsAtIndexPathsWithRowAnimation(changed,
                                                          platform::TableViewRowAnimation::Fade);
    reloadToolViews();
}

void TRSearchPlaceViewController::handleDidDeleteItemNotification(const platform::Notification& n) {
    if (isOwnNotification(n) || !isViewLoaded() || _resultList.empty())
        return;
    const auto* ids = placeChangesIndexSet(n);
    if (!ids)
        return;
    // Results that are not stored stay, whatever IDs the post names.
    std::erase_if(_resultList, [&](const std::shared_ptr<TRUserPlacemark>& place) {
        return place->itemID() != 0 && ids->count(place->itemID());
    });
    if (auto* table = tableView())
        table->reloadData();
    // If the last result has gone, this also takes away the clear title and the show-on-map
    // button, as both need a list that is not empty.
    reloadToolViews();
}

// ---- Focus and indicators ---------------------------------------------------------

void TRSearchPlaceViewController::focusItems(const TRMapItemArray& items) {
    auto* table = tableView();
    if (!table)
        return;
    std::vector<platform::IndexPath> rows;
    for (size_t i = 0; i < _resultList.size(); ++i) {
        const auto& result = _resultList[i];
        // Matches by object and not by ID, so the caller must pass the same objects the list
        // holds.
        if (std::any_of(items.begin(), items.end(),
                        [&](const std::shared_ptr<TRMapItem>& item) { return item == result; }))
            rows.push_back({kResultsSection, int64_t(i)});
    }
    if (rows.empty())
        return;
    // Not animated, so that the rows are in place when their cells are asked for right below.
    // Matches that are still off screen have no cell and are skipped.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        rows.front(), platform::TableViewScrollPosition::Middle, false);
    for (const auto& row : rows)
        if (auto cell = table->cellForRowAtIndexPath(row))
            cell->setHighlightedAnimated(true, true);
    std::weak_ptr<TRSearchPlaceViewController> weakSelf = selfAs<TRSearchPlaceViewController>();
    // On the interface's clock, with the highlight's animation.
    platform::UIClock::scheduleAfter(1.0, [weakSelf, rows] {
        auto self = weakSelf.lock();
        if (!self || !self->tableView())
            return;
        // The cells are looked up again by row instead of being kept, since a cell may serve
        // another row by now.
        for (const auto& row : rows)
            if (auto cell = self->tableView()->cellForRowAtIndexPath(row))
                cell->setHighlightedAnimated(false, true);
    });
}

void TRSearchPlaceViewController::updateAllPlaceIndicators() {
    bool& updating = placeIndicatorsUpdating();
    // Does nothing unless the screen has appeared with results, which keeps the frequent calls
    // cheap.
    if (updating || !_didAppear || _status != TRSearchPlaceStatusResults || _resultList.empty())
        return;
    auto* table = tableView();
    if (!table)
        return;
    // Stays set until the loop is done, so a call set off by a cell update returns at once. An
    // early exit added in between must clear it, or no indicator would update again in this
    // process.
    updating = true;
    const TRCoordinate3D here = currentUserLocation();
    // Only visible cells are updated; the others get their distance when the table asks for them.
    for (const auto& cell : table->visibleCells())
        if (auto distance = std::dynamic_pointer_cast<TRPlaceDistanceView>(cell->accessoryView())) {
            // The update takes a pointer it could write through, so each cell gets its own copy
            // and here stays unchanged.
            TRCoordinate3D copy = here;
            distance->updateFromCurrentLocation(&copy);
        }
    updating = false;
}
