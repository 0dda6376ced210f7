/*
 * Builds, lays out, shows and dismisses the view of a pop-up alert or action sheet. The
 * constructor creates the subviews and one button per action; customLayoutSubviews then works out
 * their frames afresh from the bounds, the safe area and the texts whenever it runs. Showing fits
 * the view to its host and lays it out before animating, since the entrance depends on the card's
 * height. A button press, a backdrop tap and Esc each store dismissButtonIndex_ and then call
 * dismissAnimated, which reports that index to the delegate. An action's position serves as button
 * tag, as index into buttons_ and lines_, and as the reported number.
 */
#include "uikit/alert/KSPopAlertView.h"

#include <algorithm>
#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "geometry/plane/KSGLayout.h"
#include "ui/Touch.h"
#include "ui/VisualEffectView.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/extension/KSUIKitExtension.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kPopAlertButtonHeight = 44;
// A height no text reaches: "unlimited" for the label fitting.
constexpr double kPopAlertUnlimited = 1e7;
// The card's top edge is kept at or below this y; content that needs more height scrolls.
constexpr double kPopAlertTopLimit = 50;
constexpr double kPopAlertMaxStartMove = 160;
// Both colours are black and differ only in alpha, so the backdrop's fade changes its opacity and
// not its hue.
const Color kPopAlertBackdropColor{0, 0, 0, 0.4};
const Color kPopAlertClearColor{0, 0, 0, 0};

// Zero lines means as many as the text needs. A missing text becomes an empty one, and the layout
// reserves room for a label only when its fitted height is above zero.
std::shared_ptr<platform::Label> popAlertMakeLabel(const std::optional<std::string>& text,
                                                   const platform::Font& font) {
    auto label = std::make_shared<platform::Label>();
    label->setFont(font);
    label->setTextColor(Color{0, 0, 0, 1});
    label->setBackgroundColor(Color{0, 0, 0, 0});
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    label->setText(text.value_or(std::string()));
    return label;
}

double popAlertFittedHeight(const platform::Label& label, double width) {
    return KSUILabel::sizeThatFitsMaxSize(label, Size{width, kPopAlertUnlimited}).height;
}

// The transform the card starts from when it comes in, and ends in when it
// goes: moved down on a phone, scaled on a tablet.
platform::AffineTransform popAlertCardTransform(const platform::View& card, double tabletScale) {
    // The shift follows the card's height up to the cap: a card 120 high moves by 120, one 300
    // high by 160. The card must therefore have its bounds before this is called.
    if (KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch())
        return platform::affineTransformMakeTranslation(
            0, std::min(card.bounds().height, kPopAlertMaxStartMove));
    return platform::affineTransformMakeScale(tabletScale, tabletScale);
}

} // namespace

