/*
 * Carries out the share sheet's activities that export items or show a QR code. Each one unpacks
 * the items from the sheet's dictionary and takes the screen from its delegate; if either is
 * missing, it does nothing. The exporting ones fill a request and push the export option screen,
 * whose completion later reports the written path. Exports to Documents and to the cloud container
 * end there with a message, while open-in writes to a temporary folder and then offers the file to
 * other programs. That folder belongs to the activity, which removes it when it is no longer
 * needed.
 */
#include "webshare/itemshare/TRItemActivities.h"

#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSiCloud.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSURLExtension.h"
#include "foundation/values/TRLocationCoordinate.h"
#include "media/panels/TRImagePanelController.h"
#include "media/share/KSDocumentInteractionController.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/panel/TRBasicPanelController.h"
#include "uikit/screen/TRBasicViewController.h"
#include "webshare/itemshare/TRActivityItemDictionary.h"
#include "webshare/itemshare/TRItemActivitySupport.h"
#include "webshare/itemshare/TRItemShareManager.h"
#include "webshare/itemshare/TRItemShareTexts.h"

// The activities that export through the export option screen (Documents,
// the cloud container, open-in) and the QR code of a placemark.

namespace {

// A path with a closing slash has an empty filename, so its parent is used: "/a/b/" gives "/a/b"
// and then "b", just as "/a/b" does.
std::string itemActivityLastComponent(const std::string& path) {
    std::filesystem::path p(path);
    if (p.filename().empty())
        p = p.parent_path();
    return p.filename().string();
}

// The container's root may be a file URL or a plain path.
std::string itemActivityPathOfURL(const std::string& url) {
    return url.starts_with("file:") ? KSURL::path(url) : url;
}

// Export into a folder the user sees: the screen hears of the written name.
TRExportOptionScreenRequest
itemActivityFolderExport(TRItemActivityShare share, const std::string& folder,
                         const std::shared_ptr<TRBasicViewController>& screen,
                         const std::shared_ptr<KSOperation>& op) {
    TRExportOptionScreenRequest request;
    request.items = std::move(share.items);
    request.description = std::move(share.description);
    request.title = TRItemActivityString("Export");
    request.canExportNone = false;
    request.canExportFolder = true;
    request.directoryPath = folder;
    request.messageFormat = TRItemActivityString("Export_Exporting_File_Format");
    // The completion holds the screen weakly, so a pending export does not keep a closed screen
    // alive; the operation is held strongly because the message refers to it.
    std::weak_ptr<TRBasicViewController> weak = screen;
    request.completion = [weak, op](const std::optional<std::string>& path, bool cancelled) {
        auto s = weak.lock();
        // A canceled export, one without a path and one whose screen is gone all end without a
        // message.
        if (!s || !path || cancelled)
            return;
        s->operationDidCompleteSucceedMessageError(op, TRItemActivityExportedMessage(*path),
                                                   std::nullopt);
    };
    return request;
}

} // namespace

// ---- shared ----

std::optional<TRItemActivityShare> TRItemActivityShareOfItems(const KSActivityItems& items) {
    // Nil when the sheet holds no item dictionary or when its items value is malformed. A present
    // but malformed description merely leaves the description nil.
    auto dictionary = TRActivityItemDictionaryInItems(items);
    if (!dictionary)
        return std::nullopt;
    auto list = KSDictionary::items(*dictionary);
    if (!list)
        return std::nullopt;
    TRItemActivityShare share{std::move(*list), std::nullopt};
    // A share without a description has no such key: that is no fault.
    if (dictionary->count(TRActivityItemDictionaryKeyDescription))
        share.description = KSDictionary::itemsDescription(*dictionary);
    return share;
}

std::string TRItemActivityString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// False means there was no screen or no bound factory. True does not prove that a screen was
// pushed: the factory may have returned none.
bool TRItemActivityOpenExportOptionScreen(const std::shared_ptr<TRBasicViewController>& screen,
                                          const TRExportOptionScreenRequest& request) {
    auto factory = TRExportOptionScreenFactoryBound();
    if (!screen || !factory)
        return false;
    if (auto vc = factory(request))
        screen->pushViewControllerAnimated(vc, true);
    return true;
}

