/*
 * Keeps a map's annotation views, overlay renderers and drawn tiles in step with one camera. The
 * camera's altitude and the view's height give a zoom scale, and the conversions between view
 * points and map points, the placing of annotation views and the choice of tile zoom all rest on
 * it. Views and renderers are asked of the delegate as items arrive, and reported back to it in a
 * batch on the main queue. Tiles are cached under tileMutex_, and a redraw request drops those it
 * touches before marking the view. Observers and renderers hold ways back to the map, which its
 * destructor cuts.
 */
#include "map/platform/MapView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "foundation/files/KSFileSync.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/TRViewSnapshot.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapOverlay.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"

namespace platform {

namespace {

constexpr double kMapViewPi = 3.14159265358979323846;

// Where y grows downwards a positive angle turns clockwise: (1, 0) turned by pi / 2 becomes (0,
// 1).
Point mapViewRotate(Point p, double radians) {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return Point{p.x * c - p.y * s, p.x * s + p.y * c};
}

// The comparisons are strict, so rects that share just an edge or a corner do not meet, and a
// redraw of one tile's area leaves its neighbours in the cache.
bool mapViewRectsMeet(const TRMapRect& a, const TRMapRect& b) {
    return TRMapRectGetMinX(a) < TRMapRectGetMaxX(b) && TRMapRectGetMinX(b) < TRMapRectGetMaxX(a) &&
           TRMapRectGetMinY(a) < TRMapRectGetMaxY(b) && TRMapRectGetMinY(b) < TRMapRectGetMaxY(a);
}

} // namespace

// ---- MapAnnotationView ----

MapAnnotationView::MapAnnotationView(std::shared_ptr<TRMapAnnotation> annotation,
                                     std::string reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {}

void MapAnnotationView::setAnnotation(std::shared_ptr<TRMapAnnotation> annotation) {
    annotation_ = std::move(annotation);
}

// The new offset takes effect at once while the view is on a map. Otherwise it is just stored, and
// the next placeView() adds it.
void MapAnnotationView::setCenterOffset(Point offset) {
    centerOffset_ = offset;
    if (mapView_)
        mapView_->placeView(*this);
}

// ---- Coordinate changes move the views ----

class MapView::CoordinateObserver : public TRMapAnnotationCoordinateObserver {
public:
    explicit CoordinateObserver(MapView* map) : map_(map) {}
    void annotationWillChangeCoordinate(const TRMapAnnotation& annotation) override {
        (void)annotation;
    }
    void annotationDidChangeCoordinate(const TRMapAnnotation& annotation) override {
        // Coordinates may be set on any thread; the view moves on the main one.
        std::weak_ptr<View> weakMap = map_ ? map_->sharedView() : nullptr;
        // The address serves as a lookup key and is not dereferenced later, so the annotation may
        // be gone by the time the block runs. If it was removed from the map meanwhile, the lookup
        // finds nothing and no view moves.
        const TRMapAnnotation* key = &annotation;
        auto move = [weakMap, key] {
            auto strong = std::static_pointer_cast<MapView>(weakMap.lock());
            if (!strong)
                return;
            auto it = strong->views_.find(key);
            if (it != strong->views_.end() && it->second)
                strong->placeView(*it->second);
        };
        // On the main thread the view has moved before this call returns; from another thread it
        // moves when the main queue gets to the block.
        if (isMainThread())
            move();
        else
            DispatchQueue::main()->async(move);
    }
    // Not owned. The map's destructor clears it, after which a change yields an empty weak pointer
    // and moves nothing.
    MapView* map_;
};

// ---- MapView ----

MapView::MapView(const Rect& frame, int renderThreadCount, double screenScale)
    : View(frame), coordinateObserver_(std::make_shared<CoordinateObserver>(this)),
      redrawLink_(std::make_shared<RedrawLink>()), tileDriver_(renderThreadCount, screenScale) {
    redrawLink_->map = this;
    setClipsToBounds(true);
    // The map is drawn for its size: a resized map draws again at once,
    // never its last picture stretched to the new bounds.
    setContentMode(ViewContentMode::Redraw);
    makeAttributionLabel();
    installOwnPanGesture();
}

MapView::~MapView() {
    {
        // Taking the lock waits for a redraw handler that is already running on another thread.
        // One that starts later finds a null map and does nothing.
        std::lock_guard lock(redrawLink_->mutex);
        redrawLink_->map = nullptr;
    }
    coordinateObserver_->map_ = nullptr;
    // Annotations and renderers are shared and may outlive the map, so they are told to drop their
    // way back to it.
    for (auto& annotation : annotationOrder_)
        annotation->removeCoordinateObserver(coordinateObserver_.get());
    for (auto& [overlay, renderer] : renderers_)
        if (renderer)
            renderer->setDisplayHandler(nullptr);
    if (baseRenderer_)
        baseRenderer_->setDisplayHandler(nullptr);
}

// A copy, so a caller can walk the list while it adds or removes annotations.
std::vector<std::shared_ptr<TRMapAnnotation>> MapView::annotations() const {
    return annotationOrder_;
}

// views_ has an entry for an annotation even when the delegate gave no view for it, so the key
// alone tells whether it is on the map.
bool MapView::containsAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) const {
    return annotation && views_.count(annotation.get()) != 0;
}

// A null annotation or one already on the map is ignored. One without a view is still listed,
// observed and selectable; it just has nothing to place or report.
void MapView::addAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) {
    if (!annotation || containsAnnotation(annotation))
        return;
    annotationOrder_.push_back(annotation);
    std::shared_ptr<MapAnnotationView> view;
    // During this call annotations() already lists the annotation, but containsAnnotation() still
    // answers false, because views_ is filled afterwards.
    if (delegate_)
        view = delegate_->mapViewViewForAnnotation(*this, annotation);
    views_[annotation.get()] = view;
    annotation->addCoordinateObserver(coordinateObserver_);
    if (!view)
        return;
    view->mapView_ = this;
    // A view taken from a reuse queue may still carry another annotation. This must be put right
    // before placeView(), which reads the coordinate from the view's own annotation.
    if (view->annotation() != annotation)
        view->setAnnotation(annotation);
    // Arriving views stay below a running drag's item and the snap marker.
    if (const View* dragLayer = lowestDragLayerView())
        insertSubviewBelowSubview(view, dragLayer);
    else
        addSubview(view);
    placeView(*view);
    pendingViews_.push_back(view);
    scheduleArrivalReports();
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<TRMapAnnotation>>& annotations) {
    for (const auto& annotation : annotations)
        addAnnotation(annotation);
}

