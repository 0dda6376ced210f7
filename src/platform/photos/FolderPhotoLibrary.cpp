/*
 * Serves a photo library straight from the file system, without an index: fetches rescan the
 * folders, pair sidecars with their media files and build fresh asset objects. Collections travel
 * as identifier strings, which later calls split again to find the folder or the derived album.
 * Writing goes the other way: change requests wait on a serial queue, and each one is copied into
 * the camera roll folder with its sidecar written last, so a half-stored asset stays invisible to
 * the scans. One mutex guards the root, the status and the watch, and also serialises the writers;
 * it is not recursive, so code holding it must not call root().
 */
#include "platform/photos/FolderPhotoLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <set>

#include "platform/Clock.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"

namespace fs = std::filesystem;

namespace platform::photos {

namespace {

// Both prefixes are six characters long, and the identifier parsers below cut at a literal 6. A
// prefix of another length needs those numbers changed too.
constexpr const char* kAlbumPrefix = "album:";
constexpr const char* kSmartPrefix = "smart:";
// Sidecars are small; anything larger is not one of ours.
constexpr size_t kMaxSidecarBytes = 1 << 20;
// The order here is the order in which the smart albums are listed, and the set decides which
// "smart:" identifiers are accepted. A new entry also needs a title in smartCollection, where it
// would otherwise be called "Videos", and a filter in assetsOfCollection, where it would otherwise
// come out empty.
constexpr AssetCollectionSubtype kSmartSubtypes[] = {
    AssetCollectionSubtypeSmartAlbumUserLibrary, AssetCollectionSubtypeSmartAlbumRecentlyAdded,
    AssetCollectionSubtypeSmartAlbumFavorites, AssetCollectionSubtypeSmartAlbumVideos};

KSError libraryError(int64_t code, const std::string& message) {
    return KSError::errorWithDomainCodeSimpleMessage(PhotoLibraryErrorDomain, code, message);
}

// stat follows symbolic links, so a link to a regular file counts as one; a missing or unreachable
// path answers false.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whole seconds plus the nanoseconds as a fraction: 100 s and 500000000 ns give 100.5. A file that
// cannot be examined answers 0, which makes it look very old and so keeps it out of "Recently
// Added".
double modificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

// Nothing comes back for a file that cannot be opened or read, or that exceeds the limit; exactly
// 1048576 bytes still pass. The size test inside the loop stops a huge file from being read to its
// end, so the text overshoots the limit by less than one buffer.
std::optional<std::string> readSmallFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxSidecarBytes)
        text.append(buffer, size_t(n));
    ::close(fd);
    if (n < 0 || text.size() > kMaxSidecarBytes)
        return std::nullopt;
    return text;
}

bool writeTextDurably(const std::string& path, const std::string& text) {
    return writeFileDurably(path,
                            [&](int fd) { return writeAllBytes(fd, text.data(), text.size()); });
}

// The source is opened before the target is touched, so an unreadable source leaves the target
// alone.
bool copyFileDurably(const std::string& source, const std::string& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    bool ok = writeFileDurably(target, [in](int fd) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(in, buffer, sizeof buffer)) > 0)
            if (!writeAllBytes(fd, buffer, size_t(n)))
                return false;
        // Zero is the end of the file; a negative count is a read error and must fail the write,
        // or a truncated copy would pass for a whole one.
        return n == 0;
    });
    ::close(in);
    return ok;
}

// The extension without its dot: "IMG.JPG" gives "JPG", while "README" and ".hidden" give an empty
// string.
std::string extensionOf(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

// "name.ext", else "name 2.ext", "name 3.ext", ... that has neither a file
// nor a sidecar in the folder.
std::string freeNameInFolder(const std::string& folder, const std::string& name) {
    fs::path p(name);
    std::string stem = p.stem().string(), ext = p.extension().string();
    // A name starting with a dot gets a visible one: ".hidden" becomes "Asset.hidden", and an
    // empty name becomes "Asset". Leading dots are left to the unedited originals that storeAsset
    // keeps beside the media.
    if (stem.empty() || stem[0] == '.')
        stem = "Asset" + stem;
    std::string candidate = stem + ext;
    for (int n = 2;; ++n) {
        std::string full = paths::join(folder, candidate);
        std::error_code ec;
        // A leftover sidecar blocks a name as well; without this test a new file could be paired
        // with the old sidecar of a deleted one. The answer holds only while no one else writes,
        // which is why storeAsset calls this under the lock.
        if (!fs::exists(full, ec) && !fs::exists(full + PhotoSidecarSuffix, ec))
            return candidate;
        candidate = KSFormat("%@ %d%@", stem, n, ext);
    }
}

bool isSmartSubtype(int64_t value) {
    return std::find(std::begin(kSmartSubtypes), std::end(kSmartSubtypes), value) !=
           std::end(kSmartSubtypes);
}

} // namespace

