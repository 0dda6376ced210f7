/*
 * Lets the user pick a public custom property by typing part of its name, or make one. The
 * constructor reads the definitions once into properties_, and filteredProperties_ holds the ones
 * matching the name field, sharing the same objects. Table rows index into filteredProperties_, so
 * that vector has to change before the table is told to reload or insert. A choice, by tap or
 * return key, ends in chooseProperty, which calls the completion block and pops the screen. Edits
 * go to a pushed definition screen, which reports back through the vcDid methods, and these bring
 * both lists and the caller's blocks up to date.
 */
#include "detail/properties/TRInputPropertyViewController.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::TableView;

namespace {

std::string inputPropertyLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

constexpr const char* kInputPropertyCellID = "TRInputPropertyCell";

} // namespace

std::shared_ptr<TRInputPropertyViewController> TRInputPropertyViewController::
    controllerWithExcludedPropertyIDsCompletionBlockPropertyDidEditBlockPropertyDidDeleteBlock(
        const std::optional<platform::IndexSet>& excludedPropertyIDs, PropertyBlock completion,
        PropertyBlock didEdit, PropertyBlock didDelete) {
    return std::make_shared<TRInputPropertyViewController>(
        excludedPropertyIDs, std::move(completion), std::move(didEdit), std::move(didDelete));
}

TRInputPropertyViewController::TRInputPropertyViewController(
    const std::optional<platform::IndexSet>& excludedPropertyIDs, PropertyBlock completion,
    PropertyBlock didEdit, PropertyBlock didDelete)
    : excludedPropertyIDs_(excludedPropertyIDs), completionBlock_(std::move(completion)),
      didEditPropertyBlock_(std::move(didEdit)), didDeletePropertyBlock_(std::move(didDelete)) {
    // The size read after this call relies on the block having filled properties_ by then. When
    // the query yields no list, properties_ stays empty and the screen still works for adding a
    // first definition.
    TRUserDataDAO::queryWithBlock([this](TRUserDataDAO& dao) {
        if (auto all = dao.allPublicCustomProperties())
            properties_ = std::move(*all);
    });
    // Room for at least 64 entries is kept, so refilling on each keystroke rarely allocates: 10
    // definitions reserve 64, 200 reserve 200.
    filteredProperties_.reserve(std::max<size_t>(64, properties_.size()));
    setTitle(inputPropertyLocalized("ChooseProperty_Title"));
    setShortTitle(inputPropertyLocalized("Cancel"));
}

TRInputPropertyViewController::~TRInputPropertyViewController() = default;

// Looks the property's ID up in the excluded set. Without a set nothing is excluded, which is not
// the same code path as an empty set but gives the same answer.
bool TRInputPropertyViewController::isExcluded(const TRPropertyItem& property) const {
    return excludedPropertyIDs_ && excludedPropertyIDs_->count(property.propertyID()) > 0;
}

// ---- List

std::string TRInputPropertyViewController::keyword() const {
    // Surrounding whitespace is dropped, so " date " filters and names as "date". Before
    // viewDidLoad has made the field the keyword is empty, which matches every definition.
    return propertyInputView_ ? KSString::stringByTrimmingWhitespace(propertyInputView_->text())
                              : std::string();
}

bool TRInputPropertyViewController::propertyNameMatchesKeyword(
    const std::optional<std::string>& name, const std::optional<std::string>& keyword) {
    // The keyword is tested before the name, so a definition without a name is still listed while
    // the field is empty and disappears as soon as something is typed.
    if (!keyword || keyword->empty())
        return true;
    if (!name)
        return false;
    // The keyword may stand anywhere in the name: "ate" finds "Date".
    return KSString::rangeOfString(*name, *keyword, KSCaseInsensitiveSearch).location != KSNotFound;
}

// Rebuilds filteredProperties_ from properties_ in the same order, then reloads the list section
// alone. The input section is left out so that the row holding the text field is not replaced
// while the user types. Without a table only the vector is refreshed.
void TRInputPropertyViewController::reloadList() {
    std::string word = keyword();
    filteredProperties_.clear();
    for (const auto& property : properties_)
        if (propertyNameMatchesKeyword(property->name(), word))
            filteredProperties_.push_back(property);
    if (TableView* table = tableView())
        table->reloadSectionsWithRowAnimation({kListSection},
                                              platform::TableViewRowAnimation::Fade);
}

// ---- Screen

std::optional<std::string> TRInputPropertyViewController::titleForKeyOperationButton() const {
    return inputPropertyLocalized("ChooseProperty_Tool_Add_Title");
}

