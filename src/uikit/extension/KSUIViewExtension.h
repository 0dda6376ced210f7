#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/image/KSImage.h"
#include "ui/View.h"

// General view operations: snapshots, look-ups in the tree and among the
// view's own constraints, and the canned animations.
namespace KSUIView {

// The view tree drawn at the main screen's scale: the bounds size, or, for
// a maximum other than zero, that size fitted into it by aspect fit.
std::shared_ptr<KSImage> snapshotImageWithMaxSizeOpaque(platform::View& view,
                                                        platform::Size maxSize, bool opaque);
std::shared_ptr<KSImage> snapshotImage(platform::View& view);
std::shared_ptr<KSImage> snapshotImageWithOpaque(platform::View& view, bool opaque);

// The nearest ancestor of the class, or null.
template <typename T> T* superviewOfClass(const platform::View& view) {
    for (platform::View* v = view.superview(); v; v = v->superview())
        if (auto* found = dynamic_cast<T*>(v))
            return found;
    return nullptr;
}
void bringToFront(platform::View& view);
// The first of the view's own constraints whose first item is the view,
// with the attribute (and the second item), or null.
std::shared_ptr<platform::LayoutConstraint>
firstConstrainOfAttribute(const platform::View& view, platform::LayoutAttribute attribute);
std::shared_ptr<platform::LayoutConstraint>
firstConstrainOfSecondItemAttribute(const platform::View& view, const platform::View* item,
                                    platform::LayoutAttribute attribute);

// Animations, played on the UI clock. The keyed ones replace what runs
// under their key.
inline constexpr const char* kKSShakeAnimationKey = "ksAnimateShakeView";
inline constexpr const char* kKSPulseAnimationKey = "ks.animation.loop.pulse";
inline constexpr const char* kKSRotateAnimationKey = "ks.animation.loop.rotate";

// Count + 1 frames of the current transform moved 3-6 points, alternately
// left and right, the last equal to the first. A count below 1 plays
// nothing.
void playShakeAnimateWithShakeCountDuration(platform::View& view, int32_t shakeCount,
                                            double duration);
// The shake's offsets come from this generator; tests seed it.
void seedShakeRandomGenerator(uint64_t seed);
// One pulse (or turn) per duration, for ever when stopAfter is 0 or less,
// else ceil(stopAfter / duration) times.
void playLoopPulseAnimateWithDurationStopAfter(platform::View& view, double duration,
                                               double stopAfter);
void playLoopRotateAnimateWithDurationStopAfter(platform::View& view, double duration,
                                                double stopAfter);
// Three stages of duration / 2: up to 1.15, down to 0.95, back to the
// identity and the starting alpha; then the completion with the last
// stage's finished flag. A starting scale of 0 or more is set first.
void playBubbleAnimationWithDurationCompletion(platform::View& view, double duration,
                                               std::function<void(bool finished)> completion);
void playBubbleAnimationWithInitialScaleDurationCompletion(
    platform::View& view, double initialScale, double duration,
    std::function<void(bool finished)> completion);

} // namespace KSUIView
