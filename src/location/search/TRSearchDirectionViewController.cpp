/*
 * Takes a start, an end and via points, asks the configured geo service for routes and lists the
 * answer, from which a picked route is stored and shown on the map. One table carries it: a
 * section holds searchBar_ with the condition rows, and isInputing_ decides whether suggestions or
 * resultRoutes_ fill the sections below. startSearchRoute empties the old results, creates query_
 * and leaves the answer to handleDirectionsAnswer, which moves to the main queue before it touches
 * the list. alive_, isCanceled_ and query_ together decide whether a late answer still counts.
 */
#include "location/search/TRSearchDirectionViewController.h"

#include <algorithm>

#include "browser/cells/TRBrowserStoreRead.h"
#include "browser/cells/TRItemCell.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "location/query/TRAppleGeoQuery.h"
#include "location/query/TRAutoNavGeoQuery.h"
#include "location/query/TRGoogleGeoQuery.h"
#include "map/manager/TRMapViewManager.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Value.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "ui/UIClock.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

std::string directionsText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Decides whether picking a route also closes this screen: on a phone it does, on a tablet the
// list stays open.
bool directionsIsPhone() {
    return !platform::currentDevice().isTablet;
}

// The back end the search-service setting names.
std::shared_ptr<TRGeoQuery> directionsQueryForService(int64_t service) {
    // 0 and 3 have their own back ends; any other value, 1 or a negative one included, falls
    // through to the Apple query, so the caller gets a query for whatever the setting holds.
    if (service == 0)
        return std::make_shared<TRGoogleGeoQuery>();
    if (service == 3)
        return std::make_shared<TRAutoNavGeoQuery>();
    return std::make_shared<TRAppleGeoQuery>();
}

constexpr double kTravelModeBarHeight = 40;

} // namespace

TRSearchDirectionViewController::TRSearchDirectionViewController() {
    setTitle(directionsText("Search_Directions_Title"));
    setShortTitle(directionsText("Search_Directions_ShortTitle"));
    resultRoutes_.reserve(10);
    // Routes stored under the search-result category are listed again when the screen is created.
    // A missing list counts as empty, and items that are not direction routes are dropped by the
    // cast.
    TRUserDataDAO::queryWithBlock([this](TRUserDataDAO& dao) {
        auto stored = dao.subitemsOfItemIDShouldBeTypesWithDetail(kSearchResultCategoryID,
                                                                  TRUserDataDAO::TypeSet{20}, true);
        for (const auto& item : stored.value_or(TRUserDataDAO::ItemList{}))
            if (auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item))
                resultRoutes_.push_back(route);
    });
}

TRSearchDirectionViewController::~TRSearchDirectionViewController() {
    // Cleared first: the handlers of running queries and store jobs hold their own copy of alive_
    // and give up once it reads false. Cancelling the query comes last, so an answer set off by
    // the cancel already finds the flag down.
    alive_->store(false);
    stopObserveDefaultNotifications();
    focusItemsWhenAppear_.clear();
    if (query_)
        query_->cancel();
}

std::shared_ptr<TRSearchDirectionViewController>
TRSearchDirectionViewController::initWithDefaultNib() {
    // Observing starts here and not in the constructor, when the object already has its shared
    // owner. A screen created directly with make_shared would not be observing.
    auto screen = std::make_shared<TRSearchDirectionViewController>();
    screen->startObserveDefaultNotifications();
    return screen;
}

std::shared_ptr<TRSearchDirectionViewController> TRSearchDirectionViewController::strongSelf() {
    return selfAs<TRSearchDirectionViewController>();
}

std::string TRSearchDirectionViewController::shortName() const {
    return directionsText("Search");
}

std::optional<std::string> TRSearchDirectionViewController::titleForKeyOperationButton() const {
    // Clear is offered under the same condition that gives the routes section rows: no typing
    // going on and at least one route in the list.
    if (!isInputing_ && !resultRoutes_.empty())
        return directionsText("Clear");
    return std::nullopt;
}

// ---- Loading ----

std::shared_ptr<platform::View> TRSearchDirectionViewController::makeConditionRow(
    const std::shared_ptr<TRSearchTextField>& field, const std::string& leftLabelKey,
    const std::shared_ptr<platform::Button>& button, double y) {
    // The width is read from searchBar_, which must exist by now. The x positions 5, 39 and 46
    // given below to button, box and field are more than looks: layoutConditionRows tells box and
    // field apart by them, so a change here needs the same change there.
    const double width = searchBar_->bounds().width;
    auto row = std::make_shared<platform::View>(platform::Rect{0, y, width, kConditionRowHeight});
    row->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                             platform::ViewAutoresizingFlexibleBottomMargin);
    button->setFrame(platform::Rect{5, 5, 30, kConditionRowHeight - 10});
    row->addSubview(button);
    auto box = std::make_shared<platform::ImageView>(
        platform::Rect{39, 5, width - 48, kConditionRowHeight - 10});
    box->setImage(KSImageProcess::resizableImageIfPossibleWithCapInsets(KSImageNamed("bg_input"),
                                                                        KSGEdgeInsets{7, 7, 8, 8}));
    box->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth);
    row->addSubview(box);
    field->setFrame(platform::Rect{46, 6, width - 60, kConditionRowHeight - 12});
    field->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth);
    field->setLeftViewWithString(directionsText(leftLabelKey));
    field->setReturnKeyType(platform::ReturnKeyType::Route);
    field->setBorderStyle(platform::TextBorderStyle::None);
    // Added after the box, so that the field lies on top of the background image and not behind
    // it.
    row->addSubview(field);
    searchBar_->addSubview(row);
    return row;
}

