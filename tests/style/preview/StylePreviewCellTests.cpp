// The style editor's preview rows: the placemark's icon with its hot spot
// on the crosshair, pinch and rotation from the view layer's recognisers
// only while editing, the scale held within the settings' limits; the
// thumbnail row's size; the crosshair's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/preview/TRStylePreviewCells.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace style_preview_test {

// Turns each delegate call into one line of text, in call order, so a test can check both the
// sequence and the value. The "-ing" words mark changes during a gesture and the "-ed" words mark
// the finished one, which is why tests compare the last entry with "scaled ..." or "turned ...".
// The exact wording and the decimals are part of what the tests match.
class ScaleRecorder : public TRPlacemarkStylePreviewCellDelegate {
public:
    void placemarkStylePreviewCellIsChangingScale(TRPlacemarkStylePreviewCell&,
                                                  double scale) override {
        events.push_back(KSFormat("scaling %.3f", scale));
    }
    void placemarkStylePreviewCellDidChangeScale(TRPlacemarkStylePreviewCell&,
                                                 double scale) override {
        events.push_back(KSFormat("scaled %.3f", scale));
    }
    void placemarkStylePreviewCellIsChangingRotate(TRPlacemarkStylePreviewCell&,
                                                   double rotate) override {
        // Two decimals, where scales get three, so a sum such as 0.25 + 0.5 compares as the plain
        // text "0.75" despite small floating-point error.
        events.push_back(KSFormat("turning %.2f", rotate));
    }
    void placemarkStylePreviewCellDidChangeRotate(TRPlacemarkStylePreviewCell&,
                                                  double rotate) override {
        events.push_back(KSFormat("turned %.2f", rotate));
    }
    std::vector<std::string> events;
};

// Builds an opaque red picture. The buffer starts zeroed, so only red and alpha need writing;
// green and blue stay 0. Widening the width to size_t first keeps the byte count from wrapping at
// 32 bits.
std::shared_ptr<KSImage> solidIcon(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 3] = 255;
    }
    return std::make_shared<KSImage>(width, height, std::move(rgba));
}

// A phone window showing one placemark preview row, 200 points high, 100
// points below the top.
class StylePreviewCellTest : public TRScreenTest {
protected:
    static constexpr double kTop = 100;
    static constexpr double kHeight = 200;

    // Replaces the cell, the recorder and the window on every call, so a test that loops over
    // cases starts each one with an empty event list. Anything set on the cell, such as editing,
    // must be set again afterwards.
    void show(const std::shared_ptr<KSImage>& icon, double fx, double fy, double scale,
              double rotate) {
        cell = TRPlacemarkStylePreviewCell::initWithReuseIdentifier("preview");
        cell->setOriginalImageAlphaTextImageTextAlphaHotspotFxHotspotFyScaleRotate(
            icon, 1, nullptr, 1, fx, fy, scale, rotate);
        recorder = std::make_shared<ScaleRecorder>();
        cell->setDelegate(recorder);
        auto root = std::make_shared<TRTestScreen>();
        root->loadsHeader = false;
        // The closure holds its own reference to this cell, so a later call that reassigns the
        // member does not change what this screen shows.
        auto shown = cell;
        root->makeContent = [shown] {
            auto content = std::make_shared<platform::View>();
            content->setBackgroundColor(platform::Color::whiteColor());
            content->addSubview(shown);
            shown->setFrame(platform::Rect{0, kTop, 390, kHeight});
            return content;
        };
        makeWindow(platform::Size{390, 844}, false, root);
        driver->settle();
    }
    // Where a point of the icon picture (points from its top left) is in
    // the window.
    platform::Point iconPointInWindow(platform::Point p) const {
        return cell->iconImageView()->convertPointToView(p, nullptr);
    }
    // Taken from the laid-out crosshair view, so it needs a preceding show().
    platform::Point crossCentre() const { return middle(inWindow(*cell->backgroundDrawView())); }
    // Two fingers about the crosshair centre, spread from 100 to `to`
    // points apart, then lifted.
    void pinchTo(double to) {
        const platform::Point o = crossCentre();
        auto fingers = driver->touchesDown({{o.x - 50, o.y}, {o.x + 50, o.y}});
        driver->advance(0.05);
        for (int step = 1; step <= 5; ++step) {
            // Half the finger distance moves evenly from 50 to to / 2 in five steps. For to = 150
            // it runs 55, 60, 65, 70, 75, so the fingers end 150 apart, 1.5 times the starting
            // 100.
            const double half = 50 + (to / 2 - 50) * step / 5;
            driver->touchesMove({{fingers[0], {o.x - half, o.y}}, {fingers[1], {o.x + half, o.y}}});
            driver->advance(0.05);
        }
        driver->touchesUp(fingers);
        driver->advance(0.2);
    }

