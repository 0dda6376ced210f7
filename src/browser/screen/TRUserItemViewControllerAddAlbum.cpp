// The photo library entry of the item browser's add menu: photos and videos
// as placemarks, or one photo as an image overlay.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "browser/screen/TRBrowserAlbumImport.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "browser/screen/TRImportOptionScreenSeam.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/mapitems/TRMediaPlacemarks.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// storeAlbumPlacemark sets these flags before the placemark is added to the store, so a change
// here affects later imports and leaves placemarks that are already stored as they are.
constexpr TRMapItemDisplayMode kAlbumPlacemarkDisplayMode =
    TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeScaleWithMap |
    TRAnnotationDisplayModePhotoMode | TRAnnotationDisplayModeAutoGrouping;
// Album picker modes, filters and the tags that tell the two uses apart.
constexpr int32_t kAlbumPickSeveral = 4;
constexpr int32_t kAlbumPickOne = 3;
constexpr int32_t kAlbumFilterLocatedMedia = 7;
constexpr int32_t kAlbumFilterImages = 1;
// The tag travels from pushAlbumPickerOfTag through the picker's callback to
// mediaPickerDidPickedMediasOfTag. Both places test for this value and treat every other tag as an
// image overlay, so a third use would need a branch of its own in both.
constexpr int32_t kAlbumTagPlacemarks = 0;
constexpr int32_t kAlbumTagImageOverlay = 1;
constexpr uint16_t kAlbumImportImageAsOverlay = 1;
// Used when the list on screen is not the folder that received the import; that folder gets its
// new rows through handleDidAddItems instead.
constexpr auto kAlbumReloadAnimation = platform::TableViewRowAnimation(5);

std::string albumLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The two fields are judged together: a file is used only when path is set and error is empty. A
// path that comes with an error still names a file on disk, which the receiver has to remove.
struct ExportedFile {
    std::optional<std::string> path;
    KSError error;
};

// The asset copied out of the library. The library answers on the calling
// thread before the export returns, so nothing is waited for: an export that
// returned unanswered failed, and a file it hands over later is removed.
ExportedFile exportAsset(const std::shared_ptr<const KSMediaAsset>& asset,
                         const KSMediaStopFlag& cancel, const KSProgressBlock& progress) {
    // Shared by exportAsset and its completion block, because the block may outlive the call. The
    // mutex guards the other two fields. The first answer is kept in file, and givenUp tells a
    // late block that nobody will collect its file any more.
    struct Answer {
        std::mutex mutex;
        std::optional<ExportedFile> file;
        bool givenUp = false;
    };
    auto answer = std::make_shared<Answer>();
    // The mutex must not be held across this call. The block runs on this same thread before the
    // call returns and takes the lock itself, so holding it here would deadlock.
    KSMediaExportAssetToTemporaryFile(
        asset, std::nullopt, cancel, progress,
        [answer](const std::optional<std::string>& path, const KSError& error) {
            std::lock_guard lock(answer->mutex);
            if (answer->givenUp) {
                if (path)
                    KSFileRemoveIfExistAtPath(*path);
            } else if (!answer->file) {
                answer->file = ExportedFile{path, error};
            }
        });
    // Looking for the answer and giving up happen under one lock. A block on another thread
    // therefore runs either wholly before, and its file is returned, or wholly after, and it sees
    // givenUp and removes the file.
    std::lock_guard lock(answer->mutex);
    if (answer->file)
        return *answer->file;
    answer->givenUp = true;
    ExportedFile unanswered;
    unanswered.error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        std::string(KSErrorDefaultDomain), 1, "The photo library did not answer", std::nullopt);
    return unanswered;
}

// One media's placemark, stored on the thread holding the transaction; nil
// when the store refused the placemark (its file is then removed).
std::shared_ptr<TRUserPlacemark> storeAlbumPlacemark(TRUserDataDAO& dao, const KSMediaItem& media,
                                                     const std::string& file, uint64_t categoryID) {
    const KSMediaCoordinate at = media.coordinate();
    auto placemark =
        std::make_shared<TRUserPlacemark>(TRLocationCoordinate{at.latitude, at.longitude},
                                          TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    placemark->setTitle(TRAssetDescriptionText(media.originalAsset()));
    placemark->setSubtitle(TRAssetDurationText(media.originalAsset()));
    placemark->setShowOnMap(false);
    placemark->setDisplayMode(kAlbumPlacemarkDisplayMode);
    KSError error;
    // The placemark is stored before its media, since the media is attached below by the ID of an
    // item that is already in the store.
    if (!dao.addItemToParentOfID(placemark, categoryID, &error)) {
        KSLogError("Failed to add a placemark of an album media: %@", error);
        KSFileRemoveIfExistAtPath(file);
        return nullptr;
    }
    // Passing true hands the source file to the store to delete, so it is removed here only when
    // the call fails. A placemark whose media could not be attached is still returned and counts
    // as imported; it just gets no thumbnail icon.
    if (dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
            placemark->itemID(), file, true, {}, nullptr, &error))
        dao.updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(placemark, nullptr, &error);
    else
        KSFileRemoveIfExistAtPath(file);
    return placemark;
}

