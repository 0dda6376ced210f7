// The main screen as the delegate of its item picker, the detail screen and
// the info overlay: what a pick selects, where the folder, style, icon and
// feature-class screens come from, where the belongs-to link leads, and how
// the overlay's size moves the on-map buttons.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <memory>
#include <string>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "browser/screen/TRUserItemViewController.h"
#include "browser/tree/TRItemPickerPanelController.h"
#include "detail/model/TRStyleSupportInfo.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/TRStyleEditing.h"
#include "style/editor/TRItemStyleViewController.h"
#include "style/icons/TRChooseIconViewController.h"
#include "ui/NavigationController.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/navigation/TRChildNavigationViewController.h"

namespace {

// The picker of several map items under a tap or at indicators.
constexpr int64_t kInfoDelegateMapItemsPickerTag = 2;
// The map mode in which the style link may offer the icon chooser and the style screen opens for
// editing.
constexpr int8_t kInfoDelegateMapModeEdit = 1;
// The two screen kinds below are compared with the low byte of the style mode, and the edit mode
// after them with its high byte.
constexpr uint8_t kInfoDelegateStyleScreen = 3;
constexpr uint8_t kInfoDelegateIconOnly = 2;
constexpr uint8_t kInfoDelegateEditModeNotStored = 1;
// Operation codes sent with the edit notification after an icon is stored: the first for an item
// that is on the map, the second for the rest.
constexpr uint32_t kInfoDelegateReloadOnMap = 4;
constexpr uint32_t kInfoDelegateRefreshPanel = 5;
// Category IDs from this one up lead the belongs-to link to the folder browser. Lower IDs do so
// only when they equal one of the two named folders tested beside it.
constexpr uint64_t kInfoDelegateFirstStoredCategoryID = 10001;
// The folder browser is back in its panel before it is asked to jump.
constexpr double kInfoDelegateJumpDelay = 0.25;
// The pan to a parent item settles before the parent is selected.
constexpr double kInfoDelegateSelectParentDelay = 0.5;

bool infoDelegateIsShownOnMap(const std::shared_ptr<TRItem>& item) {
    auto shown = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item);
    return shown && shown->isShowOnMap();
}

// What the style link offers for an item: the screen kind (low byte), the
// edit mode handed to the style screen (high byte), and whether the map
// edits. The store tells whether the parent is a GIS layer (unstored items
// have no parent there).
struct InfoDelegateStyle {
    // The defaults describe an item that offers nothing, since screen kind 0 matches neither test
    // below.
    uint8_t screen = 0;
    uint8_t editMode = 0;
    bool mapEditing = false;

    bool offersStyleScreen() const { return screen == kInfoDelegateStyleScreen; }
    // Unlike the style screen, the icon chooser needs the map in edit mode and an edit mode other
    // than the not-stored one, because a chosen icon is written to the store by item ID.
    bool offersIconChooser() const {
        return screen == kInfoDelegateIconOnly && mapEditing &&
               editMode != kInfoDelegateEditModeNotStored;
    }
};

// The item must not be null, as it is used at once; both callers check first. The map may be null,
// which counts as not editing.
InfoDelegateStyle infoDelegateStyleOfItem(const std::shared_ptr<TRItem>& item,
                                          const TRiOSMapViewManager* map) {
    // Stays false for an item outside the store. For a stored one the block fills it in by
    // reference, so the block has to have run before the mode is worked out below.
    bool inGISLayer = false;
    if (item->isInDB())
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            inGISLayer = std::dynamic_pointer_cast<TRMapGISLayer>(
                             dao.parentOfItemID(item->itemID())) != nullptr;
        });
    const uint32_t mode = TRStyleEditingModeOfItem(item.get(), inGISLayer);
    // The mode is split into bytes and higher bits are dropped. 0x0103 gives screen kind 3 with
    // edit mode 1, so the style screen is offered; 0x0102 gives kind 2 with edit mode 1, so
    // nothing is.
    return {uint8_t(mode & 0xFF), uint8_t((mode >> 8) & 0xFF),
            map && map->mapMode() == kInfoDelegateMapModeEdit};
}

