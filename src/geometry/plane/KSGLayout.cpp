/*
 * Places callouts, panels, content and icon labels by plain arithmetic on rectangles, keeping no
 * state between calls. Both frame functions first turn their rectangles into edges. For a callout
 * a fixed order of tests picks the side, and the arrow tip and frame follow from it. For a panel
 * the horizontal place comes first, because whether it clears the target sideways decides the
 * vertical place. The offset is worked out for each axis on its own.
 */
#include "geometry/plane/KSGLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// The lower bound is applied last, so it wins when lo > hi, a case std::clamp does not allow.
double clampTo(double v, double lo, double hi) {
    return std::max(lo, std::min(v, hi));
}

struct Edges {
    double minX, midX, maxX, minY, midY, maxY, width, height;
};

Edges edgesOf(const KSGRect& r) {
    return Edges{KSGRectGetMinX(r), KSGRectGetMidX(r), KSGRectGetMaxX(r),  KSGRectGetMinY(r),
                 KSGRectGetMidY(r), KSGRectGetMaxY(r), KSGRectGetWidth(r), KSGRectGetHeight(r)};
}

// The first matching test wins, so their order matters: target outside the container, target close
// to an edge, a side with room for the whole callout, then a fallback. The four distances are the
// free space on each side and go negative where the target sticks out.
int64_t popoverDirection(const Edges& t, const Edges& c, KSGSize size, KSGSize minimum,
                         double edge) {
    double above = t.minY - c.minY, below = c.maxY - t.maxY;
    double left = t.minX - c.minX, right = c.maxX - t.maxX;
    double W = size.width, H = size.height;
    // A target outside the container: point at it from the inside.
    if (t.maxX <= c.minX)
        return KSGPopoverDirectionRight;
    if (t.minX >= c.maxX)
        return KSGPopoverDirectionLeft;
    if (t.maxY <= c.minY)
        return KSGPopoverDirectionBelow;
    if (t.minY >= c.maxY)
        return KSGPopoverDirectionAbove;
    // With edge 20, a target 5 from the left with 200 free on its right takes Right for a minimum
    // width of 100. Without room for the minimum width the later tests decide.
    if (left < edge && right > 0.8 * minimum.width && right > minimum.width)
        return KSGPopoverDirectionRight;
    if (right < edge && left > 0.8 * minimum.width && left > minimum.width)
        return KSGPopoverDirectionLeft;
    // Close to the bottom or top the opposite side is taken without asking whether the callout
    // fits; the caller cuts the height to the space there.
    if (below < edge)
        return KSGPopoverDirectionAbove;
    if (above < edge)
        return KSGPopoverDirectionBelow;
    // For a positive W the sign is that of above - H, so a side needs strictly more room than the
    // full size. Above is tried first, then below, left and right.
    if (W * (above - H) > 0)
        return KSGPopoverDirectionAbove;
    if (W * (below - H) > 0)
        return KSGPopoverDirectionBelow;
    if (H * (left - W) > 0)
        return KSGPopoverDirectionLeft;
    if (H * (right - W) > 0)
        return KSGPopoverDirectionRight;
    if (0.8 * W * (H - above) >= W * H && W * H > W * (H - below))
        return KSGPopoverDirectionBelow;
    // No side holds the wanted size: the frame is then cut to the space above, though not below
    // the minimum.
    return KSGPopoverDirectionAbove;
}

} // namespace

// The tip lies on the target's facing edge and the frame grows away from it. Along that axis the
// size is cut to the free space; across it the frame is centred on the tip. The minimum size is
// applied last, so a callout can run past the container when there is less room than that.
KSGRect KSGPopoverFrameForSourceRect(int64_t* direction, KSGPoint* arrowPoint,
                                     const KSGRect& target, const KSGRect& container,
                                     KSGSize wantedSize, KSGSize minimumSize, double edge) {
    Edges t = edgesOf(target), c = edgesOf(container);
    KSGSize size{std::max(wantedSize.width, minimumSize.width),
                 std::max(wantedSize.height, minimumSize.height)};
    int64_t dir = popoverDirection(t, c, size, minimumSize, edge);
    KSGPoint arrow;
    KSGRect frame;
    if (dir == KSGPopoverDirectionAbove || dir == KSGPopoverDirectionBelow) {
        bool above = dir == KSGPopoverDirectionAbove;
        double space = above ? t.minY - c.minY : c.maxY - t.maxY;
        // A target partly outside would put the tip outside as well; clamping keeps it on the
        // container's border.
        arrow = KSGPoint{clampTo(t.midX, c.minX, c.maxX),
                         clampTo(above ? t.minY : t.maxY, c.minY, c.maxY)};
        frame.size.height = std::max(std::min({space, c.height, size.height}), minimumSize.height);
        frame.origin.y = above ? arrow.y - frame.size.height : arrow.y;
        frame.size.width = std::max(minimumSize.width, std::min(size.width, c.width));
        // For a container from 0 to 320, a tip at 300 and a width of 100, the centred 250 becomes
        // 220. The left border wins when the frame is wider than the container.
        frame.origin.x =
            std::max(c.minX, std::min(arrow.x - frame.size.width / 2, c.maxX - frame.size.width));
    } else {
        bool left = dir == KSGPopoverDirectionLeft;
        double space = left ? t.minX - c.minX : c.maxX - t.maxX;
        arrow = KSGPoint{clampTo(left ? t.minX : t.maxX, c.minX, c.maxX),
                         clampTo(t.midY, c.minY, c.maxY)};
        frame.size.width = std::max(std::min({space, c.width, size.width}), minimumSize.width);
        frame.origin.x = left ? arrow.x - frame.size.width : arrow.x;
        frame.size.height = std::max(std::min(c.height, size.height), minimumSize.height);
        frame.origin.y =
            std::max(c.minY, std::min(arrow.y - frame.size.height / 2, c.maxY - frame.size.height));
    }
    if (direction)
        *direction = dir;
    if (arrowPoint)
        *arrowPoint = arrow;
    return frame;
}