void TRSearchDirectionViewController::buildSearchBar() {
    // Without a table the bar starts 320 wide; layoutConditionRows later sets the real width. The
    // height stays 0 until both rows are built, since conditionsRowHeight depends on the start
    // row.
    const double width = tableView() ? tableView()->bounds().width : 320;
    searchBar_ = std::make_shared<platform::View>(platform::Rect{0, 0, width, 0});
    const char* modeImages[4] = {"search_route_icon_car", "search_route_icon_walk",
                                 "search_route_icon_bike", "search_route_icon_transit"};
    // The order here must match modeImages above and kModes in selectTravalModeButton, because all
    // three are tied together by the button's index alone.
    const std::function<void(platform::Button&)> modeActions[4] = {
        [this](platform::Button& b) { clickTravelModeCar(b); },
        [this](platform::Button& b) { clickTravelModeWalk(b); },
        [this](platform::Button& b) { clickTravelModeBike(b); },
        [this](platform::Button& b) { clickTravelModeTransit(b); }};
    for (size_t i = 0; i < 4; ++i) {
        auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
        button->setImageForState(KSImageNamed(modeImages[i]), platform::ControlStateNormal);
        // Buttons are 44 wide at a step of 50, so the fourth one (i = 3) covers x 155 to 199. With
        // top 4 and height 32 they end at 36, inside the bar's 40.
        button->setFrame(platform::Rect{5 + double(i) * 50, 4, 44, 32});
        // The handler needs its own copy of the action, because modeActions is a local array that
        // is gone by the time a button is tapped.
        auto action = modeActions[i];
        button->addTargetActionForControlEvents(
            this,
            [action](platform::Control& control, const platform::Event*) {
                if (auto* b = dynamic_cast<platform::Button*>(&control))
                    action(*b);
            },
            platform::ControlEventTouchUpInside);
        searchBar_->addSubview(button);
        travelModeButtons_[i] = button;
    }
    buttonAddWaypoint_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    buttonAddWaypoint_->setImageForState(KSImageNamed("nav_icon_add"),
                                         platform::ControlStateNormal);
    buttonAddWaypoint_->addTargetActionForControlEvents(
        this,
        [this](platform::Control& control, const platform::Event*) {
            if (auto* b = dynamic_cast<platform::Button*>(&control))
                clickAddWayPoint(*b);
        },
        platform::ControlEventTouchUpInside);
    buttonExchange_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    // No bundle image: the arrows are a title.
    buttonExchange_->setTitleForState(std::string("\u21C5"), platform::ControlStateNormal);
    buttonExchange_->setTitleColorForState(platform::Color{0.1, 0.45, 0.85, 1},
                                           platform::ControlStateNormal);
    buttonExchange_->addTargetActionForControlEvents(
        this,
        [this](platform::Control& control, const platform::Event*) {
            if (auto* b = dynamic_cast<platform::Button*>(&control))
                clickExchange(*b);
        },
        platform::ControlEventTouchUpInside);
    startField_ = std::make_shared<TRSearchTextField>(platform::Rect{});
    endField_ = std::make_shared<TRSearchTextField>(platform::Rect{});
    // The start row has to be assigned before the end row is made: startRowBottom reads its frame
    // to place the end row right below it. The frame of the whole bar then follows from both.
    startRow_ = makeConditionRow(startField_, "Directions_Field_From", buttonAddWaypoint_,
                                 kTravelModeBarHeight);
    endRow_ = makeConditionRow(endField_, "Directions_Field_To", buttonExchange_, startRowBottom());
    searchBar_->setFrame(platform::Rect{0, 0, width, conditionsRowHeight()});
}

// Builds the bar first, since every later step uses its fields and buttons. Conditions handed over
// before the view existed wait in the tmp members and are moved into the fields here, after
// delegate and colours are set.
void TRSearchDirectionViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    buildSearchBar();
    auto self = strongSelf();
    for (const auto& field : {startField_, endField_}) {
        // This pointer shares ownership with self but points at the text-field delegate base of
        // this object, so the field sees the right interface and no second owner count is created.
        field->setDelegate(std::shared_ptr<TRSearchTextFieldDelegate>(
            self, static_cast<TRSearchTextFieldDelegate*>(this)));
        field->setInputAccessoryView(keyboardAccessoryView());
        field->setTextColor(TRUIResourceManager::currentScheme().cellDefaultTitleColor());
    }
    if (auto* table = tableView())
        table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    selectTravalModeButtonForTravelMode(travelMode_);
    startField_->setTextWithConditionObject(tmpStartConditionObjectBeforeLoad_);
    endField_->setTextWithConditionObject(tmpEndConditionObjectBeforeLoad_);
    // Neither animated nor followed by a table refresh for each row: nothing is on display yet,
    // and reloadAllToolViews runs once at the end.
    for (const auto& object : tmpPassbyConditionObjectsBeforeLoad_)
        addPassbyRowWithConditionObjectAnimatedRefreshTable(object, false, false);
    // From here on the fields and rows are the source of the conditions, so the waiting copies are
    // emptied and their objects let go.
    tmpStartConditionObjectBeforeLoad_ = {};
    tmpEndConditionObjectBeforeLoad_ = {};
    tmpPassbyConditionObjectsBeforeLoad_.clear();
    reloadAllToolViews();
}

