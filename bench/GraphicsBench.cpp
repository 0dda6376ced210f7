// The drawing layer against bare Cairo and Pango calls doing the same work:
// a 64 x 64 map icon tinted by multiply and labelled with an outlined text
// (TERVIO_BENCH_ICONS times per round, 10,000 by default), and a 4000 x 3000
// photo aspect-filled into 1024 x 1024. The sides take turns round by round
// (5 rounds unless TERVIO_BENCH_ROUNDS says otherwise) and the ratio of the
// medians is printed at the end.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pango/pangocairo.h>

#include "BenchRatioReporter.h"
#include "foundation/image/KSImageProcess.h"
#include "platform/Screen.h"
#include "platform/graphics/Fonts.h"
#include "uikit/image/KSImageProcessExtension.h"

namespace {

// Times two drawing jobs, a batch of labelled icons and one photo resize, each done through
// KSImageProcess and again with direct Cairo and Pango calls. main builds the icon and the photo
// once, gives the KSImage objects to one side and the surfaces of their bitmaps to the other, and
// runs the four sides in interleaved rounds. The sizes, font, stroke and colours are written out
// separately on the two sides, so a change on one needs the same change on the other or the ratio
// compares different work.
int iconsPerRound() {
    const char* text = std::getenv("TERVIO_BENCH_ICONS");
    // atoi gives 0 for text that is not a number, and the lower bound of 1 turns that, or a
    // negative count, into a single icon.
    return std::max(1, text ? std::atoi(text) : 10000);
}

std::shared_ptr<KSImage> makeIcon() {
    std::vector<uint8_t> rgba(64 * 64 * 4, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // 31.5 is the middle of the indices 0 to 63, so the disc is symmetric. On row 31 the
            // pixel at x = 4 lies 27.5 away and is opaque, while x = 3 lies 28.5 away and is
            // transparent.
            double d = std::hypot(x - 31.5, y - 31.5);
            uint8_t* p = &rgba[size_t(y * 64 + x) * 4];
            p[0] = p[1] = p[2] = 230;
            p[3] = d < 28 ? 255 : 0;
        }
    return std::make_shared<KSImage>(64, 64, std::move(rgba), 1);
}

std::shared_ptr<KSImage> makePhoto() {
    std::vector<uint8_t> rgba(size_t(4000) * 3000 * 4);
    for (size_t y = 0; y < 3000; ++y)
        for (size_t x = 0; x < 4000; ++x) {
            uint8_t* p = &rgba[(y * 4000 + x) * 4];
            // The casts wrap at 256, so red at x = 40 is 280 - 256 = 24. The channels become
            // repeating ramps, which leaves detail across the whole photo for the filter to work
            // on.
            p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 5), p[2] = uint8_t((x + y) * 3), p[3] = 255;
        }
    auto photo = std::make_shared<KSImage>(4000, 3000, std::move(rgba), 1);
    // Every alpha byte is 255, so the channel can be declared as skipped; barePhoto likewise draws
    // into a surface without alpha.
    photo->setAlphaInfo(KSImageAlphaNoneSkipLast);
    return photo;
}

const platform::Color kTint{0.2, 0.6, 1, 1};

// Labels differ from icon to icon, as on a map.
std::string label(int i) {
    return "Camp " + std::to_string(i);
}

void ourIcon(const std::shared_ptr<KSImage>& icon, int i) {
    // The hotspot fractions go in by address, so they are set afresh for each icon and nothing
    // carries over from the call before.
    double fx = 0.5, fy = 0.1;
    auto image = KSImageProcess::
        imageBlendWithColorAlphaOverlappedByTextWithFontTextColorTextAlphaStrokeWidthStrokeColorMaxSizeHotspotFactionXHotspotFactionY(
            icon, kTint, 1, label(i), platform::Font::systemFont(12), platform::Color{0, 0, 0, 1},
            1, 2, platform::Color{1, 1, 1, 1}, KSGSize{200, 60}, &fx, &fy);
    benchmark::DoNotOptimize(image);
}