// Two 64-bit random numbers, each padded to 16 digits, make the 32: the values 1 and 255 would
// give "000000000000000100000000000000FF/L0/001". The generator is shared by the whole process and
// changes with each draw, hence the mutex.
std::string PhotoLibraryNewLocalIdentifier() {
    static std::mutex m;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard guard(m);
    uint64_t a = generator(), b = generator();
    return KSFormat("%016llX%016llX/L0/001", (unsigned long long)a, (unsigned long long)b);
}

std::string FolderPhotoLibrary::defaultRoot() {
    return paths::join(paths::home(), "PhotoLibrary");
}

FolderPhotoLibrary::FolderPhotoLibrary(std::string root)
    : root_(std::move(root)),
      changeQueue_(DispatchQueue::createSerial("com.kesora.photos.changes")) {
    removeStaleWorkFilesInFolder(root_, true);
}

namespace {

// The mutex and the slot below are allocated once and never freed, so they remain usable while
// other static objects are being destroyed at exit.
std::mutex& folderWatchMakerLock() {
    static auto* m = new std::mutex;
    return *m;
}

FolderPhotoLibrary::FolderWatchMaker& folderWatchMakerSlot() {
    static auto* maker = new FolderPhotoLibrary::FolderWatchMaker;
    return *maker;
}

} // namespace

void FolderPhotoLibrary::setFolderWatchMaker(FolderWatchMaker maker) {
    std::lock_guard guard(folderWatchMakerLock());
    folderWatchMakerSlot() = std::move(maker);
}

// Swaps the watch in or out under the lock but lets go of the previous one only after unlocking,
// because whatever its release runs may need the same lock. For that reason `old` is declared
// ahead of the guards: locals are destroyed in reverse order.
void FolderPhotoLibrary::changeObservingDidChange(bool observed) {
    std::shared_ptr<void> old;
    if (!observed) {
        std::lock_guard guard(lock_);
        old.swap(folderWatch_);
        return;
    }
    FolderWatchMaker maker;
    {
        // The maker is copied out so that it runs without this lock held, and a concurrent
        // setFolderWatchMaker cannot replace it in mid-call.
        std::lock_guard guard(folderWatchMakerLock());
        maker = folderWatchMakerSlot();
    }
    if (!maker)
        return;
    const std::string folder = root();
    std::error_code ec;
    // The folder may not exist before the first asset is stored; it is made here so that there is
    // something to watch.
    fs::create_directories(folder, ec);
    // The library owns the watch, so a strong pointer in the callback would form a cycle and
    // neither would ever be freed. Once the library is gone, a late callback finds nothing to lock
    // and does nothing.
    std::weak_ptr<PhotoLibrary> weak = weak_from_this();
    auto watch = maker(folder, [weak] {
        if (auto library = std::static_pointer_cast<FolderPhotoLibrary>(weak.lock()))
            library->notifyChangeObservers();
    });
    std::lock_guard guard(lock_);
    old.swap(folderWatch_);
    folderWatch_ = std::move(watch);
}

std::string FolderPhotoLibrary::root() const {
    std::lock_guard guard(lock_);
    return root_;
}

// The lock is held through the sweep. storeAsset copies under the same lock, so this library is
// not halfway through a copy while work files are being removed.
void FolderPhotoLibrary::setRoot(std::string root) {
    std::lock_guard guard(lock_);
    root_ = std::move(root);
    removeStaleWorkFilesInFolder(root_, true);
}

// applyRequests reads the status when a queued change runs, so a change already waiting is judged
// by the status at that later moment.
void FolderPhotoLibrary::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard guard(lock_);
    status_ = status;
}

AuthorizationStatus FolderPhotoLibrary::authorizationStatus() const {
    std::lock_guard guard(lock_);
    return status_;
}

