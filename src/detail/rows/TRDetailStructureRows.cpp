// The rows of the detail screen about the structure around an item: a data
// table's field names, a feature class's rules, the class an item is bound
// to, the class's relation tools, the item's folder, its GUID and its
// links. Most open another screen or a picker; a field rename, the GUID,
// the binding, the move and the clearing of links write the store.

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/tags/TRTagContainerView.h"
#include "browser/tree/TRCategoryPickerPanelController.h"
#include "browser/tree/TRItemPickerPanelController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/rows/TRDetailValueWriteBack.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/collections/KSOrderedDictionary.h"
#include "foundation/log/KSFileLog.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "ui/Pasteboard.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/KSTableViewCell.h"
#include "uikit/menu/KSMenuController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/table/KSSimpleCellSection.h"

namespace {

using platform::IndexPath;

// A relation row is known by one of these IDs, not by its position: the tap handler looks the ID
// up in relationCellIDs_ at the tapped row. The row for clearing links can therefore disappear
// without changing what the others mean.
constexpr int64_t kStructRowsFeatureClassRelationMerge = 91;
constexpr int64_t kStructRowsFeatureClassRelationBuildLink = 92;
constexpr int64_t kStructRowsFeatureClassRelationClearLinks = 93;
constexpr uint64_t kStructRowsUserRootID = 1;
constexpr uint64_t kStructRowsLastBuiltInCategoryID = 10000;

std::string structRowsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// An inconsistent tap: one line naming the condition that failed.
void structRowsExpectationFailed(const char* condition, const char* function, int line) {
    // Function and line are passed in from the failing check, because __LINE__ written here would
    // name this helper. Callers return right after the call and do not count on it to stop them.
    ks_detail::expectationFailed(condition, function, __FILE__, line);
}

// The cast to unsigned char is required: tolower is undefined for negative values other than EOF,
// and a UTF-8 byte such as 0xC3 is -61 where char is signed.
std::string structRowsLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// SQLite compares column names without regard to ASCII case, so a field
// named like another in other case would clash in the table.
bool structRowsNameClashes(const std::vector<std::string>& names, size_t own,
                           const std::string& name) {
    // The field's own entry is skipped, so a change of case alone is no clash. With the names Name
    // and Depth, giving field 1 the name NAME clashes with field 0, while giving it depth does
    // not.
    const std::string lowered = structRowsLowered(name);
    for (size_t i = 0; i < names.size(); ++i)
        if (i != own && structRowsLowered(names[i]) == lowered)
            return true;
    return false;
}

// Tells folders of the user from built-in categories by ID. The root, 1, counts as a user folder
// although it lies in the built-in range: 1 and 10001 give true, 0, 2 and 10000 give false.
bool structRowsIsUserFolderID(uint64_t id) {
    return id > kStructRowsLastBuiltInCategoryID || id == kStructRowsUserRootID;
}

} // namespace

// Entry point for a tap on one of these rows. It only picks the handler by section; apart from the
// class relations, the handlers then ask the table whether it is editing, since the same row does
// different things in view and edit mode. Other sections are ignored.
void TRDetailInfoViewController::didSelectStructureRowAtIndexPath(platform::TableView& tableView,
                                                                  platform::IndexPath indexPath) {
    switch (indexPath.section) {
    case TRDetailInfoSectionFields:
        selectFieldRowAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionSubItems:
        selectRuleRowAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionAssociatedFeatureClass:
        selectFeatureClassRow(tableView);
        break;
    case TRDetailInfoSectionClassRelations:
        selectClassRelationRowAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionParent:
        selectParentRow(tableView);
        break;
    case TRDetailInfoSectionLinks:
        selectLinkRowAtIndexPath(tableView, indexPath);
        break;
    default:
        break;
    }
}

// ---- Fields ----

