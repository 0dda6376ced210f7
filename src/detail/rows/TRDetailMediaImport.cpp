// The photo section of the detail screen: the add menu of the photo view,
// what the camera, the album and the document picker hand back (for the
// item's own media or for a photo or file value of a custom property), the
// shown photo with its markup, and the automatic media icon.

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/properties/TRPropertyValueActions.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailPickerSeams.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRDocumentType.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserImage.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/photos/PhotoLibrary.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/navigation/TRCameraPickerViewController.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/navigation/TRTemporaryLocating.h"

namespace {

// Both folder names are only the subfolder part; the file name inside is built from the wall clock
// when the import runs. Camera photos and album exports are kept apart.
constexpr const char* kMediaImportCameraFolder = "com.kesora.tervio.camera";
constexpr const char* kMediaImportAlbumFolder = "com.kesora.tervio.import";
constexpr int32_t kMediaImportAlbumMode = 3;
constexpr int32_t kMediaImportAlbumFilterPhotosAndVideos = 3;
constexpr int32_t kMediaImportLocalDocuments = 1;
// The tag decides where a pick goes when its result comes back: 0 is the item's own media, 1 a
// photo value and 2 a file value of a custom property. The album result acts on 0 and 1 and cleans
// up after anything else; the document result acts on all three.
constexpr int64_t kMediaImportOwnMediaTag = 0;
constexpr int64_t kMediaImportPhotoValueTag = 1;
constexpr int64_t kMediaImportFileValueTag = 2;
// Stands for "no altitude known". saveCameraPhotoWithInfo tests it with ==, which works because
// -100000 is exactly representable as a float, and passes INFINITY on in its place.
constexpr float kMediaImportNoAltitude = -100000;

std::string mediaImportLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The error_code overload reports a missing file or a refused deletion without throwing a
// filesystem error, so cleanup code may call this for a path that has already been moved or
// removed.
void mediaImportRemove(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// A photo value copied for a feature class is held by its row until Done;
// for a stored item the store has taken the copy or refused it.
bool mediaImportKeepsCopy(const std::shared_ptr<TRItem>& item) {
    // A null item gives false too, so the caller then deletes its copy once the update has
    // reported back.
    return std::dynamic_pointer_cast<TRUserFeatureClass>(item) != nullptr;
}

// The camera keeps its delegate weakly; the screen keeps this one.
class TRDetailCameraForwarder : public TRImagePickerDelegate {
public:
    // The screen owns this object through cameraForwarder_, so the pointer back has to be weak; a
    // strong one would form a cycle and neither would be freed.
    explicit TRDetailCameraForwarder(std::weak_ptr<TRDetailInfoViewController> screen)
        : screen_(std::move(screen)) {}
    // Both callbacks lock the pointer for the length of the call, which keeps the screen alive
    // while it handles the result. If the screen is already gone, the result is dropped.
    void
    imagePickerControllerDidFinishPickingMediaWithInfo(platform::ViewController& picker,
                                                       const platform::Dictionary& info) override {
        if (auto screen = screen_.lock())
            screen->cameraDidFinishPickingMediaWithInfo(picker, info);
    }
    void imagePickerControllerDidCancel(platform::ViewController& picker) override {
        if (auto screen = screen_.lock())
            screen->cameraDidCancel(picker);
    }

private:
    std::weak_ptr<TRDetailInfoViewController> screen_;
};

} // namespace

// ---- Add menu ----

void TRDetailInfoViewController::imageViewDidClickAdd() {
    // The finish handlers send a result to a custom property row when this path is set. Clearing
    // it here makes whatever the menu starts land in the item's own media instead of a row left
    // over from an earlier pick.
    currentEditingIndexPath_ = std::nullopt;
    imageContentView_->setSelectedAnimated(true, true);
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The sheet lists album, camera and file in that order. The first two depend on what the
    // device and the bindings offer; the file action is added without a condition, so the sheet is
    // never empty.
    KSPopAlertActions actions;
    // The album is a source only where a photo library and its picker exist.
    if (platform::photos::PhotoLibrary::shared() && TRDetailAlbumPickerMakerBound())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            mediaImportLocalized("Detail_Operation_AddImage_From_Album"), [weak] {
                if (auto self = weak.lock())
                    self->pushAlbumPickerOfItemMedia();
            }));
    if (TRSystemCamera::isCameraSourceAvailable())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            mediaImportLocalized("Detail_Operation_AddImage_From_Camera"), [weak] {
                auto self = weak.lock();
                if (!self)
                    return;
                // Made on first use and then reused. It must be stored in the screen, because a
                // forwarder held only by this block would be gone as soon as the block returned.
                if (!self->cameraForwarder_)
                    self->cameraForwarder_ = std::make_shared<TRDetailCameraForwarder>(weak);
                // The flags follow the order in the method's name: controls shown, no editing, not
                // limited to photos, temporary locating started. Since movies are allowed, the
                // finish handler has to expect one, and both the finish and the cancel handler
                // have to stop the locating.
                self->presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
                    true, false, false, true, self->cameraForwarder_, nullptr);
            }));
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(
        mediaImportLocalized("Detail_Operation_AddImage_From_File"), [weak] {
            if (auto self = weak.lock())
                self->pushDocumentPickerOfItemMedia();
        }));
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        mediaImportLocalized("Detail_Operation_AddImage_From"), actions, this,
        imageContentView_->view());
}

