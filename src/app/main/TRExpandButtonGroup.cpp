/*
 * Builds and runs a ring of buttons that grows out of a point, follows one finger, fires the
 * button picked and shrinks away. Presenting starts a two-step animation, and the ring becomes
 * ready when that ends with the finger still down; touch handlers and animation completions share
 * the status and the touching flag to decide what may happen next. A touch must therefore begin
 * before the growth ends, or the ring closes itself. Moves change highlights while the ring is
 * ready, and the lift turns a highlight, a near button or a quick swipe into one fired button. The
 * start point and later points are all read in the superview, so they can be compared.
 */
#include "app/main/TRExpandButtonGroup.h"

#include <algorithm>
#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "platform/graphics/GraphicsContext.h"
#include "ui/Touch.h"

namespace {

// The buttons sit this share of the radius away from the centre.
constexpr double kGroupButtonDistanceShare = 80.0 / 105.0;
constexpr double kGroupGrowDuration = 0.2;
constexpr double kGroupGrowOvershoot = 1.1;
constexpr double kGroupSettleDuration = 0.05;
constexpr double kGroupStartScale = 0.1;
constexpr double kGroupStartAlpha = 0.5;
constexpr double kGroupShrinkDuration = 0.2;
constexpr double kGroupEndScale = 0.3;

// The reach is a square, not a circle: a finger 40 points off on both axes still hits, though it
// is about 57 points away.
bool groupWithinHitRange(platform::Point a, platform::Point b) {
    return std::fabs(a.x - b.x) <= TRExpandButtonGroup::kHitRange &&
           std::fabs(a.y - b.y) <= TRExpandButtonGroup::kHitRange;
}

// A move of `along` points in the direction and `across` points sideways.
bool groupIsSwipe(double along, double across) {
    // With at least 40 points along and at most 30 across, one move cannot count as a swipe in two
    // directions.
    return along >= TRExpandButtonGroup::kSwipeMin && along <= TRExpandButtonGroup::kSwipeMax &&
           std::fabs(across) <= TRExpandButtonGroup::kSwipeAcross;
}

} // namespace

std::shared_ptr<TRExpandButtonGroup>
TRExpandButtonGroup::groupWithButtonIDs(int32_t leftID, int32_t topID, int32_t rightID,
                                        int32_t bottomID, int32_t centerID, double radius,
                                        const std::shared_ptr<TRExpandButtonDelegate>& delegate) {
    if (!leftID && !topID && !rightID && !bottomID && !centerID)
        return nullptr;
    std::vector<std::shared_ptr<TRExpandButton>> buttons;
    // Left, right, top, bottom, then centre is the list order, unlike the parameter order. Ids of
    // 0 leave no gap: with just left, bottom and centre set, they get indexes 0, 1 and 2.
    const std::pair<int32_t, int32_t> order[] = {{leftID, TRExpandButtonPositionLeft},
                                                 {rightID, TRExpandButtonPositionRight},
                                                 {topID, TRExpandButtonPositionTop},
                                                 {bottomID, TRExpandButtonPositionBottom}};
    for (const auto& [buttonID, position] : order) {
        if (auto b = TRExpandButton::buttonWithIDPositionDelegate(buttonID, position, delegate))
            buttons.push_back(b);
    }
    // The centre starts highlighted: lifting without moving picks it.
    if (auto centre = TRExpandButton::buttonWithIDPositionDelegate(
            centerID, TRExpandButtonPositionCenter, delegate)) {
        centre->setHighlighted(true);
        // The centre goes last because searches take the first match. It is highlighted from the
        // start, so a lift near a side button without a prior move still picks the side button.
        buttons.push_back(centre);
    }
    return std::make_shared<TRExpandButtonGroup>(radius, std::move(buttons));
}

TRExpandButtonGroup::TRExpandButtonGroup(double radius,
                                         std::vector<std::shared_ptr<TRExpandButton>> buttons)
    : fillColor_(platform::Color::white(36.0 / 255.0, 1)) {
    // A radius of 90 becomes 105, giving a 210 by 210 frame. The clamp comes first because the
    // frame is built from the stored radius.
    radius_ = std::max(radius, kMinimumRadius);
    setFrame(platform::Rect{0, 0, radius_ * 2, radius_ * 2});
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    setUserInteractionEnabled(true);
    setButtons(std::move(buttons));
}

TRExpandButtonGroup::~TRExpandButtonGroup() = default;

void TRExpandButtonGroup::setRadius(double radius) {
    radius_ = std::max(radius, kMinimumRadius);
    const platform::Point c = center();
    setBounds(platform::Rect{0, 0, radius_ * 2, radius_ * 2});
    setCenter(c);
    needRedraw_ = true;
    setNeedsDisplay();
    setNeedsLayout();
}

