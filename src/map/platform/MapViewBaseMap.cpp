// The map's own ground and its credit line: the base map drawn under the
// overlays, the attribution label the map places at its bottom left, and
// the notice its owner shows when the ground's tiles cannot be fetched.

#include "map/platform/MapView.h"

#include <algorithm>

#include "platform/Color.h"
#include "ui/Label.h"

namespace {

// Points between the label and the map's left and bottom edges.
constexpr double kMapViewAttributionMargin = 4;
// The notice's room around its text, and its distance from the map's top
// edge: below the scale ruler, and away from the buttons screens put along
// the bottom.
constexpr double kMapViewNoticeHorizontalPadding = 8;
constexpr double kMapViewNoticeVerticalPadding = 4;
constexpr double kMapViewNoticeTopMargin = 48;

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

void MapView::setBaseMapNoticeText(const std::string& text) {
    if (!baseMapNoticeLabel_) {
        if (text.empty())
            return;
        baseMapNoticeLabel_ = View::make<Label>();
        baseMapNoticeLabel_->setFont(Font::systemFont(12));
        baseMapNoticeLabel_->setTextColor(Color::rgb(40, 40, 40));
        baseMapNoticeLabel_->setBackgroundColor(Color::white(1, 0.85));
        baseMapNoticeLabel_->setTextAlignment(TextAlignment::Center);
        baseMapNoticeLabel_->setNumberOfLines(2);
        baseMapNoticeLabel_->setCornerRadius(4);
        baseMapNoticeLabel_->setClipsToBounds(true);
        baseMapNoticeLabel_->setUserInteractionEnabled(false);
        addSubview(baseMapNoticeLabel_);
    }
    baseMapNoticeLabel_->setText(text);
    baseMapNoticeLabel_->setHidden(text.empty());
    layoutBaseMapNoticeLabel();
}

void MapView::layoutBaseMapNoticeLabel() {
    if (!baseMapNoticeLabel_ || baseMapNoticeLabel_->isHidden())
        return;
    const Rect b = bounds();
    const double widest = std::max(b.width - 4 * kMapViewNoticeHorizontalPadding, 0.0);
    const Size text = baseMapNoticeLabel_->sizeThatFits(
        Size{widest - 2 * kMapViewNoticeHorizontalPadding, b.height});
    const double width = std::min(text.width + 2 * kMapViewNoticeHorizontalPadding, widest);
    const double height = text.height + 2 * kMapViewNoticeVerticalPadding;
    baseMapNoticeLabel_->setFrame(
        Rect{b.x + (b.width - width) / 2, b.y + kMapViewNoticeTopMargin, width, height});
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