// Leaves out plain files, hidden folders and the camera roll, which is not offered as an album.
// Directory iteration has no defined order, so the names are sorted to keep listings stable. A
// missing root gives an empty list.
std::vector<std::string> FolderPhotoLibrary::albumFolderNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root(), ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || name == cameraRollFolderName ||
            !entry.is_directory(ec))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Works from the sidecars to the media, not the reverse: "IMG.JPG.asset.json" leads to "IMG.JPG".
// A media file without a sidecar is therefore no asset, and a sidecar that has no media file or
// does not parse is skipped without an error.
std::vector<FolderPhotoLibrary::AlbumAsset>
FolderPhotoLibrary::assetsOfFolder(const std::string& folderName) const {
    std::vector<AlbumAsset> assets;
    std::string folder = paths::join(root(), folderName);
    std::error_code ec;
    const std::string suffix = PhotoSidecarSuffix;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // A name no longer than the suffix would leave an empty media name, and a shorter one
        // would make the unsigned subtraction below wrap around.
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string mediaName = name.substr(0, name.size() - suffix.size());
        std::string mediaPath = paths::join(folder, mediaName);
        if (!PhotoSidecarIsPlainFileName(mediaName) || !isRegularFile(mediaPath))
            continue;
        auto text = readSmallFile(entry.path().string());
        auto sidecar = text ? PhotoSidecarParse(*text) : std::nullopt;
        if (!sidecar)
            continue;
        auto asset = std::make_shared<Asset>();
        asset->localIdentifier = sidecar->localIdentifier;
        asset->mediaType = sidecar->mediaType;
        asset->creationDate = sidecar->creationDate;
        asset->location = sidecar->location;
        asset->duration = sidecar->duration;
        asset->favorite = sidecar->favorite;
        asset->fileURL = mediaPath;
        // A named original that is missing from the folder does not cost the asset its place; it
        // is merely listed as having no original.
        if (sidecar->original && isRegularFile(paths::join(folder, *sidecar->original)))
            asset->originalURL = paths::join(folder, *sidecar->original);
        // storeAsset writes new files rather than keeping the source's times, so the modification
        // time stands for the date of adding. Saving over the media later moves it forward.
        assets.push_back({asset, modificationTime(mediaPath)});
    }
    // Oldest first; the identifier breaks ties so that equal dates do not fall back on directory
    // order.
    std::sort(assets.begin(), assets.end(), [](const AlbumAsset& a, const AlbumAsset& b) {
        if (a.asset->creationDate != b.asset->creationDate)
            return a.asset->creationDate < b.asset->creationDate;
        return a.asset->localIdentifier < b.asset->localIdentifier;
    });
    return assets;
}

// The camera roll is scanned first and the first copy of an identifier wins: an asset present in
// both the camera roll and "Trips" is reported with its camera roll file. The stable sort keeps
// that folder order among equal dates.
std::vector<FolderPhotoLibrary::AlbumAsset> FolderPhotoLibrary::allAssets() const {
    std::vector<AlbumAsset> all;
    std::set<std::string> seen;
    auto folders = albumFolderNames();
    folders.insert(folders.begin(), cameraRollFolderName);
    for (const auto& folder : folders)
        for (auto& entry : assetsOfFolder(folder))
            if (seen.insert(entry.asset->localIdentifier).second)
                all.push_back(std::move(entry));
    std::stable_sort(all.begin(), all.end(), [](const AlbumAsset& a, const AlbumAsset& b) {
        return a.asset->creationDate < b.asset->creationDate;
    });
    return all;
}

// The identifier built here is what assetsOfCollection later takes apart to find the folder. The
// count may be higher than the number of assets fetched, since a sidecar that does not parse is
// still counted.
std::shared_ptr<AssetCollection>
FolderPhotoLibrary::albumCollection(const std::string& folderName) const {
    auto collection = std::make_shared<AssetCollection>();
    collection->localIdentifier = kAlbumPrefix + folderName;
    collection->localizedTitle = folderName;
    collection->type = AssetCollectionTypeAlbum;
    collection->subtype = AssetCollectionSubtypeAlbumRegular;
    // An estimate, as its name says: sidecars are counted, not read.
    uint64_t count = 0;
    std::error_code ec;
    const std::string suffix = PhotoSidecarSuffix;
    for (const auto& entry : fs::directory_iterator(paths::join(root(), folderName), ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            isRegularFile(
                entry.path().string().substr(0, entry.path().string().size() - suffix.size())))
            ++count;
    }
    collection->estimatedAssetCount = count;
    return collection;
}