void TRExpandButtonGroup::setButtons(std::vector<std::shared_ptr<TRExpandButton>> buttons) {
    // The old buttons leave the view before the list is replaced; afterwards nothing here would
    // still refer to them.
    for (const auto& b : buttons_)
        b->removeFromSuperview();
    buttons_ = std::move(buttons);
    for (const auto& b : buttons_)
        addSubview(b);
    setNeedsLayout();
}

std::shared_ptr<TRExpandButton> TRExpandButtonGroup::buttonAtIndex(int64_t index) const {
    if (index < 0 || index >= int64_t(buttons_.size())) {
        KSLogError("Can not find expand button at index: %ld", index);
        return nullptr;
    }
    return buttons_[size_t(index)];
}

void TRExpandButtonGroup::setBackgroundFillColor(const platform::Color& color) {
    fillColor_ = color;
    // The flag must be set along with the display request, since drawing returns early without it.
    needRedraw_ = true;
    setNeedsDisplay();
}

void TRExpandButtonGroup::layoutSubviews() {
    platform::View::layoutSubviews();
    const platform::Rect b = bounds();
    const platform::Point c{b.x + b.width / 2, b.y + b.height / 2};
    for (const auto& button : buttons_)
        button->adjustToFitGroupCenterWithDistance(c, radius_ * kGroupButtonDistanceShare);
}

void TRExpandButtonGroup::drawRect(const platform::Rect& rect) {
    (void)rect;
    auto* context = platform::GraphicsContext::current();
    if (!context || !needRedraw_)
        return;
    context->setFillColor(fillColor_);
    context->fillEllipseInRect(bounds());
    needRedraw_ = false;
}

platform::View* TRExpandButtonGroup::hitTest(platform::Point point, const platform::Event* event) {
    if (!pointInside(point, event)) {
        // A touch outside the ring closes it. The null result leaves that touch unclaimed by the
        // ring.
        dismiss();
        return nullptr;
    }
    return platform::View::hitTest(point, event);
}

void TRExpandButtonGroup::presentInViewCenterAtCompletion(platform::View* view,
                                                          platform::Point center,
                                                          std::function<void()> completion) {
    // A second call while the ring is growing or ready is ignored, and its completion is dropped
    // without being called.
    if (!view || superview() == view || status_ == kPresenting || status_ == kReady)
        return;
    status_ = kPresenting;
    presentCompletion_ = std::move(completion);
    setCenter(center);
    setTransform(platform::affineTransformMakeScale(kGroupStartScale, kGroupStartScale));
    setAlpha(kGroupStartAlpha);
    view->addSubview(sharedView());
    // Places the buttons now, before the animation block runs, so that the block changes just the
    // ring's alpha and scale.
    layoutIfNeeded();
    // The completions hold the ring weakly: it keeps them while it animates.
    std::weak_ptr<TRExpandButtonGroup> weak =
        std::static_pointer_cast<TRExpandButtonGroup>(sharedView());
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        kGroupGrowDuration, 0, platform::ViewAnimationOptionCurveEaseOut,
        [this] {
            setAlpha(1);
            setTransform(
                platform::affineTransformMakeScale(kGroupGrowOvershoot, kGroupGrowOvershoot));
        },
        [weak](bool grown) {
            auto self = weak.lock();
            if (!self)
                return;
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                kGroupSettleDuration, 0, platform::ViewAnimationOptionCurveLinear,
                [&self] { self->setTransform(platform::AffineTransform{}); },
                [weak, grown](bool settled) {
                    if (auto group = weak.lock())
                        group->finishPresenting(grown && settled);
                });
        });
}

void TRExpandButtonGroup::finishPresenting(bool finished) {
    // The finger may have lifted during the 0.25 of growing and settling. Such a ring never
    // becomes ready and its present completion is not run; it closes here, also after a swipe that
    // already fired.
    if (!isTouching_) {
        dismiss();
        return;
    }
    if (!finished)
        return;
    status_ = kReady;
    // The completion is moved out before the call, so it runs once and may itself set up another
    // presentation.
    auto completion = std::move(presentCompletion_);
    presentCompletion_ = nullptr;
    if (completion)
        completion();
}

void TRExpandButtonGroup::dismiss() {
    if (!superview() || status_ == kIdle || status_ == kDismissing)
        return;
    status_ = kDismissing;
    std::weak_ptr<TRExpandButtonGroup> weak =
        std::static_pointer_cast<TRExpandButtonGroup>(sharedView());
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        kGroupShrinkDuration, 0, platform::ViewAnimationOptionCurveEaseIn,
        [this] {
            setAlpha(0);
            setTransform(platform::affineTransformMakeScale(kGroupEndScale, kGroupEndScale));
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            self->removeFromSuperview();
            // Alpha and scale go back to normal once the ring is off screen, and the status turns
            // idle before the block runs, so the block finds a ring that can be presented again.
            self->setAlpha(1);
            self->setTransform(platform::AffineTransform{});
            self->status_ = kIdle;
            auto block = self->dismissCompletion_;
            if (block)
                block();
        });
}