namespace {

// t and v are the edges of target and viewport, pw and ph the wanted panel size, e the edge range.
// KSGPanelFrameForTargetRect must fill in everything before the helpers below read it.
struct PanelContext {
    Edges t, v;
    double pw, ph, e;
    bool fitsAbove, fitsBelow, nearTop, nearBottom, touching;
};

// For a target centred left of the viewport's centre. The right border needs no check when
// centring: the caller ensures pw <= v.width, so such a panel ends before v.maxX.
double panelXLeftHalf(const PanelContext& k, bool align, int64_t prefer) {
    const Edges &t = k.t, &v = k.v;
    if (align && t.minX >= v.minX && v.maxX >= t.minX + k.pw)
        return t.minX;
    double x = std::max(v.minX, t.midX - k.pw / 2);
    bool fitsRight = k.pw <= v.maxX - std::max(t.maxX, v.minX);
    // The last alternative ignores the preference: a panel that fits neither above nor below goes
    // beside even for KSGPanelSidePreferenceNever, unless the target is touching.
    bool beside = prefer == KSGPanelSidePreferenceBeside ||
                  (prefer != KSGPanelSidePreferenceNever && t.minX <= v.minX + k.e && !k.nearTop &&
                   !k.nearBottom) ||
                  (!k.fitsAbove && !k.fitsBelow && !k.touching);
    if (fitsRight && beside)
        x = std::max(v.minX, t.maxX);
    return x;
}

// Mirror image of panelXLeftHalf, with `centred` as the negation of its `beside`. Here the left
// border needs no check when centring.
double panelXRightHalf(const PanelContext& k, bool align, int64_t prefer) {
    const Edges &t = k.t, &v = k.v;
    if (align && t.maxX <= v.maxX && v.minX <= t.maxX - k.pw)
        return t.maxX - k.pw;
    bool fitsLeft = k.pw <= std::min(t.minX, v.maxX) - v.minX;
    bool centred = prefer != KSGPanelSidePreferenceBeside &&
                   (prefer == KSGPanelSidePreferenceNever || t.maxX < v.maxX - k.e || k.nearTop ||
                    k.nearBottom) &&
                   (k.fitsAbove || k.fitsBelow || k.touching);
    if (!fitsLeft || centred)
        return std::min(t.midX + k.pw / 2, v.maxX) - k.pw;
    return std::min(t.minX, v.maxX) - k.pw;
}

// The higher the target's centre lies in the viewport, the more of the panel hangs below it. For a
// viewport from 0 to 900 and a height of 300, a centre at 150 gives 50, and one at 60 gives -40,
// held at 0. The two limits cannot conflict because the caller ensures ph <= v.height.
double panelYBeside(const PanelContext& k) {
    const Edges &t = k.t, &v = k.v;
    double c = t.midY;
    double lift;
    if (c <= v.minY + v.height / 3)
        lift = k.ph / 3;
    else if (c <= v.minY + 2 * v.height / 3)
        lift = k.ph / 2;
    else
        lift = 2 * k.ph / 3;
    double y = c - lift;
    if (y < v.minY)
        y = v.minY;
    if (y + k.ph > v.maxY)
        y = v.maxY - k.ph;
    return y;
}

} // namespace

