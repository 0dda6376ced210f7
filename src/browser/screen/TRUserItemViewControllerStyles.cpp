/*
 * Builds the style menu for the selected items and carries out the chosen change on the store, the
 * loaded items and the map. The menu button collects the targets, asks the store under its access
 * lock which settings apply, and builds rows that call one of the perform methods. Each of these,
 * some after an input screen, fills a StyleJob with a store call and a follow-up and hands it to
 * runStyleJob(). The store call gathers the changed IDs in a shared StyleJobSets; after success
 * the follow-up updates the objects in memory, and then the map is told which shown items to
 * reload. Menus, input screens and jobs hold the browser weakly, so their callbacks must cope with
 * its being gone.
 */
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/screen/TRBrowserScreenSeams.h"
#include "browser/screen/TRBrowserStoreJob.h"
#include "browser/screen/TRUserItemViewController.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapShape.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/table/KSSimpleCellSection.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

using StyleItems = TRUserItemViewController::Items;
using StyleTypeSet = TRUserDataDAO::TypeSet;

// The kinds the style changes look at.
const StyleTypeSet& styleMapItemTypes() {
    // The three sets are nested: area kinds are all in the line and area set, and that set is all
    // in this one. Kind 2, the placemark, is only in this one.
    static const StyleTypeSet types{2, 3, 4, 5, 6, 10, 12, 13, 20, 30, 40, 41, 42, 50, 70};
    return types;
}
const StyleTypeSet& styleLineAndAreaTypes() {
    static const StyleTypeSet types{3, 4, 5, 6, 10, 12, 13, 20};
    return types;
}
const StyleTypeSet& styleAreaTypes() {
    static const StyleTypeSet types{4, 5, 12, 13};
    return types;
}
constexpr uint32_t kStylePlacemarkType = 2;
// Neither this kind nor the shortcut kind is in any of the three sets, so a link has to be
// resolved to its origin before its kind is tested.
constexpr uint32_t kStyleDataItemType = 10000;
constexpr uint32_t kStyleShortcutType = 1001;

// Display mode bits of lines and areas: stroke, fill, dashed stroke.
constexpr uint32_t kStyleStrokeFillDashBits =
    TRShapeDisplayModeStroke | TRShapeDisplayModeFill | TRShapeDisplayModeDash;
// Photo mode and auto grouping switch together.
constexpr uint32_t kStylePhotoModeMask =
    TRAnnotationDisplayModePhotoMode | TRAnnotationDisplayModeAutoGrouping;
// Start colour of the colour input when the first item is no TRMapShape or there is no store to
// read from.
constexpr KSColor kStyleWhiteColor = 0x64FFFFFF;
constexpr KSColor kStyleNoColor = 0xFFFFFFFF;
// Upper end of the line width input, which starts at 0.
constexpr double kStyleLineWidthMax = 30;

std::string stylesLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A link stands for its origin.
std::shared_ptr<TRItem> styleOriginOf(const std::shared_ptr<TRItem>& item) {
    // A link may yield a null origin; callers pass the result on to a dynamic cast, which turns
    // null into null.
    if (auto link = std::dynamic_pointer_cast<TRUserShortcut>(item))
        return link->originItem();
    return item;
}

uint32_t styleTypeOfItem(const TRItem& item) {
    return uint32_t(TRItemTypeOfClass(item.itemClass()));
}

// The item's map item, when it is one of the map item kinds.
std::shared_ptr<TRMapItem> styleMapItemOfMapType(const std::shared_ptr<TRItem>& item) {
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    // Both tests are needed: the cast gives access to the map item's methods, while the set limits
    // which kinds may be styled. Null input gives null.
    if (!mapItem || !styleMapItemTypes().count(styleTypeOfItem(*mapItem)))
        return nullptr;
    return mapItem;
}

// Inside a store walk: a link is replaced by its origin, which is also
// the ID reported.
void styleResolveLink(TRUserDataDAO& dao, uint64_t* itemID, uint32_t* itemType,
                      uint64_t* changedID) {
    // Other kinds pass through untouched, changedID included. For a link all three values are
    // rewritten, so the walk goes on to test and write the origin, not the link.
    if (*itemType != kStyleShortcutType)
        return;
    *itemID = dao.originItemIDOfShortcutItemID(*itemID);
    *itemType = dao.itemTypeOfID(*itemID);
    *changedID = *itemID;
}

// What the selection allows, worked out under the store's access lock.
struct StyleMenuFlags {
    // In each On and Off pair, On means that switching on is offered and Off that switching off
    // is. Both set means the state may be mixed and the user is asked which one to apply; neither
    // set means no row.
    bool tappableOn = false;
    bool tappableOff = false;
    bool icon = false;
    bool labelOn = false;
    bool labelOff = false;
    bool photoOn = false;
    bool photoOff = false;
    bool lines = false;
    bool areas = false;
    bool dataItem = false;
};

