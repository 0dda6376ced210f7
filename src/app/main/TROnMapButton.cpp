/*
 * A round map control is drawn from layered image views whose content is looked up from a button
 * ID and a mode, and its touches are turned into delegate calls. Changing the ID or mode goes
 * through setButtonIDModeAnimated, which refreshes the background, then the icon, then the menu
 * marker, as the later steps read what the earlier ones set. A new button starts transparent and
 * hidden, so it has to be shown, and showing it also starts the auto-hide countdown. Delayed and
 * animated callbacks hold the button weakly and check its current state when they run. While an
 * expand group is open, touches and hit tests are passed on to it.
 */
#include "app/main/TROnMapButton.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "platform/Format.h"
#include "ui/GestureRecognizers.h"
#include "ui/Touch.h"
#include "ui/UIClock.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// One percent rather than zero keeps the transform invertible while the icon is still too small to
// see.
constexpr double kOnMapIconShrinkScale = 0.01;
constexpr double kOnMapIconSwapDuration = 0.2;
// Un-highlighting waits so a quick tap still shows the pressed state.
constexpr double kOnMapUnhighlightDelay = 0.2;
constexpr double kOnMapStatusFadeDuration = 2;
constexpr double kOnMapLongPressMovement = 10;
constexpr const char* kOnMapAutoHideKey = "ombtn.autohide";

// Screen y grows downwards, so a positive angle turns clockwise. A point 10 above the centre
// turned by a quarter of pi lands about 7.07 to the right and 7.07 above it.
platform::Point onmapRotateAbout(platform::Point p, platform::Point c, double angle) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + dx * std::cos(angle) - dy * std::sin(angle),
            c.y + dx * std::sin(angle) + dy * std::cos(angle)};
}

bool onmapHasMenuIndicator(int32_t buttonID) {
    return buttonID == TROnMapButtonIDMore || buttonID == TROnMapButtonIDLayer ||
           buttonID == TROnMapButtonIDEditTool || buttonID == TROnMapButtonIDMeasureTool;
}

} // namespace

std::shared_ptr<TROnMapButton>
TROnMapButton::buttonWithIDDelegate(int32_t buttonID,
                                    const std::shared_ptr<TROnMapButtonDelegate>& delegate) {
    return buttonWithIDModeDelegate(buttonID, 0, delegate);
}

std::shared_ptr<TROnMapButton>
TROnMapButton::buttonWithIDModeDelegate(int32_t buttonID, int64_t mode,
                                        const std::shared_ptr<TROnMapButtonDelegate>& delegate) {
    auto button = std::make_shared<TROnMapButton>();
    // Not animated, because there is no earlier icon to shrink. The delegate is stored only after
    // the set-up, and the button stays hidden until showAnimated is called.
    button->setButtonIDModeAnimated(buttonID, mode, false);
    button->setShowTitle(false);
    button->delegate_ = delegate;
    return button;
}

TROnMapButton::TROnMapButton() {
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(true);
    setAutoresizesSubviews(false);
    // Both alpha and the hidden flag are set, matching the end state of hideAnimated, so the first
    // showAnimated has to undo both.
    setAlpha(0);
    setHidden(true);
}

TROnMapButton::~TROnMapButton() {
    // The delayed request is registered under this object's address, so it has to go before the
    // address becomes invalid.
    cancelAutoHide();
}

std::shared_ptr<TROnMapButton> TROnMapButton::sharedButton() {
    return std::static_pointer_cast<TROnMapButton>(sharedView());
}

// ---- Tables ---------------------------------------------------------------------

std::string TROnMapButton::iconNameForIDMode(int32_t buttonID, int64_t mode) {
    // An empty name means there is no icon to draw, and updateIcon does not log it. Only the
    // location button looks at the mode, and only the listed values have an icon: mode 1, for
    // example, gives an empty name.
    switch (buttonID) {
    case TROnMapButtonIDLocation:
        switch (mode) {
        case 0:
            return "ombtn_location_off";
        case 2:
            return "ombtn_location_on";
        case 6:
            return "ombtn_location_on_with_light";
        case 10:
            return "ombtn_location_focus";
        case 14:
            return "ombtn_location_focus_with_light";
        case 30:
            return "ombtn_location_rotate";
        case 42:
            return "ombtn_location_toward";
        case 46:
            return "ombtn_location_toward_heading";
        default:
            return "";
        }
    case TROnMapButtonIDUserData:
        return "ombtn_userdata";
    case TROnMapButtonIDMore:
        return "ombtn_more";
    case TROnMapButtonIDShowButton:
        return "ombtn_showbutton";
    case TROnMapButtonIDLayer:
        return "ombtn_layer";
    case TROnMapButtonIDZoomIn:
        return "ombtn_zoom_in";
    case TROnMapButtonIDZoomOut:
        return "ombtn_zoom_out";
    case TROnMapButtonIDAddWaypoint:
        return "ombtn_add_waypoint";
    case TROnMapButtonIDEditTool:
        return "ombtn_edit_tool";
    case TROnMapButtonIDMeasureTool:
        return "ombtn_measure_tool";
    default:
        return "";
    }
}

