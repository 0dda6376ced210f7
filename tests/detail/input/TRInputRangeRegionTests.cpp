#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputRegionViewController.h"
#include "detail/input/TRInputScreenTestFixture.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

class RangeRegionScreenTest : public TRInputScreenTest {
protected:
    std::shared_ptr<TRInputRangeViewController>
    showRange(double value, double minimum, double maximum, double step,
              TRInputRangeViewController::FormatBlock format = nullptr) {
        auto screen = TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                "Opacity", std::string("How much of the map shows through."), value, minimum,
                maximum, step, std::move(format), [this](double v, std::optional<std::string>*) {
                    saved.push_back(v);
                    return true;
                });
        push(screen);
        return screen;
    }
    std::shared_ptr<TRInputRegionViewController> showRegion(const TRCoordinateRegion& region) {
        auto screen =
            TRInputRegionViewController::inputViewControllerWithTitleSubTitleInitRegionCompletion(
                "Region", std::string("The bounds of the import."), region,
                [this](const TRCoordinateRegion& r, std::optional<std::string>*) {
                    regions.push_back(r);
                    return true;
                });
        push(screen);
        return screen;
    }
    void tapButton(const platform::View& button) {
        driver->tap(middleOf(button));
        driver->advance(0.5);
    }
    static void fill(TRInputRegionViewController& screen, const std::string& north,
                     const std::string& west, const std::string& east, const std::string& south) {
        screen.inputNorthField()->setText(north);
        screen.inputWestField()->setText(west);
        screen.inputEastField()->setText(east);
        screen.inputSouthField()->setText(south);
    }

    std::vector<double> saved;
    std::vector<TRCoordinateRegion> regions;
};

TRCoordinateRegion regionOf(double south, double west, double north, double east) {
    return TRCoordinateRegion{TRLocationCoordinateMake(south, west),
                              TRLocationCoordinateMake(north, east)};
}

} // namespace

// The step buttons clamp at the ends and are enabled by where the value
// stands; with step 0 they are hidden from the start.
TEST_F(RangeRegionScreenTest, StepButtonsClampAndEnable) {
    auto screen = showRange(95, 0, 100, 10);
    EXPECT_FALSE(screen->buttonIncrease()->isHidden());
    tapButton(*screen->buttonIncrease());
    EXPECT_EQ(screen->inputValue(), 100);
    EXPECT_FALSE(screen->buttonIncrease()->isEnabled());
    EXPECT_TRUE(screen->buttonDecrease()->isEnabled());
    EXPECT_EQ(screen->inputRangeSlider()->value(), 100);
    tapButton(*screen->buttonDecrease());
    EXPECT_EQ(screen->inputValue(), 90);
    EXPECT_TRUE(screen->buttonIncrease()->isEnabled());
    EXPECT_TRUE(screen->buttonDecrease()->isEnabled());
    EXPECT_EQ(screen->currentValueLabel()->text(), "90.000000");

    navigation->popToRootViewControllerAnimated(false);
    driver->advance(0.5);
    auto still = showRange(50, 0, 100, 0);
    EXPECT_TRUE(still->buttonIncrease()->isHidden());
    EXPECT_TRUE(still->buttonDecrease()->isHidden());
}

// A value above the maximum shows as given until the first change clamps
// it; labels use the format block, else six decimals.
TEST_F(RangeRegionScreenTest, LabelsAndTheFirstChangeClamp) {
    auto screen = showRange(150, 0, 100, 10);
    EXPECT_EQ(screen->currentValueLabel()->text(), "150.000000");
    EXPECT_EQ(screen->minValueLabel()->text(), "0.000000");
    tapButton(*screen->buttonIncrease());
    EXPECT_EQ(screen->inputValue(), 100);
    EXPECT_EQ(screen->currentValueLabel()->text(), "100.000000");

    navigation->popToRootViewControllerAnimated(false);
    driver->advance(0.5);
    auto percent = showRange(0.5, 0, 1, 0.1, [](float v) { return KSFormat("%.0f%%", v * 100); });
    EXPECT_EQ(percent->currentValueLabel()->text(), "50%");
    EXPECT_EQ(percent->maxValueLabel()->text(), "100%");
    EXPECT_EQ(percent->formatDouble(50), "5000%");
    EXPECT_EQ(screen->formatDouble(50), "50.000000");
}

