#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "MUCanvasTestSupport.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "support/PythonPNG.h"

using namespace tervio::test;
using platform::Color;

namespace {

int channelDistance(const platform::PixelRGBA& a, const platform::PixelRGBA& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::string fileHead(const std::string& path, size_t n) {
    return readFile(path).substr(0, n);
}

// Python's zlib reads the PNG on its own: width, height, colour type and
// the RGBA of the asked pixels, one line each.
std::string pythonPNGPixels(const std::string& path, const std::string& points) {
    return runPython(std::string(kPythonPNGReader) + R"(
path, points = sys.stdin.read().split("\n", 1)
w, h, colour, bpp, rows, texts = png_read(path)
print(w, h, colour)
for point in points.split():
    x, y = map(int, point.split(","))
    px = rows[y][x * bpp:(x + 1) * bpp]
    print(*px)
)",
                     path + "\n" + points);
}

} // namespace

// A 1600 x 1200 photo shown as 844 x 633 canvas points: the box burnt in at
// the photo's own pixel size, the photo elsewhere unchanged.
TEST_F(CanvasTest, BurnInRendersAtThePhotosPixelSizeAsJPEG) {
    platform::Dictionary tiff{{"Make", std::string("Tervio Test Camera")}};
    platform::Dictionary exif{{"DateTimeOriginal", std::string("2024:05:06 07:08:09")}};
    std::string base =
        writeCanvasPhoto("photo.jpg.origin", 1600, 1200, KSImageSaveFormatJPEG,
                         platform::Dictionary{{KSImagePropertyTIFFDictionary, tiff},
                                              {KSImagePropertyExifDictionary, exif}});
    open(base);
    auto box = canvasAnnotation<MUBox>(
        211, 158.25, 211, 158.25, canvasStyle(Color{0.9, 0.1, 0.1, 1}, Color{0.9, 0.1, 0.1, 1}));
    canvas->addAnnotationSelected(box, true);
    std::string out = testHome() + "/photo.jpg";
    ASSERT_TRUE(canvas->saveBaseOnFileToFile(base, out));
    EXPECT_EQ(canvas->selectedAnnotation(), nullptr) << "deselected before drawing";
    EXPECT_EQ(fileHead(out, 3), std::string("\xFF\xD8\xFF"));

    auto written = readCanvasImage(out);
    auto original = readCanvasImage(base);
    ASSERT_TRUE(written && original);
    EXPECT_EQ(written->pixelWidth(), 1600u);
    EXPECT_EQ(written->pixelHeight(), 1200u);
    // The box covers photo pixels 400..800 x 300..600.
    auto inside = canvasImagePixel(*written, 600, 450);
    EXPECT_GT(inside.r, 200);
    EXPECT_LT(inside.g, 60);
    for (auto [x, y] : {std::pair{100u, 100u}, {1300u, 300u}, {200u, 1000u}, {1000u, 700u}})
        EXPECT_LE(
            channelDistance(canvasImagePixel(*written, x, y), canvasImagePixel(*original, x, y)),
            12)
            << x << ", " << y;
    keepScreenshot(out, "markup-canvas-burnt-in.jpg");

    auto metadata = KSImageMetadataOfURL(out, false, false, nullptr);
    ASSERT_TRUE(metadata);
    EXPECT_EQ((*metadata)[KSImagePropertyPixelWidth].int64Value(), 1600);
    platform::Dictionary tiffOut = (*metadata)[KSImagePropertyTIFFDictionary].dictionary();
    EXPECT_EQ(tiffOut["Make"].stringValue(), "Tervio Test Camera");
    EXPECT_EQ(tiffOut["Orientation"].int64Value(), 1);
    platform::Dictionary exifOut = (*metadata)[KSImagePropertyExifDictionary].dictionary();
    EXPECT_EQ(exifOut["DateTimeOriginal"].stringValue(), "2024:05:06 07:08:09");
    EXPECT_EQ(exifOut["PixelXDimension"].int64Value(), 1600);
}

// A photo taken turned (EXIF orientation 6: the stored pixels need a
// quarter turn clockwise) is shown and burnt in upright, and says so.
TEST_F(CanvasTest, TurnedPhotoIsBurntInUpright) {
    std::string base = writeCanvasPhoto("turned.jpg", 400, 300, KSImageSaveFormatJPEG,
                                        platform::Dictionary{{KSImagePropertyOrientation, 6}});
    open(base);
    EXPECT_EQ(canvas->canvasSize(), (platform::Size{300, 400}));
    // A box over the top-left corner of the upright picture.
    canvas->addAnnotation(
        canvasAnnotation<MUBox>(0, 0, 60, 60, canvasStyle(Color{0, 0, 0, 1}, Color{0, 0, 0, 1})));
    std::string out = testHome() + "/turned-marked.jpg";
    ASSERT_TRUE(canvas->saveBaseOnFileToFile(base, out));
    auto metadata = KSImageMetadataOfURL(out, false, false, nullptr);
    ASSERT_TRUE(metadata);
    EXPECT_EQ((*metadata)[KSImagePropertyOrientation].int64Value(), 1);
    auto written = readCanvasImage(out);
    auto upright = readCanvasImage(base);
    ASSERT_TRUE(written && upright);
    EXPECT_EQ(written->pixelWidth(), 300u);
    EXPECT_EQ(written->pixelHeight(), 400u);
    EXPECT_LT(canvasImagePixel(*written, 20, 20).g, 30);
    // The sun of the stored picture (its top right) is now at the bottom
    // right, where the upright load of the original has it too.
    EXPECT_LE(
        channelDistance(canvasImagePixel(*written, 250, 300), canvasImagePixel(*upright, 250, 300)),
        12);
    EXPECT_GT(canvasImagePixel(*written, 225, 300).r, 200);
}