// The browser's navigation when it already sits in the screen's right-hand
// panel.
bool infoDelegateBrowserIsOnRight(const TRUserItemViewController& browser,
                                  const platform::ViewController& screen) {
    // A browser that sits in no navigation, or in one of another type, gives null here and counts
    // as not on the right. The parent is compared by address, so a panel belonging to a different
    // screen does not match.
    auto* nav = dynamic_cast<TRChildNavigationViewController*>(browser.navigationController());
    return nav && nav->isRightSideLayout() && nav->parentViewController() == &screen;
}

} // namespace

// ---- Item picker panel ----

void TRMainViewController::itemPickerPanelDidPickItem(TRItemPickerPanel& panel,
                                                      const std::shared_ptr<TRItem>& item) {
    // Picks from pickers with another tag are ignored here, as are null items.
    if (panel.tag() != kInfoDelegateMapItemsPickerTag || !item || !m_mapViewManager)
        return;
    // A tiled map covers an area, so it is given a point to be selected at. If the map's centre
    // lies inside its rectangle, that centre is used; otherwise the middle of the rectangle is, so
    // x from 100 to 200 gives 150. This must come before the selection below, which reads the
    // item's coordinate.
    if (auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(item)) {
        const TRMapRect rect = tiled->boundingMapRect();
        const TRLocationCoordinate centre = m_mapViewManager->centerCoordinate();
        if (TRMapRectContainsPoint(rect, TRMapPointForCoordinate(centre)))
            tiled->setCoordinate(centre);
        else
            tiled->setCoordinate(
                TRCoordinateForMapPoint({TRMapRectGetMidX(rect), TRMapRectGetMidY(rect)}));
    }
    if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
        m_mapViewManager->selectItemAtCoodinateWithMessageAnimated(mapItem, mapItem->coordinate(),
                                                                   std::nullopt, true);
}

void TRMainViewController::itemPickerPanelDidChangeListMode(TRItemPickerPanel& panel, int64_t from,
                                                            int64_t to) {
    if (panel.tag() != kInfoDelegateMapItemsPickerTag || from == to)
        return;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // The setting is written only when the stored mode differs, which spares a write when the
    // picker reports a mode already saved.
    if (settings.onMapItemPickerListMode() != to)
        settings.setOnMapItemPickerListMode(to);
}

// ---- Detail screen ----

void TRMainViewController::detailVCDidSelectItem(const Detail& detail,
                                                 const std::shared_ptr<TRItem>& item) {
    // The detail screen is popped before the item's type is looked at, so it closes even when the
    // item cannot be shown on the map.
    if (detail)
        if (auto* nav = detail->navigationController())
            nav->popViewControllerAnimated(true);
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    if (!mapItem || !m_mapViewManager)
        return;
    m_mapViewManager->panToItemCenterlizeZoomInAnimated(mapItem, true, true, true);
    m_mapViewManager->selectItemWithMessageAnimated(mapItem, std::nullopt, true);
}