// "Save" hands on the slider's single-precision value.
TEST_F(RangeRegionScreenTest, SaveHandsOnTheSlidersSinglePrecision) {
    auto screen = showRange(0.5, 0, 1, 0);
    screen->inputRangeSlider()->setValue(0.3);
    screen->onChangeValue();
    tapToolView(*screen, 71);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], 0.30000001192092896);
    EXPECT_FALSE(isShown(screen));
}

// A region shows its four bounds only when it is well formed (west above
// east is: it crosses the antimeridian), and they read back unchanged.
TEST_F(RangeRegionScreenTest, RegionFieldsShowWellFormedBoundsOnly) {
    auto& settings = TRSettingsDAO::sharedDAO();
    const int8_t savedFormat = settings.latlngFormat();
    settings.setLatlngFormat(3);
    auto empty = showRegion(regionOf(10, 0, 5, 20));
    for (const auto& field : {empty->inputNorthField(), empty->inputSouthField(),
                              empty->inputWestField(), empty->inputEastField()})
        EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(empty->inputNorthField()->isFirstResponder());
    navigation->popToRootViewControllerAnimated(false);
    driver->advance(0.5);

    const TRCoordinateRegion crossing = regionOf(-10, 170, 10, -170);
    auto screen = showRegion(crossing);
    EXPECT_EQ(screen->inputSouthField()->text(),
              *TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
                  crossing.southwest, 3, true));
    EXPECT_EQ(screen->inputEastField()->text(),
              *TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                  crossing.northeast, 3, true));
    auto* label = dynamic_cast<platform::Label*>(screen->inputNorthField()->leftView().get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "N: ");
    tapToolView(*screen, 71);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(regions[0].southwest.latitude, -10, 1e-6);
    EXPECT_NEAR(regions[0].southwest.longitude, 170, 1e-6);
    EXPECT_NEAR(regions[0].northeast.latitude, 10, 1e-6);
    EXPECT_NEAR(regions[0].northeast.longitude, -170, 1e-6);
    settings.setLatlngFormat(savedFormat);
}

// Bounds that do not read, a north of 95 and a south above the north are
// refused with the latitude alert on the field at fault, which keeps the
// focus; nothing is handed on. Return in such a field refuses likewise.
TEST_F(RangeRegionScreenTest, UnreadableOrCrossedLatitudesAreRefused) {
    struct Case {
        std::string north;
        std::string south;
        std::string west;
        const char* faultField; // "north", "south", "west"
        const char* message;
    } cases[] = {
        {"abc", "10", "20", "north", "The latitude is not valid."},
        {"95", "10", "20", "north", "The latitude is not valid."},
        {"10", "20", "20", "south", "The latitude is not valid."},
        {"30", "10", "east", "west", "The longitude is not valid."},
    };
    auto screen = showRegion(regionOf(0, 0, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.north + " / " + c.south + " / " + c.west);
        fill(*screen, c.north, c.west, "40", c.south);
        tapToolView(*screen, 71);
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_FALSE(alert->alertTitle().has_value());
        EXPECT_EQ(alert->alertMessage(), std::optional<std::string>(c.message));
        closeAlert();
        auto fault = std::string(c.faultField) == "north"   ? screen->inputNorthField()
                     : std::string(c.faultField) == "south" ? screen->inputSouthField()
                                                            : screen->inputWestField();
        EXPECT_TRUE(fault->isFirstResponder());
        // Return in the field at fault: the same alert, the focus stays.
        typeReturn();
        ASSERT_NE(shownAlert(), nullptr);
        closeAlert();
        EXPECT_TRUE(fault->isFirstResponder());
        EXPECT_TRUE(regions.empty());
        EXPECT_TRUE(isShown(screen));
    }
}