platform::Point TRExpandButtonGroup::pointInSuperview(const platform::Touch& touch) const {
    // The superview's coordinates do not change while the ring itself is being scaled.
    return touch.locationInView(superview());
}

std::shared_ptr<TRExpandButton>
TRExpandButtonGroup::touchHasHitButton(platform::Point point) const {
    for (const auto& button : buttons_) {
        if (groupWithinHitRange(button->centerForHitTestInView(superview()), point))
            return button;
    }
    return nullptr;
}

std::shared_ptr<TRExpandButton>
TRExpandButtonGroup::touchHasSwipeToButton(platform::Point point) const {
    // Y grows downwards. From (100, 100) to (105, 40) gives dx 5 and dy -60, so the top button
    // sees 60 along and 5 across and matches. The centre has no direction and falls to the default
    // case.
    const double dx = point.x - startPoint_.x;
    const double dy = point.y - startPoint_.y;
    for (const auto& button : buttons_) {
        bool swiped = false;
        switch (button->position()) {
        case TRExpandButtonPositionBottom:
            swiped = groupIsSwipe(dy, dx);
            break;
        case TRExpandButtonPositionTop:
            swiped = groupIsSwipe(-dy, dx);
            break;
        case TRExpandButtonPositionLeft:
            swiped = groupIsSwipe(-dx, dy);
            break;
        case TRExpandButtonPositionRight:
            swiped = groupIsSwipe(dx, dy);
            break;
        default:
            break;
        }
        if (swiped)
            return button;
    }
    return nullptr;
}

void TRExpandButtonGroup::unhighlightAllAnimated(bool animated) {
    for (const auto& button : buttons_)
        button->setHighlightedAnimated(false, animated);
}

void TRExpandButtonGroup::touchesBegan(const platform::TouchList& touches,
                                       const platform::Event& event) {
    if (touches.empty())
        return;
    isTouching_ = true;
    touchingStartTime_ = event.timestamp();
    startPoint_ = pointInSuperview(*touches.front());
}

void TRExpandButtonGroup::touchesMoved(const platform::TouchList& touches,
                                       const platform::Event& event) {
    (void)event;
    if (!isReady() || touches.size() != 1)
        return;
    auto hit = touchHasHitButton(pointInSuperview(*touches.front()));
    // With no button in reach the hit is null and every highlight goes out, the centre's first one
    // included.
    for (const auto& button : buttons_)
        button->setHighlightedAnimated(button == hit, true);
}

void TRExpandButtonGroup::touchesEnded(const platform::TouchList& touches,
                                       const platform::Event& event) {
    // Cleared before any return, because the end of the growth reads it to choose between ready
    // and closing.
    isTouching_ = false;
    if (touches.size() != 1)
        return;
    const platform::Point point = pointInSuperview(*touches.front());
    std::shared_ptr<TRExpandButton> fired;
    if (isReady()) {
        for (const auto& button : buttons_) {
            if (button->isHighlighted() ||
                groupWithinHitRange(button->centerForHitTestInView(superview()), point)) {
                fired = button;
                break;
            }
        }
    }
    // Reached also while the ring is still growing, so a fast flick works before the buttons can
    // be hit. The time runs from the touch-down, and the highlight plays no part.
    if (!fired && event.timestamp() - touchingStartTime_ < kSwipeTime)
        fired = touchHasSwipeToButton(point);
    // A lift that picks nothing leaves a ready ring open; a later touch outside closes it.
    if (!fired)
        return;
    // Keep the ring while its delegate answers: the answer may dismiss it.
    auto self = std::static_pointer_cast<TRExpandButtonGroup>(sharedView());
    fired->setHighlighted(true);
    fired->fireClick();
    // The status is read again because the delegate may have dismissed the ring. A ring still
    // growing is left to the end of its animation.
    if (isReady()) {
        unhighlightAllAnimated(true);
        dismiss();
    }
}

void TRExpandButtonGroup::touchesCancelled(const platform::TouchList& touches,
                                           const platform::Event& event) {
    (void)touches;
    (void)event;
    isTouching_ = false;
    // A ring still growing needs nothing more here: with the touching flag cleared, it closes when
    // the growth ends.
    if (!isReady())
        return;
    touchingStartTime_ = 0;
    unhighlightAllAnimated(true);
    dismiss();
}