void TRDetailInfoViewController::selectFieldRowAtIndexPath(platform::TableView& tableView,
                                                           platform::IndexPath indexPath) {
    // A tap on a field name offers to copy it in view mode and opens a rename editor in edit mode.
    // Both need a data table and a row that matches one of its fields.
    auto table = std::dynamic_pointer_cast<TRUserDataTableItem>(item_);
    if (!table) {
        structRowsExpectationFailed("[_item isKindOfClass:[TRUserDataTableItem class]]", __func__,
                                    __LINE__);
        return;
    }
    const std::vector<std::string> names = table->fieldNames();
    if (indexPath.row < 0 || size_t(indexPath.row) >= names.size()) {
        structRowsExpectationFailed(
            "indexPath.row < ((TRUserDataTableItem *)_item).fieldNames.count", __func__, __LINE__);
        return;
    }
    const size_t index = size_t(indexPath.row);
    // Kept as a copy because the name is needed after this method returns: the menu copies it, and
    // the editor uses it to recognise an unchanged name and to tell the table which field to
    // rename.
    const std::string oldName = names[index];
    if (!tableView.isEditing()) {
        TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
        auto section =
            KSSimpleCellSection::sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
                structRowsLocalized("Detail_Field_String_Operation_TT") + ": \"" + oldName + "\"",
                scheme.menuCellSectionTitleFont(), scheme.menuCellSectionTitleColor(),
                scheme.menuCellBGColor(), platform::EdgeInsets{6, 10, 10, 10}, 4);
        section->addCell(TRShadowMenuCell::seperatorLineCell());
        // The block captures only the name, so copying does not depend on the screen still being
        // there.
        section->addCell(
            TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
                structRowsLocalized("Detail_Custom_Property_String_Operation_CopyValue"),
                std::nullopt, nullptr, nullptr, [oldName](KSSimpleCell&, bool*, int*) {
                    platform::Pasteboard::generalPasteboard().setString(oldName);
                }));
        auto menu =
            std::make_shared<TRShadowMenu>(std::vector<KSShadowMenu::SectionPtr>{section}, false);
        menu->setCancelTouchWhenAutoDismiss(true);
        // The menu needs both a host view and an anchor for the row. If either is missing, it is
        // not shown.
        auto anchor = anchorOfRowAtIndexPath(indexPath);
        auto host = view();
        if (host && anchor)
            menu->presentInViewTargetViewAnimation(host.get(), anchor.get(), 0);
        return;
    }
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The block answers the editor: true accepts the text, false refuses it, with the reason in
    // message if the editor passed one. It holds the table strongly and the screen weakly, so a
    // rename can still reach the table when the screen is gone.
    auto editor = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
            structRowsLocalized("Detail_Rename_Field_TT"), std::nullopt, oldName, true,
            std::nullopt, 0,
            [weak, table, index, oldName, indexPath](const std::string& newName,
                                                     std::optional<std::string>* message) {
                // An unchanged name is accepted at once, without a store write and without
                // reporting an edit.
                if (newName == oldName)
                    return true;
                // The names are read again here, because they may have changed since the editor
                // was opened. Changing Depth to depth passes, since the field's own index is left
                // out of the comparison.
                if (structRowsNameClashes(table->fieldNames(), index, newName)) {
                    if (message)
                        *message = KSFormat(
                            structRowsLocalized("Detail_Rename_Field_Already_Exists_MSG_FMT"),
                            newName);
                    return false;
                }
                KSError error;
                if (!table->renameFieldOfNameWithName(oldName, newName, &error)) {
                    // The field keeps its name; the editor stays with the
                    // typed one so the person can try another.
                    KSLogError("Can not rename field \"%@\" of data table: %@", oldName,
                               error.description());
                    if (message)
                        *message = structRowsLocalized("Common_Error_TT");
                    return false;
                }
                // The rename has already succeeded at this point; only the row's refresh and the
                // report of the edit depend on the screen.
                if (auto self = weak.lock()) {
                    if (auto* shown = self->tableView())
                        shown->reloadRowsAtIndexPathsWithRowAnimation(
                            {indexPath}, platform::TableViewRowAnimation::Fade);
                    self->handleDidEditItem();
                }
                return true;
            });
    pushViewControllerAnimated(editor, true);
}

// ---- Rules of a feature class ----

