/*
 * Shows and edits one property definition in three table sections: name, value type and, for types
 * that support them, the options. The screen edits propertyItem_, a copy of the property it was
 * given, and keeps the original in oldPropertyItem_. Text fields, the type panel and option moves
 * write to the copy at once, so the table can be redrawn from it at any time. A feature class
 * decides who deletes: without one the store is changed from here, with one only the delegate is
 * told. Row counts, cell kinds and tool buttons all follow isEditing().
 */
#include "detail/properties/TRPropertyDetailViewController.h"

#include <algorithm>

#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using platform::IndexPath;
using platform::TableView;
using platform::TableViewCellEditingStyle;
using platform::TableViewRowAnimation;

namespace {

std::string propertyDetailLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

// ---- Creation

std::vector<TRPropertyValueType>
TRPropertyDetailViewController::valueTypesEnabledForPropertyItemFeatureClass(
    const TRPropertyItem*, const TRUserFeatureClass*) {
    // Both parameters are ignored: every property is offered the same nine types. The order of
    // this list is the order of the rows in the type panels.
    return {TRPropertyValueTypeText,   TRPropertyValueTypeInteger, TRPropertyValueTypeBool,
            TRPropertyValueTypeNumber, TRPropertyValueTypeDate,    TRPropertyValueTypeDateTime,
            TRPropertyValueTypePhoto,  TRPropertyValueTypeFile,    TRPropertyValueTypeScript};
}

std::shared_ptr<TRPropertyDetailViewController>
TRPropertyDetailViewController::viewControllerWithPublicPropertyDelegate(
    const PropertyPtr& property, const std::shared_ptr<Delegate>& delegate) {
    // The null feature class marks the property as public, which later decides between Save and
    // Quit and who carries out a deletion.
    return std::make_shared<TRPropertyDetailViewController>(property, nullptr, delegate);
}

std::shared_ptr<TRPropertyDetailViewController>
TRPropertyDetailViewController::viewControllerWithPropertyBelongsToFeatureClassDelegate(
    const PropertyPtr& property, const FeatureClassPtr& featureClass,
    const std::shared_ptr<Delegate>& delegate) {
    return std::make_shared<TRPropertyDetailViewController>(property, featureClass, delegate);
}

std::shared_ptr<TRPropertyDetailViewController> TRPropertyDetailViewController::
    viewControllerForAddingPropertyBelongsToFeatureClassWithValueTypeDelegate(
        const FeatureClassPtr& featureClass, TRPropertyValueType valueType,
        const std::shared_ptr<Delegate>& delegate) {
    // The new property starts with an empty name, which makes viewDidLoad put the cursor in the
    // name field. Without a feature class its ID is given as 0.
    auto property = TRPropertyItem::defaultPropertyWithNameFeatureClassID(
        std::string(), featureClass ? featureClass->itemID() : 0);
    property->setValueType(valueType);
    return viewControllerWithPropertyBelongsToFeatureClassDelegate(property, featureClass,
                                                                   delegate);
}

TRPropertyDetailViewController::TRPropertyDetailViewController(
    const PropertyPtr& property, const FeatureClassPtr& featureClass,
    const std::shared_ptr<Delegate>& delegate)
    : oldPropertyItem_(property), propertyItem_(TRPropertyItem::defaultPropertyWithName({})),
      delegate_(delegate), featureClass_(featureClass) {
    // Editing works on a copy, so leaving the screen without reporting a change leaves the
    // caller's object as it was.
    propertyItem_->setWithProperty(property.get());
    valueTypes_ = valueTypesEnabledForPropertyItemFeatureClass(property.get(), featureClass.get());
    // An ID of 0 stands for a property not stored yet, so it gets the title for a new one; so does
    // a missing property.
    setTitle(propertyDetailLocalized(property && property->propertyID() != 0
                                         ? "PropertyDetail_Title_Edit"
                                         : "PropertyDetail_Title_New"));
}

TRPropertyDetailViewController::~TRPropertyDetailViewController() = default;

// Has to be called before the view loads, because viewDidLoad reads viewMode_ to decide whether to
// start in editing. With editable false the tool bar offers no edit button either.
void TRPropertyDetailViewController::setViewModeWithEditable(bool editable) {
    viewMode_ = true;
    editable_ = editable;
}

bool TRPropertyDetailViewController::isCreatingNewProperty() const {
    return propertyItem_->propertyID() == 0;
}

// ---- Screen

void TRPropertyDetailViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // View mode starts in reading state with its own title and skips the automatic start of
    // editing below.
    if (viewMode_) {
        setTitle(propertyDetailLocalized("PropertyDetail_Title_View"));
        updateHeaderViewAnimated(false);
        return;
    }
    setEditingAnimated(true, false);
    // A property that already has a name does not bring up the keyboard by itself.
    if (!propertyItem_->name().empty())
        return;
    // The keyboard comes up for a new property once the rows exist.
    std::weak_ptr<TRPropertyDetailViewController> weak = selfAs<TRPropertyDetailViewController>();
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Layout is forced first because the name cell is fetched from the table and can be found
        // only once its row has been built.
        if (auto root = self->viewIfLoaded())
            root->layoutIfNeeded();
        if (auto cell = self->nameFieldCell())
            cell->becomeFirstResponder();
    });
}

