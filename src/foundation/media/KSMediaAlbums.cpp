/*
 * Moves media between the photo library, media items and files: it lists albums and their assets,
 * saves an item into the library and copies an asset's original out. Functions here reach the
 * library through library(), which installs the prober hooks first. Album fetches and group
 * thumbnails run on global queues, while the identifier lookup, saving and exporting start on the
 * calling thread. Saving may first make a temporary link or PNG, which the library's completion
 * block removes. Exporting gets a source URL from the library and then copies that file, with one
 * progress block and one stop flag serving both stages.
 */
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/image/KSVideo.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"

namespace photos = platform::photos;

namespace {

// Wraps a code in the media error domain. A default KSError() stands for "no error" and tests
// false, which is why it goes with both successful and stopped results below.
KSError mediaError(int64_t code) {
    return KSError(KSErrorDomainKSMediaUltility, code);
}

// The task can outlive the function that queues it, so tasks given to it capture their arguments
// by value.
void runOnHighQueue(platform::Task task) {
    platform::DispatchQueue::global(platform::QueuePriority::High)->async(std::move(task));
}

// A null flag means the work cannot be stopped. The flag is only read, so a stop takes effect at
// the next check and not at once.
bool isStopped(const KSMediaStopFlag& stopFlag) {
    return stopFlag && stopFlag->load();
}

// Installing the prober before handing out the library means no call made through here finds the
// hooks unset. Code taking PhotoLibrary::shared() directly would skip that step.
std::shared_ptr<photos::PhotoLibrary> library() {
    KSMediaInstallPhotoLibraryProber();
    return photos::PhotoLibrary::shared();
}

// Only the exact authorized status passes; any other status ends an album fetch with the
// not-authorized error.
bool isAuthorized(const std::shared_ptr<photos::PhotoLibrary>& library) {
    return library->authorizationStatus() == photos::AuthorizationStatusAuthorized;
}

// Prober hook for the position in a photo file. Unreadable metadata and a coordinate that fails
// the validity check both become nullopt, so the library gets a valid position or none.
std::optional<photos::Coordinate> locationOfImageFile(const std::string& url) {
    auto properties = KSImageMetadataOfURL(url, false, false, nullptr);
    if (!properties)
        return std::nullopt;
    TRLocationCoordinate c = KSImageMetadataCoordinate(*properties);
    photos::Coordinate coordinate{c.latitude, c.longitude};
    if (!photos::CoordinateIsValid(coordinate))
        return std::nullopt;
    return coordinate;
}

} // namespace

void KSMediaInstallPhotoLibraryProber() {
    // call_once makes concurrent first callers wait until the prober is set, so no thread goes on
    // to the library too early. The hooks are only stored here, not run.
    static std::once_flag once;
    std::call_once(once, [] {
        photos::MediaProber prober;
        prober.videoDuration = [](const std::string& url) { return KSMediaDurationOfURL(url); };
        prober.imageLocation = locationOfImageFile;
        photos::setMediaProber(std::move(prober));
    });
}

// Walks the resources in the library's order and passes over types without a known extension: if
// the first type is unknown and the second known, the second decides. A null asset also gives the
// default, which may itself be nullopt.
std::optional<std::string>
KSMediaAssetFileExtension(const std::shared_ptr<const KSMediaAsset>& asset,
                          const std::optional<std::string>& defaultExtension) {
    if (!asset)
        return defaultExtension;
    for (const auto& resource : library()->assetResources(*asset))
        if (auto extension = KSFileExtensionOfUTI(resource.uniformTypeIdentifier))
            return extension;
    return defaultExtension;
}

// ---- albums ----

