/*
 * Shows the polygons of a vector file's first layer as a map overlay, read through GDAL at draw
 * time. A reload opens the dataset, finds the layer's reference system and builds two
 * transformations between it and Mercator metres. A draw turns the map rect into an envelope in
 * the layer's system, filters the layer by it and makes paths of the features that pass. Render
 * threads share the dataset, the layer and the transformations with a reload, so one mutex guards
 * all four. Methods ending in Locked expect the caller to hold that mutex, which is not recursive.
 */
#include "io/gdal/TRMapGDALLayer.h"

#include <cmath>
#include <filesystem>
#include <mutex>

#include "foundation/log/KSFileLog.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/tiles/TRTileMath.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALLibrary.h"
#include "map/platform/OverlayRendererMakers.h"

namespace {

// Spherical Mercator: both axes are 6378137 metres, and the null grid keeps PROJ from shifting the
// datum between the WGS84 ellipsoid and this sphere.
constexpr const char* gdalLayerTargetProj4 =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0 +k=1.0 +units=m "
    "+nadgrids=@null +wktext  +no_defs";
// Longitude and latitude in degrees, taken for layers that carry no reference until the setter
// replaces this text.
constexpr const char* gdalLayerDefaultProj4 = "+proj=longlat +datum=WGS84 +no_defs";

// A reference of a PROJ.4 text in x-east order; null when it does not parse.
OGRSpatialReferenceH gdalLayerSRSFromProj4(const std::string& text) {
    // An empty text ends here without a reference, so a reload builds no transformation and takes
    // the coordinates as they are.
    if (text.empty())
        return nullptr;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    if (!srs)
        return nullptr;
    // The caller sees just null on a failed parse and could not free the reference, so it is
    // released here.
    if (OSRImportFromProj4(srs, text.c_str()) != OGRERR_NONE) {
        OSRRelease(srs);
        return nullptr;
    }
    // GDAL 3 otherwise follows the authority's axis order, which may put latitude first; this file
    // passes x as the easting or longitude.
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    // The caller owns the reference and must release it.
    return srs;
}

// Transforms one point in place. A null transformation means the coordinates are used as they
// stand and counts as success. A point outside the projection's reach can come back infinite, so
// both results must also be finite; after a failure x and y are not to be used.
bool gdalLayerTransformPoint(void* transform, double& x, double& y) {
    if (!transform)
        return true;
    double z = 0;
    return OCTTransform(static_cast<OGRCoordinateTransformationH>(transform), 1, &x, &y, &z) &&
           std::isfinite(x) && std::isfinite(y);
}

} // namespace

const TRItemClass& TRMapGDALLayer::classObject() {
    static const TRItemClass cls{"TRMapGDALLayer", &TRMapOverlay::classObject(),
                                 &TRItemClassMake<TRMapGDALLayer>};
    return cls;
}

TRMapGDALLayer::TRMapGDALLayer() : defaultSourceSRSProj4String_(gdalLayerDefaultProj4) {
    // This runs before the layer makes any other GDAL call, since a file is opened no earlier than
    // setFilePath or a reload.
    TRGDALEnvironmentSetup();
    TRiOSGDALRenderRegister();
}

TRMapGDALLayer::~TRMapGDALLayer() {
    // closeLocked expects the lock, and taking it here also waits for a draw in progress to leave
    // the dataset.
    std::lock_guard<std::mutex> guard(layerMutex_);
    closeLocked();
}

// Frees what a reload made. The layer handle belongs to the dataset and goes with it, so it is
// just cleared, while the transformations are separate objects with their own release. With all
// four pointers null afterwards, a second call does nothing.
void TRMapGDALLayer::closeLocked() {
    if (dataset_)
        GDALClose(static_cast<GDALDatasetH>(dataset_));
    dataset_ = nullptr;
    layer_ = nullptr;
    if (transformTo3857_)
        OCTDestroyCoordinateTransformation(
            static_cast<OGRCoordinateTransformationH>(transformTo3857_));
    if (transformFrom3857_)
        OCTDestroyCoordinateTransformation(
            static_cast<OGRCoordinateTransformationH>(transformFrom3857_));
    transformTo3857_ = nullptr;
    transformFrom3857_ = nullptr;
}