KSPopAlertView::KSPopAlertView(const std::optional<std::string>& title,
                               const std::optional<std::string>& message,
                               const KSPopAlertActions& actions, int32_t style,
                               const std::shared_ptr<KSPopAlertViewDelegate>& delegate)
    : delegate_(delegate), style_(style) {
    setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                        platform::ViewAutoresizingFlexibleHeight);
    // customLayoutSubviews sets the subviews' frames itself, so automatic resizing would interfere
    // with it.
    setAutoresizesSubviews(false);
    setBackgroundColor(kPopAlertClearColor);

    backgroundView_ = std::make_shared<platform::View>();
    backgroundView_->setBackgroundColor(kPopAlertClearColor);
    addSubview(backgroundView_);

    panelView_ = std::make_shared<platform::View>();
    panelView_->setBackgroundColor(kPopAlertClearColor);
    panelView_->setCornerRadius(16);
    // Without clipping, the blur and the scrolling content would show past the rounded corners.
    panelView_->setClipsToBounds(true);
    panelView_->setAutoresizesSubviews(false);
    backgroundView_->addSubview(panelView_);

    panelEffectView_ =
        std::make_shared<platform::VisualEffectView>(platform::BlurEffectStyle::Light);
    panelEffectView_->setBackgroundColor(Color{1, 1, 1, 0.6});
    panelView_->addSubview(panelEffectView_);

    contentView_ = std::make_shared<platform::ScrollView>();
    contentView_->setBackgroundColor(kPopAlertClearColor);
    contentView_->setIndicatorStyle(platform::ScrollViewIndicatorStyle::Black);
    contentView_->setAutoresizesSubviews(false);
    panelView_->addSubview(contentView_);

    titleLabel_ = popAlertMakeLabel(title, platform::Font::boldSystemFont(17));
    messageLabel_ = popAlertMakeLabel(message, platform::Font::systemFont(13));
    contentView_->addSubview(titleLabel_);
    contentView_->addSubview(messageLabel_);

    // An alert whose buttons offer no cancel stays until a button is
    // pressed; a sheet can always be tapped away.
    if (style_ == KSPopAlertStyleAlert && !actions.empty())
        autoDismissWhenTapBG_ = false;
    // With several cancel actions the last one wins. An alert with {default, cancel} ends with
    // backdrop taps on and index 1; one with a single default action keeps them off and the index
    // at -1.
    for (size_t i = 0; i < actions.size(); ++i) {
        if (actions[i]->style() == KSPopAlertActionStyleCancel) {
            autoDismissWhenTapBG_ = true;
            cancelButtonIndex_ = static_cast<int64_t>(i);
        }
    }
    makeButtons(actions);
}

void KSPopAlertView::makeButtons(const KSPopAlertActions& actions) {
    for (size_t i = 0; i < actions.size(); ++i) {
        const auto& action = *actions[i];
        auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom);
        // The tag is how didClickButton learns which action was pressed.
        button->setTag(static_cast<int64_t>(i));
        button->setTitleForState(action.title(), platform::ControlStateNormal);
        button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Center);
        button->setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Center);
        button->setEnabled(action.enable());
        Color tint = action.style() == KSPopAlertActionStyleDestructive ? Color{1, 0, 0, 1}
                                                                        : Color{0, 0.5, 1, 1};
        button->setTitleColorForState(tint, platform::ControlStateNormal);
        tint.alpha = 0.5;
        button->setTitleColorForState(tint, platform::ControlStateHighlighted);
        button->addTargetActionForControlEvents(
            this,
            [this](platform::Control& sender, const platform::Event*) {
                didClickButton(static_cast<platform::Button&>(sender));
            },
            platform::ControlEventTouchUpInside);
        // Each button gets a line at the same index, which the layout relies on when it walks both
        // lists together.
        auto line = std::make_shared<platform::View>();
        line->setBackgroundColor(Color{200.0 / 255, 200.0 / 255, 190.0 / 255, 1});
        contentView_->addSubview(line);
        contentView_->addSubview(button);
        buttons_.push_back(button);
        lines_.push_back(line);
    }
}

// Null covers a lost delegate, no target and a target outside a window; the layout then centres
// the card instead of placing it beside a view.
std::shared_ptr<platform::View> KSPopAlertView::targetView() {
    auto d = delegate();
    if (!d)
        return nullptr;
    auto view = d->targetViewForAlertView(*this);
    return view && view->window() ? view : nullptr;
}

void KSPopAlertView::setMessage(const std::optional<std::string>& message) {
    messageLabel_->setText(message.value_or(std::string()));
    customLayoutSubviews();
}

void KSPopAlertView::layoutSubviews() {
    customLayoutSubviews();
}