// Fills the flags in one of two ways. For several targets or a folder the store is asked whether
// fitting kinds occur, which says nothing of their present state. For a single item its own state
// is read, so that just the opposite state is offered. The caller must hold the store's access
// lock.
StyleMenuFlags styleMenuFlagsOfTargets(TRUserDataDAO& dao, const StyleItems& targets) {
    StyleMenuFlags flags;
    // A single folder counts as several, since it can hold many items.
    const bool several =
        targets.size() > 1 ||
        (targets.size() == 1 && std::dynamic_pointer_cast<TRUserCategory>(targets.front()));
    auto has = [&](const StyleTypeSet& types) {
        return dao.hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory(types, targets, true);
    };
    if (several) {
        // On and Off are set together, so the menu shows one row that opens the Enable / Disable
        // sheet.
        flags.tappableOn = flags.tappableOff = has(styleMapItemTypes());
        const bool places = has({kStylePlacemarkType});
        flags.icon = flags.labelOn = flags.labelOff = flags.photoOn = flags.photoOff = places;
    } else if (!targets.empty()) {
        // The state read is the origin's, because a change made through a link is written to its
        // origin. Without an origin both casts below fail and the flags stay false.
        auto target = styleOriginOf(targets.front());
        if (auto mapItem = styleMapItemOfMapType(target)) {
            // Exactly one of the two is set: an item that can be tapped is offered only "off", any
            // other only "on".
            flags.tappableOff = mapItem->isSelectable();
            flags.tappableOn = !flags.tappableOff;
        }
        if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(target)) {
            flags.icon = true;
            flags.labelOff = place->needDisplayTextOnMap();
            flags.labelOn = !flags.labelOff;
            flags.photoOff = place->isPhotoModeEnable();
            flags.photoOn = !flags.photoOff;
        }
    }
    flags.lines = has(styleLineAndAreaTypes());
    // Area kinds are a subset of the line and area kinds, so the second query is skipped when the
    // first found nothing.
    flags.areas = flags.lines && has(styleAreaTypes());
    // The feature-class row: only asked for when the map kinds did not
    // already answer.
    if (!flags.tappableOn && !flags.tappableOff)
        flags.dataItem = has({kStyleDataItemType});
    return flags;
}

using StyleMenuSection = std::shared_ptr<KSSimpleCellSection>;
using StyleRowAction = std::function<void()>;

// Wraps a plain action as a menu row without subtitle or side button. The title key is localized
// here, so callers pass keys and not finished texts.
std::shared_ptr<KSSimpleCell> styleMenuRow(const std::string& titleKey, const std::string& iconName,
                                           StyleRowAction action) {
    return TRShadowMenuCell::
        cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
            stylesLocalized(titleKey), std::nullopt, iconName, nullptr,
            [action = std::move(action)](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                action();
            },
            {});
}

// The IDs a bulk style job collects, filled on the global queue and read on
// the main queue after it.
struct StyleJobSets {
    // changed drives the refresh of the listed items, changedAndShown the map notification. A
    // store call may leave changed empty when its follow-up does not read it.
    platform::IndexSet changed;
    platform::IndexSet changedAndShown;
};

} // namespace

// --- The menu ----------------------------------------------------------------------

