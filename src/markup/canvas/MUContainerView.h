#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "markup/annotation/MUAnnotation.h"
#include "markup/annotation/MUContainer.h"
#include "markup/canvas/MUAnnotationCanvasView.h"
#include "markup/render/MUAnnotationRender.h"
#include "ui/GestureRecognizers.h"
#include "ui/ImageView.h"
#include "ui/View.h"

class MUContainerView;

// The gesture in progress on the canvas.
enum MUTouchState : int32_t {
    MUTouchStateNone = 0,
    MUTouchStateDragCanvas = 1,
    MUTouchStateDragAnnotation = 2,
    MUTouchStateDragControlPoint = 3,
    MUTouchStatePinchCanvas = 4,
};

// What the canvas tells its owner (the editor screen); every call optional.
// Annotations are named by address: they stay the canvas's.
class MUContainerViewDelegate {
public:
    virtual ~MUContainerViewDelegate() = default;
    virtual void markupViewDidSelectAnnotation(MUContainerView* /*view*/,
                                               MUAnnotation* /*annotation*/) {}
    virtual void markupViewDidDeselectAnnotation(MUContainerView* /*view*/) {}
    virtual void markupViewDidAddAnnotation(MUContainerView* /*view*/,
                                            MUAnnotation* /*annotation*/) {}
    virtual void markupViewDidRemoveAnnotation(MUContainerView* /*view*/,
                                               MUAnnotation* /*annotation*/) {}
    virtual void markupViewDidEditAnnotation(MUContainerView* /*view*/,
                                             MUAnnotation* /*annotation*/) {}
    virtual void markupViewDidTapSelectedAnnotation(MUContainerView* /*view*/,
                                                    MUAnnotation* /*annotation*/) {}
    virtual void markupViewDidLongPressOnAnnotation(MUContainerView* /*view*/,
                                                    MUAnnotation* /*annotation*/) {}
    virtual void markupViewDidChangeSelectedPoint(MUContainerView* /*view*/) {}
};

// The drawing surface of the markup editor: the base image, the drawing's
// annotations (back to front, one renderer each), zoom and pan of the
// image, selection, dragging of annotations and their control units, and
// the burn-in of the markup into an image file.
//
// Container coordinates are the view's points; canvas coordinates are the
// points of the displayed (fitted) base image, in which all annotation
// geometry lives. The image view and the canvas view both carry
// scale(zoom) and are centred on canvasCenter.
class MUContainerView : public platform::View,
                        public MUContainer,
                        public MUAnnotationCanvasViewDataSource {
public:
    using AnnotationList = std::vector<std::shared_ptr<MUAnnotation>>;

    // Black, clipping, not resizing its subviews; loads the base image (an
    // empty or unreadable path gives a 512 x 512 canvas without image).
    MUContainerView(const platform::Rect& frame, const platform::EdgeInsets& edgeInsets,
                    const std::string& baseImageFilePath);
    ~MUContainerView() override;

    // Not owned: the owner clears it before it goes.
    MUContainerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MUContainerViewDelegate* delegate) { delegate_ = delegate; }

    // Removes every annotation and shows another base image.
    void resetWithBaseImageFilePath(const std::string& path);

    // ---- Queries.
    uint64_t countOfMarkups() const { return annotations_.size(); }
    bool hasMarkup() const { return countOfMarkups() > 0; }
    const AnnotationList& allAnnotations() const { return annotations_; }
    MUAnnotation* selectedAnnotation() const override { return selectedAnnotation_.get(); }
    const std::shared_ptr<MUAnnotation>& selectedAnnotationShared() const {
        return selectedAnnotation_;
    }
    // The container's bounds less the edge insets (container coordinates).
    platform::Rect visibleBounds() const;
    // (0, 0, canvas size).
    platform::Rect canvasBounds() const;
    // A container rect in canvas coordinates, intersected with the canvas
    // bounds when clipping.
    platform::Rect convertRectToCanvasClipToBounds(const platform::Rect& rect,
                                                   bool clipToBounds) const;
    // max(canvas width, canvas height) / 160, at least 3.
    double suggestedLineWidth() const;
    bool isMoveModeOn() const;
    bool canDeleteSelectedPoint() const;

    // ---- Changes.
    // Adds (selecting when asked and added); false when refused.
    bool addAnnotationSelected(const std::shared_ptr<MUAnnotation>& annotation, bool selected);
    // Each added unselected.
    void addAnnotations(const AnnotationList& annotations);
    // An annotation drawn in another view (its geometry in that view's
    // points), mapped into canvas coordinates first.
    bool addAnnotationGemetryViewSelected(const std::shared_ptr<MUAnnotation>& annotation,
                                          const platform::View* geometryView, bool selected);
    bool addAnnotation(const std::shared_ptr<MUAnnotation>& annotation);
    // The container role: an annotation joins only when it is already held
    // here (ownership comes with the shared form above).
    bool addAnnotation(MUAnnotation* annotation) override;
    bool removeAnnotation(MUAnnotation* annotation) override;
    void removeAllAnnotations();
    // Nil deselects.
    void selectAnnotation(MUAnnotation* annotation) override;
    void deselectAllAnnotation();
    void deleteSelectedPoint();
    void sendAnnotationToBack(MUAnnotation* annotation);
    void bringAnnotationToFront(MUAnnotation* annotation);
    void setMoveModeOn(bool on);
    // Tells the delegate that the annotation changed (a style edit).
    void notifyDidEditAnnotation(MUAnnotation* annotation);
    void refreshCanvas();

    // The canvas keeps no history.
    bool canPerformUndo() const { return false; }
    void undo() {}
    bool canPerformRedo() const { return false; }
    void redo() {}

    // Renders the base file with the markup into the destination: PNG when
    // the base has alpha, else JPEG 0.95, with the base's metadata (new
    // pixel size, upright). Deselects first. False, leaving the
    // destination as it was, on any failure.
    bool saveBaseOnFileToFile(const std::string& baseFilePath, const std::string& destinationPath);

    // ---- Geometry and state.
    const platform::EdgeInsets& canvasEgdeInsets() const { return canvasEgdeInsets_; }
    void setCanvasEgdeInsets(const platform::EdgeInsets& insets);
    int32_t touchState() const { return touchState_; }
    double canvasZoomScale() const { return canvasZoomScale_; }
    double canvasMinZoomScale() const { return canvasMinZoomScale_; }
    double canvasMaxZoomScale() const { return canvasMaxZoomScale_; }
    platform::Point canvasCenter() const { return canvasCenter_; }
    platform::Size canvasSize() const { return canvasSize_; }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<MUAnnotationCanvasView>& canvasView() const { return canvasView_; }
    MUControlUnit* selectedEditingUnit() const { return selectedEditingUnit_.get(); }
    // A unit of the selected annotation, or nil; a change redraws and tells
    // the delegate.
    void setSelectedEditingUnit(const std::shared_ptr<MUControlUnit>& unit);
    const std::shared_ptr<platform::TapGestureRecognizer>& tapGestureRecognizer() const {
        return tap_;
    }
    const std::shared_ptr<platform::LongPressGestureRecognizer>&
    longPressGestureRecognizer() const {
        return longPress_;
    }
    const std::shared_ptr<platform::PinchGestureRecognizer>& pinchGestureRecognizer() const {
        return pinch_;
    }
    const std::shared_ptr<platform::PanGestureRecognizer>& panGestureRecognizer() const {
        return pan_;
    }

    // Hit testing in canvas coordinates.
    platform::Rect hitRectForPoint(platform::Point canvasPoint) const;
    bool annotationIntersectsRect(MUAnnotation* annotation, const platform::Rect& rect) const;
    MUAnnotation* frontMostAnnotationHitByRect(const platform::Rect& rect) const;
    std::shared_ptr<MUControlUnit>
    controlUnitHitsByRectOfAnnotationShouldBeOnlyOne(const platform::Rect& rect,
                                                     MUAnnotation* annotation, bool onlyOne) const;

    // MUAnnotationCanvasViewDataSource
    const RenderList& annotationRendersForCanvas(MUAnnotationCanvasView* canvas) override;
    MUAnnotation* editingAnnotationForCanvas(MUAnnotationCanvasView* canvas) override;
    MUControlUnit* editingControlUnitForCanvas(MUAnnotationCanvasView* canvas) override;

    void frameDidChange(const platform::Rect& oldFrame) override;
    std::string className() const override { return "MUContainerView"; }

