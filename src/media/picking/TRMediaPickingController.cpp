/*
 * Lets the user add a photo or video from the album, the camera or a file, and hands the resulting
 * path to a completion block. One shared controller carries the screen and the block from the
 * action sheet to the chosen source. The sheet and pickers refer to it weakly, so the shared slot
 * is what keeps it alive between steps. When a source has answered, its handler passes on the path
 * if there is one, closes its picker where needed and clears the slot. Handlers that clear it hold
 * the controller themselves until they return.
 */
#include "media/picking/TRMediaPickingController.h"

#include <cmath>
#include <mutex>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSURLExtension.h"
#include "location/temp/TRTemporaryLocationManager.h"
#include "media/picking/TRMediaPickingSeams.h"
#include "model/document/TRDocumentType.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/DocumentPicker.h"
#include "ui/NavigationController.h"
#include "uikit/navigation/TRCameraPickerViewController.h"

namespace {

// The altitude a fix without one reports.
constexpr float kPickingNoAltitude = -100000;

std::string pickingString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Guards the slot returned by pickingCurrent, which hands out a plain reference and does no
// locking of its own. Both the lock and the slot are created on first use and never destroyed, so
// late callers at process exit still find them.
std::mutex& pickingLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<TRMediaPickingController>& pickingCurrent() {
    static auto* current = new std::shared_ptr<TRMediaPickingController>;
    return *current;
}

} // namespace

std::shared_ptr<TRMediaPickingController> TRMediaPickingController::currentController() {
    // The lock covers the test and the creation together, so two threads arriving at once get the
    // same controller.
    std::lock_guard<std::mutex> guard(pickingLock());
    auto& current = pickingCurrent();
    if (!current)
        current = std::make_shared<TRMediaPickingController>();
    return current;
}

void TRMediaPickingController::clearCurrentController() {
    // Declared before the guard, so it is destroyed after the lock is released. If this was the
    // last reference, the controller's destructor, and whatever its members release, runs without
    // the lock; code there that called currentController would otherwise deadlock.
    std::shared_ptr<TRMediaPickingController> gone;
    std::lock_guard<std::mutex> guard(pickingLock());
    gone = std::move(pickingCurrent());
    pickingCurrent() = nullptr;
}

void TRMediaPickingController::
    showActionSheetToSelectImageInViewControllerPhotoOnlyAtViewOnCompletionWithPreviewBlock(
        const std::shared_ptr<TRBasicViewController>& screen, bool photoOnly,
        const std::shared_ptr<platform::View>& atView, Completion completion,
        std::function<void()> previewBlock) {
    // Reuses the controller of a pick that is still open, if there is one; the new screen and
    // completion then replace the old ones.
    auto controller = currentController();
    controller->screen_ = screen;
    controller->completion_ = std::move(completion);
    controller->showSheet(photoOnly, atView, std::move(previewBlock));
}

// Offers only the sources that can work now: the album needs a photo library, the camera an
// available device, and the preview a block from the caller. The file entry is always offered.
// Without a living screen, no sheet appears.
void TRMediaPickingController::showSheet(bool photoOnly,
                                         const std::shared_ptr<platform::View>& atView,
                                         std::function<void()> previewBlock) {
    auto screen = screen_.lock();
    if (!screen)
        return;
    // The actions keep the controller weakly. A strong reference would form a cycle, as the
    // controller holds the sheet in sheet_ and the sheet's actions would hold the controller.
    std::weak_ptr<TRMediaPickingController> weak = weak_from_this();
    KSPopAlertActions actions;
    if (platform::photos::PhotoLibrary::shared())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            pickingString("Detail_Operation_AddImage_From_Album"), [weak, photoOnly, atView] {
                if (auto self = weak.lock())
                    self->openAlbum(photoOnly, atView);
            }));
    if (TRSystemCamera::isCameraSourceAvailable())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            pickingString("Detail_Operation_AddImage_From_Camera"), [weak, photoOnly] {
                if (auto self = weak.lock())
                    self->openCamera(photoOnly);
            }));
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(
        pickingString("Detail_Operation_AddImage_From_File"), [weak, photoOnly, atView] {
            if (auto self = weak.lock())
                self->openFile(photoOnly, atView);
        }));
    if (previewBlock)
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            pickingString("Detail_Operation_AddImage_PreviewCurrent"), previewBlock));
    sheet_ = KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        pickingString(photoOnly ? "Detail_Operation_AddImageOnly_From"
                                : "Detail_Operation_AddImage_From"),
        actions, screen.get(), atView);
}

