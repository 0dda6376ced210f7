/*
 * Holds the base image, the canvas view above it and the list of annotations, and turns gestures
 * into scrolling, zooming, selecting and editing. Layout is kept as one zoom and one centre: code
 * changes these two, corrects them against the viewport and then calls
 * adjustSubviewsForScaleAndCenterChange to put them on both subviews. A pan or pinch is routed by
 * touchState_, which is set when the gesture begins and cleared when it is over. annotations_ and
 * annotationRenders_ run in parallel, back to front, and must be changed together. After an edit
 * the delegate is told and the canvas is asked to redraw.
 */
#include "markup/canvas/MUContainerView.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/annotation/MUShapes.h"
#include "platform/Screen.h"
#include "uikit/drawing/KSDrawingHelpers.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kMucSettleDuration = 0.2;
// About 40 screen points around a touch.
constexpr double kMucHitSide = 40;
// The side of a control unit's touch square, in screen points.
constexpr double kMucUnitSide = 24;

// Written as negated comparisons so that a NaN side counts as empty too.
bool mucRectIsEmpty(const Rect& r) {
    return !(r.width > 0) || !(r.height > 0);
}

// Touching rects meet, as the platform's intersection test has it.
bool mucRectsMeet(const Rect& a, const Rect& b) {
    // With <= a rect of zero height can still meet another, which lets the bounds of a level line
    // pass.
    return std::max(a.x, b.x) <= std::min(a.maxX(), b.maxX()) &&
           std::max(a.y, b.y) <= std::min(a.maxY(), b.maxY());
}

Rect mucIntersection(const Rect& a, const Rect& b) {
    double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Rects that only touch give a rect of zero width or height at the shared edge; rects that are
    // apart give the zero rect.
    if (x1 < x0 || y1 < y0)
        return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

Rect mucBoundsOf(const MUAnnotation& annotation) {
    KSGRect b = annotation.geometryBounds();
    if (KSGRectIsNull(b))
        return Rect{};
    return KSPlatformRect(b);
}

// The offset, shortened per axis, that keeps `rect` inside `limits`.
double mucClampMove(double delta, double lo, double hi, double limitLo, double limitHi) {
    // For a rect from 10 to 50 within 0 to 100, a delta of -30 becomes -10 and a delta of 70
    // becomes 50. The 0 in min and max keeps a rect that already lies past a limit from being
    // thrown back against the direction of the drag.
    if (lo + delta < limitLo)
        delta = std::min(0.0, limitLo - lo);
    if (hi + delta > limitHi)
        delta = std::max(0.0, limitHi - hi);
    return delta;
}

} // namespace

// Lets the pan begin only while no other gesture (a pinch or its settle)
// holds the canvas.
class MUContainerView::PanDelegate : public platform::GestureRecognizerDelegate {
public:
    explicit PanDelegate(MUContainerView* owner) : owner_(owner) {}
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& /*recognizer*/) override {
        return owner_ && owner_->touchState_ == MUTouchStateNone;
    }
    // A plain back pointer, cleared by the container's destructor because the recognizer shares
    // this delegate and may outlive the container. Without an owner no pan begins.
    MUContainerView* owner_;
};

MUContainerView::MUContainerView(const Rect& frame, const platform::EdgeInsets& edgeInsets,
                                 const std::string& baseImageFilePath)
    : platform::View(frame), canvasEgdeInsets_(edgeInsets) {
    setBackgroundColor(platform::Color{0, 0, 0, 1});
    setClipsToBounds(true);
    setAutoresizesSubviews(false);
    setMultipleTouchEnabled(true);
    resetWithBaseImageFilePath(baseImageFilePath);
    installGestures();
}

MUContainerView::~MUContainerView() {
    // The pan delegate, the canvas view and the annotations each point back here without owning
    // the container, and others may still hold them, so all these links are cut.
    panDelegate_->owner_ = nullptr;
    if (canvasView_)
        canvasView_->setDataSource(nullptr);
    for (const auto& annotation : annotations_)
        annotation->editContainer(nullptr);
}

void MUContainerView::installGestures() {
    // The actions find the container through their view, so they hold
    // nothing of it.
    tap_ = std::make_shared<platform::TapGestureRecognizer>([](platform::GestureRecognizer& r) {
        if (auto* c = dynamic_cast<MUContainerView*>(r.view()))
            c->handleTap(static_cast<platform::TapGestureRecognizer&>(r));
    });
    longPress_ =
        std::make_shared<platform::LongPressGestureRecognizer>([](platform::GestureRecognizer& r) {
            if (auto* c = dynamic_cast<MUContainerView*>(r.view()))
                c->handleLongPress(static_cast<platform::LongPressGestureRecognizer&>(r));
        });
    pinch_ = std::make_shared<platform::PinchGestureRecognizer>([](platform::GestureRecognizer& r) {
        if (auto* c = dynamic_cast<MUContainerView*>(r.view()))
            c->handlePinch(static_cast<platform::PinchGestureRecognizer&>(r));
    });
    pan_ = std::make_shared<platform::PanGestureRecognizer>([](platform::GestureRecognizer& r) {
        if (auto* c = dynamic_cast<MUContainerView*>(r.view()))
            c->handlePan(static_cast<platform::PanGestureRecognizer&>(r));
    });
    // One finger edits or scrolls, two fingers always scroll; panBegan makes the choice.
    pan_->setMaximumNumberOfTouches(2);
    panDelegate_ = std::make_shared<PanDelegate>(this);
    pan_->setDelegate(panDelegate_);
    addGestureRecognizer(tap_);
    addGestureRecognizer(longPress_);
    addGestureRecognizer(pinch_);
    addGestureRecognizer(pan_);
}