void KSMediaFetchGroupsAsync(const KSMediaStopFlag& stopFlag,
                             const KSMediaGroupsCompletion& completion) {
    runOnHighQueue([stopFlag, completion] {
        auto photoLibrary = library();
        if (!isAuthorized(photoLibrary)) {
            if (completion)
                completion(std::nullopt, mediaError(KSMediaErrorNotAuthorized));
            return;
        }
        // All queries run before the first stop check, so a stop set meanwhile is noticed only
        // when the collections are turned into groups.
        std::vector<std::vector<std::shared_ptr<photos::AssetCollection>>> results;
        for (auto subtype : {photos::AssetCollectionSubtypeSmartAlbumUserLibrary,
                             photos::AssetCollectionSubtypeSmartAlbumRecentlyAdded,
                             photos::AssetCollectionSubtypeSmartAlbumFavorites,
                             photos::AssetCollectionSubtypeSmartAlbumVideos})
            results.push_back(photoLibrary->fetchAssetCollections(
                photos::AssetCollectionTypeSmartAlbum, subtype));
        results.push_back(photoLibrary->fetchAssetCollections(photos::AssetCollectionTypeAlbum,
                                                              photos::AssetCollectionSubtypeAny));
        std::vector<std::shared_ptr<KSMediaItemGroup>> groups;
        for (const auto& result : results)
            for (const auto& collection : result) {
                // Groups built so far are dropped on a stop, so the caller never takes a partial
                // list for the whole.
                if (isStopped(stopFlag)) {
                    if (completion)
                        completion(std::nullopt, KSError());
                    return;
                }
                groups.push_back(std::make_shared<KSMediaItemGroup>(collection));
            }
        if (completion)
            completion(groups, KSError());
    });
}

void KSMediaGroupFetchItemsAsync(const std::shared_ptr<KSMediaItemGroup>& group, uint32_t filter,
                                 const KSMediaStopFlag& stopFlag, const KSProgressBlock& progress,
                                 const KSMediaItemsCompletion& completion) {
    runOnHighQueue([group, filter, stopFlag, progress, completion] {
        // Capturing by reference works because answer is used only inside this task.
        auto answer = [&](const std::optional<std::vector<std::shared_ptr<KSMediaItem>>>& items,
                          KSError error) {
            if (completion)
                completion(items, error);
        };
        auto photoLibrary = library();
        if (!isAuthorized(photoLibrary))
            return answer(std::nullopt, mediaError(KSMediaErrorNotAuthorized));
        // The kind bits become media types of the fetch itself; the located-only bit has no
        // counterpart there and is tested per asset below. Filter 5 (1 + 4) fetches images and
        // then keeps those with a valid position.
        photos::FetchOptions options;
        if (filter & KSMediaFilterImage)
            options.mediaTypes.push_back(photos::AssetMediaTypeImage);
        if (filter & KSMediaFilterVideo)
            options.mediaTypes.push_back(photos::AssetMediaTypeVideo);
        std::vector<std::shared_ptr<photos::Asset>> assets;
        // A null group, or one without a collection, leaves assets empty and so ends like an empty
        // album.
        if (group && group->originalCollection())
            assets = photoLibrary->fetchAssetsInCollection(*group->originalCollection(), options);
        if (assets.empty())
            return answer(std::nullopt, KSError());
        std::vector<std::shared_ptr<KSMediaItem>> items;
        for (size_t i = 0; i < assets.size(); ++i) {
            if (isStopped(stopFlag))
                return answer(std::nullopt, KSError());
            const auto& asset = assets[i];
            // A skipped asset counts in the total but sends no progress: with 4 assets of which
            // the last has no position, the last value sent is 0.75.
            if ((filter & KSMediaFilterLocatedOnly) &&
                (!asset->location || !photos::CoordinateIsValid(*asset->location)))
                continue;
            items.push_back(KSMediaItem::mediaWithAsset(asset));
            if (progress)
                progress(float(i + 1) / float(assets.size()));
        }
        // If the located-only filter drops everything, this hands over an empty list, unlike the
        // nullopt of an empty album.
        answer(items, KSError());
    });
}

void KSMediaGroupLoadThumbnailAsync(const std::shared_ptr<KSMediaItemGroup>& group,
                                    const KSMediaImageCompletion& completion, double width,
                                    double height) {
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([group, completion, width, height] {
            std::vector<std::shared_ptr<photos::Asset>> assets;
            if (group && group->originalCollection()) {
                photos::FetchOptions options; // oldest first
                // One asset is enough for the cover, so a large album is not fetched whole.
                options.fetchLimit = 1;
                assets = library()->fetchAssetsInCollection(*group->originalCollection(), options);
            }
            if (assets.empty()) {
                if (completion)
                    completion(nullptr, mediaError(KSMediaErrorMissingSource));
                return;
            }
            KSError error;
            auto image = KSMediaImageOfAsset(assets.front(), false, &error, width, height);
            // The error is passed on only without an image, so a caller never gets both.
            if (completion)
                completion(image, image ? KSError() : error);
        });
}

