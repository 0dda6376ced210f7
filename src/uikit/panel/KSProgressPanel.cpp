/*
 * Builds a progress box out of plain views and keeps its text, bar and spinner in step with one
 * stored fraction. The constructor lays out the parts at fixed positions, and updateProgress then
 * stores a new fraction, rewrites the percentage, resizes the filled part of the bar and runs or
 * stops the spinner. The cancel button is made and dropped as the cancelable flag changes, and a
 * tap on it goes through handleDidClickCancel to a weakly held delegate.
 */
#include "uikit/panel/KSProgressPanel.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSDevice.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "uikit/extension/KSUIButtonExtension.h"

using platform::Rect;
using platform::Size;

namespace {

constexpr double kKSProgressPanelWidth = 320;
constexpr const char* kKSProgressPanelDefaultFormat = "%.0f%%";
// A bound so large that it puts no practical limit on the button's natural size when it is
// measured.
constexpr double kKSProgressPanelUnlimited = 1e7;

// Takes a level from 0 to 255 and scales it to the colour's 0 to 1 range: 164 becomes about 0.643.
platform::Color ksProgressPanelGrey(double level) {
    return platform::Color{level / 255, level / 255, level / 255, 1};
}

} // namespace

// Sizes the button to its content by measuring it after the font, title and image are set;
// measured earlier, it would miss them. Just the bounds are set, so the caller still has to place
// it.
std::shared_ptr<platform::Button>
KSProgressPanel::defaultButtonWithTitleIcon(const std::string& title,
                                            const std::optional<std::string>& icon) {
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Center);
    button->setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Center);
    button->titleLabel()->setFont(platform::Font::systemFont(15));
    button->setTitleForState(title, platform::ControlStateNormal);
    button->setTitleColorForState(platform::Color{0, 122.0 / 255, 1, 1},
                                  platform::ControlStateNormal);
    button->setTitleColorForState(platform::Color{221.0 / 255, 234.0 / 255, 1, 1},
                                  platform::ControlStateHighlighted);
    bool hasImage = false;
    if (icon) {
        button->setTitleEdgeInsets(platform::EdgeInsets{0, 5, 0, 0});
        auto image = KSImageNamed(*icon);
        button->setImageForState(image, platform::ControlStateNormal);
        // The "_hl" image is optional: without one no highlighted image is set here.
        if (auto highlighted = KSImageNamed(*icon + "_hl"))
            button->setImageForState(highlighted, platform::ControlStateHighlighted);
        hasImage = image != nullptr;
    }
    Size fit = button->sizeThatFits(Size{kKSProgressPanelUnlimited, kKSProgressPanelUnlimited});
    // The title's 5 point inset needs room of its own, so the width grows by 5 when there is an
    // image: a fitted width of 60 becomes 65.
    button->setBounds(Rect{0, 0, fit.width + (hasImage ? 5 : 0), fit.height});
    return button;
}

// The height is fixed here from the cancelable flag, and the parts are then laid out from the
// resulting bounds. The progress format and label must exist before showProgressText is called,
// and the bar before its filled part is added to it.
KSProgressPanel::KSProgressPanel(const std::optional<std::string>& title,
                                 const std::optional<std::string>& progressFormat, bool cancelable)
    : platform::View(Rect{0, 0, kKSProgressPanelWidth, cancelable ? 159.0 : 128.0}),
      cancelable_(cancelable) {
    const double width = bounds().width;
    backgroundView_ = KSUIImageView::initWithResizeableImageCapInsets(
        KSImageNamed(std::string("libKSResources.bundle/") + "progress_panel_bg"),
        KSImageCapInsets{20, 23, 24, 23});
    backgroundView_->setFrame(bounds());
    backgroundView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                         platform::ViewAutoresizingFlexibleHeight);
    addSubview(backgroundView_);

    auto style = KSDevice::currentDevice1stVersion() >= 13
                     ? platform::ActivityIndicatorViewStyle::Medium
                     : platform::ActivityIndicatorViewStyle::Gray;
    activityIndicator_ = std::make_shared<platform::ActivityIndicatorView>(style);
    // The grey is set by hand for the Medium style; the Gray style brings its own colour.
    if (style == platform::ActivityIndicatorViewStyle::Medium)
        activityIndicator_->setColor(platform::Color{0.5, 0.5, 0.5, 1});
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->sizeToFit();
    Rect spinner = activityIndicator_->bounds();
    // With a title the spinner sits at the right end of the title row; without one it takes the
    // row's left end. For a spinner 20 wide in the 320 wide panel, the centre x is 320 - 32 - 10 =
    // 278 with a title and 10 + 32 = 42 without.
    if (title && !title->empty()) {
        activityIndicator_->setCenter(
            platform::Point{width - 32 - spinner.width / 2, spinner.height / 2 + 23});
        activityIndicator_->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin);
    } else {
        activityIndicator_->setCenter(
            platform::Point{spinner.width / 2 + 32, spinner.height / 2 + 23});
        activityIndicator_->setAutoresizingMask(platform::ViewAutoresizingFlexibleRightMargin);
    }
    addSubview(activityIndicator_);

    // The label stops short of the spinner's place on the right: 320 - 93 = 227 wide from x 32
    // ends at 259. The max keeps the width from going negative.
    titleLabel_ = std::make_shared<platform::Label>(Rect{32, 23, std::max(width - 93, 0.0), 21});
    titleLabel_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth);
    titleLabel_->setFont(platform::Font::systemFont(15));
    titleLabel_->setTextColor(platform::Color{0, 0, 0, 1});
    titleLabel_->setBackgroundColor(platform::Color{0, 0, 0, 0});
    titleLabel_->setText(title.value_or(std::string()));
    addSubview(titleLabel_);

    progressFormat_ = progressFormat.value_or(kKSProgressPanelDefaultFormat);
    progressLabel_ = std::make_shared<platform::Label>(Rect{(width - 200) / 2, 50, 200, 18});
    progressLabel_->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                                        platform::ViewAutoresizingFlexibleRightMargin);
    progressLabel_->setTextAlignment(platform::TextAlignment::Center);
    progressLabel_->setFont(platform::Font::systemFont(12));
    progressLabel_->setTextColor(ksProgressPanelGrey(164));
    progressLabel_->setBackgroundColor(platform::Color{0, 0, 0, 0});
    addSubview(progressLabel_);
    showProgressText();

    progressBar_ = std::make_shared<platform::View>(Rect{32, 76, width - 64, 4});
    progressBar_->setBackgroundColor(ksProgressPanelGrey(236));
    progressBar_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth);
    addSubview(progressBar_);
    // The filled part is a child of the bar, so its frame is in the bar's coordinates and starts
    // with no width, matching a progress of 0.
    progressCompleted_ = std::make_shared<platform::View>(Rect{0, 0, 0, 4});
    progressCompleted_->setBackgroundColor(ksProgressPanelGrey(164));
    progressCompleted_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                            platform::ViewAutoresizingFlexibleHeight);
    progressBar_->addSubview(progressCompleted_);

    if (cancelable_)
        makeCancelButton();
}

