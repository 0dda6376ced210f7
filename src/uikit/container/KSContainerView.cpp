/*
 * Rebuilds a container in three steps, mark, update and sweep, with the removable mark on each
 * subview as the only link between them.
 */
#include "uikit/container/KSContainerView.h"

KSContainerView::KSContainerView(const platform::Rect& frame) : View(frame) {
    // Frames are left to the layout code, so a change of bounds must not stretch the subviews by
    // itself.
    setAutoresizesSubviews(false);
}

KSContainerSubview* KSContainerView::containerSubviewOf(platform::View* view) {
    return dynamic_cast<KSContainerSubview*>(view);
}

std::vector<std::shared_ptr<platform::View>> KSContainerView::containerSubviews() const {
    std::vector<std::shared_ptr<platform::View>> views;
    for (const auto& view : subviews())
        if (containerSubviewOf(view.get()))
            views.push_back(view);
    return views;
}

std::shared_ptr<platform::View> KSContainerView::subviewOfID(int64_t viewID) const {
    for (const auto& view : subviews())
        if (KSContainerSubview* sub = containerSubviewOf(view.get());
            sub && sub->viewID() == viewID)
            return view;
    return nullptr;
}

std::shared_ptr<platform::View> KSContainerView::subviewOfIDForUpdate(int64_t viewID) {
    auto view = subviewOfID(viewID);
    if (view)
        containerSubviewOf(view.get())->setRemovableMark(false);
    return view;
}

void KSContainerView::removeAllSubviews() {
    // Walks a separate list, which stays intact and keeps the views alive while they leave the
    // container.
    for (const auto& view : containerSubviews())
        view->removeFromSuperview();
}

platform::Size KSContainerView::contentSizeThatFits(platform::Size size) {
    return size;
}

int64_t KSContainerView::markAllInfoViewsAsRemovable() {
    int64_t count = 0;
    for (const auto& view : containerSubviews()) {
        containerSubviewOf(view.get())->setRemovableMark(true);
        ++count;
    }
    return count;
}

int64_t KSContainerView::removeAllInfoViewsWithRemovableMark() {
    int64_t count = 0;
    for (const auto& view : containerSubviews())
        if (containerSubviewOf(view.get())->removableMark()) {
            view->removeFromSuperview();
            ++count;
        }
    return count;
}

// A view survives only if the data source looks it up through subviewOfIDForUpdate or clears its
// mark otherwise. Without a data source nothing is cleared, so the reload removes all container
// subviews.
void KSContainerView::reloadAllSubviews() {
    markAllInfoViewsAsRemovable();
    if (auto source = dataSource_.lock())
        source->insertOrUpdateAllSubviewsForContainer(*this);
    removeAllInfoViewsWithRemovableMark();
}