// The same icon with the calls written out: tint by multiply under the
// icon's alpha, then a canvas holding the icon and its label under it.
void bareIcon(cairo_surface_t* icon, int i) {
    // The Pango context is shared, so the text lock covers the layout's whole life. Being declared
    // first, the guard is released last, after the layout has been unreferenced.
    std::lock_guard<std::recursive_mutex> guard(platform::textLock());
    PangoLayout* layout = pango_layout_new(platform::sharedPangoContext());
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    // Absolute sizes are in Pango units, so 12 * PANGO_SCALE is 12 device units whatever the
    // context's resolution, matching the size 12 used in ourIcon.
    pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so this one can be freed at once.
    pango_font_description_free(font);
    std::string text = label(i);
    pango_layout_set_text(layout, text.c_str(), -1);
    // The label box in ourIcon is 200 wide; taking one unit off each side for the outline leaves
    // 198 for the text.
    pango_layout_set_width(layout, 198 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double tw = double(logical.width) / PANGO_SCALE, th = double(logical.height) / PANGO_SCALE;
    double bw = tw + 2, bh = th + 2;
    // The label is centred under the icon, whose middle is x = 32. Text 90 wide and 14 high gives
    // bw = 92, lx = -14, x1 = -14, x2 = 78 and y2 = 80, so the canvas is 92 x 80 with the icon
    // starting at x = 14. Text 60 wide gives lx = 1 and the canvas keeps the icon's 64.
    double lx = 32 - bw / 2, ly = 64;
    double x1 = std::min(0.0, lx), x2 = std::max(64.0, lx + bw), y2 = 64 + bh;

    cairo_surface_t* tinted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* t = cairo_create(tinted);
    cairo_set_source_surface(t, icon, 0, 0);
    cairo_paint(t);
    // The icon has to be laid down before the operator changes, as multiply works on what is
    // already there. A 230 grey is about 0.90, and times the tint's red of 0.2 it becomes about
    // 0.18. Masking with the icon leaves its transparent pixels untouched.
    cairo_set_operator(t, CAIRO_OPERATOR_MULTIPLY);
    cairo_set_source_rgba(t, kTint.red, kTint.green, kTint.blue, 1);
    cairo_mask_surface(t, icon, 0, 0);
    cairo_destroy(t);

    // Rounded up, so a fractional text width does not lose its last column.
    cairo_surface_t* canvas = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, int(std::ceil(x2 - x1)), int(std::ceil(y2)));
    cairo_t* c = cairo_create(canvas);
    // Subtracting x1 moves icon coordinates to canvas coordinates; it shifts something only when
    // the label is wider than the icon.
    cairo_set_source_surface(c, tinted, -x1, 0);
    cairo_paint(c);
    // The extra 1 on both axes is half the stroke width, which keeps the outline inside the box
    // measured as bw by bh.
    cairo_move_to(c, lx - x1 + 1, ly + 1);
    pango_cairo_layout_path(c, layout);
    cairo_set_line_width(c, 2);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_stroke(c);
    // Stroking clears the path and with it the current point, so the position is set again. The
    // text is filled after the stroke to cover the inner half of the outline.
    cairo_move_to(c, lx - x1 + 1, ly + 1);
    cairo_set_source_rgb(c, 0, 0, 0);
    pango_cairo_show_layout(c, layout);
    cairo_destroy(c);
    // Cairo asks for a flush before the pixels are read directly.
    cairo_surface_flush(canvas);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(canvas));
    cairo_surface_destroy(canvas);
    cairo_surface_destroy(tinted);
    g_object_unref(layout);
}

void ourPhoto(const std::shared_ptr<KSImage>& photo) {
    auto image = KSImageProcess::resizeImageWithScaleModeForSizeScaleFactor(photo, 2,
                                                                            KSGSize{1024, 1024}, 1);
    benchmark::DoNotOptimize(image);
}

void barePhoto(cairo_surface_t* photo) {
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1024, 1024);
    cairo_t* c = cairo_create(out);
    // Aspect fill takes the larger scale: max(0.256, 0.341) = 0.341. The photo becomes about 1365
    // x 1024, so x is shifted by about -170.7 to crop both sides evenly and y by 0.
    double k = std::max(1024.0 / 4000, 1024.0 / 3000);
    cairo_translate(c, (1024 - 4000 * k) / 2, (1024 - 3000 * k) / 2);
    cairo_scale(c, k, k);
    cairo_set_source_surface(c, photo, 0, 0);
    // Extend and filter belong to the pattern that set_source_surface has just created, so they
    // must be set after it. Padding keeps the edge pixels from blending with the transparency
    // outside the photo.
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(out);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(out));
    cairo_surface_destroy(out);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    int icons = iconsPerRound();
    // Both sides draw at one pixel per point.
    platform::setMainScreenSizeScale(platform::mainScreenSize(), 1);
    auto icon = makeIcon();
    auto photo = makePhoto();
    // The bare side starts from the same pixels as surfaces of its own.
    cairo_surface_t* iconSurface = icon->bitmap()->surface();
    cairo_surface_t* photoSurface = photo->bitmap()->surface();
    // The lambdas hold references to locals of main, which stay in scope until the benchmarks have
    // run. The names are also the keys of the medians printed below.
    std::vector<BenchSide> sides = {
        {"BM_BareCairoIcons",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (int i = 0; i < icons; ++i)
                     bareIcon(iconSurface, i);
         }},
        {"BM_OurIcons",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (int i = 0; i < icons; ++i)
                     ourIcon(icon, i);
         }},
        {"BM_BareCairoPhoto",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 barePhoto(photoSurface);
         }},
        {"BM_OurPhoto",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 ourPhoto(photo);
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        // One iteration per round, so repetition comes from the rounds alone; real time makes wall
        // clock the compared figure.
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    std::printf("\nMedians of %d rounds:\n", rounds);
    std::printf("  %d tinted and labelled icons: ours %.1f ms, bare Cairo %.1f ms, ratio %.2fx\n",
                icons, medians["BM_OurIcons"], medians["BM_BareCairoIcons"],
                medians["BM_OurIcons"] / medians["BM_BareCairoIcons"]);
    std::printf("  4000 x 3000 photo aspect-filled to 1024: ours %.1f ms, bare Cairo %.1f ms, "
                "ratio %.2fx\n",
                medians["BM_OurPhoto"], medians["BM_BareCairoPhoto"],
                medians["BM_OurPhoto"] / medians["BM_BareCairoPhoto"]);
    benchmark::Shutdown();
    return 0;
}