int32_t TROnMapButton::backgroundStyleForIDMode(int32_t buttonID, int64_t mode) {
    // Style 0 means no background. Styles 1 and 4 share the normal image, 2 takes the auto-dismiss
    // image and 3 the location image. As with the icons, only the location button depends on the
    // mode.
    switch (buttonID) {
    case TROnMapButtonIDLocation:
        return mode == 0 ? 1 : 3;
    case TROnMapButtonIDUserData:
    case TROnMapButtonIDMore:
    case TROnMapButtonIDLayer:
    case TROnMapButtonIDAddWaypoint:
        return 1;
    case TROnMapButtonIDShowButton:
    case TROnMapButtonIDZoomIn:
    case TROnMapButtonIDZoomOut:
        return 2;
    case TROnMapButtonIDEditTool:
    case TROnMapButtonIDMeasureTool:
        return 4;
    default:
        return 0;
    }
}

// ---- ID and mode ------------------------------------------------------------------

void TROnMapButton::setModeAnimated(int64_t mode, bool animated) {
    if (mode != mode_)
        setButtonIDModeAnimated(buttonID_, mode, animated);
}

void TROnMapButton::setButtonIDModeAnimated(int32_t buttonID, int64_t mode, bool animated) {
    if (buttonID == buttonID_ && mode == mode_)
        return;
    // Both comparisons need the former values, so they are taken before the members are
    // overwritten.
    const bool idChanged = buttonID != buttonID_;
    const int64_t oldMode = mode_;
    buttonID_ = buttonID;
    mode_ = mode;
    if (buttonID == TROnMapButtonIDLocation) {
        // The location background differs only between mode 0 (style 1) and the other modes (style
        // 3). Going from 0 to 2 needs a new background, while going from 2 to 6 changes just the
        // icon.
        const bool background = idChanged || oldMode == 0 || mode == 0;
        if (!animated || !iconView_) {
            refreshAfterLocationChange(background);
            return;
        }
        // The icon keeps its completion: a strong hold on either would
        // keep both when the window goes before the animation ends.
        std::weak_ptr<TROnMapButton> weak = sharedButton();
        std::weak_ptr<platform::ImageView> weakIcon = iconView_;
        auto* icon = iconView_.get();
        platform::View::animateWithDurationAnimationsCompletion(
            kOnMapIconSwapDuration,
            [icon] {
                icon->setTransform(platform::affineTransformMakeScale(kOnMapIconShrinkScale,
                                                                      kOnMapIconShrinkScale));
            },
            [weak, weakIcon, background](bool) {
                // Either may be gone by the time the shrink ends, and then nothing is left to
                // refresh.
                auto self = weak.lock();
                auto grown = weakIcon.lock();
                if (!self || !grown)
                    return;
                // The image is swapped while the icon is at its smallest. The refresh reads the
                // current mode, so if the mode changed again during the shrink, the latest icon is
                // shown.
                self->refreshAfterLocationChange(background);
                platform::View::animateWithDurationAnimations(kOnMapIconSwapDuration, [&grown] {
                    grown->setTransform(platform::AffineTransform{});
                });
            });
        return;
    }
    // For the other IDs the mode affects neither icon nor background, so storing it is enough.
    if (!idChanged)
        return;
    // The background comes first: the icon is inserted above its view, and the menu marker picks
    // its colours from backgroundStyle_.
    updateBackground();
    updateIcon();
    updateMenuIndicator();
}

void TROnMapButton::refreshAfterLocationChange(bool updateBackgroundToo) {
    if (updateBackgroundToo)
        updateBackground();
    updateIcon();
    updateMenuIndicator();
}

