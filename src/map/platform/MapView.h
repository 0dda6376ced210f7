#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/platform/OverlayRenderer.h"
#include "map/platform/TRMapDragItemContainer.h"
#include "map/platform/TRMapDragItemViews.h"
#include "map/platform/TileDriver.h"
#include "platform/graphics/Bitmap.h"
#include "ui/InterfaceStyle.h"
#include "ui/View.h"

class KSError;
class TRMapAnnotation;
class TRMapOverlay;

namespace platform {

class Label;
class MapView;

// The camera of the map: the coordinate under the view's centre, the height
// above ground in metres that sets the zoom, the direction the top of the
// view faces (degrees clockwise from north) and the tilt from straight down
// in degrees. The map draws flat: the pitch is kept and reported only.
//
// Altitude and zoom: the view's height shows altitude x 2 tan(15 degrees)
// metres of ground at the centre's latitude, so the zoom scale (screen
// points per map point) is inversely proportional to the altitude; halving
// the altitude doubles the scale (MapView::zoomScale, altitudeForZoomScale).
struct MapCamera {
    TRLocationCoordinate centerCoordinate = TRLocationCoordinateInvalid;
    double altitude = 0;
    double heading = 0;
    double pitch = 0;
};

// The two overlay lists: level 0 lies above roads, level 1 above labels.
enum class MapOverlayLevel : int64_t { AboveRoads = 0, AboveLabels = 1 };

// A view that stands for one annotation on the map. The map places its
// centre on the annotation's coordinate (plus the centre offset) and keeps
// it there while the camera or the coordinate changes; views leaving the
// map are kept per reuse identifier for the next annotation.
class MapAnnotationView : public View {
public:
    MapAnnotationView(std::shared_ptr<TRMapAnnotation> annotation, std::string reuseIdentifier);
    // It draws nothing of its own (its icon is an image view): no content
    // image each, for maps of very many of them.
    bool drawsStraightIntoFrame() const override { return true; }

    const std::shared_ptr<TRMapAnnotation>& annotation() const { return annotation_; }
    virtual void setAnnotation(std::shared_ptr<TRMapAnnotation> annotation);
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // The map's own dragging; the system drags with gestures of its own.
    bool isDraggable() const { return draggable_; }
    void setDraggable(bool draggable) { draggable_ = draggable; }
    Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(Point offset);
    // Called when the view leaves the map for the reuse queue.
    virtual void prepareForReuse() {}
    // The map the view is on, or nil.
    MapView* mapView() const { return mapView_; }

private:
    friend class MapView;

    std::shared_ptr<TRMapAnnotation> annotation_;
    std::string reuseIdentifier_;
    bool draggable_ = false;
    Point centerOffset_;
    MapView* mapView_ = nullptr;
};

using MapAnnotationViews = std::vector<std::shared_ptr<MapAnnotationView>>;
using MapOverlayRenderers = std::vector<std::shared_ptr<OverlayRenderer>>;

// What the map asks of its owner: a view for each arriving annotation and a
// renderer for each arriving overlay, and the reports of their arrival,
// which come later on the main queue, one batch per turn of the queue.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // Nil: the annotation is on the map without a view.
    virtual std::shared_ptr<MapAnnotationView>
    mapViewViewForAnnotation(MapView& mapView, const std::shared_ptr<TRMapAnnotation>& annotation) {
        (void)mapView;
        (void)annotation;
        return nullptr;
    }
    // Nil: the overlay is on the map and draws nothing.
    virtual std::shared_ptr<OverlayRenderer>
    mapViewRendererForOverlay(MapView& mapView, const std::shared_ptr<TRMapOverlay>& overlay) {
        (void)mapView;
        (void)overlay;
        return nullptr;
    }
    virtual void mapViewDidAddAnnotationViews(MapView& mapView, const MapAnnotationViews& views) {
        (void)mapView;
        (void)views;
    }
    virtual void mapViewDidAddOverlayRenderers(MapView& mapView,
                                               const MapOverlayRenderers& renderers) {
        (void)mapView;
        (void)renderers;
    }
    // Around every change of the camera, in this order.
    virtual void mapViewRegionWillChangeAnimated(MapView& mapView, bool animated) {
        (void)mapView;
        (void)animated;
    }
    virtual void mapViewRegionDidChangeAnimated(MapView& mapView, bool animated) {
        (void)mapView;
        (void)animated;
    }
};