void TRDetailInfoViewController::selectRuleRowAtIndexPath(platform::TableView& tableView,
                                                          platform::IndexPath indexPath) {
    // Rows below the number of rules open a rule. With three rules, rows 0 to 2 are rules, and row
    // 3 adds one while editing and does nothing otherwise.
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    if (!featureClass || !subitems_)
        return;
    const bool editing = tableView.isEditing();
    if (indexPath.row < 0)
        return;
    if (size_t(indexPath.row) >= subitems_->size()) {
        // A tap on the extra row goes through the table's own insert path, so adding a rule is
        // handled in one place.
        if (editing)
            tableViewCommitEditingStyleForRowAtIndexPath(
                tableView, platform::TableViewCellEditingStyle::Insert, indexPath);
        return;
    }
    auto rule = (*subitems_)[size_t(indexPath.row)];
    // The rule opens in the mode this table is in, with the feature class as its parent and this
    // screen as its delegate. The result may be null, in which case nothing is pushed.
    auto screen = controllerWithItemParentItemOpenModeDelegate(
        rule, featureClass, editing ? TRDetailOpenModeEdit : TRDetailOpenModeView,
        Delegate(selfAs<TRDetailInfoViewController>()));
    if (!screen)
        return;
    if (editing)
        screen->dismissWhenEndEditing_ = true;
    pushViewControllerBackTitleAnimated(screen, featureClass->titleForList(), true);
}

// ---- The associated feature class ----

void TRDetailInfoViewController::selectFeatureClassRow(platform::TableView& tableView) {
    // Outside editing the row opens the associated class. It does the same during editing when the
    // parent is a map GIS layer, so in such a layer no other class can be picked from this row.
    // Without an associated class the tap does nothing.
    if (!tableView.isEditing() || std::dynamic_pointer_cast<TRMapGISLayer>(parentItem_)) {
        if (!associatedFeatureClass_)
            return;
        auto screen = controllerWithItemOpenModeDelegate(
            associatedFeatureClass_, openMode_, Delegate(selfAs<TRDetailInfoViewController>()));
        if (screen)
            pushViewControllerBackTitleAnimated(screen, item_->titleForList(), true);
        return;
    }
    // Only an item that can be classified may be bound to a class, and it is also the one to say
    // which class types fit.
    auto* classified = dynamic_cast<TRClassifiedItem*>(item_.get());
    if (!classified) {
        structRowsExpectationFailed("[_item conformsToProtocol:@protocol(TRClassifiedItem)]",
                                    __func__, __LINE__);
        return;
    }
    // Collects the class types this item accepts. The picker gets them as its subtypes, so the
    // choice is limited to classes that can be associated.
    platform::IndexSet subtypes;
    for (auto type : TRUserFeatureClass::allValidPreferTypes())
        if (classified->canBeAssociatedWithClassType(uint8_t(type)))
            subtypes.insert(uint64_t(type));
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The current class is passed in along with the allowed subtypes. The block holds the screen
    // weakly; a pick goes on to associateWithPickedFeatureClass.
    auto picker = std::make_shared<TRItemPickerPanelController>(
        structRowsLocalized("FeatureClassPicker_TT"),
        structRowsLocalized("FeatureClass_Choose2Associated_Tips"), TRItemTypeFeatureClass,
        subtypes, associatedFeatureClass_,
        [weak](const std::shared_ptr<TRItem>& picked) {
            if (auto self = weak.lock())
                self->associateWithPickedFeatureClass(picked);
        },
        nullptr);
    showChildViewControllerAnimatedCompletion(picker, true, nullptr);
}

// Binds the item to the picked class, store first and memory second. If the store refuses, the
// method logs it and returns before the item, associatedFeatureClass_ or a row has changed, so the
// screen goes on showing the old binding.
void TRDetailInfoViewController::associateWithPickedFeatureClass(const ItemPtr& picked) {
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(picked);
    if (!featureClass) {
        structRowsExpectationFailed("[item isKindOfClass:[TRUserFeatureClass class]]", __func__,
                                    __LINE__);
        return;
    }
    // Remembered before the binding is tried, so it records the last pick even if the store then
    // refuses it.
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(featureClass->itemID());
    TRStyleDictionary changed;
    KSError error;
    // The store also reports in changed which style values the binding altered; they are needed
    // below to bring the item in memory in line.
    const bool bound = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.associateItemWithFeatureClassStyleChangedByValues(item_, featureClass, &changed,
                                                                     e);
    });
    if (!bound) {
        KSLogError("Can not associate item with feature class: %@", error.description());
        return;
    }
    // The write changed the store, so the loaded item has to be given the same class ID and style
    // values here.
    if (auto* classified = dynamic_cast<TRClassifiedItem*>(item_.get()))
        classified->setAssociatedClassID(featureClass->itemID());
    TRApplyStyleValuesToItem(changed, item_.get());
    associatedFeatureClass_ = featureClass;
    // This call and the two setters below are told not to refresh the UI. They only prepare the
    // data, and the single section reload further down then shows all of it at once.
    reloadCustomPropertiesNeedLockNeedUpdateUI(true, false);
    tagContainerView_->updateItemFeatureClassTags(featureClass->tags());
    setItemInformationsAndRefreshUI(false);
    setItemParametersWithItemRefreshUI(item_, false);
    setItemIcon();
    if (auto* table = tableView())
        table->reloadSectionsWithRowAnimation(
            {TRDetailInfoSectionTags, TRDetailInfoSectionAssociatedFeatureClass,
             TRDetailInfoSectionParameters, TRDetailInfoSectionInformations,
             TRDetailInfoSectionCustomProperties},
            platform::TableViewRowAnimation::Fade);
    handleDidEditItem();
}