// Return in a valid field moves the focus round north, west, east, south;
// a valid region with west above east is handed on.
TEST_F(RangeRegionScreenTest, ReturnMovesTheFocusRound) {
    auto screen = showRegion(regionOf(0, 0, 0, 0));
    fill(*screen, "30", "170", "-170", "-5");
    ASSERT_TRUE(screen->inputNorthField()->isFirstResponder());
    const std::shared_ptr<platform::TextField> order[] = {
        screen->inputWestField(), screen->inputEastField(), screen->inputSouthField(),
        screen->inputNorthField()};
    for (const auto& next : order) {
        typeReturn();
        EXPECT_EQ(shownAlert(), nullptr);
        EXPECT_TRUE(next->isFirstResponder());
    }
    tapToolView(*screen, 71);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], regionOf(-5, 170, 30, -170));
    EXPECT_FALSE(isShown(screen));
}

// A region opened and saved unchanged comes back as it was in every
// coordinate format, the antimeridian included: -180 stays the west bound
// of a region from there (the whole world above all) and 180 the east bound
// of one up to there. Typed by hand, the antimeridian is -180 as a west
// bound and 180 as an east one, however it is written.
TEST_F(RangeRegionScreenTest, TheAntimeridianStaysWhereTheRegionNeedsIt) {
    auto& settings = TRSettingsDAO::sharedDAO();
    const int8_t savedFormat = settings.latlngFormat();
    const TRCoordinateRegion unchanged[] = {
        regionOf(-60, -180, 60, 180), regionOf(-90, -180, 90, 180), regionOf(0, -180, 10, -170),
        regionOf(0, 170, 10, 180),    regionOf(-10, 170, 10, -170),
    };
    for (int8_t format :
         {TRCoordinateFormatDegMinSec, TRCoordinateFormatDegMin, TRCoordinateFormatDeg}) {
        settings.setLatlngFormat(format);
        for (const TRCoordinateRegion& region : unchanged) {
            SCOPED_TRACE(testing::Message()
                         << "format " << int(format) << ": " << region.southwest.latitude << ", "
                         << region.southwest.longitude << ", " << region.northeast.latitude << ", "
                         << region.northeast.longitude);
            regions.clear();
            auto screen = showRegion(region);
            ASSERT_NE(screen->inputWestField()->text(), "");
            tapToolView(*screen, 71);
            ASSERT_EQ(regions.size(), 1u);
            EXPECT_EQ(regions[0], region);
        }
    }
    settings.setLatlngFormat(savedFormat);

    // A download of the region saved so spans the world from west to east
    // and holds tiles (with west and east both 180 it would hold none).
    auto world = showRegion(regionOf(-60, -180, 60, 180));
    regions.clear();
    tapToolView(*world, 71);
    ASSERT_EQ(regions.size(), 1u);
    TRMapRectangle download;
    download.setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{regions[0], TRCoordinateTypeReal});
    const TRMapRect bounds = download.boundingMapRectForProjection(TRMapProjectionIDWebMercator);
    EXPECT_DOUBLE_EQ(bounds.size.width, TRMapSizeWorld.width);
    EXPECT_GE(TRMapDownloadTiledMap::tilesCountInShapeAtZoomLevelProjectionID(
                  &download, 2, TRMapProjectionIDWebMercator),
              8);

    struct Typed {
        std::string west;
        std::string east;
        double westValue;
        double eastValue;
    } typed[] = {
        {"-180", "180", -180, 180},      {"180", "-180", -180, 180},
        {"W 180", "E 180", -180, 180},   {"E 180", "W 180", -180, 180},
        {"180°W", "179.5", -180, 179.5}, {"170", "-180", 170, 180},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.west + " / " + t.east);
        regions.clear();
        auto screen = showRegion(regionOf(0, 0, 0, 0));
        fill(*screen, "60", t.west, t.east, "-60");
        tapToolView(*screen, 71);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions[0], regionOf(-60, t.westValue, 60, t.eastValue));
    }
}