// The base call goes first so that isEditing() already gives the new state when the table asks for
// its rows again. All three sections are reloaded, since reading uses plain cells, editing uses
// text fields, and the option section gains or loses its extra row.
void TRPropertyDetailViewController::setEditingAnimated(bool editing, bool animated) {
    TRBasicTableViewController::setEditingAnimated(editing, animated);
    if (TableView* table = tableView()) {
        table->setEditingAnimated(editing, animated);
        table->reloadSectionsWithRowAnimation({kNameSection, kTypeSection, kOptionSection},
                                              animated ? TableViewRowAnimation::Fade
                                                       : TableViewRowAnimation::None);
    }
    // The buttons depend on the editing state too, so they are rebuilt even when there is no table
    // yet.
    reloadAllToolViews();
}

// Null without a table, while the row has no cell on screen, and in reading state, where the name
// row is a plain cell and the cast fails.
std::shared_ptr<TRTextFieldCell> TRPropertyDetailViewController::nameFieldCell() const {
    TableView* table = tableView();
    if (!table)
        return nullptr;
    return std::dynamic_pointer_cast<TRTextFieldCell>(
        table->cellForRowAtIndexPath(IndexPath{kNameSection, 0}));
}

// The index is checked against the table's rows and not against the number of options, so the
// extra row can be reached: with 2 options in editing, index 2 is the empty field for a third.
std::shared_ptr<TRTextFieldCell>
TRPropertyDetailViewController::optionFieldCellAtIndex(int64_t index) const {
    TableView* table = tableView();
    if (!table || index < 0 || index >= table->numberOfRowsInSection(kOptionSection))
        return nullptr;
    return std::dynamic_pointer_cast<TRTextFieldCell>(
        table->cellForRowAtIndexPath(IndexPath{kOptionSection, index}));
}

// ---- Tool bar

bool TRPropertyDetailViewController::offersDelete() const {
    // Deletion is offered only while editing and only for a property that may be edited.
    if (!isEditing() || !propertyItem_->isEditable())
        return false;
    // A stored property can be deleted; an unsaved public one has nothing to delete yet.
    if (propertyItem_->propertyID() != 0)
        return true;
    if (!featureClass_)
        return false;
    const auto& relations = featureClass_->customPropertyRelations();
    // An unsaved property of a feature class can be removed if the class already lists it. It has
    // no ID to compare, so the original object itself is looked for among the relations. The
    // working copy would never be found.
    return std::any_of(relations.begin(), relations.end(), [this](const auto& relation) {
        return relation && oldPropertyItem_ && relation->property() == oldPropertyItem_;
    });
}

void TRPropertyDetailViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // Other containers get only what the base class puts in them; the buttons below belong to the
    // footer's tool bar.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    if (auto back = tools.subviewOfIDAs<TRButtonToolView>(kBackToolViewID))
        back->setButtonStyleWithTitle(TRButtonToolStyleImageAboveTitle,
                                      propertyDetailLocalized("Tool_Title_Back"));
    // A screen that is for viewing only keeps just the tools of the base class.
    if (viewMode_ && !editable_)
        return;
    // Outside editing the one extra tool is the edit button; delete and save or quit belong to
    // editing.
    if (!isEditing()) {
        tools.addOrFindButtonOfViewIDWithStyle(kEditToolViewID, TRButtonToolStyleImageAboveTitle);
        return;
    }
    if (offersDelete())
        tools.addOrFindButtonOfViewIDWithStyle(kDeleteToolViewID, TRButtonToolStyleImageAboveTitle);
    // Only a public property opened directly for editing gets the Save button. In view mode, or
    // for a property of a feature class, the button reads as leaving the editing state. All of
    // them lead to the same handler.
    bool quits = viewMode_ || featureClass_ != nullptr;
    tools.addOrFindButtonOfViewIDWithStyle(quits ? kQuitEditToolViewID : kSaveEditToolViewID,
                                           TRButtonToolStyleImageAboveTitle);
}

void TRPropertyDetailViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kEditToolViewID:
    case kSaveEditToolViewID:
    case kQuitEditToolViewID:
        // With no target the action goes to whichever field has the focus, so text entry ends
        // before the key operation runs.
        platform::Application::shared().sendAction("resignFirstResponder", nullptr, nullptr);
        onClickKeyOperation();
        break;
    case kDeleteToolViewID:
        confirmDelete();
        break;
    default:
        TRBasicTableViewController::didSelectToolView(toolView);
        break;
    }
}

// ---- Delete

void TRPropertyDetailViewController::confirmDelete() {
    // The alert holds the screen weakly: confirming after the screen has gone deletes nothing.
    std::weak_ptr<TRPropertyDetailViewController> weak = selfAs<TRPropertyDetailViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            propertyDetailLocalized("PropertyDetail_Confirm_Delete_TT"),
            propertyDetailLocalized("PropertyDetail_Confirm_Delete_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(), propertyDetailLocalized("Delete"),
            [weak] {
                if (auto self = weak.lock())
                    self->deleteProperty();
            },
            this);
}

// For a public property the store entry is removed here, and the delegate hears of it only if that
// worked. For a property of a feature class nothing is stored from here; the delegate receives the
// original object, which is the one the class's relations hold.
void TRPropertyDetailViewController::deleteProperty() {
    PropertyPtr reported = oldPropertyItem_;
    if (!featureClass_) {
        PropertyPtr working = propertyItem_;
        // When the removal fails the screen stays open and the delegate is not told, so its list
        // still agrees with the store.
        if (!TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
                return dao.removePublicProperty(working, error);
            }))
            return;
        // The working copy is reported in this case, so a delegate has to match it by ID and not
        // by pointer.
        reported = working;
    }
    // The delegate is told before the pop, while this screen can still be passed to it.
    if (auto d = delegate_.lock())
        d->vcDidDeleteProperty(*this, reported);
    popViewControllerAnimated(true);
}

// ---- Table

int64_t TRPropertyDetailViewController::optionCount() const {
    // A missing list and an empty one both count as 0. Code that dereferences optionalValues()
    // relies on an earlier check that the row is below this count, which also proves that the list
    // exists.
    const auto& options = propertyItem_->optionalValues();
    return options ? int64_t(options->size()) : 0;
}

// Goes by the working copy, so the option section follows a newly picked type at once.
bool TRPropertyDetailViewController::showsOptions() const {
    return TRPropertyItem::isValueTypeSupportOptions(propertyItem_->valueType());
}

int64_t TRPropertyDetailViewController::numberOfSectionsInTableView(TableView&) {
    return 3;
}

int64_t TRPropertyDetailViewController::tableViewNumberOfRowsInSection(TableView&,
                                                                       int64_t section) {
    if (section != kOptionSection)
        return 1;
    // The section itself stays for types without options, with no rows and no titles, so section
    // numbers never shift.
    if (!showsOptions())
        return 0;
    // Editing adds one empty row at the end for typing a further option: 3 options give 3 rows in
    // reading and 4 in editing.
    return optionCount() + (isEditing() ? 1 : 0);
}