std::string TRItemActivityExportedMessage(const std::string& path) {
    // Looks at the disk to choose between the folder and the file wording, so it must be called
    // after the export has been written.
    const char* key =
        KSDirectoryExistAtPath(path) ? "Export_Folder_Succeed_Format" : "Export_Succeed_Format";
    return KSFormat(TRItemActivityString(key), itemActivityLastComponent(path));
}

// Each call makes a folder of its own, temporary/name/UUID, so exports with equal file names do
// not meet. Nil, with a log line, when it cannot be made.
std::optional<std::string> TRItemShareNewTemporaryFolder(const std::string& name) {
    std::string path = platform::paths::join(
        platform::paths::join(platform::paths::temporary(), name), KSString::aUUID());
    KSError error;
    if (!KSFileCreateDirectoryAtPath(path, &error)) {
        KSLogError("Cannot make the share folder %@: %@", path, error.localizedDescription());
        return std::nullopt;
    }
    return path;
}

// ---- Documents ----

std::shared_ptr<TRExportToDocumentDirActivity> TRExportToDocumentDirActivity::activity() {
    return std::make_shared<TRExportToDocumentDirActivity>();
}

void TRExportToDocumentDirActivity::performWithActivityItems(const KSActivityItems& items) {
    auto share = TRItemActivityShareOfItems(items);
    auto screen = delegate();
    if (!share || !screen)
        return;
    TRItemActivityOpenExportOptionScreen(
        screen, itemActivityFolderExport(std::move(*share), platform::paths::documents(), screen,
                                         selfOperation()));
}

// ---- the cloud container ----

std::shared_ptr<TRSendToiCloudActivity> TRSendToiCloudActivity::activity() {
    return std::make_shared<TRSendToiCloudActivity>();
}

void TRSendToiCloudActivity::performWithActivityItems(const KSActivityItems& items) {
    auto share = TRItemActivityShareOfItems(items);
    auto screen = delegate();
    // Besides the dictionary, the sheet must hold at least one file item; otherwise nothing
    // happens.
    if (!share || !screen || !KSActivityFirstItemOf<KSActivityFileItem>(items))
        return;
    auto root = KSiCloud::rootURL();
    // No container root means the cloud is not available, and the user is told so before any
    // export screen opens.
    if (!root) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRItemActivityString("MyMap_Add_iCloud_Unavailable_TT"),
            TRItemActivityString("MyMap_Add_iCloud_Unavailable"), nullptr);
        return;
    }
    // Exports go into the container's "Documents" folder, not into its root.
    const std::string folder = platform::paths::join(itemActivityPathOfURL(*root), "Documents");
    KSFileCreateDirectoryAtPath(folder, nullptr);
    TRItemActivityOpenExportOptionScreen(
        screen, itemActivityFolderExport(std::move(*share), folder, screen, selfOperation()));
}

// ---- open in another program ----

std::shared_ptr<TROpenInOtherAppsActivity> TROpenInOtherAppsActivity::activity() {
    return std::make_shared<TROpenInOtherAppsActivity>();
}

// Last chance to remove the exported files, for cases where the open-in menu never reported its
// end.
TROpenInOtherAppsActivity::~TROpenInOtherAppsActivity() {
    removeFolder();
}

bool TROpenInOtherAppsActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    (void)items;
    // Accepts all items, because whether another program takes the file can be asked only once it
    // has been written; openExported does that.
    return true;
}

void TROpenInOtherAppsActivity::removeFolder() {
    if (folder_)
        KSFileRemoveIfExistAtPath(*folder_);
    // Forgetting the path makes a second call harmless: the menu's completion, a new export and
    // the destructor may each call this.
    folder_.reset();
}