// ---- Class relations ----

void TRDetailInfoViewController::selectClassRelationRowAtIndexPath(platform::TableView& tableView,
                                                                   platform::IndexPath indexPath) {
    (void)tableView;
    // The relation rows exist for feature classes. The tapped row is turned into an ID first, and
    // the rest of the method works with that ID alone.
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    if (!featureClass) {
        structRowsExpectationFailed("[_item isKindOfClass:[TRUserFeatureClass class]]", __func__,
                                    __LINE__);
        return;
    }
    if (indexPath.row < 0 || size_t(indexPath.row) >= relationCellIDs_.size()) {
        structRowsExpectationFailed("indexPath.row < _relationCellIDs.count", __func__, __LINE__);
        return;
    }
    const int64_t id = relationCellIDs_[size_t(indexPath.row)];
    // Merging properties and building links differ only in the screen they open, so they share
    // this path. An unbound maker or a null screen ends the tap without a message.
    if (id == kStructRowsFeatureClassRelationMerge ||
        id == kStructRowsFeatureClassRelationBuildLink) {
        const auto binding = TRDetailStyleEditingBindingBound();
        const auto& maker = id == kStructRowsFeatureClassRelationMerge
                                ? binding.makePropertyMergeScreen
                                : binding.makeLinkBuilderScreen;
        auto screen = maker ? maker(featureClass) : nullptr;
        if (!screen)
            return;
        pushViewControllerAnimated(screen, true);
        // A class without custom properties gives these tools nothing to work on. The tool's
        // screen is pushed first because the alert is shown in it, and closing the alert leaves
        // that screen again.
        if (featureClass->customPropertyRelations().empty()) {
            // Weak, so that the alert's block does not keep the pushed screen alive if it has
            // already been left.
            std::weak_ptr<platform::ViewController> pushed = screen;
            KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
                structRowsLocalized("ClassRelation_Alert_TT_No_Property_TT"),
                structRowsLocalized("ClassRelation_Alert_TT_No_Property_MSG"),
                [pushed] {
                    auto shown = pushed.lock();
                    // A basic screen pops itself through its own method; any other is popped by
                    // its navigation controller, if it still has one.
                    if (auto* basic = dynamic_cast<TRBasicViewController*>(shown.get()))
                        basic->popViewControllerAnimated(true);
                    else if (shown && shown->navigationController())
                        shown->navigationController()->popViewControllerAnimated(true);
                },
                screen.get());
        }
        return;
    }
    // What remains is the clear action. It needs the loaded counts, because they supply the
    // choices in the sheet.
    if (id != kStructRowsFeatureClassRelationClearLinks || !featureClassLinkTypeWithCountInfos_)
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    KSPopAlertActions actions;
    // One action per link type, titled with its name and count, such as "Name (12)". A type
    // without a name shows the count alone. The row's index path travels along, because clearing
    // may end up deleting that row.
    for (const auto& [type, count] : *featureClassLinkTypeWithCountInfos_) {
        const uint32_t linkType = type;
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            TRLocalizedNameOfLinkType(type).value_or("") + KSFormat(" (%@)", std::to_string(count)),
            [weak, linkType, indexPath] {
                if (auto self = weak.lock())
                    self->clearLinksOfTypeAtIndexPath(linkType, indexPath);
            }));
    }
    // With a single type, an action for all would repeat the one above it, so it is added from two
    // types on. It passes 0, which clearLinksOfTypeAtIndexPath takes as every type.
    if (featureClassLinkTypeWithCountInfos_->size() >= 2)
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            structRowsLocalized("ClassRelation_ClearLinks_Option_TT_All"), [weak, indexPath] {
                if (auto self = weak.lock())
                    self->clearLinksOfTypeAtIndexPath(0, indexPath);
            }));
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        structRowsLocalized("ClassRelation_ClearLinks_ChooseType_TT"), actions, this,
        anchorOfRowAtIndexPath(indexPath));
}