// Works on the calling thread. An identifier that matches nothing gives a null collection without
// an error, so callers have to test the collection and not only the error.
void KSMediaFetchAssetCollectionWithLocalID(const std::optional<std::string>& localID,
                                            const KSMediaCollectionCompletion& completion) {
    if (!localID) {
        if (completion)
            completion(nullptr, mediaError(KSMediaErrorMissingSource));
        return;
    }
    auto collections = library()->fetchAssetCollectionsWithLocalIdentifiers({*localID});
    if (completion)
        completion(collections.empty() ? nullptr : collections.front(), KSError());
}

// ---- saving ----

namespace {

// An extension-less file is handed to the library through a link named
// with the item's extension. Each save links in a folder of its own, so
// two files of one name saved at once never take each other's place; the
// folder goes when the library is done.
struct ExtensionLink {
    // Shared because the library's completion block is copyable and has to hold the folder for as
    // long as the library may read the link.
    std::shared_ptr<KSAutoRemoveTempDir> folder;
    std::string path;
};

// Nullopt has two meanings, told apart by error: unset, the path can be used as it is; set, the
// link could not be made. A file "IMG_1" with the suggested extension "heic" is linked as
// "IMG_1.heic", while "IMG_1.jpg" needs no link whatever the item suggests.
std::optional<ExtensionLink> linkWithExtension(const std::string& path, const KSMediaItem& item,
                                               KSError* error) {
    auto extension = item.suggestedExtName();
    if (!KSString::pathExtension(path).empty() || !extension || extension->empty())
        return std::nullopt;
    auto folder = KSAutoRemoveTempDir::initWithParentDirName(KSMediaTemporaryDirectoryName, error);
    if (!folder)
        return std::nullopt;
    std::string link = KSString::stringByAppendingPathComponent(
        folder->path(),
        KSFileSafeFileName(KSFormat("%@.%@", KSString::lastPathComponent(path), *extension),
                           false));
    // A failed link is not reported because a copy is tried next; only the copy's failure counts.
    if (!KSFileLinkItem(path, link, nullptr) && !KSFileCopyItem(path, link, error))
        return std::nullopt;
    return ExtensionLink{folder, link};
}

} // namespace

// Picks one of two sources, the item's file or its thumbnail, and prepares a change block for the
// library. Errors found before performChanges are reported on the calling thread, before this
// function returns.
void KSMediaItemSaveToAlbum(const std::shared_ptr<KSMediaItem>& item,
                            const KSMediaSaveCompletion& completion) {
    auto fail = [&](KSError error) {
        if (completion)
            completion(false, error);
    };
    if (!item)
        return fail(mediaError(KSMediaErrorNilURL));
    // An album item is already in the library, so it counts as saved and no second asset is
    // created.
    if (item->isFromAssetLibrary()) {
        if (completion)
            completion(true, KSError());
        return;
    }
    std::function<void(photos::ChangeRequests&)> changes;
    // At most one of these two is set: link for a file without an extension, scratchImage for a
    // bitmap. A file with its own extension sets neither, so nothing is cleaned up and the user's
    // file stays.
    std::optional<ExtensionLink> link;
    std::optional<std::string> scratchImage;
    if (item->fileURL() && !item->fileURL()->empty()) {
        // Once a file URL is set, the type must be a file type: an in-memory image (type 5) that
        // also has a URL fails here, and its thumbnail is not tried.
        if (!item->isFromFile()) {
            KSLogError("Can not save media to album with type %d", int(item->type()));
            return fail(mediaError(KSMediaErrorNotImageOrVideo));
        }
        std::string path = KSURL::path(*item->fileURL());
        KSError linkError;
        link = linkWithExtension(path, *item, &linkError);
        // Without this check a failed link would look like "no link needed" and the library would
        // get the file without its extension.
        if (linkError)
            return fail(linkError);
        std::string source = link ? link->path : path;
        bool video = item->type() == KSMediaItemTypeVideoFile;
        KSMediaCoordinate coordinate = item->coordinate();
        // Source, kind and position are copied now, so later changes to the item do not alter what
        // is saved.
        changes = [source, video, coordinate](photos::ChangeRequests& requests) {
            if (!video) {
                // The position comes from the file's own metadata.
                requests.creationRequestForAssetFromImageAtFileURL(source);
                return;
            }
            auto& request = requests.creationRequestForAssetFromVideoAtFileURL(source);
            if (photos::CoordinateIsValid(coordinate))
                request.location = coordinate;
        };
    } else if (item->thumbnail()) {
        // The bitmap becomes a PNG file the library takes in.
        auto file = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(
            KSMediaTemporaryDirectoryName, KSFormat("%.0f.png", platform::wallSeconds()));
        KSError saveError;
        if (!file ||
            !KSImageSaveToURL(item->thumbnail(), {}, KSImageSaveFormatPNG, *file, &saveError, 1)) {
            // A failed save can leave the new file behind, and no completion block will exist to
            // remove it.
            if (file)
                KSFileRemoveIfExistAtPath(*file);
            return fail(saveError ? saveError : mediaError(KSMediaErrorSaveImage));
        }
        scratchImage = file;
        // The position goes into the request explicitly, because the PNG is written from the
        // bitmap and not from the original file.
        KSMediaCoordinate coordinate = item->coordinate();
        changes = [source = *file, coordinate](photos::ChangeRequests& requests) {
            auto& request = requests.creationRequestForAssetFromImageAtFileURL(source);
            if (photos::CoordinateIsValid(coordinate))
                request.location = coordinate;
        };
    } else {
        return fail(mediaError(KSMediaErrorNilURL));
    }
    // Cleanup has to wait for this block because the change block names the temporary files by
    // path. It runs on success and failure alike, and before the completion.
    library()->performChanges(changes,
                              [link, scratchImage, completion](bool success, const KSError& error) {
                                  if (link) {
                                      // Removed now, not when the last copy of this block goes.
                                      std::error_code ec;
                                      // The error_code form reports a failed removal in ec instead
                                      // of throwing; ec is ignored, so a leftover folder does not
                                      // turn a finished save into a failure.
                                      std::filesystem::remove_all(link->folder->path(), ec);
                                  }
                                  if (scratchImage)
                                      KSFileRemoveIfExistAtPath(*scratchImage);
                                  if (completion)
                                      completion(success, error);
                              });
}

