/*
 * Lists the public custom properties and lets the user add, open, edit, delete, sort and reorder
 * them. The rows are kept in the order shown, and beside them an index from property ID to place
 * in the custom order, so a sort by name can be undone without reading the store again. A property
 * that comes or goes must change both. Deletions and moves confirmed here go to the store first
 * and alter the list only if accepted, while reports from the definition screen alter only the
 * list and the table. An empty list still has one row, so steps between no property and one reload
 * that row.
 */
#include "detail/properties/TRPublicPropertiesViewController.h"

#include <algorithm>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using platform::IndexPath;
using platform::TableView;
using platform::TableViewCellEditingStyle;
using platform::TableViewRowAnimation;

namespace {

std::string publicPropertiesLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// By name: digit runs by value; an unnamed property has no key and goes
// after every named one.
bool publicPropertyNameBefore(const std::shared_ptr<TRPropertyItem>& a,
                              const std::shared_ptr<TRPropertyItem>& b) {
    // Two unnamed properties compare as equal, neither before the other. The sort needs this for a
    // consistent order, and being stable it leaves them as they stood. For example "", "B", "A"
    // becomes "A", "B", "".
    if (a->name().empty() || b->name().empty())
        return !a->name().empty() && b->name().empty();
    // The standard comparison puts "Size 2" before "Size 10", which a comparison by characters
    // would not.
    return KSString::localizedStandardCompare(a->name(), b->name()) < 0;
}

// A property without a recorded place goes after all that have one. Several such properties tie
// and keep their present order, because the sort is stable.
int64_t publicPropertyOrderOf(const TRPublicPropertiesViewController::OrderIndex& orderIndex,
                              const std::shared_ptr<TRPropertyItem>& property) {
    auto found = orderIndex.find(property->propertyID());
    return found == orderIndex.end() ? INT64_MAX : found->second;
}

} // namespace

// ---- Creation

std::shared_ptr<TRPublicPropertiesViewController>
TRPublicPropertiesViewController::initWithDefaultNib() {
    return std::make_shared<TRPublicPropertiesViewController>();
}

TRPublicPropertiesViewController::TRPublicPropertiesViewController() {
    // If the store returns no list, the rows stay empty and the screen starts with its information
    // row.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        if (auto all = dao.allPublicCustomProperties())
            properties_ = std::move(*all);
    });
    // The order in which the store returns the properties is the custom order, so this must run
    // before any sorting. IDs 7, 3 and 9 get the places 0, 1 and 2.
    for (size_t i = 0; i < properties_.size(); ++i)
        orderIndex_[properties_[i]->propertyID()] = int64_t(i);
    setTitle(publicPropertiesLocalized("Custom_Properties_Public_TT"));
}

TRPublicPropertiesViewController::~TRPublicPropertiesViewController() = default;

// ---- Sorting

void TRPublicPropertiesViewController::sortPropertiesByModeWithOrderIndex(
    Properties& properties, uint8_t mode, const OrderIndex& orderIndex) {
    // Works on its arguments alone, which is what lets the background sort run it on copies. A
    // mode it does not know leaves the list as it is.
    if (mode == kSortModeCustom)
        std::stable_sort(properties.begin(), properties.end(),
                         [&orderIndex](const PropertyPtr& a, const PropertyPtr& b) {
                             return publicPropertyOrderOf(orderIndex, a) <
                                    publicPropertyOrderOf(orderIndex, b);
                         });
    else if (mode == kSortModeByName)
        std::stable_sort(properties.begin(), properties.end(), publicPropertyNameBefore);
}

// Sorts the live list in place, without a copy. The background sort falls back on it when its copy
// no longer fits.
void TRPublicPropertiesViewController::sortItemsByMode(uint8_t mode) {
    if (mode != kSortModeCustom && mode != kSortModeByName)
        return;
    sortMode_ = mode;
    sortPropertiesByModeWithOrderIndex(properties_, mode, orderIndex_);
}