// The field is created before the base set-up, so that it already exists if that asks the table
// for rows: the input cell embeds it and the row height is measured from it. The list is filled
// last.
void TRInputPropertyViewController::viewDidLoad() {
    propertyInputView_ = std::make_shared<TRInputTextFieldView>(
        platform::Rect{0, 0, 320, TRInputTextFieldView::kBestHeight}, 2, keyboardAccessoryView(),
        roleOfSelf<TRInputTextFieldViewDelegate>());
    propertyInputView_->setPlaceholder(inputPropertyLocalized("ChooseProperty_NameField_PL"));
    propertyInputView_->setLeftViewAsSearchIcon();
    TRBasicTableViewController::viewDidLoad();
    reloadList();
}

// "Add": a new definition named by the field, of a value type picked first.
void TRInputPropertyViewController::onClickKeyOperation() {
    // The keyword may be empty. The definition screen then opens with an empty name and puts the
    // cursor in its name field.
    showValueTypePanelForProperty(TRPropertyItem::defaultPropertyWithName(keyword()));
}

// Asks for the value type of a definition that is neither stored nor listed yet. Picking a row
// sets the type and opens the definition screen; dismissing the panel drops the definition, as
// only the panel's block holds on to it.
void TRInputPropertyViewController::showValueTypePanelForProperty(const PropertyPtr& property) {
    std::vector<TRPropertyValueType> types =
        TRPropertyDetailViewController::valueTypesEnabledForPropertyItemFeatureClass(property.get(),
                                                                                     nullptr);
    // The panel's block holds the screen weakly, so an open panel does not keep it alive. The
    // types are copied into both blocks, so that a row number means the same type when drawn and
    // when picked.
    std::weak_ptr<TRInputPropertyViewController> weak = selfAs<TRInputPropertyViewController>();
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            inputPropertyLocalized("PropertyDetail_PickValueType_Panel_TT"), std::nullopt,
            types.size(),
            [types](uint64_t row) {
                auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                                           std::string("valueType"));
                cell->textLabel()->setText(TRPropertyItem::stringForValueType(types[row]));
                return std::shared_ptr<platform::TableViewCell>(cell);
            },
            [weak, types, property](uint64_t row) {
                auto self = weak.lock();
                // Nothing happens when the screen has gone or the row lies outside the copied
                // types.
                if (!self || row >= types.size())
                    return;
                property->setValueType(types[row]);
                self->startEditingProperty(property);
            },
            [] {});
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// Hands the given object itself to the definition screen, which edits a copy and reports to this
// screen as its delegate. A null feature class is what makes it a public definition there. An ID
// of 0 opens it as a new property, any other as an edit.
void TRInputPropertyViewController::startEditingProperty(const PropertyPtr& property) {
    auto screen = TRPropertyDetailViewController::viewControllerWithPublicPropertyDelegate(
        property, roleOfSelf<TRPropertyDetailViewControllerDelegate>());
    pushViewControllerAnimated(screen, true);
}

// The one way out with a result. The block runs before the pop, so the caller gets the definition
// while this screen is still on the stack. An empty block is allowed.
void TRInputPropertyViewController::chooseProperty(const PropertyPtr& property) {
    if (completionBlock_)
        completionBlock_(property);
    popViewControllerAnimated(true);
}

// ---- Table

int64_t TRInputPropertyViewController::numberOfSectionsInTableView(TableView&) {
    return 3;
}

// The input and footer sections have one row each whatever the filter gives, so only the list
// section changes its count.
int64_t TRInputPropertyViewController::tableViewNumberOfRowsInSection(TableView&, int64_t section) {
    return section == kListSection ? int64_t(filteredProperties_.size()) : 1;
}

