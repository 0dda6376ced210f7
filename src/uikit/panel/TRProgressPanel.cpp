/*
 * Builds a progress box, lays it out and carries progress reports from a job's thread to its
 * views. updateProgress filters reports on the calling thread, stores the accepted value and posts
 * the view change to the main queue, where applyProgressToViews sets text, bar and spinner.
 * Measuring and layout share one routine, calculateSizeThatFitsLayout, so the size answered and
 * the frames set follow the same steps. A tap on the cancel button raises the quit flag before the
 * block and the delegate are told.
 */
#include "uikit/panel/TRProgressPanel.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSDevice.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

constexpr double kProgressPanelMaxWidth = 320;
constexpr double kProgressPanelMargin = 32;
constexpr double kProgressPanelSpinnerY = 35;

std::shared_ptr<platform::ActivityIndicatorView> progressPanelMakeSpinner() {
    // The grey medium spinner of newer systems, the old grey one before.
    auto style = KSDevice::currentDevice1stVersion() >= 13
                     ? platform::ActivityIndicatorViewStyle::Medium
                     : platform::ActivityIndicatorViewStyle::Gray;
    auto spinner = std::make_shared<platform::ActivityIndicatorView>(style);
    if (style == platform::ActivityIndicatorViewStyle::Medium)
        spinner->setColor(platform::Color{0.5, 0.5, 0.5, 1});
    // A stopped spinner disappears, and the layout then gives its room to the title.
    spinner->setHidesWhenStopped(true);
    // The layout reads the spinner's bounds for its width, so the size has to be settled here.
    spinner->sizeToFit();
    return spinner;
}

std::string progressPanelMainString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// The whole percentage a report is compared by.
double progressPanelWholePercent(double progress) {
    // 0.425 and 0.429 both give 42, while 0.431 gives 43.
    return std::trunc(progress * 100);
}

} // namespace

TRProgressPanel::TRProgressPanel(const std::string& title,
                                 const std::optional<std::string>& progressFormat, bool cancelable)
    : platform::View(Rect{}) {
    // The panel's own subviews get their frames from layoutSubviews, so automatic resizing would
    // only interfere.
    setAutoresizesSubviews(false);
    backgroundView_ = KSUIImageView::initWithResizeableImageCapInsets(
        KSImageNamed("progress_panel_bg"), KSImageCapInsets{20, 23, 30, 23});
    addSubview(backgroundView_);

    activityIndicator_ = progressPanelMakeSpinner();
    addSubview(activityIndicator_);

    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(platform::Font::systemFont(15));
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumScaleFactor(0.1);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTextColor(platform::Color{0, 0, 0, 1});
    titleLabel_->setBackgroundColor(platform::Color{0, 0, 0, 0});
    titleLabel_->setText(title);
    addSubview(titleLabel_);

    // A format without a literal percent sign is treated like no format at all: "%.0f%%" brings
    // the label and bar, "%.0f" does not.
    if (progressFormat && progressFormat->find("%%") != std::string::npos) {
        progressFormat_ = progressFormat;
        progressLabel_ = std::make_shared<platform::Label>();
        progressLabel_->setFont(platform::Font::systemFont(12));
        progressLabel_->setTextAlignment(platform::TextAlignment::Center);
        progressLabel_->setTextColor(platform::Color{164.0 / 255, 164.0 / 255, 164.0 / 255, 1});
        progressLabel_->setBackgroundColor(platform::Color{0, 0, 0, 0});
        progressLabel_->setText(KSFormat(*progressFormat_, 0.0));
        addSubview(progressLabel_);

        progressBar_ = std::make_shared<platform::View>();
        progressBar_->setBackgroundColor(platform::Color{209.0 / 255, 209.0 / 255, 209.0 / 255, 1});
        progressBar_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth);
        addSubview(progressBar_);
        progressCompleted_ = std::make_shared<platform::View>();
        progressCompleted_->setBackgroundColor(
            platform::Color{35.0 / 255, 202.0 / 255, 35.0 / 255, 1});
        progressCompleted_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                                platform::ViewAutoresizingFlexibleHeight);
        progressBar_->addSubview(progressCompleted_);
    } else {
        // With a percentage the spinner is not started here; applyProgressToViews starts it on the
        // first accepted report below 1.
        activityIndicator_->startAnimating();
    }

    if (cancelable) {
        cancelButton_ = TRUIResourceManager::currentScheme().defaultButtonWithTitleIcon(
            progressPanelMainString("Cancel"), std::string("nav_icon_close"));
        cancelButton_->setFrame(Rect{0, 0, 100, 48});
        cancelButton_->addTargetActionForControlEvents(
            this,
            [this](platform::Control& sender, const platform::Event*) {
                // The cast holds because this action is attached to the cancel button alone.
                handleDidClickCancel(static_cast<platform::Button&>(sender));
            },
            platform::ControlEventTouchUpInside);
        addSubview(cancelButton_);
    }
    setNeedsLayout();
}

TRProgressPanel::~TRProgressPanel() = default;

void TRProgressPanel::updateProgress(double progress) {
    // NaN survives clamping and has no whole percentage: it is no report.
    if (std::isnan(progress))
        return;
    progress = std::clamp(progress, 0.0, 1.0);
    double old = progress_.load();
    if (progress == old)
        return;
    // A report within the same whole percentage is dropped without being stored: after 0.425,
    // 0.429 is ignored and 0.431 passes. 0 and 1 skip this test, so going back from 0.004 to 0
    // still empties the bar although both are 0 percent.
    if (progress != 0 && progress != 1 &&
        progressPanelWholePercent(progress) == progressPanelWholePercent(old))
        return;
    progress_.store(progress);
    // The queued update holds the panel weakly, so it neither keeps a closed panel alive nor
    // touches one that is gone.
    std::weak_ptr<platform::View> weakSelf = sharedView();
    platform::DispatchQueue::main()->async([weakSelf, progress] {
        if (auto self = std::static_pointer_cast<TRProgressPanel>(weakSelf.lock()))
            self->applyProgressToViews(progress);
    });
}