// The list is sorted as a copy off the main thread and taken over on the
// main queue; the busy screen keeps the user from changing it meanwhile.
void TRPublicPropertiesViewController::sortByChosenMode(uint8_t mode) {
    // Turned away before the busy screen goes up. Otherwise the mode would be recorded at the end
    // although no menu entry stands for it.
    if (mode != kSortModeCustom && mode != kSortModeByName)
        return;
    showBusyScreenAnimated(true);
    // The list is copied but the properties in it are shared. Their names must therefore not
    // change while the background sort reads them, which the busy screen sees to.
    auto sorted = std::make_shared<Properties>(properties_);
    auto orderIndex = std::make_shared<const OrderIndex>(orderIndex_);
    std::weak_ptr<TRPublicPropertiesViewController> weak =
        selfAs<TRPublicPropertiesViewController>();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([weak, sorted, orderIndex, mode] {
            sortPropertiesByModeWithOrderIndex(*sorted, mode, *orderIndex);
            // The screen is locked only here, on the main queue. The background block never owns
            // it, so it cannot be the one to destroy the screen on another thread.
            platform::DispatchQueue::main()->async([weak, sorted, mode] {
                auto self = weak.lock();
                if (!self)
                    return;
                // Taken down before the table is looked at, so that the early return for a missing
                // table cannot leave the busy screen up.
                self->hideBusyScreenAnimated(true);
                self->sortMode_ = mode;
                // A different count means that a property came or went during the sort. With 5
                // copied and 4 listed now, taking the copy would bring a deleted one back, so the
                // live list is sorted instead.
                if (self->properties_.size() == sorted->size())
                    self->properties_ = *sorted;
                else
                    self->sortItemsByMode(mode);
                TableView* table = self->tableView();
                if (!table)
                    return;
                table->reloadData();
                // Starts again from the top, since the old scroll position means nothing in the
                // new order.
                if (!self->isEmpty())
                    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
                        IndexPath{0, 0}, platform::TableViewScrollPosition::Top, false);
            });
        });
}

// ---- Screen

void TRPublicPropertiesViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // While editing, a tap still opens the definition, to edit.
    if (TableView* table = tableView())
        table->setAllowsSelectionDuringEditing(true);
    reloadAllToolViews();
}

// The table switches first, because the rebuilt tools read its editing state to choose between the
// Edit and Quit buttons.
void TRPublicPropertiesViewController::setListEditing(bool editing) {
    setTableViewEditingAnimated(editing, true);
    reloadAllToolViews();
}

void TRPublicPropertiesViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    // Only the footer's own tool container is filled. The unchecked cast below relies on this
    // comparison.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    const int32_t style = TRButtonToolStyleImageAboveTitle;
    tools.addOrFindButtonOfViewIDWithStyle(kBackToolViewID, style);
    // With an empty list there is nothing to sort or edit, so only Back and Add remain. Every step
    // between an empty and a filled list must therefore reload the tools.
    if (!isEmpty())
        tools.addOrFindButtonOfViewIDWithStyle(kSortToolViewID, style);
    tools.addOrFindButtonOfViewIDWithStyleTitle(
        kAddToolViewID, style, publicPropertiesLocalized("ChooseIcon_Add_Button_Title"));
    if (isEmpty())
        return;
    // Edit and Quit share one place under two view IDs. didSelectToolView can then tell from the
    // ID alone which state is wanted.
    bool editing = tableView() && tableView()->isEditing();
    tools.addOrFindButtonOfViewIDWithStyleTitle(
        editing ? kQuitEditToolViewID : kEditToolViewID, style,
        publicPropertiesLocalized(editing ? "Tool_Title_QuitEdit" : "Tool_Title_Edit"));
}

// Back has no case here. Like every other ID not listed, it is left to the base class.
void TRPublicPropertiesViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kSortToolViewID:
        showSortMenu(toolView);
        break;
    case kAddToolViewID:
        showValueTypePicker();
        break;
    case kEditToolViewID:
        setListEditing(true);
        break;
    case kQuitEditToolViewID:
        setListEditing(false);
        break;
    default:
        TRBasicTableViewController::didSelectToolView(toolView);
        break;
    }
}