void TROnMapButton::updateIcon() {
    const std::string name = iconNameForIDMode(buttonID_, mode_);
    std::shared_ptr<KSImage> image = name.empty() ? nullptr : KSImageNamed(name);
    // Logged only when a name exists but its image does not load; an ID or mode without an icon is
    // a normal case.
    if (!name.empty() && !image)
        KSLogError("Can not find icon image for id: %ld", int64_t(buttonID_));
    if (!iconView_) {
        // A view is created only once there is an image. An existing view is kept and gets the
        // null image, which clears the old icon.
        if (!image)
            return;
        iconView_ = std::make_shared<platform::ImageView>();
        // Without a background the icon goes to the bottom. A background created later is inserted
        // at index 0 and so still ends up beneath it.
        if (bgView_)
            insertSubviewAboveSubview(iconView_, bgView_.get());
        else
            insertSubviewAtIndex(iconView_, 0);
    }
    // The icon may be refreshed while the spinner runs, and must then stay transparent.
    iconView_->setAlpha(showBusy_ ? 0 : 1);
    iconView_->setImage(image);
    setNeedsLayout();
}

void TROnMapButton::updateBackground() {
    const int32_t style = backgroundStyleForIDMode(buttonID_, mode_);
    if (style == backgroundStyle_)
        return;
    backgroundStyle_ = style;
    // The top inset is smaller than the others, which also moves the content centre computed in
    // layoutSubviews.
    shadowPadding_ = platform::EdgeInsets{4, 8, 8, 8};
    if (style == 0) {
        // The view is emptied but kept, so a later style can reuse it in its place at the bottom.
        if (bgView_) {
            bgView_->setImage(nullptr);
            bgView_->setHighlightedImage(nullptr);
        }
        return;
    }
    const char* name = style == 2   ? "ombtn_bg_autodismiss"
                       : style == 3 ? "ombtn_bg_location"
                                    : "ombtn_bg_normal";
    std::shared_ptr<KSImage> image = KSImageNamed(name);
    KSImageCapInsets caps{shadowPadding_.top, shadowPadding_.left, shadowPadding_.bottom,
                          shadowPadding_.right};
    if (image) {
        // Grows the caps until only a thin middle strip stretches. An image 40 wide gives (40 -
        // 16) / 2 - 1 = 11, so left and right become 19 and 2 points remain between them. Widths
        // under 18 would give a negative amount and are held at 0. The same amount, taken from the
        // width alone, is added to the top and bottom.
        const double c = std::max(
            0.0,
            std::floor((image->width() - shadowPadding_.left - shadowPadding_.right) * 0.5) - 1);
        caps = KSImageCapInsets{caps.top + c, caps.left + c, caps.bottom + c, caps.right + c};
    }
    if (!bgView_) {
        bgView_ = std::make_shared<platform::ImageView>();
        insertSubviewAtIndex(bgView_, 0);
    }
    bgView_->setImage(KSUIImageView::resizableImage(image, caps));
    // The highlighted image reuses caps measured on the normal one, so both images need the same
    // size and shape.
    bgView_->setHighlightedImage(KSUIImageView::resizableImage(KSImageNamed("ombtn_bg_hl"), caps));
    setNeedsLayout();
}

void TROnMapButton::updateMenuIndicator() {
    int32_t style = 0;
    // Style 1 is a white marker that turns black when highlighted, style 2 the reverse. The More
    // button has background 1 and so gets marker 2. Background 0 gives no marker, whatever the ID.
    if (onmapHasMenuIndicator(buttonID_) && backgroundStyle_ >= 1 && backgroundStyle_ <= 4)
        style = (backgroundStyle_ == 2 || backgroundStyle_ == 3) ? 1 : 2;
    if (style == menuIndicatorStyle_)
        return;
    menuIndicatorStyle_ = style;
    if (style == 0) {
        if (popView_) {
            popView_->removeFromSuperview();
            popView_.reset();
        }
        return;
    }
    if (!popView_) {
        popView_ = std::make_shared<platform::ImageView>();
        popView_->setContentMode(platform::ViewContentMode::TopLeft);
        addSubview(popView_);
    }
    const char* white = "ombtn_pop_indicator_white";
    const char* black = "ombtn_pop_indicator_black";
    popView_->setImage(KSImageNamed(style == 1 ? white : black));
    popView_->setHighlightedImage(KSImageNamed(style == 1 ? black : white));
    setNeedsLayout();
}