void TRSearchDirectionViewController::viewDidAppear(bool animated) {
    TRBasicTableViewController::viewDidAppear(animated);
    if (!focusItemsWhenAppear_.empty()) {
        focusItems(focusItemsWhenAppear_);
        focusItemsWhenAppear_.clear();
    }
    // With routes on display the keyboard stays down. The steps below prepare the screen for
    // typing and would cover the list.
    if (!resultRoutes_.empty())
        return;
    startField_->synchronizeAnnotationLableText();
    endField_->synchronizeAnnotationLableText();
    for (const auto& row : passbyRowViews_)
        row->inputField()->synchronizeAnnotationLableText();
    // Only an open start is filled in, and only when the end is already usable, as when the screen
    // was opened with a destination. If both are open, the user is asked for the start first.
    if (!startField_->isValidForSearch() && endField_->isValidForSearch())
        putCurrentPositionOrEmptyIntoStart();
    std::weak_ptr<TRSearchDirectionViewController> weak = strongSelf();
    // Focus is taken on a later turn of the main queue, after this callback has returned. The weak
    // pointer lets the screen close in between, and the text is read only then, so a start filled
    // in by now sends the focus to the end field.
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self || !self->isViewLoaded())
            return;
        if (self->startField_->text().empty())
            self->startField_->becomeFirstResponder();
        else
            self->endField_->becomeFirstResponder();
    });
}

// The conditions slide in from above as the screen is shown and out
// upwards as it hides.
void TRSearchDirectionViewController::handleShowViewInSuperViewAnimationForScene(int32_t scene) {
    TRBasicTableViewController::handleShowViewInSuperViewAnimationForScene(scene);
    if (!searchBar_)
        return;
    // The bar is moved up by its own height before the animation, which puts it just out of sight,
    // and the shift is taken back inside the animation, so the way between the two is what the
    // user sees.
    if (scene == TRAnimationSceneBefore)
        searchBar_->setTransform(
            platform::affineTransformMakeTranslation(0, -searchBar_->bounds().height));
    else if (scene == TRAnimationSceneInside)
        searchBar_->setTransform(platform::AffineTransform{});
}

void TRSearchDirectionViewController::handleHideViewFromSuperViewAnimationForScene(int32_t scene) {
    TRBasicTableViewController::handleHideViewFromSuperViewAnimationForScene(scene);
    // Hiding needs no preparing step, as the bar already stands in its place; setting the upward
    // shift inside the animation is enough.
    if (searchBar_ && scene == TRAnimationSceneInside)
        searchBar_->setTransform(
            platform::affineTransformMakeTranslation(0, -searchBar_->bounds().height));
}

bool TRSearchDirectionViewController::layoutSubviews() {
    bool changed = TRBasicTableViewController::layoutSubviews();
    if (searchBar_ && tableView())
        layoutConditionRows();
    return changed;
}

// The rows take the bar's width; their tops stay where the row operations
// put them.
void TRSearchDirectionViewController::layoutConditionRows() {
    const double width = tableView()->bounds().width;
    // A table that has no width yet would give the boxes and fields negative widths (0 - 48), so
    // the old frames are kept until a real width is known.
    if (width <= 0)
        return;
    searchBar_->setFrame(platform::Rect{0, 0, width, conditionsRowHeight()});
    std::vector<std::shared_ptr<platform::View>> rows = {startRow_, endRow_};
    rows.insert(rows.end(), passbyRowViews_.begin(), passbyRowViews_.end());
    // Just the width is replaced. The tops of the via rows and of the end row carry the order of
    // the rows and must survive a layout pass.
    for (const auto& row : rows) {
        platform::Rect frame = row->frame();
        frame.width = width;
        row->setFrame(frame);
    }
    // The via rows are left out because they place their own subviews in layoutSubviews.
    for (const auto& row : {startRow_, endRow_}) {
        for (const auto& sub : row->subviews()) {
            platform::Rect frame = sub->frame();
            // The x position tells the parts apart: 39 is the box, 46 the field, and the button at
            // 5 matches neither and keeps its width. At a width of 375 the box gets 327 and the
            // field 315.
            if (sub->frame().x >= 39 && sub->frame().x < 46)
                frame.width = width - 48;
            else if (sub->frame().x >= 46)
                frame.width = width - 60;
            sub->setFrame(frame);
        }
    }
}

// ---- Table ----

double TRSearchDirectionViewController::startRowBottom() const {
    // Before the start row exists its future place is calculated instead: below the travel-mode
    // bar and one row high.
    return startRow_ ? startRow_->frame().maxY() : kTravelModeBarHeight + kConditionRowHeight;
}

double TRSearchDirectionViewController::conditionsRowHeight() const {
    // Start row, via rows and end row plus 5 of space below. If a row were 40 high, the start row
    // would end at 80, and two via points would make it 80 + 80 + 40 + 5 = 205. The same figure
    // serves as bar height and as table row height, so the two cannot drift apart.
    return startRowBottom() + kConditionRowHeight * double(passbyRowViews_.size()) +
           kConditionRowHeight + 5;
}

bool TRSearchDirectionViewController::tableViewShowSperatorLineInHeaderOfSection(
    platform::TableView& tableView, int64_t section) {
    (void)tableView;
    (void)section;
    return false;
}