KSGRect KSGPanelFrameForTargetRect(bool alignWithTarget, int64_t preferSides, const KSGRect& target,
                                   const KSGRect& viewport, KSGSize panelSize, double edgeRange) {
    PanelContext k;
    k.t = edgesOf(target);
    k.v = edgesOf(viewport);
    const Edges &t = k.t, &v = k.v;
    if (v.width < 0.1 || v.height < 0.1)
        return KSGRect{viewport.origin, {0, 0}};
    k.pw = panelSize.width;
    k.ph = panelSize.height;
    k.e = edgeRange;
    k.fitsAbove = k.ph <= std::min(t.minY, v.maxY) - v.minY;
    k.fitsBelow = k.ph <= v.maxY - std::max(t.maxY, v.minY);
    k.nearTop = t.minY <= v.minY + k.e;
    k.nearBottom = t.maxY >= v.maxY - k.e;
    // Also true for a target wholly above or below the viewport; half a unit of slack absorbs
    // fractional edges.
    k.touching = t.minY >= v.maxY - 0.5 || t.maxY <= v.minY + 0.5;

    double x, width = k.pw;
    if (v.width >= k.pw) {
        x = t.midX < v.midX ? panelXLeftHalf(k, alignWithTarget, preferSides)
                            : panelXRightHalf(k, alignWithTarget, preferSides);
    } else {
        width = v.width;
        x = v.minX;
    }
    // Beside the target when the panel's span [x, x + pw] does not overlap
    // the target's (touching edges stand beside). The panel's own width
    // counts here even when the viewport narrows the frame.
    bool apart = x >= t.maxX || x + k.pw <= t.minX;

    double y, height = k.ph;
    if (v.height >= k.ph) {
        if (k.fitsAbove && !apart)
            y = std::min(t.minY, v.maxY) - k.ph;
        else if (k.fitsBelow && !apart)
            y = std::max(t.maxY, v.minY);
        else
            y = panelYBeside(k);
    } else {
        height = v.height;
        y = v.minY;
    }
    return KSGRect{{std::floor(x), std::floor(y)}, {std::ceil(width), std::ceil(height)}};
}

namespace {

// The move for one axis: `gap` would align the lower edges, `-over` the upper ones. Content that
// already lies inside the view, or covers it, stays where it is.
double offsetOnAxis(bool centreIfSmaller, double contentMin, double contentMax, double viewMin,
                    double viewMax) {
    double gap = viewMin - contentMin;
    double over = contentMax - viewMax;
    if (centreIfSmaller && contentMax - contentMin < viewMax - viewMin)
        return ((viewMax - viewMin) - (contentMax - contentMin)) / 2 + gap;
    // The shorter of the two moves is taken. In a view from 0 to 100, content from -30 to 50 moves
    // by 30 to start at 0, while content from -130 to 50 moves by 50 to end at 100, leaving no
    // empty strip.
    if (gap > 0 && over < 0)
        return gap + over >= 0 ? -over : gap;
    if (over > 0 && gap < 0)
        return gap + over >= 0 ? gap : -over;
    return 0;
}

} // namespace

KSGPoint KSGOffsetToFitRectInRect(bool centreIfSmaller, const KSGRect& content,
                                  const KSGRect& viewport) {
    Edges c = edgesOf(content), v = edgesOf(viewport);
    return KSGPoint{offsetOnAxis(centreIfSmaller, c.minX, c.maxX, v.minX, v.maxX),
                    offsetOnAxis(centreIfSmaller, c.minY, c.maxY, v.minY, v.maxY)};
}

double KSGSpacingForItemsInLength(int64_t minimumCount, double length, double margins,
                                  double itemSize, double minimumSpacing) {
    if (itemSize == 0)
        return 0;
    double available = length - margins;
    // n items need n * itemSize + (n - 1) * minimumSpacing, which solved for n gives this
    // quotient; 0.001 keeps rounding from losing an item that just fits. With 300 available, items
    // of 70 and spacing 10, 3.875 gives 3 items and a spacing of 45.
    double fitting = std::floor((available + minimumSpacing) / (itemSize + minimumSpacing) + 0.001);
    double n = static_cast<double>(minimumCount);
    // A zero divisor gives no finite quotient, and the minimum count then stands alone. When that
    // count exceeds what fits, the spacing drops below the minimum and can turn negative.
    if (std::isfinite(fitting))
        n = std::max(n, fitting);
    if (n > 1)
        return (available - n * itemSize) / (n - 1);
    return 0;
}

void KSTextPositionForIconHotspot(double width, double height, double hotspotX, double hotspotY,
                                  KSGPoint* point, int64_t* position) {
    KSGPoint p;
    int64_t mode;
    // The side cases need a hotspot at middle height and come first. A hotspot in the centre, such
    // as 0.5 and 0.5, matches none of the first three cases and takes the last one.
    if (hotspotY > 0.2 && hotspotY < 0.8 && hotspotX < 0.1) {
        p = KSGPointMake(0, height / 2), mode = 7;
    } else if (hotspotY > 0.2 && hotspotY < 0.8 && hotspotX > 0.8) {
        p = KSGPointMake(width, height / 2), mode = 5;
    } else if (hotspotY <= 0.15) {
        p = KSGPointMake(width / 2, height), mode = 4;
    } else {
        p = KSGPointMake(width / 2, 0), mode = 6;
    }
    if (point)
        *point = p;
    if (position)
        *position = mode;
}
