/*
 * Builds the preview rows of a style editor: a placemark's icon and label over a dashed crosshair,
 * and a plain centred thumbnail. For the placemark, the setter places icon and label in one
 * container view whose anchor point is the hot spot; layout then puts that anchor on the row's
 * centre, where the crosshair's lines meet. Scale and angle each have a base value and a current
 * one: a gesture computes the current value from the base, applies it and tells the delegate, and
 * its end makes the current value the next base. The thumbnail view uses one function for
 * measuring and for layout, so the two agree.
 */
#include "style/preview/TRStylePreviewCells.h"

#include <algorithm>

#include "geometry/plane/KSGLayout.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Point;
using platform::Rect;

namespace {

constexpr double kPlacemarkPreviewLineInsetX = 40;
constexpr double kPlacemarkPreviewLineInsetY = 20;

} // namespace

// ---- Placemark preview

std::shared_ptr<TRPlacemarkStylePreviewCell>
TRPlacemarkStylePreviewCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
    // Setup is a second step because it needs a shared pointer to the cell, which a constructor
    // cannot hand out yet. A cell made by the constructor alone has null subviews, and
    // layoutSubviews would dereference them.
    auto cell = std::make_shared<TRPlacemarkStylePreviewCell>(reuseIdentifier);
    cell->setUp();
    return cell;
}

TRPlacemarkStylePreviewCell::TRPlacemarkStylePreviewCell(const std::string& reuseIdentifier)
    : TRTableViewCell(platform::TableViewCellStyle::Default, 6, reuseIdentifier) {}

void TRPlacemarkStylePreviewCell::setUp() {
    platform::View* content = contentView();
    content->setAutoresizesSubviews(false);
    setAutoresizesSubviews(false);
    setClipsToBounds(true);
    content->setMultipleTouchEnabled(true);
    auto self = std::static_pointer_cast<TRPlacemarkStylePreviewCell>(sharedView());
    // The drawer pointer shares the cell's own reference count and merely points at another base
    // class, so no second owner can delete the cell. Added first, this view lies behind the icon.
    bgDrawView_ = std::make_shared<KSCustomDrawView>(
        content->bounds(), std::shared_ptr<KSCustomDrawViewDrawer>(
                               self, static_cast<KSCustomDrawViewDrawer*>(this)));
    // The crosshair is computed from the bounds, so a new size needs a new drawing, not a
    // stretched one.
    bgDrawView_->setContentMode(platform::ViewContentMode::Redraw);
    content->addSubview(bgDrawView_);
    iconView_ = std::make_shared<platform::View>();
    iconView_->setBackgroundColor(platform::Color::clearColor());
    iconView_->setAutoresizesSubviews(false);
    content->addSubview(iconView_);
    iconImageView_ = std::make_shared<platform::ImageView>();
    iconTextView_ = std::make_shared<platform::ImageView>();
    iconView_->addSubview(iconImageView_);
    iconView_->addSubview(iconTextView_);
    // The cell owns its recognizers and they own these handlers; a strong capture would be a cycle
    // that keeps the cell alive for good.
    std::weak_ptr<TRPlacemarkStylePreviewCell> weak = self;
    auto gestureDelegate = std::shared_ptr<platform::GestureRecognizerDelegate>(
        self, static_cast<platform::GestureRecognizerDelegate*>(this));
    pinch_ = std::make_shared<platform::PinchGestureRecognizer>([weak](platform::GestureRecognizer& r) {
        if (auto cell = weak.lock())
            cell->handlePinchGesture(static_cast<platform::PinchGestureRecognizer&>(r));
    });
    pinch_->setDelegate(gestureDelegate);
    content->addGestureRecognizer(pinch_);
    rotation_ =
        std::make_shared<platform::RotationGestureRecognizer>([weak](platform::GestureRecognizer& r) {
            if (auto cell = weak.lock())
                cell->handleRotateGesture(static_cast<platform::RotationGestureRecognizer&>(r));
        });
    rotation_->setDelegate(gestureDelegate);
    content->addGestureRecognizer(rotation_);
}