void TRUserItemViewController::onClickStyleButton(TRToolView& toolView) {
    if (header_ && header_->isListingAllTags())
        return;
    // Tested apart from the empty target list below, so that "nothing selected" and "only layer
    // members selected" get different messages.
    if (selectedItemCount() == 0) {
        showAlertWithTitleMessage(stylesLocalized("MyMap_Tool_Alert_No_Select_TT"),
                                  stylesLocalized("MyMap_Tool_Alert_No_Select_MSG_Style"));
        return;
    }
    // Layer members are left out, and so are entries that are not a TRItem, since styles are
    // written to single stored items.
    Items targets;
    for (const auto& entry : selectedItemsExceptLayerMember(true))
        if (auto item = std::dynamic_pointer_cast<TRItem>(entry))
            targets.push_back(std::move(item));
    if (targets.empty()) {
        showAlertWithTitleMessage(stylesLocalized("MyMap_Tool_Alert_Not_ON_Layer_Member_TT"),
                                  stylesLocalized("MyMap_Tool_Alert_Not_ON_Layer_Member_MSG"));
        return;
    }
    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return;
    // The lock covers just the queries. It is released before any menu is built, so no user
    // interface work runs while the store is held.
    dao->lockForAccess();
    const StyleMenuFlags flags = styleMenuFlagsOfTargets(*dao, targets);
    dao->unlockForAccess();

    // The Enable / Disable sheet opens later, from a row's tap, when the toolView reference may no
    // longer be valid. The shared handle keeps the anchor view alive until then.
    auto anchor = toolView.sharedView();
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    // A row's action on the targets; an "Enable" / "Disable" sheet first
    // where the targets are mixed.
    auto act = [weak, targets](std::function<void(TRUserItemViewController&, const Items&)> op) {
        // The targets are copied into the row, so the change applies to what was selected when the
        // menu opened, whatever the selection is by the time of the tap.
        return [weak, targets, op] {
            if (auto self = weak.lock())
                op(*self, targets);
        };
    };
    auto choose = [weak, anchor,
                   targets](const std::string& titleKey,
                            std::function<void(TRUserItemViewController&, const Items&, bool)> op) {
        // The tap only opens the sheet; op runs from the sheet's handler, with true for Enable and
        // false for Disable. The handler locks the weak pointer again because the screen may go
        // away while the sheet is open.
        return [weak, anchor, targets, titleKey, op] {
            auto self = weak.lock();
            if (!self)
                return;
            KSPopAlertActions actions;
            for (bool enable : {true, false})
                actions.push_back(KSPopAlertAction::actionWithTitleHandler(
                    stylesLocalized(enable ? "Enable" : "Disable"), [weak, targets, op, enable] {
                        if (auto self = weak.lock())
                            op(*self, targets, enable);
                    }));
            KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
                stylesLocalized(titleKey), actions, self.get(), anchor);
        };
    };
    auto tappable = [](TRUserItemViewController& self, const Items& items, bool on) {
        self.performTappableOnMapOnItems(on, items);
    };
    // Turns a set of display mode bits into an operation with the same signature as tappable, so
    // switchRow can treat every switchable setting alike.
    auto mask = [](uint32_t bits) {
        return [bits](TRUserItemViewController& self, const Items& items, bool on) {
            self.performChangeDisplayModeOnItemsDisplayModeMaskEnable(items, bits, on);
        };
    };
    // One row of a setting that can be switched on, off, or either.
    auto switchRow = [&](StyleMenuSection& section, bool on, bool off, const std::string& keyPrefix,
                         const std::string& iconName,
                         std::function<void(TRUserItemViewController&, const Items&, bool)> op) {
        // The key suffix follows the flags: both give _ALL and the sheet, on alone gives _ON and
        // runs op with true, off alone gives _OFF and runs op with false. With neither, no row is
        // added, which may leave the section empty.
        if (on && off)
            section->addCell(
                styleMenuRow(keyPrefix + "_ALL", iconName, choose(keyPrefix + "_ALL", op)));
        else if (on || off)
            section->addCell(
                styleMenuRow(keyPrefix + (on ? "_ON" : "_OFF"), iconName,
                             act([op, on](TRUserItemViewController& self, const Items& items) {
                                 op(self, items, on);
                             })));
    };

    std::vector<StyleMenuSection> sections;
    auto tappableSection = KSSimpleCellSection::section();
    switchRow(tappableSection, flags.tappableOn, flags.tappableOff, "MyMap_EditStyle_TappableOnMap",
              "featureicon_tappable", tappable);
    auto placeSection = KSSimpleCellSection::section();
    if (flags.icon)
        placeSection->addCell(
            styleMenuRow("MyMap_EditStyle_PlaceIcon", "featureicon_itemicon",
                         act([](TRUserItemViewController& self, const Items& items) {
                             self.performChangeIconOnItems(items);
                         })));
    switchRow(placeSection, flags.labelOn, flags.labelOff, "MyMap_EditStyle_DisplayLabel",
              "featureicon_textlabel", mask(TRAnnotationDisplayModeLabel));
    switchRow(placeSection, flags.photoOn, flags.photoOff, "MyMap_EditStyle_PhotoMode",
              "featureicon_blank", mask(kStylePhotoModeMask));
    // Empty sections are dropped here, as one left in would later get a separator line with no
    // rows above it.
    for (auto& section : {tappableSection, placeSection})
        if (section->cellsCount() > 0)
            sections.push_back(section);
    if (flags.lines) {
        auto colors = KSSimpleCellSection::section();
        colors->addCell(styleMenuRow("MyMap_EditStyle_LineColor", "featureicon_linecolor",
                                     act([](TRUserItemViewController& self, const Items& items) {
                                         self.performChangeLineColorOnItems(items);
                                     })));
        if (flags.areas)
            colors->addCell(
                styleMenuRow("MyMap_EditStyle_FillColor", "featureicon_blank",
                             act([](TRUserItemViewController& self, const Items& items) {
                                 self.performChangeFillColorOnItems(items);
                             })));
        sections.push_back(colors);
        auto strokes = KSSimpleCellSection::section();
        // Copied out because the row runs after flags has gone out of scope. It decides whether
        // the input offers the choices that fill.
        const bool areas = flags.areas;
        strokes->addCell(
            styleMenuRow("MyMap_EditStyle_StrokeAndFill", "featureicon_strokefill",
                         act([areas](TRUserItemViewController& self, const Items& items) {
                             self.performChangeStrokeAndFillOnItemsCanBeFilled(items, areas);
                         })));
        strokes->addCell(styleMenuRow("MyMap_EditStyle_LineWidth", "featureicon_linewidth",
                                      act([](TRUserItemViewController& self, const Items& items) {
                                          self.performChangeLineWidthOnItems(items);
                                      })));
        sections.push_back(strokes);
    }
    // Shown when any map kind was found, or else when the data item query matched.
    if (flags.tappableOn || flags.tappableOff || flags.dataItem) {
        auto classes = KSSimpleCellSection::section();
        classes->addCell(styleMenuRow(
            "FeatureClass_Menu_Title", "featureicon_featureclass",
            act([](TRUserItemViewController& self, const Items& items) {
                // The binding may have no factory, and the factory may return null; in both cases
                // the tap does nothing.
                const auto& make = TRBrowserScreenBindingBound().makeFeatureClassApplyScreen;
                if (auto screen = make ? make(items) : nullptr)
                    self.pushViewControllerAnimated(screen, true);
            })));
        sections.push_back(classes);
    }

    if (sections.empty()) {
        showAlertWithTitleMessage(stylesLocalized("MyMap_Tool_Alert_No_Valid_For_Style_TT"),
                                  stylesLocalized("MyMap_Tool_Alert_No_Valid_For_Style_MSG"));
        return;
    }
    // Each section but the last ends in a separator, so three sections get two lines and a single
    // one gets none.
    if (sections.size() >= 2)
        for (size_t i = 0; i + 1 < sections.size(); ++i)
            sections[i]->addCell(TRShadowMenuCell::seperatorLineCell());
    auto root = view();
    auto menu = TRShadowMenu::menuWithSections(sections);
    if (!root || !menu)
        return;
    menu->setCancelTouchWhenAutoDismiss(true);
    menu->presentInViewViewportTargetRectAnimation(
        root.get(), root->bounds(), toolView.convertRectToView(toolView.bounds(), root.get()), 0);
}

