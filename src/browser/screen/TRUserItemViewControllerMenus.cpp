/*
 * Builds the action sheet of a single row and the shadow menu for the whole selection, and handles
 * delete confirmation and sharing. The sheet's steps depend on the item the row stands for, a link
 * being resolved to its origin first; the menu's rows depend on what the selected items have in
 * common. Both wrap their actions in blocks that hold the browser weakly and call its methods, so
 * nothing runs once the screen is gone. Items are captured by value when a menu is built, so a
 * later change of selection does not alter what an action works on.
 */
#include "browser/screen/TRUserItemViewController.h"

#include "browser/screen/TRBrowserScreenSeams.h"
#include "foundation/image/KSImageNamed.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserTag.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

using MenuBrowser = TRUserItemViewController;
using MenuBrowserAction = std::function<void(MenuBrowser&)>;

std::string menusLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

bool isMemberOfGISLayer(const std::shared_ptr<TRItem>& item) {
    const auto* member = dynamic_cast<const TRGISLayerSupportItem*>(item.get());
    return member && member->GISLayerID() != 0;
}

// A whole-world map has nothing to pan to.
bool onlineMapCanPan(const TRUserOnlineTiledMap& map) {
    const TRCoordinateRegion region = map.recordBoundingRegion();
    // Panning is refused only when both spans are full: longitude -180 to 180 gives 360 and
    // latitude -90 to 90 gives 180, so neither test holds. A map from 100 to 120 degrees east
    // spans 20 and can be panned to.
    return region.northeast.longitude - region.southwest.longitude < 360 ||
           region.northeast.latitude - region.southwest.latitude < 180;
}

MenuBrowser::Items itemsOfEntries(const MenuBrowser::Entries& entries) {
    MenuBrowser::Items items;
    // Entries that are null or not a TRItem are dropped, so the result can be shorter than the
    // input, or empty.
    for (const auto& entry : entries)
        if (auto item = std::dynamic_pointer_cast<TRItem>(entry))
            items.push_back(item);
    return items;
}

// Builds the actions of a row's sheet; each acts on the browser while it is
// still there.
class RowSheetActions {
public:
    explicit RowSheetActions(std::weak_ptr<MenuBrowser> browser) : browser_(std::move(browser)) {}

    void add(const char* key, MenuBrowserAction body,
             int32_t style = KSPopAlertActionStyleDefault) {
        // The handler captures a copy of the weak pointer instead of this, so it does not depend
        // on the builder, which is a local variable of the method that shows the sheet.
        std::weak_ptr<MenuBrowser> weak = browser_;
        actions_.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
            menusLocalized(key), style, [weak, body = std::move(body)] {
                if (auto self = weak.lock())
                    body(*self);
            }));
    }
    const KSPopAlertActions& actions() const { return actions_; }

private:
    std::weak_ptr<MenuBrowser> browser_;
    KSPopAlertActions actions_;
};

void addShowOrHideActions(RowSheetActions& sheet, const std::shared_ptr<TRItem>& s, bool shown) {
    if (shown)
        sheet.add("MyMap_Operation_HideFromMap", [s](MenuBrowser& b) {
            b.performShowOnMapOnItemsShowShowProgressOnCompletion({s}, false, false, nullptr);
        });
    else
        sheet.add("MyMap_Operation_ShowOnMap", [s](MenuBrowser& b) {
            b.performShowOnMapOnItemsShowShowProgressOnCompletion({s}, true, false, nullptr);
        });
}

// Steps for a map item that has a show-on-map flag.
void addMapItemActions(RowSheetActions& sheet, const std::shared_ptr<TRItem>& s,
                       const TRShowOnMapSupportItem& flag) {
    auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(s);
    auto online = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(s);
    // Layers and bounded online maps get a pan, and map items that are not online maps get a
    // select. An online map covering the whole world gets neither, only show or hide.
    if (layer || (online && onlineMapCanPan(*online)))
        sheet.add("MyMap_Operation_PanToItem", [s](MenuBrowser& b) { b.performPanToItem(s); });
    else if (!online)
        sheet.add("MyMap_Operation_SelectOnMap",
                  [s](MenuBrowser& b) { b.performSelectOnMapForItem(s); });
    addShowOrHideActions(sheet, s, flag.isShowOnMap());
    if (layer)
        sheet.add("GISLayer_Convert2Folder_Action_TT",
                  [layer](MenuBrowser& b) { b.performConvertGISLayerToCategory(layer); });
}

