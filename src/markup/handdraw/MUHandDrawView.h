#pragma once

#include <memory>
#include <optional>
#include <string>

#include "markup/annotation/MUAnnotation.h"
#include "platform/graphics/GraphicsContext.h"

class MUHandDrawView;

class MUHandDrawViewDelegate {
public:
    virtual ~MUHandDrawViewDelegate() = default;
    // The drawing as one annotation, or nil when the user cancelled.
    virtual void handDrawViewDidFinishDrawingShape(MUHandDrawView* view,
                                                   std::shared_ptr<MUAnnotation> annotation) = 0;
};

// Edges of the area the system keeps free (bars, rounded corners).
struct MUEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// The overlay on which the user draws free-hand strokes: touches are
// smoothed into one path of cubic curves, drawn in the ink of the style
// (3 colour, 4 width, 2 alpha), and "done" turns the whole path into one
// annotation for the delegate.
//
// Views come later: this one is headless. It keeps what its parts show (the
// hint, the enabled state of "done") and computes their frames; the label,
// the buttons and the hint's fade are bound to real views when they exist.
class MUHandDrawView {
public:
    static constexpr double kButtonSide = 48;

    // The delegate is not owned.
    MUHandDrawView(const KSGRect& frame, std::shared_ptr<MUAnnotationStyle> style,
                   MUHandDrawViewDelegate* delegate);

    const KSGRect& frame() const { return frame_; }
    void setFrame(const KSGRect& frame) { frame_ = frame; }
    MUHandDrawViewDelegate* delegate() const { return delegate_; }
    const std::shared_ptr<MUAnnotationStyle>& style() const { return style_; }
    const platform::Path& path() const { return path_; }
    double pathLineWidth() const { return lineWidth_; }
    // Background of the overlay: black at alpha 0.2.
    platform::Color backgroundColor() const { return platform::Color{0, 0, 0, 0.2}; }

    // Touches, in the view's points; one touch at a time.
    void touchesBegan(KSGPoint point);
    void touchesMoved(KSGPoint point);
    void touchesEnded(KSGPoint point);
    void touchesCancelled();

    void done();
    void cancel();

    // The hint.
    const std::string& tipsText() const { return tipsText_; }
    bool isTipsVisible() const { return tipsVisible_; }
    void hideTipsAnimated();
    bool isDoneEnabled() const { return doneEnabled_; }

    // The frames of the parts for the bounds' size and the safe-area insets.
    struct Layout {
        KSGRect tips;
        KSGRect doneButton;
        KSGRect cancelButton;
    };
    Layout layoutSubviews(const MUEdgeInsets& safeAreaInsets) const;

    // Draws the path in the ink into the context (the view's own drawing).
    void drawInContext(platform::GraphicsContext* context) const;
    // How many times the view asked to be redrawn.
    uint64_t displayRequestCount() const { return displayRequests_; }

private:
    void finishStroke();
    void setNeedsDisplay() { ++displayRequests_; }

    KSGPoint pts_[4];
    uint32_t ctr_ = 0;
    bool strokeHasCurve_ = false;
    MUHandDrawViewDelegate* delegate_;
    std::shared_ptr<MUAnnotationStyle> style_;
    platform::Path path_;
    double lineWidth_ = 3;
    KSGRect frame_;
    std::string tipsText_;
    bool tipsVisible_ = true;
    bool doneEnabled_ = false;
    uint64_t displayRequests_ = 0;
};