// --- The bulk job --------------------------------------------------------------------

namespace {

using StyleStoreCall = std::function<bool(TRUserDataDAO& dao, const KSProgressBlock& progress,
                                          KSQuitFlag* quit, KSError* error, StyleJobSets& sets)>;
using StyleFollowUp = std::function<void(TRUserItemViewController& self, const StyleJobSets& sets)>;

// Describes one style change: how to write it to the store, what to bring up to date afterwards
// and which progress display it wants. runStyleJob() turns it into a TRBrowserStoreJob.
struct StyleJob {
    bool showsPanel = false;
    // The panel reads "MyMap_Updating_Map_TT" before the follow-up.
    bool retitles = false;
    // The tool bar is redrawn after the notification.
    bool reloadsToolViews = false;
    // Returns false when the change failed. It is handed the sets to fill and must not touch the
    // screen.
    StyleStoreCall store;
    // Runs only after success and while the screen still exists; it may be left empty.
    StyleFollowUp followUp;
};

// Starts a style change as a browser store job. The store call and the success block share one
// StyleJobSets, which is how the changed IDs get from the first to the second. Without a screen no
// job is started.
void runStyleJob(const std::shared_ptr<TRUserItemViewController>& screen, size_t itemCount,
                 StyleJob style) {
    if (!screen)
        return;
    auto sets = std::make_shared<StyleJobSets>();
    std::weak_ptr<TRUserItemViewController> weak = screen;
    TRBrowserStoreJob job;
    // itemCount is the number of given targets, so a folder counts as one however much it holds.
    job.title = KSFormat(stylesLocalized("MyMap_Updating_Item_TT"), int64_t(itemCount));
    job.showsPanel = style.showsPanel;
    job.retitlesOnSuccess = style.retitles;
    job.store = [sets, store = style.store](TRUserDataDAO& dao, const KSProgressBlock& progress,
                                            KSQuitFlag* quit, KSError* error) {
        return store(dao, progress, quit, error, *sets);
    };
    // The order matters: the follow-up brings the objects in memory up to date first, then the map
    // is told to reload, and last the tool bar is redrawn from the new state.
    job.succeeded = [weak, sets, style] {
        auto self = weak.lock();
        if (!self)
            return;
        if (style.followUp)
            style.followUp(*self, *sets);
        // With no shown item changed there is nothing for the map to reload, so no notification
        // goes out.
        if (!sets->changedAndShown.empty())
            self->postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
                sets->changedAndShown, nullptr, TROnMapOperationReload);
        if (style.reloadsToolViews)
            self->reloadAllToolViews();
    };
    TRRunBrowserStoreJob(screen, std::move(job));
}

// A panel for more than one item, or for one folder.
bool styleShowsPanelForItems(const StyleItems& items) {
    // An empty list gives false. The menu uses the same rule to decide between asking the store
    // and reading one item.
    return items.size() > 1 ||
           (items.size() == 1 && std::dynamic_pointer_cast<TRUserCategory>(items.front()));
}

// A panel unless the one item is a placemark.
bool styleShowsPanelForPlaces(const StyleItems& items) {
    // Wider than the rule above: one item that is not itself a placemark also gets a panel.
    return !(items.size() == 1 && std::dynamic_pointer_cast<TRUserPlacemark>(items.front()));
}

// The given placemarks, links to one standing for it.
std::vector<std::shared_ptr<TRUserPlacemark>> styleGivenPlacemarks(const StyleItems& items) {
    // Looks only at the given items and their origins. Placemarks inside a given folder are not
    // collected, and items of other kinds are skipped.
    std::vector<std::shared_ptr<TRUserPlacemark>> places;
    for (const auto& item : items)
        if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(styleOriginOf(item)))
            places.push_back(std::move(place));
    return places;
}

