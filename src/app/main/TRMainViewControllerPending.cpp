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

// ---- Entries of the item edit and more menus.

std::shared_ptr<TRShadowMenuCell>
TRMainViewController::toolMenuCellOfIDForMapItem(uint32_t, const std::shared_ptr<TRMapItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "toolMenuCellOfIDForMapItem");
    return nullptr;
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