void addCategoryActions(RowSheetActions& sheet, const std::shared_ptr<TRUserCategory>& category) {
    platform::IndexSet types;
    // The types are read while the sheet is being built and used twice: to decide whether map
    // steps make sense, and as input for the conversion to a layer.
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { types = dao.typesOfItemsInCategory(category); });
    bool showable = false;
    for (uint64_t type : types)
        showable = showable || TRUserItemTypeSupportShowOnMap(TRItemType(type));
    // One showable type in the folder is enough. No single shown state is read for a folder, so
    // show and hide are both offered, and these steps run with progress.
    if (showable) {
        std::shared_ptr<TRItem> s = category;
        sheet.add("MyMap_Operation_PanToItem",
                  [s](MenuBrowser& b) { b.performFocusOnMapOnItemsShowProgress({s}, true); });
        sheet.add("MyMap_Operation_ShowOnMap", [s](MenuBrowser& b) {
            b.performShowOnMapOnItemsShowShowProgressOnCompletion({s}, true, true, nullptr);
        });
        sheet.add("MyMap_Operation_HideFromMap", [s](MenuBrowser& b) {
            b.performShowOnMapOnItemsShowShowProgressOnCompletion({s}, false, true, nullptr);
        });
    }
    sheet.add("GISLayer_Folder2Layer_Convert_Action_TT", [category, types](MenuBrowser& b) {
        b.performConvertCategoryToGISLayerWithSubitemTypes(category, types);
    });
}

void addFeatureClassActions(RowSheetActions& sheet,
                            const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    sheet.add("MyMap_Operation_EditDetail",
              [featureClass](MenuBrowser& b) { b.showDetailOfItemEditing(featureClass, true); });
    // The layer step is left out when the lookup gives 0 for the class's preferred type.
    if (TRMapGISLayer::geoTypeCanApplyFeatureClassOfPreferType(featureClass->preferType()) != 0)
        sheet.add("MyMap_Add_New_GISLayer", [featureClass](MenuBrowser& b) {
            b.performCreateGISLayerByFeatureClass(featureClass);
        });
}

// The operations on the item s, what a row stands for (steps before the
// link and share entries).
void addItemActions(RowSheetActions& sheet, const std::shared_ptr<TRItem>& s) {
    if (!s)
        return;
    const auto* flag = dynamic_cast<const TRShowOnMapSupportItem*>(s.get());
    // Tested before the map-item branch: a layer member can be a map item with a flag too, and
    // would otherwise be given show and hide steps of its own.
    if (isMemberOfGISLayer(s)) {
        // A member is drawn with its layer: only its selection, and only
        // while the layer is on the map.
        const uint64_t layerID = dynamic_cast<const TRGISLayerSupportItem&>(*s).GISLayerID();
        bool visible = false;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { visible = dao.isVisibleOfItemID(layerID); });
        if (visible)
            sheet.add("MyMap_Operation_SelectOnMap",
                      [s](MenuBrowser& b) { b.performSelectOnMapForItem(s); });
    } else if (flag && std::dynamic_pointer_cast<TRMapItem>(s)) {
        addMapItemActions(sheet, s, *flag);
    } else if (auto category = std::dynamic_pointer_cast<TRUserCategory>(s)) {
        addCategoryActions(sheet, category);
    } else if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(s)) {
        addFeatureClassActions(sheet, featureClass);
    }
    // Stands apart from the chain above, so a route gets this step on top of whatever its branch
    // has added.
    if (auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(s))
        sheet.add("MyMap_Operation_MakePolyline",
                  [route](MenuBrowser& b) { b.performMakePolylineFromDirectionRoute(route); });
}

// --- Selection-tool menu rows.

using MenuCell = std::shared_ptr<TRShadowMenuCell>;

// Gives a browser action the signature that menu cells call. The cell and the two pointer
// arguments are ignored, and a browser that is gone turns the tap into a no-op.
KSSimpleCell::DidSelectRowBlock menuBlock(std::weak_ptr<MenuBrowser> weak, MenuBrowserAction body) {
    return [weak = std::move(weak), body = std::move(body)](KSSimpleCell&, bool*,
                                                            KSSimpleCellCheckAction*) {
        if (auto self = weak.lock())
            body(*self);
    };
}

MenuCell namedIconCell(const char* key, const char* iconName,
                       KSSimpleCell::DidSelectRowBlock block) {
    return TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        menusLocalized(key), std::string(iconName), nullptr, std::move(block));
}