// Clears the links of one type, or of all types for 0, on a background queue behind a busy screen
// with a cancel button. The result returns to the main thread, where the counts and, if none are
// left, the row are updated.
void TRDetailInfoViewController::clearLinksOfTypeAtIndexPath(uint32_t linkType,
                                                             platform::IndexPath indexPath) {
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    if (!featureClass)
        return;
    showBusyScreenWithTitleCancelButtonAnimated(
        structRowsLocalized("ClassRelation_ClearLinks_TT_Processing"), true, true);
    // Held until the job is back: the quit flag is the screen's.
    auto held = selfAs<TRDetailInfoViewController>();
    // A raw pointer into the screen, valid only while held or its successor in the blocks keeps
    // the screen alive.
    KSQuitFlag* quit = pointerOfDidClickCancel();
    // The block is mutable so that held can be moved on into the main thread block. A copy left
    // behind here could drop the last reference to the screen on the background thread.
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([held = std::move(held), featureClass, linkType, indexPath, quit]() mutable {
            uint64_t removed = 0;
            KSError error;
            // The flag goes down to the store call, so a tap on cancel can end the work early. The
            // number of removed links comes back in removed.
            const bool cleared = TRUserDataDAO::updateWithQuitBlock(
                quit, &error, [&](TRUserDataDAO& dao, KSQuitFlag* flag, KSError* e) {
                    return dao.clearLinkRelationshipsOfTypeFromFeatureClassLinkCountQuit(
                        linkType, featureClass, &removed, flag, e);
                });
            KSDispatchAsyncOnMainThread(
                [self = std::move(held), linkType, indexPath, cleared, removed, error] {
                    if (!self)
                        return;
                    // Hidden before the outcome is looked at, so it goes away after a cancel, a
                    // failure and a success alike. A cancel then ends silently, while a failure
                    // shows an alert.
                    self->hideAllBusyScreenAnimated(true);
                    // A cancel that comes after the commit is too late: the
                    // links are gone, so must the row's counts be.
                    if (!cleared && self->didClickCancel())
                        return;
                    if (!cleared) {
                        KSLogError("Can not clear links of feature class: %@", error.description());
                        self->showAlertWithTitleMessage(structRowsLocalized("Common_Error_TT"),
                                                        structRowsLocalized("Common_Error_MSG"));
                        return;
                    }
                    // Brings the counts in line with the store without another query. With 5 links
                    // of type 1 and 3 of type 2, clearing type 1 leaves the entry for type 2 and
                    // the row stays; clearing 0, or type 2 afterwards, empties the map and resets
                    // it.
                    auto& counts = self->featureClassLinkTypeWithCountInfos_;
                    if (counts) {
                        if (linkType == 0)
                            counts->clear();
                        else
                            counts->erase(linkType);
                        if (counts->empty())
                            counts.reset();
                    }
                    // With no counts left there is nothing to clear, so the row goes. Its ID is
                    // erased before the table deletes the row, because a table checks its row
                    // count against its data during a deletion. If the ID is no longer there, the
                    // table is left alone, so no other row is deleted by mistake.
                    if (!counts) {
                        auto& ids = self->relationCellIDs_;
                        auto at = std::find(ids.begin(), ids.end(),
                                            kStructRowsFeatureClassRelationClearLinks);
                        if (at != ids.end()) {
                            ids.erase(at);
                            if (auto* table = self->tableView())
                                table->deleteRowsAtIndexPathsWithRowAnimation(
                                    {indexPath}, platform::TableViewRowAnimation::Fade);
                        }
                    }
                    KSPopAlertController::showAlertWithTitleMessageInViewController(
                        structRowsLocalized("ClassRelation_ClearLinks_Succeed_TT"),
                        KSFormat(structRowsLocalized("ClassRelation_ClearLinks_Succeed_MSG_Fmt"),
                                 std::to_string(removed)),
                        self.get());
                });
        });
}