// One walk over the items for a line or area style: each applicable item
// (a link resolved) is handed to the change, which writes the item when its
// value differs and answers whether it did, or fails.
enum class StyleShapeChange { Unchanged, Changed, Failed };
using StyleShapeChangeBlock =
    std::function<StyleShapeChange(TRUserDataDAO& dao, uint64_t shapeID, KSError* error)>;

// Makes the store call for a line or area style. The result owns copies of the items, the kinds
// and the change, since the job runs after the caller has returned. With withError false the store
// gets no place to report an error, which suits a change that sets none.
StyleStoreCall styleShapeWalk(const StyleItems& items, const StyleTypeSet& types, bool withError,
                              StyleShapeChangeBlock change) {
    return [items, types, withError, change](TRUserDataDAO& dao, const KSProgressBlock& progress,
                                             KSQuitFlag* quit, KSError* error, StyleJobSets& sets) {
        // This block refers to locals and captures of the enclosing call, so it must not be kept
        // beyond it.
        auto block = [&dao, &types, &change](bool, uint64_t itemID, uint32_t itemType,
                                             uint64_t* changedID, bool* changed, bool* ignored,
                                             KSError* e) {
            // Has to come before the kind test: the shortcut kind is in none of the sets, so an
            // unresolved link would be ignored.
            styleResolveLink(dao, &itemID, &itemType, changedID);
            if (!types.count(itemType)) {
                *ignored = true;
                // An item of another kind is marked as ignored, but true lets the walk go on. A
                // mixed selection of lines and placemarks thus still has its lines changed.
                return true;
            }
            switch (change(dao, itemID, e)) {
            case StyleShapeChange::Failed:
                // A failed write is the one case that returns false to the walk.
                return false;
            case StyleShapeChange::Changed:
                *changed = true;
                return true;
            case StyleShapeChange::Unchanged:
                // changed is left alone, so an item that already has the value is not reported as
                // changed.
                return true;
            }
            return true;
        };
        return dao
            .updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                items, block, progress, &sets.changed, nullptr, &sets.changedAndShown, quit,
                withError ? error : nullptr);
    };
}

// The follow-up of the line and area styles: the listed items take the
// change the store made.
StyleFollowUp styleShapeFollowUp(bool showsPanel,
                                 std::function<bool(const std::shared_ptr<TRItem>& item)> update) {
    // Makes the follow-up for line and area styles. It works from the IDs the store reported, not
    // from the given items, so it can also reach listed entries that were changed through a folder
    // or a link.
    return [showsPanel, update](TRUserItemViewController& self, const StyleJobSets& sets) {
        if (sets.changed.empty())
            return;
        // There is a title to change only when a panel is up. The cancel button is switched off,
        // as the store has already taken the change.
        if (showsPanel)
            self.updateProgressTitleCancelButton(stylesLocalized("MyMap_Updating_Map_TT"), false);
        // update is called for entries that hold an item, and its own result is not used; the
        // block answers true for each entry.
        self.handleDidEditItemOfIDsWithUpdateBlock(
            sets.changed, [update](const TRUserItemViewController::Entry& entry) {
                auto item = TRUserItemViewController::itemOfEntry(entry);
                if (item)
                    update(item);
                return true;
            });
    };
}

// Null for a null item or one of another class. The pointer is borrowed, so the shared pointer
// passed in must outlive its use. A link is not resolved here.
template <typename T> T* styleShapeOf(const std::shared_ptr<TRItem>& item) {
    return dynamic_cast<T*>(item.get());
}

} // namespace

// --- The seven operations -------------------------------------------------------------

void TRUserItemViewController::performTappableOnMapOnItems(bool tappable, const Items& items) {
    // Switches whether items react to taps on the map. It walks the store with its own block
    // instead of styleShapeWalk(), because it covers all map kinds, not just lines and areas.
    StyleJob job;
    job.showsPanel = items.size() > 1;
    job.reloadsToolViews = true;
    job.store = [items, tappable](TRUserDataDAO& dao, const KSProgressBlock& progress,
                                  KSQuitFlag* quit, KSError* error, StyleJobSets& sets) {
        auto block = [&dao, tappable](bool, uint64_t itemID, uint32_t itemType, uint64_t* changedID,
                                      bool* changed, bool* ignored, KSError*) {
            styleResolveLink(dao, &itemID, &itemType, changedID);
            if (!styleMapItemTypes().count(itemType)) {
                *ignored = true;
                return true;
            }
            // An item without a stored mode is treated as 0, with no bits set.
            const uint32_t mode = dao.displayModeOfItemIDDefaultValue(itemID, 0);
            // The stored bit has the opposite sense: tappable clears NotSelectable and not
            // tappable sets it. The other mode bits stay as they were.
            const uint32_t wanted = tappable ? (mode & ~TRMapItemDisplayModeNotSelectable)
                                             : (mode | TRMapItemDisplayModeNotSelectable);
            // No write and no mark when the bit already has the wanted value, so the map reloads
            // only items that really changed.
            if (wanted == mode)
                return true;
            if (!dao.updateItemOfIDDisplayMode(itemID, wanted))
                return false;
            *changed = true;
            return true;
        };
        // The set of all changed IDs is not asked for, since the follow-up below goes through the
        // given items instead.
        return dao
            .updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                items, block, progress, nullptr, nullptr, &sets.changedAndShown, quit, error);
    };
    // Sets the value on the loaded objects, a link's origin standing for the link. Given items
    // that are not of a map kind, such as a link without an origin, are passed over.
    job.followUp = [items, tappable](TRUserItemViewController&, const StyleJobSets&) {
        for (const auto& item : items)
            if (auto mapItem = styleMapItemOfMapType(styleOriginOf(item)))
                mapItem->setSelectable(tappable);
    };
    runStyleJob(selfAs<TRUserItemViewController>(), items.size(), std::move(job));
}

