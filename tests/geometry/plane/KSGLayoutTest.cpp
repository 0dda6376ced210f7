/*
 * Checks the placing of rectangles on screen: a popover and a panel beside a target, the shift
 * that brings content back into a viewport, and the gap between items in a row. Coordinates grow
 * rightwards and downwards, so a frame above its target has the smaller y. The tables mostly
 * compare results exactly, which works because their numbers are whole; the spacing results, which
 * divide, allow for rounding where they need it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/plane/KSGLayout.h"
#include "geometry/plane/KSGPointSizeRect.h"

namespace {

// No popover case asks for a height under 56, so only the minimum width comes into play below.
const KSGSize calloutMinimum{76, 56};
const double calloutEdge = 30;

TEST(KSGPopoverFrameForSourceRect, Cases) {
    // The direction tells on which side of the target the popover lies, and the arrow is the point
    // where the two meet. The frame touches the arrow with its near edge and is centred on it
    // along that edge, unless the container pushes it back.
    struct Case {
        const char* name;
        KSGRect target, container;
        KSGSize wanted;
        int64_t direction;
        KSGPoint arrow;
        KSGRect frame;
    };
    // With room above, the arrow is (160, 300) and the 200 by 100 frame starts at 160 - 100 = 60
    // and 300 - 100 = 200. A target outside gets its arrow on the container's border. A wanted
    // width of 300 shrinks to the container's 150, and x stops at 0 because centring on 65 would
    // give -10. In a container 60 wide the minimum of 76 wins and the frame sticks out by 16.
    const Case cases[] = {
        {"target left of the container",
         KSGRectMake(-50, 100, 20, 20),
         KSGRectMake(0, 0, 320, 480),
         {200, 100},
         KSGPopoverDirectionRight,
         {0, 110},
         KSGRectMake(0, 60, 200, 100)},
        {"target below the container",
         KSGRectMake(100, 500, 20, 20),
         KSGRectMake(0, 0, 320, 480),
         {200, 100},
         KSGPopoverDirectionAbove,
         {110, 480},
         KSGRectMake(10, 380, 200, 100)},
        {"room above in a tall container",
         KSGRectMake(150, 300, 20, 20),
         KSGRectMake(0, 0, 320, 600),
         {200, 100},
         KSGPopoverDirectionAbove,
         {160, 300},
         KSGRectMake(60, 200, 200, 100)},
        {"near the top edge",
         KSGRectMake(150, 10, 20, 20),
         KSGRectMake(0, 0, 320, 600),
         {200, 100},
         KSGPopoverDirectionBelow,
         {160, 30},
         KSGRectMake(60, 30, 200, 100)},
        {"near the left edge",
         KSGRectMake(5, 200, 10, 10),
         KSGRectMake(0, 0, 320, 480),
         {200, 100},
         KSGPopoverDirectionRight,
         {15, 205},
         KSGRectMake(15, 155, 200, 100)},
        {"near the right edge",
         KSGRectMake(305, 200, 10, 10),
         KSGRectMake(0, 0, 320, 480),
         {200, 100},
         KSGPopoverDirectionLeft,
         {305, 205},
         KSGRectMake(105, 155, 200, 100)},
        {"wider than the container",
         KSGRectMake(60, 200, 10, 10),
         KSGRectMake(0, 0, 150, 400),
         {300, 100},
         KSGPopoverDirectionAbove,
         {65, 200},
         KSGRectMake(0, 100, 150, 100)},
        {"never below the minimum width",
         KSGRectMake(20, 200, 10, 10),
         KSGRectMake(0, 0, 60, 400),
         {300, 100},
         KSGPopoverDirectionAbove,
         {25, 200},
         KSGRectMake(0, 100, 76, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t direction = -1;
        // No case expects an arrow at (-1, -1), so a call that fails to write it shows up.
        KSGPoint arrow{-1, -1};
        KSGRect frame = KSGPopoverFrameForSourceRect(&direction, &arrow, c.target, c.container,
                                                     c.wanted, calloutMinimum, calloutEdge);
        EXPECT_EQ(direction, c.direction);
        EXPECT_EQ(arrow, c.arrow);
        EXPECT_EQ(frame, c.frame);
    }
    // Out-parameters may be left out.
    KSGRect frame = KSGPopoverFrameForSourceRect(nullptr, nullptr, KSGRectMake(-50, 100, 20, 20),
                                                 KSGRectMake(0, 0, 320, 480), {200, 100},
                                                 calloutMinimum, calloutEdge);
    EXPECT_EQ(frame, KSGRectMake(0, 60, 200, 100));
}

// The panel either stands beside the target, centred on its height, or goes above or below it. The
// preference and the room left in the viewport decide between the two.
TEST(KSGPanelFrameForTargetRect, Cases) {
    struct Case {
        const char* name;
        bool align;
        int64_t prefer;
        KSGRect target;
        KSGRect expected;
    };
    const KSGRect viewport = KSGRectMake(0, 0, 400, 400);
    const KSGSize panel{100, 60};
    // Beside the target at x 50 the panel starts at its right edge, 90, with y 200 - 30 = 170. At
    // the left edge a centred panel would start at 25 - 50 = -25, so it goes beside at 45.
    // Aligning makes the right edges meet: 340 - 100 = 240. Near the top, y would be 10 - 60 =
    // -50, so the panel drops to the target's bottom, 30. The low target puts 40 of the panel's 60
    // above its middle: 350 - 40 = 310.
    const Case cases[] = {
        {"left half, beside preferred", false, KSGPanelSidePreferenceBeside,
         KSGRectMake(50, 180, 40, 40), KSGRectMake(90, 170, 100, 60)},
        {"left half, never beside", false, KSGPanelSidePreferenceNever,
         KSGRectMake(50, 180, 40, 40), KSGRectMake(20, 120, 100, 60)},
        {"left edge, deciding", false, KSGPanelSidePreferenceDecide, KSGRectMake(5, 180, 40, 40),
         KSGRectMake(45, 170, 100, 60)},
        {"right half, aligned with the target", true, KSGPanelSidePreferenceDecide,
         KSGRectMake(300, 180, 40, 40), KSGRectMake(240, 120, 100, 60)},
        {"right half, beside preferred, room left", false, KSGPanelSidePreferenceBeside,
         KSGRectMake(300, 180, 40, 40), KSGRectMake(200, 170, 100, 60)},
        {"near the top, below it", false, KSGPanelSidePreferenceNever, KSGRectMake(300, 10, 40, 20),
         KSGRectMake(270, 30, 100, 60)},
        {"low target lifts the panel by two thirds", false, KSGPanelSidePreferenceBeside,
         KSGRectMake(50, 330, 40, 40), KSGRectMake(90, 310, 100, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KSGPanelFrameForTargetRect(c.align, c.prefer, c.target, viewport, panel, 20),
                  c.expected);
    }
}

TEST(KSGPanelFrameForTargetRect, WholeNumbersAndTinyViewports) {
    // The target, the viewport and the panel all carry fractions here, so whole results can come
    // only from rounding inside the call.
    KSGRect frame =
        KSGPanelFrameForTargetRect(false, 0, KSGRectMake(50.5, 180.3, 40, 40),
                                   KSGRectMake(0.25, 0.75, 400, 400), {100.2, 60.7}, 20);
    for (double v : {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height})
        EXPECT_EQ(v, std::floor(v));
    // Sizes round up, not to the nearest: 100.2 becomes 101, so the panel never gets less than it
    // asked for here.
    EXPECT_EQ(frame.size.width, 101);
    EXPECT_EQ(frame.size.height, 61);

    // A viewport only 0.05 wide has no room for a panel, and the answer is an empty frame at the
    // viewport's own origin.
    EXPECT_EQ(KSGPanelFrameForTargetRect(false, 0, KSGRectMake(0, 0, 10, 10),
                                         KSGRectMake(3, 4, 0.05, 100), {10, 10}, 20),
              KSGRectMake(3, 4, 0, 0));
    // A viewport narrower than the panel gives its own width.
    KSGRect narrow = KSGPanelFrameForTargetRect(false, 0, KSGRectMake(10, 200, 10, 10),
                                                KSGRectMake(0, 0, 80, 400), {100, 60}, 20);
    EXPECT_EQ(narrow.origin.x, 0);
    EXPECT_EQ(narrow.size.width, 80);
    // Whether the panel stands beside the target is judged by the panel's
    // own width: 100 wide from x 0 it overlaps a target at x 90, so it goes
    // above the target rather than beside it.
    EXPECT_EQ(KSGPanelFrameForTargetRect(false, 0, KSGRectMake(90, 200, 10, 10),
                                         KSGRectMake(0, 0, 80, 400), {100, 60}, 20),
              KSGRectMake(0, 140, 80, 60));
}

// The offset is what must be added to the content's origin. With the centring flag, content
// smaller than the viewport goes to the middle; without it, the content moves no further than it
// must.
TEST(KSGOffsetToFitRectInRect, Cases) {
    struct Case {
        bool centre;
        KSGRect content, viewport;
        KSGPoint offset;
    };
    const KSGRect view = KSGRectMake(0, 0, 100, 100);
    // Content from -30 to 80 is wider than the view and leaves 20 free on the right, so it moves
    // by 20 and then covers -10 to 100. Content from 40 to 120 would fit, so it moves back by 20
    // to end at 100. Centred content from 30 to 80 has its middle at 55 and moves by -5.
    const Case cases[] = {
        {true, KSGRectMake(0, 0, 50, 100), view, {25, 0}},
        {false, KSGRectMake(-10, 0, 90, 100), view, {10, 0}}, // 20 free on the right
        {false, KSGRectMake(-30, 0, 110, 100), view, {20, 0}},
        {false, KSGRectMake(-30, 0, 120, 100), view, {10, 0}},
        {false, KSGRectMake(20, 0, 110, 100), view, {-20, 0}},
        {false, KSGRectMake(40, 0, 80, 100), view, {-20, 0}},
        {false, KSGRectMake(10, 10, 50, 50), view, {0, 0}},
        {false, KSGRectMake(0, -10, 100, 90), view, {0, 10}},
        {true, KSGRectMake(0, 30, 100, 50), view, {0, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content.origin.x << ", " << c.content.origin.y);
        EXPECT_EQ(KSGOffsetToFitRectInRect(c.centre, c.content, c.viewport), c.offset);
    }
}

TEST(KSGSpacingForItemsInLength, Cases) {
    // The arguments are the minimum count, the length, the padding taken off it, the item size and
    // the least gap. Five items of 40 would fill 200 with no gap, so four are used and the 40 left
    // over is shared by three gaps.
    EXPECT_NEAR(KSGSpacingForItemsInLength(3, 200, 0, 40, 10), 40.0 / 3, 1e-12);
    EXPECT_NEAR(KSGSpacingForItemsInLength(3, 220, 20, 40, 10), 40.0 / 3, 1e-12);
    // Six items need 240 of the 200 available, so the five gaps are (200 - 240) / 5 = -8 and the
    // items overlap.
    EXPECT_DOUBLE_EQ(KSGSpacingForItemsInLength(6, 200, 0, 40, 10), -8); // the minimum count wins
    // A single item has no gap to share out, and items of size 0 on the next line give no usable
    // count; both answer 0.
    EXPECT_EQ(KSGSpacingForItemsInLength(1, 50, 0, 40, 10), 0);
    EXPECT_EQ(KSGSpacingForItemsInLength(3, 200, 0, 0, 10), 0);
}

} // namespace