void TRProgressPanel::applyProgressToViews(double progress) {
    // The format is tested as well as the label, since setProgressFormat may have cleared it; the
    // label then keeps its last text.
    if (progressLabel_ && progressFormat_)
        progressLabel_->setText(KSFormat(*progressFormat_, progress * 100));
    if (progressBar_ && progressCompleted_) {
        // A quarter done on a bar 256 wide gives a fill of 64. Before the first layout the bar has
        // no width, and the layout pass sets the fill from the stored progress.
        Rect bar = progressBar_->bounds();
        progressCompleted_->setFrame(Rect{0, 0, progress * bar.width, bar.height});
    }
    if (progress >= 1)
        activityIndicator_->stopAnimating();
    else
        activityIndicator_->startAnimating();
    // Starting or stopping the spinner changes the width left for the title, so the frames must be
    // worked out again.
    setNeedsLayout();
}

void TRProgressPanel::handleDidClickCancel(platform::Button& button) {
    titleLabel_->setText(progressPanelMainString("Canceling"));
    // Disabled before anyone is told, so a second tap cannot report the same cancel twice.
    button.setEnabled(false);
    // Set ahead of the block and the delegate, so both already see didClickCancel() as true.
    didClickCancel_.store(true);
    if (didClickCancelBlock_) {
        // Runs a copy, because the block may replace or clear didClickCancelBlock_ while it is
        // running.
        auto block = didClickCancelBlock_;
        block();
    }
    if (auto d = delegate())
        d->progressPanelDidClickCancel(*this);
    setNeedsLayout();
}

void TRProgressPanel::willMoveToSuperview(platform::View* superview) {
    platform::View::willMoveToSuperview(superview);
    // Undoes the disabling done by a cancel tap when the panel changes parent. Only the button is
    // reset; the quit flag and title keep their state.
    if (cancelButton_)
        cancelButton_->setEnabled(true);
}

// Walks the content from top to bottom with y as the running lower edge. Frames are set only when
// layout is true, but y has to advance in both modes, or the measured size and the frames drift
// apart.
Size TRProgressPanel::calculateSizeThatFitsLayout(Size size, bool layout) {
    if (layout)
        backgroundView_->setFrame(bounds());
    // An offer of 400 gives a panel of 320 with its right content edge at 288; an offer of 300 is
    // used whole, with the edge at 268.
    const double pw = std::min(size.width, kProgressPanelMaxWidth);
    const double right = pw - kProgressPanelMargin;
    const Rect spinner = activityIndicator_->bounds();
    double y = 0;
    if (titleLabel_->text().empty()) {
        if (layout)
            activityIndicator_->setCenter(
                platform::Point{spinner.width / 2 + kProgressPanelMargin, kProgressPanelSpinnerY});
        y = 46;
    } else {
        if (layout)
            activityIndicator_->setCenter(
                platform::Point{right - spinner.width / 2, kProgressPanelSpinnerY});
        // On a panel 320 wide a running spinner of 20 leaves 288 - 20 - 4 = 264, so the title may
        // be 232 wide; once it stops the title gets 256.
        double room = activityIndicator_->isAnimating() ? right - spinner.width - 4 : right;
        Size title = KSUILabel::sizeThatFitsMaxSize(
            *titleLabel_, Size{room - kProgressPanelMargin, size.height - 24});
        double half = title.height / 2;
        // The floor of 11 keeps a short title on the spinner's centre line. A title 18 high has
        // its centre at 11 + 24 = 35 and spans 26 to 44; one of 54 has its centre at 51 and starts
        // at 24.
        double centreLine = std::max(half, 11.0) + 24;
        if (layout)
            titleLabel_->setFrame(
                Rect{kProgressPanelMargin, centreLine - half, title.width, title.height});
        y = centreLine + half + 4;
    }
    if (progressLabel_) {
        double labelHeight = KSUILabel::sizeThatFitsMaxSize(*progressLabel_, size).height;
        if (layout)
            progressLabel_->setFrame(Rect{pw / 2 - 50, y + 8, 100, labelHeight});
        y += 8 + labelHeight;
    }
    y += 4;
    if (progressBar_) {
        if (layout) {
            progressBar_->setFrame(Rect{kProgressPanelMargin, y, pw - 2 * kProgressPanelMargin, 4});
            // The fill is computed from the stored progress again, since the bar may just have
            // changed width.
            progressCompleted_->setFrame(Rect{0, 0, progress() * progressBar_->bounds().width, 4});
        }
        y += 8;
    }
    // A hidden button takes no room and is treated like a missing one.
    if (cancelButton_ && !cancelButton_->isHidden()) {
        y += 2;
        if (layout)
            cancelButton_->setFrame(Rect{pw / 2 - 50, y, 100, 48});
        y += 48;
    } else if (progressBar_) {
        y += 16;
    }
    // For a title 18 high with a cancel button and no percentage, y goes 48, 52, 54 and 102, so
    // the height is 130.
    return Size{pw, y + 28};
}

Size TRProgressPanel::sizeThatFits(Size size) const {
    // The const_cast relies on the routine changing nothing when layout is false; keep every write
    // inside its layout tests.
    return const_cast<TRProgressPanel*>(this)->calculateSizeThatFitsLayout(size, false);
}

void TRProgressPanel::layoutSubviews() {
    Rect b = bounds();
    calculateSizeThatFitsLayout(Size{b.width, b.height}, true);
}