// ---- Status, spinner and title ------------------------------------------------

void TROnMapButton::setStatus(int32_t status) {
    // There is no early return for an unchanged status, so setting 1 again restarts its fade-in.
    status_ = status;
    if (status == 1 || status == 2) {
        auto image = KSImageNamed(status == 1 ? "ombtn_status_record_large" : "ombtn_status_on");
        if (!statusView_) {
            statusView_ = std::make_shared<platform::ImageView>();
            statusView_->setContentMode(platform::ViewContentMode::Center);
            // The status image belongs behind the icon, so that the icon stays readable on top of
            // it.
            if (iconView_)
                insertSubviewBelowSubview(statusView_, iconView_.get());
            else
                addSubview(statusView_);
        }
        statusView_->setImage(image);
        statusView_->setHidden(false);
        // Layout sets only the centre of this view, so its size has to be set here.
        statusView_->setBounds(image ? platform::Rect{0, 0, image->width(), image->height()}
                                     : platform::Rect{});
        // Stops a fade left over from an earlier status before the alpha is set anew.
        statusView_->removeAllAnimations();
        if (status == 1) {
            auto* view = statusView_.get();
            view->setAlpha(0);
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                kOnMapStatusFadeDuration, 0, platform::ViewAnimationOptionCurveEaseIn,
                [view] { view->setAlpha(1); }, nullptr);
        } else {
            statusView_->setAlpha(1);
        }
        setNeedsLayout();
        return;
    }
    // Any other status hides the view but keeps it for the next time.
    if (statusView_) {
        statusView_->setImage(nullptr);
        statusView_->setHidden(true);
        statusView_->setBounds(platform::Rect{});
        statusView_->removeAllAnimations();
    }
}

void TROnMapButton::setShowBusyIndicator(bool show) {
    // Stored as well as applied, because updateIcon reads it when the icon is replaced or first
    // created during the busy state.
    showBusy_ = show;
    if (show) {
        if (!busy_) {
            busy_ = std::make_shared<platform::ActivityIndicatorView>(
                platform::ActivityIndicatorViewStyle::Medium);
            busy_->setColor(platform::Color::whiteColor());
            busy_->setUserInteractionEnabled(false);
            busy_->setHidesWhenStopped(true);
            addSubview(busy_);
        }
        if (iconView_)
            iconView_->setAlpha(0);
        busy_->startAnimating();
        setNeedsLayout();
        return;
    }
    // Also when the flag was off already: the icon must not stay transparent.
    if (iconView_)
        iconView_->setAlpha(1);
    if (busy_)
        busy_->stopAnimating();
}

void TROnMapButton::setShowTitle(bool show) {
    // Stops when nothing would change, but lets a request to show through while the label is still
    // missing.
    if (show == showTitle_ && (titleLabel_ || !show))
        return;
    showTitle_ = show;
    if (show) {
        if (!titleLabel_) {
            const auto& scheme = TRUIResourceManager::currentScheme();
            titleLabel_ = std::make_shared<platform::Label>();
            titleLabel_->setFont(scheme.onmapButtonTitleFont());
            titleLabel_->setTextColor(scheme.onmapButtonTitleColor());
            titleLabel_->setTextAlignment(platform::TextAlignment::Center);
            titleLabel_->setAdjustsFontSizeToFitWidth(true);
            titleLabel_->setMinimumScaleFactor(0.5);
            addSubview(titleLabel_);
        }
        // The text is emptied on each change to shown, so a caller has to set the title after this
        // call.
        titleLabel_->setText("");
        titleLabel_->setHidden(false);
    } else if (titleLabel_) {
        titleLabel_->setHidden(true);
    }
    // The title takes its height from the background area, so everything above it moves too.
    setNeedsLayout();
}

// ---- Showing and hiding ---------------------------------------------------------

bool TROnMapButton::isVisible() const {
    return alpha() > 0 && !isHidden();
}

void TROnMapButton::cancelAutoHide() {
    // A task value of 0 means nothing is pending. The request is found again by the pair of this
    // object and the key.
    if (autoHideTask_)
        platform::UIClock::cancelPreviousPerformRequests(this, kOnMapAutoHideKey);
    autoHideTask_ = 0;
}