KSProgressPanel::~KSProgressPanel() = default;

// Adds a new button each time, so callers must make sure there is none yet. The button ends at y
// 88 + 38 = 126, which fits even the 128 high panel when the flag is turned on later.
void KSProgressPanel::makeCancelButton() {
    cancelButton_ = defaultButtonWithTitleIcon(
        platform::Bundle::main()->localizedStringForKeyValueTable("Cancel", std::nullopt),
        std::string("nav_icon_close"));
    cancelButton_->setFrame(Rect{(bounds().width - 80) / 2, 88, 80, 38});
    cancelButton_->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                                       platform::ViewAutoresizingFlexibleRightMargin);
    // The action holds the panel as a bare pointer: the panel owns the button, so a shared pointer
    // here would form a cycle and keep both alive.
    cancelButton_->addTargetActionForControlEvents(
        this,
        [this](platform::Control& sender, const platform::Event*) {
            handleDidClickCancel(static_cast<platform::Button&>(sender));
        },
        platform::ControlEventTouchUpInside);
    addSubview(cancelButton_);
}

// The format must take a single floating-point value, the fraction times 100: with the default
// format, 0.25 reads "25%".
void KSProgressPanel::showProgressText() {
    progressLabel_->setText(KSFormat(progressFormat_, progress_ * 100));
}

void KSProgressPanel::setTitleProgressFormatCancelable(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& format,
                                                       bool cancelable) {
    titleLabel_->setText(title.value_or(std::string()));
    progressFormat_ = format.value_or(kKSProgressPanelDefaultFormat);
    showProgressText();
    // The title and text are already refreshed; returning here when the flag is unchanged keeps a
    // second button from being added over the first.
    if (cancelable == cancelable_)
        return;
    cancelable_ = cancelable;
    if (cancelable) {
        makeCancelButton();
    } else if (cancelButton_) {
        cancelButton_->removeFromSuperview();
        cancelButton_.reset();
    }
}

// NaN has to be turned away first: it would pass through the clamp and compare unequal to the
// stored value, and so end up in the text and the frame.
void KSProgressPanel::updateProgress(double progress) {
    if (std::isnan(progress))
        return;
    progress = std::clamp(progress, 0.0, 1.0);
    // An unchanged value costs no work. Since the stored progress starts at 0, the spinner is
    // first started here by a change to some other value below 1.
    if (progress == progress_)
        return;
    progress_ = progress;
    showProgressText();
    Rect bar = progressBar_->bounds();
    // The width is taken from the bar's present bounds: at 0.25 a bar 256 wide is filled for 64.
    progressCompleted_->setFrame(Rect{0, 0, progress * bar.width, bar.height});
    // Stopping also hides the spinner, because hidesWhenStopped is set; a later value below 1
    // brings it back.
    if (progress >= 1)
        activityIndicator_->stopAnimating();
    else
        activityIndicator_->startAnimating();
}

// The locked pointer keeps the delegate alive for the length of the call; with no delegate the tap
// does nothing.
void KSProgressPanel::handleDidClickCancel(platform::Button&) {
    if (auto d = delegate())
        d->progressPanelDidClickCancel(*this);
}
