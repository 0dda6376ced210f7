/*
 * Base behaviour of info rows: default look and margins, height reports to the delegate, and the
 * tag that marks loads as current. Starting a load returns a new tag, and starting again or
 * invalidating makes that tag fail the check. Nothing is cancelled; the loader has to compare tags
 * itself.
 */
#include "uikit/info/TRInfoView.h"

namespace {

// Each start or invalidation moves the tag this far, so that a row's tags
// never repeat within 2^26 loads.
constexpr uint32_t kInfoViewLoadingTagStep = 64;

} // namespace

TRInfoView::TRInfoView(int64_t viewID, const std::shared_ptr<TRInfoViewDelagete>& delegate)
    : View(platform::Rect{}), delegate_(delegate), viewID_(viewID) {
    setUpView();
}

TRInfoView::TRInfoView(const platform::Rect& frame) : View(frame) {
    setUpView();
}

TRInfoView::~TRInfoView() {
    invalidateAsynchronizeLoading();
}

void TRInfoView::setUpView() {
    setAutoresizesSubviews(false);
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
}

void TRInfoView::defaultInit() {
    margin_ = platform::EdgeInsets{0, 8, 0, 8};
    layoutStyle_ = KSRowContainerLayoutStyleStacked;
}

void TRInfoView::handleHeightChange() {
    // The delegate is held weakly; the locked pointer keeps it alive during the call, and a
    // vanished one is skipped.
    if (auto delegate = delegate_.lock())
        delegate->infoViewDidChangeHeight(*this);
}

double TRInfoView::heightThatFitsRowWidth(double width) {
    (void)width;
    return 0;
}

uint32_t TRInfoView::startAsynchronizeLoading() {
    asynchronizeLoadingTag_ += kInfoViewLoadingTagStep;
    return asynchronizeLoadingTag_;
}

void TRInfoView::invalidateAsynchronizeLoading() {
    asynchronizeLoadingTag_ += kInfoViewLoadingTagStep;
}
