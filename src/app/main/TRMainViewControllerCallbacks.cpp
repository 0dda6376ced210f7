// The main screen's answers to the measuring and editing banners, the
// on-map rotate editor, the coordinate, move and size panels, the mode
// header and the mail composer: each result reaches the store and the map.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include "app/main/TRHRPanelViewController.h"
#include "app/measure/TREditingInfoPanelViewController.h"
#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "app/overlay/TROnMapOverlayBannerViewController.h"
#include "app/overlay/TROnMapOverlaySliderViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "foundation/log/KSFileLog.h"
#include "map/platform/TROnMapRotateEditor.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/Window.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

// Answers the delegate calls of the main screen's helper panels, turning them into changes of map
// mode, store writes or fresh layouts. Closing a banner only switches the map mode, and both
// height callbacks go through relayoutForBannerPanelHeight. Rotation edits pass through
// applyRotateEditorToItem for the live icon and are written to the store when the edit ends. The
// coordinate and move panels meet in takeOverPositionEditedItem, which splits by item class, while
// a resized rectangle is saved through saveEditedItemToDBAndNotify. The map manager, the info
// overlay and the header may be absent, so they are tested before use.
constexpr int8_t kCbkBrowseMode = 0;
constexpr int8_t kCbkMeasureMode = 2;
// The done button of the mode header needs this much room beside the title.
constexpr double kCbkDoneButtonMinWindowWidth = 400;
// The placemark was moved: its coordinate is written (map operation 2).
constexpr uint64_t kCbkMapOpMoved = 2;
constexpr int64_t kCbkOrientationPortrait = 1;
constexpr uint64_t kCbkOrientationsAll = 30;

// Sets the mode only when it differs, so a second close or done click on a map already browsing
// causes no further mode change. Null is accepted, which lets the callers pass
// m_mapViewManager.get() unchecked.
void cbkLeaveMapMode(TRiOSMapViewManager* map) {
    if (map && map->mapMode() != kCbkBrowseMode)
        map->setMapMode(kCbkBrowseMode);
}

// A banner takes the status bar's room only while no header stands there.
bool cbkHeaderLeavesStatusBar(const std::shared_ptr<TRBasicHeaderView>& header) {
    // A null header counts like a hidden one and gives true without the visibility call.
    return !header || !header->isVisible();
}

} // namespace

// ---- Orientation of presented navigations ------------------------------------------

int64_t TRMainViewController::navigationControllerPreferredInterfaceOrientationForPresentation(
    platform::NavigationController&) {
    // Portrait is only the preference at presentation; the mask from the next method decides which
    // orientations are allowed afterwards.
    return kCbkOrientationPortrait;
}

uint64_t TRMainViewController::navigationControllerSupportedInterfaceOrientations(
    platform::NavigationController&) {
    return kCbkOrientationsAll;
}

// ---- Mail -------------------------------------------------------------------------

void TRMainViewController::mailComposeControllerDidFinishWithResult(
    platform::MailComposeViewController& controller, platform::MailComposeResult result,
    const KSError& error) {
    (void)result;
    controller.dismissViewControllerAnimatedCompletion(true, nullptr);
    // Released only when the member holds this very composer, so an answer from another one does
    // not drop it. The reset may destroy the controller, which is why the reference is not used
    // below this point.
    if (mailComposer_.get() == &controller)
        mailComposer_.reset();
    // The result value is not consulted: a mail cancelled without an error ends here silently, and
    // only a set error leads to the log and the alert.
    if (!error)
        return;
    KSLogError("Send mail failed with errors: %@", error.description());
    showAlertWithTitleMessage(TRMainLocalizedString("App_Set_Send_Mail_Error_TT"),
                              KSFormat(TRMainLocalizedString("App_Set_Send_Mail_Error_MSG"),
                                       error.localizedDescription()));
}

// ---- Measuring and editing banners ------------------------------------------------

void TRMainViewController::relayoutForBannerPanelHeight() {
    // viewIfLoaded does not force the view to load, so a height change that comes early has no
    // such side effect. The two views are only marked for the next layout pass, while the map's
    // controls are laid out by a direct call.
    if (auto root = viewIfLoaded())
        root->setNeedsLayout();
    if (auto content = contentView())
        content->setNeedsLayout();
    if (m_mapViewManager)
        m_mapViewManager->layoutOnMapUI();
}

bool TRMainViewController::measurePanelWillHideByCloseButton(
    const TRMeasureInfoPanelViewControllerDelegate::Panel&) {
    // Leaving measuring removes the panel; it must not hide itself first.
    if (m_mapViewManager)
        m_mapViewManager->setMapMode(kCbkBrowseMode);
    // False also when there is no map manager and the mode could not be changed.
    return false;
}

