/*
 * Shows an icon with its hot spot pinned to the centre of a drawn cross and lets a pan move the
 * picture beneath it. The edited hot spot is held only in the image view's anchor point: reload()
 * sets it from the icon record, a drag changes it, and the label and the getters read it back.
 * Layout keeps the image view's centre on the cross, so a new anchor shifts the picture and not
 * the marked point. The view has to come from viewWithIcon(), as the constructor makes no
 * subviews.
 */
#include "style/icons/TRIconPreviewCellView.h"

#include <algorithm>
#include <cmath>

#include "model/item/TRBundleImages.h"
#include "platform/Format.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

const Color kIconPreviewLabelWhite = Color::white(200.0 / 255.0);
const Color kIconPreviewLabelChanged = Color{0, 0, 1, 1};

// A stored hot spot may come from an imported file: it is held on the
// picture as a drag holds it, and one that is no number sits in the middle.
double iconPreviewLoadedHotspot(double fraction) {
    // std::clamp is no help with NaN and would push an infinity to an edge, so both are caught
    // first.
    if (!std::isfinite(fraction))
        return 0.5;
    return TRIconHotspotRounded(std::clamp(fraction, 0.0, 1.0));
}

} // namespace

// 0.126 becomes 12.6, then 13, then 0.13. updateLabel() compares hot spots with !=, which works
// because both sides pass through here.
double TRIconHotspotRounded(double value) { return std::round(value * 100.0) / 100.0; }

TRIconPreviewCellView::TRIconPreviewCellView() = default;

std::shared_ptr<TRIconPreviewCellView>
TRIconPreviewCellView::viewWithIcon(const std::shared_ptr<TRUserImage>& icon) {
    auto view = std::make_shared<TRIconPreviewCellView>();
    view->icon_ = icon;
    view->setBackgroundColor(Color::clearColor());
    view->setAutoresizesSubviews(false);
    // The view owns the draw view and the recognizer, whose callbacks point back at it; a shared
    // pointer in them would form a cycle and the view would never be freed.
    std::weak_ptr<TRIconPreviewCellView> weak = view;
    view->backgroundDrawView_ = std::make_shared<KSCustomDrawView>(
        Rect{}, [weak](KSCustomDrawView&, const Rect& rect) {
            if (auto self = weak.lock())
                self->drawCrosshair(rect);
        });
    // The cross is placed from the bounds, so a new size needs a new drawing, not a stretched old
    // one.
    view->backgroundDrawView_->setContentMode(platform::ViewContentMode::Redraw);
    view->addSubview(view->backgroundDrawView_);
    view->imageView_ = std::make_shared<platform::ImageView>();
    view->backgroundDrawView_->addSubview(view->imageView_);
    view->hotspotInfoLabel_ = std::make_shared<platform::Label>();
    view->hotspotInfoLabel_->setTextColor(kIconPreviewLabelWhite);
    view->hotspotInfoLabel_->setFont(platform::Font::systemFont(12));
    view->hotspotInfoLabel_->setBackgroundColor(Color::clearColor());
    view->addSubview(view->hotspotInfoLabel_);
    view->pan_ = std::make_shared<platform::PanGestureRecognizer>([weak](platform::GestureRecognizer& r) {
        if (auto self = weak.lock())
            self->handlePanGesture(static_cast<platform::PanGestureRecognizer&>(r));
    });
    // The aliasing constructor yields a pointer to the delegate base that shares the view's own
    // ownership count.
    view->pan_->setDelegate(std::shared_ptr<platform::GestureRecognizerDelegate>(
        view, static_cast<platform::GestureRecognizerDelegate*>(view.get())));
    view->pan_->setDelaysTouchesBegan(false);
    view->pan_->setDelaysTouchesEnded(false);
    view->addGestureRecognizer(view->pan_);
    view->reload();
    return view;
}

