/*
 * Looks up a row by ID or has the caller's maker build one, and cuts rows off from the container
 * and from their loads once they leave it.
 */
#include "uikit/info/TRInfoViewContainer.h"

TRInfoViewContainer::TRInfoViewContainer(const std::shared_ptr<TRInfoViewDelagete>& delegate)
    : KSRowContainerView(platform::Rect{}), delegate_(delegate) {}

TRInfoViewContainer::~TRInfoViewContainer() {
    // Rows may outlive their container (a pending load holds one): they
    // must not report to an owner that no longer has them.
    for (const auto& view : subviews())
        if (auto* row = dynamic_cast<TRInfoView*>(view.get()))
            row->setDelegate(nullptr);
}

std::shared_ptr<TRInfoView> TRInfoViewContainer::addOrFindInfoViewOfIDMakingAlreadyExistReorder(
    int64_t viewID, const RowMaker& make, bool* alreadyExist, bool reorder) {
    auto found = subviewOfIDForUpdate(viewID);
    // Set before the cast to the row type, so it is true even when the view found is of another
    // class and null comes back.
    if (alreadyExist)
        *alreadyExist = found != nullptr;
    if (found) {
        if (reorder)
            bringSubviewToFront(found.get());
        setNeedsLayout();
        return std::dynamic_pointer_cast<TRInfoView>(found);
    }
    // A delegate that has already died locks to null, and the row is then made without one.
    auto row = make(viewID, delegate_.lock());
    addSubview(row);
    setNeedsLayout();
    return row;
}

void TRInfoViewContainer::willRemoveSubview(platform::View* subview) {
    KSRowContainerView::willRemoveSubview(subview);
    if (auto* row = dynamic_cast<TRInfoView*>(subview))
        row->invalidateAsynchronizeLoading();
}
