/*
 * Implements the view tree: geometry, look, parentage, coordinate conversion, hit testing and the
 * links of the responder chain. A view stores bounds, centre, anchor and transform, and its frame
 * is computed from these four. The geometry and look setters refuse calls from other threads,
 * write the field and then call visualChanged, which bumps the generation. Superviews own their
 * subviews, which point back with bare pointers, so insertSubviewAt, detachFromSuperview and the
 * destructor must keep both ends in step. Membership of a window is handed down the tree by
 * setWindowRecursive.
 */
#include "ui/View.h"

#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <typeinfo>

#include "ui/GestureRecognizer.h"
#include "ui/UIThreadCheck.h"
#include "ui/ViewInternal.h"
#include "ui/Window.h"

namespace platform {
namespace {

Rect viewBoundingBox(const Point* corners, size_t count) {
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (size_t i = 1; i < count; ++i) {
        minX = std::min(minX, corners[i].x);
        maxX = std::max(maxX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxY = std::max(maxY, corners[i].y);
    }
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

// The view's bounds point under its anchor.
Point viewAnchorInBounds(const Rect& bounds, Point anchor) {
    return Point{bounds.x + anchor.x * bounds.width, bounds.y + anchor.y * bounds.height};
}

// A bounds origin scrolls the content. With bounds (0, 20, 100, 50), anchor (0.5, 0.5), centre
// (50, 25) and no transform, the anchor lies at (50, 45), so the point (10, 30) lands at (10, 10)
// in the superview.
Point viewToSuperview(const View& v, Point p) {
    Point a = viewAnchorInBounds(v.bounds(), v.anchorPoint());
    Point t = pointApplyAffineTransform(Point{p.x - a.x, p.y - a.y}, v.transform());
    return Point{v.center().x + t.x, v.center().y + t.y};
}

// Undoes viewToSuperview in reverse: centre off, inverse transform, anchor back on. The transform
// must have an inverse, so hitTest passes over flat subviews before it calls this.
Point viewFromSuperview(const View& v, Point p) {
    Point a = viewAnchorInBounds(v.bounds(), v.anchorPoint());
    Point t = pointApplyAffineTransform(Point{p.x - v.center().x, p.y - v.center().y},
                                        affineTransformInvert(v.transform()));
    return Point{t.x + a.x, t.y + a.y};
}

// Stops at the view that has no superview and answers in its bounds coordinates; that root's own
// centre and transform are not applied. A null view leaves the point as it is.
Point viewToRoot(const View* v, Point p) {
    for (; v && v->superview(); v = v->superview())
        p = viewToSuperview(*v, p);
    return p;
}

Point viewFromRoot(const View* v, Point p) {
    if (!v)
        return p;
    std::vector<const View*> chain;
    for (; v && v->superview(); v = v->superview())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = viewFromSuperview(**it, p);
    return p;
}

// Under a rotation the result is the box around the turned rectangle: a 10 by 10 square turned by
// 45 degrees gives about 14.14 by 14.14, so converting there and back can enlarge it.
Rect viewMapRect(const Rect& r, const std::function<Point(Point)>& map) {
    Point corners[4] = {map(Point{r.x, r.y}), map(Point{r.maxX(), r.y}), map(Point{r.x, r.maxY()}),
                        map(Point{r.maxX(), r.maxY()})};
    return viewBoundingBox(corners, 4);
}

} // namespace

View::View() {
    initView();
}

View::View(const Rect& frame) {
    initView();
    bounds_ = Rect{0, 0, frame.width, frame.height};
    center_ = Point{frame.x + frame.width / 2, frame.y + frame.height / 2};
}

void View::initView() {
    PLATFORM_UI_EXPECT_MAIN_THREAD();
    Internal::bumpGeneration();
}

View::~View() {
    for (auto& recognizer : recognizers_)
        recognizer->attachToView(nullptr);
    for (auto& sub : subviews_) {
        // A subview someone else still holds outlives its superview.
        sub->superview_ = nullptr;
        // The false keeps the walk from asking the old window for its first responder, as that
        // window may be going away too.
        sub->setWindowRecursive(nullptr, false);
    }
    Internal::bumpGeneration();
}

// --- Geometry ---------------------------------------------------------------

Rect View::frame() const {
    // The bounds origin plays no part here. A size of 100 by 50 with its middle anchor at (60, 45)
    // gives (10, 20, 100, 50); a quarter turn gives the box (35, -5, 50, 100).
    Point a{anchor_.x * bounds_.width, anchor_.y * bounds_.height};
    if (affineTransformIsIdentity(transform_))
        return Rect{center_.x - a.x, center_.y - a.y, bounds_.width, bounds_.height};
    Point local[4] = {{-a.x, -a.y},
                      {bounds_.width - a.x, -a.y},
                      {-a.x, bounds_.height - a.y},
                      {bounds_.width - a.x, bounds_.height - a.y}};
    Point corners[4];
    for (int i = 0; i < 4; ++i) {
        Point t = pointApplyAffineTransform(local[i], transform_);
        corners[i] = Point{center_.x + t.x, center_.y + t.y};
    }
    return viewBoundingBox(corners, 4);
}

void View::setFrame(const Rect& frame) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
        !std::isfinite(frame.height))
        return;
    const Rect oldFrame = this->frame();
    // setBounds and setCenter each report a new frame; the flag holds those back so frameDidChange
    // comes once, with the frame from before both. The former value is restored, so a setFrame
    // nested in a callback stays silent and the outer one reports.
    const bool wasSettingFrame = settingFrame_;
    settingFrame_ = true;
    // Under a transform the platform leaves the frame undefined; the size
    // is taken as the untransformed one, so the frame stays centred.
    setBounds(Rect{bounds_.x, bounds_.y, frame.width, frame.height});
    setCenter(Point{frame.x + anchor_.x * frame.width, frame.y + anchor_.y * frame.height});
    settingFrame_ = wasSettingFrame;
    frameChangedFrom(oldFrame);
}

void View::frameChangedFrom(const Rect& oldFrame) {
    if (!settingFrame_ && frame() != oldFrame)
        frameDidChange(oldFrame);
}

void View::setBounds(const Rect& bounds) {
    // NaN differs even from itself, so it would pass the equality test every time and then spread
    // through frames and conversions.
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || bounds == bounds_ || !std::isfinite(bounds.x) ||
        !std::isfinite(bounds.y) || !std::isfinite(bounds.width) || !std::isfinite(bounds.height))
        return;
    Rect old = bounds_;
    const Rect oldFrame = frame();
    Internal::willChange(*this, AnimatedProperty::Bounds, animatedValueOf(old),
                         animatedValueOf(bounds));
    bounds_ = bounds;
    if (old.width != bounds.width || old.height != bounds.height)
        boundsSizeChanged(Size{old.width, old.height});
    else
        setNeedsLayout(); // subviews sit elsewhere on screen
    visualChanged();
    frameChangedFrom(oldFrame);
}