void TRPublicPropertiesViewController::showSortMenu(TRToolView& toolView) {
    auto root = view();
    if (!root)
        return;
    // One entry carries all that its cell needs, so a further sort mode is a further entry, plus
    // its handling in sortPropertiesByModeWithOrderIndex and in the two mode checks.
    struct Entry {
        const char* titleKey;
        const char* iconName;
        uint8_t mode;
    };
    static constexpr Entry kEntries[] = {
        {"Custom_Property_Sort_Custom", "featureicon_blank", kSortModeCustom},
        {"Custom_Property_Sort_By_Name", "featureicon_orderby_az", kSortModeByName}};
    // The capacity repeats the number of entries above.
    auto menu = TRShadowMenu::menuWithCellCapacity(2);
    menu->setCancelTouchWhenAutoDismiss(true);
    // The screen keeps the menu in sortMenu_ and the menu keeps its cells. A strong pointer to the
    // screen in their blocks would close a circle, and neither would ever be freed.
    std::weak_ptr<TRPublicPropertiesViewController> weak =
        selfAs<TRPublicPropertiesViewController>();
    for (const Entry& entry : kEntries) {
        uint8_t mode = entry.mode;
        auto cell = TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            publicPropertiesLocalized(entry.titleKey), std::string(entry.iconName), nullptr,
            [weak, mode](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                if (auto self = weak.lock())
                    self->sortByChosenMode(mode);
            });
        // Marks the mode in force when the menu opens. The menu is built anew each time, so the
        // mark needs no updating.
        cell->setChecked(mode == sortMode_);
        menu->addCell(cell);
    }
    sortMenu_ = menu;
    // The button's bounds are converted to the root view's coordinates, because the menu is
    // presented in that view.
    menu->presentInViewViewportTargetRectAnimation(
        root.get(), root->bounds(), toolView.convertRectToView(toolView.bounds(), root.get()), 0);
}

// ---- Adding and opening

void TRPublicPropertiesViewController::showValueTypePicker() {
    // Fetched once and copied into both callbacks, so the row tapped stands for the same type as
    // the row shown.
    std::vector<TRPropertyValueType> types =
        TRPropertyDetailViewController::valueTypesEnabledForPropertyItemFeatureClass(nullptr,
                                                                                     nullptr);
    std::weak_ptr<TRPublicPropertiesViewController> weak =
        selfAs<TRPublicPropertiesViewController>();
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            publicPropertiesLocalized("PropertyDetail_PickValueType_Panel_TT"), std::nullopt,
            types.size(),
            [types](uint64_t row) {
                auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                                           std::string("valueType"));
                cell->textLabel()->setText(TRPropertyItem::stringForValueType(types[row]));
                cell->textLabel()->setTextColor(
                    TRUIResourceManager::currentScheme().cellDefaultTitleColor());
                return std::shared_ptr<platform::TableViewCell>(cell);
            },
            [weak, types](uint64_t row) {
                // The panel is kept in typePanel_, so its callback holds the screen weakly to
                // avoid a circle. The row is checked before it is used as an index.
                if (auto self = weak.lock(); self && row < types.size())
                    self->addPropertyOfValueType(types[row]);
            },
            [] {});
    typePanel_ = panel;
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// Only builds a nameless property and hands it to the definition screen. It is not in the list yet
// and becomes a row when that screen reports through vcDidAddProperty, so leaving the screen
// without that report changes nothing here.
void TRPublicPropertiesViewController::addPropertyOfValueType(TRPropertyValueType valueType) {
    auto property = TRPropertyItem::defaultPropertyWithName(std::string());
    property->setValueType(valueType);
    pushViewControllerAnimated(
        TRPropertyDetailViewController::viewControllerWithPublicPropertyDelegate(
            property, roleOfSelf<TRPropertyDetailViewControllerDelegate>()),
        true);
}

void TRPublicPropertiesViewController::openProperty(const PropertyPtr& property) {
    auto screen = TRPropertyDetailViewController::viewControllerWithPublicPropertyDelegate(
        property, roleOfSelf<TRPropertyDetailViewControllerDelegate>());
    // Outside editing, the definition opens for viewing with editing allowed. While the table is
    // being edited this is skipped and the screen keeps its initial mode. The mode is set before
    // the push, so it holds when the screen appears.
    if (!tableView() || !tableView()->isEditing())
        screen->setViewModeWithEditable(true);
    pushViewControllerAnimated(screen, true);
}

// ---- The definition screen's reports

