/*
 * Paints the annotations through their renderers and, on top of them, the outline and handles or
 * the move box of the selected one. Everything comes from the data source at drawing time; the
 * view itself keeps only the mode, the zoom and the handle images. drawRect clears the surface and
 * hands over to drawCanvasInContext, which can also be called with another context. The zoom does
 * not scale the drawing here: it is used to keep decorations at a steady size on screen, and a
 * zoom of 0 means that nothing is drawn.
 */
#include "markup/canvas/MUAnnotationCanvasView.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSImageProcess.h"
#include "uikit/drawing/KSDrawingHelpers.h"

MUAnnotationCanvasView::MUAnnotationCanvasView(const platform::Rect& frame)
    : platform::View(frame) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    setUserInteractionEnabled(false);
    setContentMode(platform::ViewContentMode::Redraw);
    editingImagePointHL_ = KSImageNamed("markup_cp_highlight");
    editingImagePoint_ = KSImageNamed("markup_cp_move");
    editingImageInsert_ = KSImageNamed("markup_cp_insert");
    editingImageCorner_ = KSImageNamed("markup_cp_corner");
    editingImageSize_ = KSImageNamed("markup_cp_size");
}

void MUAnnotationCanvasView::setEditingMode(int32_t mode) {
    if (mode == editingMode_)
        return;
    editingMode_ = mode;
    setNeedsDisplay();
}

void MUAnnotationCanvasView::drawRect(const platform::Rect& /*rect*/) {
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    // A redraw starts from a clear surface: the view is transparent.
    context->clearRect(bounds());
    drawCanvasInContext(context);
}

void MUAnnotationCanvasView::drawCanvasInContext(platform::GraphicsContext* context) {
    if (!context || !dataSource_ || zoomScale_ == 0)
        return;
    MUAnnotation* selected = dataSource_->editingAnnotationForCanvas(this);
    KSGRect canvas = KSGRectFromPlatform(platform::Rect{0, 0, bounds().width, bounds().height});
    for (const auto& render : dataSource_->annotationRendersForCanvas(this)) {
        // The selected annotation is drawn without a buffer, and in move mode so are all the
        // others.
        bool allowBuffer =
            editingMode_ == MUCanvasEditingModeNormal && render->annotation().get() != selected;
        // Each renderer gets its own saved state, so that its settings do not leak into the next
        // one.
        context->saveState();
        render->drawInBoundsContextZoomScaleAllowBufferHitTest(canvas, context, zoomScale_,
                                                               allowBuffer, false);
        context->restoreState();
    }
    if (selected)
        drawEditingDecorations(context, selected);
}

namespace {

std::shared_ptr<KSImage>
mucvImageForUnit(const MUControlUnit& unit, bool chosen, const std::shared_ptr<KSImage>& corner,
                 const std::shared_ptr<KSImage>& point, const std::shared_ptr<KSImage>& pointHL,
                 const std::shared_ptr<KSImage>& insert, const std::shared_ptr<KSImage>& size) {
    switch (unit.type()) {
    case MUControlUnitTypeCorner:
        return corner;
    case MUControlUnitTypePoint:
        // Only point handles have a highlighted image; a chosen insert or corner handle looks like
        // the others.
        return chosen ? pointHL : point;
    case MUControlUnitTypeInsert:
        return insert;
    case MUControlUnitTypeSize:
        return size;
    default:
        return nullptr;
    }
}

} // namespace

void MUAnnotationCanvasView::drawEditingDecorations(platform::GraphicsContext* context,
                                                    MUAnnotation* selected) {
    context->saveState();
    if (editingMode_ == MUCanvasEditingModeMove) {
        KSGRect b = selected->geometryBounds();
        // Bounds without width or height, such as those of a level line, get no box.
        if (!KSGRectIsNull(b) && b.size.width > 0 && b.size.height > 0) {
            // Divided by the zoom because the view is shown scaled: at zoom 2 the line is 2 canvas
            // units wide and 4 points on screen.
            context->setLineWidth(4 / zoomScale_);
            context->setStrokeColor(platform::Color{243 / 255.0, 112 / 255.0, 1, 0.7});
            context->strokeRect(KSPlatformRect(b));
        }
        context->restoreState();
        return;
    }
    if (auto path = selected->newEditingPath()) {
        context->setLineWidth(2 / zoomScale_);
        context->setStrokeColor(platform::Color{0, 1, 0, 0.7});
        context->beginPath();
        context->addPath(*path);
        context->strokePath();
    }
    MUControlUnit* chosen = dataSource_->editingControlUnitForCanvas(this);
    // Handles keep their screen size when zoomed in but shrink with the canvas when zoomed out. An
    // image 24 wide is drawn 12 units wide at zoom 2, which is 24 on screen; at zoom 0.5 it stays
    // 24 units and shows as 12.
    double shrink = std::max(zoomScale_, 1.0);
    if (const auto& units = selected->editingUnits()) {
        for (const auto& unit : *units) {
            auto image = mucvImageForUnit(*unit, unit.get() == chosen, editingImageCorner_,
                                          editingImagePoint_, editingImagePointHL_,
                                          editingImageInsert_, editingImageSize_);
            if (!image)
                continue;
            double w = image->width() / shrink, h = image->height() / shrink;
            KSGPoint p = unit->point();
            KSImageProcess::drawImageInRect(*context, *image,
                                            platform::Rect{p.x - w / 2, p.y - h / 2, w, h});
        }
    }
    context->restoreState();
}