// ---- Base image and size check

void MUContainerView::loadBaseImage(const std::string& path) {
    std::shared_ptr<KSImage> image;
    if (!path.empty()) {
        KSError error;
        image = KSImageOfURLFittingSize(path, true, {}, &error, 0, 0, 1);
    }
    if (image && image->pixelWidth() > 0 && image->pixelHeight() > 0) {
        Size screen = platform::mainScreenSize();
        auto side = uint32_t(std::max(screen.width, screen.height));
        // An image longer than the screen's longer side is reduced to it. The canvas takes its
        // size from the reduced image, so annotation coordinates refer to that one and not to the
        // file's pixels.
        if (side > 0 && std::max(image->pixelWidth(), image->pixelHeight()) > side)
            image = image->imageFittingInside(side);
    } else {
        image.reset();
    }
    if (image) {
        // Scale and orientation are normalised before the size is read, since the canvas must
        // match the image as it is shown.
        image = image->imageWithScaleOrientation(1, KSImageOrientationUp);
        canvasSize_ = Size{image->width(), image->height()};
    } else {
        // Without a usable image the canvas still gets a size, so that annotations can be placed.
        canvasSize_ = Size{512, 512};
    }
    if (imageView_)
        imageView_->setImage(image);
    else
        imageView_ = platform::View::make<platform::ImageView>(image);
}

void MUContainerView::resetWithBaseImageFilePath(const std::string& path) {
    // Goes first so that the delegate hears of the removals while the old canvas is still set up.
    // In the constructor there is no canvas view yet, which refreshCanvas allows for.
    removeAllAnnotations();
    // Forgetting the last sizes gets resetCanvasScrollParametersIfSizeChanged past its early
    // return, and the invalid flag makes it centre and fit the new canvas instead of keeping the
    // old zoom.
    lastBounds_ = Rect{};
    lastCanvasSize_ = Size{};
    canvasParamIsInvalid_ = true;
    canvasZoomScale_ = 0;
    bool madeImageView = !imageView_;
    loadBaseImage(path);
    // The image view is added before the canvas view, which puts the annotations above the image.
    // On later resets both views are reused.
    if (madeImageView) {
        imageView_->setUserInteractionEnabled(false);
        addSubview(imageView_);
    }
    if (!canvasView_) {
        canvasView_ = platform::View::make<MUAnnotationCanvasView>(Rect{});
        canvasView_->setDataSource(this);
        addSubview(canvasView_);
    }
    // The old zoom is taken off first because the frame and bounds below are given in unscaled
    // canvas units. The new scale and centre follow from the size check.
    imageView_->setTransform(platform::AffineTransform{});
    canvasView_->setTransform(platform::AffineTransform{});
    imageView_->setFrame(Rect{0, 0, canvasSize_.width, canvasSize_.height});
    canvasView_->setBounds(Rect{0, 0, canvasSize_.width, canvasSize_.height});
    canvasView_->setZoomScale(0);
    resetCanvasScrollParametersIfSizeChanged();
    canvasView_->setNeedsDisplay();
    touchState_ = MUTouchStateNone;
}

void MUContainerView::frameDidChange(const Rect& /*oldFrame*/) {
    // A container made with an empty frame has no valid layout until this call brings the first
    // real size.
    resetCanvasScrollParametersIfSizeChanged();
}

void MUContainerView::setCanvasEgdeInsets(const platform::EdgeInsets& insets) {
    canvasEgdeInsets_ = insets;
    if (canvasParamIsInvalid_ || !canvasView_)
        return;
    // The zoom stays as it is, since its limits come from the full bounds; only the centre depends
    // on the insets.
    Point offset = canvasCenterOffsetToFitViewport();
    canvasCenter_.x += offset.x;
    canvasCenter_.y += offset.y;
    adjustSubviewsForScaleAndCenterChange();
}