void TRMapGDALLayer::setFilePath(const std::string& path) {
    // The same path does not reopen the file, so content changed on disk needs a direct reload.
    // The default reference system is read during a reload too: set it before the path, or reload
    // after changing it.
    if (path == filePath_)
        return;
    filePath_ = path;
    reloadGDALDataSet();
}

bool TRMapGDALLayer::hasLayer() const {
    std::lock_guard<std::mutex> guard(layerMutex_);
    return layer_ != nullptr;
}

void TRMapGDALLayer::reloadGDALDataSet() {
    // Stays the null rect unless the layer's extent can be read and transformed.
    TRMapRect extent = TRMapRectNull;
    {
        // Closing and reopening happen under one lock, so a draw meets either the old dataset with
        // its transformations or the new ones, not a mixture.
        std::lock_guard<std::mutex> guard(layerMutex_);
        closeLocked();
        // The whole world is set first and remains the region on each early return below: no path,
        // no such file, a failed open or a dataset without layers.
        setRecordBoundingRegionWithType(TRCoordinateRegion{{-90, -180}, {90, 180}},
                                        TRCoordinateTypeReal);
        // With an error code the check does not throw; a path that cannot be examined counts as
        // missing.
        std::error_code ec;
        if (filePath_.empty() || !std::filesystem::exists(filePath_, ec))
            return;
        // Clears older messages, so that the one logged below belongs to this open.
        CPLErrorReset();
        // The vector flag keeps raster drivers out, and without the update flag the file is opened
        // read-only.
        dataset_ = GDALOpenEx(filePath_.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        if (!dataset_) {
            const char* message = CPLGetLastErrorMsg();
            KSLog("GDAL can not open file with error message: %s", message ? message : "");
            return;
        }
        layer_ = GDALDatasetGetLayer(static_cast<GDALDatasetH>(dataset_), 0);
        // The dataset stays open without a layer; hasLayer then answers false, draws return early,
        // and the next close frees it.
        if (!layer_)
            return;

        OGRSpatialReferenceH source = nullptr;
        if (OGRSpatialReferenceH own = OGR_L_GetSpatialRef(static_cast<OGRLayerH>(layer_))) {
            // The layer owns its reference, so the axis order is changed on a clone that can be
            // released below.
            source = OSRClone(own);
            if (source)
                OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
        } else {
            source = gdalLayerSRSFromProj4(defaultSourceSRSProj4String_);
        }
        if (!source) {
            KSLog("Unknown Source SRS");
        } else {
            OGRSpatialReferenceH target = gdalLayerSRSFromProj4(gdalLayerTargetProj4);
            // Equal systems need no transformation. The pointers stay null, which the point and
            // feature code takes as coordinates already in Mercator metres.
            if (target && !OSRIsSame(source, target)) {
                transformTo3857_ = OCTNewCoordinateTransformation(source, target);
                transformFrom3857_ = OCTNewCoordinateTransformation(target, source);
            }
            // The transformations keep their own copies of both references, so these can be
            // released at once.
            if (target)
                OSRRelease(target);
            OSRRelease(source);
        }

        OGREnvelope envelope;
        // TRUE lets the driver scan the features when it has no ready extent. On a large file this
        // can take a while, and draws wait for the lock meanwhile.
        if (OGR_L_GetExtent(static_cast<OGRLayerH>(layer_), &envelope, TRUE) != OGRERR_NONE) {
            KSLog("Layer Get Extent Failed");
        } else {
            TRGDALEnvelope own{envelope.MinX, envelope.MaxX, envelope.MinY, envelope.MaxY};
            // The public mapRectOfEnvelop would take the held mutex a second time and deadlock.
            extent = mapRectOfEnvelopLocked(&own);
        }
    }
    // Replaces the world region by the layer's extent once the lock is released.
    setRecordBoundingRegionWithType(TRCoordinateRegionFromMapRect(extent), TRCoordinateTypeReal);
}

TRMapRect TRMapGDALLayer::mapRectOfEnvelop(const TRGDALEnvelope* envelope) const {
    std::lock_guard<std::mutex> guard(layerMutex_);
    return mapRectOfEnvelopLocked(envelope);
}

// Transforms the minimum and maximum corners and spans the rect between them; one corner that
// fails gives the null rect. For a WGS84 layer a corner at longitude 180 becomes x = 6378137 * pi,
// about 20037508.34 metres, before it is turned into a map point.
TRMapRect TRMapGDALLayer::mapRectOfEnvelopLocked(const TRGDALEnvelope* envelope) const {
    if (!envelope)
        return TRMapRectNull;
    double wx = envelope->MinX, wy = envelope->MinY, ex = envelope->MaxX, ey = envelope->MaxY;
    if (!gdalLayerTransformPoint(transformTo3857_, wx, wy) ||
        !gdalLayerTransformPoint(transformTo3857_, ex, ey))
        return TRMapRectNull;
    return TRMapRectMakeWithWestAndEastPoints(TRMapPointFromMercatorMeters(wx, wy),
                                              TRMapPointFromMercatorMeters(ex, ey));
}

bool TRMapGDALLayer::getEnvelopFromMapRect(TRGDALEnvelope* envelope,
                                           const TRMapRect& mapRect) const {
    std::lock_guard<std::mutex> guard(layerMutex_);
    return getEnvelopFromMapRectLocked(envelope, mapRect);
}

bool TRMapGDALLayer::getEnvelopFromMapRectLocked(TRGDALEnvelope* envelope,
                                                 const TRMapRect& mapRect) const {
    // A null envelope fails at once. Any other is zeroed before further checks, so a later failure
    // leaves zeros and not half a result.
    if (!envelope)
        return false;
    *envelope = TRGDALEnvelope{};
    if (TRMapRectIsNull(mapRect))
        return false;
    // Map points grow southwards while Mercator metres grow northwards, so the lower left corner
    // lies at the origin's y plus the height. A rect at (100, 200) of size 50 by 30 gives (100,
    // 230) as lower left and (150, 200) as upper right.
    TRMapPoint lowerLeft = TRMercatorMetersFromMapPoint(mapRect.origin.x,
                                                        mapRect.origin.y + mapRect.size.height);
    TRMapPoint upperRight = TRMercatorMetersFromMapPoint(mapRect.origin.x + mapRect.size.width,
                                                         mapRect.origin.y);
    if (!gdalLayerTransformPoint(transformFrom3857_, lowerLeft.x, lowerLeft.y) ||
        !gdalLayerTransformPoint(transformFrom3857_, upperRight.x, upperRight.y))
        return false;
    *envelope = TRGDALEnvelope{lowerLeft.x, upperRight.x, lowerLeft.y, upperRight.y};
    return true;
}

void TRMapGDALLayer::drawAllFeaturesInContextWithInMapRectToRectStandardZoomScale(
    platform::GraphicsContext& context, const TRMapRect& mapRect, const platform::Rect& rect,
    double zoomScale) {
    // A rect without width or height gives no scale between the map and the drawing.
    if (TRMapRectIsNull(mapRect) || mapRect.size.width == 0 || mapRect.size.height == 0 ||
        rect.width <= 0 || rect.height <= 0)
        return;
    // Held for the whole loop: the spatial filter and the reading position are state of the one
    // layer handle, and two tiles drawn at once would disturb each other's reading.
    std::lock_guard<std::mutex> guard(layerMutex_);
    if (!dataset_ || !layer_)
        return;
    TRGDALEnvelope envelope;
    if (!getEnvelopFromMapRectLocked(&envelope, mapRect))
        return;
    auto layer = static_cast<OGRLayerH>(layer_);
    // Starts from the first feature, whatever an earlier draw left unread. The filter stays on the
    // layer until the next draw sets its own, and it may also pass features whose bounds merely
    // touch the envelope.
    OGR_L_ResetReading(layer);
    OGR_L_SetSpatialFilterRect(layer, envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        drawFeatureInContextDrawRectDrawMapRectStandardZoomScale(feature, context, rect, mapRect,
                                                                 zoomScale);
        // The loop owns the feature. Its geometry and rings are borrowed from it, so it is
        // destroyed after the drawing is done.
        OGR_F_Destroy(feature);
    }
}

void TRMapGDALLayer::drawFeatureInContextDrawRectDrawMapRectStandardZoomScale(
    void* feature, platform::GraphicsContext& context, const platform::Rect& drawRect,
    const TRMapRect& drawMapRect, double zoomScale) {
    // Borrowed from the feature and not freed here; a feature with attributes alone has none and
    // draws nothing.
    OGRGeometryH geometry = OGR_F_GetGeometryRef(static_cast<OGRFeatureH>(feature));
    if (!geometry)
        return;
    // Reprojects the feature's own geometry in place, so a feature must pass here once: a second
    // pass would transform Mercator metres again. The draw loop reads a fresh feature for each
    // call.
    if (transformTo3857_ &&
        OGR_G_Transform(geometry, static_cast<OGRCoordinateTransformationH>(transformTo3857_)) !=
            OGRERR_NONE)
        return;
    // Shapefiles store any polygon with several outer rings as a
    // multipolygon: each of its polygons is drawn in turn.
    std::vector<OGRGeometryH> polygons;
    // Flattening drops the Z and M variants, so a polygon with heights is still a polygon. Points,
    // lines and other types leave the list empty and draw nothing.
    OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    if (type == wkbPolygon) {
        polygons.push_back(geometry);
    } else if (type == wkbMultiPolygon) {
        for (int i = 0, n = OGR_G_GetGeometryCount(geometry); i < n; ++i) {
            OGRGeometryH part = OGR_G_GetGeometryRef(geometry, i);
            if (part && wkbFlatten(OGR_G_GetGeometryType(part)) == wkbPolygon)
                polygons.push_back(part);
        }
    }
    // Two screen points in map units serve as both the line width and the shortest edge kept. With
    // a unit of 8, the outline is 16 wide and vertices nearer than 16 to the last kept one are
    // dropped.
    double unit = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    for (OGRGeometryH polygon : polygons) {
        platform::Path path =
            newPathForPolygonDrawMapRectDrawBoundsMinLineLength(polygon, drawMapRect, drawRect,
                                                                2 * unit);
        if (path.isEmpty())
            continue;
        context.saveState();
        context.setFillColor(platform::Color{0, 0, 1, 0.5});
        context.setStrokeColor(platform::Color{1, 1, 0, 0.9});
        context.setLineWidth(2 * unit);
        context.beginPath();
        context.addPath(path);
        // Even-odd, so that holes stay open whatever way their rings run.
        context.drawPath(platform::PathDrawingMode::EOFillStroke);
        context.restoreState();
    }
}

// Adds one ring, in Mercator metres, as a closed subpath. Points go to map points first and then
// from the map rect into the draw bounds.
void TRMapGDALLayer::addRingToPath(void* ring, platform::Path& path, const TRMapRect& drawMapRect,
                                   const platform::Rect& drawBounds, double minLineLength,
                                   bool* addedAfterFirst) const {
    auto geometry = static_cast<OGRGeometryH>(ring);
    int count = OGR_G_GetPointCount(geometry);
    KSGRect from{{drawMapRect.origin.x, drawMapRect.origin.y},
                 {drawMapRect.size.width, drawMapRect.size.height}};
    KSGRect to{{drawBounds.x, drawBounds.y}, {drawBounds.width, drawBounds.height}};
    bool started = false;
    platform::Point last;
    bool added = false;
    for (int i = 0; i < count; ++i) {
        TRMapPoint mapPoint = TRMapPointFromMercatorMeters(OGR_G_GetX(geometry, i),
                                                           OGR_G_GetY(geometry, i));
        double x = mapPoint.x, y = mapPoint.y;
        KSGPointConvertBetweenRects(x, y, from, to);
        // A point without a finite place is left out, and the ring goes on from the last kept one.
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        platform::Point point{x, y};
        if (!started) {
            path.moveTo(point);
            last = point;
            started = true;
            continue;
        }
        // The distance runs from the last kept point, not the previous vertex, so short steps add
        // up. With a minimum of 16, points at 0, 10 and 20 on a line keep 0 and 20. The ring's
        // last point is kept however near it is, and a minimum of 0 keeps all.
        if (minLineLength == 0 || i == count - 1 ||
            std::hypot(point.x - last.x, point.y - last.y) >= minLineLength) {
            path.lineTo(point);
            last = point;
            added = true;
        }
    }
    if (started)
        path.close();
    // False when no line followed the first point, as with a ring of a single point.
    if (addedAfterFirst)
        *addedAfterFirst = added;
}

platform::Path TRMapGDALLayer::newPathForPolygonDrawMapRectDrawBoundsMinLineLength(
    void* polygon, const TRMapRect& drawMapRect, const platform::Rect& drawBounds,
    double minLineLength) const {
    platform::Path path;
    auto geometry = static_cast<OGRGeometryH>(polygon);
    // Ring 0 is the outer boundary, the others are holes.
    int rings = OGR_G_GetGeometryCount(geometry);
    if (rings < 1)
        return path;
    bool added = false;
    addRingToPath(OGR_G_GetGeometryRef(geometry, 0), path, drawMapRect, drawBounds, minLineLength,
                  &added);
    // Without an outline there is nothing for the holes to cut, so they are not added.
    if (!added)
        return path;
    for (int i = 1; i < rings; ++i) {
        OGRGeometryH ring = OGR_G_GetGeometryRef(geometry, i);
        if (ring && OGR_G_GetPointCount(ring) >= 2)
            addRingToPath(ring, path, drawMapRect, drawBounds, minLineLength, nullptr);
    }
    return path;
}

bool TRMapGDALLayer::featureIntersectsMapRectTransform(void* feature, const TRMapRect& mapRect,
                                                       void* transform) const {
    (void)feature;
    (void)mapRect;
    (void)transform;
    return false;
}

bool TRMapGDALLayer::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    (void)options;
    // Compares bounding rects alone: a rect inside the layer's bounds hits even where no polygon
    // lies, and the file is not read.
    TRMapRect own = boundingMapRectForProjection(projection);
    if (!TRMapRectIntersectsRect(own, rect))
        return false;
    // Written on a hit alone; a miss leaves the caller's point as it was.
    if (joint)
        *joint = TRMapOverlayJointInRect(own, rect);
    return true;
}