// The null test comes first because the other two dereference the pointer. Media without a valid
// coordinate is left out, as there would be no place to put its placemark.
bool isAlbumMediaUsable(const std::shared_ptr<KSMediaItem>& media) {
    return media && platform::photos::CoordinateIsValid(media->coordinate()) && media->hasContent();
}

} // namespace

// Works through the list on the calling thread, inside one transaction, and returns when it is
// done, so it belongs on a background queue. Unusable media, and media whose export or storing
// fails, is skipped while the rest goes on; such failures are logged and do not appear in the
// result's error. An empty list gives an empty result, and progress may be empty.
TRBrowserAlbumImportResult
TRBrowserImportAlbumMediasAsPlacemarks(const std::vector<std::shared_ptr<KSMediaItem>>& medias,
                                       uint64_t categoryID, const KSMediaStopFlag& cancel,
                                       const std::function<void(double)>& progress) {
    TRBrowserAlbumImportResult result;
    const double count = double(medias.size());
    // A null flag counts as not cancelled.
    auto isCancelled = [&] { return cancel && cancel->load(); };
    TRUserDataDAO::updateInTransactionWithQuitBlock(
        true, nullptr, &result.error, [&](TRUserDataDAO& dao, KSQuitFlag*, KSError*) {
            for (size_t i = 0; i < medias.size(); ++i) {
                const auto& media = medias[i];
                if (!isAlbumMediaUsable(media))
                    continue;
                if (isCancelled())
                    break;
                // Progress counts media by their place in the list, skipped ones included. With 4
                // media, the third one (i = 2) half exported reports (0.5 + 2) / 4 = 0.625.
                // Skipped media keep their share, so the value jumps forward past them and does
                // not fall back.
                const double before = double(i);
                ExportedFile exported = exportAsset(media->originalAsset(), cancel,
                                                    [&progress, before, count](float p) {
                                                        // progress is captured by reference, so this block
                                                        // must not be called once the function has returned.
                                                        if (progress)
                                                            progress((double(p) + before) / count);
                                                    });
                // The flag is read again because a cancel may have come during the export. The
                // file has not yet been passed to storeAlbumPlacemark, which would otherwise see
                // to it, so it is removed here.
                if (isCancelled()) {
                    if (exported.path)
                        KSFileRemoveIfExistAtPath(*exported.path);
                    break;
                }
                // An error outweighs a path: a file that arrives together with an error is not
                // imported but removed.
                if (!exported.path || exported.error) {
                    KSLogError("Import Image From Album Failed with Error: %@", exported.error);
                    if (exported.path)
                        KSFileRemoveIfExistAtPath(*exported.path);
                    continue;
                }
                if (auto placemark = storeAlbumPlacemark(dao, *media, *exported.path, categoryID))
                    result.placemarks.push_back(placemark);
            }
            // Answering NO rolls the whole import back.
            return !isCancelled();
        });
    result.cancelled = isCancelled();
    // A cancel is reported through the cancelled field alone, with neither placemarks nor an error
    // beside it, so the caller need not tell it from a failure.
    if (result.cancelled) {
        result.placemarks.clear();
        result.error = KSError();
    }
    return result;
}

// --- The browser's entry --------------------------------------------------------------

void TRUserItemViewController::selectAddFromPhotoAlbumAt(
    const std::shared_ptr<platform::View>& anchor) {
    // The actions hold the controller weakly, so an open sheet does not keep it alive, and a
    // choice made after it is gone does nothing.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    KSPopAlertActions actions{
        KSPopAlertAction::actionWithTitleHandler(
            albumLocalized("MyMap_ImportAlbum_ActionSheet_Opt_Photo"),
            [weak] {
                if (auto self = weak.lock())
                    self->selectPickPlaceMediaFromPhotoAlbum();
            }),
        KSPopAlertAction::actionWithTitleHandler(
            albumLocalized("MyMap_ImportAlbum_ActionSheet_Opt_ImageOverlay"),
            [weak] {
                if (auto self = weak.lock())
                    self->selectPickImageOverlayFromPhotoAlbum();
            }),
    };
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        albumLocalized("MyMap_ImportAlbum_ActionSheet_Title"), actions, this, anchor);
}