// Switches the bits in the mask on or off for placemarks; the menu uses it for labels and for
// photo mode. The store does its own walk here, and the follow-up then sets the same bits on the
// given placemarks in memory.
void TRUserItemViewController::performChangeDisplayModeOnItemsDisplayModeMaskEnable(
    const Items& items, uint32_t displayModeMask, bool enable) {
    StyleJob job;
    job.showsPanel = styleShowsPanelForPlaces(items);
    job.retitles = true;
    job.reloadsToolViews = true;
    job.store = [items, displayModeMask, enable](TRUserDataDAO& dao,
                                                 const KSProgressBlock& progress, KSQuitFlag* quit,
                                                 KSError* error, StyleJobSets& sets) {
        return dao
            .updatePlacesFromRootItemsDisplayModeMaskEnableOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                items, displayModeMask, enable, progress, &sets.changed, &sets.changedAndShown,
                quit, error);
    };
    job.followUp = [items, displayModeMask, enable](TRUserItemViewController&,
                                                    const StyleJobSets&) {
        // Goes by the given items and not by the reported IDs. Setting bits that already have the
        // wanted value leaves the mode the same.
        for (const auto& place : styleGivenPlacemarks(items))
            place->setDisplayModeMaskEnable(displayModeMask, enable);
    };
    runStyleJob(selfAs<TRUserItemViewController>(), items.size(), std::move(job));
}

// Opens the icon chooser; the job starts from its callback once an icon is picked. Items are
// copied into the callback, so a later change of selection has no effect on the target.
void TRUserItemViewController::performChangeIconOnItems(const Items& items) {
    const auto& make = TRBrowserScreenBindingBound().makeChooseIconScreen;
    if (!make)
        return;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    auto chooser = make(0, true, [weak, items](const std::shared_ptr<TRUserImage>& icon) {
        auto self = weak.lock();
        // Nothing is started if the browser has gone or the chooser reports no icon.
        if (!self || !icon)
            return;
        // Only the ID goes into the job, so the background work does not hold on to the image
        // object.
        const uint64_t iconID = icon->imageID();
        StyleJob job;
        job.showsPanel = styleShowsPanelForPlaces(items);
        job.retitles = true;
        job.reloadsToolViews = true;
        job.store = [items, iconID](TRUserDataDAO& dao, const KSProgressBlock& progress,
                                    KSQuitFlag* quit, KSError* error, StyleJobSets& sets) {
            return dao
                .updatePlacesFromRootItemsIconIDOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                    items, iconID, progress, &sets.changed, &sets.changedAndShown, quit, error);
        };
        job.followUp = [items, iconID](TRUserItemViewController& self, const StyleJobSets&) {
            for (const auto& place : styleGivenPlacemarks(items))
                if (place->GISLayerID() == 0)
                    place->setMapIconID(iconID);
            // The new icons show without losing the selection.
            auto* table = self.tableView();
            if (!table)
                return;
            // This copy must be made before the reload, because reloading rows clears their
            // selected state. The same paths are selected again right after it.
            const auto selected = table->indexPathsForSelectedRows();
            if (selected.empty())
                return;
            table->reloadRowsAtIndexPathsWithRowAnimation(selected, RowAnimation::Fade);
            for (const auto& path : selected)
                table->selectRowAtIndexPathAnimatedScrollPosition(
                    path, true, platform::TableViewScrollPosition::None);
        };
        runStyleJob(self, items.size(), std::move(job));
    });
    if (chooser)
        pushViewControllerAnimated(chooser, true);
}

