/*
 * Helpers and a fixture for tests that need real media files and a photo library. Files are
 * written below the test home, coloured JPEGs are built from raw pixels, and `await` turns a
 * callback-style call into a blocking one. The fixture swaps in a folder library and a screen
 * scale of 2 as process-wide state, then puts the device back and clears the library, so tests
 * sharing one process must not run at the same time.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaFunctions.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "support/TestHome.h"

namespace media_album_test {

inline std::string homePath(const std::string& name) {
    return platform::paths::join(tervio::test::testHome(), name);
}

// Returns void because gtest's fatal assertions need it. A failed open ends only this helper, not
// the calling test, which goes on without the file.
inline void writeBytes(const std::string& path, const platform::Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A flat-coloured JPEG of the size at the path.
inline void writeColourJPEG(const std::string& path, uint32_t w, uint32_t h, uint8_t r, uint8_t g,
                            uint8_t b) {
    // The width is widened before multiplying, so the byte count is not computed in 32 bits.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    KSImage image(w, h, std::move(rgba));
    // Marks the fourth byte as padding, so the 255 written there is not taken for transparency.
    image.setAlphaInfo(KSImageAlphaNoneSkipLast);
    auto bytes = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
    ASSERT_TRUE(bytes);
    writeBytes(path, *bytes);
}

// The middle pixel is mostly red (or blue).
inline bool isRed(const KSImage& image) {
    // JPEG is lossy, so the colour is judged by wide margins instead of exact values; the green
    // channel is not looked at.
    const uint8_t* p = image.pixelAt(image.pixelWidth() / 2, image.pixelHeight() / 2);
    return p[0] > 200 && p[2] < 60;
}
inline bool isBlue(const KSImage& image) {
    const uint8_t* p = image.pixelAt(image.pixelWidth() / 2, image.pixelHeight() / 2);
    return p[2] > 200 && p[0] < 60;
}

// Waits for a completion of (value, error).
template <typename Value> struct Awaited {
    Value value{};
    KSError error;
};

// The promise is shared with the callback because `start` may return before the callback runs. The
// callback must run exactly once: without it `get` blocks for good, and a second call would throw
// from `set_value`.
template <typename Value, typename Start> Awaited<Value> await(Start start) {
    auto promise = std::make_shared<std::promise<Awaited<Value>>>();
    auto future = promise->get_future();
    start([promise](const Value& value, const KSError& error) {
        promise->set_value({value, error});
    });
    return future.get();
}

// A folder library in the test's home as the shared one, at screen scale 2.
class MediaLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything is changed, since `TearDown` restores exactly this description.
        savedDevice = platform::currentDevice();
        platform::DeviceDescription device = savedDevice;
        device.screenScale = 2;
        platform::setCurrentDevice(device);
        library = std::make_shared<platform::photos::FolderPhotoLibrary>();
        platform::photos::PhotoLibrary::setShared(library);
    }
    void TearDown() override {
        platform::photos::PhotoLibrary::setShared(nullptr);
        platform::setCurrentDevice(savedDevice);
    }

    // A failure is recorded but does not stop the test, so the result can be null.
    std::shared_ptr<KSMediaAsset>
    addAsset(const std::string& album, const std::string& path,
             platform::photos::AssetMediaType type,
             std::optional<platform::photos::Coordinate> location = std::nullopt,
             const std::optional<std::string>& original = std::nullopt, double date = 0) {
        platform::photos::PhotoSidecar sidecar;
        sidecar.mediaType = type;
        sidecar.location = location;
        sidecar.creationDate = date;
        KSError error;
        auto asset = library->addAssetToAlbum(album, path, sidecar, original, &error);
        EXPECT_TRUE(asset) << error.description();
        return asset;
    }

    // The result is read as soon as the fetch returns, so the block has to run during the call.
    // Null means that no collection was found.
    std::shared_ptr<KSMediaItemGroup> album(const std::string& title) {
        std::shared_ptr<KSMediaItemGroup> group;
        KSMediaFetchAssetCollectionWithLocalID(
            std::string("album:") + title,
            [&](const std::shared_ptr<const KSMediaAssetCollection>& collection, const KSError&) {
                if (collection)
                    group = std::make_shared<KSMediaItemGroup>(collection);
            });
        return group;
    }

    platform::DeviceDescription savedDevice;
    std::shared_ptr<platform::photos::FolderPhotoLibrary> library;
};

} // namespace media_album_test
