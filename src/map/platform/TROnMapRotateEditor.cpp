/*
 * Turns a finger's drag of a handle into a rotation angle. A touch that begins inside the handle's
 * frame starts the drag, moves measure the angle from the editor's centre, and the touch's end or
 * cancellation closes it. The stored angle drives both the handle's place on the ring and its
 * label, and the dragging flag decides which touches count. The target must be set before the
 * subviews are built, because the starting angle is read from it there.
 */
#include "map/platform/TROnMapRotateEditor.h"

#include <cmath>

#include "geometry/math/KSMathHelpers.h"
#include "geometry/plane/KSGLineShape.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Touch.h"

namespace {

constexpr double kRotateEditorPi = 3.14159265358979323846;
constexpr double kRotateEditorSide = 170;
constexpr double kRotateEditorHandleSide = 42;
// A step of the finger smaller than this leaves the angle as it is, so the
// item is not rewritten for every jitter.
constexpr double kRotateEditorOneDegree = 0.017453292519943295;
constexpr double kRotateEditorDegreesPerRadian = 57.29577951308232;

// The origin that centres one size in another: 20 x 20 in 42 x 42 lands at (11, 11). A larger size
// gets a negative origin and hangs over evenly on both sides.
platform::Rect rotateEditorCentred(platform::Size size, platform::Size in) {
    return platform::Rect{(in.width - size.width) / 2, (in.height - size.height) / 2, size.width,
                          size.height};
}

// A missing image counts as zero size, so its view is still built, only with an empty frame.
platform::Size rotateEditorImageSize(const std::shared_ptr<KSImage>& image) {
    return image ? platform::Size{image->width(), image->height()} : platform::Size{};
}

} // namespace

// Wraps first and converts afterwards, so a negative angle reads as a turn the other way: -pi/2
// becomes 3 pi/2 and is written as 270°.
std::string TROnMapRotateEditorAngleText(double angle) {
    double degrees =
        KSWrapValueIntoRange(true, angle, 0, 2 * kRotateEditorPi, 2 * kRotateEditorPi) *
        kRotateEditorDegreesPerRadian;
    // The wrapped range includes its upper end, and 2 pi is the same direction as 0, so it must
    // read 0° and not 360°.
    if (degrees >= 359.99 || degrees < 0.01)
        degrees = 0;
    return KSFormat("%.0f°", degrees);
}

TROnMapRotateEditor::TROnMapRotateEditor() = default;

TROnMapRotateEditor::~TROnMapRotateEditor() = default;

std::shared_ptr<TRUserPlacemark> TROnMapRotateEditor::targetPlacemark() const {
    return std::dynamic_pointer_cast<TRUserPlacemark>(targetItem());
}

void TROnMapRotateEditor::initializeBoundsAndSubviews() {
    setAutoresizesSubviews(false);
    setBounds(platform::Rect{0, 0, kRotateEditorSide, kRotateEditorSide});
    const platform::Size side{kRotateEditorSide, kRotateEditorSide};
    // Subviews are built once. A repeated call keeps them and resets only the drag flag and the
    // angle.
    if (!rotateBG_) {
        auto ring = TRBundleImageNamed("ome_rotate_bg");
        rotateBG_ = platform::View::make<platform::ImageView>(ring);
        rotateBG_->setFrame(rotateEditorCentred(rotateEditorImageSize(ring), side));
        rotateBG_->setUserInteractionEnabled(false);
        addSubview(rotateBG_);
    }
    if (!rotateControl_) {
        // The handle takes no touches of its own: the editor decides from
        // its frame whether a touch grabs it.
        rotateControl_ = platform::View::make<platform::View>(
            platform::Rect{0, 0, kRotateEditorHandleSide, kRotateEditorHandleSide});
        rotateControl_->setBackgroundColor(platform::Color::clearColor());
        rotateControl_->setOpaque(false);
        rotateControl_->setUserInteractionEnabled(false);
        auto point = TRBundleImageNamed("ome_rotate_point");
        rotateControlBG_ = platform::View::make<platform::ImageView>(
            point, TRBundleImageNamed("ome_rotate_point_hl"));
        rotateControlBG_->setFrame(rotateEditorCentred(
            rotateEditorImageSize(point), {kRotateEditorHandleSide, kRotateEditorHandleSide}));
        rotateControl_->addSubview(rotateControlBG_);
        rotateControlLabel_ = platform::View::make<platform::Label>();
        rotateControlLabel_->setFont(platform::Font::systemFont(10));
        rotateControlLabel_->setNumberOfLines(1);
        rotateControlLabel_->setTextAlignment(platform::TextAlignment::Center);
        rotateControlLabel_->setBackgroundColor(platform::Color::clearColor());
        rotateControlLabel_->setOpaque(false);
        rotateControlLabel_->setTextColor(platform::Color::rgb(27, 132, 25));
        rotateControlLabel_->setHighlightedTextColor(platform::Color{1, 0.5, 0, 1});
        rotateControl_->addSubview(rotateControlLabel_);
        addSubview(rotateControl_);
    }
    dragging_ = false;
    if (auto placemark = targetPlacemark()) {
        // A rotation read from a damaged record must not put the handle
        // (and the layout around it) at no place at all.
        const double stored = placemark->iconRotate();
        rotateAngle_ = std::isfinite(stored) ? stored : 0;
        updateRotateControl();
    }
}