void MapView::removeAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) {
    if (!annotation)
        return;
    auto it = views_.find(annotation.get());
    if (it == views_.end())
        return;
    // This copy keeps the view alive once its map entry is erased, for the steps below.
    auto view = it->second;
    views_.erase(it);
    selected_.erase(annotation.get());
    annotation->removeCoordinateObserver(coordinateObserver_.get());
    // The search cannot miss: an annotation found in views_ was put in the order list by the same
    // addAnnotation(), and both entries go together here.
    annotationOrder_.erase(std::find(annotationOrder_.begin(), annotationOrder_.end(), annotation));
    if (!view)
        return;
    // A view that leaves before the pending report has run is not announced to the delegate.
    std::erase(pendingViews_, view);
    view->removeFromSuperview();
    // Cut before the view is reset and queued, so a setCenterOffset() from here on no longer
    // places it on this map.
    view->mapView_ = nullptr;
    view->prepareForReuse();
    reuseQueues_[view->reuseIdentifier()].push_back(view);
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<TRMapAnnotation>>& annotations) {
    for (const auto& annotation : annotations)
        removeAnnotation(annotation);
}

std::shared_ptr<MapAnnotationView>
MapView::viewForAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) const {
    if (!annotation)
        return nullptr;
    auto it = views_.find(annotation.get());
    return it == views_.end() ? nullptr : it->second;
}

std::shared_ptr<MapAnnotationView>
MapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier) {
    // The view queued last is handed out first and leaves the queue, so it cannot be given to two
    // annotations. On an empty or unknown queue the caller gets null and has to make a view
    // itself.
    auto it = reuseQueues_.find(identifier);
    if (it == reuseQueues_.end() || it->second.empty())
        return nullptr;
    auto view = it->second.back();
    it->second.pop_back();
    return view;
}

void MapView::selectAnnotationAnimated(const std::shared_ptr<TRMapAnnotation>& annotation,
                                       bool animated) {
    (void)animated;
    // Selection is limited to annotations on the map. Since removeAnnotation() erases the entry
    // too, selected_ does not keep the address of an annotation that has left.
    if (containsAnnotation(annotation))
        selected_.insert(annotation.get());
}

void MapView::deselectAnnotationAnimated(const std::shared_ptr<TRMapAnnotation>& annotation,
                                         bool animated) {
    (void)animated;
    if (annotation)
        selected_.erase(annotation.get());
}