void TRUserItemViewController::selectPickPlaceMediaFromPhotoAlbum() {
    pushAlbumPickerOfTag(kAlbumTagPlacemarks);
}

void TRUserItemViewController::selectPickImageOverlayFromPhotoAlbum() {
    pushAlbumPickerOfTag(kAlbumTagImageOverlay);
}

void TRUserItemViewController::pushAlbumPickerOfTag(int32_t tag) {
    // While no picker maker is bound, choosing either entry of the menu has no effect.
    const auto& maker = TRBrowserScreenBindingBound().makeAlbumPicker;
    if (!maker)
        return;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    const bool placemarks = tag == kAlbumTagPlacemarks;
    auto picker = maker(
        placemarks ? kAlbumPickSeveral : kAlbumPickOne,
        placemarks ? kAlbumFilterLocatedMedia : kAlbumFilterImages,
        [weak, tag](const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
            if (auto self = weak.lock())
                self->mediaPickerDidPickedMediasOfTag(tag, medias);
        },
        [weak] {
            if (auto self = weak.lock())
                self->mediaPickerDidCancel();
        });
    if (!picker.screen)
        return;
    // The local picker ends with this method while its screen stays in use, so the object that
    // must live as long as the screen is kept in a member. The next picker replaces it.
    albumPickerKeepAlive_ = picker.keepAlive;
    pushViewControllerAnimated(picker.screen, true);
}

void TRUserItemViewController::mediaPickerDidCancel() {
    popToViewControllerAnimated(this, true);
}

void TRUserItemViewController::mediaPickerDidPickedMediasOfTag(
    int32_t tag, const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
    if (tag == kAlbumTagPlacemarks) {
        importAlbumMediasAsPlacemarks(medias);
        return;
    }
    // An overlay takes a single image: of several media the last one is used. An empty pick is
    // passed on as null, which the import method answers with its alert.
    importAlbumMediaAsImageOverlay(medias.empty() ? nullptr : medias.back());
}

void TRUserItemViewController::importAlbumMediasAsPlacemarks(
    const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
    // An empty pick goes straight to the pop at the end. Otherwise that pop happens while the
    // import is still running in the background under the busy screen.
    if (!medias.empty()) {
        showBusyScreenWithTitleProgressCancelButtonAnimated(
            albumLocalized("MyMap_Importing_From_Album"), true, true, true);
        auto folder = preferCategoryForSave();
        // The folder is settled before the background work starts, so the import keeps its target
        // even if another folder is opened meanwhile. Without a preferred folder the user root is
        // used.
        const uint64_t folderID = folder ? folder->itemID() : TRUserCategoryIDUserRoot;
        // The busy screen's cancel button stops the exports too.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        setDidClickCancelBlock([cancel] { cancel->store(true); });
        std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
        platform::DispatchQueue::global(platform::QueuePriority::Default)
            ->async([weak, medias, folderID, cancel] {
                auto result = TRBrowserImportAlbumMediasAsPlacemarks(
                    medias, folderID, cancel, [weak](double fraction) {
                        // The import reports from a background queue, so the progress display is
                        // updated by way of the main queue.
                        platform::DispatchQueue::main()->async([weak, fraction] {
                            if (auto self = weak.lock())
                                self->updateProgress(fraction);
                        });
                    });
                platform::DispatchQueue::main()->async([weak, result, folderID] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    // The cancel block and the busy screen go before the outcome is looked at;
                    // otherwise the early return for a cancelled or empty import would leave them
                    // in place.
                    self->setDidClickCancelBlock(nullptr);
                    self->hideAllBusyScreenAnimated(true);
                    if (result.cancelled || result.placemarks.empty())
                        return;
                    // The target folder, if listed, just gets the new rows. A list outside the
                    // favorites is reloaded, since the placemarks may belong in it as well.
                    // Another favorites folder is left alone, because the items went elsewhere.
                    if (self->header_ && self->header_->isListingUserCategoryOfID(folderID))
                        self->handleDidAddItems(
                            Entries(result.placemarks.begin(), result.placemarks.end()));
                    else if (self->header_ && !self->header_->isListingFavorites())
                        self->reloadDataForCurrentCategoryWithAnimation(kAlbumReloadAnimation);
                    self->showTipPanelWithTips(KSFormat(albumLocalized("Import_Succeed_Format"),
                                                        int64_t(result.placemarks.size())));
                });
            });
    }
    popToViewControllerAnimated(this, true);
}

