/*
 * Handles the bulk form's buttons: the choosers that fill its fields, the menu that saves and
 * loads settings, and the Set run. A chooser is a panel shown on the delegate screen, and its
 * callbacks reach the view through a weak pointer, so a pick made after the view is gone does
 * nothing. Picks go into the fields or setting_, while Set works from a copy of setting_ made when
 * the run starts. That run narrows items_ by class and then by condition on a background queue,
 * writes through the store once, and returns to the main queue to lift the busy screen and report.
 */
#include <algorithm>
#include <set>

#include "browser/cells/TRItemCell.h"
#include "detail/input/TRInputSnapPanelViewControllers.h"
#include "detail/properties/TRBulkEditPropertySettingCellView.h"
#include "detail/properties/TRBulkSetPropertyValuesView.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/property/TRPropertyItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

using platform::Color;
using platform::Rect;

namespace {

std::string bulkActionsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The second line is filled only when a detail is given: property names pass nullopt, function
// templates pass their description.
std::shared_ptr<platform::TableViewCell>
bulkChooserTextCell(const std::string& text, const std::optional<std::string>& detail) {
    auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                               std::string("bulkChooser"));
    cell->textLabel()->setText(text);
    if (detail && cell->detailTextLabel())
        cell->detailTextLabel()->setText(*detail);
    return cell;
}

// Names of the candidates in their order, each once.
std::vector<std::string>
bulkUniqueNames(const TRBulkSetPropertyValuesView::Properties& properties) {
    std::vector<std::string> names;
    // The set only answers whether a name was seen, while the vector keeps the order. Properties
    // named B, A, B give B, A.
    std::set<std::string> seen;
    for (const auto& property : properties)
        if (seen.insert(property->name()).second)
            names.push_back(property->name());
    return names;
}

} // namespace

// ---- Feature class

void TRBulkSetPropertyValuesView::didClickSelectFeatureClass(platform::View*) {
    endEditing();
    auto screen = delegateScreen();
    if (!screen || !setting_)
        return;
    // ID 0 and IDs the manager finds no class for are left out, so the alert below can appear even
    // when featureClassIDs_ is not empty.
    auto& manager = TRUserFeatureClassManager::sharedManager();
    std::vector<std::shared_ptr<TRUserFeatureClass>> classes;
    for (uint64_t classID : featureClassIDs_)
        if (classID != 0)
            if (auto featureClass = manager.featureClassOfID(classID))
                classes.push_back(featureClass);
    if (classes.empty()) {
        screen->showAlertWithTitleMessage(
            bulkActionsLocalized("EditTool_BulkProperty_Cannot_Choose_Feature_Class_TT"),
            bulkActionsLocalized("EditTool_BulkProperty_Cannot_Choose_Feature_Class_MSG"));
        return;
    }
    // Sorted before the panel is made, because both callbacks index their own copy of this order
    // and must agree on which class a row means. Classes with equal titles keep the order of their
    // IDs.
    std::stable_sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) {
        return KSString::localizedStandardCompare(a->titleForList(), b->titleForList()) < 0;
    });
    // The checkmark shows the class that was current when the panel opened. The selection callback
    // compares with the live setting instead.
    const uint64_t current = setting_->targetFeatureClassID();
    std::weak_ptr<TRBulkSetPropertyValuesView> weak =
        std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            bulkActionsLocalized("EditTool_BulkProperty_Choose_Feature_Class"), std::nullopt,
            classes.size(),
            [classes, current](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
                auto cell = std::make_shared<TRItemCell>(std::string("bulkClass"), nullptr);
                cell->setItem(classes[row]);
                cell->setAccessoryViewOfType(classes[row]->itemID() == current
                                                 ? TRSimpleCellAccessoryTypeCheckmark
                                                 : TRSimpleCellAccessoryTypeNone);
                return cell;
            },
            [weak, classes](uint64_t row) {
                auto self = weak.lock();
                // Picking the class that is already the target ends here, so the setting is not
                // touched for nothing.
                if (!self || row >= classes.size() ||
                    classes[row]->itemID() == self->setting_->targetFeatureClassID())
                    return;
                self->setTargetFeatureClassID(classes[row]->itemID());
            },
            [] {});
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// ---- Choosers of the filter and the name

