/*
 * Builds the rows of the edit-tool menu and keeps the slot rows in step with the custom items in
 * the settings. menuWithDelegate creates the menu, then adds the route row, one row per slot and
 * the snap switch; a slot shows its stored item or else its entry of the default table. Row blocks
 * hold the menu weakly, look up the delegate at the moment of the tap and pass the choice on. The
 * button of a slot row instead writes the settings first, then has that one row swapped and the
 * menu reloaded. The row's tag carries the slot index between these steps.
 */
#include "app/main/TREditToolShadowMenu.h"
#include "app/main/TRMainLocalized.h"

#include "browser/screen/TRUserItemViewController.h"
#include "foundation/image/KSImageNamed.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Button.h"
#include "ui/Switch.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

// The default tools of the slots, in slot order.
struct EditToolDefault {
    // A key for TRMainLocalizedString, looked up when the row is built, not text to show as it
    // stands.
    const char* title;
    const char* icon;
    // Kept as a pointer to a delegate method, so that a single block in defaultTemplateCellAtIndex
    // serves every entry of the table.
    void (TREditToolShadowMenuDelegate::*choose)(const TREditToolShadowMenuDelegate::Menu&);
};
// The position in the table is the slot index: slot 2 offers the polygon, and moving an entry
// moves its tool. Raising kSlotCount without adding an entry still compiles, but leaves null
// pointers there, and making a std::string from a null icon name is undefined.
constexpr EditToolDefault kEditToolDefaults[TREditToolShadowMenu::kSlotCount] = {
    {"EditTool_Menu_TT_AddPoint", "featureicon_add_place",
     &TREditToolShadowMenuDelegate::editToolShadowMenuDidChooseAddPlace},
    {"EditTool_Menu_TT_AddPolyline", "featureicon_add_polyline",
     &TREditToolShadowMenuDelegate::editToolShadowMenuDidChooseAddPolyline},
    {"EditTool_Menu_TT_AddPolygon", "featureicon_add_polygon",
     &TREditToolShadowMenuDelegate::editToolShadowMenuDidChooseAddPolygon},
    {"EditTool_Menu_TT_AddCircle", "featureicon_add_ellipse",
     &TREditToolShadowMenuDelegate::editToolShadowMenuDidChooseAddCircle},
    {"EditTool_Menu_TT_AddRectangle", "featureicon_add_rect",
     &TREditToolShadowMenuDelegate::editToolShadowMenuDidChooseAddRectangle},
    {"EditTool_Menu_TT_AddTextOverlay", "featureicon_add_text_overlay",
     &TREditToolShadowMenuDelegate::editToolShadowMenuDidChooseAddTextOverlay},
};

// The item a slot holds: entry `index` of the stored slots, when it is an
// item with an id.
std::shared_ptr<TRItem> editToolSlotItem(int64_t index) {
    // Asked of the settings on each call, so a tap acts on what the slot holds now, not on what it
    // held when the row was built.
    auto items = TRSettingsDAO::sharedDAO().allCustomEditMenuItems();
    // The list may be shorter than the slot count: with two entries stored, index 4 counts as an
    // empty slot.
    if (index < 0 || uint64_t(index) >= items.size())
        return nullptr;
    auto item = items[size_t(index)];
    // An id of 0 marks an empty slot; cellDidTapAccessoryButton writes that 0 to clear one.
    return item && item->itemID() != 0 ? item : nullptr;
}

// What a new item may be modelled on: the shapes, places, texts, GIS layers
// and feature classes; a direction route is made otherwise.
bool editToolCanModelOn(const std::shared_ptr<TRItem>& item) {
    TRItem* p = item.get();
    // The route is refused before the accepted types are tried, so it stays out even if its class
    // derives from one of them.
    if (!p || dynamic_cast<TRUserDirectionRoute*>(p))
        return false;
    // The casts accept derived classes too. A new kind of item must be added here before it can be
    // picked for a slot.
    return dynamic_cast<TRMapAnnotation*>(p) || dynamic_cast<TRMapPolyline*>(p) ||
           dynamic_cast<TRMapPolygon*>(p) || dynamic_cast<TRUserFeatureClass*>(p) ||
           dynamic_cast<TRMapCircle*>(p) || dynamic_cast<TRMapGISLayer*>(p) ||
           dynamic_cast<TRMapRectangle*>(p) || dynamic_cast<TRMapTextOverlay*>(p);
}

} // namespace

// Starts with one section and no rows. The rows keep weak pointers to the menu, and no shared_ptr
// to it exists while the constructor runs, so menuWithDelegate adds them afterwards.
TREditToolShadowMenu::TREditToolShadowMenu()
    : TRShadowMenu(std::vector<SectionPtr>{KSSimpleCellSection::section()}) {}

std::shared_ptr<TREditToolShadowMenu> TREditToolShadowMenu::sharedMenu() {
    return std::static_pointer_cast<TREditToolShadowMenu>(sharedView());
}