// The result follows the order in which annotations were added, not the order in which they were
// selected.
std::vector<std::shared_ptr<TRMapAnnotation>> MapView::selectedAnnotations() const {
    std::vector<std::shared_ptr<TRMapAnnotation>> result;
    for (const auto& annotation : annotationOrder_)
        if (selected_.count(annotation.get()))
            result.push_back(annotation);
    return result;
}

void MapView::updatePositionOfAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) {
    if (auto view = viewForAnnotation(annotation))
        placeView(*view);
}

void MapView::placeView(MapAnnotationView& view) const {
    if (!view.annotation())
        return;
    const Point p = convertCoordinateToPointToView(view.annotation()->coordinate(), this);
    // An invalid coordinate or a map without a usable zoom scale gives NaN. The view then keeps
    // its last centre.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    // The offset is in view points and is added after the conversion, so it neither grows with the
    // zoom nor turns with the heading. A point at (100, 50) with offset (0, -20) puts the centre
    // at (100, 30).
    const Point offset = view.centerOffset();
    view.setCenter(Point{p.x + offset.x, p.y + offset.y});
}

void MapView::layoutSubviews() {
    View::layoutSubviews();
    // Screen positions are measured from the middle of the bounds and scaled by their height, so a
    // new size moves the views even when the camera stays put.
    for (auto& [annotation, view] : views_)
        if (view)
            placeView(*view);
    layoutAttributionLabel();
    layoutBaseMapNoticeLabel();
}

// ---- Arrival reports ----

void MapView::scheduleArrivalReports() {
    // One queued report serves all arrivals until it runs: adding fifty annotations in a row leads
    // to a single call with fifty views.
    if (reportScheduled_)
        return;
    reportScheduled_ = true;
    std::weak_ptr<View> weakSelf = sharedView();
    DispatchQueue::main()->async([weakSelf] {
        if (auto strong = std::static_pointer_cast<MapView>(weakSelf.lock()))
            strong->reportArrivals();
    });
}

void MapView::reportArrivals() {
    // The flag is cleared and the lists are emptied before the delegate is called, so items it
    // adds from inside the callbacks go into a fresh report instead of changing the lists being
    // passed.
    reportScheduled_ = false;
    auto renderers = std::move(pendingRenderers_);
    auto views = std::move(pendingViews_);
    // A moved-from vector is valid but its content is unspecified; clearing makes it surely empty.
    pendingRenderers_.clear();
    pendingViews_.clear();
    // Without a delegate the arrivals are dropped, not kept for one that is set later.
    if (!delegate_)
        return;
    if (!renderers.empty())
        delegate_->mapViewDidAddOverlayRenderers(*this, renderers);
    if (!views.empty())
        delegate_->mapViewDidAddAnnotationViews(*this, views);
}

// ---- Overlays ----

std::vector<std::shared_ptr<TRMapOverlay>>& MapView::levelList(MapOverlayLevel level) {
    // AboveRoads is kept in level0_, and any other level shares level1_. overlaysInLevel() makes
    // the same split and has to change together with this.
    return level == MapOverlayLevel::AboveRoads ? level0_ : level1_;
}

std::vector<std::shared_ptr<TRMapOverlay>> MapView::overlays() const {
    // Lower level first, which is also the order of drawing.
    auto all = level0_;
    all.insert(all.end(), level1_.begin(), level1_.end());
    return all;
}

std::vector<std::shared_ptr<TRMapOverlay>> MapView::overlaysInLevel(MapOverlayLevel level) const {
    return level == MapOverlayLevel::AboveRoads ? level0_ : level1_;
}

bool MapView::isOverlayOnMap(const TRMapOverlay* overlay) const {
    return renderers_.count(overlay) != 0;
}

void MapView::addOverlayLevel(const std::shared_ptr<TRMapOverlay>& overlay, MapOverlayLevel level) {
    // The index is clamped to the list's size on insertion, so the largest value means the end of
    // the level.
    insertOverlayAtIndexLevel(overlay, INT64_MAX, level);
}

void MapView::addOverlaysLevel(const std::vector<std::shared_ptr<TRMapOverlay>>& overlays,
                               MapOverlayLevel level) {
    for (const auto& overlay : overlays)
        addOverlayLevel(overlay, level);
}

void MapView::insertOverlayAtIndexLevel(const std::shared_ptr<TRMapOverlay>& overlay, int64_t index,
                                        MapOverlayLevel level) {
    if (!overlay)
        return;
    // An overlay already on the map moves rather than appearing twice, and its index counts in the
    // list without it. With A, B, C in one level, inserting A at 2 first leaves B, C and then
    // gives B, C, A.
    if (isOverlayOnMap(overlay.get()))
        removeOverlay(overlay);
    auto& list = levelList(level);
    // A negative index becomes 0 and one past the end becomes the size, so the iterator below
    // stays in range.
    const auto at = std::clamp<int64_t>(index, 0, int64_t(list.size()));
    list.insert(list.begin() + at, overlay);
    overlayArrived(overlay);
}

