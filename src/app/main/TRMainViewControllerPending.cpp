// The main screen's families that are not built yet: each operation logs
// once that it is not available and answers what "nothing done" means.

#include "app/main/TRMainViewController.h"

#include <atomic>

#include "app/main/TRMainViewControllerPending.h"
#include "foundation/log/KSFileLog.h"

void TRMainLogPendingOnce(std::atomic<bool>& logged, const char* operation) {
    if (!logged.exchange(true))
        KSLog("%@ is not available yet", operation);
}

// ---- Info panels, item pickers and the screens opened beside the map.

void TRMainViewController::showItemPickerForItemsAtCoordinateDelegate(
    const TRMapItemArray&, TRLocationCoordinate,
    const std::shared_ptr<TRItemPickerPanelDelegate>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showItemPickerForItemsAtCoordinateDelegate");
}

void TRMainViewController::showItemPickerForItemsAtTargetRectDelegate(
    const TRMapItemArray&, const platform::Rect&,
    const std::shared_ptr<TRItemPickerPanelDelegate>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showItemPickerForItemsAtTargetRectDelegate");
}

platform::Rect
TRMainViewController::targetRectForMapItemsDefaultCoordinateExpand(const TRMapItemArray&,
                                                                   TRLocationCoordinate, double) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "targetRectForMapItemsDefaultCoordinateExpand");
    return {};
}

void TRMainViewController::showInfoControllerForItemAtTargetRect(const std::shared_ptr<TRMapItem>&,
                                                                 const platform::Rect&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showInfoControllerForItemAtTargetRect");
}

void TRMainViewController::showInfoControllerForContent(int64_t) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showInfoControllerForContent");
}

void TRMainViewController::showInfoControllerForContentWithItem(int64_t,
                                                                const std::shared_ptr<TRItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showInfoControllerForContentWithItem");
}

void TRMainViewController::dismissCurrentInfoController() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "dismissCurrentInfoController");
}

std::shared_ptr<TRSearchPlaceViewController>
TRMainViewController::sharedSearchPlaceViewController() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "sharedSearchPlaceViewController");
    return nullptr;
}

std::shared_ptr<TRSearchDirectionViewController>
TRMainViewController::sharedSearchDirectionViewController() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "sharedSearchDirectionViewController");
    return nullptr;
}

void TRMainViewController::showSharedSearchPlaceViewControllerWithFocusItemsWhenAppear(
    const TRMapItemArray&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showSharedSearchPlaceViewControllerWithFocusItemsWhenAppear");
}

void TRMainViewController::showSharedSearchDirecionViewControllerWithFocusItemsWhenAppear(
    const TRMapItemArray&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showSharedSearchDirecionViewControllerWithFocusItemsWhenAppear");
}

void TRMainViewController::showDetailInfoViewControllerForItemSubitemEditing(
    const std::shared_ptr<TRItem>&, const std::shared_ptr<TRItem>&, bool) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showDetailInfoViewControllerForItemSubitemEditing");
}

void TRMainViewController::hideDetailInfoVCForSelectingNewItemAnimated(
    const std::shared_ptr<TRItem>&, bool) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "hideDetailInfoVCForSelectingNewItemAnimated");
}

void TRMainViewController::hideAllViewControllersExcepteMapAnimatedExcepteSettings(bool, bool) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "hideAllViewControllersExcepteMapAnimatedExcepteSettings");
}

void TRMainViewController::reloadEditingTopBannerPanel() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "reloadEditingTopBannerPanel");
}

void TRMainViewController::reloadMeasuringTopBannerPanelAnimated(bool) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "reloadMeasuringTopBannerPanelAnimated");
}

std::shared_ptr<TRItemPickerPanel> TRMainViewController::itemPicker() const {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "itemPicker");
    return nullptr;
}

void TRMainViewController::setItemPicker(const std::shared_ptr<TRItemPickerPanel>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "setItemPicker");
}

std::shared_ptr<TRMeasureInfoPanelViewController> TRMainViewController::currentMeasureVC() const {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "currentMeasureVC");
    return nullptr;
}

void TRMainViewController::setCurrentMeasureVC(
    const std::shared_ptr<TRMeasureInfoPanelViewController>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "setCurrentMeasureVC");
}