void TROnMapButton::scheduleAutoHide() {
    // Cancelling first keeps at most one countdown pending. It also means that an interval of zero
    // or less switches off a countdown already running.
    cancelAutoHide();
    if (autoHideInterval_ <= 0)
        return;
    std::weak_ptr<TROnMapButton> weak = sharedButton();
    autoHideTask_ =
        platform::UIClock::performAfterDelay(this, kOnMapAutoHideKey, autoHideInterval_, [weak] {
            if (auto self = weak.lock()) {
                // Cleared before hiding, so that hideAnimated does not try to cancel the request
                // that is now running.
                self->autoHideTask_ = 0;
                self->hideAnimated(true);
            }
        });
}

void TROnMapButton::setAutoHideInterval(double interval) {
    if (interval == autoHideInterval_)
        return;
    autoHideInterval_ = interval;
    // A button that is not visible gets its countdown from the next showAnimated.
    if (isVisible())
        scheduleAutoHide();
}

void TROnMapButton::showAnimated(bool animated) {
    cancelAutoHide();
    // Showing a button that is already fully shown restarts its countdown and so extends its time
    // on screen.
    if (alpha() == 1 && !isHidden()) {
        scheduleAutoHide();
        return;
    }
    // A hidden view is not drawn, so this has to come before the fade.
    setHidden(false);
    if (!animated) {
        setAlpha(1);
        scheduleAutoHide();
        return;
    }
    std::weak_ptr<TROnMapButton> weak = sharedButton();
    platform::View::animateWithDurationAnimationsCompletion(
        kFadeDuration, [this] { setAlpha(1); },
        [weak](bool) {
            // The countdown starts after the fade, so the interval counts from full opacity. If a
            // hide came in between, the alpha is no longer 1 and no countdown starts.
            auto self = weak.lock();
            if (self && self->isVisible() && self->alpha() == 1)
                self->scheduleAutoHide();
        });
}

void TROnMapButton::hideAnimated(bool animated) {
    cancelAutoHide();
    // A button that cannot be seen has nothing to fade and goes straight to the end state, with
    // both values set.
    if (!isVisible() || !animated) {
        setAlpha(0);
        setHidden(true);
        return;
    }
    std::weak_ptr<TROnMapButton> weak = sharedButton();
    platform::View::animateWithDurationAnimationsCompletion(
        kFadeDuration, [this] { setAlpha(0); },
        [weak](bool) {
            // A show in between keeps it.
            if (auto self = weak.lock(); self && self->alpha() == 0)
                self->setHidden(true);
        });
}

// ---- Identity ---------------------------------------------------------------------

bool TROnMapButton::isEqual(const TROnMapButton& other) const {
    if (&other == this)
        return true;
    // Two buttons with the same non-zero ID are equal even if their modes differ. A button with ID
    // 0 equals only itself.
    return buttonID_ != 0 && other.buttonID() == buttonID_;
}

uint64_t TROnMapButton::hash() const {
    // Follows isEqual: equal IDs give equal hashes, and ID 0 falls back to the object's address.
    // Since the ID takes part, changing it changes the hash.
    return buttonID_ != 0 ? uint64_t(buttonID_) : uint64_t(reinterpret_cast<uintptr_t>(this));
}

std::string TROnMapButton::debugDescription() const {
    return KSFormat("Button ID: %ld, mode: %ld, title:%@", int64_t(buttonID_), mode_,
                    titleLabel_ ? titleLabel_->text() : std::string("(null)"));
}

std::string TROnMapButton::debugText() const {
    return KSFormat("id=%ld mode=%ld", int64_t(buttonID_), mode_);
}

// ---- Highlight and layout ---------------------------------------------------------

void TROnMapButton::applyHighlight(bool highlighted) {
    if (popView_)
        popView_->setHighlighted(highlighted);
    if (bgView_)
        bgView_->setHighlighted(highlighted);
    if (iconView_)
        iconView_->setHighlighted(highlighted);
    if (titleLabel_)
        titleLabel_->setHighlighted(highlighted);
}

void TROnMapButton::setHighlighted(bool highlighted) {
    if (highlighted == isHighlighted())
        return;
    // The control's own flag changes at once; only the look of the subviews lags behind when the
    // highlight ends.
    platform::Control::setHighlighted(highlighted);
    if (highlighted) {
        applyHighlight(true);
        return;
    }
    std::weak_ptr<TROnMapButton> weak = sharedButton();
    platform::UIClock::scheduleAfter(kOnMapUnhighlightDelay, [weak] {
        // Reads the flag at the end of the delay instead of assuming false. If the button is
        // pressed again 0.1 seconds after release, the pending call finds it highlighted and
        // leaves the pressed look in place.
        if (auto self = weak.lock())
            self->applyHighlight(self->isHighlighted());
    });
}