// The detail argument is not used, which lets the belongs-to link call this with null. The item
// becomes the browser's focus, unless it belongs to a GIS layer: then the layer takes its place.
void TRMainViewController::detailVCJumpToFolderOfItem(const Detail&,
                                                      const std::shared_ptr<TRItem>& item) {
    if (!item)
        return;
    std::shared_ptr<TRItem> target = item;
    // A layer ID of 0 means the item is in no layer and stays the target itself.
    auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(item);
    if (member && member->GISLayerID() != 0) {
        // Cleared first, so that a layer the store cannot find ends the jump instead of falling
        // back to the member item.
        target = nullptr;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            target = dao.itemOfIDWithDetail(member->GISLayerID(), true, nullptr);
        });
        if (!target)
            return;
    }
    // The browser is created on first use and kept, so later jumps reuse the same screen.
    if (!userItemVC_)
        userItemVC_ = std::make_shared<TRUserItemViewController>();
    // Two ways to reach the folder: a browser already in this screen's right-hand panel is shown
    // again and told to jump after the delay. In the other cases, a tablet without that panel
    // included, the focus is set first and the browser is then opened.
    if (platform::currentDevice().isTablet && infoDelegateBrowserIsOnRight(*userItemVC_, *this)) {
        showChildNavigationOnRightWithRootViewControllerAnimated(userItemVC_, true);
        // The delayed block holds the target strongly but the browser weakly, so the jump is
        // dropped if the browser is gone by then.
        std::weak_ptr<TRUserItemViewController> weak = userItemVC_;
        platform::UIClock::scheduleAfter(kInfoDelegateJumpDelay, [weak, target] {
            if (auto browser = weak.lock())
                browser->performJumpToFolderOfItemsAnimated({target}, true);
        });
        return;
    }
    userItemVC_->setFocusItemsWhenAppear({target});
    showSublevelViewControllerAnimated(userItemVC_, true);
}

// ---- Overlay: detail and style ----

void TRMainViewController::controllerDidSelectToShowDetailOfItem(const Controller&,
                                                                 const Item& item) {
    showDetailInfoViewControllerForItemSubitemEditing(item, nullptr, false);
}

// Uses the same decision as the handler that opens the screen, so the link is offered just for
// items that handler would open something for, as long as the map mode stays the same.
bool TRMainViewController::controllerEnableShowStyleOfItem(const Controller&, const Item& item) {
    if (!item)
        return false;
    const InfoDelegateStyle style = infoDelegateStyleOfItem(item, m_mapViewManager.get());
    return style.offersStyleScreen() || style.offersIconChooser();
}

void TRMainViewController::controllerDidSelectToShowStyleOfItem(const Controller&,
                                                                const Item& item) {
    // A null item fails both casts and ends here, which the style lookup below depends on.
    if (!KSExpect(std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item) ||
                  std::dynamic_pointer_cast<TRUserItem>(item)))
        return;
    const InfoDelegateStyle style = infoDelegateStyleOfItem(item, m_mapViewManager.get());
    if (style.offersStyleScreen()) {
        auto screen = TRItemStyleViewController::initWithItemEditModeIsEditing(item, style.editMode,
                                                                               style.mapEditing);
        // On a tablet the info overlay is dismissed before the style screen takes the right-hand
        // panel; elsewhere the screen is pushed and the overlay is left alone.
        if (platform::currentDevice().isTablet) {
            dismissCurrentInfoController();
            showChildNavigationOnRightWithRootViewControllerAnimated(screen, true);
        } else {
            pushViewControllerAnimated(screen, true);
        }
        return;
    }
    if (!style.offersIconChooser())
        return;
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // The callback keeps the item alive but not the main screen. The icon is stored even if the
    // screen has gone; only the alert and the notification need it.
    auto chooser = TRItemStyleChooseIconViewControllerForItem(item, [weak, item](uint64_t iconID) {
        KSError error;
        const bool stored =
            TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.updateItemOfIDIconID(item->itemID(), iconID, e);
            });
        auto self = weak.lock();
        // A failed write is logged and reported, and no edit notification follows, so listeners
        // are not told of a change that did not reach the store.
        if (!stored) {
            KSLogError("Can not store icon %@ of item %@: %@", iconID, item->itemID(), error);
            if (self)
                self->showAlertWithTitleMessage(TRMainLocalizedString("Common_Error_TT"),
                                                TRMainLocalizedString("Common_Error_MSG"));
            return;
        }
        if (!self)
            return;
        // The current position marker counts as on the map without being asked; other items must
        // say so themselves.
        const bool reload = std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item) ||
                            infoDelegateIsShownOnMap(item);
        self->postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
            {item->itemID()}, item, reload ? kInfoDelegateReloadOnMap : kInfoDelegateRefreshPanel);
    });
    // No chooser may come back for the item, and then nothing opens.
    if (chooser)
        showSublevelViewControllerAnimated(chooser, true);
}