void TRPlacemarkStylePreviewCell::
    setOriginalImageAlphaTextImageTextAlphaHotspotFxHotspotFyScaleRotate(
        const std::shared_ptr<KSImage>& image, double alpha,
        const std::shared_ptr<KSImage>& textImage, double textAlpha, double hotspotFx,
        double hotspotFy, double scale, double rotate) {
    hotspotFX_ = hotspotFx;
    hotspotFY_ = hotspotFy;
    // The frames below are in unscaled, unturned points, so the old transform goes first;
    // applyTransform sets the new one at the end.
    iconView_->setTransform(platform::AffineTransform{});
    iconImageView_->setImage(image);
    iconImageView_->setAlpha(alpha);
    iconTextView_->setImage(textImage);
    iconTextView_->setAlpha(textAlpha);
    const double tw = textImage ? textImage->width() : 0;
    const double th = textImage ? textImage->height() : 0;
    if (image) {
        const double w = image->width();
        const double h = image->height();
        KSGPoint at;
        int64_t position = 0;
        // The hot spot decides on which side of the icon the label goes; the resulting rectangle
        // is in the icon's coordinates, with its top left at 0,0.
        KSTextPositionForIconHotspot(w, h, hotspotFx, hotspotFy, &at, &position);
        const KSGRect l = KSGRectMakeAnchoredAtPoint(position, at, KSGSize{tw, th});
        // The container is the union of icon and label, so its origin may be negative and both are
        // shifted by it. A 32 by 32 icon with a 60 by 16 label at (-14, 32) gives a 60 by 48 box
        // with the icon at x 14. Hot spot (0.5, 0), the middle of the bottom edge, becomes anchor
        // x (16 + 14) / 60 = 0.5 and y 1 - (48 - 32) / 48 = 0.67, counted from the top.
        const double minX = std::min(0.0, l.origin.x);
        const double minY = std::min(0.0, l.origin.y);
        const double maxX = std::max(w, l.origin.x + l.size.width);
        const double maxY = std::max(h, l.origin.y + l.size.height);
        const double uw = maxX - minX;
        const double uh = maxY - minY;
        // The hot spot is the point the view scales and turns about.
        iconView_->setAnchorPoint(Point{uw > 0 ? (hotspotFx * w - minX) / uw : 0.5,
                                        uh > 0 ? 1 - (maxY - (1 - hotspotFy) * h) / uh : 0.5});
        iconView_->setFrame(Rect{0, 0, uw, uh});
        iconImageView_->setFrame(Rect{-minX, -minY, w, h});
        iconTextView_->setFrame(Rect{l.origin.x - minX, l.origin.y - minY, tw, th});
    } else {
        // Without an icon the label alone is shown, turning about its middle; with neither image
        // the container is empty.
        iconView_->setAnchorPoint(Point{0.5, 0.5});
        iconView_->setFrame(Rect{0, 0, tw, th});
        iconImageView_->setFrame(Rect{});
        iconTextView_->setFrame(iconView_->bounds());
    }
    // Base and current start equal, so the next gesture continues from these values. The scale is
    // taken as given; the settings' limits apply only while pinching.
    basScale_ = curScale_ = scale;
    baseRotate_ = curRotate_ = rotate;
    applyTransform();
    setNeedsLayout();
}

void TRPlacemarkStylePreviewCell::applyTransform() {
    // Built afresh from the current values, so repeated calls do not accumulate. The scale is the
    // same on both axes, so the order of the two factors does not matter.
    iconView_->setTransform(platform::affineTransformConcat(
        platform::affineTransformMakeRotation(curRotate_),
        platform::affineTransformMakeScale(curScale_, curScale_)));
}

void TRPlacemarkStylePreviewCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    bgDrawView_->setFrame(b);
    // Moves the anchor point, not the box's middle, to the row's centre: (160, 80) in a 320 by 160
    // row. Setting the centre leaves the scaling and turning alone.
    iconView_->setCenter(Point{b.x + b.width / 2, b.y + b.height / 2});
}

void TRPlacemarkStylePreviewCell::drawCustomViewInRect(KSCustomDrawView& view, const Rect& rect) {
    (void)rect;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    const Rect b = view.bounds();
    context->setFillColor(TRUIResourceManager::currentScheme().commonContentBGColor());
    context->fillRect(b);
    platform::Path path;
    path.moveTo(Point{b.x + kPlacemarkPreviewLineInsetX, b.y + b.height / 2});
    path.lineTo(Point{b.x + b.width - kPlacemarkPreviewLineInsetX, b.y + b.height / 2});
    path.moveTo(Point{b.x + b.width / 2, b.y + kPlacemarkPreviewLineInsetY});
    path.lineTo(Point{b.x + b.width / 2, b.y + b.height - kPlacemarkPreviewLineInsetY});
    context->setStrokeColor(platform::Color{0.5, 0.5, 0.5, 0.7});
    context->setLineWidth(1);
    context->setLineDash(0, {2, 2});
    context->beginPath();
    context->addPath(path);
    context->strokePath();
}