    std::shared_ptr<TRPlacemarkStylePreviewCell> cell;
    std::shared_ptr<ScaleRecorder> recorder;
};

TEST_F(StylePreviewCellTest, TheHotspotSitsOnTheCrosshairCentreAtAnyScaleAndTurn) {
    // An unchanged, an enlarged and a shrunken icon, the last two turned in opposite directions.
    const struct {
        double scale, rotate;
    } cases[] = {{1, 0}, {1.5, M_PI / 6}, {0.5, -1}};
    for (const auto& c : cases) {
        show(solidIcon(20, 40), 0.5, 0, c.scale, c.rotate);
        // The hot spot's y counts from the bottom of the picture while the anchor's y counts from
        // the top, so fy = 0 becomes 1.0.
        EXPECT_EQ(cell->iconView()->anchorPoint(), (platform::Point{0.5, 1.0}));
        // In a 20 x 40 icon that hot spot is the point (10, 40). It must land on the middle of the
        // row, x = 390 / 2 = 195 and y = 100 + 200 / 2 = 200.
        const platform::Point bottomCentre = iconPointInWindow({10, 40});
        EXPECT_NEAR(bottomCentre.x, 195, 1e-6) << c.scale;
        EXPECT_NEAR(bottomCentre.y, kTop + kHeight / 2, 1e-6) << c.scale;
        // The top centre lies the scaled height away, turned.
        const platform::Point top = iconPointInWindow({10, 0});
        // The distance ignores direction, so one check serves every angle: 40, 60 and 20 points
        // for the three scales.
        EXPECT_NEAR(std::hypot(top.x - 195, top.y - (kTop + kHeight / 2)), 40 * c.scale, 1e-6);
    }
}

TEST_F(StylePreviewCellTest, APinchStopsAtTheSettingsLimitsAndReportsTheLimitedValue) {
    TRSettingsDAO::sharedDAO().setMinIconScale(0.5f);
    TRSettingsDAO::sharedDAO().setMaxIconScale(3.0f);
    // Starting from scale 1 and fingers 100 apart, ending at 20 asks for 0.2 and is held at 0.5,
    // 400 asks for 4 and is held at 3, and 150 gives 1.5 unhindered.
    const struct {
        double to;
        const char* final;
    } cases[] = {{20, "scaled 0.500"}, {400, "scaled 3.000"}, {150, "scaled 1.500"}};
    for (const auto& c : cases) {
        show(solidIcon(20, 20), 0.5, 0.5, 1, 0);
        cell->setEditing(true);
        pinchTo(c.to);
        // At least one live report and the final one; without this, back() could be called on an
        // empty list.
        ASSERT_GE(recorder->events.size(), 2u) << c.to;
        EXPECT_EQ(recorder->events.back(), c.final);
        // Every live value already lies within the limits.
        for (const auto& e : recorder->events)
            if (e.starts_with("scaling")) {
                // Skips the eight characters of "scaling " and leaves the number.
                const double v = std::stod(e.substr(8));
                EXPECT_GE(v, 0.5);
                EXPECT_LE(v, 3.0);
            }
        // The cell's own scale must agree with its last report, not keep the unlimited pinch
        // value.
        EXPECT_EQ(KSFormat("scaled %.3f", cell->curScale()), c.final);
    }
}

// The same pinch would shrink the icon if editing were on. Here the recognisers must stay in
// Possible, so neither the scale nor the event list changes.
TEST_F(StylePreviewCellTest, OutsideEditingNoGestureStarts) {
    show(solidIcon(20, 20), 0.5, 0.5, 1, 0);
    pinchTo(30);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(cell->curScale(), 1);
    EXPECT_EQ(cell->pinch()->state(), platform::GestureRecognizerState::Possible);
    EXPECT_EQ(cell->rotation()->state(), platform::GestureRecognizerState::Possible);
}