std::shared_ptr<TREditingInfoPanelViewController> TRMainViewController::currentEditingVC() const {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "currentEditingVC");
    return nullptr;
}

void TRMainViewController::setCurrentEditingVC(
    const std::shared_ptr<TREditingInfoPanelViewController>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "setCurrentEditingVC");
}

platform::EdgeInsets TRMainViewController::lastOccupiedInfoControllerEdgeInsets() const {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "lastOccupiedInfoControllerEdgeInsets");
    return {};
}

void TRMainViewController::setLastOccupiedInfoControllerEdgeInsets(const platform::EdgeInsets&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "setLastOccupiedInfoControllerEdgeInsets");
}

// ---- Items made, saved and removed from the map.

std::shared_ptr<TRMapItem> TRMainViewController::createNewMapItemOnMapForType(uint64_t) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "createNewMapItemOnMapForType");
    return nullptr;
}

std::shared_ptr<TRMapItem>
TRMainViewController::saveMapItemToFavoritesSelectAfterAdded(const std::shared_ptr<TRMapItem>&,
                                                             bool) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "saveMapItemToFavoritesSelectAfterAdded");
    return nullptr;
}

void TRMainViewController::startQueryAddressForAnnotationCompletionBlock(
    const std::shared_ptr<TRMapAnnotation>&, std::function<void(bool found)> completion) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "startQueryAddressForAnnotationCompletionBlock");
    if (completion)
        completion(false);
}

void TRMainViewController::bulkDeleteItemsInRectangle(const std::shared_ptr<TRMapRectangle>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "bulkDeleteItemsInRectangle");
}

void TRMainViewController::handleDidSavedMarkupForMediaEncodedData(
    const std::shared_ptr<KSMediaItem>&, const platform::Bytes&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "handleDidSavedMarkupForMediaEncodedData");
}

// ---- External keyboard shortcuts.

bool TRMainViewController::supportExternalKeyboardShortcut() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "supportExternalKeyboardShortcut");
    return false;
}

void TRMainViewController::handleExternalKeyboardShortcutWithCommand(const platform::KeyCommand&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "handleExternalKeyboardShortcutWithCommand");
}

void TRMainViewController::handleKeyPressed(const std::string&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "handleKeyPressed");
}

bool TRMainViewController::selectCurrentTrackPathWhenStartRecording() const {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "selectCurrentTrackPathWhenStartRecording");
    return false;
}

void TRMainViewController::setSelectCurrentTrackPathWhenStartRecording(bool) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "setSelectCurrentTrackPathWhenStartRecording");
}

// ---- Tool operations of the overlay's and the screens' tool buttons on an item.

void TRMainViewController::handleToolOperationForMapItem(int64_t,
                                                         const std::shared_ptr<TRMapItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "handleToolOperationForMapItem");
}

// ---- Entries of the item edit and more menus.

std::shared_ptr<TRShadowMenuCell>
TRMainViewController::toolMenuCellOfIDForMapItem(uint32_t, const std::shared_ptr<TRMapItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "toolMenuCellOfIDForMapItem");
    return nullptr;
}

// ---- Measure and edit tool menus.

void TRMainViewController::clickMeasureToolButton(const std::shared_ptr<TROnMapButton>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "clickMeasureToolButton");
}

void TRMainViewController::chooseMeasureDistance() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "chooseMeasureDistance");
}

void TRMainViewController::chooseMeasureArea() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "chooseMeasureArea");
}

void TRMainViewController::chooseMeasureLineSegment() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "chooseMeasureLineSegment");
}

void TRMainViewController::resetMeasuring() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "resetMeasuring");
}

// ---- Adding the current position as a point, and applying a feature class.

void TRMainViewController::chooseAddPointOnly() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "chooseAddPointOnly");
}

void TRMainViewController::chooseAddPointWithMoreAndOnMapButton(
    const std::shared_ptr<TROnMapButton>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "chooseAddPointWithMoreAndOnMapButton");
}

void TRMainViewController::chooseAddPointWithCamera() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "chooseAddPointWithCamera");
}

void TRMainViewController::chooseAddPointWithVoice() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "chooseAddPointWithVoice");
}

void TRMainViewController::chooseApplyFeatureClassOnItem(const std::shared_ptr<TRUserFeatureClass>&,
                                                         const std::shared_ptr<TRItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "chooseApplyFeatureClassOnItem");
}
