/*
 * Covers the host window with a dimmed view and puts a progress panel on it. The constructor sizes
 * the view to the window and leaves the dimmed view hidden and transparent; show wires up the
 * panel's delegate, adds the view to the window and fades it in, and hide takes it out. Texts and
 * progress pass straight to the panel, and its cancel comes back up to this view's delegate.
 */
#include "uikit/panel/KSProgressView.h"

#include "ui/Application.h"
#include "ui/Window.h"

using platform::Rect;

namespace {

// Falls back on the last window in the list when there is no key window, and gives null when there
// are no windows at all.
std::shared_ptr<platform::Window> ksProgressViewHostWindow() {
    if (auto key = platform::Application::shared().keyWindow())
        return key;
    auto windows = platform::Window::windows();
    return windows.empty() ? nullptr : windows.back();
}

} // namespace

KSProgressView::KSProgressView(const std::optional<std::string>& title,
                               const std::optional<std::string>& progressFormat, bool cancelable) {
    auto host = ksProgressViewHostWindow();
    // Without a window the size is zero, and the view can still be made.
    const Rect screen = host ? host->bounds() : Rect{};
    setFrame(screen);

    busyScreenView_ = std::make_shared<KSBusyScreenView>(0.3, false);
    busyScreenView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                         platform::ViewAutoresizingFlexibleHeight);
    busyScreenView_->setUserInteractionEnabled(true);
    busyScreenView_->setAlpha(0);
    busyScreenView_->setHidden(true);
    busyScreenView_->setFrame(bounds());
    addSubview(busyScreenView_);

    progressPanel_ = std::make_shared<KSProgressPanel>(title, progressFormat, cancelable);
    progressPanel_->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                                        platform::ViewAutoresizingFlexibleRightMargin |
                                        platform::ViewAutoresizingFlexibleTopMargin |
                                        platform::ViewAutoresizingFlexibleBottomMargin);
    Rect panel = progressPanel_->bounds();
    // The 50 taken off the height lifts the panel 25 points above the middle: on a 480 high screen
    // a 128 high panel gets y (480 - 50 - 128) / 2 = 151.
    progressPanel_->setFrame(Rect{(screen.width - panel.width) / 2,
                                  (screen.height - 50 - panel.height) / 2, panel.width,
                                  panel.height});
    // As a child of the dimmed view, the panel fades in with it.
    busyScreenView_->addSubview(progressPanel_);
    setAutoresizesSubviews(true);
}

KSProgressView::~KSProgressView() = default;

void KSProgressView::setTitleProgressFormatCancelable(const std::optional<std::string>& title,
                                                      const std::optional<std::string>& format,
                                                      bool cancelable) {
    progressPanel_->setTitleProgressFormatCancelable(title, format, cancelable);
}

void KSProgressView::updateProgress(double progress) {
    progressPanel_->updateProgress(progress);
}

void KSProgressView::show() {
    // The panel's delegate needs this view shared, which it is once made.
    if (auto self = std::dynamic_pointer_cast<KSProgressView>(sharedView()))
        progressPanel_->setDelegate(std::static_pointer_cast<KSProgressPanelDelegate>(self));
    if (auto host = ksProgressViewHostWindow())
        host->addSubview(sharedView());
    // The animation holds the dimmed view itself, so it does not depend on this object staying
    // alive.
    auto busy = busyScreenView_;
    busy->setHidden(false);
    platform::View::animateWithDurationAnimations(0.25, [busy] { busy->setAlpha(1); });
}

// The dimmed view keeps its alpha of 1, so a later show has nothing left to fade.
void KSProgressView::hide() {
    removeFromSuperview();
}

void KSProgressView::progressPanelDidClickCancel(KSProgressPanel&) {
    if (auto d = delegate())
        d->progressViewDidClickCancel(*this);
}