// Offers stroke, dash and fill combinations and writes the chosen one to the selected shapes.
// canBeFilled comes from the menu's area flag and adds the three choices with a fill.
void TRUserItemViewController::performChangeStrokeAndFillOnItemsCanBeFilled(const Items& items,
                                                                            bool canBeFilled) {
    const auto& make = TRBrowserScreenBindingBound().makeStyleOptionsInput;
    if (!make)
        return;
    // keys and titles are parallel lists: the title at an index names the key at the same index.
    // An entry added to one needs its partner at the same place in the other, so key 1 goes with
    // stroke only and key 5 with dash only.
    std::vector<uint32_t> keys{1, 5};
    std::vector<std::string> titles{stylesLocalized("Detail_DispMode_StokeOnly"),
                                    stylesLocalized("Detail_DispMode_DashOnly")};
    if (canBeFilled) {
        // Appended in the order of the titles below: 2 is fill only, 3 is stroke and fill, 7 is
        // dash and fill.
        keys.insert(keys.end(), {2, 3, 7});
        for (const char* key : {"Detail_DispMode_FillOnly", "Detail_DispMode_StokeAndFill",
                                "Detail_DispMode_DashAndFill"})
            titles.push_back(stylesLocalized(key));
    }
    // 0 is none of the offered keys, so no choice matches when the first item is not a shape.
    // Otherwise the first item's mode speaks for the whole selection.
    uint32_t selectedKey = 0;
    if (!items.empty())
        if (auto* shape = styleShapeOf<TRMapShape>(items.front()))
            selectedKey = shape->displayMode();
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    auto screen =
        make(stylesLocalized("MyMap_EditStyle_StrokeAndFill_TT"),
             stylesLocalized("MyMap_EditStyle_StrokeAndFill_MSG"), keys, titles, selectedKey,
             [weak, items](uint32_t key) {
                 auto self = weak.lock();
                 if (!self)
                     return true;
                 // The chosen key is itself a display mode value; masking makes sure it can change
                 // no bits besides stroke, fill and dash.
                 const uint32_t bits = key & kStyleStrokeFillDashBits;
                 // A choice with fill is applied to areas only, so plain lines in the same
                 // selection are ignored by the walk and keep their stroke. A choice without fill
                 // applies to lines and areas alike.
                 const StyleTypeSet& types =
                     (key & TRShapeDisplayModeFill) ? styleAreaTypes() : styleLineAndAreaTypes();
                 StyleJob job;
                 job.showsPanel = styleShowsPanelForItems(items);
                 job.store = styleShapeWalk(
                     items, types, false, [bits](TRUserDataDAO& dao, uint64_t shapeID, KSError*) {
                         const uint32_t mode = dao.displayModeOfItemIDDefaultValue(shapeID, 1);
                         // Clears the three style bits and then puts in the new ones, so an old
                         // fill or dash does not survive, while unrelated bits such as
                         // NotSelectable are kept.
                         const uint32_t wanted = (mode & ~kStyleStrokeFillDashBits) | bits;
                         if (wanted == mode)
                             return StyleShapeChange::Unchanged;
                         return dao.updateItemOfIDDisplayMode(shapeID, wanted)
                                    ? StyleShapeChange::Changed
                                    : StyleShapeChange::Failed;
                     });
                 job.followUp = styleShapeFollowUp(
                     job.showsPanel, [bits](const std::shared_ptr<TRItem>& item) {
                         // Repeats the store's calculation on the object in memory, starting from
                         // that object's own mode, so its unrelated bits are kept too.
                         if (auto* mapItem = styleShapeOf<TRMapItem>(item))
                             mapItem->setDisplayMode(
                                 (mapItem->displayMode() & ~kStyleStrokeFillDashBits) | bits);
                         return true;
                     });
                 runStyleJob(self, items.size(), std::move(job));
                 return true;
             });
    if (screen)
        pushViewControllerAnimated(screen, true);
}

// Opens a range input from 0 to 30 in steps of 1 and applies the chosen width to lines and areas.
// The first item gives the start value.
void TRUserItemViewController::performChangeLineWidthOnItems(const Items& items) {
    const auto& make = TRBrowserScreenBindingBound().makeStyleRangeInput;
    if (!make)
        return;
    // Stays 0 when the first item is not a shape or there is no store.
    double initValue = 0;
    if (!items.empty() && styleShapeOf<TRMapShape>(items.front()))
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            // The width is read from the store, so the access lock is held for this one call and
            // released before the screen is made.
            dao->lockForAccess();
            initValue = dao->lineWidthOfShapeID(items.front()->itemID());
            dao->unlockForAccess();
        }
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    auto screen = make(
        stylesLocalized("Detail_Title_LineWidth"), stylesLocalized("Detail_Edit_LineWidth_MSG"),
        initValue, 0, kStyleLineWidthMax, 1,
        [](float value) { return KSFormat("%.0f", std::round(double(value))); },
        [weak, items](double value) {
            auto self = weak.lock();
            if (!self)
                return true;
            // Whole points only, halves away from zero.
            const double width = std::round(value);
            StyleJob job;
            job.showsPanel = styleShowsPanelForItems(items);
            job.store =
                styleShapeWalk(items, styleLineAndAreaTypes(), true,
                               [width](TRUserDataDAO& dao, uint64_t shapeID, KSError* error) {
                                   // The exact comparison skips shapes that already have this
                                   // width. A stored 2.5 differs from 3 and is written.
                                   if (dao.lineWidthOfShapeID(shapeID) == width)
                                       return StyleShapeChange::Unchanged;
                                   return dao.updateShapeOfIDWithLineWidth(shapeID, width, error)
                                              ? StyleShapeChange::Changed
                                              : StyleShapeChange::Failed;
                               });
            job.followUp =
                styleShapeFollowUp(job.showsPanel, [width](const std::shared_ptr<TRItem>& item) {
                    // Listed items that are not shapes are passed over without an error.
                    if (auto* shape = styleShapeOf<TRMapShape>(item))
                        shape->setLineWidth(width);
                    return true;
                });
            runStyleJob(self, items.size(), std::move(job));
            return true;
        });
    if (screen)
        pushViewControllerAnimated(screen, true);
}

