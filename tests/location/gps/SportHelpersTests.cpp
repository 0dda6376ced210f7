/*
 * Checks the helpers that turn speeds into a sport type, a type with grade, speed and duration
 * into energy, and a type into a localized title, then the rows of the GPS activity setting. The
 * speed tables are written in miles per hour and converted to metres per second for the helpers.
 * Title checks depend on the preferred language, which outlives a single test, so they set it
 * before reading any text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/services/KSSportEnergy.h"
#include "location/gps/KSSportTypeTitle.h"
#include "location/gps/TRGPSActivityType.h"
#include "platform/Device.h"

namespace {

constexpr double mphPerMetrePerSecond = 2.23693628;

double metresPerSecond(double milesPerHour) {
    return milesPerHour / mphPerMetrePerSecond;
}

} // namespace

TEST(SportHelpers, SportTypeFromSpeeds) {
    struct Case {
        // The two are independent inputs: some rows pass a maximum of 0 below the average, so the
        // type must follow from either one alone.
        double average, maximum; // miles per hour
        uint32_t type;
    } cases[] = {
        // 9 mph on average is bicycling whatever the maximum.
        {9, 0, KSSportTypeBicycling},
        {9, 9, KSSportTypeBicycling},
        {9, 21.9, KSSportTypeBicycling},
        {6.5, 11.9, KSSportTypeRunning},
        {6.5, 12, KSSportTypeBicycling},
        // Running needs more than 3.5 mph.
        {3.5, 3.5, KSSportTypeWalking},
        {3.6, 3.6, KSSportTypeRunning},
        {20.1, 0, KSSportTypeMotorised},
        {0, 22.1, KSSportTypeMotorised},
        {0, 0, KSSportTypeWalking},
        {-0.1, 0, KSSportTypeUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KSSportTypeFromSpeeds(metresPerSecond(c.average), metresPerSecond(c.maximum)),
                  c.type)
            << c.average << " mph, max " << c.maximum;
    // 4.0234 m/s is about 9.00009 mph, just past the 9 mph bicycling limit, given here without the
    // conversion helper.
    EXPECT_EQ(KSSportTypeFromSpeeds(4.0234, 0), KSSportTypeBicycling);
    // Comparisons with NaN are false, so a chain of speed limits could fall through to a real
    // type; the answer must be Unknown.
    EXPECT_EQ(KSSportTypeFromSpeeds(std::nan(""), 0), KSSportTypeUnknown);
}

TEST(SportHelpers, EnergyOfAStretch) {
    const double hour = 3600;
    struct Case {
        uint32_t type;
        double grade, milesPerHour, seconds;
        // Energy grows with time: half an hour of running at 5 mph is 227500, half of the 455000
        // for an hour's walking at that speed.
        double energy;
    } cases[] = {
        {KSSportTypeWalking, 0, 2.5, hour, 130000},   {KSSportTypeWalking, 0, 5, hour, 455000},
        {KSSportTypeRunning, 0, 5, hour / 2, 227500}, {KSSportTypeUnknown, 0, 2.5, hour, 0},
        {KSSportTypeMotorised, 0, 30, hour, 0},       {KSSportTypeMotorised, 0.2, 2.5, hour, 0},
    };
    // The tolerance is relative, with 1 added so that rows expecting 0 still get a margin of 1e-6.
    for (const Case& c : cases)
        EXPECT_NEAR(
            KSSportEnergyOfSegment(c.type, c.grade, metresPerSecond(c.milesPerHour), c.seconds),
            c.energy, 1e-6 * (c.energy + 1))
            << c.type << " at " << c.milesPerHour << " mph";
}

TEST(SportHelpers, BicyclingDownhillGetsTheSmallestFactor) {
    const double speed = metresPerSecond(12);
    const double flat = KSSportEnergyOfSegment(KSSportTypeBicycling, 0, speed, 3600);
    // At 12 mph the speed squared is 144, so the sum is 397.0844 and the hour gives 397084.4.
    EXPECT_NEAR(flat, (1.7697 * 144 + 6.4373 * 12 + 65) * 1000, 1e-6);
    // A grade of -2 reaches the floor, where the factor stays at 0.01 instead of turning the
    // energy negative.
    EXPECT_NEAR(KSSportEnergyOfSegment(KSSportTypeBicycling, -2, speed, 3600), 0.01 * flat, 1e-6);
    // Just above the floor the grade still counts.
    EXPECT_NEAR(KSSportEnergyOfSegment(KSSportTypeBicycling, -1, speed, 3600), 0.3 * flat, 1e-6);
}

TEST(SportHelpers, SportTypeTitles) {
    platform::setPreferredLanguages(std::vector<std::string>{"en"});
    EXPECT_EQ(KSSportTypeTitle(KSSportTypeWalking), "Walking");
    EXPECT_EQ(KSSportTypeTitle(KSSportTypeRunning), "Running");
    EXPECT_EQ(KSSportTypeTitle(KSSportTypeBicycling), "Bicycling");
    for (uint32_t type : {0u, KSSportTypeUnknown, KSSportTypeMotorised, 6u})
        EXPECT_EQ(KSSportTypeTitle(type), std::nullopt) << type;
    platform::setPreferredLanguages(std::vector<std::string>{"zh-Hans"});
    EXPECT_EQ(KSSportTypeTitle(KSSportTypeBicycling), "骑行");
    // Puts English back so that later tests don't read Chinese titles.
    platform::setPreferredLanguages(std::vector<std::string>{"en"});
}

TEST(GPSActivityType, RowsOfTheSetting) {
    platform::setPreferredLanguages(std::vector<std::string>{"en"});
    auto rows = TRGPSActivityType::settingChoices();
    // Stops the test on a wrong count, since the loop indexes the five expected types by row.
    ASSERT_EQ(rows.size(), 5u);
    // Rows come in display order, not numeric order: 5, the airborne type, stands before 4.
    const int64_t types[] = {1, 3, 2, 5, 4};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->type(), types[i]) << i;
        EXPECT_FALSE(rows[i]->title().empty());
        // A title is a text of the string table, not its key.
        EXPECT_EQ(rows[i]->title().find("Set_GPS_Activity_Type_"), std::string::npos);
        EXPECT_EQ(rows[i]->subtitle(), std::nullopt);
    }
    EXPECT_EQ(rows[0]->title(), "Default");

    auto row = TRGPSActivityType::typeWithTypeTitleSubtitle(TRActivityTypeAirborne, "Air", "sub");
    EXPECT_EQ(row->type(), 5);
    EXPECT_EQ(row->title(), "Air");
    EXPECT_EQ(row->subtitle(), "sub");
    // A subtitle can be cleared again, which leaves no value rather than an empty text.
    row->setSubtitle(std::nullopt);
    EXPECT_EQ(row->subtitle(), std::nullopt);
}
