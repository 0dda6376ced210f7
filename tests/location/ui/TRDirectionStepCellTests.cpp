/*
 * Checks the cell that shows one step of a route: its height for a width, its texts and colours,
 * its pictures and its layout. SetUp builds a walking route of three steps over 11 points, stores
 * it and reads it back, and the tests fill their cells from that stored copy. The height comes
 * from a static function and not from the cell, so a cell only lays out properly when both get the
 * same width, step and route flag. The last test stacks the cells as a list and samples a pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/ui/TRDirectionStepCell.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "store/dao/StoreTestSupport.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/Screenshots.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

using platform::Rect;

namespace {

// The walk starts here and runs due east.
constexpr TRLocationCoordinate kStepCellStart{47.37, 8.54};

// Title and subtitle may each be missing, which the middle step and the arrival make use of. The
// subtitle carries the turning text with its HTML tags, which the cell is expected to strip.
std::shared_ptr<TRMapDirectionStepAnnotation> stepCellStep(TRLocationCoordinate where,
                                                           TRAnnotationType type, KSRange range,
                                                           std::optional<std::string> title,
                                                           std::optional<std::string> subtitle) {
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(where, TRCoordinateTypeReal, type);
    step->setTitle(std::move(title));
    step->setSubtitle(std::move(subtitle));
    step->setIndexRangeInPoints(range);
    step->setTravelMode(TRDirectionTravelModeWalking);
    return step;
}

// One line of the turning text's font, however wide.
double stepCellLineHeight() {
    // The font has to match the one the cell uses for its turning text, since the expected heights
    // are built on this value. The word only needs to stay on one line.
    platform::Label line;
    line.setFont(platform::Font::systemFont(14));
    line.setText("Turn");
    return line.intrinsicContentSize().height;
}

// A walk of four steps along a line of 11 points, stored and read back as
// the step list reads it.
class DirectionStepCellTest : public tervio::test::StoreTest {
protected:
    // The base class goes first here and last in TearDown, so the settings are reset and changed
    // while the test store is up.
    void SetUp() override {
        StoreTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO::sharedDAO().setDistanceFormat(1);
        std::vector<TRLocationCoordinate> points;
        // Both ends are included: 11 points, 100 m apart, the last one 1000 m from the start.
        for (int i = 0; i <= 10; ++i)
            points.push_back(TRCoordinateAtDistanceAndAzimuth(kStepCellStart, M_PI / 2, 100.0 * i));
        auto line = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size()));
        auto route = std::make_shared<TRUserDirectionRoute>();
        route->setTravelMode(TRDirectionTravelModeWalking);
        // A range is a start and a count: {0, 4} covers points 0 to 3 and {3, 8} points 3 to 10,
        // so neighbouring steps share the point where they meet. The arrival has nothing left to
        // cover, hence the empty range just past the last point.
        route->setStepsWithCoordinateList(
            {stepCellStep(points[0], TRAnnotationTypeRouteStart, {0, 4}, "West Gate",
                          "Head <b>east</b> on Mill Lane"),
             stepCellStep(points[3], TRAnnotationTypeRouteStep, {3, 8}, std::nullopt,
                          "Keep <b>left</b> at the fork, past the old mill, the pond and the "
                          "orchard, and follow the lane along the river to the bridge"),
             stepCellStep(points[10], TRAnnotationTypeRouteEnd, {11, 0}, "East Gate",
                          std::nullopt)},
            line);
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(route, 1, e);
        })) << error.description();
        // The tests use this copy and not the route built above, so anything lost in storing shows
        // up in them. The cast gives null for a missing item as well as for one of another type.
        stored = std::dynamic_pointer_cast<TRUserDirectionRoute>(
            dao()->itemOfIDWithDetail(route->itemID(), true, &error));
        ASSERT_TRUE(stored) << error.description();
        // step() indexes without a check, so the count is asserted here; a fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_EQ(stored->steps().size(), 3u);
    }
    void TearDown() override {
        TRSettingsDAO::resetSharedDAOForTesting();
        StoreTest::TearDown();
    }
    // Valid for 0 to 2 only. The reference points into the stored route, so it must not outlive
    // that.
    const std::shared_ptr<TRMapDirectionStepAnnotation>& step(size_t i) const {
        return stored->steps()[i];
    }
    // Asks for the height with the very width, step and route flag the cell gets, then lays out at
    // once so that frames can be read without a window.
    std::shared_ptr<TRDirectionStepCell> laidOutCell(size_t i, bool route, double width = 390) {
        auto cell = std::make_shared<TRDirectionStepCell>("step", step(i), route);
        double height =
            TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(width, *step(i), route);
        cell->setFrame(Rect{0, 0, width, height});
        cell->layoutIfNeeded();
        return cell;
    }

    std::shared_ptr<TRUserDirectionRoute> stored;
};

} // namespace

// Heights: 6 + the text for a turning text alone; 26 + text + 5 with the
// travel line too; the route column narrows the text, so a long text may
// take more lines with it.
TEST_F(DirectionStepCellTest, HeightsOfTheTexts) {
    const double line = stepCellLineHeight();
    auto& arrival = *step(2);
    ASSERT_FALSE(arrival.instructionForDistance());
    // The text height is rounded up to whole points: a line of 16.7, for example, counts as 17 and
    // gives 6 + 17 = 23 here and 26 + 17 + 5 = 48 for the start, which has a travel line.
    EXPECT_EQ(TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(390, arrival, true),
              6 + std::ceil(line));
    auto& start = *step(0);
    ASSERT_TRUE(start.instructionForDistance());
    EXPECT_EQ(TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(390, start, true),
              26 + std::ceil(line) + 5);
    // No width means no height, not a text wrapped endlessly.
    EXPECT_EQ(TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(0, start, true), 0);
    auto& fork = *step(1);
    // At 300 points the text has 300 - 38 - 10 = 252 with the route column and 300 - 10 - 10 = 280
    // without. Both may wrap to the same number of lines, so the heights may also be equal.
    double narrow = TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(300, fork, true);
    double wide = TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(300, fork, false);
    EXPECT_GT(wide, 26 + line + 5);
    EXPECT_GE(narrow, wide);
}

// Texts without tags; the travel line and icon only with a travel text;
// backgrounds by step type and route column; the turning colour by step
// type and selection; the point by state.
TEST_F(DirectionStepCellTest, FillingAndStates) {
    auto start = laidOutCell(0, true);
    EXPECT_EQ(start->instructionLabel()->text(), "Head east on Mill Lane");
    EXPECT_EQ(start->titleLabel()->text(), *step(0)->instructionForDistance());
    EXPECT_TRUE(start->titleIcon()->image());
    // The start drops its separator only with the route column, where the strip runs on into the
    // next cell; the arrival keeps the default background even with the column.
    EXPECT_EQ(start->backgroundStyle(), TRTableViewCellBackgroundStyleNoLine);
    EXPECT_EQ(laidOutCell(0, false)->backgroundStyle(), TRTableViewCellBackgroundStyleDefault);
    auto arrival = laidOutCell(2, true);
    EXPECT_TRUE(arrival->titleLabel()->isHidden());
    EXPECT_TRUE(arrival->titleIcon()->isHidden());
    // The picture is not merely hidden but never set.
    EXPECT_FALSE(arrival->titleIcon()->image());
    EXPECT_EQ(arrival->backgroundStyle(), TRTableViewCellBackgroundStyleDefault);

    // The start's text has the darker grey of 50, other steps 114; selection replaces the grey
    // with orange.
    const double quiet = 50.0 / 255, other = 114.0 / 255;
    EXPECT_EQ(start->instructionLabel()->textColor(), (platform::Color{quiet, quiet, quiet, 1}));
    auto fork = laidOutCell(1, true);
    EXPECT_EQ(fork->instructionLabel()->textColor(), (platform::Color{other, other, other, 1}));
    fork->setIsSelectedStep(true);
    EXPECT_EQ(fork->instructionLabel()->textColor(), (platform::Color{1, 168.0 / 255, 0, 1}));
    EXPECT_EQ(fork->routePointIcon()->image(), KSImageNamed("detail_travel_mode_sel_pos"));
    // The step is still selected at this point, so the current picture wins over the selected one.
    fork->setIsCurrentStep(true);
    EXPECT_EQ(fork->routePointIcon()->image(), KSImageNamed("detail_travel_mode_cur_pos"));
    // Clearing both states has to bring back the plain picture and the grey, since neither may
    // stick to the cell.
    fork->setIsCurrentStep(false);
    fork->setIsSelectedStep(false);
    EXPECT_EQ(fork->routePointIcon()->image(), KSImageNamed("detail_travel_mode_default"));
    EXPECT_EQ(fork->instructionLabel()->textColor(), (platform::Color{other, other, other, 1}));
    // The column can also be switched off on a finished cell, and both of its parts have to go.
    fork->setDisplayRoute(false);
    EXPECT_TRUE(fork->routeBG()->isHidden());
    EXPECT_TRUE(fork->routePointIcon()->isHidden());
}

// Texts from x 38 with the route column (10 without) to 10 short of the
// right edge; the point on the turning text's first line; the strip runs
// down from the start's point and down to the arrival's.
TEST_F(DirectionStepCellTest, Layout) {
    auto start = laidOutCell(0, true);
    double h = start->contentView()->bounds().height;
    // The width is 390 - 38 - 10 = 342. From the height go 3 above, a gap of 5 and the 23 of the
    // travel line, 31 in all, which is just the 26 + 5 that the height function adds to the text.
    EXPECT_EQ(start->instructionLabel()->frame(), (Rect{38, 3, 342, h - 23 - 5 - 3}));
    EXPECT_EQ(start->titleIcon()->frame(), (Rect{38, h - 23, 18, 20}));
    EXPECT_EQ(start->titleLabel()->frame(), (Rect{65, h - 23, 315, 20}));
    EXPECT_EQ(start->routePointIcon()->frame(), (Rect{12, 3, 20, 20}));
    // The strip starts at 13, the middle of the point (3 + 20 / 2), and reaches the bottom edge.
    // The arrival's strip covers 0 to 13, so strips of stacked cells join without a gap.
    EXPECT_EQ(start->routeBG()->frame(), (Rect{12, 13, 20, h - 13}));

    auto arrival = laidOutCell(2, true);
    double ah = arrival->contentView()->bounds().height;
    EXPECT_EQ(arrival->routeBG()->frame(), (Rect{12, 0, 20, 13}));
    Rect text = arrival->instructionLabel()->frame();
    EXPECT_EQ(text.x, 38);
    // The whole line of text fits in the cell.
    EXPECT_GE(text.height, std::ceil(stepCellLineHeight()));
    EXPECT_LE(text.y + text.height, ah);

    auto plain = laidOutCell(1, false);
    EXPECT_EQ(plain->instructionLabel()->frame().x, 10);
    // Without the column the text has 390 - 10 - 10 = 370.
    EXPECT_EQ(plain->instructionLabel()->frame().width, 370);
}

// The step list of the walk with its route column, the second step being
// travelled.
TEST_F(DirectionStepCellTest, TheStepListIsDrawn) {
    auto window = platform::Window::makeWindow(platform::Size{390, 260}, 2);
    platform::TestDriver driver(window);
    window->setBackgroundColor(platform::Color{1, 1, 1, 1});
    double y = 0;
    std::vector<std::shared_ptr<TRDirectionStepCell>> cells;
    // Each cell starts where the one before ends. They are kept in a list because the second one's
    // frames are needed for the pixel below.
    for (size_t i = 0; i < 3; ++i) {
        auto cell = std::make_shared<TRDirectionStepCell>("step", step(i), true);
        double height =
            TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(390, *step(i), true);
        cell->setFrame(Rect{0, y, 390, height});
        cell->setIsCurrentStep(i == 1);
        window->addSubview(cell);
        cells.push_back(cell);
        y += height;
    }
    driver.settle();
    std::string picture = tervio::test::testHome() + "/direction-steps.png";
    ASSERT_TRUE(driver.renderPNG(picture, nullptr));
    tervio::test::keepScreenshot(picture, "location-direction-steps.png");
    auto bitmap = driver.render();
    Rect point = cells[1]->routePointIcon()->frame();
    // The sample lies 4 points right of the point's centre, still inside its 20-point picture. The
    // cell's y is added because the icon's frame is relative to the cell, and all is doubled for
    // the scale of 2: x is 2 * (12 + 14) = 52.
    platform::PixelRGBA current =
        platform::pixelAt(*bitmap, uint32_t(2 * (point.x + 10 + 4)),
                          uint32_t(2 * (cells[1]->frame().y + point.y + 10)));
    // Little red and much blue tells the current step's blue point from the orange used for a
    // selection and from plain grey.
    EXPECT_LT(current.r, 60);
    EXPECT_GT(current.b, 200);
}