// ---- Overlay: belongs-to and feature-class links ----

void TRMainViewController::controllerDidClickBelongsToOnItemWithParentItem(const Controller&,
                                                                           const Item& item,
                                                                           const Item& parent) {
    if (!parent || !item)
        return;
    // Categories are told apart by ID, and this branch returns at its end even if no ID matched. A
    // category therefore does not reach the map lookup further down.
    if (auto category = std::dynamic_pointer_cast<TRUserCategory>(parent)) {
        const uint64_t categoryID = category->itemID();
        // Search results lead back to the search they fit: a placemark to the place search, a
        // route to the direction search. Other types open nothing.
        if (categoryID == TRUserCategoryIDSearchResult) {
            if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item))
                showSharedSearchPlaceViewControllerWithFocusItemsWhenAppear({place});
            else if (auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item))
                showSharedSearchDirecionViewControllerWithFocusItemsWhenAppear({route});
        } else if (categoryID == TRUserCategoryIDDropPin) {
            // Dropped pins are listed in a picker rather than in the folder browser. The list is
            // read from the store on each click, and pins that are not map items are left out.
            TRUserDataDAO::ItemList pins;
            TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { pins = dao.allDropPins(); });
            TRMapItemArray items;
            for (const auto& pin : pins)
                if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(pin))
                    items.push_back(mapItem);
            // With no content view to point at or no pins to list, the picker is not opened.
            if (auto content = contentView(); content && !items.empty())
                showItemPickerForItemsAtTargetRectDelegate(items, content->bounds(),
                                                           sharedMainController());
        } else if (categoryID == TRUserCategoryIDUserRoot ||
                   categoryID == TRUserCategoryIDBuildInData ||
                   categoryID >= kInfoDelegateFirstStoredCategoryID) {
            // The clicked item is passed, not its category, so the browser focuses on the item
            // within its folder. For a GIS layer parent, below, the layer itself is passed.
            detailVCJumpToFolderOfItem(nullptr, item);
        }
        return;
    }
    if (std::dynamic_pointer_cast<TRMapGISLayer>(parent)) {
        detailVCJumpToFolderOfItem(nullptr, parent);
        return;
    }
    // What remains is a parent that is itself an item on the map. The code goes on with the object
    // the map manager returns rather than the one passed in, and stops if the map does not have
    // it.
    auto parentItem = std::dynamic_pointer_cast<TRMapItem>(parent);
    auto onMap =
        parentItem && m_mapViewManager ? m_mapViewManager->existsItem(parentItem) : nullptr;
    if (!onMap)
        return;
    m_mapViewManager->panToItemCenterlizeZoomInAnimated(onMap, true, true, true);
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // The screen and its map manager are checked again after the delay, as either may have gone.
    // The parent's coordinate is read at that point, not when the link was clicked.
    platform::UIClock::scheduleAfter(kInfoDelegateSelectParentDelay, [weak, onMap] {
        if (auto self = weak.lock(); self && self->m_mapViewManager)
            self->m_mapViewManager->selectItemAtCoodinateWithMessageAnimated(
                onMap, onMap->coordinate(), std::nullopt, true);
    });
}

