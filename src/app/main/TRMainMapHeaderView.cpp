/*
 * Wraps a container of info views in a basic header and sizes the header from the container's
 * content. The factory wires the two together: the header is the container's data source and hears
 * its rows' height changes. Those changes and each reload end in one notice to the main delegate,
 * held weakly apart from the basic header's delegate.
 */
#include "app/main/TRMainMapHeaderView.h"

#include <algorithm>

namespace {

// The opaque bar look of the scheme.
constexpr int32_t kMainMapHeaderStyle = 6;

} // namespace

TRMainMapHeaderView::TRMainMapHeaderView() : TRBasicHeaderView(platform::Rect{}) {}

std::shared_ptr<TRMainMapHeaderView> TRMainMapHeaderView::initWithDelegate(
    const std::shared_ptr<TRMainMapHeaderViewDelegate>& delegate) {
    // The container needs a shared pointer to the header, so it is made here and not in the
    // constructor; until then container_ is null, which the other methods allow for.
    auto header = std::make_shared<TRMainMapHeaderView>();
    header->setMainDelegate(delegate);
    header->setStyle(kMainMapHeaderStyle);
    header->setUserInteractionEnabled(true);
    // The container's rows report height changes to the header, which
    // passes them on to the screen.
    header->container_ =
        std::make_shared<TRInfoViewContainer>(std::static_pointer_cast<TRInfoViewDelagete>(header));
    header->container_->setBackgroundColor(platform::Color::clearColor());
    header->container_->setDataSource(header);
    header->container_->setUserInteractionEnabled(true);
    header->addSubview(header->container_);
    return header;
}

void TRMainMapHeaderView::setMainDelegate(
    const std::shared_ptr<TRMainMapHeaderViewDelegate>& delegate) {
    delegate_ = delegate;
    // The screen answers the basic header's calls through its own base.
    setDelegate(std::dynamic_pointer_cast<TRBasicHeaderViewDelegate>(delegate));
}

void TRMainMapHeaderView::layoutSubviews() {
    // The base lays out first, as the background box's frame is read below.
    TRBasicHeaderView::layoutSubviews();
    if (!container_)
        return;
    const double left = contentPaddingLeft();
    const double top = contentPaddingTop();
    const double right = contentPaddingRight();
    // The container ends at the box's bottom edge: with top 20 and bottom 64 it is 44 high.
    // Without a box the bottom is 0, and the negative height is clamped to 0.
    const double boxBottom = backgroundBox() ? backgroundBox()->frame().maxY() : 0;
    container_->setFrame(
        platform::Rect{left, top, bounds().width - left - right, std::max(boxBottom - top, 0.0)});
}

double TRMainMapHeaderView::heightThatFitsBoundSize(platform::Size size) {
    double width = size.width;
    // Content is measured at the width left between the paddings: 320 with 10 on both sides gives
    // 300. The shadow's height is added afterwards, and is the whole result when there is no
    // container.
    if (contentPaddingLeft() > 0 || contentPaddingRight() > 0)
        width = std::max(width - contentPaddingLeft() - contentPaddingRight(), 0.0);
    const double content =
        container_ ? container_->contentSizeThatFits(platform::Size{width, size.height}).height : 0;
    return content + shadowHeight();
}

bool TRMainMapHeaderView::isVisible() const {
    return container_ && !container_->subviews().empty() && TRBasicHeaderView::isVisible();
}

void TRMainMapHeaderView::reloadInfoViews() {
    // Rows are reloaded before the emptiness test below, which must see the new set.
    if (container_)
        container_->reloadAllSubviews();
    setStyle(kMainMapHeaderStyle);
    if (!container_ || container_->subviews().empty()) {
        // This is the basic header's delegate, not delegate_; an empty header asks it directly to
        // update the status bar style.
        if (auto basic = delegate())
            basic->headerViewNeedsUpdateStyleBar(*this);
    }
    // Sent after every reload, even if the height stayed the same.
    tellContentDidChangeHeight();
}

void TRMainMapHeaderView::infoViewDidChangeHeight(TRInfoView& infoView) {
    (void)infoView;
    tellContentDidChangeHeight();
}

void TRMainMapHeaderView::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    // The map keeps the screen's whole height: no rows.
    (void)container;
}

void TRMainMapHeaderView::tellContentDidChangeHeight() {
    // The locked pointer keeps the delegate alive during the call; if it is already gone, the
    // notice is dropped.
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    delegate->headerContentDidChangeHeight(
        std::static_pointer_cast<TRMainMapHeaderView>(sharedView()));
}