void MapView::overlayArrived(const std::shared_ptr<TRMapOverlay>& overlay) {
    std::shared_ptr<OverlayRenderer> renderer;
    if (delegate_)
        renderer = delegate_->mapViewRendererForOverlay(*this, overlay);
    // Stored even when null, because isOverlayOnMap() and removeOverlay() go by the key.
    renderers_[overlay.get()] = renderer;
    if (renderer) {
        // A render thread may still hold the handler while the map goes:
        // the link is cut under its lock first.
        std::shared_ptr<RedrawLink> link = redrawLink_;
        renderer->setDisplayHandler([link](const TRMapRect& rect, double zoomScale) {
            // The handler holds this lock while the call below takes tileMutex_. Code that holds
            // tileMutex_ must therefore not wait for the link's lock, or the two could block each
            // other.
            std::lock_guard lock(link->mutex);
            if (link->map)
                link->map->setNeedsDisplayInMapRectZoomScale(rect, zoomScale);
        });
        pendingRenderers_.push_back(renderer);
        scheduleArrivalReports();
    }
    // A zoom scale of 0 stands for every scale, so cached tiles of all zooms under the overlay are
    // drawn again.
    setNeedsDisplayInMapRectZoomScale(overlay->boundingMapRect(), 0);
}

void MapView::removeOverlay(const std::shared_ptr<TRMapOverlay>& overlay) {
    if (!overlay || !isOverlayOnMap(overlay.get()))
        return;
    // The overlay's level is not recorded, so both lists are searched; erasing from the one
    // without it does nothing.
    std::erase(level0_, overlay);
    std::erase(level1_, overlay);
    overlayLeft(overlay);
}

void MapView::overlayLeft(const std::shared_ptr<TRMapOverlay>& overlay) {
    auto it = renderers_.find(overlay.get());
    if (it == renderers_.end())
        return;
    if (auto renderer = it->second) {
        // A renderer that is still held elsewhere must no longer trigger redraws of this map.
        renderer->setDisplayHandler(nullptr);
        std::erase(pendingRenderers_, renderer);
    }
    renderers_.erase(it);
    // The cached tiles still show the overlay, so they are dropped after it has left the lists.
    setNeedsDisplayInMapRectZoomScale(overlay->boundingMapRect(), 0);
}

void MapView::removeOverlays(const std::vector<std::shared_ptr<TRMapOverlay>>& overlays) {
    for (const auto& overlay : overlays)
        removeOverlay(overlay);
}

std::shared_ptr<OverlayRenderer> MapView::rendererForOverlay(const TRMapOverlay* overlay) const {
    auto it = renderers_.find(overlay);
    return it == renderers_.end() ? nullptr : it->second;
}

TileDriver::Renderers MapView::renderersInDrawingOrder() const {
    TileDriver::Renderers result;
    // The base goes first and so lies under the overlays.
    if (baseRenderer_)
        result.push_back(baseRenderer_);
    const TileDriver::Renderers overlays = overlayRenderersInDrawingOrder();
    result.insert(result.end(), overlays.begin(), overlays.end());
    return result;
}

TileDriver::Renderers MapView::overlayRenderersInDrawingOrder() const {
    TileDriver::Renderers result;
    // Overlays of level0_ lie under those of level1_, and within a level later entries lie on top.
    // Overlays without a renderer are skipped.
    for (const auto* list : {&level0_, &level1_})
        for (const auto& overlay : *list)
            if (auto renderer = rendererForOverlay(overlay.get()))
                result.push_back(renderer);
    return result;
}

// ---- Camera ----

void MapView::setCamera(const MapCamera& camera, bool animated) {
    // The delegate is told while the old camera is still in place, so it can read the region being
    // left.
    if (delegate_)
        delegate_->mapViewRegionWillChangeAnimated(*this, animated);
    const MapCamera old = camera_;
    camera_ = camera;
    // A part that cannot be shown keeps what the camera had: an infinite
    // altitude would make the zoom scale 0 and the visible rect infinite.
    if (!std::isfinite(camera_.altitude))
        camera_.altitude = old.altitude;
    else if (camera_.altitude > 0)
        camera_.altitude =
            altitudeClampedToZoomLevels(camera_.altitude, camera_.centerCoordinate.latitude);
    if (!std::isfinite(camera_.heading))
        camera_.heading = old.heading;
    if (!std::isfinite(camera_.pitch))
        camera_.pitch = old.pitch;
    // fmod keeps the sign of its input, hence the correction below: 725 becomes 5, while -370
    // becomes -10 and then 350.
    camera_.heading = std::fmod(camera_.heading, 360.0);
    if (camera_.heading < 0)
        camera_.heading += 360.0;
    // Views are moved before the delegate hears of the change, so it finds them at their new
    // places.
    for (auto& [annotation, view] : views_)
        if (view)
            placeView(*view);
    // A repaint is enough: tiles are keyed by column, row and zoom, not by camera, so the cached
    // ones stay usable.
    setNeedsDisplay();
    if (delegate_)
        delegate_->mapViewRegionDidChangeAnimated(*this, animated);
}