// ---- Parent folder ----

void TRDetailInfoViewController::selectParentRow(platform::TableView& tableView) {
    // In edit mode the row moves the item to another folder; otherwise it leaves the screen and
    // jumps to the folder. Moving needs a parent that is a category and a user folder by its ID.
    if (!parentItem_)
        return;
    auto folder = std::dynamic_pointer_cast<TRUserCategory>(parentItem_);
    const bool userFolder = structRowsIsUserFolderID(parentItem_->itemID());
    if (tableView.isEditing() && folder && userFolder) {
        std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
        auto picker = TRCategoryPickerPanelController::
            pickerWithCurrentCategoryForItemsWithFooterSelectionBlockDismissBlock(
                folder, {item_}, structRowsLocalized("Detail_Operation_PickCategoryInfo"),
                [weak](const std::shared_ptr<TRUserCategory>& picked) {
                    // Runs when a folder is chosen, which may be after the screen has closed;
                    // then, or with no folder picked, nothing is moved.
                    auto self = weak.lock();
                    if (!self || !picked || !self->item_)
                        return;
                    const uint64_t itemID = self->item_->itemID();
                    std::shared_ptr<TRItem> parent;
                    bool moved = false;
                    // The move and the reading of the new parent share one access, and the screen
                    // shows the parent the store returns instead of assuming the picked one. If
                    // the move fails, the row stays as it is.
                    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
                        moved = dao.updateItemOfIDParentCategoryID(itemID, picked->itemID());
                        parent = dao.parentOfItemID(itemID);
                    });
                    if (!moved)
                        return;
                    self->setItemParentRefreshUI(parent, true);
                    self->handleDidEditItem();
                },
                nullptr);
        if (picker)
            showChildViewControllerAnimatedCompletion(picker, true, nullptr);
        // Reached even when no picker could be made, so a tap in edit mode does not fall through
        // to the jump below.
        return;
    }
    auto listener = delegate();
    // Built-in folders are not jumped to. The delegate is asked whether it supports the jump
    // before this screen is closed.
    if (!userFolder || !listener || !listener->respondsToJumpToFolderOfItem())
        return;
    // When the parent is a category, the jump target is the item itself; for any other kind of
    // parent it is the parent.
    popViewControllerAnimatedJumpToItemAfterDismiss(true, folder ? item_ : parentItem_);
}

// ---- GUID and links ----

bool TRDetailInfoViewController::acceptEditedGUID(const std::string& guid,
                                                  std::optional<std::string>* message) {
    // Answers the GUID editor: true accepts, false refuses with a message because the GUID is
    // already in use. A feature class carries its own GUID, other items use itemGUID_. An
    // unchanged value is accepted without touching the store.
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    const std::optional<std::string> current = featureClass ? featureClass->guid() : itemGUID_;
    if (current && *current == guid)
        return true;
    // Covers a class whose GUID is changed and then changed back before Done. If A is registered
    // and the person enters B and then A again, the store still knows A, but as this class's own,
    // so the lookup for duplicates must be skipped.
    bool registeredSame = false;
    if (featureClass) {
        auto registered =
            TRUserFeatureClassManager::sharedManager().featureClassOfID(featureClass->itemID());
        registeredSame = registered && registered->guid() && *registered->guid() == guid;
    }
    if (!registeredSame) {
        bool known = false;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { known = dao.existItemGUID(guid); });
        if (known) {
            if (message)
                *message = KSFormat(structRowsLocalized("GUID_Alert_MSG_Already_Exist"), guid);
            return false;
        }
    }
    // The GUID is the first row of the links section, so only that row is reloaded.
    auto refresh = [this] {
        if (auto* table = tableView())
            table->reloadRowsAtIndexPathsWithRowAnimation(
                {IndexPath::indexPathForRowInSection(0, TRDetailInfoSectionLinks)},
                platform::TableViewRowAnimation::None);
    };
    // A feature class is changed only in memory here, and the flag has the change applied at Done.
    // Other items take the path below and are written straight away.
    if (featureClass) {
        changeDataAndUpdateCustomPropertiesCell([&] { featureClass->setGuid(guid); });
        setNeedToApplyFeatureClassWhileDone(true);
        refresh();
        return true;
    }
    const uint64_t itemID = item_->itemID();
    // The old value is kept so that revert can put it back if the write fails.
    const std::optional<std::string> old = itemGUID_;
    // The helper is given each step as a block: set the value, undo it, redraw the row and write
    // it. The write block captures only the ID and the GUID, both by value, and does not use the
    // screen. The editor is told true whatever the write returns.
    TRDetailWriteBackValue(*this, {.apply = [this, guid] { itemGUID_ = guid; },
                                   .revert = [this, old] { itemGUID_ = old; },
                                   .refresh = refresh,
                                   .write =
                                       [itemID, guid](KSError* e) {
                                           bool ok = false;
                                           TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
                                               ok = dao.updateItemOfIDGUID(itemID, guid, e);
                                           });
                                           return ok;
                                       },
                                   .announce = {},
                                   .failureLog = "Can not update GUID of item"});
    return true;
}