bool MUContainerView::resetCanvasScrollParametersIfSizeChanged() {
    Rect b = bounds();
    // The result tells whether a size changed, not whether the subviews were moved.
    if (b == lastBounds_ && canvasSize_ == lastCanvasSize_)
        return false;
    lastBounds_ = b;
    lastCanvasSize_ = canvasSize_;
    Point boundsCenter{b.x + b.width / 2, b.y + b.height / 2};
    // Sides below 1 would make the divisions below useless. The zoom of 0 set here also switches
    // off drawing and hit testing, which both check for it, and the flag has the next usable size
    // start afresh.
    if (canvasSize_.width < 1 || canvasSize_.height < 1 || b.width < 1 || b.height < 1) {
        canvasParamIsInvalid_ = true;
        canvasMinZoomScale_ = canvasMaxZoomScale_ = canvasZoomScale_ = 0;
        canvasCenter_ = boundsCenter;
        if (canvasView_)
            canvasView_->setZoomScale(0);
        return true;
    }
    // With bounds of 400 x 800 and a canvas of 1000 x 1000, fit is 0.4 and fill 0.8, so the zoom
    // may range from 0.32 to 1.5.
    double fit = std::min(b.width / canvasSize_.width, b.height / canvasSize_.height);
    double fill = std::max(b.width / canvasSize_.width, b.height / canvasSize_.height);
    canvasMinZoomScale_ = fit * 0.8;
    canvasMaxZoomScale_ = std::max(fill, 1.5);
    // std::clamp below requires that its low limit is not above the high one.
    if (canvasMaxZoomScale_ < canvasMinZoomScale_)
        canvasMaxZoomScale_ = canvasMinZoomScale_;
    bool relayout = false;
    // Only the first valid layout centres and fits the canvas. Later size changes keep the user's
    // zoom and centre as far as the limits allow.
    if (canvasParamIsInvalid_) {
        canvasCenter_ = boundsCenter;
        canvasZoomScale_ = fit;
        canvasParamIsInvalid_ = false;
        relayout = true;
    }
    double clamped = std::clamp(canvasZoomScale_, canvasMinZoomScale_, canvasMaxZoomScale_);
    if (clamped != canvasZoomScale_) {
        canvasZoomScale_ = clamped;
        relayout = true;
    }
    Point offset = canvasCenterOffsetToFitViewport();
    if (offset.x != 0 || offset.y != 0) {
        canvasCenter_.x += offset.x;
        canvasCenter_.y += offset.y;
        relayout = true;
    }
    if (relayout)
        adjustSubviewsForScaleAndCenterChange();
    return true;
}

namespace {

// One axis of the viewport fit: content [lo, hi] against viewport [vlo, vhi].
double mucAxisOffset(double lo, double hi, double vlo, double vhi) {
    // Content smaller than the viewport is centred: [50, 250] in [0, 400] gives 200 - 150 = 50.
    // Larger content is moved only to close a gap at one side: [30, 630] in [0, 400] gives -30,
    // while [-100, 500] covers both ends and gives 0.
    double size = hi - lo, viewport = vhi - vlo;
    if (size < viewport)
        return (vlo + viewport / 2) - (lo + size / 2);
    double gapLow = lo - vlo, gapHigh = vhi - hi;
    if (gapLow > 0 && gapHigh < 0)
        return -std::min(gapLow, -gapHigh);
    if (gapHigh > 0 && gapLow < 0)
        return std::min(gapHigh, -gapLow);
    return 0;
}

} // namespace

Point MUContainerView::canvasCenterOffsetToFitViewport() const {
    // Measured against the bounds less the insets, so the canvas settles in the part that is left
    // visible.
    Rect viewport = visibleBounds();
    double w = canvasSize_.width * canvasZoomScale_, h = canvasSize_.height * canvasZoomScale_;
    return Point{mucAxisOffset(canvasCenter_.x - w / 2, canvasCenter_.x + w / 2, viewport.x,
                               viewport.maxX()),
                 mucAxisOffset(canvasCenter_.y - h / 2, canvasCenter_.y + h / 2, viewport.y,
                               viewport.maxY())};
}

void MUContainerView::adjustSubviewsForScaleAndCenterChange() {
    // Both views must get the same scale and centre, or the annotations would slide off the image.
    // setZoomScale does not ask for a redraw, which is why the pinch calls refreshCanvas once it
    // has ended.
    auto scale = platform::affineTransformMakeScale(canvasZoomScale_, canvasZoomScale_);
    imageView_->setTransform(scale);
    canvasView_->setTransform(scale);
    canvasView_->setZoomScale(canvasZoomScale_);
    imageView_->setCenter(canvasCenter_);
    canvasView_->setCenter(canvasCenter_);
}

void MUContainerView::animateRelayout(std::function<void()> completion) {
    // The completion may capture the container directly: it runs only if the view still exists
    // when the animation is over. Callers set the final zoom and centre beforehand, and the
    // animation block merely applies them.
    std::weak_ptr<platform::View> weakSelf = sharedView();
    platform::View::animateWithDurationAnimationsCompletion(
        kMucSettleDuration, [this] { adjustSubviewsForScaleAndCenterChange(); },
        [weakSelf, completion = std::move(completion)](bool) {
            if (weakSelf.lock() && completion)
                completion();
        });
}

// ---- Queries

Rect MUContainerView::visibleBounds() const {
    return platform::insetRect(bounds(), canvasEgdeInsets_);
}

Rect MUContainerView::canvasBounds() const {
    return Rect{0, 0, canvasSize_.width, canvasSize_.height};
}

Rect MUContainerView::convertRectToCanvasClipToBounds(const Rect& rect, bool clipToBounds) const {
    if (!canvasView_)
        return Rect{};
    // The canvas view carries the zoom and the centre, so converting through it takes both out.
    Rect r = canvasView_->convertRectFromView(rect, this);
    return clipToBounds ? mucIntersection(r, canvasBounds()) : r;
}

Point MUContainerView::containerPointToCanvas(Point point) const {
    return canvasView_->convertPointFromView(point, this);
}

double MUContainerView::suggestedLineWidth() const {
    // A canvas 1600 long suggests 10; one 320 long would give 2 and is raised to 3.
    return std::max(std::max(canvasSize_.width, canvasSize_.height) / 160, 3.0);
}