double MapView::zoomScale() const {
    // 0 means that nothing can be shown. Callers test for !(scale > 0), which catches NaN as well.
    if (!TRLocationCoordinateIsValid(camera_.centerCoordinate) || !(camera_.altitude > 0))
        return 0;
    const double height = bounds().height;
    if (!(height > 0))
        return 0;
    // The ground height seen from the altitude. With a view angle of 90 degrees, an altitude of
    // 1000 would show 1000 * 2 * tan(45°) = 2000 metres.
    const double metres = camera_.altitude * 2 * std::tan(verticalViewAngle / 2 * kMapViewPi / 180);
    // View points per map point: 600 points over 1200 map points give 0.5. Zoom level 20 is scale
    // 1 and each level below halves it, so 0.5 is level 19.
    const double scale =
        height / (metres * TRMapPointsPerMeterAtLatitude(camera_.centerCoordinate.latitude));
    // The view's height may have changed since the altitude was clamped.
    return std::clamp(scale, std::exp2(minimumZoomLevel - 20.0),
                      std::exp2(maximumZoomLevel - 20.0));
}

double MapView::altitudeClampedToZoomLevels(double altitude, double latitude) const {
    if (!std::isfinite(altitude) || altitude < 0)
        return NAN;
    // Altitude and zoom run in opposite directions: the smallest zoom level gives the highest
    // altitude allowed.
    const double highest = altitudeForZoomScale(std::exp2(minimumZoomLevel - 20.0), latitude);
    const double lowest = altitudeForZoomScale(std::exp2(maximumZoomLevel - 20.0), latitude);
    // Before the view has a height both limits come out as 0. The altitude is then kept as it is,
    // and zoomScale() does the clamping once there is a size.
    if (!(lowest > 0) || !std::isfinite(highest) || !std::isfinite(latitude) ||
        std::abs(latitude) > 90)
        return altitude;
    return std::clamp(altitude, lowest, highest);
}

// Solves the formula in zoomScale() for the altitude, without its clamping. Returns 0 when the
// scale or the view's height is not positive.
double MapView::altitudeForZoomScale(double zoomScale, double latitude) const {
    const double height = bounds().height;
    if (!(zoomScale > 0) || !(height > 0))
        return 0;
    const double metres = height / (zoomScale * TRMapPointsPerMeterAtLatitude(latitude));
    return metres / (2 * std::tan(verticalViewAngle / 2 * kMapViewPi / 180));
}

TRMapPoint MapView::mapPointForPoint(Point point) const {
    const double scale = zoomScale();
    // NaN marks a point that cannot be converted; callers check with isfinite.
    if (!(scale > 0))
        return TRMapPointMake(NAN, NAN);
    const Rect b = bounds();
    const Point fromCentre{point.x - (b.x + b.width / 2), point.y - (b.y + b.height / 2)};
    // The heading turns screen offsets into map offsets. At heading 90 a point 100 above the
    // centre, (0, -100), becomes (100, 0), so the top of the screen looks towards larger map x.
    const Point turned = mapViewRotate(fromCentre, camera_.heading * kMapViewPi / 180);
    const TRMapPoint centre = TRMapPointForCoordinate(camera_.centerCoordinate);
    return TRMapPointMake(centre.x + turned.x / scale, centre.y + turned.y / scale);
}

Point MapView::pointForMapPoint(TRMapPoint mapPoint) const {
    const double scale = zoomScale();
    if (!(scale > 0))
        return Point{NAN, NAN};
    const TRMapPoint centre = TRMapPointForCoordinate(camera_.centerCoordinate);
    // The shorter way round the world: a point across the antimeridian from
    // the centre is drawn beside it.
    double dx = mapPoint.x - centre.x;
    // With the centre at 0.95 of the world's length and the point at 0.05, dx is -0.9 and becomes
    // 0.1, just to the right. One correction is enough as long as both lie within the world.
    if (dx > TRMapWorldLength / 2)
        dx -= TRMapWorldLength;
    else if (dx < -TRMapWorldLength / 2)
        dx += TRMapWorldLength;
    // The opposite turn to mapPointForPoint(), so that the two undo each other.
    const Point turned = mapViewRotate(Point{dx * scale, (mapPoint.y - centre.y) * scale},
                                       -camera_.heading * kMapViewPi / 180);
    const Rect b = bounds();
    return Point{b.x + b.width / 2 + turned.x, b.y + b.height / 2 + turned.y};
}