// Our map component on the view tree: an unordered set of annotations, each
// shown by one view among the map's subviews, and two ordered overlay lists
// drawn bottom first through the tile driver in the map's own drawing. The
// camera (centre, altitude, heading) converts between coordinates, map
// points and the view's points. It also carries the drag item of a dragged
// annotation view and the snap marker. Main thread only, except the
// renderers' redraw requests, which may come from any thread.
class MapView : public View, public TRMapDragItemContainer {
public:
    // Vertical angle of view: the ground seen from the camera's altitude
    // spans altitude x 2 tan(15 degrees) metres from the top to the bottom
    // edge.
    static constexpr double verticalViewAngle = 30.0;

    explicit MapView(const Rect& frame, int renderThreadCount = 2, double screenScale = 0);
    ~MapView() override;

    MapViewDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(MapViewDelegate* delegate) { delegate_ = delegate; }

    // ---- Annotations ----
    std::vector<std::shared_ptr<TRMapAnnotation>> annotations() const;
    bool containsAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) const;
    // Adding an annotation already on the map does nothing.
    void addAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation);
    void addAnnotations(const std::vector<std::shared_ptr<TRMapAnnotation>>& annotations);
    void removeAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<TRMapAnnotation>>& annotations);
    // The view showing the annotation; nil when it has none or is not here.
    std::shared_ptr<MapAnnotationView>
    viewForAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) const;
    // A view that left the map with the identifier, taken off the queue.
    std::shared_ptr<MapAnnotationView>
    dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);
    void selectAnnotationAnimated(const std::shared_ptr<TRMapAnnotation>& annotation,
                                  bool animated);
    void deselectAnnotationAnimated(const std::shared_ptr<TRMapAnnotation>& annotation,
                                    bool animated);
    std::vector<std::shared_ptr<TRMapAnnotation>> selectedAnnotations() const;
    // Moves the view of the annotation to its coordinate's point.
    void updatePositionOfAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation);
    // The views the owner keeps track of (their own add and remove reports).
    std::unordered_set<std::shared_ptr<MapAnnotationView>>& workingAnnotationViews() {
        return workingAnnotationViews_;
    }

    // ---- Overlays ----
    // Level 0 followed by level 1.
    std::vector<std::shared_ptr<TRMapOverlay>> overlays() const;
    std::vector<std::shared_ptr<TRMapOverlay>> overlaysInLevel(MapOverlayLevel level) const;
    void addOverlayLevel(const std::shared_ptr<TRMapOverlay>& overlay, MapOverlayLevel level);
    void addOverlaysLevel(const std::vector<std::shared_ptr<TRMapOverlay>>& overlays,
                          MapOverlayLevel level);
    // An index at or past the count appends. An overlay already on the map
    // leaves its old place first.
    void insertOverlayAtIndexLevel(const std::shared_ptr<TRMapOverlay>& overlay, int64_t index,
                                   MapOverlayLevel level);
    // An overlay not on the map is passed over.
    void removeOverlay(const std::shared_ptr<TRMapOverlay>& overlay);
    void removeOverlays(const std::vector<std::shared_ptr<TRMapOverlay>>& overlays);
    std::shared_ptr<OverlayRenderer> rendererForOverlay(const TRMapOverlay* overlay) const;
    // The renderers bottom first: level 0, then level 1.
    TileDriver::Renderers renderersInDrawingOrder() const;

    // ---- Camera and conversions ----
    const MapCamera& camera() const { return camera_; }
    // The heading is wrapped into [0, 360) and the altitude kept inside the
    // zoom levels; a non-finite altitude, heading or pitch leaves that part
    // as it was. The delegate hears the region change before and after,
    // with the animated flag as given.
    void setCamera(const MapCamera& camera, bool animated = false);
    TRLocationCoordinate centerCoordinate() const { return camera_.centerCoordinate; }
    // The zoom levels the map shows: level L has the zoom scale 2^(L - 20)
    // screen points per map point, so the world is 256 points wide at
    // level 0.
    static constexpr int32_t minimumZoomLevel = 0;
    static constexpr int32_t maximumZoomLevel = 22;
    // Screen points per map point, inside the zoom levels; 0 without a
    // valid camera or size.
    double zoomScale() const;
    // The altitude showing the nearest zoom scale inside the zoom levels at
    // the latitude (0 counts as the deepest level); the altitude itself
    // when the view has no height or the latitude is not valid; NaN for a
    // negative or non-finite altitude.
    double altitudeClampedToZoomLevels(double altitude, double latitude) const;
    // The altitude at which the view shows the zoom scale at the latitude.
    double altitudeForZoomScale(double zoomScale, double latitude) const;
    TRMapPoint mapPointForPoint(Point point) const;
    Point pointForMapPoint(TRMapPoint mapPoint) const;
    // A null view means the window's space, as for the view conversions.
    Point convertCoordinateToPointToView(TRLocationCoordinate coordinate, const View* view) const;
    TRLocationCoordinate convertPointToCoordinateFromView(Point point, const View* view) const;
    // The map rect around the view's bounds (all four corners).
    TRMapRect visibleMapRect() const;
    // The rect grown about its centre to the view's aspect ratio; the rect
    // itself without a size.
    TRMapRect mapRectThatFits(const TRMapRect& rect) const;
    // Shows the whole rect as large as fits inside the bounds less the
    // padding, centred there; heading and pitch are kept. A null, empty or
    // non-finite rect, or padding leaving no room, does nothing.
    void setVisibleMapRectAnimated(const TRMapRect& rect, bool animated);
    void setVisibleMapRectEdgePaddingAnimated(const TRMapRect& rect, const EdgeInsets& padding,
                                              bool animated);

    // ---- Base map, attribution and appearance ----
    // The map's own ground, drawn under both overlay levels: the base map
    // its owner chose, or nil for the background alone. Tiles drawn before
    // are dropped.
    const std::shared_ptr<OverlayRenderer>& baseRenderer() const { return baseRenderer_; }
    void setBaseRenderer(std::shared_ptr<OverlayRenderer> renderer);
    // The credit line of the base map, at the bottom left; without text it
    // takes no room. One of the map's subviews from the start; its owner
    // hides and shows it.
    const std::shared_ptr<Label>& attributionLabel() const { return attributionLabel_; }
    void setAttributionText(const std::string& text);
    // A short word about the base map (its tiles cannot be fetched), at
    // the top middle below the scale ruler; an empty text hides it.
    const std::shared_ptr<Label>& baseMapNoticeLabel() const { return baseMapNoticeLabel_; }
    void setBaseMapNoticeText(const std::string& text);
    // The appearance asked of the map; unspecified follows the window.
    UserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style) { overrideStyle_ = style; }

    // ---- The map's own touch handling ----
    // Fingers moving on the map move it: a pan recogniser made with the view
    // keeps the place under the fingers' centre under them. Taps, long
    // presses, zoom and rotation are its owner's recognisers.
    const std::shared_ptr<GestureRecognizer>& panGestureRecognizer() const { return ownPan_; }
    // The pitch gesture's switch; the map draws flat, so it is only kept.
    bool isPitchEnabled() const { return pitchEnabled_; }
    void setPitchEnabled(bool enabled) { pitchEnabled_ = enabled; }
    // On a desktop the wheel zooms a map: it pinches about the pointer
    // (the owner's pinch recogniser does the zooming).
    bool zoomsWithWheel() const override { return true; }

    // ---- Drag item and snap marker ----
    // The image's anchor starts on the start point; the finger's offset is
    // kept so that the target point sits 50 points above the finger.
    void startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
        Point from, const std::shared_ptr<KSImage>& image, Point anchor, double scale,
        double rotate, Point touch) override;
    // The image's bottom edge floats the lift height above the target point.
    void moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(Point touch, double flyUpOffsetY,
                                                               bool moveTargetPoint) override;
    Point targetPointForDragItemMoveTouchTo(Point touch) override;
    // (0, 0) while the marker is hidden or off the map.
    Point currentSnapPoint() override;
    void moveDragItemToDropPoint(Point point) override;
    void moveDragItemToStartPoint() override;
    void clearDragItem() override;
    void clearSnapPoint() override;
    void showSnapPointAt(Point point);
    void hideSnapPoint();
    // Nil between drags.
    const std::shared_ptr<ImageView>& dragImageView() const { return dragItem_.imageView(); }
    const std::shared_ptr<ImageView>& dragTargetView() const { return dragItem_.targetView(); }

    // ---- Drawing ----
    // Where a renderer's redraw requests go: the cached tiles they touch are
    // dropped and the map is drawn again.
    void setNeedsDisplayInMapRectZoomScale(const TRMapRect& mapRect, double zoomScale);
    // The map rects asked to be redrawn since the last call, in order.
    std::vector<TRMapRect> takeRedrawnMapRects();
    TileDriver& tileDriver() { return tileDriver_; }
    // The tile zoom of the overlays drawn for the current camera at the
    // context scale: the nearest one, so that lines and labels drawn into
    // the tiles keep their size within a factor of 1.41.
    int32_t tileZoomForScale(double scale) const;
    // The tile zoom of the base map: the coarsest whose 256-pixel tiles are
    // drawn at no less than their size, so that a base tile's pixel covers
    // one to two pixels of the context (on a high-density screen, whose
    // tiled maps take tiles one level coarser, one to two points).
    int32_t baseTileZoomForScale(double scale) const;
    void drawRect(const Rect& rect) override;
    void layoutSubviews() override;
    // The map with its overlays and annotation views as a PNG file at the
    // scale, written atomically.
    bool writeSnapshotPNGToPath(const std::string& path, double scale, KSError* error);

