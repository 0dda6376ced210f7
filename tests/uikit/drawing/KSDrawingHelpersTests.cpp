/*
 * Checks the drawing helpers in two ways. Pure geometry (rects, paths, transform strings and
 * matrices) is compared with values worked out by hand. Helpers that draw are run inside an image
 * context of scale 1, where one point is one pixel, and single pixels of the result are then read:
 * alpha 0 means nothing was drawn there, and a full channel tells which part of the source landed
 * there. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/image/KSImageProcess.h"
#include "uikit/drawing/KSDrawingHelpers.h"

using platform::Color;
using platform::GraphicsContext;
using platform::Path;

TEST(KSDrawingHelpers, RectArithmetic) {
    // Each side moves in by the blur, less the offset at the start and plus the offset at the end,
    // and is held at 0. Here the top is 4 + 10 = 14 and the bottom 4 - 10 becomes 0, so the height
    // is 100 - 14 = 86.
    EXPECT_EQ(KSRectInsetForShadow(KSGRect{{0, 0}, {100, 100}}, KSGSize{0, -10}, 4),
              (KSGRect{{4, 14}, {92, 86}}));
    // An offset past the blur on the other side: the start stays.
    EXPECT_EQ(KSRectInsetForShadow(KSGRect{{0, 0}, {100, 100}}, KSGSize{6, 0}, 4),
              (KSGRect{{0, 4}, {90, 92}}));
    // The edges 0.3 and 10.3 move inwards to 0.5 and 9.5. A stroke 1 wide centred there covers
    // whole pixels, 0 to 1 and 9 to 10.
    EXPECT_EQ(KSRectAlignedForStroke(KSGRect{{0.3, 0.3}, {10, 10}}, 1),
              (KSGRect{{0.5, 0.5}, {9, 9}}));
    KSImage image(40, 40);
    EXPECT_EQ(KSCapInsetsForShadowImage(&image, 4, 12, 16, 12), (KSGEdgeInsets{14, 20, 24, 18}));
    EXPECT_EQ(KSCapInsetsForShadowImage(nullptr, 4, 12, 16, 12), KSGEdgeInsets{});
}

TEST(KSDrawingHelpers, RoundedRectPaths) {
    Path square = KSCreateRoundedRectPath(KSGRect{{2, 3}, {10, 20}}, 0);
    ASSERT_EQ(square.elements().size(), 5u);
    // The order counts: along x first, then down, with the far corner at 2 + 10 and 3 + 20.
    const platform::Point corners[] = {{2, 3}, {12, 3}, {12, 23}, {2, 23}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(square.elements()[size_t(i)].points[0], corners[i]) << i;
    EXPECT_EQ(square.elements()[4].type, Path::ElementType::Close);
    // With a radius the path starts half-way along the top edge, at x = 10 / 2, so that the first
    // corner can follow as an arc.
    Path round = KSCreateRoundedRectPath(KSGRect{{0, 0}, {10, 20}}, 3);
    EXPECT_EQ(round.elements()[0].points[0], (platform::Point{5, 0}));
    EXPECT_EQ(round.elements()[1].type, Path::ElementType::ArcTo);
}

TEST(KSDrawingHelpers, BubblePaths) {
    KSGRect rect{{0, 0}, {40, 100}};
    // A tip inside: the plain rounded rect from the middle of the bottom.
    Path inside = KSCreateBubblePath(rect, 5, KSGPoint{20, 50}, 10);
    EXPECT_EQ(inside.elements()[0].points[0], (platform::Point{20, 100}));
    // Far to the left and a little above: the base stays r + h from the top.
    Path left = KSCreateBubblePath(rect, 5, KSGPoint{-500, -20}, 10);
    // A tip outside the rect is itself the first point of the path; the next line runs to the base
    // on the rect's edge.
    EXPECT_EQ(left.elements()[0].points[0], (platform::Point{-500, -20}));
    ASSERT_EQ(left.elements()[1].type, Path::ElementType::LineTo);
    platform::Point base = left.elements()[1].points[0];
    EXPECT_DOUBLE_EQ(base.x, 0);
    EXPECT_DOUBLE_EQ(base.y, 10 - 5); // centre clamped to 10, minus h
}

TEST(KSDrawingHelpers, CSSTransforms) {
    KSGSize fitted;
    // The tighter side decides: 200 / 400 = 0.5 beats 200 / 300, so 300 becomes 150.
    EXPECT_EQ(KSCSSTransformForImageOrientation(0, 400, 300, 200, 200, &fitted),
              "scale(0.50,0.50)");
    EXPECT_EQ(fitted, (KSGSize{200, 150}));
    // A quarter turn swaps the sides to 3000 x 4000 before fitting, so the scale is 300 / 4000 =
    // 0.075. The string shows it cut to two decimals, while the fitted size uses the full value:
    // 3000 * 0.075 = 225.
    EXPECT_EQ(KSCSSTransformForImageOrientation(3, 4000, 3000, 300, 300, &fitted),
              "scale(0.07, 0.07) translate(3000px, 0px) rotate(90deg)");
    EXPECT_EQ(fitted, (KSGSize{225, 300}));
    for (auto sizes : {std::array<double, 4>{1, 300, 300, 300},
                       {300, 1, 300, 300},
                       {300, 300, 0.5, 300},
                       {300, 300, 300, -2}}) {
        // A side this small, in the image or in the limit, gives no transform, and the fitted size
        // falls back to the image's own.
        EXPECT_FALSE(
            KSCSSTransformForImageOrientation(0, sizes[0], sizes[1], sizes[2], sizes[3], &fitted));
        EXPECT_EQ(fitted, (KSGSize{sizes[0], sizes[1]}));
    }
    // An unknown orientation gives no string, yet the fitted size is still written.
    EXPECT_FALSE(KSCSSTransformForImageOrientation(8, 400, 300, 200, 200, &fitted));
    EXPECT_EQ(fitted, (KSGSize{200, 150}));
    // The size pointer may be null. A small image is not enlarged, so the scale stays 1; the
    // mirror sends 0..100 to -100..0 and back to 100..0.
    EXPECT_EQ(KSCSSTransformForImageOrientation(4, 100, 50, 200, 200, nullptr),
              "scale(-1.00, 1.00) translate(-100px, 0px) rotate(0deg)");
}

TEST(KSDrawingHelpers, OrientationTransforms) {
    KSGRect out;
    KSGRect rect{{1, 2}, {30, 40}};
    // The flip keeps the rect in place: y becomes 44 - y, where 44 = 2 * 2 + 40, so 2 and 42
    // change places.
    EXPECT_EQ(KSTransformForImageOrientation(0, rect, &out),
              (KSGAffineTransform2D{1, 0, 0, -1, 0, 44}));
    EXPECT_EQ(out, rect);
    // The returned rect has its axes swapped, and the matrix carries it back onto the original: x
    // becomes 32 - y, which takes 1..31 onto itself, and y becomes the old x, 2..42.
    EXPECT_EQ(KSTransformForImageOrientation(6, rect, &out),
              (KSGAffineTransform2D{0, 1, -1, 0, 32, 0}));
    EXPECT_EQ(out, (KSGRect{{2, 1}, {40, 30}}));
    // An unknown orientation falls back to the identity.
    EXPECT_EQ(KSTransformForImageOrientation(9, rect, &out), KSGAffineTransform2DIdentity);
}

TEST(KSDrawingHelpers, LabelsNeverReadUpsideDown) {
    // Past a quarter turn the text would stand on its head, so half a turn is added. A tiny angle
    // snaps to 0, a negative one is held at 0, and 1 passes through.
    EXPECT_DOUBLE_EQ(KSTextLabelRotationForAngle(3), 3 + M_PI);
    EXPECT_DOUBLE_EQ(KSTextLabelRotationForAngle(0.01), 0);
    EXPECT_DOUBLE_EQ(KSTextLabelRotationForAngle(-1), 0);
    EXPECT_DOUBLE_EQ(KSTextLabelRotationForAngle(1), 1);
    // Drawn: a label right of its point at 3 rad stays right of the point
    // (a turn of 3 alone would carry it to the left).
    auto draw = [](double angle) {
        return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
            200, 100, false, 1, [angle](GraphicsContext& context) {
                KSTextLabelPlacement placement;
                placement.x = 100;
                placement.y = 50;
                placement.anchorMode = 5; // right of the point, centred
                placement.angle = angle;
                KSContextDrawTextAtAnchor(&context, std::string("MMMMMM"), placement,
                                          platform::Font::systemFont(14), Color{0, 0, 0, 1},
                                          std::nullopt, false, 0);
            });
    };
    // Counts the pixels with any ink on each side of column 100, the x of the anchor point.
    auto inkSides = [](const KSImage& image) {
        int left = 0, right = 0;
        for (uint32_t y = 0; y < image.pixelHeight(); ++y)
            for (uint32_t x = 0; x < image.pixelWidth(); ++x)
                if (image.pixelAt(x, y)[3] > 0)
                    (x < 100 ? left : right)++;
        return std::make_pair(left, right);
    };
    auto turned = draw(3), straight = draw(0.01), flat = draw(0);
    ASSERT_TRUE(turned && straight && flat);
    auto [turnedLeft, turnedRight] = inkSides(*turned);
    EXPECT_EQ(turnedLeft, 0);
    EXPECT_GT(turnedRight, 0);
    // 0.01 snaps to 0, so the two pictures match byte for byte.
    EXPECT_EQ(straight->rgba(), flat->rgba());
    EXPECT_NE(turned->rgba(), flat->rgba());
}

TEST(KSDrawingHelpers, NinePartsAndRoundedImages) {
    // A 10 x 10 red image with a 2-point blue frame stretched to 40 x 20:
    // the corners keep their size, the centre stretches.
    auto framed = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        10, 10, false, 1, [](GraphicsContext& context) {
            context.setFillColor(Color{0, 0, 1, 1});
            context.fillRect(platform::Rect{0, 0, 10, 10});
            context.setFillColor(Color{1, 0, 0, 1});
            context.fillRect(platform::Rect{2, 2, 6, 6});
        });
    auto stretched = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        40, 20, false, 1, [&](GraphicsContext& context) {
            KSContextDrawImageWithCapInsets(&context, framed.get(), false,
                                            KSGRect{{0, 0}, {40, 20}}, 2, 2, 2, 2);
        });
    ASSERT_TRUE(stretched);
    // The four samples are a corner, the top edge, the centre and the opposite corner. Pixel 38,
    // 18 is the first one of the last corner, as 40 - 2 = 38 and 20 - 2 = 18.
    EXPECT_EQ(stretched->pixelAt(1, 1)[2], 255);
    EXPECT_EQ(stretched->pixelAt(20, 1)[2], 255);
    EXPECT_EQ(stretched->pixelAt(20, 10)[0], 255);
    EXPECT_EQ(stretched->pixelAt(38, 18)[2], 255);
    // Insets wider than the image: no centre pieces at all.
    auto wide = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        40, 20, false, 1, [&](GraphicsContext& context) {
            KSContextDrawImageWithCapInsets(&context, framed.get(), false,
                                            KSGRect{{0, 0}, {40, 20}}, 2, 6, 2, 6);
        });
    // The side insets add up to 12 of the image's 10 points, so the middle of the target stays
    // clear.
    EXPECT_EQ(wide->pixelAt(20, 10)[3], 0);

    // Rounded clip: the corner stays clear, the middle shows the image.
    auto rounded = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        20, 20, false, 1, [&](GraphicsContext& context) {
            KSContextDrawImageInRoundedRect(&context, framed.get(), 0, std::nullopt,
                                            KSGRect{{0, 0}, {20, 20}}, 8, 0, KSGSize{}, 0);
        });
    EXPECT_EQ(rounded->pixelAt(0, 0)[3], 0);
    EXPECT_EQ(rounded->pixelAt(10, 10)[0], 255);
}

TEST(KSDrawingHelpers, SubImagesFollowTheOrientation) {
    // 2 x 1 pixels, red then blue; turned right it shows as 1 wide, 2 high
    // with red on top.
    KSImage image(2, 1, std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255});
    // The second stored pixel, which is the blue one.
    auto part = KSCreateSubImageInRect(image, KSGRect{{1, 0}, {1, 1}});
    ASSERT_TRUE(part);
    std::vector<uint8_t> rgba(4);
    part->copyToRGBA(rgba.data());
    EXPECT_EQ(rgba[2], 255);
    // From here on the rect is read in the picture as shown, 1 wide and 2 high.
    image.setOrientation(KSImageOrientationRight);
    auto top = KSCreateSubImageInRect(image, KSGRect{{0, 0}, {1, 1}});
    ASSERT_TRUE(top);
    top->copyToRGBA(rgba.data());
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[2], 0);
}

TEST(KSDrawingHelpers, SymbolsAlongAPath) {
    KSGPath guide;
    guide.moveToPoint(KSGPoint{0, 10});
    guide.addLineToPoint(KSGPoint{100, 10});
    KSGPath symbol;
    symbol.moveToPoint(KSGPoint{-2, -2});
    symbol.addLineToPoint(KSGPoint{2, -2});
    symbol.addQuadCurveToPoint(KSGPoint{3, 0}, KSGPoint{2, 2});
    symbol.addLineToPoint(KSGPoint{-2, 2});
    symbol.closeSubpath();
    // The symbol is built around the origin, which lands on the guide. With a start of 10 and a
    // spacing of 20 the copies sit at 10, 30, 50, 70 and 90.
    auto image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        100, 20, false, 1, [&](GraphicsContext& context) {
            KSContextDrawPathAlongPath(&context, &symbol, &guide, 16,
                                       platform::PathDrawingMode::Fill, 1, 20, 10, 0);
        });
    ASSERT_TRUE(image);
    for (uint32_t x : {10u, 30u, 50u, 70u, 90u})
        EXPECT_EQ(image->pixelAt(x, 10)[3], 255) << x;
    // Half-way between two copies, and below that before the first one, nothing is drawn: a copy
    // reaches less than 3 points from its centre.
    EXPECT_EQ(image->pixelAt(20, 10)[3], 0);
    EXPECT_EQ(image->pixelAt(2, 10)[3], 0);
}
