// The markup data and drawing against plain anchors:
//  - writing and reading 500 hand-drawn groups of 1,024 bezier points (four
//    strokes of 256) through the markup data, against the same floats
//    written and read with plain memcpy loops;
//  - drawing 1,000 mixed annotations (arrows, boxes, ellipses, polylines
//    with their contrast border, polygons, bezier lines and areas) onto
//    2048 x 2048 through the drawers, against the same paths stroked and
//    filled with bare Cairo calls.
// The sides take turns round by round (5 rounds unless TERVIO_BENCH_ROUNDS
// says otherwise); the ratios of the medians are printed at the end.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "BenchRatioReporter.h"
#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "markup/geometry/MUBezierGeometry.h"
#include "markup/geometry/MUCollectionGeometry.h"
#include "markup/geometry/MUPolyGeometry.h"
#include "markup/render/MUAnnotationRender.h"

namespace {

using AnnotationList = std::vector<std::shared_ptr<MUAnnotation>>;

// The stroke sizes also serve as the layout of the plain byte stream: 500 groups x 4 strokes x 256
// points are 512,000 points, and at 28 bytes each plainWrite makes 14,336,000 bytes. Since
// plainRead takes its shape from these constants, a change here has to reach makeGroups,
// plainWrite and plainRead together, which sharing the names ensures.
constexpr int kGroups = 500;
constexpr int kStrokes = 4;
constexpr int kStrokePoints = 256;
constexpr double kSide = 2048;
constexpr int kShapes = 1000;

// Each stroke is a random walk from a start in 0..2000, moving at most 3 units per axis from point
// to point, so neighbours stay close as in a drawn line. The fixed seed gives every run the same
// groups.
AnnotationList makeGroups() {
    std::mt19937 rng(58);
    std::uniform_real_distribution<double> step(-3, 3), start(0, 2000);
    AnnotationList list;
    for (int g = 0; g < kGroups; ++g) {
        auto collection = std::make_shared<MUCollectionGeometry>();
        for (int s = 0; s < kStrokes; ++s) {
            auto stroke = MUBezierGeometry::initWithCapacity(kStrokePoints);
            KSGPoint p{start(rng), start(rng)};
            for (int i = 0; i < kStrokePoints; ++i) {
                // The first control point is taken before p moves, so it lies near the previous
                // point, while the second is set off from the new one. With p at (100, 100), c1
                // falls within 97..103 on both axes; if p then becomes (102, 99), the second
                // control point is (101, 100).
                KSGPoint c1{p.x + step(rng), p.y + step(rng)};
                p = KSGPoint{p.x + step(rng), p.y + step(rng)};
                stroke->addPointWithCp1Cp2(p, c1, KSGPoint{p.x - 1, p.y + 1});
            }
            collection->addGeometry(stroke);
        }
        auto group = std::make_shared<MUBezierLineGroup>();
        group->setGeometry(collection);
        auto style = MUAnnotationStyle::style();
        style->setColorForStyleOfID(platform::Color{1, 0, 0, 1}, MUAnnotationStyleIDStrokeColor);
        style->setDoubleForStyleOfID(4, MUAnnotationStyleIDLineWidth);
        group->setStyle(style);
        list.push_back(group);
    }
    return list;
}

// The anchor: every coordinate written as float32 and read back into bezier
// points, with memcpy.
struct PlainStrokes {
    std::vector<std::vector<MUBezierPoint>> strokes;
};

// Flattens the groups into one list of strokes, in group order and then stroke order. The casts go
// unchecked, so every annotation passed in must hold a collection made up of bezier geometries, as
// those of makeGroups do.
PlainStrokes plainOf(const AnnotationList& groups) {
    PlainStrokes plain;
    for (const auto& g : groups)
        for (const auto& m :
             std::dynamic_pointer_cast<MUCollectionGeometry>(g->geometry())->geometries()) {
            auto b = std::dynamic_pointer_cast<MUBezierGeometry>(m);
            // Copies the range of points, so the plain side reads its own vectors and not the
            // geometry objects.
            plain.strokes.emplace_back(b->bezierPoints(), b->bezierPoints() + b->count());
        }
    return plain;
}

// Writes seven floats a point with no counts or separators between strokes. Nothing is reserved up
// front, so the regrowth of the buffer is part of the time measured.
std::vector<uint8_t> plainWrite(const PlainStrokes& plain) {
    std::vector<uint8_t> out;
    for (const auto& stroke : plain.strokes)
        for (const MUBezierPoint& p : stroke) {
            float v[7] = {float(p.point.x), float(p.point.y), float(p.cp1.x),   float(p.cp1.y),
                          float(p.cp2.x),   float(p.cp2.y),   float(p.reserved)};
            // The old size is where this point goes: the third point starts at 56 and grows the
            // buffer to 84 bytes. data() has to be asked for after the resize, which may move the
            // storage.
            size_t at = out.size();
            out.resize(at + sizeof v);
            std::memcpy(out.data() + at, v, sizeof v);
        }
    return out;
}

// Expects exactly the bytes plainWrite makes from all the groups: the stream carries no lengths,
// so the offset simply advances 28 bytes a point through strokes sized by the constants.
std::vector<std::vector<MUBezierPoint>> plainRead(const std::vector<uint8_t>& data) {
    std::vector<std::vector<MUBezierPoint>> strokes(kGroups * kStrokes);
    size_t at = 0;
    for (auto& stroke : strokes) {
        stroke.resize(kStrokePoints);
        for (MUBezierPoint& p : stroke) {
            float v[7];
            std::memcpy(v, data.data() + at, sizeof v);
            at += sizeof v;
            // The order of the values must match the array filled in plainWrite.
            p = MUBezierPoint{{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, v[6]};
        }
    }
    return strokes;
}

// Corners lie in 40..1848 and sides are at most 160, so every rectangle ends by 2008 and stays
// inside the 2048 square with room for its line width.
AnnotationList makeShapes() {
    std::mt19937 rng(580);
    std::uniform_real_distribution<double> pos(40, kSide - 200), size(20, 160), unit(0, 1);
    AnnotationList list;
    for (int i = 0; i < kShapes; ++i) {
        KSGRect r{{pos(rng), pos(rng)}, {size(rng), size(rng)}};
        auto style = MUAnnotationStyle::style();
        style->setColorForStyleOfID(platform::Color{unit(rng), unit(rng), unit(rng), 1},
                                    MUAnnotationStyleIDStrokeColor);
        style->setDoubleForStyleOfID(2 + 6 * unit(rng), MUAnnotationStyleIDLineWidth);
        std::shared_ptr<MUAnnotation> a;
        // The seven kinds take turns; 1000 = 142 x 7 + 6, so the last kind, the bezier area, comes
        // 142 times and the others 143.
        switch (i % 7) {
        case 0:
            a = MUAnnotation::initWithRectStyle<MUArrow>(r, style.get());
            break;
        case 1:
            a = MUAnnotation::initWithRectStyle<MUBox>(r, style.get());
            break;
        case 2:
            a = MUAnnotation::initWithRectStyle<MUEllipse>(r, style.get());
            break;
        case 3:
            a = MUAnnotation::initWithRectStyle<MUPolyline>(r, style.get());
            break;
        case 4:
            a = MUAnnotation::initWithRectStyle<MUPolygon>(r, style.get());
            break;
        case 5:
            a = MUAnnotation::initWithRectStyle<MUBezierLine>(r, style.get());
            break;
        default:
            a = MUAnnotation::initWithRectStyle<MUBezierArea>(r, style.get());
            break;
        }
        // Every arrow gets a translucent fill, and the other kinds get one on even i. As 7 is odd,
        // each of those kinds alternates: the boxes at 1, 8 and 15 go without, with and without.
        if (i % 7 == 0 || i % 2 == 0)
            a->style()->setColorForStyleOfID(platform::Color{unit(rng), unit(rng), unit(rng), 0.8},
                                             MUAnnotationStyleIDFillColor);
        list.push_back(a);
    }
    return list;
}

// What the drawers do for each shape, in plain Cairo: the paths made once,
// then filled and stroked (lines over their border underlay).
struct BareShape {
    // The stroke must be set for every shape and the border for every line, since drawBare
    // dereferences them unchecked; only the fill may be absent.
    platform::Path path;
    bool area = false;
    std::optional<platform::Color> stroke, fill, border;
    double width = 3, borderWidth = 0;
};

// Runs once before the timing, so building paths and looking up styles cost the bare side nothing
// while it is measured.
std::vector<BareShape> bareOf(const AnnotationList& shapes) {
    std::vector<BareShape> out;
    for (const auto& a : shapes) {
        auto shape = std::dynamic_pointer_cast<MUShape>(a);
        BareShape b;
        b.path = *shape->newPathWithTransform(nullptr);
        b.area = shape->isShapeOfArea();
        const MUAnnotationStyle& s = *a->style();
        b.stroke = s.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, std::nullopt);
        b.fill = s.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDFillColor, std::nullopt);
        b.width = s.doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 3);
        if (!b.area) {
            b.border = MUContrastColor(b.stroke, 0.1, 0.2);
            // The underlay is wider than the line by a third of its width, held to 6..10. The
            // widths here reach only 8, so the lower bound applies: a 5 wide line gets an 11 wide
            // border, 3 showing on each side.
            b.borderWidth = b.width + std::clamp(b.width / 3, 6.0, 10.0);
        }
        out.push_back(std::move(b));
    }
    return out;
}

