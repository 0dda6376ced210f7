// What the main screen shows about the selection and beside the map: the
// item picker when a tap hits several items, the on-map overlay of an item
// or of a download step (a banner on a phone, a panel or slider on a
// tablet), the search and direction screens, the detail screens (pushed on
// a phone, in the right-hand panel on a tablet) and the texts of the
// editing and measuring banners.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <algorithm>
#include <cmath>

#include "app/measure/TREditingInfoPanelViewController.h"
#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "app/overlay/TROnMapOverlayBannerViewController.h"
#include "app/overlay/TROnMapOverlayPanelViewController.h"
#include "app/overlay/TROnMapOverlaySliderViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/runtime/KSDevice.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "location/search/TRSearchPlaceViewController.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "settings/TRMiscViewController.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "uikit/navigation/TRChildNavigationViewController.h"

namespace {

// The picker's panel among the content view's subviews.
constexpr int64_t kInfoPanelsItemPickerTag = 2;
// How far the picker's target reaches above and below the items.
constexpr double kInfoPanelsPickerExpandPad = 30;
constexpr double kInfoPanelsPickerExpandPhone = 5;
// Point items whose frames make the picker's target; a wider or taller
// union is no useful anchor, nor is one of more items than these.
constexpr size_t kInfoPanelsPickerMaxFrames = 6;
// Measured on the union before the picker's expansion is added. A side of exactly 100 still
// passes, because the test is for greater than.
constexpr double kInfoPanelsPickerMaxUnionSide = 100;
// The anchor around the tapped place when no point item gives one.
constexpr double kInfoPanelsPickerDefaultSide = 30;
// The search screens focus their items once the panel has slid in again.
constexpr double kInfoPanelsFocusItemsDelay = 0.25;
// Both search screens go up under this one key. hideDetailInfoVCForSelectingNewItemAnimated passes
// over panels that have a key, so a keyed search panel is not taken there for a detail panel.
constexpr const char* kInfoPanelsSearchKey = "DirectionsOrSearchPlace";
// Detail screens open for editing or for viewing.
constexpr int32_t kInfoPanelsDetailOpenEditing = 4;
constexpr int32_t kInfoPanelsDetailOpenViewing = 3;
// The one map mode in which reloadEditingTopBannerPanel looks at the point or item being edited;
// any other mode gets the text for no editing.
constexpr int8_t kInfoPanelsEditingMode = 1;
// This and the next value are compared with the map's currentEditingPointOperation; any other
// operation gives the banner the point's own title.
constexpr int32_t kInfoPanelsPerpendicularAlignment = 1;
constexpr int32_t kInfoPanelsParallelAlignment = 2;

bool infoPanelsIsPhone() {
    return KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch();
}

// An exact test for "no frame": all four values must be 0. A frame without size but with a place,
// such as {10, 20, 0, 0}, does not count as zero and still takes part in the union.
bool infoPanelsIsZeroRect(const platform::Rect& r) {
    return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0;
}

// The smallest rectangle holding both. {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}. An
// all-zero rectangle would stretch the result to the origin, so callers must leave such frames
// out.
platform::Rect infoPanelsUnion(const platform::Rect& a, const platform::Rect& b) {
    const double minX = std::min(a.x, b.x), minY = std::min(a.y, b.y);
    const double maxX = std::max(a.x + a.width, b.x + b.width);
    const double maxY = std::max(a.y + a.height, b.y + b.height);
    return {minX, minY, maxX - minX, maxY - minY};
}

// The same item: the very object, or the same stored item read twice.
bool infoPanelsSameItem(const std::shared_ptr<TRItem>& a, const std::shared_ptr<TRItem>& b) {
    // A missing item matches nothing, not even another missing one.
    if (!a || !b)
        return false;
    // ID 0 counts as no ID. Two different objects that both carry 0 are therefore different items,
    // and only the very same object matches.
    return a == b || (a->itemID() != 0 && a->itemID() == b->itemID());
}

// Download-set steps that move forward or back one page.
bool infoPanelsStepsForward(int64_t to, int64_t from) {
    // The pages run from map to region to zoom levels. Only neighbours count as a step, so going
    // straight from map to zoom levels is not one and gets the ordinary animation.
    return (to == TROnMapOverlayContentTypeDownloadSetRegion &&
            from == TROnMapOverlayContentTypeDownloadSetMap) ||
           (to == TROnMapOverlayContentTypeDownloadSetZoomLevels &&
            from == TROnMapOverlayContentTypeDownloadSetRegion);
}

// The same pairs with the ends swapped: from zoom levels to region, or from region to map.
bool infoPanelsStepsBack(int64_t to, int64_t from) {
    return infoPanelsStepsForward(from, to);
}

// On a phone the screen slides over the map as a child; on a tablet it
// stands in the right-hand panel, and when it already does, it focuses the
// items once it has slid in again.
template <typename Screen, typename Items>
void infoPanelsShowSearchScreen(TRMainViewController& main, const std::shared_ptr<Screen>& screen,
                                const Items& items) {
    if (!screen)
        return;
    platform::NavigationController* nav = screen->navigationController();
    // Read before the screen is shown, because showing it can change its navigation controller and
    // parent. It must tell where the screen stood when the call came.
    const bool shownBeside = nav && nav->parentViewController() == &main;
    if (infoPanelsIsPhone()) {
        // Handed over before the screen is shown, so the items are there when it appears.
        screen->setFocusItemsWhenAppear(items);
        main.showChildViewControllerAnimatedCompletion(screen, true, nullptr);
        return;
    }
    // A screen not yet in the panel gets its items for when it appears. One already there is told
    // directly, further down, after the delay.
    if (!shownBeside)
        screen->setFocusItemsWhenAppear(items);
    main.showChildNavigationOnRightWithRootViewControllerKeyAnimated(
        screen, std::string(kInfoPanelsSearchKey), true);
    if (!shownBeside)
        return;
    // The delayed block holds the screen weakly, so a waiting focus does not keep it alive and
    // does nothing if it has gone by then. The items are copied into the block, since the caller's
    // list may not last that long.
    std::weak_ptr<Screen> weak = screen;
    platform::DispatchQueue::main()->after(kInfoPanelsFocusItemsDelay, [weak, items] {
        if (auto shown = weak.lock())
            shown->focusItems(items);
    });
}

} // namespace