// Cells are made anew on each request and take their text from the working copy. What was typed
// survives a reload only because textFieldCellDidChangeText has already written it there.
std::shared_ptr<platform::TableViewCell>
TRPropertyDetailViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    if (indexPath.section == kTypeSection) {
        auto cell =
            std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle, std::string());
        cell->textLabel()->setText(propertyItem_->stringForValueType());
        cell->textLabel()->setTextColor(scheme.cellDefaultTitleColor());
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        return cell;
    }
    std::string text;
    // For the extra row neither branch applies, so its text stays empty and the placeholder shows.
    if (indexPath.section == kNameSection)
        text = propertyItem_->name();
    else if (indexPath.row < optionCount())
        text = (*propertyItem_->optionalValues())[size_t(indexPath.row)];
    if (!isEditing()) {
        auto cell =
            std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1, std::string());
        cell->textLabel()->setText(text);
        cell->textLabel()->setTextColor(scheme.cellDefaultTitleColor());
        return cell;
    }
    // The name and the options share one kind of text field and differ in placeholder and clear
    // button. Both report to this screen, which tells them apart by section.
    bool name = indexPath.section == kNameSection;
    return TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        text,
        propertyDetailLocalized(name ? "PropertyDetail_Section_Name_Placeholder"
                                     : "PropertyDetail_Section_Option_Placeholder"),
        name ? platform::TextFieldViewMode::Always : platform::TextFieldViewMode::WhileEditing,
        platform::KeyboardType::Default, roleOfSelf<TRTextFieldCellDelegate>());
}

std::optional<std::string>
TRPropertyDetailViewController::tableViewTitleForHeaderInSection(TableView&, int64_t section) {
    switch (section) {
    case kNameSection:
        return propertyDetailLocalized("PropertyDetail_Section_Name_Header");
    case kTypeSection:
        return propertyDetailLocalized("PropertyDetail_Section_Type_Header");
    case kOptionSection:
        // The header disappears together with the rows when the value type has no options.
        return showsOptions()
                   ? std::optional(propertyDetailLocalized("PropertyDetail_Section_Option_Header"))
                   : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
TRPropertyDetailViewController::tableViewTitleForFooterInSection(TableView&, int64_t section) {
    // The footers explain how to edit, so they show only while editing.
    if (!isEditing())
        return std::nullopt;
    if (section == kTypeSection)
        return propertyDetailLocalized("PropertyDetail_Section_Type_Footer");
    if (section == kOptionSection && showsOptions())
        return propertyDetailLocalized("PropertyDetail_Section_Option_Footer");
    return std::nullopt;
}

std::optional<IndexPath>
TRPropertyDetailViewController::tableViewWillSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    // The name row's field takes the taps.
    if (indexPath.section == kNameSection)
        return std::nullopt;
    return indexPath;
}

void TRPropertyDetailViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                      IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    // In reading state a tap has no effect beyond the fading highlight.
    if (!isEditing())
        return;
    // A tap beside the text of an option, or on the extra row, puts the cursor into its field.
    if (indexPath.section == kOptionSection) {
        if (auto cell = optionFieldCellAtIndex(indexPath.row))
            cell->becomeFirstResponder();
    } else if (indexPath.section == kTypeSection) {
        // The keyboard is put away before the panel comes up.
        if (auto root = viewIfLoaded())
            root->endEditing(true);
        // With fewer than two types there is nothing to choose, so no panel opens.
        if (valueTypes_.size() >= 2)
            showValueTypePicker();
    }
}

