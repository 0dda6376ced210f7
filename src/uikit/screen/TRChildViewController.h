#pragma once

#include <cstdint>

#include "platform/graphics/GraphicsTypes.h"

// Where a screen shown inside another sits.
enum TRLayoutPosition : int32_t {
    TRLayoutPositionContent = 0,
    TRLayoutPositionFullWidth = 1,
    TRLayoutPositionLeftPanel = 2,
    TRLayoutPositionRightPanel = 3,
    TRLayoutPositionTopBanner = 4,
    TRLayoutPositionBottomBanner = 5,
};

// Animation scenes of a child screen's show and hide: before the animation,
// inside its block, after it completed.
enum TRAnimationScene : int32_t {
    TRAnimationSceneBefore = 0,
    TRAnimationSceneInside = 1,
    TRAnimationSceneAfter = 2,
};

// What a screen shown inside another answers its host's layout.
class TRChildViewController {
public:
    virtual ~TRChildViewController() = default;
    virtual int32_t layoutPosition() const = 0;
    virtual platform::Size sizeToFitViewport(const platform::Rect& viewport) = 0;
    virtual bool layoutSubviews() = 0;
    virtual void handleShowViewInSuperViewAnimationForScene(int32_t scene) = 0;
    virtual void handleHideViewFromSuperViewAnimationForScene(int32_t scene) = 0;
    virtual void layoutViewInViewport(const platform::Rect& viewport) = 0;
    virtual bool skipWhileLayoutInSuperView() const = 0;
    virtual void setSkipWhileLayoutInSuperView(bool skip) = 0;
};