// Describes the wanted media in a request and pushes the picker the bound maker returns for it.
// With no maker, or a maker that returns null, nothing happens. A pick continues in
// albumDidPickMediasWithTag, a cancel ends in the block below.
void TRDetailInfoViewController::pushAlbumPickerOfItemMedia() {
    const auto maker = TRDetailAlbumPickerMakerBound();
    if (!maker)
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    TRDetailAlbumPickRequest request;
    request.mode = kMediaImportAlbumMode;
    request.filter = kMediaImportAlbumFilterPhotosAndVideos;
    request.tag = kMediaImportOwnMediaTag;
    request.onPick = [weak](const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
        if (auto self = weak.lock())
            self->albumDidPickMediasWithTag(kMediaImportOwnMediaTag, medias);
    };
    // A cancel has to pop back to this screen itself, while for a pick albumDidPickMediasWithTag
    // does it. The pending row is forgotten as well, so a later import cannot be sent to it.
    request.onCancel = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->popToViewControllerAnimated(self.get(), true);
        self->currentEditingIndexPath_ = std::nullopt;
    };
    if (auto picker = maker(request))
        pushViewControllerAnimated(picker, true);
}

// The counterpart of pushAlbumPickerOfItemMedia for documents, with the same quiet return when
// there is no maker or no picker. A pick continues in documentDidPickWithTag.
void TRDetailInfoViewController::pushDocumentPickerOfItemMedia() {
    const auto maker = TRDetailDocumentPickerMakerBound();
    if (!maker)
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    TRDetailDocumentPickRequest request;
    request.contentType = kMediaImportLocalDocuments;
    request.enableContentTypeChange = true;
    // The result becomes the item's media, so only image and video documents are enabled, even
    // after the person switches the content type.
    request.enableBlock = [](int32_t documentType) {
        return documentType == TRDocumentItemTypeImage || documentType == TRDocumentItemTypeVideo;
    };
    request.tag = kMediaImportOwnMediaTag;
    request.onPick = [weak](const std::shared_ptr<TRDocumentItem>& document) {
        if (auto self = weak.lock())
            self->documentDidPickWithTag(kMediaImportOwnMediaTag, document);
    };
    request.onCancel = [weak] {
        if (auto self = weak.lock())
            self->currentEditingIndexPath_ = std::nullopt;
    };
    if (auto picker = maker(request))
        pushViewControllerAnimated(picker, true);
}

// ---- Camera ----