// Blocks on a future that the completion fulfils. If the save ends early, the completion has
// already run on this thread and get() returns at once.
bool KSMediaItemSaveToAlbumSync(const std::shared_ptr<KSMediaItem>& item, KSError* error) {
    // A promise can only be moved, but std::function needs a copyable callable, so the block
    // shares it through a pointer. The completion must run exactly once: a second set_value would
    // throw.
    auto done = std::make_shared<std::promise<std::pair<bool, KSError>>>();
    auto result = done->get_future();
    KSMediaItemSaveToAlbum(item, [done](bool success, const KSError& e) {
        done->set_value({success, e});
    });
    auto [success, e] = result.get();
    // On success the caller's error is left untouched, so the return value is what tells the
    // outcome.
    if (e)
        KSSetError(error, e);
    return success;
}

// ---- exporting ----

namespace {

// Adapts the library's progress handler to the caller's block and flag. Both are captured by
// value, so the handler does not depend on the caller's frame.
photos::ProgressHandler forwardProgress(const KSMediaStopFlag& stopFlag,
                                        const KSProgressBlock& progress) {
    return [stopFlag, progress](double fraction, bool* stop) {
        if (progress)
            progress(float(fraction));
        // Only ever sets stop to true; a stop the library already has is not taken back.
        if (stop && isStopped(stopFlag))
            *stop = true;
    };
}

// The source's own extension when it names an image or video; else the
// asset's resources (videos: "mov"), for images first the file's sniffed
// kind (then "jpg").
std::optional<std::string> exportExtension(const std::shared_ptr<const KSMediaAsset>& asset,
                                           const std::string& sourcePath) {
    // The source's extension wins over the asset's media type, so a video file keeps its extension
    // even if the asset is an image.
    std::string own = KSString::pathExtension(sourcePath);
    if (KSString::isImageFileExtension(own) || KSString::isVideoFileExtension(own))
        return own;
    if (asset->mediaType == photos::AssetMediaTypeVideo)
        return KSMediaAssetFileExtension(asset, "mov");
    if (asset->mediaType == photos::AssetMediaTypeImage) {
        // Sniffing comes before the resource list because it looks at the very file being copied.
        auto sniffed = KSImageFileExtensionOfURL(sourcePath, std::nullopt);
        if (sniffed && !sniffed->empty())
            return sniffed;
        return KSMediaAssetFileExtension(asset, "jpg");
    }
    // No extension at all: the caller then names the file by the time alone.
    return std::nullopt;
}

// Second stage of an export: chooses the destination, copies the file and reports the path. A
// destination given by the caller is used as it stands; otherwise a temporary file is created
// first.
void copySourceOut(const std::shared_ptr<const KSMediaAsset>& asset, const std::string& source,
                   const std::optional<std::string>& destinationPath,
                   const KSMediaStopFlag& stopFlag, const KSProgressBlock& progress,
                   const KSMediaExportCompletion& completion) {
    // Only a local file can be copied here, so a URL of another scheme counts as an unsupported
    // asset.
    if (!KSURL::isFileURL(source)) {
        if (completion)
            completion(std::nullopt, mediaError(KSMediaErrorUnsupportedAsset));
        return;
    }
    std::string sourcePath = KSURL::path(source);
    std::optional<std::string> destination;
    // An empty path counts as no path.
    if (destinationPath && !destinationPath->empty()) {
        destination = destinationPath;
    } else {
        // At 1700000000.4 seconds, a source with the extension "mov" gives the name
        // "1700000000.mov".
        std::string name = KSFormat("%.0f", platform::wallSeconds());
        if (auto extension = exportExtension(asset, sourcePath))
            name += KSFormat(".%@", *extension);
        destination = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(
            KSMediaTemporaryDirectoryName, name);
        if (!destination) {
            if (completion)
                completion(std::nullopt, mediaError(KSMediaErrorCreateDestination));
            return;
        }
    }
    KSError error;
    bool copied =
        KSFileCopyWithProgress(sourcePath, *destination, stopFlag.get(), &error, progress);
    // A destination named by the caller is left alone after a failed copy; only the temporary file
    // made above is removed.
    if (!copied && !(destinationPath && !destinationPath->empty()))
        KSFileRemoveIfExistAtPath(*destination); // the empty file made for the copy
    // With no completion nobody would learn the path, so the finished copy is removed, even at a
    // destination the caller named.
    if (!completion) {
        if (copied)
            KSFileRemoveIfExistAtPath(*destination);
        return;
    }
    if (copied)
        completion(destination, KSError());
    else
        completion(std::nullopt, error);
}

} // namespace

