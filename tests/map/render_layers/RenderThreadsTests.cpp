// Render threads draw tiles of every layer while the main thread changes
// what the layers hold and which items are highlighted. Run by hand under
// ThreadSanitizer as well; TERVIO_STRESS=1 draws many more rounds.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "map/gis/GISLayerTestSupport.h"
#include "map/render/TRMapRenderShareLayer.h"
#include "map/render/TRiOSGISLayerRender.h"
#include "map/render/TRiOSLabelEffectLayerRender.h"
#include "map/render_layers/RenderLayersTestSupport.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "platform/Dispatch.h"
#include "support/GeometryTestSupport.h"
#include "support/RecordingMapViewManager.h"

using namespace render_layers_test;
using platform::MapTile;
using platform::TileDriver;
using tervio::test::GISLayerStoreTest;
using tervio::test::ScreenScale;

namespace {

// The test class is registered, tied to the layer and removed again under this one ID.
constexpr uint64_t kThreadsClassID = 2000002;

// The 3 x 3 tiles around kLayerTile, row by row.
std::vector<MapTile> threadsTiles() {
    // The tile at offset (dx, dy) gets index (dy + 1) * 3 + dx + 1, so kLayerTile is index 4 and
    // the tile above it index 1. The mosaic test relies on this order.
    std::vector<MapTile> tiles;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            tiles.push_back({kLayerTile.x + dx, kLayerTile.y + dy, kLayerTile.z});
    return tiles;
}

// A pixel of the 3 x 3 mosaic (0..767) as a map point.
TRMapPoint mosaicPoint(double x, double y) {
    // kLayerTile is the middle tile, so mosaic pixel (256, 256) is its pixel (0, 0), and (0, 0) is
    // the corner of the tile up and to the left.
    return px(x - 256, y - 256);
}

TRLocationCoordinate mosaicCoordinate(double x, double y) {
    return TRCoordinateForMapPoint(mosaicPoint(x, y));
}

// Everything the map draws above its base tiles, in drawing order.
class LayerScene {
public:
    // The effects pointer is passed on to renderers and not owned here, so the caller has to keep
    // that object alive as long as the scene.
    LayerScene(GISLayerStoreTest& store, std::shared_ptr<TRUserGISLayer> gis,
               const TRiOSMapEffectManager* effects)
        : gis_(std::move(gis)) {
        shared = std::make_shared<TRMapRenderShareLayer>(51);
        labels = std::make_shared<TRMapLabelLayer>();
        effect = std::make_shared<TRMapEffectLayer>();
        (void)store;
        // The members were added to the layer earlier, so its features are loaded here, before a
        // renderer is asked for a tile.
        gis_->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, false);
        renderers = {std::make_shared<TRiOSGISLayerRender>(gis_, effects),
                     std::make_shared<TRiOSRenderSharedRender>(shared, effects),
                     std::make_shared<TRiOSEffectLayerRender>(effect),
                     std::make_shared<TRiOSLabelLayerRender>(labels)};
    }

    // The renderers hold these same objects, so a change made through them affects tiles that are
    // still to be drawn.
    std::shared_ptr<TRMapRenderShareLayer> shared;
    std::shared_ptr<TRMapLabelLayer> labels;
    std::shared_ptr<TRMapEffectLayer> effect;
    TileDriver::Renderers renderers;

private:
    std::shared_ptr<TRUserGISLayer> gis_;
};

// The display mode includes the label, so the title can appear once the line is also in the label
// layer.
std::shared_ptr<TRMapShape> sceneLine(uint64_t id, std::vector<TRMapPoint> points, KSColor colour,
                                      double width, const char* title) {
    auto line = std::make_shared<TRMapPolyline>(layerListOf(points, TRCoordinateListGeometryLine));
    line->setItemID(id);
    line->setLineColor(colour);
    line->setLineWidth(width);
    line->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeLabel);
    line->setTitle(std::string(title));
    return line;
}

// The outline is the same for each polygon; callers choose just the fill and the title.
std::shared_ptr<TRMapShape> scenePolygon(uint64_t id, std::vector<TRMapPoint> points,
                                         KSColor fill, const char* title) {
    auto polygon =
        std::make_shared<TRMapPolygon>(layerListOf(points, TRCoordinateListGeometryPolygon));
    polygon->setItemID(id);
    polygon->setFillColor(fill);
    polygon->setLineColor(KSColorMake(20, 90, 20, 100));
    polygon->setLineWidth(2);
    polygon->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill |
                            TRShapeDisplayModeLabel);
    polygon->setTitle(std::string(title));
    return polygon;
}