MenuCell imageIconCell(const char* key, const std::shared_ptr<KSImage>& image,
                       KSSimpleCell::DidSelectRowBlock block) {
    return TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        menusLocalized(key), std::nullopt, image, nullptr, std::move(block));
}

// The geometry type every item would take in a GIS layer; 0 when they
// differ or none fits.
uint8_t commonLayerGeometryType(const MenuBrowser::Items& items) {
    if (items.empty())
        return 0;
    auto typeOf = [](const std::shared_ptr<TRItem>& item) {
        return item ? uint8_t(TRUserGISLayer::geometryTypeSupportsItemType(
                          TRItemTypeOfClass(item->itemClass())))
                    : uint8_t(0);
    };
    // The first item sets the type and the others must match it: types 1, 1, 1 give 1, while 1, 1,
    // 2 give 0. A null item counts as 0, so it makes the result 0 as well.
    const uint8_t first = typeOf(items.front());
    if (first == 0)
        return 0;
    for (const auto& item : items)
        if (typeOf(item) != first)
            return 0;
    return first;
}

// Says which of the two map rows the selection menu gets. With both false the whole map section
// goes, its pan row included.
struct ShowHideOffer {
    bool show = false;
    bool hide = false;
};

ShowHideOffer showHideOfferFor(const MenuBrowser::Items& items, bool hasMembers) {
    // One layer member in the selection is enough to drop the map rows, since a member is drawn
    // with its layer and not switched alone.
    if (hasMembers)
        return {};
    // A single item with a flag is offered only the opposite of its present state: shown gives
    // {false, true}, hidden gives {true, false}. A single item without a flag goes on to the loop
    // below.
    if (items.size() == 1)
        if (const auto* flag = dynamic_cast<const TRShowOnMapSupportItem*>(items.front().get()))
            return flag->isShowOnMap() ? ShowHideOffer{false, true} : ShowHideOffer{true, false};
    // For several items the flags are not compared: one item that has a flag, or one folder, is
    // enough to offer both rows.
    for (const auto& item : items)
        if (dynamic_cast<const TRShowOnMapSupportItem*>(item.get()) ||
            std::dynamic_pointer_cast<TRUserCategory>(item))
            return {true, true};
    return {};
}

void addMoveCopyLinkRows(KSShadowMenu& menu, const std::weak_ptr<MenuBrowser>& weak,
                         const MenuBrowser::Items& items) {
    menu.addCell(
        namedIconCell("MyMap_Operation_MoveTo", "featureicon_blank",
                      menuBlock(weak, [items](MenuBrowser& b) { b.performMoveOnItems(items); })));
    // The value is nonzero only when the items agree on one geometry type. It is passed on with
    // the items, so the move knows which kind of layer to look for.
    if (const uint8_t g = commonLayerGeometryType(items))
        menu.addCell(namedIconCell("MyMap_Operation_MoveToLayer", "featureicon_blank",
                                   menuBlock(weak, [items, g](MenuBrowser& b) {
                                       b.performMoveItemsToLayerOfGeometryType(items, g);
                                   })));
    menu.addCell(
        namedIconCell("MyMap_Operation_CopyTo", "featureicon_blank",
                      menuBlock(weak, [items](MenuBrowser& b) { b.performCopyOnItems(items); })));
    size_t links = 0;
    // Each comparison adds 0 or 1. Of three items, no links means saving links is offered, three
    // links means cloning is offered, and one or two links means neither is.
    for (const auto& item : items)
        links += std::dynamic_pointer_cast<TRUserShortcut>(item) != nullptr;
    if (links == 0)
        menu.addCell(imageIconCell(
            "MyMap_Operation_SaveLinkTo",
            MenuBrowser::featureIconImageFromImage(KSImageNamed("icon_shortcut_mark")),
            menuBlock(weak, [items](MenuBrowser& b) { b.performCreateLinkOnItems(items); })));
    if (links == items.size())
        menu.addCell(namedIconCell(
            "MyMap_Operation_CloneLink", "featureicon_blank",
            menuBlock(weak, [items](MenuBrowser& b) { b.performCloneLinkOnItems(items); })));
}