void TROnMapButton::layoutSubviews() {
    platform::Control::layoutSubviews();
    const platform::Rect b = bounds();
    if (b.width <= 0 || b.height <= 0)
        return;
    // The title strip is reserved whenever titles are on, even while the text is still empty.
    const double bgHeight = b.height - (showTitle_ ? kTitleHeight : 0);
    const platform::Rect bgFrame{0, 0, b.width, bgHeight};
    if (bgView_)
        bgView_->setFrame(bgFrame);
    const platform::EdgeInsets& p = shadowPadding_;
    const double innerW = bgFrame.width - p.left - p.right;
    const double innerH = bgFrame.height - p.top - p.bottom;
    // The middle of the area inside the shadow, not of the whole button. For 48 by 48 without a
    // title the inner area is 32 by 36 and the centre is (24, 22). Rounding before halving keeps
    // the centre on whole or half points.
    const platform::Point centre{std::round(innerW) * 0.5 + p.left,
                                 std::round(innerH) * 0.5 + p.top};
    double iconH = 0;
    if (iconView_) {
        platform::Size size{0, 0};
        if (auto image = iconView_->image())
            size = platform::Size{image->width(), image->height()};
        // Images are scaled down to fit but not enlarged. A 64 by 36 image in a 32 by 36 area is
        // scaled by 0.5 to 32 by 18. The checks for zero keep the divisions valid.
        if ((size.width > innerW || size.height > innerH) && size.width > 0 && size.height > 0) {
            const double scale = std::min(innerW / size.width, innerH / size.height);
            size = platform::Size{size.width * scale, size.height * scale};
        }
        // Layout can run during the icon swap, so the current scale is set aside while the size
        // and centre are assigned, then put back.
        const platform::AffineTransform t = iconView_->transform();
        iconView_->setTransform(platform::AffineTransform{});
        iconView_->setBounds(platform::Rect{0, 0, size.width, size.height});
        iconView_->setCenter(centre);
        iconView_->setTransform(t);
        iconH = size.height;
    }
    if (busy_)
        busy_->setCenter(centre);
    if (statusView_)
        statusView_->setCenter(centre);
    if (popView_) {
        platform::Size size{0, 0};
        if (auto image = popView_->image())
            size = platform::Size{image->width(), image->height()};
        // Upper right on the phone, upper left on the tablet.
        const double angle =
            (KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ? 1 : -1) * M_PI / 4;
        // The middle of the gap between the inner top edge and the icon. With an inner height of
        // 36, an icon 20 high and a top inset of 4, y is 16 * 0.25 + 4 = 8. That point is then
        // swung 45 degrees around the centre.
        const platform::Point above{centre.x, (innerH - iconH) * 0.25 + p.top};
        popView_->setTransform(platform::AffineTransform{});
        popView_->setBounds(platform::Rect{0, 0, size.width, size.height});
        popView_->setCenter(onmapRotateAbout(above, centre, angle));
        // The marker is turned by the same angle as its position, so it keeps facing outwards.
        popView_->setTransform(platform::affineTransformMakeRotation(angle));
    }
    if (titleLabel_ && !titleLabel_->isHidden() && !titleLabel_->text().empty())
        titleLabel_->setFrame(platform::Rect{0, bgHeight, b.width, kTitleHeight});
}

// ---- Touches ----------------------------------------------------------------------

void TROnMapButton::addLongPressGestureRecognizer() {
    // The button owns the recognizer and the recognizer its callback, so a strong reference here
    // would keep the button alive for good. Each call adds another recognizer, so it should be
    // made once per button.
    std::weak_ptr<TROnMapButton> weak = sharedButton();
    auto press = std::make_shared<platform::LongPressGestureRecognizer>(
        [weak](platform::GestureRecognizer& recognizer) {
            // A held press goes on reporting later states. Reacting to the first alone gives one
            // delegate call per press.
            if (recognizer.state() != platform::GestureRecognizerState::Began)
                return;
            if (auto self = weak.lock()) {
                if (auto d = self->delegate())
                    d->onmapButtonDidLongPress(self);
            }
        });
    press->setNumberOfTouchesRequired(1);
    press->setAllowableMovement(kOnMapLongPressMovement);
    press->setDelaysTouchesEnded(true);
    addGestureRecognizer(press);
}