// Gives the tests a GIS layer with four named fields, styled by a feature class of their own.
class RenderThreadsTest : public GISLayerStoreTest {
protected:
    void SetUp() override {
        GISLayerStoreTest::SetUp();
        auto k = std::make_shared<TRUserFeatureClass>();
        k->setItemID(kThreadsClassID);
        TRStyleDictionary& s = k->baseStyleValues();
        s.setIntStyleForID(1, TRFeatureStyleIDShapeStrokeMode);
        s.setColorStyleForID(KSColorMake(120, 60, 0, 100), TRFeatureStyleIDShapeStrokeColor);
        s.setFloatStyleForID(1, TRFeatureStyleIDShapeStrokeAlpha);
        s.setFloatStyleForID(2, TRFeatureStyleIDShapeStrokeWidth);
        s.setIntStyleForID(1, TRFeatureStyleIDShapeFillMode);
        s.setColorStyleForID(KSColorMake(250, 200, 80, 100), TRFeatureStyleIDShapeFillColor);
        // The mosaic test depends on this value: 0.6 * 255 = 153 is the alpha it expects in a
        // field.
        s.setFloatStyleForID(0.6f, TRFeatureStyleIDShapeFillAlpha);
        s.setBooleanStyleForID(true, TRFeatureStyleIDShapeLabelDisplay);
        s.setTextStyleForID(std::string("[:name]"), TRFeatureStyleIDShapeLabelText);
        // The shared manager outlives the test, so TearDown has to take the class out again.
        TRUserFeatureClassManager::sharedManager().addFeatureClass(k);
        gis_ = addLayer(TRMapGISLayerGeometryTypeSurface);
        gis_->setAssociatedClassID(kThreadsClassID);
        // Each row is left, top, right, bottom in mosaic pixels. The lower two fields cross the
        // tile edge at y 256 and the right two the one at x 512, so the fourth lies on four tiles.
        const double fields[][4] = {{300, 60, 420, 160}, {440, 60, 560, 160}, {300, 180, 420, 280},
                                    {440, 180, 560, 280}};
        const char* names[] = {"North field", "Orchard", "Meadow", "Barley"};
        for (int i = 0; i < 4; ++i) {
            const double* f = fields[i];
            auto field = std::make_shared<TRUserPolygon>(
                listOf({mosaicCoordinate(f[0], f[1]), mosaicCoordinate(f[2], f[1]),
                        mosaicCoordinate(f[2], f[3]), mosaicCoordinate(f[0], f[3])},
                       TRCoordinateListGeometryPolygon));
            field->setTitle(std::string(names[i]));
            addMember(field, gis_);
            // IDs are kept in the order of the table, so index 3 is Barley.
            fieldIDs_.push_back(field->itemID());
        }
    }
    void TearDown() override {
        // The class goes before the base class clears up, the reverse of the order in SetUp.
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(kThreadsClassID);
        GISLayerStoreTest::TearDown();
    }

    std::shared_ptr<TRUserGISLayer> gis_;
    std::vector<uint64_t> fieldIDs_;
};

} // namespace