// Runs from showInViewAnimated, setMessage and layoutSubviews, so it must give the same result
// when repeated. It first stacks the contents, with h as the running height, then places the card
// and last decides whether the contents scroll.
void KSPopAlertView::customLayoutSubviews() {
    const Rect b = bounds();
    const platform::EdgeInsets safe = safeAreaInsets();
    const bool phone = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch();
    backgroundView_->setFrame(b);

    // The width is capped by device and never falls below 64. With no side insets, a phone host
    // 375 wide gives min(359, 320) = 320, and one 300 wide gives 284.
    double cw =
        std::max(std::min(b.width - 16 - safe.left - safe.right, phone ? 320.0 : 414.0), 64.0);
    double tw = cw - 40;
    double h = 0;
    double th = popAlertFittedHeight(*titleLabel_, tw);
    // A title 20 high leaves h at 32. A message 16 high then starts at y 40 and brings h to 64,
    // and the gap before the buttons makes it 79.
    if (th > 0) {
        titleLabel_->setFrame(Rect{20, 6, tw, th});
        h = th + 12;
    }
    double mh = popAlertFittedHeight(*messageLabel_, tw);
    if (mh > 0) {
        messageLabel_->setFrame(Rect{20, h + 8, tw, mh});
        h += mh + 16;
    }
    h += 15;

    if (style_ == KSPopAlertStyleAlert && buttons_.size() == 2) {
        lines_[0]->setFrame(Rect{0, h, cw, 1});
        h += 1;
        double half = std::round((cw - 1) / 2);
        lines_[1]->setFrame(Rect{half, h, 1, kPopAlertButtonHeight});
        buttons_[0]->setFrame(Rect{0, h, half, kPopAlertButtonHeight});
        buttons_[1]->setFrame(Rect{half + 2, h, cw - half - 2, kPopAlertButtonHeight});
        h += kPopAlertButtonHeight;
    } else {
        for (size_t i = 0; i < buttons_.size(); ++i) {
            lines_[i]->setFrame(Rect{0, h, cw, 1});
            buttons_[i]->setFrame(Rect{0, h + 1, cw, kPopAlertButtonHeight});
            h += kPopAlertButtonHeight + 1;
        }
    }

    // The card is h plus the 18 left free above the scroll view. In a host 667 high without
    // insets, bottom is 659: h 124 puts the top at 517, while h 700 pins it to 50 and leaves a
    // card 609 high.
    double bottom = b.y + b.height - 8 - safe.bottom;
    double top = std::max(bottom - (h + 18), kPopAlertTopLimit);
    double ch = std::max(bottom - top, 0.0);
    Rect card{(b.width - cw) / 2, top, cw, ch};
    if (!phone) {
        double band = b.height - kPopAlertTopLimit;
        if (auto target = targetView()) {
            // The target's rectangle is converted into this view's coordinates, the ones the card
            // is placed in.
            Rect targetRect = target->convertRectToView(target->bounds(), this);
            card = KSPlatformRect(KSGPanelFrameForTargetRect(
                true, KSGPanelSidePreferenceDecide, KSGRectFromPlatform(targetRect),
                KSGRect{{8, kPopAlertTopLimit}, {b.width - 16, band - 8}}, KSGSize{cw, ch}, 30));
        } else if (ch < band) {
            card.y = kPopAlertTopLimit + (band - ch) / 2;
        }
    }
    // Bounds and centre, not the frame: the card may be under its
    // entrance transform while laid out.
    panelView_->setBounds(Rect{0, 0, card.width, card.height});
    panelView_->setCenter(platform::Point{card.x + card.width / 2, card.y + card.height / 2});
    panelEffectView_->setFrame(Rect{0, 0, card.width, card.height});
    contentView_->setFrame(Rect{0, 18, card.width, std::max(card.height - 18, 0.0)});
    contentView_->setContentSize(Size{tw, h});
    // Scrolling is enabled only when the content is cut off: a visible height of 591 for h 700
    // needs it.
    contentView_->setScrollEnabled(contentView_->bounds().height < h);
}