std::optional<size_t>
TRPublicPropertiesViewController::listedIndexOfProperty(const PropertyPtr& property) const {
    // Compared by comparableReplacement and not by pointer, so a report may carry another object
    // for the same property. No value means it is not listed, which callers treat as nothing to
    // do.
    if (!property)
        return std::nullopt;
    platform::Value key = property->comparableReplacement();
    for (size_t i = 0; i < properties_.size(); ++i)
        if (properties_[i]->comparableReplacement() == key)
            return i;
    return std::nullopt;
}

void TRPublicPropertiesViewController::vcDidAddProperty(TRPropertyDetailViewController&,
                                                        const PropertyPtr& property) {
    if (!property)
        return;
    // In custom order a new property goes to the end. By name it goes before the first row that
    // should follow it: with rows A and C, a new B stops at C and gets index 1. Equal names are
    // passed, so it lands behind them as in a stable sort.
    size_t at = properties_.size();
    if (sortMode_ == kSortModeByName)
        at = size_t(std::find_if(properties_.begin(), properties_.end(),
                                 [&](const PropertyPtr& listed) {
                                     return publicPropertyNameBefore(property, listed);
                                 }) -
                    properties_.begin());
    properties_.insert(properties_.begin() + int64_t(at), property);
    // One past the last position, so that the custom order shows it last
    // even after deletions left gaps in the positions.
    int64_t last = -1;
    // The highest place has to be searched for, because the index is keyed by ID and not by place.
    for (const auto& [propertyID, order] : orderIndex_)
        last = std::max(last, order);
    // The list already contains the new property here. With the places 0, 1 and 4 left after
    // deletions, it has 4 rows and the result is the larger of 3 and 5, so 5.
    orderIndex_[property->propertyID()] = std::max(int64_t(properties_.size()) - 1, last + 1);
    TableView* table = tableView();
    if (!table)
        return;
    IndexPath row{0, int64_t(at)};
    // The first property takes over the row of the empty list. The row count stays at 1, so that
    // row is reloaded and nothing may be inserted. The tools are rebuilt because Sort and Edit now
    // appear.
    if (properties_.size() == 1) {
        table->reloadRowsAtIndexPathsWithRowAnimation({row}, TableViewRowAnimation::Fade);
        reloadAllToolViews();
    } else {
        table->insertRowsAtIndexPathsWithRowAnimation({row}, TableViewRowAnimation::Fade);
    }
    showRowOfProperty(property);
}

void TRPublicPropertiesViewController::vcDidEditPropertyNewProperty(
    TRPropertyDetailViewController&, const PropertyPtr& property, const PropertyPtr& newProperty) {
    // The old property finds the row and the new one supplies the values. A property that is no
    // longer listed is ignored.
    auto at = listedIndexOfProperty(property);
    if (!at || !newProperty)
        return;
    const PropertyPtr& listed = properties_[*at];
    // The values are copied into the listed object rather than the pointer being replaced, so
    // whoever else holds that object sees the edit too.
    listed->setWithProperty(newProperty.get());
    if (TableView* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{0, int64_t(*at)}},
                                                      TableViewRowAnimation::Fade);
    // Looks up the listed object and not the reported one, because it surely matches an entry of
    // the list after the change.
    showRowOfProperty(listed);
}

void TRPublicPropertiesViewController::vcDidDeleteProperty(TRPropertyDetailViewController&,
                                                           const PropertyPtr& property) {
    // The definition screen reports a deletion that is already done, so only the list has to
    // follow. No store write belongs here.
    removeListedProperty(property);
}

// Both ways of deleting end here, from the definition screen and from the confirmed alert. A
// property already gone is ignored, so a second report does no harm.
void TRPublicPropertiesViewController::removeListedProperty(const PropertyPtr& property) {
    auto at = listedIndexOfProperty(property);
    if (!at)
        return;
    // Erased while the row still exists to give the ID. The other places keep their gap, since
    // only their order counts.
    orderIndex_.erase(properties_[*at]->propertyID());
    properties_.erase(properties_.begin() + int64_t(*at));
    TableView* table = tableView();
    if (!table)
        return;
    IndexPath row{0, int64_t(*at)};
    // With other properties left, the table really loses one row and the deletion can be animated.
    if (!isEmpty()) {
        table->deleteRowsAtIndexPathsWithRowAnimation({row}, TableViewRowAnimation::Fade);
        return;
    }
    // The last property has gone and the information row takes its place, so the row is reloaded
    // and not deleted. Editing ends first, because the rebuilt tools no longer offer a button to
    // quit it.
    setTableViewEditingAnimated(false, true);
    table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{0, 0}}, TableViewRowAnimation::Fade);
    reloadAllToolViews();
}