// The panel works on copies of the type list and the current type, so its rows and its check mark
// stay the same while it is open. The choice comes back through chooseValueType.
void TRPropertyDetailViewController::showValueTypePicker() {
    std::vector<TRPropertyValueType> types = valueTypes_;
    TRPropertyValueType current = propertyItem_->valueType();
    std::weak_ptr<TRPropertyDetailViewController> weak = selfAs<TRPropertyDetailViewController>();
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            propertyDetailLocalized("PropertyDetail_PickValueType_Panel_TT"), std::nullopt,
            types.size(),
            [types, current](uint64_t row) {
                const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
                auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                                           std::string("valueType"));
                bool chosen = types[row] == current;
                cell->textLabel()->setText(TRPropertyItem::stringForValueType(types[row]));
                cell->textLabel()->setTextColor(chosen ? scheme.cellSelectedTitleColor()
                                                       : scheme.cellDefaultTitleColor());
                cell->setAccessoryViewOfType(chosen ? TRSimpleCellAccessoryTypeCheckmark
                                                    : TRSimpleCellAccessoryTypeNone);
                return std::shared_ptr<platform::TableViewCell>(cell);
            },
            [weak, types](uint64_t row) {
                // A row outside the copied list, or a screen that has gone, makes the tap do
                // nothing.
                if (auto self = weak.lock(); self && row < types.size())
                    self->chooseValueType(types[row]);
            },
            [] {});
    typePanel_ = panel;
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// Puts the type into the working copy, then redraws what depends on it. Picking the type already
// set changes nothing on screen.
void TRPropertyDetailViewController::chooseValueType(TRPropertyValueType valueType) {
    TRPropertyValueType previous = propertyItem_->valueType();
    propertyItem_->setValueType(valueType);
    if (previous == valueType)
        return;
    TableView* table = tableView();
    // Options are dropped only when support for them differs between the old and the new type.
    // Switching between two types that both support options keeps the list.
    bool optionsChange = TRPropertyItem::isValueTypeSupportOptions(previous) !=
                         TRPropertyItem::isValueTypeSupportOptions(valueType);
    if (optionsChange)
        propertyItem_->setOptionalValues(std::nullopt);
    // The working copy is already up to date at this point, so a missing table costs only the
    // redraw.
    if (!table)
        return;
    // Both reloads sit in one update block, so the table animates them together. The option list
    // has to be cleared before this, as the table counts the section's rows again when the block
    // ends.
    table->beginUpdates();
    if (optionsChange)
        table->reloadSectionsWithRowAnimation({kOptionSection}, TableViewRowAnimation::Fade);
    table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{kTypeSection, 0}},
                                                  TableViewRowAnimation::Fade);
    table->endUpdates();
}

// Every row counts as editable; which control it shows, if any, is decided by the editing style.
bool TRPropertyDetailViewController::tableViewCanEditRowAtIndexPath(TableView&, IndexPath) {
    return true;
}

// Existing options get the delete control and the extra row the insert control: with 2 options,
// rows 0 and 1 delete and row 2 inserts. The name and type rows get none.
TableViewCellEditingStyle
TRPropertyDetailViewController::tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                       IndexPath indexPath) {
    if (indexPath.section != kOptionSection)
        return TableViewCellEditingStyle::None;
    return indexPath.row < optionCount() ? TableViewCellEditingStyle::Delete
                                         : TableViewCellEditingStyle::Insert;
}

// The name and type rows keep their place; option rows make room for
// their delete and insert controls, which would otherwise cover the text.
bool TRPropertyDetailViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(
    TableView&, IndexPath indexPath) {
    return indexPath.section == kOptionSection;
}

// Only real options can be dragged. The extra row has no entry in the list to move.
bool TRPropertyDetailViewController::tableViewCanMoveRowAtIndexPath(TableView&,
                                                                    IndexPath indexPath) {
    return indexPath.section == kOptionSection && indexPath.row < optionCount();
}

void TRPropertyDetailViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    TableView& tableView, TableViewCellEditingStyle style, IndexPath indexPath) {
    if (indexPath.section != kOptionSection)
        return;
    if (style == TableViewCellEditingStyle::Delete && indexPath.row < optionCount()) {
        // The list is changed on a copy and set back before the row is deleted, because the table
        // compares its count with the data source: 3 options show as 4 rows, and after the
        // deletion 2 options have to give 3.
        auto options = *propertyItem_->optionalValues();
        options.erase(options.begin() + indexPath.row);
        propertyItem_->setOptionalValues(std::move(options));
        tableView.deleteRowsAtIndexPathsWithRowAnimation({indexPath}, TableViewRowAnimation::Top);
    } else if (style == TableViewCellEditingStyle::Insert) {
        // The insert control adds nothing by itself. It puts the cursor in the extra row, and the
        // option comes into being with the first text typed there.
        if (auto cell = optionFieldCellAtIndex(indexPath.row))
            cell->becomeFirstResponder();
    }
}