void TRDetailInfoViewController::cameraDidFinishPickingMediaWithInfo(
    platform::ViewController& picker, const platform::Dictionary& info) {
    (void)picker;
    // These defaults mean "nothing known": an invalid coordinate, the altitude sentinel and a
    // negative heading. They stay when there is no shared locating object. Otherwise the last
    // readings are copied out before locating is stopped.
    TRLocationCoordinate at = TRLocationCoordinateInvalid;
    float altitude = kMediaImportNoAltitude;
    double heading = -1;
    if (auto locating = TRSharedTemporaryLocating()) {
        at = locating->lastCoordinate();
        altitude = locating->lastAltitude();
        heading = locating->lastTrueNorthHeading();
        locating->stopUpdatingLocationAndHeading();
    }
    auto source = info.find(kTRImagePickerSourceType);
    // Only a result marked as coming from the camera is imported. With another source, or none
    // given, the method goes straight to dismissing the picker.
    if (source != info.end() && source->second.int64Value() == kTRImagePickerSourceTypeCamera) {
        showBusyScreenWithTitleCancelButtonAnimated(
            mediaImportLocalized("Detail_Operation_AddFile_Loading"), false, true);
        std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
        // A media URL held as a string marks a movie; anything else is treated as a photo and left
        // to saveCameraPhotoWithInfo to check.
        auto movie = info.find(kTRImagePickerMediaURL);
        if (movie != info.end() && movie->second.isString()) {
            // A set path means the camera was opened for a photo value, which takes no movie. The
            // busy screen is taken down before the alert, and the path is cleared because no
            // completion will follow to do it.
            if (currentEditingIndexPath_) {
                hideAllBusyScreenAnimated(true);
                showAlertWithTitleMessage(
                    std::nullopt,
                    mediaImportLocalized("Detail_Operation_AddImage_NotSupportVideo"));
                currentEditingIndexPath_ = std::nullopt;
            } else {
                // The movie is passed on as a temporary file, without a progress block or quit
                // flag, which fits the busy screen shown above without a cancel button. That busy
                // screen goes away in the completion.
                updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
                    movie->second.string(), true, nullptr, nullptr, [weak] {
                        if (auto self = weak.lock())
                            self->hideAllBusyScreenAnimated(true);
                    });
            }
        } else {
            saveCameraPhotoWithInfo(info, at, altitude, heading);
        }
    }
    // Reached from each branch, including a refused movie and a failed photo, so the picker never
    // stays up and locating does not keep running.
    dismissSystemCameraPickerAnimatedStopTempLocating(true, true);
}

