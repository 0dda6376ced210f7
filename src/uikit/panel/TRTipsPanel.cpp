/*
 * Shows a short message on a fixed-width panel that fades in at the centre of a viewport and can
 * leave again after a delay. Showing places and animates the panel, then starts a timer whose end
 * calls the dismissal, which fades the panel out and removes it from its parent. Showing it again
 * in the same view cancels the pending timer and brings it back to full opacity. Animation ends
 * and timers hold the panel weakly, so it may be released at any point in between.
 */
#include "uikit/panel/TRTipsPanel.h"

#include <utility>

#include "foundation/image/KSImageNamed.h"
#include "ui/UIClock.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/extension/KSUIKitExtension.h"

using platform::Rect;
using platform::Size;

namespace {

constexpr double kTipsPanelWidth = 280;
constexpr double kTipsPanelMinHeight = 100;
constexpr double kTipsPanelTextTop = 18;
constexpr double kTipsPanelTextBottom = 28;
constexpr double kTipsPanelTextSide = 26;
// A height no text will reach, so that measuring is bound by the width alone.
constexpr double kTipsPanelUnlimited = 1e7;

} // namespace

TRTipsPanel::TRTipsPanel(const std::string& tips)
    : platform::View(Rect{0, 0, kTipsPanelWidth, kTipsPanelMinHeight}) {
    backgroundView_ = KSUIImageView::initWithResizeableImageCapInsets(
        KSImageNamed("tips_panel_bg"), KSImageCapInsets{18, 23, 24, 26});
    backgroundView_->setFrame(bounds());
    addSubview(backgroundView_);

    tipsLabel_ = std::make_shared<platform::Label>();
    tipsLabel_->setFont(platform::Font::boldSystemFont(30));
    tipsLabel_->setTextColor(platform::Color{1, 1, 1, 1});
    tipsLabel_->setBackgroundColor(platform::Color{0, 0, 0, 0});
    tipsLabel_->setAdjustsFontSizeToFitWidth(true);
    // Long text shrinks before it is cut: from 30 points down to 0.4 of that, which is 12, and
    // only then is the tail truncated.
    tipsLabel_->setMinimumScaleFactor(0.4);
    tipsLabel_->setLineBreakMode(platform::LineBreakMode::TruncateTail);
    tipsLabel_->setNumberOfLines(2);
    tipsLabel_->setTextAlignment(platform::TextAlignment::Center);
    tipsLabel_->setText(tips);
    addSubview(tipsLabel_);
    // layoutSubviews sets both child frames from the bounds, so automatic resizing would only
    // compete with it.
    setAutoresizesSubviews(false);
}

TRTipsPanel::~TRTipsPanel() {
    // A pending dismissal timer is registered under this object's address and must not stay behind
    // once the object is gone.
    platform::UIClock::cancelPreviousPerformRequests(this);
}

void TRTipsPanel::setTips(const std::string& tips) {
    tipsLabel_->setText(tips);
}

void TRTipsPanel::layoutInViewViewport(platform::View*, const Rect& viewport) {
    // A viewport narrower than 280 or lower than 100 gives a zero size, so the panel collapses to
    // nothing at the centre instead of spilling over the edges.
    Size size = sizeThatFits(Size{viewport.width, viewport.height});
    // Bounds and centre: the frame would mix in the entrance move.
    setBounds(Rect{0, 0, size.width, size.height});
    setCenter(platform::Point{viewport.x + viewport.width / 2, viewport.y + viewport.height / 2});
}

Size TRTipsPanel::sizeThatFits(Size size) const {
    if (size.width < kTipsPanelWidth || size.height < kTipsPanelMinHeight)
        return Size{};
    // The text gets 280 - 2 * 26 = 228 points of width. If it measures 72 high there, the panel
    // becomes 72 + 18 + 28 = 118 high. The width is 280 whatever larger size is offered.
    double textWidth = kTipsPanelWidth - 2 * kTipsPanelTextSide;
    double textHeight =
        KSUILabel::sizeThatFitsMaxSize(*tipsLabel_, Size{textWidth, kTipsPanelUnlimited}).height;
    return Size{kTipsPanelWidth, textHeight + kTipsPanelTextTop + kTipsPanelTextBottom};
}

void TRTipsPanel::showInViewViewportAutoDismissAfterDismissCompletion(
    platform::View& view, const Rect& viewport, double delay, std::function<void()> completion) {
    // Already in this view: the panel keeps its place, and only the old timer is dropped.
    // Otherwise it starts transparent and 30 points low, so that the animation has somewhere to
    // come from.
    if (superview() == &view) {
        platform::UIClock::cancelPreviousPerformRequests(this);
    } else {
        setAlpha(0);
        setTransform(platform::affineTransformMakeTranslation(0, 30));
        layoutInViewViewport(&view, viewport);
        view.addSubview(sharedView());
    }
    std::weak_ptr<platform::View> weakSelf = sharedView();
    platform::View::animateWithDurationAnimationsCompletion(
        0.2,
        [this] {
            setAlpha(1);
            setTransform(platform::AffineTransform());
        },
        [weakSelf, delay, completion = std::move(completion)](bool) {
            auto self = std::static_pointer_cast<TRTipsPanel>(weakSelf.lock());
            // With a delay of zero or less no timer starts: the panel stays until it is dismissed
            // by a call, and this completion is not used.
            if (!self || delay <= 0)
                return;
            // Only the latest showing's timer may dismiss the panel.
            platform::UIClock::cancelPreviousPerformRequests(self.get());
            // The delay counts from the end of the 0.2-second entrance, not from the call.
            platform::UIClock::performAfterDelay(self.get(), "", delay, [weakSelf, completion] {
                if (auto panel = std::static_pointer_cast<TRTipsPanel>(weakSelf.lock()))
                    panel->dismissWithCompletion(completion);
            });
        });
}

void TRTipsPanel::dismissWithCompletion(std::function<void()> completion) {
    // A call made during a running dismissal is ignored together with its completion.
    if (isDismissing_)
        return;
    isDismissing_ = true;
    // The animation is kept by the panel: its completion holds the panel
    // weakly, or a panel whose animation never ends would keep itself.
    std::weak_ptr<platform::View> weakSelf = sharedView();
    platform::View::animateWithDurationAnimationsCompletion(
        0.25,
        [this] {
            setTransform(platform::affineTransformMakeTranslation(0, -50));
            setAlpha(0);
        },
        [weakSelf, completion = std::move(completion)](bool finished) {
            auto self = std::static_pointer_cast<TRTipsPanel>(weakSelf.lock());
            if (!self)
                return;
            // Cleared before the interruption check, since a panel that was shown again must be
            // open to a later dismissal.
            self->isDismissing_ = false;
            // Interrupted: the panel was shown again and stays.
            if (!finished)
                return;
            self->removeFromSuperview();
            // Undoes the upward move so that a later showing does not begin from it. The
            // completion comes last, when the panel is already out of its parent, and may
            // therefore show it again.
            self->setTransform(platform::AffineTransform());
            if (completion)
                completion();
        });
}

void TRTipsPanel::layoutSubviews() {
    Rect b = bounds();
    backgroundView_->setFrame(b);
    // Takes off the same margins that sizeThatFits added: a panel of 280 by 118 leaves the label
    // 228 by 72, exactly the size measured for the text.
    tipsLabel_->setFrame(Rect{kTipsPanelTextSide, kTipsPanelTextTop,
                              b.width - 2 * kTipsPanelTextSide,
                              b.height - kTipsPanelTextTop - kTipsPanelTextBottom});
}