void View::boundsSizeChanged(Size old) {
    if (autoresizesSubviews_)
        autoresizeSubviews(old);
    setNeedsLayout();
    if (contentMode_ == ViewContentMode::Redraw)
        setNeedsDisplay();
}

void View::setCenter(Point center) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || center == center_ || !std::isfinite(center.x) ||
        !std::isfinite(center.y))
        return;
    const Rect oldFrame = frame();
    Internal::willChange(*this, AnimatedProperty::Center, animatedValueOf(center_),
                         animatedValueOf(center));
    center_ = center;
    visualChanged();
    frameChangedFrom(oldFrame);
}

void View::setTransform(const AffineTransform& transform) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || transform == transform_)
        return;
    Internal::willChange(*this, AnimatedProperty::Transform, animatedValueOf(transform_),
                         animatedValueOf(transform));
    transform_ = transform;
    visualChanged();
    transformDidChange();
}

void View::setAnchorPoint(Point anchor) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || anchor == anchor_)
        return;
    // The centre stays, so the view shifts: at a width of 100 and centre x 50, moving the anchor
    // from 0.5 to 0 takes the frame's x from 0 to 50.
    anchor_ = anchor;
    visualChanged();
}

// --- Look -------------------------------------------------------------------

void View::setAlpha(double alpha) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || std::isnan(alpha))
        return;
    // Clamped before the comparison, so 1.5 on an opaque view counts as no change. NaN is turned
    // away above because clamp would let it through.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_)
        return;
    Internal::willChange(*this, AnimatedProperty::Alpha, animatedValueOf(alpha_),
                         animatedValueOf(alpha));
    alpha_ = alpha;
    visualChanged();
}