void TRPropertyDetailViewController::tableViewMoveRowAtIndexPathToIndexPath(TableView&,
                                                                            IndexPath from,
                                                                            IndexPath to) {
    // The table has already moved the row on screen, so only the list follows. Moves that touch
    // another section, the extra row or the same position leave it alone.
    int64_t count = optionCount();
    if (from.section != kOptionSection || to.section != kOptionSection || from.row == to.row ||
        from.row >= count || to.row >= count)
        return;
    auto options = *propertyItem_->optionalValues();
    std::string moved = options[size_t(from.row)];
    // The removal comes first, and the target row counts as the place after it: moving row 0 to 2
    // in A, B, C leaves B, C and then gives B, C, A. As to.row is below the old count, it is at
    // most the shortened list's size, a valid place to insert.
    options.erase(options.begin() + from.row);
    options.insert(options.begin() + to.row, moved);
    propertyItem_->setOptionalValues(std::move(options));
}

// A dragged option stays among the options: never below the extra row nor
// in another section.
IndexPath TRPropertyDetailViewController::
    tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(TableView&, IndexPath from,
                                                                         IndexPath proposed) {
    if (from.section != kOptionSection)
        return from;
    // The highest row a dragged option may take: 2 for 3 options. The lower bound of 0 keeps the
    // row from going negative with an empty list.
    int64_t last = std::max<int64_t>(0, optionCount() - 1);
    // A drag above the section lands on the first option, one below it or onto the extra row on
    // the last.
    if (proposed.section < kOptionSection)
        return IndexPath{kOptionSection, 0};
    if (proposed.section > kOptionSection || proposed.row > last)
        return IndexPath{kOptionSection, last};
    return proposed;
}

// ---- Rows

void TRPropertyDetailViewController::textFieldCellDidChangeText(TRTextFieldCell& cell) {
    TableView* table = tableView();
    if (!table)
        return;
    // The row is looked up on every change, since insertions, deletions and moves shift the rows
    // under a cell. A cell no longer in the table is ignored.
    auto path = table->indexPathForCell(&cell);
    if (!path)
        return;
    std::string text = cell.textField().text();
    if (path->section == kNameSection) {
        // The name is taken as typed, without trimming.
        propertyItem_->setName(text);
        return;
    }
    if (path->section != kOptionSection)
        return;
    auto options = propertyItem_->optionalValues();
    // Text in an existing option replaces its entry on each change. Emptying the field leaves an
    // empty entry in place, so the rows and the list keep the same count.
    if (path->row < optionCount()) {
        (*options)[size_t(path->row)] = text;
        propertyItem_->setOptionalValues(std::move(options));
        return;
    }
    // An empty extra row makes no option.
    if (text.empty())
        return;
    if (!options) {
        options.emplace();
        options->reserve(16);
    }
    // The first text typed in the extra row makes a new option. With A and B listed, typing "C" in
    // row 2 makes the list A, B, C, a row is inserted at 2, and the extra row moves down to 3 with
    // its field cleared.
    options->push_back(text);
    propertyItem_->setOptionalValues(std::move(options));
    cell.textField().setText("");
    int64_t row = optionCount() - 1;
    table->insertRowsAtIndexPathsWithRowAnimation({IndexPath{kOptionSection, row}},
                                                  TableViewRowAnimation::Fade);
    // The scroll goes one row past the new option, so that the extra row stays in view for the
    // next entry.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        IndexPath{kOptionSection, row + 1}, platform::TableViewScrollPosition::Bottom, true);
    // Typing goes on in the new option once the insertion has settled.
    std::weak_ptr<TRPropertyDetailViewController> weak = selfAs<TRPropertyDetailViewController>();
    platform::DispatchQueue::main()->async([weak, row] {
        if (auto self = weak.lock())
            self->focusOptionAtIndex(row);
    });
}

// Puts the cursor in an option's field, which needs the cell to be on screen. The pending layout
// is done first so that a newly inserted row exists, then the table scrolls to it.
void TRPropertyDetailViewController::focusOptionAtIndex(int64_t index) {
    TableView* table = tableView();
    if (!table || index < 0)
        return;
    if (auto root = viewIfLoaded())
        root->layoutIfNeeded();
    // The scroll is not animated, so the row is in place at once; the layout after it builds the
    // cell that is looked up next. An animated scroll could leave that lookup without a cell.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        IndexPath{kOptionSection, index}, platform::TableViewScrollPosition::Middle, false);
    table->layoutIfNeeded();
    if (auto cell = optionFieldCellAtIndex(index))
        cell->becomeFirstResponder();
}