// Null when there is no delegate or when it does not implement TREditToolShadowMenuDelegate; the
// row blocks check for that and then report nothing.
std::shared_ptr<TREditToolShadowMenuDelegate> TREditToolShadowMenu::editToolDelegate() const {
    return std::dynamic_pointer_cast<TREditToolShadowMenuDelegate>(delegate());
}

std::shared_ptr<TREditToolShadowMenu>
TREditToolShadowMenu::menuWithDelegate(const std::shared_ptr<TREditToolShadowMenuDelegate>& d) {
    auto menu = std::make_shared<TREditToolShadowMenu>();
    menu->setDelegate(d);
    // The menu owns its rows and the rows own their blocks, so a strong pointer captured here
    // would keep the menu alive for good.
    std::weak_ptr<TREditToolShadowMenu> weak = menu;
    menu->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        TRMainLocalizedString("EditTool_Menu_TT_MakeRoute"), std::string("featureicon_add_rte"),
        nullptr, [weak](KSSimpleCell& cell, bool* dismiss, KSSimpleCellCheckAction*) {
            // The route is made from the menu: it stays while the user picks.
            if (dismiss)
                *dismiss = false;
            auto self = weak.lock();
            auto delegate = self ? self->editToolDelegate() : nullptr;
            if (delegate)
                delegate->editToolShadowMenuDidChooseMakeDirectionRouteAtCell(
                    std::dynamic_pointer_cast<TRShadowMenuCell>(cell.sharedView()));
        }));
    menu->addCell(TRShadowMenuCell::seperatorLineCell());
    // A copy of the list: freeing a slot in the loop below changes the settings but not the
    // entries still to be visited.
    auto items = TRSettingsDAO::sharedDAO().allCustomEditMenuItems();
    for (int64_t i = 0; i < kSlotCount; ++i) {
        std::shared_ptr<TRItem> item =
            uint64_t(i) < items.size() ? items[size_t(i)] : std::shared_ptr<TRItem>();
        if (item && item->itemID() != 0 && dynamic_cast<TRUserDirectionRoute*>(item.get())) {
            // A route cannot be made again from a slot: the slot is freed.
            TRSettingsDAO::sharedDAO().resetCustomEditMenuItemWithItemID(item->itemID());
            // Dropping the local pointer as well makes this same pass build the default row for
            // the freed slot.
            item.reset();
        }
        menu->addCell(item && item->itemID() != 0 ? menu->slotCellOfItemAtIndex(item, i)
                                                  : menu->defaultTemplateCellAtIndex(i));
    }
    menu->addCell(TRShadowMenuCell::seperatorLineCell());
    menu->addCell(menu->snapSwitchCell());
    return menu;
}

// Picks the tool by index from the default table. Callers must allow for null: index 6 is already
// out of range, and fillSlotCellWithItem then leaves the menu as it is.
std::shared_ptr<TRShadowMenuCell> TREditToolShadowMenu::defaultTemplateCellAtIndex(int64_t index) {
    if (index < 0 || index >= kSlotCount)
        return nullptr;
    const EditToolDefault& tool = kEditToolDefaults[index];
    std::weak_ptr<TREditToolShadowMenu> weak = sharedMenu();
    auto cell =
        TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
            TRMainLocalizedString(tool.title), std::string(tool.icon),
            KSImageNamed("cell_button_setting"),
            [weak, choose = tool.choose](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                auto self = weak.lock();
                auto delegate = self ? self->editToolDelegate() : nullptr;
                if (delegate)
                    ((*delegate).*choose)(self);
            },
            [weak](KSSimpleCell& cell, platform::Button& button, bool* dismiss) {
                if (dismiss)
                    *dismiss = false;
                if (auto self = weak.lock())
                    self->cellDidTapAccessoryButton(cell, button);
            });
    // cellDidTapAccessoryButton and fillSlotCellWithItem find the slot through this tag; a row
    // without the right one would change another slot.
    cell->setTag(index);
    return cell;
}

// The row block captures the item itself, so choosing the row hands the delegate the object the
// row was built from, without a new look into the settings.
std::shared_ptr<TRShadowMenuCell>
TREditToolShadowMenu::slotCellOfItemAtIndex(const std::shared_ptr<TRItem>& item, int64_t index) {
    std::weak_ptr<TREditToolShadowMenu> weak = sharedMenu();
    auto cell = TRShadowMenuCell::
        cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlockDidTapButtonBlock(
            item->titleForList(), item->subtitleForList(), item->iconImageForList(),
            KSImageNamed("cell_button_remove"),
            [weak, item](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                auto self = weak.lock();
                auto delegate = self ? self->editToolDelegate() : nullptr;
                if (delegate)
                    delegate->editToolShadowMenuDidChooseAddWithItem(self, item);
            },
            [weak](KSSimpleCell& cell, platform::Button& button, bool* dismiss) {
                if (dismiss)
                    *dismiss = false;
                if (auto self = weak.lock())
                    self->cellDidTapAccessoryButton(cell, button);
            });
    cell->setTag(index);
    return cell;
}