// Scrolled to the middle when out of sight, then lit for a second.
void TRPublicPropertiesViewController::showRowOfProperty(const PropertyPtr& property) {
    TableView* table = tableView();
    auto at = listedIndexOfProperty(property);
    if (!table || !at)
        return;
    IndexPath row{0, int64_t(*at)};
    auto visible = table->indexPathsForVisibleRows();
    // A row already in sight is left where it is, so the list does not jump under the user.
    if (std::find(visible.begin(), visible.end(), row) == visible.end()) {
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            row, platform::TableViewScrollPosition::Middle, false);
        // After the scroll the cell may not exist yet. Laying out at once creates it, so that the
        // lookup below can find it.
        table->layoutIfNeeded();
    }
    auto cell = table->cellForRowAtIndexPath(row);
    if (!cell)
        return;
    cell->setHighlightedAnimated(true, true);
    // Held weakly, so the timer does not keep a cell alive after its table has gone.
    std::weak_ptr<platform::TableViewCell> weakCell = cell;
    platform::UIClock::scheduleAfter(kHighlightSeconds, [weakCell] {
        if (auto lit = weakCell.lock())
            lit->setHighlightedAnimated(false, true);
    });
}

// ---- Table

int64_t TRPublicPropertiesViewController::numberOfSectionsInTableView(TableView&) {
    return 1;
}

// Inserts and deletes elsewhere have to agree with this count. No property gives 1 row, one gives
// 1 and two give 2, so going between none and one never changes the number of rows.
int64_t TRPublicPropertiesViewController::tableViewNumberOfRowsInSection(TableView&, int64_t) {
    return isEmpty() ? 1 : int64_t(properties_.size());
}

std::shared_ptr<platform::TableViewCell>
TRPublicPropertiesViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                 IndexPath indexPath) {
    // The information row has its own reuse identifier, so its cells never mix with the property
    // cells and the casts find the expected type.
    if (isEmpty()) {
        auto cell = std::dynamic_pointer_cast<TRInfomationCell>(
            tableView.dequeueReusableCellWithIdentifier("empty"));
        if (!cell)
            cell =
                std::make_shared<TRInfomationCell>(platform::TableViewCellStyle::Default, "empty");
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        cell->setInfoTextWithFont(publicPropertiesLocalized("MyMap_No_Item_TT"),
                                  platform::Font::boldSystemFont(kEmptyFontSize));
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kCellReuseIdentifier));
    // The accessories are the same for every row, so they are set once when the cell is made. Text
    // and colour are set on each use, because a reused cell still carries those of another row.
    if (!cell) {
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                              std::string(kCellReuseIdentifier));
        cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    }
    // Checked before the list is indexed, so a row it does not have returns a cell without reading
    // past the end.
    if (indexPath.row < 0 || indexPath.row >= int64_t(properties_.size()))
        return cell;
    const PropertyPtr& property = properties_[size_t(indexPath.row)];
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    cell->textLabel()->setText(property->name());
    cell->textLabel()->setTextColor(scheme.cellDefaultTitleColor());
    if (auto subtitle = cell->detailTextLabel())
        subtitle->setText(property->stringForValueType());
    return cell;
}

std::optional<IndexPath>
TRPublicPropertiesViewController::tableViewWillSelectRowAtIndexPath(TableView&,
                                                                    IndexPath indexPath) {
    // Answering no path refuses the selection, so the information row cannot be opened.
    if (isEmpty())
        return std::nullopt;
    return indexPath;
}

void TRPublicPropertiesViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                        IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    // Checked again although the information row refuses selection, because the row is about to
    // serve as an index.
    if (isEmpty() || indexPath.row < 0 || indexPath.row >= int64_t(properties_.size()))
        return;
    openProperty(properties_[size_t(indexPath.row)]);
}

bool TRPublicPropertiesViewController::tableViewCanEditRowAtIndexPath(TableView&, IndexPath) {
    return !isEmpty();
}

TableViewCellEditingStyle
TRPublicPropertiesViewController::tableViewEditingStyleForRowAtIndexPath(TableView&, IndexPath) {
    return isEmpty() ? TableViewCellEditingStyle::None : TableViewCellEditingStyle::Delete;
}