void addMapRows(KSShadowMenu& menu, const std::weak_ptr<MenuBrowser>& weak,
                const MenuBrowser::Items& items, ShowHideOffer offer) {
    if (!offer.show && !offer.hide)
        return;
    menu.addCell(TRShadowMenuCell::seperatorLineCell());
    // The pan row comes with either offer. It works for hidden items too, because focusing shows
    // the items before it pans.
    menu.addCell(namedIconCell("MyMap_Operation_PanToItem", "menu_icon_locating_focus",
                               menuBlock(weak, [items](MenuBrowser& b) {
                                   b.performFocusOnMapOnItemsShowProgress(items, true);
                               })));
    if (offer.show)
        menu.addCell(namedIconCell("MyMap_Operation_ShowOnMap", "featureicon_showonmap",
                                   menuBlock(weak, [items](MenuBrowser& b) {
                                       b.performShowOnMapOnItemsShowShowProgressOnCompletion(
                                           items, true, true, nullptr);
                                   })));
    // The show-on-map icon goes to the first of the two rows: hide takes it only when there is no
    // show row above, and is blank otherwise.
    if (offer.hide)
        menu.addCell(namedIconCell("MyMap_Operation_HideFromMap",
                                   offer.show ? "featureicon_blank" : "featureicon_showonmap",
                                   menuBlock(weak, [items](MenuBrowser& b) {
                                       b.performShowOnMapOnItemsShowShowProgressOnCompletion(
                                           items, false, true, nullptr);
                                   })));
}

} // namespace

// --- Row sheet -----------------------------------------------------------------

void TRUserItemViewController::onOperationOfItemIndexPath(const Entry& entry,
                                                          platform::IndexPath indexPath) {
    auto rowItem = std::dynamic_pointer_cast<TRItem>(entry);
    auto* table = tableView();
    if (!rowItem || !table)
        return;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    auto deselect = [weak, indexPath] {
        if (auto self = weak.lock())
            if (auto* rows = self->tableView())
                rows->deselectRowAtIndexPathAnimated(indexPath, true);
    };
    auto link = std::dynamic_pointer_cast<TRUserShortcut>(rowItem);
    // For a link, the item steps act on its origin, while the title, clone and delete use the
    // row's own item. A null origin simply adds no item steps.
    std::shared_ptr<TRItem> s = link ? link->originItem() : rowItem;
    std::shared_ptr<platform::View> cell = table->cellForRowAtIndexPath(indexPath);

    RowSheetActions sheet(weak);
    addItemActions(sheet, s);
    if (link) {
        sheet.add("MyMap_Operation_Target",
                  [s](MenuBrowser& b) { b.performJumpToFolderOfItemsAnimated({s}, true); });
        if (header_ && header_->isListingFavorites())
            sheet.add("MyMap_Operation_CloneLink",
                      [link](MenuBrowser& b) { b.performCloneLinkOnItems({link}); });
    } else {
        // Only rows that are not links can be shared. The cell serves as the anchor for the share
        // view, and deselect is handed on as the completion.
        sheet.add("MyMap_Operation_Share", [rowItem, cell, deselect](MenuBrowser& b) {
            b.performShareOnItemsPopTargetViewOnCompletion({rowItem}, cell, deselect);
        });
    }
    // This removes the row's own item, so deleting a link leaves its origin alone. The
    // confirmation comes from the method called here, not from the sheet.
    sheet.add(
        "MyMap_Operation_Delete",
        [rowItem](MenuBrowser& b) { b.onClickDeleteButtonOnItems({rowItem}); },
        KSPopAlertActionStyleDestructive);
    // Deselect is also the cancel handler, so dismissing the sheet without a choice clears the
    // row's highlight.
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        rowItem->titleForList(), sheet.actions(), deselect, nullptr, this, cell);
}

// --- Selection-tool menu -------------------------------------------------------