void TROnMapButton::openExpandGroupIfAllowed() {
    auto d = delegate();
    auto self = sharedButton();
    // An existing group blocks a second one, and without a superview there is nowhere to present
    // it. The delegate has the last word.
    if (!d || group_ || !superview() || !d->onmapButtonSupportExpanding(self))
        return;
    auto idAt = [&](int32_t position) {
        return d->onmapButtonExpandedButtonIDForPosition(self, position);
    };
    const int32_t bottom = idAt(TRExpandButtonPositionBottom);
    const int32_t left = idAt(TRExpandButtonPositionLeft);
    const int32_t top = idAt(TRExpandButtonPositionTop);
    const int32_t right = idAt(TRExpandButtonPositionRight);
    const int32_t centre = idAt(TRExpandButtonPositionCenter);
    // The arguments run left, top, right, bottom, centre, which is not the order of the queries
    // above. The button is also the group's delegate and receives the choice in
    // expandButtonDidFire.
    auto group = TRExpandButtonGroup::groupWithButtonIDs(
        left, top, right, bottom, centre, kExpandRadius,
        std::static_pointer_cast<TRExpandButtonDelegate>(self));
    if (!group)
        return;
    group_ = group;
    std::weak_ptr<TROnMapButton> weak = self;
    std::weak_ptr<TRExpandButtonGroup> weakGroup = group;
    // Dropping the group here allows the next touch to open a new one. The comparison keeps a late
    // dismissal of an old group from clearing its successor.
    group->setDismissCompletionBlock([weak, weakGroup] {
        auto button = weak.lock();
        if (button && button->group_ == weakGroup.lock())
            button->group_.reset();
    });
    // The button's centre is in superview coordinates, so the group is presented in the superview.
    group->presentInViewCenterAtCompletion(superview(), center(), nullptr);
}

void TROnMapButton::touchesBegan(const platform::TouchList& touches, const platform::Event& event) {
    platform::Control::touchesBegan(touches, event);
    // The group is opened before the touch is passed on, so it receives this same touch from its
    // start and one drag can both open it and choose from it.
    if (touches.size() == 1)
        openExpandGroupIfAllowed();
    // The local copy keeps the group alive during the call even if its dismissal block resets
    // group_.
    if (auto group = group_)
        group->touchesBegan(touches, event);
}

void TROnMapButton::touchesMoved(const platform::TouchList& touches, const platform::Event& event) {
    platform::Control::touchesMoved(touches, event);
    if (auto group = group_)
        group->touchesMoved(touches, event);
}

void TROnMapButton::touchesEnded(const platform::TouchList& touches, const platform::Event& event) {
    platform::Control::touchesEnded(touches, event);
    auto self = sharedButton();
    // Read before the group handles the touch, since that may change or dismiss it. A ready group
    // takes the release for itself; otherwise a single touch released inside the button counts as
    // a click.
    const bool groupReady = group_ && group_->isReady();
    bool click = false;
    if (!groupReady && touches.size() == 1) {
        const platform::Point p = touches.front()->locationInView(this);
        click = pointInside(p, &event);
    }
    if (auto group = group_)
        group->touchesEnded(touches, event);
    // The delegate is told last, when the group has finished with the touch.
    if (click) {
        if (auto d = delegate())
            d->onmapButtonDidClick(self);
    }
}

void TROnMapButton::touchesCancelled(const platform::TouchList& touches,
                                     const platform::Event& event) {
    platform::Control::touchesCancelled(touches, event);
    if (auto group = group_)
        group->touchesCancelled(touches, event);
}

platform::View* TROnMapButton::hitTest(platform::Point point, const platform::Event* event) {
    if (auto group = group_) {
        // While the group is on screen its answer is final, even when it is null, and the button's
        // own test is skipped. The point must first be converted, as the group has its own
        // coordinates.
        if (group->superview())
            return group->hitTest(convertPointToView(point, group.get()), event);
    }
    return platform::Control::hitTest(point, event);
}

void TROnMapButton::expandButtonDidFire(TRExpandButton& button) {
    // Passes on only the chosen button's ID, along with this button as the source.
    if (auto d = delegate())
        d->onmapButtonDidClickExpandedButton(sharedButton(), button.buttonID());
}
