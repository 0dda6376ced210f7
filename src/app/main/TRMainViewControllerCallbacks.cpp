// The main screen's answers to the camera, the media browser, the
// measuring and editing panels, the on-map editors and the header: not
// built yet (see TRMainViewControllerPending.cpp).

#include "app/main/TRMainViewController.h"

#include <atomic>

#include "app/main/TRMainViewControllerPending.h"
#include "foundation/log/KSFileLog.h"
#include "store/dao/TRUserDataDAO.h"

// ---- Camera, media browser, album picker, measuring and editing banners, on-map editors,
// coordinate and move panels, and the header.

void TRMainViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    platform::ViewController&, const platform::Dictionary&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "imagePickerControllerDidFinishPickingMediaWithInfo");
}

void TRMainViewController::imagePickerControllerDidCancel(platform::ViewController&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "imagePickerControllerDidCancel");
}

int64_t TRMainViewController::navigationControllerPreferredInterfaceOrientationForPresentation(
    platform::NavigationController&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged,
                         "navigationControllerPreferredInterfaceOrientationForPresentation");
    return 0;
}

uint64_t TRMainViewController::navigationControllerSupportedInterfaceOrientations(
    platform::NavigationController&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "navigationControllerSupportedInterfaceOrientations");
    return 0;
}

bool TRMainViewController::mediaVCClickShowOnMapForMedia(const Browser&, const Media&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "mediaVCClickShowOnMapForMedia");
    return false;
}

bool TRMainViewController::mediaVCClickSaveForMedia(const Browser&, const Media&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "mediaVCClickSaveForMedia");
    return false;
}

bool TRMainViewController::mediaVCClickDeleteForMedia(const Browser&, const Media&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "mediaVCClickDeleteForMedia");
    return false;
}

bool TRMainViewController::measurePanelWillHideByCloseButton(
    const TRMeasureInfoPanelViewControllerDelegate::Panel&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "measurePanelWillHideByCloseButton");
    return false;
}

void TRMainViewController::measurePanelDidChangeHeight(
    const TRMeasureInfoPanelViewControllerDelegate::Panel&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "measurePanelDidChangeHeight");
}

bool TRMainViewController::reserveStatusBarSpaceForMeasurePanel(
    const TRMeasureInfoPanelViewControllerDelegate::Panel&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "reserveStatusBarSpaceForMeasurePanel");
    return false;
}

void TRMainViewController::measurePanelDidClickPointCountButton(
    const TRMeasureInfoPanelViewControllerDelegate::Panel&,
    const std::shared_ptr<platform::View>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "measurePanelDidClickPointCountButton");
}

void TRMainViewController::editingInfoPanelDidChangeHeight(
    const TREditingInfoPanelViewControllerDelegate::Panel&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "editingInfoPanelDidChangeHeight");
}

void TRMainViewController::editingInfoPanelDidClickCloseButton(
    const TREditingInfoPanelViewControllerDelegate::Panel&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "editingInfoPanelDidClickCloseButton");
}

bool TRMainViewController::reserveStatusBarSpaceForEditingInfoPanel(
    const TREditingInfoPanelViewControllerDelegate::Panel&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "reserveStatusBarSpaceForEditingInfoPanel");
    return false;
}

void TRMainViewController::onmapEditorDidStartEditForItem(TROnMapEditView&,
                                                          const std::shared_ptr<TRMapAnnotation>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "onmapEditorDidStartEditForItem");
}

void TRMainViewController::onmapEditorDidUpdateEditForItem(
    TROnMapEditView&, const std::shared_ptr<TRMapAnnotation>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "onmapEditorDidUpdateEditForItem");
}

void TRMainViewController::onmapEditorDidEndEditForItem(TROnMapEditView&,
                                                        const std::shared_ptr<TRMapAnnotation>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "onmapEditorDidEndEditForItem");
}

void TRMainViewController::inputSizeVCDidEditItem(TRInputSizePanelViewController&,
                                                  const std::shared_ptr<TRMapItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "inputSizeVCDidEditItem");
}

bool TRMainViewController::modeHeaderShowDoneButton(const Header&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "modeHeaderShowDoneButton");
    return false;
}

void TRMainViewController::modeHeaderDidClickDoneButton(const Header&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "modeHeaderDidClickDoneButton");
}