// ---- Item picker ------------------------------------------------------------------

void TRMainViewController::showItemPickerForItemsAtCoordinateDelegate(
    const TRMapItemArray& items, TRLocationCoordinate coordinate,
    const std::shared_ptr<TRItemPickerPanelDelegate>& delegate) {
    // The expansion differs by device: with the default 30 by 30 anchor the target becomes 40 high
    // on a phone and 90 high on a tablet.
    const double expand =
        infoPanelsIsPhone() ? kInfoPanelsPickerExpandPhone : kInfoPanelsPickerExpandPad;
    showItemPickerForItemsAtTargetRectDelegate(
        items, targetRectForMapItemsDefaultCoordinateExpand(items, coordinate, expand), delegate);
}

void TRMainViewController::showItemPickerForItemsAtTargetRectDelegate(
    const TRMapItemArray& items, const platform::Rect& targetRect,
    const std::shared_ptr<TRItemPickerPanelDelegate>& delegate) {
    // At most one picker is held here. The old one is dismissed before the content view is looked
    // up, so it goes even when no new one can be shown.
    if (itemPicker_) {
        itemPicker_->dismiss();
        itemPicker_.reset();
    }
    auto content = contentView();
    if (!content)
        return;
    // The picker has its own list type, so the map items are copied into it.
    TRItemPicker::Items pickable(items.begin(), items.end());
    auto picker = TRItemPickerPanel::panelWithItems(
        pickable, TRSettingsDAO::sharedDAO().onMapItemPickerListMode(), delegate);
    picker->setTag(kInfoPanelsItemPickerTag);
    // Kept before presenting, so itemPicker() already answers with the new panel while it comes
    // up.
    itemPicker_ = picker;
    // The target rectangle must be in the content view's coordinates, as
    // targetRectForMapItemsDefaultCoordinateExpand returns it. The viewport bounds the area the
    // panel may use.
    picker->presentInViewViewportTargetRectAnimation(
        content.get(), safeOnmapMenuViewportInView(content.get()), targetRect,
        KSShadowPanelPresentAnimationPopOutOfTarget);
}

