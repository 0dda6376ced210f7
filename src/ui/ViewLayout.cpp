/*
 * Gives views their frames and safe areas. A change marks a view and asks its window for a pass;
 * the pass walks down the tree, and at each view announces a changed safe area, runs
 * layoutSubviews, applies the constraints that view holds, and then goes on to its subviews. Safe
 * areas are handed down during the walk, while a query outside it climbs the superviews.
 * Autoresizing is a separate path, which shares out a change of the superview's size according to
 * each subview's mask.
 */
#include <algorithm>
#include <cmath>

#include "ui/UIThreadCheck.h"
#include "ui/View.h"
#include "ui/ViewInternal.h"
#include "ui/Window.h"

namespace platform {
namespace {

// One axis of an autoresized frame: the change of the superview's size
// shared among the flexible parts (margin before, size, margin after) in
// proportion to their sizes, as the platform shares it.
void layoutAutoresizeAxis(double& origin, double& size, double oldParent, double newParent,
                          bool flexBefore, bool flexSize, bool flexAfter) {
    // With the parent growing from 100 to 190, origin 10, size 60 and a flexible size and after
    // margin, the parts are 60 and 30: the size gains 60, the margin 30, and the origin stays.
    double delta = newParent - oldParent;
    if (delta == 0 || (!flexBefore && !flexSize && !flexAfter))
        return;
    double before = origin;
    // The margin after is never stored. Its share only lowers what the other parts receive, and
    // the margin itself is what remains.
    double after = oldParent - origin - size;
    double total = (flexBefore ? std::max(before, 0.0) : 0) + (flexSize ? std::max(size, 0.0) : 0) +
                   (flexAfter ? std::max(after, 0.0) : 0);
    int count = int(flexBefore) + int(flexSize) + int(flexAfter);
    // When the flexible parts have no extent there is no proportion to follow, so the change is
    // split evenly. The early return guarantees that count is at least 1.
    auto share = [&](double part) {
        return total > 0 ? delta * std::max(part, 0.0) / total : delta / count;
    };
    double dBefore = flexBefore ? share(before) : 0;
    double dSize = flexSize ? share(size) : 0;
    origin += dBefore;
    size = std::max(0.0, size + dSize);
}

// What the constraints say about one axis of an item. An empty value means no active constraint
// set it, which differs from a value of 0.
struct LayoutAxisValues {
    std::optional<double> leading, trailing, size, center;
};

// Leading is treated as left and trailing as right, whatever the writing direction.
double layoutAttributeValue(const Rect& r, LayoutAttribute attribute) {
    switch (attribute) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
        return r.x;
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
        return r.maxX();
    case LayoutAttribute::Top:
        return r.y;
    case LayoutAttribute::Bottom:
        return r.maxY();
    case LayoutAttribute::Width:
        return r.width;
    case LayoutAttribute::Height:
        return r.height;
    case LayoutAttribute::CenterX:
        return r.x + r.width / 2;
    case LayoutAttribute::CenterY:
        return r.y + r.height / 2;
    default:
        return 0;
    }
}

bool layoutIsHorizontal(LayoutAttribute a) {
    return a == LayoutAttribute::Left || a == LayoutAttribute::Leading ||
           a == LayoutAttribute::Right || a == LayoutAttribute::Trailing ||
           a == LayoutAttribute::Width || a == LayoutAttribute::CenterX;
}

bool layoutIsSize(LayoutAttribute a) {
    return a == LayoutAttribute::Width || a == LayoutAttribute::Height;
}

// Picks the size first: an explicit one, then the distance between both edges, then a non-negative
// intrinsic size, else the current one. The origin then follows leading, trailing or center, in
// that order. With leading 10, trailing 110 and size 30 the result is origin 10, size 30, and
// trailing has no effect.
void layoutAxisSolve(const LayoutAxisValues& v, double& origin, double& size, double intrinsic) {
    if (v.size)
        size = *v.size;
    else if (v.leading && v.trailing)
        size = *v.trailing - *v.leading;
    else if (intrinsic >= 0)
        size = intrinsic;
    // Clamped before the origin is found, because the trailing and center cases subtract the size.
    size = std::max(0.0, size);
    if (v.leading)
        origin = *v.leading;
    else if (v.trailing)
        origin = *v.trailing - size;
    else if (v.center)
        origin = *v.center - size / 2;
}

} // namespace

void View::layoutSubviews() {}

void View::setNeedsLayout() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // The mark stays on a view without a window, until it is laid out by layoutIfNeeded or by a
    // walk from above. Superviews need no mark, since the walk visits subviews even under an
    // unmarked view.
    needsLayout_ = true;
    if (window_)
        window_->scheduleLayoutPass();
}

