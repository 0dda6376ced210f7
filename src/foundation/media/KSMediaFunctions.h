#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "platform/KSError.h"
#include "platform/Value.h"
#include "platform/photos/PhotoLibrary.h"

// Thumbnails, screen images and metadata of media items; the albums of the
// photo library and their items; saving into the library and copying an
// asset's original out. Errors are of the media domain
// (KSErrorDomainKSMediaUltility) unless the library or a file copy failed,
// whose errors are handed on. Asynchronous functions call their completion
// on a global queue (high priority for album fetches, default otherwise),
// never on the main queue; argument errors are reported at once on the
// calling thread. Stop flags are read between items.

using KSMediaAsset = platform::photos::Asset;
using KSMediaAssetCollection = platform::photos::AssetCollection;
using KSMediaStopFlag = std::shared_ptr<const std::atomic<bool>>;

using KSMediaImageCompletion =
    std::function<void(const std::shared_ptr<KSImage>& image, const KSError& error)>;
using KSMediaMetadataCompletion = std::function<void(
    const std::optional<platform::Dictionary>& properties, const KSError& error)>;
using KSMediaGroupsCompletion =
    std::function<void(const std::optional<std::vector<std::shared_ptr<KSMediaItemGroup>>>& groups,
                       const KSError& error)>;
using KSMediaItemsCompletion = std::function<void(
    const std::optional<std::vector<std::shared_ptr<KSMediaItem>>>& items, const KSError& error)>;
using KSMediaCollectionCompletion = std::function<void(
    const std::shared_ptr<const KSMediaAssetCollection>& collection, const KSError& error)>;
using KSMediaSaveCompletion = std::function<void(bool success, const KSError& error)>;
using KSMediaExportCompletion =
    std::function<void(const std::optional<std::string>& path, const KSError& error)>;

// Media filter bits of an album fetch.
enum KSMediaFilter : uint32_t {
    KSMediaFilterImage = 1,
    KSMediaFilterVideo = 2,
    KSMediaFilterLocatedOnly = 4,
};

// Gives the photo library what it cannot find out itself: video durations
// (FFmpeg) and the position stored in a photo file. Runs once; every
// function below calls it.
void KSMediaInstallPhotoLibraryProber();

// ---- images ----

// A square of size points: code 2 without item or source, 7 for an
// in-memory item without image, 4 for other kinds.
std::shared_ptr<KSImage> KSMediaItemThumbnail(const std::shared_ptr<KSMediaItem>& item, double size,
                                              bool fit, KSError* error);
void KSMediaItemLoadThumbnailAsync(const std::shared_ptr<KSMediaItem>& item, bool fit,
                                   const KSMediaImageCompletion& completion, double size);
std::shared_ptr<KSImage> KSMediaItemScreenImage(const std::shared_ptr<KSMediaItem>& item,
                                                KSError* error);
void KSMediaItemLoadScreenImageAsync(const std::shared_ptr<KSMediaItem>& item,
                                     const KSMediaImageCompletion& completion);

// The asset's picture fitted into (fit) or covering (not fit) width x
// height points at the screen scale; a video's frame at 0 s. Code 14
// without asset.
std::shared_ptr<KSImage> KSMediaImageOfAsset(const std::shared_ptr<const KSMediaAsset>& asset,
                                             bool fit, KSError* error, double width, double height);
void KSMediaAssetThumbnailAsync(const std::shared_ptr<const KSMediaAsset>& asset, bool fit,
                                const KSMediaImageCompletion& completion, double size);
std::shared_ptr<KSImage>
KSMediaImageOfAssetForScreen(const std::shared_ptr<const KSMediaAsset>& asset, KSError* error);
void KSMediaAssetScreenImageAsync(const std::shared_ptr<const KSMediaAsset>& asset,
                                  const KSMediaImageCompletion& completion);

// ---- metadata ----

void KSMediaItemLoadMetadataAsync(const std::shared_ptr<KSMediaItem>& item, bool withXPTags,
                                  const KSMediaMetadataCompletion& completion);
void KSMediaAssetLoadMetadataAsync(const std::shared_ptr<const KSMediaAsset>& asset,
                                   const KSMediaMetadataCompletion& completion);

// ---- albums ----

// Smart albums (all, recently added, favourites, videos), then the user's
// albums. Code 21 when the library is not authorised; (nil, nil) when
// stopped.
void KSMediaFetchGroupsAsync(const KSMediaStopFlag& stopFlag,
                             const KSMediaGroupsCompletion& completion);
// The album's items of the filter's kinds in the library's order; progress
// gets (index + 1) / count. (nil, nil) for an empty album or when stopped.
void KSMediaGroupFetchItemsAsync(const std::shared_ptr<KSMediaItemGroup>& group, uint32_t filter,
                                 const KSMediaStopFlag& stopFlag, const KSProgressBlock& progress,
                                 const KSMediaItemsCompletion& completion);
// The oldest asset's picture covering width x height points. Code 2 for no
// group or an album without assets.
void KSMediaGroupLoadThumbnailAsync(const std::shared_ptr<KSMediaItemGroup>& group,
                                    const KSMediaImageCompletion& completion, double width,
                                    double height);
// The completion runs before this returns: the collection or nil; code 2
// for a nil identifier.
void KSMediaFetchAssetCollectionWithLocalID(const std::optional<std::string>& localID,
                                            const KSMediaCollectionCompletion& completion);

// ---- saving and exporting ----

void KSMediaItemSaveToAlbum(const std::shared_ptr<KSMediaItem>& item,
                            const KSMediaSaveCompletion& completion);
// Waits for the library's completion (which never runs on the calling
// thread's queue), so it must not be called from the library's own queue.
bool KSMediaItemSaveToAlbumSync(const std::shared_ptr<KSMediaItem>& item, KSError* error);

// Copies the asset's original (the unedited photo, the original video) to
// the destination, or to a new file named by the time in the media
// temporary folder. Without a completion the copy is removed again.
void KSMediaExportAssetToTemporaryFile(const std::shared_ptr<const KSMediaAsset>& asset,
                                       const std::optional<std::string>& destinationPath,
                                       const KSMediaStopFlag& stopFlag,
                                       const KSProgressBlock& progress,
                                       const KSMediaExportCompletion& completion);

// The extension of the asset's first resource of a known type, else the
// default.
std::optional<std::string>
KSMediaAssetFileExtension(const std::shared_ptr<const KSMediaAsset>& asset,
                          const std::optional<std::string>& defaultExtension);