// Joins the frames of the point items into one anchor, falls back to a square around the
// coordinate when that gives nothing useful, and then stretches the result up and down. The result
// is in the content view's coordinates.
platform::Rect TRMainViewController::targetRectForMapItemsDefaultCoordinateExpand(
    const TRMapItemArray& items, TRLocationCoordinate coordinate, double expand) {
    auto content = contentView();
    platform::Rect rect;
    // Without a view or a map nothing can be measured, and the rectangle goes back as it was made,
    // without the expansion.
    if (!content || !m_mapViewManager)
        return rect;
    size_t frames = 0;
    for (const auto& item : items) {
        // The limit counts frames used, not items seen: items that are no annotation or have no
        // frame do not use it up.
        if (frames >= kInfoPanelsPickerMaxFrames)
            break;
        // Lines and areas are passed over; only annotations give a frame to point at.
        if (!std::dynamic_pointer_cast<TRMapAnnotation>(item))
            continue;
        const KSGRect f = m_mapViewManager->frameOfItemInView(item, content.get());
        const platform::Rect frame{f.origin.x, f.origin.y, f.size.width, f.size.height};
        // An all-zero frame is taken as an item without a view at present. Joining it would pull
        // the anchor to the corner of the content view.
        if (infoPanelsIsZeroRect(frame))
            continue;
        // The first frame is taken as it is, since there is nothing yet to join it with.
        rect = frames == 0 ? frame : infoPanelsUnion(rect, frame);
        ++frames;
    }
    // Two pins 80 apart with frames 30 wide make a union 110 wide, which is over 100, so the
    // anchor becomes the square around the coordinate. At 60 apart the union is 90 wide and stays.
    if (frames == 0 || rect.width > kInfoPanelsPickerMaxUnionSide ||
        rect.height > kInfoPanelsPickerMaxUnionSide) {
        const platform::Point at =
            m_mapViewManager->convertCoordinateToPointToView(coordinate, content.get());
        // A coordinate the map can't place on the view may convert to values that are not finite.
        // The rectangle then stays as the loop left it, rather than passing those values to the
        // layout.
        if (std::isfinite(at.x) && std::isfinite(at.y))
            rect = {at.x - kInfoPanelsPickerDefaultSide / 2,
                    at.y - kInfoPanelsPickerDefaultSide / 2, kInfoPanelsPickerDefaultSide,
                    kInfoPanelsPickerDefaultSide};
    }
    // Only the height grows, evenly on both sides. For a point at y 300 the square starts at 285
    // with height 30; an expansion of 30 makes that 255 and 90, so the middle stays at 300.
    if (expand != 0) {
        rect.y -= expand;
        rect.height += 2 * expand;
    }
    return rect;
}

std::shared_ptr<TRItemPickerPanel> TRMainViewController::itemPicker() const {
    return itemPicker_;
}

// Only replaces the reference. A picker on screen is not dismissed here;
// showItemPickerForItemsAtTargetRectDelegate does that itself before it makes a new one.
void TRMainViewController::setItemPicker(const std::shared_ptr<TRItemPickerPanel>& picker) {
    itemPicker_ = picker;
}

// ---- On-map overlay -----------------------------------------------------------------

