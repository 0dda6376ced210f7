#include "app/shell/TRBrowserScreenBindings.h"

#include <utility>

#include "app/shell/TRAppDelegate.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "detail/editors/TRInputColorViewController.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/properties/TRPublicPropertiesViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "documents/import/TRImportViewController.h"
#include "documents/qr/TRQRCodeScannerViewController.h"
#include "io/common/TRExportGroupName.h"
#include "io/geotext/TRGEOStringDAO.h"
#include "io/import/TRImportFileWithBusyScreen.h"
#include "io/import/TRUserItemImportDAO.h"
#include "media/picking/TRMediaItemPickerViewController.h"
#include "settings/backup/TRBackupAndRestoreViewController.h"
#include "style/featureclass/TRFeatureClassApplyViewController.h"
#include "style/icons/TRChooseIconViewController.h"
#include "style/icons/TRIconsViewController.h"
#include "webshare/itemshare/TRItemShareManager.h"
#include "webshare/panel/TRWebSharPanelViewController.h"
#include "webshare/server/TRWebShareHTTPServer.h"
#include "webshare/server/TRWebShareServer.h"
#include "webshare/wireless/TRWirelessDevicePanelController.h"

namespace {

// The item browser's ear on the album picker, which sits above it.
class TRBrowserAlbumPickerListener : public TRMediaItemPickerViewControllerDelegate {
public:
    // Either callback may be empty; the methods below test for that before calling, because
    // calling an empty std::function throws.
    TRBrowserAlbumPickerListener(std::function<void(const TRMediaItemList&)> picked,
                                 std::function<void()> cancelled)
        : picked_(std::move(picked)), cancelled_(std::move(cancelled)) {}
    void mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController&,
                                           const std::optional<TRMediaItemList>& medias,
                                           const std::shared_ptr<KSMediaItemGroup>&) override {
        // A missing list is passed on as an empty one, so the receiver sees zero items and not an
        // absent value. The list is a temporary that ends with this call: a receiver that needs it
        // later must copy it. The group is ignored.
        if (picked_)
            picked_(medias.value_or(TRMediaItemList{}));
    }
    // Answers true whether or not a callback was given. Cancelling goes through its own callback,
    // so it can be told apart from picking an empty list.
    bool mediaPickerDidCancel(TRMediaItemPickerViewController&) override {
        if (cancelled_)
            cancelled_();
        return true;
    }

private:
    std::function<void(const TRMediaItemList&)> picked_;
    std::function<void()> cancelled_;
};

} // namespace