std::shared_ptr<platform::TableViewCell>
TRInputPropertyViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                              IndexPath indexPath) {
    if (indexPath.section == kInputSection) {
        // The input cell is built once and kept, because there is only one propertyInputView_ to
        // put in it. A new cell per request would move the field, and with it the user's typing,
        // to another parent view.
        if (!inputCell_) {
            inputCell_ = std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default,
                                                           TRTableViewCellBackgroundStyleInput,
                                                           std::string());
            inputCell_->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
            // The cast holds because inputCell_ is assigned nowhere but just above, with a
            // TRTableViewCell.
            static_cast<TRTableViewCell&>(*inputCell_).setSubContentView(propertyInputView_);
        }
        return inputCell_;
    }
    // An empty row of height 0: this section exists for the text under it.
    if (indexPath.section == kFooterSection) {
        auto cell =
            std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default,
                                              TRTableViewCellBackgroundStyleClear, std::string());
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        return cell;
    }
    // The cast gives null both when there is no cell to reuse and when the reused one is of
    // another type; either way a new cell is made.
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kInputPropertyCellID));
    if (!cell) {
        // The cell gets this screen as its delegate, which is how a tap on the edit button reaches
        // cellDidTapAccessory.
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                              kInputPropertyCellID,
                                              roleOfSelf<TRSimpleCellDelegate>());
        cell->setAccessoryViewWithButtonOfImage(KSImageNamed("cell_button_edit"));
    }
    // A row past the end returns the cell as it is instead of reading beyond the vector.
    if (size_t(indexPath.row) >= filteredProperties_.size())
        return cell;
    const auto& property = filteredProperties_[size_t(indexPath.row)];
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // Text, colours and selection style are set in both the excluded and the normal case, since a
    // reused cell may carry the look of another row.
    bool excluded = isExcluded(*property);
    cell->textLabel()->setText(property->name());
    cell->textLabel()->setTextColor(excluded ? scheme.cellDisabledTitleColor()
                                             : scheme.cellDefaultTitleColor());
    if (auto* detail = cell->detailTextLabel()) {
        detail->setText(property->stringForValueType());
        detail->setTextColor(excluded ? scheme.cellDisabledTitleColor()
                                      : scheme.cellDescriptionColor());
    }
    cell->setSelectionStyle(excluded ? platform::TableViewCellSelectionStyle::None
                                     : platform::TableViewCellSelectionStyle::Default);
    return cell;
}

// The input row is as tall as the field needs at the table's current width, with the field's
// standard height as a stand-by before viewDidLoad. The default case flattens the footer section's
// row.
double TRInputPropertyViewController::tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                                       IndexPath indexPath) {
    switch (indexPath.section) {
    case kInputSection:
        return propertyInputView_
                   ? propertyInputView_->bestHeightThatFitsWidth(tableView.bounds().width)
                   : TRInputTextFieldView::kBestHeight;
    case kListSection:
        return kListRowHeight;
    default:
        return 0;
    }
}

std::optional<std::string>
TRInputPropertyViewController::tableViewTitleForHeaderInSection(TableView&, int64_t section) {
    if (section == kListSection)
        return inputPropertyLocalized("ChooseProperty_Section_Property_List_Header");
    return std::nullopt;
}

std::optional<std::string>
TRInputPropertyViewController::tableViewTitleForFooterInSection(TableView&, int64_t section) {
    if (section == kFooterSection)
        return inputPropertyLocalized("ChooseProperty_Section_Property_List_Footer");
    return std::nullopt;
}

bool TRInputPropertyViewController::tableViewShowSperatorLineInHeaderOfSection(TableView&,
                                                                               int64_t section) {
    return section == kListSection;
}

// Returning no path refuses the selection. This covers the input and footer rows, rows past the
// end and excluded definitions. An excluded definition can still be edited, because its edit
// button does not pass through selection.
std::optional<IndexPath>
TRInputPropertyViewController::tableViewWillSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section != kListSection || size_t(indexPath.row) >= filteredProperties_.size() ||
        isExcluded(*filteredProperties_[size_t(indexPath.row)]))
        return std::nullopt;
    return indexPath;
}

void TRInputPropertyViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                     IndexPath indexPath) {
    // Deselecting comes first, so the highlight fades even when the tap chooses nothing.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.section != kListSection || size_t(indexPath.row) >= filteredProperties_.size())
        return;
    const auto& property = filteredProperties_[size_t(indexPath.row)];
    // A tap reaching an excluded row (the table asks first) still chooses
    // nothing.
    if (isExcluded(*property))
        return;
    chooseProperty(property);
}

// The row is looked up from the cell at the moment of the tap, as cells are reused and rows shift
// with the filter. A cell that is no longer in the table has no path and is ignored.
void TRInputPropertyViewController::cellDidTapAccessory(TRSimpleCell& cell) {
    TableView* table = tableView();
    if (!table)
        return;
    auto path = table->indexPathForCell(&cell);
    if (!path || path->section != kListSection || size_t(path->row) >= filteredProperties_.size())
        return;
    startEditingProperty(filteredProperties_[size_t(path->row)]);
}

// ---- Name field

void TRInputPropertyViewController::textFiledViewDidBeginEditing(TRInputTextFieldView&) {
    if (TableView* table = tableView())
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            IndexPath{kInputSection, 0}, platform::TableViewScrollPosition::Top, true);
}