void TRMainViewController::showInfoControllerForItemAtTargetRect(
    const std::shared_ptr<TRMapItem>& item, const platform::Rect& targetRect) {
    // No item means nothing is selected, so the call serves to close the overlay too.
    if (!item) {
        dismissCurrentInfoController();
        return;
    }
    // An overlay already standing for this item is refreshed in place, which avoids closing and
    // reopening it. The new target rectangle is not used then.
    if (m_infoController && m_infoController->isForItemOf(item)) {
        m_infoController->reloadAllData();
        return;
    }
    dismissCurrentInfoController();
    auto content = contentView();
    if (!content)
        return;
    std::shared_ptr<TROnMapOverlayViewController> overlay;
    // The banner is laid out against the whole content view. The tablet's panel below gets the
    // safe menu viewport instead, the same one the item picker uses.
    platform::Rect viewport = content->bounds();
    if (infoPanelsIsPhone()) {
        overlay = TROnMapOverlayBannerViewController::bannerControllerForItemDelegate(
            item, std::shared_ptr<TROnMapOverlayViewControllerDelegate>(sharedMainController()));
    } else {
        overlay = TROnMapOverlayPanelViewController::panelControllerForForItemDelegate(
            item, std::shared_ptr<TROnMapOverlayViewControllerDelegate>(sharedMainController()));
        viewport = safeOnmapMenuViewportInView(content.get());
    }
    // Made current before it is presented, so a call that arrives during the presentation finds
    // the new overlay.
    setInfoController(overlay);
    overlay->presentInViewViewportTargetRect(content, viewport, targetRect);
}

void TRMainViewController::showInfoControllerForContent(int64_t contentType) {
    showInfoControllerForContentWithItem(contentType, nullptr);
}

void TRMainViewController::showInfoControllerForContentWithItem(
    int64_t contentType, const std::shared_ptr<TRItem>& item) {
    // Taken before the old overlay is dismissed, since that clears m_infoController. The direction
    // of the new page's animation at the end depends on it; 0 stands for no overlay before.
    const int64_t previous = m_infoController ? m_infoController->contentType() : 0;
    if (m_infoController) {
        auto slider =
            std::dynamic_pointer_cast<TROnMapOverlaySliderViewController>(m_infoController);
        // Only a slider can leave the opposite way. A banner, or a slider followed by a page that
        // is not the next step, goes through the ordinary dismissal.
        if (slider && infoPanelsStepsForward(contentType, previous)) {
            // The next page pushes this one out the other way.
            closingInfoControllers_.push_back(slider);
            // Cleared before the dismissal starts. Past this call, the entry in
            // closingInfoControllers_ is what holds the slider while it moves out.
            setInfoController(nullptr);
            slider->oppersiteDismiss();
        } else {
            dismissCurrentInfoController();
        }
    }
    auto content = contentView();
    if (!content)
        return;
    auto delegate = std::shared_ptr<TROnMapOverlayViewControllerDelegate>(sharedMainController());
    std::shared_ptr<TROnMapOverlayViewController> overlay;
    std::shared_ptr<TROnMapOverlaySliderViewController> slider;
    // Each case sets overlay, and sets slider as well when the page is a slider. For a banner
    // slider stays null, and the presentation below chooses its way by that.
    switch (contentType) {
    case TROnMapOverlayContentTypeDownloadSetMap:
    case TROnMapOverlayContentTypeDownloadSetZoomLevels:
    case TROnMapOverlayContentTypeScreenShot:
        overlay = slider = TROnMapOverlaySliderViewController::
            slideControllerForContentTypeItemShowCloseButtonDelegate(contentType, item, false,
                                                                     delegate);
        break;
    case TROnMapOverlayContentTypeDownloadSetRegion:
        // On a phone this step is a banner, which takes no item. It therefore comes in by the
        // plain presentation even when the user steps back from the zoom levels.
        if (infoPanelsIsPhone())
            overlay = TROnMapOverlayBannerViewController::
                bannerControllerForContentTypeShowCloseButtonDelegate(contentType, false, delegate);
        else
            overlay = slider = TROnMapOverlaySliderViewController::
                slideControllerForContentTypeItemShowCloseButtonDelegate(contentType, item, false,
                                                                         delegate);
        break;
    case TROnMapOverlayContentTypeDownloading:
        // The only content shown here with a close button; the others pass false for it.
        overlay = TROnMapOverlayBannerViewController::
            bannerControllerForContentTypeShowCloseButtonDelegate(contentType, true, delegate);
        break;
    default:
        // A type not listed has no overlay. The one before it is already on its way out, so the
        // call then only closes.
        return;
    }
    setInfoController(overlay);
    // Going from zoom levels back to region on a tablet, the reversed pair is a forward step, so
    // the slider enters from the opposite side. Sliders have no anchor on the map and get an empty
    // target rectangle.
    if (slider && infoPanelsStepsBack(contentType, previous))
        slider->oppersitePresentInViewViewportTargetRect(content, content->bounds(),
                                                         platform::Rect{});
    else if (slider)
        slider->presentInViewViewportTargetRect(content, content->bounds(), platform::Rect{});
    else
        overlay->presentInViewViewport(content, content->bounds());
}