// The handle's centre lies on a circle around the middle of the bounds. In a 170 x 170 editor
// angle 0 puts it at (149, 85), and pi/2 at (85, 149), below the middle because y grows downwards.
void TROnMapRotateEditor::updateRotateControl() {
    if (!rotateControl_)
        return;
    const platform::Rect b = bounds();
    rotateControl_->setCenter({b.width / 2 + handleRadius * std::cos(rotateAngle_),
                               b.height / 2 + handleRadius * std::sin(rotateAngle_)});
    rotateControlLabel_->setText(TROnMapRotateEditorAngleText(rotateAngle_));
    const platform::Rect handle = rotateControl_->bounds();
    // The label takes the size its text asks for, but no more than the handle's own, and is
    // centred again because that size changes with the number of digits.
    platform::Size fit = rotateControlLabel_->sizeThatFits({handle.width, handle.height});
    fit.width = std::min(fit.width, handle.width);
    fit.height = std::min(fit.height, handle.height);
    rotateControlLabel_->setFrame(rotateEditorCentred(fit, {handle.width, handle.height}));
}

void TROnMapRotateEditor::setControlHighlighted(bool highlighted) {
    if (rotateControlBG_)
        rotateControlBG_->setHighlighted(highlighted);
    if (rotateControlLabel_)
        rotateControlLabel_->setHighlighted(highlighted);
}

// Compares with the last stored angle, not with the last touch, so slow movement adds up until it
// passes one degree. From 0.50 a touch at 0.51 is dropped (0.01 is under 0.0175), while one at
// 0.52 is stored.
bool TROnMapRotateEditor::updateRotateControlIfNecessaryForTouchPointForceUpdate(
    platform::Point point, bool force) {
    const platform::Rect b = bounds();
    const double angle = KSGAngleBetweenPoints(KSGPoint{b.x + b.width / 2, b.y + b.height / 2},
                                               KSGPoint{point.x, point.y});
    // Written as a negated "greater than" so that a NaN difference counts as no change and, unless
    // forced, never reaches the stored angle.
    if (!force && !(std::fabs(angle - rotateAngle_) > kRotateEditorOneDegree))
        return false;
    rotateAngle_ = angle;
    updateRotateControl();
    return true;
}

// During a drag the editor claims every point, even outside its bounds, because the finger may
// leave the ring while it turns the handle.
platform::View* TROnMapRotateEditor::hitTest(platform::Point point, const platform::Event* event) {
    if (dragging_)
        return this;
    return platform::View::hitTest(point, event);
}

void TROnMapRotateEditor::touchesBegan(const platform::TouchList& touches,
                                       const platform::Event& event) {
    // Only a single finger can start a drag, and a running drag is not started anew.
    if (dragging_ || touches.empty() || event.allTouches().size() > 1)
        return;
    // The touch is taken in the editor's own coordinates, the same ones as the handle's frame. At
    // angle 0 that frame spans x from 128 to 170 and y from 64 to 106, with the far edges
    // excluded.
    const platform::Point at = touches.front()->locationInView(this);
    const platform::Rect handle = rotateControl_ ? rotateControl_->frame() : platform::Rect{};
    if (!(at.x >= handle.x && at.x < handle.maxX() && at.y >= handle.y && at.y < handle.maxY()))
        return;
    dragging_ = true;
    setControlHighlighted(true);
    // The angle follows the touch before the start is announced, so the delegate already reads the
    // new value in its first call.
    updateRotateControlIfNecessaryForTouchPointForceUpdate(at, false);
    handleDidStartEdit();
}

// The delegate hears only of moves that changed the stored angle. A second finger suspends the
// updates but leaves the drag open.
void TROnMapRotateEditor::touchesMoved(const platform::TouchList& touches,
                                       const platform::Event& event) {
    if (!dragging_ || touches.empty() || event.allTouches().size() > 1)
        return;
    if (updateRotateControlIfNecessaryForTouchPointForceUpdate(
            touches.front()->locationInView(this), false))
        handleDidUpdateEdit();
}

// Ended and cancelled touches both finish here, so a cancelled drag keeps the last angle instead
// of going back. The flag is cleared before the delegate is called: it finds the editor idle, and
// a second finish does nothing.
void TROnMapRotateEditor::finishDragging() {
    if (!dragging_)
        return;
    updateRotateControl();
    dragging_ = false;
    setControlHighlighted(false);
    handleDidEndEdit();
}

void TROnMapRotateEditor::touchesEnded(const platform::TouchList& touches,
                                       const platform::Event& event) {
    (void)touches;
    (void)event;
    finishDragging();
}

void TROnMapRotateEditor::touchesCancelled(const platform::TouchList& touches,
                                           const platform::Event& event) {
    (void)touches;
    (void)event;
    finishDragging();
}
