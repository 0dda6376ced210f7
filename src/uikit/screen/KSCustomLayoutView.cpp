/*
 * Sends a view's layout pass to the first taker it finds: the block, then the layouter, then the
 * platform. The layouter is held weakly, so once its owner lets go of it the view falls back to
 * platform layout. The bool a layouter returns is ignored, so its answer never triggers that
 * fallback.
 */
#include "uikit/screen/KSCustomLayoutView.h"

KSCustomLayoutView::KSCustomLayoutView(const platform::Rect& frame) : platform::View(frame) {
    setAutoresizesSubviews(false);
}

KSCustomLayoutView::KSCustomLayoutView(const platform::Rect& frame, LayoutBlock layoutSubviewsBlock)
    : KSCustomLayoutView(frame) {
    layoutSubviewsBlock_ = std::move(layoutSubviewsBlock);
    setNeedsLayout();
}

KSCustomLayoutView::KSCustomLayoutView(const platform::Rect& frame,
                                       const std::shared_ptr<KSCustomLayoutViewLayouter>& layouter)
    : KSCustomLayoutView(frame) {
    layouter_ = layouter;
    hasLayouter_ = layouter != nullptr;
}

KSCustomLayoutView::~KSCustomLayoutView() {
    layoutSubviewsBlock_ = nullptr;
}

void KSCustomLayoutView::setLayouter(const std::shared_ptr<KSCustomLayoutViewLayouter>& layouter) {
    // Null compares equal to a layouter that has died, so the expired test lets that call through
    // to reset hasLayouter_.
    if (layouter == layouter_.lock() && !layouter_.expired())
        return;
    layouter_ = layouter;
    hasLayouter_ = layouter != nullptr;
    setNeedsLayout();
}

bool KSCustomLayoutView::isCustomLayoutSubviewsEnable() const {
    return layoutSubviewsBlock_ || (hasLayouter_ && !layouter_.expired());
}

void KSCustomLayoutView::layoutSubviews() {
    if (layoutSubviewsBlock_) {
        // A copy: the block may replace itself.
        LayoutBlock block = layoutSubviewsBlock_;
        block(*this);
        return;
    }
    if (hasLayouter_) {
        if (auto l = layouter_.lock()) {
            l->layoutSubviewsOfView(*this);
            return;
        }
    }
    platform::View::layoutSubviews();
}