bool MUContainerView::isMoveModeOn() const {
    return canvasView_ && canvasView_->editingMode() == MUCanvasEditingModeMove;
}

bool MUContainerView::canDeleteSelectedPoint() const {
    return selectedAnnotation_ && selectedEditingUnit_ &&
           selectedAnnotation_->canDeleteWithControlUnit(selectedEditingUnit_.get());
}

// ---- Hit testing

Rect MUContainerView::hitRectForPoint(Point p) const {
    // The point is in canvas coordinates and so is the result. At zoom 0.5 the 40 screen points
    // become 80 canvas units. The zero rect returned without a zoom counts as empty in the hit
    // tests and hits nothing.
    if (!canvasView_ || canvasZoomScale_ == 0)
        return Rect{};
    double side = kMucHitSide / canvasZoomScale_;
    return Rect{p.x - side / 2, p.y - side / 2, side, side};
}

bool MUContainerView::annotationIntersectsRect(MUAnnotation* annotation, const Rect& rect) const {
    // The hit is decided by what is painted: the part of the annotation inside the rect is drawn
    // into a small image, which is then searched for covered pixels. The bounds are compared first
    // to spare that drawing for annotations far from the touch.
    if (!annotation || !annotation->geometry() || mucRectIsEmpty(rect))
        return false;
    if (!mucRectsMeet(mucBoundsOf(*annotation), rect))
        return false;
    int64_t index = indexOfAnnotation(annotation);
    if (index < 0)
        return false;
    // The image is one pixel per canvas unit, its sides rounded up to a multiple of 4: a side of
    // 50 gives 52.
    double w = std::ceil(rect.width / 4) * 4, h = std::ceil(rect.height / 4) * 4;
    auto context = platform::GraphicsContext::makeImageContext(Size{w, h}, false, 1);
    if (!context)
        return false;
    // Brings the corner of the tested rect to the image's origin.
    context->translate(-rect.x, -rect.y);
    annotationRenders_[size_t(index)]->drawInBoundsContextZoomScaleAllowBufferHitTest(
        KSGRectFromPlatform(rect), context.get(), canvasZoomScale_, true, true);
    auto bitmap = context->makeBitmap();
    if (!bitmap)
        return false;
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    // Starts at 3 because alpha is the fourth byte of each pixel. An alpha of 1 is still taken as
    // unpainted.
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] >= 2)
            return true;
    return false;
}

MUAnnotation* MUContainerView::frontMostAnnotationHitByRect(const Rect& rect) const {
    // Walked from the end, as the last annotation is drawn on top.
    for (auto it = annotations_.rbegin(); it != annotations_.rend(); ++it)
        if (annotationIntersectsRect(it->get(), rect))
            return it->get();
    return nullptr;
}

std::shared_ptr<MUControlUnit> MUContainerView::controlUnitHitsByRectOfAnnotationShouldBeOnlyOne(
    const Rect& rect, MUAnnotation* annotation, bool onlyOne) const {
    if (!annotation || canvasZoomScale_ == 0 || mucRectIsEmpty(rect))
        return nullptr;
    // Like the hit rect, the handle's square is fixed on screen: 24 points are 12 canvas units at
    // zoom 2.
    double e = kMucUnitSide / canvasZoomScale_;
    Rect b = mucBoundsOf(*annotation);
    // A quick refusal before the handles are walked. The margin of 2e is wider than the e / 2 by
    // which a handle on the edge of the bounds sticks out.
    Rect grown{b.x - 2 * e, b.y - 2 * e, b.width + 4 * e, b.height + 4 * e};
    if (!mucRectsMeet(grown, rect) || !annotation->editingUnits())
        return nullptr;
    std::shared_ptr<MUControlUnit> hit;
    for (const auto& unit : *annotation->editingUnits()) {
        KSGPoint p = unit->point();
        if (!mucRectsMeet(Rect{p.x - e / 2, p.y - e / 2, e, e}, rect))
            continue;
        // Without onlyOne the first handle in list order wins; with it, two handles in reach make
        // the touch ambiguous and give none.
        if (!onlyOne)
            return unit;
        if (hit)
            return nullptr;
        hit = unit;
    }
    return hit;
}

// ---- Gestures

void MUContainerView::handlePan(platform::PanGestureRecognizer& pan) {
    using S = platform::GestureRecognizerState;
    // The first event picks the state and then also goes to the handler of that state, whose Began
    // branch notes where the drag starts.
    if (pan.state() == S::Began)
        panBegan(pan);
    switch (touchState_) {
    case MUTouchStateDragCanvas:
        handleDragCanvas(pan);
        break;
    case MUTouchStateDragAnnotation:
        handleDragAnnotation(pan);
        break;
    case MUTouchStateDragControlPoint:
        handleDragControlPoint(pan);
        break;
    default:
        break;
    }
    // Released only after the handler has run, since handleDragControlPoint still reads it.
    if (pan.state() == S::Ended || pan.state() == S::Cancelled)
        draggingEditingUnit_.reset();
}

