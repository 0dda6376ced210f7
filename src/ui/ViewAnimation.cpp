/*
 * Keeps block animations as bookkeeping on the UI clock: the value to show at a given moment is
 * worked out on request from start time, duration and curve. The animate call pushes a context
 * frame and runs the caller's block; willChange, told of a change inside it, stores a
 * PropertyAnimation on the view and counts it in the frame's group. A clock task later ends the
 * group, drops its entries and runs the completion, unless replacement ends it sooner. Keyed
 * animations are separate: they are stored with a timed removal and do not alter the presentation
 * values.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <unordered_map>

#include "ui/UIThreadCheck.h"
#include "ui/View.h"
#include "ui/ViewInternal.h"

namespace platform {

// One block animation: its completion runs once, when all its changes have
// ended (finished) or the last of them was replaced (not finished).
struct AnimationGroupState {
    std::function<void(bool)> completion;
    bool finished = true;
    // Changes recorded and not replaced since. willChange raises it and animationReplace lowers
    // it; reaching the natural end leaves it alone.
    int remaining = 0;
    bool done = false;
    uint64_t endTask = 0;
    // One entry per change, so a view animating two properties is listed twice; dropping its
    // entries a second time finds nothing.
    std::vector<std::weak_ptr<View>> views;
};

struct PropertyAnimation {
    AnimatedValue from{};
    AnimatedValue to{};
    double start = 0;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::shared_ptr<AnimationGroupState> group;
};

struct ViewAnimationState {
    std::map<AnimatedProperty, PropertyAnimation> running;
    std::map<std::string, uint64_t> keyedRemovals;
};

namespace {

// Settings of one animate call while its block runs. Calls nest, and willChange reads only the
// innermost frame.
struct AnimationContextFrame {
    double duration = 0;
    double delay = 0;
    uint64_t options = 0;
    std::shared_ptr<AnimationGroupState> group;
};

std::vector<AnimationContextFrame>& animationContexts() {
    static auto* stack = new std::vector<AnimationContextFrame>;
    return *stack;
}

bool& animationsEnabledFlag() {
    static bool enabled = true;
    return enabled;
}

// Groups whose completion has not run yet, by their state: a group leaves
// in one step when it ends, however many are open (every annotation view
// arriving on a map opens one).
using AnimationOpenGroups =
    std::unordered_map<const AnimationGroupState*, std::weak_ptr<AnimationGroupState>>;
AnimationOpenGroups& animationOpenGroups() {
    static auto* groups = new AnimationOpenGroups;
    return *groups;
}

std::atomic<uint64_t>& animationGeneration() {
    static std::atomic<uint64_t> generation{1};
    return generation;
}

void animationFinishGroup(const std::shared_ptr<AnimationGroupState>& group, bool finished) {
    if (group->done)
        return;
    // Set before the completion runs, so a completion that leads back here for the same group
    // returns at the top.
    group->done = true;
    animationOpenGroups().erase(group.get());
    auto completion = std::move(group->completion);
    if (completion)
        completion(finished);
}

// Later, on the UI clock: never inside the call that caused it.
void animationFinishGroupLater(const std::shared_ptr<AnimationGroupState>& group, bool finished) {
    // The pending end is dropped first. A 2 second group whose last change is replaced after 0.5
    // seconds ends on the next turn, not 1.5 seconds later.
    if (group->endTask)
        UIClock::cancel(group->endTask);
    group->endTask = UIClock::scheduleAfter(0, [group, finished] {
        group->endTask = 0;
        animationFinishGroup(group, finished);
    });
}

// The normal end, when the time is up. The group's entries go before the completion runs, so
// presentation values read there no longer meet them. If one change was replaced on the way while
// others remained, finished is false here although the others ran through.
void animationEndGroup(const std::shared_ptr<AnimationGroupState>& group) {
    group->endTask = 0;
    for (auto& weak : group->views)
        if (auto view = weak.lock())
            View::Internal::dropFinishedAnimations(*view, group.get());
    View::Internal::bumpGeneration(); // the last frame differs from the one before
    animationFinishGroup(group, group->finished);
}

const char* animationKeyPath(AnimatedProperty p) {
    switch (p) {
    case AnimatedProperty::Center:
        return "position";
    case AnimatedProperty::Bounds:
        return "bounds";
    case AnimatedProperty::Transform:
        return "transform";
    case AnimatedProperty::Alpha:
        return "opacity";
    case AnimatedProperty::Background:
        return "backgroundColor";
    }
    return "";
}

// Takes only the numbers the property uses: a plain number for alpha, a list of 2 for center, 6
// for transform, 4 for bounds and background.
Value animationValue(AnimatedProperty p, const AnimatedValue& v) {
    size_t n = p == AnimatedProperty::Alpha       ? 1
               : p == AnimatedProperty::Center    ? 2
               : p == AnimatedProperty::Transform ? 6
                                                  : 4;
    if (n == 1)
        return Value(v[0]);
    Array list;
    for (size_t i = 0; i < n; ++i)
        list.push_back(Value(v[i]));
    return Value(list);
}

AnimationCurve animationCurveOfOptions(uint64_t options) {
    // The curve sits in bits 16 and 17. Options of 0x20000 shift down to 2, ease out; with neither
    // bit set the curve eases in and out.
    switch ((options >> 16) & 3) {
    case 1:
        return AnimationCurve::EaseIn;
    case 2:
        return AnimationCurve::EaseOut;
    case 3:
        return AnimationCurve::Linear;
    default:
        return AnimationCurve::EaseInOut;
    }
}

// Only the last requests are kept: the oldest gives way. A vector, not a
// deque: an empty deque still holds a block, and maps hold very many views
// that never animate.
void animationKeepRecord(std::vector<AnimationRecord>& log, AnimationRecord record) {
    // Makes room for one before adding. With a limit of 3 and 3 records, one is erased, two stay
    // and the new one brings the log back to 3.
    if (log.size() >= View::animationLogLimit)
        log.erase(log.begin(), log.end() - (View::animationLogLimit - 1));
    log.push_back(std::move(record));
}

// Removes a running animation of the property; its group loses a change
// and, when that was its last, ends unfinished.
void animationReplace(ViewAnimationState& state, AnimatedProperty property) {
    auto it = state.running.find(property);
    if (it == state.running.end())
        return;
    // Copied before the erase, since the entry may hold the last reference to the group.
    auto group = it->second.group;
    state.running.erase(it);
    if (!group || group->done)
        return;
    group->finished = false;
    if (--group->remaining <= 0)
        animationFinishGroupLater(group, false);
}

} // namespace

uint64_t View::Internal::generation() {
    return animationGeneration().load();
}

void View::Internal::bumpGeneration() {
    ++animationGeneration();
}

bool View::Internal::anyAnimationRunning() {
    for (const auto& [key, weak] : animationOpenGroups())
        if (auto group = weak.lock(); group && !group->done)
            return true;
    return false;
}

// End tasks stay scheduled; when they fire they still drop the entries, then find the group done
// and stop.
void View::Internal::abandonAnimations() {
    for (const auto& [key, weak] : animationOpenGroups())
        if (auto group = weak.lock())
            group->done = true; // its completion never runs
    animationOpenGroups().clear();
}

// Entries of other groups stay: the same property may by now belong to a newer animation. The
// group pointer is compared, not followed.
void View::Internal::dropFinishedAnimations(View& view, const AnimationGroupState* group) {
    if (!view.animationState_)
        return;
    auto& running = view.animationState_->running;
    for (auto it = running.begin(); it != running.end();)
        it = it->second.group.get() == group ? running.erase(it) : std::next(it);
}

// Takes the values before and after the change. Order matters below: the current presentation is
// read first, then the old animation is replaced, then the new entry is stored and counted.
void View::Internal::willChange(View& view, AnimatedProperty property, const AnimatedValue& from,
                                const AnimatedValue& to) {
    auto& contexts = animationContexts();
    // A delay alone is enough to animate: the old value is held, then the new one appears in one
    // step.
    bool animating = !contexts.empty() && animationsEnabledFlag() &&
                     (contexts.back().duration > 0 || contexts.back().delay > 0);
    if (!animating) {
        // A change made outside an animation ends the one running.
        if (view.animationState_)
            animationReplace(*view.animationState_, property);
        return;
    }
    AnimationContextFrame& frame = contexts.back();
    if (!view.animationState_)
        view.animationState_ = std::make_shared<ViewAnimationState>();
    ViewAnimationState& state = *view.animationState_;
    // By default the start is the old model value. If alpha runs linearly from 0 to 1 and is sent
    // back to 0 halfway, the start is 1; with the option below it is 0.5.
    AnimatedValue start = from;
    if (frame.options & ViewAnimationOptionBeginFromCurrentState)
        start = presentation(view, property, from);
    animationReplace(state, property);
    double now = UIClock::now();
    PropertyAnimation animation{
        start,      to, now + frame.delay, frame.duration, animationCurveOfOptions(frame.options),
        frame.group};
    state.running[property] = animation;
    ++frame.group->remaining;
    frame.group->views.push_back(view.sharedView());
    AnimationRecord record;
    record.keyPath = animationKeyPath(property);
    record.beginTime = animation.start;
    record.duration = animation.duration;
    record.curve = animation.curve;
    record.fromValue = animationValue(property, start);
    record.toValue = animationValue(property, to);
    animationKeepRecord(view.animationLog_, std::move(record));
}

AnimatedValue View::Internal::presentation(const View& view, AnimatedProperty property,
                                           const AnimatedValue& model) {
    if (!view.animationState_)
        return model;
    auto it = view.animationState_->running.find(property);
    if (it == view.animationState_->running.end())
        return model;
    const PropertyAnimation& a = it->second;
    double now = UIClock::now();
    // During the delay the starting value is shown, though the model may already hold the new one.
    if (now < a.start)
        return a.from;
    double t = a.duration > 0 ? (now - a.start) / a.duration : 1;
    // The entry can outlast its time until the group's end task runs; returning the model hides
    // that gap.
    if (t >= 1)
        return model;
    double f = animationCurveValue(a.curve, t);
    AnimatedValue out{};
    // From 10 to 20 over 2 seconds, 0.5 seconds in: t is 0.25, and with a linear curve the result
    // is 12.5.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = a.from[i] + (a.to[i] - a.from[i]) * f;
    return out;
}

void View::animateWithDurationDelayOptionsAnimationsCompletion(
    double duration, double delay, uint64_t options, const std::function<void()>& animations,
    std::function<void(bool finished)> completion) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // Negative, infinite and NaN times become 0; an infinite one would leave the group open for
    // ever.
    if (!std::isfinite(duration) || duration < 0)
        duration = 0;
    if (!std::isfinite(delay) || delay < 0)
        delay = 0;
    auto group = std::make_shared<AnimationGroupState>();
    group->completion = std::move(completion);
    animationOpenGroups()[group.get()] = group;
    animationContexts().push_back(AnimationContextFrame{duration, delay, options, group});
    if (animations)
        animations();
    animationContexts().pop_back();
    if (group->done)
        return;
    if (group->remaining == 0) {
        // Nothing to move: the completion comes on the next turn of the
        // clock, finished.
        group->endTask = UIClock::scheduleAfter(0, [group] { animationEndGroup(group); });
        return;
    }
    // One task serves the whole group, because its changes share this frame's delay and duration.
    group->endTask =
        UIClock::scheduleAfter(delay + duration, [group] { animationEndGroup(group); });
}

void View::animateWithDurationAnimationsCompletion(double duration,
                                                   const std::function<void()>& animations,
                                                   std::function<void(bool finished)> completion) {
    animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, 0, animations,
                                                        std::move(completion));
}

void View::animateWithDurationAnimations(double duration, const std::function<void()>& animations) {
    animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, 0, animations, {});
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    // The earlier value is put back, so calls can nest. Changes made in actions take the immediate
    // path in willChange, which also ends an animation running on the same property.
    bool was = animationsEnabledFlag();
    animationsEnabledFlag() = false;
    if (actions)
        actions();
    animationsEnabledFlag() = was;
}

bool View::areAnimationsEnabled() {
    return animationsEnabledFlag();
}

void View::setAnimationsEnabled(bool enabled) {
    animationsEnabledFlag() = enabled;
}

// Judged by time, not by the presence of entries; a delay counts as running. Keyed animations are
// not considered.
bool View::hasRunningAnimations() const {
    if (!animationState_)
        return false;
    double now = UIClock::now();
    for (const auto& [property, a] : animationState_->running)
        if (now < a.start + a.duration)
            return true;
    return false;
}

double View::presentationAlpha() const {
    return Internal::presentation(*this, AnimatedProperty::Alpha, animatedValueOf(alpha_))[0];
}

Point View::presentationCenter() const {
    auto v = Internal::presentation(*this, AnimatedProperty::Center, animatedValueOf(center_));
    return Point{v[0], v[1]};
}

Rect View::presentationBounds() const {
    auto v = Internal::presentation(*this, AnimatedProperty::Bounds, animatedValueOf(bounds_));
    return Rect{v[0], v[1], v[2], v[3]};
}

AffineTransform View::presentationTransform() const {
    auto v =
        Internal::presentation(*this, AnimatedProperty::Transform, animatedValueOf(transform_));
    return AffineTransform{v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<Color> View::presentationBackgroundColor() const {
    // Without a running entry the optional itself is returned, so an unset background stays unset
    // instead of becoming a color built from four numbers.
    if (!animationState_ || !animationState_->running.count(AnimatedProperty::Background))
        return background_;
    auto v =
        Internal::presentation(*this, AnimatedProperty::Background, animatedValueOf(background_));
    return Color{v[0], v[1], v[2], v[3]};
}

// --- Keyed layer animations ---------------------------------------------------

void View::addAnimationForKey(const AnimationRecord& animation, const std::string& key) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    AnimationRecord record = animation;
    record.key = key;
    if (record.beginTime <= 0)
        record.beginTime = UIClock::now();
    if (!animationState_)
        animationState_ = std::make_shared<ViewAnimationState>();
    // Also cancels the removal task of an earlier animation under this key, which would otherwise
    // delete the new one.
    removeAnimationForKey(key);
    keyedAnimations_.emplace_back(key, record);
    animationKeepRecord(animationLog_, record);
    double repeats = record.repeatCount > 0 ? record.repeatCount : 1;
    // A duration of 0.5 repeated 3 times with autoreverse lasts 0.5 * 3 * 2 = 3. An infinite
    // repeat count makes the total infinite, and the animation then stays until removed.
    double total = record.duration * repeats * (record.autoreverses ? 2 : 1);
    if (record.removedOnCompletion && std::isfinite(total)) {
        std::weak_ptr<View> weak = sharedView();
        auto state = animationState_;
        uint64_t id = UIClock::scheduleAt(record.beginTime + total, [weak, key, state] {
            auto view = weak.lock();
            if (!view)
                return;
            auto& list = view->keyedAnimations_;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const auto& entry) { return entry.first == key; }),
                       list.end());
            state->keyedRemovals.erase(key);
        });
        animationState_->keyedRemovals[key] = id;
    }
}

void View::removeAnimationForKey(const std::string& key) {
    keyedAnimations_.erase(std::remove_if(keyedAnimations_.begin(), keyedAnimations_.end(),
                                          [&](const auto& entry) { return entry.first == key; }),
                           keyedAnimations_.end());
    if (animationState_) {
        auto it = animationState_->keyedRemovals.find(key);
        if (it != animationState_->keyedRemovals.end()) {
            UIClock::cancel(it->second);
            animationState_->keyedRemovals.erase(it);
        }
    }
}

void View::removeAllAnimations() {
    keyedAnimations_.clear();
    if (!animationState_)
        return;
    for (auto& [key, id] : animationState_->keyedRemovals)
        UIClock::cancel(id);
    animationState_->keyedRemovals.clear();
    // Collected first, because animationReplace erases from the map being walked. Groups that lose
    // their last change here end unfinished on a later turn.
    std::vector<AnimatedProperty> properties;
    for (auto& [property, a] : animationState_->running)
        properties.push_back(property);
    for (auto property : properties)
        animationReplace(*animationState_, property);
}

std::optional<AnimationRecord> View::animationForKey(const std::string& key) const {
    for (const auto& [k, record] : keyedAnimations_)
        if (k == key)
            return record;
    return std::nullopt;
}

// In the order the animations were added; a key added again moves to the end.
std::vector<std::string> View::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, record] : keyedAnimations_)
        keys.push_back(k);
    return keys;
}

} // namespace platform
