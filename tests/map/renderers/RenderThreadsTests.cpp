/*
 * Draws the same tiles on render threads over and over while the test's own thread changes which
 * shapes are highlighted. Every tile is drawn by one shared list of renderers, so whatever a
 * renderer reads during a draw has to be either locked or left unchanged. The highlight set takes
 * the first way and the label anchors the second. Completion callbacks count the finished tiles,
 * and that count ends the test.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TileDriver.h"
#include "map/render/TRiOSDrawTextRenderElement.h"
#include "map/render/TRiOSShapeRender.h"
#include "map/renderers/RendererTestSupport.h"
#include "model/shape/TRMapPolyline.h"
#include "support/GeometryTestSupport.h"

using namespace renderers_test;
using platform::MapTile;
using platform::TileDriver;

namespace {

// Highlights kept under a lock, changed by the test's thread while the
// render threads ask.
class LockedHighlights : public TRiOSMapEffectManager {
public:
    bool isItemOfIDHighlighted(uint64_t itemID) const override {
        std::lock_guard lock(mutex_);
        return ids_.count(itemID) != 0;
    }
    uint64_t countOfHighlightedItems() const override {
        std::lock_guard lock(mutex_);
        return ids_.size();
    }
    // Erase and insert happen under one lock, so a reader sees the ID either in or out; erase()
    // returns 0 when the ID was absent.
    void toggle(uint64_t itemID) {
        std::lock_guard lock(mutex_);
        if (!ids_.erase(itemID))
            ids_.insert(itemID);
    }

private:
    mutable std::mutex mutex_;
    std::set<uint64_t> ids_;
};

// Labels made, thinned and drawn per tile, as a label layer does.
class ThinnedLabels : public platform::OverlayRenderer {
public:
    explicit ThinnedLabels(std::vector<TRMapPoint> anchors)
        : platform::OverlayRenderer(nullptr), anchors_(std::move(anchors)) {}
    void drawMapRectZoomScaleInContext(const TRMapRect&, double zoomScale,
                                       platform::GraphicsContext&) override {
        double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
        // Local to the call, so tiles drawn at the same time share only the anchors. Each label is
        // tested against those kept before it, and a null result leaves it out, so earlier anchors
        // win.
        TRiOSDrawTextRenderElement::List accepted;
        for (auto a : anchors_) {
            auto e = TRiOSDrawTextRenderElement::
                textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor(
                    1, 0, "Peak", true, a, 0.3, {1e12, 1e12}, {0, 0}, 0, 0x64202020, 1,
                    accepted, f);
            if (e)
                accepted.push_back(e);
        }
        for (const auto& e : accepted)
            e->drawForRenderAtZoomFactor(*this, f);
    }

private:
    std::vector<TRMapPoint> anchors_;
};

} // namespace

TEST(RenderThreads, TilesDrawWhileHighlightsChange) {
    tervio::test::ScreenScale screen(2);
    const int32_t z = 14;
    const MapTile base{8000, 6000, z};
    std::vector<MapTile> tiles;
    for (int32_t dx = 0; dx < 4; ++dx)
        for (int32_t dy = 0; dy < 4; ++dy)
            tiles.push_back({base.x + dx, base.y + dy, z});
    LockedHighlights highlights;
    TileDriver::Renderers renderers;
    std::vector<TRMapPoint> anchors;
    for (int i = 0; i < 24; ++i) {
        // The grid has 6 columns and 4 rows at 40-pixel steps. Shape 23 starts at (200, 120) and
        // ends at (320, 300), so some shapes reach into neighbouring tiles.
        std::vector<TRLocationCoordinate> coords;
        for (int k = 0; k < 3; ++k)
            coords.push_back(TRCoordinateForMapPoint(
                mapPointAtPixel(base, 40.0 * (i % 6) + 60 * k, 40.0 * (i / 6) + 90 * k)));
        auto line = std::make_shared<TRMapPolygon>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                coords.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon,
                uint32_t(coords.size())));
        line->setItemID(20000 + uint64_t(i));
        line->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
        line->setLineWidth(2);
        renderers.push_back(std::make_shared<TRiOSShapeRender>(line, &highlights));
        anchors.push_back(mapPointAtPixel(base, 30.0 * i, 35.0 * i));
    }
    renderers.push_back(std::make_shared<ThinnedLabels>(anchors));

    TileDriver driver(8, 2);
    std::mutex mutex;
    std::condition_variable cv;
    size_t done = 0;
    // 16 tiles times 3 rounds make 48 callbacks.
    const size_t rounds = 3;
    for (size_t r = 0; r < rounds; ++r)
        for (const auto& t : tiles)
            driver.drawTileAsync(renderers, t, [&](const MapTile&, auto bitmap) {
                EXPECT_TRUE(bitmap);
                std::lock_guard lock(mutex);
                ++done;
                // Notified while the lock is held: the main thread cannot see the final count,
                // return and destroy cv before this call is over.
                cv.notify_all();
            });
    // The main thread changes highlights until every tile is drawn.
    for (uint64_t i = 0;; ++i) {
        {
            std::lock_guard lock(mutex);
            if (done == rounds * tiles.size())
                break;
        }
        // i % 24 runs over the IDs 20000 to 20023 given to the shapes above, so each toggle
        // concerns a shape that is being drawn.
        highlights.toggle(20000 + i % 24);
    }
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done == rounds * tiles.size(); });
}