void View::layoutIfNeeded() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // Starts at this view, so superviews with pending layouts are not brought up to date first.
    Internal::layoutTree(*this);
}

void View::Internal::layoutTree(View& view) {
    layoutTreeWithin(view, nullptr);
}

void View::Internal::layoutTreeWithin(View& view, const EdgeInsets* superviewSafeArea) {
    // A subview is held by its superview's copy of the list below.
    std::shared_ptr<View> keep = superviewSafeArea ? nullptr : view.sharedView();
    // A view its own layout moved to another superview climbs for its own.
    const View* walkedSuperview = view.superview_;
    const auto safeArea = [&] {
        return superviewSafeArea && view.superview_ && view.superview_ == walkedSuperview
                   ? safeAreaWithin(view, *superviewSafeArea)
                   : view.safeAreaInsets();
    };
    // A changed safe area is announced, and lays the view out again.
    EdgeInsets safe = safeArea();
    if (safe != view.lastSafeArea_) {
        // Stored before the callbacks, so that a layout started from inside one does not announce
        // the same change again.
        view.lastSafeArea_ = safe;
        view.safeAreaInsetsDidChange();
        if (view.marginsFromSafeArea_)
            view.layoutMarginsDidChange();
        view.needsLayout_ = true;
    }
    // A layout may mark the view again (a subclass that sizes itself); a
    // few rounds settle it, and a view that never settles cannot hang the
    // pass.
    for (int round = 0; round < 4 && view.needsLayout_; ++round) {
        // Cleared before the calls, so a mark made during them survives and starts another round.
        // Constraints run after layoutSubviews, so they have the last word on the frames of their
        // items.
        view.needsLayout_ = false;
        view.layoutSubviews();
        view.applyConstraints();
    }
    if (view.subviews_.empty())
        return;
    // Read again: the layout may have moved the view or changed its insets.
    const EdgeInsets laidOut = safeArea();
    // The copy keeps the loop valid when a layout adds or removes subviews. One that has left this
    // view by its turn is skipped, and one added meanwhile is not visited by this loop.
    auto subviews = view.subviews_;
    for (auto& sub : subviews)
        if (sub->superview_ == &view)
            layoutTreeWithin(*sub, &laidOut);
}

Size View::sizeThatFits(Size size) const {
    (void)size;
    return Size{bounds_.width, bounds_.height};
}

void View::sizeToFit() {
    // The current bounds size is the offer, and the frame's origin is kept. With the default
    // sizeThatFits the answer is that same size.
    Size fit = sizeThatFits(Size{bounds_.width, bounds_.height});
    Rect f = frame();
    setFrame(Rect{f.x, f.y, fit.width, fit.height});
}

Size View::intrinsicContentSize() const {
    return Size{ViewNoIntrinsicMetric, ViewNoIntrinsicMetric};
}

double View::intrinsicContentHeightForWidth(double width) const {
    (void)width;
    // Ignores the width by default. Content that wraps must override this, as applyConstraints
    // asks here for the height once the rules have fixed the width.
    return intrinsicContentSize().height;
}

void View::invalidateIntrinsicContentSize() {
    setNeedsLayout();
    // The constraints that turn this view's intrinsic size into a frame may be held by the
    // superview, and are applied only when their holder is laid out.
    if (superview_)
        superview_->setNeedsLayout();
}

// Must run after bounds_ holds the new size, with oldSize the size before the change; the
// difference between the two is what gets shared out.
void View::autoresizeSubviews(Size oldSize) {
    for (auto& sub : subviews_) {
        uint32_t mask = sub->autoresizingMask_;
        if (mask == ViewAutoresizingNone)
            continue;
        Rect f = sub->frame();
        layoutAutoresizeAxis(
            f.x, f.width, oldSize.width, bounds_.width, mask & ViewAutoresizingFlexibleLeftMargin,
            mask & ViewAutoresizingFlexibleWidth, mask & ViewAutoresizingFlexibleRightMargin);
        layoutAutoresizeAxis(
            f.y, f.height, oldSize.height, bounds_.height, mask & ViewAutoresizingFlexibleTopMargin,
            mask & ViewAutoresizingFlexibleHeight, mask & ViewAutoresizingFlexibleBottomMargin);
        sub->setFrame(f);
    }
}

// --- Safe area and margins ----------------------------------------------------