void TRMainViewController::dismissCurrentInfoController() {
    // A reference of its own, because m_infoController is cleared before dismiss is called on the
    // overlay.
    auto overlay = m_infoController;
    if (!overlay)
        return;
    // Kept until its dismissal has played and taken its views away.
    closingInfoControllers_.push_back(overlay);
    setInfoController(nullptr);
    if (auto slider = std::dynamic_pointer_cast<TROnMapOverlaySliderViewController>(overlay))
        slider->dismiss();
    else
        overlay->dismiss();
}

platform::EdgeInsets TRMainViewController::lastOccupiedInfoControllerEdgeInsets() const {
    return lastOccupiedInfoControllerEdgeInsets_;
}

void TRMainViewController::setLastOccupiedInfoControllerEdgeInsets(
    const platform::EdgeInsets& insets) {
    lastOccupiedInfoControllerEdgeInsets_ = insets;
}

// ---- Search and direction screens ------------------------------------------------

std::shared_ptr<TRSearchPlaceViewController>
TRMainViewController::sharedSearchPlaceViewController() {
    // Made at the first use and kept. infoPanelsShowSearchScreen relies on getting the same object
    // each time: only so can it see that the screen already stands beside the map.
    if (!searchPlaceVC_)
        searchPlaceVC_ = TRSearchPlaceViewController::initWithDefaultNib();
    return searchPlaceVC_;
}

std::shared_ptr<TRSearchDirectionViewController>
TRMainViewController::sharedSearchDirectionViewController() {
    // Kept like the place search. The item menus put a start, an end or a place to pass on this
    // same object before they show it, so those must not land on a fresh copy.
    if (!searchDirectionVC_)
        searchDirectionVC_ = TRSearchDirectionViewController::initWithDefaultNib();
    return searchDirectionVC_;
}

void TRMainViewController::showSharedSearchPlaceViewControllerWithFocusItemsWhenAppear(
    const TRMapItemArray& items) {
    infoPanelsShowSearchScreen(*this, sharedSearchPlaceViewController(), items);
}

void TRMainViewController::showSharedSearchDirecionViewControllerWithFocusItemsWhenAppear(
    const TRMapItemArray& items) {
    // The direction screen takes a list type of its own, so the items are copied into it.
    infoPanelsShowSearchScreen(
        *this, sharedSearchDirectionViewController(),
        TRSearchDirectionViewController::ItemList(items.begin(), items.end()));
}

// ---- Detail screens -----------------------------------------------------------------

void TRMainViewController::showDetailInfoViewControllerForItemSubitemEditing(
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRItem>& subitem, bool editing) {
    // A group of annotations gets no detail screen, and neither does a missing item; the call then
    // changes nothing, on a phone or a tablet.
    if (!item || std::dynamic_pointer_cast<TRMapAnnotationGroup>(item))
        return;
    auto detail = TRDetailInfoViewController::controllerWithItemAndSelectedSubitemOpenModeDelegate(
        item, subitem, editing ? kInfoPanelsDetailOpenEditing : kInfoPanelsDetailOpenViewing,
        std::shared_ptr<TRDetailInfoViewControllerDelegate>(sharedMainController()));
    if (!detail)
        return;
    if (infoPanelsIsPhone()) {
        pushViewControllerAnimated(detail, true);
        return;
    }
    // The overlay is closed only on a tablet and only once a detail screen was made, so a failed
    // call leaves it standing.
    dismissCurrentInfoController();
    // Shown without a key. hideDetailInfoVCForSelectingNewItemAnimated finds the detail panel by
    // the lack of one.
    showChildNavigationOnRightWithRootViewControllerAnimated(detail, true);
}

