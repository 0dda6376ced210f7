#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "map/platform/OverlayRenderer.h"
#include "model/item/TRMapOverlay.h"
#include "platform/graphics/Path.h"

// The extent of a GDAL layer in its own reference system.
struct TRGDALEnvelope {
    double MinX = 0;
    double MaxX = 0;
    double MinY = 0;
    double MaxY = 0;
};

// A GIS file shown on the map without importing it: the polygons of the
// file's first layer that fall into the map rect being drawn, reprojected
// to spherical Web Mercator. The layer reads the file on the render
// threads, one draw at a time.
class TRMapGDALLayer : public TRMapOverlay {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    TRMapGDALLayer();
    ~TRMapGDALLayer() override;

    const std::string& filePath() const { return filePath_; }
    // A different path reopens the file.
    void setFilePath(const std::string& path);
    // The reference system of layers that carry none; an empty text takes
    // their coordinates as Mercator metres.
    const std::string& defaultSourceSRSProj4String() const { return defaultSourceSRSProj4String_; }
    void setDefaultSourceSRSProj4String(std::string text) {
        defaultSourceSRSProj4String_ = std::move(text);
    }
    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { opacity_ = opacity; }
    int32_t minZoom() const { return minZoom_; }
    void setMinZoom(int32_t zoom) { minZoom_ = zoom; }
    int32_t maxZoom() const { return maxZoom_; }
    void setMaxZoom(int32_t zoom) { maxZoom_ = zoom; }
    int32_t zOrder() const { return zOrder_; }
    void setZOrder(int32_t order) { zOrder_ = order; }

    void reloadGDALDataSet();
    bool hasLayer() const;

    // A null envelope gives the null rect. Any thread: both take the lock
    // a reload holds while it replaces the transformations.
    TRMapRect mapRectOfEnvelop(const TRGDALEnvelope* envelope) const;
    // NO (zeros) for the null rect or a corner that does not transform.
    bool getEnvelopFromMapRect(TRGDALEnvelope* envelope, const TRMapRect& mapRect) const;

    void drawAllFeaturesInContextWithInMapRectToRectStandardZoomScale(
        platform::GraphicsContext& context, const TRMapRect& mapRect, const platform::Rect& rect,
        double zoomScale);
    // `feature` is an OGRFeatureH.
    void drawFeatureInContextDrawRectDrawMapRectStandardZoomScale(
        void* feature, platform::GraphicsContext& context, const platform::Rect& drawRect,
        const TRMapRect& drawMapRect, double zoomScale);
    // `polygon` is an OGRGeometryH of a plain polygon, in Mercator metres.
    platform::Path newPathForPolygonDrawMapRectDrawBoundsMinLineLength(
        void* polygon, const TRMapRect& drawMapRect, const platform::Rect& drawBounds,
        double minLineLength) const;
    bool featureIntersectsMapRectTransform(void* feature, const TRMapRect& mapRect,
                                           void* transform) const;

    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;

private:
    void closeLocked();
    TRMapRect mapRectOfEnvelopLocked(const TRGDALEnvelope* envelope) const;
    bool getEnvelopFromMapRectLocked(TRGDALEnvelope* envelope, const TRMapRect& mapRect) const;
    void addRingToPath(void* ring, platform::Path& path, const TRMapRect& drawMapRect,
                       const platform::Rect& drawBounds, double minLineLength,
                       bool* addedAfterFirst) const;

    std::string filePath_;
    std::string defaultSourceSRSProj4String_;
    float opacity_ = 1;
    int32_t minZoom_ = 0;
    int32_t maxZoom_ = 0;
    int32_t zOrder_ = 0;
    // One reader of the OGR layer at a time: render threads draw tiles at
    // once, and a reload replaces the dataset under them.
    mutable std::mutex layerMutex_;
    void* dataset_ = nullptr;
    void* layer_ = nullptr;
    void* transformTo3857_ = nullptr;
    void* transformFrom3857_ = nullptr;
};

// Hands every draw of the map to its GDAL layer.
class TRiOSGDALRender : public platform::OverlayRenderer {
public:
    explicit TRiOSGDALRender(std::shared_ptr<TRMapGDALLayer> layer);
    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override;
};

// Gives the map's renderer factory the renderer of the GDAL file layer;
// later calls do nothing. The first layer made calls it, so that no layer
// reaches a map without its renderer; the program's start-up may call it
// earlier. Any thread.
void TRiOSGDALRenderRegister();
