#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Color.h"
#include "platform/Value.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/Path.h"
#include "ui/Responder.h"
#include "ui/UIClock.h"

namespace platform {

class Window;
class GestureRecognizer;
struct ViewAnimationState;

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

Rect insetRect(const Rect& rect, const EdgeInsets& insets);
// The transforms the platform's functions make.
AffineTransform affineTransformMakeScale(double sx, double sy);
AffineTransform affineTransformMakeRotation(double angle);
AffineTransform affineTransformMakeTranslation(double tx, double ty);
// First t1, then t2.
AffineTransform affineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
AffineTransform affineTransformInvert(const AffineTransform& t);
Point pointApplyAffineTransform(Point p, const AffineTransform& t);
bool affineTransformIsIdentity(const AffineTransform& t);

// How a view's content (drawn or an image) fills its bounds.
enum class ViewContentMode : int32_t {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};
// Where content of `contentSize` lands in `bounds` under the mode.
Rect contentRectForMode(ViewContentMode mode, Size contentSize, const Rect& bounds);

// Which of a view's margins and sizes follow a change of its superview's
// size (the platform's bits).
enum ViewAutoresizing : uint32_t {
    ViewAutoresizingNone = 0,
    ViewAutoresizingFlexibleLeftMargin = 1 << 0,
    ViewAutoresizingFlexibleWidth = 1 << 1,
    ViewAutoresizingFlexibleRightMargin = 1 << 2,
    ViewAutoresizingFlexibleTopMargin = 1 << 3,
    ViewAutoresizingFlexibleHeight = 1 << 4,
    ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

// Animation curves and options of block animations (the platform's bits).
enum class AnimationCurve : int32_t { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum ViewAnimationOptions : uint64_t {
    ViewAnimationOptionNone = 0,
    ViewAnimationOptionLayoutSubviews = 1 << 0,
    ViewAnimationOptionAllowUserInteraction = 1 << 1,
    ViewAnimationOptionBeginFromCurrentState = 1 << 2,
    ViewAnimationOptionRepeat = 1 << 3,
    ViewAnimationOptionAutoreverse = 1 << 4,
    ViewAnimationOptionCurveEaseInOut = 0 << 16,
    ViewAnimationOptionCurveEaseIn = 1 << 16,
    ViewAnimationOptionCurveEaseOut = 2 << 16,
    ViewAnimationOptionCurveLinear = 3 << 16,
};
// The fraction of the change done at fraction `t` of the time.
double animationCurveValue(AnimationCurve curve, double t);

// What a view was asked to animate, in order: block animations (one entry
// per animated property) and keyed layer animations. The last few are kept
// for tests and the tree dump (a view that animates for ever keeps no more);
// the keyed ones also stay in the view's key table while they run.
struct AnimationRecord {
    std::string key;      // layer key ("ks.shake"); empty for block animations
    std::string keyPath;  // "opacity", "position", "transform", "bounds", ...
    double beginTime = 0; // UI clock time the animation starts (delay included)
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    Value fromValue;
    Value toValue;
    // Key-frame animations: the values (an array) at the key times (0..1),
    // and how the frames are paced ("linear", "paced", "discrete", ...).
    Value values;
    std::vector<double> keyTimes;
    std::string calculationMode;
    double repeatCount = 0; // infinity: for ever
    bool autoreverses = false;
    bool removedOnCompletion = true;
};

// Layout constraints: the few the screens need. item.attribute =
// toItem.toAttribute * multiplier + constant, or = constant alone without a
// second item; the second item may be a view's safe-area guide. The layout
// pass of the view holding the constraint applies it, in the order added.
enum class LayoutAttribute : int32_t {
    NotAnAttribute = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    Leading = 5,
    Trailing = 6,
    Width = 7,
    Height = 8,
    CenterX = 9,
    CenterY = 10,
};

struct LayoutConstraint {
    std::weak_ptr<View> item;
    LayoutAttribute attribute = LayoutAttribute::NotAnAttribute;
    std::weak_ptr<View> toItem;
    LayoutAttribute toAttribute = LayoutAttribute::NotAnAttribute;
    bool toSafeArea = false; // toItem's safe-area guide instead of the view
    double multiplier = 1;
    double constant = 0;
    bool active = true;
    std::string identifier;