// First stage of an export: asks the library for the original in the way its media type needs,
// then passes the source URL to copySourceOut. The progress block serves both the library request
// and the copy, so its value may fall back when the copy begins.
void KSMediaExportAssetToTemporaryFile(const std::shared_ptr<const KSMediaAsset>& asset,
                                       const std::optional<std::string>& destinationPath,
                                       const KSMediaStopFlag& stopFlag,
                                       const KSProgressBlock& progress,
                                       const KSMediaExportCompletion& completion) {
    if (!asset) {
        if (completion)
            completion(std::nullopt, mediaError(KSMediaErrorNilURL));
        return;
    }
    auto photoLibrary = library();
    // Common end of both requests. The library's own error is preferred when there is no source;
    // the unsupported-asset code fills in if it gave none. It captures by reference, so the
    // handlers below have to run before this function returns.
    auto handOn = [&](std::optional<std::string> source, const KSError& libraryError) {
        if (!source) {
            if (completion)
                completion(std::nullopt,
                           libraryError ? libraryError : mediaError(KSMediaErrorUnsupportedAsset));
            return;
        }
        copySourceOut(asset, *source, destinationPath, stopFlag, progress, completion);
    };
    if (asset->mediaType == photos::AssetMediaTypeImage) {
        photos::ContentEditingInputRequestOptions options;
        // Lets the library download an original that is not on the device.
        options.networkAccessAllowed = true;
        options.progressHandler = forwardProgress(stopFlag, progress);
        // Accepting any edits makes the library hand over the unedited original.
        options.canHandleAdjustmentData = [](const std::string&) { return true; };
        photoLibrary->requestContentEditingInput(
            *asset, options,
            [&](const std::optional<photos::ContentEditingInput>& input, const KSError& error) {
                handOn(input ? std::optional(input->fullSizeImageURL) : std::nullopt, error);
            });
    } else if (asset->mediaType == photos::AssetMediaTypeVideo) {
        photos::VideoRequestOptions options;
        // Asks for the video without its edits, to match what the photo branch exports.
        options.version = photos::VideoRequestVersionOriginal;
        options.networkAccessAllowed = true;
        options.progressHandler = forwardProgress(stopFlag, progress);
        photoLibrary->requestAVAsset(
            *asset, options,
            [&](const std::optional<photos::AVAsset>& avAsset, const KSError& error) {
                // An AV asset without a URL ends like a missing one, as an unsupported asset.
                handOn(avAsset ? avAsset->url : std::nullopt, error);
            });
    } else if (completion) {
        completion(std::nullopt, mediaError(KSMediaErrorUnsupportedAsset));
    }
}