void TRInputPropertyViewController::textFiledViewDidChangeText(TRInputTextFieldView&) {
    reloadList();
}

// The return key chooses the only listed definition when its name is exactly the typed one, asks
// for a name when there is none, and otherwise has the store add or reuse a definition of that
// name. Each path returns true.
bool TRInputPropertyViewController::textFiledViewShouldReturn(TRInputTextFieldView&) {
    std::string name = keyword();
    // This comparison respects case while the filter does not: "date" may leave "Date" as the
    // single row, yet it goes on to the store. So does "Date" when both "Date" and "Date due" are
    // listed, as two rows remain.
    if (filteredProperties_.size() == 1 && filteredProperties_.front()->name() == name) {
        chooseProperty(filteredProperties_.front());
        return true;
    }
    if (name.empty()) {
        showAlertWithTitleMessage(inputPropertyLocalized("ChooseProperty_Alert_Empty_Name_TT"),
                                  inputPropertyLocalized("ChooseProperty_Alert_Empty_Name_MSG"));
        return true;
    }
    // The default definition supplies the property type and value type used for the store call, so
    // no type is asked for on this path, unlike "Add".
    auto property = TRPropertyItem::defaultPropertyWithName(name);
    uint64_t propertyID = 0;
    // The ID comes back through propertyID. It starts at 0, which the check below counts as a
    // failure even if the call reports success.
    bool stored = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
        return dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
            property->name(), property->propertyType(), property->valueType(), &propertyID, error);
    });
    // A failed write is told and the screen stays, so the name is not lost
    // without a word.
    if (!stored || propertyID == 0) {
        showAlertWithTitleMessage(inputPropertyLocalized("Common_Error_TT"),
                                  inputPropertyLocalized("Common_Error_MSG"));
        return true;
    }
    // The local object takes the stored ID before it is handed over, so the completion block
    // receives a definition it can refer to in the store.
    property->setPropertyID(propertyID);
    chooseProperty(property);
    return true;
}

// ---- Definition screen

void TRInputPropertyViewController::vcDidEditPropertyNewProperty(TRPropertyDetailViewController&,
                                                                 const PropertyPtr& property,
                                                                 const PropertyPtr& newProperty) {
    // Both objects are needed: the first is the one this screen handed out, the second carries the
    // new values.
    if (!property || !newProperty)
        return;
    // The values are copied into the existing object instead of replacing it. Both vectors share
    // that object, so each shows the change without a search.
    property->setWithProperty(newProperty.get());
    // Other objects in the list with the same ID are brought in line too, so one definition cannot
    // show two sets of values.
    for (const auto& listed : properties_)
        if (listed != property && listed->propertyID() == property->propertyID())
            listed->setWithProperty(property.get());
    if (didEditPropertyBlock_)
        didEditPropertyBlock_(property);
    // A full reload, because a new name may no longer match the keyword, or may match it now.
    reloadList();
}

void TRInputPropertyViewController::vcDidAddProperty(TRPropertyDetailViewController&,
                                                     const PropertyPtr& property) {
    if (!property)
        return;
    // A new definition goes to the front of the full list even when the current filter hides it,
    // so it turns up once the keyword changes.
    properties_.insert(properties_.begin(), property);
    if (!propertyNameMatchesKeyword(property->name(), keyword()))
        return;
    // The vector grows before the row is inserted, since the table checks its row count against
    // the data source. With 4 rows shown, tableViewNumberOfRowsInSection has to answer 5 when the
    // insertion is made.
    filteredProperties_.insert(filteredProperties_.begin(), property);
    if (TableView* table = tableView())
        table->insertRowsAtIndexPathsWithRowAnimation({IndexPath{kListSection, 0}},
                                                      platform::TableViewRowAnimation::Top);
}

void TRInputPropertyViewController::vcDidDeleteProperty(TRPropertyDetailViewController&,
                                                        const PropertyPtr& property) {
    if (!property)
        return;
    // The match is by ID and not by pointer, because the definition screen reports its own working
    // copy when a public property is deleted.
    auto found = std::find_if(properties_.begin(), properties_.end(), [&](const auto& listed) {
        return listed->propertyID() == property->propertyID();
    });
    if (found != properties_.end())
        properties_.erase(found);
    // The block is called even when the ID was not in the list, so the caller can still drop its
    // own uses of the property.
    if (didDeletePropertyBlock_)
        didDeletePropertyBlock_(property);
    reloadList();
}
