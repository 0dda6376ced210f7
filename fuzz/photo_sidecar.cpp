// The sidecars of the folder photo library (a folder the user can fill).
// Oracles: a sidecar read from any bytes writes JSON that reads back equal;
// its place is valid when present; and the library, reading it beside a
// media file, never points an asset at a file outside the album folder.
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "platform/photos/PhotoSidecar.h"

using namespace tervio::fuzz;
using namespace platform::photos;

namespace {

void checkLibraryRead(const uint8_t* data, size_t size) {
    std::string root = freshFolder();
    std::string album = platform::paths::join(root, "Album");
    std::string media = writeScratchFile("media.jpg", reinterpret_cast<const uint8_t*>("x"), 1);
    // A file a sidecar could try to reach from the album.
    std::string outside = platform::paths::join(root, "outside.jpg");
    if (FILE* f = std::fopen(outside.c_str(), "wb"))
        std::fclose(f);
    FolderPhotoLibrary library(root);
    FUZZ_CHECK(library.createAlbum("Album", nullptr));
    PhotoSidecar seed;
    seed.localIdentifier = "seed";
    FUZZ_CHECK(library.addAssetToAlbum("Album", media, seed, std::nullopt, nullptr));
    // The written sidecar is replaced by the bytes under test.
    std::string sidecar =
        platform::paths::join(album, std::string("media.jpg") + PhotoSidecarSuffix);
    FILE* file = std::fopen(sidecar.c_str(), "wb");
    FUZZ_CHECK(file);
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    auto collections =
        library.fetchAssetCollections(AssetCollectionTypeAlbum, AssetCollectionSubtypeAny);
    FUZZ_CHECK(collections.size() == 1);
    for (const auto& asset : library.fetchAssetsInCollection(*collections[0], {})) {
        FUZZ_CHECK(asset->fileURL == platform::paths::join(album, "media.jpg"));
        if (asset->originalURL)
            FUZZ_CHECK(asset->originalURL->rfind(album + "/", 0) == 0 &&
                       asset->originalURL->find('/', album.size() + 1) == std::string::npos);
    }
    removeTree(root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    auto sidecar = PhotoSidecarParse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (sidecar) {
        FUZZ_CHECK(!sidecar->localIdentifier.empty());
        FUZZ_CHECK(!sidecar->location || CoordinateIsValid(*sidecar->location));
        FUZZ_CHECK(!sidecar->original || PhotoSidecarIsPlainFileName(*sidecar->original));
        std::string written = PhotoSidecarJSON(*sidecar);
        auto back = PhotoSidecarParse(written);
        FUZZ_CHECK(back);
        FUZZ_CHECK(*back == *sidecar);
        FUZZ_CHECK_TEXT(PhotoSidecarJSON(*back), written);
    }
    checkLibraryRead(data, size);
    return 0;
}
