/*
 * Copies stored images and item files out of the store and checks the resulting name, content and
 * whether the picture was encoded again. Each test stores its sources through the fixture, copies
 * them into one output folder and inspects what arrived there: unchanged copies against the stored
 * file, altered ones by the format and size an independent reader finds. Copies within a test
 * share that folder, so earlier ones affect the names of later ones. Several source files are made
 * by command line tools such as cjpeg and exiftool, which must be installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Format.h"
#include "store/copyout/CopyOutTestSupport.h"

using namespace tervio::test;

namespace {

// Holds the two outputs of the copy besides its success: the name finally chosen, which may differ
// from the expected one, and whether the picture was encoded again.
struct CopyResult {
    bool ok = false;
    std::string name;
    bool resaved = false;
    KSError error;
};

class CopyImageTest : public CopyOutTest {
protected:
    // With the defaults nothing calls for a change: no size limit, HEIC allowed and no banner, so
    // the stored file is copied as it is. Each test switches on just what it examines.
    CopyResult copy(uint64_t imageID, const std::string& expectedName, platform::Size limit = {},
                    bool allowedHEIC = true, bool suffixIfAltered = false, float quality = 0.8f,
                    bool banner = false) {
        CopyResult result;
        result.ok =
            dao()
                ->copyImageFileOfIDToDirAtPathWithExpectedNameLimitedSizeCompressionQualityOnProgressFileNameToAllowedHEICAddExifInfoBannerSuffixIfAlteredResavedQuit(
                    imageID, outFolder(), expectedName, limit, quality, {}, &result.name,
                    allowedHEIC, banner, suffixIfAltered, &result.resaved, nullptr, &result.error);
        return result;
    }

    // A 4000 x 3000 JPEG, made once by cjpeg from a PPM python writes: big
    // pictures are slow to encode under the sanitizers.
    const platform::Bytes& bigJPEG() {
        // Kept for the life of the process, so the slow generation happens once however often the
        // picture is asked for.
        static platform::Bytes* bytes = nullptr;
        if (!bytes) {
            std::string jpg = KSString::stringByAppendingPathComponent(testHome(), "big.jpg");
            // The output path reaches the script through standard input, which avoids quoting it
            // in Python. One row of 12000 bytes is repeated 3000 times.
            runPython("import sys\nw, h = 4000, 3000\nrow = bytes(i % 256 for i in range(w * 3))\n"
                      "open(sys.stdin.read(), 'wb').write(b'P6 %d %d 255\\n' % (w, h) + row * h)",
                      jpg + ".ppm");
            CommandResult made = runCommand("cjpeg -quality 60 -outfile " + shellQuoted(jpg) + " " +
                                            shellQuoted(jpg + ".ppm"));
            EXPECT_EQ(made.status, 0) << made.output;
            std::string content = readFile(jpg);
            bytes = new platform::Bytes(content.begin(), content.end());
        }
        return *bytes;
    }
};

TEST_F(CopyImageTest, ABigImageIsShrunkOnlyWhenBothSidesExceedTheLimit) {
    storeImage(20001, bigJPEG(), "jpg");
    // The larger ratio decides: for 1024x1024 it is 1024/3000, which gives 1365x1024, while
    // 1024/4000 would leave a height of 768, short of the box. In the second case the height of
    // 3000 is within 4000, so nothing shrinks. 0x0 means no limit, and since the second case
    // already took IMG.jpg, the third becomes IMG(1).jpg.
    struct Case {
        platform::Size limit;
        bool suffix;
        std::string name;
        bool resaved;
        std::string kind;
    } cases[] = {
        // Shrunk until it just covers the box, as the fitted load does.
        {{1024, 1024}, true, "IMG_R.jpg", true, "jpeg 1365x1024"},
        {{1024, 4000}, true, "IMG.jpg", false, "jpeg 4000x3000"},
        {{0, 0}, false, "IMG(1).jpg", false, "jpeg 4000x3000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KSFormat("%gx%g", c.limit.width, c.limit.height));
        CopyResult result = copy(20001, "IMG", c.limit, true, c.suffix);
        ASSERT_TRUE(result.ok) << result.error.description();
        EXPECT_EQ(result.name, c.name);
        EXPECT_EQ(result.resaved, c.resaved);
        EXPECT_EQ(imageKindOfFile(outPath(c.name)), c.kind);
        // Only a copy that was not encoded again can match the stored file byte for byte.
        if (!c.resaved) {
            EXPECT_TRUE(sameContent(outPath(c.name), folder().imageFilePathOfID(20001)));
        }
    }
}

TEST_F(CopyImageTest, HEICIsConvertedToJPEGWhenNotAllowed) {
    storeImageFile(20002, heicFile(64, 48), "heic");

    CopyResult kept = copy(20002, "Photo", {}, true, true);
    ASSERT_TRUE(kept.ok) << kept.error.description();
    // A suffix was requested, but it is added only to altered pictures, so the name stays plain.
    EXPECT_EQ(kept.name, "Photo.heic");
    EXPECT_FALSE(kept.resaved);
    EXPECT_TRUE(sameContent(outPath("Photo.heic"), folder().imageFilePathOfID(20002)));

    // No quality given: the converted file is written at 0.9, not at 0.
    CopyResult converted = copy(20002, "Photo", {}, false, true, 0);
    ASSERT_TRUE(converted.ok) << converted.error.description();
    // Conversion is marked with _C, whereas shrinking and the banner are marked with _R.
    EXPECT_EQ(converted.name, "Photo_C.jpg");
    EXPECT_TRUE(converted.resaved);
    EXPECT_EQ(imageKindOfFile(outPath("Photo_C.jpg")), "jpeg 64x48");
    auto decoded = KSImageCodecDecodeFile(outPath("Photo_C.jpg"), {}, nullptr);
    ASSERT_TRUE(decoded);
    // The ramp survives both lossy codecs: dark at the left, red at the right.
    const uint8_t* left = decoded->pixelAt(2, 24);
    // Sampled two pixels in from each edge at half height. The source ramp has 2*255/63 = 8 on the
    // left and 61*255/63 = 246 on the right, so the bounds 40 and 210 leave room for losses. Blue
    // was 200 throughout.
    const uint8_t* right = decoded->pixelAt(61, 24);
    EXPECT_LT(left[0], 40);
    EXPECT_GT(right[0], 210);
    EXPECT_NEAR(right[2], 200, 30);

    // Converted again, but without the suffix; Photo.jpg is still free because the earlier copies
    // have other names.
    CopyResult unmarked = copy(20002, "Photo", {}, false, false);
    EXPECT_EQ(unmarked.name, "Photo.jpg");
}

TEST_F(CopyImageTest, TheBandIsDrawnOnlyWhenThePhotoHasSomethingToShow) {
    // Both sources start from the same bytes, so the tags added to one of them are the only reason
    // for different results.
    platform::Bytes bytes = smallJPEG();
    std::string plain = sourceFile("plain.jpg", std::string(bytes.begin(), bytes.end()));
    std::string tagged = sourceFile("tagged.jpg", std::string(bytes.begin(), bytes.end()));
    CommandResult tagging = runCommand("exiftool -q -overwrite_original -Model=Field "
                                       "-DateTimeOriginal='2024:05:01 10:20:30' " +
                                       shellQuoted(tagged));
    ASSERT_EQ(tagging.status, 0) << tagging.output;
    storeImageFile(20005, plain, "jpg");
    storeImageFile(20006, tagged, "jpg");

    CopyResult nothingToShow = copy(20005, "Pic", {}, true, true, 0.8f, true);
    ASSERT_TRUE(nothingToShow.ok) << nothingToShow.error.description();
    // The suffix is enabled here, so a plain name also shows that the picture was left alone.
    EXPECT_EQ(nothingToShow.name, "Pic.jpg");
    EXPECT_FALSE(nothingToShow.resaved);

    CopyResult banded = copy(20006, "Pic", {}, true, true, 0.8f, true);
    ASSERT_TRUE(banded.ok) << banded.error.description();
    EXPECT_EQ(banded.name, "Pic_R.jpg");
    EXPECT_TRUE(banded.resaved);
    // Only the format is compared; the size of a picture with the band is left open.
    EXPECT_EQ(imageKindOfFile(outPath("Pic_R.jpg")).substr(0, 5), "jpeg ");
}

TEST_F(CopyImageTest, NamesCollideIntoNumberedCopies) {
    storeImage(20003, smallJPEG(), "jpg");
    storeImage(20004, smallJPEG(), "png"); // the stored type names the copy
    EXPECT_EQ(copy(20003, "Walk").name, "Walk.jpg");
    EXPECT_EQ(copy(20003, "Walk").name, "Walk(1).jpg");
    // The number depends on the whole file name, so the other extension makes Walk free again.
    EXPECT_EQ(copy(20004, "Walk").name, "Walk.png");
    // Without a name the internal one is used.
    EXPECT_EQ(copy(20003, "").name, KSFormat("D%@M20003.jpg", kStoreTestDeviceID));
}

TEST_F(CopyImageTest, AMissingImageIsDataMissing) {
    // 0 stands for no image, and the test stores nothing under 29999; both must give the same
    // error.
    for (uint64_t imageID : {0, 29999}) {
        CopyResult result = copy(imageID, "x");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.domain(), KSSqliteDatabaseErrorDomain);
        EXPECT_EQ(result.error.code(), KSSqliteErrorDataMissing);
    }
    // Hidden files are listed too, so empty output means that no partial or temporary file stayed
    // behind.
    EXPECT_EQ(runCommand("ls -A " + shellQuoted(outFolder())).output, "");
}

TEST_F(CopyImageTest, AnItemFileIsCopiedWithProgressAndQuit) {
    addItem(10201, kTypePlacemark);
    std::string content(300000, 'x');
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.dirManager()->createFileAtRelativePathContents(
            TRUserDataDirManager::itemRelativeFilePathOfID(10201),
            platform::Bytes(content.begin(), content.end()), error);
    });
    // Overwritten by each report, so the check below sees the final one, which must be exactly
    // complete.
    float last = 0;
    EXPECT_TRUE(dao()->copyItemFileOfIDToPathOnProgressQuit(
        10201, outPath("map.mbtiles"), [&](float rate) { last = rate; }, nullptr, nullptr));
    EXPECT_EQ(readFile(outPath("map.mbtiles")), content);
    EXPECT_FLOAT_EQ(last, 1.0f);

    // Set before the copy starts: the call must report failure and leave no file at the target.
    KSQuitFlag quit{true};
    EXPECT_FALSE(
        dao()->copyItemFileOfIDToPathOnProgressQuit(10201, outPath("other"), {}, &quit, nullptr));
    EXPECT_FALSE(KSFileExistAtPath(outPath("other")));
}

} // namespace
