/*
 * Generates images in memory, saves them with KSImageSaveToURL and judges the results from outside
 * the saver. A successful JPEG is read back by a small Python parser, which prints one line that
 * the test compares as text. The failure cases go through the same call but look at the error
 * code, the log and what is left in the test's folder.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FilesTestSupport.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSMediaUtility.h"

using namespace files_test;

namespace {

class ImageSaverTest : public LoggedTest {
protected:
    static std::shared_ptr<KSImage> gradient(uint32_t w, uint32_t h, double scale = 1) {
        auto image = std::make_shared<KSImage>(w, h, scale);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = image->pixelAt(x, y);
                // The bytes follow from the coordinates, cut to 8 bits: x = 300 gives 44, so the
                // pattern repeats every 256 pixels. The varied content leaves the quality setting
                // something to lose, which a flat image would hardly do.
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = uint8_t(x ^ y);
                p[3] = 255;
            }
        return image;
    }

    // An independent look at a JPEG file: its size from the frame header,
    // the orientation and the EXIF thumbnail.
    std::string describeJPEG(const std::string& file) {
        // A failed assert ends Python with a non-zero status, so a malformed file shows up in the
        // status check below, with the traceback as its message if run() captures it. What is not
        // found prints as None. The walk ends at the scan marker 0xDA, because compressed image
        // data follows that segment.
        writeFile(path("jpeg.py"), R"(
import sys, struct
d = open(sys.argv[1], 'rb').read()
assert d[:2] == b'\xff\xd8' and d[-2:] == b'\xff\xd9'
p, size, orientation, thumb = 2, None, None, None
while p < len(d):
    marker = d[p + 1]
    n = struct.unpack('>H', d[p + 2:p + 4])[0]
    body = d[p + 4:p + 2 + n]
    if marker == 0xE1 and body[:6] == b'Exif\0\0':
        t = body[6:]
        assert t[:4] == b'II*\0'
        ifd = struct.unpack('<I', t[4:8])[0]
        first = True
        while ifd:
            count = struct.unpack('<H', t[ifd:ifd + 2])[0]
            tags = {}
            for i in range(count):
                tag, kind, cnt, value = struct.unpack('<HHII', t[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
                tags[tag] = value & 0xFFFF if kind == 3 else value
            if first and 0x112 in tags:
                orientation = tags[0x112]
            if not first:
                data = t[tags[0x201]:tags[0x201] + tags[0x202]]
                assert data[:2] == b'\xff\xd8' and data[-2:] == b'\xff\xd9'
                thumb = len(data) > 100
            first = False
            ifd = struct.unpack('<I', t[ifd + 2 + 12 * count:ifd + 6 + 12 * count])[0]
    if marker in (0xC0, 0xC1, 0xC2):
        h, w = struct.unpack('>HH', body[1:5])
        size = '%dx%d' % (w, h)
    if marker == 0xDA:
        break
    p += 2 + n
print(size, orientation, thumb)
)");
        auto result = run("python3 " + path("jpeg.py") + " " + file);
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }
};

} // namespace

TEST_F(ImageSaverTest, JPEGsGetAThumbnailAboveTheLimit) {
    KSError error;
    // At scale 1 the 1500 pixels are 1500 points, over the limit, so a thumbnail is expected. The
    // orientation is only recorded as a tag: the frame stays 1500x700 and is not turned to
    // 700x1500.
    ASSERT_TRUE(KSImageSaveToURL(gradient(1500, 700), {{"Orientation", int32_t(6)}}, 1,
                                 "file://" + path("big.jpg"), &error, 0.8f));
    EXPECT_EQ(describeJPEG(path("big.jpg")), "1500x700 6 True\n");
    // 1024 points exactly (2048 pixels at scale 2): no thumbnail.
    ASSERT_TRUE(KSImageSaveToURL(gradient(2048, 100, 2), {}, 1, path("points.jpg"), &error, 0.8f));
    EXPECT_EQ(describeJPEG(path("points.jpg")), "2048x100 None None\n");
    ASSERT_TRUE(KSImageSaveToURL(gradient(300, 200), {}, 1, path("low.jpg"), &error, 0.1f));
    ASSERT_TRUE(KSImageSaveToURL(gradient(300, 200), {}, 1, path("high.jpg"), &error, 1.0f));
    EXPECT_LT(KSFileSizeAtPath(path("low.jpg")), KSFileSizeAtPath(path("high.jpg")));
}

TEST_F(ImageSaverTest, Failures) {
    KSError error;
    EXPECT_FALSE(KSImageSaveToURL(gradient(2, 2), {}, 0, "", &error, 1));
    EXPECT_EQ(error.domain(), KSErrorDomainKSMediaUltility);
    EXPECT_EQ(error.code(), KSMediaErrorNilURL);
    EXPECT_FALSE(KSImageSaveToURL(gradient(2, 2), {}, 2, path("x.gif"), &error, 1));
    EXPECT_EQ(error.code(), KSMediaErrorCreateDestination);
    EXPECT_TRUE(logged("Can not create save image at URL " + path("x.gif")));
    // The missing parent folder is not created on the way; the empty listing at the end would
    // reveal it.
    EXPECT_FALSE(KSImageSaveToURL(gradient(2, 2), {}, 0, path("missing/x.png"), &error, 1));
    EXPECT_EQ(error.code(), KSMediaErrorCreateDestination);
    // A null image is reported as a failed save, with a code of its own, and must leave no file
    // behind.
    EXPECT_FALSE(KSImageSaveToURL(nullptr, {}, 0, path("x.png"), &error, 1));
    EXPECT_EQ(error.code(), KSMediaErrorSaveImage);
    EXPECT_TRUE(
        logged("Can not save image to URL " + path("x.png") +
               " with format public.png and compress"));
    EXPECT_FALSE(exists(path("x.png")));
    EXPECT_EQ(listTree(dir), std::vector<std::string>{});
}