    static std::shared_ptr<LayoutConstraint> constraintWithItem(const std::shared_ptr<View>& item,
                                                                LayoutAttribute attribute,
                                                                const std::shared_ptr<View>& toItem,
                                                                LayoutAttribute toAttribute,
                                                                double multiplier, double constant);
    static std::shared_ptr<LayoutConstraint>
    constraintWithItemToSafeArea(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                 const std::shared_ptr<View>& guideOwner,
                                 LayoutAttribute toAttribute, double constant);
    static std::shared_ptr<LayoutConstraint>
    constraintWithItemConstant(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                               double constant);
};

// Nothing is known of a side of the intrinsic size.
constexpr double ViewNoIntrinsicMetric = -1;

// A rectangle of the view tree: geometry (frame, bounds, centre, transform,
// anchor point), look (alpha, hidden, background, corners, border, shadow,
// clipping), its subviews in drawing order, its layout pass, its drawing and
// its touches. Views are held by shared_ptr; a superview holds its
// subviews, a subview knows its superview without holding it. Main thread
// only (other threads are logged and refused).
class View : public Responder {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    template <typename T = View, typename... Args> static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    std::shared_ptr<View> sharedView() {
        return std::static_pointer_cast<View>(weak_from_this().lock());
    }

    // --- Geometry. The frame is derived from centre, bounds size,
    // transform and anchor point; setting it sets centre and bounds size.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    // The anchor point's place in the superview (the layer's position).
    Point center() const { return center_; }
    void setCenter(Point center);
    AffineTransform transform() const { return transform_; }
    // A new transform calls transformDidChange afterwards.
    void setTransform(const AffineTransform& transform);
    // Hook for views that keep parts upright or in place under their
    // transform.
    virtual void transformDidChange() {}
    // Hook for views that follow their own size or place: called once after
    // a setFrame, setBounds or setCenter that moved or resized the frame,
    // whoever made the change (a caller through a plain View, the
    // superview's autoresizing, the layout rules). A scroll (a new bounds
    // origin), a transform or an anchor point calls nothing here.
    virtual void frameDidChange(const Rect& oldFrame) { (void)oldFrame; }
    // Unit point of the bounds the transform turns around; changing it
    // keeps the centre, so the frame moves.
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point anchor);

    // --- Look.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool clipsToBounds() const { return clips_; }
    void setClipsToBounds(bool clips);
    std::optional<Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& color);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    // The outline the shadow follows; none: the bounds (rounded by the
    // corner radius).
    std::optional<Path> shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<Path> path);
    std::optional<Color> tintColor() const;
    void setTintColor(std::optional<Color> color);
    ViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(ViewContentMode mode);

    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouch_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    // This view or the first descendant (depth first) with the tag.
    View* viewWithTag(int64_t tag);

    // --- Tree. Adding a view takes it from its old superview; a view
    // cannot be added to itself or to one of its descendants (refused and
    // logged).
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    Window* window() const;
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAtIndex(const std::shared_ptr<View>& view, int64_t index);
    void insertSubviewAboveSubview(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelowSubview(const std::shared_ptr<View>& view, const View* sibling);
    void exchangeSubviewAtIndexWithSubviewAtIndex(int64_t index1, int64_t index2);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // Hooks around tree changes.
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }
    virtual void willMoveToSuperview(View* superview) { (void)superview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* window) { (void)window; }
    virtual void didMoveToWindow() {}