void View::setHidden(bool hidden) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || hidden == hidden_)
        return;
    hidden_ = hidden;
    visualChanged();
}

void View::setClipsToBounds(bool clips) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    clips_ = clips;
    visualChanged();
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || color == background_)
        return;
    Internal::willChange(*this, AnimatedProperty::Background, animatedValueOf(background_),
                         animatedValueOf(color));
    background_ = color;
    visualChanged();
}

#define VIEW_LAYER_SETTER(Name, member, Type)                                                      \
    void View::Name(Type value) {                                                                  \
        if (!PLATFORM_UI_EXPECT_MAIN_THREAD())                                                     \
            return;                                                                                \
        member = value;                                                                            \
        visualChanged();                                                                           \
    }

VIEW_LAYER_SETTER(setCornerRadius, cornerRadius_, double)
VIEW_LAYER_SETTER(setBorderWidth, borderWidth_, double)
VIEW_LAYER_SETTER(setBorderColor, borderColor_, const Color&)
VIEW_LAYER_SETTER(setShadowColor, shadowColor_, const Color&)
VIEW_LAYER_SETTER(setShadowOpacity, shadowOpacity_, double)
VIEW_LAYER_SETTER(setShadowOffset, shadowOffset_, Size)
VIEW_LAYER_SETTER(setShadowRadius, shadowRadius_, double)
VIEW_LAYER_SETTER(setShadowPath, shadowPath_, std::optional<Path>)
VIEW_LAYER_SETTER(setTintColor, tint_, std::optional<Color>)
#undef VIEW_LAYER_SETTER

std::optional<Color> View::tintColor() const {
    // The nearest tint on the way up wins. It is looked up on each call, so a new tint or
    // superview counts for the subtree at once.
    for (const View* v = this; v; v = v->superview_)
        if (v->tint_)
            return v->tint_;
    return Color::rgb(0, 122, 255); // the platform's default tint
}

void View::setContentMode(ViewContentMode mode) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || mode == contentMode_)
        return;
    contentMode_ = mode;
    setNeedsDisplay();
}

View* View::viewWithTag(int64_t tag) {
    if (tag_ == tag)
        return this;
    for (auto& sub : subviews_)
        if (View* found = sub->viewWithTag(tag))
            return found;
    return nullptr;
}

// --- Tree -------------------------------------------------------------------

Window* View::window() const {
    return window_;
}

bool View::isDescendantOfView(const View* view) const {
    if (!view)
        return false;
    // A view counts as its own descendant, which is how insertSubviewAt also catches adding a view
    // to itself.
    for (const View* v = this; v; v = v->superview_)
        if (v == view)
            return true;
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    insertSubviewAt(view, subviews_.size());
}

void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, int64_t index) {
    // A negative index cast to size_t would be huge and land in front; one past the end is clamped
    // in insertSubviewAt.
    insertSubviewAt(view, index < 0 ? 0 : static_cast<size_t>(index));
}

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [sibling](const auto& s) { return s.get() == sibling; });
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    size_t index = static_cast<size_t>(it - subviews_.begin()) + 1;
    // insertSubviewAt takes the view out before it inserts, so the index must fit the shortened
    // list. In [A, B, C], A above B starts as 2 and drops to 1; without A the list is [B, C], and
    // the result is [B, A, C].
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own != subviews_.end() && own < it)
            --index; // it moves up past its own old place
    }
    insertSubviewAt(view, index);
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [sibling](const auto& s) { return s.get() == sibling; });
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    size_t index = static_cast<size_t>(it - subviews_.begin());
    // The same shift for a view that leaves a lower place: in [A, B, C], A below C goes from index
    // 2 to 1 and gives [B, A, C].
    if (view && view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own != subviews_.end() && own < it)
            --index;
    }
    insertSubviewAt(view, index);
}

