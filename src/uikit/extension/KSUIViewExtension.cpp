/*
 * Renders a view tree into an image, searches a view's constraints and plays canned animations.
 * The snapshot calls all end in the one that takes a maximum size, which makes a bitmap context
 * current just for the drawing. Shake, pulse and rotation are keyed animation records added to the
 * view, while the bubble changes the view's real transform and alpha in chained stages. Those
 * stages hold the view weakly and start one another from their completion handlers. The shake
 * draws its offsets from one generator shared by the whole process, so seeding it affects later
 * shakes on every view.
 */
#include "uikit/extension/KSUIViewExtension.h"

#include <cmath>
#include <numbers>
#include <random>

#include "foundation/log/KSFileLog.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "platform/Screen.h"
#include "platform/graphics/GraphicsContext.h"

using platform::AffineTransform;
using platform::AnimationRecord;
using platform::Array;
using platform::Size;
using platform::Value;
using platform::View;

namespace {

// Seeded from the system's random source on first use. The object is never deleted, so no
// destructor runs for it at program exit.
std::mt19937_64& ksuiviewShakeRandom() {
    static auto* generator = new std::mt19937_64(std::random_device{}());
    return *generator;
}

Value ksuiviewTransformValue(const AffineTransform& t) {
    return Value(Array{Value(t.a), Value(t.b), Value(t.c), Value(t.d), Value(t.tx), Value(t.ty)});
}

// Rounds up to whole cycles, so a loop ends on its last value and may outlast stopAfter: a
// duration of 0.8 with stopAfter 2 gives ceil(2.5) = 3 cycles, or 2.4 seconds.
double ksuiviewRepeatCount(double duration, double stopAfter) {
    if (stopAfter <= 0)
        return std::numeric_limits<double>::infinity();
    return std::ceil(stopAfter / duration);
}

AnimationRecord ksuiviewLoopRecord(const char* keyPath, Array values, std::vector<double> keyTimes,
                                   double duration, double stopAfter) {
    AnimationRecord record;
    record.keyPath = keyPath;
    record.values = Value(std::move(values));
    record.keyTimes = std::move(keyTimes);
    record.calculationMode = "paced";
    record.removedOnCompletion = true;
    record.duration = duration;
    record.repeatCount = ksuiviewRepeatCount(duration, stopAfter);
    return record;
}

// Starts one stage without delay and hands next to the platform as its completion. The animation
// block takes a weak pointer, so a pending stage does not keep the view alive, and it changes
// nothing once the view is gone.
void ksuiviewAnimateStage(View& view, double duration, uint64_t options, double scale, double alpha,
                          std::function<void(bool)> next) {
    std::weak_ptr<View> weak = view.sharedView();
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        duration, 0, options,
        [weak, scale, alpha] {
            if (auto v = weak.lock()) {
                v->setTransform(platform::affineTransformMakeScale(scale, scale));
                v->setAlpha(alpha);
            }
        },
        std::move(next));
}

} // namespace