    // --- Layout.
    virtual void layoutSubviews();
    // Marks the view; its layoutSubviews runs once on the next layout pass
    // however often it was marked.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Runs a pending layout of this view and of its subtree now.
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    virtual Size intrinsicContentSize() const;
    // The height the content needs when the layout has fixed the width
    // (text that wraps grows with a narrower width); the intrinsic height
    // for views whose height does not depend on their width.
    virtual double intrinsicContentHeightForWidth(double width) const;
    void invalidateIntrinsicContentSize();
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }
    uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(uint32_t mask) { autoresizingMask_ = mask; }
    // The part of the view covered by the window's unsafe borders (status
    // bar, home indicator, notch), plus the additional insets set on this
    // view or its ancestors.
    EdgeInsets safeAreaInsets() const;
    Rect safeAreaLayoutFrame() const;
    EdgeInsets additionalSafeAreaInsets() const { return additionalSafeArea_; }
    void setAdditionalSafeAreaInsets(const EdgeInsets& insets);
    virtual void safeAreaInsetsDidChange() {}
    // Margins for content, 8 points by default; with
    // insetsLayoutMarginsFromSafeArea the effective ones are at least the
    // safe area.
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(const EdgeInsets& margins);
    bool insetsLayoutMarginsFromSafeArea() const { return marginsFromSafeArea_; }
    void setInsetsLayoutMarginsFromSafeArea(bool v);
    EdgeInsets effectiveLayoutMargins() const;
    virtual void layoutMarginsDidChange() {}

    // Constraints held by this view (applied by its layout pass to the
    // items, which are this view or its descendants).
    bool translatesAutoresizingMaskIntoConstraints() const { return autoresizingConstraints_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool v) { autoresizingConstraints_ = v; }
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const {
        return constraints_;
    }
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const LayoutConstraint* constraint);
    void removeAllConstraints();

    // --- Drawing. drawRect draws into GraphicsContext::current(), in the
    // view's bounds coordinates; a view that does not override it draws
    // nothing but its background, border and shadow. Drawn content is kept
    // until setNeedsDisplay (or a size change with the redraw mode); after
    // a size change it is placed by the content mode.
    virtual void drawRect(const Rect& rect);
    // Whether drawRect draws straight into each frame instead of into a kept
    // content image: for views whose drawing costs no more than placing such
    // an image would (an image view, a view that draws nothing), so that a
    // map of many thousand icons holds no image per icon.
    virtual bool drawsStraightIntoFrame() const { return false; }
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect& rect);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws this view and its subtree into the current context, the view's
    // bounds filling the rect (the platform's snapshot of a view tree).
    bool drawViewHierarchyInRect(const Rect& rect);
    // The view tree drawn into a new transparent bitmap at the scale (the
    // window's, or the main screen's, when 0).
    std::shared_ptr<const Bitmap> snapshotBitmap(double scale = 0);

    // --- Conversions between coordinate spaces; a null view means the
    // window's space (or the root's, outside a window).
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;

    // --- Touches. The deepest visible, interactive view under the point
    // (in this view's coordinates): hidden views, views with alpha below
    // 0.01, views with interaction off and views a transform squashes flat
    // (a scale of 0) answer nothing, nor do subviews outside their
    // superview's bounds.
    virtual View* hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;
    // A view that zooms by pinching where a desktop zooms by the wheel (a
    // map): the wheel over it pinches about the pointer instead of
    // scrolling a scroll view around it. No by default.
    virtual bool zoomsWithWheel() const { return false; }
    // Resigns the first responder inside this view's tree; answers whether
    // none is left. Forced: even one that would refuse.
    bool endEditing(bool force);

    // Gesture recognisers of this view (held by it).
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return recognizers_;
    }

    // --- Responder chain.
    Responder* nextResponder() const override;
    Window* responderWindow() const override { return window(); }
    // The controller whose root view this is (not retained; set by the
    // controller when it loads its view).
    Responder* viewController() const;
    void setViewController(const std::shared_ptr<Responder>& controller);

    // --- Block animations. Inside `animations`, changes of frame, bounds,
    // centre, transform, alpha and background colour take their new value
    // at once but are shown moving from the old one over the duration. The
    // completion runs on the UI clock when every change has ended (finished
    // YES) or when any was replaced by a later animation of the same
    // property (NO) - never inside the call.
    static void animateWithDurationDelayOptionsAnimationsCompletion(
        double duration, double delay, uint64_t options, const std::function<void()>& animations,
        std::function<void(bool finished)> completion);
    static void
    animateWithDurationAnimationsCompletion(double duration,
                                            const std::function<void()>& animations,
                                            std::function<void(bool finished)> completion);
    static void animateWithDurationAnimations(double duration,
                                              const std::function<void()>& animations);
    static void performWithoutAnimation(const std::function<void()>& actions);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    // Whether a block animation of this view is still running, and the
    // values as shown now (the model values when none runs).
    bool hasRunningAnimations() const;
    double presentationAlpha() const;
    Point presentationCenter() const;
    Rect presentationBounds() const;
    AffineTransform presentationTransform() const;
    std::optional<Color> presentationBackgroundColor() const;

    // --- Keyed layer animations, kept as records: adding one under a key
    // replaces the one there; each lasts its duration (times repeats, twice
    // when it autoreverses) on the UI clock and is then removed unless it
    // stays.
    void addAnimationForKey(const AnimationRecord& animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::optional<AnimationRecord> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // The last animation requests this view got (block and keyed), oldest
    // first: at most animationLogLimit, so the record stays small however
    // long the view animates.
    static constexpr size_t animationLogLimit = 16;
    const std::vector<AnimationRecord>& animationLog() const { return animationLog_; }
    void clearAnimationLog() { animationLog_.clear(); }

    // --- For the tree dump: the class name and the text shown (labels,
    // buttons and fields override).
    virtual std::string className() const;
    virtual std::string debugText() const { return {}; }

    // For the renderer and the layout pass.
    struct Internal;
    friend struct Internal;

protected:
    // For a window being destroyed, while it is still whole: its views leave
    // it first, so their controllers' disappear hooks may still ask it things
    // (its first responder) before only its view part is left.
    void detachSubviewsFromClosingWindow();

private:
    void initView();
    void insertSubviewAt(const std::shared_ptr<View>& view, size_t index);
    void detachFromSuperview(bool notify);
    // The old window is not asked anything while it is being destroyed.
    void setWindowRecursive(Window* window, bool oldWindowAlive = true);
    void boundsSizeChanged(Size old);
    void autoresizeSubviews(Size oldSize);
    void applyConstraints();
    void visualChanged();
    // Calls frameDidChange when the frame is no longer `oldFrame`, unless
    // a setFrame is under way (it calls once, at its end).
    void frameChangedFrom(const Rect& oldFrame);

    // Geometry
    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    Point anchor_{0.5, 0.5};
    bool settingFrame_ = false;
    // Look
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    bool clips_ = false;
    std::optional<Color> background_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_{0, 0, 0, 1};
    Color shadowColor_{0, 0, 0, 1};
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::optional<Path> shadowPath_;
    std::optional<Color> tint_;
    ViewContentMode contentMode_ = ViewContentMode::ScaleToFill;
    bool interaction_ = true;
    bool multipleTouch_ = false;
    bool exclusiveTouch_ = false;
    int64_t tag_ = 0;
    // Tree
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<Responder> controller_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    // Layout
    bool needsLayout_ = true;
    bool autoresizesSubviews_ = true;
    uint32_t autoresizingMask_ = ViewAutoresizingNone;
    EdgeInsets additionalSafeArea_;
    EdgeInsets layoutMargins_{8, 8, 8, 8};
    bool marginsFromSafeArea_ = true;
    bool autoresizingConstraints_ = true;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    EdgeInsets lastSafeArea_;
    // Drawing
    bool needsDisplay_ = true;
    bool drawsContent_ = true; // cleared when the base drawRect runs
    bool inBaseDrawRect_ = false;
    std::shared_ptr<const Bitmap> contentCache_;
    double contentCacheScale_ = 0;
    Size contentCacheSize_;
    // The part of the content the image holds, from the bounds' origin; a
    // part only for views too long for one image.
    Rect contentCachePart_;
    bool contentCachePartial_ = false;
    // Animations
    std::vector<AnimationRecord> animationLog_;
    std::vector<std::pair<std::string, AnimationRecord>> keyedAnimations_;
    std::shared_ptr<ViewAnimationState> animationState_;
};

} // namespace platform