private:
    friend class MapAnnotationView;
    class CoordinateObserver;
    struct RedrawLink {
        std::mutex mutex;
        MapView* map = nullptr;
    };
    struct TileKey {
        int32_t x, y, z;
        // The base map's tiles are drawn apart from the overlays'.
        bool ground = false;
        bool operator<(const TileKey& o) const {
            if (ground != o.ground)
                return ground < o.ground;
            return z != o.z ? z < o.z : (x != o.x ? x < o.x : y < o.y);
        }
    };

    std::vector<std::shared_ptr<TRMapOverlay>>& levelList(MapOverlayLevel level);
    void overlayArrived(const std::shared_ptr<TRMapOverlay>& overlay);
    void overlayLeft(const std::shared_ptr<TRMapOverlay>& overlay);
    bool isOverlayOnMap(const TRMapOverlay* overlay) const;
    void placeView(MapAnnotationView& view) const;
    // The lowest of the drag item's views and the snap marker on the map.
    const View* lowestDragLayerView() const;
    void scheduleArrivalReports();
    void reportArrivals();
    std::shared_ptr<const Bitmap> tileBitmap(const TileKey& key, const TileDriver::Renderers& r);
    // The overlays' renderers bottom first, without the base map's.
    TileDriver::Renderers overlayRenderersInDrawingOrder() const;
    // The visible tiles of zoom z drawn by the renderers, in one layer.
    void drawTilesOfZoom(GraphicsContext& context, const TileDriver::Renderers& renderers,
                         int32_t z, bool ground);

    MapViewDelegate* delegate_ = nullptr;
    MapCamera camera_;
    std::vector<std::shared_ptr<TRMapAnnotation>> annotationOrder_;
    std::unordered_map<const TRMapAnnotation*, std::shared_ptr<MapAnnotationView>> views_;
    std::unordered_set<const TRMapAnnotation*> selected_;
    std::map<std::string, MapAnnotationViews> reuseQueues_;
    std::unordered_set<std::shared_ptr<MapAnnotationView>> workingAnnotationViews_;
    std::shared_ptr<CoordinateObserver> coordinateObserver_;
    std::shared_ptr<RedrawLink> redrawLink_;
    std::vector<std::shared_ptr<TRMapOverlay>> level0_;
    std::vector<std::shared_ptr<TRMapOverlay>> level1_;
    std::unordered_map<const TRMapOverlay*, std::shared_ptr<OverlayRenderer>> renderers_;
    MapAnnotationViews pendingViews_;
    MapOverlayRenderers pendingRenderers_;
    bool reportScheduled_ = false;
    TileDriver tileDriver_;
    // Redraw requests come from any thread; the tile cache is read by draws.
    std::mutex tileMutex_;
    std::map<TileKey, std::shared_ptr<const Bitmap>> tileCache_;
    std::vector<TRMapRect> redrawnRects_;
    TRMapDragItemViews dragItem_;
    std::shared_ptr<View> snapMarkerView_;
    std::shared_ptr<OverlayRenderer> baseRenderer_;
    std::shared_ptr<Label> attributionLabel_;
    std::shared_ptr<Label> baseMapNoticeLabel_;
    UserInterfaceStyle overrideStyle_ = UserInterfaceStyle::Unspecified;
    void makeAttributionLabel();
    std::shared_ptr<GestureRecognizer> ownPan_;
    Point ownPanLastTranslation_;
    bool pitchEnabled_ = true;
    void installOwnPanGesture();
    void handleOwnPan(GestureRecognizer& recognizer);
    void layoutAttributionLabel();
    void layoutBaseMapNoticeLabel();
};

} // namespace platform
