#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/image/KSImage.h"
#include "foundation/plane/KSGTypes.h"
#include "ui/View.h"

class KSShadowPanel;

// Told around a panel's dismissal; both optional.
class KSShadowPanelDelegate {
public:
    virtual ~KSShadowPanelDelegate() = default;
    virtual void panelWillDismiss(KSShadowPanel& panel) { (void)panel; }
    virtual void panelDidDismiss(KSShadowPanel& panel) { (void)panel; }
};

// Where the panel goes in its viewport.
enum KSShadowPanelLayoutMode : int32_t {
    KSShadowPanelLayoutModeNextToTarget = 0,
    KSShadowPanelLayoutModeCenter = 1,
    KSShadowPanelLayoutModeTopCenter = 2,
    KSShadowPanelLayoutModeLeftCenter = 3,
    KSShadowPanelLayoutModeBottomCenter = 4,
    KSShadowPanelLayoutModeRightCenter = 5,
};

enum KSShadowPanelPresentAnimation : int32_t {
    KSShadowPanelPresentAnimationNone = 0,
    KSShadowPanelPresentAnimationPopOutOfTarget = 1,
    KSShadowPanelPresentAnimationDropFromAbove = 2,
    KSShadowPanelPresentAnimationRiseFromBelow = 3,
    KSShadowPanelPresentAnimationSlideFromRight = 4,
    KSShadowPanelPresentAnimationFadeIn = 5,
    KSShadowPanelPresentAnimationDropFromTargetTop = 6,
};

enum KSShadowPanelDismissAnimation : int32_t {
    KSShadowPanelDismissAnimationNone = 0,
    KSShadowPanelDismissAnimationFade = 1,
    KSShadowPanelDismissAnimationSlideUp = 2,
    KSShadowPanelDismissAnimationSlideDown = 3,
    KSShadowPanelDismissAnimationShrinkIntoTarget = 4,
};

// A floating panel: sizes itself to its content inside a viewport, places
// itself next to a target rect or at the centre or an edge of the viewport,
// draws its own face (a rounded rect with a shadow and an optional arrow at
// the target) or a stretchable shadow image, animates in and out, and may
// dismiss itself on a touch outside or inside it. Subclasses put their
// content inside contentEdgeInsets(). Main thread only.
class KSShadowPanel : public platform::View {
public:
    KSShadowPanel();
    explicit KSShadowPanel(const platform::Rect& frame);
    KSShadowPanel(const std::shared_ptr<KSImage>& image, const KSGEdgeInsets& padding,
                  int32_t layoutMode);
    KSShadowPanel(const platform::Color& bgColor, double cornerRadius, KSGSize shadowOffset,
                  double shadowBlur, std::optional<platform::Color> shadowColor, KSGSize arrowSize,
                  int32_t layoutMode);
    ~KSShadowPanel() override;

    // Subclasses call the base first. Run by every constructor.
    virtual void defaultInit();