void View::insertSubviewAt(const std::shared_ptr<View>& view, size_t index) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !view)
        return;
    if (isDescendantOfView(view.get())) {
        // The platform would loop the tree: every walk over it would never
        // end.
        KSLogError("View: refused to add a view to itself or to one of its descendants");
        return;
    }
    std::shared_ptr<View> keep = view;
    // A move within the same superview changes only the order: no callbacks run and no layout is
    // asked for.
    if (view->superview_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(own);
        subviews_.insert(
            subviews_.begin() + static_cast<ptrdiff_t>(std::min(index, subviews_.size())), view);
        visualChanged();
        return;
    }
    view->willMoveToSuperview(this);
    // The old link is cut here and not through detachFromSuperview, which would set the window to
    // null in between. Within one window setWindowRecursive then finds nothing to do, and a first
    // responder in the subtree keeps its place.
    if (View* old = view->superview_) {
        old->willRemoveSubview(view.get());
        old->subviews_.erase(std::find(old->subviews_.begin(), old->subviews_.end(), view));
    }
    view->superview_ = this;
    subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(std::min(index, subviews_.size())),
                     view);
    view->setWindowRecursive(window_);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
    setNeedsLayout();
    visualChanged();
}

void View::exchangeSubviewAtIndexWithSubviewAtIndex(int64_t index1, int64_t index2) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    auto n = static_cast<int64_t>(subviews_.size());
    if (index1 < 0 || index2 < 0 || index1 >= n || index2 >= n)
        return;
    std::swap(subviews_[static_cast<size_t>(index1)], subviews_[static_cast<size_t>(index2)]);
    visualChanged();
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [view](const auto& s) { return s.get() == view; });
    if (it == subviews_.end() || !PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // The last subview is the front one. Bringing B forward in [A, B, C, D] gives [A, C, D, B];
    // the others keep their order.
    std::rotate(it, it + 1, subviews_.end());
    visualChanged();
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [view](const auto& s) { return s.get() == view; });
    if (it == subviews_.end() || !PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    std::rotate(subviews_.begin(), it, it + 1);
    visualChanged();
}

void View::removeFromSuperview() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    detachFromSuperview(true);
}

void View::detachFromSuperview(bool notify) {
    View* old = superview_;
    if (!old)
        return;
    auto keep = sharedView(); // the superview may hold the last reference
    if (notify)
        willMoveToSuperview(nullptr);
    // The window goes first, while the superview link still stands. This and willRemoveSubview run
    // even with notify false, which silences only the view's own superview callbacks.
    setWindowRecursive(nullptr);
    old->willRemoveSubview(this);
    // Looked up only now, because the callbacks above may have changed the list.
    auto it = std::find_if(old->subviews_.begin(), old->subviews_.end(),
                           [this](const auto& s) { return s.get() == this; });
    superview_ = nullptr;
    std::shared_ptr<View> removed;
    if (it != old->subviews_.end()) {
        removed = std::move(*it);
        old->subviews_.erase(it);
    }
    if (notify)
        didMoveToSuperview();
    visualChanged();
}

void View::detachSubviewsFromClosingWindow() {
    // The subviews keep their superview and lose only the window. That window still counts as
    // alive here, so a first responder among them is cleared from its record. A copy is walked
    // because callbacks may change the list.
    auto subviews = subviews_;
    for (auto& sub : subviews)
        if (sub->superview_ == this)
            sub->setWindowRecursive(nullptr, true);
}

void View::setWindowRecursive(Window* window, bool oldWindowAlive) {
    // A view already in the right window ends the walk, on the footing that its subtree shares
    // that window. Callbacks nest: for a parent P and child C the order is P will, C will, C did,
    // P did.
    if (window_ == window)
        return;
    willMoveToWindow(window);
    if (auto controller = controller_.lock())
        controller->rootViewWillMoveToWindow(window);
    if (window_ && oldWindowAlive) {
        // A first responder leaving its window stops being one, and a text
        // input stops editing (else it kept its caret, and took the keys
        // again without becoming the first responder).
        Responder* first = window_->firstResponder();
        // Each view checks only itself; the recursion covers the rest. The record is cleared
        // before the view is told, so the window no longer names it by then.
        if (first == this) {
            window_->setFirstResponderRecord(nullptr);
            firstResponderWasDropped();
        }
    }
    window_ = window;
    // A subview's window callbacks may add or remove its siblings: walk a
    // copy, and skip those that left on the way.
    auto subviews = subviews_;
    for (auto& sub : subviews)
        if (sub->superview_ == this)
            sub->setWindowRecursive(window, oldWindowAlive);
    didMoveToWindow();
    if (auto controller = controller_.lock())
        controller->rootViewDidMoveToWindow();
    // Layout asked for while there was no window had no pass to run in, so it is scheduled on
    // arrival.
    if (window_ && needsLayout_)
        window_->scheduleLayoutPass();
}