EdgeInsets View::safeAreaInsets() const {
    // A window ends the climb: its insets come from the window itself, not from a superview.
    if (auto* self = dynamic_cast<const Window*>(this)) {
        EdgeInsets inherited = self->windowSafeAreaInsets();
        return EdgeInsets{inherited.top + additionalSafeArea_.top,
                          inherited.left + additionalSafeArea_.left,
                          inherited.bottom + additionalSafeArea_.bottom,
                          inherited.right + additionalSafeArea_.right};
    }
    if (superview_)
        return Internal::safeAreaWithin(*this, superview_->safeAreaInsets());
    // Outside any superview there are no borders to inherit, so only the view's own addition
    // counts.
    return additionalSafeArea_;
}

// The view must have a superview, which both callers check first.
EdgeInsets View::Internal::safeAreaWithin(const View& view, const EdgeInsets& p) {
    // The superview's unsafe borders, where they overlap this view. A side
    // without a border has none to hand down: a view partly outside its
    // superview (a screen sliding in or out) is not covered there.
    EdgeInsets inherited;
    Rect pb = view.superview_->bounds_;
    Rect f = view.frame();
    const auto border = [](double band, double inset, double size) {
        return band > 0 ? std::clamp(inset, 0.0, size) : 0.0;
    };
    // Each side gets how far the superview's border reaches into this view. With a top border of
    // 44, a view at y 20 gets 24 and one at y 60 gets 0. At the bottom, a superview 800 high with
    // a border of 34 gives 14 to a view ending at 780.
    inherited.top = border(p.top, pb.y + p.top - f.y, f.height);
    inherited.left = border(p.left, pb.x + p.left - f.x, f.width);
    inherited.bottom = border(p.bottom, f.maxY() - (pb.maxY() - p.bottom), f.height);
    inherited.right = border(p.right, f.maxX() - (pb.maxX() - p.right), f.width);
    // Added after the clamp, so the extra insets count in full even when the view touches no
    // border.
    const EdgeInsets& extra = view.additionalSafeArea_;
    return EdgeInsets{inherited.top + extra.top, inherited.left + extra.left,
                      inherited.bottom + extra.bottom, inherited.right + extra.right};
}

Rect View::safeAreaLayoutFrame() const {
    return insetRect(bounds_, safeAreaInsets());
}

void View::setAdditionalSafeAreaInsets(const EdgeInsets& insets) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || insets == additionalSafeArea_)
        return;
    additionalSafeArea_ = insets;
    setNeedsLayout();
    // Descendants see the change at the next pass.
    std::vector<View*> stack{this};
    // Sets the flag directly on each descendant, since the setNeedsLayout call above has already
    // asked the window for the pass.
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        v->needsLayout_ = true;
        for (auto& sub : v->subviews_)
            stack.push_back(sub.get());
    }
}

void View::setLayoutMargins(const EdgeInsets& margins) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || margins == layoutMargins_)
        return;
    layoutMargins_ = margins;
    layoutMarginsDidChange();
    setNeedsLayout();
}

void View::setInsetsLayoutMarginsFromSafeArea(bool v) {
    if (v == marginsFromSafeArea_)
        return;
    marginsFromSafeArea_ = v;
    layoutMarginsDidChange();
    setNeedsLayout();
}

// With the flag on, a top margin of 16 under a safe area of 44 gives 60. This is why the layout
// pass also reports a margin change when the safe area changes.
EdgeInsets View::effectiveLayoutMargins() const {
    if (!marginsFromSafeArea_)
        return layoutMargins_;
    EdgeInsets s = safeAreaInsets();
    return EdgeInsets{layoutMargins_.top + s.top, layoutMargins_.left + s.left,
                      layoutMargins_.bottom + s.bottom, layoutMargins_.right + s.right};
}

// --- Constraints --------------------------------------------------------------

std::shared_ptr<LayoutConstraint>
LayoutConstraint::constraintWithItem(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                     const std::shared_ptr<View>& toItem,
                                     LayoutAttribute toAttribute, double multiplier,
                                     double constant) {
    auto c = std::make_shared<LayoutConstraint>();
    c->item = item;
    c->attribute = attribute;
    c->toItem = toItem;
    // Without a target the attribute is dropped, and applyConstraints then uses the constant
    // alone.
    c->toAttribute = toItem ? toAttribute : LayoutAttribute::NotAnAttribute;
    c->multiplier = multiplier;
    c->constant = constant;
    return c;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItemToSafeArea(
    const std::shared_ptr<View>& item, LayoutAttribute attribute,
    const std::shared_ptr<View>& guideOwner, LayoutAttribute toAttribute, double constant) {
    auto c = constraintWithItem(item, attribute, guideOwner, toAttribute, 1, constant);
    // Makes applyConstraints measure the owner's safeAreaLayoutFrame instead of its whole bounds.
    c->toSafeArea = true;
    return c;
}

std::shared_ptr<LayoutConstraint>
LayoutConstraint::constraintWithItemConstant(const std::shared_ptr<View>& item,
                                             LayoutAttribute attribute, double constant) {
    return constraintWithItem(item, attribute, nullptr, LayoutAttribute::NotAnAttribute, 1,
                              constant);
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !constraint)
        return;
    // Duplicates are not filtered out. The order of the list matters, as applyConstraints lets a
    // later constraint override an earlier one.
    constraints_.push_back(constraint);
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        addConstraint(c);
}