void MUContainerView::panBegan(platform::PanGestureRecognizer& pan) {
    setSelectedEditingUnit(nullptr);
    Rect hit = hitRectForPoint(pan.locationInView(canvasView_.get()));
    MUAnnotation* selected = selectedAnnotation_.get();
    if (pan.numberOfTouches() >= 2) {
        touchState_ = MUTouchStateDragCanvas;
    } else if (isMoveModeOn()) {
        // Handles are not shown in move mode, so they are not looked for either.
        draggingEditingUnit_.reset();
        touchState_ = selected && annotationIntersectsRect(selected, hit)
                          ? MUTouchStateDragAnnotation
                          : MUTouchStateDragCanvas;
    } else if (selected) {
        // Handles come before the body: most of them lie on the shape, and the body would
        // otherwise take the touch.
        draggingEditingUnit_ =
            controlUnitHitsByRectOfAnnotationShouldBeOnlyOne(hit, selected, false);
        if (draggingEditingUnit_)
            touchState_ = MUTouchStateDragControlPoint;
        else
            touchState_ = annotationIntersectsRect(selected, hit) ? MUTouchStateDragAnnotation
                                                                  : MUTouchStateDragCanvas;
    } else {
        touchState_ = MUTouchStateDragCanvas;
    }
}

void MUContainerView::handleDragCanvas(platform::PanGestureRecognizer& pan) {
    using S = platform::GestureRecognizerState;
    Point t = pan.translationInView(this);
    // The translation counts from the start of the pan, so it is added to the centre saved then
    // and not to the current one.
    Point moved{canvasCenterBeforePan_.x + t.x, canvasCenterBeforePan_.y + t.y};
    switch (pan.state()) {
    case S::Began:
        canvasCenterBeforePan_ = canvasCenter_;
        break;
    case S::Changed:
        // Steps under one point are skipped to save layouts. Nothing is lost, as the next event
        // again measures from the start.
        if (std::fabs(moved.x - canvasCenter_.x) >= 1 ||
            std::fabs(moved.y - canvasCenter_.y) >= 1) {
            canvasCenter_ = moved;
            adjustSubviewsForScaleAndCenterChange();
        }
        break;
    case S::Ended:
    case S::Cancelled: {
        // The last position is taken over even if it was below the threshold, and then corrected
        // to the viewport. The state is cleared at once, so a new pan can begin while the canvas
        // still settles.
        canvasCenter_ = moved;
        Point offset = canvasCenterOffsetToFitViewport();
        if (offset.x != 0 || offset.y != 0) {
            canvasCenter_.x += offset.x;
            canvasCenter_.y += offset.y;
            animateRelayout(nullptr);
        } else {
            adjustSubviewsForScaleAndCenterChange();
        }
        touchState_ = MUTouchStateNone;
        break;
    }
    default:
        break;
    }
}

void MUContainerView::handleDragAnnotation(platform::PanGestureRecognizer& pan) {
    using S = platform::GestureRecognizerState;
    Point p = pan.locationInView(canvasView_.get());
    if (pan.state() == S::Began) {
        lastTouchPointInCanvasForDragging_ = p;
        return;
    }
    // Keeps the annotation alive through the delegate call, which may remove it from the
    // container.
    std::shared_ptr<MUAnnotation> annotation = selectedAnnotation_;
    if (pan.state() == S::Changed && annotation) {
        Rect b = mucBoundsOf(*annotation);
        double dx = mucClampMove(p.x - lastTouchPointInCanvasForDragging_.x, b.x, b.maxX(), 0,
                                 canvasSize_.width);
        double dy = mucClampMove(p.y - lastTouchPointInCanvasForDragging_.y, b.y, b.maxY(), 0,
                                 canvasSize_.height);
        // The real touch point is stored, not the shortened move. An annotation stopped at the
        // canvas edge therefore follows again as soon as the finger turns back.
        lastTouchPointInCanvasForDragging_ = p;
        annotation->editWithOffset(dx, dy);
        if (delegate_)
            delegate_->markupViewDidEditAnnotation(this, annotation.get());
        refreshCanvas();
    } else if (pan.state() == S::Ended || pan.state() == S::Cancelled) {
        touchState_ = MUTouchStateNone;
    }
}

void MUContainerView::handleDragControlPoint(platform::PanGestureRecognizer& pan) {
    using S = platform::GestureRecognizerState;
    Point p = pan.locationInView(canvasView_.get());
    // Clamping the touch before the offset is taken stops a handle at the canvas edge when the
    // finger goes beyond it.
    p.x = std::clamp(p.x, 0.0, canvasSize_.width);
    p.y = std::clamp(p.y, 0.0, canvasSize_.height);
    std::shared_ptr<MUAnnotation> annotation = selectedAnnotation_;
    std::shared_ptr<MUControlUnit> unit = draggingEditingUnit_;
    // Selecting something else during the drag resets the unit, so the next event ends the drag
    // here. The release itself adds no further movement.
    if (!annotation || !unit || pan.state() == S::Ended || pan.state() == S::Cancelled) {
        touchState_ = MUTouchStateNone;
        return;
    }
    if (pan.state() == S::Began) {
        lastTouchPointInCanvasForDragging_ = p;
        return;
    }
    double dx = p.x - lastTouchPointInCanvasForDragging_.x;
    double dy = p.y - lastTouchPointInCanvasForDragging_.y;
    lastTouchPointInCanvasForDragging_ = p;
    annotation->editWithControlUnitOffset(unit.get(), dx, dy);
    if (delegate_)
        delegate_->markupViewDidEditAnnotation(this, annotation.get());
    refreshCanvas();
}

