#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/PhotoSidecar.h"

namespace platform::photos {

inline constexpr const char* PhotoLibraryErrorDomain = "PhotoLibraryErrorDomain";
enum PhotoLibraryErrorCode : int64_t {
    PhotoLibraryErrorAccessDenied = 1,
    PhotoLibraryErrorInvalidResource = 2,
    PhotoLibraryErrorWriteFailed = 3,
    PhotoLibraryErrorCancelled = 4,
};

// The photo library kept in a folder: each sub-folder is an album named
// after it, each media file with a sidecar ("<file>.asset.json") beside it
// is an asset. The "Camera Roll" folder receives the assets that change
// requests create; it is the library's own storage, shown through the
// smart albums rather than as an album. The smart albums are derived: all
// assets (209), those added in the last 30 days (206), favourites (203),
// videos (202); an asset in several folders (the same local identifier)
// counts once.
class FolderPhotoLibrary : public PhotoLibrary {
public:
    static constexpr const char* cameraRollFolderName = "Camera Roll";
    static constexpr double recentlyAddedSeconds = 30 * 86400.0;

    // "PhotoLibrary" in the program's home folder.
    static std::string defaultRoot();

    // Opening the library (or moving it to another root) sweeps the work
    // files that writers killed in the middle left in it: copies of added
    // assets and photos saved over in their album folders.
    explicit FolderPhotoLibrary(std::string root = defaultRoot());

    std::string root() const;
    void setRoot(std::string root);
    void setAuthorizationStatus(AuthorizationStatus status);

    // A new album folder; nothing when the title is no plain file name or
    // the folder cannot be made. An existing album is answered as it is.
    std::shared_ptr<AssetCollection> createAlbum(const std::string& title, KSError* error);
    // Copies a media file (and the unedited original of an edited photo)
    // into an album and writes its sidecar; an empty local identifier gets
    // a new one. The new asset, or nothing.
    std::shared_ptr<Asset> addAssetToAlbum(const std::string& albumTitle,
                                           const std::string& mediaPath, PhotoSidecar sidecar,
                                           const std::optional<std::string>& originalPath,
                                           KSError* error);

    AuthorizationStatus authorizationStatus() const override;
    std::vector<std::shared_ptr<AssetCollection>>
    fetchAssetCollections(AssetCollectionType type, AssetCollectionSubtype subtype) override;
    std::vector<std::shared_ptr<AssetCollection>>
    fetchAssetCollectionsWithLocalIdentifiers(const std::vector<std::string>& identifiers) override;
    std::vector<std::shared_ptr<Asset>>
    fetchAssetsInCollection(const AssetCollection& collection,
                            const FetchOptions& options) override;
    std::vector<AssetResource> assetResources(const Asset& asset) override;
    void requestContentEditingInput(const Asset& asset,
                                    const ContentEditingInputRequestOptions& options,
                                    const ContentEditingInputCompletion& completion) override;
    void requestAVAsset(const Asset& asset, const VideoRequestOptions& options,
                        const AVAssetCompletion& completion) override;
    // The block runs at once; the requests are applied on the library's own
    // serial queue, which then calls the completion (never the main queue).
    void performChanges(const std::function<void(ChangeRequests&)>& changes,
                        const ChangeCompletion& completion) override;

    // Watches the library folder and its album folders, calling `changed`
    // (on any thread) when entries come, go or are renamed; the answer holds
    // the watch until released. The layer that owns a folder watcher
    // installs it; until then a folder library reports no outside changes.
    using FolderWatchMaker = std::function<std::shared_ptr<void>(const std::string& root,
                                                                 std::function<void()> changed)>;
    static void setFolderWatchMaker(FolderWatchMaker maker);

protected:
    // Watches the folder while anyone observes the library.
    void changeObservingDidChange(bool observed) override;

private:
    struct AlbumAsset {
        std::shared_ptr<Asset> asset;
        double addedDate = 0;
    };

    std::vector<std::string> albumFolderNames() const;
    std::vector<AlbumAsset> assetsOfFolder(const std::string& folderName) const;
    std::vector<AlbumAsset> allAssets() const;
    std::shared_ptr<AssetCollection> albumCollection(const std::string& folderName) const;
    std::shared_ptr<AssetCollection> smartCollection(AssetCollectionSubtype subtype) const;
    std::vector<std::shared_ptr<AssetCollection>>
    smartCollections(AssetCollectionSubtype subtype) const;
    std::vector<AlbumAsset> assetsOfCollection(const AssetCollection& collection) const;
    bool applyRequests(const ChangeRequests& requests, KSError* error);
    std::shared_ptr<Asset> storeAsset(const std::string& folder, const std::string& mediaPath,
                                      PhotoSidecar sidecar,
                                      const std::optional<std::string>& originalPath,
                                      std::vector<std::string>* written, KSError* error);

    mutable std::mutex lock_;
    std::string root_;
    AuthorizationStatus status_ = AuthorizationStatusAuthorized;
    std::shared_ptr<DispatchQueue> changeQueue_;
    std::shared_ptr<void> folderWatch_;
};

// A new local identifier: "<32 hex digits>/L0/001".
std::string PhotoLibraryNewLocalIdentifier();

} // namespace platform::photos