std::shared_ptr<TRShadowMenuCell> TREditToolShadowMenu::snapSwitchCell() {
    std::weak_ptr<TREditToolShadowMenu> weak = sharedMenu();
    auto cell = TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        TRMainLocalizedString("DataItem_Set_Enable_Snap_To_Place_TT"),
        TRMainLocalizedString("DataItem_Set_Enable_Snap_To_Place_ShortMSG"),
        KSImageNamed("featureicon_blank"), nullptr,
        [](KSSimpleCell&, bool* dismiss, KSSimpleCellCheckAction*) {
            // Only the switch itself changes snapping.
            if (dismiss)
                *dismiss = false;
        });
    // The starting state comes from the settings; later changes go to the delegate, and nothing
    // here writes them back.
    cell->setAccessoryViewWithSwitch(TRSettingsDAO::sharedDAO().enableSnapToPlaceWhenEditing());
    cell->setTurnOnSwitchWhenSelected(false);
    // The switch has already moved when this runs, so a refusal means flipping it back: turned on
    // and answered with false, it goes off again. A missing menu or delegate counts as a refusal.
    cell->setDidChangeSwitchBlock([weak](KSSimpleCell&, platform::Switch& s, bool*) {
        auto self = weak.lock();
        auto delegate = self ? self->editToolDelegate() : nullptr;
        // A state the delegate did not take is not shown either.
        if (!delegate || !delegate->editToolShadowMenuDidChooseEnableSnapEnable(self, s.isOn()))
            s.setOnAnimated(!s.isOn(), true);
    });
    return cell;
}

// Decides between emptying and filling by what the settings hold for the slot, not by the kind of
// row that was tapped.
void TREditToolShadowMenu::cellDidTapAccessoryButton(KSSimpleCell& cell, platform::Button& button) {
    const int64_t index = cell.tag();
    if (index < 0 || index >= kSlotCount)
        return;
    // Replacing the row may drop the menu's last reference to it while its own button block is
    // still running; this pointer keeps the cell alive until the method returns.
    std::shared_ptr<KSSimpleCell> keep = std::static_pointer_cast<KSSimpleCell>(cell.sharedView());
    if (editToolSlotItem(index)) {
        // The store comes before the row, since fillSlotCellWithItem changes only what is shown.
        TRSettingsDAO::sharedDAO().setCustomEditMenuItemAtIndexWithItemID(uint64_t(index), 0);
        fillSlotCellWithItem(cell, nullptr);
        return;
    }
    // The picker needs a screen to appear on, so the delegate must also be a
    // TRBasicViewController; with another kind the tap does nothing.
    auto screen = std::dynamic_pointer_cast<TRBasicViewController>(delegate());
    if (!screen)
        return;
    std::weak_ptr<TREditToolShadowMenu> weak = sharedMenu();
    // The pick arrives later, when the row may have been replaced or the menu closed. Then a lock
    // fails and the block returns before the settings are touched.
    std::weak_ptr<KSSimpleCell> weakCell = keep;
    auto picker =
        TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemBlock(
            TRMainLocalizedString("EditTool_CutsomMenu_PickItem_Tips"), editToolCanModelOn,
            [weak, weakCell, index](const std::shared_ptr<TRItem>& item) {
                auto self = weak.lock();
                auto slotCell = weakCell.lock();
                if (!self || !slotCell || !item)
                    return;
                TRSettingsDAO::sharedDAO().setCustomEditMenuItemAtIndexWithItemID(uint64_t(index),
                                                                                  item->itemID());
                self->fillSlotCellWithItem(*slotCell, item);
            });
    // On a tablet the popover is anchored to the tapped button; elsewhere the picker is pushed as
    // a full screen.
    if (platform::currentDevice().isTablet)
        screen->showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(
            picker, button.sharedView(), true);
    else
        screen->pushViewControllerAnimated(picker, true);
}

// The row of a slot becomes the item's (or the default tool's, without
// one): a new row of that kind takes its place in the menu.
void TREditToolShadowMenu::fillSlotCellWithItem(KSSimpleCell& cell,
                                                const std::shared_ptr<TRItem>& item) {
    // The replacement inherits the slot through the old row's tag, so its button keeps working on
    // the same settings entry.
    const int64_t index = cell.tag();
    auto replacement =
        item ? slotCellOfItemAtIndex(item, index) : defaultTemplateCellAtIndex(index);
    if (!replacement || !sections())
        return;
    // Copies the list of sections, not the sections: the pointers lead to the same objects, where
    // the old row is found by address and exchanged.
    auto all = *sections();
    for (auto& section : all)
        for (auto& row : section->cells())
            if (row.get() == &cell)
                row = replacement;
    reloadWithSectionsAnimated(all, false);
}