int64_t
TRSearchDirectionViewController::numberOfSectionsInTableView(platform::TableView& tableView) {
    (void)tableView;
    // Must cover the four section constants used in the methods below: dummy, conditions,
    // suggestions and routes.
    return 4;
}

int64_t
TRSearchDirectionViewController::tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                                                int64_t section) {
    (void)tableView;
    switch (section) {
    case kDummySection:
    case kConditionsSection:
        return 1;
    case kSuggestionsSection:
        // Suggestions and routes exclude each other: whichever does not fit isInputing_ reports 0
        // rows, though its list keeps its content. A change of isInputing_ therefore needs a
        // reload of both sections.
        return isInputing_ ? int64_t(suggestList_.size()) : 0;
    case kRoutesSection:
        return isInputing_ ? 0 : int64_t(resultRoutes_.size());
    default:
        return 0;
    }
}

std::shared_ptr<platform::TableViewCell>
TRSearchDirectionViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                platform::IndexPath indexPath) {
    auto self = strongSelf();
    // Same sharing as for the fields' delegate: owned together with self, but pointing at the cell
    // delegate base.
    std::shared_ptr<TRSimpleCellDelegate> cellDelegate(self,
                                                       static_cast<TRSimpleCellDelegate*>(this));
    if (indexPath.section == kDummySection) {
        auto cell = std::dynamic_pointer_cast<TRTableViewCell>(
            tableView.dequeueReusableCellWithIdentifier("dummy"));
        if (!cell)
            cell = TRTableViewCell::cellWithReuseIdentifier("dummy");
        cell->setBackgroundStyle(TRTableViewCellBackgroundStyleClear);
        cell->setBackgroundColor(platform::Color::clearColor());
        return cell;
    }
    if (indexPath.section == kConditionsSection) {
        auto cell = std::dynamic_pointer_cast<TRTableViewCell>(
            tableView.dequeueReusableCellWithIdentifier("conditions"));
        if (!cell) {
            cell = TRTableViewCell::cellWithStyleReuseIdentifier(
                platform::TableViewCellStyle::Default, "conditions");
            cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        }
        // There is a single searchBar_, which moves into whichever cell the table shows. If it
        // already sits in this cell nothing is touched, which spares the focused field a needless
        // loss of focus.
        if (searchBar_ && searchBar_->superview() != cell->contentView()) {
            // A reload may hand over a new cell: the field being edited keeps
            // the keyboard across the move.
            auto* editing = currentEditingTextField();
            // The editing field has to be looked up before this line, because a view taken out of
            // its parent loses the keyboard focus.
            searchBar_->removeFromSuperview();
            cell->contentView()->addSubview(searchBar_);
            if (editing)
                editing->becomeFirstResponder();
        }
        // The bar follows the table's width, not the cell's first one.
        if (searchBar_)
            layoutConditionRows();
        return cell;
    }
    const bool suggestion = indexPath.section == kSuggestionsSection;
    // Separate reuse names keep the two kinds of row apart, as suggestions get a ready-made icon
    // while routes go through setItem.
    const std::string reuse = suggestion ? "suggests" : "route";
    auto cell =
        std::dynamic_pointer_cast<TRItemCell>(tableView.dequeueReusableCellWithIdentifier(reuse));
    if (!cell)
        cell = std::make_shared<TRItemCell>(reuse, false, cellDelegate);
    const auto row = size_t(indexPath.row);
    // The index is checked against the list as it is now, so a row that the list no longer has is
    // not read.
    if (suggestion && row < suggestList_.size())
        cell->setItemWithStaticIcon(suggestList_[row], suggestionListIcon(suggestList_[row]));
    else if (!suggestion && row < resultRoutes_.size())
        cell->setItem(resultRoutes_[row]);
    return cell;
}

// The icon the row would load in the background, read at once: typing
// rebuilds the rows on many keys, and a background load per row costs a
// thread hand-over and a second layout of the row.
std::shared_ptr<KSImage>
TRSearchDirectionViewController::suggestionListIcon(const std::shared_ptr<TRItem>& item) {
    auto display = TRItemCell::displayItemOf(item);
    // The caller hands the result on unchecked, so null here means a row without a static icon,
    // unlike an item that merely lacks an icon and gets the placeholder below.
    if (!display)
        return nullptr;
    std::shared_ptr<KSImage> icon;
    // The lambda writes to the local icon by reference, so the read has to be finished when the
    // call returns; the check that follows relies on it.
    TRBrowserReadThroughStore([&](TRUserDataDAO*) { icon = display->iconImageForList(); });
    if (!icon)
        return KSImageNamed("list_icon_none");
    // Icons that are narrow enough are returned as they are and take no place in the cache.
    if (icon->width() <= TRItemCell::kIconSide)
        return icon;
    // The key is the address of the source icon. That is sound because the entry also holds the
    // icon itself: as long as it is cached, its address cannot be given to another image.
    auto found = scaledListIcons_.find(icon.get());
    if (found != scaledListIcons_.end())
        return found->second.second;
    auto scaled = KSImageProcess::resizeImageWithScaleModeForSize(
        icon, int64_t(platform::ViewContentMode::ScaleAspectFit),
        KSGSizeMake(TRItemCell::kIconSide, TRItemCell::kIconSide));
    // Keeps the cache from growing without end: when a 65th icon comes in, all 64 entries are
    // dropped and the cache fills anew. Scaled images already handed out live on with their rows.
    if (scaledListIcons_.size() >= 64)
        scaledListIcons_.clear();
    scaledListIcons_[icon.get()] = {icon, scaled};
    return scaled;
}