void TRMainViewController::measurePanelDidChangeHeight(
    const TRMeasureInfoPanelViewControllerDelegate::Panel&) {
    relayoutForBannerPanelHeight();
}

bool TRMainViewController::reserveStatusBarSpaceForMeasurePanel(
    const TRMeasureInfoPanelViewControllerDelegate::Panel&) {
    return cbkHeaderLeavesStatusBar(headerView());
}

void TRMainViewController::measurePanelDidClickPointCountButton(
    const TRMeasureInfoPanelViewControllerDelegate::Panel& panel,
    const std::shared_ptr<platform::View>& button) {
    if (!panel || !m_mapViewManager)
        return;
    auto item = m_mapViewManager->currentMeasureItem();
    if (!item)
        return;
    const uint64_t points = item->pointCount();
    // The pan happens even when no menu follows. With two points on a distance measure the zoom
    // flag is true and the line row is offered; with two points on an area the pan is the same,
    // but the method ends below, as a shape needs three.
    m_mapViewManager->panToItemCenterlizeZoomInAnimated(item, true, points > 1, true);
    const int8_t type = panel->measureType();
    const char* titleKey = nullptr;
    const char* icon = nullptr;
    if (type == TRMeasureTypeDistance && points >= 2) {
        titleKey = "MeasureTool_Save_Line";
        icon = "featureicon_add_polyline";
    } else if (type == TRMeasureTypeArea && points >= 3) {
        titleKey = "MeasureTool_Save_Shape";
        icon = "featureicon_add_polygon";
    }
    platform::View* host = view().get();
    if (!titleKey || !host)
        return;
    const std::string title = TRMainLocalizedString(titleKey);
    // Without a title the only row would be blank, so no menu is built.
    if (title.empty())
        return;
    // The row's block holds the controller weakly, so an open menu does not prolong its life. The
    // item is held strongly: what gets saved is the measurement present at the click, even if the
    // map's current one has changed since.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto menu = TRShadowMenu::menuWithCellCapacity(1);
    menu->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        title, std::string(icon), nullptr,
        [weak, item](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
            if (auto self = weak.lock())
                self->handleToolOperationForMapItem(TRToolOperationSaveMeasure, item);
        }));
    presentMenuInViewViewportPointingAt(
        *menu, host,
        onmapMenuViewportInViewCanOccupyInfoControllerOnTopCanOccupyContentOnTop(host, true, false),
        button.get());
}

void TRMainViewController::editingInfoPanelDidChangeHeight(
    const TREditingInfoPanelViewControllerDelegate::Panel&) {
    relayoutForBannerPanelHeight();
    auto overlay = infoController();
    auto content = contentView();
    if (!overlay || !content)
        return;
    // Only banner and slider overlays are fitted again to the content bounds; other overlays are
    // left as they are by this callback.
    if (std::dynamic_pointer_cast<TROnMapOverlayBannerViewController>(overlay) ||
        std::dynamic_pointer_cast<TROnMapOverlaySliderViewController>(overlay))
        overlay->resizeToFitViewportTargetRect(content->bounds(), platform::Rect{});
}

void TRMainViewController::editingInfoPanelDidClickCloseButton(
    const TREditingInfoPanelViewControllerDelegate::Panel&) {
    cbkLeaveMapMode(m_mapViewManager.get());
}

bool TRMainViewController::reserveStatusBarSpaceForEditingInfoPanel(
    const TREditingInfoPanelViewControllerDelegate::Panel&) {
    return cbkHeaderLeavesStatusBar(headerView());
}

// ---- On-map rotate editor ---------------------------------------------------------

void TRMainViewController::onmapEditorDidStartEditForItem(TROnMapEditView&,
                                                          const std::shared_ptr<TRMapAnnotation>&) {
}

// Shared by the update and end callbacks: puts the angle into the placemark and refreshes its
// icon, without touching the store. Null means that the editor is not a rotate editor or the item
// not a user placemark, and the end callback then has nothing to save. Without a map manager the
// angle is still set.
std::shared_ptr<TRUserPlacemark>
TRMainViewController::applyRotateEditorToItem(TROnMapEditView& editor,
                                              const std::shared_ptr<TRMapAnnotation>& item) {
    auto* rotate = dynamic_cast<TROnMapRotateEditor*>(&editor);
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
    if (!rotate || !placemark)
        return nullptr;
    placemark->setIconRotate(static_cast<float>(rotate->rotateAngle()));
    if (m_mapViewManager)
        m_mapViewManager->updateIconOfAnnotation(placemark);
    return placemark;
}