void MUContainerView::handlePinch(platform::PinchGestureRecognizer& pinch) {
    using S = platform::GestureRecognizerState;
    if (pinch.numberOfTouches() != 2) {
        touchState_ = MUTouchStateNone;
        return;
    }
    double scale = pinch.scale();
    switch (pinch.state()) {
    case S::Began:
        touchState_ = MUTouchStatePinchCanvas;
        canvasZoomscaleBeforePinch_ = canvasZoomScale_;
        canvasCenterBeforePinch_ = canvasCenter_;
        pinchCenter_ = pinch.locationInView(this);
        break;
    case S::Changed: {
        double z = scale * canvasZoomscaleBeforePinch_;
        // Tiny changes are ignored. The zoom may overshoot during the pinch, to half the minimum
        // and twice the maximum, and is brought back when the fingers lift.
        if (std::fabs(z - canvasZoomScale_) < 0.001 || z <= canvasMinZoomScale_ / 2 ||
            z >= canvasMaxZoomScale_ * 2)
            break;
        canvasZoomScale_ = z;
        // Scales the distance from the pinch centre, so that the spot between the fingers stays in
        // place: with the pinch at 100 and the centre at 200, scale 2 moves the centre to 300.
        canvasCenter_ =
            Point{pinchCenter_.x + (canvasCenterBeforePinch_.x - pinchCenter_.x) * scale,
                  pinchCenter_.y + (canvasCenterBeforePinch_.y - pinchCenter_.y) * scale};
        adjustSubviewsForScaleAndCenterChange();
        break;
    }
    case S::Ended:
    case S::Cancelled: {
        double raw = scale * canvasZoomscaleBeforePinch_;
        double z = std::clamp(raw, canvasMinZoomScale_, canvasMaxZoomScale_);
        // The centre must follow the zoom after clamping, not the raw one. From zoom 1 with a
        // maximum of 1.5, a scale of 4 gives z = 1.5 and f = 1.5.
        double f = canvasZoomscaleBeforePinch_ != 0 ? z / canvasZoomscaleBeforePinch_ : 1;
        canvasZoomScale_ = z;
        canvasCenter_ = Point{pinchCenter_.x + (canvasCenterBeforePinch_.x - pinchCenter_.x) * f,
                              pinchCenter_.y + (canvasCenterBeforePinch_.y - pinchCenter_.y) * f};
        Point offset = canvasCenterOffsetToFitViewport();
        canvasCenter_.x += offset.x;
        canvasCenter_.y += offset.y;
        if (offset.x == 0 && offset.y == 0 && raw == z) {
            adjustSubviewsForScaleAndCenterChange();
            refreshCanvas();
            touchState_ = MUTouchStateNone;
        } else {
            // The pinch state is held until the animation is over, which makes PanDelegate refuse
            // a pan in the meantime.
            animateRelayout([this] {
                refreshCanvas();
                touchState_ = MUTouchStateNone;
            });
        }
        break;
    }
    default:
        break;
    }
}

void MUContainerView::handleTap(platform::TapGestureRecognizer& tap) {
    if (!canvasView_ || canvasZoomScale_ == 0)
        return;
    touchState_ = MUTouchStateNone;
    if (tap.state() != platform::GestureRecognizerState::Ended)
        return;
    Point p = tap.locationInView(canvasView_.get());
    Rect hit = hitRectForPoint(p);
    MUAnnotation* selected = selectedAnnotation_.get();
    if (selected) {
        if (auto unit = controlUnitHitsByRectOfAnnotationShouldBeOnlyOne(hit, selected, false)) {
            // Tapping the chosen handle a second time lets go of it.
            setSelectedEditingUnit(unit == selectedEditingUnit_ ? nullptr : unit);
            return;
        }
    }
    MUAnnotation* front = frontMostAnnotationHitByRect(hit);
    if (!front) {
        // A tap on an empty spot extends the selected polyline if its chosen unit allows it. The
        // new end becomes the chosen unit, so repeated taps go on drawing the line; choosing it
        // also redraws the canvas.
        auto* line = dynamic_cast<MUPolyline*>(selected);
        if (line && selectedEditingUnit_ &&
            line->canFreeInsertNextToControlUnit(selectedEditingUnit_.get())) {
            auto added = line->freeInsertNextToControlUnitAtPoint(selectedEditingUnit_.get(),
                                                                  KSGPoint{p.x, p.y});
            if (added) {
                setSelectedEditingUnit(added);
                if (delegate_)
                    delegate_->markupViewDidEditAnnotation(this, line);
                return;
            }
        }
        // Done before the annotation is deselected, because selectAnnotation drops the unit
        // without telling the delegate that the selected point changed.
        setSelectedEditingUnit(nullptr);
        deselectAllAnnotation();
        return;
    }
    setSelectedEditingUnit(nullptr);
    if (front != selected)
        selectAnnotation(front);
    else if (delegate_)
        delegate_->markupViewDidTapSelectedAnnotation(this, front);
}

void MUContainerView::handleLongPress(platform::LongPressGestureRecognizer& press) {
    // Began comes once for each press, so the delegate is called once and not again while the
    // finger rests or lifts.
    if (press.state() != platform::GestureRecognizerState::Began)
        return;
    MUAnnotation* selected = selectedAnnotation_.get();
    Rect hit = hitRectForPoint(press.locationInView(canvasView_.get()));
    if (selected && annotationIntersectsRect(selected, hit) && delegate_)
        delegate_->markupViewDidLongPressOnAnnotation(this, selected);
}

