#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/KSError.h"

// The photo library: assets (photos and videos with their date, place and
// flags) gathered in collections (the user's albums and derived smart
// albums), fetched with media-type predicates, changed through change
// requests, guarded by an authorisation status. Linux has no system photo
// library, so the program keeps its own (FolderPhotoLibrary); the interface
// keeps callers free of that choice.
namespace platform::photos {

// Latitude and longitude in degrees; (-180, -180) is the invalid coordinate.
struct Coordinate {
    double latitude = -180;
    double longitude = -180;
    bool operator==(const Coordinate&) const = default;
};
inline constexpr Coordinate CoordinateInvalid{-180, -180};
// Latitude in [-90, 90] and longitude in [-180, 180]; NaN is invalid.
inline bool CoordinateIsValid(Coordinate c) {
    return c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180;
}

enum AssetMediaType : int64_t {
    AssetMediaTypeUnknown = 0,
    AssetMediaTypeImage = 1,
    AssetMediaTypeVideo = 2,
    AssetMediaTypeAudio = 3,
};

enum AuthorizationStatus : int64_t {
    AuthorizationStatusNotDetermined = 0,
    AuthorizationStatusRestricted = 1,
    AuthorizationStatusDenied = 2,
    AuthorizationStatusAuthorized = 3,
};

enum AssetCollectionType : int64_t {
    AssetCollectionTypeAlbum = 1,
    AssetCollectionTypeSmartAlbum = 2,
};

enum AssetCollectionSubtype : int64_t {
    AssetCollectionSubtypeAlbumRegular = 2,
    AssetCollectionSubtypeSmartAlbumVideos = 202,
    AssetCollectionSubtypeSmartAlbumFavorites = 203,
    AssetCollectionSubtypeSmartAlbumRecentlyAdded = 206,
    AssetCollectionSubtypeSmartAlbumUserLibrary = 209,
    AssetCollectionSubtypeAny = INT64_MAX,
};

// The estimated count of a collection that does not know it (smart albums).
inline constexpr uint64_t AssetCountNotFound = INT64_MAX;

// One photo or video as the library describes it. `fileURL` is the file
// the library shows (the edited version of an edited photo); `originalURL`
// the unedited original when the photo was edited.
struct Asset {
    std::string localIdentifier;
    AssetMediaType mediaType = AssetMediaTypeUnknown;
    double creationDate = 0; // seconds since 1970
    std::optional<Coordinate> location;
    double duration = 0; // seconds
    bool favorite = false;
    std::string fileURL;
    std::optional<std::string> originalURL;
};

struct AssetCollection {
    std::string localIdentifier;
    std::string localizedTitle;
    AssetCollectionType type = AssetCollectionTypeAlbum;
    AssetCollectionSubtype subtype = AssetCollectionSubtypeAlbumRegular;
    uint64_t estimatedAssetCount = AssetCountNotFound;
};

// A stored file of an asset and its type identifier ("public.jpeg", ...).
struct AssetResource {
    std::string uniformTypeIdentifier;
    std::string originalFilename;
};

// Fetch options: an empty media-type list is no predicate; the order is the
// library's own (oldest first) unless sorted by creation date descending;
// a limit of 0 means none.
struct FetchOptions {
    std::vector<AssetMediaType> mediaTypes;
    bool sortByCreationDateDescending = false;
    uint64_t fetchLimit = 0;
};

// Progress of a request that may need the network: the fraction done; the
// handler sets *stop to end the request.
using ProgressHandler = std::function<void(double progress, bool* stop)>;

struct ContentEditingInputRequestOptions {
    bool networkAccessAllowed = false;
    ProgressHandler progressHandler;
    // Answers whether the caller can handle the edits of an edited photo;
    // YES hands over the unedited original. Empty means NO.
    std::function<bool(const std::string& adjustmentFormat)> canHandleAdjustmentData;
};

struct ContentEditingInput {
    AssetMediaType mediaType = AssetMediaTypeUnknown;
    std::string fullSizeImageURL;
};

enum VideoRequestVersion : int64_t {
    VideoRequestVersionCurrent = 0,
    VideoRequestVersionOriginal = 1
};

struct VideoRequestOptions {
    VideoRequestVersion version = VideoRequestVersionCurrent;
    bool networkAccessAllowed = false;
    ProgressHandler progressHandler;
};

// An AV asset: the URL of its file when it is a URL asset, else nil.
struct AVAsset {
    std::optional<std::string> url;
};

// The changes of one change block: new assets from a file. The location of
// a new asset may be set on its request.
class AssetCreationRequest {
public:
    std::optional<Coordinate> location;

private:
    friend class FolderPhotoLibrary;
    friend class ChangeRequests;
    std::string sourceURL;
    AssetMediaType mediaType = AssetMediaTypeUnknown;
};

class ChangeRequests {
public:
    AssetCreationRequest& creationRequestForAssetFromImageAtFileURL(const std::string& fileURL);
    AssetCreationRequest& creationRequestForAssetFromVideoAtFileURL(const std::string& fileURL);
    const std::vector<std::shared_ptr<AssetCreationRequest>>& requests() const { return requests_; }

private:
    AssetCreationRequest& add(const std::string& fileURL, AssetMediaType type);
    std::vector<std::shared_ptr<AssetCreationRequest>> requests_;
};

using ChangeCompletion = std::function<void(bool success, const KSError& error)>;
using ContentEditingInputCompletion =
    std::function<void(const std::optional<ContentEditingInput>& input, const KSError& error)>;
using AVAssetCompletion =
    std::function<void(const std::optional<AVAsset>& asset, const KSError& error)>;

class PhotoLibrary;

// Told that the library changed (assets or albums); on a queue of the
// library, not the main one.
class PhotoLibraryChangeObserver {
public:
    virtual ~PhotoLibraryChangeObserver() = default;
    virtual void photoLibraryDidChange(PhotoLibrary& library) = 0;
};

class PhotoLibrary : public std::enable_shared_from_this<PhotoLibrary> {
public:
    virtual ~PhotoLibrary() = default;

