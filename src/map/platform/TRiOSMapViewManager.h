#pragma once

#include <memory>
#include <string>

#include "map/manager/TRMapViewManager.h"
#include "map/platform/MapView.h"
#include "map/platform/TRMapCalloutAnnotation.h"
#include "map/platform/TRiOSCalloutAnnotationView.h"
#include "map/render/TRiOSGISLayerRender.h"

class TRMapAnnotation;
class TRMapOverlay;
class TRMapEffectLayer;
class TRMapRenderShareLayer;

// The manager that drives our platform map: it places the items the base
// decides to show as annotations and overlays, keeps the overlay stack in
// its fixed order, chooses the view of each annotation and the renderer of
// each overlay, and hears when they have arrived.
class TRiOSMapViewManager : public TRMapViewManager,
                            public platform::MapViewDelegate,
                            public TRiOSCalloutAnnotationViewDelegate {
public:
    // Every overlay of the system lives in this level.
    static constexpr platform::MapOverlayLevel overlayLevel = platform::MapOverlayLevel::AboveLabels;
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
    void panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinate coordinate,
                                               bool keepAutoCenter, bool animated) override;
    void zoomWithScaleFactorAtCenterAnimated(double factor, TRLocationCoordinate centre,
                                             bool animated) override;
    TRMapRect visibleMapRectThatFits(const TRMapRect& rect) const override;
    TRMapRect visibleMapRectExceptEdgeMargin(bool exceptMargin) const override;
    TRCoordinateRegion visibleRegionExceptEdgeMargin(bool exceptMargin) const override;
    void setVisibleMapRectExceptEdgePaddingAnimated(const TRMapRect& rect, bool exceptPadding,
                                                    bool animated) override;
    void setVisibleRegionOfTypeExceptEdgePaddingAnimated(const TRCoordinateRegion& region,
                                                         TRCoordinateType type,
                                                         bool exceptPadding,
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
    // Each animated camera change started: its duration and curve.
    struct CameraAnimation {
        double duration = 0;
        platform::AnimationCurve curve = platform::AnimationCurve::Linear;
    };
    const std::vector<CameraAnimation>& cameraAnimations() const { return m_cameraAnimations; }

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
    // The map view fills the container, so their spaces meet at the origin.
    platform::View* mapContainerView() override { return m_mkMapView.get(); }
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
    TRMapItemArray m_snapCandidates;
    bool m_isTestingSnap = false;
    // Seconds on the UI clock.
    double m_lastTestingSnapTime = 0;
    TRMapViewManagerEffectManager m_effectManager{this};
};
