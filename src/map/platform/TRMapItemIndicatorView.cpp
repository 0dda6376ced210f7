/*
 * Shows an arrow at the edge of the viewport pointing towards an item, with a small label giving
 * distance and heading. make builds the view, attaches it and forces the first update; later calls
 * to setAngleDistanceAnimatedForce refresh the text and, when the angle has changed, run
 * layoutForAngle. The layout finds where a ray from the viewport's centre meets an edge, puts the
 * arrow's tip there and fits the label beside it. The delegate supplies the viewport and receives
 * the taps.
 */
#include "map/platform/TRMapItemIndicatorView.h"

#include <cmath>
#include <numbers>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImage.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "platform/Format.h"
#include "ui/GestureRecognizers.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/extension/KSUIKitExtension.h"

namespace {

constexpr double indicatorViewLabelHeight = 16;
// Space between the arrow and the label's background, and also the padding at both ends of the
// text.
constexpr double indicatorViewGap = 4;

// Brings an angle into one turn from 0: fmod keeps the sign of its input, so -π/2 stays negative
// and becomes 3π/2 by the addition.
double indicatorViewWrapped(double angle) {
    double twoPi = 2 * std::numbers::pi;
    angle = std::fmod(angle, twoPi);
    return angle < 0 ? angle + twoPi : angle;
}

} // namespace

std::shared_ptr<TRMapItemIndicatorView>
TRMapItemIndicatorView::make(std::shared_ptr<TRMapItem> item, platform::View& container,
                             double angle, double distance,
                             TRMapItemIndicatorViewDelegate* delegate) {
    auto view = std::make_shared<TRMapItemIndicatorView>(std::move(item));
    // The delegate has to be set before the forced update at the end, because the layout asks it
    // for the viewport.
    view->setDelegate(delegate);
    container.addSubview(view);
    std::weak_ptr<platform::View> weak = view;
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    tap->addTargetAction([weak](platform::GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<TRMapItemIndicatorView>(weak.lock()))
            self->handleTapGesture(recognizer);
    });
    view->addGestureRecognizer(tap);
    // Forced, so that text and place are set even if angle and distance equal the values the view
    // starts with.
    view->setAngleDistanceAnimatedForce(angle, distance, false, true);
    return view;
}

TRMapItemIndicatorView::TRMapItemIndicatorView(std::shared_ptr<TRMapItem> item)
    : item_(std::move(item)) {
    setAutoresizesSubviews(false);
    setOpaque(false);
    auto* indicator = dynamic_cast<const TRIndicatorSupportItem*>(item_.get());
    // An item that does not support indicators is treated as index 0.
    int64_t index = indicator ? indicator->indicatorIndex() : 0;
    indicatorIndex_ = uint64_t(index);
    std::string arrowName, backgroundName;
    if (index == TRIndicatorIndexUserPosition) {
        arrowName = "indicator_user_pos";
        backgroundName = "indicator_text_bg_user_pos";
    } else {
        // Five numbered styles are used in rotation: index 7 gives 7 % 5 + 1 = 3. The unsigned
        // cast keeps the remainder from being negative.
        unsigned long k = (unsigned long)(uint64_t(index) % 5) + 1;
        arrowName = KSFormat("indicator_%lu", k);
        backgroundName = KSFormat("indicator_text_bg_%lu", k);
    }
    textBG_ = KSUIImageView::initWithResizeableImage(TRBundleImageNamed(backgroundName));
    // An empty image view stands in when no background could be made, so the code below can use
    // textBG_ without a check.
    if (!textBG_)
        textBG_ = std::make_shared<platform::ImageView>();
    arrow_ = std::make_shared<platform::ImageView>(TRBundleImageNamed(arrowName));
    // Gives the arrow its picture's size, which layoutForAngle later reads from the bounds.
    arrow_->sizeToFit();
    // The tip of the arrow is the point the layout places.
    arrow_->setAnchorPoint({1.0, 0.5});
    label_ = std::make_shared<platform::Label>();
    label_->setFont(platform::Font::systemFont(10));
    label_->setTextAlignment(platform::TextAlignment::Center);
    label_->setAdjustsFontSizeToFitWidth(false);
    label_->setTextColor(platform::Color::whiteColor());
    label_->setHighlightedTextColor(platform::Color::white(0.8941));
    label_->setBackgroundColor(platform::Color::clearColor());
    addSubview(textBG_);
    addSubview(arrow_);
    addSubview(label_);
}

void TRMapItemIndicatorView::handleTapGesture(platform::GestureRecognizer& recognizer) {
    if (delegate_)
        delegate_->handleIndicatorTapGesture(recognizer);
}

void TRMapItemIndicatorView::setHightlighted(bool highlighted) {
    if (label_->isHighlighted() != highlighted)
        label_->setHighlighted(highlighted);
}

void TRMapItemIndicatorView::setAngleDistanceAnimatedForce(double angle, double distance,
                                                           bool animated, bool force) {
    bool distanceChanged = distance != distance_;
    // The comparison is with the angle last laid out, not the one last passed in, so a slow drift
    // adds up until it passes the threshold and moves the arrow.
    bool angleChanged = std::fabs(angle - arrowAngle_) > 0.0001;
    if (distanceChanged || force) {
        distance_ = distance;
        label_->setHidden(distance == 0);
        textBG_->setHidden(distance == 0);
    }
    // The text contains the heading as well as the distance, so a change in either rebuilds it.
    if (distanceChanged || angleChanged || force) {
        int8_t format = TRSettingsDAO::sharedDAO().distanceFormat();
        std::string text = KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
                               float(distance), format, true, 0)
                               .value_or("");
        if (distance > 10) {
            // Angle 0 points right and grows clockwise on screen, whereas a heading counts from
            // the top. Adding π/2 makes right a quarter turn and the top edge, at 3π/2, a full
            // turn.
            if (auto heading = TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(
                    angle + std::numbers::pi / 2, 1))
                text += KSFormat(", %@", *heading);
        }
        label_->setText(text);
    }
    // Comes after the text is set, because the layout measures the label to find its width.
    if (angleChanged || force) {
        arrowAngle_ = angle;
        layoutForAngle(animated);
    }
}