void View::removeConstraint(const LayoutConstraint* constraint) {
    // Matches by identity, so an equal but separate constraint stays, and an unknown pointer
    // changes nothing.
    auto it = std::find_if(constraints_.begin(), constraints_.end(),
                           [constraint](const auto& c) { return c.get() == constraint; });
    if (it != constraints_.end()) {
        constraints_.erase(it);
        setNeedsLayout();
    }
}

void View::removeAllConstraints() {
    // The items keep their last frames; nothing restores those they had before the constraints.
    constraints_.clear();
    setNeedsLayout();
}

// Each item held by a constraint of this view gets a frame from its
// constraints, in the coordinates of its superview: two values per axis
// decide it (a missing size comes from the intrinsic size, else the
// current frame). The horizontal axis is solved first: a height left to the
// content is measured at the width the rules gave.
void View::applyConstraints() {
    std::vector<View*> items;
    for (const auto& c : constraints_) {
        auto item = c->item.lock();
        if (c->active && item && item->superview_ &&
            std::find(items.begin(), items.end(), item.get()) == items.end())
            items.push_back(item.get());
    }
    // Items are solved one at a time, in the order of their first active constraint, not as one
    // system. An item tied to a sibling reads where that sibling is at that moment, so a sibling
    // solved later is seen at its old place.
    for (View* item : items) {
        LayoutAxisValues h, v;
        for (const auto& c : constraints_) {
            auto own = c->item.lock();
            if (!c->active || own.get() != item)
                continue;
            // Stays the whole value when there is no target or the target view is gone. For an
            // edge or center it is then a position in the superview's coordinates.
            double value = c->constant;
            if (auto to = c->toItem.lock();
                to && c->toAttribute != LayoutAttribute::NotAnAttribute) {
                Rect ref = c->toSafeArea ? to->safeAreaLayoutFrame() : to->bounds_;
                // Edges and centers are positions, so they are converted to the space the item's
                // frame is in. Widths and heights are read in the target's own space.
                if (!layoutIsSize(c->toAttribute))
                    ref = to->convertRectToView(ref, item->superview_);
                // Half the width of a target 300 wide, with constant -10, gives 140.
                value = layoutAttributeValue(ref, c->toAttribute) * c->multiplier + c->constant;
            }
            // Two active constraints on the same slot do not conflict: the later one in the list
            // replaces the earlier value.
            LayoutAxisValues& axis = layoutIsHorizontal(c->attribute) ? h : v;
            switch (c->attribute) {
            case LayoutAttribute::Left:
            case LayoutAttribute::Leading:
            case LayoutAttribute::Top:
                axis.leading = value;
                break;
            case LayoutAttribute::Right:
            case LayoutAttribute::Trailing:
            case LayoutAttribute::Bottom:
                axis.trailing = value;
                break;
            case LayoutAttribute::Width:
            case LayoutAttribute::Height:
                axis.size = value;
                break;
            case LayoutAttribute::CenterX:
            case LayoutAttribute::CenterY:
                axis.center = value;
                break;
            default:
                break;
            }
        }
        // The current frame supplies whatever the constraints and the intrinsic size leave open.
        Rect f = item->frame();
        Size intrinsic = item->intrinsicContentSize();
        layoutAxisSolve(h, f.x, f.width, intrinsic.width);
        // A width set by the rules decides how wrapping content breaks, so
        // a height left open is the one the content needs at that width.
        bool widthByRules = h.size || (h.leading && h.trailing);
        bool heightByRules = v.size || (v.leading && v.trailing);
        if (widthByRules && !heightByRules)
            intrinsic.height = item->intrinsicContentHeightForWidth(f.width);
        layoutAxisSolve(v, f.y, f.height, intrinsic.height);
        item->setFrame(f);
    }
}

} // namespace platform