namespace {

// The two colour variants: line colour on lines and areas, fill colour on
// areas.
struct StyleColorVariant {
    const char* titleKey;
    const char* subTitleKey;
    // A function and not a set, so the static set is built on first use and does not depend on
    // when the variants below are initialized.
    const StyleTypeSet& (*types)();
    // read and write work on the store, by ID; update works on the loaded shape. The three must
    // belong to the same colour, or the list and the store would disagree after a change.
    KSColor (TRUserDataDAO::*read)(uint64_t shapeID);
    bool (TRUserDataDAO::*write)(uint64_t shapeID, KSColor color, KSError* error);
    void (TRMapShape::*update)(KSColor color);
};

// Applies to areas too, where the line colour is that of the outline.
const StyleColorVariant kStyleLineColorVariant{"Detail_Title_LineColor",
                                               "Detail_Edit_LineColor_MSG",
                                               styleLineAndAreaTypes,
                                               &TRUserDataDAO::lineColorOfShapeID,
                                               &TRUserDataDAO::updateShapeOfIDWithLineColor,
                                               &TRMapShape::setLineColor};
// Limited to area kinds, so lines selected along with areas are ignored by the walk.
const StyleColorVariant kStyleFillColorVariant{"Detail_Title_FillColor",
                                               "Detail_Edit_FillColor_MSG",
                                               styleAreaTypes,
                                               &TRUserDataDAO::fillColorOfShapeID,
                                               &TRUserDataDAO::updateShapeOfIDWithFillColor,
                                               &TRMapShape::setFillColor};

// Carries out both colour changes; the variant supplies the titles, the kinds and the accessors.
// It shows the colour input and, once a colour is chosen, starts a job that writes it and then
// updates the listed shapes.
void styleChangeColorOnItems(const std::shared_ptr<TRUserItemViewController>& browser,
                             const StyleItems& items, const StyleColorVariant& variant) {
    const auto& make = TRBrowserScreenBindingBound().makeStyleColorInput;
    if (!make)
        return;
    KSColor initColor = kStyleWhiteColor;
    if (!items.empty() && styleShapeOf<TRMapShape>(items.front()))
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            dao->lockForAccess();
            // Calls the variant's reader on the store through the member pointer. As with the
            // width, the lock is held for just this read.
            initColor = ((*dao).*variant.read)(items.front()->itemID());
            dao->unlockForAccess();
        }
    if (!browser)
        return;
    std::weak_ptr<TRUserItemViewController> weak = browser;
    // The callback outlives this call, so the variant it points to must too. Both variants are
    // constants at namespace scope; a temporary one passed in here would leave the pointer
    // dangling.
    const StyleColorVariant* v = &variant;
    auto screen = make(stylesLocalized(variant.titleKey), stylesLocalized(variant.subTitleKey),
                       initColor, kStyleNoColor, false, [weak, items, v](uint32_t color) {
                           auto self = weak.lock();
                           if (!self)
                               return true;
                           StyleJob job;
                           job.showsPanel = styleShowsPanelForItems(items);
                           job.store = styleShapeWalk(
                               items, v->types(), true,
                               [v, color](TRUserDataDAO& dao, uint64_t shapeID, KSError* error) {
                                   // Shapes that already have the colour are not written, so they
                                   // cause no refresh in the list or on the map.
                                   if ((dao.*v->read)(shapeID) == color)
                                       return StyleShapeChange::Unchanged;
                                   return (dao.*v->write)(shapeID, color, error)
                                              ? StyleShapeChange::Changed
                                              : StyleShapeChange::Failed;
                               });
                           // The panel flag is read from the job just filled in, so the follow-up
                           // changes the panel's title exactly when the job shows one.
                           job.followUp = styleShapeFollowUp(
                               job.showsPanel, [v, color](const std::shared_ptr<TRItem>& item) {
                                   // The writer above changed the stored value; this sets the same
                                   // colour on the loaded shape, so the list matches without a
                                   // fresh read.
                                   if (auto* shape = styleShapeOf<TRMapShape>(item))
                                       (shape->*v->update)(color);
                                   return true;
                               });
                           runStyleJob(self, items.size(), std::move(job));
                           return true;
                       });
    if (screen)
        browser->pushViewControllerAnimated(screen, true);
}

} // namespace

// Reached from the menu when the targets contain lines or areas.
void TRUserItemViewController::performChangeLineColorOnItems(const Items& items) {
    styleChangeColorOnItems(selfAs<TRUserItemViewController>(), items, kStyleLineColorVariant);
}

// Reached from the menu only when the targets contain an area kind.
void TRUserItemViewController::performChangeFillColorOnItems(const Items& items) {
    styleChangeColorOnItems(selfAs<TRUserItemViewController>(), items, kStyleFillColorVariant);
}