TEST_F(RenderThreadsTest, RenderThreadsDrawWhileTheMainThreadChangesTheLayers) {
    ScreenScale screen(2);
    map_test::RecordingMapScreen mapScreen;
    auto manager = map_test::makeRecordingMap(mapScreen, false);
    // Works on the manager through a plain pointer, so the manager is declared first and destroyed
    // last.
    TRMapViewManagerEffectManager effects(manager.get());
    LayerScene scene(*this, gis_, &effects);
    std::vector<std::shared_ptr<TRMapItem>> shapes;
    // Odd numbers become lines with widths from 1 to 5, even ones triangles. They step down the
    // mosaic from y 40 to y 684, so the shapes are spread over its three rows of tiles.
    for (int i = 0; i < 24; ++i) {
        double y = 40 + i * 28;
        if (i % 2)
            shapes.push_back(sceneLine(20000 + i, {mosaicPoint(20, y), mosaicPoint(740, y + 20)},
                                       KSColorMake(0, 0, 255, 100), 1 + i % 5, "Line"));
        else
            shapes.push_back(scenePolygon(20000 + i,
                                          {mosaicPoint(30 + i * 25, y), mosaicPoint(90 + i * 25, y),
                                           mosaicPoint(90 + i * 25, y + 50)},
                                          KSColorMake(0, 200, 0, 40), "Area"));
        // The z orders 0, 1 and 2 take turns, so neighbouring shapes fall into different levels.
        std::static_pointer_cast<TRMapShape>(shapes.back())->setZOrder(int16_t(i % 3));
    }
    // With 9 tiles a round this makes 108 tiles normally and 3600 in the stress run.
    const int rounds = std::getenv("TERVIO_STRESS") ? 400 : 12;
    const auto tiles = threadsTiles();
    TileDriver driver(8, 2);
    std::mutex mutex;
    std::condition_variable cv;
    // Both counters are written by the drawing callbacks and belong to the mutex above.
    size_t done = 0, blank = 0;
    for (int r = 0; r < rounds; ++r)
        for (const auto& tile : tiles)
            driver.drawTileAsync(scene.renderers, tile, [&](const MapTile&, auto bitmap) {
                // The whole callback runs under the lock, so finished() cannot see the full total
                // while the last callback still uses these local variables.
                std::lock_guard lock(mutex);
                ++done;
                if (!bitmap)
                    ++blank;
                cv.notify_all();
            });
    const size_t total = size_t(rounds) * tiles.size();
    auto finished = [&] {
        std::lock_guard lock(mutex);
        return done == total;
    };
    size_t step = 0;
    // The changes go on until the last tile is done, so the number of steps depends on how long
    // the drawing takes. Leaving earlier would let callbacks refer to variables that no longer
    // exist.
    while (!finished()) {
        const auto& shape = shapes[step % shapes.size()];
        // The two indexes differ by 6 * step + 3, which is odd and so never a multiple of 24:
        // shape and other are always two different items. Step 0 takes 0 and 3, step 1 takes 1 and
        // 10.
        const auto& other = shapes[(step * 7 + 3) % shapes.size()];
        // Even steps add and odd steps remove. On an odd step other has an even index, so what is
        // removed is a polygon that an even step may have added before.
        if (step % 2 == 0) {
            scene.shared->addItems({shape, other});
            scene.labels->addMapItem(shape);
            scene.effect->setMapItems({shape, other});
            manager->addHighlightedItemOfID(shape->itemID());
            manager->addHighlightedItemOfID(fieldIDs_[step % fieldIDs_.size()]);
        } else {
            scene.shared->removeItems({other});
            scene.labels->removeMapItem(other);
            // Steps 1, 5, 9 and so on pass null, and the remaining odd steps pass a single shape.
            scene.effect->setMapItem(step % 4 == 1 ? nullptr : shape);
            manager->clearHighlightedItemOfID(other->itemID());
            // The + 1 makes odd steps clear fields 0 and 2, the same two that even steps
            // highlight, so their highlight keeps switching on and off.
            manager->clearHighlightedItemOfID(fieldIDs_[(step + 1) % fieldIDs_.size()]);
        }
        // Comes after the change of the same step, so the effect layer is emptied right after it
        // may have been filled.
        if (step % 5 == 4)
            scene.effect->clear();
        ++step;
    }
    EXPECT_EQ(blank, 0u);
    // Fails if the tiles were done before the first change, since nothing would then have run side
    // by side.
    EXPECT_GT(step, 0u);
    // The layers keep what the last changes left.
    for (const auto& shape : shapes)
        EXPECT_EQ(scene.shared->containsItem(shape), shape->isUsingRenderShare());
    // Runs what is still queued for the main thread while the scene and the manager exist.
    platform::RunLoop::drainMain();
}