bool TRPublicPropertiesViewController::tableViewCanMoveRowAtIndexPath(TableView&, IndexPath) {
    // Rows can be moved only in custom order, since a move is stored as a change of that order.
    // Sorted by name, a row's position says nothing about its stored place.
    return sortMode_ == kSortModeCustom && !isEmpty();
}

void TRPublicPropertiesViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    TableView&, TableViewCellEditingStyle style, IndexPath indexPath) {
    // Nothing is removed yet. The list and the table stay as they are until the user confirms and
    // the store accepts.
    if (style != TableViewCellEditingStyle::Delete || indexPath.row < 0 ||
        indexPath.row >= int64_t(properties_.size()))
        return;
    confirmDeleteAtRow(indexPath.row);
}

void TRPublicPropertiesViewController::confirmDeleteAtRow(int64_t row) {
    // The caller must have checked the row. The property is kept rather than its row number,
    // because rows may shift before the user answers, and removeListedProperty finds the row
    // afresh.
    PropertyPtr property = properties_[size_t(row)];
    std::weak_ptr<TRPublicPropertiesViewController> weak =
        selfAs<TRPublicPropertiesViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            publicPropertiesLocalized("PropertyDetail_Confirm_Delete_TT"),
            publicPropertiesLocalized("PropertyDetail_Confirm_Delete_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(), publicPropertiesLocalized("Delete"),
            [weak, property] {
                // If the screen has closed before the answer, nothing is deleted, neither in the
                // store nor in the list.
                auto self = weak.lock();
                if (!self)
                    return;
                KSError error;
                if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                        return dao.removePublicProperty(property, e);
                    })) {
                    KSLogError("Can not delete public property, error: %@", error.description());
                    self->reloadAfterRefusal();
                    return;
                }
                self->removeListedProperty(property);
            },
            this);
}

void TRPublicPropertiesViewController::tableViewMoveRowAtIndexPathToIndexPath(TableView&,
                                                                              IndexPath from,
                                                                              IndexPath to) {
    const int64_t count = int64_t(properties_.size());
    // Dropping a row where it was needs no write. The bounds are checked because both rows serve
    // as indices below.
    if (from.row == to.row || from.row < 0 || from.row >= count || to.row < 0 || to.row >= count)
        return;
    // Both IDs are read before the list changes. The store gets the moved property's ID and that
    // of the property now at the target.
    uint64_t fromID = properties_[size_t(from.row)]->propertyID();
    uint64_t toID = properties_[size_t(to.row)]->propertyID();
    KSError error;
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.changePublicPropertiesOrderFromIDToID(fromID, toID, e);
        })) {
        KSLogError("Can not change the order of public properties, error: %@", error.description());
        reloadAfterRefusal();
        return;
    }
    // The target counts in the list without the moved row, so it is removed before it is inserted.
    // Moving A from 0 to 2 in A, B, C, D leaves B, C, D and gives B, C, A, D. For the last target
    // the insertion falls exactly at the end.
    PropertyPtr moved = properties_[size_t(from.row)];
    properties_.erase(properties_.begin() + from.row);
    properties_.insert(properties_.begin() + to.row, moved);
    // Numbered afresh from the rows, which is right only because moving is limited to the custom
    // order. It also closes gaps left by deletions.
    orderIndex_.clear();
    for (size_t i = 0; i < properties_.size(); ++i)
        orderIndex_[properties_[i]->propertyID()] = int64_t(i);
}

// The list kept the stored order while the table may already show a moved
// row (or a row half deleted): once the table has finished with the touch,
// it reads the rows again, and the user hears of the refusal.
void TRPublicPropertiesViewController::reloadAfterRefusal() {
    std::weak_ptr<TRPublicPropertiesViewController> weak =
        selfAs<TRPublicPropertiesViewController>();
    // Holds the screen weakly, so a screen closed in the meantime shows no late alert. Callers may
    // return at once, since nothing here runs before they have finished.
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (TableView* table = self->tableView())
            table->reloadData();
        self->showAlertWithTitleMessage(publicPropertiesLocalized("Common_Error_TT"),
                                        publicPropertiesLocalized("Common_Error_MSG"));
    });
}