// Decodes the photo, scales it to the quality chosen in the settings, writes it with its metadata
// to a temporary JPEG and hands that file to a custom property row or to the item's media. A
// failure before the handover goes through fail, which also takes down the busy screen the caller
// has shown.
void TRDetailInfoViewController::saveCameraPhotoWithInfo(const platform::Dictionary& info,
                                                         const TRLocationCoordinate& at,
                                                         float altitude, double heading) {
    // Capturing this directly is enough, because fail is only called inside this method and is not
    // stored.
    auto fail = [this] {
        hideAllBusyScreenAnimated(true);
        showAlertWithTitleMessage(std::nullopt,
                                  mediaImportLocalized("Detail_Operation_AddImage_Failed_MSG"));
    };
    // Stays null when the data is absent, is not a byte value or does not decode, so one check
    // below covers all three cases.
    std::shared_ptr<KSImage> image;
    if (auto data = info.find(kTRImagePickerOriginalImageData);
        data != info.end() && data->second.isBytes())
        image = KSImageCodecDecodeData(data->second.bytes(), nullptr);
    if (!image) {
        KSLogError("Save Image From Camera Failed With nil image");
        fail();
        return;
    }
    // One level drives both steps: the pixel size here and the JPEG compression when the file is
    // saved.
    const uint8_t level = KSPhotoQualityFromInteger(TRSettingsDAO::sharedDAO().photoQuality());
    auto scaled = KSImageResizedForPhotoQuality(image, level);
    platform::Dictionary metadata;
    if (auto given = info.find(kTRImagePickerMediaMetadata);
        given != info.end() && given->second.isDictionary())
        metadata = given->second.dictionary();
    // The metadata from the camera describes the original shot. Scaled from 4000 by 3000 to 2000
    // by 1500, for instance, the photo would still claim the old size, so size and orientation are
    // taken from the scaled image, after scaling.
    KSImageMetadataSetPixelSizeAndOrientation(
        &metadata, KSEXIFOrientationFromImageOrientation(scaled->orientation()),
        scaled->pixelWidth(), scaled->pixelHeight());
    // Either a valid coordinate or a heading is enough to write the GPS block. A heading of 0 is
    // due north and counts as known, while the default of -1 does not. An unknown altitude goes in
    // as INFINITY, not as the sentinel.
    if (TRLocationCoordinateIsValid(at) || heading >= 0)
        KSImageMetadataSetGPS(&metadata, false, platform::wallSeconds(), at.latitude, at.longitude,
                              altitude == kMediaImportNoAltitude ? INFINITY : altitude, -1, -1,
                              heading);
    KSImageMetadataSetSoftware(&metadata, TRAppInfo::appSoftwareNameSaveToExif());
    KSError error;
    // The format drops the fraction of the clock, so 1700000000.2 suggests the name
    // 1700000000.jpg.
    auto path = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(
        kMediaImportCameraFolder, KSFormat("%.0f.jpg", platform::wallSeconds()));
    // Without a path the save is not attempted. A failed save may leave a partial file behind, so
    // the path is removed if there was one.
    if (!path || !KSImageSaveToURL(scaled, metadata, KSImageSaveFormatJPEG, *path, &error,
                                   KSPhotoQualityCompression(level))) {
        if (path)
            mediaImportRemove(*path);
        KSLogError("Save Image From Camera Failed: %@", error.description());
        fail();
        return;
    }
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The path is copied, because the completion clears currentEditingIndexPath_. If it is set,
    // the photo becomes the value of that row; if not, it becomes the item's media.
    if (auto target = currentEditingIndexPath_) {
        // The store takes the copy of a stored item or leaves it behind; a
        // class keeps it until Done.
        const bool keep = mediaImportKeepsCopy(item_);
        updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
            *target, TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(*path)), nullptr,
            [weak, keep, copy = *path](bool, bool, const KSError&) {
                // The file is dealt with before the screen is looked up, so the copy is removed
                // even when the screen has been closed meanwhile. The result flags are not needed:
                // the path and the busy screen are reset after success and failure alike.
                if (!keep)
                    mediaImportRemove(copy);
                auto self = weak.lock();
                if (!self)
                    return;
                self->currentEditingIndexPath_ = std::nullopt;
                self->hideAllBusyScreenAnimated(true);
            });
        return;
    }
    // Here the file is handed over as temporary and this method does not remove it, unlike the
    // copy for a property row above.
    updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
        *path, true, nullptr, nullptr, [weak] {
            if (auto self = weak.lock())
                self->hideAllBusyScreenAnimated(true);
        });
}

void TRDetailInfoViewController::cameraDidCancel(platform::ViewController& picker) {
    (void)picker;
    // Opening the camera started the locating, so a cancel has to stop it as well. Clearing the
    // pending row keeps the next import from landing in it.
    dismissSystemCameraPickerAnimatedStopTempLocating(true, true);
    currentEditingIndexPath_ = std::nullopt;
}

// ---- Album ----