void TRPlacemarkStylePreviewCell::handlePinchGesture(platform::PinchGestureRecognizer& recognizer) {
    if (recognizer.state() == platform::GestureRecognizerState::Changed) {
        const TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        const double low = settings.minIconScale();
        const double high = settings.maxIconScale();
        // The recognizer's scale counts from the gesture's start, so it multiplies the fixed base,
        // not the last current value, which would compound. With limits 0.5 and 2, base 1.5
        // pinched by 2 gives 3, held to 2.
        curScale_ = std::max(low, std::min(high, basScale_ * recognizer.scale()));
        applyTransform();
        if (auto d = delegate())
            d->placemarkStylePreviewCellIsChangingScale(*this, curScale_);
    } else if (recognizer.state() == platform::GestureRecognizerState::Ended) {
        basScale_ = curScale_;
        if (auto d = delegate())
            d->placemarkStylePreviewCellDidChangeScale(*this, curScale_);
    }
}

void TRPlacemarkStylePreviewCell::handleRotateGesture(
    platform::RotationGestureRecognizer& recognizer) {
    if (recognizer.state() == platform::GestureRecognizerState::Changed) {
        // The angle is a plain sum, not wrapped to one turn, so the delegate may get values beyond
        // a full circle.
        curRotate_ = baseRotate_ + recognizer.rotation();
        applyTransform();
        if (auto d = delegate())
            d->placemarkStylePreviewCellIsChangingRotate(*this, curRotate_);
    } else if (recognizer.state() == platform::GestureRecognizerState::Ended) {
        baseRotate_ = curRotate_;
        if (auto d = delegate())
            d->placemarkStylePreviewCellDidChangeRotate(*this, curRotate_);
    }
}

bool TRPlacemarkStylePreviewCell::gestureRecognizerShouldBegin(
    platform::GestureRecognizer& recognizer) {
    (void)recognizer;
    // Serves both recognizers: outside editing neither pinch nor rotation starts.
    return isEditing();
}

bool TRPlacemarkStylePreviewCell::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) {
    // Lets pinch and rotation run together, so one two-finger move can do both, but neither
    // alongside a pan such as scrolling.
    return !dynamic_cast<platform::PanGestureRecognizer*>(&recognizer) &&
           !dynamic_cast<platform::PanGestureRecognizer*>(&other);
}

// ---- Thumbnail preview

TRItemStylePreviewCellView::TRItemStylePreviewCellView(const Rect& frame) : platform::View() {
    setFrame(frame);
    setBackgroundColor(platform::Color::clearColor());
    setAutoresizesSubviews(false);
    imageView_ = std::make_shared<platform::ImageView>(Rect{});
    addSubview(imageView_);
}

void TRItemStylePreviewCellView::setImage(const std::shared_ptr<KSImage>& image) {
    imageView_->setImage(image);
    setNeedsLayout();
}

double TRItemStylePreviewCellView::bestHeightThatFitsWidth(double width) {
    return bestHeightThatFitsWidthLayout(width, false);
}

// The image keeps its own size; the width only moves it sideways. A 100 by 60 image in width 320
// sits at x 110 and needs height 80; one 400 wide starts at -40 and overhangs equally on both
// sides. Without an image the height is the two margins, 20.
double TRItemStylePreviewCellView::bestHeightThatFitsWidthLayout(double width, bool layout) {
    const auto& image = imageView_->image();
    const double w = image ? image->width() : 0;
    const double h = image ? image->height() : 0;
    if (layout)
        imageView_->setFrame(Rect{(width - w) / 2, kMargin, w, h});
    return h + 2 * kMargin;
}

void TRItemStylePreviewCellView::layoutSubviews() {
    platform::View::layoutSubviews();
    bestHeightThatFitsWidthLayout(bounds().width, true);
}
