#pragma once

#include <memory>
#include <string>

#include "map/manager/TRMapViewManager.h"
#include "map/platform/MapView.h"
#include "map/platform/TRBaseMapConfiguration.h"
#include "map/platform/TRMapCalloutAnnotation.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSCalloutAnnotationView.h"
#include "map/render/TRiOSGISLayerRender.h"
#include "ui/GestureRecognizer.h"

class TRMapAnnotation;
class TRMapOverlay;
class TRMapTiledMap;
class TRMapWorldLayer;
class TRMapEffectLayer;
class TRMapRenderShareLayer;
class TRMapHeadlessControlsView;
class TRiOSMapView;

// The manager that drives our platform map: it places the items the base
// decides to show as annotations and overlays, keeps the overlay stack in
// its fixed order, chooses the view of each annotation and the renderer of
// each overlay, and hears when they have arrived.
class TRiOSMapViewManager : public TRMapViewManager,
                            public platform::MapViewDelegate,
                            public TRiOSCalloutAnnotationViewDelegate,
                            public TRMapContainerViewDelegate,
                            public platform::GestureRecognizerDelegate {
public:
    // Every overlay of the system lives in this level.
    static constexpr platform::MapOverlayLevel overlayLevel =
        platform::MapOverlayLevel::AboveLabels;
    // The item id of the shared render layer of stored user shapes.
    static constexpr uint64_t sharedLayerItemID = 51;

    TRiOSMapViewManager();
    ~TRiOSMapViewManager() override;

    const std::shared_ptr<platform::MapView>& platformMapView() const { return m_mkMapView; }
    const std::shared_ptr<TRMapRenderShareLayer>& shareLayerForUserShapes() const {
        return m_shareLayerForUserShapes;
    }
    // The overlays bottom first; with render-shared YES the shared layer's
    // members follow.
    TRMapItemArray allOverlaysOnMapIncludeRenderShared(bool includeRenderShared) const;
    std::shared_ptr<TRMapItem> selectWhenAddedItem() const { return m_selectWhenAddedItem; }

    // The base's on-map controls laid out again, then drawn where they now
    // are: one view draws them all, which otherwise draws again only when
    // the map moves (a panel coming or going left the scale ruler drawn
    // where it had been, under the panel or in the middle of the map).
    void layoutOnMapUI();

    // ---- Hooks of the base ----
    void createMapView() override;
    void layoutMapView() override;
    void initializeMapEmbeddedLayers() override;
    void handleMemoryWarning() override { TRMapViewManager::handleMemoryWarning(); }
    void addItemToMapViewSelectedAnimated(const std::shared_ptr<TRMapItem>& item, bool selected,
                                          bool animated) override;
    void addAnnotationsToMapViewSelectedAnimated(const TRMapItemArray& annotations, bool selected,
                                                 bool animated) override;
    void addOverlaysToMapViewSelectedAnimated(const TRMapItemArray& overlays, bool selected,
                                              bool animated) override;
    void removeItemFromMapViewAnimated(const std::shared_ptr<TRMapItem>& item,
                                       bool animated) override;
    void removeAnnotationsFromMapViewAnimated(const TRMapItemArray& annotations,
                                              bool animated) override;
    void removeOverlaysFromMapViewAnimated(const TRMapItemArray& overlays, bool animated) override;
    void updateViewOfOverlayInRect(const std::shared_ptr<TRMapItem>& overlay,
                                   const TRMapRect& rect) override;
    void updateViewPositionOfAnnotation(const std::shared_ptr<TRMapItem>& annotation) override;
    void handleMapItemDidAddToMapView(const std::shared_ptr<TRMapItem>& item) override;
    bool isSelectedItemOfID(uint64_t itemID) const override;
    bool isSelectedItem(const std::shared_ptr<TRMapItem>& item) const override;
    void selectItemAtCoodinateWithMessageAnimated(const std::shared_ptr<TRMapItem>& item,
                                                  TRLocationCoordinate coordinate,
                                                  const std::optional<std::string>& message,
                                                  bool animated) override;
    void selectItemsAtCoodinateWithMessageAnimated(const TRMapItemArray& items,
                                                   TRLocationCoordinate coordinate,
                                                   const std::optional<std::string>& message,
                                                   bool animated) override;
    void deselectAnyItemAnimated(bool animated) override;
    void reselectAnimated(bool animated) override;
    std::optional<TRMapItemArray> allSelectedItems() const override;
    TRLocationCoordinate currentSelectedCoordinate() const override;
    const std::shared_ptr<TRMapCalloutAnnotation>& calloutAnnotation() const {
        return m_calloutAnnotation;
    }
    const std::shared_ptr<TRMapEffectLayer>& effectLayer() const { return m_effectLayer; }
    bool allowAutogrouping() const override { return true; }
    double mapRotateAngle() const override { return m_lastMapCameraRotateAngle; }
    double screenZoomScale() const override;
    void updateHotspotAndImageOfIconID(uint64_t iconID) override;
    void updateHotspotAndImageOfIconIDs(const platform::IndexSet& iconIDs) override;
    void deleteIconID(uint64_t iconID) override;
    void deleteIconIDs(const platform::IndexSet& iconIDs) override;
    void updateIconOfAnnotation(const std::shared_ptr<TRMapItem>& annotation) override;
    void flyItemFromCoordinateToCoordinateCompletion(const std::shared_ptr<TRMapItem>& item,
                                                     TRLocationCoordinate from,
                                                     TRLocationCoordinate to,
                                                     const TRMapFlyCompletion& completion) override;

    // ---- Camera and regions ----
    // The one way the camera moves: parts given as -1 (or the invalid
    // centre) are kept; while an animated change runs, requests are
    // buffered and replayed once it ends. A request not made by a gesture
    // while one is handled is refused (NO).
    bool setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(
        TRLocationCoordinate centre, double rotateAngle, double pitchInDegree, double altitude,
        double duration, bool alteredByGesture);
    TRLocationCoordinate centerCoordinate() const override;
    void rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(double angle, KSGPoint centre,
                                                                 bool byGesture,
                                                                 bool animated) override;
    void resetMapViewRotateAndTiltAnimated(bool animated) override;
    void panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinate coordinate, bool keepAutoCenter,
                                               bool animated) override;
    void zoomWithScaleFactorAtCenterAnimated(double factor, TRLocationCoordinate centre,
                                             bool animated) override;
    TRMapRect visibleMapRectThatFits(const TRMapRect& rect) const override;
    TRMapRect visibleMapRectExceptEdgeMargin(bool exceptMargin) const override;
    TRCoordinateRegion visibleRegionExceptEdgeMargin(bool exceptMargin) const override;
    void setVisibleMapRectExceptEdgePaddingAnimated(const TRMapRect& rect, bool exceptPadding,
                                                    bool animated) override;
    void setVisibleRegionOfTypeExceptEdgePaddingAnimated(const TRCoordinateRegion& region,
                                                         TRCoordinateType type, bool exceptPadding,
                                                         bool animated) override;
    void mapViewRegionWillChangeAnimated(platform::MapView& mapView, bool animated) override;
    void mapViewRegionDidChangeAnimated(platform::MapView& mapView, bool animated) override;
    void handleVisibleRegionDidChangeAnimated(bool animated) override;
    void handleZoomScaleDidChangeAnimated(bool animated) override;
    void setUserLocatingMode(int32_t mode) override;
    bool isUpdatingCamera() const { return m_isUpdatingCamera; }
    double lastMapCameraAltitude() const { return m_lastMapCameraAltitude; }
    // Gesture state, set by the gesture handlers while they run.
    void setHandlingGestures(bool pan, bool pinch, bool rotation) {
        m_isHandlingPanGesture = pan;
        m_isHandlingPinchGesture = pinch;
        m_isHandlingRotatingGesture = rotation;
    }
    // The animated camera changes started lately (the last 16), oldest
    // first: their duration and curve.
    static constexpr size_t keptCameraAnimations = 16;
    struct CameraAnimation {
        double duration = 0;
        platform::AnimationCurve curve = platform::AnimationCurve::Linear;
    };
    const std::vector<CameraAnimation>& cameraAnimations() const { return m_cameraAnimations; }

    // ---- Base map and projection ----
    // Types 0-2 draw the configured tiled map of the type as the map's own
    // ground, 3 leaves the ground as it is, 4 switches it off under the
    // world layer. A type asked for that has no source of its own while
    // the road map has one becomes the road map (drawnLayerTypeForLayerType).
    void setMapTileLayerTypeWithOption(int64_t layerType, uint32_t option) override;
    // The type whose ground is drawn for a type asked for: satellite,
    // hybrid and terrain without a source of their own draw the road map
    // when it has one; any other type is itself.
    int64_t drawnLayerTypeForLayerType(int64_t layerType) const;
    int64_t requestedMapTileLayerType() const override;
    bool supportOptionOfMapTileLayer(uint32_t option, int64_t layerType) const override;
    bool isViewing3DGround() const override;
    std::optional<std::vector<int64_t>> allAvailableLayerTypes() const override;
    std::optional<std::string> localizedTitleForTiledLayerOfType(int64_t type) const override;
    TRMapProjectionID mapProjectionForTileLayerTypeRoadMap() const override;
    TRMapProjectionID mapProjectionForCurrentMapTileLayer() const override;
    void setMapProjectionID(TRMapProjectionID projection) override;
    // The home's configuration (TRBaseMapConfiguration::homeConfiguration)
    // read on first use unless set; setting it redraws the ground of the
    // current type.
    const TRBaseMapConfiguration& baseMapConfiguration() const;
    void setBaseMapConfiguration(TRBaseMapConfiguration configuration);
    // The ground drawn now; nil for the background alone.
    const std::shared_ptr<TRMapTiledMap>& baseTiledMap() const { return m_baseTiledMap; }
    // On the map while the layer type is 4.
    const std::shared_ptr<TRMapWorldLayer>& worldLayer() const { return m_worldLayer; }

    // ---- Location-related annotations ----
    bool updateUserLocation(const TRLocationFix& location) override;
    bool updateHeadingAngle(double angle) override;
    void updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(
        TRLocationCoordinate coordinate, bool animated) override;

    // An annotation shown by a view: the view's bounds in the given view
    // (nil: the window); any other item: its bounding map rect there. The
    // headless form answers for the container, which the map view fills.
    KSGRect frameOfItemInView(const std::shared_ptr<TRMapItem>& item,
                              const TRMapHeadlessView* view) const override;
    KSGRect frameOfItemInView(const std::shared_ptr<TRMapItem>& item,
                              const platform::View* view) const;

    // ---- Gestures ----
    // The manager's recognisers on the map view, made with it; the map's
    // own pan moves the map, ours only watches.
    struct GestureRecognizers {
        std::shared_ptr<platform::GestureRecognizer> longPress;
        std::shared_ptr<platform::GestureRecognizer> tripleTap;
        std::shared_ptr<platform::GestureRecognizer> doubleTap;
        std::shared_ptr<platform::GestureRecognizer> tap;
        std::shared_ptr<platform::GestureRecognizer> pinch;
        std::shared_ptr<platform::GestureRecognizer> pan;
        std::shared_ptr<platform::GestureRecognizer> rotation;
    };
    const GestureRecognizers& gestureRecognizers() const { return m_gestureRecognizers; }
    void createGestureRecognizers();
    void handleTapGesture(platform::GestureRecognizer& recognizer);
    void handleLongPressGesture(platform::GestureRecognizer& recognizer);
    void handleDoubleTapGesture(platform::GestureRecognizer& recognizer);
    void handleTripleTapGesture(platform::GestureRecognizer& recognizer);
    // Moves the camera, as a gesture, to the tapped place at the altitude
    // times `altitudeFactor`.
    void zoomToTapByAltitudeFactor(platform::GestureRecognizer& recognizer, double altitudeFactor);
    void handlePinchGesture(platform::GestureRecognizer& recognizer);
    void handlePanGesture(platform::GestureRecognizer& recognizer);
    void handleRotateGesture(platform::GestureRecognizer& recognizer);
    void disallowRotateAndTiltMapByGesture(bool disallow) override;
    void setMapZoomOutForTripleTapEnabled(bool enabled) override;
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer& recognizer,
                                             const platform::Touch& touch) override;
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) override;
    bool gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(
        platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) override;

    // ---- Map view and container ----
    // The view handed to the screen: the map view, the on-map controls and
    // the drag item, snap marker and on-map editor above them.
    const std::shared_ptr<TRMapContainerView>& platformContainerView() const {
        return m_containerView;
    }
    TRiOSMapView* iosMapView() const;
    // Moves every picture in the lower half of the map view to the mirrored
    // place in its upper half (a logo out of the way of bottom bars);
    // answers NO.
    bool setGoogleLogoToTopLeft();
    // The container's layout: the records of the base take the container's
    // geometry and the base lays out the map view and its controls (NO).
    using TRMapViewManager::mapContainerWillLayoutSubviews;
    bool mapContainerWillLayoutSubviews(TRMapContainerView& container) override;
    platform::Point convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                                   const platform::View* view) override;
    // The base's records share the container's space (the map view lies at
    // its origin); a record converts through its place under the root.
    KSGPoint convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                            const TRMapHeadlessView* view) const override;
    TRLocationCoordinate
    convertPointToCoordinateFromView(KSGPoint point, const TRMapHeadlessView* view) const override;
    // Where the drag item and the snap marker are shown (mapContainerView()).
    TRMapDragItemContainer* dragItemContainer();
    void showSnapPointAt(platform::Point point);
    void hideSnapPoint();

    // ---- Dragging ----
    bool canDragItem(const std::shared_ptr<TRMapItem>& item) const override;
    void beginDragItem(const std::shared_ptr<TRMapItem>& item) override;
    void endDrag() override;
    std::shared_ptr<TRMapAnnotation> draggingUserPlacemark() const {
        return m_draggingUserPlacemark;
    }
    void annotationViewDidChangeDragingStatusFromStateToState(TRiOSAnnotationView& view,
                                                              TRAnnotationDragState from,
                                                              TRAnnotationDragState to) override;
    // Snapping while dragging: the candidate shapes near the dragged item,
    // gathered when its drag begins and dropped when it ends; each move asks
    // them (and the snappable views) for a point near the target point.
    void annotationViewDidBeginDragAnnotation(TRiOSAnnotationView& view) override;
    void annotationViewSnapForPointInMapContainerView(TRiOSAnnotationView& view,
                                                      platform::Point point) override;
    void annotationViewDidEndDragAnnotation(TRiOSAnnotationView& view) override;
    const TRMapItemArray& snapCandidates() const { return m_snapCandidates; }

    // ---- What annotation views ask ----
    void annotationViewDidAdd(TRiOSAnnotationView& view) override;
    void annotationViewDidRemove(TRiOSAnnotationView& view) override;
    using TRMapViewManager::mapView;
    platform::MapView* mapView() override { return m_mkMapView.get(); }
    // The container while the map view sits in it, else the map view (a
    // map view put straight into a window carries its own drag item).
    // Either way the map view lies at its origin, so their spaces meet.
    platform::View* mapContainerView() override;
    platform::Rect viewportInContanerView() override;
    bool isItemOfIDHighlighted(uint64_t itemID) const override {
        return TRMapViewManager::isItemOfIDHighlighted(itemID);
    }
    uint64_t countOfHighlightedItems() const override {
        return TRMapViewManager::countOfHighlightedItems();
    }

    // ---- The map's questions ----
    std::shared_ptr<platform::MapAnnotationView>
    mapViewViewForAnnotation(platform::MapView& mapView,
                             const std::shared_ptr<TRMapAnnotation>& annotation) override;
    std::shared_ptr<platform::OverlayRenderer>
    mapViewRendererForOverlay(platform::MapView& mapView,
                              const std::shared_ptr<TRMapOverlay>& overlay) override;
    void mapViewDidAddAnnotationViews(platform::MapView& mapView,
                                      const platform::MapAnnotationViews& views) override;
    void mapViewDidAddOverlayRenderers(platform::MapView& mapView,
                                       const platform::MapOverlayRenderers& renderers) override;

    // A new view for an annotation of the type, with the reuse identifier.
    virtual std::shared_ptr<platform::MapAnnotationView>
    newAnnotationView(const std::shared_ptr<TRMapAnnotation>& annotation,
                      const std::string& reuseIdentifier);