void TRDetailInfoViewController::albumDidPickMediasWithTag(
    int64_t tag, const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
    // The picker is popped first, so this screen is back before an alert or the busy screen is
    // shown on it. An empty pick ends here.
    popToViewControllerAnimated(this, true);
    if (medias.empty())
        return;
    // One media is imported per pick: if several come back, the last one is taken.
    const auto& media = medias.back();
    auto asset = media->originalAsset();
    if (!asset) {
        KSLogError("Import Image From Album Failed with nil URL");
        showAlertWithTitleMessage(std::nullopt,
                                  mediaImportLocalized("Detail_Operation_AddImage_Failed_MSG"));
        return;
    }
    // The extension comes from the media and falls back to jpg. A media suggesting mov at second
    // 1700000000 gets the suggested name 1700000000.mov.
    auto path = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(
        kMediaImportAlbumFolder,
        KSFormat("%.0f.%@", platform::wallSeconds(), media->suggestedExtName().value_or("jpg")));
    if (!path) {
        showAlertWithTitleMessage(std::nullopt,
                                  mediaImportLocalized("Detail_Operation_AddImage_Failed_MSG"));
        return;
    }
    showBusyScreenWithTitleProgressCancelButtonAnimated(
        mediaImportLocalized("Detail_Operation_AddFile_Loading"), true, true, true);
    auto held = selfAs<TRDetailInfoViewController>();
    // The export watches the busy screen's cancel flag, which lives in the
    // screen: the flag's pointer keeps the screen.
    KSMediaStopFlag stop(held, pointerOfDidClickCancel());
    std::weak_ptr<TRDetailInfoViewController> weak = held;
    KSMediaExportAssetToTemporaryFile(
        asset, *path, stop, updateProgressBlock(),
        [weak, tag, placeholder = *path](const std::optional<std::string>& copied,
                                         const KSError& error) {
            // The result moves to the main queue before the screen is touched. Everything is
            // captured by value, because the references passed to the export's completion need not
            // outlive that call.
            platform::DispatchQueue::main()->async([weak, tag, placeholder, copied, error] {
                if (auto self = weak.lock()) {
                    self->finishAlbumCopyWithTag(tag, copied, placeholder, error);
                } else {
                    // With no screen left, finishAlbumCopyWithTag cannot clean up, so it is done
                    // here. Both paths may name the same file; the second removal then finds
                    // nothing and is ignored.
                    mediaImportRemove(placeholder);
                    if (copied)
                        mediaImportRemove(*copied);
                }
            });
        });
}

// Ends an album import on the main queue. The order matters: a cancel wins even over a finished
// copy, then a failed copy is reported, and only then does the tag choose between a property row
// and the item's media. Each way out takes down the busy screen, directly or in a completion.
void TRDetailInfoViewController::finishAlbumCopyWithTag(int64_t tag,
                                                        const std::optional<std::string>& copied,
                                                        const std::string& placeholder,
                                                        const KSError& error) {
    // The export may write to the placeholder itself or report another path. The second file is
    // removed only when it really is a different one.
    auto removeFiles = [&] {
        mediaImportRemove(placeholder);
        if (copied && *copied != placeholder)
            mediaImportRemove(*copied);
    };
    if (didClickCancel()) {
        removeFiles();
        hideAllBusyScreenAnimated(true);
        return;
    }
    if (!copied) {
        hideAllBusyScreenAnimated(true);
        removeFiles();
        KSLogError("Import Image From Album Failed. %@", error.description());
        showAlertWithTitleMessage(std::nullopt,
                                  mediaImportLocalized("Detail_Operation_AddImage_Failed_MSG"));
        return;
    }
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    auto target = currentEditingIndexPath_;
    // A photo value needs more than its tag: the row must still be set and lie in the custom
    // properties section. Otherwise the code falls through to the cleanup at the end.
    if (tag == kMediaImportPhotoValueTag && target &&
        target->section == TRDetailInfoSectionCustomProperties) {
        const bool keep = mediaImportKeepsCopy(item_);
        updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
            *target, TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(*copied)), nullptr,
            [weak, keep, copy = *copied](bool, bool, const KSError&) {
                // As with a camera photo, the copy is removed before the screen is looked up, so
                // closing the screen does not leave it behind.
                if (!keep)
                    mediaImportRemove(copy);
                auto self = weak.lock();
                if (!self)
                    return;
                self->currentEditingIndexPath_ = std::nullopt;
                self->hideAllBusyScreenAnimated(true);
            });
        return;
    }
    if (tag == kMediaImportOwnMediaTag) {
        // The exported copy belongs to this import and is handed over as temporary, unlike a
        // picked document, which stays the person's file.
        updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
            *copied, true, nullptr, nullptr, [weak] {
                if (auto self = weak.lock())
                    self->hideAllBusyScreenAnimated(true);
            });
        return;
    }
    // A photo value whose row is gone, or a tag nobody asked for: nothing
    // takes the copy, so neither it nor the busy screen may stay.
    hideAllBusyScreenAnimated(true);
    removeFiles();
}