double
TRSearchDirectionViewController::tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                                  platform::IndexPath indexPath) {
    (void)tableView;
    // The dummy row is a clear strip one point high; the conditions row grows and shrinks with the
    // number of via points.
    if (indexPath.section == kDummySection)
        return 1;
    if (indexPath.section == kConditionsSection)
        return conditionsRowHeight();
    return 44;
}

double
TRSearchDirectionViewController::tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                                                   int64_t section) {
    (void)tableView;
    (void)section;
    return 0;
}

double
TRSearchDirectionViewController::tableViewHeightForFooterInSection(platform::TableView& tableView,
                                                                   int64_t section) {
    (void)tableView;
    (void)section;
    return 0;
}

void TRSearchDirectionViewController::tableViewWillDisplayCellForRowAtIndexPath(
    platform::TableView& tableView, platform::TableViewCell& cell, platform::IndexPath indexPath) {
    TRBasicTableViewController::tableViewWillDisplayCellForRowAtIndexPath(tableView, cell,
                                                                          indexPath);
    // Runs after the base class so that this colour wins. The dummy row is left out to keep the
    // clear background it got when it was made.
    if (indexPath.section != kDummySection)
        cell.setBackgroundColor(TRUIResourceManager::currentScheme().cellBackgroundColor());
}

void TRSearchDirectionViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.section == kSuggestionsSection)
        pickSuggestionAtIndex(size_t(indexPath.row));
    else if (indexPath.section == kRoutesSection)
        pickRouteAtIndex(size_t(indexPath.row));
}

void TRSearchDirectionViewController::reloadSections(std::initializer_list<int64_t> sections,
                                                     bool fade) {
    // Before the view is loaded there is nothing to redraw, so callers may change the lists at any
    // time and call this without a check of their own.
    if (!isViewLoaded())
        return;
    if (auto* table = tableView())
        table->reloadSectionsWithRowAnimation(std::vector<int64_t>(sections),
                                              fade ? platform::TableViewRowAnimation::Fade
                                                   : platform::TableViewRowAnimation::None);
}

// ---- Travel mode ----

void TRSearchDirectionViewController::selectTravalModeButton(platform::Button* button) {
    static constexpr int32_t kModes[4] = {TRGeoQueryTravelModeDriving, TRGeoQueryTravelModeWalking,
                                          TRGeoQueryTravelModeBicycling,
                                          TRGeoQueryTravelModeTransit};
    // The mode is derived from the button: it falls back to None and is set again only if a button
    // matches. Passing a null button thus deselects all four and leaves no mode, since empty slots
    // are skipped before the comparison.
    travelMode_ = TRGeoQueryTravelModeNone;
    for (size_t i = 0; i < 4; ++i) {
        if (!travelModeButtons_[i])
            continue;
        const bool chosen = travelModeButtons_[i].get() == button;
        travelModeButtons_[i]->setSelected(chosen);
        // An empty colour removes the tint from the buttons that were not chosen, so at most one
        // stays marked.
        travelModeButtons_[i]->setBackgroundColor(
            chosen ? std::optional<platform::Color>(platform::Color{0.1, 0.45, 0.85, 0.2})
                   : std::nullopt);
        if (chosen)
            travelMode_ = kModes[i];
    }
}

void TRSearchDirectionViewController::selectTravalModeButtonForTravelMode(int32_t travelMode) {
    // Car, walk, bike, transit by mode 1, 2, 3, 4.
    if (travelMode < 1 || travelMode > 4)
        return;
    // Indexed by mode, with place 0 as mere padding: mode 3 gives button 2, the bike. The choice
    // then goes through the same method as a tap, so travelMode_ and the marked button agree.
    static constexpr size_t kButtonOfMode[5] = {0, 0, 1, 2, 3};
    selectTravalModeButton(travelModeButtons_[kButtonOfMode[travelMode]].get());
}

// The mode must be set before the search, which reads travelMode_. As in the three methods below,
// a tap with an unfinished start or end still changes the mode, but only moves the focus to that
// field.
void TRSearchDirectionViewController::clickTravelModeCar(platform::Button& button) {
    selectTravalModeButton(&button);
    startSearchRoute();
}
void TRSearchDirectionViewController::clickTravelModeWalk(platform::Button& button) {
    selectTravalModeButton(&button);
    startSearchRoute();
}
void TRSearchDirectionViewController::clickTravelModeBike(platform::Button& button) {
    selectTravalModeButton(&button);
    startSearchRoute();
}
void TRSearchDirectionViewController::clickTravelModeTransit(platform::Button& button) {
    selectTravalModeButton(&button);
    startSearchRoute();
}

// ---- Route search ----