namespace KSUIView {

std::shared_ptr<KSImage> snapshotImageWithMaxSizeOpaque(View& view, Size maxSize, bool opaque) {
    Size size{view.bounds().width, view.bounds().height};
    // Only a maximum with both sides zero means "no limit"; with a single zero side the size still
    // goes through the fitting.
    if (!(maxSize.width == 0 && maxSize.height == 0)) {
        KSGSize fitted = KSGSizeFitInSize(1, KSGSize{size.width, size.height},
                                          KSGSize{maxSize.width, maxSize.height});
        size = Size{fitted.width, fitted.height};
    }
    double scale = platform::mainScreenScale();
    auto context = platform::GraphicsContext::makeImageContext(size, opaque, scale);
    // Leaves before the push, so a failed context never becomes current and needs no matching pop.
    if (!context)
        return nullptr;
    // The view draws into whichever context is current. The pop has to follow the drawing, or
    // later drawing by other code would land in this bitmap.
    platform::GraphicsContext::pushCurrent(context.get());
    view.drawViewHierarchyInRect(platform::Rect{0, 0, size.width, size.height});
    platform::GraphicsContext::popCurrent();
    return std::make_shared<KSImage>(context->finishBitmap(), scale);
}

std::shared_ptr<KSImage> snapshotImage(View& view) {
    return snapshotImageWithMaxSizeOpaque(view, Size{}, false);
}

std::shared_ptr<KSImage> snapshotImageWithOpaque(View& view, bool opaque) {
    return snapshotImageWithMaxSizeOpaque(view, Size{}, opaque);
}

void bringToFront(View& view) {
    if (View* superview = view.superview())
        superview->bringSubviewToFront(&view);
}

// A constraint whose first item has been destroyed locks to null and so never matches the view.
std::shared_ptr<platform::LayoutConstraint>
firstConstrainOfAttribute(const View& view, platform::LayoutAttribute attribute) {
    for (const auto& c : view.constraints())
        if (c->item.lock().get() == &view && c->attribute == attribute)
            return c;
    return nullptr;
}

// Passing null as item matches constraints whose second item is absent or already destroyed, since
// both lock to null.
std::shared_ptr<platform::LayoutConstraint>
firstConstrainOfSecondItemAttribute(const View& view, const View* item,
                                    platform::LayoutAttribute attribute) {
    for (const auto& c : view.constraints())
        if (c->item.lock().get() == &view && c->toItem.lock().get() == item &&
            c->attribute == attribute)
            return c;
    return nullptr;
}

void seedShakeRandomGenerator(uint64_t seed) {
    ksuiviewShakeRandom().seed(seed);
}

void playShakeAnimateWithShakeCountDuration(View& view, int32_t shakeCount, double duration) {
    // Fewer than two frames would be no shake at all (or a negative count).
    if (shakeCount < 1) {
        KSLogError("shake count %d below 1: nothing played", shakeCount);
        return;
    }
    AffineTransform current = view.transform();
    Array frames;
    for (int32_t i = 0; i < shakeCount; ++i) {
        // The low two bits give 0 to 3, so the distance is 3 to 6 whole points. Even frames go
        // left and odd ones right: random bits 2 at i = 0 give -5, and bits 0 at i = 1 give +3.
        double offset = double((ksuiviewShakeRandom()() & 3) + 3) * (i % 2 == 0 ? -1 : 1);
        // Translated inside the current transform, as the platform's
        // translate of a transform does.
        frames.push_back(ksuiviewTransformValue(platform::affineTransformConcat(
            platform::affineTransformMakeTranslation(offset, 0), current)));
    }
    // Needs at least one frame, which the check on shakeCount above ensures. A count of 4 yields 5
    // frames, and the closing one repeats the first offset, not the resting position.
    frames.push_back(frames.front());
    AnimationRecord record;
    record.keyPath = "transform";
    record.values = Value(std::move(frames));
    record.duration = duration;
    view.addAnimationForKey(record, kKSShakeAnimationKey);
}

// Removing the running pulse first makes a repeated call start again from the beginning with the
// new timing. Opacity begins and ends at 0, so successive cycles join without a jump.
void playLoopPulseAnimateWithDurationStopAfter(View& view, double duration, double stopAfter) {
    view.removeAnimationForKey(kKSPulseAnimationKey);
    view.addAnimationForKey(ksuiviewLoopRecord("opacity",
                                               Array{Value(0.0f), Value(0.8f), Value(0.0f)},
                                               {0, 0.65, 1}, duration, stopAfter),
                            kKSPulseAnimationKey);
}

// Restarts like the pulse. The values climb by a quarter turn per step to a full turn, which looks
// the same as angle 0, so the seam between cycles does not show.
void playLoopRotateAnimateWithDurationStopAfter(View& view, double duration, double stopAfter) {
    constexpr double pi = std::numbers::pi;
    view.removeAnimationForKey(kKSRotateAnimationKey);
    view.addAnimationForKey(ksuiviewLoopRecord("transform.rotation",
                                               Array{Value(0.0), Value(pi / 2), Value(pi),
                                                     Value(3 * pi / 2), Value(2 * pi)},
                                               {0, 0.25, 0.5, 0.75, 1}, duration, stopAfter),
                            kKSRotateAnimationKey);
}

void playBubbleAnimationWithDurationCompletion(View& view, double duration,
                                               std::function<void(bool finished)> completion) {
    // Any negative scale means "keep the current transform"; -1 is passed for that.
    playBubbleAnimationWithInitialScaleDurationCompletion(view, -1, duration,
                                                          std::move(completion));
}

void playBubbleAnimationWithInitialScaleDurationCompletion(
    View& view, double initialScale, double duration,
    std::function<void(bool finished)> completion) {
    if (initialScale >= 0)
        view.setTransform(platform::affineTransformMakeScale(initialScale, initialScale));
    // Read once, before the first stage alters it, because the later stages work from this value.
    // Starting at alpha 1, the stages aim for 0.5, 0.7 and then 1.
    double alpha = view.alpha();
    // Each of the three stages lasts half the duration, so the whole effect takes one and a half
    // times it: 0.4 gives 3 x 0.2 = 0.6 seconds.
    double half = duration / 2;
    std::weak_ptr<View> weak = view.sharedView();
    // Accepts an empty completion, so the stages can call it unconditionally.
    auto finish = [completion](bool finished) {
        if (completion)
            completion(finished);
    };
    // The stages are built last to first because each lambda captures the one that follows it. If
    // the view has died between stages, the chain stops and the completion is told false. The
    // incoming finished flag is ignored, so an interrupted stage still leads to the next.
    auto third = [weak, half, alpha, finish](bool) {
        auto v = weak.lock();
        if (!v)
            return finish(false);
        // Scale 1 sets the plain identity, so a transform the view had before the bubble is not
        // restored.
        ksuiviewAnimateStage(*v, half, platform::ViewAnimationOptionCurveEaseOut, 1, alpha, finish);
    };
    auto second = [weak, half, alpha, third, finish](bool) {
        auto v = weak.lock();
        if (!v)
            return finish(false);
        ksuiviewAnimateStage(*v, half, platform::ViewAnimationOptionCurveEaseOut, 0.95, alpha * 0.7,
                             third);
    };
    ksuiviewAnimateStage(view, half, platform::ViewAnimationOptionCurveEaseInOut, 1.15, alpha * 0.5,
                         second);
}

} // namespace KSUIView