    // The library the program uses: a FolderPhotoLibrary under the home
    // folder unless another was installed.
    static std::shared_ptr<PhotoLibrary> shared();
    // Nil restores the default.
    static void setShared(std::shared_ptr<PhotoLibrary> library);

    virtual AuthorizationStatus authorizationStatus() const = 0;

    virtual std::vector<std::shared_ptr<AssetCollection>>
    fetchAssetCollections(AssetCollectionType type, AssetCollectionSubtype subtype) = 0;
    virtual std::vector<std::shared_ptr<AssetCollection>>
    fetchAssetCollectionsWithLocalIdentifiers(const std::vector<std::string>& identifiers) = 0;
    virtual std::vector<std::shared_ptr<Asset>>
    fetchAssetsInCollection(const AssetCollection& collection, const FetchOptions& options) = 0;

    virtual std::vector<AssetResource> assetResources(const Asset& asset) = 0;

    // The completions run on the calling thread before these return.
    virtual void requestContentEditingInput(const Asset& asset,
                                            const ContentEditingInputRequestOptions& options,
                                            const ContentEditingInputCompletion& completion) = 0;
    virtual void requestAVAsset(const Asset& asset, const VideoRequestOptions& options,
                                const AVAssetCompletion& completion) = 0;

    // Runs the change block and applies its requests together; the
    // completion gets whether they all were applied.
    virtual void performChanges(const std::function<void(ChangeRequests&)>& changes,
                                const ChangeCompletion& completion) = 0;
    bool performChangesAndWait(const std::function<void(ChangeRequests&)>& changes, KSError* error);

    // Change observers are not retained; each is told on a serial queue of
    // the library (never the main one), and may unregister from there.
    void registerChangeObserver(const std::shared_ptr<PhotoLibraryChangeObserver>& observer);
    void unregisterChangeObserver(const PhotoLibraryChangeObserver* observer);
    bool hasChangeObservers() const;

protected:
    // Tells every registered observer that the library changed.
    void notifyChangeObservers();
    // The first observer came or the last one left (a library that has to
    // watch for changes starts or stops then). Called outside the lock.
    virtual void changeObservingDidChange(bool observed) { (void)observed; }

private:
    mutable std::mutex observersLock_;
    std::vector<
        std::pair<const PhotoLibraryChangeObserver*, std::weak_ptr<PhotoLibraryChangeObserver>>>
        observers_;
    std::shared_ptr<DispatchQueue> observerQueue_;
};

// What the library cannot find out by itself (the graphics layer decodes
// media): the duration of a video file and the position a photo file
// carries. The media module installs it; until then durations are 0 and
// photos have no position.
struct MediaProber {
    std::function<double(const std::string& fileURL)> videoDuration;
    std::function<std::optional<Coordinate>(const std::string& fileURL)> imageLocation;
};
void setMediaProber(MediaProber prober);
MediaProber mediaProber();

// The type identifier of a file extension (case ignored), "public.data"
// when unknown.
std::string uniformTypeIdentifierOfExtension(const std::string& extension);

} // namespace platform::photos