std::shared_ptr<AssetCollection>
FolderPhotoLibrary::smartCollection(AssetCollectionSubtype subtype) const {
    auto collection = std::make_shared<AssetCollection>();
    collection->localIdentifier = KSFormat("%@%lld", kSmartPrefix, (long long)subtype);
    switch (subtype) {
    case AssetCollectionSubtypeSmartAlbumUserLibrary:
        collection->localizedTitle = "Recents";
        break;
    case AssetCollectionSubtypeSmartAlbumRecentlyAdded:
        collection->localizedTitle = "Recently Added";
        break;
    case AssetCollectionSubtypeSmartAlbumFavorites:
        collection->localizedTitle = "Favorites";
        break;
    // Both callers pass only values from kSmartSubtypes, so the videos album is the one case left
    // for this branch.
    default:
        collection->localizedTitle = "Videos";
        break;
    }
    collection->type = AssetCollectionTypeSmartAlbum;
    collection->subtype = subtype;
    // Like the system library: a smart album does not know its count ahead.
    collection->estimatedAssetCount = AssetCountNotFound;
    return collection;
}

std::vector<std::shared_ptr<AssetCollection>>
FolderPhotoLibrary::smartCollections(AssetCollectionSubtype subtype) const {
    std::vector<std::shared_ptr<AssetCollection>> out;
    for (auto s : kSmartSubtypes)
        if (subtype == AssetCollectionSubtypeAny || subtype == s)
            out.push_back(smartCollection(s));
    return out;
}

// Types other than albums and smart albums, and subtypes this library does not offer, give an
// empty list rather than an error.
std::vector<std::shared_ptr<AssetCollection>>
FolderPhotoLibrary::fetchAssetCollections(AssetCollectionType type,
                                          AssetCollectionSubtype subtype) {
    if (type == AssetCollectionTypeSmartAlbum)
        return smartCollections(subtype);
    std::vector<std::shared_ptr<AssetCollection>> out;
    if (type != AssetCollectionTypeAlbum ||
        (subtype != AssetCollectionSubtypeAny && subtype != AssetCollectionSubtypeAlbumRegular))
        return out;
    for (const auto& name : albumFolderNames())
        out.push_back(albumCollection(name));
    return out;
}

// The results follow the order of the identifiers, and unknown ones are dropped, so positions in
// the two lists need not match. An identifier given twice is answered twice.
std::vector<std::shared_ptr<AssetCollection>>
FolderPhotoLibrary::fetchAssetCollectionsWithLocalIdentifiers(
    const std::vector<std::string>& identifiers) {
    std::vector<std::shared_ptr<AssetCollection>> out;
    auto albums = albumFolderNames();
    for (const auto& id : identifiers) {
        std::string_view view(id);
        if (view.substr(0, 6) == kSmartPrefix) {
            std::string number(view.substr(6));
            // std::stoll throws on text without digits and on numbers out of range; requiring one
            // to four digits rules out both. "smart:203" passes, "smart:" and "smart:12345" are
            // skipped.
            if (number.empty() || number.size() > 4 ||
                !std::all_of(number.begin(), number.end(), ::isdigit))
                continue;
            int64_t subtype = std::stoll(number);
            if (isSmartSubtype(subtype))
                out.push_back(smartCollection(AssetCollectionSubtype(subtype)));
        } else if (view.substr(0, 6) == kAlbumPrefix) {
            std::string name(view.substr(6));
            // Comparing with the listed folders, instead of testing the path, means that only a
            // name albumFolderNames would show can match; the camera roll does not.
            if (std::find(albums.begin(), albums.end(), name) != albums.end())
                out.push_back(albumCollection(name));
        }
    }
    return out;
}