// --- Conversions --------------------------------------------------------------

Point View::convertPointToView(Point point, const View* view) const {
    // Both views must share a root for the result to mean anything; a null view stands for the
    // root's coordinates.
    return viewFromRoot(view, viewToRoot(this, point));
}

Point View::convertPointFromView(Point point, const View* view) const {
    return viewFromRoot(this, viewToRoot(view, point));
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    return viewMapRect(rect, [&](Point p) { return convertPointToView(p, view); });
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    return viewMapRect(rect, [&](Point p) { return convertPointFromView(p, view); });
}

// --- Touches ----------------------------------------------------------------

View* View::hitTest(Point point, const Event* event) {
    // The point is in this view's bounds coordinates. A miss here rules out the whole subtree, so
    // a subview reaching outside its superview cannot be hit there.
    if (hidden_ || !interaction_ || alpha_ < 0.01 || viewTransformIsFlat(transform_) ||
        !pointInside(point, event))
        return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto sub = *it; // a hit test may change the tree
        // A flat subview has no area; its transform cannot be undone to
        // find the point in it.
        if (viewTransformIsFlat(sub->transform_))
            continue;
        if (View* hit = sub->hitTest(viewFromSuperview(*sub, point), event))
            return hit;
    }
    return this;
}

bool View::pointInside(Point point, const Event* event) const {
    (void)event;
    // Left and top edges are inside, right and bottom are not: with bounds from 0 to 100, x 0 hits
    // and x 100 does not, so two views side by side do not both take the shared edge.
    return point.x >= bounds_.x && point.x < bounds_.maxX() && point.y >= bounds_.y &&
           point.y < bounds_.maxY();
}

bool View::endEditing(bool force) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !window_)
        return true;
    Responder* first = window_->firstResponder();
    auto* firstView = dynamic_cast<View*>(first);
    // Nothing to end counts as success; that includes a first responder that is no view or sits
    // outside this subtree.
    if (!first || !firstView || !firstView->isDescendantOfView(this))
        return true;
    auto keep = first->sharedResponder(); // dropped below, told after
    bool resigned = first->resignFirstResponder();
    // Force overrides a refusal by clearing the record directly, so with force the answer is true.
    if (!resigned && force) {
        window_->setFirstResponderRecord(nullptr);
        first->firstResponderWasDropped();
        resigned = true;
    }
    return resigned;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !recognizer)
        return;
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end())
        return;
    // Must come before the attach: removal ends with attachToView(nullptr), which would otherwise
    // wipe the new link.
    if (View* old = recognizer->view(); old && old != this)
        old->removeGestureRecognizer(recognizer);
    recognizers_.push_back(recognizer);
    recognizer->attachToView(this);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end())
        return;
    // Erasing may drop the last reference, and the recogniser still has to be told.
    auto keep = *it;
    recognizers_.erase(it);
    keep->attachToView(nullptr);
}

// --- Responder chain ----------------------------------------------------------

Responder* View::nextResponder() const {
    // A view's controller comes between it and the superview in the chain. It is held weakly, so
    // once it is gone the chain goes straight to the superview.
    if (auto controller = controller_.lock())
        return controller.get();
    return superview_;
}

Responder* View::viewController() const {
    return controller_.lock().get();
}

void View::setViewController(const std::shared_ptr<Responder>& controller) {
    controller_ = controller;
}

std::string View::className() const {
    // typeid of *this gives the dynamic class, so a subclass gets its own name. Text up to the
    // last :: is cut: platform::View becomes View.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // __cxa_demangle returns a malloc'd buffer or null, and free takes both.
    std::free(demangled);
    auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void View::visualChanged() {
    Internal::bumpGeneration();
}

} // namespace platform
