// The main screen as the overlay's, the item picker's and the detail
// screen's delegate: not built yet (see TRMainViewControllerPending.cpp).

#include "app/main/TRMainViewController.h"

#include <atomic>

#include "app/main/TRMainViewControllerPending.h"
#include "foundation/log/KSFileLog.h"
#include "store/dao/TRUserDataDAO.h"

// ---- Overlay, item picker and detail screen answers; the download region.

void TRMainViewController::itemPickerPanelDidPickItem(TRItemPickerPanel&,
                                                      const std::shared_ptr<TRItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "itemPickerPanelDidPickItem");
}

void TRMainViewController::itemPickerPanelDidChangeListMode(TRItemPickerPanel&, int64_t, int64_t) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "itemPickerPanelDidChangeListMode");
}

void TRMainViewController::detailVCDidSelectItem(const Detail&, const std::shared_ptr<TRItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "detailVCDidSelectItem");
}

void TRMainViewController::detailVCJumpToFolderOfItem(const Detail&,
                                                      const std::shared_ptr<TRItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "detailVCJumpToFolderOfItem");
}

void TRMainViewController::controllerDidSelectToShowDetailOfItem(const Controller&, const Item&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidSelectToShowDetailOfItem");
}

bool TRMainViewController::controllerEnableShowStyleOfItem(const Controller&, const Item&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerEnableShowStyleOfItem");
    return false;
}

void TRMainViewController::controllerDidSelectToShowStyleOfItem(const Controller&, const Item&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidSelectToShowStyleOfItem");
}

void TRMainViewController::controllerDidClickBelongsToOnItemWithParentItem(const Controller&,
                                                                           const Item&,
                                                                           const Item&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidClickBelongsToOnItemWithParentItem");
}

void TRMainViewController::controllerDidClickFeatureClassOnItemWithFeatureClass(
    const Controller&, const Item&, const std::shared_ptr<TRUserFeatureClass>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidClickFeatureClassOnItemWithFeatureClass");
}

void TRMainViewController::controllerDidAppear(const Controller&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidAppear");
}

void TRMainViewController::controllerWillChangeOccupySize(const Controller&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerWillChangeOccupySize");
}

void TRMainViewController::controllerDidPickItem(const Controller&, const Item&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidPickItem");
}

void TRMainViewController::controllerDidDeSelectItem(const Controller&, const Item&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidDeSelectItem");
}

bool TRMainViewController::controllerHeadingInfoIsValid(const Controller&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerHeadingInfoIsValid");
    return false;
}

double TRMainViewController::contentMarginTopForController(const Controller&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "contentMarginTopForController");
    return 0;
}

double TRMainViewController::contentMarginBottomForController(const Controller&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "contentMarginBottomForController");
    return 0;
}

double TRMainViewController::contentMarginLeftForController(const Controller&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "contentMarginLeftForController");
    return 0;
}

double TRMainViewController::contentMarginRightForController(const Controller&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "contentMarginRightForController");
    return 0;
}

bool TRMainViewController::controllerWebViewNavigationTypeShouldStartLoadWithRequest(
    const Controller&, platform::WebView&, platform::WebNavigationType, const net::URLRequest&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerWebViewNavigationTypeShouldStartLoadWithRequest");
    return true;
}

void TRMainViewController::resetDownloadRegionConditionForCurrentScreen() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "resetDownloadRegionConditionForCurrentScreen");
}

void TRMainViewController::setDownloadRegionConditionWithShape(const std::shared_ptr<TRMapShape>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "setDownloadRegionConditionWithShape");
}