Point MapView::convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                              const View* view) const {
    if (!TRLocationCoordinateIsValid(coordinate))
        return Point{NAN, NAN};
    const Point p = pointForMapPoint(TRMapPointForCoordinate(coordinate));
    if (view == this || !std::isfinite(p.x))
        return p;
    return convertPointToView(p, view);
}

TRLocationCoordinate MapView::convertPointToCoordinateFromView(Point point,
                                                               const View* view) const {
    // The map's own points need no conversion; those of another view are first brought into the
    // map's coordinates.
    const Point p = view == this ? point : convertPointFromView(point, view);
    const TRMapPoint mapPoint = mapPointForPoint(p);
    if (!std::isfinite(mapPoint.x) || !std::isfinite(mapPoint.y))
        return TRLocationCoordinateInvalid;
    return TRCoordinateForMapPoint(mapPoint);
}

// The upright box around the four corners in map space. On a turned map it holds more than is
// seen: a square view at 45 degrees gives a box about 1.41 times as wide.
TRMapRect MapView::visibleMapRect() const {
    const Rect b = bounds();
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point corner :
         {Point{b.x, b.y}, Point{b.maxX(), b.y}, Point{b.x, b.maxY()}, Point{b.maxX(), b.maxY()}}) {
        const TRMapPoint p = mapPointForPoint(corner);
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return TRMapRectNull;
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return TRMapRectMake(minX, minY, maxX - minX, maxY - minY);
}

TRMapRect MapView::mapRectThatFits(const TRMapRect& rect) const {
    const Rect b = bounds();
    const double w = rect.size.width, h = rect.size.height;
    if (!(b.width > 0) || !(b.height > 0) || !(w > 0) || !(h > 0) || !std::isfinite(w) ||
        !std::isfinite(h))
        return rect;
    // Grows one side about the rect's centre until it has the view's proportions, and cuts nothing
    // off. For a 200 by 100 view a 100 by 100 rect becomes 200 by 100, and its origin moves 50 to
    // the left.
    const double aspect = b.width / b.height;
    const double fitW = std::max(w, h * aspect);
    const double fitH = std::max(h, w / aspect);
    return TRMapRectMake(rect.origin.x + (w - fitW) / 2, rect.origin.y + (h - fitH) / 2, fitW,
                         fitH);
}

void MapView::setVisibleMapRectAnimated(const TRMapRect& rect, bool animated) {
    setVisibleMapRectEdgePaddingAnimated(rect, EdgeInsets{}, animated);
}

void MapView::setVisibleMapRectEdgePaddingAnimated(const TRMapRect& rect, const EdgeInsets& padding,
                                                   bool animated) {
    const Rect b = bounds();
    // Padding that leaves no room in either direction ends the call below with the camera
    // unchanged.
    const double availW = b.width - padding.left - padding.right;
    const double availH = b.height - padding.top - padding.bottom;
    const double w = rect.size.width, h = rect.size.height;
    if (TRMapRectIsNull(rect) || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) ||
        !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !(availW > 0) ||
        !(availH > 0))
        return;
    // The rect's extent on screen per unit of scale, the map turned by the
    // heading: the bounding box of its turned corners.
    const double turn = -camera_.heading * kMapViewPi / 180;
    // At heading 90 the cosine is 0 and the sine 1, so the rect's width and height swap on screen.
    const double c = std::abs(std::cos(turn)), s = std::abs(std::sin(turn));
    const double extentW = w * c + h * s, extentH = w * s + h * c;
    // The smaller scale lets both sides fit. With 300 by 200 available, an extent of 600 by 100
    // allows 0.5 and 2, so 0.5 is taken.
    const double scale = std::min(availW / extentW, availH / extentH);
    const TRMapPoint rectCentre = TRMapPointMake(rect.origin.x + w / 2, rect.origin.y + h / 2);
    // The padded area's centre lies off the view's centre; the camera's
    // centre is moved by that offset turned into map space.
    const Point off{padding.left + availW / 2 - b.width / 2,
                    padding.top + availH / 2 - b.height / 2};
    // In a view 400 wide, a left padding of 100 leaves 300, and the offset is 100 + 150 - 200 =
    // 50. The rect's centre must appear 50 points right of the middle, so the camera's centre goes
    // 50 / scale the other way.
    const Point turned = mapViewRotate(off, camera_.heading * kMapViewPi / 180);
    const TRLocationCoordinate centre = TRCoordinateForMapPoint(
        TRMapPointMake(rectCentre.x - turned.x / scale, rectCentre.y - turned.y / scale));
    if (!TRLocationCoordinateIsValid(centre))
        return;
    MapCamera next = camera_;
    next.centerCoordinate = centre;
    // Map points per metre depend on latitude, so the altitude is worked out for the new centre.
    // setCamera() may still clamp it, and the rect then does not fit exactly.
    next.altitude = altitudeForZoomScale(scale, centre.latitude);
    if (!(next.altitude > 0))
        return;
    setCamera(next, animated);
}

