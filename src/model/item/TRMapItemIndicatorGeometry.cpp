/*
 * Works out where an off-screen item's indicator sits on the viewport's edge, what it says and
 * when it must be refreshed. The angle picks an edge, the edge gives the exit point, and the
 * layout builds the arrow's box, the label and the surrounding frame from that point. Text and
 * refresh decisions are separate from the layout and keep no state, so the caller holds the last
 * angle and distance and passes them in.
 */
#include "model/item/TRMapItemIndicatorGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/log/KSFileLog.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "model/item/TRItemProtocols.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kHeadingAbove = 10; // metres from which the heading is shown

double normalizedAngle(double angle) {
    // fmod keeps the sign of its input, so negative results are moved up one turn: -pi/2 becomes 3
    // pi/2.
    double a = std::fmod(angle, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

} // namespace

TRMapItemIndicatorImageNames TRMapItemIndicatorImageNamesForIndex(uint64_t indicatorIndex) {
    // Tested before the remainder is taken, which would otherwise turn this index into one of the
    // numbered images.
    if (indicatorIndex == uint64_t(TRIndicatorIndexUserPosition))
        return {"indicator_user_pos", "indicator_text_bg_user_pos"};
    // Five image pairs repeat, numbered from 1: index 4 gives 5, index 5 gives 1 again and index 7
    // gives 3.
    unsigned long n = (unsigned long)(indicatorIndex % 5 + 1);
    return {KSFormat("indicator_%lu", n), KSFormat("indicator_text_bg_%lu", n)};
}

TRMapItemIndicatorEdge TRMapItemIndicatorEdgeForAngle(const KSGRect& viewport, double angle) {
    const double pi = std::numbers::pi;
    // The direction from the centre to the bottom right corner, which splits the turn into four
    // sectors. For a square viewport u is pi/4, so Left spans 3 pi/4 to 5 pi/4.
    double u = KSGPointDirectionAngle(KSGPointMake(0, 0),
                                      KSGPointMake(viewport.size.width, viewport.size.height));
    // Angles from any turn are read in [0, 2 pi), where the table of edges
    // is laid out.
    double a = normalizedAngle(angle);
    // The order of the tests settles the corners: pi + u goes to Left, 2 pi - u to Top, and
    // exactly u falls through to Bottom.
    if (a >= pi - u && a <= pi + u)
        return TRMapItemIndicatorEdge::Left;
    if (a >= pi + u && a <= kTwoPi - u)
        return TRMapItemIndicatorEdge::Top;
    if (a >= kTwoPi - u || a < u)
        return TRMapItemIndicatorEdge::Right;
    return TRMapItemIndicatorEdge::Bottom;
}

KSGPoint TRMapItemIndicatorExitPoint(const KSGRect& viewport, double angle,
                                     TRMapItemIndicatorEdge* edge) {
    double x = viewport.origin.x, y = viewport.origin.y;
    double w = viewport.size.width, h = viewport.size.height;
    TRMapItemIndicatorEdge e = TRMapItemIndicatorEdgeForAngle(viewport, angle);
    if (edge)
        *edge = e;
    // The raw angle will do here, since tan repeats every pi. The edge has already settled which
    // way the ray points, and each case puts that into its sign. In a 200 by 100 viewport at the
    // origin, angle 0 leaves at (200, 50).
    double t = std::tan(angle);
    switch (e) {
    case TRMapItemIndicatorEdge::Left:
        return KSGPointMake(x, y + h / 2 - (w / 2) * t);
    case TRMapItemIndicatorEdge::Top:
        return KSGPointMake(x + w / 2 - (h / 2) / t, y);
    case TRMapItemIndicatorEdge::Right:
        return KSGPointMake(x + w, y + h / 2 + (w / 2) * t);
    case TRMapItemIndicatorEdge::Bottom:
        break;
    }
    return KSGPointMake(x + w / 2 + (h / 2) / t, y + h);
}

TRMapItemIndicatorLayout TRMapItemIndicatorLayoutMake(const KSGRect& viewport, double angle,
                                                      KSGSize arrowSize, double labelTextWidth) {
    const double gap = TRMapItemIndicatorSpacing, lh = TRMapItemIndicatorLabelHeight;
    double x = viewport.origin.x, y = viewport.origin.y;
    double w = viewport.size.width, h = viewport.size.height;
    double aw = arrowSize.width, ah = arrowSize.height, m = std::max(aw, ah);
    // The room added on both sides of the text is taken off again by the insets of labelFrame
    // below.
    double lw = labelTextWidth + gap + gap;

    TRMapItemIndicatorLayout layout;
    KSGPoint e = TRMapItemIndicatorExitPoint(viewport, angle, &layout.edge);
    layout.exitPoint = e;
    // The arrow lies inside the viewport with its tip on the exit point.
    KSGRect r = KSGRectRotateAroundPoint(KSGRectMake(e.x - aw, e.y - ah / 2, aw, ah), e, angle);
    double rw = r.size.width, rh = r.size.height;
    KSGRect frame, label;
    if (layout.edge == TRMapItemIndicatorEdge::Left ||
        layout.edge == TRMapItemIndicatorEdge::Right) {
        double vw = std::max(rw, lw), vh = rh + gap + lh;
        // Uses the arrow's longer side, so the switch does not shift as the arrow turns. With a 20
        // by 10 arrow and y = 0, the label goes above once e.y passes 16 + 20 + 4 = 40.
        bool above = e.y > y + lh + m + gap;
        layout.labelSide =
            above ? TRMapItemIndicatorLabelSide::Above : TRMapItemIndicatorLabelSide::Below;
        double top = above ? r.origin.y - gap - lh : r.origin.y;
        bool left = layout.edge == TRMapItemIndicatorEdge::Left;
        frame = KSGRectMake(left ? x : x + w - vw, top, vw, vh);
        label = KSGRectMake(left ? 0 : vw - lw, above ? 0 : rh + gap, lw, lh);
    } else {
        double vw = lw + rw + gap, vh = std::max(rh, lh);
        // The label stays right of the arrow while there is room. In a viewport 320 wide at x = 0,
        // with lw 50 and a 20 by 10 arrow, that holds for e.x below 246.
        bool right = e.x < x + w - lw - m - gap;
        layout.labelSide =
            right ? TRMapItemIndicatorLabelSide::Right : TRMapItemIndicatorLabelSide::Left;
        bool top = layout.edge == TRMapItemIndicatorEdge::Top;
        frame =
            KSGRectMake(right ? r.origin.x : r.origin.x - gap - lw, top ? y : y + h - vh, vw, vh);
        label = KSGRectMake(right ? rw + gap : 0, top ? 0 : vh - lh, lw, lh);
    }
    layout.frame = frame;
    // Moves the tip from container to view coordinates, so the frame must be final by now.
    layout.arrowPosition = KSGPointMake(e.x - frame.origin.x, e.y - frame.origin.y);
    layout.labelFrame = KSGRectInsetByEdgeInsets(label, KSGEdgeInsets{2, gap, 2, gap});
    // The other fields are filled even when this is false, so callers must check valid before
    // using the frame.
    layout.valid = std::isfinite(frame.origin.x) && std::isfinite(frame.origin.y);
    if (!layout.valid)
        KSLog("Indicate tries to change to invalid origin %f, %f", frame.origin.x, frame.origin.y);
    return layout;
}

std::optional<std::string> TRMapItemIndicatorLabelText(double distance, double angle) {
    if (distance == 0)
        return std::nullopt;
    auto text = KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
        float(distance), TRSettingsDAO::sharedDAO().distanceFormat(), true, 0);
    if (!text)
        return std::nullopt;
    // Exactly 10 m still shows the distance alone. Adding a quarter turn makes angle 0, to the
    // right, read as east, and -pi/2, straight up, as north.
    if (distance > kHeadingAbove) {
        // The heading counts from north; the screen angle from the right.
        if (auto heading = TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(
                angle + std::numbers::pi / 2, 1))
            *text += KSFormat(", %@", *heading);
    }
    return text;
}

TRMapItemIndicatorUpdate TRMapItemIndicatorUpdateFor(double oldAngle, double oldDistance,
                                                     double angle, double distance, bool force) {
    TRMapItemIndicatorUpdate update;
    bool distanceChanged = distance != oldDistance;
    // The old angle should be the one last laid out, not the last one seen, so that small steps
    // add up. Two steps of 0.00006 pass the tolerance together, though neither does alone. The
    // text follows the angle too, because it may contain the heading.
    bool angleChanged = std::fabs(angle - oldAngle) > TRMapItemIndicatorAngleTolerance;
    update.storeDistance = distanceChanged || force;
    update.updateText = distanceChanged || angleChanged || force;
    update.relayout = angleChanged || force;
    return update;
}
