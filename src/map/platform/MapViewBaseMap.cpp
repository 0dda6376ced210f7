// The map's own ground and its credit line: the base map drawn under the
// overlays, and the attribution label the map places at its bottom left.

#include "map/platform/MapView.h"
#include "platform/Color.h"
#include "ui/Label.h"

namespace {

// Points between the label and the map's left and bottom edges.
constexpr double kMapViewAttributionMargin = 4;

} // namespace

namespace platform {

void MapView::setBaseRenderer(std::shared_ptr<OverlayRenderer> renderer) {
    if (renderer == baseRenderer_)
        return;
    if (baseRenderer_)
        baseRenderer_->setDisplayHandler(nullptr);
    baseRenderer_ = std::move(renderer);
    if (baseRenderer_) {
        std::shared_ptr<RedrawLink> link = redrawLink_;
        baseRenderer_->setDisplayHandler([link](const TRMapRect& rect, double zoomScale) {
            std::lock_guard lock(link->mutex);
            if (link->map)
                link->map->setNeedsDisplayInMapRectZoomScale(rect, zoomScale);
        });
    }
    // Every drawn tile holds the old ground.
    setNeedsDisplayInMapRectZoomScale(TRMapRectNull, 0);
}

void MapView::makeAttributionLabel() {
    attributionLabel_ = View::make<Label>();
    attributionLabel_->setFont(Font::systemFont(10));
    attributionLabel_->setTextColor(Color::rgb(40, 40, 40));
    attributionLabel_->setBackgroundColor(Color::white(1, 0.6));
    attributionLabel_->setUserInteractionEnabled(false);
    addSubview(attributionLabel_);
}

void MapView::setAttributionText(const std::string& text) {
    attributionLabel_->setText(text);
    layoutAttributionLabel();
}

void MapView::layoutAttributionLabel() {
    if (!attributionLabel_)
        return;
    if (attributionLabel_->text().empty()) {
        attributionLabel_->setFrame(Rect{});
        return;
    }
    attributionLabel_->sizeToFit();
    const Rect own = attributionLabel_->bounds();
    const Rect b = bounds();
    attributionLabel_->setCenter(Point{b.x + kMapViewAttributionMargin + own.width / 2,
                                       b.maxY() - kMapViewAttributionMargin - own.height / 2});
}

} // namespace platform
