/*
 * Checks the current-position marker as a plain object: how its angle, icon scale, titles and
 * indicator follow from its status and settings, and what a clone takes over. The tests build
 * their own markers, call setters and read the results back, so no map call is involved and no
 * test depends on another. The status given to the constructor steers much of the outcome: 2
 * counts as on, 0 and 3 as off.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "ManagerTestSupport.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"

using namespace map_test;

class CurrentPositionTest : public ManagerTest {};

TEST_F(CurrentPositionTest, AzimuthBecomesAMapAngleFromEastAndTheMarkerMoves) {
    constexpr double pi = std::numbers::pi;
    struct Case {
        double azimuth;
        double angle;
    };
    // The expected angle is azimuth - pi/2, wrapped into the range from 0 up to 2 pi. Azimuth 0
    // gives -pi/2, which wraps to 3 pi/2, while pi/2 gives 0 and needs no wrapping.
    for (Case c : {Case{0, 3 * pi / 2}, Case{pi / 2, 0}, Case{pi, pi / 2}, Case{3 * pi / 2, pi}}) {
        TRMapCurrentPositionAnnotation marker(1);
        marker.setMovingAngleWithAzimuth(c.azimuth);
        EXPECT_NEAR(marker.movingAngle(), c.angle, 1e-12) << c.azimuth;
        // The marker was built with status 1, so the change to 2 comes from setting the angle.
        EXPECT_EQ(marker.status(), 2);
        EXPECT_TRUE(marker.isOn());
    }
    TRMapCurrentPositionAnnotation off(3);
    // The angle is stored even though the marker is off; a direction must not switch it on.
    off.setMovingAngle(1.5);
    EXPECT_DOUBLE_EQ(off.movingAngle(), 1.5);
    EXPECT_EQ(off.status(), 3) << "an off marker stays off";
    EXPECT_FALSE(off.isOn());
    EXPECT_FALSE(TRMapCurrentPositionAnnotation(0).isOn());
}

TEST_F(CurrentPositionTest, IconScaleFollowsZoomSizeAndClamp) {
    struct Case {
        bool scaling;
        int64_t size;
        int64_t zoom;
        double scale;
    };
    // Size 1 doubles and size 2 halves the scale of size 0, and an unknown size such as 7 acts
    // like 0. At zoom 18 that turns 0.68 into 1.36 for size 1. Without map scaling the base at
    // zoom 5 is 0.625, so size 2 gives 0.3125, just above the lower bound.
    const Case cases[] = {
        {true, 0, 18, 0.68},   {true, 1, 18, 1.36},  {true, 2, 0, 0.3}, // 0.15 held at 0.3
        {true, 0, 0, 0.3},     {false, 0, 5, 0.625}, {false, 1, 5, 1.25},
        {false, 2, 5, 0.3125}, {true, 1, 100, 2.0},  {true, 7, 18, 0.68},
    };
    for (const Case& c : cases) {
        TRMapCurrentPositionAnnotation marker(1);
        marker.setNeedScaleWithMap(c.scaling);
        marker.setIconSize(c.size);
        EXPECT_NEAR(marker.scaleFactorForMapAtZoomLevel(c.zoom), c.scale, 1e-12)
            << c.scaling << " " << c.size << " " << c.zoom;
    }
}

TEST_F(CurrentPositionTest, TitlesOfSizesAndOfTheMarker) {
    EXPECT_EQ(TRMapCurrentPositionAnnotation::titleOfIconSize(0),
              "Set_GPS_CurrentPos_Scale_Opt_Default");
    EXPECT_EQ(TRMapCurrentPositionAnnotation::titleOfIconSize(1),
              "Set_GPS_CurrentPos_Scale_Opt_Big");
    EXPECT_EQ(TRMapCurrentPositionAnnotation::titleOfIconSize(2),
              "Set_GPS_CurrentPos_Scale_Opt_Small");
    // Unlike the scale, which treats an unknown size as 0, the title has no fallback and comes
    // back empty.
    EXPECT_FALSE(TRMapCurrentPositionAnnotation::titleOfIconSize(3));
    EXPECT_FALSE(TRMapCurrentPositionAnnotation::titleOfIconSize(-1));

    struct Case {
        int32_t status;
        std::optional<std::string> own;
        std::string title;
    };
    // An empty own title counts as no title, so the status picks the default text. A title with
    // content wins even when the marker is off.
    const Case cases[] = {
        {1, std::nullopt, "Placemark_TT_Current_Position"},
        {2, std::string(), "Placemark_TT_Current_Position"},
        {3, std::string(), "Placemark_TT_Prev_Position"},
        {3, std::string("Home"), "Home"},
    };
    for (const Case& c : cases) {
        TRMapCurrentPositionAnnotation marker(c.status);
        marker.setTitle(c.own);
        EXPECT_EQ(marker.title(), c.title) << c.status;
    }
    TRMapCurrentPositionAnnotation marker(1);
    marker.setSubtitle(std::string());
    // An empty subtitle reads back as absent, so a caller doesn't have to test for both.
    EXPECT_FALSE(marker.subtitle());
    EXPECT_FALSE(marker.iconImageForMap()) << "no bundle images in the tests' bundle";
}

TEST_F(CurrentPositionTest, IndicatorIsAlwaysTheUsersOwnIndex) {
    TRMapCurrentPositionAnnotation marker(1);
    marker.setIndicatorIndex(7);
    marker.setIndicatorEnable(false);
    // Both setters are without effect: the index stays fixed, and whether the indicator is enabled
    // follows the status, as the change to 3 shows.
    EXPECT_EQ(marker.indicatorIndex(), 100000);
    EXPECT_TRUE(marker.isIndicatorEnable());
    marker.setStatus(3);
    EXPECT_FALSE(marker.isIndicatorEnable());
    EXPECT_EQ(marker.annotationType(), 1);
    EXPECT_TRUE(marker.needScaleWithMap());
    EXPECT_EQ(marker.lastQueryAddressCoordinate().type, TRCoordinateTypeInvalid);
}

TEST_F(CurrentPositionTest, ACloneKeepsTheFixButNotTheLook) {
    TRMapCurrentPositionAnnotation marker(2);
    marker.setTitle(std::string("Here"));
    marker.setRecordCoordinateRecordType({47.5, 8.25}, TRCoordinateTypeReal);
    marker.setRecordAltitude(412.5f);
    marker.setMovingAngle(1.25);
    marker.setHorizontalAccuracy(4.5);
    marker.setVerticalAccuracy(6.5);
    marker.setSpeedInMPS(3.25f);
    marker.setHeadingLightAngle(0.75);
    marker.setFloorLevel(3);
    // From here on the values belong to the display or to the address lookup. They all differ from
    // a new marker's defaults, so the checks on the copy can tell a value that was reset from one
    // that was carried over.
    marker.setColorIndex(4);
    marker.setMaxAlpha(0.5f);
    marker.setIconSize(1);
    marker.setUseSimpleDisplayMode(true);
    marker.setShowHeadingLight(true);
    marker.setNeedScaleWithMap(false);
    marker.setLastQueryAddressTime(100);

    auto copy = marker.clone();
    EXPECT_EQ(copy->status(), 2);
    EXPECT_EQ(copy->title(), "Here");
    EXPECT_EQ(copy->recordCoordinate().latlng, (TRLocationCoordinate{47.5, 8.25}));
    EXPECT_EQ(copy->recordCoordinate().altitude, 412.5f);
    EXPECT_DOUBLE_EQ(copy->movingAngle(), 1.25);
    EXPECT_DOUBLE_EQ(copy->horizontalAccuracy(), 4.5);
    EXPECT_DOUBLE_EQ(copy->verticalAccuracy(), 6.5);
    EXPECT_FLOAT_EQ(copy->speedInMPS(), 3.25f);
    EXPECT_DOUBLE_EQ(copy->headingLightAngle(), 0.75);
    EXPECT_EQ(copy->floorLevel(), 3);
    EXPECT_EQ(copy->colorIndex(), 0);
    EXPECT_FLOAT_EQ(copy->maxAlpha(), 1.0f);
    EXPECT_EQ(copy->iconSize(), 0);
    EXPECT_FALSE(copy->useSimpleDisplayMode());
    EXPECT_FALSE(copy->showHeadingLight());
    EXPECT_TRUE(copy->needScaleWithMap());
    EXPECT_EQ(copy->lastQueryAddressTime(), 0);
}

TEST_F(CurrentPositionTest, DebugDescriptionEndsWithTheMarkersBlock) {
    TRMapCurrentPositionAnnotation marker(2);
    marker.setMovingAngle(1.25);
    marker.setHorizontalAccuracy(4.5);
    std::string text = marker.debugDescription();
    // The angle is printed with one decimal. 1.25 is exact in binary, so the tie goes to the even
    // digit and gives 1.2, not 1.3. The brace in the sought text ties the block to the close of
    // the description.
    EXPECT_NE(
        text.find("  ---- TRMapCurrentPositionAnnotation ----\n  status: 2\n  movingAngle: 1.2\n"
                  "  horizontalAccuracy: 4.50\n  verticalAccuracy: 0.00\n  speedInMPS: 0.00  "
                  "headingLightAngle: 0.00, showHeadingLight: No\n}"),
        std::string::npos)
        << text;
}