// ---- Drawing ----

void MapView::setNeedsDisplayInMapRectZoomScale(const TRMapRect& mapRect, double zoomScale) {
    {
        std::lock_guard lock(tileMutex_);
        // Rects collect here until takeRedrawnMapRects() fetches them.
        redrawnRects_.push_back(mapRect);
        for (auto it = tileCache_.begin(); it != tileCache_.end();) {
            const MapTile tile{it->first.x, it->first.y, it->first.z};
            // Scales are computed in floating point, so they are compared with a small tolerance
            // rather than for equality.
            const bool atScale =
                zoomScale == 0 || std::abs(TileDriver::zoomScaleForTile(tile) - zoomScale) <
                                      1e-9 * std::max(1.0, zoomScale);
            // A null rect stands for the whole map and matches tiles everywhere.
            const bool meets = TRMapRectIsNull(mapRect) ||
                               mapViewRectsMeet(TileDriver::mapRectForTile(tile), mapRect);
            // erase() returns the next entry, which is why the loop header does not advance the
            // iterator.
            it = atScale && meets ? tileCache_.erase(it) : std::next(it);
        }
    }
    std::weak_ptr<View> weakSelf = sharedView();
    auto mark = [weakSelf] {
        if (auto strong = weakSelf.lock())
            strong->setNeedsDisplay();
    };
    // Requests may come from render threads, while the view itself is marked on the main one. The
    // weak pointer lets the map go before the block has run.
    if (isMainThread())
        mark();
    else
        DispatchQueue::main()->async(mark);
}

std::vector<TRMapRect> MapView::takeRedrawnMapRects() {
    std::lock_guard lock(tileMutex_);
    // Taking the list also empties it, so a rect is handed out once.
    return std::exchange(redrawnRects_, {});
}

// Picks the nearest tile zoom for the screen's pixels, so tiles may be shrunk or enlarged a
// little. A zoom scale of 0.4 on a 2x context is 0.8 pixels per map point, log2 gives 19.68, and
// zoom 20 is used. -1 tells drawTilesOfZoom() to draw nothing.
int32_t MapView::tileZoomForScale(double scale) const {
    const double zoom = zoomScale();
    if (!(zoom > 0) || !(scale > 0))
        return -1;
    // Pixels per map point of a tile of zoom z are 2^(z - 20).
    const double z = std::round(std::log2(zoom * scale) + 20);
    return int32_t(std::clamp(z, 0.0, 22.0));
}

// The 19.68 that tileZoomForScale() rounds to 20 becomes 19 here, so ground tiles are enlarged
// rather than shrunk, except at the ends of the zoom range.
int32_t MapView::baseTileZoomForScale(double scale) const {
    const double zoom = zoomScale();
    if (!(zoom > 0) || !(scale > 0))
        return -1;
    // Rounded down: the tile is drawn at 1x to 2x. A level a hair below a
    // whole one (the noise of the altitude's arithmetic) counts as it.
    const double z = std::floor(std::log2(zoom * scale) + 20 + 1e-9);
    return int32_t(std::clamp(z, 0.0, 22.0));
}

std::shared_ptr<const Bitmap> MapView::tileBitmap(const TileKey& key,
                                                  const TileDriver::Renderers& renderers) {
    {
        std::lock_guard lock(tileMutex_);
        auto it = tileCache_.find(key);
        if (it != tileCache_.end())
            return it->second;
    }
    // Drawn without the lock, since drawing may be slow and a renderer may ask for a redraw, which
    // takes the same lock. Two callers may thus draw the same tile, and the later result stays.
    auto bitmap = tileDriver_.drawTile(renderers, MapTile{key.x, key.y, key.z});
    std::lock_guard lock(tileMutex_);
    // A null bitmap is cached too, so an empty tile is not tried again until a redraw request
    // drops it. The key does not name the renderers beyond the ground flag, so a change among them
    // has to come with such a request.
    tileCache_[key] = bitmap;
    return bitmap;
}