void bareSource(cairo_t* cr, const platform::Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// The surface is made and released within each call, so both count in the time, as the context
// made in drawOurs does.
void drawBare(const std::vector<BareShape>& shapes) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kSide), int(kSide));
    cairo_t* cr = cairo_create(surface);
    for (const BareShape& s : shapes) {
        cairo_new_path(cr);
        s.path.appendTo(cr);
        if (s.area) {
            // Cairo keeps cap, join and width from one shape to the next, so both branches set all
            // three.
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            cairo_set_line_width(cr, s.width);
            if (s.fill) {
                bareSource(cr, *s.fill);
                // Preserving keeps the path for the stroke that follows; a plain fill would clear
                // it.
                cairo_fill_preserve(cr);
            }
            bareSource(cr, *s.stroke);
            cairo_stroke(cr);
        } else {
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_width(cr, s.borderWidth);
            bareSource(cr, *s.border);
            // The wide border goes down first and keeps the path, so the narrower line covers its
            // middle.
            cairo_stroke_preserve(cr);
            cairo_set_line_width(cr, s.width);
            bareSource(cr, *s.stroke);
            cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
}

// A render is made for each shape on every call, so that work is timed along with the drawing.
void drawOurs(const AnnotationList& shapes) {
    auto context = platform::GraphicsContext::makeImageContext({kSide, kSide}, false, 1);
    KSGRect bounds{{0, 0}, {kSide, kSide}};
    for (const auto& a : shapes) {
        auto render = MUAnnotationRender::renderForAnnotation(a);
        render->drawInBoundsContextZoomScaleHitTest(bounds, context.get(), 1, false);
    }
    benchmark::DoNotOptimize(context->finishBitmap());
}

} // namespace