TEST_F(CanvasTest, BurnInOfAPhotoWithAlphaWritesPNG) {
    std::string base = writeCanvasPhoto("clip.png", 600, 400, KSImageSaveFormatPNG, {}, true);
    open(base);
    auto box = canvasAnnotation<MUBox>(100, 100, 100, 100,
                                       canvasStyle(Color{0, 0, 1, 1}, Color{0, 0, 1, 1}));
    canvas->addAnnotation(box);
    std::string out = testHome() + "/clip-marked.png";
    ASSERT_TRUE(canvas->saveBaseOnFileToFile(base, out));
    EXPECT_EQ(fileHead(out, 8), std::string("\x89PNG\r\n\x1a\n"));
    auto written = readCanvasImage(out);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pixelWidth(), 600u);
    EXPECT_EQ(canvasImagePixel(*written, 500, 50).a, 0) << "the transparent half stays";
    auto blue = canvasImagePixel(*written, 150, 150);
    EXPECT_EQ(blue.a, 255);
    EXPECT_GT(blue.b, 240);
    // The same read by Python's zlib: RGBA, the box blue and opaque, the
    // right half clear.
    std::string read = pythonPNGPixels(out, "150,150 500,50");
    EXPECT_EQ(read.substr(0, 22), "600 400 6\n0 0 255 255\n");
    EXPECT_EQ(read.substr(read.size() - 3), " 0\n") << read;
}

TEST_F(CanvasTest, BurnInWithoutABaseImageIsThe1024SquareOfTheMarkupAlone) {
    std::string junk = testHome() + "/junk.jpg";
    writeFileMakingFolders(junk, "not an image");
    open(junk);
    ASSERT_EQ(canvas->canvasSize(), (platform::Size{512, 512}));
    auto box =
        canvasAnnotation<MUBox>(0, 0, 256, 256, canvasStyle(Color{1, 1, 0, 1}, Color{1, 1, 0, 1}));
    canvas->addAnnotation(box);
    std::string out = testHome() + "/markup-only.jpg";
    ASSERT_TRUE(canvas->saveBaseOnFileToFile(junk, out));
    auto written = readCanvasImage(out);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pixelWidth(), 1024u);
    EXPECT_EQ(written->pixelHeight(), 1024u);
    auto yellow = canvasImagePixel(*written, 256, 256);
    EXPECT_GT(yellow.r, 220);
    EXPECT_GT(yellow.g, 220);
    EXPECT_LT(yellow.b, 60);
    auto outside = canvasImagePixel(*written, 800, 800);
    EXPECT_LT(outside.r + outside.g, 40);
}

// A panorama wider than a drawing surface can be (32767 pixels) is still
// marked, out to its far end.
TEST_F(CanvasTest, PanoramaWiderThanADrawingSurfaceIsBurntIn) {
    const uint32_t width = 33000, height = 200;
    std::string base = writeCanvasPhoto("panorama.jpg", width, height);
    open(base);
    platform::Size size = canvas->canvasSize();
    ASSERT_GT(size.width, 20);
    // A black bar over the last 12 to 2 canvas points of the width.
    canvas->addAnnotation(canvasAnnotation<MUBox>(
        size.width - 12, 0, 10, size.height, canvasStyle(Color{0, 0, 0, 1}, Color{0, 0, 0, 1}, 1)));
    std::string out = testHome() + "/panorama-marked.jpg";
    ASSERT_TRUE(canvas->saveBaseOnFileToFile(base, out));
    auto written = readCanvasImage(out);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pixelWidth(), width);
    EXPECT_EQ(written->pixelHeight(), height);
    auto bar = canvasImagePixel(*written, 32790, 100);
    EXPECT_LT(bar.r + bar.g + bar.b, 60);
    auto sky = canvasImagePixel(*written, 16010, 100);
    EXPECT_GT(sky.b, 200);
}

// The writer puts the picture beside the target and renames it over, so a
// refused write leaves the old file whole.
TEST_F(CanvasTest, FailedBurnInLeavesTheDestinationAsItWas) {
    std::string base = writeCanvasPhoto("keep.jpg", 400, 300);
    open(base);
    canvas->addAnnotation(
        canvasAnnotation<MUBox>(10, 10, 50, 50, canvasStyle(Color{1, 0, 0, 1}, std::nullopt)));
    EXPECT_FALSE(canvas->saveBaseOnFileToFile(base, "")) << "no destination";
    EXPECT_FALSE(canvas->saveBaseOnFileToFile(base, testHome() + "/missing/folder/out.jpg"));
    EXPECT_FALSE(std::filesystem::exists(testHome() + "/missing"));
    // A destination that is a folder: refused, nothing left beside it.
    std::string folder = testHome() + "/a-folder";
    std::filesystem::create_directories(folder);
    size_t before = std::distance(std::filesystem::directory_iterator(testHome()),
                                  std::filesystem::directory_iterator());
    EXPECT_FALSE(canvas->saveBaseOnFileToFile(base, folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    size_t after = std::distance(std::filesystem::directory_iterator(testHome()),
                                 std::filesystem::directory_iterator());
    EXPECT_EQ(before, after);
}