void TRMainViewController::onmapEditorDidUpdateEditForItem(
    TROnMapEditView& editor, const std::shared_ptr<TRMapAnnotation>& item) {
    // Changes the model and the icon only, so a running rotation causes no store write for each
    // step.
    applyRotateEditorToItem(editor, item);
}

void TRMainViewController::onmapEditorDidEndEditForItem(
    TROnMapEditView& editor, const std::shared_ptr<TRMapAnnotation>& item) {
    auto placemark = applyRotateEditorToItem(editor, item);
    if (!placemark)
        return;
    const uint64_t placeID = placemark->itemID();
    // Read back from the placemark, not from the editor, so the store receives the angle the model
    // holds after the narrowing to float.
    const double angle = placemark->iconRotate();
    // Starts as false, so a block that never runs counts as a failed save too. The capture by
    // reference and the test below need accessWithBlock to finish the block before it returns.
    bool stored = false;
    TRUserDataDAO::accessWithBlock(
        [&](TRUserDataDAO& dao) { stored = dao.updatePlaceOfIDIconRotate(placeID, angle); });
    // The map already shows the new angle: a refusal must not pass for a save.
    if (!stored) {
        KSLogError("Can not store icon rotation %f of place %@", angle, placeID);
        showAlertWithTitleMessage(TRMainLocalizedString("Common_Error_TT"),
                                  TRMainLocalizedString("Common_Error_MSG"));
    }
}

// ---- Coordinate, move and size panels ----------------------------------------------

void TRMainViewController::hrPanelVCDidEditItem(const std::shared_ptr<TRHRPanelViewController>&,
                                                const std::shared_ptr<TRMapItem>& item) {
    takeOverPositionEditedItem(item);
}

void TRMainViewController::inputMoveVCDidEditItem(TRInputMovePanelViewController&,
                                                  const std::shared_ptr<TRMapItem>& item) {
    takeOverPositionEditedItem(item);
}

// Expects the item to carry its new coordinate already, since the closing pan reads it from there.
// Placemarks go through the move operation, control points through their target, and other
// annotations are only panned to. An item that is no annotation is ignored.
void TRMainViewController::takeOverPositionEditedItem(const std::shared_ptr<TRMapItem>& item) {
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    if (!annotation)
        return;
    if (std::dynamic_pointer_cast<TRUserPlacemark>(annotation)) {
        handleMapOperationForMapItem(kCbkMapOpMoved, annotation);
    } else if (auto point = std::dynamic_pointer_cast<TRMapControlPoint>(annotation)) {
        // Without a target or a map manager the edit is not handed on, yet an overlay showing this
        // point's item still refreshes its texts. The hand-over comes first so that the overlay
        // reads the values after the edit.
        if (auto target = point->targetItem(); target && m_mapViewManager)
            m_mapViewManager->handleEditItemWithControlPoint(target, point);
        if (auto overlay = infoController(); overlay && overlay->isForItemOf(point)) {
            overlay->updateCoordinateForCurrentItem();
            overlay->updatePropertyInfo();
        }
    }
    // For a control point this brings the point itself into view, not the centre of its target.
    if (m_mapViewManager)
        m_mapViewManager->panToCoordinateAnimated(annotation->coordinate(), true);
}

void TRMainViewController::inputSizeVCDidEditItem(TRInputSizePanelViewController&,
                                                  const std::shared_ptr<TRMapItem>& item) {
    if (!std::dynamic_pointer_cast<TRMapRectangle>(item))
        return;
    // Saved before the overlay is refreshed. Items other than rectangles have already been turned
    // away, so nothing is written for them.
    saveEditedItemToDBAndNotify(item, true);
    if (auto overlay = infoController(); overlay && overlay->isForItemOf(item)) {
        overlay->updatePropertyInfo();
        overlay->reloadAllToolViews();
    }
}

// ---- Mode header ------------------------------------------------------------------

bool TRMainViewController::modeHeaderShowDoneButton(const Header&) {
    if (!m_mapViewManager || m_mapViewManager->mapMode() != kCbkMeasureMode)
        return false;
    // A view that is not loaded or stands in no window gives false. In measuring mode a window 399
    // wide hides the button and one 400 wide shows it.
    auto root = viewIfLoaded();
    platform::Window* window = root ? root->window() : nullptr;
    return window && window->bounds().width >= kCbkDoneButtonMinWindowWidth;
}

void TRMainViewController::modeHeaderDidClickDoneButton(const Header&) {
    cbkLeaveMapMode(m_mapViewManager.get());
}