void TRUserItemViewController::importAlbumMediaAsImageOverlay(
    const std::shared_ptr<KSMediaItem>& media) {
    auto asset = media ? media->originalAsset() : nullptr;
    // Covers an empty pick as well as a media that has no asset.
    if (!asset) {
        KSLogError("Import Image From Album Failed with nil URL");
        KSPopAlertController::showAlertWithMessageInViewController(
            albumLocalized("Detail_Operation_AddImage_Failed_MSG"), this);
        popToViewControllerAnimated(this, true);
        return;
    }
    showBusyScreenWithTitleProgressCancelButtonAnimated(
        albumLocalized("Detail_Operation_AddFile_Loading"), true, true, true);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    setDidClickCancelBlock([cancel] { cancel->store(true); });
    auto folder = preferCategoryForSave();
    const uint64_t folderID = folder ? folder->itemID() : TRUserCategoryIDUserRoot;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    KSMediaExportAssetToTemporaryFile(
        asset, std::nullopt, cancel,
        [weak](float p) {
            platform::DispatchQueue::main()->async([weak, p] {
                if (auto self = weak.lock())
                    self->updateProgress(p);
            });
        },
        [weak, cancel, folderID](const std::optional<std::string>& path, const KSError& error) {
            // From here the file is this block's to look after. It is removed when the controller
            // is gone, on a cancel and on an error; otherwise it passes to importImageOverlayFile,
            // which then has to remove it.
            platform::DispatchQueue::main()->async([weak, cancel, folderID, path, error] {
                auto self = weak.lock();
                if (!self) {
                    if (path)
                        KSFileRemoveIfExistAtPath(*path);
                    return;
                }
                self->setDidClickCancelBlock(nullptr);
                self->hideAllBusyScreenAnimated(true);
                // A cancel pressed after the export finished but before this block ran still
                // counts. A cancel ends silently, while a failed export goes on to the alert.
                if (cancel->load() || !path || error) {
                    if (path)
                        KSFileRemoveIfExistAtPath(*path);
                    self->popToViewControllerAnimated(self.get(), true);
                    if (cancel->load())
                        return;
                    KSLogError("Import Image From Album Failed with nil URL");
                    KSPopAlertController::showAlertWithMessageInViewController(
                        albumLocalized("Detail_Operation_AddImage_Failed_MSG"), self.get());
                    return;
                }
                platform::Dictionary options;
                // This is only the starting value for the option screen. The import itself uses
                // the options that the screen hands back.
                KSDictionary::setImportImageAsType(options, kAlbumImportImageAsOverlay);
                self->importImageOverlayFile(*path, folderID, options);
            });
        });
}

// Takes over the temporary file at path. It is removed when no option screen can be made, when the
// choice is cancelled or the controller is gone, and when the import completes, successfully or
// not.
void TRUserItemViewController::importImageOverlayFile(const std::string& path, uint64_t categoryID,
                                                      const platform::Dictionary& options) {
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    auto screen = TRMakeImportOptionScreen(
        TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path)), categoryID, options, false,
        [weak, path](uint64_t chosenID, const platform::Dictionary& chosen, bool cancelled) {
            auto self = weak.lock();
            // The binding is tested here because the queued block below calls it without asking
            // again.
            if (cancelled || !self || !TRBrowserScreenBindingBound().importFileWithBusyScreen) {
                KSFileRemoveIfExistAtPath(path);
                return;
            }
            self->popToViewControllerAnimated(self.get(), true);
            // The import starts in a later pass of the main queue, after the pop call has
            // returned. The controller may go away in between, so it is locked anew.
            platform::DispatchQueue::main()->async([weak, path, chosenID, chosen] {
                auto self = weak.lock();
                if (!self) {
                    KSFileRemoveIfExistAtPath(path);
                    return;
                }
                TRBrowserScreenBindingBound().importFileWithBusyScreen(
                    path, chosenID, chosen, self, nullptr,
                    [weak, path,
                     chosenID](const std::optional<std::vector<std::shared_ptr<TRItem>>>& roots,
                               const KSError& error, bool cancelled) {
                        // The file is removed before the controller is looked at, so it goes even
                        // when nobody is left to show the result.
                        KSFileRemoveIfExistAtPath(path);
                        auto self = weak.lock();
                        if (!self || error || cancelled)
                            return;
                        if (self->header_ && self->header_->isListingUserCategoryOfID(chosenID)) {
                            if (roots)
                                self->handleDidAddItems(Entries(roots->begin(), roots->end()));
                        } else if (self->header_ && !self->header_->isListingFavorites()) {
                            self->reloadDataForCurrentCategoryWithAnimation(kAlbumReloadAnimation);
                        }
                        self->showTipPanelWithTips(albumLocalized("Import_Succeed"));
                    });
            });
        });
    if (!screen) {
        KSFileRemoveIfExistAtPath(path);
        return;
    }
    pushViewControllerAnimated(screen, true);
}