void TRUserItemViewController::onClickOperationButton(TRToolView& toolView) {
    if (!header_ || header_->isListingAllTags())
        return;
    if (header_->isSearching())
        header_->endEditing(true);
    auto root = view();
    if (!root)
        return;
    auto menu = TRShadowMenu::menu();
    menu->setCancelTouchWhenAutoDismiss(true);
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    const Entries entries = selectedItemsExceptLayerMember(false);
    const Items items = itemsOfEntries(entries);
    const bool hasMembers = hasGISLayerMemberInList(entries);
    const bool folders = header_->isListingFavorites();
    // Capturing by reference holds because the lambda is called only within this method, while
    // menu and weak are still alive.
    auto newFolderRow = [&] {
        menu->addCell(
            namedIconCell("MyMap_Add_New_Category", "featureicon_addfolder",
                          menuBlock(weak, [](MenuBrowser& b) { b.selectCreateCategory(); })));
    };
    // The menu is presented in the root view, so the button's bounds are converted to that view's
    // coordinates.
    const platform::Rect target = toolView.convertRectToView(toolView.bounds(), root.get());
    // With nothing selected, the folder listing still has something to offer, a new folder. Other
    // listings explain that a selection is needed and open no menu.
    if (entries.empty()) {
        if (!folders) {
            showAlertWithTitleMessage(menusLocalized("MyMap_Tool_Alert_No_Select_TT"),
                                      menusLocalized("MyMap_Tool_Alert_No_Select_MSG_Operate"));
            return;
        }
        newFolderRow();
        menu->presentInViewViewportTargetRectAnimation(root.get(), root->bounds(), target, 0);
        return;
    }
    if (folders) {
        newFolderRow();
        menu->addCell(TRShadowMenuCell::seperatorLineCell());
    }
    // The new-folder row brings its own separator; another one follows
    // only the rows of a section of their own.
    if (!hasMembers) {
        // A selection that contains a layer member skips this section and the map rows, which
        // leaves delete and, in the folder listing, new folder.
        addMoveCopyLinkRows(*menu, weak, items);
        menu->addCell(TRShadowMenuCell::seperatorLineCell());
    }
    menu->addCell(imageIconCell(
        "MyMap_Operation_Delete", KSImageNamed("tool_button_delete"),
        menuBlock(weak, [entries](MenuBrowser& b) { b.onClickDeleteButtonOnItems(entries); })));
    addMapRows(*menu, weak, items, showHideOfferFor(items, hasMembers));
    menu->presentInViewViewportTargetRectAnimation(root.get(), root->bounds(), target, 0);
}

// --- Delete confirmation and share ---------------------------------------------

void TRUserItemViewController::onClickDeleteButtonOnItems(const Entries& entries) {
    if (entries.empty())
        return;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    const bool tags = header_ && header_->isListingAllTags();
    const std::string title =
        menusLocalized(tags ? "MyMap_Delete_Tag_Confirm_TT" : "MyMap_Delete_Item_Confirm_TT");
    const std::string message = KSFormat(
        menusLocalized(tags ? "MyMap_Delete_Tag_Confirm_MSG" : "MyMap_Delete_Item_Confirm_MSG"),
        int64_t(entries.size()));
    // The tags value was read when the question was asked, so a header that changes while the
    // alert is open cannot send the entries down the other delete path.
    KSPopAlertController::Block destroy = [weak, entries, tags] {
        auto self = weak.lock();
        if (!self)
            return;
        if (tags) {
            std::vector<std::shared_ptr<TRUserTag>> list;
            for (const auto& entry : entries)
                if (auto tag = std::dynamic_pointer_cast<TRUserTag>(entry))
                    list.push_back(tag);
            self->performDeleteOnTags(list);
        } else {
            self->performDeleteOnItems(itemsOfEntries(entries));
        }
    };
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            title, message, KSPopAlertController::defaultCancelButtonTitle(),
            menusLocalized("Delete"), std::move(destroy), this);
}

void TRUserItemViewController::onClickShareButton(TRToolView& toolView) {
    if (header_ && header_->isListingAllTags())
        return;
    // The anchor is the tool view as a shared pointer; it is null if no shared pointer owns the
    // view.
    performShareOnItemsPopTargetViewOnCompletion(
        selectedItemsExceptLayerMember(false),
        std::static_pointer_cast<platform::View>(toolView.weak_from_this().lock()), nullptr);
}

void TRUserItemViewController::performShareOnItemsPopTargetViewOnCompletion(
    const Entries& entries, const std::shared_ptr<platform::View>& anchor,
    std::function<void()> completion) {
    if (header_ && header_->isListingAllTags())
        return;
    const Items items = itemsOfEntries(entries);
    // Checked after the conversion, so a selection in which no entry is a TRItem gets the alert as
    // well as an empty one.
    if (items.empty()) {
        showAlertWithTitleMessage(menusLocalized("MyMap_Tool_Alert_No_Select_TT"),
                                  menusLocalized("MyMap_Tool_Alert_No_Select_MSG_Share"));
        return;
    }
    // Sharing itself is done by a bound function, and with none bound nothing happens. The
    // completion is moved into that call, so running it is up to the bound function.
    const auto& share = TRBrowserScreenBindingBound().shareItems;
    if (share)
        share(items, selfAs<TRBasicViewController>(), anchor, std::move(completion));
}