// ---- The list

int64_t MUContainerView::indexOfAnnotation(const MUAnnotation* annotation) const {
    // Annotations are matched by identity. Null is never in the list, since privateAddAnnotation
    // refuses it, and gives -1.
    for (size_t i = 0; i < annotations_.size(); ++i)
        if (annotations_[i].get() == annotation)
            return int64_t(i);
    return -1;
}

bool MUContainerView::privateAddAnnotation(const std::shared_ptr<MUAnnotation>& annotation) {
    if (!annotation || indexOfAnnotation(annotation.get()) >= 0)
        return false;
    std::unique_ptr<MUAnnotationRender> render;
    if (dynamic_cast<MUText*>(annotation.get()))
        render = std::make_unique<MUTextRender>(annotation);
    else if (dynamic_cast<MUShape*>(annotation.get()))
        render = std::make_unique<MUShapeRender>(annotation);
    // Anything that is neither text nor shape cannot be drawn and is refused before the lists are
    // touched.
    if (!render) {
        KSLogError("Can not make render for annotation");
        return false;
    }
    // Searches from the top for the first annotation that is not above the new one, which keeps
    // the list sorted and puts equals in order of arrival. Adding 1 to the orders 0, 1, 1, 3 gives
    // index 3; when all are higher it stays 0, the very back.
    size_t index = 0;
    for (size_t i = annotations_.size(); i > 0; --i) {
        if (annotations_[i - 1]->zOrder() <= annotation->zOrder()) {
            index = i;
            break;
        }
    }
    annotations_.insert(annotations_.begin() + int64_t(index), annotation);
    annotationRenders_.insert(annotationRenders_.begin() + int64_t(index), std::move(render));
    annotation->editContainer(this);
    if (delegate_)
        delegate_->markupViewDidAddAnnotation(this, annotation.get());
    return true;
}

bool MUContainerView::privateRemoveAnnotation(MUAnnotation* annotation) {
    int64_t index = indexOfAnnotation(annotation);
    if (index < 0)
        return false;
    // The caller passes a plain pointer, and the list may hold the last owner. This copy keeps the
    // object valid up to the delegate call at the end.
    std::shared_ptr<MUAnnotation> held = annotations_[size_t(index)];
    if (selectedAnnotation_.get() == annotation)
        selectAnnotation(nullptr);
    held->editContainer(nullptr);
    // Looked up again because deselecting calls the delegate, which may have changed the list.
    index = indexOfAnnotation(annotation);
    if (index >= 0) {
        annotations_.erase(annotations_.begin() + index);
        annotationRenders_.erase(annotationRenders_.begin() + index);
    }
    if (delegate_)
        delegate_->markupViewDidRemoveAnnotation(this, annotation);
    return true;
}

bool MUContainerView::addAnnotation(const std::shared_ptr<MUAnnotation>& annotation) {
    // The mutex is recursive, so a delegate called under the lock may add or remove annotations on
    // the same thread.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool added = privateAddAnnotation(annotation);
    if (added)
        refreshCanvas();
    return added;
}

bool MUContainerView::addAnnotation(MUAnnotation* annotation) {
    // Adds nothing: a plain pointer brings no shared ownership, so this only tells whether the
    // annotation is already in the list.
    return indexOfAnnotation(annotation) >= 0;
}

bool MUContainerView::removeAnnotation(MUAnnotation* annotation) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool removed = privateRemoveAnnotation(annotation);
    if (removed)
        refreshCanvas();
    return removed;
}

bool MUContainerView::addAnnotationSelected(const std::shared_ptr<MUAnnotation>& annotation,
                                            bool selected) {
    bool added = addAnnotation(annotation);
    if (added && selected)
        selectAnnotation(annotation.get());
    return added;
}

void MUContainerView::addAnnotations(const AnnotationList& annotations) {
    for (const auto& annotation : annotations)
        addAnnotation(annotation);
}

bool MUContainerView::addAnnotationGemetryViewSelected(
    const std::shared_ptr<MUAnnotation>& annotation, const platform::View* geometryView,
    bool selected) {
    if (annotation && geometryView && canvasView_) {
        Rect from = geometryView->bounds();
        Rect to = geometryView->convertRectToView(from, canvasView_.get());
        // Maps the view's bounds onto the rect they cover on the canvas. From (0, 0, 100, 50) to
        // (20, 30, 200, 100) both factors are 2, and the point (10, 10) lands on (40, 50). For an
        // empty view the annotation keeps its own coordinates.
        if (from.width > 0 && from.height > 0) {
            double sx = to.width / from.width, sy = to.height / from.height;
            annotation->editWithTransform(
                KSGAffineTransform2D{sx, 0, 0, sy, to.x - from.x * sx, to.y - from.y * sy});
        }
    }
    return addAnnotationSelected(annotation, selected);
}