void MapView::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    if (!context || !(zoomScale() > 0))
        return;
    // The ground at the level its tiles are meant to be seen at, the
    // overlays over it at the level nearest the camera's.
    if (baseRenderer_)
        drawTilesOfZoom(*context, {baseRenderer_}, baseTileZoomForScale(context->scale()), true);
    const TileDriver::Renderers overlays = overlayRenderersInDrawingOrder();
    if (!overlays.empty())
        drawTilesOfZoom(*context, overlays, tileZoomForScale(context->scale()), false);
}

void MapView::drawTilesOfZoom(GraphicsContext& context, const TileDriver::Renderers& renderers,
                              int32_t z, bool ground) {
    if (z < 0)
        return;
    const TRMapRect visible = visibleMapRect();
    // At zoom 2 the world is 4 by 4 tiles, each a quarter of its length.
    const double tileLength = TRMapWorldLength / std::pow(2.0, z);
    const int64_t count = int64_t(1) << z;
    // floor, not truncation: a left edge 0.1 of a tile before the world's start belongs to column
    // -1, not 0. Columns may run past the world on both sides, while the rows below are held
    // within it.
    const auto firstX = int64_t(std::floor(TRMapRectGetMinX(visible) / tileLength));
    const auto lastX = int64_t(std::floor(TRMapRectGetMaxX(visible) / tileLength));
    const auto firstY =
        std::max<int64_t>(0, int64_t(std::floor(TRMapRectGetMinY(visible) / tileLength)));
    const auto lastY =
        std::min<int64_t>(count - 1, int64_t(std::floor(TRMapRectGetMaxY(visible) / tileLength)));
    const double scale = zoomScale();
    const TRMapPoint centre = TRMapPointForCoordinate(camera_.centerCoordinate);
    const Rect b = bounds();

    context.saveState();
    // These steps apply to a map point from the last to the first: relative to the centre, scaled,
    // turned, then moved to the middle of the view. It is the same mapping as pointForMapPoint(),
    // which keeps annotation views on their spots on the tiles.
    context.translate(b.x + b.width / 2, b.y + b.height / 2);
    context.rotate(-camera_.heading * kMapViewPi / 180);
    context.scaleBy(scale, scale);
    context.translate(-centre.x, -centre.y);
    // Where two tiles meet inside a device pixel (a fractional offset, a
    // zoom between tile zooms, a turned map), each covers part of it. Laid
    // one over the other, the second lets the background show through in
    // proportion to the first's coverage, a faint seam along every edge.
    // Added together in a layer of their own, the parts make up the whole
    // pixel; the layer then goes over what lies below once, so only the
    // outer edge of the tiles is blended with it.
    context.beginTransparencyLayer();
    context.setBlendMode(BlendMode::PlusLighter);
    for (int64_t y = firstY; y <= lastY; ++y) {
        for (int64_t x = firstX; x <= lastX; ++x) {
            // Columns past either edge of the world repeat the world.
            const int64_t wrapped = ((x % count) + count) % count;
            // The cache is asked for the wrapped column: with 4 columns, x = -1 gives (-1 + 4) % 4
            // = 3, the last one.
            auto bitmap = tileBitmap(TileKey{int32_t(wrapped), int32_t(y), z, ground}, renderers);
            if (!bitmap)
                continue;
            // The unwrapped x is used here, so a repeated column lands beside the world's edge
            // instead of on top of its original.
            const Rect target{double(x) * tileLength, double(y) * tileLength, tileLength,
                              tileLength};
            context.saveState();
            // The bitmap is drawn with y pointing up: the origin moves to the tile's bottom edge
            // and the axis is flipped, so 0 to height covers the target from bottom to top.
            context.translate(target.x, target.maxY());
            context.scaleBy(1, -1);
            context.drawBitmap(*bitmap, Rect{0, 0, target.width, target.height});
            context.restoreState();
        }
    }
    context.endTransparencyLayer();
    context.restoreState();
}

bool MapView::writeSnapshotPNGToPath(const std::string& path, double scale, KSError* error) {
    // Layout runs first so that annotation views and labels sit where the current size puts them
    // before the picture is taken.
    layoutIfNeeded();
    setNeedsDisplay();
    return TRWriteViewSnapshotPNGToPath(*this, path, scale, error);
}

} // namespace platform
