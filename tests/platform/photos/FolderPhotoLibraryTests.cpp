/*
 * Exercises a photo library kept on disk as album folders holding media files with JSON sidecars.
 * The fixture writes three small source files and opens a library; tests then file assets directly
 * or through change requests, and read them back through albums, smart albums and the files
 * themselves. Later tests cover sidecar parsing, the lifetime of the folder watch, and the
 * clean-up of work files left by killed processes. The media prober and the folder watch maker are
 * process-wide hooks, so tests that replace them depend on their being reset afterwards.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/FileHandle.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "platform/photos/PhotoSidecar.h"
#include "support/TestHome.h"

using namespace platform::photos;
using tervio::test::readFile;
using tervio::test::runPython;

namespace {

// Replaces any file of that name in the test home and returns its full path. The contents are
// short text, not real media, so nothing about the picture or movie can be read from the bytes.
std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = platform::paths::join(tervio::test::testHome(), name);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    return path;
}

// The id is empty by default; a test that files the same asset twice reads the identifier back
// from the first added asset and passes it here.
PhotoSidecar sidecar(AssetMediaType type, double date, std::optional<Coordinate> location = {},
                     bool favorite = false, const std::string& id = "") {
    PhotoSidecar s;
    s.localIdentifier = id;
    s.mediaType = type;
    s.creationDate = date;
    s.location = location;
    s.favorite = favorite;
    return s;
}

// Keeps the order of the fetch, so comparing the names also checks the sorting.
std::vector<std::string> fileNames(const std::vector<std::shared_ptr<Asset>>& assets) {
    std::vector<std::string> names;
    for (const auto& a : assets)
        names.push_back(std::filesystem::path(a->fileURL).filename().string());
    return names;
}

class FolderLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        library = std::make_shared<FolderPhotoLibrary>();
        photo = writeFile("photo.jpg", "edited picture");
        original = writeFile("original.jpg", "original picture");
        clip = writeFile("clip.mov", "movie");
    }
    // The prober is set globally and would outlive this test's library, so an empty one is put
    // back even when a test stops at a failed ASSERT.
    void TearDown() override { setMediaProber({}); }

    // Failure is recorded with EXPECT because the fatal ASSERT macros cannot be used in a function
    // that returns a value; the caller then receives a null asset.
    std::shared_ptr<Asset> add(const std::string& album, const std::string& path, PhotoSidecar s,
                               const std::optional<std::string>& originalPath = std::nullopt) {
        KSError error;
        auto asset = library->addAssetToAlbum(album, path, std::move(s), originalPath, &error);
        EXPECT_TRUE(asset) << error.description();
        return asset;
    }

    // Fetches the assets of one smart album. Each subtype must yield exactly one collection; the
    // empty check keeps a failed expectation from turning into an out-of-range access.
    std::vector<std::shared_ptr<Asset>> smart(AssetCollectionSubtype subtype,
                                              FetchOptions options = {}) {
        auto collections = library->fetchAssetCollections(AssetCollectionTypeSmartAlbum, subtype);
        EXPECT_EQ(collections.size(), 1u);
        return collections.empty() ? std::vector<std::shared_ptr<Asset>>{}
                                   : library->fetchAssetsInCollection(*collections[0], options);
    }

    std::shared_ptr<FolderPhotoLibrary> library;
    std::string photo, original, clip;
};

} // namespace

TEST_F(FolderLibrary, AlbumsAreFoldersAndSmartAlbumsAreDerived) {
    // Creation dates run 300, 100, 200 in the order of adding, so a result sorted by date cannot
    // be mistaken for one in insertion order.
    add("Trip", photo, sidecar(AssetMediaTypeImage, 300, Coordinate{48.1, 11.5}, true));
    auto video = add("Trip", clip, sidecar(AssetMediaTypeVideo, 100));
    // The same asset filed in a second album counts once in the smart albums.
    add("Best", clip, sidecar(AssetMediaTypeVideo, 100, {}, false, video->localIdentifier));
    auto old = add("Best", original, sidecar(AssetMediaTypeImage, 200));
    // Added long ago: not recently added.
    struct timeval times[2] = {{1000, 0}, {1000, 0}};
    // Moves the stored file's access and modification times to 1000 seconds after the epoch. The
    // sidecar date does not decide what is recent: the photo dated 300 still counts as recently
    // added.
    ASSERT_EQ(::utimes(old->fileURL.c_str(), times), 0);
    KSError error;
    ASSERT_TRUE(library->createAlbum("Empty", &error));

    auto albums =
        library->fetchAssetCollections(AssetCollectionTypeAlbum, AssetCollectionSubtypeAny);
    std::vector<std::string> titles;
    for (const auto& album : albums)
        titles.push_back(album->localizedTitle + ":" + std::to_string(album->estimatedAssetCount));
    // Albums come sorted by title, and an empty folder is still an album. The clip is counted in
    // both Best and Trip, so the counts add up to 4 for three distinct assets.
    EXPECT_EQ(titles, (std::vector<std::string>{"Best:2", "Empty:0", "Trip:2"}));

    struct Case {
        AssetCollectionSubtype subtype;
        std::vector<std::string> names;
    } cases[] = {
        {AssetCollectionSubtypeSmartAlbumUserLibrary, {"clip.mov", "original.jpg", "photo.jpg"}},
        {AssetCollectionSubtypeSmartAlbumRecentlyAdded, {"clip.mov", "photo.jpg"}},
        {AssetCollectionSubtypeSmartAlbumFavorites, {"photo.jpg"}},
        {AssetCollectionSubtypeSmartAlbumVideos, {"clip.mov"}},
    };
    for (const auto& c : cases) {
        // Names are expected by ascending creation date: clip 100, original 200, photo 300.
        EXPECT_EQ(fileNames(smart(c.subtype)), c.names) << c.subtype;
    }
    auto all =
        library->fetchAssetCollections(AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeAny);
    ASSERT_EQ(all.size(), 4u);
    // A smart album has no folder to count, so it reports that no estimate is available and
    // callers have to fetch to learn the number.
    EXPECT_EQ(all[0]->estimatedAssetCount, AssetCountNotFound);

    FetchOptions images;
    images.mediaTypes = {AssetMediaTypeImage};
    EXPECT_EQ(fileNames(smart(AssetCollectionSubtypeSmartAlbumUserLibrary, images)),
              (std::vector<std::string>{"original.jpg", "photo.jpg"}));
    FetchOptions newest;
    newest.sortByCreationDateDescending = true;
    // The limit applies after sorting: descending order puts the photo dated 300 first. Cutting
    // the default ascending order to one would have left the clip.
    newest.fetchLimit = 1;
    EXPECT_EQ(fileNames(smart(AssetCollectionSubtypeSmartAlbumUserLibrary, newest)),
              (std::vector<std::string>{"photo.jpg"}));
}

TEST_F(FolderLibrary, CollectionsAreFoundByTheirIdentifiers) {
    KSError error;
    auto album = library->createAlbum("Trip", &error);
    ASSERT_TRUE(album);
    // Results follow the order of the request. Unknown albums, unknown smart subtypes, names that
    // climb out of the root and the empty string are dropped without failing the lookup, so two of
    // six remain.
    auto found = library->fetchAssetCollectionsWithLocalIdentifiers(
        {"smart:203", album->localIdentifier, "album:Missing", "smart:999", "album:../x", ""});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->subtype, AssetCollectionSubtypeSmartAlbumFavorites);
    EXPECT_EQ(found[1]->localizedTitle, "Trip");
    // An album name becomes a folder name, so one that leads out of the root is refused. The
    // camera roll's folder name is reserved as well.
    EXPECT_FALSE(library->createAlbum("../outside", &error));
    EXPECT_FALSE(library->createAlbum(FolderPhotoLibrary::cameraRollFolderName, &error));
}

TEST_F(FolderLibrary, EditedPhotosHandOverTheOriginalOnlyToCallersThatTakeEdits) {
    auto asset = add("Trip", photo, sidecar(AssetMediaTypeImage, 1), original);
    ASSERT_TRUE(asset->originalURL);
    auto resources = library->assetResources(*asset);
    ASSERT_EQ(resources.size(), 2u);
    // The type must follow from the .jpg extension, as the file holds only text.
    EXPECT_EQ(resources[0].uniformTypeIdentifier, "public.jpeg");

    // Returns the contents of the file the library hands over. The URL is read straight after the
    // request, so this relies on the handler having run before the call returns.
    auto input = [&](bool takesEdits) {
        ContentEditingInputRequestOptions options;
        if (takesEdits)
            options.canHandleAdjustmentData = [](const std::string&) { return true; };
        std::string url;
        library->requestContentEditingInput(*asset, options, [&](const auto& in, const KSError&) {
            if (in)
                url = in->fullSizeImageURL;
        });
        return readFile(url);
    };
    EXPECT_EQ(input(true), "original picture");
    EXPECT_EQ(input(false), "edited picture");

    ContentEditingInputRequestOptions stopping;
    // Stops at the first progress report, so the library must report progress at least once and
    // look at the flag before it delivers a result.
    stopping.progressHandler = [](double, bool* stop) { *stop = true; };
    KSError error;
    library->requestContentEditingInput(*asset, stopping,
                                        [&](const auto&, const KSError& e) { error = e; });
    EXPECT_EQ(error.code(), PhotoLibraryErrorCancelled);
}

TEST_F(FolderLibrary, ChangeRequestsFileNewAssetsInTheCameraRoll) {
    // Stands in for reading real media, giving videos a duration of 7.5 and images a location,
    // since the source files have neither.
    MediaProber prober;
    prober.videoDuration = [](const std::string&) { return 7.5; };
    prober.imageLocation = [](const std::string&) { return Coordinate{-33.5, 151.2}; };
    setMediaProber(prober);
    KSError error;
    // The block only describes the assets; the library files them once it returns. That leaves
    // time to set the clip's location on the returned request, while the photo's is left to the
    // prober.
    ASSERT_TRUE(library->performChangesAndWait(
        [&](ChangeRequests& requests) {
            requests.creationRequestForAssetFromImageAtFileURL(photo);
            requests.creationRequestForAssetFromVideoAtFileURL(clip).location = Coordinate{1, 2};
        },
        &error))
        << error.description();
    auto assets = smart(AssetCollectionSubtypeSmartAlbumUserLibrary);
    ASSERT_EQ(assets.size(), 2u);
    std::string folder = platform::paths::join(library->root(), "Camera Roll");
    // The sidecar is plain JSON for any other reader.
    std::string check = runPython("import json,sys\n"
                                  "d=json.load(open(sys.stdin.read().strip()))\n"
                                  "print(d['mediaType'], d['duration'], d['location']['latitude'], "
                                  "d['location']['longitude'])",
                                  folder + "/clip.mov.asset.json");
    // The 2 is the stored media type of a video, 7.5 comes from the prober, and 1.0 and 2.0 are
    // the location set on the request.
    EXPECT_EQ(check, "2 7.5 1.0 2.0\n");
    // Looked up by type so that the check does not depend on how the two new assets are ordered.
    auto image = std::find_if(assets.begin(), assets.end(),
                              [](const auto& a) { return a->mediaType == AssetMediaTypeImage; });
    ASSERT_NE(image, assets.end());
    EXPECT_EQ((*image)->location, (Coordinate{-33.5, 151.2}));

    // A second save of the same file gets a name of its own.
    ASSERT_TRUE(library->performChangesAndWait(
        [&](ChangeRequests& r) { r.creationRequestForAssetFromImageAtFileURL(photo); }, &error));
    // The number goes in front of the extension, so the copy keeps its file type.
    EXPECT_TRUE(std::filesystem::exists(folder + "/photo 2.jpg"));
}

TEST_F(FolderLibrary, RefusedChangesWriteNothing) {
    KSError error;
    // The first request is valid and the second names a file that does not exist. One bad request
    // must refuse the whole batch, so the good photo may not be left behind.
    EXPECT_FALSE(library->performChangesAndWait(
        [&](ChangeRequests& r) {
            r.creationRequestForAssetFromImageAtFileURL(photo);
            r.creationRequestForAssetFromImageAtFileURL(photo + ".missing");
        },
        &error));
    EXPECT_EQ(error.code(), PhotoLibraryErrorInvalidResource);
    std::string folder = platform::paths::join(library->root(), "Camera Roll");
    // is_empty() throws for a path that does not exist, so this also needs the folder to be there.
    // Sidecars and hidden work files would count as entries too.
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    library->setAuthorizationStatus(AuthorizationStatusDenied);
    EXPECT_FALSE(library->performChangesAndWait(
        [&](ChangeRequests& r) { r.creationRequestForAssetFromImageAtFileURL(photo); }, &error));
    EXPECT_EQ(error.code(), PhotoLibraryErrorAccessDenied);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(PhotoSidecar, ReadsWhatItCanAndNothingOutsideItsAlbum) {
    struct Case {
        const char* text;
        std::optional<PhotoSidecar> expected;
    };
    // Every field differs from its default, so a field lost in reading or writing shows up in the
    // comparison.
    PhotoSidecar full{"A/L0/001", 1.5e9, Coordinate{10, 20}, AssetMediaTypeVideo,
                      3.25,       true,  "orig.jpg"};
    // What remains when only the identifier is usable. A latitude of 95 is past 90 and drops the
    // whole location, types 7 and 1.5 become unknown, a duration of -1 becomes 0, and a numeric 1
    // is not accepted as a boolean. Without a non-empty identifier, or with broken JSON, there is
    // no sidecar at all.
    PhotoSidecar bare{"B", 0, std::nullopt, AssetMediaTypeUnknown, 0, false, std::nullopt};
    Case cases[] = {
        {R"({"localIdentifier":"A/L0/001","creationDate":1.5e9,"location":{"latitude":10,
            "longitude":20},"mediaType":2,"duration":3.25,"favorite":true,"original":"orig.jpg"})",
         full},
        // Wrong kinds and unsafe names read as absent.
        {R"({"localIdentifier":"B","creationDate":"x","location":{"latitude":95,"longitude":0},
            "mediaType":7,"duration":-1,"favorite":1,"original":"../../etc/passwd"})",
         bare},
        {R"({"localIdentifier":"B","mediaType":1.5,"original":".."})", bare},
        {R"({"localIdentifier":""})", std::nullopt},
        {R"({"creationDate":1})", std::nullopt},
        {R"(["localIdentifier"])", std::nullopt},
        {"{\"localIdentifier\":\"A\"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = PhotoSidecarParse(c.text);
        EXPECT_EQ(parsed, c.expected) << c.text;
        if (parsed) {
            // Written out and read again, a sidecar must come back equal. The comparison is with
            // the parsed value, not the text, because bad fields have already been replaced by
            // defaults.
            EXPECT_EQ(PhotoSidecarParse(PhotoSidecarJSON(*parsed)), parsed) << c.text;
        }
    }
}

namespace {
// Does nothing when told of a change; the test cares only about whether the observer is alive and
// registered.
struct CountingObserver : PhotoLibraryChangeObserver {
    void photoLibraryDidChange(PhotoLibrary&) override {}
};
} // namespace

// An observer that dies without unregistering neither keeps the folder
// watched nor blocks the next one from being counted.
TEST_F(FolderLibrary, AnObserverThatDiedWithoutLeavingStopsTheWatch) {
    // Number of folder watches currently held. The maker raises it and the deleter of the returned
    // handle lowers it; both share ownership of the counter, so it stays valid however long a
    // handle lives.
    auto live = std::make_shared<int>(0);
    FolderPhotoLibrary::setFolderWatchMaker(
        [live](const std::string&, std::function<void()>) -> std::shared_ptr<void> {
            ++*live;
            // The pointer is null, yet the shared_ptr still owns a deleter, which runs once when
            // the last copy is released.
            return std::shared_ptr<void>(nullptr, [live](void*) { --*live; });
        });
    auto first = std::make_shared<CountingObserver>();
    library->registerChangeObserver(first);
    EXPECT_EQ(*live, 1);
    // Destroys the observer, as this was the only strong reference the test held. The library must
    // not keep it alive, or it would still count as registered.
    first.reset();
    EXPECT_FALSE(library->hasChangeObservers());

    auto second = std::make_shared<CountingObserver>();
    library->registerChangeObserver(second);
    EXPECT_TRUE(library->hasChangeObservers());
    library->unregisterChangeObserver(second.get());
    // Zero shows that the first observer's watch is gone too; had it leaked, one would remain
    // here.
    EXPECT_EQ(*live, 0);
    // The maker is static and shared by all libraries in the process, so the default is put back
    // for later tests.
    FolderPhotoLibrary::setFolderWatchMaker({});
}

namespace {

// A child process that starts writing the photo at `path` as `write` does
// and is killed in the middle; answers the hidden files it left beside it.
std::vector<std::string> killedWhileWriting(const std::string& path,
                                            const std::function<void()>& write) {
    pid_t pid = ::fork();
    // If the write returned, the child would leave by _exit, skipping the test runner's own exit
    // handling, and the parent would see a normal exit and fail the signal check below.
    if (pid == 0) {
        write();
        ::_exit(0); // not reached: the write kills its own process
    }
    int status = 0;
    // Waiting first makes sure the child is dead before the folder is listed, so the listing
    // cannot race with the writing.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Matches names made of a dot followed by the photo's full name, so the finished photo itself
    // is not included.
    std::vector<std::string> left;
    for (const auto& item :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (item.path().filename().string().starts_with(
                "." + std::filesystem::path(path).filename().string()))
            left.push_back(item.path().string());
    return left;
}

} // namespace

// Photos written into the library's folders by a process killed mid-write
// leave hidden work files beside them: a copy of an added asset, a photo
// saved over in its album (an edit). Opening the library sweeps them; a
// work file of a writer that still runs (this process) and the photos stay.
TEST_F(FolderLibrary, OpeningSweepsWorkFilesOfKilledWriters) {
    const std::string root = library->root();
    const std::string roll = platform::paths::join(root, FolderPhotoLibrary::cameraRollFolderName);
    const std::string album = platform::paths::join(root, "Trip");
    std::filesystem::create_directories(roll);
    std::filesystem::create_directories(album);
    const std::string added = platform::paths::join(roll, "photo.jpg");
    const std::string edited = platform::paths::join(album, "photo.jpg");
    // The child dies inside the callback with ten bytes written, before writeFileDurably can
    // finish, so the bytes stay in the work file.
    const auto copies = killedWhileWriting(added, [&] {
        platform::writeFileDurably(added, [](int fd) {
            platform::writeAllBytes(fd, "half a pho", 10);
            ::raise(SIGKILL);
            return true;
        });
    });
    // A finished photo has to be in the album before the interrupted save, so that the last check
    // can show that neither the save nor the sweep touched it.
    std::filesystem::copy_file(photo, edited);
    const auto saves = killedWhileWriting(edited, [&] {
        const std::string work = platform::workFilePathBeside(edited, "img");
        FILE* file = std::fopen(work.c_str(), "wb");
        std::fputs("half a picture", file);
        // SIGKILL discards whatever stdio still buffers; flushing first makes the work file really
        // hold half a picture.
        std::fflush(file);
        ::raise(SIGKILL);
    });
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_NE(copies[0].find(".photo.jpg.new-"), std::string::npos) << copies[0];
    EXPECT_NE(saves[0].find(".photo.jpg.img-"), std::string::npos) << saves[0];
    // Has the same tag and folder as the killed child's file, so only the writer still being alive
    // can spare it.
    const std::string running = platform::workFilePathBeside(edited, "img");
    std::ofstream(running) << "mine";

    // The sweep happens while the library is constructed. The fixture's own library was opened
    // before these files existed, so a second one is opened on the same root.
    FolderPhotoLibrary reopened(root);
    EXPECT_FALSE(std::filesystem::exists(copies[0]));
    EXPECT_FALSE(std::filesystem::exists(saves[0]));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_EQ(readFile(edited), "edited picture");
    // The sweep leaves this file alone by design, so the test removes it itself.
    std::filesystem::remove(running);
}