void MUContainerView::removeAllAnnotations() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    deselectAllAnnotation();
    // The loop runs over a copy, so a delegate that changes the list does not disturb it and the
    // annotations live until all have been reported.
    AnnotationList removed = annotations_;
    for (const auto& annotation : removed) {
        annotation->editContainer(nullptr);
        if (delegate_)
            delegate_->markupViewDidRemoveAnnotation(this, annotation.get());
    }
    annotations_.clear();
    annotationRenders_.clear();
    refreshCanvas();
}

void MUContainerView::selectAnnotation(MUAnnotation* annotation) {
    if (annotation == selectedAnnotation_.get())
        return;
    std::shared_ptr<MUAnnotation> next;
    if (annotation) {
        int64_t index = indexOfAnnotation(annotation);
        // An annotation that is not in the container leaves the present selection as it was.
        if (index < 0)
            return;
        next = annotations_[size_t(index)];
    }
    // Both units belong to the annotation that is losing the selection and must go with it.
    selectedEditingUnit_.reset();
    draggingEditingUnit_.reset();
    if (selectedAnnotation_)
        selectedAnnotation_->clearEditing();
    selectedAnnotation_ = next;
    if (next) {
        next->prepareForEditing();
        // Told only once the new handles exist. Going straight from one annotation to another
        // reports the selection alone, without a deselection before it.
        if (delegate_)
            delegate_->markupViewDidSelectAnnotation(this, next.get());
    } else if (delegate_) {
        delegate_->markupViewDidDeselectAnnotation(this);
    }
    refreshCanvas();
}

void MUContainerView::deselectAllAnnotation() {
    if (selectedAnnotation_)
        selectAnnotation(nullptr);
}

void MUContainerView::setSelectedEditingUnit(const std::shared_ptr<MUControlUnit>& unit) {
    if (unit == selectedEditingUnit_)
        return;
    selectedEditingUnit_ = unit;
    refreshCanvas();
    if (delegate_)
        delegate_->markupViewDidChangeSelectedPoint(this);
}

void MUContainerView::deleteSelectedPoint() {
    std::shared_ptr<MUAnnotation> annotation = selectedAnnotation_;
    std::shared_ptr<MUControlUnit> unit = selectedEditingUnit_;
    // Only point units can be deleted, and the annotation may still refuse; in both cases nothing
    // changes and the delegate is not told.
    if (!annotation || !unit || unit->type() != MUControlUnitTypePoint ||
        !annotation->deleteWithControlUnit(unit.get()))
        return;
    setSelectedEditingUnit(nullptr);
    if (delegate_)
        delegate_->markupViewDidEditAnnotation(this, annotation.get());
    refreshCanvas();
}

void MUContainerView::moveAnnotationToEnd(MUAnnotation* annotation, bool front) {
    int64_t index = indexOfAnnotation(annotation);
    if (index < 0)
        return;
    std::shared_ptr<MUAnnotation> held = annotations_[size_t(index)];
    // The renderer moves along with its annotation, so it is not built anew and both lists keep
    // matching.
    std::unique_ptr<MUAnnotationRender> render = std::move(annotationRenders_[size_t(index)]);
    annotations_.erase(annotations_.begin() + index);
    annotationRenders_.erase(annotationRenders_.begin() + index);
    // Takes on the order of the annotation at that end, which keeps the list sorted for later
    // additions. Bringing the first of 0, 2, 5 to the front gives 2, 5, 5. A lone annotation keeps
    // its order.
    if (!annotations_.empty())
        held->setZOrder(front ? annotations_.back()->zOrder() : annotations_.front()->zOrder());
    if (front) {
        annotations_.push_back(held);
        annotationRenders_.push_back(std::move(render));
    } else {
        annotations_.insert(annotations_.begin(), held);
        annotationRenders_.insert(annotationRenders_.begin(), std::move(render));
    }
    if (delegate_)
        delegate_->markupViewDidEditAnnotation(this, annotation);
    refreshCanvas();
}

void MUContainerView::sendAnnotationToBack(MUAnnotation* annotation) {
    moveAnnotationToEnd(annotation, false);
}

void MUContainerView::bringAnnotationToFront(MUAnnotation* annotation) {
    moveAnnotationToEnd(annotation, true);
}

void MUContainerView::setMoveModeOn(bool on) {
    // setEditingMode asks for the redraw itself when the mode changes.
    if (canvasView_)
        canvasView_->setEditingMode(on ? MUCanvasEditingModeMove : MUCanvasEditingModeNormal);
}

void MUContainerView::notifyDidEditAnnotation(MUAnnotation* annotation) {
    // Only passes the news on; a caller that changed how the annotation looks has to see to the
    // redraw.
    if (delegate_)
        delegate_->markupViewDidEditAnnotation(this, annotation);
}

void MUContainerView::refreshCanvas() {
    if (canvasView_)
        canvasView_->setNeedsDisplay();
}

// ---- Data source

const MUContainerView::RenderList&
MUContainerView::annotationRendersForCanvas(MUAnnotationCanvasView* /*canvas*/) {
    // Hands out the live list, already back to front as the canvas draws it, so it must not change
    // during a drawing pass.
    return annotationRenders_;
}

MUAnnotation* MUContainerView::editingAnnotationForCanvas(MUAnnotationCanvasView* /*canvas*/) {
    return selectedAnnotation_.get();
}

MUControlUnit* MUContainerView::editingControlUnitForCanvas(MUAnnotationCanvasView* /*canvas*/) {
    return selectedEditingUnit_.get();
}
