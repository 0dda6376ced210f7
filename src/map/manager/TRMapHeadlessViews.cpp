/*
 * Keeps the view tree consistent from both ends: parents own their children, children point back
 * weakly, and adding or removing updates both sides.
 */
#include "map/manager/TRMapHeadlessViews.h"

#include <algorithm>
#include <cmath>

void TRMapHeadlessView::addSubview(const std::shared_ptr<TRMapHeadlessView>& view) {
    if (!view)
        return;
    // Taking in itself or one of its ancestors would loop the tree: every
    // walk over it (drawing, hit tests) would never end.
    for (const TRMapHeadlessView* up = this; up; up = up->superview_.lock().get())
        if (up == view.get())
            return;
    // Leaving first prevents duplicates; a view added again to the same parent moves to the front.
    view->removeFromSuperview();
    subviews_.push_back(view);
    // Needs this view to be owned by a shared_ptr already, otherwise the link stays empty.
    view->superview_ = weak_from_this();
}

void TRMapHeadlessView::removeFromSuperview() {
    std::shared_ptr<TRMapHeadlessView> parent = superview_.lock();
    superview_.reset();
    if (!parent)
        return;
    // The parent's list may hold the last reference, so nothing may touch this view afterwards.
    std::erase_if(parent->subviews_, [this](const auto& v) { return v.get() == this; });
}

int64_t TRMapHeadlessView::order() const {
    std::shared_ptr<TRMapHeadlessView> parent = superview_.lock();
    if (!parent)
        return -1;
    const auto& list = parent->subviews_;
    auto it =
        std::find_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; });
    return it == list.end() ? -1 : int64_t(it - list.begin());
}

KSGSize TRMapHeadlessLabel::sizeThatFits() const {
    if (text_.empty())
        return KSGSize{};
    platform::TextAttributes attributes;
    attributes.font = font_;
    attributes.lineBreak = platform::LineBreakMode::Clip;
    // The huge box keeps width from limiting the text; rounding up turns 41.2 into 42.
    platform::Size size = platform::measureText(text_, attributes, {1e6, 1e6});
    return KSGSize{std::ceil(size.width), std::ceil(size.height)};
}