bool KSPopAlertView::showInViewAnimated(platform::View* host, bool animated) {
    if (!host) {
        KSLogError("Alert can not show in a view is nil");
        return false;
    }
    setHidden(false);
    setFrame(host->bounds());
    // An earlier dismissal may have left the card hidden, transformed and faded out. The transform
    // is cleared before the layout, and the new starting transform set after it, because that one
    // reads the card's fresh bounds.
    panelView_->setTransform(platform::AffineTransform());
    customLayoutSubviews();
    if (superview() != host)
        host->addSubview(sharedView());
    if (!animated) {
        panelView_->setTransform(platform::AffineTransform());
        backgroundView_->setBackgroundColor(kPopAlertBackdropColor);
        panelView_->setAlpha(1);
        return true;
    }
    // The starting state is set outside the animation block, so that the block has something to
    // animate from.
    panelView_->setAlpha(0);
    panelView_->setTransform(popAlertCardTransform(*panelView_, 0.8));
    backgroundView_->setBackgroundColor(kPopAlertClearColor);
    auto card = panelView_;
    auto backdrop = backgroundView_;
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, platform::ViewAnimationOptionCurveEaseOut,
        [card, backdrop] {
            card->setTransform(platform::AffineTransform());
            backdrop->setBackgroundColor(kPopAlertBackdropColor);
            card->setAlpha(1);
        },
        {});
    return true;
}

void KSPopAlertView::dismissAnimated(bool animated) {
    // The completion holds this pointer, which keeps the view alive until the animation has ended.
    auto self = std::static_pointer_cast<KSPopAlertView>(sharedView());
    // The delegate is told while the view is still in its superview, and hiding and removal
    // follow. dismissButtonIndex_ is read here, not when the dismissal starts, so callers set it
    // before calling dismissAnimated.
    auto finish = [self] {
        if (auto d = self->delegate())
            d->alertViewDidDismissedWithButtonIndex(*self, self->dismissButtonIndex_);
        self->setHidden(true);
        self->removeFromSuperview();
    };
    if (!animated || !self) {
        finish();
        return;
    }
    auto card = panelView_;
    auto backdrop = backgroundView_;
    auto gone = popAlertCardTransform(*card, 1.15);
    // The completion ignores its flag, so an interrupted animation still notifies the delegate and
    // removes the view.
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.15, 0, platform::ViewAnimationOptionCurveEaseIn,
        [card, backdrop, gone] {
            card->setTransform(gone);
            backdrop->setBackgroundColor(kPopAlertClearColor);
            card->setAlpha(0);
        },
        [finish](bool) { finish(); });
}

// The action's handler isn't run here; the view just passes the index on through the delegate.
void KSPopAlertView::didClickButton(platform::Button& button) {
    dismissButtonIndex_ = button.tag();
    dismissAnimated(true);
}

bool KSPopAlertView::accessibilityPerformEscape() {
    // An alert that offers no cancel waits for its buttons.
    if (!autoDismissWhenTapBG_)
        return false;
    // A second Esc while it fades away passes on to what lies below.
    if (!panelView_ || panelView_->alpha() < 0.01 || !window())
        return false;
    // Stays -1 for a sheet without a cancel action, which tells the delegate that no button closed
    // it.
    dismissButtonIndex_ = cancelButtonIndex_;
    dismissAnimated(true);
    return true;
}

void KSPopAlertView::touchesEnded(const platform::TouchList& touches,
                                  const platform::Event& event) {
    platform::View::touchesEnded(touches, event);
    if (!autoDismissWhenTapBG_ || touches.size() != 1)
        return;
    // The point is taken in the card's own coordinates and so compares directly with its bounds.
    // The right and bottom edges count as outside: on a card 320 wide, x 319 is inside and x 320
    // dismisses.
    platform::Point p = touches.front()->locationInView(panelView_.get());
    Rect cardBounds = panelView_->bounds();
    bool inside = p.x >= cardBounds.x && p.y >= cardBounds.y &&
                  p.x < cardBounds.x + cardBounds.width && p.y < cardBounds.y + cardBounds.height;
    if (inside)
        return;
    dismissButtonIndex_ = cancelButtonIndex_;
    dismissAnimated(true);
}
