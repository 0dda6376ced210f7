// More of the main screen's families that are not built yet (see
// TRMainViewControllerPending.cpp).

#include "app/main/TRMainViewController.h"

#include <atomic>

#include "app/main/TRMainViewControllerPending.h"
#include "foundation/log/KSFileLog.h"
#include "store/dao/TRUserDataDAO.h"

// ---- Tile download set-up and the running download.

void TRMainViewController::showDownloadMenuForOperation(int64_t) {
    // The flag is a static local, so there is one per operation for the whole process, shared by
    // all instances of the screen. A flag kept as a member would log again for each new screen.
    static std::atomic<bool> logged{false};
    // The name is passed as text and fills the log line, so the first call writes
    // "showDownloadMenuForOperation is not available yet". The second call finds the flag already
    // true and writes nothing. The literal must be kept in step by hand when a method is renamed.
    TRMainLogPendingOnce(logged, "showDownloadMenuForOperation");
}

// ---- Overlay, item picker and detail screen answers; the download region.

void TRMainViewController::itemPickerPanelDidPickItem(TRItemPickerPanel&,
                                                      const std::shared_ptr<TRItem>&) {
    // This flag is separate from the one in itemPickerPanelDidChangeListMode. With a shared flag,
    // whichever operation came first would silence the other's line.
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "itemPickerPanelDidPickItem");
}

// The two integers are left unnamed because neither takes part: a change of list mode alters
// nothing in this screen and ends with the log call.
void TRMainViewController::itemPickerPanelDidChangeListMode(TRItemPickerPanel&, int64_t, int64_t) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "itemPickerPanelDidChangeListMode");
}

// The item arrives as a reference to a shared pointer and is not copied, so the call does not
// prolong its life.
void TRMainViewController::detailVCDidSelectItem(const Detail&, const std::shared_ptr<TRItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "detailVCDidSelectItem");
}

// No folder is looked up and no screen is opened here, so the detail screen's state is the same
// after the call as before it.
void TRMainViewController::detailVCJumpToFolderOfItem(const Detail&,
                                                      const std::shared_ptr<TRItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "detailVCJumpToFolderOfItem");
}

// Its flag is independent of the style operations below, so asking for both detail and style of
// one item leaves two lines in the log, one for each.
void TRMainViewController::controllerDidSelectToShowDetailOfItem(const Controller&, const Item&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidSelectToShowDetailOfItem");
}

// The flag governs the log alone. The answer is false on the first call and on later ones,
// whichever item is asked about.
bool TRMainViewController::controllerEnableShowStyleOfItem(const Controller&, const Item&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerEnableShowStyleOfItem");
    return false;
}

// This does not consult controllerEnableShowStyleOfItem. It can be called whatever that method
// answered, and it then logs under its own name.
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

// The item and the feature class are both ignored, so a null feature class makes no difference
// here.
void TRMainViewController::controllerDidClickFeatureClassOnItemWithFeatureClass(
    const Controller&, const Item&, const std::shared_ptr<TRUserFeatureClass>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerDidClickFeatureClassOnItemWithFeatureClass");
}

// It has to stay cheap and free of side effects after the first call. Past that point the cost is
// one atomic exchange inside TRMainLogPendingOnce.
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

// The answer is false without a look at any heading source, so a caller has to do without heading
// values.
bool TRMainViewController::controllerHeadingInfoIsValid(const Controller&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerHeadingInfoIsValid");
    return false;
}

// The four margin methods answer 0 for top, bottom, left and right alike. Each has its own flag,
// so a caller that asks for all four produces four log lines on the first round and none on the
// second.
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

// This is the one yes/no answer among these methods that is true. Neither the navigation type nor
// the request is looked at, so every load gets the same answer, and the log line does not mean
// that a load was refused.
bool TRMainViewController::controllerWebViewNavigationTypeShouldStartLoadWithRequest(
    const Controller&, platform::WebView&, platform::WebNavigationType, const net::URLRequest&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "controllerWebViewNavigationTypeShouldStartLoadWithRequest");
    return true;
}

// The download region is left exactly as it was. The method reads neither the map nor the visible
// area.
void TRMainViewController::resetDownloadRegionConditionForCurrentScreen() {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "resetDownloadRegionConditionForCurrentScreen");
}

// The shape is not stored, so no reference to it remains with the screen once the call returns.
void TRMainViewController::setDownloadRegionConditionWithShape(const std::shared_ptr<TRMapShape>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "setDownloadRegionConditionWithShape");
}

// ---- Camera, media browser, album picker, measuring and editing banners, on-map editors,
// coordinate and move panels, and the header.

void TRMainViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    platform::ViewController&, const platform::Dictionary&) {
    // The picker and its dictionary are untouched: no picture is read from it, and the picker is
    // not dismissed from here.
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "imagePickerControllerDidFinishPickingMediaWithInfo");
}

void TRMainViewController::imagePickerControllerDidCancel(platform::ViewController&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "imagePickerControllerDidCancel");
}

// The result is signed because it names one orientation, while the method below returns an
// unsigned set of them. The 0 is returned on each call, logged or not.
int64_t TRMainViewController::navigationControllerPreferredInterfaceOrientationForPresentation(
    platform::NavigationController&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged,
                         "navigationControllerPreferredInterfaceOrientationForPresentation");
    return 0;
}

// The result is unsigned, and 0 has no bit set, so read as a mask it contains no orientation.
uint64_t TRMainViewController::navigationControllerSupportedInterfaceOrientations(
    platform::NavigationController&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "navigationControllerSupportedInterfaceOrientations");
    return 0;
}

// The three media answers are false because nothing was shown, saved or deleted. A true here would
// tell the browser that the work had been done.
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

// The medium stays where it is, so false matches the stored state. The browser must not drop the
// medium from its own list on this answer.
bool TRMainViewController::mediaVCClickDeleteForMedia(const Browser&, const Media&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "mediaVCClickDeleteForMedia");
    return false;
}

// The panel is not closed or altered from here. The false is only the answer handed back to it.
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

// False asks for no room for the status bar. The editing panel's counterpart below gives the same
// answer, so both banners are treated alike.
bool TRMainViewController::reserveStatusBarSpaceForMeasurePanel(
    const TRMeasureInfoPanelViewControllerDelegate::Panel&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "reserveStatusBarSpaceForMeasurePanel");
    return false;
}

// The view that comes with the click is not kept, so nothing here extends its life after the call.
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

// Start, update and end of an edit each have their own flag. One complete edit leaves up to three
// lines, and a long run of updates still adds just one.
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

// The edited item is not written to the store from here. The call ends with the log line.
void TRMainViewController::inputSizeVCDidEditItem(TRInputSizePanelViewController&,
                                                  const std::shared_ptr<TRMapItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "inputSizeVCDidEditItem");
}

// False is the answer for any header. The click method below does not rely on it and logs
// separately if it is called all the same.
bool TRMainViewController::modeHeaderShowDoneButton(const Header&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "modeHeaderShowDoneButton");
    return false;
}

void TRMainViewController::modeHeaderDidClickDoneButton(const Header&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "modeHeaderDidClickDoneButton");
}