    bool enableAutoDismissWhenTouchOutside() const { return dismissOutside_; }
    void setEnableAutoDismissWhenTouchOutside(bool v) { dismissOutside_ = v; }
    bool enableAutoDismissWhenTouchInside() const { return dismissInside_; }
    void setEnableAutoDismissWhenTouchInside(bool v) { dismissInside_ = v; }
    bool cancelTouchWhenAutoDismiss() const { return cancelTouch_; }
    void setCancelTouchWhenAutoDismiss(bool v) { cancelTouch_ = v; }
    bool enableHoricalAlignWithTargetRect() const { return alignWithTarget_; }
    void setEnableHoricalAlignWithTargetRect(bool v) { alignWithTarget_ = v; }
    int32_t preferSides() const { return preferSides_; }
    void setPreferSides(int32_t v) { preferSides_ = v; }
    double edgeDetectingRange() const { return edgeRange_; }
    void setEdgeDetectingRange(double v) { edgeRange_ = v; }
    int32_t layoutMode() const { return layoutMode_; }
    void setLayoutMode(int32_t v) { layoutMode_ = v; }
    // Not retained.
    std::shared_ptr<KSShadowPanelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KSShadowPanelDelegate>& d) { delegate_ = d; }
    bool isDismissing() const { return dismissing_; }

    const std::shared_ptr<KSImage>& backgroundImage() const { return backgroundImage_; }
    // With an image the padding becomes the content padding; nil: zero.
    void setShadowImageWithShadowPadding(const std::shared_ptr<KSImage>& image,
                                         const KSGEdgeInsets& padding);

    // Drawing values of the panel's own face.
    platform::Color drawBGColor() const { return drawBGColor_; }
    void setDrawBGColor(const platform::Color& c) { drawBGColor_ = c; }
    double drawCornerRadius() const { return drawCornerRadius_; }
    void setDrawCornerRadius(double v) { drawCornerRadius_ = v; }
    KSGSize drawShadowOffset() const { return drawShadowOffset_; }
    void setDrawShadowOffset(KSGSize v) { drawShadowOffset_ = v; }
    double drawShadowBlur() const { return drawShadowBlur_; }
    void setDrawShadowBlur(double v) { drawShadowBlur_ = v; }
    std::optional<platform::Color> drawShadowColor() const { return drawShadowColor_; }
    void setDrawShadowColor(std::optional<platform::Color> c) { drawShadowColor_ = c; }
    // Width: the arrow's base; height: its length. Zero: no arrow.
    KSGSize drawArrowSize() const { return drawArrowSize_; }
    void setDrawArrowSize(KSGSize v) { drawArrowSize_ = v; }

    KSGEdgeInsets contentEdgePadding() const { return padding_; }
    void setContentEdgePadding(const KSGEdgeInsets& p) { padding_ = p; }
    KSGEdgeInsets contentEdgeInsets() const { return padding_; }
    // Room for the arrow on every side and for the shadow where it falls.
    void updateContentEdgePaddingWithCustomDrawParams();

    platform::Rect lastResizeViewPort() const { return lastViewport_; }
    platform::Rect lastResizeTargetRect() const { return lastTarget_; }
    // In the panel's own coordinates; (-1, -1): no arrow.
    KSGPoint lastResizeArrowHeadPoint() const { return arrowTip_; }

    virtual int32_t defaultDismissAnimation() const { return KSShadowPanelDismissAnimationFade; }
    // The content size wanted for an offered one; the base: the offered.
    virtual KSGSize contentSizeThatFits(KSGSize size);
    void updateArrowHeadPointForFrameTargetRect(const KSGRect& frame, const KSGRect& target);
    void resizeToFitViewportTargetRect(const platform::Rect& viewport,
                                       const platform::Rect& target);
    void resizeToFitViewportTargetRectAnimated(const platform::Rect& viewport,
                                               const platform::Rect& target, bool animated);
    void resizeToFitAnimated(bool animated);
    bool shouldCustomDrawBG() const { return backgroundImage_ == nullptr; }
    // Told after each sizing whether the content is cut.
    virtual void setScrollEnable(bool enable) { (void)enable; }

    virtual void presentInViewViewportTargetRectAnimation(platform::View* view,
                                                          const platform::Rect& viewport,
                                                          const platform::Rect& target,
                                                          int32_t animation);
    void presentInViewTargetViewAnimation(platform::View* view, const platform::View* targetView,
                                          int32_t animation);
    void presentInViewAnimation(platform::View* view, int32_t animation);
    void dismiss();
    // A call while a dismissal runs is ignored; its block never runs.
    virtual void dismissWithAnimationCompletion(int32_t animation,
                                                const std::function<void()>& completion);
    virtual void didPresentInView() {}
    virtual void didDismiss() {}

    void layoutSubviews() override;
    platform::View* hitTest(platform::Point point, const platform::Event* event) override;
    // Esc closes a panel that a touch outside would close, as that touch
    // does; one already closing passes it on.
    bool accessibilityPerformEscape() override;
    void drawRect(const platform::Rect& rect) override;
    // Touches that end on the panel itself stay there: a swallowed closing
    // touch must not reach the views below through the responder chain.
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchList& touches,
                          const platform::Event& event) override;
    std::string className() const override { return "KSShadowPanel"; }

private:
    void shadowPanelFinishDismiss(const std::function<void()>& completion);
    void shadowPanelRunPresentation(int32_t animation, const platform::Rect& target);

    bool dismissOutside_ = true;
    bool dismissInside_ = false;
    bool cancelTouch_ = false;
    bool alignWithTarget_ = false;
    int32_t preferSides_ = 0;
    double edgeRange_ = 30;
    int32_t layoutMode_ = 0;
    std::weak_ptr<KSShadowPanelDelegate> delegate_;
    bool dismissing_ = false;
    std::shared_ptr<KSImage> backgroundImage_;
    platform::Color drawBGColor_{1, 1, 1, 1};
    double drawCornerRadius_ = 0;
    KSGSize drawShadowOffset_{0, 0};
    double drawShadowBlur_ = 0;
    std::optional<platform::Color> drawShadowColor_;
    KSGSize drawArrowSize_{0, 0};
    KSGEdgeInsets padding_;
    platform::Rect lastViewport_;
    platform::Rect lastTarget_;
    KSGPoint arrowTip_{-1, -1};
};

class TRBasicPanel;

// Answers a basic panel's content size and lays out its content.
class TRBasicPanelLayouter : public KSShadowPanelDelegate {
public:
    virtual KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) = 0;
    virtual void panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                        const platform::Rect& bounds) = 0;
};

// The product's plain panel: the shadow image "onmap_popup_panel_bg",
// centred in its viewport; its layouter sizes and lays out the content.
class TRBasicPanel : public KSShadowPanel {
public:
    explicit TRBasicPanel(const std::shared_ptr<TRBasicPanelLayouter>& layouter);
    void defaultInit() override;
    // Not retained.
    std::shared_ptr<TRBasicPanelLayouter> layouter() const { return layouter_.lock(); }
    void setLayouter(const std::shared_ptr<TRBasicPanelLayouter>& l) { layouter_ = l; }
    KSGSize contentSizeThatFits(KSGSize size) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRBasicPanel"; }

private:
    std::weak_ptr<TRBasicPanelLayouter> layouter_;
};