// Draws one fixed scene over nine tiles, checks a few pixels and writes the joined picture to a
// file for looking at.
TEST_F(RenderThreadsTest, MosaicOfNineTiles) {
    ScreenScale screen(1);
    map_test::RecordingMapScreen mapScreen;
    auto manager = map_test::makeRecordingMap(mapScreen, false);
    TRMapViewManagerEffectManager effects(manager.get());
    LayerScene scene(*this, gis_, &effects);
    auto road = sceneLine(30001, {mosaicPoint(20, 700), mosaicPoint(260, 520), mosaicPoint(520, 560),
                                  mosaicPoint(748, 330)},
                          KSColorMake(30, 60, 220, 100), 5, "Farm road");
    auto pond = scenePolygon(30002, {mosaicPoint(60, 80), mosaicPoint(230, 60), mosaicPoint(250, 220),
                                     mosaicPoint(90, 260)},
                             KSColorMake(40, 140, 230, 60), "Pond");
    auto pasture = scenePolygon(30003, {mosaicPoint(120, 330), mosaicPoint(300, 320),
                                        mosaicPoint(330, 470), mosaicPoint(110, 480)},
                                KSColorMake(60, 180, 60, 50), "Pasture");
    // Takes away the fill that scenePolygon switched on, so the scene also has a polygon with just
    // outline and label.
    pasture->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeLabel);
    auto track = sceneLine(30004, {mosaicPoint(600, 420), mosaicPoint(650, 520), mosaicPoint(720, 560),
                                   mosaicPoint(700, 700)},
                           KSColorMake(220, 40, 40, 100), 3, "Walk");
    scene.shared->addItems({road, pond, pasture, track});
    // Shapes and their labels are drawn by separate layers, so each shape has to be added to both.
    for (const auto& s : {road, pond, pasture, track})
        scene.labels->addMapItem(s);
    // The selected track glows; one field of the GIS layer is highlighted.
    scene.effect->setMapItem(track);
    // This is the field that lies on four tiles, so its highlight has to match across both tile
    // edges.
    manager->addHighlightedItemOfID(fieldIDs_[3]);

    TileDriver driver(4, 1);
    const auto tiles = threadsTiles();
    auto bitmaps = driver.drawTiles(scene.renderers, tiles);
    auto mosaic = std::make_shared<KSImage>(768, 768, 1.0);
    for (size_t i = 0; i < tiles.size(); ++i) {
        ASSERT_TRUE(bitmaps[i]);
        Pixels p(bitmaps[i]);
        // Index 5, for example, is column 2 of row 1 and goes to offset (512, 256).
        uint32_t ox = uint32_t(i % 3) * 256, oy = uint32_t(i / 3) * 256;
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                // Over white paper, so the picture reads as a map.
                RGBA c = p.at(int(x), int(y));
                uint8_t* out = mosaic->pixelAt(ox + x, oy + y);
                // The channels are not multiplied by alpha yet, so they are weighted here, and the
                // 0.5 rounds to the nearest value. A green of 64 at alpha 153 gives 64 * 0.6 + 255
                // * 0.4 + 0.5 = 140.9, stored as 140.
                double a = c.a / 255.0;
                out[0] = uint8_t(c.r * a + 255 * (1 - a) + 0.5);
                out[1] = uint8_t(c.g * a + 255 * (1 - a) + 0.5);
                out[2] = uint8_t(c.b * a + 255 * (1 - a) + 0.5);
                out[3] = 255;
            }
    }
    // Spot checks across tile edges: the pond's fill and the highlighted
    // field, whose fill is the highlight colour.
    Pixels middle(bitmaps[4]);
    // The tile above the middle one starts at mosaic (256, 0), so mosaic point (500, 230) is its
    // pixel (244, 230). That is inside the fourth field, which spans 440 to 560 by 180 to 280.
    Pixels topMiddle(bitmaps[1]);
    // At the class's fill opacity of 60 %.
    RGBA field = topMiddle.at(500 - 256, 230);
    EXPECT_NEAR(field.r, 255, 4);
    EXPECT_NEAR(field.g, 64, 4);
    EXPECT_NEAR(field.b, 255, 4);
    EXPECT_NEAR(field.a, 153, 4) << "highlighted field";
    // The first tile starts at the mosaic's origin, so (150, 150) needs no shift.
    EXPECT_GT(Pixels(bitmaps[0]).at(150, 150).a, 0) << "pond";

    // Failed EXPECT checks above do not end the test, so the picture is still written when a
    // colour is wrong.
    auto png = KSImageCodecEncodePNG(*mosaic, {});
    ASSERT_TRUE(png);
    // The variable chooses the folder; without it the picture goes to the system's temporary
    // directory.
    const char* dir = std::getenv("TERVIO_SCREENSHOTS");
    std::filesystem::path folder =
        dir ? std::filesystem::path(dir)
            : std::filesystem::temp_directory_path() / "tervio-screenshots";
    // A folder left from an earlier run is no error here.
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of this statement, which flushes the data
    // to the file.
    std::ofstream(folder / "render_layers_mosaic.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    platform::RunLoop::drainMain();
}