// The identifier decides between a real folder and the derived albums, and for the latter the
// subtype field picks the filter. An unknown prefix gives an empty list.
std::vector<FolderPhotoLibrary::AlbumAsset>
FolderPhotoLibrary::assetsOfCollection(const AssetCollection& collection) const {
    std::string_view id(collection.localIdentifier);
    if (id.substr(0, 6) == kAlbumPrefix) {
        std::string name(id.substr(6));
        // The name comes from the caller's collection object and becomes part of a path, so it
        // must be a plain file name.
        if (!PhotoSidecarIsPlainFileName(name) || name == cameraRollFolderName)
            return {};
        return assetsOfFolder(name);
    }
    if (id.substr(0, 6) != kSmartPrefix)
        return {};
    auto all = allAssets();
    double now = wallSeconds();
    // The predicate answers true for assets to drop. With the time at 10000000, the 30 days
    // (2592000 s) put the limit at 7408000: a file added at 7407999 goes, one added at 7408000
    // stays. A subtype without a case drops everything.
    std::erase_if(all, [&](const AlbumAsset& a) {
        switch (collection.subtype) {
        case AssetCollectionSubtypeSmartAlbumUserLibrary:
            return false;
        case AssetCollectionSubtypeSmartAlbumRecentlyAdded:
            return a.addedDate < now - recentlyAddedSeconds;
        case AssetCollectionSubtypeSmartAlbumFavorites:
            return !a.asset->favorite;
        case AssetCollectionSubtypeSmartAlbumVideos:
            return a.asset->mediaType != AssetMediaTypeVideo;
        default:
            return true;
        }
    });
    return all;
}

// Filters first, then orders, then cuts, so the limit counts only matching assets from the front
// of the chosen order. For dates 10, 20 and 30 and a limit of 2, the default order gives 10, 20
// and the descending one 30, 20. A limit of 0 means no limit, and an empty type list admits every
// type.
std::vector<std::shared_ptr<Asset>>
FolderPhotoLibrary::fetchAssetsInCollection(const AssetCollection& collection,
                                            const FetchOptions& options) {
    std::vector<std::shared_ptr<Asset>> out;
    for (auto& entry : assetsOfCollection(collection)) {
        if (!options.mediaTypes.empty() &&
            std::find(options.mediaTypes.begin(), options.mediaTypes.end(),
                      entry.asset->mediaType) == options.mediaTypes.end())
            continue;
        out.push_back(std::move(entry.asset));
    }
    if (options.sortByCreationDateDescending)
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a->creationDate > b->creationDate;
        });
    if (options.fetchLimit > 0 && out.size() > options.fetchLimit)
        out.resize(options.fetchLimit);
    return out;
}

// An edited asset yields two resources, an unedited one a single resource. The type is derived
// from the file extension alone; the files are not opened.
std::vector<AssetResource> FolderPhotoLibrary::assetResources(const Asset& asset) {
    std::vector<AssetResource> resources;
    // The unedited original comes first, as the system library lists it.
    for (const auto& url : {asset.originalURL, std::optional<std::string>(asset.fileURL)}) {
        if (!url || url->empty())
            continue;
        std::string name = fs::path(*url).filename().string();
        resources.push_back({uniformTypeIdentifierOfExtension(extensionOf(name)), name});
    }
    return resources;
}

namespace {

// The library holds every file locally: progress jumps to the end, where the
// handler may still stop the request.
bool reportFullProgress(const ProgressHandler& handler) {
    bool stop = false;
    if (handler)
        handler(1.0, &stop);
    return !stop;
}

} // namespace

// Runs entirely on the calling thread: the completion is called exactly once before this returns.
// Without a completion nothing happens, and the progress handler is not called either.
void FolderPhotoLibrary::requestContentEditingInput(
    const Asset& asset, const ContentEditingInputRequestOptions& options,
    const ContentEditingInputCompletion& completion) {
    if (!completion)
        return;
    if (asset.mediaType != AssetMediaTypeImage) {
        completion(std::nullopt, libraryError(PhotoLibraryErrorInvalidResource,
                                              "Only photos have an editing input"));
        return;
    }
    if (!reportFullProgress(options.progressHandler)) {
        completion(std::nullopt, libraryError(PhotoLibraryErrorCancelled, "Request cancelled"));
        return;
    }
    std::string url = asset.fileURL;
    // A caller that says it understands this adjustment format gets the unedited original; others
    // get the current file with the edits in it. If the chosen file is missing, the request fails
    // instead of falling back to the other one.
    if (asset.originalURL && options.canHandleAdjustmentData &&
        options.canHandleAdjustmentData("com.kesora.photos.adjustment"))
        url = *asset.originalURL;
    if (!isRegularFile(url)) {
        completion(std::nullopt,
                   libraryError(PhotoLibraryErrorInvalidResource, "The asset's file is missing"));
        return;
    }
    completion(ContentEditingInput{asset.mediaType, url}, KSError());
}