void TRMediaPickingController::openAlbum(bool photoOnly,
                                         const std::shared_ptr<platform::View>& atView) {
    auto screen = screen_.lock();
    if (!screen)
        return;
    // The list opens in its pick-one mode. With videos allowed the filter is exactly 3, which also
    // makes the list show item counts in its row titles.
    auto list = std::make_shared<TRMediaItemPickerViewController>(
        TRMediaItemPickerModePickOne, photoOnly ? KSMediaFilterImage : 3,
        std::static_pointer_cast<TRMediaItemPickerViewControllerDelegate>(shared_from_this()));
    // A popover needs a view to point at, so an iPad call without atView pushes the list like
    // other devices. dismissAlbumPicker has to undo whichever way was taken here.
    if (KSDevice::currentDeviceIsIPad() && atView)
        screen->showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(
            list, atView, true);
    else
        screen->pushViewControllerAnimated(list, true);
}

void TRMediaPickingController::openCamera(bool photoOnly) {
    auto screen = screen_.lock();
    if (!screen)
        return;
    // Asks for the camera with its controls, without editing, and with temporary locating started,
    // so that saveCameraPhoto can read a position for the photo. Both camera handlers stop the
    // locating when they dismiss the picker.
    screen
        ->presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
            true, false, photoOnly, true,
            std::static_pointer_cast<TRImagePickerDelegate>(shared_from_this()), nullptr);
}

namespace {

// The desktop's file dialog, where no document picker screen is bound.
class PickingFileDialogAnswer : public platform::DocumentPickerDelegate {
public:
    explicit PickingFileDialogAnswer(std::function<void(const std::optional<std::string>&)> done)
        : done_(std::move(done)) {}
    // Only the first chosen file counts, turned from a URL into a path. An empty choice is
    // answered like a cancel, with no path.
    void documentPickerDidPickDocumentsAtURLs(platform::DocumentPicker&,
                                              const std::vector<std::string>& urls) override {
        finish(urls.empty() ? std::nullopt : std::optional<std::string>(KSURL::path(urls[0])));
    }
    void documentPickerWasCancelled(platform::DocumentPicker&) override { finish(std::nullopt); }

private:
    // Answers at most once: the block is moved out and done_ is cleared before the call, so a
    // second answer finds nothing to run. The call can end in clearCurrentController and release
    // the controller, which may be what keeps this object alive. The block therefore runs from a
    // local variable, and no member may be touched after it.
    void finish(const std::optional<std::string>& path) {
        if (auto done = std::move(done_)) {
            done_ = nullptr;
            done(path);
        }
    }
    std::function<void(const std::optional<std::string>&)> done_;
};

} // namespace