TEST_F(StylePreviewCellTest, TwoFingersTurnTheIconWhileEditing) {
    show(solidIcon(20, 20), 0.5, 0.5, 1, 0.25);
    cell->setEditing(true);
    const platform::Point o = crossCentre();
    auto fingers = driver->touchesDown({{o.x - 50, o.y}, {o.x + 50, o.y}});
    driver->advance(0.05);
    for (int step = 1; step <= 6; ++step) {
        // The angle grows to 0.5 radians in six steps. Both fingers stay 50 points from the
        // centre, so their distance remains 100 and the movement is a pure turn. As y grows
        // downwards, the right finger moves down and the turn is clockwise.
        const double a = 0.5 * step / 6;
        driver->touchesMove({{fingers[0], {o.x - 50 * std::cos(a), o.y - 50 * std::sin(a)}},
                             {fingers[1], {o.x + 50 * std::cos(a), o.y + 50 * std::sin(a)}}});
        driver->advance(0.05);
    }
    driver->touchesUp(fingers);
    driver->advance(0.2);
    ASSERT_FALSE(recorder->events.empty());
    // The gesture adds to the starting angle rather than replacing it: 0.25 + 0.5 = 0.75.
    EXPECT_EQ(recorder->events.back(), "turned 0.75");
    EXPECT_NEAR(cell->curRotate(), 0.75, 1e-6);
}

TEST_F(StylePreviewCellTest, TheCrosshairIsDashedGreyFromFortyPointsIn) {
    // With no icon, nothing covers the line being sampled.
    show(nullptr, 0.5, 0.5, 1, 0);
    auto bitmap = driver->render();
    ASSERT_NE(bitmap, nullptr);
    const platform::Color bg = TRUIResourceManager::currentScheme().commonContentBGColor();
    // Two pixels per point put the centre, y = 200, at the edge between pixel rows 399 and 400;
    // the row sampled is 399.
    const uint32_t row = uint32_t((kTop + kHeight / 2) * 2) - 1;
    auto expectNear = [&](uint32_t px, double r, double g, double b) {
        platform::PixelRGBA p = platform::pixelAt(*bitmap, px, row);
        EXPECT_NEAR(p.r, r * 255, 2) << px;
        EXPECT_NEAR(p.g, g * 255, 2) << px;
        EXPECT_NEAR(p.b, b * 255, 2) << px;
    };
    // 80 pixels are the first 40 points, which must show bare background.
    for (uint32_t px = 0; px < 80; ++px)
        expectNear(px, bg.red, bg.green, bg.blue);
    // The first three periods of the pattern, each four pixels of dash and four of gap. A dash is
    // mid grey at 70 per cent over the background, so a background channel of 1.0 would give 0.35
    // + 0.3 = 0.65.
    for (uint32_t start : {80u, 88u, 96u}) {
        for (uint32_t px = start; px < start + 4; ++px)
            expectNear(px, 0.7 * 0.5 + 0.3 * bg.red, 0.7 * 0.5 + 0.3 * bg.green,
                       0.7 * 0.5 + 0.3 * bg.blue);
        for (uint32_t px = start + 4; px < start + 8; ++px)
            expectNear(px, bg.red, bg.green, bg.blue);
    }
}

TEST(ItemStylePreviewCellView, AThumbnailIsCentredTenPointsFromTheTop) {
    auto view = std::make_shared<TRItemStylePreviewCellView>(platform::Rect{0, 0, 390, 50});
    view->setImage(solidIcon(240, 100));
    // Ten points above and ten below the 100-point picture make 120. The 50-point height the view
    // was created with plays no part.
    EXPECT_EQ(view->bestHeightThatFitsWidth(390), 120);
    view->bestHeightThatFitsWidthLayout(390, true);
    // Centred across the width: (390 - 240) / 2 = 75.
    EXPECT_EQ(view->imageView()->frame(), (platform::Rect{75, 10, 240, 100}));
}

} // namespace style_preview_test