TRiOSGDALRender::TRiOSGDALRender(std::shared_ptr<TRMapGDALLayer> layer)
    : OverlayRenderer(std::move(layer)) {}

void TRiOSGDALRender::drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                                    platform::GraphicsContext& context) {
    // The static cast holds because the constructor accepts nothing but a TRMapGDALLayer.
    auto layer = std::static_pointer_cast<TRMapGDALLayer>(overlay());
    layer->drawAllFeaturesInContextWithInMapRectToRectStandardZoomScale(
        context, mapRect, rectForMapRect(mapRect), zoomScale);
}

void TRiOSGDALRenderRegister() {
    static std::once_flag gdalLayerRendererOnce;
    // Layers may be made on several threads at once; call_once lets the others wait until the
    // maker is registered.
    std::call_once(gdalLayerRendererOnce, [] {
        platform::registerOverlayRendererMakerForClass(
            TRMapGDALLayer::classObject(),
            [](const std::shared_ptr<TRMapOverlay>& overlay)
                -> std::shared_ptr<platform::OverlayRenderer> {
                // An overlay of another class gives no renderer.
                auto layer = std::dynamic_pointer_cast<TRMapGDALLayer>(overlay);
                return layer ? std::make_shared<TRiOSGDALRender>(layer) : nullptr;
            });
    });
}