void TROpenInOtherAppsActivity::performWithActivityItems(const KSActivityItems& items) {
    auto share = TRItemActivityShareOfItems(items);
    auto screen = delegate();
    if (!share || !screen)
        return;
    // Clears the previous export first; otherwise its path would be overwritten below and the
    // folder would remain on disk.
    removeFolder();
    folder_ = TRItemShareNewTemporaryFolder(TRItemShareManager::kExportFolderName);
    if (!folder_)
        return;
    TRExportOptionScreenRequest request;
    request.items = std::move(share->items);
    request.description = std::move(share->description);
    request.title = TRItemActivityString("Export");
    request.canExportNone = false;
    // Unlike the exports to Documents and the cloud, this one must yield a file that can be handed
    // to another program, so no folder export is offered.
    request.canExportFolder = false;
    request.directoryPath = *folder_;
    request.messageFormat = TRItemActivityString("Export_Exporting_File_Format");
    // Held strongly on purpose: the activity's destructor deletes the folder, so the activity must
    // live until the export has ended.
    auto self = std::static_pointer_cast<TROpenInOtherAppsActivity>(shared_from_this());
    request.completion = [self](const std::optional<std::string>& path, bool cancelled) {
        if (path && !cancelled)
            self->openExported(*path);
    };
    TRItemActivityOpenExportOptionScreen(screen, request);
}

void TROpenInOtherAppsActivity::openExported(const std::string& path) {
    auto screen = delegate();
    if (!screen)
        return;
    const std::string url = KSURL::fileURLWithPath(path);
    // When no program can open the file, the screen gets an error that names it, and the menu is
    // not shown.
    if (!KSDocumentInteractionController::canPresentOpenInMenuWithURL(url)) {
        screen->operationDidCompleteSucceedMessageError(
            selfOperation(), std::nullopt,
            KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                std::string("com.halvek.err.dd"), 0,
                KSFormat(TRItemActivityString("Activity_Open_In_Other_Apps_Not_Support_Fmt"),
                         itemActivityLastComponent(path)),
                std::nullopt));
        return;
    }
    // The callback keeps the activity, and with it the exported file, until the menu is done; then
    // the folder is removed.
    auto self = std::static_pointer_cast<TROpenInOtherAppsActivity>(shared_from_this());
    KSDocumentInteractionController::
        openInOtherAPPsWithURLFromRectViewControllerAnimatedOnCompletion(
            url, platform::Rect{}, screen.get(), true, [self] { self->removeFolder(); });
}

// ---- QR code ----

std::shared_ptr<TRCreateQRCodeActivity> TRCreateQRCodeActivity::activity() {
    return std::make_shared<TRCreateQRCodeActivity>();
}

namespace {
// The one placemark of the share whose recorded position is valid, or nil.
std::shared_ptr<TRMapAnnotation> itemActivityQRAnnotation(const KSActivityItems& items) {
    auto share = TRItemActivityShareOfItems(items);
    // Exactly one item is required: with none there is nothing to encode, and with several the
    // code could not stand for them all.
    if (!share || share->items.size() != 1)
        return nullptr;
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(share->items.front());
    if (!annotation || !TRLocationCoordinateIsValid(annotation->recordCoordinate2D().latlng))
        return nullptr;
    return annotation;
}
} // namespace

// Uses the same test as performing does, so the activity is offered only for a share it can turn
// into a code.
bool TRCreateQRCodeActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    return itemActivityQRAnnotation(items) != nullptr;
}

void TRCreateQRCodeActivity::performWithActivityItems(const KSActivityItems& items) {
    auto annotation = itemActivityQRAnnotation(items);
    if (!annotation)
        return;
    // The text must be set before the base class runs, as it is the item the base class gets;
    // image() is read only after that.
    qrCodeString_ = TRItemShareQRCodeStringOfAnnotation(*annotation);
    KSCreateQRCodeActivity::performWithActivityItems({qrCodeString_});
    auto screen = delegate();
    // Without an image or a screen there is nothing to show, and on a screen that is itself a
    // panel no further panel is opened.
    if (!image() || !screen || std::dynamic_pointer_cast<TRBasicPanelController>(screen))
        return;
    screen->showChildViewControllerAnimatedCompletion(
        TRImagePanelController::panelWithTitleImageCancelBlock(annotation->title(), image(),
                                                               nullptr),
        true, nullptr);
}