void TRSearchDirectionViewController::startSearchRoute() {
    if (!isViewLoaded())
        return;
    auto start = startField_->searchCondition();
    // Start and end are required, and the first one found wanting gets the focus. Both checks come
    // before clearResult, so an incomplete entry does not cost the user the routes already listed.
    if (!start || !start->isValidForSearch()) {
        startField_->becomeFirstResponder();
        return;
    }
    auto end = endField_->searchCondition();
    if (!end || !end->isValidForSearch()) {
        endField_->becomeFirstResponder();
        return;
    }
    if (contentView())
        contentView()->endEditing(true);
    // Routes of the previous search leave both store and list now, because handleDirectionsAnswer
    // appends its routes to whatever resultRoutes_ holds.
    clearResult();
    std::vector<TRGeoQueryDirectionConditionRef> locations;
    locations.reserve(8);
    // Start and end take the first two places and the via points follow in the order of their
    // rows. From A to B by way of C, the list is A, B, C.
    locations.push_back(start);
    locations.push_back(end);
    std::vector<std::string> recents;
    for (const auto& row : passbyRowViews_) {
        auto condition = row->inputField()->searchCondition();
        // An empty or unusable via point is passed over and, unlike a missing start or end, does
        // not stop the search.
        if (!condition || !condition->isValidForSearch())
            continue;
        locations.push_back(condition);
        // Only typed text is remembered as a recent place; conditions without text have nothing to
        // store. Via points are added first and the end last, so for A to B by way of C the order
        // is C, A, B.
        if (condition->hasTextCondition())
            recents.push_back(*condition->textCondition());
    }
    if (start->hasTextCondition())
        recents.push_back(*start->textCondition());
    if (end->hasTextCondition())
        recents.push_back(*end->textCondition());
    KSError error;
    TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
        for (const auto& text : recents)
            dao.addRecentSearchPlaceString(text);
        return true;
    });
    // The flag belongs to the screen, not to one query. If it stayed set after an earlier cancel,
    // the answer to this new search would be dropped too.
    isCanceled_.store(false);
    // At most one query is current. The old one is cancelled and released before its successor is
    // created.
    if (query_) {
        query_->cancel();
        query_.reset();
    }
    const TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    query_ = directionsQueryForService(settings.searchAPI());
    showBusyScreenWithTitleCancelButtonAnimated(
        directionsText("Search_Direction_Progress_Panel_Title"), true, true);
    std::weak_ptr<TRSearchDirectionViewController> weak = strongSelf();
    auto alive = alive_;
    auto query = query_;
    // Weak: the query keeps this handler.
    std::weak_ptr<TRGeoQuery> asked = query;
    // An arrival time of 0 goes together with the present time as departure. The call is made on
    // the local copy, which keeps the query alive until it returns even if query_ is changed
    // meanwhile.
    query
        ->directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
            locations, travelMode_, 0, platform::wallSeconds(),
            settings.searchRouteHasAlternativeResults(), settings.searchRouteAvoidCondition(),
            [weak, alive, asked](std::optional<TRGeoQueryRoutes> routes, TRGeoQueryStatus status,
                                 const KSError& error) {
                // The handler may run long after the search began. The flag is tested before the
                // weak pointer, so a screen already in its destructor is left alone.
                if (!alive->load())
                    return;
                if (auto self = weak.lock())
                    self->handleDirectionsAnswer(std::move(routes), status, error, asked.lock());
            });
}

std::optional<std::string> TRSearchDirectionViewController::messageForDirectionsStatus(
    TRGeoQueryStatus status, int32_t travelMode, const KSError& error, int64_t searchAPI) {
    switch (status) {
    // Called for an empty route list, so success here means the service answered but found no way;
    // cycling has a text of its own.
    case TRGeoQueryStatusSuccess:
        return directionsText(travelMode == TRGeoQueryTravelModeBicycling
                                  ? "Geocode_Bike_Diretions_NoResult_MSG"
                                  : "Geocode_Diretions_NoResult_MSG");
    case TRGeoQueryStatusOverQueryLimit:
        return directionsText("Geocode_OverLimit_MSG");
    case TRGeoQueryStatusRequestDenied:
        return directionsText("Geocode_UnavailableError_MSG");
    case TRGeoQueryStatusNoAPIKey:
        return KSFormat(directionsText("Geocode_No_API_Key_MSG"),
                        directionsText(TRSettingsDAO::nameOfSearchAPI(searchAPI)));
    case TRGeoQueryStatusInvalidRequest:
    case TRGeoQueryStatusGeocodingFailed:
    case TRGeoQueryStatusCityCodeFailed:
        return directionsText("Geocode_Diretions_InvalidRequest_MSG");
    case TRGeoQueryStatusTravelModeNotSupported:
        return directionsText("Geocode_Diretions_NotSupportDriveMode_MSG");
    case TRGeoQueryStatusWaypointsNotSupported:
        return directionsText("Geocode_Diretions_NotSupportWaypoints_MSG");
    case TRGeoQueryStatusServiceError: {
        auto reason = error.localizedFailureReason();
        // Without a reason from the service the general error text has to do, and code and
        // suggestion are left out as well.
        if (!reason || reason->empty())
            return directionsText("Geocode_CommonError_MSG");
        std::string message = KSFormat(directionsText("Geocode_Error_DetailedFormat_MSG"), *reason);
        // Builds the text from up to three parts. For code 403 "[403] " is added after the reason
        // and the suggestion follows it; a code of 0 adds nothing.
        if (error.code() != 0)
            message += KSFormat("[%ld] ", long(error.code()));
        if (auto suggestion = error.localizedRecoverySuggestion();
            suggestion && !suggestion->empty())
            message += *suggestion;
        return message;
    }
    case TRGeoQueryStatusCommonError:
        return directionsText("Geocode_CommonError_MSG");
    default:
        // No text means no alert: the caller then just closes the busy panel and shows the empty
        // list.
        return std::nullopt;
    }
}

