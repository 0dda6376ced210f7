/*
 * Declares a table screen that gathers a start, via points and a destination, asks for routes
 * between them and lists the answer. User input arrives through the field, row, picker and cell
 * delegate overrides; the state behind it is the two fields, passbyRowViews_ and suggestList_. A
 * search is under way while query_ is set, and its answer comes back through
 * handleDirectionsAnswer with the query that asked. The table methods work with four fixed
 * sections, so a change to the lists behind them has to go together with a table reload.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/picker/TRItemPickerPanel.h"
#include "browser/search/TRSearchTextField.h"
#include "location/directions/TRGeoQuery.h"
#include "location/search/TRSearchDirectionPassbyConditionRow.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

// Forward declarations are enough because this header holds these types only through pointers and
// shared_ptr. Code that reads their members must include the full headers itself.
class KSImage;
class TRItem;
class TRMapAnnotation;
class TRUserDirectionRoute;

// The directions screen: a start, up to three via points by its add button
// (more through the main screen's item menu) and a destination, each a text
// or an item; a travel mode; the routes of the selected search service,
// coloured by their place in the answer, listed, and stored under the
// search-result category when picked. Main thread only, except the search
// answer, which arrives on any thread.
class TRSearchDirectionViewController : public TRBasicTableViewController,
                                        public TRSearchDirectionPassbyConditionRowDelegate,
                                        public TRSimpleCellDelegate,
                                        public TRItemPickerPanelDelegate {
public:
    using ConditionObject = TRSearchConditionObject;
    using ItemList = std::vector<std::shared_ptr<TRItem>>;
    // Section numbers are also the order on screen, top to bottom: conditions (1) stand above
    // suggestions (2), and routes (3) come last. A new section in between shifts the later numbers
    // and the count given by numberOfSectionsInTableView.
    static constexpr int64_t kDummySection = 0;
    static constexpr int64_t kConditionsSection = 1;
    static constexpr int64_t kSuggestionsSection = 2;
    static constexpr int64_t kRoutesSection = 3;
    static constexpr double kConditionRowHeight = 40;
    // Limits the add button only, so passbyRowViews_ can hold more than three rows. Don't size
    // fixed storage or layout by this number.
    static constexpr size_t kMaxPassbyRowsByButton = 3;
    static constexpr uint64_t kSearchResultCategoryID = 4;

    TRSearchDirectionViewController();
    ~TRSearchDirectionViewController() override;
    // Returns a shared_ptr, and strongSelf() hands out shared ownership too, so keep each instance
    // owned by a shared_ptr rather than on the stack.
    static std::shared_ptr<TRSearchDirectionViewController> initWithDefaultNib();

    // ---- Entry points of the main screen ----
    void setStartAnnotation(const ConditionObject& object);
    void setEndAnnotation(const ConditionObject& object);
    void addPassbyAnnotation(const ConditionObject& object);
    // Counts the rows that exist, not the objects still waiting in
    // tmpPassbyConditionObjectsBeforeLoad_. With two objects waiting there and no row built, the
    // answer is 0.
    uint64_t countOfPassbyConditions() const { return passbyRowViews_.size(); }
    // Replaces the whole list instead of adding to it, so an empty list cancels an earlier
    // request. Taking it by value lets a caller move its list in without a copy.
    void setFocusItemsWhenAppear(ItemList items) { focusItemsWhenAppear_ = std::move(items); }
    const ItemList& focusItemsWhenAppear() const { return focusItemsWhenAppear_; }
    void focusItems(const ItemList& items);

    // ---- State ----
    int32_t travelMode() const { return travelMode_; }
    // A reference to the live list, not a snapshot. Copy it before calling something that may
    // clear or replace the routes, or the loop over it breaks.
    const std::vector<std::shared_ptr<TRUserDirectionRoute>>& resultRoutes() const {
        return resultRoutes_;
    }
    const ItemList& suggestList() const { return suggestList_; }
    bool isInputing() const { return isInputing_; }
    // The flag is atomic, so it can be read from the thread that delivers an answer. The getters
    // around it return plain members and belong to the main thread.
    bool isCanceled() const { return isCanceled_.load(); }
    // Derived from query_ instead of a flag of its own, so the two cannot disagree. Whatever ends
    // a search must reset query_, or this stays true.
    bool isSearching() const { return query_ != nullptr; }
    // The view members below are default-constructed as null, so these getters return null until
    // something has built the views.
    const std::shared_ptr<platform::View>& searchBar() const { return searchBar_; }
    const std::shared_ptr<TRSearchTextField>& startField() const { return startField_; }
    const std::shared_ptr<TRSearchTextField>& endField() const { return endField_; }
    const std::shared_ptr<platform::View>& startRow() const { return startRow_; }
    const std::shared_ptr<platform::View>& endRow() const { return endRow_; }
    const std::vector<std::shared_ptr<TRSearchDirectionPassbyConditionRow>>&
    passbyRowViews() const {
        return passbyRowViews_;
    }
    const std::shared_ptr<platform::Button>& buttonAddWaypoint() const {
        return buttonAddWaypoint_;
    }
    const std::shared_ptr<platform::Button>& buttonExchange() const { return buttonExchange_; }
    // Car, walk, bike, transit.
    const std::array<std::shared_ptr<platform::Button>, 4>& travelModeButtons() const {
        return travelModeButtons_;
    }
    // The raw pointer does not own the field and is null while no bookmark pick is pending. Don't
    // keep it past the current call.
    TRSearchTextField* pendingBookmarkField() const { return tmpInputFieldForBookmark_.get(); }

    // ---- Route search ----
    void startSearchRoute();
    void clearResult();
    void selectTravalModeButton(platform::Button* button);
    void selectTravalModeButtonForTravelMode(int32_t travelMode);
    void clickTravelModeCar(platform::Button& button);
    void clickTravelModeWalk(platform::Button& button);
    void clickTravelModeBike(platform::Button& button);
    void clickTravelModeTransit(platform::Button& button);
    // The alert text of a search that listed no route; none for none.
    static std::optional<std::string> messageForDirectionsStatus(TRGeoQueryStatus status,
                                                                 int32_t travelMode,
                                                                 const KSError& error,
                                                                 int64_t searchAPI);
    // The search answer (any thread) of the query that asked; it counts only
    // while that query is still the running one (none for a direct call).
    void handleDirectionsAnswer(std::optional<TRGeoQueryRoutes> routes, TRGeoQueryStatus status,
                                const KSError& error,
                                const std::shared_ptr<TRGeoQuery>& asked = nullptr);
    // The index is unsigned, so a converted -1 arrives as a huge number, and one comparison with
    // the list size covers both ends.
    void pickRouteAtIndex(size_t index);

    // ---- Conditions ----
    void addPassbyRowWithConditionObjectAnimatedRefreshTable(const ConditionObject& object,
                                                             bool animated, bool refreshTable);
    // The reference may point at an element of passbyRowViews_ itself. Erasing that element
    // changes or ends what it refers to, so hold a copy of the pointer if the row is needed
    // afterwards.
    void removePassbyRowAnimated(const std::shared_ptr<TRSearchDirectionPassbyConditionRow>& row,
                                 bool animated);
    void clickAddWayPoint(platform::Button& button);
    void clickExchange(platform::Button& button);
    TRSearchTextField* currentEditingTextField() const;
    void reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(
        const std::optional<std::string>& keyword, bool refreshTable, bool clearPreviousResults,
        const std::shared_ptr<TRMapAnnotation>& exceptAnnotation);
    // The two bools sit side by side, here and in the two sibling methods, with the refresh first
    // and the clearing second. Swapping them still compiles.
    void reloadSuggestionsForCurrentEditingFieldAndRefreshTablehClearPreviousResults(
        bool refreshTable, bool clearPreviousResults);
    void clearAllSuggestionsAndRefreshTableClearPreviousResults(bool refreshTable,
                                                                bool clearPreviousResults);
    // The index refers to suggestList_ as it is now. Take a copy of the item's pointer before
    // clearing or reloading the suggestions, because that can destroy the element.
    void pickSuggestionAtIndex(size_t index);
    void showItemPickerWithItems(const ItemList& items);
    // Pick sources of the bookmark button.
    void useCurrentPositionForPendingField();
    void showItemBrowserForPendingField();
    void didPickItemFromBrowser(const std::shared_ptr<TRItem>& item);
    // Each part can be missing on its own, for example a city with neither street nor country, so
    // joining them must not assume a neighbour for a separator.
    void handleDidPickStreetCityCountry(const std::optional<std::string>& street,
                                        const std::optional<std::string>& city,
                                        const std::optional<std::string>& country);
    void contactPickerDidFinish();

    // ---- Field and row delegates ----
    void textFieldDidBeginEditing(platform::TextField& field) override;
    // The override keyword ties these to declarations in the listed bases. A changed signature
    // then fails to compile instead of silently never being called.
    void textFieldDidEndEditing(platform::TextField& field) override;
    void textFieldDidChangeText(TRSearchTextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    void textFieldDidClickBookmark(TRSearchTextField& field, platform::Button& bookmark) override;
    // Passes the row by reference, while removePassbyRowAnimated wants the shared_ptr. The owner
    // can be found by comparing addresses in passbyRowViews_.
    void searchRowDidClickRemove(TRSearchDirectionPassbyConditionRow& row) override;
    void itemPickerPanelDidPickItem(TRItemPickerPanel& panel,
                                    const std::shared_ptr<TRItem>& item) override;
    void panelDidDismiss(KSShadowPanel& panel) override;
    void cellDidTapAccessory(TRSimpleCell& cell) override;

    // ---- Data-change observers ----
    uint32_t implementedDataNotificationHandlers() const override;
    void handleDidEditItemNotification(const platform::Notification& n) override;
    void handleDidDeleteItemNotification(const platform::Notification& n) override;

    // ---- Screen ----
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool layoutSubviews() override;
    platform::TableViewStyle tableViewStyle() const override {
        return platform::TableViewStyle::Plain;
    }
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;
    bool needLayoutWithKeyboard() const override { return true; }
    std::string shortName() const;
    std::optional<std::string> titleForKeyOperationButton() const override;
    // The key button has this one action, so the title from titleForKeyOperationButton has to fit
    // clearing. A second action would need both methods to choose by the same state.
    void onClickKeyOperation() override { clearResult(); }
    void progressPanelDidClickCancel(TRProgressPanel& panel) override;
    void handleShowViewInSuperViewAnimationForScene(int32_t scene) override;
    void handleHideViewFromSuperViewAnimationForScene(int32_t scene) override;
    // A literal, not derived from the type, so renaming the class does not change it.
    std::string className() const override { return "TRSearchDirectionViewController"; }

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
    double tableViewHeightForFooterInSection(platform::TableView& tableView,
                                             int64_t section) override;
    void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView& tableView,
                                                   platform::TableViewCell& cell,
                                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    // Height of the conditions row.
    double conditionsRowHeight() const;

private:
    void buildSearchBar();
    std::shared_ptr<platform::View>
    makeConditionRow(const std::shared_ptr<TRSearchTextField>& field,
                     const std::string& leftLabelKey,
                     const std::shared_ptr<platform::Button>& button, double y);
    double startRowBottom() const;
    void layoutConditionRows();
    void clearResultWhenListed();
    // Takes a braced list such as {kSuggestionsSection, kRoutesSection}. Its storage ends with the
    // call, so copy the numbers if a reload is to run later.
    void reloadSections(std::initializer_list<int64_t> sections, bool fade);
    void putCurrentPositionOrEmptyIntoStart();
    std::shared_ptr<TRMapAnnotation> currentPositionAnnotationWhenOn() const;
    void storePickedRoute(const std::shared_ptr<TRUserDirectionRoute>& route, size_t index);
    // Takes just an index, and stores answer later, so resultRoutes_ may have been cleared or
    // replaced in between. Check the index against the list as it stands at that moment.
    void finishPickedRoute(size_t index);
    // Keeps the screen alive as long as the result is held. Capturing it in a callback that query_
    // or another member stores would form a cycle that never frees the screen; capturing alive_
    // does not.
    std::shared_ptr<TRSearchDirectionViewController> strongSelf();
    void dropPendingFieldMakingItFirstResponder();
    std::shared_ptr<KSImage> suggestionListIcon(const std::shared_ptr<TRItem>& item);
    void reloadToolViewsWhenKeyOperationChanged();

    int32_t travelMode_ = TRGeoQueryTravelModeDriving;
    std::vector<std::shared_ptr<TRUserDirectionRoute>> resultRoutes_;
    std::optional<std::string> recentKeyword_;
    // Tells "not read yet" from "read, and there was none", which an empty recentKeyword_ alone
    // cannot express.
    bool recentKeywordLoaded_ = false;
    // Whether the table last showed the suggestions while a field was edited
    // (1), while none was (0), or must show them again (-1).
    int suggestionsShownWhileInputing_ = -1;
    std::vector<std::shared_ptr<TRSearchDirectionPassbyConditionRow>> passbyRowViews_;
    std::shared_ptr<TRGeoQuery> query_;
    bool isInputing_ = false;
    // Atomic because the search answer arrives on any thread, unlike isInputing_, which stays a
    // plain bool for the main thread.
    std::atomic<bool> isCanceled_{false};
    ItemList focusItemsWhenAppear_;
    std::shared_ptr<platform::View> searchBar_;
    std::shared_ptr<TRSearchTextField> startField_;
    std::shared_ptr<TRSearchTextField> endField_;
    std::shared_ptr<platform::View> startRow_;
    std::shared_ptr<platform::View> endRow_;
    std::shared_ptr<platform::Button> buttonAddWaypoint_;
    std::shared_ptr<platform::Button> buttonExchange_;
    std::array<std::shared_ptr<platform::Button>, 4> travelModeButtons_;
    // Non-null while a bookmark pick is pending. It shares ownership, so the field outlives the
    // pick even if its row is removed meanwhile.
    std::shared_ptr<TRSearchTextField> tmpInputFieldForBookmark_;
    // Row numbers in the suggestions section index this list. Change it without a reload and a tap
    // can pick a different item from the one shown.
    ItemList suggestList_;
    // Start and destination have one slot each, so a later value overwrites an earlier one, while
    // the via points below queue up in a vector that keeps their order.
    ConditionObject tmpStartConditionObjectBeforeLoad_;
    ConditionObject tmpEndConditionObjectBeforeLoad_;
    std::vector<ConditionObject> tmpPassbyConditionObjectsBeforeLoad_;
    std::shared_ptr<TRItemPickerPanel> itemPickerPanel_;
    // Suggestion rows come and go with every key: list icons scaled down
    // once, by the icon they were made from (kept alive so the key stays
    // unique).
    std::map<const KSImage*, std::pair<std::shared_ptr<KSImage>, std::shared_ptr<KSImage>>>
        scaledListIcons_;
    // Searches and stores started by this screen find it through this when
    // their answer comes.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
