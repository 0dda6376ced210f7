// Burning markup into a photo against the bare cost of the photo itself:
//  - ours: the markup canvas saves a 4032 x 3024 JPEG with 50 annotations
//    (boxes, ellipses, arrows with labels, polylines, polygons and text
//    boxes) into a new file: decode, draw the photo and the markup at the
//    photo's pixel size, read and write the metadata, encode at quality 0.95;
//  - the anchor: the same JPEG decoded and encoded again at quality 95 with
//    bare libjpeg calls, without markup or metadata.
// The sides take turns round by round (5 rounds unless TERVIO_BENCH_ROUNDS
// says otherwise); the ratio of the medians is printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "BenchRatioReporter.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSMediaUtility.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/annotation/MUShapes.h"
#include "markup/canvas/MUContainerView.h"
#include "platform/Screen.h"

namespace {

constexpr uint32_t kWidth = 4032;
constexpr uint32_t kHeight = 3024;
constexpr int kAnnotations = 50;

// A photo-like picture (gradients and a grid), so the encoder has detail to
// work on.
void writePhoto(const std::string& path) {
    // Four bytes a pixel: 4032 x 3024 x 4 is 48,771,072 bytes. The size_t cast widens the product
    // before it is multiplied out, here and in the index below.
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
            bool grid = x % 97 == 0 || y % 89 == 0;
            // Red rises from 0 to 254 across the width; a grid pixel (each 97th column, each 89th
            // row) has bit 0x40 flipped, which gives the encoder a hard edge. At x = 97 the ramp
            // gives 97 * 255 / 4032 = 6, and the flip makes it 70.
            p[0] = uint8_t((x * 255 / kWidth) ^ (grid ? 0x40 : 0));
            p[1] = uint8_t(y * 255 / kHeight);
            // Blue climbs one step for each 7 pixels of x + y and wraps to 0 after 1,792, so it
            // forms diagonal bands.
            p[2] = uint8_t(((x + y) / 7) % 256);
            p[3] = 255;
        }
    auto image = std::make_shared<KSImage>(kWidth, kHeight, std::move(rgba), 1.0);
    KSError error;
    KSImageSaveToURL(image, {}, KSImageSaveFormatJPEG, path, &error, 0.9f);
}

// The index picks the kind and the generator picks the place. Over 50 calls the boxes and ellipses
// come 9 times each and the other four kinds 8 times each. The generator is taken by reference so
// that each call goes on with the sequence; a copy would put all the annotations on the same
// rectangle.
std::shared_ptr<MUAnnotation> makeAnnotation(int i, std::mt19937& rng) {
    std::uniform_real_distribution<double> x(0, 700), y(0, 500), side(40, 140);
    // Braced initialisers are evaluated left to right, so x, y, width and height are drawn in that
    // fixed order. The far edges stay within 840 x 640.
    KSGRect rect{{x(rng), y(rng)}, {side(rng), side(rng)}};
    auto style = MUAnnotationStyle::style();
    style->setColorForStyleOfID(platform::Color{0.9, 0.2, 0.1, 1}, MUAnnotationStyleIDStrokeColor);
    style->setDoubleForStyleOfID(5, MUAnnotationStyleIDLineWidth);
    switch (i % 6) {
    case 0:
        style->setColorForStyleOfID(platform::Color{0.2, 0.5, 1, 0.5},
                                    MUAnnotationStyleIDFillColor);
        return MUAnnotation::initWithRectStyle<MUBox>(rect, style.get());
    case 1:
        return MUAnnotation::initWithRectStyle<MUEllipse>(rect, style.get());
    case 2:
        style->setIntegerForStyleOfID(MUArrowEndTypeBothHeads, MUAnnotationStyleIDArrowEndType);
        style->setTextForStyleOfID("12.5 m", MUAnnotationStyleIDText);
        style->setDoubleForStyleOfID(30, MUAnnotationStyleIDTextSize);
        return MUAnnotation::initWithRectStyle<MUArrow>(rect, style.get());
    case 3:
        style->setBooleanForStyleOfID(true, MUAnnotationStyleIDContrastBorder);
        return MUAnnotation::initWithRectStyle<MUPolyline>(rect, style.get());
    case 4:
        return MUAnnotation::initWithRectStyle<MUPolygon>(rect, style.get());
    default:
        style->setTextForStyleOfID("Crack in the wall", MUAnnotationStyleIDText);
        style->setColorForStyleOfID(platform::Color{1, 1, 1, 1}, MUAnnotationStyleIDTextColor);
        style->setBooleanForStyleOfID(true, MUAnnotationStyleIDTextBorder);
        return MUAnnotation::initWithRectStyle<MUText>(rect, style.get());
    }
}