private:
    class PanDelegate;

    void installGestures();
    void loadBaseImage(const std::string& path);
    bool resetCanvasScrollParametersIfSizeChanged();
    platform::Point canvasCenterOffsetToFitViewport() const;
    void adjustSubviewsForScaleAndCenterChange();
    void animateRelayout(std::function<void()> completion);
    platform::Point containerPointToCanvas(platform::Point point) const;

    void handlePan(platform::PanGestureRecognizer& pan);
    void panBegan(platform::PanGestureRecognizer& pan);
    void handleDragCanvas(platform::PanGestureRecognizer& pan);
    void handleDragAnnotation(platform::PanGestureRecognizer& pan);
    void handleDragControlPoint(platform::PanGestureRecognizer& pan);
    void handlePinch(platform::PinchGestureRecognizer& pinch);
    void handleTap(platform::TapGestureRecognizer& tap);
    void handleLongPress(platform::LongPressGestureRecognizer& press);

    bool privateAddAnnotation(const std::shared_ptr<MUAnnotation>& annotation);
    bool privateRemoveAnnotation(MUAnnotation* annotation);
    int64_t indexOfAnnotation(const MUAnnotation* annotation) const;
    void moveAnnotationToEnd(MUAnnotation* annotation, bool front);

    std::shared_ptr<MUAnnotation> selectedAnnotation_;
    int32_t touchState_ = MUTouchStateNone;
    bool canvasParamIsInvalid_ = true;
    MUContainerViewDelegate* delegate_ = nullptr;
    AnnotationList annotations_;
    RenderList annotationRenders_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<MUAnnotationCanvasView> canvasView_;
    double canvasMinZoomScale_ = 0;
    double canvasMaxZoomScale_ = 0;
    double canvasZoomScale_ = 0;
    // Units of the selected annotation; held here too, so that an
    // annotation rebuilding its units never leaves these dangling.
    std::shared_ptr<MUControlUnit> selectedEditingUnit_;
    std::shared_ptr<MUControlUnit> draggingEditingUnit_;
    double canvasZoomscaleBeforePinch_ = 0;
    platform::Size canvasSize_;
    platform::Point canvasCenter_;
    platform::Size lastCanvasSize_;
    platform::Point canvasCenterBeforePan_;
    platform::Point lastTouchPointInCanvasForDragging_;
    platform::Point pinchCenter_;
    platform::Point canvasCenterBeforePinch_;
    platform::EdgeInsets canvasEgdeInsets_;
    platform::Rect lastBounds_;
    std::shared_ptr<platform::TapGestureRecognizer> tap_;
    std::shared_ptr<platform::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<platform::PinchGestureRecognizer> pinch_;
    std::shared_ptr<platform::PanGestureRecognizer> pan_;
    std::shared_ptr<PanDelegate> panDelegate_;
    std::recursive_mutex lock_;
};