// Works out the frames of the view, arrow, background and label in the container's space, then
// applies them together.
void TRMapItemIndicatorView::layoutForAngle(bool animated) {
    platform::Rect v = delegate_ ? delegate_->viewportInContanerView() : platform::Rect{};
    double x = v.x, y = v.y, w = v.width, h = v.height;
    double aw = arrow_->bounds().width, ah = arrow_->bounds().height;
    double m = std::max(aw, ah);
    // Angle of the viewport's diagonal, which separates the four edges. For 400 by 300 it is about
    // 0.64 rad; there the right edge formula gives y + 150 + 200 * 0.75 = y + 300, exactly the
    // bottom corner.
    double u = KSGPointDirectionAngle({0, 0}, {w, h});
    double lw = KSUILabel::sizeThatFitsMaxSize(*label_, {1e6, indicatorViewLabelHeight}).width +
                2 * indicatorViewGap;
    // Wrapped only for choosing the edge and the crossing point; the rotation itself uses
    // arrowAngle_ as it was given.
    double angle = indicatorViewWrapped(arrowAngle_);
    double pi = std::numbers::pi;
    enum { left, top, right, bottom } edge;
    platform::Point e;
    if (angle >= pi - u && angle <= pi + u) {
        edge = left;
        e = {x, y + h / 2 - (w / 2) * std::tan(angle)};
    } else if (angle >= pi + u && angle <= 2 * pi - u) {
        edge = top;
        e = {x + w / 2 - (h / 2) / std::tan(angle), y};
    } else if (angle >= 2 * pi - u || angle < u) {
        edge = right;
        e = {x + w, y + h / 2 + (w / 2) * std::tan(angle)};
    } else {
        edge = bottom;
        e = {x + w / 2 + (h / 2) / std::tan(angle), y + h};
    }
    // The unrotated arrow ends at e with the middle of its right side, so turning it about e keeps
    // the tip on the edge. The result is the room the turned arrow takes up.
    KSGRect r = KSGRectRotateAroundPoint({{e.x - aw, e.y - ah / 2}, {aw, ah}}, {e.x, e.y},
                                         arrowAngle_);
    double rw = r.size.width, rh = r.size.height;
    double lh = indicatorViewLabelHeight, gap = indicatorViewGap;
    platform::Rect frame;
    platform::Rect box;
    // On the side edges the label is stacked with the arrow: above it while there is room below
    // the viewport's top, otherwise below. With m = 20, the tip must be more than 16 + 20 + 4 = 40
    // below the top.
    if (edge == left || edge == right) {
        frame.width = std::max(rw, lw);
        frame.height = rh + gap + lh;
        if (e.y > y + lh + m + gap) {
            frame.y = r.origin.y - gap - lh;
            box.y = 0;
        } else {
            frame.y = r.origin.y;
            box.y = rh + gap;
        }
        // The frame lies flush with the viewport's edge, and the label is aligned to that same
        // side.
        frame.x = edge == left ? x : x + w - frame.width;
        box.x = edge == left ? 0 : frame.width - lw;
    } else {
        // On the top and bottom edges the label stands next to the arrow: to its right, unless the
        // tip is too near the right edge. With lw = 60 and m = 20 it changes sides within 84
        // points of that edge.
        frame.width = lw + rw + gap;
        frame.height = std::max(rh, lh);
        frame.y = edge == top ? y : y + h - frame.height;
        box.y = edge == top ? 0 : frame.height - lh;
        if (e.x < x + w - lw - m - gap) {
            frame.x = r.origin.x;
            box.x = rw + gap;
        } else {
            frame.x = r.origin.x - gap - lw;
            box.x = 0;
        }
    }
    box.width = lw;
    box.height = lh;
    // An origin that is not finite is logged and dropped, leaving the views at their previous
    // places.
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y)) {
        KSLog("Indicate tries to change to invalid origin %f, %f", frame.x, frame.y);
        return;
    }
    // The crossing point in this view's own space. As the arrow is anchored at its tip, setting
    // its centre here puts the tip on the edge.
    platform::Point tip{e.x - frame.x, e.y - frame.y};
    // Insets the text by 4 at the sides and 2 at top and bottom, so a box 16 high leaves 12. The
    // max stops a narrow box from giving a negative size.
    platform::Rect labelFrame{box.x + gap, box.y + 2, std::max(0.0, box.width - 2 * gap),
                              std::max(0.0, box.height - 4)};
    // One closure serves both the animated and the immediate case, so they end in the same layout.
    auto apply = [this, frame, tip, box, labelFrame] {
        setFrame(frame);
        arrow_->setCenter(tip);
        arrow_->setTransform(platform::affineTransformMakeRotation(arrowAngle_));
        textBG_->setFrame(box);
        label_->setFrame(labelFrame);
    };
    if (animated)
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            0.2, 0, platform::ViewAnimationOptionBeginFromCurrentState, apply, nullptr);
    else
        apply();
}