void TRMainViewController::hideDetailInfoVCForSelectingNewItemAnimated(
    const std::shared_ptr<TRItem>& item, bool animated) {
    // On a phone detail screens are pushed over the map and are not touched here. Without a new
    // item there is nothing to compare them with.
    if (infoPanelsIsPhone() || !item)
        return;
    std::shared_ptr<TRChildNavigationViewController> nav;
    // The panel looked for stands on the right, has no key and has a detail screen on top. The
    // first match is taken.
    for (const auto& child : childViewControllers()) {
        auto candidate = std::dynamic_pointer_cast<TRChildNavigationViewController>(child);
        if (candidate && candidate->layoutPosition() == TRLayoutPositionRightPanel &&
            !candidate->key() &&
            std::dynamic_pointer_cast<TRDetailInfoViewController>(candidate->topViewController())) {
            nav = candidate;
            break;
        }
    }
    if (!nav)
        return;
    // A copy, so the indexes found below still fit when the panel is told to pop.
    const auto stack = nav->viewControllers();
    // The index of the screen to keep on top; -1 hides the whole panel.
    std::optional<int64_t> keep;
    // Walks from the top down and lowers keep at each detail of another map item. With details of
    // A and B and a new item C, keep goes to 0 and then -1, and the panel is hidden. With A as the
    // new item, the walk stops at A with keep 0, and only B is popped.
    for (int64_t i = int64_t(stack.size()) - 1; i >= 0; --i) {
        auto detail = std::dynamic_pointer_cast<TRDetailInfoViewController>(stack[size_t(i)]);
        // Stops at a screen that is no detail, or at one that already shows the new item; what
        // lies below it stays. If that is the top screen, keep is still unset and nothing is
        // hidden.
        if (!detail || infoPanelsSameItem(detail->item(), item))
            break;
        // A detail of something that is no map item does not lower keep by itself, but the walk
        // goes on. It stays if it is lowest, and goes if a map item's detail lies beneath it.
        if (std::dynamic_pointer_cast<TRMapItem>(detail->item()))
            keep = i - 1;
    }
    if (!keep)
        return;
    if (*keep < 0)
        hideChildViewControllerAnimatedCompletion(nav, animated, nullptr);
    else if (*keep < int64_t(stack.size()) - 1)
        nav->popToViewControllerAnimated(stack[size_t(*keep)].get(), animated);
}

void TRMainViewController::hideAllViewControllersExcepteMapAnimatedExcepteSettings(
    bool animated, bool excepteSettings) {
    platform::NavigationController* own = navigationController();
    if (infoPanelsIsPhone()) {
        if (!own)
            return;
        // A settings screen anywhere in the phone's stack stops the whole call, since popping to
        // the map would take it away as well.
        if (excepteSettings)
            for (const auto& screen : own->viewControllers())
                if (std::dynamic_pointer_cast<TRMiscViewController>(screen))
                    return;
        own->popToViewControllerAnimated(this, true);
        return;
    }
    // A copy of the list, since hiding or dismissing a child can change the controller's own list
    // during the loop.
    const auto children = childViewControllers();
    for (const auto& child : children) {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(child);
        if (!nav)
            continue;
        auto childNav = std::dynamic_pointer_cast<TRChildNavigationViewController>(nav);
        // The popover test comes first, so a child in a popover is dismissed whatever its layout
        // position says. A right-hand panel is hidden as a child instead, and other navigations
        // are dismissed only when something presents them.
        if (childNav &&
            childNav->modalPresentationStyle() == platform::ModalPresentationStyle::Popover) {
            childNav->dismissViewControllerAnimatedCompletion(animated, nullptr);
        } else if (childNav && childNav->layoutPosition() == TRLayoutPositionRightPanel) {
            const auto& stack = childNav->viewControllers();
            // Settings are known by the first screen of the stack, so the panel is spared even
            // when the user has gone deeper into it.
            const bool settings =
                !stack.empty() && std::dynamic_pointer_cast<TRMiscViewController>(stack.front());
            if (!(excepteSettings && settings))
                hideChildViewControllerAnimatedCompletion(childNav, animated, nullptr);
        } else if (nav->presentingViewController()) {
            nav->dismissViewControllerAnimatedCompletion(animated, nullptr);
        }
    }
    // Popovers and other navigations stand presented over the screen here.
    if (std::dynamic_pointer_cast<platform::NavigationController>(presentedViewController()))
        dismissViewControllerAnimatedCompletion(animated, nullptr);
    // Screens pushed over this one are popped last, after the panels; with this screen on top
    // there is nothing to pop.
    if (own && own->topViewController().get() != this)
        own->popToViewControllerAnimated(this, true);
}

