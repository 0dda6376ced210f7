/*
 * Fills one binding with the functions that the property value actions call for previewing,
 * opening, sharing, picking and browsing files, then hands it over whole. Most of them forward
 * their arguments to a media or document class and pass the caller's callback along. The share
 * function assembles the items for the sheet, and the media browser and document picker functions
 * adapt the callback's form to what the actions expect.
 */
#include "app/shell/TRPropertyActionsBindings.h"

#include "detail/properties/TRPropertyValueActions.h"
#include "documents/picker/TRDocumentPickerHeaderView.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/text/KSURLExtension.h"
#include "media/picking/TRMediaPickingController.h"
#include "media/present/TRMediaPresentViewController.h"
#include "media/share/KSActivityItems.h"
#include "media/share/KSActivitySheet.h"
#include "media/share/KSDocumentInteractionController.h"
#include "media/share/KSGenericActivities.h"
#include "model/document/TRDocumentItem.h"

void TRPropertyActionsBindAppParts() {
    TRPropertyActionsBinding binding;
    binding.canPresentPreview = &KSDocumentInteractionController::canPresentPreviewWithURL;
    binding.canPresentOpenInMenu = &KSDocumentInteractionController::canPresentOpenInMenuWithURL;
    // The result of the presenting call is returned to the action, apart from the done callback,
    // which is moved into that call.
    binding.presentPreview = [](const std::string& url, platform::ViewController* screen,
                                TRPropertyActionsBinding::Done done) {
        return KSDocumentInteractionController::
            presentPreviewWithURLViewControllerAnimatedOnCompletion(url, screen, true,
                                                                    std::move(done));
    };
    binding.openInOtherApps = [](const std::string& url, const platform::Rect& rect,
                                 platform::ViewController* screen,
                                 TRPropertyActionsBinding::Done done) {
        return KSDocumentInteractionController::
            openInOtherAPPsWithURLFromRectViewControllerAnimatedOnCompletion(url, rect, screen,
                                                                             true, std::move(done));
    };
    // Offers the same file in two forms, as a URL and as a file item made from its path. The two
    // arguments must therefore name the same file.
    binding.shareFile = [](const std::string& url, const std::string& path,
                           const std::string& sessionID,
                           const std::shared_ptr<TRBasicViewController>& screen,
                           const std::shared_ptr<platform::View>& anchor) {
        auto file = KSActivityFileItem::itemWithPath(path);
        // Set before the item goes into the sheet, so that activities receiving it find the
        // session ID in place.
        file->setSessionID(sessionID);
        // Two of the program's own activities are added, and the system's own iCloud Drive
        // activity is excluded, so it does not appear beside KSSendToiCloudActivity. No completion
        // is passed, so the action is not told how sharing ended.
        KSActivityManager::
            presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
                screen, anchor, {KSActivityURL{url}, file},
                {KSExportToDocumentDirActivity::activity(), KSSendToiCloudActivity::activity()},
                {"com.apple.CloudDocsUI.AddToiCloudDrive"}, nullptr);
    };
    // Both callbacks are by-value parameters and are moved on; neither may be used in this
    // function after the call.
    binding.pickPhoto = [](const std::shared_ptr<TRBasicViewController>& screen, bool photoOnly,
                           const std::shared_ptr<platform::View>& anchor,
                           std::function<void(const std::string&)> completion,
                           std::function<void()> previewBlock) {
        TRMediaPickingController::
            showActionSheetToSelectImageInViewControllerPhotoOnlyAtViewOnCompletionWithPreviewBlock(
                screen, photoOnly, anchor, std::move(completion), std::move(previewBlock));
    };
    binding.makeMediaBrowser = [](const std::shared_ptr<KSMediaItem>& start,
                                  const std::vector<std::shared_ptr<KSMediaItem>>& items,
                                  TRPropertyActionsBinding::DidSaveMarkup didSave,
                                  TRPropertyActionsBinding::ExistingMarkup existing)
        -> std::shared_ptr<platform::ViewController> {
        auto browser = std::make_shared<TRMediaPresentViewController>();
        // The start item and the list are set before the browser is returned, so the caller
        // receives it ready to present.
        browser->setPresentMediaItemWithArray(start, items);
        // The browser reports media, a string and the markup, while the action's callback takes
        // only media and markup. This wrapper drops the string and holds its own copy of the
        // callback for as long as the browser keeps the block.
        browser->setDidSaveMarkupBlock(
            [didSave](const std::shared_ptr<KSMediaItem>& media, const std::string&,
                      const std::optional<platform::Bytes>& markup) { didSave(media, markup); });
        browser->setExistingMarkupLoadBlock(std::move(existing));
        return browser;
    };
    binding.makeDocumentPicker = [](std::function<void(const std::string&, bool)> picked)
        -> std::shared_ptr<platform::ViewController> {
        auto picker = std::make_shared<TRDocumentPickerViewController>(
            TRDocumentPickerContentTypeLocal, true, nullptr, nullptr);
        // The block holds a copy of the callback and not the picker itself, so the picker does not
        // keep itself alive through it.
        picker->setPickCompletionBlock([picked](const TRDocumentItemPtr& document, bool cancelled) {
            // A cancelled pick, a missing document and a document without a URL are all reported
            // alike, as an empty path with the flag true. The early return keeps the callback from
            // running a second time.
            if (cancelled || !document || !document->url()) {
                picked("", true);
                return;
            }
            // The URL is known to be present here, so it can be dereferenced. The action works
            // with paths, hence the conversion.
            picked(KSURL::path(*document->url()), false);
        });
        return picker;
    };
    // The binding is moved away here, so a field assigned below this line would not reach the
    // actions.
    TRPropertyActionsSetBinding(std::move(binding));
    TRPropertyActionsBindLinkParameterAction();
}