void TRDetailInfoViewController::selectLinkRowAtIndexPath(platform::TableView& tableView,
                                                          platform::IndexPath indexPath) {
    // Row 0 is the GUID and the rows after it are links. Editing changes what both do: the GUID is
    // edited instead of copied, and a linked item opens in edit mode.
    const bool editing = tableView.isEditing();
    if (indexPath.row == 0) {
        auto cell =
            std::dynamic_pointer_cast<KSTableViewCell>(tableView.cellForRowAtIndexPath(indexPath));
        // The text is taken from the visible cell. Without a cell or its detail label it is empty,
        // and the editor then starts empty.
        const std::string shown =
            cell && cell->detailTextLabel() ? cell->detailTextLabel()->text() : std::string();
        if (editing) {
            std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
            auto editor = TRInputTextViewController::
                controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
                    structRowsLocalized("GUID_Title"), structRowsLocalized("GUID_Edit_DESC"), shown,
                    true, std::nullopt, 0,
                    [weak](const std::string& guid, std::optional<std::string>* message) {
                        auto self = weak.lock();
                        // If the screen is gone, the answer is true, so the editor can close
                        // instead of refusing a value that nobody can take any more.
                        return !self || self->acceptEditedGUID(guid, message);
                    });
            pushViewControllerAnimated(editor, true);
            return;
        }
        // The copy menu is placed on the cell and cannot be shown without one, whereas the editor
        // above can.
        if (!cell)
            return;
        auto items =
            std::make_shared<KSMutableOrderedDictionary<std::string, std::function<void()>>>();
        // The handler comes first and the title, which serves as the key, second.
        items->setObjectForKey(
            [shown] { platform::Pasteboard::generalPasteboard().setString(shown); },
            structRowsLocalized("Copy"));
        // The menu points at the GUID text when there is a label, otherwise at the whole cell. The
        // label's bounds are in its own coordinates and have to be converted, because the menu is
        // shown in the cell.
        platform::Rect target = cell->bounds();
        if (platform::Label* label = cell->detailTextLabel())
            target = cell->convertRectFromView(label->bounds(), label);
        KSMenuController::showItemsAtTargetRectInViewAnimated(items, target, cell, true);
        return;
    }
    // Row 0 is taken by the GUID, so link n sits in row n + 1. With two links, rows 1 and 2 map to
    // entries 0 and 1, and row 3 is ignored.
    if (indexPath.row < 1 || size_t(indexPath.row - 1) >= linkInfos_.size())
        return;
    auto linked = linkInfos_[size_t(indexPath.row - 1)]->item();
    if (!linked)
        return;
    // An item stored in the database gets its detail data loaded before its screen is created. An
    // item that is not stored has nothing to load and is opened as it is.
    if (linked->isInDB())
        TRUserDataDAO::accessWithBlock(
            [&](TRUserDataDAO& dao) { dao.getDetailDataOfItem(linked, nullptr); });
    // The linked item opens in the mode of this table and reports back to this screen as its
    // delegate. No screen is pushed if none could be made.
    auto screen = controllerWithItemOpenModeDelegate(
        linked, editing ? TRDetailOpenModeEdit : TRDetailOpenModeView,
        Delegate(selfAs<TRDetailInfoViewController>()));
    if (screen)
        pushViewControllerAnimated(screen, true);
}