private:
    void placeOverlay(const std::shared_ptr<TRMapOverlay>& overlay);
    void addRenderSharedItem(const std::shared_ptr<TRMapItem>& item);
    int64_t indexForTiledMap(int32_t zOrder) const;
    int64_t indexForGISLayer(int32_t zOrder) const;
    int64_t indexForShareLayer() const;
    int64_t startOfTopLayerRun() const;
    std::vector<std::shared_ptr<TRMapOverlay>> levelOverlays() const;
    void redrawOverlayRect(const std::shared_ptr<platform::OverlayRenderer>& renderer,
                           const TRMapRect& rect);
    void setUpAnnotationView(platform::MapAnnotationView& view,
                             const std::shared_ptr<TRMapAnnotation>& annotation);
    // Views whose icon changed; old = new refreshes in place.
    int64_t updateHotspotAndImageOfIconIDTo(uint64_t oldID, uint64_t newID);
    void refreshIconOfView(TRiOSAnnotationView& view);
    void takeDownEffectLayer();
    void showCallout();
    void panCalloutIntoPort(TRLocationCoordinate coordinate, bool atCenter, bool animated);
    void reportSelectionOfCallout();
    void calloutViewArrived(TRiOSCalloutAnnotationView& view);

    std::shared_ptr<platform::MapView> m_mkMapView;
    int64_t m_mkCurrentOverlayLevel = 1;
    std::shared_ptr<TRMapRenderShareLayer> m_shareLayerForUserShapes;
    std::shared_ptr<TRMapItem> m_selectWhenAddedItem;
    std::shared_ptr<TRMapCalloutAnnotation> m_calloutAnnotation;
    std::shared_ptr<TRMapEffectLayer> m_effectLayer;
    double m_lastMapCameraRotateAngle = 0;
    double m_lastMapCameraAltitude = 0;
    bool m_isUpdatingCamera = false;
    TRLocationCoordinate m_bufferedCameraCenterCoordinate = TRLocationCoordinateInvalid;
    double m_bufferedCameraCenterHeadingAngle = -1;
    double m_bufferedCameraCenterPitch = -1;
    double m_bufferedCameraCenterAltitude = -1;
    bool m_isHandlingPanGesture = false;
    bool m_isHandlingPinchGesture = false;
    bool m_isHandlingRotatingGesture = false;
    std::vector<CameraAnimation> m_cameraAnimations;
    void emptyCameraBuffer();
    bool cameraBufferIsEmpty() const;
    void applyCamera(const platform::MapCamera& camera, bool angleGiven, double angle,
                     bool animated);
    std::shared_ptr<TRMapAnnotation> m_draggingUserPlacemark;
    // A grouped placemark whose drag starts once its view exists; a drag
    // begun or ended before then drops it.
    std::weak_ptr<TRMapAnnotation> m_pendingDragPlacemark;
    TRMapItemArray m_snapCandidates;
    bool m_isTestingSnap = false;
    // Seconds on the UI clock.
    double m_lastTestingSnapTime = 0;
    TRMapViewManagerEffectManager m_effectManager{this};
    std::shared_ptr<TRMapContainerView> m_containerView;
    std::shared_ptr<TRMapHeadlessControlsView> m_controlsView;
    void makePlatformContainerView();
    // The control records changed (the region did): their drawing is made
    // again.
    void redrawControlRecords();
    mutable std::optional<TRBaseMapConfiguration> m_baseMapConfiguration;
    std::shared_ptr<TRMapTiledMap> m_baseTiledMap;
    // How the fetches of the ground drawn now went: the map says once, in a
    // small notice, that its tiles cannot be fetched, and takes the notice
    // away when a tile arrives.
    struct BaseMapFetchWatch;
    std::shared_ptr<BaseMapFetchWatch> m_baseMapFetchWatch;
    void watchBaseMapFetches(const std::shared_ptr<platform::OverlayRenderer>& renderer);
    void showBaseMapNotice(const std::shared_ptr<BaseMapFetchWatch>& watch, bool shown);
    // Draws again, so asks for again, the ground's tiles that failed: once
    // a tile of it arrives, and when the map has moved.
    void askFailedBaseMapTilesAgain();
    // After a move: at most once a second (a drag moves the map many times
    // a second, and a server that refuses tiles is not to be asked for
    // them at that pace); a move within the second asks at its end.
    void askFailedBaseMapTilesAgainAfterMove();
    double m_failedBaseMapTilesAskedAt = -1e300;
    bool m_failedBaseMapTilesAskPending = false;
    // The layer type whose ground is drawn; -1 before the first.
    int64_t m_baseTiledMapLayerType = -1;
    // The layer type last asked for, whose ground a new configuration may
    // have; -1 before the first.
    int64_t m_requestedLayerType = -1;
    std::shared_ptr<TRMapWorldLayer> m_worldLayer;
    void showBaseMapOfLayerType(int64_t layerType);
    void hideBaseMapCredits(bool hide);
    GestureRecognizers m_gestureRecognizers;
    double m_camraAltitudeWhenPinchGestureStarted = 0;
    // The map's scale when the pinch began (points per map point).
    double m_pinchStartZoomScale = 0;
    double m_startRotateAngleForGR = 0;
    // The tap's hits and where they lie (tap handling).
    void collectTappedAnnotations(platform::Rect tapRect, bool picking, bool pointMeasuring,
                                  TRMapItemArray& hits, TRCoordinateRegion& region);
    void collectTappedOverlays(platform::Rect tapRect, bool picking, TRMapItemArray& hits,
                               TRCoordinateRegion& region);
};