void TRIconPreviewCellView::reload() {
    std::shared_ptr<KSImage> image = icon_ ? icon_->image() : nullptr;
    // A picture that does not load shows the error icon, which is never
    // dragged (the hot spot belongs to the icon's own picture).
    if (!image)
        image = TRBundleImageNamed("icon_error");
    imageView_->setImage(image);
    // Back to the middle before the frame is set: a frame is worked out around the anchor, and one
    // left by an earlier drag would put the centre elsewhere.
    imageView_->setAnchorPoint(Point{0.5, 0.5});
    imageView_->setFrame(Rect{0, 0, image ? image->width() : 0, image ? image->height() : 0});
    const double x = icon_ ? iconPreviewLoadedHotspot(icon_->hotspotXOfUnitFraction()) : 0.5;
    const double y = icon_ ? iconPreviewLoadedHotspot(icon_->hotspotYOfUnitFraction()) : 0.5;
    // The record counts y from the bottom and the anchor from the top: a stored (0.5, 0.25) gives
    // the anchor (0.5, 0.75).
    imageView_->setAnchorPoint(Point{x, 1 - y});
    hotspotInfoLabel_->setText(hotspotFormattedString());
    hotspotInfoLabel_->setTextColor(kIconPreviewLabelWhite);
    setNeedsLayout();
}

double TRIconPreviewCellView::hotspotXOfUnitFraction() const {
    return TRIconHotspotRounded(imageView_->anchorPoint().x);
}

// Undoes the flip made in reload(). It rounds after subtracting, since 1 - 0.87 is not exactly
// 0.13 in binary.
double TRIconPreviewCellView::hotspotYOfUnitFraction() const {
    return TRIconHotspotRounded(1 - imageView_->anchorPoint().y);
}

std::string TRIconPreviewCellView::hotspotFormattedString() const {
    return KSFormat("X: %.2f  Y: %.2f", hotspotXOfUnitFraction(), hotspotYOfUnitFraction());
}

// ---- Layout

double TRIconPreviewCellView::bestHeightThatFitsWidth(double width) {
    return bestHeightThatFitsWidthLayout(width, false);
}

// Measuring and placing share one formula, so the height reported for a width is the height laid
// out. A label 15 high gives 15 + 210 = 225, a draw area 225 - 20 = 205 high, and room in it for
// the cross of 2 * 95 = 190.
double TRIconPreviewCellView::bestHeightThatFitsWidthLayout(double width, bool layout) {
    const double labelHeight =
        std::ceil(hotspotInfoLabel_->sizeThatFits(platform::Size{width, 1e6}).height);
    const double height = labelHeight + kExtraHeight;
    if (layout) {
        backgroundDrawView_->setFrame(Rect{kBackgroundInset, kBackgroundInset,
                                           width - 2 * kBackgroundInset,
                                           height - 2 * kBackgroundInset});
        const Rect b = backgroundDrawView_->bounds();
        // Moves the anchor point onto the cross; the picture's size and the edited hot spot stay
        // as they are.
        imageView_->setCenter(Point{b.x + b.width / 2, b.y + b.height / 2});
        // A width of 320 leaves the label 130; below 60 the formula would go negative, hence the
        // floor at zero.
        hotspotInfoLabel_->setFrame(
            Rect{20, height - 20 - labelHeight, std::max(0.0, width / 2 - 30), labelHeight});
    }
    return height;
}

void TRIconPreviewCellView::layoutSubviews() {
    platform::View::layoutSubviews();
    bestHeightThatFitsWidthLayout(bounds().width, true);
}

// ---- Drawing

void TRIconPreviewCellView::drawCrosshair(const Rect& rect) {
    (void)rect;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    const Rect b = backgroundDrawView_->bounds();
    context->setFillColor(TRUIResourceManager::currentScheme().commonContentBGColor());
    context->fillRect(b);
    const Point o{b.x + b.width / 2, b.y + b.height / 2};
    platform::Path path;
    path.moveTo(Point{o.x - kCrossArm, o.y});
    path.lineTo(Point{o.x + kCrossArm, o.y});
    path.moveTo(Point{o.x, o.y - kCrossArm});
    path.lineTo(Point{o.x, o.y + kCrossArm});
    context->setStrokeColor(Color{0.5, 0.5, 0.5, 0.7});
    context->setLineWidth(1);
    context->setLineDash(0, {2, 2});
    context->beginPath();
    context->addPath(path);
    context->strokePath();
}

