#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/image/KSImage.h"
#include "markup/annotation/MUAnnotation.h"
#include "markup/render/MUAnnotationRender.h"
#include "ui/View.h"

class MUAnnotationCanvasView;

enum MUCanvasEditingMode : int32_t {
    MUCanvasEditingModeNormal = 0,
    MUCanvasEditingModeMove = 1,
};

// What the canvas view draws: the renderers back to front, the annotation
// being edited and its chosen control unit.
class MUAnnotationCanvasViewDataSource {
public:
    using RenderList = std::vector<std::unique_ptr<MUAnnotationRender>>;
    virtual ~MUAnnotationCanvasViewDataSource() = default;
    virtual const RenderList& annotationRendersForCanvas(MUAnnotationCanvasView* canvas) = 0;
    virtual MUAnnotation* editingAnnotationForCanvas(MUAnnotationCanvasView* canvas) = 0;
    virtual MUControlUnit* editingControlUnitForCanvas(MUAnnotationCanvasView* canvas) = 0;
};

// Draws the annotations of its data source in canvas coordinates and the
// editing decorations of the selected one: its outline and handles (normal
// mode) or its bounding box (move mode). Transparent, takes no touches.
class MUAnnotationCanvasView : public platform::View {
public:
    explicit MUAnnotationCanvasView(const platform::Rect& frame);

    int32_t editingMode() const { return editingMode_; }
    // A change redraws.
    void setEditingMode(int32_t mode);
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double zoomScale) { zoomScale_ = zoomScale; }
    // Not owned.
    MUAnnotationCanvasViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(MUAnnotationCanvasViewDataSource* dataSource) { dataSource_ = dataSource; }

    // The drawing of drawRect into any context whose user space is the
    // canvas (the burn-in draws it scaled to the output's pixels).
    void drawCanvasInContext(platform::GraphicsContext* context);
    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "MUAnnotationCanvasView"; }

private:
    void drawEditingDecorations(platform::GraphicsContext* context, MUAnnotation* selected);

    int32_t editingMode_ = MUCanvasEditingModeNormal;
    double zoomScale_ = 0;
    MUAnnotationCanvasViewDataSource* dataSource_ = nullptr;
    std::shared_ptr<KSImage> editingImagePointHL_;
    std::shared_ptr<KSImage> editingImagePoint_;
    std::shared_ptr<KSImage> editingImageInsert_;
    std::shared_ptr<KSImage> editingImageCorner_;
    std::shared_ptr<KSImage> editingImageSize_;
};