void TRBulkSetPropertyValuesView::insertIntoFilter(const std::string& text) {
    // Focus comes back first and the selection is read after it. An empty selection inserts at the
    // caret, a non-empty one is overwritten: with the caret between a and b, inserting [x] turns
    // "ab" into "a[x]b".
    filterTextView_->becomeFirstResponder();
    filterTextView_->replaceRangeWithText(filterTextView_->selectedRange(), text);
}

// One chooser serves two fields. For the filter the picked name is inserted in square brackets;
// for the name field it replaces the text and is stored in the setting. nameHadFocus matters only
// in the second case. With no candidate names no panel opens.
void TRBulkSetPropertyValuesView::showPropertyNameChooserInsertingIntoFilter(bool intoFilter,
                                                                             bool nameHadFocus) {
    auto screen = delegateScreen();
    std::vector<std::string> names = bulkUniqueNames(propertyItems_);
    if (!screen || names.empty())
        return;
    std::weak_ptr<TRBulkSetPropertyValuesView> weak =
        std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            bulkActionsLocalized("PropertyDetail_Condition_Choose_Property"), std::nullopt,
            names.size(),
            [names](uint64_t row) { return bulkChooserTextCell(names[row], std::nullopt); },
            [weak, names, intoFilter](uint64_t row) {
                auto self = weak.lock();
                if (!self || row >= names.size())
                    return;
                if (intoFilter) {
                    // An empty name would put a bare "[]" into the condition, which refers to no
                    // property.
                    if (!names[row].empty())
                        self->insertIntoFilter("[" + names[row] + "]");
                    return;
                }
                // The field and setting_ are changed together so that they agree. The store is
                // written only when the name differs, and an unset name counts as equal to an
                // empty one.
                self->nameField_->setText(names[row]);
                if (self->setting_->propertyName().value_or("") != names[row]) {
                    self->setting_->setPropertyName(names[row]);
                    self->saveSetting();
                }
            },
            [weak, intoFilter, nameHadFocus] {
                auto self = weak.lock();
                if (!self)
                    return;
                // The filter gets the focus back whenever its chooser closes. The name field gets
                // it only if it was being edited when the button was pressed.
                if (intoFilter)
                    self->filterTextView_->becomeFirstResponder();
                else if (nameHadFocus)
                    self->nameField_->becomeFirstResponder();
            });
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRBulkSetPropertyValuesView::didClickFilterExpressionAddPropertyButton(platform::View*) {
    // The filter gives up the focus while the panel is up; the panel's dismiss callback hands it
    // back.
    filterTextView_->resignFirstResponder();
    showPropertyNameChooserInsertingIntoFilter(true, false);
}

void TRBulkSetPropertyValuesView::didClickFilterExpressionAddFunctionButton(platform::View*) {
    filterTextView_->resignFirstResponder();
    auto screen = delegateScreen();
    if (!screen)
        return;
    // The panel's callbacks hold a reference to this list, not a copy, so functionTemplates() has
    // to return a list that outlives the panel.
    const auto& templates = functionTemplates();
    std::weak_ptr<TRBulkSetPropertyValuesView> weak =
        std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            bulkActionsLocalized("PropertyDetail_Condition_Choose_Function"), std::nullopt,
            templates.size(),
            [&templates](uint64_t row) {
                // The template itself is shown as it will be inserted; only its description goes
                // through the string table.
                return bulkChooserTextCell(templates[row].first,
                                           bulkActionsLocalized(templates[row].second));
            },
            [weak, &templates](uint64_t row) {
                if (auto self = weak.lock(); self && row < templates.size())
                    self->insertIntoFilter(templates[row].first);
            },
            [weak] {
                if (auto self = weak.lock())
                    self->filterTextView_->becomeFirstResponder();
            });
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRBulkSetPropertyValuesView::didClickPropertyNameButton(platform::View*) {
    // Read before endEditing(), which would take the focus away and make this false in every case.
    const bool hadFocus = nameField_->isEditing();
    endEditing();
    showPropertyNameChooserInsertingIntoFilter(false, hadFocus);
}

// ---- Cancel and the setting menu