// ---- Document picker ----

void TRDetailInfoViewController::documentDidPickWithTag(
    int64_t tag, const std::shared_ptr<TRDocumentItem>& document) {
    // Both property tags are passed on before any check of the document, so the method that takes
    // over can receive a null one.
    if (tag == kMediaImportPhotoValueTag || tag == kMediaImportFileValueTag) {
        finishDocumentPickOfCustomProperty(tag, document);
        return;
    }
    // For the item's own media, a document without a URL gives nothing to import; it is ignored
    // like a null document or an unknown tag, before a busy screen is shown.
    if (tag != kMediaImportOwnMediaTag || !document || !document->url())
        return;
    showBusyScreenWithTitleProgressCancelButtonAnimated(
        mediaImportLocalized("Detail_Operation_AddFile_Loading"), true, true, true);
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The false marks the file as not temporary: it is the picked document itself, and the import
    // must not use it up. The progress block and the cancel flag connect the import to the busy
    // screen shown above.
    updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
        KSURL::path(*document->url()), false, updateProgressBlock(), pointerOfDidClickCancel(),
        [weak] {
            if (auto self = weak.lock())
                self->hideAllBusyScreenAnimated(true);
        });
}

// ---- The shown photo and its markup ----

void TRDetailInfoViewController::imageViewDidTapImage() {
    // A missing content view leaves media null, so the test below returns before it touches the
    // view.
    auto media = imageContentView_ ? imageContentView_->mediaItem() : nullptr;
    if (!media || !imageContentView_->hasMediaContent())
        return;
    const auto& binding = TRPropertyActionsBindingBound();
    if (!binding.makeMediaBrowser)
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The browser gets a list of just this one media and two callbacks: the first stores edited
    // markup, the second loads the stored markup of the media being shown.
    auto browser = binding.makeMediaBrowser(
        media, {media},
        [weak](const std::shared_ptr<KSMediaItem>& saved,
               const std::optional<platform::Bytes>& markup) {
            auto self = weak.lock();
            if (!self || !saved)
                return;
            const uint64_t imageID = saved->dataID();
            // Cached property previews of this image may still show the old markup, so they are
            // dropped along with the save.
            TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(imageID);
            KSError error;
            // A failed write is logged and does not stop the refresh that follows.
            if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                    return dao.updateUserImageOfIDWithMarkupData(imageID, markup, e);
                }))
                KSLogError("Can not save markup of image: %@", error.description());
            // The screen may show another media by the time the markup is saved. Only if it is
            // still the same object is the view given it again and the icon, which can come from
            // the media's thumbnail, brought up to date.
            if (self->imageContentView_ && self->imageContentView_->mediaItem() == saved) {
                self->imageContentView_->setMediaItem(saved);
                self->tryAutoUpdateMediaIconOfItem();
            }
            self->handleDidEditItem();
        },
        [](const std::shared_ptr<KSMediaItem>& shown) -> std::optional<platform::Bytes> {
            // The query block fills this local by reference, so it has to finish before the
            // return. An empty result covers both a null media and an image without markup.
            std::optional<platform::Bytes> markup;
            if (!shown)
                return markup;
            TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                markup = dao.markupDataForImageOfID(shown->dataID(), nullptr);
            });
            return markup;
        });
    if (browser)
        pushViewControllerAnimated(browser, true);
}

// Lets the store decide whether the item's icon should follow its media thumbnail. Items that are
// not user items are left alone.
void TRDetailInfoViewController::tryAutoUpdateMediaIconOfItem() {
    if (!item_ || !dynamic_cast<TRUserItem*>(item_.get()))
        return;
    bool updated = false;
    KSError error;
    const bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(item_, &updated, e);
    });
    // A successful call can still have changed nothing, which is what updated tells apart; the
    // icon is set again only after a real change.
    if (ok && updated)
        setItemIcon();
}