void TRSearchDirectionViewController::handleDirectionsAnswer(
    std::optional<TRGeoQueryRoutes> routes, TRGeoQueryStatus status, const KSError& error,
    const std::shared_ptr<TRGeoQuery>& asked) {
    // A first, cheap test that saves the work for a cancelled search. It is repeated on the main
    // queue, since the user can still cancel in between.
    if (isCanceled_.load())
        return;
    // Coloured here: the routes are not shown yet.
    const TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    TRGeoQueryRoutes list = routes.value_or(TRGeoQueryRoutes{});
    for (size_t i = 0; i < list.size(); ++i) {
        // The colour follows the place within this answer, so the first route of each search gets
        // the colour of index 0.
        list[i]->setLineColor(settings.directionRouteColorOfIndex(i));
        list[i]->setLineWidth(settings.directionRouteDefaultWidth());
    }
    std::weak_ptr<TRSearchDirectionViewController> weak = strongSelf();
    auto alive = alive_;
    const int64_t service = settings.searchAPI();
    // Everything is captured by value: routes, status and error must outlast this call, and error
    // is only a reference to the caller's object. The error text uses the service read above, even
    // if the setting changes before the block runs.
    platform::DispatchQueue::main()->async([weak, alive, list, status, error, service, asked] {
        auto self = alive->load() ? weak.lock() : nullptr;
        // A cancelled query may still answer after the next search started.
        if (!self || self->isCanceled_.load() || self->query_ != asked)
            return;
        // Marks the search as finished. From now on a tap on cancel finds no query and does
        // nothing.
        self->query_.reset();
        self->resultRoutes_.insert(self->resultRoutes_.end(), list.begin(), list.end());
        // The alert depends on the list and not on the status: routes that came with an odd status
        // are still shown without a message.
        if (list.empty()) {
            if (auto message =
                    messageForDirectionsStatus(status, self->travelMode_, error, service))
                self->showAlertWithTitleMessage(std::nullopt, *message);
        }
        self->hideAllBusyScreenAnimated(true);
        self->suggestionsShownWhileInputing_ = -1;
        if (auto* table = self->tableView())
            table->reloadData();
        self->reloadAllToolViews();
    });
}

void TRSearchDirectionViewController::progressPanelDidClickCancel(TRProgressPanel& panel) {
    (void)panel;
    // The answer may have been handled just before the tap arrived. The results are then already
    // listed and must not be disturbed.
    if (!query_)
        return;
    // Set before cancel, so that a handler called by the cancel itself is already turned away in
    // handleDirectionsAnswer.
    isCanceled_.store(true);
    query_->cancel();
    query_.reset();
    hideAllBusyScreenAnimated(true);
    suggestionsShownWhileInputing_ = -1;
    if (auto* table = tableView())
        table->reloadData();
    reloadAllToolViews();
}

// ---- Result routes ----

void TRSearchDirectionViewController::clearResult() {
    platform::IndexSet deleted;
    platform::IndexSet deletedAndShown;
    KSError error;
    // The store goes first. If it fails, the method leaves with list and table unchanged, so the
    // screen does not hide routes that are still stored.
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.clearSearchDirectionResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
                &deleted, &deletedAndShown, e);
        }))
        return;
    resultRoutes_.clear();
    // The list is already empty here, so the section reloads to 0 rows, and the tool views can
    // take back the Clear title that depends on it.
    if (isViewLoaded()) {
        reloadSections({kRoutesSection}, true);
        reloadAllToolViews();
    }
    // Posted last, when this screen is consistent again. The store filled both sets, and routes
    // that were listed but had not been stored need no notice.
    if (!deleted.empty())
        postNotificationForDidDeleteItemOfIDsShownItemOfIDs(deleted, deletedAndShown);
}

void TRSearchDirectionViewController::clearResultWhenListed() {
    // Spares a write to the store when there is nothing in the list to clear.
    if (!resultRoutes_.empty())
        clearResult();
}

void TRSearchDirectionViewController::finishPickedRoute(size_t index) {
    // Redraws the picked row, whose route has just changed its state on the map. The caller must
    // pass an index that still belongs to the list.
    if (auto* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation(
            {platform::IndexPath{kRoutesSection, int64_t(index)}},
            platform::TableViewRowAnimation::None);
    if (directionsIsPhone())
        hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

void TRSearchDirectionViewController::pickRouteAtIndex(size_t index) {
    // Three cases follow: a stored route that is on the map is just brought into view, a stored
    // but hidden one is switched on first, and one that is not stored yet goes to
    // storePickedRoute.
    if (index >= resultRoutes_.size())
        return;
    auto route = resultRoutes_[index];
    auto manager = TRMapViewManager::mainMapViewManager();
    if (route->isInDB() && route->isShowOnMap()) {
        if (manager)
            manager->panToItemCenterlizeZoomInAnimated(route, true, true, true);
        if (directionsIsPhone())
            hideFromParentViewControllerAnimatedCompletion(true, nullptr);
        return;
    }
    if (route->isInDB()) {
        // Shown without a cancel button, as this short write to the store cannot be broken off.
        showBusyScreenWithTitleCancelButtonAnimated(directionsText("Processing"), false, true);
        KSError error;
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateShowOnMapOfItem(true, route, e);
        });
        // Tells the other screens about the edit before the map moves, so that the route can be
        // drawn by the time it comes into view.
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
            platform::IndexSet{route->itemID()}, route, 1);
        if (manager)
            manager->panToItemCenterlizeZoomInAnimated(route, true, true, true);
        hideAllBusyScreenAnimated(true);
        finishPickedRoute(index);
        return;
    }
    storePickedRoute(route, index);
}