// Uses the document picker screen when a maker is bound, and the system's file dialog otherwise.
// Both report through the same onFinish block, so documentPickerDidPickDocument need not know
// which one was shown.
void TRMediaPickingController::openFile(bool photoOnly,
                                        const std::shared_ptr<platform::View>& atView) {
    auto screen = screen_.lock();
    if (!screen)
        return;
    std::weak_ptr<TRMediaPickingController> weak = weak_from_this();
    auto onFinish = [weak](const std::optional<std::string>& path) {
        if (auto self = weak.lock())
            self->documentPickerDidPickDocument(path);
    };
    const auto& maker = TRMediaPickingDocumentPickerMakerBound();
    if (!maker) {
        std::vector<std::string> types{"jpg", "jpeg", "png", "heic", "gif", "tif", "tiff"};
        // With photoOnly the dialog accepts the image extensions alone; otherwise the video ones
        // are appended. The request's enableBlock below applies the same rule to document types,
        // so change both together.
        if (!photoOnly)
            types.insert(types.end(), {"mov", "mp4", "m4v"});
        auto dialog =
            std::make_shared<platform::DocumentPicker>(types, platform::DocumentPickerMode::Open);
        // Kept in a member so that the answer object outlives this function; the dialog's answer
        // arrives through it.
        fileDialogAnswer_ = std::make_shared<PickingFileDialogAnswer>(onFinish);
        dialog->setDelegate(fileDialogAnswer_);
        dialog->present();
        return;
    }
    TRMediaPickingDocumentRequest request;
    request.contentType = 1;
    request.enableContentTypeChange = true;
    request.enableBlock = [photoOnly](int32_t type) {
        return type == TRDocumentItemTypeImage || (!photoOnly && type == TRDocumentItemTypeVideo);
    };
    request.onFinish = onFinish;
    auto picker = maker(request);
    if (!picker)
        return;
    if (KSDevice::currentDeviceIsIPad() && atView)
        screen->showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(
            picker, atView, true);
    else
        screen->pushViewControllerAnimated(picker, true);
}

// ---- the album ----

void TRMediaPickingController::mediaPickerDidPickedMediasInGroup(
    TRMediaItemPickerViewController& picker, const std::optional<TRMediaItemList>& medias,
    const std::shared_ptr<KSMediaItemGroup>&) {
    // A shared reference to the list, because the export finishes later and still has to dismiss
    // it. The picker argument is only valid as a plain reference during this call.
    auto list = std::static_pointer_cast<TRMediaItemPickerViewController>(picker.sharedResponder());
    // Missing and empty picks both become a null item; from several media the last is taken. An
    // item without an original asset has nothing to export and fails in the same way.
    std::shared_ptr<KSMediaItem> item =
        medias && !medias->empty() ? medias->back() : std::shared_ptr<KSMediaItem>();
    if (!item || !item->originalAsset()) {
        KSLogError("Import Image From Album Failed with nil URL");
        failAlert(screen_.lock());
        dismissAlbumPicker(picker);
        clearCurrentController();
        return;
    }
    exportAlbumItem(item, list);
}

// Exports the asset to a temporary file under a progress screen that can be cancelled, then
// finishes on the main queue. The final block owns the controller and the list, so both last until
// the export has answered, even if the slot is cleared meanwhile.
void TRMediaPickingController::exportAlbumItem(
    const std::shared_ptr<KSMediaItem>& item,
    const std::shared_ptr<TRMediaItemPickerViewController>& picker) {
    auto screen = screen_.lock();
    if (!screen)
        return;
    screen->showProgressWithTitleCancelButtonAnimated(
        pickingString("Detail_Operation_AddFile_Loading"), true, true);
    auto self = shared_from_this();
    std::weak_ptr<TRBasicViewController> weakScreen = screen;
    // Shares ownership with the screen while pointing at its cancel flag, so the flag stays
    // readable for as long as the export holds it.
    KSMediaStopFlag stop(screen, screen->pointerOfDidClickCancel());
    // Progress may be reported off the main queue, so each step is sent there. A screen that has
    // gone is simply not updated.
    KSProgressBlock progress = [weakScreen](float rate) {
        platform::DispatchQueue::main()->async([weakScreen, rate] {
            if (auto s = weakScreen.lock())
                s->updateProgress(rate);
        });
    };
    KSMediaExportAssetToTemporaryFile(
        item->originalAsset(), std::nullopt, stop, progress,
        [self, weakScreen, picker, stop](const std::optional<std::string>& path,
                                         const KSError& error) {
            platform::DispatchQueue::main()->async([self, weakScreen, picker, stop, path, error] {
                auto screen = weakScreen.lock();
                if (screen)
                    screen->hideAllBusyScreenAnimated(true);
                // A cancel skips both the alert and the completion, but the steps after it still
                // run: the file is removed, the list dismissed and the controller cleared.
                const bool cancelled = stop && stop->load();
                if (!cancelled) {
                    // Success needs more than the absence of an error: there must be a path, and a
                    // file must really exist there. Otherwise the completion would be given a path
                    // it cannot open.
                    if (error || !path || !KSFileExistAtPath(*path)) {
                        KSLogError("Import Image From Album Failed. %@", error.description());
                        self->failAlert(screen);
                    } else if (self->completion_) {
                        self->completion_(*path);
                    }
                }
                // The block has copied or moved the file by now.
                if (path)
                    KSFileRemoveIfExistAtPath(*path);
                if (picker)
                    self->dismissAlbumPicker(*picker);
                clearCurrentController();
            });
        });
}