// The anchor: decode to RGB rows and encode them again at quality 95.
void bareReencode(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    FILE* out = std::fopen(to.c_str(), "wb");
    // fclose must not be given a null handle, so each file is tested before it is closed when the
    // other failed to open.
    if (!in || !out) {
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        return;
    }
    jpeg_decompress_struct d;
    jpeg_error_mgr derr;
    // The error manager has to be in place before the create call, which can already report an
    // error. The standard one ends the process on a fatal error, which is why no return values are
    // checked below.
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, in);
    jpeg_read_header(&d, TRUE);
    // jpeg_read_header fills in a default output colour space, so the choice must come after it,
    // and before jpeg_start_decompress, which fixes the output format and size.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    size_t stride = size_t(d.output_width) * 3;
    std::vector<uint8_t> pixels(stride * d.output_height);
    // jpeg_read_scanlines moves output_scanline forward itself, so the row address is worked out
    // from it before each call. At 4032 pixels a row takes 12,096 bytes.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &pixels[stride * d.output_scanline];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_compress_struct c;
    jpeg_error_mgr cerr;
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = d.output_width;
    c.image_height = d.output_height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality, so
    // jpeg_set_quality has to follow them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &pixels[stride * c.next_scanline];
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Finishing writes out the last buffered data, so it must come before the output file is
    // closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(in);
    std::fclose(out);
}

} // namespace
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    std::string home = BenchMakeHome();
    if (home.empty())
        return 1;
    platform::setMainScreenSizeScale(platform::Size{390, 844}, 3);
    std::string photo = home + "/photo.jpg";
    // The photo has to be on disk before the canvas is made from its path and before either side
    // reads it.
    writePhoto(photo);

    auto canvas = platform::View::make<MUContainerView>(
        platform::Rect{0, 0, 390, 844}, platform::EdgeInsets{86, 60, 70, 60}, photo);
    std::mt19937 rng(90);
    // The annotations are added once, outside the timed loops, so a pass pays for the saving and
    // not for building the markup.
    for (int i = 0; i < kAnnotations; ++i)
        canvas->addAnnotation(makeAnnotation(i, rng));

    // The lambdas hold photo, home and canvas by reference, so these locals must outlive the
    // benchmark run. Each side overwrites its own output file on each pass.
    std::vector<BenchSide> sides = {
        {"BM_BareJPEGReencode",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 bareReencode(photo, home + "/bare.jpg");
         }},
        {"BM_MarkupBurnIn",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(
                     canvas->saveBaseOnFileToFile(photo, home + "/marked.jpg"));
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto m = BenchMediansByName(reporter);
    std::printf("\nMedians of %d rounds; %u x %u JPEG, %zu annotations on a %.0f x %.0f canvas:\n",
                rounds, kWidth, kHeight, size_t(canvas->countOfMarkups()),
                canvas->canvasSize().width, canvas->canvasSize().height);
    std::printf("  burn-in: %.1f ms against bare libjpeg re-encoding %.1f ms, ratio %.2fx "
                "(goal: within 1.5x)\n",
                m["BM_MarkupBurnIn"], m["BM_BareJPEGReencode"],
                m["BM_MarkupBurnIn"] / m["BM_BareJPEGReencode"]);
    // The error_code overload keeps a failed clean-up from throwing after the results are printed.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    benchmark::Shutdown();
    return 0;
}