void TRBulkSetPropertyValuesView::didClickCancelButton(platform::View*) {
    // Cancel gives up the write to the items, not the input: the three typed texts go into
    // setting_ and are saved before the screen closes. The target class is not copied here, as it
    // is picked in a panel rather than typed.
    if (setting_) {
        // The texts as typed, even while a field still edits.
        setting_->setFilterExpression(filterTextView_->text());
        setting_->setPropertyName(nameField_->text());
        setting_->setPropertyFormatedValue(valueField_->text());
        saveSetting();
    }
    if (auto screen = delegateScreen())
        screen->hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

void TRBulkSetPropertyValuesView::didClickSettingButton(platform::View* sender) {
    // Editing ends before the menu opens, since its save entry works from setting_ and not from
    // the fields.
    endEditing();
    auto screen = delegateScreen();
    auto root = screen ? screen->view() : nullptr;
    if (!root)
        return;
    std::weak_ptr<TRBulkSetPropertyValuesView> weak =
        std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
    auto menu = TRShadowMenu::menuWithCellCapacity(2);
    menu->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        bulkActionsLocalized("EditTool_BulkProperty_Save_Current_Setting"), std::nullopt, nullptr,
        [weak](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
            if (auto self = weak.lock())
                self->saveCurrentSettingWithTitle();
        }));
    auto saved = TRSettingsDAO::sharedDAO().bulkEditPropertySettingHistories();
    // The load entry is offered only when there is something to load; no stored list and an empty
    // one are treated alike.
    if (saved && !saved->empty())
        menu->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            bulkActionsLocalized("EditTool_BulkProperty_Load_Setting"), std::nullopt, nullptr,
            [weak](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                if (auto self = weak.lock())
                    self->showLoadSettingPanel();
            }));
    // Without a sender the menu is anchored to a one-point square at the root view's origin.
    const Rect target =
        sender ? sender->convertRectToView(sender->bounds(), root.get()) : Rect{0, 0, 1, 1};
    Rect viewport = root->bounds();
    // Cuts the area offered to the menu down to the part above the button. With a root 800 high
    // and the button's top at 700, the menu gets 0 to 700. A target at or above the top edge, such
    // as the fallback square, leaves the whole root view.
    if (target.y > viewport.y && target.y < viewport.y + viewport.height)
        viewport.height = target.y - viewport.y;
    menu->presentInViewViewportTargetRectAnimation(root.get(), viewport, target, 0);
}

