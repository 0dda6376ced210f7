/*
 * Checks how positions, bounds and coordinate lists are parsed from request text. Table-driven
 * cases pair a text with its expected value or with a refusal, which shows as the invalid
 * coordinate, a region that is not finite, or a null list. Later tests cover the wrapping of
 * longitudes and the coordinate type a list ends up with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "webshare/json/TRWebShareGeoTexts.h"

namespace {

struct PositionCase {
    const char* text;
    std::optional<TRLocationCoordinate> expected; // nothing: the invalid coordinate
};

TEST(WebShareGeoTexts, PositionTexts) {
    // Surrounding white space, signs and exponents are read, while hexadecimal, a detached sign
    // and trailing characters are refused. Longitudes are wrapped by adding or subtracting 360, so
    // -190 gives 170 and 359.5 gives -0.5. The limits are not symmetric: -360 is taken as 0, but
    // 360 is refused.
    const PositionCase cases[] = {
        {"52.5163,13.3777", TRLocationCoordinate{52.5163, 13.3777}},
        {" \n52.5 ,\t-13.25\r\n", TRLocationCoordinate{52.5, -13.25}},
        {"-90,-180", TRLocationCoordinate{-90, -180}},
        {"90,180", TRLocationCoordinate{90, 180}},
        {"+1e1,2E-1", TRLocationCoordinate{10, 0.2}},
        {".5,5.", TRLocationCoordinate{0.5, 5}},
        // One turn either way is wrapped; the ends of the range stay.
        {"10,-190", TRLocationCoordinate{10, 170}},
        {"10,359.5", TRLocationCoordinate{10, -0.5}},
        {"10,-360", TRLocationCoordinate{10, 0}},
        {"10,360", std::nullopt},
        {"90.0001,0", std::nullopt},
        {"-91,0", std::nullopt},
        {"nan,0", std::nullopt},
        {"0,inf", std::nullopt},
        {"1e999,0", std::nullopt},
        {"0,1e999", std::nullopt},
        {"10", std::nullopt},
        {"10,", std::nullopt},
        {",10", std::nullopt},
        {"10,20,30", std::nullopt},
        {"10;20", std::nullopt},
        {"10,20x", std::nullopt},
        {"0x10,20", std::nullopt},
        {"", std::nullopt},
        {"- 1,2", std::nullopt},
    };
    for (const PositionCase& c : cases) {
        TRLocationCoordinate got = TRWebShareCoordinateFromPositionText(c.text);
        TRLocationCoordinate want = c.expected.value_or(TRLocationCoordinateInvalid);
        // For refused texts this needs an invalid coordinate that equals itself; a NaN in it would
        // fail the comparison.
        EXPECT_DOUBLE_EQ(got.latitude, want.latitude) << c.text;
        EXPECT_DOUBLE_EQ(got.longitude, want.longitude) << c.text;
    }
}

TEST(WebShareGeoTexts, BoundsTexts) {
    // The order is south, west, north, east. Here the west edge becomes 170 and stays greater than
    // the east edge of 30, so a region across the 180th meridian is accepted.
    TRCoordinateRegion region = TRWebShareRegionFromBoundsText(" 10 , -190,\n20, 30 ");
    EXPECT_EQ(region, TRCoordinateRegionMake(10, 170, 20, 30));
    // The order of corners is the caller's check: south above north reads.
    EXPECT_EQ(TRWebShareRegionFromBoundsText("10,0,5,1"), TRCoordinateRegionMake(10, 0, 5, 1));
    // One bad number spoils the whole region: "91,0,5,1" has three usable values, yet both corners
    // come back infinite.
    for (const char* bad : {"10,0,5", "10,0,5,1,2", "91,0,5,1", "0,0,0,400", "0,0,0,nan", "",
                            "a,b,c,d", "0,0,0,1e400"}) {
        TRCoordinateRegion r = TRWebShareRegionFromBoundsText(bad);
        EXPECT_FALSE(TRCoordinateRegionIsFinite(r)) << bad;
        EXPECT_TRUE(std::isinf(r.southwest.latitude) && std::isinf(r.northeast.longitude)) << bad;
    }
}

struct ListCase {
    const char* text;
    uint32_t count; // 0: no list
};

TEST(WebShareGeoTexts, CoordinateListTexts) {
    // The text is a point count, the number 2, then the points in braces. Commas between points
    // and after the last one are optional, but the count must match exactly: two points announced
    // as three, or three as two, give no list. The twenty-digit count does not fit in 64 bits and
    // must be refused too, not cut down to a smaller number.
    const ListCase cases[] = {
        {"2,2,{52.5,13.3},{52.6,13.4}", 2},
        {"2,2,{52.5,13.3}{52.6,13.4},", 2},
        {" 1 , 2 , { 1 , 2 } ", 1},
        // The header's rules.
        {"0,2,", 0},
        {"-1,2,{1,2}", 0},
        {"1,3,{1,2}", 0},
        {"1,2{1,2}", 0},
        {"1,2,", 0},
        // More points claimed than the text could hold is refused before
        // anything is sized for them.
        {"1000000000,2,{1,2}", 0},
        {"99999999999999999999,2,{1,2}", 0},
        {"3,2,{1,2},{1,2}", 0},
        // Points.
        {"2,2,{1,2},{3,4},{5,6}", 0},
        {"1,2,{91,2}", 0},
        {"1,2,{nan,2}", 0},
        {"1,2,{1,1e999}", 0},
        {"1,2,{1,2", 0},
        {"1,2,[1,2]", 0},
        {"", 0},
    };
    for (const ListCase& c : cases) {
        auto list = TRWebShareCoordinateListFromText(
            std::string_view(c.text), TRCoordinateListGeometryLine, TRCoordinateTypeReal);
        EXPECT_EQ(list ? list->count() : 0, c.count) << c.text;
    }
    EXPECT_FALSE(TRWebShareCoordinateListFromText(std::nullopt, 2, TRCoordinateTypeReal));
}

TEST(WebShareGeoTexts, ListPointsAreWrappedAndTyped) {
    // Unlike a single position, a list accepts longitudes more than one turn away: -540.5 + 720 =
    // 179.5, and 200 - 360 = -160.
    auto line =
        TRWebShareCoordinateListFromText(std::string_view("2,2,{10,200},{-10,-540.5}"),
                                         TRCoordinateListGeometryPolygon, TRCoordinateTypeReal);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->geometryType(), TRCoordinateListGeometryPolygon);
    EXPECT_EQ(line->recordCoordinateType(), TRCoordinateTypeReal);
    EXPECT_DOUBLE_EQ(line->recordCoordinates()[0].longitude, -160);
    EXPECT_DOUBLE_EQ(line->recordCoordinates()[1].longitude, 179.5);
    // However far a longitude lies, it lands in the range.
    auto far = TRWebShareCoordinateListFromText(std::string_view("2,2,{0,-3e35},{0,7.2e18}"),
                                                TRCoordinateListGeometryLine, TRCoordinateTypeReal);
    ASSERT_TRUE(far);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_GE(far->recordCoordinates()[i].longitude, -180) << i;
        EXPECT_LE(far->recordCoordinates()[i].longitude, 180) << i;
    }
    // 7.2e18 is exactly representable and a whole multiple of 360, so the remainder is exactly 0.
    EXPECT_DOUBLE_EQ(far->recordCoordinates()[1].longitude, 0);

    // GCJ-02 is kept only for a list with a point in mainland China.
    auto berlin = TRWebShareCoordinateListFromText(std::string_view("1,2,{52.5,13.4}"), 2,
                                                   TRCoordinateTypeGCJ02);
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->recordCoordinateType(), TRCoordinateTypeReal);
    // One point in Shanghai is enough to keep the type for the whole list, although the first
    // point is in Berlin. The numbers themselves are stored as given.
    auto shanghai = TRWebShareCoordinateListFromText(
        std::string_view("2,2,{52.5,13.4},{31.23,121.47}"), 2, TRCoordinateTypeGCJ02);
    ASSERT_TRUE(shanghai);
    EXPECT_EQ(shanghai->recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_DOUBLE_EQ(shanghai->recordCoordinates()[1].latitude, 31.23);
}

} // namespace