// All inputs are built before any benchmark runs, and each plain input is derived from the same
// annotations as its markup counterpart, so the two sides of a ratio handle equal content.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    AnnotationList groups = makeGroups();
    PlainStrokes plain = plainOf(groups);
    platform::Bytes encoded = *TRMarkUpViewController::encodedDataOfAnnotations(&groups);
    std::vector<uint8_t> plainBytes = plainWrite(plain);
    AnnotationList shapes = makeShapes();
    std::vector<BareShape> bare = bareOf(shapes);

    // The lambdas hold references to the locals above, which must therefore outlive the run. The
    // names are the keys the report uses to find the medians.
    std::vector<BenchSide> sides = {
        {"BM_PlainWrite",
         [&](benchmark::State& s) {
             // The returned buffer dies within the iteration, so freeing it is timed too; the same
             // holds for the other read and write sides.
             for (auto _ : s)
                 benchmark::DoNotOptimize(plainWrite(plain));
         }},
        {"BM_MarkupEncode",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(
                     TRMarkUpViewController::encodedDataOfAnnotations(&groups));
         }},
        {"BM_PlainRead",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(plainRead(plainBytes));
         }},
        {"BM_MarkupDecode",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 benchmark::DoNotOptimize(
                     TRMarkUpViewController::annotationsFromEncodedData(encoded));
         }},
        {"BM_BareCairoShapes",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 drawBare(bare);
         }},
        {"BM_MarkupDrawShapes",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 drawOurs(shapes);
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto m = BenchMediansByName(reporter);
    std::printf("\nMedians of %d rounds; %d groups of %d bezier points (%zu bytes of markup data), "
                "%d shapes on %.0f x %.0f:\n",
                rounds, kGroups, kStrokes * kStrokePoints, encoded.size(), kShapes, kSide, kSide);
    // Each ratio divides the markup median by the plain one, so 30 ms against 10 ms prints 3.00x.
    // The goals are only printed: missing one leaves the exit code at 0.
    std::printf("  encode: %.2f ms against memcpy %.2f ms, ratio %.2fx (goal: within 4x)\n",
                m["BM_MarkupEncode"], m["BM_PlainWrite"],
                m["BM_MarkupEncode"] / m["BM_PlainWrite"]);
    std::printf("  decode: %.2f ms against memcpy %.2f ms, ratio %.2fx (goal: within 4x)\n",
                m["BM_MarkupDecode"], m["BM_PlainRead"], m["BM_MarkupDecode"] / m["BM_PlainRead"]);
    std::printf("  draw: %.2f ms against bare Cairo %.2f ms, ratio %.2fx (goal: within 1.3x)\n",
                m["BM_MarkupDrawShapes"], m["BM_BareCairoShapes"],
                m["BM_MarkupDrawShapes"] / m["BM_BareCairoShapes"]);
    benchmark::Shutdown();
    return 0;
}