void TRMainViewController::controllerDidClickFeatureClassOnItemWithFeatureClass(
    const Controller&, const Item& item, const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    // An item that already has a class opens that class's detail screen; the rest of the method
    // deals with choosing one.
    if (featureClass) {
        showDetailInfoViewControllerForItemSubitemEditing(featureClass, nullptr, false);
        return;
    }
    if (!KSExpect(std::dynamic_pointer_cast<TRMapItem>(item) != nullptr))
        return;
    auto classified = std::dynamic_pointer_cast<TRClassifiedItem>(item);
    // The item must be in the store and of a type that can be classified; otherwise the click does
    // nothing.
    if (!item->isInDB() || !classified)
        return;
    // The picker is limited to class types the item accepts: each valid type is put to the item,
    // and those it agrees to form the subtype set.
    platform::IndexSet subtypes;
    for (auto type : TRUserFeatureClass::allValidPreferTypes())
        if (classified->canBeAssociatedWithClassType(uint8_t(type)))
            subtypes.insert(uint64_t(type));
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto picker = std::make_shared<TRItemPickerPanelController>(
        TRMainLocalizedString("FeatureClassPicker_TT"),
        TRMainLocalizedString("FeatureClass_Choose2Apply_SingleItem_Tips"), TRItemTypeFeatureClass,
        subtypes, nullptr,
        [weak, item](const std::shared_ptr<TRItem>& picked) {
            auto pickedClass = std::dynamic_pointer_cast<TRUserFeatureClass>(picked);
            if (!KSExpect(pickedClass != nullptr))
                return;
            // The pick is remembered before the main screen is looked up, so it is kept even when
            // the screen has gone and the class is not applied.
            TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(pickedClass->itemID());
            if (auto self = weak.lock())
                self->chooseApplyFeatureClassOnItem(pickedClass, item);
        },
        nullptr);
    showChildViewControllerAnimatedCompletion(picker, true, nullptr);
}

// ---- Overlay: size, heading and margins ----

void TRMainViewController::controllerWillChangeOccupySize(const Controller& controller) {
    // Only another overlay on the screen is a reason not to listen: one the
    // screen closed itself is no longer its overlay when it reports that it
    // covers nothing, and the on-map buttons come back then.
    if (!controller || (m_infoController && controller != m_infoController))
        return;
    // Insets equal to the last ones end the call, so repeated reports neither lay out the map's
    // controls again nor restart the button animations.
    const platform::EdgeInsets insets = controller->occupySizeInSuperview();
    if (insets == lastOccupiedInfoControllerEdgeInsets_)
        return;
    // Stored before the layout call, so that a read of the stored insets during layout gets the
    // new values.
    lastOccupiedInfoControllerEdgeInsets_ = insets;
    if (m_mapViewManager)
        m_mapViewManager->layoutOnMapUI();
    // All four insets must be zero for the buttons to return. A bottom inset of 200 with the
    // others at 0 hides them.
    if (insets == platform::EdgeInsets{})
        restoreMainVisibleButtonsAnimated(true);
    else
        hideAllOnMapButtonsAnimated(true);
}

// The heading counts only while the locating mode has its heading bit. Mode 2 gives false whatever
// the compass last reported. Mode 6 with an accuracy of 10 gives true, while a missing heading or
// an accuracy of 0 or below gives false.
bool TRMainViewController::controllerHeadingInfoIsValid(const Controller&) {
    constexpr int32_t kHeadingBit = 4;
    if (!m_locationManager || !m_mapViewManager ||
        !(m_mapViewManager->userLocatingMode() & kHeadingBit))
        return false;
    auto heading = m_locationManager->heading();
    return heading && heading->headingAccuracy > 0;
}

// The four margins are the main screen's own content paddings, read at the time of the call, so no
// copy is kept here that could go stale.
double TRMainViewController::contentMarginTopForController(const Controller&) {
    return contentPaddingTop();
}

double TRMainViewController::contentMarginBottomForController(const Controller&) {
    return contentPaddingBottom();
}

double TRMainViewController::contentMarginLeftForController(const Controller&) {
    return contentPaddingLeft();
}

double TRMainViewController::contentMarginRightForController(const Controller&) {
    return contentPaddingRight();
}