void TRBrowserScreenBindAppParts() {
    // Starts with the struct's own defaults; an entry that is not assigned below keeps its
    // default.
    TRBrowserScreenBinding binding;
    // ---- Style menu and bulk style changes ----
    binding.makeStyleOptionsInput =
        [](const std::string& title, const std::string& subTitle, const std::vector<uint32_t>& keys,
           const std::vector<std::string>& titles, uint32_t selectedKey,
           std::function<bool(uint32_t)> completion) -> std::shared_ptr<platform::ViewController> {
        // The options screen takes its keys as generic values, so the 32-bit keys are wrapped one
        // by one. The loop keeps their order: the key at index 2 stays at index 2, in step with
        // the titles, which are passed separately.
        std::vector<platform::Value> keyValues;
        for (uint32_t key : keys)
            keyValues.push_back(platform::Value(key));
        return TRInputOptionsViewController::
            inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
                title, subTitle, keyValues, titles, platform::Value(selectedKey),
                [completion](const platform::Value& key, const std::string&,
                             std::optional<std::string>*) {
                    // The key comes back as a 64-bit number and is narrowed again. Nothing is lost
                    // for a key from the list above, since it began as 32 bits: 4294967295 returns
                    // as 4294967295. The caller's bool is handed on, but the optional text
                    // parameter is left untouched, so a refusal carries no message from here.
                    return completion(static_cast<uint32_t>(key.uint64Value()));
                });
    };
    binding.makeStyleRangeInput =
        [](const std::string& title, const std::string& subTitle, double initValue, double minValue,
           double maxValue, double stepValue, std::function<std::string(float)> format,
           std::function<bool(double)> completion) -> std::shared_ptr<platform::ViewController> {
        // The format callback takes a float while the chosen value is reported as a double. Large
        // or very fine values can therefore be rounded in the text only: 16777217 reaches the
        // format callback as 16777216.
        return TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                title, subTitle, initValue, minValue, maxValue, stepValue, std::move(format),
                [completion](double value, std::optional<std::string>*) {
                    return completion(value);
                });
    };
    binding.makeStyleColorInput =
        [](const std::string& title, const std::string& subTitle, uint32_t color,
           uint32_t invalidColor, bool disableAlpha,
           std::function<bool(uint32_t)> completion) -> std::shared_ptr<platform::ViewController> {
        return TRInputColorViewController::
            inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
                title, subTitle, color, invalidColor, disableAlpha,
                [completion](KSColor chosen, std::optional<std::string>&) {
                    // The chosen colour goes straight into a callback that takes uint32_t, so
                    // KSColor must stay implicitly convertible to that type.
                    return completion(chosen);
                });
    };
    binding.makeChooseIconScreen =
        [](uint64_t previousIconID, bool showDefaultIcon,
           std::function<void(const std::shared_ptr<TRUserImage>&)> completion)
        -> std::shared_ptr<platform::ViewController> {
        return TRChooseIconViewController::controllerWithPreviousIconID(
            previousIconID, showDefaultIcon, std::move(completion));
    };
    binding.makeFeatureClassApplyScreen = [](const std::vector<std::shared_ptr<TRItem>>& items)
        -> std::shared_ptr<platform::ViewController> {
        return TRFeatureClassApplyViewController::controllerWithItems(items);
    };

    // ---- Add and create actions ----
    binding.setNeedsEditMapRuleWhenAppear = [](platform::ViewController& detail) {
        // The caller knows only the base type. The pointer form of the cast gives null for another
        // kind of screen, and the request is then silently skipped.
        if (auto* screen = dynamic_cast<TRDetailInfoViewController*>(&detail))
            screen->setNeedsEditMapRuleWhenAppear();
    };
    binding.makeWirelessReceiverPanel =
        [](std::function<void(const std::optional<std::string>&, const KSError&)> completion)
        -> std::shared_ptr<platform::ViewController> {
        return TRWirelessDevicePanelController::receiverPanelWithCompletionBlock(
            std::move(completion));
    };
    binding.makeQRCodeScanner =
        [](const std::string& guide,
           std::function<bool(const std::optional<std::string>&, bool)> completion)
        -> std::shared_ptr<platform::ViewController> {
        return TRQRCodeScannerViewController::viewControllerWithDescriptionCompletion(
            guide, std::move(completion));
    };
    binding.makeGeoTextImporter =
        [](const std::string& text) -> std::shared_ptr<TRUserItemImportSupport> {
        return TRGEOStringDAO::initWithString(text);
    };
    binding.hasImporterForFile = [](const std::string& path) {
        // Only asks whether an importer is found for the path; no import is started here.
        return TRUserItemImportDAO::importorClassOfFileAtPath(path) != nullptr;
    };
    binding.importFileWithBusyScreen =
        [](const std::string& path, uint64_t categoryID, const platform::Dictionary& options,
           const std::shared_ptr<platform::ViewController>& browser, const void* sender,
           TRImportFileCompletion completion) {
            // The import needs the more specific screen type, and this cast keeps shared
            // ownership. For a null browser or another type the entry returns at once: no import
            // starts and the completion is not called.
            auto screen = std::dynamic_pointer_cast<TRBasicViewController>(browser);
            if (!screen)
                return;
            TRImportFileWithBusyScreen(path, categoryID, options, screen, screen, sender,
                                       std::move(completion));
        };
    binding.mainScreenNotificationSender = []() -> const void* {
        auto delegate = TRAppDelegate::sharedDelegate();
        // Gives a bare address that does not keep the screen alive, so use it for identity and not
        // for access. It is null without a delegate or before the delegate has a main screen.
        return delegate ? delegate->mainViewController().get() : nullptr;
    };
    binding.makeAlbumPicker = [](int32_t mode, int32_t filter,
                                 std::function<void(const TRMediaItemList&)> picked,
                                 std::function<void()> cancelled) {
        auto listener =
            std::make_shared<TRBrowserAlbumPickerListener>(std::move(picked), std::move(cancelled));
        TRBrowserScreenBinding::AlbumPicker made;
        made.screen = std::make_shared<TRMediaItemPickerViewController>(mode, filter, listener);
        // The caller receives the listener beside the screen and should hold both while the picker
        // is in use. The callbacks then do not depend on how the picker itself holds its delegate.
        made.keepAlive = listener;
        return made;
    };

    // ---- Import screen ----
    binding.makeImportScreen =
        [](int32_t contentType, bool enableContentTypeChange, bool enableFileOperation,
           std::function<bool(const std::shared_ptr<TRDocumentItem>&)> enableBlock,
           uint64_t importCategoryID, std::shared_ptr<TRImportViewControllerDelegate> delegate)
        -> std::shared_ptr<platform::ViewController> {
        return std::make_shared<TRImportViewController>(contentType, enableContentTypeChange,
                                                        enableFileOperation, std::move(enableBlock),
                                                        importCategoryID, delegate);
    };
    // A backup file in the import screen's file operations is restored there.
    TRImportViewController::setBackupRestorer(
        [](const std::string& path, const std::shared_ptr<TRBasicViewController>& screen,
           std::function<void()> completion) {
            TRBackupAndRestoreViewController::restoreWithFileAtPathByViewControllerCompletion(
                path, screen, [completion](bool) {
                    // The restore's bool result is dropped, so the completion runs the same way
                    // for either value and cannot tell them apart.
                    if (completion)
                        completion();
                });
        });

    // ---- Operation menus ----
    binding.shareItems = [](const std::vector<std::shared_ptr<TRItem>>& items,
                            const std::shared_ptr<TRBasicViewController>& browser,
                            const std::shared_ptr<platform::View>& anchor,
                            std::function<void()> completion) {
        KSActivitySheetCompletion closed;
        // The wrapper accepts whatever arguments the sheet reports and discards them. It is made
        // only for a real completion; otherwise closed stays empty, and an emptiness test on it
        // still works.
        if (completion)
            closed = [completion](auto&&...) { completion(); };
        TRItemShareManager::shareItemsWithDescriptionInViewControllerPopTargetViewOnCompletion(
            items, TRExportGroupNameOfItems(items), browser, anchor, std::move(closed));
    };
    binding.startWebSharePanel = [](uint64_t categoryID, const std::string& title,
                                    const std::string& instruction,
                                    std::vector<uint16_t>* portsTried,
                                    KSError* error) -> std::shared_ptr<platform::ViewController> {
        const std::vector<uint16_t>& ports = TRWebSharePanelPorts();
        // Written before the server is started, so the caller has the port list even when starting
        // fails. The pointer may be null when the list is not wanted.
        if (portsTried)
            *portsTried = TRWebSharePortsToName(ports);
        auto server = TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
            categoryID, std::nullopt, ports, error);
        // Without a server there is no panel: the caller gets null, and the error pointer it
        // passed has already gone to the start call.
        if (!server)
            return nullptr;
        return std::make_shared<TRWebSharPanelViewController>(server, title, instruction);
    };
    binding.backupScreen = []() -> std::shared_ptr<platform::ViewController> {
        return TRBackupAndRestoreViewController::viewController();
    };
    binding.iconsScreen = []() -> std::shared_ptr<platform::ViewController> {
        return std::make_shared<TRIconsViewController>();
    };
    binding.publicPropertiesScreen = []() -> std::shared_ptr<platform::ViewController> {
        return std::make_shared<TRPublicPropertiesViewController>();
    };
    binding.mainScreen = []() -> std::shared_ptr<platform::ViewController> {
        // The application shell bound for the detail screen knows it.
        auto shell = TRDetailAppShellBound();
        // The shell is looked up at call time, so it may be bound after this table is handed over.
        // Until then the answer is null. Unlike the notification sender above, this returns a
        // shared pointer.
        return shell ? shell->mainViewController() : nullptr;
    };

    // ---- Layers screen ----
    // The layers screen's detail screen reports nothing back to it: it
    // follows the data-change notifications instead.
    binding.layerDetailScreen = [](const std::shared_ptr<TRItem>& layer,
                                   int32_t openMode) -> std::shared_ptr<platform::ViewController> {
        return TRDetailInfoViewController::controllerWithItemOpenModeDelegate(layer, openMode,
                                                                              nullptr);
    };

    // Keep this last: the table is moved away here, so an entry assigned afterwards would not
    // reach the browser.
    TRBrowserSetScreenBinding(std::move(binding));
}