// Follows the same steps and the same completion rule as requestContentEditingInput. Asking for
// the original of a video that has none gives the current file.
void FolderPhotoLibrary::requestAVAsset(const Asset& asset, const VideoRequestOptions& options,
                                        const AVAssetCompletion& completion) {
    if (!completion)
        return;
    if (asset.mediaType != AssetMediaTypeVideo) {
        completion(std::nullopt,
                   libraryError(PhotoLibraryErrorInvalidResource, "Only videos have an AV asset"));
        return;
    }
    if (!reportFullProgress(options.progressHandler)) {
        completion(std::nullopt, libraryError(PhotoLibraryErrorCancelled, "Request cancelled"));
        return;
    }
    std::string url = options.version == VideoRequestVersionOriginal && asset.originalURL
                          ? *asset.originalURL
                          : asset.fileURL;
    if (!isRegularFile(url)) {
        completion(std::nullopt,
                   libraryError(PhotoLibraryErrorInvalidResource, "The asset's file is missing"));
        return;
    }
    completion(AVAsset{url}, KSError());
}

// create_directories reports no error for a folder that already exists, which is how an existing
// album is answered like a new one. A plain file of that name does give an error.
std::shared_ptr<AssetCollection> FolderPhotoLibrary::createAlbum(const std::string& title,
                                                                 KSError* error) {
    if (!PhotoSidecarIsPlainFileName(title) || title[0] == '.' || title == cameraRollFolderName) {
        KSSetError(error, libraryError(PhotoLibraryErrorInvalidResource, "Invalid album title"));
        return nullptr;
    }
    std::error_code ec;
    fs::create_directories(paths::join(root(), title), ec);
    if (ec) {
        KSSetError(error, libraryError(PhotoLibraryErrorWriteFailed, ec.message()));
        return nullptr;
    }
    syncDirectory(root());
    return albumCollection(title);
}

// Stores on the calling thread, unlike performChanges, and creates the album folder if it is
// missing. The null argument means that the caller keeps no list of written files, as there is no
// larger change to undo.
std::shared_ptr<Asset> FolderPhotoLibrary::addAssetToAlbum(
    const std::string& albumTitle, const std::string& mediaPath, PhotoSidecar sidecar,
    const std::optional<std::string>& originalPath, KSError* error) {
    if (!PhotoSidecarIsPlainFileName(albumTitle) || albumTitle[0] == '.') {
        KSSetError(error, libraryError(PhotoLibraryErrorInvalidResource, "Invalid album title"));
        return nullptr;
    }
    return storeAsset(paths::join(root(), albumTitle), mediaPath, std::move(sidecar), originalPath,
                      nullptr, error);
}

// Copies the media, then the original, and writes the sidecar last, since the sidecar is what
// makes the asset visible. On failure the files this call finished are removed and nothing is
// added to `written`; on success their paths are appended there, so that the caller can undo
// several stores together. The folder must be a full path worked out beforehand, because root()
// would wait for the lock held here.
std::shared_ptr<Asset>
FolderPhotoLibrary::storeAsset(const std::string& folder, const std::string& mediaPath,
                               PhotoSidecar sidecar, const std::optional<std::string>& originalPath,
                               std::vector<std::string>* written, KSError* error) {
    if (!isRegularFile(mediaPath) || (originalPath && !isRegularFile(*originalPath))) {
        KSSetError(error, libraryError(PhotoLibraryErrorInvalidResource,
                                       KSFormat("No media file at %@", mediaPath)));
        return nullptr;
    }
    std::error_code ec;
    // The error is not examined here: if the folder could not be made, the first copy into it
    // fails and is reported.
    fs::create_directories(folder, ec);
    std::lock_guard guard(lock_); // one writer picks a free name at a time
    std::string name = freeNameInFolder(folder, fs::path(mediaPath).filename().string());
    std::string target = paths::join(folder, name);
    std::vector<std::string> mine;
    auto fail = [&](const std::string& message) -> std::shared_ptr<Asset> {
        for (const auto& path : mine)
            ::unlink(path.c_str());
        KSSetError(error, libraryError(PhotoLibraryErrorWriteFailed, message));
        return nullptr;
    };
    if (!copyFileDurably(mediaPath, target))
        return fail(KSFormat("Can not copy %@", mediaPath));
    // A path joins the list only after its copy has succeeded, so the clean-up removes nothing
    // that this call did not write.
    mine.push_back(target);
    if (originalPath) {
        // For media stored as "IMG 2.JPG" and an original "shot.HEIC" this gives ".IMG
        // 2.JPG.original.HEIC". The sidecar records the bare name, not a path, so the link
        // survives moving the whole folder.
        std::string originalName = "." + name + ".original";
        if (auto ext = extensionOf(*originalPath); !ext.empty())
            originalName += "." + ext;
        if (!copyFileDurably(*originalPath, paths::join(folder, originalName)))
            return fail(KSFormat("Can not copy %@", *originalPath));
        mine.push_back(paths::join(folder, originalName));
        sidecar.original = originalName;
    } else {
        // An original named by the caller's sidecar without a file to copy would point at
        // something that was not stored here.
        sidecar.original.reset();
    }
    if (sidecar.localIdentifier.empty())
        sidecar.localIdentifier = PhotoLibraryNewLocalIdentifier();
    std::string sidecarPath = target + PhotoSidecarSuffix;
    if (!writeTextDurably(sidecarPath, PhotoSidecarJSON(sidecar)))
        return fail(KSFormat("Can not write %@", sidecarPath));
    mine.push_back(sidecarPath);
    if (written)
        written->insert(written->end(), mine.begin(), mine.end());
    auto asset = std::make_shared<Asset>();
    asset->localIdentifier = sidecar.localIdentifier;
    asset->mediaType = sidecar.mediaType;
    asset->creationDate = sidecar.creationDate;
    asset->location = sidecar.location;
    asset->duration = sidecar.duration;
    asset->favorite = sidecar.favorite;
    asset->fileURL = target;
    if (sidecar.original)
        asset->originalURL = paths::join(folder, *sidecar.original);
    return asset;
}