// ---- Dragging

void TRIconPreviewCellView::handlePanGesture(platform::PanGestureRecognizer& recognizer) {
    if (!icon_ || !icon_->image())
        return;
    const Point c = recognizer.locationInView(backgroundDrawView_.get());
    switch (recognizer.state()) {
    case platform::GestureRecognizerState::Began:
        lastDragPoint_ = c;
        return;
    case platform::GestureRecognizerState::Changed:
    case platform::GestureRecognizerState::Ended:
        break;
    default:
        return;
    }
    // A finger step of 10 to the right moves the picture 5, so the point 5 left of the cross must
    // come to lie under it. In a picture 40 wide with its anchor at 0.5, that is x = 20 - 5 = 15,
    // and 15 / 40 = 0.375 is rounded to the new anchor 0.38.
    const Rect b = backgroundDrawView_->bounds();
    const Point o{b.x + b.width / 2, b.y + b.height / 2};
    // Half the finger's way: fine placement on small icons.
    const Point target{o.x - (c.x - lastDragPoint_.x) / 2, o.y - (c.y - lastDragPoint_.y) / 2};
    const Point inImage = imageView_->convertPointFromView(target, backgroundDrawView_.get());
    const Rect ib = imageView_->bounds();
    if (ib.width > 0 && ib.height > 0) {
        const double fx = TRIconHotspotRounded(std::clamp(inImage.x / ib.width, 0.0, 1.0));
        const double fy = TRIconHotspotRounded(std::clamp(inImage.y / ib.height, 0.0, 1.0));
        imageView_->setAnchorPoint(Point{fx, fy});
    }
    imageView_->setCenter(o);
    // Each step counts from the last event, as the anchor already contains the earlier steps.
    lastDragPoint_ = c;
    updateLabel();
}

// Needs a non-null icon_, which handlePanGesture() has checked. The stored values are rounded too,
// so a record of 0.333 shown as 0.33 does not count as a change.
void TRIconPreviewCellView::updateLabel() {
    hotspotInfoLabel_->setText(hotspotFormattedString());
    const bool changed =
        hotspotXOfUnitFraction() != TRIconHotspotRounded(icon_->hotspotXOfUnitFraction()) ||
        hotspotYOfUnitFraction() != TRIconHotspotRounded(icon_->hotspotYOfUnitFraction());
    hotspotInfoLabel_->setTextColor(changed ? kIconPreviewLabelChanged : kIconPreviewLabelWhite);
}

// ---- Gesture rules

bool TRIconPreviewCellView::gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) {
    (void)recognizer;
    return true;
}

bool TRIconPreviewCellView::gestureRecognizerShouldReceiveTouch(
    platform::GestureRecognizer& recognizer, const platform::Touch& touch) {
    if (&recognizer != pan_.get())
        return true;
    // The icon's pan must start at least 10 points inside the draw area: one 300 wide takes
    // touches from x = 10 to 290.
    const Rect b = backgroundDrawView_->bounds();
    const Point p = touch.locationInView(backgroundDrawView_.get());
    return p.x >= b.x + kBackgroundInset && p.x <= b.x + b.width - kBackgroundInset &&
           p.y >= b.y + kBackgroundInset && p.y <= b.y + b.height - kBackgroundInset;
}

bool TRIconPreviewCellView::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) {
    // One pan on either side is enough to refuse, so dragging the icon does not run together with
    // another pan.
    return !dynamic_cast<platform::PanGestureRecognizer*>(&recognizer) &&
           !dynamic_cast<platform::PanGestureRecognizer*>(&other);
}
