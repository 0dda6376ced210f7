// The user's position kept as a point (at once, through the add-point
// screen, with a photo or with a voice note), and a feature class applied
// to an item from its overlay.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include "browser/picker/TRItemPickerOrder.h"
#include "foundation/log/KSFileLog.h"
#include "location/ui/TRAddPointViewController.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "media/panels/TRAudioRecorderPanelController.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Tested with & against the locating mode, so modes 2 and 3 both pass while 1 and 4 do not.
constexpr int32_t kAddPointLocatingBit = 2;
// Operation codes for the edit notification: this one goes out for the item the class was stored
// on, the next one for a layer member that follows its layer.
constexpr uint32_t kAddPointReloadOnMap = 4;
constexpr uint32_t kAddPointRefreshPanel = 5;

// A null item, or one that lacks the show-on-map interface, fails the cast and counts as not
// shown.
bool addPointIsShown(const std::shared_ptr<TRItem>& item) {
    auto shown = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item);
    return shown && shown->isShowOnMap();
}

} // namespace

// Returns null when there is no map manager or no position marker, so callers must check before
// using the point.
std::shared_ptr<TRMapCurrentPositionAnnotation> TRMainViewController::newPointAtCurrentPosition() {
    auto marker = m_mapViewManager ? m_mapViewManager->currentUserPositionAnnotation() : nullptr;
    if (!marker)
        return nullptr;
    // The title goes on a copy, because setting it on the marker itself would rename the live
    // position annotation.
    auto point = marker->clone();
    point->setTitle(TRCurrentDateTitle());
    return point;
}

// The tip appears only once the save has returned true; with no position the method ends silently.
void TRMainViewController::chooseAddPointOnly() {
    auto point = newPointAtCurrentPosition();
    if (point && saveMapItemToFavoritesSelectAfterAdded(point, false))
        showTipPanelWithTips(TRMainLocalizedString("OnMap_CurrentPos_Saved"));
}

// Nothing is saved here: the unsaved point is handed to the add-point screen together with the
// current wall time.
void TRMainViewController::chooseAddPointWithMoreAndOnMapButton(
    const std::shared_ptr<TROnMapButton>& button) {
    auto point = newPointAtCurrentPosition();
    if (!point)
        return;
    auto screen = TRAddPointViewController::initWithAnnotationTimeDelegate(
        point, platform::wallSeconds(), sharedMainController());
    if (!platform::currentDevice().isTablet) {
        pushViewControllerAnimated(screen, true);
        return;
    }
    // The popover needs its anchor in this view's coordinates, hence the conversion from the
    // button's own bounds. With no button or view the rect stays as constructed.
    platform::Rect rect;
    if (button && view())
        rect = button->convertRectToView(button->bounds(), view().get());
    showChildNavigationInPopoverWithRootViewControllerTargetRectWithArrowAnimated(screen, rect,
                                                                                  false, true);
}

void TRMainViewController::chooseAddPointWithCamera() {
    // The closures below may run after this method has returned, so they hold the controller
    // weakly and do nothing once it is gone.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto openCamera = [weak] {
        if (auto self = weak.lock())
            self->presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
                true, false, false, true, self, nullptr);
    };
    // With the locating bit set the camera opens directly; otherwise the user is first asked
    // whether to shoot without a location.
    if (m_mapViewManager && (m_mapViewManager->userLocatingMode() & kAddPointLocatingBit)) {
        openCamera();
        return;
    }
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            TRMainLocalizedString("Camera_No_Location_TT"),
            TRMainLocalizedString("Camera_No_Location_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(), nullptr,
            TRMainLocalizedString("Camera_No_Location_Shoot"),
            [weak, openCamera] {
                // Locating is requested before the camera opens, but its outcome is not examined:
                // the camera follows either way.
                if (auto self = weak.lock())
                    self->tryToStartCurrentUserLocating();
                openCamera();
            },
            this);
}

void TRMainViewController::chooseAddPointWithVoice() {
    TRCoordinate3D at;
    at.type = TRCoordinateTypeReal;
    if (auto fix = m_locationManager ? m_locationManager->location() : std::nullopt) {
        at.latlng = fix->coordinate;
        at.altitude = float(fix->altitude);
    } else {
        // Recording does not depend on a fix: the panel still opens, and the invalid coordinate
        // tells it that no position was known.
        at.latlng = TRLocationCoordinateInvalid;
    }
    showChildViewControllerAnimatedCompletion(std::make_shared<TRAudioRecorderPanelController>(at),
                                              true, nullptr);
}

// Works in a fixed order: check the arguments, save pending map edits, store the association, then
// update the objects in memory and notify. A member of a GIS layer passes the class on to its
// layer, which is what gets stored.
void TRMainViewController::chooseApplyFeatureClassOnItem(
    const std::shared_ptr<TRUserFeatureClass>& featureClass, const std::shared_ptr<TRItem>& item) {
    if (!KSExpect(featureClass && item && item->isInDB()))
        return;
    auto classified = std::dynamic_pointer_cast<TRClassifiedItem>(item);
    if (!KSExpect(classified != nullptr) ||
        !KSExpect(classified->canBeAssociatedWithClassType(featureClass->preferType())))
        return;
    // Pending edits are written first, so that the association is stored after them.
    auto editable = std::dynamic_pointer_cast<TRControlEditableItem>(item);
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    if (editable && editable->isEditing() && mapItem && m_mapViewManager &&
        m_mapViewManager->hasUnsavedEditing())
        saveEditedItemToDBAndNotify(mapItem, true);

    // For a member with layer ID 7 the target becomes the item loaded under ID 7; with layer ID 0
    // it stays the item itself.
    std::shared_ptr<TRItem> target = item;
    auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(item);
    const bool isMember = member && member->GISLayerID() != 0;
    if (isMember)
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            target = dao.itemOfIDWithDetail(member->GISLayerID(), true, nullptr);
        });
    // If the layer could not be loaded, target is null, the cast gives null, and the && below
    // skips the update and leads to the error alert.
    auto classifiedTarget = std::dynamic_pointer_cast<TRClassifiedItem>(target);
    TRStyleDictionary styleValues;
    KSError error;
    const bool associated =
        classifiedTarget &&
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            // Fills styleValues during the update; the same values are applied to the objects in
            // memory afterwards.
            return dao.associateItemWithFeatureClassStyleChangedByValues(target, featureClass,
                                                                         &styleValues, e);
        });
    if (!associated) {
        KSLogError("Can not apply feature class %@ to item %@: %@", featureClass->itemID(),
                   item->itemID(), error);
        showAlertWithTitleMessage(TRMainLocalizedString("Common_Error_TT"),
                                  TRMainLocalizedString("Common_Error_MSG"));
        return;
    }
    // Reached only after the update succeeded, so a failure leaves the objects in memory
    // unchanged.
    classifiedTarget->setAssociatedClassID(featureClass->itemID());
    TRApplyStyleValuesToItem(styleValues, target.get());
    if (addPointIsShown(target))
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({target->itemID()}, nullptr,
                                                                 kAddPointReloadOnMap);
    if (!isMember)
        return;
    // The stored association was made for the layer, which may be a different object from the item
    // the caller holds, so that item gets the same class and style here.
    classified->setAssociatedClassID(featureClass->itemID());
    TRApplyStyleValuesToItem(styleValues, item.get());
    // A member is shown on the map while its layer is.
    if (addPointIsShown(item) ||
        (m_mapViewManager && m_mapViewManager->existingGISLayerOfID(member->GISLayerID())))
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({item->itemID()}, nullptr,
                                                                 kAddPointRefreshPanel);
}