void TRSearchDirectionViewController::storePickedRoute(
    const std::shared_ptr<TRUserDirectionRoute>& route, size_t index) {
    // Set before the write so that the route is stored as shown. If the write fails, the flag is
    // taken back below, and another tap starts again from the same state.
    route->setShowOnMap(true);
    showBusyScreenWithTitleCancelButtonAnimated(directionsText("Processing"), false, true);
    std::weak_ptr<TRSearchDirectionViewController> weak = strongSelf();
    auto alive = alive_;
    // The write runs off the main thread while the busy panel is up; list, alerts and map are
    // touched again only in the inner block on the main queue.
    platform::DispatchQueue::global()->async([weak, alive, route, index] {
        KSError error;
        const bool added =
            TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(route, kSearchResultCategoryID, e);
            });
        platform::DispatchQueue::main()->async([weak, alive, route, index, added, error] {
            // The screen may have closed during the write. The route stays stored in that case,
            // but nothing more is done from here.
            auto self = alive->load() ? weak.lock() : nullptr;
            if (!self)
                return;
            self->hideAllBusyScreenAnimated(true);
            if (!added) {
                route->setShowOnMap(false);
                self->showAlertWithTitleMessage(directionsText("Common_Error_TT"),
                                                directionsText("Common_Error_MSG"));
                KSLogError("Can not add route to db with error %@", error);
                return;
            }
            // A warning that comes with the route is shown only after it was stored, and it does
            // not stop the steps that follow.
            if (route->warning() && !route->warning()->empty())
                KSPopAlertController::showAlertWithTitleMessageInViewController(
                    std::nullopt, *route->warning(), self.get());
            // Announced before the map is asked to pan to the route and select it, so listeners
            // get to know the new item first.
            self->postNotificationForDidImportItemCategoryIDTryToShow(
                route, kSearchResultCategoryID, true);
            if (auto manager = TRMapViewManager::mainMapViewManager()) {
                manager->panToItemCenterlizeZoomInAnimated(route, true, false, true);
                manager->selectItemAnimated(route, true);
            }
            self->finishPickedRoute(index);
        });
    });
}

void TRSearchDirectionViewController::focusItems(const ItemList& items) {
    auto* table = tableView();
    if (!table)
        return;
    std::vector<platform::IndexPath> rows;
    // The match is by object, not by content: a route loaded a second time as another object is
    // not found.
    for (size_t i = 0; i < resultRoutes_.size(); ++i)
        if (std::find(items.begin(), items.end(), resultRoutes_[i]) != items.end())
            rows.push_back(platform::IndexPath{kRoutesSection, int64_t(i)});
    if (rows.empty())
        return;
    // Jumps without animation, so the rows are in place when their cells are asked for below. With
    // several matches only the first one decides the position.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        rows.front(), platform::TableViewScrollPosition::Middle, false);
    // Rows out of sight may have no cell, so each one is tested; those are simply not highlighted.
    for (const auto& row : rows)
        if (auto cell = table->cellForRowAtIndexPath(row))
            cell->setHighlightedAnimated(true, true);
    std::weak_ptr<TRSearchDirectionViewController> weak = strongSelf();
    // On the interface's clock, with the highlight's animation.
    platform::UIClock::scheduleAfter(1.0, [weak, rows] {
        auto self = weak.lock();
        auto* table = self ? self->tableView() : nullptr;
        if (!table)
            return;
        for (const auto& row : rows)
            if (auto cell = table->cellForRowAtIndexPath(row))
                cell->setHighlightedAnimated(false, true);
    });
}

// ---- Accessories ----

void TRSearchDirectionViewController::cellDidTapAccessory(TRSimpleCell& cell) {
    auto* itemCell = dynamic_cast<TRItemCell*>(&cell);
    if (!itemCell || !itemCell->item())
        return;
    auto item = itemCell->item();
    // Places on the map and routes open their detail screen. What remains are suggestions made
    // from recent searches, for which the same tap removes the entry.
    if (std::dynamic_pointer_cast<TRMapAnnotation>(item) ||
        std::dynamic_pointer_cast<TRUserDirectionRoute>(item)) {
        auto detail =
            TRDetailInfoViewController::controllerWithItemOpenModeDelegate(item, 3, nullptr);
        pushViewControllerBackTitleAnimated(detail, shortName(), true);
        return;
    }
    // The recent entry is identified by the text the row displays, so the label has to show
    // exactly the string that was stored.
    const std::string text = itemCell->textLabel() ? itemCell->textLabel()->text() : std::string();
    KSError error;
    // The row goes only after the store has dropped the text; on failure it stays and can be
    // tapped again.
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.removeRecentSearchPlaceString(text, e);
        }))
        return;
    auto it = std::find(suggestList_.begin(), suggestList_.end(), item);
    if (it == suggestList_.end())
        return;
    // The position must be taken before erase makes the iterator invalid. The list has to be
    // shortened before the table deletes the row, because the table then compares its row count
    // with numberOfRows.
    const auto row = int64_t(it - suggestList_.begin());
    suggestList_.erase(it);
    if (auto* table = tableView())
        table->deleteRowsAtIndexPathsWithRowAnimation(
            {platform::IndexPath{kSuggestionsSection, row}}, platform::TableViewRowAnimation::Fade);
}