// Runs on the change queue. The first failing request ends the work; a block without requests
// succeeds.
bool FolderPhotoLibrary::applyRequests(const ChangeRequests& requests, KSError* error) {
    if (authorizationStatus() != AuthorizationStatusAuthorized) {
        KSSetError(error, libraryError(PhotoLibraryErrorAccessDenied,
                                       "The photo library is not authorised"));
        return false;
    }
    auto prober = mediaProber();
    std::string folder = paths::join(root(), cameraRollFolderName);
    std::vector<std::string> written;
    for (const auto& request : requests.requests()) {
        PhotoSidecar sidecar;
        sidecar.mediaType = request->mediaType;
        sidecar.creationDate = wallSeconds();
        // A valid location in the request wins over the one read from the image file. The second
        // check covers the probed value, so invalid coordinates never reach the sidecar.
        if (request->location && CoordinateIsValid(*request->location))
            sidecar.location = request->location;
        else if (request->mediaType == AssetMediaTypeImage && prober.imageLocation)
            sidecar.location = prober.imageLocation(request->sourceURL);
        if (sidecar.location && !CoordinateIsValid(*sidecar.location))
            sidecar.location.reset();
        // A negative duration is stored as 0, and so is a NaN, because std::max keeps its first
        // argument when the comparison is false.
        if (request->mediaType == AssetMediaTypeVideo && prober.videoDuration)
            sidecar.duration = std::max(0.0, prober.videoDuration(request->sourceURL));
        // If the third of three requests fails, storeAsset has already removed that request's
        // files, and `written` holds those of the first two, which are removed here.
        if (!storeAsset(folder, request->sourceURL, sidecar, std::nullopt, &written, error)) {
            // All of one change block or nothing.
            for (const auto& path : written)
                ::unlink(path.c_str());
            return false;
        }
    }
    return true;
}

// The block only collects requests, on the caller's thread; files are touched later. As the queue
// is serial, blocks are applied one after another in the order they were queued.
void FolderPhotoLibrary::performChanges(const std::function<void(ChangeRequests&)>& changes,
                                        const ChangeCompletion& completion) {
    auto requests = std::make_shared<ChangeRequests>();
    if (changes)
        changes(*requests);
    // A library held by a shared pointer lives until its changes are done.
    auto keepAlive = weak_from_this().lock();
    // The requests are shared with the queued work because this call returns before they are
    // applied. A library not held by a shared pointer yields an empty keepAlive and has to outlive
    // its queued changes by other means.
    changeQueue_->async([this, keepAlive, requests, completion] {
        KSError error;
        bool success = applyRequests(*requests, &error);
        if (completion)
            completion(success, success ? KSError() : error);
    });
}

} // namespace platform::photos