void TRBulkSetPropertyValuesView::saveCurrentSettingWithTitle() {
    auto screen = delegateScreen();
    if (!screen || !setting_)
        return;
    // A missing list of saved settings is taken as an empty one, so the first suggestion is the
    // prefix followed by 1.
    const std::string suggested = suggestedTitleWithPrefix(
        TRSettingsDAO::sharedDAO().bulkEditPropertySettingHistories().value_or(
            std::vector<TRBulkEditPropertySetting>{}),
        bulkActionsLocalized("EditTool_BulkProperty_Setting_Default_Title_Prefix"));
    std::weak_ptr<TRBulkSetPropertyValuesView> weak =
        std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
    auto panel = std::make_shared<TRInputTextPanelViewController>(
        suggested, bulkActionsLocalized("EditTool_BulkProperty_Setting_Not_Titled"),
        bulkActionsLocalized("EditTool_BulkProperty_Setting_Input_Title_Description"), "",
        [weak](const std::string& text) {
            auto self = weak.lock();
            if (!self || !self->setting_)
                return;
            // What is stored is the setting as it stands when the title is confirmed, not as it
            // was when the panel opened. The title is put on the form's own setting object and
            // stays there afterwards.
            self->setting_->setTitle(text);
            TRSettingsDAO::sharedDAO().addBulkEditPropertySettingToHistories(*self->setting_);
            if (auto shown = self->delegateScreen())
                shown->showTipPanelWithTips(
                    bulkActionsLocalized("EditTool_BulkProperty_Current_Setting_Saved_MSG"));
        });
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRBulkSetPropertyValuesView::showLoadSettingPanel() {
    auto screen = delegateScreen();
    // The list is read again here rather than handed over by the menu, so the panel shows the
    // settings stored at this moment.
    auto saved = TRSettingsDAO::sharedDAO().bulkEditPropertySettingHistories();
    if (!screen || !saved || saved->empty())
        return;
    // The rows' views are made once; deleting a row drops its view.
    auto rows = std::make_shared<std::vector<std::shared_ptr<TRBulkEditPropertySettingCellView>>>();
    // Row order must match the stored order, because deleting a row passes its number to the store
    // as the index there.
    for (const auto& setting : *saved) {
        auto view = std::make_shared<TRBulkEditPropertySettingCellView>();
        view->setSetting(std::make_shared<TRBulkEditPropertySetting>(setting));
        // New rows start with details shown or hidden as the footer button last left them for this
        // view.
        view->setShowSettingContent(showSettingContent_);
        rows->push_back(view);
    }
    std::weak_ptr<TRBulkSetPropertyValuesView> weak =
        std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockCellHeightBlockOnDidTapAccessoryOnSelectionDismiss(
            bulkActionsLocalized("EditTool_BulkProperty_Choose_Setting_TT"), std::nullopt,
            rows->size(),
            [rows](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
                // A cell is only a wrapper made on request around the lasting row view, so a
                // reload keeps each row's setting and its details state.
                auto cell = std::make_shared<TRBulkEditPropertySettingCell>((*rows)[row]);
                cell->setAccessoryViewWithButtonOfImage(KSImageNamed("cell_button_delete"));
                return cell;
            },
            [rows](uint64_t row, double width) {
                if (row >= rows->size())
                    return 44.0;
                // Measured at the width the row's content will have beside
                // its delete button.
                auto probe = std::make_shared<TRBulkEditPropertySettingCell>(
                    std::make_shared<TRBulkEditPropertySettingCellView>());
                probe->setAccessoryViewWithButtonOfImage(KSImageNamed("cell_button_delete"));
                probe->setFrame(Rect{0, 0, width, 44});
                probe->layoutIfNeeded();
                const double contentWidth = probe->contentView()->bounds().width;
                // The row's own view is measured, while the probe only supplies the width. A
                // content width of zero falls back to the full row width.
                return (*rows)[row]->bestHeightThatFitsWidth(contentWidth > 0 ? contentWidth
                                                                              : width);
            },
            [rows](uint64_t row, bool* remove) {
                if (row >= rows->size())
                    return;
                // The store and rows must lose the same index together. With A, B and C, deleting
                // row 1 removes B from both, and C is then row 1 in both; dropping it from one
                // alone would make later taps load or delete the wrong setting.
                TRSettingsDAO::sharedDAO().removeBulkEditPropertySettingFromHistoriesAtIndex(row);
                rows->erase(rows->begin() + int64_t(row));
                *remove = true;
            },
            [weak, rows](uint64_t row) {
                auto self = weak.lock();
                if (!self || row >= rows->size())
                    return;
                // The saved class is kept even when no item has it.
                auto loaded = std::make_shared<TRBulkEditPropertySetting>(
                    TRBulkEditPropertySetting::noTitleSettingWithSetting(*(*rows)[row]->setting()));
                // The loaded setting is a new object, so setSetting() does not take it for the one
                // already shown, and later edits in the form do not reach the row's own object. It
                // is saved as the current setting before the property items are updated.
                self->setSetting(loaded);
                self->saveSetting();
                self->updatePropertyItems();
            },
            [] {});
    // The footer button flips the details of every row.
    auto footer = platform::Button::buttonWithType(platform::ButtonType::Custom);
    footer->setTitleForState(
        bulkActionsLocalized("EditTool_BulkProperty_Load_Setting_Show_Detail_TT"),
        platform::ControlStateNormal);
    footer->setTitleColorForState(Color::white(47 / 255.0), platform::ControlStateNormal);
    footer->titleLabel()->setFont(platform::Font::systemFont(14));
    footer->setContentEdgeInsets({6, 16, 6, 16});
    footer->setCornerRadius(5);
    footer->setClipsToBounds(true);
    // Green while details are shown, light grey while they are hidden; used for the first colour
    // and after each tap.
    auto colourOf = [](bool shown) {
        return shown ? Color::rgb(149, 251, 168) : Color::white(235 / 255.0);
    };
    footer->setBackgroundColor(colourOf(showSettingContent_));
    // 1000 by 1000 is just a generous limit, so the button takes the size its title and insets
    // need. Rounding up keeps a fraction from clipping the title: 120.3 becomes 121.
    platform::Size fitted = footer->sizeThatFits(platform::Size{1000, 1000});
    footer->setFrame(Rect{0, 0, std::ceil(fitted.width), std::ceil(fitted.height)});
    // The panel is given the footer, and the footer's action refers back to the panel. A strong
    // pointer here could make the two keep each other alive.
    std::weak_ptr<TRSimpleTablePanelController> weakPanel = panel;
    // A plain pointer is enough, since the action belongs to this very button; a shared pointer
    // would make the button own itself.
    platform::Button* footerButton = footer.get();
    footer->addTargetActionForControlEvents(
        footerButton,
        [weak, weakPanel, rows, colourOf, footerButton](platform::Control&,
                                                        const platform::Event*) {
            auto self = weak.lock();
            auto shownPanel = weakPanel.lock();
            if (!self || !shownPanel)
                return;
            // The flag lives in the view, not the panel, so the choice carries over to the next
            // opening. Every row view is switched before the reload, because row heights are
            // measured from what the views then show.
            self->showSettingContent_ = !self->showSettingContent_;
            for (const auto& view : *rows)
                view->setShowSettingContent(self->showSettingContent_);
            footerButton->setBackgroundColor(colourOf(self->showSettingContent_));
            shownPanel->reloadCells();
        },
        platform::ControlEventTouchUpInside);
    panel->setPanelFooterView(footer);
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// ---- Set

void TRBulkSetPropertyValuesView::didClickDoneButton(platform::View*) {
    // Editing ends before setting_ is read, so that saving and running start from a form no longer
    // being edited.
    endEditing();
    auto screen = delegateScreen();
    if (!screen || !setting_)
        return;
    saveSetting();
    // The name is the one required entry: without it there is no property to write to. An empty
    // value or condition does not stop the run. The setting has already been saved by then, and
    // closing the alert puts the caret in the name field.
    if (setting_->propertyName().value_or("").empty()) {
        std::weak_ptr<TRBulkSetPropertyValuesView> weak =
            std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
        screen->showAlertWithTitleMessageButtonsCompletion(
            bulkActionsLocalized("EditTool_BulkProperty_Invalid_Property_Name_TT"),
            bulkActionsLocalized("EditTool_BulkProperty_Invalid_Property_Name_MSG"),
            {KSPopAlertController::defaultOKButtonTitle()}, [weak](int64_t) {
                if (auto self = weak.lock())
                    self->nameField_->becomeFirstResponder();
            });
        return;
    }
    runSetWithSetting(*setting_);
}

// Picks the targets, writes the value and reports, in that order. Everything up to the write
// happens off the main thread; the screen is touched only before the queue hop and after the
// return to the main queue.
void TRBulkSetPropertyValuesView::runSetWithSetting(const TRBulkEditPropertySetting& setting) {
    // The delegate screen must exist when this is called; didClickDoneButton() checks it first.
    auto screen = delegateScreen();
    screen->showBusyScreenAnimated(true);
    // Unlike the panel callbacks, the run holds the view strongly, so items_ stays valid until the
    // result has been reported. The setting is captured by value, so later edits in the form do
    // not alter a run under way.
    auto self = std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
    platform::DispatchQueue::global()->async([self, setting] {
        auto target = TRUserFeatureClassManager::sharedManager().featureClassOfID(
            setting.targetFeatureClassID());
        // ID 0 stands for no chosen class. The null target then lets every item through the loop
        // below.
        if (setting.targetFeatureClassID() == 0)
            target = nullptr;
        Items targets;
        for (const auto& item : self->items_) {
            // Items that carry no class give a null cast and are dropped as soon as a target class
            // is set.
            const auto* classified = dynamic_cast<const TRClassifiedItem*>(item.get());
            if (!target || (classified && classified->associatedClassID() == target->itemID()))
                targets.push_back(item);
        }
        const std::string filter = setting.filterExpression().value_or("");
        // A condition made only of spaces and tabs counts as none, and all targets stay. The
        // trimmed copy serves this test alone; the parser gets the text as typed.
        if (!KSString::stringByTrimmingCharactersInSet(
                 filter, KSCharacterSet::characterSetWithCharactersInString(" \t"))
                 .empty()) {
            auto expression = DTExpression::expressionWithStringGramma(
                filter, DTExpressionComplexConditionGramma::sharedGramma());
            // Starts empty and replaces targets even when the condition could not be parsed. Such
            // a condition therefore selects no items, rather than letting the value reach all of
            // them.
            Items kept;
            if (expression && expression->RPNComponents()) {
                // Collected once for the whole run, so each item's query asks only for the names
                // the condition uses.
                auto names = expression->allReferredVariableNames();
                for (const auto& item : targets) {
                    // Stays unset for an item without a class, or whose class the manager does not
                    // find. The relations come from the item's own class, not from the target
                    // class.
                    std::optional<TRUserDataDAO::RelationList> relations;
                    const auto* classified = dynamic_cast<const TRClassifiedItem*>(item.get());
                    if (classified)
                        if (auto own = TRUserFeatureClassManager::sharedManager().featureClassOfID(
                                classified->associatedClassID()))
                            relations = own->customPropertyRelations();
                    std::optional<std::map<std::string, DTValue>> values;
                    // One store query is made per remaining item, which is why the class narrows
                    // the list first.
                    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                        values =
                            dao.propertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
                                item->itemID(), names, relations, true);
                    });
                    // An item without values is still evaluated, with no variables, so the
                    // condition itself decides whether it stays.
                    DTExpressionVariables variables;
                    if (values)
                        variables.insert(values->begin(), values->end());
                    if (expression->evaluateBooleanWithVariables(variables))
                        kept.push_back(item);
                }
            }
            targets = std::move(kept);
        }
        // Gathering the IDs in a set means an item listed twice is written once.
        platform::IndexSet itemIDs;
        for (const auto& item : targets)
            itemIDs.insert(item->itemID());
        uint64_t setCount = 0;
        platform::IndexSet changedIDs;
        KSError error;
        // The block fills setCount and changedIDs by reference, so it has to run before
        // updateWithBlock() returns. An unset value is written as empty text.
        bool written = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao
                .bulkSetValueFormattedStringToPropertyNamedForItemIDsSetCountChangedItemIDsAddTo(
                    setting.propertyFormatedValue().value_or(""),
                    setting.propertyName().value_or(""), itemIDs, &setCount, &changedIDs, e);
        });
        // The results are captured by value, because the locals of the background block are gone
        // by the time this runs.
        platform::DispatchQueue::main()->async([self, written, setCount, changedIDs] {
            // Looked up again, as the view does not retain its screen and it may have gone during
            // the run.
            auto screen = self->delegateScreen();
            if (!screen)
                return;
            // The busy screen is lifted before either alert, on failure as well as success.
            screen->hideAllBusyScreenAnimated(true);
            if (!written) {
                screen->showAlertWithTitleMessage(bulkActionsLocalized("Common_Error_TT"),
                                                  bulkActionsLocalized("Common_Error_MSG"));
                return;
            }
            // Other screens are told only when some item really changed, and before the alert, so
            // they need not wait for it to be closed.
            if (!changedIDs.empty())
                screen->postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
                    changedIDs, nullptr, TROnMapOperationReload);
            std::weak_ptr<TRBasicViewController> weakScreen = screen;
            screen->showAlertWithTitleMessageButtonsCompletion(
                std::nullopt,
                KSFormat(bulkActionsLocalized("EditTool_BulkProperty_Succeed_Alert_MSG"),
                         static_cast<long>(setCount)),
                {KSPopAlertController::defaultOKButtonTitle()}, [weakScreen, setCount](int64_t) {
                    auto shown = weakScreen.lock();
                    // The panel closes only after something was set. A count of 0 leaves the form
                    // open, so the class, condition or name can be changed and Set pressed again.
                    if (shown && setCount != 0)
                        shown->hideFromParentViewControllerAnimatedCompletion(true, nullptr);
                });
        });
    });
}
