#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/text/KSStringCore.h"
#include "model/item/TRUserImage.h"
#include "platform/Format.h"
#include "store/media/MediaTestSupport.h"
#include "support/PythonSession.h"
#include "support/TestHome.h"

namespace tervio::test {

inline constexpr uint32_t kTypeCategory = 1;

// What an independent reader finds in an image file: "jpeg WxH",
// "png WxH" or "other", from the JPEG frame header or the PNG IHDR chunk.
inline std::string imageKindOfFile(const std::string& path) {
    return runPythonInSharedSession(R"(import struct, sys
d = open(sys.stdin.read(), 'rb').read()
if d[:8] == b'\x89PNG\r\n\x1a\n':
    w, h = struct.unpack('>II', d[16:24]); print('png %dx%d' % (w, h), end='')
elif d[:3] == b'\xff\xd8\xff':
    i = 2
    while i + 4 <= len(d) and d[i] == 0xFF:
        m = d[i + 1]
        n = struct.unpack('>H', d[i + 2:i + 4])[0]
        if m in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack('>HH', d[i + 5:i + 9]); print('jpeg %dx%d' % (w, h), end=''); break
        i += 2 + n
else:
    print('other', end='')
)",
                                    path);
}

// Whether both files exist with the same bytes (kept out of failure texts:
// they are pictures).
inline bool sameContent(const std::string& a, const std::string& b) {
    std::string left = readFile(a);
    return !left.empty() && left == readFile(b);
}

// An RGB picture with a horizontal red ramp and a fixed green and blue.
inline std::shared_ptr<KSImage> rampImage(uint32_t width, uint32_t height) {
    auto image = std::make_shared<KSImage>(width, height);
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image->pixelAt(x, y);
            p[0] = uint8_t(x * 255 / (width > 1 ? width - 1 : 1)), p[1] = 60, p[2] = 200,
            p[3] = 255;
        }
    return image;
}

// The store with stored images and items that hold them.
class CopyOutTest : public MediaStoreTest {
protected:
    std::string outFolder() {
        std::string path = KSString::stringByAppendingPathComponent(testHome(), "out");
        KSFileCreateDirectoryAtPath(path, nullptr);
        return path;
    }
    std::string outPath(const std::string& name) {
        return KSString::stringByAppendingPathComponent(outFolder(), name);
    }

    // An image row of the file type with the bytes as its file.
    void storeImage(uint64_t imageID, const platform::Bytes& bytes, const std::string& fileType,
                    TRUserImageType type = TRUserImageTypePhoto) {
        auto image = std::make_shared<TRUserImage>(type);
        image->setImageID(imageID);
        image->setOriginalFileType(fileType);
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.insertUserImageWithSHA1(image, std::nullopt, error) &&
                   dao.dirManager()->addImageOfIDWithImageDataFileType(imageID, bytes, fileType,
                                                                       error);
        });
    }
    void storeImageFile(uint64_t imageID, const std::string& path, const std::string& fileType) {
        std::string content = readFile(path);
        ASSERT_FALSE(content.empty()) << path;
        storeImage(imageID, platform::Bytes(content.begin(), content.end()), fileType);
    }
    static platform::Bytes smallJPEG(uint32_t width = 40, uint32_t height = 30) {
        return *KSImageCodecEncodeJPEG(*rampImage(width, height), {}, 0.9f, false);
    }

    // A named item under the parent; with an image id it becomes its media.
    void addNamedItem(uint64_t itemID, uint32_t type, const std::string& name, uint64_t parentID,
                      uint64_t imageID = 0, int64_t order = 0) {
        ASSERT_TRUE(db()->executeUpdate(
            "INSERT INTO t_item (id, parent_id, type, name, image_id, order_idx, update_date) "
            "VALUES (?, ?, ?, ?, ?, ?, 0)",
            itemID, parentID, type, name,
            imageID == 0 ? platform::Value() : platform::Value(imageID),
            order == 0 ? int64_t(itemID) : order));
    }

    // A HEIC file made by heif-enc from a PNG of the size.
    std::string heicFile(uint32_t width, uint32_t height) {
        std::string png = KSString::stringByAppendingPathComponent(testHome(), "src.png");
        std::string heic = KSString::stringByAppendingPathComponent(testHome(), "src.heic");
        auto bytes = KSImageCodecEncodePNG(*rampImage(width, height), {});
        sourceFile("src.png", std::string(bytes->begin(), bytes->end()));
        CommandResult made =
            runCommand("heif-enc -q 90 -o " + shellQuoted(heic) + " " + shellQuoted(png));
        EXPECT_EQ(made.status, 0) << made.output;
        return heic;
    }
};

} // namespace tervio::test