// ---- Editing and measuring banners ---------------------------------------------------

void TRMainViewController::reloadEditingTopBannerPanel() {
    auto panel = currentEditingVC_;
    // Without a loaded view the banner has nowhere to show text, so the call is dropped. It has to
    // be made again once the view is there.
    if (!panel || !panel->isViewLoaded() || !m_mapViewManager)
        return;
    const auto& map = *m_mapViewManager;
    std::string title;
    std::string message;
    // The order of the tests decides the text: the mode first, then the point being edited, then
    // the item, then fast adding. A current point hides the fast adding text, because that test is
    // reached only without one.
    if (map.mapMode() != kInfoPanelsEditingMode) {
        title = TRMainLocalizedString("EditTool_Banner_TT_NoneEditingMode");
    } else if (auto point = map.currentEditingPoint()) {
        const int32_t operation = map.currentEditingPointOperation();
        if (operation == kInfoPanelsPerpendicularAlignment) {
            title = TRMainLocalizedString("EditTool_Banner_TT_PerpendicularAligment");
            message = TRMainLocalizedString("EditTool_Banner_MSG_PerpendicularAligment");
        } else if (operation == kInfoPanelsParallelAlignment) {
            title = TRMainLocalizedString("EditTool_Banner_TT_ParalleAligment");
            message = TRMainLocalizedString("EditTool_Banner_MSG_ParalleAligment");
        } else {
            // The localized text is a format that takes the point's list title. The message stays
            // empty here.
            title = KSFormat(TRMainLocalizedString("EditTool_Banner_TT_Editing"),
                             point->titleForList());
        }
    } else if (!map.currentEditingItem()) {
        title = TRMainLocalizedString("EditTool_Banner_TT_EditingMode");
    } else if (map.isFastAdding()) {
        title = TRMainLocalizedString("EditTool_Banner_TT_FastAdd");
        message = TRMainLocalizedString("EditTool_Banner_MSG_FastAdd");
    } else {
        title = TRMainLocalizedString("EditTool_Banner_TT_EditCoordinate");
    }
    // Both texts are passed at each call, an empty message included, so the panel is told when the
    // new state has none.
    panel->setTitleMessage(title, message);
}

void TRMainViewController::reloadMeasuringTopBannerPanelAnimated(bool animated) {
    auto panel = currentMeasureVC_;
    if (!panel || !m_mapViewManager)
        return;
    const int8_t type = m_mapViewManager->currentMeasuringType();
    // The type is set only when it differs, so a new measuring point does not set off the change
    // of type again. It goes before the result, which then arrives at a panel of the right type.
    if (panel->measureType() != type)
        panel->setMeasureTypeAnimated(type, animated);
    panel->updateMeasureResultForItem(m_mapViewManager->currentMeasureItem());
}

std::shared_ptr<TRMeasureInfoPanelViewController> TRMainViewController::currentMeasureVC() const {
    return currentMeasureVC_;
}

void TRMainViewController::setCurrentMeasureVC(
    const std::shared_ptr<TRMeasureInfoPanelViewController>& panel) {
    currentMeasureVC_ = panel;
}

std::shared_ptr<TREditingInfoPanelViewController> TRMainViewController::currentEditingVC() const {
    return currentEditingVC_;
}

void TRMainViewController::setCurrentEditingVC(
    const std::shared_ptr<TREditingInfoPanelViewController>& panel) {
    currentEditingVC_ = panel;
}