// Undoes openAlbum: a list shown in a popover is dismissed with its navigation controller, while a
// pushed one is removed by popping back to the screen that started the pick. This also takes away
// a grid opened on top of the list.
void TRMediaPickingController::dismissAlbumPicker(TRMediaItemPickerViewController& picker) {
    auto* nav = picker.navigationController();
    if (nav && nav->presentingViewController() &&
        nav->modalPresentationStyle() == platform::ModalPresentationStyle::Popover) {
        nav->dismissViewControllerAnimatedCompletion(true, nullptr);
        return;
    }
    if (auto screen = screen_.lock())
        screen->popToViewControllerAnimated(screen.get(), true);
}

bool TRMediaPickingController::mediaPickerDidCancel(TRMediaItemPickerViewController& picker) {
    // Clearing the slot may drop the last stored reference to this controller, so keep holds it
    // until the method has returned.
    auto keep = shared_from_this();
    dismissAlbumPicker(picker);
    clearCurrentController();
    // True tells the list that the cancel has been dealt with, so it does no popping of its own.
    return true;
}

// ---- the camera ----

void TRMediaPickingController::failAlert(const std::shared_ptr<TRBasicViewController>& screen) {
    if (screen)
        screen->showAlertWithTitleMessage(std::nullopt,
                                          pickingString("Detail_Operation_AddImage_Failed_MSG"));
}

std::optional<std::string>
TRMediaPickingController::saveCameraPhoto(const platform::Dictionary& info,
                                          const std::shared_ptr<TRBasicViewController>& screen) {
    // Position, altitude and heading are read while the camera is still up, before the caller
    // dismisses it and stops the temporary locating.
    const TRLocationCoordinate coordinate = TRTemporaryLocationManager::lastTempCoordinate();
    const float altitude = TRTemporaryLocationManager::lastTempAltitude();
    const double heading = TRTemporaryLocationManager::lastTempTrueNorthHeading();
    std::shared_ptr<KSImage> image;
    // The photo is taken only from the original image bytes. If the key is absent, holds another
    // type or does not decode, image stays null and the one failure path below handles it.
    if (auto it = info.find(kTRImagePickerOriginalImageData);
        it != info.end() && it->second.isBytes()) {
        KSError decodeError;
        image = KSImageCodecDecodeData(it->second.bytes(), &decodeError);
    }
    if (!image) {
        KSLogError("Save Image From Camera Failed With nil image");
        failAlert(screen);
        return std::nullopt;
    }
    // One quality level from the settings drives both the resizing here and the JPEG compression
    // at the end.
    const uint8_t level = KSPhotoQualityFromInteger(TRSettingsDAO::sharedDAO().photoQuality());
    auto resized = KSImageResizedForPhotoQuality(image, level);
    platform::Dictionary metadata;
    if (auto it = info.find(kTRImagePickerMediaMetadata);
        it != info.end() && it->second.isDictionary())
        metadata = it->second.dictionary();
    // Size and orientation are taken from the resized image. The camera's metadata describes the
    // photo before resizing, and would be wrong for the saved file if left as it was.
    KSImageMetadataSetPixelSizeAndOrientation(
        &metadata, KSEXIFOrientationFromImageOrientation(resized->orientation()),
        resized->pixelWidth(), resized->pixelHeight());
    // Either reading is enough to write the GPS block. A heading of 0 counts as a reading, and
    // only a negative one means that there is none.
    if (TRLocationCoordinateIsValid(coordinate) || heading >= 0) {
        // A fix without altitude reports -100000: no altitude, not a place
        // 100 km below the sea.
        const float gpsAltitude = altitude == kPickingNoAltitude ? NAN : altitude;
        KSImageMetadataSetGPS(&metadata, false, platform::wallSeconds(), coordinate.latitude,
                              coordinate.longitude, gpsAltitude, -1, -1, heading);
    }
    KSImageMetadataSetSoftware(&metadata, TRAppInfo::appSoftwareNameSaveToExif());
    const std::string folder =
        platform::paths::join(platform::paths::temporary(), kCameraTemporaryFolder);
    KSError error;
    KSFileCreateDirectoryAtPath(folder, &error);
    // The name is the current time in whole seconds, rounded: 1700000000.6 gives "1700000001.jpg".
    const std::string path =
        platform::paths::join(folder, KSFormat("%.0f.jpg", platform::wallSeconds()));
    if (!KSImageSaveToURL(resized, metadata, KSImageSaveFormatJPEG, path, &error,
                          KSPhotoQualityCompression(level))) {
        KSLogError("Save Image From Camera Failed: %@", error.description());
        failAlert(screen);
        return std::nullopt;
    }
    return path;
}

void TRMediaPickingController::imagePickerControllerDidFinishPickingMediaWithInfo(
    platform::ViewController&, const platform::Dictionary& info) {
    // The completion is foreign code and the slot is cleared at the end, so keep guarantees that
    // the controller survives until this method returns.
    auto keep = shared_from_this();
    auto screen = screen_.lock();
    auto source = info.find(kTRImagePickerSourceType);
    // Only a result from the camera produces a path. Any other source, or none given, still
    // dismisses the picker and clears the controller, but the completion is not called.
    if (source != info.end() && source->second.int64Value() == kTRImagePickerSourceTypeCamera) {
        auto type = info.find(kTRImagePickerMediaType);
        const bool movie = type != info.end() && type->second.isString() &&
                           type->second.string() == kTRImagePickerMediaTypeMovie;
        std::optional<std::string> path;
        // A movie has already been written, so its location is passed on as given. A photo arrives
        // as data and has to be saved first; if that fails, saveCameraPhoto has shown the alert
        // and path stays empty.
        if (movie) {
            if (auto url = info.find(kTRImagePickerMediaURL);
                url != info.end() && url->second.isString())
                path = url->second.string();
        } else {
            path = saveCameraPhoto(info, screen);
        }
        if (path && completion_)
            completion_(*path);
    }
    if (screen)
        screen->dismissSystemCameraPickerAnimatedStopTempLocating(true, true);
    clearCurrentController();
}

// Ends the pick without calling the completion, so the caller gets no sign of a cancel. The
// temporary locating is stopped here as well.
void TRMediaPickingController::imagePickerControllerDidCancel(platform::ViewController&) {
    auto keep = shared_from_this();
    if (auto screen = screen_.lock())
        screen->dismissSystemCameraPickerAnimatedStopTempLocating(true, true);
    clearCurrentController();
}

// ---- the file ----

void TRMediaPickingController::documentPickerDidPickDocument(
    const std::optional<std::string>& path) {
    auto keep = shared_from_this();
    if (path && completion_)
        completion_(*path);
    clearCurrentController();
}
